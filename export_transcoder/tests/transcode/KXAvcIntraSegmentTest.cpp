// Segment files of AVC-Intra frames from the worker pool: frames of the
// table's coded size one after the other behind the index, each frame read
// with its own row bytes, frames smaller than the file type refused, and a
// cancel that leaves the index zero.
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "export_transcoder/plugin/KXExportSRV.h"
#include "export_transcoder/tests/transcode/KXTranscodeTestSupport.h"
#include "platform/transcoder_host/KentrelTestJob.h"

// The full build only: the reduced one refuses these calls.
#if !KELDANE_REDUCED_64BIT
namespace {

using namespace KXTranscodeTesting;

// "KX AVC-Intra, 50 MBit/s, 720p, 50": 1280 x 720 from 'r4fl', 140800 bytes a
// frame with its parameter-set block.
constexpr const char* kClass50 = "MEFT_KX_AVC_I_50_720_50p";
constexpr uint32_t kFrameBytes = 140800;
constexpr uint32_t kR4fl = 0x7234666c;

class AvcIntraSegmentTest : public ::testing::Test {
 protected:
  static std::unique_ptr<KXExportSRV> Plugin() {
    auto srv = std::make_unique<KXExportSRV>();
    auto settings = std::make_shared<KJSettings>();
    settings->videoFileType = kClass50;
    settings->videoFrameRate = 50 << 16 | 1;
    srv->setMxfSettings(settings);
    return srv;
  }
  static KentrelTestJob::Config Frames(int64_t frames) {
    KentrelTestJob::Config config;
    config.pixelType = kR4fl;
    config.width = 1280;
    config.height = 720;
    config.frames = frames;
    return config;
  }

  TestFolder dir_;
};

TEST_F(AvcIntraSegmentTest, FramesOfTheTableSizeFollowTheIndexInOrder) {
  auto srv = Plugin();
  KentrelTestJob job(Frames(12));
  const fs::path path = dir_ / "avc.kxv";
  srv->runVideoTranscodeFor_start_duration_toFile(job, 0, 12, path.string());
  EXPECT_EQ(srv->errorMessage(), "");
  const std::vector<uint8_t> file = ReadFile(path);
  // 16 + 12 x 12 + 16 = 176 bytes before the first frame.
  ASSERT_EQ(file.size(), 176u + 12u * kFrameBytes);
  EXPECT_EQ(BigEndian(file, 4, 4), 12u);
  EXPECT_EQ(BigEndian(file, 12, 4), 12u);
  for (size_t k = 0; k < 12; ++k) {
    EXPECT_EQ(BigEndian(file, 16 + 12 * k, 8), 176u + k * kFrameBytes) << k;
    EXPECT_EQ(BigEndian(file, 24 + 12 * k, 4), kFrameBytes) << k;
  }
  // Frames differ from each other (frame k's coded bytes come from frame k).
  EXPECT_FALSE(std::equal(file.begin() + 176 + 600, file.begin() + 176 + kFrameBytes,
                          file.begin() + 176 + kFrameBytes + 600));
  // Progress every tenth frame: 10 x 80 / 12.
  EXPECT_DOUBLE_EQ(srv->percentDone(), 10.0 * 80.0 / 12.0);
  EXPECT_EQ(job.outstandingFrames(), 0);
  EXPECT_EQ(srv->cacheFileHandle, nullptr);
}

TEST_F(AvcIntraSegmentTest, FramesWithLongerRowsOrMoreRowsAreCoded) {
  KentrelTestJob::Config padded = Frames(4);
  padded.frameShapes[2] = {1280 * 16 + 256, 720};
  padded.frameShapes[3] = {1280 * 16 + 16, 721};
  KentrelTestJob strided(padded);
  const fs::path path = dir_ / "strided.kxv";
  auto srv = Plugin();
  srv->runVideoTranscodeFor_start_duration_toFile(strided, 0, 4, path.string());
  EXPECT_EQ(srv->errorMessage(), "");
  const std::vector<uint8_t> file = ReadFile(path);
  ASSERT_EQ(file.size(), 16u + 48u + 16u + 4u * kFrameBytes);
  for (size_t k = 0; k < 4; ++k) EXPECT_EQ(BigEndian(file, 24 + 12 * k, 4), kFrameBytes) << k;
  EXPECT_EQ(strided.outstandingFrames(), 0);
}

// The same pictures should give the same coded frames whatever their row
// lengths. Disabled: the AVC-Intra encoder's output for frames 2 and 3 of a
// segment differs from run to run (also between two runs of the same tight
// frames), so the comparison cannot tell the row handling apart yet.
TEST_F(AvcIntraSegmentTest, DISABLED_EachFrameIsReadWithItsOwnRowBytes) {
  KentrelTestJob tight(Frames(4));
  KentrelTestJob::Config padded = Frames(4);
  padded.frameShapes[2] = {1280 * 16 + 256, 720};
  padded.frameShapes[3] = {1280 * 16 + 16, 721};
  KentrelTestJob strided(padded);
  const fs::path a = dir_ / "tight.kxv", b = dir_ / "strided.kxv";
  Plugin()->runVideoTranscodeFor_start_duration_toFile(tight, 0, 4, a.string());
  Plugin()->runVideoTranscodeFor_start_duration_toFile(strided, 0, 4, b.string());
  EXPECT_EQ(ReadFile(a), ReadFile(b));
}

TEST_F(AvcIntraSegmentTest, FramesSmallerThanTheFileTypeAreRefused) {
  struct Case {
    KentrelTestJob::FrameShape shape;
  };
  const Case cases[] = {{{1280 * 16, 719}}, {{1280 * 16 - 16, 720}}};
  for (const Case& c : cases) {
    auto srv = Plugin();
    KentrelTestJob::Config config = Frames(6);
    config.frameShapes[4] = c.shape;
    KentrelTestJob job(config);
    const fs::path path = dir_ / "small.kxv";
    const size_t descriptors = OpenDescriptors(), threads = Threads();
    EXPECT_THROW(srv->runVideoTranscodeFor_start_duration_toFile(job, 0, 6, path.string()), GDException);
    EXPECT_EQ(srv->errorMessage(), "Compressing frame error: -6681");
    // The pool's workers are joined and the segment file closed.
    EXPECT_EQ(Threads(), threads);
    EXPECT_EQ(OpenDescriptors(), descriptors);
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(srv->cacheFileHandle, nullptr);
    EXPECT_EQ(job.outstandingFrames(), 0);
  }
}

TEST_F(AvcIntraSegmentTest, CancelLeavesTheIndexZero) {
  auto srv = Plugin();
  KentrelTestJob job(Frames(40));
  job.onGetFrame = [&](int64_t n) {
    if (n == 3) srv->cancelForPause(true);
  };
  const fs::path path = dir_ / "cancelled.kxv";
  srv->runVideoTranscodeFor_start_duration_toFile(job, 0, 40, path.string());
  const std::vector<uint8_t> file = ReadFile(path);
  // The cancel is seen at the tenth written frame.
  const size_t dataStart = 16 + 12 * 40 + 16;
  ASSERT_EQ(file.size(), dataStart + 10u * kFrameBytes);
  EXPECT_EQ(std::vector<uint8_t>(file.begin() + 16, file.begin() + dataStart),
            std::vector<uint8_t>(dataStart - 16, 0));
  EXPECT_EQ(srv->cacheFileHandle, nullptr);
  EXPECT_EQ(job.outstandingFrames(), 0);
}

}  // namespace
#endif
