// SSE2 members of the source kernels: 8-bit planar and UYVY lines to 16-bit
// planes, the 3:4 horizontal reduction, and the 4:2:2 to 4:2:0 filter over
// eight columns. Each writes exactly what its reference member writes.
#include <emmintrin.h>

#include <algorithm>
#include <cstdint>

#include "avc_encoder/dsp/internal/AvcDspMembers.h"
#include "avc_encoder/dsp/internal/AvcSourceFilters.h"

namespace {

// The signed comparisons are valid because the callers pass at most 4 x 255 = 1020, which becomes
// 1019; a zero sample becomes 4.
__m128i Clip10(__m128i v) { return _mm_min_epi16(_mm_max_epi16(v, _mm_set1_epi16(4)), _mm_set1_epi16(1019)); }

// Sixteen 8-bit samples as 4v, clipped, into two stores of eight.
void Widen16(uint16_t* dst, const uint8_t* src) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src)), zero = _mm_setzero_si128();
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), Clip10(_mm_slli_epi16(_mm_unpacklo_epi8(v, zero), 2)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 8),
                   Clip10(_mm_slli_epi16(_mm_unpackhi_epi8(v, zero), 2)));
}

// The scalar tail applies the same scaling and limits as the vector loop, so a sample's value does
// not depend on which path handled it. With n = 20, one block of 16 is followed by 4 single
// samples.
void WidenRow(uint16_t* dst, const uint8_t* src, int32_t n) {
  int32_t x = 0;
  for (; x + 16 <= n; x += 16) Widen16(dst + x, src + x);
  for (; x < n; ++x) dst[x] = uint16_t(std::clamp(4 * int(src[x]), 4, 1019));
}

}  // namespace

// The chroma rows hold half as many samples as the luma row.
void avci_planar8_line_SSE2(uint16_t* y, uint16_t* cb, uint16_t* cr, const uint8_t* srcY,
                            const uint8_t* srcCb, const uint8_t* srcCr, int32_t width) {
  WidenRow(y, srcY, width);
  WidenRow(cb, srcCb, width / 2);
  WidenRow(cr, srcCr, width / 2);
}

// Works in pairs of pixels, four bytes each: Cb, Y, Cr, Y. One pass of the loop turns 32 bytes
// into 16 luma, 8 Cb and 8 Cr samples, and the width is rounded down to whole pairs.
void avci_uyvy8_line_SSE2(uint16_t* y, uint16_t* cb, uint16_t* cr, const uint8_t* src, int32_t width) {
  const int32_t pairs = width / 2;
  const __m128i word = _mm_set1_epi32(0xFFFF);
  int32_t p = 0;
  for (; p + 8 <= pairs; p += 8) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * p));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * p + 16));
    // Luma sits in the odd bytes, so a right shift by 8 in each 16-bit lane isolates it.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(y + 2 * p), Clip10(_mm_slli_epi16(_mm_srli_epi16(a, 8), 2)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(y + 2 * p + 8),
                     Clip10(_mm_slli_epi16(_mm_srli_epi16(b, 8), 2)));
    // Per 32-bit unit: Cb in byte 0, Cr in byte 2.
    const __m128i ca = _mm_and_si128(a, _mm_set1_epi16(0xFF)), cbv = _mm_and_si128(b, _mm_set1_epi16(0xFF));
    // Each 32-bit lane must hold only 0..255 before the signed pack. The mask removes Cr from the
    // Cb lanes, and the shift in the next line removes Cb from the Cr lanes.
    const __m128i blue = _mm_packs_epi32(_mm_and_si128(ca, word), _mm_and_si128(cbv, word));
    const __m128i red = _mm_packs_epi32(_mm_srli_epi32(ca, 16), _mm_srli_epi32(cbv, 16));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(cb + p), Clip10(_mm_slli_epi16(blue, 2)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(cr + p), Clip10(_mm_slli_epi16(red, 2)));
  }
  // Every pointer moves on by its own amount per pair: two luma samples, one of each chroma, four
  // source bytes. For width 1300 there are 650 pairs; the loop stops at 648 and the tail receives
  // a width of 4.
  if (p < pairs) avci_uyvy8_line_C(y + 2 * p, cb + p, cr + p, src + 4 * p, 2 * (pairs - p));
}

