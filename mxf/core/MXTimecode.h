// Conversions between frame counts and packed timecodes (hours in bits 24-31,
// minutes 16-23, seconds 8-15, frames 0-7), shared by the MXF writer and the
// export plug-ins.
//
// Drop-frame labels skip frame numbers at the start of every minute that is not
// a multiple of ten: 0-1 at 30 frames a second, 0-3 at 60 (SMPTE 12M). The two
// functions are exact inverses for every valid label.
#pragma once

#include <cstdint>

namespace MXF {

uint32_t timecodeFromFrameCount(int64_t count, int16_t roundedRate, uint8_t dropFrame);
int64_t frameCountFromTimecode(uint32_t timecode, int16_t roundedRate, uint8_t dropFrame);

inline uint32_t packTimecode(uint32_t h, uint32_t m, uint32_t s, uint32_t f) {
  return (h & 0xFF) << 24 | (m & 0xFF) << 16 | (s & 0xFF) << 8 | (f & 0xFF);
}

}  // namespace MXF
