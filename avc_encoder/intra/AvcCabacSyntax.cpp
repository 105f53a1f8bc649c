/*
 * Turns macroblock values and coefficient blocks into CABAC bins, choosing for each context-coded
 * bin an entry of the engine's context store. The store must be initialised first, by slice QP or
 * with the fixed pass 1 states, and the neighbour-based increments must be in the engine before
 * the macroblock-layer writers run. Coefficients first become run-level records; WriteBlock then
 * walks a record forwards for the significance map and backwards for the levels. One template
 * serves both passes, so pricing and coding choose the same contexts.
 */
#include "avc_encoder/intra/AvcCabacSyntax.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

#include "avc_encoder/intra/AvcFrameContext.h"
#include "avc_encoder/intra/internal/AvcCavlcRuns.h"

// Indexed by scan position. WriteBlock reads entries 0 to 62 at most, since a coefficient at
// position 63 is implied and gets no flags. The largest value, 14, fits the 15 store slots of a
// luma part.
const uint8_t avci_pos2ctx_map8x8[64] = {
    0, 1, 2, 3,  4,  5,  5,  4, 4, 3,  3,  4, 4,  4,  5,  5,  4,  4,  4,  4,  3,  3,
    6, 7, 7, 7,  8,  9,  10, 9, 8, 7,  7,  6, 11, 12, 13, 11, 6,  7,  8,  9,  14, 10,
    9, 8, 6, 11, 12, 13, 11, 6, 9, 14, 10, 9, 11, 12, 13, 11, 14, 10, 12, 14,
};
const uint8_t avci_pos2ctx_map8x8i[64] = {
    0,  1,  1,  2, 2,  3,  3,  4,  5,  6,  7, 7, 7,  8,  4,  5,  6,  9,  10, 10, 8,  11,
    12, 11, 9,  9, 10, 10, 8,  11, 12, 11, 9, 9, 10, 10, 8,  11, 12, 11, 9,  9,  10, 10,
    8,  13, 13, 9, 9,  10, 10, 8,  13, 13, 9, 9, 10, 10, 14, 14, 14, 14, 14, 14,
};
const uint8_t avci_pos2ctx_last8x8[64] = {
    0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,
    3, 3, 3, 3, 3, 3, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4, 5, 5, 5, 5, 6, 6, 6, 6, 7, 7, 7, 7, 8, 8, 8, 8,
};