// ---- 3:4 horizontal reduction -------------------------------------------------------

namespace {

// Taps of each phase in 24 lanes (the last three zero).
struct PaddedTaps {
  // DotAt reads the taps through __m128i pointers, which requires 16-byte alignment. A row of 24
  // values takes 48 bytes, so all three rows stay aligned.
  alignas(16) int16_t t[3][24];
  PaddedTaps() : t{} {
    for (int p = 0; p < 3; ++p)
      for (int k = 0; k < 21; ++k) t[p][k] = kAvciHFilterTaps[p][k];
  }
};
// The table is built once, on the first call, and then shared.
const PaddedTaps& Taps() {
  static const PaddedTaps taps;
  return taps;
}

// The raw sum of taps x samples at output j, inputs read from x[c - 10] on.
int32_t DotAt(const uint16_t* x, const int16_t* taps) {
  // Reads 24 samples from x on. Products are summed in 32 bits, and the two shuffles fold the four
  // partial sums into lane 0.
  const __m128i* t = reinterpret_cast<const __m128i*>(taps);
  __m128i s = _mm_madd_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(x)), t[0]);
  s = _mm_add_epi32(s, _mm_madd_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(x + 8)), t[1]));
  s = _mm_add_epi32(s, _mm_madd_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(x + 16)), t[2]));
  s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0x4E));
  s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0xB1));
  return _mm_cvtsi128_si32(s);
}

template <bool kChroma>
void HFilter(uint16_t* dst, const uint16_t* src, int32_t inWidth) {
  const int32_t outWidth = 3 * inWidth / 4;
  // Outputs whose 24 lanes lie inside the line take the vector path; the few
  // at either end read repeated edge samples as the reference member does.
  for (int32_t j = 0; j < outWidth; ++j) {
    const int32_t c = avciHFilterCentre(j);
    // The 21 taps span c - 10 to c + 10, and the zero padding extends the load to c + 13. For an
    // input of 1920 samples the vector path therefore serves centres 10 to 1906; a looser test
    // would read outside the line.
    if (c - 10 < 0 || c + 13 >= inWidth) {
      dst[j] = avciHFilterOutput(src, inWidth, j, kChroma);
      continue;
    }
    const int32_t S = DotAt(src + c - 10, Taps().t[j % 3]);
    // For chroma the 512 offset is removed once from the sum rather than from each sample, which
    // is equivalent when the taps of a phase add up to 2048.
    dst[j] = avciHFilterRound(kChroma ? S - 512 * 2048 : S, kChroma);
  }
}

}  // namespace

void avci_hfilter_luma_SSE2(uint16_t* dst, const uint16_t* src, int32_t inWidth) {
  HFilter<false>(dst, src, inWidth);
}
void avci_hfilter_chroma_SSE2(uint16_t* dst, const uint16_t* src, int32_t inWidth) {
  HFilter<true>(dst, src, inWidth);
}

// ---- 4:2:2 to 4:2:0 filter ----------------------------------------------------------

namespace {

// Removing the 512 midpoint makes the samples signed, so that rounding can be symmetric around
// neutral chroma. Loads eight columns; stride counts samples, not bytes.
__m128i Centred(const uint16_t* src, int32_t stride, int32_t line) {
  return _mm_sub_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + line * stride)),
                       _mm_set1_epi16(512));
}

// (|S| + 7) >> 4 with the sign of S, + 512, clipped to 0..1023.
void PutRounded(uint16_t* dst, int32_t stride, int32_t line, __m128i S) {
  // Rounding the magnitude treats both signs alike, with exact halves going towards zero: S = 24
  // gives 1 and S = -24 gives -1, while S = 8 gives 0 and S = 9 gives 1. An arithmetic shift of S
  // itself would be biased downwards.
  const __m128i sign = _mm_srai_epi16(S, 15);
  const __m128i magnitude = _mm_sub_epi16(_mm_xor_si128(S, sign), sign);
  const __m128i R = _mm_srli_epi16(_mm_add_epi16(magnitude, _mm_set1_epi16(7)), 4);
  const __m128i v = _mm_add_epi16(_mm_sub_epi16(_mm_xor_si128(R, sign), sign), _mm_set1_epi16(512));
  const __m128i clipped = _mm_min_epi16(_mm_max_epi16(v, _mm_setzero_si128()), _mm_set1_epi16(1023));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + line * stride), clipped);
}

