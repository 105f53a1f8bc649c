// The alpha encoders per source sample type and their selector.
#pragma once

#include <cstdint>

#include "corlen/common/CorAlpha.h"

// Codes one slice's alpha: rows of `width` source samples (rowBytes apart),
// each extended by `padding` copies of its last sample. Writes at most
// `capacity` bytes and returns the bytes written; *opaque = 1 when every
// sample was fully opaque.
using CorAlphaEncodeFunction = uint32_t (*)(const uint8_t* source, int64_t rowBytes, uint8_t* out,
                                            uint32_t capacity, int32_t width, int32_t padding, int32_t rows,
                                            uint32_t* opaque, int32_t sampleOffset);

struct CorAlphaEncoderInfo {
  int32_t alphaType;
  int32_t allowance;  // bytes per sample reserved for the coded data
  CorAlphaEncodeFunction encode;
  int32_t sampleOffset;  // byte of the alpha sample within a 4-byte pixel
};

void CorSelectAlphaEncoder(CorAlphaEncoderInfo* info, bool preserveAlpha, uint32_t pixelFormat);
