// SSE2 members of the 4:3 upscaler: the filter, each phase as two 16-bit
// multiply-adds over the 16 samples about the group's first sample, the three
// sums reduced together; and the '2vuy' row split and merge, 16 and 8 pixels
// a step by shifts, masks and packs.
#include <emmintrin.h>

#include <algorithm>

#include "avci_decoder/output/AvciOutputKernels.h"
#include "avci_decoder/output/AvciUpscale.h"

namespace avci {

namespace {

// The three phase sums of one group: vectors of four partial sums each.
struct GroupSums {
  __m128i phase[3];
};

inline GroupSums Sums(const int16_t* at, const __m128i (&taps)[3][2]) {
  const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at - 8));
  const __m128i after = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  GroupSums g;
  for (int p = 0; p < 3; ++p)
    g.phase[p] = _mm_add_epi32(_mm_madd_epi16(before, taps[p][0]), _mm_madd_epi16(after, taps[p][1]));
  return g;
}

// The lane sums of four vectors: [sum a, sum b, sum c, sum d].
inline __m128i Reduce4(__m128i a, __m128i b, __m128i c, __m128i d) {
  const __m128i ab = _mm_add_epi32(_mm_unpacklo_epi32(a, b), _mm_unpackhi_epi32(a, b));
  const __m128i cd = _mm_add_epi32(_mm_unpacklo_epi32(c, d), _mm_unpackhi_epi32(c, d));
  return _mm_add_epi32(_mm_unpacklo_epi64(ab, cd), _mm_unpackhi_epi64(ab, cd));
}

// Rounded, shifted by 15, saturated to 16 bits (which keeps the order of
// values) and clamped.
inline __m128i Finish(__m128i a, __m128i b, __m128i low, __m128i high) {
  const __m128i rounding = _mm_set1_epi32(16384);
  const __m128i v = _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(a, rounding), 15),
                                    _mm_srai_epi32(_mm_add_epi32(b, rounding), 15));
  return _mm_min_epi16(_mm_max_epi16(v, low), high);
}

void UpscaleChannelSse2(const int16_t* s, int32_t count, int16_t* out, int32_t low, int32_t high) {
  __m128i taps[3][2];
  for (int p = 0; p < 3; ++p)
    for (int h = 0; h < 2; ++h)
      taps[p][h] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kAnamorphicTaps[p] + 8 * h));
  const __m128i lowest = _mm_set1_epi16(int16_t(low)), highest = _mm_set1_epi16(int16_t(high));
  const int32_t groups = count / 3;
  int32_t k = 0;
  // Four groups at a time: each phase's four sums side by side (the phases
  // one after the other, so that the samples and one phase's taps stay in
  // registers), then the outputs put in group order (source sample, phases
  // 0, 1, 2).
  for (; k + 4 <= groups; k += 4) {
    const int16_t* at = s + 3 * k;
    __m128i before[4], after[4];
    for (int j = 0; j < 4; ++j) {
      before[j] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 3 * j - 8));
      after[j] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 3 * j));
    }
    __m128i phase[3];
    for (int p = 0; p < 3; ++p) {
      const __m128i t0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kAnamorphicTaps[p]));
      const __m128i t1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kAnamorphicTaps[p] + 8));
      __m128i v[4];
      for (int j = 0; j < 4; ++j)
        v[j] = _mm_add_epi32(_mm_madd_epi16(before[j], t0), _mm_madd_epi16(after[j], t1));
      phase[p] = Reduce4(v[0], v[1], v[2], v[3]);
    }
    const __m128i ab = Finish(phase[0], phase[1], lowest, highest);  // a0..a3 b0..b3
    const __m128i cc = Finish(phase[2], phase[2], lowest, highest);  // c0..c3 c0..c3
    // The source samples at 0, 3, 6 and 9: words 0 and 3 of the first group's
    // samples and of the third's.
    const __m128i s03 = _mm_unpacklo_epi16(after[0], _mm_srli_si128(after[0], 6));
    const __m128i s69 = _mm_unpacklo_epi16(after[2], _mm_srli_si128(after[2], 6));
    const __m128i source = _mm_unpacklo_epi32(s03, s69);
    const __m128i sa = _mm_unpacklo_epi64(source, ab), bc = _mm_unpacklo_epi64(_mm_srli_si128(ab, 8), cc);
    const __m128i sb = _mm_unpacklo_epi16(sa, bc), ac = _mm_unpackhi_epi16(sa, bc);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * k), _mm_unpacklo_epi16(sb, ac));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * k + 8), _mm_unpackhi_epi16(sb, ac));
  }
  for (; k < groups; ++k) {
    const int16_t* at = s + 3 * k;
    const GroupSums g = Sums(at, taps);
    const __m128i zero = _mm_setzero_si128();
    const __m128i v = Finish(Reduce4(g.phase[0], g.phase[1], g.phase[2], zero), zero, lowest, highest);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 4 * k),
                     _mm_insert_epi16(_mm_slli_si128(v, 2), at[0], 0));
  }
}

