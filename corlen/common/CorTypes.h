// Types shared by the Corlen decoder, encoder and output kernels.
#pragma once

#include <cstddef>
#include <cstdint>

// Four-character codes are 32-bit values read big-endian: 'corf' == CorFourCC("corf").
constexpr uint32_t CorFourCC(const char (&s)[5]) {
  return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) | (uint32_t(uint8_t(s[2])) << 8) |
         uint32_t(uint8_t(s[3]));
}

// Codec types of the six profiles: the 4:2:2 family, whose frames carry 4:2:2
// chroma only, and the 4:4:4:4 family, whose frames carry 4:4:4 chroma (or
// 4:2:2 when encoded from a 4:2:2 source).
constexpr uint32_t kCorProfile422Meldo = CorFourCC("crch");
constexpr uint32_t kCorProfile422 = CorFourCC("crcn");
constexpr uint32_t kCorProfile422Varo = CorFourCC("crcs");
constexpr uint32_t kCorProfile422Kesto = CorFourCC("crco");
constexpr uint32_t kCorProfile4444 = CorFourCC("cr4h");
constexpr uint32_t kCorProfile4444Zanto = CorFourCC("cr4x");  // decode only

constexpr bool CorIs422Profile(uint32_t t) {
  return t == kCorProfile422Meldo || t == kCorProfile422 || t == kCorProfile422Varo ||
         t == kCorProfile422Kesto;
}
constexpr bool CorIs4444Profile(uint32_t t) { return t == kCorProfile4444 || t == kCorProfile4444Zanto; }
constexpr bool CorIsKnownProfile(uint32_t t) { return CorIs422Profile(t) || CorIs4444Profile(t); }

// Pixel formats at the codec's boundary. 32-bit ARGB is the numeric type 32.
constexpr uint32_t kCorPixel2vuy = CorFourCC("2vuy");
constexpr uint32_t kCorPixelYuvs = CorFourCC("yuvs");
constexpr uint32_t kCorPixelV210 = CorFourCC("v210");
constexpr uint32_t kCorPixelV216 = CorFourCC("v216");
constexpr uint32_t kCorPixelW216 = CorFourCC("w216");
constexpr uint32_t kCorPixelY408 = CorFourCC("y408");
constexpr uint32_t kCorPixelR408 = CorFourCC("r408");
constexpr uint32_t kCorPixelV408 = CorFourCC("v408");
constexpr uint32_t kCorPixelY416 = CorFourCC("y416");
constexpr uint32_t kCorPixelR4fl = CorFourCC("r4fl");
constexpr uint32_t kCorPixelB64a = CorFourCC("b64a");
constexpr uint32_t kCorPixelBGRA = CorFourCC("BGRA");
constexpr uint32_t kCorPixelARGB = 32;
constexpr uint32_t kCorPixelR10k = CorFourCC("R10k");
constexpr uint32_t kCorPixelR210 = CorFourCC("r210");
constexpr uint32_t kCorPixelN302 = CorFourCC("n302");
constexpr uint32_t kCorPixelL302 = CorFourCC("l302");

// One piece of a compressed frame. The decoder reads the chain in place and
// never changes or frees it.
struct CorDataSegment {
  const uint8_t* data = nullptr;
  uint64_t length = 0;
  const CorDataSegment* next = nullptr;
};

// Horizontal upscaler job: widens each of `rows` rows in place from srcWidth to
// dstWidth pixels (source and destination are the same rows).
struct CorUpscaleJob {
  uint8_t* srcRows;
  int32_t srcWidth;
  int64_t srcRowBytes;
  uint8_t* dstRows;
  int32_t dstWidth;
  int64_t dstRowBytes;
  int32_t rows;
};
using CorUpscaleRoutine = void (*)(const CorUpscaleJob* job);

// Destination picture of a decode, filled by the caller.
struct CorDestImage {
  uint8_t* baseAddress = nullptr;
  int64_t bytesPerRow = 0;
  uint32_t pixelFormat = 0;
  int32_t width = 0;
  int32_t height = 0;
  uint8_t callerField = 0;               // not read by the decoder
  const uint8_t* outputTable = nullptr;  // optional 4096-entry byte table (ARGB, BGRA)
  CorUpscaleRoutine upscaler = nullptr;  // optional horizontal upscaler
};
