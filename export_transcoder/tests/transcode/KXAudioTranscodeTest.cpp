// Sound transcode: samples per frame, the audio buffer file, tagged sound
// delivered in short and odd chunks, and the endings that must be errors.
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "export_transcoder/plugin/KXExportSRV.h"
#include "export_transcoder/tests/transcode/KXTranscodeTestSupport.h"
#include "platform/transcoder_host/KentrelTestJob.h"

namespace {

using namespace KXTranscodeTesting;

// Transcodes sound from a test job and compares the resulting buffer file with the samples the job
// is known to deliver. Frame rates are passed as numerator times 65536 plus denominator, and sound
// runs at 48000 samples a second, so a frame at 30000/1001 lasts 1601.6 samples and real frames
// alternate between 1601 and 1602. Each test pairs a plugin, which holds the settings, with a job,
// which supplies the sound; the two must agree on the layout wherever samples are compared.
// Afterwards the tests read the file, the messages and the file handle the plugin leaves behind.
// The last test stores single frames in memory instead.
constexpr int64_t Packed(int64_t n, int64_t d) { return n * 65536 + d; }

class AudioTranscodeTest : public ::testing::Test {
 protected:
  // A principal object with settings of the rate and sound layout.
  std::unique_ptr<KXExportSRV> Plugin(int64_t rate, int32_t channels, int32_t bits) {
    auto srv = std::make_unique<KXExportSRV>();
    auto settings = std::make_shared<KJSettings>();
    // Only these three settings are given. The file type keeps its default, which is what limits
    // the channels to eight.
    settings->videoFrameRate = rate;
    settings->audioChannels = channels;
    settings->audioResolution = bits;
    srv->setMxfSettings(settings);
    return srv;
  }
  KentrelTestJob::Config Sound(int32_t channels, int32_t bits) {
    KentrelTestJob::Config config;
    config.channels = channels;
    // Whole-number division: 20 bits would give 2 bytes and 12 bits 1. Those sizes are refused
    // before decoding, so the job's layout does not matter there.
    config.bytesPerSample = bits / 8;
    return config;
  }

  TestFolder dir_;
};

TEST_F(AudioTranscodeTest, SamplesPerFrameAndBeforeAFrame) {
  const uint32_t r5994 = uint32_t(Packed(60000, 1001));
  // Positions are rounded from the exact product, not summed from rounded frames. At 800.8 samples
  // a frame, 3 frames give 2402.4 and so 2402, where three times 801 would give 2403.
  const uint64_t before[] = {0, 801, 1602, 2402, 3203, 4004};
  for (int n = 0; n <= 5; ++n)
    EXPECT_EQ(KXExportSRV::_getSoundSamplesToPosition_atFrameRate(n, r5994), before[n]);
  // Frame 7 runs from 5606 (5605.6 rounded) to 6406 (6406.4 rounded), which is 800 samples.
  EXPECT_EQ(KXExportSRV::_getSoundSamplesPerFrame_atFrameRate(7, r5994), 800u);
  // The five counts add up to 8008, exactly five times 1601.6, so the pattern repeats from there.
  const uint32_t at2997[] = {1602, 1601, 1602, 1601, 1602};
  for (int f = 0; f < 5; ++f)
    EXPECT_EQ(KXExportSRV::_getSoundSamplesPerFrame_atFrameRate(f, uint32_t(Packed(30000, 1001))), at2997[f]);
  // A rate of 48 would divide evenly into 1000 samples a frame, yet it is unsupported and answers
  // zero.
  EXPECT_EQ(KXExportSRV::_getSoundSamplesPerFrame_atFrameRate(3, uint32_t(Packed(48, 1))), 0u);
  EXPECT_EQ(KXExportSRV::_getSoundSamplesToPosition_atFrameRate(9, uint32_t(Packed(48, 1))), 0u);
}

TEST_F(AudioTranscodeTest, AudioFileHeaderCarriesDurationAndPackSizeThenTheSoundOfEveryFrame) {
  struct Case {
    int64_t rate;
    int32_t channels, bits, duration;
    uint32_t packSize;    // samples of frame 0 x channels x bits / 8
    uint64_t soundBytes;  // samples before frame duration x channels x bits / 8
  };
  // In the second row frame 0 has 1602 samples of 2 x 3 bytes, 9612 in all, and four frames end at
  // sample 6406 (6406.4 rounded).
  const Case cases[] = {
      {Packed(25, 1), 8, 16, 3, 30720, 3 * 1920 * 16},
      {Packed(30000, 1001), 2, 24, 4, 9612, 6406 * 6},
      {Packed(60000, 1001), 1, 16, 5, 1602, 4004 * 2},
  };
  for (const Case& c : cases) {
    auto srv = Plugin(c.rate, c.channels, c.bits);
    KentrelTestJob job(Sound(c.channels, c.bits));
    const fs::path path = dir_ / "sound.kxa";
    srv->runAudioTranscodeFor_start_duration_toFile(job, 40, c.duration, path.string());
    const std::vector<uint8_t> file = ReadFile(path);
    // The assertion stops the test on a wrong size, because the reads below index into the file
    // without checking its length.
    ASSERT_EQ(file.size(), 16 + c.soundBytes) << c.rate;
    EXPECT_EQ(std::vector<uint8_t>(file.begin(), file.begin() + 4), (std::vector<uint8_t>{0, 0, 0, 1}));
    EXPECT_EQ(BigEndian(file, 4, 4), uint32_t(c.duration));
    EXPECT_EQ(BigEndian(file, 8, 4), c.packSize);
    EXPECT_EQ(BigEndian(file, 12, 4), 0u);
    // Decoding starts at sample 0 whatever the start frame.
    const GDData expected = job.expectedSound(0, int64_t(c.soundBytes / (c.channels * c.bits / 8)));
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), file.begin() + 16));
    EXPECT_EQ(srv->percentDone(), 100.0);
    EXPECT_EQ(srv->statusMessage(), "Encoding done");
    EXPECT_EQ(srv->cacheFileHandle, nullptr);
    // The start frame shows up only here, as the start offset of the timecode.
    EXPECT_EQ(srv->timecodeAttributes()["startOffset"].integerValue(), 40);
  }
}

