// SSE2 members of the chroma intra predictors of 4:2:0 and 4:2:2 (DC,
// horizontal, vertical): whole rows of 8 Cb/Cr pairs at a time.
#include <emmintrin.h>

#include "avci_decoder/core/internal/AvciDspMembers.h"
#include "avci_decoder/core/internal/AvciIntraChroma.h"

namespace avci {

namespace {

__m128i* Row(uint16_t* out, ptrdiff_t strideBytes, int y) {
  return reinterpret_cast<__m128i*>(reinterpret_cast<uint8_t*>(out) + y * strideBytes);
}

// Four pairs of one Cb and one Cr value.
__m128i Pairs(int cb, int cr) { return _mm_set1_epi32(int32_t(uint32_t(cb) | uint32_t(cr) << 16)); }

void ChromaDcSse2(const uint16_t* top, const uint16_t* left, uint16_t* out, ptrdiff_t s, int is422,
                  unsigned flags, int bd) {
  const int rows = is422 ? 16 : 8;
  for (int yO = 0; yO < rows; yO += 4)
    for (int half = 0; half < 2; ++half) {
      const int xO = 4 * half;
      const __m128i v = Pairs(ChromaDcValue(top, left, 0, xO, yO, flags, bd),
                              ChromaDcValue(top, left, 1, xO, yO, flags, bd));
      for (int y = 0; y < 4; ++y) _mm_storeu_si128(Row(out, s, yO + y) + half, v);
    }
}

void ChromaHorizontalSse2(const uint16_t*, const uint16_t* left, uint16_t* out, ptrdiff_t s, int is422,
                          unsigned, int) {
  const int rows = is422 ? 16 : 8;
  for (int y = 0; y < rows; ++y) {
    const __m128i v = Pairs(left[2 * y], left[2 * y + 1]);
    _mm_storeu_si128(Row(out, s, y), v);
    _mm_storeu_si128(Row(out, s, y) + 1, v);
  }
}

void ChromaVerticalSse2(const uint16_t* top, const uint16_t*, uint16_t* out, ptrdiff_t s, int is422, unsigned,
                        int) {
  const int rows = is422 ? 16 : 8;
  const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top));
  const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top + 8));
  for (int y = 0; y < rows; ++y) {
    _mm_storeu_si128(Row(out, s, y), a);
    _mm_storeu_si128(Row(out, s, y) + 1, b);
  }
}

}  // namespace

void AvciDspInitIntraChromaSse2(AvciDsp* dsp) {
  dsp->intraChroma[0] = ChromaDcSse2;
  dsp->intraChroma[1] = ChromaHorizontalSse2;
  dsp->intraChroma[2] = ChromaVerticalSse2;
}

}  // namespace avci
