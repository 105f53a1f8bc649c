/*
 * Walks a slice macroblock by macroblock, quantises each at one trial QP and adds its coded size
 * to statistics per class and per picture band. The steps depend on each other through the slice
 * context: placement sets the address, loading fills source and neighbours, quantising leaves the
 * levels there, and counting reads them. The CAVLC count comes from length tables built on first
 * use. Class 50 instead runs the CABAC estimators on the slice's store, which is reset at the
 * slice start, and carries a fraction of a bit between macroblocks. Class sums belong to one
 * slice, while band sums are shared by the slices.
 */
#include "avc_encoder/intra/AvcPass1Estimate.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdlib>
#include <cstring>

#include "avc_encoder/intra/AvcCabacSyntax.h"
#include "avc_encoder/intra/AvcCodingTables.h"
#include "avc_encoder/intra/AvcPass1Detect.h"
#include "avc_encoder/intra/AvcPass2Macroblock.h"
#include "avc_encoder/intra/internal/AvcCavlcRuns.h"

// Indexed by the class from avciPass1Class; the macroblock's own QP offset is added afterwards and
// the sum clamped to -12..51.
const int8_t pass1_qp_map_CAVLC[kAvciCavlcClasses] = {-12, -6, 0, 5, 10, 15, 20, 26, 32, 38, 44, 51};
const int8_t pass1_qp_map_CABAC[kAvciCabacClasses] = {-12, -3, 4, 11, 18, 25, 32, 41, 51};
// Rows for different zerosLeft overlap in this one array. With zerosLeft 3 a run of 1 reads entry
// 1 + 2 = 3, 2 bits; with zerosLeft 7 or more a run of 14 reads entry 14 + 6 = 20, 11 bits, the
// last one.
const uint8_t run_estimate_map[21] = {1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 4, 5, 6, 7, 8, 9, 10, 11};

