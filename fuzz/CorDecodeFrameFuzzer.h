// Input layout of the Corlen decoder fuzz target: a 4-byte prefix choosing the
// destination, then the frame.
#pragma once

#include <cstddef>
#include <cstdint>

#include "corlen/common/CorTypes.h"

struct CorFuzzPrefix {
  uint8_t format;  // index into the destination format list
  uint8_t mode;    // decode mode (taken modulo 13: 0 and 12 are refused)
  uint8_t slack;   // extra destination width, height and row bytes
  uint8_t pieces;  // the frame is cut into 1 + pieces % 8 pieces
};

// The destination formats the prefix's format byte chooses from.
inline constexpr uint32_t kCorFuzzFormats[] = {
    kCorPixel2vuy, kCorPixelY408, kCorPixelR408, kCorPixelV210, kCorPixelV216, kCorPixelY416,
    kCorPixelR4fl, kCorPixelBGRA, kCorPixelARGB, kCorPixelB64a, kCorPixelYuvs, kCorPixelL302,
    kCorPixelV408, kCorPixelW216, kCorPixelN302, kCorPixelR10k, kCorPixelR210};
inline constexpr size_t kCorFuzzFormatCount = sizeof(kCorFuzzFormats) / sizeof(kCorFuzzFormats[0]);

// Index of a format in that list.
inline uint8_t CorFuzzFormatIndex(uint32_t format) {
  for (size_t i = 0; i < kCorFuzzFormatCount; ++i)
    if (kCorFuzzFormats[i] == format) return uint8_t(i);
  return 0;
}
