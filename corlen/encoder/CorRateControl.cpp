/*
 * Chooses quantiser indices that bring a picture's slices within a byte budget, and codes single
 * slices at those indices. Pass 1 counts sizes and level statistics; from these fitAfterAnalysis
 * models the sizes at scales 3, 9, 27 and more times coarser and interpolates a common index.
 * After pass 2 has written the slices, planThirdPass compares real sizes with the limits and may
 * hand out byte budgets for a trim or refine pass. CorCodeSlice works on one slice at a time,
 * while the CorRateControl methods walk the whole list and must run between passes, in the order
 * begin, fitAfterAnalysis, planThirdPass.
 */
#include "corlen/encoder/internal/CorRateControl.h"
#include "corlen/common/CorEntropyTables.h"
#include "corlen/encoder/internal/CorCoefficientWriter.h"
#include "corlen/encoder/internal/CorReciprocalTable.h"
#include "corlen/encoder/internal/CorSliceCoder.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Tables with 16 fraction bits over x = i / 1024: 3 to the power x, the square root of x and its
// base 3 logarithm. At i = 512 they hold 113512, 46341 and -41349. The logarithm has no value at
// 0, so that entry is set to 0.
struct SizeModelTables {
  int32_t pow3[1024];
  int32_t sqrt[1024];
  int32_t log3[1024];
  SizeModelTables() {
    for (int i = 0; i < 1024; ++i) {
      const double x = i / 1024.0;
      pow3[i] = int32_t(std::lround(65536.0 * std::pow(3.0, x)));
      sqrt[i] = int32_t(std::lround(65536.0 * std::sqrt(x)));
      log3[i] = i == 0 ? 0 : int32_t(std::lround(65536.0 * std::log(x) / std::log(3.0)));
    }
  }
};

// Built on first use. C++ makes this initialisation thread-safe, which matters because workers
// reach the tables through TrimSlice.
const SizeModelTables& Tables() {
  static const SizeModelTables tables;
  return tables;
}

// Weights of the nonzero-level counts above 0, 1, 4, 13, 40, 121, 364, 1093.
constexpr int64_t kLevelBitWeights[8] = {131072, 140247, 202506, 79953, 213647, 148111, 297533, 32768};

inline int64_t Round16(int64_t x) { return (x + 32768) >> 16; }
inline int32_t CeilBytes(uint32_t bits) { return int32_t((bits + 7) / 8); }

// Coded bytes without the slice header. Slice budgets are in this unit, so H is added back where
// they meet codedBytes.
int32_t Payload(const CorSliceState* s, int32_t H) { return int32_t(s->codedBytes) - H; }

// Luma blocks and chroma blocks per component of a slice.
inline int32_t LumaBlocks(const CorSliceState* s) { return 4 << s->log2Width; }
// Two blocks per macroblock in 4:2:2, four in 4:4:4, where log2Chroma is one higher.
inline int32_t ChromaBlocks(const CorSliceState* s) { return 2 << s->log2Chroma; }

// ceil(dcBits / 8) summed over the components, plus 4.
int32_t DcMinBytes(const CorSliceState* s) {
  return CeilBytes(s->stats[0].dcBits) + CeilBytes(s->stats[1].dcBits) + CeilBytes(s->stats[2].dcBits) + 4;
}

void MeasuredRecord(CorSliceState* s, int32_t H) {
  CorEstimateRecord& r = s->estimates[0];
  for (int c = 0; c < 3; ++c) r.bytes[c] = int32_t(s->componentBytes[c]);
  r.total = Payload(s, H);
}

