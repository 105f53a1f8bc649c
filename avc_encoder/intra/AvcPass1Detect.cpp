/*
 * Chooses intra prediction modes and an activity-based QP offset for the macroblocks of a slice,
 * predicting from the picture's own samples reduced to 8 or 6 bits. The two slice walkers set the
 * position fields of the slice context; each macroblock then has its neighbours found, its samples
 * and candidate lists loaded, and its modes decided. Working data in the context is overwritten by
 * the next macroblock, while results stay in the macroblock record and the slice's histogram.
 * Addresses must ascend, because a pair reads the field decisions of the pairs to its left and
 * above.
 */
#include "avc_encoder/intra/AvcPass1Detect.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "avc_encoder/intra/AvcIntraTables.h"
#include "avc_encoder/intra/internal/AvcReferenceSamples.h"

namespace {

// A 10-bit 1023 maps to 255; the cap catches larger samples, which would otherwise wrap in the
// byte.
uint8_t Reduce8(uint16_t v) { return uint8_t(std::min(v >> 2, 255)); }
// N (8 or 16) samples reduced to 8 bits, in a group of 16 that the compiler
// vectorises (kept out of line: inlined into the loads it is not).
template <int N>
[[gnu::noinline]] void Reduce8Row(uint8_t* __restrict dst, const uint16_t* __restrict src) {
  static_assert(N == 8 || N == 16);
  // With N = 8 the upper half stays zero, so no more than N samples are read from src and N bytes
  // written to dst.
  uint16_t in[16] = {};
  for (int x = 0; x < N; ++x) in[x] = src[x];
  uint8_t out[16];
  for (int x = 0; x < 16; ++x) out[x] = Reduce8(in[x]);
  std::memcpy(dst, out, N);
}
// The source rows of the macroblocks a few to the right are fetched ahead
// (the planes are far larger than the caches).
constexpr int kPrefetchSamples = 64;

// 1023 becomes 63, so 10-bit samples give six-bit values; the cap acts only from 4096 upwards.
int Reduce6(uint16_t v) { return std::min(v >> 4, 255); }

avciMacroblockRecord& Current(avciSliceContext* s) { return s->macroblocks[s->mbAddress]; }

// The end address is exclusive. The histogram pointer selects this slice's own row;
// update_aqc_avci adds the rows together later.
void BeginSlice(avciSliceContext* s, int sliceIndex) {
  s->sliceIndex = sliceIndex;
  s->sliceFirst = s->sliceTable[sliceIndex][0];
  s->sliceEnd = s->sliceTable[sliceIndex][1];
  s->ownHistogram = s->activityHistograms[sliceIndex];
}

// The order is fixed: loading needs the availability found by the first step, and deciding needs
// the samples, candidates and block availability left by the second. Loading takes its line step
// from s->fieldMb, so that field must agree with fieldFlag.
void DetectMacroblock(avciSliceContext* s, int fieldFlag) {
  pass1_set_mb_neighbours(s, fieldFlag);
  pass1_load_mb(s);
  pass1_decide_mb(s);
}

// The unfiltered neighbours of 8x8 block b in the macroblock's 8-bit arrays:
// top[i] = V(bx + i - 1, by - 1), left[j] = V(bx - 1, by + j), V(x, y) for
// x, y = -1..15 relative to the macroblock (y = -1: the row above with its
// top-left and top-right samples; x = -1: the left column; x >= 16 below the
// top row: 0, never available).
void BlockNeighbours(const avciSliceContext* s, int block, int top[17], int left[8]) {
  const int bx = 8 * (block & 1), by = 8 * (block >> 1);
  // Row y of the macroblock holds x = -1 at 15 and x = 0..15 at 16..31.
  if (by == 0) {
    // lumaTop8 holds x = -1 at index 7, x = 0..15 at 8..23 and the top-right macroblock's samples
    // at 24..31; block 1 therefore reads indices 15..31.
    for (int i = 0; i < 17; ++i) top[i] = s->lumaTop8[7 + bx + i];
  } else {
    const uint8_t* row = s->lumaSource8 + 32 * (by - 1) + 16;
    for (int i = 0; i < 17; ++i) top[i] = bx + i - 1 < 16 ? row[bx + i - 1] : 0;
  }
  for (int j = 0; j < 8; ++j) left[j] = s->lumaSource8[32 * (by + j) + 15 + bx];
}

// Lists only the modes whose reference samples exist, and no list is left empty. Modes 9, 10 and
// 11 take the place of DC mode 2 where the top, the left or both are missing. Without the corner,
// modes 4, 5 and 6 drop out; mode 7 is in no list.
void SetCandidates(avciSliceContext* s, uint8_t availability) {
  const bool T = availability & kAvciTop, L = availability & kAvciLeft, D = availability & kAvciTopLeft;
  static constexpr uint8_t kAll[] = {0, 1, 2, 3, 4, 5, 6, 8};
  auto set = [&](int b, std::initializer_list<uint8_t> modes) {
    s->lumaCandidateCount[b] = uint8_t(modes.size());
    std::copy(modes.begin(), modes.end(), s->lumaCandidates[b]);
  };
  auto all = [&](int b) {
    s->lumaCandidateCount[b] = 8;
    std::copy(kAll, kAll + 8, s->lumaCandidates[b]);
  };
  if (T && L && D)
    all(0);
  else if (T && L)
    set(0, {0, 1, 2, 3, 8});
  else if (T)
    set(0, {0, 9, 3});
  else if (L)
    set(0, {1, 10, 8});
  else
    set(0, {11});
  // Block 1 has block 0 on its left and takes its corner from the row above, so the top neighbour
  // alone decides; for block 2 the left one does, and block 3 lies wholly inside.
  if (T)
    all(1);
  else
    set(1, {1, 10, 8});
  if (L)
    all(2);
  else
    set(2, {0, 9, 3});
  all(3);
  // Exactly one DC variant comes first, so it wins ties in BestCandidate. With no neighbours it is
  // the only entry; with all three the list has four.
  int n = 0;
  s->chromaCandidates[n++] = T && L ? kAvciChromaDc
                             : T    ? kAvciChromaDcTop
                             : L    ? kAvciChromaDcLeft
                                    : kAvciChromaDcFixed;
  if (L) s->chromaCandidates[n++] = kAvciChromaH;
  if (T) s->chromaCandidates[n++] = kAvciChromaV;
  if (T && L && D) s->chromaCandidates[n++] = kAvciChromaPlane;
  s->chromaCandidateCount = uint8_t(n);
}

void SetNeighbourContext(avciSliceContext* s, const avciMacroblockRecord& rec) {
  const bool T = rec.availability & kAvciTop, L = rec.availability & kAvciLeft;
  uint8_t* c = s->neighbourContext;
  const int chromaRows = s->class50 ? 2 : 4;
  if (!s->class50) {
    // Outside Class 50 the context only tells missing (255) from present (0); no coefficient data
    // of the neighbours is read.
    std::fill(c, c + kAvciContextBytes, uint8_t(255));
    if (T) {
      std::fill(c + kAvciContextLumaTop, c + kAvciContextLumaTop + 4, uint8_t(0));
      std::fill(c + kAvciContextCbTop, c + kAvciContextCbTop + 2, uint8_t(0));
      std::fill(c + kAvciContextCrTop, c + kAvciContextCrTop + 2, uint8_t(0));
      c[kAvciContextDc] = c[kAvciContextDc + 2] = 0;
    }
    if (L) {
      std::fill(c + kAvciContextLumaLeft, c + kAvciContextLumaLeft + 4, uint8_t(0));
      std::fill(c + kAvciContextCbLeft, c + kAvciContextCbLeft + chromaRows, uint8_t(0));
      std::fill(c + kAvciContextCrLeft, c + kAvciContextCrLeft + chromaRows, uint8_t(0));
      c[kAvciContextDc + 1] = c[kAvciContextDc + 3] = 0;
    }
    return;
  }
  // Coded-block flags (cbfContext: luma 8x8 blocks 0..3, DC Cb and Cr at 4 and
  // 5, AC blocks of Cb at 6..9 and Cr at 10..13, raster order); 1 where the
  // neighbour is not available (an intra macroblock's rule).
  std::fill(c, c + kAvciContextBytes, uint8_t(1));
  if (T) {
    const avciMacroblockRecord& top = s->macroblocks[rec.topNeighbour];
    // The blocks touching this macroblock are the bottom ones, 2 and 3, and each 8x8 flag serves
    // two 4-sample columns: x = 0, 1 read flag 2 and x = 2, 3 read flag 3.
    for (int x = 0; x < 4; ++x) c[kAvciContextLumaTop + x] = top.cbfContext[2 + x / 2];
    for (int x = 0; x < 2; ++x) {
      c[kAvciContextCbTop + x] = top.cbfContext[6 + 2 + x];
      c[kAvciContextCrTop + x] = top.cbfContext[10 + 2 + x];
    }
    c[kAvciContextDc] = top.cbfContext[4];
    c[kAvciContextDc + 2] = top.cbfContext[5];
  }
  if (L) {
    for (int q = 0; q < 4; ++q) {
      const avciMacroblockRecord& left = s->macroblocks[rec.leftNeighbour[q]];
      // The row map counts rows of 4 lines, so >> 1 gives the 8x8 row and + 1 picks the right-hand
      // column: map value 3 reads flag 3. In a macroblock pair the four rows may come from two
      // different macroblocks.
      c[kAvciContextLumaLeft + q] = left.cbfContext[2 * (rec.leftRowMap[q] >> 1) + 1];
    }
    for (int r = 0; r < chromaRows; ++r) {
      // One chroma row of 4 lines spans 8 luma lines, hence entry 2 * r. chromaRows is 2 here, so
      // the index stays within the four entries; r = 1 with map value 2 reads Cb flag 9.
      const avciMacroblockRecord& left = s->macroblocks[rec.leftNeighbour[2 * r]];
      const int row = rec.leftRowMap[2 * r] >> 1;
      c[kAvciContextCbLeft + r] = left.cbfContext[6 + 2 * row + 1];
      c[kAvciContextCrLeft + r] = left.cbfContext[10 + 2 * row + 1];
    }
    const avciMacroblockRecord& left = s->macroblocks[rec.leftNeighbour[0]];
    c[kAvciContextDc + 1] = left.cbfContext[4];
    c[kAvciContextDc + 3] = left.cbfContext[5];
  }
}

// Keeps the candidate of lowest cost (cost(mode, position in the list)): a
// later one replaces it only when strictly lower, and a cost of 0 ends the
// search (no cost is negative, so costs worked out beyond it change nothing).
template <class Cost>
int BestCandidate(const uint8_t* list, int count, int fallback, Cost cost) {
  // An empty list answers the fallback. The first candidate is taken without a comparison, so the
  // starting bestCost never competes.
  int best = fallback;
  int32_t bestCost = 0;
  for (int i = 0; i < count; ++i) {
    const int32_t c = cost(list[i], i);
    if (i == 0 || c < bestCost) {
      best = list[i];
      bestCost = c;
    }
    if (c == 0) break;
  }
  return best;
}

}  // namespace

