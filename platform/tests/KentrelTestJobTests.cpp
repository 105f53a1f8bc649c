// The synthetic transcoding job: frame dictionaries over exact-size buffers,
// frame shapes, tagged sound in chunks and the stall.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/transcoder_host/KentrelTestJob.h"

namespace {

// Checks a synthetic job that hands out video frames and tagged sound. Frames are fetched by index
// as dictionaries holding a raw address and stay counted as outstanding until released by the same
// index. Sound is pulled by start position through a count that carries the request in and the
// delivery out. Each test builds its own job from a Config, so no state passes between tests.
TEST(KentrelTestJob, FramesAreExactSizeBuffersThatLiveUntilReleased) {
  struct Case {
    uint32_t pixelType;
    int64_t bytesPerPixel;
  };
  const Case cases[] = {{0x32767579, 2}, {0x72343038, 4}, {0x7234666c, 16}, {32, 4}};
  for (const Case& c : cases) {
    KentrelTestJob::Config config;
    config.pixelType = c.pixelType;
    config.width = 6;
    config.height = 3;
    config.frames = 4;
    // Overrides row bytes and height for frame 2 alone. At 2 bytes per pixel its rows are 20 bytes
    // and there are 2 of them, against 12 and 3 for the other frames.
    config.frameShapes[2] = {6 * c.bytesPerPixel + 8, 2};
    KentrelTestJob job(config);
    GDDictionary frame = job.getFrame(1);
    EXPECT_EQ(frame["rowBytes"].integerValue(), 6 * c.bytesPerPixel);
    EXPECT_EQ(frame["height"].integerValue(), 3);
    EXPECT_EQ(frame["width"].integerValue(), 6);
    EXPECT_EQ(uint32_t(frame["pixelType"].integerValue()), c.pixelType);
    EXPECT_EQ(frame["dataSize"].integerValue(), 18 * c.bytesPerPixel);
    // The address travels as an integer, so the bytes must be compared before releaseFrame(1)
    // below.
    const auto* base = reinterpret_cast<const uint8_t*>(uintptr_t(frame["baseAddress"].integerValue()));
    const std::vector<uint8_t> pixels = job.framePixels(1);
    ASSERT_EQ(int64_t(pixels.size()), 18 * c.bytesPerPixel);
    EXPECT_EQ(std::memcmp(base, pixels.data(), pixels.size()), 0);
    EXPECT_NE(job.framePixels(0), pixels);

    GDDictionary odd = job.getFrame(2);
    EXPECT_EQ(odd["rowBytes"].integerValue(), 6 * c.bytesPerPixel + 8);
    EXPECT_EQ(odd["height"].integerValue(), 2);
    // The picture leaves out the 8 extra bytes of each row: 2 rows of 6 pixels are 24 bytes at 2
    // bytes per pixel, though the rows span 40.
    EXPECT_EQ(job.framePicture(2).size(), size_t(12 * c.bytesPerPixel));
    EXPECT_EQ(job.outstandingFrames(), 2);
    job.releaseFrame(1);
    job.releaseFrame(2);
    EXPECT_EQ(job.outstandingFrames(), 0);
    EXPECT_EQ(job.framesGotten(), 2);
    // With 4 frames the last valid index is 3; past the end the answer is an empty dictionary.
    EXPECT_TRUE(job.getFrame(4).empty());
  }
}

TEST(KentrelTestJob, R4flFramesHoldVideoRangeFloats) {
  KentrelTestJob::Config config;
  config.pixelType = 0x7234666c;
  KentrelTestJob job(config);
  const std::vector<uint8_t> pixels = job.framePixels(3);
  for (size_t i = 0; i + 16 <= pixels.size(); i += 16) {
    float v[4];
    std::memcpy(v, pixels.data() + i, 16);
    EXPECT_EQ(v[0], 1.0f);
    EXPECT_GE(v[1], 0.0f);
    EXPECT_LE(v[1], 1.0f);
    EXPECT_GT(v[2], 0.0f);
    EXPECT_LT(v[2], 1.0f);
  }
}

TEST(KentrelTestJob, SoundComesInTheAskedChunksUpToTheStall) {
  KentrelTestJob::Config config;
  config.channels = 3;
  config.bytesPerSample = 3;
  config.chunkPattern = {5, 7};
  config.stallAt = 20;
  KentrelTestJob job(config);
  // Goes in as the samples wanted and comes back as the samples delivered, so it is set to 100
  // again before each call.
  int64_t count = 100;
  GDData first = job.decodeAudioAtStart_count(0, &count);
  EXPECT_EQ(count, 5);
  // One sample of all 3 channels at 3 bytes each takes 9 bytes, and channel 1 therefore begins at
  // byte 3.
  EXPECT_EQ(first.size(), 5u * 9u);
  // Sample 0 of channel 1: the tag's low three bytes, little-endian.
  const uint32_t tag = KentrelTestJob::sampleTag(0, 1);
  EXPECT_EQ(first[3], uint8_t(tag));
  EXPECT_EQ(first[4], uint8_t(tag >> 8));
  EXPECT_EQ(first[5], uint8_t(tag >> 16));
  count = 100;
  GDData second = job.decodeAudioAtStart_count(5, &count);
  EXPECT_EQ(count, 7);
  EXPECT_EQ(second, job.expectedSound(5, 7));
  count = 100;
  // The third call wraps round to the pattern's first entry, 5; 16 + 5 would pass 20.
  job.decodeAudioAtStart_count(16, &count);
  EXPECT_EQ(count, 4);  // the stall at 20 cuts the chunk of 5
  count = 100;
  EXPECT_TRUE(job.decodeAudioAtStart_count(20, &count).empty());
  EXPECT_EQ(count, 0);
  ASSERT_EQ(job.audioCalls().size(), 4u);
  // The log keeps the count asked for, 100, not the 4 delivered.
  EXPECT_EQ(job.audioCalls()[2], (std::pair<int64_t, int64_t>(16, 100)));
  EXPECT_NE(KentrelTestJob::sampleTag(0, 0), KentrelTestJob::sampleTag(1, 0));
  EXPECT_NE(KentrelTestJob::sampleTag(0, 0), KentrelTestJob::sampleTag(0, 1));
}

TEST(KentrelTestJob, AttributesAndStartTimecode) {
  KentrelTestJob job({});
  EXPECT_EQ(job.decodingAttributes()["sourceFileURL"].string(), "file:///tmp/keldane-test-source.mov");
  EXPECT_EQ(job.startTimeCodeForMedia()["rate"].doubleValue(), 25.0);
  int64_t count = 10;
  KentrelTestJob::Config limited;
  limited.soundSamples = 4;
  KentrelTestJob short_(limited);
  short_.decodeAudioAtStart_count(0, &count);
  EXPECT_EQ(count, 4);
}

}  // namespace
