// Frame count and timecode conversions, and the system item time stamp.
#include <cstdint>
#include <cstring>

#include <gtest/gtest.h>

#include "mxf/core/MXObject.h"
#include "mxf/core/MXTimecode.h"

namespace {

using MXF::frameCountFromTimecode;
using MXF::packTimecode;
using MXF::timecodeFromFrameCount;

// Drop frame skips the first labels of each minute, two at 30 and four at 60, except in minutes
// divisible by ten. No frames are lost, only numbers: count 1800 at 30 is labelled 00:01:00;02.
TEST(Timecode, DropFrameLabels) {
  struct Case {
    int64_t count;
    int16_t rate;
    uint32_t label;
  };
  // Ten minutes at 30 hold 10 * 1800 - 9 * 2 = 17982 frames, and an hour holds six times that,
  // 107892. The entries sit on both sides of a minute change and on the tenth minute, where
  // nothing is dropped.
  const Case cases[] = {
      {1799, 30, packTimecode(0, 0, 59, 29)},
      {1800, 30, packTimecode(0, 1, 0, 2)},
      {3598, 30, packTimecode(0, 2, 0, 2)},
      {17982, 30, packTimecode(0, 10, 0, 0)},
      {3596, 60, packTimecode(0, 0, 59, 56)},
      {3600, 60, packTimecode(0, 1, 0, 4)},
      {35964, 60, packTimecode(0, 10, 0, 0)},
      {0, 30, packTimecode(0, 0, 0, 0)},
      // One hour of 29.97 drop frame is 107892 frames.
      {107892, 30, packTimecode(1, 0, 0, 0)},
      {215784, 60, packTimecode(1, 0, 0, 0)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(timecodeFromFrameCount(c.count, c.rate, 1), c.label) << c.count << " @" << c.rate;
    EXPECT_EQ(frameCountFromTimecode(c.label, c.rate, 1), c.count) << c.count << " @" << c.rate;
  }
}

TEST(Timecode, NonDropFrame) {
  // 90000 / 25 is 3600 seconds, so exactly one hour.
  EXPECT_EQ(timecodeFromFrameCount(90000, 25, 0), packTimecode(1, 0, 0, 0));
  EXPECT_EQ(timecodeFromFrameCount(25 * 3661 + 7, 25, 0), packTimecode(1, 1, 1, 7));
  // The count covers a full day plus five frames. Labels wrap at 24 hours, so just the five frames
  // remain.
  EXPECT_EQ(timecodeFromFrameCount(int64_t(24) * 3600 * 24 + 5, 24, 0), packTimecode(0, 0, 0, 5));
  EXPECT_EQ(frameCountFromTimecode(packTimecode(1, 1, 1, 7), 25, 0), 25 * 3661 + 7);
  // A frames field at or above the rate counts as the last frame.
  EXPECT_EQ(frameCountFromTimecode(packTimecode(0, 0, 0, 30), 30, 0), 29);
}

TEST(Timecode, EveryDropFrameLabelSurvivesTheRoundTrip) {
  for (int16_t rate : {30, 60}) {
    const uint32_t dropped = rate == 60 ? 4 : 2;
    // Counts the valid labels in order, independently of the conversion formulas, so each label
    // must map to the next number with no gap or repeat.
    int64_t expected = 0;
    for (uint32_t h = 0; h < 24; ++h) {
      for (uint32_t m = 0; m < 60; ++m) {
        for (uint32_t s = 0; s < 60; ++s) {
          for (uint32_t f = 0; f < uint32_t(rate); ++f) {
            if (s == 0 && m % 10 != 0 && f < dropped) continue;  // not a valid label
            const uint32_t label = packTimecode(h, m, s, f);
            const int64_t count = frameCountFromTimecode(label, rate, 1);
            // ASSERT stops at the first bad label. A day at 30 alone has 24 * 107892 = 2589408 of
            // them, and one wrong step would shift the rest.
            ASSERT_EQ(count, expected) << std::hex << label;
            ASSERT_EQ(timecodeFromFrameCount(count, rate, 1), label) << std::hex << label;
            ++expected;
          }
        }
      }
    }
  }
}

// A rate of 0 must give 0 in both directions instead of reaching a division.
TEST(Timecode, ZeroRateDoesNotDivide) {
  EXPECT_EQ(timecodeFromFrameCount(100, 0, 1), 0u);
  EXPECT_EQ(frameCountFromTimecode(0x01020304, 0, 0), 0);
}

TEST(TimecodeStamp, Bytes) {
  uint8_t out[17];
  EXPECT_EQ(MXF::makeTimecodeStamp(0, 25, 0, out), 17);
  // The initializer sets the first byte, and the language fills the other 16 with zero.
  const uint8_t zero[17] = {0x81};
  EXPECT_EQ(0, memcmp(out, zero, 17));

  // 01:02:03;04 drop frame at 30: BCD fields, bit 6 of the frames byte set.
  const int64_t count = frameCountFromTimecode(packTimecode(1, 2, 3, 4), 30, 1);
  MXF::makeTimecodeStamp(count, 30, 1, out);
  // The fields run from frames up to hours, the reverse of the written form. The frames byte is
  // 0x04 with bit 6 (0x40) added, giving 0x44.
  const uint8_t expected[5] = {0x81, 0x44, 0x03, 0x02, 0x01};
  EXPECT_EQ(0, memcmp(out, expected, 5));
  for (int i = 5; i < 17; ++i) EXPECT_EQ(out[i], 0);

  // This is 23:59:58:24, with high digits in each field. In BCD 58 becomes 0x58, not 0x3a, and
  // without drop frame bit 6 stays clear.
  MXF::makeTimecodeStamp(25 * (23 * 3600 + 59 * 60 + 58) + 24, 25, 0, out);
  const uint8_t late[5] = {0x81, 0x24, 0x58, 0x59, 0x23};
  EXPECT_EQ(0, memcmp(out, late, 5));
}

}  // namespace
