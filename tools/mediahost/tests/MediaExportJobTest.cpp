// The job mediahost export hands the transcoder plug-in, and what it reads of
// the plug-in's file-type rows, checked on small generated files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "export_transcoder/settings/KXFileTypeTable.h"
#include "mxf_wrap/MWFileTypeInfo.h"
#include "mxf_wrap/MWWrapJob.h"
#include "mxf_wrap/testing/MWEssenceSamples.h"
#include "mxf_writer/MXSoundSamples.h"
#include "mxf_writer/MXWriterTables.h"
#include "tools/mediahost/MediaExportJob.h"
#include "tools/mediahost/MediaExportSettings.h"
#include "tools/mediahost/MediaFailure.h"

namespace {

// Checks what mediahost export gives the transcoder plug-in and what it reads from the plug-in's
// table. The job tests write small raw and WAV files into a directory of their own, open a
// MediaExportSource on them, build MediaExportJob objects over that source and compare the frames,
// sound and attributes served with values computed from the same generators that made the files.
// Expected failures are turned into their message text by FailureOf. The settings tests need no
// files: they walk the built-in file-type rows and compare the readings with the MXF writer's
// rates and with a table of cases.
constexpr uint32_t k2vuy = 0x32767579;  // '2vuy'

class MediaExportJobTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps apart two runs of the same test at one time, and the test name keeps
    // apart the tests within a run, so none sees another's files.
    dir_ = std::filesystem::temp_directory_path() /
           ("mediahost-export-job-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  // googletest calls this after a failed ASSERT too, so the directory goes whatever the outcome.
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  void write(const std::string& name, const std::vector<uint8_t>& bytes) const {
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before a source opens it. An empty vector leaves an empty file, which the empty.raw
    // case needs.
    std::ofstream(path(name), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }

  // A WAV of `frames` sample frames (a ramp per channel, wavSample()).
  MXWrap::Testing::WavShape writeWav(const std::string& name, uint32_t channels, uint32_t bits,
                                     uint64_t frames) const {
    // What is not set here, such as the sample rate, keeps the shape's default. Callers keep the
    // returned shape to ask wavSample() for the bytes they should find.
    MXWrap::Testing::WavShape shape;
    shape.channels = channels;
    shape.bits = bits;
    shape.frames = frames;
    write(name, MXWrap::Testing::makeWav(shape));
    return shape;
  }

  std::filesystem::path dir_;
};

// clipSamples counts from the start of the clip, not from firstSample: 130 with a first sample of
// 10 leaves the job 120 samples.
MediaExportSoundFormat SoundFormat(uint32_t channels, uint32_t bits, int64_t clipSamples,
                                   int64_t firstSample) {
  MediaExportSoundFormat format;
  format.channels = channels;
  format.bits = bits;
  format.clipSamples = clipSamples;
  format.firstSample = firstSample;
  return format;
}

// Frames of 8x2 '2vuy' pixels (16 row bytes), byte b of frame f = f * 32 + b.
std::vector<uint8_t> RawFrames(int frames) {
  std::vector<uint8_t> raw;
  // Values wrap at 256, so frames 0 to 7 differ from each other in every byte while frame 8 would
  // repeat frame 0. Tests that tell frames apart by content must stay below that.
  for (int f = 0; f < frames; ++f)
    for (int b = 0; b < 32; ++b) raw.push_back(uint8_t(f * 32 + b));
  return raw;
}

// Gives "" when nothing fails; a find() in it returns npos, so the EXPECT_NE checks then fail as
// they should. Exceptions of other types pass through and fail the test.
std::string FailureOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const MediaFailure& failure) {
    return failure.message;
  }
  return "";
}

TEST_F(MediaExportJobTest, FramesAreWindowedExactSizeBuffers) {
  write("clip.raw", RawFrames(5));
  MediaExportSource source(path("clip.raw"), k2vuy, 8, 2, 16);
  ASSERT_EQ(source.frameCount(), 5);
  // The job of a segment from frame 2: its frame 0 is the file's frame 2.
  MediaExportJob job(source, 2, 3, {}, {});
  for (int64_t n = 0; n < 3; ++n) {
    const GDDictionary frame = job.getFrame(n);
    ASSERT_FALSE(frame.empty()) << n;
    EXPECT_EQ(frame.at("rowBytes").integerValue(), 16);
    EXPECT_EQ(frame.at("width").integerValue(), 8);
    EXPECT_EQ(frame.at("height").integerValue(), 2);
    EXPECT_EQ(uint32_t(frame.at("pixelType").integerValue()), k2vuy);
    EXPECT_EQ(frame.at("dataSize").integerValue(), 32);
    // The dictionary carries the address as an integer. The pixels are read while the frame is
    // still held, before releaseFrame.
    const auto* pixels = reinterpret_cast<const uint8_t*>(uintptr_t(frame.at("baseAddress").integerValue()));
    // The 2 is the job's first frame: its frame 1 is the file's frame 3, whose bytes run from 96
    // to 127.
    for (int b = 0; b < 32; ++b) ASSERT_EQ(pixels[b], uint8_t((n + 2) * 32 + b)) << n << " " << b;
  }
  EXPECT_EQ(job.framesHeld(), 3u);
  for (int64_t n = 0; n < 3; ++n) job.releaseFrame(n);
  EXPECT_EQ(job.framesHeld(), 0u);
  // Outside the window: no frame.
  EXPECT_TRUE(job.getFrame(3).empty());
  // Frame -1 would be the file's frame 1, which exists, so this shows that the job's window sets
  // the limit and not the file.
  EXPECT_TRUE(job.getFrame(-1).empty());
  EXPECT_EQ(job.framesHeld(), 0u);
}

