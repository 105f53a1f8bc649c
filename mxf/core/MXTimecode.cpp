/*
 * Converts frame counts to packed timecodes and back by integer arithmetic alone, and returns 0
 * both ways when the rate is zero or negative.
 */
#include "mxf/core/MXTimecode.h"

namespace MXF {

namespace {
// Frame numbers dropped at each minute that is not a multiple of ten.
int64_t droppedPerMinute(int64_t rate) { return rate == 60 ? 4 : 2; }
}  // namespace

uint32_t timecodeFromFrameCount(int64_t count, int16_t roundedRate, uint8_t dropFrame) {
  const int64_t rate = roundedRate;
  if (rate <= 0) return 0;
  int64_t n = count;
  if (dropFrame) {
    const int64_t d = droppedPerMinute(rate);
    const int64_t perTenMinutes = rate * 600 - 9 * d;
    const int64_t perMinute = rate * 60 - d;
    const int64_t tens = count / perTenMinutes;
    const int64_t m = count % perTenMinutes;
    n = count + 9 * d * tens;
    // After its first d frames, each further perMinute frames of the ten-minute block skip d
    // labels. At rate 30, count 1800 gives 1800 + 2 * (1798 / 1798) = 1802, which is 00:01:00
    // frame 2.
    if (m >= d) n += d * ((m - d) / perMinute);
  }
  const int64_t frames = n % rate;
  const int64_t s = n / rate;
  const int64_t seconds = s % 60;
  const int64_t minutes = (s / 60) % 60;
  const int64_t hours = ((s / 3600) % 60) % 24;
  return packTimecode(uint32_t(hours), uint32_t(minutes), uint32_t(seconds), uint32_t(frames));
}

int64_t frameCountFromTimecode(uint32_t timecode, int16_t roundedRate, uint8_t dropFrame) {
  const int64_t rate = roundedRate;
  if (rate <= 0) return 0;
  int64_t frames = timecode & 0xFF;
  // A frame field too large for the rate is clamped, so it cannot spill into the next second: 40
  // at rate 25 counts as 24.
  if (frames >= rate) frames = rate - 1;
  const int64_t hours = timecode >> 24;
  const int64_t minutes = (timecode >> 16) & 0xFF;
  const int64_t seconds = (timecode >> 8) & 0xFF;
  int64_t count = (hours * 3600 + minutes * 60 + seconds) * rate + frames;
  if (dropFrame) {
    const int64_t d = droppedPerMinute(rate);
    count = count - d * (count / (rate * 60)) + d * (count / (rate * 600));
  }
  return count;
}

}  // namespace MXF
