// The SSE2 member of the upscalers' 16-tap filter: two multiply-adds of eight
// samples and a horizontal sum.
#include <emmintrin.h>

#include <cstdint>

#include "corlen/dsp/internal/CorDspMembers.h"

namespace {

int32_t FilterSse2(const int16_t* s, const int16_t* taps) {
  const __m128i lo = _mm_madd_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s - 8)),
                                    _mm_load_si128(reinterpret_cast<const __m128i*>(taps)));
  const __m128i hi = _mm_madd_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s)),
                                    _mm_load_si128(reinterpret_cast<const __m128i*>(taps + 8)));
  __m128i sum = _mm_add_epi32(lo, hi);
  sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(1, 0, 3, 2)));
  sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(2, 3, 0, 1)));
  return (_mm_cvtsi128_si32(sum) + 16384) >> 15;
}

}  // namespace

void CorDspInitUpscaleSse2(CorDsp* dsp) { dsp->upscaleFilter = FilterSse2; }