TEST_F(MediaExportJobTest, RefusesFilesThatAreNoFrames) {
  std::vector<uint8_t> raw = RawFrames(2);
  // Leaves 63 of 64 bytes, one whole frame and a cut one.
  raw.pop_back();
  write("cut.raw", raw);
  write("empty.raw", {});
  EXPECT_NE(FailureOf([&] {
              MediaExportSource(path("cut.raw"), k2vuy, 8, 2, 16);
            }).find("63 bytes are no whole number of frames of 32 bytes"),
            std::string::npos);
  // Zero bytes are a whole number of frames too, so an empty file needs a refusal of its own.
  EXPECT_NE(FailureOf([&] { MediaExportSource(path("empty.raw"), k2vuy, 8, 2, 16); }).find("holds no frame"),
            std::string::npos);
  EXPECT_NE(FailureOf([&] { MediaExportSource(path("missing.raw"), k2vuy, 8, 2, 16); }).find("cannot open"),
            std::string::npos);
  // On POSIX systems a directory can be opened for reading, so a failed open alone would not catch
  // it.
  EXPECT_NE(FailureOf([&] { MediaExportSource(dir_.string(), k2vuy, 8, 2, 16); }).find("directory"),
            std::string::npos);
}

// The job's sound: the WAV's samples from the job's first sample on, silence
// past the WAV's end up to the clip's length, then nothing.
TEST_F(MediaExportJobTest, SoundIsTheWavsThenSilenceUpToTheClip) {
  write("clip.raw", RawFrames(1));
  const MXWrap::Testing::WavShape shape = writeWav("s.wav", 3, 24, 100);
  MediaExportSource source(path("clip.raw"), k2vuy, 8, 2, 16);
  source.openSound(path("s.wav"));
  ASSERT_TRUE(source.sound());
  EXPECT_EQ(source.sound()->channels, 3u);
  EXPECT_EQ(source.sound()->bits, 24u);
  EXPECT_EQ(source.sound()->frames, 100u);
  // The job begins at clip sample 10, so its own samples run from 0 to 119, and the 100-frame WAV
  // gives out at job sample 90.
  MediaExportJob job(source, 0, 1, SoundFormat(3, 24, 130, 10), {});
  // Goes in as the number wanted and comes back as the number delivered. Job sample 5 is clip
  // sample 15, and 130 - 15 leaves 115 of the 200.
  int64_t count = 200;
  const GDData sound = job.decodeAudioAtStart_count(5, &count);
  ASSERT_EQ(count, 115);  // clip samples 15..129
  ASSERT_EQ(sound.size(), 115u * 9);
  for (int64_t i = 0; i < count; ++i) {
    for (uint32_t c = 0; c < 3; ++c) {
      uint8_t expected[3] = {0, 0, 0};
      // The zeros stand unless the WAV reaches this far: i up to 84 compares sound, i from 85 on
      // compares silence.
      if (15 + i < 100) MXWrap::Testing::wavSample(shape, uint64_t(15 + i), c, expected);
      ASSERT_EQ(0, std::memcmp(&sound[size_t(i) * 9 + c * 3], expected, 3)) << i << " " << c;
    }
  }
  count = 10;
  // Job sample 120 is clip sample 130, the first one past the clip.
  EXPECT_TRUE(job.decodeAudioAtStart_count(120, &count).empty());
  EXPECT_EQ(count, 0);
  count = 10;
  // This would be clip sample 9, which the WAV holds, but it lies before the job's start and must
  // not be delivered.
  EXPECT_TRUE(job.decodeAudioAtStart_count(-1, &count).empty());
  EXPECT_EQ(count, 0);
}

