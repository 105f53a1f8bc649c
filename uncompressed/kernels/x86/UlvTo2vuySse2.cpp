// SSE2 members of the conversions to 2vuy: v210 (the upper eight bits of
// every sample, limited to 1..254), four groups a step.
#include <emmintrin.h>

#include <cstring>

#include "uncompressed/kernels/internal/UlvTo2vuyRows.h"
#include "uncompressed/kernels/x86/UlvV210Sse2.h"

namespace ulv {
namespace {

inline __m128i Upper8(const uint8_t* group) {
  const __m128i bytes = sse2::GroupToBytes(sse2::Load16(group), _mm_setzero_si128(), 2, _mm_set1_epi32(254));
  // Limited below to 1 too; the four bytes past the twelve stay zero for Store48.
  return _mm_and_si128(_mm_max_epu8(bytes, _mm_set1_epi8(1)), _mm_set_epi32(0, -1, -1, -1));
}

int32_t v210To2vuyEncodeSse2(const uint8_t* src, uint8_t* dst, int32_t srb, int32_t drb, int32_t end,
                             int32_t start, int32_t width, double gamma, int32_t) {
  const int32_t checked = V210To2vuyEncodeChecks(src, dst, srb, drb, end, start, width, gamma);
  if (checked != kUlvContinue) return checked;
  const int64_t bytes = PairRowBytes(width);
  for (int32_t r = start; r < end; ++r) {
    const uint8_t* s = src + int64_t(r) * srb;
    uint8_t* d = dst + int64_t(r) * drb;
    int64_t g = 0;
    for (; 12 * (g + 4) <= bytes; g += 4) {
      const uint8_t* p = s + 16 * g;
      sse2::Store48(d + 12 * g, Upper8(p), Upper8(p + 16), Upper8(p + 32), Upper8(p + 48));
    }
    for (; 12 * (g + 1) <= bytes; ++g) sse2::Store12(d + 12 * g, Upper8(s + 16 * g));
    if (12 * g < bytes) {
      alignas(16) uint8_t last[16];
      _mm_store_si128(reinterpret_cast<__m128i*>(last), Upper8(s + 16 * g));
      std::memcpy(d + 12 * g, last, size_t(bytes - 12 * g));
    }
  }
  return kUlvDone;
}

}  // namespace

void InitTo2vuySse2(UlvDsp* dsp) { dsp->v210To2vuyEncode = v210To2vuyEncodeSse2; }

}  // namespace ulv
