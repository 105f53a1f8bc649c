// 128-bit helpers of the SSSE3 members: in-register Walsh-Hadamard butterflies,
// transposes and the dead-zone quantiser on 16-bit products. Included only by
// files compiled for SSSE3.
#pragma once

#include <tmmintrin.h>

#include <cstdint>

namespace avci::simd {

// Lane shuffles that swap 16-bit lanes at distance 1, 2 and 4.
inline __m128i SwapLanes16(__m128i v, int distance) {
  switch (distance) {
    case 1: return _mm_shuffle_epi8(v, _mm_setr_epi8(2, 3, 0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13));
    case 2: return _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1));
    default: return _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2));
  }
}

// One butterfly stage inside a register: lane i of each pair (i, i + d) takes
// a + b, lane i + d takes a - b.
inline __m128i ButterflyLanes16(__m128i v, int distance) {
  static const __m128i kSigns[3] = {_mm_setr_epi16(1, -1, 1, -1, 1, -1, 1, -1),
                                    _mm_setr_epi16(1, 1, -1, -1, 1, 1, -1, -1),
                                    _mm_setr_epi16(1, 1, 1, 1, -1, -1, -1, -1)};
  const __m128i sign = kSigns[distance == 1 ? 0 : distance == 2 ? 1 : 2];
  return _mm_add_epi16(SwapLanes16(v, distance), _mm_sign_epi16(v, sign));
}

// Natural-order Walsh-Hadamard over the registers of an array of n (4 or 8).
inline void ButterflyRegisters16(__m128i* r, int n) {
  for (int step = 1; step < n; step <<= 1) {
    for (int i = 0; i < n; i += 2 * step) {
      for (int j = i; j < i + step; ++j) {
        const __m128i a = r[j], b = r[j + step];
        r[j] = _mm_add_epi16(a, b);
        r[j + step] = _mm_sub_epi16(a, b);
      }
    }
  }
}

// Sequency index k of the Walsh functions -> natural Hadamard index.
inline constexpr int kSequency8[8] = {0, 4, 6, 2, 3, 7, 5, 1};
inline constexpr int kSequency4[4] = {0, 2, 3, 1};

// Reorders the 16-bit lanes of a natural-order 8-point result into sequency order.
inline __m128i LanesToSequency8(__m128i v) {
  return _mm_shuffle_epi8(v, _mm_setr_epi8(0, 1, 8, 9, 12, 13, 4, 5, 6, 7, 14, 15, 10, 11, 2, 3));
}
// The same for two 4-point results held in lanes 0..3 and 4..7.
inline __m128i LanesToSequency4x2(__m128i v) {
  return _mm_shuffle_epi8(v, _mm_setr_epi8(0, 1, 4, 5, 6, 7, 2, 3, 8, 9, 12, 13, 14, 15, 10, 11));
}

// Transpose of an 8x8 block of 16-bit values held as 8 registers.
inline void Transpose8x8_16(__m128i r[8]) {
  const __m128i a0 = _mm_unpacklo_epi16(r[0], r[1]), a1 = _mm_unpackhi_epi16(r[0], r[1]);
  const __m128i a2 = _mm_unpacklo_epi16(r[2], r[3]), a3 = _mm_unpackhi_epi16(r[2], r[3]);
  const __m128i a4 = _mm_unpacklo_epi16(r[4], r[5]), a5 = _mm_unpackhi_epi16(r[4], r[5]);
  const __m128i a6 = _mm_unpacklo_epi16(r[6], r[7]), a7 = _mm_unpackhi_epi16(r[6], r[7]);
  const __m128i b0 = _mm_unpacklo_epi32(a0, a2), b1 = _mm_unpackhi_epi32(a0, a2);
  const __m128i b2 = _mm_unpacklo_epi32(a1, a3), b3 = _mm_unpackhi_epi32(a1, a3);
  const __m128i b4 = _mm_unpacklo_epi32(a4, a6), b5 = _mm_unpackhi_epi32(a4, a6);
  const __m128i b6 = _mm_unpacklo_epi32(a5, a7), b7 = _mm_unpackhi_epi32(a5, a7);
  r[0] = _mm_unpacklo_epi64(b0, b4);
  r[1] = _mm_unpackhi_epi64(b0, b4);
  r[2] = _mm_unpacklo_epi64(b1, b5);
  r[3] = _mm_unpackhi_epi64(b1, b5);
  r[4] = _mm_unpacklo_epi64(b2, b6);
  r[5] = _mm_unpackhi_epi64(b2, b6);
  r[6] = _mm_unpacklo_epi64(b3, b7);
  r[7] = _mm_unpackhi_epi64(b3, b7);
}

