// SSE2 helpers shared by the vector members: a v210 group (four words of
// three 10-bit samples) to and from its twelve samples as bytes, in word
// order. Included only by files built with SSE2.
#pragma once

#include <emmintrin.h>

#include <cstdint>

namespace ulv::sse2 {

// Samples (v + round) >> shift of a group, each limited to `limit`, as twelve
// bytes in the low 12 bytes of the result (the other four zero).
inline __m128i GroupToBytes(__m128i words, __m128i round, int shift, __m128i limit) {
  const __m128i m10 = _mm_set1_epi32(0x3FF);
  const __m128i shiftCount = _mm_cvtsi32_si128(shift);
  __m128i a = _mm_and_si128(words, m10);
  __m128i b = _mm_and_si128(_mm_srli_epi32(words, 10), m10);
  __m128i c = _mm_and_si128(_mm_srli_epi32(words, 20), m10);
  // Each value fits the low half of its 32-bit lane, the high half is zero:
  // a 16-bit minimum against (limit, 0) limits it.
  a = _mm_min_epi16(_mm_srl_epi32(_mm_add_epi32(a, round), shiftCount), limit);
  b = _mm_min_epi16(_mm_srl_epi32(_mm_add_epi32(b, round), shiftCount), limit);
  c = _mm_min_epi16(_mm_srl_epi32(_mm_add_epi32(c, round), shiftCount), limit);
  // Three bytes a lane, then the four lanes' bytes side by side.
  const __m128i v = _mm_or_si128(a, _mm_or_si128(_mm_slli_epi32(b, 8), _mm_slli_epi32(c, 16)));
  const __m128i lane24 = _mm_set1_epi64x(0x0000000000FFFFFFll);
  const __m128i next24 = _mm_set1_epi64x(0x0000FFFFFF000000ll);
  const __m128i q = _mm_or_si128(_mm_and_si128(v, lane24), _mm_and_si128(_mm_srli_epi64(v, 8), next24));
  const __m128i low6 = _mm_set_epi32(0, 0, 0x0000FFFF, -1);
  const __m128i next6 = _mm_set_epi32(0, -1, int32_t(0xFFFF0000u), 0);
  return _mm_or_si128(_mm_and_si128(q, low6), _mm_and_si128(_mm_srli_si128(q, 2), next6));
}

// Twelve bytes (the low 12 of the argument) to a group: each byte limited to
// 1..254 and shifted left by two.
inline __m128i BytesToGroup(__m128i bytes) {
  bytes = _mm_min_epu8(_mm_max_epu8(bytes, _mm_set1_epi8(1)), _mm_set1_epi8(char(254)));
  const __m128i low6 = _mm_set_epi32(0, 0, 0x0000FFFF, -1);
  const __m128i high6 = _mm_set_epi32(0x0000FFFF, -1, 0, 0);
  const __m128i q = _mm_or_si128(_mm_and_si128(bytes, low6), _mm_and_si128(_mm_slli_si128(bytes, 2), high6));
  const __m128i lane24 = _mm_set1_epi64x(0x0000000000FFFFFFll);
  const __m128i upper24 = _mm_set1_epi64x(0x00FFFFFF00000000ll);
  const __m128i v = _mm_or_si128(_mm_and_si128(q, lane24), _mm_and_si128(_mm_slli_epi64(q, 8), upper24));
  const __m128i b0 = _mm_slli_epi32(_mm_and_si128(v, _mm_set1_epi32(0xFF)), 2);
  const __m128i b1 = _mm_slli_epi32(_mm_and_si128(v, _mm_set1_epi32(0xFF00)), 4);
  const __m128i b2 = _mm_slli_epi32(_mm_and_si128(v, _mm_set1_epi32(0xFF0000)), 6);
  return _mm_or_si128(b0, _mm_or_si128(b1, b2));
}

// Stores the low 12 bytes.
inline void Store12(uint8_t* p, __m128i v) {
  _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
  const int32_t last = _mm_cvtsi128_si32(_mm_srli_si128(v, 8));
  __builtin_memcpy(p + 8, &last, 4);
}

// Four groups' twelve bytes each as 48 bytes.
inline void Store48(uint8_t* p, __m128i r0, __m128i r1, __m128i r2, __m128i r3) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_or_si128(r0, _mm_slli_si128(r1, 12)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 16),
                   _mm_or_si128(_mm_srli_si128(r1, 4), _mm_slli_si128(r2, 8)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 32),
                   _mm_or_si128(_mm_srli_si128(r2, 8), _mm_slli_si128(r3, 4)));
}

inline __m128i Load16(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

}  // namespace ulv::sse2