void pass1_detect_one_slice_NOMBAFF(avciSliceContext* s, int sliceIndex) {
  BeginSlice(s, sliceIndex);
  for (uint32_t a = s->sliceFirst; a < s->sliceEnd; ++a) {
    // Addresses run in raster order: address 250 at a width of 120 is row 2, column 10, so lumaX
    // is 160, lumaY 32 and chromaY 16 for Class 50 or 32 otherwise.
    const uint32_t row = a / s->mbWidth;
    s->mbAddress = a;
    s->mbX = a % s->mbWidth;
    s->lumaX = 16 * s->mbX;
    s->lumaY = 16 * row;
    s->chromaY = s->class50 ? 8 * row : 16 * row;
    s->fieldMb = 0;
    avciMacroblockRecord& rec = Current(s);
    rec.fieldPair = 0;
    rec.slice = uint8_t(sliceIndex);
    DetectMacroblock(s, 0);
  }
}

void pass1_detect_one_slice_MBAFF(avciSliceContext* s, int sliceIndex) {
  BeginSlice(s, sliceIndex);
  const avciPlanes planes = avciPlanesOf(s->planes, s->width, s->height, s->class50);
  // Clearing the low bit starts at the top macroblock of a pair, since pairs occupy addresses 2n
  // and 2n + 1. Address 242 at a width of 120 is pair 121, thus x = 1, y = 1.
  for (uint32_t a = s->sliceFirst & ~1u; a < s->sliceEnd; a += 2) {
    const uint32_t x = (a / 2) % s->mbWidth, y = (a / 2) / s->mbWidth;
    const bool field = pass1_is_field_pair(planes.luma, planes.lumaStride, x, y);
    // Later pairs read fieldPair from these records when they look left and up, so it must be set
    // before the walk moves on.
    for (uint32_t m = 0; m < 2; ++m) {
      avciMacroblockRecord& rec = s->macroblocks[a + m];
      rec.fieldPair = field;
      rec.slice = uint8_t(sliceIndex);
    }
    for (uint32_t m = 0; m < 2; ++m) {
      s->mbAddress = a + m;
      s->mbX = x;
      s->lumaX = 16 * x;
      s->fieldMb = field;
      const uint32_t chromaPair = s->class50 ? 16 * y : 32 * y;
      if (field) {
        s->lumaY = 32 * y + m;
        s->chromaY = chromaPair + m;
      } else {
        s->lumaY = 32 * y + 16 * m;
        s->chromaY = s->class50 ? s->lumaY / 2 : s->lumaY;
      }
      DetectMacroblock(s, field);
    }
  }
}

