#include "corlen/core/CorAlpha.h"

#include "corlen/core/CorTypes.h"

int32_t CorAlphaBytesPerSample(uint32_t format) {
  switch (format) {
    case kCorPixelARGB:
    case kCorPixelBGRA:
    case kCorPixelR408:
    case kCorPixelY408:
    case kCorPixelV408:
      return 1;
    case kCorPixelY416:
    case kCorPixelB64a:
      return 2;
    case kCorPixelR4fl:
      return 4;
    default:
      return 0;
  }
}

CorAlphaDecoderInfo CorSelectAlphaDecoder(int32_t alphaType, uint32_t pixelFormat, bool skipAlpha) {
  CorAlphaDecoderInfo info{alphaType, CorAlphaBytesPerSample(pixelFormat), nullptr};
  // The alpha decoders arrive with the alpha coder; until then alpha is not
  // decoded and the opaque store members are used.
  (void)skipAlpha;
  return info;
}