// The weights passed by both filters add up to 16, which the shift by 4 in PutRounded divides out.
// Centred 10-bit samples keep the sum within 16 x 512 = 8192, so 16-bit lanes suffice.
__m128i Weighted(int a, __m128i va, int b, __m128i vb, int c, __m128i vc, int d, __m128i vd) {
  __m128i s = _mm_mullo_epi16(va, _mm_set1_epi16(int16_t(a)));
  s = _mm_add_epi16(s, _mm_mullo_epi16(vb, _mm_set1_epi16(int16_t(b))));
  s = _mm_add_epi16(s, _mm_mullo_epi16(vc, _mm_set1_epi16(int16_t(c))));
  return _mm_add_epi16(s, _mm_mullo_epi16(vd, _mm_set1_epi16(int16_t(d))));
}

}  // namespace

void avci_filter_1080_SSE2(uint16_t* dst, int32_t dstStride, const uint16_t* src, int32_t srcStride) {
  auto F = [&](int f, int j) { return Centred(src, srcStride, 2 * std::clamp(j, 0, 539) + f); };
  for (int k = 0; k < 270; ++k) {
    PutRounded(dst, dstStride, 2 * k,
               Weighted(3, F(0, 2 * k - 1), 7, F(0, 2 * k), 5, F(0, 2 * k + 1), 1, F(0, 2 * k + 2)));
    PutRounded(dst, dstStride, 2 * k + 1,
               Weighted(1, F(1, 2 * k - 1), 5, F(1, 2 * k), 7, F(1, 2 * k + 1), 3, F(1, 2 * k + 2)));
  }
}

void avci_filter_720_SSE2(uint16_t* dst, int32_t dstStride, const uint16_t* src, int32_t srcStride) {
  auto L = [&](int j) { return Centred(src, srcStride, std::clamp(j, 0, 719)); };
  for (int k = 0; k < 360; ++k)
    PutRounded(dst, dstStride, k, Weighted(2, L(2 * k - 1), 6, L(2 * k), 6, L(2 * k + 1), 2, L(2 * k + 2)));
}

// ---- 4:2:2 to 4:2:0 recovery ----------------------------------------------------------

namespace {

// sign(v) x ((((|v| x m) >> 10) + 2) >> 2), the product's bits 10..25 taken
// from the low and high halves of the 16-bit multiplication.
__m128i DivBy(__m128i v, int16_t m) {
  // The two shifts divide by 4096 in total, so m = 585, 819 and 682 divide by about 7, 5 and 6
  // with rounding. For v = 70 and m = 585: 40950 >> 10 = 39, then (39 + 2) >> 2 = 10.
  const __m128i sign = _mm_srai_epi16(v, 15), magnitude = _mm_sub_epi16(_mm_xor_si128(v, sign), sign);
  const __m128i factor = _mm_set1_epi16(m);
  const __m128i lo = _mm_mullo_epi16(magnitude, factor), hi = _mm_mulhi_epu16(magnitude, factor);
  const __m128i shifted = _mm_or_si128(_mm_slli_epi16(hi, 6), _mm_srli_epi16(lo, 10));
  const __m128i r = _mm_srli_epi16(_mm_add_epi16(shifted, _mm_set1_epi16(2)), 2);
  return _mm_sub_epi16(_mm_xor_si128(r, sign), sign);
}

// These limits become 0..1023 once PutCentred adds 512 back, so that function needs no clipping of
// its own.
__m128i ClampC(__m128i v) {
  return _mm_min_epi16(_mm_max_epi16(v, _mm_set1_epi16(-512)), _mm_set1_epi16(511));
}

// True when some column's |a - b| exceeds 2.
bool Misses(__m128i a, __m128i b) {
  // One column off by 3 or more is enough to reject all eight; a difference of 2 is accepted as
  // rounding error.
  const __m128i d = _mm_sub_epi16(a, b);
  const __m128i sign = _mm_srai_epi16(d, 15), magnitude = _mm_sub_epi16(_mm_xor_si128(d, sign), sign);
  return _mm_movemask_epi8(_mm_cmpgt_epi16(magnitude, _mm_set1_epi16(2))) != 0;
}

void PutCentred(uint16_t* dst, int32_t stride, int32_t line, __m128i v) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + line * stride), _mm_add_epi16(v, _mm_set1_epi16(512)));
}