namespace {

// (m, n) for I slices of the ctxIdx ranges the store holds.
struct InitRange {
  int first;
  int count;
  const avciInitPair* values;
};
constexpr avciInitPair kMbTypeI[3] = {{20, -15}, {2, 54}, {3, 74}};
constexpr avciInitPair k60to104[45] = {
    {0, 41},    {0, 63},    {0, 63},    {0, 63},   {-9, 83},   {4, 86},    {0, 97},    {-7, 72},   {13, 41},
    {3, 62},    {0, 11},    {1, 55},    {0, 69},   {-17, 127}, {-13, 102}, {0, 82},    {-7, 74},   {-21, 107},
    {-27, 127}, {-31, 127}, {-24, 127}, {-18, 95}, {-27, 127}, {-21, 114}, {-30, 127}, {-17, 123}, {-12, 115},
    {-16, 122}, {-11, 115}, {-12, 63},  {-2, 68},  {-15, 84},  {-13, 104}, {-3, 70},   {-8, 93},   {-10, 90},
    {-30, 127}, {-1, 74},   {-6, 97},   {-7, 91},  {-20, 127}, {-4, 56},   {-5, 82},   {-7, 76},   {-22, 125},
};
constexpr avciInitPair k149to165[17] = {
    {-8, 102}, {-15, 100}, {0, 95},  {-4, 75},  {2, 72}, {-11, 75}, {-3, 71}, {15, 46}, {-13, 69},
    {0, 62},   {0, 65},    {21, 37}, {-15, 72}, {9, 57}, {16, 54},  {0, 62},  {12, 72},
};
constexpr avciInitPair k210to226[17] = {
    {30, -6}, {27, 3},  {26, 22}, {37, -16}, {35, -4}, {38, -8}, {38, -3}, {37, 3}, {38, 5},
    {42, 0},  {35, 16}, {39, 22}, {14, 48},  {27, 37}, {21, 60}, {12, 68}, {2, 97},
};
constexpr avciInitPair k257to275[19] = {
    {-11, 97}, {-20, 84},  {-11, 79}, {-6, 73},  {-4, 74},  {-13, 86}, {-13, 96},
    {-11, 97}, {-19, 117}, {-8, 78},  {-5, 33},  {-4, 48},  {-2, 53},  {-3, 62},
    {-13, 71}, {-10, 79},  {-12, 86}, {-13, 90}, {-14, 97},
};
constexpr avciInitPair k321to337[17] = {
    {-7, 99},  {-14, 95}, {2, 95}, {0, 76},  {-5, 74},  {0, 70},  {-11, 75}, {1, 68},  {0, 65},
    {-14, 73}, {3, 62},   {4, 62}, {-1, 68}, {-13, 75}, {11, 55}, {5, 64},   {12, 70},
};
constexpr avciInitPair k382to398[17] = {
    {29, -3}, {26, 0}, {22, 30}, {31, -7}, {35, -15}, {34, -3}, {34, 3},  {36, -1}, {34, 5},
    {32, 11}, {35, 5}, {34, 12}, {39, 11}, {30, 29},  {34, 26}, {29, 39}, {19, 66},
};
constexpr avciInitPair k399to459[61] = {
    {31, 21},  {31, 31},   {25, 50},  {-17, 120}, {-20, 112}, {-18, 114}, {-11, 85}, {-15, 92}, {-14, 89},
    {-26, 71}, {-15, 81},  {-14, 80}, {0, 68},    {-14, 70},  {-24, 56},  {-23, 68}, {-24, 50}, {-11, 74},
    {23, -13}, {26, -13},  {40, -15}, {49, -14},  {44, 3},    {45, 6},    {44, 34},  {33, 54},  {19, 82},
    {-3, 75},  {-1, 23},   {1, 34},   {1, 43},    {0, 54},    {-2, 55},   {0, 61},   {1, 64},   {0, 68},
    {-9, 92},  {-14, 106}, {-13, 97}, {-15, 90},  {-12, 90},  {-18, 88},  {-10, 73}, {-9, 79},  {-14, 86},
    {-10, 73}, {-10, 70},  {-10, 69}, {-5, 66},   {-9, 64},   {-5, 58},   {2, 59},   {21, -10}, {24, -11},
    {28, -8},  {28, -1},   {29, 3},   {29, 9},    {35, 20},   {29, 36},   {14, 67},
};
// The ranges don't overlap and cover each index avciContextIndexOf can return, so the {0, 0}
// fallback of avciInitValues is not reached while the store is initialised.
constexpr InitRange kRanges[] = {
    {3, 3, kMbTypeI},     {60, 45, k60to104},   {149, 17, k149to165}, {210, 17, k210to226},
    {257, 19, k257to275}, {321, 17, k321to337}, {382, 17, k382to398}, {399, 61, k399to459},
};

// ctxIdx of the first context of each part of the residual groups (luma 8x8
// of category 5, chroma DC of category 3, chroma AC of category 4).
struct ResidualGroup {
  int store;
  int luma, dc, ac;  // ctxIdx of entry 0 of each part; the AC part's entry k is ctxIdx ac + k - 1
  int lumaCount, dcCount;
};
constexpr ResidualGroup kResidualGroups[] = {
    {kAvciCtxSigFrame, 402, 149, 152, 15, 3}, {kAvciCtxLastFrame, 417, 210, 213, 9, 3},
    {kAvciCtxAbsFirst, 426, 257, 266, 5, 5},  {kAvciCtxAbsOther, 431, 262, 271, 5, 4},
    {kAvciCtxSigField, 436, 321, 324, 15, 3}, {kAvciCtxLastField, 451, 382, 385, 9, 3},
};

uint8_t* Ctx(avciCabacEngine* e, int index) { return e->contexts[index]; }

void Bin(avciCabacEngine* e, int bin, int index) { pass2_biari_encode_symbol_no_cdl(e, bin, Ctx(e, index)); }

}  // namespace