// Quantises the slice at its index: luma blocks first, then chroma blocks in
// fetch order.
void QuantiseSlice(CorReciprocalTable* table, uint16_t* quantised, const CorSliceCoding& coding,
                   const CorSliceState* slice, int32_t quantIndex) {
  CorBuildReciprocals(table, CorScaleOfIndex(quantIndex), slice->matrixIndex);
  const CorQuantiseFunction quantise = coding.dsp->quantise;
  const int32_t n = 1 << slice->log2Width;
  const int32_t bpm = coding.blocksPerMb;
  const int16_t* src = slice->coefficients;
  for (int32_t m = 0; m < n; ++m) {
    for (int32_t b = 0; b < bpm; ++b, src += 64) {
      if (b < 4) {
        quantise(src, quantised + size_t(4 * m + b) * 64, table->luma);
      } else {
        // Chroma of the whole slice follows its luma: with 8 macroblocks in 4:2:2, block 5 of
        // macroblock 1 goes to 32 + 4 + 1 = 37.
        quantise(src, quantised + size_t(4 * n + (bpm - 4) * m + (b - 4)) * 64, table->chroma);
      }
    }
  }
}

// Sizes the slice without writing it and leaves the statistics the size model scales. Components
// are rounded up to whole bytes separately.
void CountSlice(const uint16_t* quantised, const CorSliceCoding& coding, CorSliceState* slice,
                int32_t quantIndex) {
  const uint8_t* scan = coding.interlaced ? kCorInterlacedScan : kCorProgressiveScan;
  const uint8_t* inverse = coding.interlaced ? kCorInterlacedInverse : kCorProgressiveInverse;
  const int32_t lumaBlocks = LumaBlocks(slice);
  const int32_t chromaBlocks = ChromaBlocks(slice);
  // Cb and Cr blocks alternate, hence the stride of 128 values and Cr starting 64 values after Cb.
  const uint16_t* firstCb = quantised + size_t(lumaBlocks) * 64;
  const uint32_t bits[3] = {
      CorCountCoefficients(&slice->stats[0], quantised, 64, lumaBlocks, scan, inverse, coding.dsp),
      CorCountCoefficients(&slice->stats[1], firstCb, 128, chromaBlocks, scan, inverse, coding.dsp),
      CorCountCoefficients(&slice->stats[2], firstCb + 64, 128, chromaBlocks, scan, inverse, coding.dsp)};
  uint32_t total = uint32_t(coding.headerBytes);
  slice->nonzeroTotal = 0;
  for (int c = 0; c < 3; ++c) {
    slice->componentBytes[c] = (bits[c] + 7) / 8;
    total += slice->componentBytes[c];
    slice->nonzeroTotal += slice->stats[c].nzDc + slice->stats[c].levelCount[0];
  }
  slice->codedQuantIndex = quantIndex;
  slice->codedBytes = total;
}

void WriteSlice(const uint16_t* quantised, const CorSliceCoding& coding, CorSliceState* slice,
                int32_t quantIndex, uint32_t capacity, int32_t totalBudget, const int32_t* budgets) {
  CorCodeSliceData(slice, quantised, quantIndex, capacity, totalBudget, budgets, coding.headerBytes,
                   coding.blocksPerMb - 4, coding.interlaced, coding.dsp);
}

