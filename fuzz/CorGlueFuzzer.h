// Input layout of the fuzz targets of the Corlen plug-ins and components: a
// 12-byte prefix choosing the codec type, the pixel format, the size and the
// way the host asks, then the frame (decoding) or the pixels (encoding).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "corlen/common/CorTypes.h"

struct CorGluePrefix {
  uint8_t codec;    // index into kCorGlueCodecs
  uint8_t format;   // index into kCorGlueFormats
  uint8_t mode;     // decoding: how the host asks for a field or a size; encoding: the field order
  uint8_t upscale;  // decoding: 0 none, 1 a 4:3 wider request, 2 a 3:2 wider one
  uint16_t width;   // the session's size, taken modulo 512 (0: the frame header's)
  uint16_t height;
  uint8_t pieces;    // the sample's bytes in 1 + pieces % 4 extents
  uint8_t accuracy;  // decompressor accuracy / 4
  uint8_t spare[2];
};
static_assert(sizeof(CorGluePrefix) == 12, "prefix layout");

inline constexpr uint32_t kCorGlueCodecs[] = {CorFourCC("crch"), CorFourCC("crcn"), CorFourCC("crcs"),
                                              CorFourCC("crco"), CorFourCC("cr4h"), CorFourCC("cr4x")};

inline constexpr uint32_t kCorGlueFormats[] = {kCorPixel2vuy, kCorPixelYuvs, kCorPixelV210, kCorPixelV216,
                                               kCorPixelY408, kCorPixelR408, kCorPixelV408, kCorPixelY416,
                                               kCorPixelR4fl, kCorPixelB64a, kCorPixelBGRA, kCorPixelARGB,
                                               kCorPixelN302, kCorPixelR10k, kCorPixelR210, kCorPixelL302};

template <class T, size_t N>
constexpr const T& CorGluePick(const T (&list)[N], size_t index) {
  return list[index % N];
}

// Splits the input into its prefix and the rest; false when it is too short.
inline bool CorGlueSplit(const uint8_t*& data, size_t& size, CorGluePrefix* prefix) {
  if (size < sizeof(CorGluePrefix)) return false;
  std::memcpy(prefix, data, sizeof(CorGluePrefix));
  data += sizeof(CorGluePrefix);
  size -= sizeof(CorGluePrefix);
  return true;
}

inline int32_t CorGlueDimension(uint16_t v, int32_t fallback) { return v % 512 == 0 ? fallback : v % 512; }
