/*
 * Builds both 'v408' alpha range tables once during static initialization and answers the alpha
 * lookups from them and from the pixel format table.
 */
#include "corlen/common/CorAlpha.h"

#include <cmath>

#include "corlen/common/CorPixelFormat.h"

namespace {

CorV408AlphaRange MakeRange() {
  CorV408AlphaRange r;
  for (int v = 0; v < 256; ++v) {
    // Rounds to nearest, then clamps codes outside 16..235: 126 gives 128, 10 gives 0.
    const double full = std::floor((v - 16) * 255.0 / 219.0 + 0.5);
    r.toFull[v] = uint8_t(full < 0 ? 0 : full > 255 ? 255 : full);
    r.fromFull[v] = uint8_t(std::floor(v * 219.0 / 255.0 + 0.5) + 16);
  }
  return r;
}

}  // namespace

const CorV408AlphaRange kCorV408AlphaRange = MakeRange();

uint8_t CorV408AlphaToFull(uint8_t v) { return kCorV408AlphaRange.toFull[v]; }
uint8_t CorV408AlphaFromFull(uint8_t v) { return kCorV408AlphaRange.fromFull[v]; }

int32_t CorAlphaBytesPerSample(uint32_t format) { return CorPixelFormatOf(format).alphaBytesPerSample; }