// Trim of one slice to budgetBytes (pass 3).
void TrimSlice(CorReciprocalTable* table, uint16_t* quantised, const CorSliceCoding& coding,
               CorSliceState* slice) {
  const int32_t H = coding.headerBytes;
  const int32_t B = slice->budgetBytes;
  const int32_t E = slice->estimateBytes;
  // A slice within its budget keeps the data of pass 2. Slices whose budget is their own size pass
  // through here unchanged.
  if (int64_t(slice->codedBytes) <= int64_t(H) + B) return;
  const int32_t S = CorScaleOfIndex(slice->quantIndex);
  MeasuredRecord(slice, H);
  CorEstimateRecord* rec = slice->estimates;
  int32_t scale;
  int32_t estimate[3];
  int32_t total;
  // 512 is the coarsest scale in use, so there is none to search for and the byte budgets must do
  // the trimming.
  if (S >= 512) {
    scale = 512;
    for (int c = 0; c < 3; ++c) estimate[c] = rec[0].bytes[c];
    total = rec[0].total;
  } else {
    int32_t k = 1;
    int32_t C = 3 * S;
    CorEstimateSliceBytes(&rec[1], slice, 1);
    // Triples the scale until the estimate is down to E. From S = 20, C takes the values 60, 180
    // and 540 at most, since 540 is past 512.
    while (rec[k].total > E && C < 512 && k < 6) {
      ++k;
      C *= 3;
      CorEstimateSliceBytes(&rec[k], slice, k);
    }
    if (rec[k].total > E) {
      scale = 512;
      for (int c = 0; c < 3; ++c) estimate[c] = rec[k].bytes[c];
    } else {
      const int64_t q = CorScaleForBytes(E, C / 3, rec[k - 1].total, C, rec[k].total);
      // The scale goes through the index table and back, so the component estimates below belong
      // to a scale that an index can express.
      scale = CorScaleOfIndex(CorIndexOfScale(int32_t(std::min<int64_t>(Round16(q), 512))));
      for (int c = 0; c < 3; ++c)
        estimate[c] = CorBytesAtScale(scale, C / 3, rec[k - 1].bytes[c], rec[k].bytes[c]);
    }
    total = estimate[0] + estimate[1] + estimate[2];
  }
  const int32_t index = CorIndexOfScale(scale);

  const int32_t dcMin =
      int32_t(slice->stats[0].dcBits / 8 + slice->stats[1].dcBits / 8 + slice->stats[2].dcBits / 8) + 12;
  int32_t budgets[3];
  if (total <= 0) {
    budgets[1] = budgets[2] = 0;
  } else if (dcMin < B) {
    // Bytes beyond the DC part are shared in proportion to the estimates. With B = 232, DC bytes
    // 10, 5 and 5, dcMin = 32 and estimates 300, 50 and 50, the ratio is 0.5 and each chroma
    // component gets 5 + 4 + 25 = 34.
    const int64_t ratio = (int64_t(B - dcMin) * 65536) / total;
    budgets[1] = int32_t(slice->stats[1].dcBits / 8) + 4 + int32_t(Round16(estimate[1] * ratio));
    budgets[2] = int32_t(slice->stats[2].dcBits / 8) + 4 + int32_t(Round16(estimate[2] * ratio));
  } else {
    const int64_t ratio = (int64_t(B) * 65536) / total;
    budgets[1] = int32_t(Round16(estimate[1] * ratio));
    budgets[2] = int32_t(Round16(estimate[2] * ratio));
  }
  // Luma takes the remainder, 164 in that example, so the three budgets add up to B exactly
  // despite rounding.
  budgets[0] = B - budgets[1] - budgets[2];
  QuantiseSlice(table, quantised, coding, slice, index);
  WriteSlice(quantised, coding, slice, index, slice->codedBytes + 4, H + B, budgets);
}

// Refine of one slice to budgetBytes at its (finer) index (pass 3).
void RefineSlice(CorReciprocalTable* table, uint16_t* quantised, const CorSliceCoding& coding,
                 CorSliceState* slice) {
  // Returning early, here or further down, leaves the data of pass 2 in place.
  if (!slice->refineFlag) return;
  const int32_t H = coding.headerBytes;
  const int32_t B = slice->budgetBytes;
  int32_t dcB[3];
  for (int c = 0; c < 3; ++c) dcB[c] = CeilBytes(slice->stats[c].dcBits);
  if (dcB[0] + dcB[1] + dcB[2] > int32_t(slice->codedBytes) - H) return;
  // Half a byte per block: in a 4:2:2 slice of 8 macroblocks, 16 bytes for 32 luma blocks and 8
  // for the 16 blocks of one chroma component.
  const int32_t lumaMin = (4 << slice->log2Width) * 4 / 8;
  const int32_t chromaMin = (4 << slice->log2Chroma) * 2 / 8;
  const int32_t minTotal = dcB[0] + dcB[1] + dcB[2] + lumaMin + 2 * chromaMin;
  if (B < minTotal) return;
  const int64_t acSum = int64_t(slice->stats[0].acBits) + slice->stats[1].acBits + slice->stats[2].acBits;
  // Bytes above the minimum are shared by measured AC bits; without AC bits the ratio is 0 and
  // luma receives the rest.
  const int64_t ratio = acSum == 0 ? 0 : (int64_t(B - minTotal) * 65536) / acSum;
  int32_t budgets[3];
  budgets[1] = dcB[1] + chromaMin + int32_t(Round16(int64_t(slice->stats[1].acBits) * ratio));
  budgets[2] = dcB[2] + chromaMin + int32_t(Round16(int64_t(slice->stats[2].acBits) * ratio));
  budgets[0] = B - budgets[1] - budgets[2];
  if (budgets[0] < lumaMin + dcB[0]) return;
  QuantiseSlice(table, quantised, coding, slice, slice->quantIndex);
  WriteSlice(quantised, coding, slice, slice->quantIndex, uint32_t(H + B + 4), H + B, budgets);
}

}  // namespace