// Another layout than the WAV's: each sample at the size asked for (16-bit
// samples shifted up into 24 bits), channels beyond the WAV's silent.
TEST_F(MediaExportJobTest, SoundInAnotherLayout) {
  write("clip.raw", RawFrames(1));
  const MXWrap::Testing::WavShape shape = writeWav("s.wav", 2, 16, 8);
  MediaExportSource source(path("clip.raw"), k2vuy, 8, 2, 16);
  source.openSound(path("s.wav"));
  MediaExportJob job(source, 0, 1, SoundFormat(4, 24, 8, 0), {});
  int64_t count = 8;
  const GDData sound = job.decodeAudioAtStart_count(0, &count);
  ASSERT_EQ(count, 8);
  ASSERT_EQ(sound.size(), 8u * 12);
  for (uint64_t f = 0; f < 8; ++f) {
    for (uint32_t c = 0; c < 4; ++c) {
      uint8_t in[2] = {0, 0};
      if (c < 2) MXWrap::Testing::wavSample(shape, f, c, in);
      const uint8_t* out = &sound[f * 12 + c * 3];
      // Samples are little-endian, so the shift by 8 bits shows as a zero byte in front: 0x1234,
      // stored as 34 12, becomes 00 34 12. For channels 2 and 3 `in` stays zero, and the same
      // three checks ask for silence.
      EXPECT_EQ(out[0], 0) << f << " " << c;
      EXPECT_EQ(out[1], in[0]) << f << " " << c;
      EXPECT_EQ(out[2], in[1]) << f << " " << c;
    }
  }
}

TEST_F(MediaExportJobTest, RefusesSoundItCannotDeliver) {
  write("clip.raw", RawFrames(1));
  MediaExportSource source(path("clip.raw"), k2vuy, 8, 2, 16);
  MXWrap::Testing::WavShape shape;
  shape.rate = 44100;
  write("44k.wav", MXWrap::Testing::makeWav(shape));
  // Put back before the sample size changes, so that each file has a single reason to be refused.
  shape.rate = 48000;
  shape.bits = 32;
  write("32.wav", MXWrap::Testing::makeWav(shape));
  write("junk.wav", std::vector<uint8_t>(40, 0x33));
  // A data chunk that claims one sample frame more than the file holds.
  shape.bits = 16;
  std::vector<uint8_t> claims = MXWrap::Testing::makeWav(shape);
  const uint32_t claimed = uint32_t(shape.frames + 1) * 4;
  // Overwrites the data chunk's size, which a WAV with a plain 44-byte header holds in bytes 40 to
  // 43, low byte first.
  for (int i = 0; i < 4; ++i) claims[40 + size_t(i)] = uint8_t(claimed >> (8 * i));
  write("claims.wav", claims);
  // The whole message is compared because the offset matters: the file's size is the position of
  // the first byte that is not there.
  EXPECT_EQ(FailureOf([&] { source.openSound(path("claims.wav")); }),
            path("claims.wav") + ": byte " + std::to_string(claims.size()) +
                ": WAV file ends inside the data chunk");
  EXPECT_NE(FailureOf([&] { source.openSound(path("44k.wav")); }).find("44100 Hz"), std::string::npos);
  EXPECT_NE(FailureOf([&] { source.openSound(path("32.wav")); }).find("32-bit samples"), std::string::npos);
  EXPECT_NE(FailureOf([&] { source.openSound(path("junk.wav")); }).find("junk.wav: byte 0: not a WAV file"),
            std::string::npos);
  // None of the four failed attempts may leave the source claiming sound.
  EXPECT_FALSE(source.sound());
}

TEST_F(MediaExportJobTest, AttributesNameTheSourceAndItsStart) {
  // A space and a percent sign both have to be escaped in a URL, as %20 and %25.
  write("a b%.raw", RawFrames(1));
  MediaExportSource source(path("a b%.raw"), k2vuy, 8, 2, 16);
  MediaExportJob::StartTimecode start;
  start.frameNumber = 107892;
  start.rate = 30000.0 / 1001;
  start.dropFrame = true;
  MediaExportJob job(source, 0, 1, {}, start);
  const std::string url = job.decodingAttributes()["sourceFileURL"].string();
  EXPECT_EQ(url.rfind("file:///", 0), 0u) << url;
  EXPECT_NE(url.find("/a%20b%25.raw"), std::string::npos) << url;
  const GDDictionary tc = job.startTimeCodeForMedia();
  EXPECT_EQ(tc.at("frameNumber").integerValue(), 107892);
  EXPECT_DOUBLE_EQ(tc.at("rate").doubleValue(), 30000.0 / 1001);
  EXPECT_TRUE(tc.at("isDropFrame").boolValue());
  // "Auto": the source has no time code of its own.
  MediaExportJob untimed(source, 0, 1, {}, {});
  // The key has to be absent and not 0, since frame 0 is itself a possible start.
  EXPECT_EQ(untimed.startTimeCodeForMedia().count("frameNumber"), 0u);
}