namespace {

struct LengthTables {
  uint8_t token[4][4][17];
  uint8_t totalZeros[16][16];
  uint8_t dc[9][4][8];
};
// A local static is built once, on the first call, even if several threads arrive together. The
// exported references below call this too, so they never bind to unbuilt tables.
const LengthTables& Lengths() {
  static const LengthTables t = [] {
    LengthTables b{};
    for (int c = 0; c < 4; ++c)
      for (int o = 0; o < 4; ++o)
        for (int n = 0; n < 17; ++n)
          b.token[c][o][n] = uint8_t((c == 3 ? 6 : kAvciCoeffToken[c][o][n].length) + o);
    // The first index is TotalCoeff itself, so row 0 is not a valid code and ListBits returns
    // before it could read it.
    for (int n = 0; n < 16; ++n)
      for (int z = 0; z < 16; ++z) b.totalZeros[n][z] = kAvciTotalZeros4x4[n][z].length;
    // total_zeros is coded just for 1 to 7 coefficients: an empty block has nothing to place and a
    // full block of 8 has no zeros. In those two cases the entry is the same for all z.
    for (int n = 0; n < 9; ++n)
      for (int o = 0; o < 4; ++o)
        for (int z = 0; z < 8; ++z)
          b.dc[n][o][z] = uint8_t(kAvciCoeffTokenChromaDc422[o][n].length + o +
                                  (n > 0 && n < 8 ? kAvciTotalZerosChromaDc422[n][z].length : 0));
    return b;
  }();
  return t;
}

// One list of a block in coding order with its nonzero mask: its cost at the
// given nC class.
int32_t ListBits(const int16_t* c, int count, uint32_t mask, int ncClass, bool chromaDc) {
  // Levels and runs come out from the highest frequency down, the order in which CAVLC codes them.
  avciCavlcRuns r;
  avciGatherCavlcRuns(c, mask, &r);
  const int total = r.total, t1 = r.trailingOnes, n = total, zeros = r.zeros;
  const int16_t* levels = r.levels;
  const uint8_t* runs = r.runs;
  const LengthTables& L = Lengths();
  if (chromaDc) {
    if (total == 0) return L.dc[0][0][0];
  } else if (total == 0) {
    return L.token[ncClass][0][0];
  }
  // The chroma DC entry already includes total_zeros, so the next line adds it for the other lists
  // alone, and not when the list is full: an AC list of 15 with 15 levels sends none.
  int32_t bits = chromaDc ? L.dc[total][t1][total < 8 ? zeros : 0] : L.token[ncClass][t1][total];
  if (!chromaDc && total < count) bits += L.totalZeros[total][zeros];
  // The signs of the trailing ones are already in the token length, so level costs start after
  // them.
  bits += avciCavlcLevelBits(levels + t1, n - t1, total, t1);
  int zerosLeft = zeros;
  // The lowest-frequency coefficient sends no run_before, since it takes the zeros that remain,
  // and nothing is sent once none are left. With 3 zeros and runs 1 and 2 before the last
  // coefficient, the cost is 2 bits at zerosLeft 3, then 2 bits at zerosLeft 2.
  for (int i = 0; i < n - 1 && zerosLeft > 0; ++i) {
    bits += run_estimate_map[runs[i] + std::min(zerosLeft - 1, 6)];
    zerosLeft -= runs[i];
  }
  return bits;
}

// Splits at 2, 4 and 8 as the coeff_token tables do. The callers pass the block's own count in
// place of the average of its neighbours, so no counts of earlier blocks are needed.
int NcClass(int total) { return total < 2 ? 0 : total < 4 ? 1 : total < 8 ? 2 : 3; }

avciMacroblockRecord& Current(avciSliceContext* s) { return s->macroblocks[s->mbAddress]; }

// Clears what carries over between macroblocks, so that a slice's counts do not depend on the
// slice estimated before it.
void BeginSlice(avciSliceContext* s, int sliceIndex) {
  s->sliceIndex = sliceIndex;
  s->sliceFirst = s->sliceTable[sliceIndex][0];
  s->sliceEnd = s->sliceTable[sliceIndex][1];
  s->pass1Fraction = 0;
  if (s->class50) {
    s->cabacStore->shadowRange = 510;
    avciInitPass1Contexts(s->cabacStore);
  }
}

void Count(avciSliceContext* s, int classIndex) {
  const avciMacroblockRecord& rec = Current(s);
  int32_t bits = 0, bins = 0;
  if (s->class50)
    pass1_cabac_mb_bits(s, rec.fieldPair, &bits, &bins);
  else
    bits = pass1_cavlc_mb_bits(s, rec.fieldPair);
  avciPass1Limit(s->class50, &bits, &bins);
  // Twenty equal bands need a macroblock count that is a multiple of 20. With 8160 macroblocks a
  // band has 408, and the last address, 8159, falls in band 19; a remainder would reach index 20,
  // where the class sums begin.
  const uint32_t band = s->mbAddress / (s->macroblockCount / 20);
  // A band can span two slices, so its sum is added to atomically; relaxed order is enough because
  // nothing else is published through it. The class slots below are separate for each slice and
  // take a plain addition. Slices are 12 slots apart even in Class 50, which uses 9.
  std::atomic_ref<int32_t>(s->bitSamples[band]).fetch_add(bits, std::memory_order_relaxed);
  s->bitSamples[20 + 12 * s->sliceIndex + classIndex] += bits;
  if (s->class50) s->binSamples[20 + 12 * s->sliceIndex + classIndex] += bins;
}

// pass1_quantise_mb, with the luma residual coefficients given (saved) or
// made from the predictions of the modes.
void Quantise(avciSliceContext* s, int qp, const int16_t* saved) {
  const avciMacroblockRecord& rec = Current(s);
  const AvcDsp& d = *s->dsp;
  // Saved coefficients already hold the transformed residual, so luma prediction is skipped with
  // them.
  for (int b = 0; !saved && b < 4; ++b) {
    const uint8_t avail = rec.blockAvailability[b];
    int index = rec.lumaModesPass2[b];
    // DC prediction has four kernels, chosen by which of the top and left neighbours exist; the
    // other modes map straight to their kernel.
    if (index == kAvciLumaDc) {
      const bool T = avail & kAvciTop, L = avail & kAvciLeft;
      index = T && L ? kAvciLumaDc : T ? kAvciLumaDcTop : L ? kAvciLumaDcLeft : kAvciLumaDcFixed;
    }
    pass1_build_8x8_edges(s, b, &s->sampleEdge, avail);
    s->kernels.lumaPredict[index](s->lumaPrediction8 + 16 * (8 * (b >> 1)) + 8 * (b & 1), &s->sampleEdge);
  }
  // Chroma is predicted in either case, since detection saves luma coefficients and no chroma.
  int chroma = rec.chromaModePass2;
  if (chroma == kAvciChromaDc) {
    const bool T = rec.availability & kAvciTop, L = rec.availability & kAvciLeft;
    chroma = T && L ? kAvciChromaDc : T ? kAvciChromaDcTop : L ? kAvciChromaDcLeft : kAvciChromaDcFixed;
  }
  s->kernels.chromaPredict[chroma](s->chromaPrediction8, &s->chromaEdge[0], &s->chromaEdge[1]);

  // Adding 12 turns the QP range -12..51 into table indices 0..63.
  const int q6 = s->qpDiv6[qp + 12], r6 = s->qpMod6[qp + 12];
  // The quantiser works in place, so the saved coefficients are copied first.
  if (saved)
    std::memcpy(s->lumaCoefficients, saved, sizeof s->lumaCoefficients);
  else
    d.pass1_sub8x8_dct(s->lumaCoefficients, s->lumaSource8 + 16, s->lumaPrediction8);
  d.pass1_quant_8x8(s->lumaCoefficients, q6, s->quant8x8[r6], s->lumaOffsets[q6]);
  const int qpc = avciChromaQp(qp, avciChromaQpOffset(s->height, s->class50)) + 12;
  const int cq6 = qpc / 6, cr6 = qpc % 6, is422 = s->class50 ? 0 : 1;
  d.pass1_sub4x4_dct_and_quant(s->chromaLevels, s->chromaSource8, s->chromaPrediction8, s->chromaDc, cq6,
                               s->quant4x4[cr6], s->chromaOffsets[cq6], is422);
  if (is422) {
    // The 4:2:2 chroma DC is quantised at a QP 3 higher than the AC. With qpc 35 the AC uses 5 and
    // remainder 5, the DC 38 / 6 = 6 and remainder 2.
    const int dq6 = (qpc + 3) / 6, dr6 = (qpc + 3) % 6;
    d.pass1_DCTransAndQuant422(s->chromaDc, dq6, s->quant4x4[dr6][0], s->chromaOffsets[dq6][0]);
  } else {
    d.pass1_DCTransAndQuant420(s->chromaDc, cq6, s->quant4x4[cr6][0], s->chromaOffsets[cq6][0]);
  }
}

// The luma coefficients detection saved, when the modes are still the ones it
// chose (pass 2 codes a macroblock it turns into I_PCM with DC modes).
const int16_t* SavedLuma(const avciSliceContext* s, avciMacroblockRecord& rec) {
  const bool saved = s->savedLuma && rec.lumaSaved &&
                     std::memcmp(rec.lumaModes, rec.lumaModesPass2, sizeof rec.lumaModes) == 0;
  // Cleared whether or not the coefficients are used, so one detection's result serves at most one
  // estimate.
  rec.lumaSaved = 0;
  return saved ? s->savedLuma + size_t(256) * s->mbAddress : nullptr;
}

void EstimateMacroblock(avciSliceContext* s, int classIndex) {
  const int8_t* points = s->class50 ? pass1_qp_map_CABAC : pass1_qp_map_CAVLC;
  avciMacroblockRecord& rec = Current(s);
  // An offset can push the end points out of range: class point 51 with offset 4 stays at 51.
  const int qp = std::clamp(int(points[classIndex]) + int(rec.qpOffset), -12, 51);
  const int16_t* saved = SavedLuma(s, rec);
  // The saved coefficients must be looked up first, because they decide whether the luma source
  // has to be loaded at all.
  pass1_load_mb(s, saved == nullptr);
  Quantise(s, qp, saved);
  Count(s, classIndex);
}

// Raster placement of a progressive macroblock. At 120 macroblocks per row, address 250 is row 2,
// column 10: luma at 160, 32 and chroma row 16 in 4:2:0 or 32 in 4:2:2.
void PlaceFrameMacroblock(avciSliceContext* s, uint32_t a) {
  const uint32_t row = a / s->mbWidth;
  s->mbAddress = a;
  s->mbX = a % s->mbWidth;
  s->lumaX = 16 * s->mbX;
  s->lumaY = 16 * row;
  s->chromaY = s->class50 ? 8 * row : 16 * row;
  s->fieldMb = 0;
}

void EstimateSlice(avciSliceContext* s, int sliceIndex, bool mbaff) {
  BeginSlice(s, sliceIndex);
  if (!mbaff) {
    for (uint32_t a = s->sliceFirst; a < s->sliceEnd; ++a) {
      PlaceFrameMacroblock(s, a);
      Current(s).fieldPair = 0;
      EstimateMacroblock(s, avciPass1Class(a, false, s->class50, s->height));
    }
    return;
  }
  // Starts on the even address of a pair. Both macroblocks share the class of the pair, and
  // fieldPair is left as it stands because it selects the scans.
  for (uint32_t a = s->sliceFirst & ~1u; a < s->sliceEnd; a += 2) {
    const int k = avciPass1Class(a, true, s->class50, s->height);
    for (uint32_t m = 0; m < 2; ++m) {
      avciPlaceMacroblock(s, a + m);
      EstimateMacroblock(s, k);
    }
  }
}

}  // namespace

