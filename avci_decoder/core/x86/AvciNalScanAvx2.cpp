// AVX2 member of the NAL scan: the zero pairs of 64 positions a step (two
// 32-byte halves), the bytes at i and i + 1 compared with zero and the masks
// joined; the last bytes through the reference member.
#include <immintrin.h>

#include <bit>

#include "avci_decoder/core/internal/AvciDspMembers.h"

namespace avci {

namespace {

inline uint32_t ZeroPairMask(const uint8_t* p) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 1));
  return uint32_t(
      _mm256_movemask_epi8(_mm256_and_si256(_mm256_cmpeq_epi8(a, zero), _mm256_cmpeq_epi8(b, zero))));
}

int32_t FindZeroPairAvx2(const uint8_t* p, int32_t i, int32_t size) {
  while (i + 65 <= size) {
    const uint64_t hits = uint64_t(ZeroPairMask(p + i)) | uint64_t(ZeroPairMask(p + i + 32)) << 32;
    if (hits) return i + std::countr_zero(hits);
    i += 64;
  }
  while (i + 33 <= size) {
    if (const uint32_t hits = ZeroPairMask(p + i)) return i + std::countr_zero(hits);
    i += 32;
  }
  return FindZeroPairReference(p, i, size);
}

}  // namespace

void AvciDspInitNalScanAvx2(AvciDsp* dsp) { dsp->findZeroPair = FindZeroPairAvx2; }

}  // namespace avci
