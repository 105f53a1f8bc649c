// Segment files through compression sessions: the header and the zero index
// area, index entries against the bytes written, each frame's own rows, the
// session's errors, cancel, and cleanup on every failure.
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "export_transcoder/plugin/KXExportSRV.h"
#include "export_transcoder/tests/transcode/KXTranscodeTestSupport.h"
#include "platform/halvern/HalvernCompressionSession.h"
#include "platform/transcoder_host/KentrelTestJob.h"

// The full build only: the reduced one refuses these calls.
#if !KELDANE_REDUCED_64BIT
namespace {

using namespace KXTranscodeTesting;

// "KX D-10 (S 386M), 50 MBit/s, 625/25i": codec 'mx5p', 720 x 576, '2vuy'.
constexpr const char* kD10 = "MEFT_D10_50Mbps_625_50i";
// The fake compressor must be registered under the codec of the file type above; otherwise the
// call ends with "Missing Codec".
constexpr OSType kMx5p = SVFourCC("mx5p");

// One 12-byte index record: 8 bytes of position, counted from the start of the file, then 4 bytes
// of size.
struct IndexEntry {
  uint64_t position;
  uint32_t size;
};

// Records start after the 16-byte header, so record i lies at 16 + 12 i; record 99 starts at 1204
// and ends at 1216. The file must hold at least 16 + 12 x frames bytes, since the reads do not
// check the length.
std::vector<IndexEntry> ReadIndex(const std::vector<uint8_t>& file, size_t frames) {
  std::vector<IndexEntry> index;
  for (size_t i = 0; i < frames; ++i)
    index.push_back({BigEndian(file, 16 + 12 * i, 8), uint32_t(BigEndian(file, 24 + 12 * i, 4))});
  return index;
}

// One plugin serves all runs of a test, so the table tests also show that it works again after an
// earlier run or failure. TearDown runs while the plugin still exists: a session has to be
// released by the transcode call, not by the plugin's destruction.
class SegmentTranscodeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    live_ = TRQCompressionSessionGetCounts().live;
    srv_ = std::make_unique<KXExportSRV>();
    auto settings = std::make_shared<KJSettings>();
    settings->videoFileType = kD10;
    srv_->setMxfSettings(settings);
  }
  void TearDown() override {
    TRQUnregisterFakeCompressor(kMx5p);
    EXPECT_EQ(TRQCompressionSessionGetCounts().live, live_) << "a session was left alive";
  }
  static KentrelTestJob::Config D10Frames(int64_t frames) {
    KentrelTestJob::Config config;
    config.width = 720;
    config.height = 576;
    config.frames = frames;
    return config;
  }
  static TRQFakeCompressor Checksum() {
    TRQFakeCompressor compressor;
    compressor.output = TRQFakeCompressor::kChecksum;
    return compressor;
  }
  // Runs the segment call; the error text, or empty when it succeeded.
  std::string Run(KentrelTestJob& job, int32_t duration, const fs::path& path) {
    // A thrown error must match the plugin's own message, which is checked here so that each test
    // needs to compare only the returned text.
    try {
      srv_->runVideoTranscodeFor_start_duration_toFile(job, 0, duration, path.string());
      return {};
    } catch (const GDException& e) {
      EXPECT_EQ(srv_->errorMessage(), e.reason());
      return e.reason();
    }
  }

  TestFolder dir_;
  int64_t live_ = 0;
  std::unique_ptr<KXExportSRV> srv_;
};

TEST_F(SegmentTranscodeTest, NoFramesGiveTheHeaderAndSixteenZeroBytes) {
  TRQRegisterFakeCompressor(kMx5p, Checksum());
  KentrelTestJob job(D10Frames(0));
  const fs::path path = dir_ / "empty.kxv";
  ASSERT_EQ(Run(job, 0, path), "");
  // 16 bytes of header and the 16 zero bytes that follow the index, with no records between them.
  // Only byte 3 is set: it is the low byte of the big-endian 1 that opens the header, and both
  // frame counts are 0.
  std::vector<uint8_t> expected(32, 0);
  expected[3] = 1;
  EXPECT_EQ(ReadFile(path), expected);
  EXPECT_EQ(srv_->cacheFileHandle, nullptr);
}