int avciContextIndexOf(int entry) {
  if (entry < 0 || entry >= kAvciCabacContexts) return -1;
  // The tests climb in store order, each relying on the ones before it to exclude lower entries.
  // Of the 33 slots here only the first 3 have a ctxIdx.
  if (entry < kAvciCtxQpDelta) return entry < 3 ? 3 + entry : -1;
  if (entry < kAvciCtxFieldFlag) return 60 + (entry - kAvciCtxQpDelta);
  if (entry < kAvciCtxTransform8x8)
    return entry - kAvciCtxFieldFlag < 3 ? 70 + (entry - kAvciCtxFieldFlag) : -1;
  if (entry < kAvciCtxIntraPredFlag) return 399 + (entry - kAvciCtxTransform8x8);
  if (entry < kAvciCtxChromaPredMode) return 68 + (entry - kAvciCtxIntraPredFlag);
  if (entry < kAvciCtxCbp) return 64 + (entry - kAvciCtxChromaPredMode);
  if (entry < kAvciCtxCodedBlockFlag) return 73 + (entry - kAvciCtxCbp);
  if (entry < kAvciCtxSigFrame) {
    const int i = entry - kAvciCtxCodedBlockFlag;
    return i < 4 ? -1 : i < 8 ? 97 + (i - 4) : 101 + (i - 8);
  }
  for (const ResidualGroup& g : kResidualGroups) {
    const int size = g.store == kAvciCtxAbsFirst || g.store == kAvciCtxAbsOther ? 5 : 15;
    if (entry < g.store || entry >= g.store + 3 * size) continue;
    // Entry 110 lies 36 past slot 74, so part is 2 and i is 6, which gives ctxIdx 152 + 6 - 1 =
    // 157.
    const int part = (entry - g.store) / size, i = (entry - g.store) % size;
    if (part == kAvciPartLuma) return i < g.lumaCount ? g.luma + i : -1;
    if (part == kAvciPartDc) return i < g.dcCount ? g.dc + i : -1;
    // The five-slot level groups count from 0 in the AC part too. The map groups are indexed by
    // scan position, which starts at 1 for chroma AC, so their slot 0 stays unused.
    if (size == 5) return g.ac + i;
    return i >= 1 ? g.ac + i - 1 : -1;
  }
  return -1;
}

avciInitPair avciInitValues(int ctxIdx) {
  for (const InitRange& r : kRanges)
    if (ctxIdx >= r.first && ctxIdx < r.first + r.count) return r.values[ctxIdx - r.first];
  return {0, 0};
}

void initAvciCabacContexts(avciCabacEngine* e, int sliceQp) {
  const int qp = std::clamp(sliceQp, 0, 51);
  for (int i = 0; i < kAvciCabacContexts; ++i) {
    const int ctxIdx = avciContextIndexOf(i);
    if (ctxIdx < 0) {
      e->contexts[i][0] = 0;
      e->contexts[i][1] = 0;
      continue;
    }
    const avciInitPair mn = avciInitValues(ctxIdx);
    // For m 20, n -15 at QP 26, 520 >> 4 is 32 and pre is 17, so state 46 with valMPS 0. The shift
    // rounds negative products down: -9 * 26 gives -15, where a division would give -14. The clamp
    // to 1..126 keeps the state within 0..62 on both branches.
    const int pre = std::clamp(((mn.m * qp) >> 4) + mn.n, 1, 126);
    if (pre <= 63) {
      e->contexts[i][0] = uint8_t(63 - pre);
      e->contexts[i][1] = 0;
    } else {
      e->contexts[i][0] = uint8_t(pre - 64);
      e->contexts[i][1] = 1;
    }
  }
}