TEST_F(AudioTranscodeTest, ShortAndOddChunksYieldExactlyTheTaggedSamplesInOrder) {
  // Chunk sizes in samples, chosen around the 1601 or 1602 of one frame: far below it, equal to
  // it, one above it, and several frames at once.
  const std::vector<std::vector<int64_t>> patterns = {{1, 7, 333, 1601, 5}, {1602}, {1603, 2}, {4999}};
  for (const auto& pattern : patterns) {
    auto srv = Plugin(Packed(30000, 1001), 2, 24);
    KentrelTestJob::Config config = Sound(2, 24);
    config.chunkPattern = pattern;
    KentrelTestJob job(config);
    const fs::path path = dir_ / "odd.kxa";
    srv->runAudioTranscodeFor_start_duration_toFile(job, 0, 7, path.string());
    const std::vector<uint8_t> file = ReadFile(path);
    // 7 frames at 29.97: 8008 + 1602 + 1601 samples of 6 bytes.
    const GDData expected = job.expectedSound(0, 11211);
    ASSERT_EQ(file.size(), 16 + expected.size()) << pattern.size();
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), file.begin() + 16)) << pattern[0];
    // No decode call starts beyond the job's sound or asks past its end.
    for (const auto& [start, asked] : job.audioCalls()) EXPECT_LE(start + asked, 11211);
  }
}

TEST_F(AudioTranscodeTest, UnsupportedRateAndStalledDecoderEndWithAnErrorAndNoFile) {
  struct Case {
    int64_t rate;
    // The sample at which the decoder stops delivering, or -1 for a decoder that does not stall.
    // With 50 frames of 1920 samples the sound is 96000 long, so 40000 stalls partway through.
    int64_t stallAt;
    int32_t bits;
    const char* error;
    // The default lets rows that are not about channels leave this out.
    int32_t channels = 2;
  };
  // A sample size the element cannot hold, or a channel count the merge
  // refuses, is refused before anything is decoded, not blamed on the decoder.
  const Case cases[] = {
      {Packed(48, 1), -1, 16, "Audio transcode failed: unsupported frame rate"},
      {Packed(25, 1), 0, 16, "Audio transcode failed: the decoder delivered no samples"},
      {Packed(25, 1), 40000, 16, "Audio transcode failed: the decoder delivered no samples"},
      {Packed(25, 1), -1, 20, "Unsupported audio resolution: 20"},
      {Packed(25, 1), -1, 12, "Unsupported audio resolution: 12"},
      {Packed(25, 1), -1, 16, "Unsupported audio channel count: 65", 65},
      {Packed(25, 1), -1, 16, "Unsupported audio channel count: 70000", 70000},
      {Packed(25, 1), -1, 16, "Unsupported audio channel count: 2147483647", 2147483647},
      {Packed(25, 1), -1, 16, "Unsupported audio channel count: -1", -1},
      // The default file type is a D-10 one, whose element carries eight.
      {Packed(25, 1), -1, 16, "Unsupported audio channel count for D-10: 9 (at most 8)", 9},
  };
  for (const Case& c : cases) {
    auto srv = Plugin(c.rate, c.channels, c.bits);
    // The job stays at two channels whatever the row says, so the odd counts reach the plugin
    // through its settings alone.
    KentrelTestJob::Config config = Sound(2, c.bits);
    config.stallAt = c.stallAt;
    KentrelTestJob job(config);
    const fs::path path = dir_ / "stall.kxa";
    // Caught by hand rather than with EXPECT_THROW, because the name and reason of the exception
    // are checked too.
    try {
      srv->runAudioTranscodeFor_start_duration_toFile(job, 0, 50, path.string());
      ADD_FAILURE() << "no error for " << c.error;
    } catch (const GDException& e) {
      EXPECT_EQ(e.name(), kGDGenericException);
      EXPECT_EQ(e.reason(), c.error);
    }
    EXPECT_EQ(srv->errorMessage(), c.error);
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(srv->cacheFileHandle, nullptr);
    EXPECT_NE(srv->statusMessage(), "Encoding done");
  }
}

