#include "avc_encoder/library/AvcTimecode.h"

namespace {

// The timecode's own frame rate for a rate code (0 for an unknown code).
uint32_t TimecodeBase(uint8_t rateCode) {
  switch (rateCode) {
    case 2:
    case 3: return 30;
    case 4: return 25;
    case 8: return 24;
    default: return 0;
  }
}

uint8_t Bcd(uint32_t value, uint8_t flags) { return uint8_t(flags | ((value / 10) << 4) | (value % 10)); }

}  // namespace

int Calc_TimeCode(const avcuTimecodeRecord* r, uint8_t out[4]) {
  out[0] = r->flags[0];
  out[1] = r->flags[1];
  out[2] = r->flags[2];
  out[3] = r->flags[3];
  const uint32_t base = TimecodeBase(r->rateCode);
  if (base == 0) return 1;
  // Pictures faster than the timecode advance it once per fps / base pictures:
  // every second picture at 50 and 60, every fourth at 100 and 120.
  const uint64_t step = r->framesPerSecond > base ? r->framesPerSecond / base : 1;
  const uint64_t count = r->startFrameCount + r->framesSinceStart / step;
  uint32_t hours, minutes, seconds, frames;
  if (r->rateCode == 3) {  // drop frame: labels ;00 and ;01 skipped in minutes not divisible by ten
    const uint32_t n = uint32_t(count % 2589408);
    hours = n / 107892;
    const uint32_t m10 = (n % 107892) / 17982, x = (n % 107892) % 17982;
    if (x < 1800) {
      minutes = 10 * m10;
      seconds = x / 30;
      frames = x % 30;
    } else {
      const uint32_t k = (x - 1800) / 1798, y = x - 1800 - 1798 * k;
      minutes = 10 * m10 + k + 1;
      seconds = y < 28 ? 0 : (y - 28) / 30 + 1;
      frames = y < 28 ? y + 2 : (y - 28) % 30;
    }
  } else {
    const uint32_t n = uint32_t(count % (uint64_t(base) * 86400));
    frames = n % base;
    const uint32_t s = n / base;
    seconds = s % 60;
    minutes = (s / 60) % 60;
    hours = s / 3600;
  }
  out[0] = Bcd(frames, r->flags[0] & 0xC0);
  out[1] = Bcd(seconds, r->flags[1] & 0x80);
  out[2] = Bcd(minutes, r->flags[2] & 0x80);
  out[3] = Bcd(hours, r->flags[3] & 0xC0);
  return 0;
}