void avciInitPass1Contexts(avciCabacEngine* e) {
  // Built once, on the first call; later calls only copy. The engine's registers and output are
  // left alone.
  static const avciCabacEngine states = [] {
    avciCabacEngine s{};
    initAvciCabacContexts(&s, 26);
    return s;
  }();
  std::memcpy(e->contexts, states.contexts, sizeof e->contexts);
}

// ---- Run-level records ----------------------------------------------------------------------

int avciMakeRunLevel8x8(const int16_t scanned[64], avciRunLevel8x8* r) {
  // The nonzero positions as a mask, walked from the lowest: no branch on
  // each coefficient.
  uint64_t mask = 0;
  for (int g = 0; g < 4; ++g) mask |= uint64_t(avciNonzeroMask16(scanned + 16 * g)) << (16 * g);
  int n = 0, last = -1;
  while (mask && n < 64) {
    const int p = std::countr_zero(mask);
    mask &= mask - 1;
    r->v[n] = scanned[p];
    // The run is the number of zeros since the previous nonzero: positions 0 and 3 give runs 0 and
    // 2. Zeros after the last coefficient are not recorded.
    r->v[64 + n] = int16_t(p - last - 1);
    last = p;
    ++n;
  }
  // ~n is negative for every count, 0 included, while a run never is, so the sign tells the two
  // apart. With 64 coefficients the slot holds the last run, which is 0.
  if (n < 64) r->v[127] = int16_t(~n);
  return n;
}

int avciMakeRunLevelChromaDc(const int16_t scanned[4], avciRunLevelChromaDc* r) {
  int n = 0, run = 0;
  for (int p = 0; p < 4; ++p) {
    if (scanned[p] == 0) {
      ++run;
      continue;
    }
    r->v[n] = scanned[p];
    r->v[4 + n] = int16_t(run);
    ++n;
    run = 0;
  }
  // Same marker as in the 8x8 record: slot 7 is a run only when all four coefficients are nonzero.
  if (n < 4) r->v[7] = int16_t(~n);
  return n;
}

int avciMakeRunLevelChromaAc(const int16_t scanned[15], avciRunLevelChromaAc* r) {
  int n = 0, run = 0;
  for (int p = 0; p < 15; ++p) {
    if (scanned[p] == 0) {
      ++run;
      continue;
    }
    r->v[n] = scanned[p];
    r->v[16 + n] = int16_t(run);
    ++n;
    run = 0;
  }
  // At most 15 levels fill slots 0 to 14, so the count has a slot of its own and needs no marker.
  r->v[15] = int16_t(n);
  return n;
}

// ---- Macroblock-layer syntax -------------------------------------------------------------

void pass2_writeFieldModeInfo_CABAC(avciCabacEngine* e, int fieldFlag) {
  Bin(e, fieldFlag, kAvciCtxFieldFlag + e->increments[kAvciIncFieldFlag]);
}

void pass2_writeMB_I8MB_CABAC(avciCabacEngine* e) {
  Bin(e, 0, kAvciCtxMbType + e->increments[kAvciIncMbType]);
}

void pass2_writeMB_transform_size_CABAC(avciCabacEngine* e) {
  Bin(e, 1, kAvciCtxTransform8x8 + e->increments[kAvciIncTransform8x8]);
}

void pass2_writeIntraPredMode_CABAC(avciCabacEngine* e, int r) {
  if (r < 0) {
    Bin(e, 1, kAvciCtxIntraPredFlag);
    return;
  }
  Bin(e, 0, kAvciCtxIntraPredFlag);
  // Lowest bit first, all three bins on one context: r 6 goes out as 0, 1, 1.
  for (int i = 0; i < 3; ++i) Bin(e, (r >> i) & 1, kAvciCtxIntraPredRem);
}

