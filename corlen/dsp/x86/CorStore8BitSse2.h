// SSE2 members of the 8-bit block-store families for the level pairs with
// h <= 2: one row at a time, all of it in registers. Used by the family's
// vector file and by the 4:2:2 'y408' members (its alpha bytes).
#pragma once

#include <emmintrin.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "corlen/dsp/internal/CorStore8Bit.h"
#include "corlen/dsp/x86/CorStore422Sse2.h"

namespace cor8 {

// 2 * (8 >> H) 16-bit samples of a row (left block, right block) in the low lanes.
template <int H>
inline __m128i LoadHalfRow(const int16_t* p) {
  if constexpr (H == 0) return cor422::Load(p);
  if constexpr (H == 1) return cor422::Load8(p);
  int32_t v;
  __builtin_memcpy(&v, p, 4);
  return _mm_cvtsi32_si128(v);
}
// Both halves of a row of 16 >> H samples as 16-bit lanes: lo (and hi at H = 0).
template <int H>
inline void LoadRow(const int16_t* left, const int16_t* right, __m128i* lo, __m128i* hi) {
  const __m128i a = LoadHalfRow<H>(left), b = LoadHalfRow<H>(right);
  if constexpr (H == 0) {
    *lo = a, *hi = b;
  } else if constexpr (H == 1) {
    *lo = _mm_unpacklo_epi64(a, b), *hi = _mm_setzero_si128();
  } else {
    *lo = _mm_unpacklo_epi32(a, b), *hi = _mm_setzero_si128();
  }
}

template <Format F>
inline __m128i ChromaBytes(__m128i a, __m128i b) {
  if constexpr (F == Format::k2vuy || F == Format::kV408) return cor422::CodesVideo(a, b);
  return cor422::CodesFull(a, b);
}
template <Format F>
inline __m128i LumaBytes(__m128i a, __m128i b) {
  if constexpr (F == Format::kR408) {
    // Full codes, then 16 lower with a floor at 0: clamp(s + 112, 0, 239).
    return _mm_subs_epu8(cor422::CodesFull(a, b), _mm_set1_epi8(16));
  }
  return ChromaBytes<F>(a, b);
}

// The 16 >> H alpha bytes of output row r (every (1 << H)-th byte of alpha row
// r << V), or the opaque value.
template <Format F, int H, int V, bool Alpha>
inline __m128i AlphaBytes(const uint8_t* alpha, uint32_t alphaRowBytes, int32_t r) {
  if (!Alpha || alpha == nullptr) return _mm_set1_epi8(char(kOpaque<F>));
  const uint8_t* row = alpha + size_t(r << V) * alphaRowBytes;
  if constexpr (H == 3) {
    return _mm_cvtsi32_si128(row[0] | (row[8] << 8));
  } else {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row));
    if constexpr (H == 0) {
      return a;
    } else if constexpr (H == 1) {
      const __m128i even = _mm_and_si128(a, _mm_set1_epi16(0x00FF));
      return _mm_packus_epi16(even, even);
    } else {
      const __m128i fourth = _mm_and_si128(a, _mm_set1_epi32(0xFF));
      const __m128i words = _mm_packs_epi32(fourth, fourth);
      return _mm_packus_epi16(words, words);
    }
  }
}

template <bool Aligned>
inline void StoreBytes(uint8_t* p, __m128i x, int bytes) {
  if (bytes == 16) {
    cor422::Store16<Aligned>(p, x);
  } else {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), x);
  }
}

// Vector member for H <= 2: one row at a time, all of it in registers.
template <Format F, int Chroma, int H, int V, bool Alpha, bool Aligned>
void StoreVec(uint8_t* dst, const int16_t* blocks, int32_t dstRowBytes, int32_t rows, const uint8_t* alpha,
              uint32_t alphaRowBytes, int32_t, const uint8_t*) {
  using S = RowSamples<Chroma, H, V>;
  constexpr int W = 16 >> H;
  const int32_t n = std::min(rows, 16 >> V);
  for (int32_t r = 0; r < n; ++r) {
    const S s(blocks, r);
    __m128i lo, hi;
    LoadRow<H>(s.luma, s.luma + S::bs, &lo, &hi);
    const __m128i y = LumaBytes<F>(lo, hi);  // W luma bytes
    __m128i cb, cr;                          // W chroma bytes each
    if constexpr (Chroma == 2) {
      // One sample per pair: codes of Cb and Cr, each byte doubled.
      const __m128i c = ChromaBytes<F>(LoadHalfRow<H>(s.cb), LoadHalfRow<H>(s.cb + S::bs));
      cb = _mm_unpacklo_epi8(c, c);
      cr = _mm_unpacklo_epi8(_mm_srli_si128(c, 8), _mm_srli_si128(c, 8));
    } else {
      LoadRow<H>(s.cb, s.cb + 4 * S::bs, &lo, &hi);
      cb = ChromaBytes<F>(lo, hi);
      LoadRow<H>(s.cb + S::bs, s.cb + 5 * S::bs, &lo, &hi);
      cr = ChromaBytes<F>(lo, hi);
    }
    uint8_t* out = dst + ptrdiff_t(r) * dstRowBytes;
    if constexpr (F == Format::k2vuy) {
      // The pair takes its even pixel's chroma (4:2:2 already has one per pair).
      const __m128i mask = _mm_set1_epi16(0x00FF);
      const __m128i cbcr = _mm_or_si128(_mm_and_si128(cb, mask), _mm_slli_epi16(cr, 8));
      StoreBytes<Aligned>(out, _mm_unpacklo_epi8(cbcr, y), std::min(16, 2 * W));
      if constexpr (W == 16) cor422::Store16<Aligned>(out + 16, _mm_unpackhi_epi8(cbcr, y));
    } else {
      const __m128i a = AlphaBytes<F, H, V, Alpha>(alpha, alphaRowBytes, r);
      __m128i first, second;  // byte pairs of each pixel, pixels 0-7
      if constexpr (F == Format::kV408) {
        first = _mm_unpacklo_epi8(cb, y), second = _mm_unpacklo_epi8(cr, a);
      } else {
        first = _mm_unpacklo_epi8(a, y), second = _mm_unpacklo_epi8(cb, cr);
      }
      cor422::Store16<Aligned>(out, _mm_unpacklo_epi16(first, second));
      if constexpr (W >= 8) cor422::Store16<Aligned>(out + 16, _mm_unpackhi_epi16(first, second));
      if constexpr (W == 16) {
        if constexpr (F == Format::kV408) {
          first = _mm_unpackhi_epi8(cb, y), second = _mm_unpackhi_epi8(cr, a);
        } else {
          first = _mm_unpackhi_epi8(a, y), second = _mm_unpackhi_epi8(cb, cr);
        }
        cor422::Store16<Aligned>(out + 32, _mm_unpacklo_epi16(first, second));
        cor422::Store16<Aligned>(out + 48, _mm_unpackhi_epi16(first, second));
      }
    }
  }
}

}  // namespace cor8
