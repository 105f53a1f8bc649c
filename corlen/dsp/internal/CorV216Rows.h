// The 'w216' to 'v210' packer and the 'v216' to RGB converters as templates:
// the reference members instantiate them as they are; a vector member hands
// in the part it does faster (whole groups, runs of pixel pairs) and leaves
// the rest of each row to the plain code here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "corlen/common/CorRoundingGuard.h"
#include "corlen/dsp/internal/CorRgb.h"

namespace corrows {

// Forced inline: the AVX2 file instantiates PackV210, and no copy built with
// its flags may stand in for the reference members' own.
inline __attribute__((always_inline)) uint16_t Word(const uint8_t* row, int32_t index) {
  uint16_t w;
  std::memcpy(&w, row + 2 * size_t(index), 2);
  return w;
}

// The twelve 10-bit codes of group g of a 'w216' row (Cb0 Y0 Cr0 Y1 Cb1 Y2 Cr1
// Y3 Cb2 Y4 Cr2 Y5), black past the width; only pairs inside the width are read.
inline __attribute__((always_inline)) void GroupCodes(const uint8_t* row, int32_t width, int32_t g,
                                                      uint32_t codes[12]) {
  for (int32_t i = 0; i < 12; ++i) {
    const int32_t pair = 3 * g + i / 4, pixel = 2 * pair + (i % 4 == 3 ? 1 : 0);
    const bool luma = i % 2 == 1;
    if (pixel >= width) {
      codes[i] = luma ? 64 : 512;
    } else {
      codes[i] = Word(row, 4 * pair + i % 4) >> 6;
    }
  }
}

// Packs the whole groups at the start of a row of `width` pixels; returns how
// many it packed.
using WholeGroups = int32_t (*)(const uint8_t* in, uint8_t* out, int32_t width);
inline int32_t NoWholeGroups(const uint8_t*, uint8_t*, int32_t) { return 0; }

template <WholeGroups Vector = NoWholeGroups>
void PackV210(const uint8_t* src, int32_t srcRowBytes, uint8_t* dst, int32_t dstRowBytes, int32_t width,
              int32_t rows) {
  if (width <= 0 || rows <= 0) return;
  const int32_t groups = (width + 5) / 6;
  if (dstRowBytes < 16 * groups) return;
  for (int32_t r = 0; r < rows; ++r) {
    const uint8_t* in = src + ptrdiff_t(r) * srcRowBytes;
    uint8_t* out = dst + ptrdiff_t(r) * dstRowBytes;
    for (int32_t g = Vector(in, out, width); g < groups; ++g) {
      uint32_t c[12];
      GroupCodes(in, width, g, c);
      for (int k = 0; k < 4; ++k) {
        const uint32_t word = c[3 * k] | (c[3 * k + 1] << 10) | (c[3 * k + 2] << 20);
        const uint8_t bytes[4] = {uint8_t(word), uint8_t(word >> 8), uint8_t(word >> 16),
                                  uint8_t(word >> 24)};
        std::memcpy(out + 16 * size_t(g) + 4 * size_t(k), bytes, 4);
      }
    }
  }
}

// Converts the pixel pairs at the start of a 'v216' row of `width` pixels
// (factors of the even and odd pixels, output scale M, table or null);
// returns the pairs it converted.
template <corrgb::Format F, bool Alpha>
using VectorPairs = int32_t (*)(const uint8_t* in, const uint8_t* alphaRow, uint8_t* out, int32_t width,
                                const corrgb::Factors& even, const corrgb::Factors& odd, int32_t M,
                                const uint8_t* table);
template <corrgb::Format F, bool Alpha>
int32_t NoVectorPairs(const uint8_t*, const uint8_t*, uint8_t*, int32_t, const corrgb::Factors&,
                      const corrgb::Factors&, int32_t, const uint8_t*) {
  return 0;
}

// 'v216' rows to RGB: exactly `width` pixels a row; odd pixels take the mean of
// their pair's and the next pair's chroma (the last pair's own at the end).
template <corrgb::Format F, bool Alpha, VectorPairs<F, Alpha> Vector = NoVectorPairs<F, Alpha>>
void ConvertV216(const uint8_t* src, int32_t srcRowBytes, const uint8_t* alpha, uint32_t alphaRowBytes,
                 uint8_t* dst, int32_t dstRowBytes, int32_t width, int32_t rows, int32_t matrixCode,
                 const uint8_t* outputTable) {
  using namespace corrgb;
  if (width <= 0 || rows <= 0) return;
  CorRoundingGuard rounding;
  const uint8_t* table = (F == Format::kARGB || F == Format::kBGRA) ? outputTable : nullptr;
  const int32_t M = Scale<F>(table != nullptr);
  const Factors even = MakeFactors(matrixCode, M, 56064, 57344);
  const Factors odd = MakeFactors(matrixCode, M, 56064, 2 * 57344);
  const float L = even.luma;
  constexpr int bpp = kBytesPerPixel<F>;
  for (int32_t r = 0; r < rows; ++r) {
    const uint8_t* in = src + ptrdiff_t(r) * srcRowBytes;
    const uint8_t* alphaRow = Alpha && alpha ? alpha + size_t(r) * alphaRowBytes : nullptr;
    uint8_t* out = dst + ptrdiff_t(r) * dstRowBytes;
    int32_t p = Vector(in, alphaRow, out, width, even, odd, M, table);
    for (; 2 * p < width; ++p) {
      const int32_t left = width - 2 * p;
      const int32_t q = left >= 3 ? p + 1 : p;  // the next pair, or the last pair itself
      const float cb = float(int32_t(Word(in, 4 * p)) - 32768),
                  cr = float(int32_t(Word(in, 4 * p + 2)) - 32768);
      const float cbn = float(int32_t(Word(in, 4 * q)) - 32768),
                  crn = float(int32_t(Word(in, 4 * q + 2)) - 32768);
      const float y0 = float(int32_t(Word(in, 4 * p + 1)) - 4096),
                  y1 = float(int32_t(Word(in, 4 * p + 3)) - 4096);
      for (int k = 0; k < (left >= 2 ? 2 : 1); ++k) {
        const Factors& f = k == 0 ? even : odd;
        const float c_r = k == 0 ? cr : cr + crn, c_b = k == 0 ? cb : cb + cbn;
        const float yl = (k == 0 ? y0 : y1) * L;
        const float R = f.rCr * c_r + yl;
        const float G = (f.gCr * c_r + f.gCb * c_b) + yl;
        const float B = f.bCb * c_b + yl;
        const int32_t x = 2 * p + k;
        uint32_t a = F == Format::kB64a ? 65535 : 255;
        if (alphaRow) {
          if constexpr (F == Format::kB64a) {
            uint16_t a16;
            std::memcpy(&a16, alphaRow + 2 * size_t(x), 2);
            a = a16;
          } else {
            a = alphaRow[x];
          }
        }
        PutPixel<F>(out + bpp * size_t(x), a, Clamp(R, M), Clamp(G, M), Clamp(B, M), table);
      }
    }
  }
}

}  // namespace corrows
