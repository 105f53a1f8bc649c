// SSE2 building blocks of the encoder's block fetches: a macroblock row of
// working samples stored straight into its blocks, and the rounding scope of
// the fetches that convert floats.
#pragma once

#include <emmintrin.h>
#include <xmmintrin.h>

#include <cstdint>

namespace corfetch {

// Stores row r of a 4:2:2 macroblock: 16 luma samples (y0 the left eight)
// and the 8 Cb and 8 Cr samples of its even pixels.
inline void StoreRow422(int16_t* out, int32_t r, __m128i y0, __m128i y1, __m128i cb, __m128i cr) {
  const int32_t half = r >> 3, line = (r & 7) * 8;
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + (2 * half) * 64 + line), y0);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + (2 * half + 1) * 64 + line), y1);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + (4 + 2 * half) * 64 + line), cb);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + (5 + 2 * half) * 64 + line), cr);
}

// Stores row r of a 4:4:4 macroblock into its blocks: luma 0-3, then Cb and
// Cr of the left half (4-7), then of the right (8-11); each argument holds
// eight samples, `l` the left half's and `r_` the right's.
inline void StoreRow444(int16_t* out, int32_t r, __m128i yl, __m128i yr, __m128i cbl, __m128i cbr,
                        __m128i crl, __m128i crr) {
  const int32_t half = r >> 3, line = (r & 7) * 8;
  auto put = [&](int32_t block, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + block * 64 + line), v);
  };
  put(2 * half, yl);
  put(2 * half + 1, yr);
  put(4 + 2 * half, cbl);
  put(5 + 2 * half, crl);
  put(8 + 2 * half, cbr);
  put(9 + 2 * half, crr);
}

// The even 16-bit lanes of a and then of b.
inline __m128i EvenLanes(__m128i a, __m128i b) {
  return _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(a, 16), 16),
                         _mm_srai_epi32(_mm_slli_epi32(b, 16), 16));
}

// Round-to-nearest for the vector unit's conversions for the length of a
// scope; the caller's control and status word (flags included) comes back on
// the way out, as the reference members' guard restores its environment.
class NearestRounding {
 public:
  NearestRounding() : saved_(_mm_getcsr()) {
    if (saved_ & 0x6000u) _mm_setcsr(saved_ & ~0x6000u);
  }
  ~NearestRounding() { _mm_setcsr(saved_); }
  NearestRounding(const NearestRounding&) = delete;
  NearestRounding& operator=(const NearestRounding&) = delete;

 private:
  unsigned saved_;
};

}  // namespace corfetch
