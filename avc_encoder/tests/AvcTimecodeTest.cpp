// Packing of the timecode records: drop-frame and plain counting, the flag
// bits, the wrap at 24 hours, and the picture rates above the timecode's own.
#include <gtest/gtest.h>

#include "avc_encoder/library/AvcTimecode.h"

namespace {

avcuTimecodeRecord Record(uint8_t rate, uint8_t fps, uint64_t start, uint64_t since = 0) {
  avcuTimecodeRecord r{};
  r.rateCode = rate;
  r.framesPerSecond = fps;
  r.startFrameCount = start;
  r.framesSinceStart = since;
  r.flags[0] = rate == 3 ? 0x40 : 0;  // drop-frame flag, as open sets it
  return r;
}

struct Case {
  uint8_t rate, fps;
  uint64_t start, since;
  uint8_t bytes[4];  // frames, seconds, minutes, hours
};

TEST(AvcTimecode, CountsPackAsBcdTimecodes) {
  const Case cases[] = {
      // Drop frame: labels ;00 and ;01 are skipped except every tenth minute.
      {3, 30, 1799, 0, {0x40 | 0x29, 0x59, 0x00, 0x00}},     // 00:00:59;29
      {3, 30, 1800, 0, {0x40 | 0x02, 0x00, 0x01, 0x00}},     // 00:01:00;02
      {3, 30, 3598, 0, {0x40 | 0x02, 0x00, 0x02, 0x00}},     // 00:02:00;02
      {3, 30, 17982, 0, {0x40 | 0x00, 0x00, 0x10, 0x00}},    // 00:10:00;00
      {3, 30, 107892, 0, {0x40, 0x00, 0x00, 0x01}},          // 01:00:00;00
      {3, 30, 2589408 + 1800, 0, {0x42, 0x00, 0x01, 0x00}},  // wraps at 24 hours
      {2, 30, 30 * 3600 + 1, 0, {0x01, 0x00, 0x00, 0x01}},   // 01:00:00:01
      {2, 30, 2592000 - 1, 0, {0x29, 0x59, 0x59, 0x23}},     // 23:59:59:29
      {4, 25, 25 * 61 + 3, 0, {0x03, 0x01, 0x01, 0x00}},     // 00:01:01:03
      {4, 25, 2160000, 0, {0x00, 0x00, 0x00, 0x00}},
      {8, 24, 24 * 36000 + 23, 0, {0x23, 0x00, 0x00, 0x10}},  // 10:00:00:23
      // The frames since the start count at the picture rate: once per picture at
      // 24, 25 and 30, every second picture at 50 and 60, every fourth at 100 and 120.
      {2, 30, 0, 7, {0x07, 0, 0, 0}},
      {3, 60, 1800, 7, {0x40 | 0x05, 0x00, 0x01, 0x00}},  // 1800 + 3
      {4, 50, 0, 9, {0x04, 0, 0, 0}},
      {4, 100, 0, 9, {0x02, 0, 0, 0}},
      {3, 120, 100, 8, {0x40 | 0x12, 0x03, 0, 0}},         // 100 + 2 = 00:00:03;12
      {4, 100, 0, 4 * 25 * 60, {0x00, 0x00, 0x01, 0x00}},  // a minute of 100 Hz pictures is a minute
  };
  for (const Case& c : cases) {
    const avcuTimecodeRecord r = Record(c.rate, c.fps, c.start, c.since);
    uint8_t out[4];
    ASSERT_EQ(Calc_TimeCode(&r, out), 0);
    for (int i = 0; i < 4; ++i)
      EXPECT_EQ(out[i], c.bytes[i]) << "rate " << int(c.rate) << " fps " << int(c.fps) << " start " << c.start
                                    << " since " << c.since << " byte " << i;
  }
}

TEST(AvcTimecode, FlagBitsAboveTheDigits) {
  avcuTimecodeRecord r = Record(2, 30, 30 * 3600 * 23 + 30 * 59 + 29);  // 23:00:59:29
  r.flags[0] = 0xFF;
  r.flags[1] = 0xFF;
  r.flags[2] = 0xFF;
  r.flags[3] = 0xFF;
  uint8_t out[4];
  ASSERT_EQ(Calc_TimeCode(&r, out), 0);
  EXPECT_EQ(out[0], 0xC0 | 0x29);  // frames byte keeps bits 7 and 6
  EXPECT_EQ(out[1], 0x80 | 0x59);  // seconds: bit 7
  EXPECT_EQ(out[2], 0x80 | 0x00);  // minutes: bit 7
  EXPECT_EQ(out[3], 0xC0 | 0x23);  // hours: bits 7 and 6
}

TEST(AvcTimecode, OtherRateCodesGiveOnlyTheFlags) {
  for (uint8_t rate : {0, 1, 5, 6, 7, 9, 255}) {
    avcuTimecodeRecord r = Record(rate, 30, 1234);
    r.flags[0] = 0x11, r.flags[1] = 0x22, r.flags[2] = 0x33, r.flags[3] = 0x44;
    uint8_t out[4] = {9, 9, 9, 9};
    EXPECT_EQ(Calc_TimeCode(&r, out), 1) << int(rate);
    EXPECT_EQ(out[0], 0x11);
    EXPECT_EQ(out[1], 0x22);
    EXPECT_EQ(out[2], 0x33);
    EXPECT_EQ(out[3], 0x44);
  }
}

}  // namespace