const int32_t* CorPow3Table() { return Tables().pow3; }
const int32_t* CorSqrtTable() { return Tables().sqrt; }
const int32_t* CorLog3Table() { return Tables().log3; }
const int64_t* CorLevelBitWeights() { return kLevelBitWeights; }

// Scale, with 16 fraction bits, at which the size should reach a, given c bytes at scale b and e
// bytes at scale d = 3 * b. Size is taken as linear in the logarithm of the scale. For a = 800, b
// = 4, c = 1000, d = 12 and e = 600, t is one half and the result is 4 * 113512, about 6.93.
int64_t CorScaleForBytes(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e) {
  // Without a drop in size there is no slope to divide by, so the coarse end is returned.
  if (c <= e) return int64_t(d) * 65536;
  const int64_t t = ((int64_t(c) - a) * 65536) / (int64_t(c) - e);
  const int64_t i = std::min<int64_t>(std::max<int64_t>((t + 32) >> 6, 0), 1023);
  return int64_t(b) * Tables().pow3[i];
}

// Inverse of CorScaleForBytes: bytes at scale a, given c at scale b and d at 3 * b. For a = 8, b =
// 4, c = 1000 and d = 600 the table gives -41349 and the result is 748.
int32_t CorBytesAtScale(int32_t a, int32_t b, int32_t c, int32_t d) {
  if (a <= b || a == 0 || b == 0) return c;
  if (int64_t(a) >= 3 * int64_t(b)) return d;
  const int64_t i = std::min<int64_t>(((int64_t(b) * 65536) / a + 32) >> 6, 1023);
  return c + int32_t(((int64_t(c) - d) * Tables().log3[i] + 32768) >> 16);
}

// Index for scale qT, moved one step up when qM, the scale the hard maximum asks for, is coarser
// than the one chosen.
int32_t CorCommonIndex(int64_t qT, int64_t qM) {
  int64_t r = Round16(qT);
  // Scales above 36 go to even values, those above 128 to multiples of four: 50.6 becomes 2 * 25 =
  // 50 and 131 becomes 4 * 33 = 132.
  if (r > 36) r = r <= 128 ? 2 * Round16(qT / 2) : 4 * Round16(qT / 4);
  r = std::min<int64_t>(512, std::max<int64_t>(1, r));
  int32_t index = std::min(224, std::max(1, CorIndexOfScale(int32_t(r))));
  if (qM > int64_t(CorScaleOfIndex(index)) * 65536) index = std::min(224, index + 1);
  return index;
}