// Compares lines of equal parity with lines of opposite parity in four areas of 8 columns by 16
// lines. One area with clearly closer equal-parity lines makes the whole pair field coded.
bool pass1_is_field_pair(const uint16_t* luma, uint32_t stride, uint32_t pairX, uint32_t pairY) {
  for (int h = 0; h < 2; ++h) {
    const uint16_t* base = luma + size_t(32 * pairY + 16 * h) * stride + 16 * pairX;
    for (int c = 0; c < 2; ++c) {
      // Eight columns side by side: sums of the lines by their index mod 4
      // (T0, B1, T2, B3) and of the even and odd lines of each half.
      int mod4[4][8] = {}, half[2][2][8] = {};
      for (int i = 0; i < 16; ++i) {
        const uint16_t* line = base + size_t(i) * stride + 8 * c;
        for (int col = 0; col < 8; ++col) {
          const int l = Reduce6(line[col]);
          mod4[i & 3][col] += l;
          half[i >> 3][i & 1][col] += l;
        }
      }
      // Each difference compares sums of four lines, so the two totals have the same scale. With
      // even lines at 10 and odd lines at 20, same is 0 and cross is 8 * (40 + 40) = 640, which
      // selects field.
      int same = 0, cross = 0;
      for (int col = 0; col < 8; ++col) {
        same += std::abs(mod4[0][col] - mod4[2][col]) + std::abs(mod4[1][col] - mod4[3][col]);
        cross += std::abs(half[0][0][col] - half[0][1][col]) + std::abs(half[1][0][col] - half[1][1][col]);
      }
      // The margin of 48 keeps flat areas and small differences in frame mode; equal totals never
      // select field.
      if (same + 48 < cross) return true;
    }
  }
  return false;
}