void Split2vuyRowSse2(const uint8_t* row, int32_t lumaCount, int32_t chromaCount, int16_t* y, int16_t* cb,
                      int16_t* cr) {
  const int32_t steps = std::max(0, std::min(lumaCount / 16, chromaCount / 8));
  const __m128i lowByte = _mm_set1_epi32(0xFF);
  for (int32_t b = 0; b < steps; ++b) {
    // Each 32-bit lane holds Cb | Y0 << 8 | Cr << 16 | Y1 << 24.
    const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 32 * b));
    const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 32 * b + 16));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(y + 16 * b), _mm_srli_epi16(v0, 8));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(y + 16 * b + 8), _mm_srli_epi16(v1, 8));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(cb + 8 * b),
                     _mm_packs_epi32(_mm_and_si128(v0, lowByte), _mm_and_si128(v1, lowByte)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(cr + 8 * b),
                     _mm_packs_epi32(_mm_and_si128(_mm_srli_epi32(v0, 16), lowByte),
                                     _mm_and_si128(_mm_srli_epi32(v1, 16), lowByte)));
  }
  for (int32_t i = 16 * steps; i < lumaCount; ++i) y[i] = int16_t(row[2 * i + 1]);
  for (int32_t i = 8 * steps; i < chromaCount; ++i) {
    cb[i] = int16_t(row[4 * i]);
    cr[i] = int16_t(row[4 * i + 2]);
  }
}

void Merge2vuyRowSse2(uint8_t* row, const int16_t* y, int32_t lumaCount, const int16_t* cb, const int16_t* cr,
                      int32_t chromaCount) {
  const int32_t steps = std::max(0, std::min(lumaCount / 8, chromaCount / 4));
  const __m128i lowByte = _mm_set1_epi16(0xFF);
  for (int32_t b = 0; b < steps; ++b) {
    const __m128i luma = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + 8 * b));
    const __m128i chroma = _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(cb + 4 * b)),
                                              _mm_loadl_epi64(reinterpret_cast<const __m128i*>(cr + 4 * b)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row + 16 * b),
                     _mm_or_si128(_mm_and_si128(chroma, lowByte), _mm_slli_epi16(luma, 8)));
  }
  for (int32_t j = 8 * steps; j < lumaCount; ++j) row[2 * j + 1] = uint8_t(y[j]);
  for (int32_t j = 4 * steps; j < chromaCount; ++j) {
    row[4 * j] = uint8_t(cb[j]);
    row[4 * j + 2] = uint8_t(cr[j]);
  }
}

}  // namespace

// The Avx2 file builds this one again under its own fill function.
#ifndef AVCI_UPSCALE_INIT
#define AVCI_UPSCALE_INIT AvciOutputKernelsInitUpscaleSse2
#endif
void AVCI_UPSCALE_INIT(AvciOutputKernels* k) {
  k->upscaleChannel = UpscaleChannelSse2;
  k->upscaleSplit2vuy = Split2vuyRowSse2;
  k->upscaleMerge2vuy = Merge2vuyRowSse2;
}

}  // namespace avci