// Models the bytes at a scale 3^k times that of the statistics. After division by 3^p a level
// still rounds to 1 or more if it exceeds (3^p - 1) / 2, which are the levelCount thresholds: at p
// = 2, level 5 survives and level 4 does not.
void CorEstimateSliceBytes(CorEstimateRecord* record, const CorSliceState* slice, int32_t k) {
  const int32_t p = std::min(7, std::max(0, k));
  const SizeModelTables& t = Tables();
  record->total = 0;
  for (int c = 0; c < 3; ++c) {
    const CorCoderStats& s = slice->stats[c];
    const int64_t blocks = c == 0 ? LumaBlocks(slice) : ChromaBlocks(slice);
    // Two bits less per nonzero DC value and tripling: dcBits = 200, nzDc = 20 and p = 2 leave 120
    // bits.
    const int64_t A = int64_t(s.dcBits) * 65536 - int64_t(s.nzDc) * p * 131072;
    int64_t R;
    const int64_t c0 = s.levelCount[0];
    if (c0 == 0) {
      R = A;
    } else {
      const int64_t cp = s.levelCount[p];
      const int64_t ratio = cp * 65536 / c0;
      const int64_t Q = (int64_t(int32_t(uint32_t((c0 + cp + 1) * (c0 - cp)))) * 65536) /
                        int64_t(int32_t(uint32_t(2 * c0 * (cp + 1))));
      // Measured run bits, scaled to the share of surviving levels. Q adds bits per survivor, as
      // runs lengthen when levels drop out: from c0 = 100 to cp = 50 it is 7550 / 10200, about
      // 0.74.
      const int64_t base = int64_t(s.runBits) * 65536 * cp / c0;
      if (ratio >= 45876) {
        R = base + cp * Q;
      } else if (ratio == 0) {
        R = cp * 4 * 65536;
      } else {
        // Below a ratio of about 0.7 the square root of the ratio damps Q: at 0.5, 0.74 bits
        // become about 0.52.
        const int64_t i = std::min<int64_t>((ratio + 32) >> 6, 1023);
        R = base + cp * Round16(Q * t.sqrt[i]);
      }
    }
    int64_t L = 0;
    // After the division, levels above threshold p + j act like levels above threshold j, so the
    // weights apply shifted by p.
    for (int j = 0; j <= 7 - p; ++j) L += int64_t(s.levelCount[p + j]) * kLevelBitWeights[j];
    const int64_t D = std::max<int64_t>(std::min<int64_t>(s.dcBits, 2 * blocks), Round16(A));
    const int64_t estimate = (D + std::max<int64_t>(0, Round16(R)) + Round16(L) + 7) / 8;
    // A coarser scale may not be estimated larger than the size already measured.
    record->bytes[c] = int32_t(std::min<int64_t>(estimate, slice->componentBytes[c]));
    record->total += record->bytes[c];
  }
}

// Modes 4 and 5 belong to pass 3. Otherwise final decides: 0 counts, as in pass 1, and 1 writes,
// as in pass 2.
void CorCodeSlice(CorReciprocalTable* table, uint16_t* quantised, const CorSliceCoding& coding,
                  CorSliceState* slice) {
  switch (slice->passMode) {
    case 4: TrimSlice(table, quantised, coding, slice); return;
    case 5: RefineSlice(table, quantised, coding, slice); return;
    default: break;
  }
  const int32_t index = std::min(224, std::max(1, slice->quantIndex));
  QuantiseSlice(table, quantised, coding, slice, index);
  if (!slice->final) {
    CountSlice(quantised, coding, slice, index);
  } else {
    WriteSlice(quantised, coding, slice, index, slice->codedBytes + 4, 0, nullptr);
  }
}

// ---------------------------------------------------------------- frame level

void CorRateControl::begin(int64_t budgetMax, int64_t budgetTarget, int32_t pictureMacroblocks) {
  // Limits on whole frames become limits on slice payloads. A target of 100000 with 100 slices and
  // 800 macroblocks leaves 99192 bytes, or 123 per macroblock.
  pMax = budgetMax - 8 * int64_t(count) - 8;
  pTarget = std::min(budgetTarget - 8 * int64_t(count) - 8, pMax);
  perMB =
      pictureMacroblocks > 0
          ? int32_t(std::max<int64_t>(std::min<int64_t>(pTarget / pictureMacroblocks, INT32_MAX), INT32_MIN))
          : 0;
  this->macroblocks = pictureMacroblocks;
  share = 0;
  commonIndex = 0;
  searched = false;
}

