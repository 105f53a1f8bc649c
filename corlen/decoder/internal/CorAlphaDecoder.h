// The alpha decoders per destination sample type and their selector.
#pragma once

#include <cstdint>

#include "corlen/common/CorAlpha.h"
#include "corlen/decoder/internal/CorCoefficientDecoder.h"

// Decodes a slice's alpha into `buffer` (rowBytes apart, `width` samples across,
// `rows` full-resolution rows); returns 1 when every sample was fully opaque.
using CorAlphaDecodeFunction = uint8_t (*)(CorBitReader* reader, uint8_t* buffer, uint32_t rowBytes,
                                           int32_t width, int32_t rows);

struct CorAlphaDecoderInfo {
  int32_t alphaType;
  int32_t bytesPerSample;
  CorAlphaDecodeFunction decode;
};

CorAlphaDecoderInfo CorSelectAlphaDecoder(int32_t alphaType, uint32_t pixelFormat, bool skipAlpha);