// The rate each file-type name stands for is one the MXF writer takes for
// the row's file type (rows whose file type the writer lacks, or takes at any
// rate, are skipped); every row has one.
TEST(MediaExportSettings, RowRatesAreTheWritersEditRates) {
  const MXF::MXWriterTables tables = MXF::MXWriterTables::makeWriterTables();
  const std::vector<MXWrap::MWFileTypeInfo> types = MXWrap::listFileTypes(tables);
  size_t checked = 0;
  for (const KXFileTypeRow& row : KXFileTypeTable::builtIn().rows()) {
    const std::optional<uint32_t> rate = MediaExportRowRate(row);
    ASSERT_TRUE(rate) << row.name;
    for (const MXWrap::MWFileTypeInfo& t : types) {
      if (t.fileType != uint32_t(row.fileType) || t.editRates.empty()) continue;
      EXPECT_NE(std::find(t.editRates.begin(), t.editRates.end(), *rate), t.editRates.end())
          << row.name << " " << MXWrap::editRateText(*rate);
      ++checked;
    }
  }
  // Without this the test would also pass if no row matched a writer's type and nothing had been
  // compared.
  EXPECT_GT(checked, 40u);
}

TEST(MediaExportSettings, RowReadings) {
  const KXFileTypeTable& table = KXFileTypeTable::builtIn();
  struct Case {
    const char* name;
    uint32_t rate;
    const char* format;
    const char* field;
    double pixelAspect;  // of the source attributes for the row's raster and aperture
  };
  // Rates count frames, not fields: 5994i and 2997i both expect 29.97, and 5994p expects 59.94.
  // Line count does not settle field order: at 625 lines the D10 and 422 rows are tff, the DV25
  // row bff.
  const Case cases[] = {
      {"MEFT_KX_AVC_I_100_1080_5994i", MXF::kRate29_97, "1080i", "tff", 1.0},
      {"MEFT_KX_AVC_I_50_720_5994p", MXF::kRate59_94, "720p", "progressive", 1.0},
      {"MEFT_KX_AVC_I_100_1080_50i", MXF::kRate25, "1080i", "tff", 1.0},
      {"MEFT_KX_AVC_I_200_1080_2398p", MXF::kRate23_98, "1080p", "progressive", 1.0},
      {"MEFT_D10_50Mbps_625_50i", MXF::kRate25, "SD", "tff", 0.9375},
      {"MEFT_D10_30Mbps_525_5994i", MXF::kRate29_97, "SD", "bff", 1.125},
      {"MEFT_KX_DV25_625_25i", MXF::kRate25, "SD", "bff", 0.9375},
      {"MEFT_KX_XDCAM_HD_1080_25i_12GOP", MXF::kRate25, "1080i", "tff", 1.0},
      {"MEFT_KX_422_625_25i_8", MXF::kRate25, "SD", "tff", 0.9375},
      {"MEFT_KX_HDV_1080_2997i", MXF::kRate29_97, "1080i", "tff", 0.75},
      {"MEFT_KX_DVCPRO_HD_720_5994p", MXF::kRate59_94, "720p", "progressive", 0.75},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const KXFileTypeRow* row = table.find(c.name);
    // Ends the whole test before the null pointer is used below, so the cases after a missing row
    // do not run.
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(MediaExportRowRate(*row), c.rate);
    EXPECT_EQ(MediaExportRowFormat(*row), c.format);
    EXPECT_EQ(MediaExportRowField(*row), c.field);
    // Rate and field come from the case and not from the readings just checked, so a wrong reading
    // fails at its own check without upsetting these.
    const GDDictionary a =
        MediaExportSourceAttributes(c.rate, row->width, row->hight, c.field, MediaExportRowAperture(*row));
    EXPECT_DOUBLE_EQ(a.at("pixel-aspect").doubleValue(), c.pixelAspect);
    EXPECT_EQ(a.at("height").integerValue(), row->hight);
    // Progressive, tff and bff are expected as 1, 2 and 3. The std::string makes == compare the
    // text; two const char* would compare addresses.
    EXPECT_EQ(a.at("field-order").integerValue(), std::string(c.field) == "progressive" ? 1
                                                  : std::string(c.field) == "tff"       ? 2
                                                                                        : 3);
    // The cast applies before the division, which in integers would turn 30000/1001 into 29.
    EXPECT_DOUBLE_EQ(a.at("frame-rate").doubleValue(),
                     double(MXF::editRateNumerator(c.rate)) / MXF::editRateDenominator(c.rate));
  }
  // Both forms of a codec value: 0x6D783570 has four printable bytes and is shown as characters,
  // high byte first, while 66 is shown as a number.
  EXPECT_EQ(MediaExportCodecText(0x6D783570), "'mx5p'");
  EXPECT_EQ(MediaExportCodecText(66), "66");
}

}  // namespace
