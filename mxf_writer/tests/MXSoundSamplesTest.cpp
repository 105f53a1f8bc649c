/*
 * Checks how many 48 kHz sound samples belong to each video frame at the supported edit rates.
 * Rates are packed integers, and a rate without a sample count answers 0. Whole-number cases come
 * first, then the five-frame sequences of the 1001-based rates, whose sums and running positions
 * must agree with the per-frame counts. The last tests tie the list of rates to those counts and
 * fix the packing itself.
 */
#include "mxf_writer/MXSoundSamples.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

using namespace MXF;

TEST(MXSoundSamples, ConstantRates) {
  struct Case {
    uint32_t rate, samples;
  };
  // Each count is 48000 divided by the rate, so 24000/1001 gives 48000 x 1001 / 24000 = 2002, a
  // whole number that needs no sequence.
  const Case cases[] = {{kRate24, 2000},
                        {kRate25, 1920},
                        {kRate30, 1600},
                        {kRate50, 960},
                        {kRate60, 800},
                        {kRate23_98, 2002},
                        {packEditRate(48000, 1), 0},
                        {packEditRate(15, 1), 0},
                        {0, 0}};
  for (const Case& c : cases)
    for (int64_t n : {0, 1, 7, 1000})
      EXPECT_EQ(soundSamplesPerFrame(c.rate, n), c.samples) << std::hex << c.rate << " n " << n;
}

TEST(MXSoundSamples, FiveFrameSequences) {
  // 48000 x 1001 / 30000 is 1601.6, so the counts alternate between 1601 and 1602 and repeat after
  // five frames.
  const uint32_t at2997[10] = {1602, 1601, 1602, 1601, 1602, 1602, 1601, 1602, 1601, 1602};
  for (int n = 0; n < 10; ++n) EXPECT_EQ(soundSamplesPerFrame(kRate29_97, n), at2997[n]) << n;
  const uint32_t at5994[5] = {801, 801, 800, 801, 801};
  for (int n = 0; n < 10; ++n) EXPECT_EQ(soundSamplesPerFrame(kRate59_94, n), at5994[n % 5]) << n;
  EXPECT_EQ(soundSamplesPerFrame(kRate29_97, -1), 1602u);
  // Wrapping -3 around to place 2 of the sequence would give 800; the expected 801 rules that out.
  EXPECT_EQ(soundSamplesPerFrame(kRate59_94, -3), 801u);
}

TEST(MXSoundSamples, SequencesAddUpTo48kHz) {
  // Over five frames the counts sum exactly to 48000 x 5 x 1001 / rate.
  for (auto [rate, fps] : {std::pair{kRate29_97, 30000.0 / 1001}, {kRate59_94, 60000.0 / 1001}}) {
    uint64_t sum = 0;
    for (int n = 0; n < 5; ++n) sum += soundSamplesPerFrame(rate, n);
    EXPECT_EQ(double(sum), std::round(48000.0 * 5 / fps));
  }
  // Frame 1000 is a multiple of five, so this is a whole sequence far from the start and must give
  // the same 8008.
  uint64_t sum = 0;
  for (int n = 0; n < 5; ++n) sum += soundSamplesPerFrame(kRate29_97, 1000 + n);
  EXPECT_EQ(sum, 8008u);
}

TEST(MXSoundSamples, SamplesBeforeAFrame) {
  struct Case {
    uint32_t rate;
    int64_t n;
    uint64_t samples;
  };
  // Positions are whole sequences plus the frames left over: frame 12 at 59.94 is 2 x 4004 + 801 +
  // 801 = 9610. Negative frames and rates without samples give 0.
  const Case cases[] = {
      {kRate59_94, 1, 801},
      {kRate59_94, 2, 1602},
      {kRate59_94, 3, 2402},
      {kRate59_94, 4, 3203},
      {kRate59_94, 5, 4004},
      {kRate59_94, 12, 9610},
      {kRate29_97, 3, 4805},
      {kRate29_97, 4, 6406},
      {kRate29_97, 5, 8008},
      {kRate29_97, 7, 11211},
      {kRate25, 20, 38400},
      {kRate29_97, 20, 32032},
      {kRate23_98, 3, 6006},
      {kRate60, 0, 0},
      {kRate25, -4, 0},
      {packEditRate(48, 1), 9, 0},
      {kRate24, 1000000, 2000000000ull},
  };
  for (const Case& c : cases)
    EXPECT_EQ(soundSamplesToPosition(c.rate, c.n), c.samples)
        << std::hex << c.rate << " n " << std::dec << c.n;
}

// A buffer sized by this count holds any frame of a sequence, so 29.97 answers 1602 and not 1601.
TEST(MXSoundSamples, PerEditUnitUsesLargestCount) {
  EXPECT_EQ(soundSamplesPerEditUnit(kRate29_97), 1602u);
  EXPECT_EQ(soundSamplesPerEditUnit(kRate59_94), 801u);
  EXPECT_EQ(soundSamplesPerEditUnit(kRate48k), 1u);
  EXPECT_EQ(soundSamplesPerEditUnit(kRate25), 1920u);
  EXPECT_EQ(soundSamplesPerEditUnit(packEditRate(12, 1)), 0u);
}

TEST(MXSoundSamples, ListedRatesAreTheRatesWithSamplesSlowestFirst) {
  const std::vector<uint32_t> listed = soundEditRates();
  const uint32_t candidates[] = {kRate24,
                                 kRate25,
                                 kRate30,
                                 kRate50,
                                 kRate60,
                                 kRate23_98,
                                 kRate29_97,
                                 kRate59_94,
                                 kRate48k,
                                 packEditRate(48, 1),
                                 packEditRate(120, 1),
                                 packEditRate(25, 2),
                                 0};
  // Counting, not just finding, also catches a rate listed twice.
  for (uint32_t rate : candidates)
    EXPECT_EQ(std::count(listed.begin(), listed.end(), rate), soundSamplesPerFrame(rate, 0) ? 1 : 0)
        << std::hex << rate;
  for (uint32_t rate : listed) EXPECT_NE(soundSamplesPerFrame(rate, 0), 0u) << std::hex << rate;
  // Compares real speeds because packed values do not sort by speed: 30000/1001 packs to a larger
  // integer than 60/1.
  for (size_t i = 1; i < listed.size(); ++i)
    EXPECT_LT(double(editRateNumerator(listed[i - 1])) / editRateDenominator(listed[i - 1]),
              double(editRateNumerator(listed[i])) / editRateDenominator(listed[i]))
        << i;
}

TEST(MXSoundSamples, EditRatePacking) {
  // The numerator is in the upper 16 bits and the denominator in the lower: 0x7530 is 30000 and
  // 0x03e9 is 1001.
  EXPECT_EQ(kRate29_97, 0x753003e9u);
  EXPECT_EQ(editRateNumerator(kRate59_94), 60000u);
  EXPECT_EQ(editRateDenominator(kRate59_94), 1001u);
}

}  // namespace