int pass2_writeCIPredMode_CABAC(avciCabacEngine* e, int mode) {
  Bin(e, mode != 0, kAvciCtxChromaPredMode + e->increments[kAvciIncChromaPredMode]);
  if (mode == 0) return 1;
  Bin(e, mode != 1, kAvciCtxChromaPredMode + 3);
  if (mode == 1) return 2;
  // The code stops at three bins, so mode 3 is 1, 1, 1 with no closing 0, and mode 2 is 1, 1, 0.
  Bin(e, mode != 2, kAvciCtxChromaPredMode + 3);
  return 3;
}

void pass2_writeCBP_CABAC(avciSliceContext* s, int cbp) {
  avciCabacEngine* e = s->cabacStore;
  uint8_t* map = s->cbpNeighbourMap;  // three rows of eight
  // The macroblock's own bits go in first, because blocks 1 to 3 use blocks of the same macroblock
  // as neighbours. Row 0 holds the bits from above, rows 1 and 2 the current ones.
  for (int b8 = 0; b8 < 4; ++b8) map[8 * (1 + (b8 >> 1)) + (b8 & 1)] = uint8_t((cbp >> b8) & 1);
  for (int b8 = 0; b8 < 4; ++b8) {
    const int own = 8 * (1 + (b8 >> 1)) + (b8 & 1);
    const int above = 8 * (b8 >> 1) + (b8 & 1);
    // For blocks 0 and 2, own - 1 is the last column of the row before, slots 7 and 15, where the
    // left neighbour's bits must already lie. With cbp 5, block 3 sees block 2 set and block 1
    // clear, so condA is 0, condB is 1 and the context is kAvciCtxCbp + 2.
    const int condA = map[own - 1] == 0, condB = map[above] == 0;
    Bin(e, (cbp >> b8) & 1, kAvciCtxCbp + condA + 2 * condB);
  }
  Bin(e, cbp >= 16, kAvciCtxCbp + 4 + e->increments[kAvciIncCbpChroma0]);
  if (cbp >= 16) Bin(e, (cbp >> 4) == 2, kAvciCtxCbp + 8 + e->increments[kAvciIncCbpChroma1]);
}

int pass2_writeDquant_CABAC(avciCabacEngine* e, int d, int p) {
  // Interleaves the signs: 1, -1, 2, -2 become 1, 2, 3, 4. A d of -2 is sent as 1, 1, 1, 1, 0,
  // five bins, on contexts p, 2, 3, 3, 3.
  const int v = d > 0 ? 2 * d - 1 : -2 * d;
  Bin(e, v != 0, kAvciCtxQpDelta + p);
  if (v == 0) return 1;
  Bin(e, v != 1, kAvciCtxQpDelta + 2);
  if (v == 1) return 2;
  for (int i = 2; i < v; ++i) Bin(e, 1, kAvciCtxQpDelta + 3);
  Bin(e, 0, kAvciCtxQpDelta + 3);
  return v + 1;
}

// ---- Residual blocks ---------------------------------------------------------------------

