// SSE2 building blocks of the RGB writers: YCbCr to RGB for four pixels in
// single precision, the rounding and clamps of the formats, and the pixel
// packings. Shared by the 4:4:4 RGB block stores and the 'v216' row converters.
#pragma once

#include <emmintrin.h>

#include <cstdint>

#include "corlen/dsp/internal/CorRgb.h"
#include "corlen/dsp/x86/CorStoreSse2.h"

namespace corrgb {

using corsse::Store;

// Four 16-bit samples (low lanes) as floats; `bias` added first in 16 bits.
inline __m128 ToFloats(__m128i s, __m128i bias) {
  s = _mm_add_epi16(s, bias);
  return _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(s, s), 16));
}

// R, G, B of four pixels rounded to integers and clamped to 0..M (as 32-bit lanes).
struct Rgb4 {
  __m128i r, g, b;
};

inline __m128i ClampLanes(__m128 x, int32_t M) {
  const __m128i i = _mm_cvtps_epi32(x);
  if (M == 65535) {
    // Saturate about 32768: 0..65535 as unsigned words, widened again.
    const __m128i w = _mm_xor_si128(_mm_packs_epi32(_mm_sub_epi32(i, _mm_set1_epi32(32768)), i),
                                    _mm_set1_epi16(short(0x8000)));
    return _mm_unpacklo_epi16(w, _mm_setzero_si128());
  }
  __m128i w = _mm_packs_epi32(i, i);
  w = _mm_min_epi16(_mm_max_epi16(w, _mm_setzero_si128()), _mm_set1_epi16(short(M)));
  return _mm_unpacklo_epi16(w, _mm_setzero_si128());
}

inline Rgb4 Convert(__m128 y, __m128 cb, __m128 cr, const Factors& k, int32_t M) {
  const __m128 yl = _mm_mul_ps(_mm_set1_ps(k.luma), y);
  const __m128 R = _mm_add_ps(_mm_mul_ps(_mm_set1_ps(k.rCr), cr), yl);
  const __m128 G =
      _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(k.gCb), cb), yl), _mm_mul_ps(_mm_set1_ps(k.gCr), cr));
  const __m128 B = _mm_add_ps(yl, _mm_mul_ps(_mm_set1_ps(k.bCb), cb));
  return {ClampLanes(R, M), ClampLanes(G, M), ClampLanes(B, M)};
}

inline __m128i Swap32(__m128i x) {
  x = _mm_or_si128(_mm_slli_epi32(x, 16), _mm_srli_epi32(x, 16));
  return _mm_or_si128(_mm_slli_epi16(x, 8), _mm_srli_epi16(x, 8));
}
inline __m128i Swap16(__m128i x) { return _mm_or_si128(_mm_slli_epi16(x, 8), _mm_srli_epi16(x, 8)); }

// Writes four pixels (16 bytes, or 32 for 'b64a'); `a` holds their alpha as
// 32-bit lanes.
template <Format F, Store K>
inline void PutPixels(uint8_t* p, const Rgb4& c, __m128i a, const uint8_t* table) {
  if constexpr (kTakesTable<F>) {
    if (table) {
      alignas(16) int32_t r[4], g[4], b[4], al[4];
      _mm_store_si128(reinterpret_cast<__m128i*>(r), c.r);
      _mm_store_si128(reinterpret_cast<__m128i*>(g), c.g);
      _mm_store_si128(reinterpret_cast<__m128i*>(b), c.b);
      _mm_store_si128(reinterpret_cast<__m128i*>(al), a);
      for (int i = 0; i < 4; ++i) PutPixel<F>(p + 4 * i, uint32_t(al[i]), r[i], g[i], b[i], table);
      return;
    }
  }
  if constexpr (F == Format::kARGB) {
    corsse::Put<K>(p, _mm_or_si128(_mm_or_si128(a, _mm_slli_epi32(c.r, 8)),
                                   _mm_or_si128(_mm_slli_epi32(c.g, 16), _mm_slli_epi32(c.b, 24))));
  } else if constexpr (F == Format::kBGRA) {
    corsse::Put<K>(p, _mm_or_si128(_mm_or_si128(c.b, _mm_slli_epi32(c.g, 8)),
                                   _mm_or_si128(_mm_slli_epi32(c.r, 16), _mm_slli_epi32(a, 24))));
  } else if constexpr (F == Format::kB64a) {
    const __m128i ar = _mm_or_si128(a, _mm_slli_epi32(c.r, 16));
    const __m128i gb = _mm_or_si128(c.g, _mm_slli_epi32(c.b, 16));
    corsse::Put<K>(p, Swap16(_mm_unpacklo_epi32(ar, gb)));
    corsse::Put<K>(p + 16, Swap16(_mm_unpackhi_epi32(ar, gb)));
  } else {
    __m128i word =
        _mm_or_si128(_mm_or_si128(_mm_slli_epi32(c.r, 22), _mm_slli_epi32(c.g, 12)), _mm_slli_epi32(c.b, 2));
    if constexpr (F == Format::kR10k) word = Swap32(word);
    if constexpr (F == Format::kR210) word = Swap32(_mm_srli_epi32(word, 2));
    corsse::Put<K>(p, word);
  }
}

}  // namespace corrgb