const uint8_t (&coeff_token_and_tranlingones_lentab)[4][4][17] = Lengths().token;
const uint8_t (&TotalZeros_lentab)[16][16] = Lengths().totalZeros;
const uint8_t (&DClookup)[9][4][8] = Lengths().dc;

// Models the switch to I_PCM: above the threshold the size no longer depends on the levels. The
// comparisons are strict, so 4710 bits stay 4710 and 4711 become 5120. CAVLC leaves the bins
// alone.
void avciPass1Limit(bool class50, int32_t* bits, int32_t* bins) {
  if (!class50) {
    if (*bits > 4710) *bits = 5120;
    return;
  }
  if (*bits > 3532) {
    *bits = 3840;
    *bins = 15;
  } else {
    *bins += 18;
  }
}

int32_t avciCavlcLevelBits(const int16_t* levels, int count, int totalCoeff, int trailingOnes) {
  const avciLevelCodeTable& t = kAvciLevelCodes;
  // Long lists with fewer than three trailing ones start with a one-bit suffix, as the standard
  // requires.
  int suffixLength = totalCoeff > 10 && trailingOnes < 3 ? 1 : 0;
  int32_t bits = 0;
  for (int i = 0; i < count; ++i) {
    const int level = levels[i];
    const int magnitude = std::abs(level);
    int levelCode = 2 * magnitude - 2 + (level <= 0 ? 1 : 0);  // 2 level - 2, or -2 level - 1
    // With fewer than three trailing ones the next level cannot be 1 or -1, so the code is moved
    // down by 2. A first level of -3 gives 2 * 3 - 2 + 1 = 5 and is coded as 3.
    if (i == 0 && trailingOnes < 3) levelCode -= 2;
    // The unsigned comparison also sends a negative code to the computed path, keeping the table
    // index in range.
    if (unsigned(levelCode) < unsigned(avciLevelCodeTable::kCodes) &&
        magnitude < avciLevelCodeTable::kMagnitudes) {
      bits += t.length[suffixLength][levelCode];
      suffixLength = t.next[suffixLength][magnitude];
    } else {
      bits += avciCodeLevel(levelCode, suffixLength).length;
      suffixLength = avciNextSuffixLength(suffixLength, magnitude);
    }
  }
  return bits;
}

