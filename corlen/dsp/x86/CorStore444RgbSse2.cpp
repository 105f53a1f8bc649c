// SSE2 members of the 4:4:4 RGB block stores ('n302', 'R10k', 'r210',
// 'b64a', ARGB, 'BGRA'): four pixels at a time, non-temporal stores.
#include <emmintrin.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "corlen/common/CorRoundingGuard.h"
#include "corlen/dsp/internal/CorDspMembers.h"
#include "corlen/dsp/internal/CorStore444Rgb.h"
#include "corlen/dsp/x86/CorRgbSse2.h"

namespace {

using namespace corrgb;
using corsse::Store;

// Converts each row in four groups of four pixels: samples to floats, Convert to clamped integers,
// then PutPixels to pack them.
template <Format F, bool Alpha, Store K>
void Store444Vec(uint8_t* dst, const int16_t* blocks, int32_t dstRowBytes, int32_t rows, const uint8_t* alpha,
                 uint32_t alphaRowBytes, int32_t matrixCode, const uint8_t* outputTable) {
  const int32_t n = std::min(rows, 16);
  if (n <= 0) return;
  // ClampLanes rounds with _mm_cvtps_epi32, which follows the current MXCSR rounding mode, so the
  // guard has to stay in scope for the whole loop.
  CorRoundingGuard rounding;
  const Setup<F> c(matrixCode, outputTable);
  // The luma bias is added in 16 bits before widening, so a sample of 0 becomes 3584.0; chroma
  // stays centred on zero.
  const __m128i lumaBias = _mm_set1_epi16(3584), none = _mm_setzero_si128();
  const __m128i opaque = _mm_set1_epi32(F == Format::kB64a ? 65535 : 255);
  for (int32_t r = 0; r < n; ++r) {
    const cor8::RowSamples<3, 0, 0> s(blocks, r);
    const uint8_t* alphaRow = Alpha && alpha ? alpha + size_t(r) * alphaRowBytes : nullptr;
    uint8_t* out = dst + ptrdiff_t(r) * dstRowBytes;
    for (int g = 0; g < 4; ++g) {
      // The halves of a row lie in separate 8 x 8 blocks, 64 samples apart for luma and 256 for
      // chroma. Group 3 (pixels 12-15) has half 1 and col 4: luma + 68, Cb + 260, Cr + 324.
      const int half = g / 2, col = (g % 2) * 4;
      const int16_t* cb = s.cb + half * 256 + col;
      const __m128i y4 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s.luma + half * 64 + col));
      const Rgb4 rgb = Convert(
          ToFloats(y4, lumaBias), ToFloats(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(cb)), none),
          ToFloats(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(cb + 64)), none), c.k, c.M);
      __m128i a = opaque;
      if (alphaRow) {
        if constexpr (F == Format::kB64a) {
          // Alpha words are widened in native byte order; PutPixels swaps them together with the
          // colours.
          a = _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(alphaRow + 8 * g)), none);
        } else {
          int32_t four;
          // Copies exactly four bytes at any alignment, so the last group does not read beyond the
          // row's 16 alpha bytes.
          std::memcpy(&four, alphaRow + 4 * g, 4);
          a = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(four), none), none);
        }
      }
      PutPixels<F, K>(out + 4 * kBytesPerPixel<F> * g, rgb, a, c.table);
    }
  }
}

template <Format F, bool Alpha>
CorBlockStorePair Pair() {
  // Stream8 serves rows of any alignment, while Stream16 needs 16-byte aligned ones.
  return {&Store444Vec<F, Alpha, Store::Stream8>, &Store444Vec<F, Alpha, Store::Stream16>};
}

}  // namespace

void CorDspInitStore444RgbSse2(CorDsp* dsp) {
  dsp->store444ToARGB[0] = Pair<Format::kARGB, false>();
  dsp->store444ToARGB[1] = Pair<Format::kARGB, true>();
  dsp->store444ToBGRA[0] = Pair<Format::kBGRA, false>();
  dsp->store444ToBGRA[1] = Pair<Format::kBGRA, true>();
  dsp->store444ToB64a[0] = Pair<Format::kB64a, false>();
  dsp->store444ToB64a[1] = Pair<Format::kB64a, true>();
  dsp->store444ToN302 = Pair<Format::kN302, false>();
  dsp->store444ToR10k = Pair<Format::kR10k, false>();
  dsp->store444ToR210 = Pair<Format::kR210, false>();
}
