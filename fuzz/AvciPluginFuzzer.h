// Input layout of the AVC-Intra decoder plug-in fuzz target: a 4-byte prefix
// choosing the codec type (and so the coded size), the destination format,
// how the host asks for the size, and the pieces of the sample; then the
// access unit.
#pragma once

#include <cstdint>

struct AvciPluginPrefix {
  uint8_t codec;   // index into kAvciPluginSessions
  uint8_t format;  // index into kAvciPluginFormats
  uint8_t mode;    // 0 full size, 1 half size, 2 a 4:3 wider request, 3 both, 4 an odd reduced size
  uint8_t pieces;  // the sample's bytes in 1 + pieces % 4 extents
};
static_assert(sizeof(AvciPluginPrefix) == 4, "prefix layout");

struct AvciPluginSession {
  char type[5];
  int width, height;  // of the format description
  bool interlaced;
  int chromaFormat;
};

inline constexpr AvciPluginSession kAvciPluginSessions[] = {
    {"ai5p", 960, 720, false, 1},  {"ai1p", 1280, 720, false, 2},  {"ai55", 1440, 1080, true, 1},
    {"ai15", 1920, 1080, true, 2}, {"ai44", 1280, 720, false, 3},  {"xfi8", 1280, 720, false, 2},
    {"aivx", 960, 720, false, 1},  {"ai12", 1440, 1080, false, 2},
};
inline constexpr int kAvciPluginSessionCount =
    int(sizeof(kAvciPluginSessions) / sizeof(kAvciPluginSessions[0]));

inline constexpr uint32_t kAvciPluginFormats[] = {
    uint32_t('2') << 24 | 'v' << 16 | 'u' << 8 | 'y', uint32_t('v') << 24 | '2' << 16 | '1' << 8 | '0',
    uint32_t('v') << 24 | '2' << 16 | '1' << 8 | '6', uint32_t('r') << 24 | '4' << 16 | '0' << 8 | '8',
    uint32_t('r') << 24 | '4' << 16 | 'f' << 8 | 'l', uint32_t('y') << 24 | '4' << 16 | '1' << 8 | '6',
    uint32_t('b') << 24 | '6' << 16 | '4' << 8 | 'a', 0};
inline constexpr int kAvciPluginFormatCount = int(sizeof(kAvciPluginFormats) / sizeof(kAvciPluginFormats[0]));