void CorRateControl::fitAfterAnalysis() {
  const int32_t H = headerBytes;
  int64_t P0 = 0;
  for (int32_t j = 0; j < count; ++j) P0 += Payload(slices[j], H);
  for (int32_t j = 0; j < count; ++j) slices[j]->final = 1;
  // The test is against the maximum, so a picture between target and maximum is left alone;
  // searched stays false and planThirdPass then plans nothing.
  if (P0 <= pMax) return;  // every slice keeps the initial index

  searched = true;
  int32_t C = CorScaleOfIndex(initialIndex);
  share = perMB / 5;
  for (int32_t j = 0; j < count; ++j) {
    CorSliceState* s = slices[j];
    const int32_t e = Payload(s, H);
    // Slices small for their width keep the initial index; quantIndex 0 marks the others as still
    // open. With perMB = 123, share is 24 and a slice of 8 macroblocks stays when under 192 bytes.
    if (int64_t(e) < (int64_t(share) << s->log2Width)) {
      s->quantIndex = initialIndex;
      s->estimateBytes = e;
    } else {
      s->quantIndex = 0;
      s->estimateBytes = 0;
    }
    MeasuredRecord(s, H);
  }

  int32_t k = 0;
  int64_t sum = 0;
  do {
    ++k;
    C *= 3;
    // The share grows from a fifth of perMB to a quarter, a third, a half and the whole, so that
    // larger slices can settle as the scale rises.
    if (k >= 2) share = perMB / std::max(6 - k, 1);
    const int32_t sPrev = std::min(512, std::max(1, C / 3));
    sum = 0;
    for (int32_t j = 0; j < count; ++j) {
      CorSliceState* s = slices[j];
      if (s->quantIndex != 0) {
        sum += s->estimateBytes;
      } else if (int64_t(s->estimates[k - 1].total) < (int64_t(share) << s->log2Width)) {
        // Estimate k - 1 belongs to scale C / 3, so a slice settling now takes sPrev and not C.
        s->quantIndex = CorIndexOfScale(sPrev);
        s->estimateBytes = s->estimates[k - 1].total;
        sum += s->estimateBytes;
      } else {
        CorEstimateSliceBytes(&s->estimates[k], s, k);
        sum += s->estimates[k].total;
      }
    }
  } while (sum > pTarget && C < 512 && k < 6);

  int32_t index;
  if (sum > pTarget) {
    index = 224;
  } else {
    // Settled slices are taken off both limits; the open ones are summed at scales C / 3 and C,
    // the ends of the last interval, for one common interpolation.
    int64_t fixedSum = 0, A = 0, B = 0;
    for (int32_t j = 0; j < count; ++j) {
      const CorSliceState* s = slices[j];
      if (s->quantIndex != 0) {
        fixedSum += s->estimateBytes;
      } else {
        A += s->estimates[k - 1].total;
        B += s->estimates[k].total;
      }
    }
    auto clamp32 = [](int64_t v) {
      return int32_t(std::min<int64_t>(std::max<int64_t>(v, INT32_MIN), INT32_MAX));
    };
    const int64_t qT = CorScaleForBytes(clamp32(pTarget - fixedSum), C / 3, clamp32(A), C, clamp32(B));
    // 65536 is scale 1: when the finer end already fits the maximum, the maximum asks for no
    // coarser index.
    const int64_t qM = A < pMax - fixedSum
                           ? 65536
                           : CorScaleForBytes(clamp32(pMax - fixedSum), C / 3, clamp32(A), C, clamp32(B));
    index = CorCommonIndex(qT, qM);
  }
  commonIndex = index;
  for (int32_t j = 0; j < count; ++j)
    if (slices[j]->quantIndex == 0) slices[j]->quantIndex = index;
}

