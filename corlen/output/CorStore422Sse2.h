// SSE2 building blocks shared by the 8-bit 4:2:2 block stores: block loads,
// 16-byte stores, the saturating sample-to-code packs and the gathering of the
// small reduced macroblocks (levels (2, 1) and (2, 2)) into four-row groups.
#pragma once

#if defined(__SSE2__)

#include <emmintrin.h>

#include <cstdint>

namespace cor422 {

inline __m128i Load(const int16_t* p) { return _mm_load_si128(reinterpret_cast<const __m128i*>(p)); }
inline __m128i Load8(const int16_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }

template <bool Aligned>
inline void Store16(uint8_t* p, __m128i x) {
  if constexpr (Aligned) {
    _mm_store_si128(reinterpret_cast<__m128i*>(p), x);
  } else {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), x);
  }
}

// Two vectors of 16-bit samples to 16 codes: signed saturation to -128..127,
// then +128 modulo 256 (the full 0..255 range).
inline __m128i CodesFull(__m128i a, __m128i b) {
  return _mm_xor_si128(_mm_packs_epi16(a, b), _mm_set1_epi8(char(0x80)));
}

// The same, then clamped to 1..254 (the '2vuy' range).
inline __m128i CodesVideo(__m128i a, __m128i b) {
  return _mm_min_epu8(_mm_max_epu8(CodesFull(a, b), _mm_set1_epi8(1)), _mm_set1_epi8(char(254)));
}

using CodesFunction = __m128i (*)(__m128i, __m128i);

// Four rows at h = 2: y holds 4 luma codes a row, cbcr the row's Cb0 Cr0 Cb1 Cr1.
struct FourRows {
  __m128i y, cbcr;
};

inline FourRows Interleave(__m128i y, __m128i c) { return {y, _mm_unpacklo_epi8(c, _mm_srli_si128(c, 8))}; }

// Level (2, 1): blocks of 2 x 4; l, r, cb, cr point at one half's blocks.
template <CodesFunction Codes>
inline FourRows HalfOf2x4(const int16_t* l, const int16_t* r, const int16_t* cb, const int16_t* cr) {
  const __m128i a = Load(l), b = Load(r);
  return Interleave(Codes(_mm_unpacklo_epi32(a, b), _mm_unpackhi_epi32(a, b)), Codes(Load(cb), Load(cr)));
}

// Level (2, 2): blocks of 2 x 2, the whole macroblock in four loads.
template <CodesFunction Codes>
inline FourRows Macroblock2x2(const int16_t* blocks) {
  const __m128i top = _mm_shuffle_epi32(Load(blocks), _MM_SHUFFLE(3, 1, 2, 0));
  const __m128i bottom = _mm_shuffle_epi32(Load(blocks + 8), _MM_SHUFFLE(3, 1, 2, 0));
  const __m128i c0 = Load(blocks + 16), c1 = Load(blocks + 24);
  return Interleave(Codes(top, bottom), Codes(_mm_unpacklo_epi64(c0, c1), _mm_unpackhi_epi64(c0, c1)));
}

}  // namespace cor422

#endif