void pass1_set_mb_neighbours(avciSliceContext* s, int fieldFlag) {
  // Signed 64-bit addresses let a - w go below zero in the first row and fail the slice test,
  // where unsigned arithmetic would wrap.
  const int64_t a = s->mbAddress, w = s->mbWidth;
  const int64_t first = s->sliceFirst, end = s->sliceEnd;
  auto inSlice = [&](int64_t address) { return address >= first && address < end; };
  const bool firstColumn = s->mbX == 0, lastColumn = s->mbX + 1 == s->mbWidth;
  avciMacroblockRecord& rec = Current(s);
  bool T, L, D, C;
  int64_t top = 0, leftTop = 0;
  if (!s->interlaced) {
    T = inSlice(a - w);
    L = !firstColumn && inSlice(a - 1);
    D = !firstColumn && inSlice(a - w - 1);
    C = !lastColumn && inSlice(a - w + 1);
    top = a - w;
    leftTop = a - 1;
  } else {
    const bool isTop = (a & 1) == 0;
    const int64_t pair = a / 2;
    const int64_t pairTop = 2 * (pair - w), pairLeft = 2 * (pair - 1);
    const bool Tp = inSlice(pairTop), Lp = !firstColumn && inSlice(pairLeft);
    const bool Dp = !firstColumn && inSlice(pairTop - 2), Cp = !lastColumn && inSlice(pairTop + 2);
    // The macroblock above is the top one of the same pair, so it is present without a slice test.
    // The corner lies in the left pair, and the top-right would lie in the pair to the right,
    // which comes later in the walk.
    if (!fieldFlag && !isTop) {  // bottom of a frame pair
      T = true;
      L = Lp;
      D = Lp;
      C = false;
      top = a - 1;
    } else {
      T = Tp;
      L = Lp;
      D = Dp;
      C = Cp;
      // A top field macroblock under a field pair continues the top field, so it takes that pair's
      // top macroblock; in the other cases here the neighbour is the bottom one.
      top = (fieldFlag && isTop && Tp && s->macroblocks[pairTop].fieldPair) ? pairTop : pairTop + 1;
    }
    leftTop = pairLeft;
  }
  rec.availability =
      uint8_t((T ? kAvciTop : 0) | (L ? kAvciLeft : 0) | (D ? kAvciTopLeft : 0) | (C ? kAvciTopRight : 0));
  rec.topNeighbour = T ? uint16_t(top) : kAvciNoNeighbour;
  // The defaults are written first, so a record without a left neighbour keeps no entries from
  // earlier use.
  for (int q = 0; q < 4; ++q) {
    rec.leftNeighbour[q] = kAvciNoNeighbour;
    rec.leftRowMap[q] = 0;
  }
  if (L) {
    const bool isTop = (a & 1) == 0;
    // A top frame macroblock beside a field pair gives 4 + 2 + 0 = 6, whose rows 0, 0, 1, 1 all
    // lie in the left pair's top macroblock. Reading fieldPair through leftTop is valid only
    // because L holds.
    const int k = !s->interlaced
                      ? 7
                      : (fieldFlag ? 0 : 4) + (isTop ? 2 : 0) + (s->macroblocks[leftTop].fieldPair ? 0 : 1);
    for (int q = 0; q < 4; ++q) {
      rec.leftNeighbour[q] = uint16_t(leftTop + (s->interlaced ? kAvciLeftNeighbours[k].bottom[q] : 0));
      rec.leftRowMap[q] = kAvciLeftNeighbours[k].blockRow[q];
    }
  }
}

