// Input layout of the alpha decoder fuzz target: a 2-byte prefix choosing the
// alpha type, destination and slice shape, then the coded alpha data.
#pragma once

#include <cstdint>

#include "corlen/common/CorTypes.h"

struct CorAlphaFuzzPrefix {
  uint8_t typeAndFormat;  // bit 0: alpha type 1 or 2; bits 1-3: destination format index
  uint8_t shape;          // bits 0-1: slice width 1, 2, 4 or 8 macroblocks; bits 4-7: rows - 1
};

constexpr uint32_t kCorAlphaFuzzFormats[8] = {kCorPixelARGB, kCorPixelBGRA, kCorPixelR408, kCorPixelY408,
                                              kCorPixelV408, kCorPixelB64a, kCorPixelY416, kCorPixelR4fl};