namespace {

// What the residual walk needs of a block kind.
struct BlockShape {
  int part;           // kAvciPartLuma, kAvciPartDc or kAvciPartAc
  int firstPosition;  // 0, or 1 for chroma AC
  int lastPosition;   // the implied last position: 63, 3 or 15
  int otherMax;       // largest entry of the other-bins contexts: 4, or 3 for chroma DC
};

// Pass 2 codes and prices; pass 1 only prices and moves the contexts.
template <bool kPass2>
struct Coder {
  avciCabacEngine* e;
  avciBitEstimate* est;
  void bin(int b, uint8_t* ctx) {
    if (kPass2)
      pass2_biari_encode_symbol_with_estimation(e, b, ctx, est);
    else
      pass1_biari_encode_symbol_with_estimation(b, ctx, est);
  }
  // The bins of coeff_abs_level_minus1 after the first, for |level| >= 2.
  void levelTail(int magnitude, uint8_t* ctx) {
    if (!kPass2) {
      pass1_unary_exp_golomb_level_encode(e, magnitude - 2, ctx, est);
      return;
    }
    if (magnitude == 2) {
      bin(0, ctx);
      est->bins += 1;
      return;
    }
    // The prefix holds up to 14 ones and the caller has coded the first, so at most 13 remain.
    // Magnitude 5 leaves three ones and a closing 0; from 15 on there is no closing 0 and a suffix
    // follows.
    const int k = std::min(magnitude - 2, 13);
    const avciRunCost run = avciRunOfOnes(ctx, k);
    for (int i = 0; i < k; ++i) pass2_biari_encode_symbol_fast(e, ctx);
    est->bits += run.doublings;
    est->bins += uint32_t(k);
    if (magnitude < 15) {
      // The estimate continues from the range the run left; mTbl is indexed by a range less 256.
      e->shadowRange = uint16_t(run.range);
      pass2_biari_encode_symbol(e, ctx, est);
      est->fraction += mTbl[e->shadowRange - 256];
      est->bins += 1;
      return;
    }
    est->fraction += mTbl[run.range - 256];
    uint32_t value = uint32_t(magnitude - 15), m = 0;
    // Exp-Golomb suffix of order 0. Magnitude 18 gives value 3: two ones take off 1 and 2, leaving
    // value 0 and m 2, then come a 0 and two value bits 00, in all 2 * m + 1 = 5 bins.
    while (value >= (1u << m)) {
      pass2_biari_encode_symbol_eq_prob(e, 1);
      value -= 1u << m;
      ++m;
    }
    pass2_biari_encode_symbol_eq_prob(e, 0);
    for (int i = int(m) - 1; i >= 0; --i) pass2_biari_encode_symbol_eq_prob(e, (value >> i) & 1);
    est->bits += 2 * m + 1;
    est->bins += 2 * m + 1;
  }
  void sign(int negative) {
    // WriteBlock adds the sign's cost for both passes, so pass 1 has nothing to do here.
    if (kPass2) pass2_biari_encode_symbol_eq_prob(e, negative);
  }
};

// n must be at least 1, because runs[n - 1] is read unconditionally.
template <bool kPass2>
void WriteBlock(avciCabacEngine* e, int fieldFlag, const BlockShape& shape, int n, const int16_t* levels,
                const int16_t* runs, avciBitEstimate* est) {
  Coder<kPass2> c{e, est};
  const int sigBase = (fieldFlag ? kAvciCtxSigField : kAvciCtxSigFrame) + 15 * shape.part;
  const int lastBase = (fieldFlag ? kAvciCtxLastField : kAvciCtxLastFrame) + 15 * shape.part;
  const bool luma = shape.part == kAvciPartLuma;
  auto sig = [&](int p) {
    return e->contexts[sigBase + (luma ? (fieldFlag ? avci_pos2ctx_map8x8i[p] : avci_pos2ctx_map8x8[p]) : p)];
  };
  auto last = [&](int p) { return e->contexts[lastBase + (luma ? avci_pos2ctx_last8x8[p] : p)]; };

  // Significance map.
  int p = shape.firstPosition;
  for (int i = 0; i < n - 1; ++i) {
    for (int r = 0; r < runs[i]; ++r) c.bin(0, sig(p++));
    c.bin(1, sig(p));
    c.bin(0, last(p));
    ++p;
    est->bins += uint32_t(runs[i] + 2);
  }
  // A last coefficient at the shape's final position is implied, so only the zeros before it are
  // sent. Chroma DC with coefficients at 0 and 3 sends 1, 0 for the first and then two zeros, four
  // bins.
  if (p + runs[n - 1] != shape.lastPosition) {
    for (int r = 0; r < runs[n - 1]; ++r) c.bin(0, sig(p++));
    c.bin(1, sig(p));
    c.bin(1, last(p));
    est->bins += uint32_t(runs[n - 1] + 2);
  } else {
    est->bins += uint32_t(shape.lastPosition - p);
    while (p < shape.lastPosition) c.bin(0, sig(p++));
  }

  // Levels in reverse scan order.
  const int absFirst = kAvciCtxAbsFirst + 5 * shape.part, absOther = kAvciCtxAbsOther + 5 * shape.part;
  // t picks the first-bin context: it counts up from 1 over levels of magnitude 1 and drops to 0
  // for good after the first larger one. g counts the larger ones. Magnitudes 1, 1, 3, 1 in coding
  // order use t 1, 2, 3, 0.
  int t = 1, g = 0;
  for (int i = n - 1; i >= 0; --i) {
    const int magnitude = std::abs(int(levels[i]));
    const int b0 = magnitude > 1;
    c.bin(b0, e->contexts[absFirst + std::min(t, 4)]);
    if (b0) {
      c.levelTail(magnitude, e->contexts[absOther + std::min(g, shape.otherMax)]);
      ++g;
      t = 0;
    } else if (t != 0) {
      ++t;
    }
    c.sign(levels[i] < 0);
  }
  // Each level has one sign bit at full cost; the bins add its first magnitude bin and its sign.
  est->bits += uint32_t(n);
  est->bins += uint32_t(2 * n);
}

constexpr BlockShape kLumaShape{kAvciPartLuma, 0, 63, 4};
constexpr BlockShape kDcShape{kAvciPartDc, 0, 3, 3};
constexpr BlockShape kAcShape{kAvciPartAc, 1, 15, 4};

// A negative marker gives n back by complement, -6 for 5; otherwise slot 127 is a run and the
// block is full.
int Count8x8(const avciRunLevel8x8* b) { return b->v[127] < 0 ? ~b->v[127] : 64; }
int CountDc(const avciRunLevelChromaDc* b) { return b->v[7] < 0 ? ~b->v[7] : 4; }

}  // namespace