void pass1_load_mb(avciSliceContext* s, bool luma) {
  avciMacroblockRecord& rec = Current(s);
  const bool T = rec.availability & kAvciTop, L = rec.availability & kAvciLeft;
  const bool D = rec.availability & kAvciTopLeft, C = rec.availability & kAvciTopRight;
  // In a field macroblock successive rows are two picture lines apart, which keeps them in one
  // parity; the row above is found with the same step.
  const size_t step = s->fieldMb ? 2 : 1;
  const avciPlanes planes = avciPlanesOf(s->planes, s->width, s->height, s->class50);

  // Luma.
  // Bytes 0..14 of a row are never read; the left neighbour is 0 when missing.
  if (luma) std::memset(s->lumaTop8, 0, sizeof s->lumaTop8);
  for (int y = 0; luma && y < 16; ++y) {
    const uint16_t* line = planes.luma + (s->lumaY + step * y) * planes.lumaStride + s->lumaX;
    Reduce8Row<16>(s->lumaSource8 + 32 * y + 16, line);
    __builtin_prefetch(line + kPrefetchSamples);
    s->lumaSource8[32 * y + 15] = L ? Reduce8(line[-1]) : uint8_t(0);
  }
  if (luma && T) {
    const uint16_t* above = planes.luma + (s->lumaY - step) * planes.lumaStride + s->lumaX;
    Reduce8Row<16>(s->lumaTop8 + 8, above);
    if (C) Reduce8Row<8>(s->lumaTop8 + 24, above + 16);
    if (D) s->lumaTop8[7] = Reduce8(above[-1]);
  }

  // Chroma, Cb then Cr.
  const int rows = s->class50 ? 8 : 16;
  const uint32_t cx = s->lumaX / 2;
  for (int comp = 0; comp < 2; ++comp) {
    const uint16_t* plane = comp == 0 ? planes.cb : planes.cr;
    avciChromaEdge& e = s->chromaEdge[comp];
    // Index -1 holds the corner, 0..7 the row above and 8 onwards the left column; parts whose
    // neighbour is missing stay 0.
    std::memset(e.b, 0, sizeof e.b);
    for (int y = 0; y < rows; ++y) {
      const uint16_t* line = plane + (s->chromaY + step * y) * planes.chromaStride + cx;
      // Cb and Cr are packed as consecutive 8-byte rows, so Cr starts at byte 64 for Class 50 and
      // at byte 128 otherwise.
      Reduce8Row<8>(s->chromaSource8 + (comp * rows + y) * 8, line);
      __builtin_prefetch(line + kPrefetchSamples);
      if (L) e.at(8 + y) = Reduce8(line[-1]);
    }
    if (T) {
      const uint16_t* above = plane + (s->chromaY - step) * planes.chromaStride + cx;
      Reduce8Row<8>(&e.at(0), above);
      if (D) e.at(-1) = Reduce8(above[-1]);
    }
  }

  // Neighbours inside the macroblock count as present. Block 0's top-right lies in the same upper
  // macroblock as its top, so T covers both; only block 1 depends on C, and block 3 has no
  // top-right at all.
  rec.blockAvailability[0] =
      uint8_t((T ? kAvciTop | kAvciTopRight : 0) | (L ? kAvciLeft : 0) | (D ? kAvciTopLeft : 0));
  rec.blockAvailability[1] = uint8_t((T ? kAvciTop | kAvciTopLeft : 0) | kAvciLeft | (C ? kAvciTopRight : 0));
  rec.blockAvailability[2] = uint8_t(kAvciTop | kAvciTopRight | (L ? kAvciLeft | kAvciTopLeft : 0));
  rec.blockAvailability[3] = uint8_t(kAvciTop | kAvciLeft | kAvciTopLeft);
  SetCandidates(s, rec.availability);
  SetNeighbourContext(s, rec);
}