// The index follows the order in which pictures are delivered, not display order. The test
// therefore checks positions and sizes strictly, and the frame numbers as a complete set.
TEST_F(SegmentTranscodeTest, EveryIndexEntryMatchesTheBytesWritten) {
  struct Case {
    const char* what;
    bool thread;
    uint32_t reorderGroup;
  };
  const Case cases[] = {
      {"in order", false, 0}, {"on a thread", true, 0}, {"long-GOP order on a thread", true, 3}};
  for (const Case& c : cases) {
    TRQFakeCompressor compressor = Checksum();
    compressor.deliverOnThread = c.thread;
    compressor.reorderGroup = c.reorderGroup;
    TRQRegisterFakeCompressor(kMx5p, compressor);
    KentrelTestJob job(D10Frames(100));
    const fs::path path = dir_ / "hundred.kxv";
    ASSERT_EQ(Run(job, 100, path), "") << c.what;
    const std::vector<uint8_t> file = ReadFile(path);
    // Header {1, 100, 0, 100}, 100 index records, 16 zero bytes, then 12 bytes a frame.
    ASSERT_EQ(file.size(), 1232u + 100u * 12u) << c.what;
    EXPECT_EQ(BigEndian(file, 0, 4), 1u);
    EXPECT_EQ(BigEndian(file, 4, 4), 100u);
    EXPECT_EQ(BigEndian(file, 8, 4), 0u);
    EXPECT_EQ(BigEndian(file, 12, 4), 100u);
    // The zero bytes between index and pictures: 16 + 100 x 12 = 1216 is where the index ends, and
    // 16 more give 1232, the first picture's position.
    EXPECT_EQ(std::vector<uint8_t>(file.begin() + 1216, file.begin() + 1232), std::vector<uint8_t>(16, 0));
    const std::vector<IndexEntry> index = ReadIndex(file, 100);
    EXPECT_EQ(index[0].position, 1232u) << c.what;
    std::vector<bool> seen(100, false);
    for (size_t k = 0; k < 100; ++k) {
      // Pictures follow each other without gaps, whatever thread wrote them.
      EXPECT_EQ(index[k].position, 1232u + 12u * k);
      EXPECT_EQ(index[k].size, 12u);
      // The checksum record at the entry names the frame it was made from.
      const uint64_t frame = BigEndian(file, index[k].position, 8);
      // Must stop the test on a bad value, because the number is used as an index into seen on the
      // next line.
      ASSERT_LT(frame, 100u);
      seen[frame] = true;
      // In long-GOP order the first record belongs to frame 2, then come frames 0 and 1. The first
      // group is enough to show that the reordering took place.
      if (c.reorderGroup == 3 && k < 3) {
        EXPECT_EQ(frame, (std::vector<uint64_t>{2, 0, 1})[k]);
      }
    }
    // With 100 records and 100 different frames marked, no frame is missing and none is stored
    // twice.
    EXPECT_EQ(std::count(seen.begin(), seen.end(), true), 100) << c.what;
    EXPECT_EQ(job.outstandingFrames(), 0);
    // Video only over the compression session: the last frame reports 99 x 100 / 100.
    EXPECT_DOUBLE_EQ(srv_->percentDone(), 99.0);
  }
  // Describes the session of the last case, made with the same file type and job as the others.
  const TRQCompressionSessionDescription session = TRQCompressionSessionDescribeLast();
  EXPECT_EQ(session.codecType, kMx5p);
  EXPECT_EQ(session.width, 720);
  EXPECT_EQ(session.height, 576);
  EXPECT_EQ(session.timeScale, 600);
  EXPECT_TRUE(session.allowFrameTimeChanges);
  EXPECT_TRUE(session.durationsNeeded);
  EXPECT_EQ(session.quality, 1024);
}

