// SSE2 members of the conversions to v210: 2vuy, a group a step (twelve
// bytes, whose order is already the group's sample order).
#include <emmintrin.h>

#include <cstring>

#include "uncompressed/kernels/internal/UlvV210Rows.h"
#include "uncompressed/kernels/x86/UlvV210Sse2.h"

namespace ulv {
namespace {

// The row's last groups go through a cleared work area, so that nothing past
// the row's whole pairs is read; their missing pixels are zero pixels.
int32_t TwovuyTov210Sse2(const uint8_t* src, uint8_t* dst, int32_t srb, int32_t drb, int32_t end,
                         int32_t start, int32_t width, double gamma, int32_t) {
  if (width <= 0 || end <= start) return kUlvDone;
  const int64_t readBytes = 2 * int64_t((width + 1) & ~1);
  if (!Tov210Checks("TwovuyTov210", GammaNotice::kNamed, readBytes, srb, drb, width, gamma))
    return kUlvRefused;
  const int64_t groups = GroupCount(width);
  for (int32_t r = start; r < end; ++r) {
    const uint8_t* s = src + int64_t(r) * srb;
    uint8_t* d = dst + int64_t(r) * drb;
    int64_t g = 0;
    for (; 12 * g + 16 <= readBytes; ++g)
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 16 * g), sse2::BytesToGroup(sse2::Load16(s + 12 * g)));
    for (; g < groups; ++g) {
      alignas(16) uint8_t work[16] = {};
      const int64_t n = readBytes - 12 * g;
      if (n > 0) std::memcpy(work, s + 12 * g, size_t(n > 12 ? 12 : n));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 16 * g),
                       sse2::BytesToGroup(_mm_load_si128(reinterpret_cast<const __m128i*>(work))));
    }
  }
  return kUlvDone;
}

}  // namespace

void InitEncodeSse2(UlvDsp* dsp) { dsp->TwovuyTov210 = TwovuyTov210Sse2; }

}  // namespace ulv