// The second term shifts the pattern from row to row; without it a row length divisible by the
// class count would give whole columns one class. For CAVLC at height 1088, address 120 gives (120
// + 5) % 12 = 5. In the interlaced forms both addresses of a pair give the same class.
int avciPass1Class(uint32_t a, bool interlaced, bool class50, uint32_t height) {
  if (class50)
    return interlaced ? int((a / 2 + a / 36) % 9) : int((a + (a / 18) * (height == 1088 ? 1 : 2)) % 9);
  return interlaced ? int((a / 2 + a / 48) % 12) : int((a + (a / 24) * (height == 1088 ? 1 : 3)) % 12);
}

// Always predicts luma anew, so the macroblock must have been loaded with its luma.
void pass1_quantise_mb(avciSliceContext* s, int qp) { Quantise(s, qp, nullptr); }

int32_t pass1_cavlc_mb_bits(avciSliceContext* s, int fieldFlag) {
  const uint8_t* ctx = s->neighbourContext;
  const uint8_t* scan8 = fieldFlag ? FIELD_SCAN8x8_T : SNGL_SCAN8x8_T;
  const uint8_t* scan4 = fieldFlag ? FIELD_SCAN_T : SNGL_SCAN_T;
  int32_t bits = 0;
  for (int b = 0; b < 4; ++b) {
    const int16_t* block = s->lumaCoefficients + 64 * b;
    // An empty 8x8 block costs nothing here, as its coded block pattern bit is 0 and no tokens are
    // sent.
    if (!avciAnyLevel(block, 64)) continue;
    avciCavlcLists8x8 lists;
    avciSplitLists8x8(block, scan8, &lists);
    for (int j = 0; j < 4; ++j) {
      const int total = std::popcount(lists.mask[j]);
      // Position in 4x4 units: block 3 with list 2 is column 2, row 3. Away from column 0, row 0 a
      // neighbour lies inside the macroblock, so the context bytes matter for the first list
      // alone.
      const int bx4 = 2 * (b & 1) + (j & 1), by4 = 2 * (b >> 1) + (j >> 1);
      const bool avail = bx4 > 0 || by4 > 0 || ctx[kAvciContextLumaTop + bx4] != 255 ||
                         ctx[kAvciContextLumaLeft + by4] != 255;
      bits += ListBits(lists.c[j], 16, lists.mask[j], avail ? NcClass(total) : 0, false);
    }
  }
  // Chroma: DC of both components when any chroma level is set; AC when any AC is.
  // Both scans start at the DC position: a block's AC levels are its raster
  // positions 1..15.
  const bool dc = avciAnyLevel(s->chromaDc, 16);
  uint32_t acBlocks = 0;
  for (int blk = 0; blk < 16; ++blk)
    if (avciAnyLevel(s->chromaLevels + 16 * blk + 1, 15)) acBlocks |= 1u << blk;
  if (!dc && !acBlocks) return bits;
  // Coding order over a raster two wide and four high: entry 3 reads index 4, the left value of
  // the third row.
  static constexpr int kDcOrder[8] = {0, 2, 1, 4, 6, 3, 5, 7};
  for (int c = 0; c < 2; ++c) {
    int16_t list[8];
    for (int i = 0; i < 8; ++i) list[i] = s->chromaDc[8 * c + kDcOrder[i]];
    bits += ListBits(list, 8, avciNonzeroMask(list, 8), 0, true);
  }
  if (!acBlocks) return bits;
  // Once one AC block has a level, all sixteen send a token, including the empty ones.
  for (int c = 0; c < 2; ++c)
    for (int blk = 0; blk < 8; ++blk) {
      int16_t list[15];
      int total = 0;
      // For an empty block the list stays unfilled, which is why the mask below is passed as 0
      // instead of being computed from it.
      if (acBlocks & (1u << (8 * c + blk)))
        for (int i = 0; i < 15; ++i)
          total += (list[i] = s->chromaLevels[16 * (8 * c + blk) + scan4[i + 1]]) != 0;
      const int bx = blk & 1, by = blk >> 1;
      const int top = c == 0 ? kAvciContextCbTop : kAvciContextCrTop;
      const int left = c == 0 ? kAvciContextCbLeft : kAvciContextCrLeft;
      const bool avail = bx > 0 || by > 0 || ctx[top + bx] != 255 || ctx[left + by] != 255;
      bits +=
          ListBits(list, 15, total > 0 ? avciNonzeroMask(list, 15) : 0, avail ? NcClass(total) : 0, false);
    }
  return bits;
}

