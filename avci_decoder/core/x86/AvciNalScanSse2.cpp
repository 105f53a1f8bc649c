// SSE2 member of the NAL scan: the zero pairs of 16 positions a step, the
// bytes at i and i + 1 compared with zero and the two masks joined.
#include <emmintrin.h>

#include <bit>

#include "avci_decoder/core/internal/AvciDspMembers.h"

namespace avci {

namespace {

int32_t FindZeroPairSse2(const uint8_t* p, int32_t i, int32_t size) {
  const __m128i zero = _mm_setzero_si128();
  while (i + 17 <= size) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 1));
    const int hits = _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, zero), _mm_cmpeq_epi8(b, zero)));
    if (hits) return i + std::countr_zero(unsigned(hits));
    i += 16;
  }
  return FindZeroPairReference(p, i, size);
}

}  // namespace

void AvciDspInitNalScanSse2(AvciDsp* dsp) { dsp->findZeroPair = FindZeroPairSse2; }

}  // namespace avci
