// What the codec knows of each pixel format at its boundary, in one table:
// the facts that the decoder, the encoder, the kernels' selection and the
// glue read (switches that choose code per format stay where the code is).
#pragma once

#include <cstdint>

#include "corlen/common/CorTypes.h"

// The block-store family that writes a destination format.
enum class CorStoreFamily : uint8_t {
  kNone,    // no block store ('yuvs', 'v210' goes through 'w216', 'l302')
  k8Bit,    // '2vuy', 'y408', 'r408', 'v408'
  k16Bit,   // 'w216', 'v216', 'y416'
  kFloat,   // 'r4fl'
  kRgb444,  // the RGB formats, written from 4:4:4 macroblocks
};

struct CorPixelFormatInfo {
  uint32_t format;  // four-character code (32-bit ARGB is the number 32); 0 for a format outside the table
  // Bytes of one pixel as the block stores write it (0 for 'v210', whose rows
  // are groups of 6 pixels in 16 bytes).
  int32_t bytesPerPixel;
  // The smallest whole piece of a row: pixels and bytes ('2vuy' 2 and 4,
  // 'v210' 6 and 16, 'v216' 2 and 8, other formats 1 and bytesPerPixel).
  int32_t pixelsPerGroup, bytesPerGroup;
  // Bits of a component code (10 for the 10-bit formats, 32 for floats).
  int32_t componentBits;
  // Output precision B of the inverse transform when decoding into it (8, 10
  // or 13; 0 for a format the decoder does not write).
  int32_t outputPrecision;
  // The store format of the intermediate rows it is reached through, per
  // chroma format of the frame: 'w216' for 'v210', 'v216' for RGB
  // destinations of 4:2:2 frames; 0 where the stores write it directly.
  uint32_t intermediate422, intermediate444;
  // Bytes per alpha sample it holds (0: no alpha).
  int32_t alphaBytesPerSample;
  CorStoreFamily storeFamily;
  bool rgb;
  // The decoder stores it at every level pair (the reduced decode modes).
  bool reducedSizes;
  // The encoder takes it as a source; source422: it carries 4:2:2 chroma.
  bool encodeSource, source422;
  // As a source of a 4:2:2 profile: converted to 'v216' rows first (RGB), or
  // its 4:4:4 chroma low-passed first.
  bool encode422ThroughV216, encode422LowPass;
};

// The entry of a format; the all-zero entry for a format outside the table.
const CorPixelFormatInfo& CorPixelFormatOf(uint32_t format);