TEST_F(SegmentTranscodeTest, EachFrameIsCopiedWithItsOwnRowBytes) {
  // A compressor with default settings passes the picture through, so the file can be compared
  // with the source pixels.
  TRQRegisterFakeCompressor(kMx5p, {});
  KentrelTestJob::Config config = D10Frames(3);
  // A row has 720 x 2 = 1440 bytes of picture and here 64 of padding, which must not reach the
  // file.
  config.rowBytes = 1440 + 64;
  // Frame 1 has rows 1472 bytes apart where its neighbours have 1504. With the stride of frame 0,
  // its second row would be read 32 bytes too late.
  config.frameShapes[1] = {1440 + 32, 600};  // another stride, and more rows than the file type
  KentrelTestJob job(config);
  const fs::path path = dir_ / "copy.kxv";
  ASSERT_EQ(Run(job, 3, path), "");
  const std::vector<uint8_t> file = ReadFile(path);
  const std::vector<IndexEntry> index = ReadIndex(file, 3);
  for (int64_t i = 0; i < 3; ++i) {
    std::vector<uint8_t> picture = job.framePicture(i);
    // Cuts frame 1 from 600 rows to 576, that is from 864000 to 829440 bytes; the other frames
    // have this size already.
    picture.resize(1440 * 576);  // the file type's 576 rows
    ASSERT_EQ(index[i].size, picture.size());
    EXPECT_TRUE(std::equal(picture.begin(), picture.end(), file.begin() + index[i].position)) << i;
  }
}

TEST_F(SegmentTranscodeTest, FailuresAreReportedAndLeaveNoFileNoSessionNoFrame) {
  struct Case {
    const char* what;
    bool registerCompressor;
    TRQFakeCompressor compressor;
    int64_t shortFrame;    // a frame with fewer rows than the file type
    int64_t missingFrame;  // a frame the job cannot give
    const char* error;
    // Width in the upper 16 bits and height in the lower: 0x40003 is 4:3. The last row's 0x100000
    // is 16 with height 0 and appears in the message as 1048576.
    int32_t aperture = 0x40003;
  };
  TRQFakeCompressor failEncode = Checksum();
  failEncode.failAtFrame = 4;
  failEncode.failStatus = -8969;
  // Copied after failEncode is filled in, so it fails at the same frame with the same status. Only
  // the way differs: the error arrives with the delivery, on the session's thread, and must still
  // give the same message.
  TRQFakeCompressor failDelivery = failEncode;
  failDelivery.failInDelivery = true;
  failDelivery.deliverOnThread = true;
  TRQFakeCompressor failComplete = Checksum();
  failComplete.completeStatus = -8966;
  const Case cases[] = {
      {"no compressor", false, {}, -1, -1, "Missing Codec"},
      {"encode fails", true, failEncode, -1, -1, "Compressing frame error: -8969"},
      {"delivery fails", true, failDelivery, -1, -1, "Compressing frame error: -8969"},
      {"completion fails", true, failComplete, -1, -1,
       "Complete compression session failed with error: -8966"},
      {"short frame", true, Checksum(), 2, -1, "Compressing frame error: -6681"},
      {"missing frame", true, Checksum(), -1, 3, "Compressing frame error: -6661"},
      // An aperture the file's aspect ratio cannot carry: refused before a
      // frame is encoded, as the merge refuses it.
      {"no aperture", true, Checksum(), -1, -1, "Unsupported aperture: 0", 0},
      {"aperture without height", true, Checksum(), -1, -1, "Unsupported aperture: 1048576", 0x100000},
  };
  for (const Case& c : cases) {
    if (c.registerCompressor) {
      TRQRegisterFakeCompressor(kMx5p, c.compressor);
    } else {
      // Needed because a registration stays in place until it is removed or replaced.
      TRQUnregisterFakeCompressor(kMx5p);
    }
    // Works on a copy of the current settings, which keeps the file type from SetUp. The aperture
    // is written in every row, so a bad one does not carry over into the next.
    auto settings = std::make_shared<KJSettings>(*srv_->mxfSettings());
    settings->videoAperture = c.aperture;
    srv_->setMxfSettings(settings);
    KentrelTestJob::Config config = D10Frames(8);
    // 575 rows are one fewer than the file type's 576. Extra rows are cut, as the row test shows,
    // but missing ones are an error.
    if (c.shortFrame >= 0) config.frameShapes[c.shortFrame] = {1440, 575};
    if (c.missingFrame >= 0) config.missingFrames.insert(c.missingFrame);
    KentrelTestJob job(config);
    const fs::path path = dir_ / "failed.kxv";
    // Counted once the job exists, so that only what the failed call leaves behind makes a
    // difference.
    const size_t descriptors = OpenDescriptors(), threads = Threads();
    EXPECT_EQ(Run(job, 8, path), c.error) << c.what;
    EXPECT_EQ(ThreadsSettledAt(threads), threads) << c.what;
    EXPECT_EQ(OpenDescriptors(), descriptors) << c.what;
    EXPECT_FALSE(fs::exists(path)) << c.what;
    EXPECT_EQ(srv_->cacheFileHandle, nullptr) << c.what;
    EXPECT_EQ(job.outstandingFrames(), 0) << c.what;
    EXPECT_EQ(TRQCompressionSessionGetCounts().live, live_) << c.what;
    EXPECT_NE(srv_->statusMessage(), "Encoding done");
    // For a bad aperture the job must not have been asked for a single frame.
    if (c.aperture != 0x40003) {
      EXPECT_EQ(job.framesGotten(), 0) << c.what;
    }
  }
}