TEST_F(AudioTranscodeTest, CancelEndsAfterTheCurrentChunk) {
  auto srv = Plugin(Packed(25, 1), 2, 16);
  KentrelTestJob job(Sound(2, 16));
  // The cancel arrives from inside the first decode call, and the chunk being decoded is still
  // written whole.
  job.onDecodeAudio = [&](int64_t) { srv->cancelForPause(false); };
  const fs::path path = dir_ / "cancel.kxa";
  srv->runAudioTranscodeFor_start_duration_toFile(job, 0, 100, path.string());
  // One chunk of 20 frames: 38400 samples of 4 bytes.
  EXPECT_EQ(fs::file_size(path), 16u + 38400u * 4u);
  EXPECT_EQ(job.audioCalls().size(), 1u);
}

TEST_F(AudioTranscodeTest, NoChannelsWritesTheHeaderOnly) {
  // Zero channels is a valid setting, unlike -1: the transcode succeeds without asking the decoder
  // for anything.
  auto srv = Plugin(Packed(25, 1), 0, 16);
  KentrelTestJob job(Sound(2, 16));
  const fs::path path = dir_ / "silent.kxa";
  srv->runAudioTranscodeFor_start_duration_toFile(job, 0, 10, path.string());
  EXPECT_EQ(fs::file_size(path), 16u);
  EXPECT_TRUE(job.audioCalls().empty());
}

TEST_F(AudioTranscodeTest, UncreatableFileIsReported) {
  auto srv = Plugin(Packed(25, 1), 2, 16);
  KentrelTestJob job(Sound(2, 16));
  // The parent folders do not exist, so creating the file fails.
  EXPECT_THROW(
      srv->runAudioTranscodeFor_start_duration_toFile(job, 0, 10, (dir_ / "no/such/dir/a.kxa").string()),
      GDException);
  EXPECT_EQ(srv->errorMessage(), "Creating audio only buffer file failed");
  EXPECT_EQ(srv->cacheFileHandle, nullptr);
}

TEST_F(AudioTranscodeTest, SingleFrameReadsStoreExactlyTheFramesSoundAndPadAShortEnd) {
  auto srv = Plugin(Packed(30000, 1001), 2, 24);
  KentrelTestJob::Config config = Sound(2, 24);
  config.chunkPattern = {500, 77};
  config.soundSamples = 4805 + 1000;  // frame 3 (from 4805, 1601 samples) runs dry after 1000
  KentrelTestJob job(config);
  srv->readAudioOnlyOneFrame_numFrames_editRate_decoder_audioBytesPerSample(
      1, 10, uint32_t(Packed(30000, 1001)), job, 6);
  // Checked before the lookup below, since operator[] would itself add an empty entry for a
  // missing frame.
  ASSERT_EQ(srv->audioForFrames.count(1), 1u);
  // Frame 1 covers samples 1602 to 3202. It has to be gathered from chunks of at most 500 samples,
  // with nothing beyond its 1601 kept.
  EXPECT_EQ(srv->audioForFrames[1], job.expectedSound(1602, 1601));
  srv->readAudioOnlyOneFrame_numFrames_editRate_decoder_audioBytesPerSample(
      3, 10, uint32_t(Packed(30000, 1001)), job, 6);
  GDData expected = job.expectedSound(4805, 1000);
  // The 1000 samples fill 6000 of the 9606 bytes, and the remaining 3606 must be zero.
  expected.resize(1601 * 6, 0);
  EXPECT_EQ(srv->audioForFrames[3], expected);
  // Nothing left to decode for frame 4: an error, not a silent frame.
  EXPECT_THROW(srv->readAudioOnlyOneFrame_numFrames_editRate_decoder_audioBytesPerSample(
                   4, 10, uint32_t(Packed(30000, 1001)), job, 6),
               GDException);
  // Frame 4 begins at sample 6406, past the 5805 samples the job holds.
  EXPECT_EQ(srv->errorMessage(), "Audio transcode failed: the decoder delivered no samples");
  EXPECT_EQ(srv->audioForFrames.count(4), 0u);

  // The unused reader: at most the one frame, and only below the frame count.
  struct Case {
    int64_t frame, frames;
    bool stored;
  };
  // Frame numbers count from zero, so with 2 frames the last is 1 and frame 2 is already outside.
  const Case cases[] = {{2, 5, true}, {2, 2, false}, {3, 1, false}};
  for (const Case& c : cases) {
    // Emptied for each row, because the size check below counts every stored frame.
    srv->audioForFrames.clear();
    srv->readAudio_numFrames_editRate_decoder_audioBytesPerSample(c.frame, c.frames,
                                                                  uint32_t(Packed(30000, 1001)), job, 6);
    EXPECT_EQ(srv->audioForFrames.size(), c.stored ? 1u : 0u) << c.frame << " " << c.frames;
    if (c.stored) {
      // Frame 2 ends at sample 4805, inside the job's 5805, so no padding is involved.
      EXPECT_EQ(srv->audioForFrames[c.frame], job.expectedSound(3203, 1602));
    }
  }
}

}  // namespace