// Full 8x8 Walsh transform of 8 rows of 16-bit samples (lanes x): out[u] holds
// horizontal sequency u with vertical sequency v in lane v.
inline void Walsh8x8(const __m128i rows[8], __m128i out[8]) {
  __m128i r[8];
  for (int i = 0; i < 8; ++i) r[i] = rows[i];
  ButterflyRegisters16(r, 8);  // vertical: r[h] holds vertical natural index h, lanes x
  Transpose8x8_16(r);          // r[x] lanes h
  ButterflyRegisters16(r, 8);  // horizontal: r[k] holds horizontal natural index k, lanes h
  // Sequency order on both axes: registers by horizontal, lanes by vertical.
  for (int u = 0; u < 8; ++u) out[u] = LanesToSequency8(r[kSequency8[u]]);
}

// Transpose of a 4x4 block of 32-bit values.
inline void Transpose4x4_32(__m128i& r0, __m128i& r1, __m128i& r2, __m128i& r3) {
  const __m128i a0 = _mm_unpacklo_epi32(r0, r1), a1 = _mm_unpackhi_epi32(r0, r1);
  const __m128i a2 = _mm_unpacklo_epi32(r2, r3), a3 = _mm_unpackhi_epi32(r2, r3);
  r0 = _mm_unpacklo_epi64(a0, a2);
  r1 = _mm_unpackhi_epi64(a0, a2);
  r2 = _mm_unpacklo_epi64(a1, a3);
  r3 = _mm_unpackhi_epi64(a1, a3);
}

// Horizontal sum of four 32-bit lanes.
inline int32_t Sum32(__m128i v) {
  v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
  v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));
  return _mm_cvtsi128_si32(v);
}

// Low 16 bits of the 32-bit lanes of two registers, as eight 16-bit lanes.
inline __m128i Low16Of32(__m128i lo, __m128i hi) {
  const __m128i pick = _mm_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, -1, -1, -1, -1, -1, -1, -1, -1);
  return _mm_unpacklo_epi64(_mm_shuffle_epi8(lo, pick), _mm_shuffle_epi8(hi, pick));
}

// Dead-zone quantiser on eight magnitudes below 65536 (16-bit lanes, unsigned)
// with 16-bit multipliers: ((a M + f) >> s) as two registers of 32-bit lanes.
inline void QuantiseMagnitudes(__m128i a, __m128i M, __m128i f0, __m128i f1, __m128i shift, __m128i& m0,
                               __m128i& m1) {
  const __m128i lo = _mm_mullo_epi16(a, M), hi = _mm_mulhi_epu16(a, M);
  m0 = _mm_srl_epi32(_mm_add_epi32(_mm_unpacklo_epi16(lo, hi), f0), shift);
  m1 = _mm_srl_epi32(_mm_add_epi32(_mm_unpackhi_epi16(lo, hi), f1), shift);
}

// Eight table entries (32-bit, holding 16-bit values) as 16-bit lanes.
inline __m128i Table16(const uint32_t* t) {
  return Low16Of32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(t)),
                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + 4)));
}

inline __m128i Load(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
inline void Store(void* p, __m128i v) { _mm_storeu_si128(static_cast<__m128i*>(p), v); }

}  // namespace avci::simd
