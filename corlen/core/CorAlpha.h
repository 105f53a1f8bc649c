// Alpha channel coding of the 4:4:4:4 profiles: run-length and difference
// coded samples behind each slice's luma and chroma data. Encoders per source
// sample type, decoders per destination sample type, and their selectors.
#pragma once

#include <cstdint>

#include "corlen/core/CorEntropy.h"

// Alpha types of the frame header.
constexpr int32_t kCorAlphaNone = 0;
constexpr int32_t kCorAlpha8 = 1;
constexpr int32_t kCorAlpha16 = 2;

// ---------------------------------------------------------------- encoding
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

// ---------------------------------------------------------------- decoding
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

// 'v408' alpha range tables: video range (16..235) to full range and back.
uint8_t CorV408AlphaToFull(uint8_t v);
uint8_t CorV408AlphaFromFull(uint8_t v);
