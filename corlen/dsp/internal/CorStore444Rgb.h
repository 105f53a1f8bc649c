// The 4:4:4 RGB writers, full size only: a macroblock of 13-bit YCbCr samples
// converted in single precision to 'n302', 'R10k', 'r210', 'b64a', 32-bit ARGB
// or 'BGRA'. Every pixel has its own chroma. The members keep the uniform
// block-store argument list; the 10-bit and 'b64a' members never read the
// output table, the opaque members never read alpha.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "corlen/common/CorRoundingGuard.h"
#include "corlen/dsp/CorDsp.h"
#include "corlen/dsp/internal/CorRgb.h"
#include "corlen/dsp/internal/CorStore8Bit.h"

namespace corrgb {

// The table a writer uses (ARGB and 'BGRA' only), the output scale and the
// factors of the matrix code.
template <Format F>
struct Setup {
  const uint8_t* table;
  int32_t M;
  Factors k;
  Setup(int32_t matrixCode, const uint8_t* outputTable)
      : table(kTakesTable<F> ? outputTable : nullptr),
        M(Scale<F>(table != nullptr)),
        k(MakeFactors(matrixCode, M, 7008, 7168)) {}
};

template <Format F, bool Alpha>
inline uint32_t AlphaOf(const uint8_t* alphaRow, int x) {
  if constexpr (F == Format::kB64a) {
    if (!Alpha || !alphaRow) return 65535;
    uint16_t a;
    std::memcpy(&a, alphaRow + 2 * x, 2);
    return a;
  } else {
    return Alpha && alphaRow ? alphaRow[x] : 255u;
  }
}

template <Format F, bool Alpha>
void Store444Ref(uint8_t* dst, const int16_t* blocks, int32_t dstRowBytes, int32_t rows, const uint8_t* alpha,
                 uint32_t alphaRowBytes, int32_t matrixCode, const uint8_t* outputTable) {
  const int32_t n = std::min(rows, 16);
  if (n <= 0) return;
  CorRoundingGuard rounding;
  const Setup<F> c(matrixCode, outputTable);
  for (int32_t r = 0; r < n; ++r) {
    const cor8::RowSamples<3, 0, 0> s(blocks, r);
    const uint8_t* alphaRow = Alpha && alpha ? alpha + size_t(r) * alphaRowBytes : nullptr;
    uint8_t* out = dst + ptrdiff_t(r) * dstRowBytes;
    for (int x = 0; x < 16; ++x) {
      const float y = c.k.luma * float(int16_t(s.y(x) + 3584));
      const float cb = float(s.chroma(x, 0)), cr = float(s.chroma(x, 1));
      const float R = c.k.rCr * cr + y;
      const float G = (c.k.gCb * cb + y) + c.k.gCr * cr;
      const float B = y + c.k.bCb * cb;
      PutPixel<F>(out + kBytesPerPixel<F> * x, AlphaOf<F, Alpha>(alphaRow, x), Clamp(R, c.M), Clamp(G, c.M),
                  Clamp(B, c.M), c.table);
    }
  }
}

}  // namespace corrgb