// Expects the levels of the current macroblock and a store prepared by BeginSlice. Bits come from
// the residual estimators alone, while the bins also include a fixed header count.
void pass1_cabac_mb_bits(avciSliceContext* s, int fieldFlag, int32_t* bitsOut, int32_t* binsOut) {
  avciCabacEngine* e = s->cabacStore;
  avciMacroblockRecord& rec = Current(s);
  const uint8_t* scan8 = fieldFlag ? FIELD_SCAN8x8_T : SNGL_SCAN8x8_T;
  const uint8_t* scan4 = fieldFlag ? FIELD_SCAN_T : SNGL_SCAN_T;
  avciBitEstimate est{0, 0, 0};
  int cbp = 0;
  for (int b = 0; b < 4; ++b) {
    int16_t scanned[64];
    for (int i = 0; i < 64; ++i) scanned[i] = s->lumaCoefficients[64 * b + scan8[i]];
    avciRunLevel8x8 r;
    if (avciMakeRunLevel8x8(scanned, &r) == 0) continue;
    cbp |= 1 << b;
    pass1_write_significance_map_LumaAC(e, fieldFlag, &r, &est);
  }
  avciRunLevelChromaDc dc[2];
  avciRunLevelChromaAc ac[8];
  int dcCount[2], acCount[8], chroma = 0;
  for (int c = 0; c < 2; ++c) {
    dcCount[c] = avciMakeRunLevelChromaDc(s->chromaDc + 4 * c, &dc[c]);
    if (dcCount[c]) chroma = std::max(chroma, 1);
  }
  for (int blk = 0; blk < 8; ++blk) {
    int16_t scanned[15];
    for (int i = 0; i < 15; ++i) scanned[i] = s->chromaLevels[16 * blk + scan4[i + 1]];
    acCount[blk] = avciMakeRunLevelChromaAc(scanned, &ac[blk]);
    // AC overrides DC: 0 means no chroma, 1 DC only, 2 AC present.
    if (acCount[blk]) chroma = 2;
  }
  if (chroma)
    for (int c = 0; c < 2; ++c)
      if (dcCount[c]) pass1_write_significance_map_ChromaDC(e, fieldFlag, &dc[c], &est);
  if (chroma == 2)
    for (int blk = 0; blk < 8; ++blk)
      if (acCount[blk]) pass1_write_significance_map_ChromaAC(e, fieldFlag, &ac[blk], &est);
  const uint32_t header = chroma ? 9 : cbp ? 8 : 7;
  const uint32_t carried = s->pass1Fraction + est.fraction;
  *bitsOut = int32_t(est.bits + (carried >> 9));
  // Fractions are in units of 1/512 bit and pass to the next macroblock, so rounding does not add
  // up over the slice. A carry of 300 plus 400 gives 1 whole bit and leaves 188.
  s->pass1Fraction = carried & 511;
  *binsOut = int32_t(header + est.bins);
  // Order of the flags: four luma blocks, Cb and Cr DC, then eight AC blocks. Pass 2 stores them
  // in the same order.
  for (int b = 0; b < 4; ++b) rec.cbfContext[b] = uint8_t((cbp >> b) & 1);
  rec.cbfContext[4] = dcCount[0] > 0;
  rec.cbfContext[5] = dcCount[1] > 0;
  for (int i = 0; i < 8; ++i) rec.cbfContext[6 + i] = chroma == 2 && acCount[i] > 0;
}

// The four entry points differ in the pair flag alone; the entropy coder follows class50 in the
// slice context, so the function chosen must agree with it.
void pass1_encode_one_slice_NOMBAFF_CAVLC(avciSliceContext* s, int i) { EstimateSlice(s, i, false); }
void pass1_encode_one_slice_MBAFF_CAVLC(avciSliceContext* s, int i) { EstimateSlice(s, i, true); }
void pass1_encode_one_slice_NOMBAFF_CABAC(avciSliceContext* s, int i) { EstimateSlice(s, i, false); }
void pass1_encode_one_slice_MBAFF_CABAC(avciSliceContext* s, int i) { EstimateSlice(s, i, true); }

avciSliceFunction avciPass1EstimateFunction(bool interlaced, bool class50) {
  if (interlaced) return class50 ? pass1_encode_one_slice_MBAFF_CABAC : pass1_encode_one_slice_MBAFF_CAVLC;
  return class50 ? pass1_encode_one_slice_NOMBAFF_CABAC : pass1_encode_one_slice_NOMBAFF_CAVLC;
}