TEST_F(SegmentTranscodeTest, CancelCompletesTheSessionBeforeTheFileClosesAndLeavesAZeroIndex) {
  TRQFakeCompressor compressor = Checksum();
  compressor.deliverOnThread = true;
  // Slow delivery makes it likely that pictures are still on their way when the cancel is seen,
  // which is when the order of completing and closing matters.
  compressor.deliveryDelayMicroseconds = 500;
  int completes = 0;
  bool fileOpenAtComplete = false;
  // The callbacks look at the file handle from inside the call. Both completing and releasing the
  // session must come before the file closes, since the session may still deliver pictures to it.
  compressor.onComplete = [&] {
    ++completes;
    fileOpenAtComplete = srv_->cacheFileHandle != nullptr;
  };
  bool fileOpenAtRelease = false;
  compressor.onRelease = [&] { fileOpenAtRelease = srv_->cacheFileHandle != nullptr; };
  TRQRegisterFakeCompressor(kMx5p, compressor);
  KentrelTestJob job(D10Frames(100));
  job.onGetFrame = [&](int64_t n) {
    if (n == 5) srv_->cancelForPause(true);
  };
  const fs::path path = dir_ / "cancelled.kxv";
  ASSERT_EQ(Run(job, 100, path), "");
  // Cancelling must not lead to a second completion during cleanup.
  EXPECT_EQ(completes, 1);
  EXPECT_TRUE(fileOpenAtComplete);
  EXPECT_TRUE(fileOpenAtRelease);
  EXPECT_EQ(srv_->cacheFileHandle, nullptr);
  const std::vector<uint8_t> file = ReadFile(path);
  // Frames 0 to 5 were given to the session (the cancel is seen after frame 5),
  // and all six reached the file before it closed; the index stays zero.
  ASSERT_EQ(file.size(), 1232u + 6u * 12u);
  // Covers the 1200 bytes of the index and the 16 zero bytes after it. Unlike a failure, a cancel
  // keeps the file, and its zero index shows that it was not finished.
  EXPECT_EQ(std::vector<uint8_t>(file.begin() + 16, file.begin() + 1232), std::vector<uint8_t>(1216, 0));
  EXPECT_EQ(job.framesGotten(), 6);
}

// A count of -3 is treated as 1, while a count of 0 really gives no frames, as the first test
// shows.
TEST_F(SegmentTranscodeTest, NegativeCountCodesOneFrame) {
  TRQRegisterFakeCompressor(kMx5p, Checksum());
  KentrelTestJob job(D10Frames(4));
  const fs::path path = dir_ / "one.kxv";
  ASSERT_EQ(Run(job, -3, path), "");
  const std::vector<uint8_t> file = ReadFile(path);
  ASSERT_EQ(file.size(), 16u + 12u + 16u + 12u);
  EXPECT_EQ(BigEndian(file, 4, 4), 1u);
  // 16 bytes of header, one record of 12 and 16 zero bytes put the only picture at 44.
  EXPECT_EQ(ReadIndex(file, 1)[0].position, 44u);
}

}  // namespace
#endif
