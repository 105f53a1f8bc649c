// The one-pass transcode: every coded frame goes straight into the MXF file
// with its frame's sound, through a compression session (also one that
// delivers in long-GOP order on its own thread) or the AVC-Intra pool; a
// video-only job changes only a copy of the settings.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <string>
#include <vector>

#include "export_transcoder/encode/KXEncodeWorkerPool.h"
#include "export_transcoder/encode/KXFrameEncoder.h"
#include "export_transcoder/plugin/KXExportSRV.h"
#include "export_transcoder/plugin/KXExportTranscode.h"
#include "export_transcoder/tests/merge/KXMergeTestSupport.h"
#include "export_transcoder/tests/transcode/KXTranscodeTestSupport.h"
#include "platform/halvern/HalvernCompressionSession.h"
#include "platform/transcoder_host/KentrelTestJob.h"

// The full build only: the reduced one refuses these calls.
#if !KELDANE_REDUCED_64BIT
namespace {

using namespace KXMergeTesting;
namespace T = MXF::Testing;

// The frame rate sits in the upper 16 bits with 1 in the lower half, so 25 becomes 25 x 65536 + 1
// = 1638401. The tests for 50 and 48 frames a second build their rates the same way.
constexpr int64_t kPacked25 = 25 << 16 | 1;
// "KX 4:2:2 Uncompressed, 625/25i": codec '2vuy', 720 x 576.
constexpr const char* kUncompressed625 = "MEFT_KX_422_625_25i_8";
// Serves both as the codec the fake compressor is registered under and as the pixel type of the
// job's frames. The codec use must match the file type, or the call ends with "Missing Codec".
constexpr OSType k2vuy = SVFourCC("2vuy");

// Copies the element's bytes into a container, so that a comparison covers length and content
// together.
Bytes valueOf(const Element& e) { return Bytes(e.value, e.value + e.length); }

// The picture elements of the file, whatever item type the file type's
// wrapping gives them.
std::vector<Element> pictureElements(const Bytes& file, const T::FileWalk& walk) {
  // Keeps file order, so entry k is the k-th stored picture. The tests rely on this when they pair
  // pictures with sounds by position.
  std::vector<Element> out;
  for (const auto& item : walk.items)
    if (T::isPictureElementKey(item.key)) out.push_back(element(file, item));
  return out;
}

// The sample size is given here in bits, while Job() turns the same figure into bytes. Both must
// get the same channel count and bits, except where a test wants the plugin and the job to differ.
std::unique_ptr<KXExportSRV> Plugin(const char* fileType, int64_t rate, int32_t channels, int32_t bits) {
  auto srv = std::make_unique<KXExportSRV>();
  auto settings = std::make_shared<KJSettings>();
  settings->videoFileType = fileType;
  settings->videoFrameRate = rate;
  settings->audioChannels = channels;
  settings->audioResolution = bits;
  settings->audioPacked = int64_t(1);
  settings->timecodeStart = "10:00:00:00";
  srv->setMxfSettings(settings);
  return srv;
}

// The division drops the remainder: 16 bits give 2 bytes, 24 give 3, and the refused 20-bit case
// also gives 2.
KentrelTestJob::Config Job(int32_t width, int32_t height, uint32_t pixelType, int64_t frames,
                           int32_t channels, int32_t bits) {
  KentrelTestJob::Config config;
  config.width = width;
  config.height = height;
  config.pixelType = pixelType;
  config.frames = frames;
  config.channels = channels;
  config.bytesPerSample = bits / 8;
  return config;
}

// Compares the count of live sessions with the one found at the start instead of with zero, so
// sessions that existed before the test do not matter. The compressor registration outlives a test
// body, hence the unregistering in TearDown, which is also reached after a failed ASSERT.
class OnePassTest : public ::testing::Test {
 protected:
  void SetUp() override { live_ = TRQCompressionSessionGetCounts().live; }
  void TearDown() override {
    TRQUnregisterFakeCompressor(k2vuy);
    EXPECT_EQ(TRQCompressionSessionGetCounts().live, live_);
  }
  TempFolder folder_;
  int64_t live_ = 0;
};

// Runs the same ten frames through three delivery orders. Pictures are expected in delivery order
// and sounds in frame order, so the two sequences may differ within one file without being an
// error.
TEST_F(OnePassTest, EachFrameCarriesItsOwnSoundWhateverOrderTheSessionDeliversIn) {
  struct Case {
    const char* what;
    bool thread;
    uint32_t reorderGroup;
    // With a group of 3 the last frame of each group is delivered first and the other two follow:
    // 0 1 2 becomes 2 0 1. Frame 9 has no partners and comes alone at the end.
    std::vector<uint64_t> decodeOrder;  // display frame of each stored picture
  };
  const Case cases[] = {
      {"in order", false, 0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
      {"long-GOP order", false, 3, {2, 0, 1, 5, 3, 4, 8, 6, 7, 9}},
      {"long-GOP order on a thread", true, 3, {2, 0, 1, 5, 3, 4, 8, 6, 7, 9}},
  };
  for (const Case& c : cases) {
    TRQFakeCompressor compressor;
    compressor.output = TRQFakeCompressor::kChecksum;
    compressor.deliverOnThread = c.thread;
    compressor.reorderGroup = c.reorderGroup;
    // The delay applies to the threaded case only, to make deliveries lag behind the frames being
    // handed in.
    compressor.deliveryDelayMicroseconds = c.thread ? 300 : 0;
    TRQRegisterFakeCompressor(k2vuy, compressor);
    auto srv = Plugin(kUncompressed625, kPacked25, 2, 16);
    KentrelTestJob job(Job(720, 576, k2vuy, 10, 2, 16));
    const std::string out = folder_.file("onepass.mxf");
    srv->runAVTranscodeFor_start_duration_toFile(job, 0, 10, out);
    EXPECT_EQ(srv->errorMessage(), "") << c.what;
    EXPECT_EQ(srv->statusMessage(), "Encoding done");
    // One frame's sound in bytes: 1920 samples (48000 / 25) x 2 channels x 2 bytes = 7680.
    EXPECT_EQ(srv->audioPackSize, 1920u * 2 * 2);

    const Bytes file = readFile(out);
    const T::FileWalk walk = T::walkFile(file);
    // Comparing with an empty list, rather than testing for emptiness, prints the problems found
    // when the check fails.
    EXPECT_EQ(T::structureProblems(file, walk), std::vector<std::string>{}) << c.what;
    const std::vector<Element> pictures = pictureElements(file, walk);
    const std::vector<Element> sounds = elements(file, walk, 0x16);
    // These two stop the test on a mismatch, because the loop below indexes both lists up to 9.
    ASSERT_EQ(pictures.size(), 10u) << c.what;
    ASSERT_EQ(sounds.size(), 10u) << c.what;
    for (size_t k = 0; k < 10; ++k) {
      // The k-th stored picture is the one the session delivered k-th; the
      // sound beside it is always that of frame k: 1920 samples from 1920 k.
      // (The file type's wrapping pads each picture to the uncompressed frame size.)
      ASSERT_GE(pictures[k].length, 12u);
      // The checksum output begins with the number of the frame it was made from, as 8 big-endian
      // bytes, so the stored picture itself tells which frame it is.
      EXPECT_EQ(MXF::readBE(pictures[k].value, 8), c.decodeOrder[k]) << c.what << " " << k;
      // For k = 3 this is the sound from sample 5760 on, while in long-GOP order the picture
      // beside it is display frame 5.
      const GDData sound = job.expectedSound(int64_t(1920 * k), 1920);
      EXPECT_EQ(valueOf(sounds[k]), Bytes(sound.begin(), sound.end())) << c.what << " " << k;
    }
    EXPECT_EQ(job.outstandingFrames(), 0);
    // The plugin is still alive here, so the call itself must have let go of the merger and used
    // up the sound it queued per frame.
    EXPECT_EQ(srv->myNewMXF, nullptr);
    EXPECT_TRUE(srv->audioForFrames.empty());
  }
}

// At 50 frames a second a frame has 960 samples, with 4 channels of 3 bytes: 11520 bytes of sound
// beside each picture. Here the k-th picture is only checked for its size; the order is proved by
// the sound.
TEST_F(OnePassTest, AvcIntraFramesComeWithTheirSoundInOrder) {
  // "KX AVC-Intra, 50 MBit/s, 720p, 50": 140800 bytes a frame with its parameter sets.
  auto srv = Plugin("MEFT_KX_AVC_I_50_720_50p", 50 << 16 | 1, 4, 24);
  KentrelTestJob::Config config = Job(1280, 720, SVFourCC("r4fl"), 6, 4, 24);
  // Each frame's sound has to be gathered from several pieces, and what is left of a piece at a
  // frame's end must be carried into the next frame.
  config.chunkPattern = {100, 333};  // the decoder hands out less than a frame at a time
  KentrelTestJob job(config);
  const std::string out = folder_.file("avc.mxf");
  srv->runAVTranscodeFor_start_duration_toFile(job, 0, 6, out);
  EXPECT_EQ(srv->errorMessage(), "");
  const Bytes file = readFile(out);
  const T::FileWalk walk = T::walkFile(file);
  EXPECT_EQ(T::structureProblems(file, walk), std::vector<std::string>{});
  const std::vector<Element> pictures = elements(file, walk, 0x15);
  const std::vector<Element> sounds = elements(file, walk, 0x16);
  ASSERT_EQ(pictures.size(), 6u);
  ASSERT_EQ(sounds.size(), 6u);
  for (size_t k = 0; k < 6; ++k) {
    EXPECT_EQ(pictures[k].length, 140800u);
    const GDData sound = job.expectedSound(int64_t(960 * k), 960);
    EXPECT_EQ(valueOf(sounds[k]), Bytes(sound.begin(), sound.end())) << k;
  }
  EXPECT_EQ(job.outstandingFrames(), 0);
}

// A frame encoder whose third frame fails with status 9.
class FailingThirdFrame : public KXFrameEncoder {
 public:
  // Only a reference is kept, so the counter must outlive every encoder. It is shared by all
  // encoders the pool makes, which makes the third call overall fail, whichever encoder gets it.
  explicit FailingThirdFrame(std::atomic<int>& calls) : calls_(calls) {}
  int32_t open(std::string) override { return 1; }
  // The same size the file type's real frames have in the test above, so only the failing status
  // sets this encoder apart.
  uint32_t codedFrameSize() override { return 140800; }
  int32_t encodeFrame(KXFrameEncodeRecord* record) override {
    // The post-increment gives the calls 0, 1, 2 and so on, so just the third returns 9. Later
    // calls succeed again, so the one failure must be remembered and not overwritten by a later
    // good frame.
    if (calls_++ == 2) return 9;
    record->codedBytes = 140800;
    std::fill(record->outputBuffer, record->outputBuffer + 140800, uint8_t(1));
    return 0;
  }

 private:
  std::atomic<int>& calls_;
};

TEST_F(OnePassTest, AvcIntraEncoderFailureIsReportedAndTheFileRemoved) {
  // Declared before the pool maker and everything that runs encoders, since they all hold
  // references to it.
  std::atomic<int> calls{0};
  KXSetPoolMaker([&](const std::string& name) {
    return std::make_unique<KXEncodeWorkerPool>(name, 1,
                                                [&] { return std::make_unique<FailingThirdFrame>(calls); });
  });
  auto srv = Plugin("MEFT_KX_AVC_I_50_720_50p", 50 << 16 | 1, 2, 16);
  KentrelTestJob job(Job(1280, 720, SVFourCC("r4fl"), 6, 2, 16));
  const std::string out = folder_.file("failed-avc.mxf");
  EXPECT_THROW(srv->runAVTranscodeFor_start_duration_toFile(job, 0, 6, out), GDException);
  // Puts the pool maker back before the test ends; the installed one refers to the local counter.
  // EXPECT_THROW does not leave the test when it fails, so this line is reached then too.
  KXSetPoolMaker({});
  // The encoder's status 9 must come through the pool unchanged into the message.
  EXPECT_EQ(srv->errorMessage(), "Compressing frame error: 9");
  EXPECT_FALSE(fileExists(out));
  EXPECT_EQ(srv->myNewMXF, nullptr);
  EXPECT_EQ(job.outstandingFrames(), 0);
}

TEST_F(OnePassTest, VideoOnlyJobChangesOnlyACopyOfTheSettings) {
  TRQFakeCompressor compressor;
  compressor.output = TRQFakeCompressor::kChecksum;
  TRQRegisterFakeCompressor(k2vuy, compressor);
  // A motion-graphics project without sound tracks.
  const std::string project = folder_.file("scene.qsel");
  // The stream is a temporary, so the project is written and closed at the end of this statement,
  // before the job refers to it.
  std::ofstream(project) << "<project><scene><audioTracks>0</audioTracks></scene></project>";
  // The settings ask for 8 channels and the job offers 2; neither may bring sound into the file,
  // because the project states that it has no audio tracks.
  auto srv = Plugin(kUncompressed625, kPacked25, 8, 16);
  KentrelTestJob::Config config = Job(720, 576, k2vuy, 3, 2, 16);
  config.sourceFileURL = "file://" + project;
  KentrelTestJob job(config);
  srv->runAVTranscodeFor_start_duration_toFile(job, 0, 3, folder_.file("video.mxf"));
  EXPECT_EQ(srv->errorMessage(), "");
  EXPECT_TRUE(srv->videoOnly);
  EXPECT_EQ(srv->audioPackSize, 0u);
  // The pack size above is 0 because the run worked without sound, yet the caller's settings and
  // their text form must still say 8 channels.
  EXPECT_EQ(srv->mxfSettings()->audioChannels, 8);
  EXPECT_NE(srv->settingsString().find("audioChannels=\"8\""), std::string::npos);
  // Sound is not even requested from the job, rather than decoded and thrown away.
  EXPECT_TRUE(job.audioCalls().empty());
  const Bytes file = readFile(folder_.file("video.mxf"));
  const T::FileWalk walk = T::walkFile(file);
  EXPECT_EQ(pictureElements(file, walk).size(), 3u);
  EXPECT_EQ(elements(file, walk, 0x16).size(), 0u);
}

TEST_F(OnePassTest, FailuresLeaveNoFileAndNoSession) {
  struct Case {
    const char* what;
    int64_t rate;
    bool registerCompressor;
    // For this field and the next, -1 means that the fault does not occur.
    int64_t failAt;
    int64_t stallAt;
    const char* error;
    // The default lets the rows above the 20-bit one leave the value out.
    int32_t bits = 16;
  };
  const Case cases[] = {
      {"no compressor", kPacked25, false, -1, -1, "Missing Codec"},
      {"frame fails", kPacked25, true, 2, -1, "Compressing frame error: -8960"},
      {"stalled decoder", kPacked25, true, -1, 3000,
       "Audio transcode failed: the decoder delivered no samples"},
      {"unsupported rate", 48 << 16 | 1, true, -1, -1, "Audio transcode failed: unsupported frame rate"},
      // Refused before anything is decoded, as the merge refuses it.
      {"20-bit sound", kPacked25, true, -1, -1, "Unsupported audio resolution: 20", 20},
  };
  for (const Case& c : cases) {
    // Each row starts without a compressor, so the "no compressor" row does not depend on its
    // place in the table.
    TRQUnregisterFakeCompressor(k2vuy);
    if (c.registerCompressor) {
      TRQFakeCompressor compressor;
      compressor.output = TRQFakeCompressor::kChecksum;
      // Delivery on a thread makes the thread count below meaningful: a failed call has to end
      // that thread as well.
      compressor.deliverOnThread = true;
      compressor.failAtFrame = c.failAt;
      TRQRegisterFakeCompressor(k2vuy, compressor);
    }
    auto srv = Plugin(kUncompressed625, c.rate, 2, c.bits);
    KentrelTestJob::Config config = Job(720, 576, k2vuy, 5, 2, c.bits);
    config.stallAt = c.stallAt;
    KentrelTestJob job(config);
    const std::string out = folder_.file("failed.mxf");
    // Taken after the plugin and the job exist, so a difference afterwards comes from the call
    // alone.
    const size_t descriptors = KXTranscodeTesting::OpenDescriptors(), threads = KXTranscodeTesting::Threads();
    try {
      srv->runAVTranscodeFor_start_duration_toFile(job, 0, 5, out);
      ADD_FAILURE() << c.what;
    } catch (const GDException& e) {
      EXPECT_EQ(e.reason(), c.error) << c.what;
    }
    // The error is reported twice, in the exception and in the plugin's message, and both must
    // carry the same text.
    EXPECT_EQ(srv->errorMessage(), c.error);
    EXPECT_FALSE(fileExists(out)) << c.what;
    EXPECT_EQ(KXTranscodeTesting::ThreadsSettledAt(threads), threads) << c.what;
    EXPECT_EQ(KXTranscodeTesting::OpenDescriptors(), descriptors) << c.what;
    EXPECT_EQ(srv->myNewMXF, nullptr);
    EXPECT_EQ(job.outstandingFrames(), 0);
    // Checked in every row while the plugin still exists, so its destruction cannot hide a session
    // the call left open, and the failing row is named.
    EXPECT_EQ(TRQCompressionSessionGetCounts().live, live_) << c.what;
  }
}

// A cancelled one-pass export completes its session into the merger and then
// keeps no file: the file's header would announce 20 frames it lacks.
TEST_F(OnePassTest, CancelCompletesTheSessionAndKeepsNoFile) {
  TRQFakeCompressor compressor;
  compressor.output = TRQFakeCompressor::kChecksum;
  compressor.deliverOnThread = true;
  // Frames 0 to 2 fill a group, but 3 and 4 do not fill the next one when the cancel comes, so
  // completing the session has frames left to deliver.
  compressor.reorderGroup = 3;
  bool mergerAliveAtComplete = false;
  std::unique_ptr<KXExportSRV> srv = Plugin(kUncompressed625, kPacked25, 2, 16);
  // Runs inside the transcode call and reads the merger pointer at that moment. If the merger were
  // released before the session completed, late frames would have nowhere to go.
  compressor.onComplete = [&] { mergerAliveAtComplete = srv->myNewMXF != nullptr; };
  TRQRegisterFakeCompressor(k2vuy, compressor);
  KentrelTestJob job(Job(720, 576, k2vuy, 20, 2, 16));
  job.onGetFrame = [&](int64_t n) {
    if (n == 4) srv->cancelForPause(true);
  };
  const std::string out = folder_.file("cancelled.mxf");
  srv->runAVTranscodeFor_start_duration_toFile(job, 0, 20, out);
  // Frames 0 to 4 went to the session, which was completed while the merger
  // still took frames; the merger keeps no file short of its 20 frames.
  EXPECT_TRUE(mergerAliveAtComplete);
  EXPECT_EQ(job.framesGotten(), 5);
  // A cancel is not a failure: the call returns without throwing and leaves no error text,
  // although no file remains.
  EXPECT_EQ(srv->errorMessage(), "");
  EXPECT_FALSE(fileExists(out));
  EXPECT_EQ(srv->myNewMXF, nullptr);
  EXPECT_EQ(job.outstandingFrames(), 0);
}

}  // namespace
#endif
