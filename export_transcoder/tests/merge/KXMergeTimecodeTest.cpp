// Timecodes of the merger: the packed timecode and frame-count conversions it
// shares with the MXF writer, the start of the description's timecode from
// the settings' timecodeStart or from the job ("Auto"), and the drop-frame
// and rounded-rate rules.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "export_transcoder/merge/KXExportMakeMXF.h"
#include "mxf/core/MXTimecode.h"

namespace {

constexpr int64_t kRate25 = 25 << 16 | 1;
constexpr int64_t kRate2997 = int64_t(30000) << 16 | 1001;
constexpr int64_t kRate5994 = int64_t(60000) << 16 | 1001;
constexpr int64_t kRate2398 = int64_t(24000) << 16 | 1001;

uint32_t tc(uint32_t h, uint32_t m, uint32_t s, uint32_t f) { return h << 24 | m << 16 | s << 8 | f; }

std::string text(uint32_t t) {
  char out[16];
  std::snprintf(out, sizeof out, "%02u:%02u:%02u:%02u", t >> 24, (t >> 16) & 0xff, (t >> 8) & 0xff, t & 0xff);
  return out;
}

// Drop frame skips frame numbers 0-1 (30) or 0-3 (60) at every minute not
// a multiple of ten, both ways.
TEST(KXMergeTimecode, DropFrameCases) {
  struct Case {
    int16_t rate;
    int64_t count;
    const char* label;
  };
  const Case cases[] = {
      {30, 1800, "00:01:00:02"},   {30, 1799, "00:00:59:29"}, {30, 17982, "00:10:00:00"},
      {30, 107892, "01:00:00:00"},  // 108000 nominal frames less 2 x 54
      {60, 3600, "00:01:00:04"},   {60, 3599, "00:00:59:59"}, {60, 35964, "00:10:00:00"},  // 36000 less 9 x 4
      {60, 215784, "01:00:00:00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(text(MXF::timecodeFromFrameCount(c.count, c.rate, 1)), c.label);
    uint32_t h, m, s, f;
    ASSERT_EQ(std::sscanf(c.label, "%u:%u:%u:%u", &h, &m, &s, &f), 4);
    EXPECT_EQ(MXF::frameCountFromTimecode(tc(h, m, s, f), c.rate, 1), c.count);
  }
}

TEST(KXMergeTimecode, FramesFieldAtTheRateCountsAsTheLastFrame) {
  EXPECT_EQ(MXF::frameCountFromTimecode(tc(0, 0, 1, 30), 30, 0), 59);
  EXPECT_EQ(MXF::frameCountFromTimecode(tc(0, 0, 1, 29), 30, 0), 59);
}

// Every label of 24 hours, in order, is the next frame count, and back.
TEST(KXMergeTimecode, EveryLabelOfADayRoundTrips) {
  struct Case {
    int16_t rate;
    uint8_t drop;
    int64_t frames;  // a day's frames, worked by hand
  };
  const Case cases[] = {
      {24, 0, 2073600}, {25, 0, 2160000}, {30, 0, 2592000}, {30, 1, 17982 * 144}, {60, 1, 35964 * 144}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rate) + (c.drop ? " DF" : " ND"));
    const uint32_t dropped = c.drop ? (c.rate == 60 ? 4 : 2) : 0;
    int64_t count = 0, failures = 0;
    for (uint32_t h = 0; h < 24; ++h)
      for (uint32_t m = 0; m < 60; ++m)
        for (uint32_t s = 0; s < 60; ++s)
          for (uint32_t f = 0; f < uint32_t(c.rate); ++f) {
            if (s == 0 && m % 10 != 0 && f < dropped) continue;
            const uint32_t label = tc(h, m, s, f);
            if (MXF::frameCountFromTimecode(label, c.rate, c.drop) != count ||
                MXF::timecodeFromFrameCount(count, c.rate, c.drop) != label) {
              if (++failures < 5) ADD_FAILURE() << text(label) << " against " << count;
            }
            ++count;
          }
    EXPECT_EQ(count, c.frames);
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(MXF::timecodeFromFrameCount(c.frames, c.rate, c.drop), 0u);  // hours wrap at 24
  }
}

TEST(KXMergeTimecode, RoundedRateRoundsUp) {
  EXPECT_EQ(KXRoundedRate(uint32_t(kRate25)), 25);
  EXPECT_EQ(KXRoundedRate(uint32_t(kRate2997)), 30);
  EXPECT_EQ(KXRoundedRate(uint32_t(kRate5994)), 60);
  EXPECT_EQ(KXRoundedRate(uint32_t(kRate2398)), 24);
  EXPECT_EQ(KXRoundedRate(uint32_t(25) << 16), 0);  // no denominator
}

KJSettings settingsAt(int64_t rate, const std::string& start, int32_t drop) {
  KJSettings s;
  s.videoFrameRate = rate;
  s.timecodeStart = start;
  s.timecodeDropFrame = drop;
  return s;
}

