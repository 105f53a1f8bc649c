// Alpha channel of the 4:4:4:4 profiles: run-length and difference coded
// samples behind each slice's luma and chroma data. What the encoder and the
// decoder share: the alpha types, the bytes per sample of a pixel format and
// the 'v408' alpha range tables.
#pragma once

#include <cstdint>

// Alpha types of the frame header.
constexpr int32_t kCorAlphaNone = 0;
constexpr int32_t kCorAlpha8 = 1;
constexpr int32_t kCorAlpha16 = 2;

// Bytes per alpha sample of a destination format: 1 for ARGB, 'BGRA', 'r408',
// 'y408', 'v408'; 2 for 'y416', 'b64a'; 4 for 'r4fl'; 0 otherwise.
int32_t CorAlphaBytesPerSample(uint32_t pixelFormat);

// 'v408' alpha range tables: video range (16..235) to full range and back.
struct CorV408AlphaRange {
  uint8_t toFull[256];
  uint8_t fromFull[256];
};
extern const CorV408AlphaRange kCorV408AlphaRange;
uint8_t CorV408AlphaToFull(uint8_t v);
uint8_t CorV408AlphaFromFull(uint8_t v);
