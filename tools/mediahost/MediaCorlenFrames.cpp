// The Corlen codec types.
#include "tools/mediahost/MediaCorlenFrames.h"

#include <initializer_list>

bool MediaIsCorlenType(uint32_t codecType) {
  for (const char* type : {"crch", "crcn", "crcs", "crco", "cr4h", "cr4x"}) {
    const uint32_t code = uint32_t(uint8_t(type[0])) << 24 | uint32_t(uint8_t(type[1])) << 16 |
                          uint32_t(uint8_t(type[2])) << 8 | uint32_t(uint8_t(type[3]));
    if (code == codecType) return true;
  }
  return false;
}