// Returns 4 for a trim, 5 for a refine pass and 0 when the data of pass 2 stands.
int32_t CorRateControl::planThirdPass() {
  if (!searched) return 0;
  const int32_t H = headerBytes;
  int64_t P1 = 0;
  for (int32_t j = 0; j < count; ++j) P1 += Payload(slices[j], H);

  bool refine = false;
  int32_t refineIndex = 0;
  if (P1 > pMax) {
    refine = false;
  } else if (mode == 5 && pTarget > 0 && P1 < (pTarget * 9) / 10 && commonIndex > 40) {
    const int64_t s = CorScaleOfIndex(commonIndex);
    // Size is taken as inversely proportional to scale, and the scale drops by a fifth at most:
    // from 100, with P1 at 60 percent of the target, 60 is raised to 80.
    const int64_t scale = std::min<int64_t>(512, std::max<int64_t>(1, std::max(P1 * s / pTarget, 4 * s / 5)));
    refineIndex = std::max(40, CorIndexOfScale(int32_t(scale)));
    refine = true;
  } else {
    return 0;
  }
  if (pTarget <= 0) return 0;  // nothing can be aimed at

  for (int32_t j = 0; j < count; ++j) {
    slices[j]->minBytes = 0;
    slices[j]->refineFlag = 0;
  }
  std::vector<int32_t> M;  // working value of pass 3
  M.assign(size_t(count), 0);
  bool U = true;
  int64_t total = 0, Ssum = 0;
  if (!refine) {
    // At most two rounds: with the least bytes of the large slices, then without.
    for (int round = 0; round < 2; ++round) {
      if (round == 1) U = false;
      total = 0;
      for (int32_t j = 0; j < count; ++j) {
        CorSliceState* s = slices[j];
        const int32_t e = Payload(s, H);
        if (int64_t(e) < (int64_t(share) << s->log2Width)) {
          s->budgetBytes = e;
          total += e;
        } else {
          if (U) {
            s->minBytes = DcMinBytes(s);
            total += s->minBytes;
          }
          // A budget of 0 marks a slice whose share is worked out from the ratios below.
          s->budgetBytes = 0;
        }
      }
      if (total < pTarget) break;
    }
  } else {
    const int64_t spare = (pTarget - P1) / std::max<int64_t>(1, macroblocks);
    total = 0;
    for (int32_t j = 0; j < count; ++j) {
      CorSliceState* s = slices[j];
      const int32_t e = Payload(s, H);
      if (refineIndex >= s->quantIndex) {
        s->budgetBytes = e;
        total += e;
        s->refineFlag = 0;
      } else {
        // Half a byte per block, 32 bytes for 8 macroblocks in 4:2:2. One slice that the spare
        // bytes cannot cover cancels the whole refinement.
        const int32_t m = (LumaBlocks(s) + 2 * ChromaBlocks(s)) * 4 / 8;
        if (int64_t(m) > (spare << s->log2Width)) return 0;
        M[size_t(j)] = m;
        s->minBytes = DcMinBytes(s);
        total += s->minBytes;
        Ssum += m;
        s->budgetBytes = 0;
        s->quantIndex = refineIndex;
        s->refineFlag = 1;
      }
    }
    if (P1 > pTarget - Ssum) return 0;
  }
  // The first test keeps the divisor below positive, the second leaves bytes to share out.
  if (P1 <= total || total + Ssum >= pTarget) return 0;
  const int64_t ratio = ((pTarget - Ssum - total) * 65536) / (P1 - total);
  int64_t avail = pMax, sum2 = 0;
  for (int32_t j = 0; j < count; ++j) {
    CorSliceState* s = slices[j];
    if (s->budgetBytes != 0) {
      s->estimateBytes = s->budgetBytes;
      avail -= s->budgetBytes;
    } else {
      const int64_t e = Payload(s, H);
      const int64_t base = U ? s->minBytes : 0;
      // This figure aims at pTarget, scaling the part above the base. With M at 0, e = 200, base =
      // 20 and a ratio of 0.5 it is 20 + 90 = 110.
      s->estimateBytes = int32_t(M[size_t(j)] + base + (((e - base) * ratio + 32768) >> 16));
      sum2 += s->estimateBytes;
    }
  }
  if (sum2 <= 0) return 0;
  // Budgets are then scaled to what pMax leaves. TrimSlice thus picks its scale by the estimate,
  // from the target, and bounds its bytes by the budget, from the maximum.
  const int64_t ratio2 = (avail * 65536) / sum2;
  for (int32_t j = 0; j < count; ++j) {
    CorSliceState* s = slices[j];
    if (s->budgetBytes == 0) {
      const int64_t t = (int64_t(s->estimateBytes) * ratio2 + 32768) >> 16;
      // A budget that grew gives up one byte: 110 at a ratio of 1.2 gives 132 and is stored as
      // 131.
      s->budgetBytes = int32_t(t > s->estimateBytes ? t - 1 : t);
    }
    s->passMode = refine ? 5 : 4;
  }
  return refine ? 5 : 4;
}