TEST(KXMergeTimecode, DropFrameOnlyAtTheNtscRates) {
  struct Case {
    int64_t rate;
    int32_t setting;
    GDDictionary attributes;
    bool drop;
  };
  const Case cases[] = {
      {kRate2997, 1, {}, true},
      {kRate2997, 0, {}, false},
      {kRate2997, -1, {}, true},  // the job says nothing: drop frame
      {kRate2997, -1, {{"isDropFrame", GDValue(false)}}, false},
      {kRate5994, -1, {{"isDropFrame", GDValue(true)}}, true},
      {kRate25, 1, {}, false},
      {kRate2398, 1, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rate) + " " + std::to_string(c.setting));
    EXPECT_EQ(KXIsDropFrame(settingsAt(c.rate, "Auto", c.setting), c.attributes), c.drop);
  }
}

TEST(KXMergeTimecode, StartFromTheSettingsText) {
  struct Case {
    const char* start;
    int64_t rate;
    int32_t drop;
    int64_t expected;
  };
  const Case cases[] = {
      // 25:61:61:40 at 25 is 01:59:59:24: (1 x 3600 + 59 x 60 + 59) x 25 + 24.
      {"25:61:61:40", kRate25, -1, 179999},
      {"10:00:00", kRate25, -1, 0},  // three parts
      {"01:00:00:00:00", kRate25, -1, 0},
      {"01:00:00:00", kRate25, -1, 90000},
      {"01:00:00:00", kRate25, 1, 90000},  // no drop frame at 25
      {"01:00:00:00", kRate2997, 1, 107892},
      {"01:00:00;00", kRate2997, 1, 107892},  // the sheet's drop-frame form
      {"01:00:00:00", kRate2997, 0, 108000},
      {"00:01:00;02", kRate2997, 1, 1800},
      {"00:00:10:00", kRate5994, 1, 600},
      // Fields of digits only: signs, spaces and empty fields give no start.
      {"-1:00:00:00", kRate25, -1, 0},
      {"+1:00:00:00", kRate25, -1, 0},
      {"01: 00:00:00", kRate25, -1, 0},
      {"01::00:00", kRate25, -1, 0},
      {"", kRate25, -1, 0},
      // A huge field saturates instead of wrapping to a small byte.
      {"00:256:00:00", kRate25, -1, 59 * 60 * 25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    EXPECT_EQ(KXStartFrameCount(settingsAt(c.rate, c.start, c.drop), {}), c.expected);
  }
}

TEST(KXMergeTimecode, AutoStartFromTheJob) {
  struct Case {
    const char* name;
    const char* start;
    int64_t rate;
    int32_t drop;
    GDDictionary attributes;
    int64_t expected;
  };
  const Case cases[] = {
      {"no frame number", "Auto", kRate25, -1, {{"rate", GDValue(25.0)}}, 0},
      {"same rate", "auto", kRate25, -1, {{"frameNumber", GDValue(90000)}, {"rate", GDValue(25.0)}}, 90000},
      // 01:00:00:00 at 25 becomes 01:00:00;00 at 29.97 drop frame.
      {"other rate",
       "AUTO",
       kRate2997,
       1,
       {{"frameNumber", GDValue(90000)}, {"rate", GDValue(25.0)}, {"isDropFrame", GDValue(false)}},
       107892},
      // The job's own drop-frame count, moved on by the segment's start offset.
      {"start offset",
       "Auto",
       kRate2997,
       -1,
       {{"frameNumber", GDValue(107892)},
        {"rate", GDValue(29.97)},
        {"isDropFrame", GDValue(true)},
        {"startOffset", GDValue(300)}},
       108192},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(KXStartFrameCount(settingsAt(c.rate, c.start, c.drop), c.attributes), c.expected);
  }
}

TEST(KXMergeTimecode, SoundSamplesFollowTheTable) {
  const uint32_t r2997 = uint32_t(kRate2997), r5994 = uint32_t(kRate5994);
  const uint32_t perFrame[5] = {1602, 1601, 1602, 1601, 1602};
  for (int f = 0; f < 10; ++f)
    EXPECT_EQ(KXExportMakeMXF::getSoundSamplesPerFrame_atFrameRate(f, r2997), perFrame[f % 5]);
  EXPECT_EQ(KXExportMakeMXF::getSoundSamplesPerFrame_atFrameRate(7, r5994), 800u);
  EXPECT_EQ(KXExportMakeMXF::getSoundSamplesPerFrame_atFrameRate(0, uint32_t(kRate25)), 1920u);
  EXPECT_EQ(KXExportMakeMXF::getSoundSamplesPerFrame_atFrameRate(0, 48u << 16 | 1), 0u);
  struct Case {
    uint32_t rate;
    int64_t n;
    uint64_t samples;
  };
  const Case cases[] = {{r5994, 1, 801},  {r5994, 2, 1602},   {r5994, 3, 2402},
                        {r5994, 4, 3203}, {r5994, 5, 4004},   {r5994, 7, 5606},
                        {r2997, 4, 6406}, {r2997, 10, 16016}, {uint32_t(kRate25), 3, 5760},
                        {r2997, 0, 0},    {r2997, -3, 0},     {48u << 16 | 1, 9, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    EXPECT_EQ(KXExportMakeMXF::getSoundSamplesToPosition_atFrameRate(c.n, c.rate), c.samples);
  }
}

}  // namespace
