// Store kinds shared by the 16-bit, float and RGB block stores: ordinary
// 16-byte stores (any alignment or aligned) and non-temporal stores (8 bytes at
// a time for any alignment, 16 bytes for aligned rows).
#pragma once

#include <emmintrin.h>

#include <cstdint>

namespace corsse {

enum class Store { Unaligned, Aligned, Stream8, Stream16 };

template <Store K>
inline void Put(uint8_t* p, __m128i x) {
  if constexpr (K == Store::Unaligned) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), x);
  } else if constexpr (K == Store::Aligned) {
    _mm_store_si128(reinterpret_cast<__m128i*>(p), x);
  } else if constexpr (K == Store::Stream16) {
    _mm_stream_si128(reinterpret_cast<__m128i*>(p), x);
  } else {
#if defined(__x86_64__)
    _mm_stream_si64(reinterpret_cast<long long*>(p), _mm_cvtsi128_si64(x));
    _mm_stream_si64(reinterpret_cast<long long*>(p + 8), _mm_cvtsi128_si64(_mm_srli_si128(x, 8)));
#else
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), x);
#endif
  }
}

inline __m128i Load(const void* p) { return _mm_load_si128(static_cast<const __m128i*>(p)); }
inline __m128i LoadU(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }

}  // namespace corsse
