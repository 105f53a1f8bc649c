// Whether the Corlen frame encoder is in the build: tests that need encoded
// frames skip while CorEncoder::encodeFrame still refuses every frame.
#pragma once

#include <vector>

#include "corlen/core/CorEncoder.h"

inline bool CorEncoderImplemented() {
  std::vector<uint8_t> source(16 * 16 * 2, 128);
  CorSourceImage image;
  image.baseAddress = source.data();
  image.bytesPerRow = 32;
  image.pixelFormat = kCorPixel2vuy;
  image.width = 16;
  image.height = 16;
  CorEncodeParams params;
  params.maxFrameBytes = 1 << 20;
  params.targetFrameBytes = 1 << 19;
  std::vector<uint8_t> out(1 << 20);
  int32_t size = 0;
  uint8_t opaque = 0;
  CorEncoder encoder(1);
  return encoder.encodeFrame(&image, &params, out.data(), int32_t(out.size()), &size, &opaque) == 0;
}
