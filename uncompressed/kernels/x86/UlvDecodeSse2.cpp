// SSE2 members of the decoders: v210 to 2vuy, four groups a step.
#include <emmintrin.h>

#include <cstring>

#include "uncompressed/kernels/internal/UlvKernelSupport.h"
#include "uncompressed/kernels/x86/UlvV210Sse2.h"

namespace ulv {
namespace {

// Rounds every sample ((v + 2) >> 2, at most 254); rows of 2 * width bytes.
int32_t v210To2vuySse2(const uint8_t* src, int32_t step, uint8_t* dst, int32_t drb, int32_t width,
                       int32_t rows) {
  // An empty picture is done before the strides are compared, so they matter once there is a row
  // to convert.
  if (width <= 0 || rows <= 0) return kUlvDone;
  if (V210RowBytes(width) > step || 2 * int64_t(width) > drb) return kUlvRefused;
  const int64_t bytes = 2 * int64_t(width);
  // Full scale shows the need for the limit: 1023 gives (1023 + 2) >> 2 = 256, which no longer
  // fits a byte and is held at 254. No lower limit applies, so a sample of 0 stays 0.
  const __m128i round = _mm_set1_epi32(2), limit = _mm_set1_epi32(254);
  for (int32_t r = 0; r < rows; ++r) {
    const uint8_t* s = src + int64_t(r) * step;
    uint8_t* d = dst + int64_t(r) * drb;
    int64_t g = 0;
    for (; 12 * (g + 4) <= bytes; g += 4) {
      const uint8_t* p = s + 16 * g;
      sse2::Store48(d + 12 * g, sse2::GroupToBytes(sse2::Load16(p), round, 2, limit),
                    sse2::GroupToBytes(sse2::Load16(p + 16), round, 2, limit),
                    sse2::GroupToBytes(sse2::Load16(p + 32), round, 2, limit),
                    sse2::GroupToBytes(sse2::Load16(p + 48), round, 2, limit));
    }
    for (; 12 * (g + 1) <= bytes; ++g)
      sse2::Store12(d + 12 * g, sse2::GroupToBytes(sse2::Load16(s + 16 * g), round, 2, limit));
    // Width 8 has 16 bytes a row: one whole group stores 12 and 4 remain. Loading a full group
    // stays inside the source stride, which was checked for whole groups; the copy leaves
    // destination bytes past 2 * width untouched.
    if (12 * g < bytes) {
      alignas(16) uint8_t last[16];
      _mm_store_si128(reinterpret_cast<__m128i*>(last),
                      sse2::GroupToBytes(sse2::Load16(s + 16 * g), round, 2, limit));
      std::memcpy(d + 12 * g, last, size_t(bytes - 12 * g));
    }
  }
  return kUlvDone;
}

}  // namespace

void InitDecodeSse2(UlvDsp* dsp) { dsp->v210To2vuy_scalar = v210To2vuySse2; }

}  // namespace ulv
