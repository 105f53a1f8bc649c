// SSE2 building blocks shared by the 8-bit 4:2:2 block stores: block loads,
// 16-byte stores, the saturating sample-to-code packs, the gathering of a row's
// codes at h = 0 and 1, and of the small reduced macroblocks (levels (2, 1) and
// (2, 2)) into four-row groups.
#pragma once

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

// Luma codes and interleaved Cb Cr codes of one row (h = 0, 1) or of four rows
// (h = 2: y holds 4 luma codes a row, cbcr the row's Cb0 Cr0 Cb1 Cr1).
struct RowCodes {
  __m128i y, cbcr;
};

inline RowCodes Interleave(__m128i y, __m128i c) { return {y, _mm_unpacklo_epi8(c, _mm_srli_si128(c, 8))}; }

// Row r at h = 0 (blocks of 8 x (8 >> V)): the 16 luma codes and 8 Cb Cr pairs.
template <CodesFunction Codes, int V>
inline RowCodes RowH0(const int16_t* blocks, int32_t r) {
  constexpr int bh = 8 >> V, bs = 8 * bh;
  const int16_t* base = blocks + (r / bh) * 2 * bs + (r % bh) * 8;
  return Interleave(Codes(Load(base), Load(base + bs)), Codes(Load(base + 4 * bs), Load(base + 5 * bs)));
}

// Row r at h = 1 (blocks of 4 x (8 >> V)): the 8 luma codes in the low bytes of
// y (bytes 8-11 Cb, 12-15 Cr) and the 4 Cb Cr pairs.
template <CodesFunction Codes, int V>
inline RowCodes RowH1(const int16_t* blocks, int32_t r) {
  constexpr int bh = 8 >> V, bs = 4 * bh;
  const int16_t* base = blocks + (r / bh) * 2 * bs + (r % bh) * 4;
  const __m128i p = Codes(_mm_unpacklo_epi64(Load8(base), Load8(base + bs)),
                          _mm_unpacklo_epi64(Load8(base + 4 * bs), Load8(base + 5 * bs)));
  return {p, _mm_unpacklo_epi8(_mm_srli_si128(p, 8), _mm_srli_si128(p, 12))};
}

// Level (2, 1): blocks of 2 x 4; l, r, cb, cr point at one half's blocks.
template <CodesFunction Codes>
inline RowCodes HalfOf2x4(const int16_t* l, const int16_t* r, const int16_t* cb, const int16_t* cr) {
  const __m128i a = Load(l), b = Load(r);
  return Interleave(Codes(_mm_unpacklo_epi32(a, b), _mm_unpackhi_epi32(a, b)), Codes(Load(cb), Load(cr)));
}

// Level (2, 2): blocks of 2 x 2, the whole macroblock in four loads.
template <CodesFunction Codes>
inline RowCodes Macroblock2x2(const int16_t* blocks) {
  const __m128i top = _mm_shuffle_epi32(Load(blocks), _MM_SHUFFLE(3, 1, 2, 0));
  const __m128i bottom = _mm_shuffle_epi32(Load(blocks + 8), _MM_SHUFFLE(3, 1, 2, 0));
  const __m128i c0 = Load(blocks + 16), c1 = Load(blocks + 24);
  return Interleave(Codes(top, bottom), Codes(_mm_unpacklo_epi64(c0, c1), _mm_unpackhi_epi64(c0, c1)));
}

}  // namespace cor422