// Works from the 8-bit arrays of the current macroblock, so pass1_load_mb must have filled their
// luma part first.
void pass1_build_8x8_edges(avciSliceContext* s, int block, avciSampleEdge* edge, uint8_t availability) {
  int top[17], left[8], S[27];
  BlockNeighbours(s, block, top, left);
  avci::FilterReferenceSamples(top, left, availability, S);
  avci::ToSampleEdge(S, edge);
}

// The range is cut into steps of width / 5 and low activity gets negative offsets. With base 10,
// width 20 and maxOffset 4 the thresholds are 14, 18, 22 and 26: bin 14 gives -4, bin 16 gives
// -2.5 cut to -2, bin 20 gives 0 and bin 24 gives 2. The added halves make the truncation round to
// nearest.
int8_t pass1_aq_offset(const avciAqParameters* aq, int bin) {
  const int m = aq->maxOffset;
  const float s = float(aq->width) / 5.0f;
  const float t1 = float(aq->base) + s, t2 = t1 + s, t3 = t2 + s, t4 = t3 + s;
  const float b = float(bin);
  float offset;
  if (b <= t1)
    offset = float(-m);
  else if (b <= t2)
    offset = (t2 - b) * float(-m) / s - 0.5f;
  else if (b <= t3)
    offset = 0.0f;
  else if (b <= t4)
    offset = (b - t3) * float(m) / s + 0.5f;
  else
    offset = float(m);
  // This has to precede the integer conversion, which is undefined for a NaN. A width of 0 makes
  // all thresholds equal, so only the two outer branches are reached and nothing is divided by 0.
  if (!std::isfinite(offset)) offset = 0.0f;
  const int8_t asByte = int8_t(int(std::clamp(offset, -128.0f, 127.0f)));
  const int limit = std::abs(m);
  return int8_t(std::clamp<int>(asByte, -limit, limit));
}