__m128i Times(__m128i v, int16_t k) { return _mm_mullo_epi16(v, _mm_set1_epi16(k)); }

}  // namespace

// Tests whether the 4:2:2 lines could have been interpolated from 4:2:0 lines and rebuilds those,
// each field on its own. In the top field, with F and N two successive 4:2:0 lines, the expected
// lines are (5F + 3N) / 8 and (F + 7N) / 8; in the bottom field they are (7F + N) / 8 and (3F +
// 5N) / 8. Returns 1 on success. On 0, dst already holds the lines written before the mismatch, so
// its content must not be used.
int32_t avci_recover_1080_SSE2(uint16_t* dst, int32_t dstStride, const uint16_t* src, int32_t srcStride) {
  auto T = [&](int j) { return Centred(src, srcStride, 2 * j); };
  auto B = [&](int j) { return Centred(src, srcStride, 2 * j + 1); };
  __m128i Ft = T(0), Fb = B(0);
  PutCentred(dst, dstStride, 0, Ft);
  PutCentred(dst, dstStride, 1, Fb);
  for (int k = 0; k < 269; ++k) {
    const __m128i t2 = T(2 * k + 2), b2 = B(2 * k + 2);
    // This check needs the old Ft, so it must come before the update below. With F = 100 and N =
    // 180 the source lines are 130 and 170: (400 + 510) / 7 = 130 passes, and (1360 - 100) / 7 =
    // 180 then recovers N.
    if (Misses(T(2 * k + 1), ClampC(DivBy(_mm_add_epi16(Times(Ft, 4), Times(t2, 3)), 585)))) return 0;
    Ft = ClampC(DivBy(_mm_sub_epi16(Times(t2, 8), Ft), 585));
    PutCentred(dst, dstStride, 2 * k + 2, Ft);
    if (Misses(B(2 * k + 1), ClampC(DivBy(_mm_add_epi16(Times(Fb, 4), b2), 819)))) return 0;
    Fb = ClampC(DivBy(_mm_sub_epi16(Times(b2, 8), Times(Fb, 3)), 819));
    PutCentred(dst, dstStride, 2 * k + 3, Fb);
  }
  // The last line of each field has no successor, so it should simply repeat the last recovered
  // line. The formula returns t itself when t equals Ft, and the error grows with their distance.
  const __m128i t = T(539), b = B(539);
  if (Misses(t, ClampC(DivBy(_mm_add_epi16(Times(Ft, 4), Times(t, 3)), 585)))) return 0;
  if (Misses(b, ClampC(DivBy(_mm_add_epi16(Times(Fb, 4), b), 819)))) return 0;
  return 1;
}

// The same recurrence for progressive lines, where the expected pair is (3F + N) / 4 and (F + 3N)
// / 4. As above, a return of 0 can leave dst partly written.
int32_t avci_recover_720_SSE2(uint16_t* dst, int32_t dstStride, const uint16_t* src, int32_t srcStride) {
  auto L = [&](int j) { return Centred(src, srcStride, j); };
  __m128i F = L(0);
  PutCentred(dst, dstStride, 0, F);
  for (int k = 0; k < 359; ++k) {
    const __m128i l2 = L(2 * k + 2);
    // With F = 100 and N = 140 the source lines are 110 and 130: (400 + 260) / 6 = 110 passes, and
    // (1040 - 200) / 6 = 140 gives the next F.
    if (Misses(L(2 * k + 1), ClampC(DivBy(_mm_add_epi16(Times(F, 4), Times(l2, 2)), 682)))) return 0;
    F = ClampC(DivBy(_mm_sub_epi16(Times(l2, 8), Times(F, 2)), 682));
    PutCentred(dst, dstStride, k + 1, F);
  }
  const __m128i l = L(719);
  return Misses(l, ClampC(DivBy(_mm_add_epi16(Times(F, 4), Times(l, 2)), 682))) ? 0 : 1;
}
