// Input layout of the alpha decoder fuzz target: a 2-byte prefix choosing the
// alpha type, destination and slice shape, then the coded alpha data.
#pragma once

#include <cstdint>

struct CorAlphaFuzzPrefix {
  uint8_t typeAndFormat;  // bit 0: alpha type 1 or 2; bits 1-3: destination format index
  uint8_t shape;          // bits 0-1: slice width 1, 2, 4 or 8 macroblocks; bits 4-7: rows - 1
};

constexpr uint32_t kCorAlphaFuzzFormats[8] = {32, 0x42475241 /*BGRA*/, 0x72343038 /*r408*/, 0x79343038 /*y408*/,
                                             0x76343038 /*v408*/, 0x62363461 /*b64a*/, 0x79343136 /*y416*/,
                                             0x7234666c /*r4fl*/};