int8_t pass1_decide_mb(avciSliceContext* s) {
  avciMacroblockRecord& rec = Current(s);
  const AvcDsp& d = *s->dsp;

  // Chroma mode in the Hadamard domain.
  (s->class50 ? d.chromaWalsh420 : d.chromaWalsh422)(&s->chromaWalsh, s->chromaSource8);
  int chroma = BestCandidate(s->chromaCandidates, s->chromaCandidateCount, kAvciChromaDc, [&](int m, int) {
    return s->kernels.chromaCost[m](&s->chromaWalsh, &s->chromaEdge[0], &s->chromaEdge[1]);
  });
  // The bitstream has a single chroma DC mode; the variants differ only in which neighbours they
  // average, so the record keeps plain DC.
  if (chroma >= kAvciChromaDcTop) chroma = kAvciChromaDc;
  rec.chromaMode = rec.chromaModePass2 = uint8_t(chroma);

  // Luma modes in the Walsh domain, then the 8-bit prediction of the chosen index.
  for (int b = 0; b < 4; b += 2) d.lumaWalshPair(&s->lumaWalsh[b], s->lumaSource8 + 32 * 8 * (b >> 1) + 16);
  for (int b = 0; b < 4; ++b) {
    int top[17], left[8], S[27];
    // The 6-bit costs filter the neighbours reduced by two more bits.
    BlockNeighbours(s, b, top, left);
    int top6[17], left6[8];
    // 255 becomes 63. The reduction comes before the filtering, so the costs use neighbours
    // filtered at six-bit precision.
    for (int i = 0; i < 17; ++i) top6[i] = top[i] >> 2;
    for (int j = 0; j < 8; ++j) left6[j] = left[j] >> 2;
    avci::FilterReferenceSamples(top6, left6, rec.blockAvailability[b], S);
    avci::ToEdge6Record(S, &s->edge6);
    int32_t costs[sizeof s->lumaCandidates[b]];
    d.lumaCosts(&s->lumaWalsh[b], &s->edge6, s->lumaCandidates[b], s->lumaCandidateCount[b], costs);
    const int index = BestCandidate(s->lumaCandidates[b], s->lumaCandidateCount[b], kAvciLumaDc,
                                    [&](int, int i) { return costs[i]; });
    // Only the record folds the DC variants into one mode. The unfolded index is still needed for
    // the prediction below, which must not use missing neighbours.
    rec.lumaModes[b] = rec.lumaModesPass2[b] = uint8_t(index >= kAvciLumaDcTop ? kAvciLumaDc : index);
    // The filter runs again on the 8-bit neighbours, because the prediction is subtracted from
    // 8-bit source samples; S is reused once the 6-bit costs are done.
    avci::FilterReferenceSamples(top, left, rec.blockAvailability[b], S);
    avci::ToSampleEdge(S, &s->sampleEdge);
    const int bx = 8 * (b & 1), by = 8 * (b >> 1);
    // Prediction rows are 16 bytes apart, unlike the 32 of the source array, so block 3 starts at
    // byte 16 * 8 + 8 = 136.
    s->kernels.lumaPredict[index](s->lumaPrediction8 + 16 * by + bx, &s->sampleEdge);
  }

  // Activity of the residual, whose coefficients the estimate takes again.
  d.pass1_sub8x8_dct(s->lumaCoefficients, s->lumaSource8 + 16, s->lumaPrediction8);
  // The buffer is optional and holds 256 coefficients per macroblock, indexed by address;
  // lumaSaved is set only after the copy.
  if (s->savedLuma) {
    std::memcpy(s->savedLuma + size_t(256) * s->mbAddress, s->lumaCoefficients, sizeof s->lumaCoefficients);
    rec.lumaSaved = 1;
  }
  int32_t activity = 0;
  for (int b = 0; b < 4; ++b) {
    int32_t sum = 0;
    for (int k = 0; k < 64; ++k)
      sum += std::abs(int32_t(s->lumaCoefficients[64 * b + k])) * weight_cost_coeff[k];
    // Rounding is done once per 8x8 block, after its 64 weighted magnitudes are summed.
    activity += (sum + 128) >> 8;
  }
  // A bin covers 512 units of activity, so 5300 falls into bin 10 (5120..5631); the last bin also
  // takes everything above its range.
  const int bin = std::min(activity >> 9, kAvciActivityBins - 1);
  ++s->ownHistogram[bin];
  // The offset uses parameters already in place, while the histogram just counted feeds the next
  // derivation, so a macroblock's own activity does not shift its thresholds.
  rec.qpOffset = pass1_aq_offset(s->aqParameters, bin);
  return rec.qpOffset;
}
