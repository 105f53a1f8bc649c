// Segment files of AVC-Intra frames from the worker pool: frames of the
// table's coded size one after the other behind the index, each frame read
// with its own row bytes, frames smaller than the file type refused, and a
// cancel that leaves the index zero.
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include <atomic>

#include "export_transcoder/encode/KXEncodeWorkerPool.h"
#include "export_transcoder/encode/KXFrameEncoder.h"
#include "export_transcoder/plugin/KXExportSRV.h"
#include "export_transcoder/plugin/KXExportTranscode.h"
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

// Frames with other row lengths come out as the same pictures: frames 2 and 3
// of a segment decode alike whether their rows were padded or not. (The
// bytes themselves may differ: each worker's encoder carries its adaptive
// quantisation from frame to frame, and which worker codes a frame depends
// on timing.) A frame read with the wrong row length would come out skewed.
TEST_F(AvcIntraSegmentTest, EachFrameIsReadWithItsOwnRowBytes) {
  // "KX AVC-Intra, 100 MBit/s, 720p, 50": 1280 x 720 4:2:2, 284672 bytes a frame.
  constexpr uint32_t kClass100Bytes = 284672;
  auto plugin = [] {
    auto srv = std::make_unique<KXExportSRV>();
    auto settings = std::make_shared<KJSettings>();
    settings->videoFileType = "MEFT_KX_AVC_I_100_720_50p";
    settings->videoFrameRate = 50 << 16 | 1;
    srv->setMxfSettings(settings);
    return srv;
  };
  KentrelTestJob tight(Frames(4));
  KentrelTestJob::Config padded = Frames(4);
  padded.frameShapes[2] = {1280 * 16 + 256, 720};
  padded.frameShapes[3] = {1280 * 16 + 16, 721};
  KentrelTestJob strided(padded);
  const fs::path a = dir_ / "tight.kxv", b = dir_ / "strided.kxv";
  plugin()->runVideoTranscodeFor_start_duration_toFile(tight, 0, 4, a.string());
  plugin()->runVideoTranscodeFor_start_duration_toFile(strided, 0, 4, b.string());
  const std::vector<uint8_t> fa = ReadFile(a), fb = ReadFile(b);
  const size_t dataStart = 16 + 12 * 4 + 16;
  ASSERT_EQ(fa.size(), dataStart + 4 * kClass100Bytes);
  ASSERT_EQ(fb.size(), fa.size());
  std::vector<std::vector<uint16_t>> lumaA, lumaB;
  for (size_t k = 0; k < 4; ++k) {
    lumaA.push_back(DecodeLuma(fa.data() + dataStart + k * kClass100Bytes, kClass100Bytes, 1280, 720));
    lumaB.push_back(DecodeLuma(fb.data() + dataStart + k * kClass100Bytes, kClass100Bytes, 1280, 720));
    ASSERT_EQ(lumaA[k].size(), 1280u * 720u) << k;
    ASSERT_EQ(lumaB[k].size(), 1280u * 720u) << k;
  }
  for (size_t k = 2; k < 4; ++k) {
    EXPECT_GT(Psnr10(lumaA[k], lumaB[k]), 45.0) << k;
    // The measure tells neighbouring frames apart (luma 3 steps of 219 apart).
    EXPECT_LT(Psnr10(lumaA[k], lumaB[k - 1]), 40.0) << k;
  }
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
    EXPECT_EQ(ThreadsSettledAt(threads), threads);
    EXPECT_EQ(OpenDescriptors(), descriptors);
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(srv->cacheFileHandle, nullptr);
    EXPECT_EQ(job.outstandingFrames(), 0);
  }
}

// A frame encoder that writes frames of the table's size and fails its
// call number failAt (counted over all workers) with status 7, or does not open.
class ScriptedEncoder : public KXFrameEncoder {
 public:
  ScriptedEncoder(std::atomic<int>& calls, int failAt, bool opens)
      : calls_(calls), failAt_(failAt), opens_(opens) {}
  int32_t open(std::string) override { return opens_ ? 1 : 0; }
  uint32_t codedFrameSize() override { return opens_ ? kFrameBytes : 0; }
  int32_t encodeFrame(KXFrameEncodeRecord* record) override {
    if (calls_++ == failAt_) return 7;
    std::fill(record->outputBuffer, record->outputBuffer + kFrameBytes, uint8_t(0x5A));
    record->codedBytes = kFrameBytes;
    return 0;
  }

 private:
  std::atomic<int>& calls_;
  const int failAt_;
  const bool opens_;
};

TEST_F(AvcIntraSegmentTest, EncoderFailuresAreReportedNotWrittenAsFrames) {
  struct Case {
    const char* what;
    int failAt;
    bool opens;
    const char* error;
  };
  const Case cases[] = {
      {"a frame fails", 3, true, "Compressing frame error: 7"},
      {"the encoders do not open", -1, false, "Compression Setup Error: 2"},
  };
  for (const Case& c : cases) {
    std::atomic<int> calls{0};
    KXSetPoolMaker([&](const std::string& name) {
      return std::make_unique<KXEncodeWorkerPool>(
          name, 1, [&] { return std::make_unique<ScriptedEncoder>(calls, c.failAt, c.opens); });
    });
    auto srv = Plugin();
    KentrelTestJob job(Frames(8));
    const fs::path path = dir_ / "failed.kxv";
    const size_t descriptors = OpenDescriptors(), threads = Threads();
    EXPECT_THROW(srv->runVideoTranscodeFor_start_duration_toFile(job, 0, 8, path.string()), GDException)
        << c.what;
    KXSetPoolMaker({});
    EXPECT_EQ(srv->errorMessage(), c.error) << c.what;
    EXPECT_FALSE(fs::exists(path)) << c.what;
    EXPECT_EQ(ThreadsSettledAt(threads), threads) << c.what;
    EXPECT_EQ(OpenDescriptors(), descriptors) << c.what;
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