void pass2_write_significance_map_LumaAC(avciCabacEngine* e, int fieldFlag, const avciRunLevel8x8* b,
                                         avciBitEstimate* est) {
  WriteBlock<true>(e, fieldFlag, kLumaShape, Count8x8(b), b->v, b->v + 64, est);
}
void pass2_write_significance_map_ChromaDC(avciCabacEngine* e, int fieldFlag, const avciRunLevelChromaDc* b,
                                           avciBitEstimate* est) {
  WriteBlock<true>(e, fieldFlag, kDcShape, CountDc(b), b->v, b->v + 4, est);
}
void pass2_write_significance_map_ChromaAC(avciCabacEngine* e, int fieldFlag, const avciRunLevelChromaAc* b,
                                           avciBitEstimate* est) {
  WriteBlock<true>(e, fieldFlag, kAcShape, b->v[15], b->v, b->v + 16, est);
}
// Takes the same walk as pass 2, so the contexts in e must be the pass 1 ones when this is called:
// they move with each bin.
void pass1_write_significance_map_LumaAC(avciCabacEngine* e, int fieldFlag, const avciRunLevel8x8* b,
                                         avciBitEstimate* est) {
  WriteBlock<false>(e, fieldFlag, kLumaShape, Count8x8(b), b->v, b->v + 64, est);
}
void pass1_write_significance_map_ChromaDC(avciCabacEngine* e, int fieldFlag, const avciRunLevelChromaDc* b,
                                           avciBitEstimate* est) {
  WriteBlock<false>(e, fieldFlag, kDcShape, CountDc(b), b->v, b->v + 4, est);
}
void pass1_write_significance_map_ChromaAC(avciCabacEngine* e, int fieldFlag, const avciRunLevelChromaAc* b,
                                           avciBitEstimate* est) {
  WriteBlock<false>(e, fieldFlag, kAcShape, b->v[15], b->v, b->v + 16, est);
}
