// Alpha decoding choice for a frame: coded alpha type, bytes per alpha sample
// of the destination, and the decoding function (null when none applies).
#pragma once

#include <cstdint>

#include "corlen/core/CorEntropy.h"

// Decodes a slice's alpha into `buffer` (rowBytes apart, `width` samples across,
// `rows` full-resolution rows); returns 1 when every sample was fully opaque.
using CorAlphaDecodeFunction = uint8_t (*)(CorBitReader* reader, uint8_t* buffer, uint32_t rowBytes,
                                           int32_t width, int32_t rows);

struct CorAlphaDecoderInfo {
  int32_t alphaType;
  int32_t bytesPerSample;
  CorAlphaDecodeFunction decode;
};

// Bytes per alpha sample of a destination format: 1 for ARGB, 'BGRA', 'r408',
// 'y408', 'v408'; 2 for 'y416', 'b64a'; 4 for 'r4fl'; 0 otherwise.
int32_t CorAlphaBytesPerSample(uint32_t pixelFormat);

CorAlphaDecoderInfo CorSelectAlphaDecoder(int32_t alphaType, uint32_t pixelFormat, bool skipAlpha);
