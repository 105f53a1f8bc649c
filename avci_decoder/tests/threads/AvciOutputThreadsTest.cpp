// Row writers on the slice workers: a frame written into a host format (4:2:0
// MBAFF pairs into '2vuy', seams smoothed, widened 4:3) is the same in every
// pool mode, and two decoders with different kernels decoding on two host
// threads at once give the bytes of the serial run.
#include <gtest/gtest.h>

#include <random>
#include <thread>

#include "AvciDecodeHarness.h"
#include "avci_decoder/output/AvciUpscale.h"
#include "platform/dispatch/dispatch.h"

namespace avci::testing {
namespace {

const TestPicture& Class50Interlaced() {
  static const TestPicture pic = [] {
    TestStreamConfig c = Class50InterlacedConfig({0, 500, 1530, 1531, 2600}, 41);
    c.maxLevel = 6;
    return BuildTestPicture(c);
  }();
  return pic;
}

// Decodes the picture into 1920-pixel '2vuy' rows (1440 widened 4:3).
std::vector<uint8_t> DecodeWidened(uint32_t cpuFlags) {
  auto context = std::make_unique<DecoderContext>();
  StartDecoderSession(*context, 1440, 1080, true, cpuFlags);
  OutputWriter writer;
  InitOutputWriter(writer, 1, 1, 1440, FourCC('a', 'i', '5', '5'), &context->dsp.output);
  context->outputWriter = &writer;
  SliceWorkerSet set;
  CreateSliceWorkers(set);
  std::vector<uint8_t> pixels(3840 * 1080 + 16, 0);
  OutputDestination d;
  d.baseAddress = pixels.data() + (16 - reinterpret_cast<uintptr_t>(pixels.data()) % 16) % 16;
  d.rowBytes = 3840;
  d.pixelFormat = kPixel2vuy;
  d.width = 1920;
  d.height = 1080;
  d.upscaler = AnamorphicUpscale2vuy;
  EXPECT_TRUE(SelectRowWriter(writer, d, 1));
  const std::vector<uint8_t>& stream = Class50Interlaced().stream;
  EXPECT_TRUE(DecodeFrame(set, stream.data(), stream.size(), context.get()).exact());
  DestroySliceWorkers(set);
  DestroyOutputWriter(writer);
  return std::vector<uint8_t>(d.baseAddress, d.baseAddress + 3840 * 1080);
}

class ModeGuard {
 public:
  ModeGuard(dispatch::Mode m, uint32_t seed) { dispatch::setMode(m, seed); }
  ~ModeGuard() { dispatch::setMode(dispatch::Mode::Pool); }
};

TEST(AvciOutputThreads, WrittenFramesDoNotDependOnThePoolModeOrTheKernels) {
  std::vector<uint8_t> serial;
  {
    ModeGuard guard(dispatch::Mode::Serial, 0);
    serial = DecodeWidened(sys::kCpuFlagsNone);
  }
  for (auto [mode, seed] : {std::pair{dispatch::Mode::Pool, 0u}, std::pair{dispatch::Mode::Shuffle, 3u}}) {
    ModeGuard guard(mode, seed);
    EXPECT_EQ(DecodeWidened(sys::kCpuFlagsAll), serial);
  }
  std::vector<uint8_t> a, b;
  std::thread first([&] { a = DecodeWidened(sys::kCpuFlagsAll); });
  std::thread second([&] { b = DecodeWidened(sys::kCpuFlagsNone); });
  first.join();
  second.join();
  EXPECT_EQ(a, serial);
  EXPECT_EQ(b, serial);
}

// The finishing pass of a frame of random samples (the scratch picture and the
// destination) on a pool of `threads` threads: the destination's bytes.
struct FinishCase {
  int chroma, mbaff, codedWidth;
  uint32_t format;
  int width, height;
  bool widen;
};

std::vector<uint8_t> Finish(const FinishCase& c, int threads) {
  dispatch::setPoolSizeForTesting(threads);
  auto context = std::make_unique<DecoderContext>();
  StartDecoderSession(*context, c.codedWidth, c.height, c.mbaff != 0);
  OutputWriter writer;
  InitOutputWriter(writer, c.chroma, c.mbaff, c.codedWidth, 0, &context->dsp.output);
  OutputDestination d;
  d.pixelFormat = c.format;
  d.width = c.width;
  d.height = c.height;
  d.rowBytes = size_t(OutputRowBytes(c.format, c.width) + 64);
  d.upscaler = c.widen ? AnamorphicUpscale2vuy : nullptr;
  std::vector<uint8_t> pixels(d.rowBytes * size_t(c.height));
  d.baseAddress = pixels.data();
  EXPECT_TRUE(SelectRowWriter(writer, d, 1));
  std::mt19937 rng(uint32_t(c.format + c.chroma));
  for (auto& b : pixels) b = uint8_t(rng());
  if (writer.scratch.baseAddress != nullptr)
    for (size_t i = 0; i < writer.scratch.rowBytes * size_t(c.height); ++i)
      writer.scratch.baseAddress[i] = uint8_t(rng());
  FinishOutputFrame(&writer);
  DestroyOutputWriter(writer);
  dispatch::setPoolSizeForTesting(sys::processorCount());
  return pixels;
}

TEST(AvciOutputThreads, FinishingInBandsOnThePoolGivesTheBytesOfOnePass) {
  const FinishCase cases[] = {
      {1, 1, 1440, kPixel2vuy, 1920, 1080, true},   // MBAFF seams, then widened
      {1, 0, 960, kPixel2vuy, 1280, 720, true},     // frame seams, then widened
      {1, 1, 1440, kPixelV210, 1440, 1080, false},  // seams in the scratch picture, then packed
      {2, 1, 1920, kPixelV210, 1920, 1080, false},  // packed
      {2, 0, 1920, kPixelB64a, 1920, 1080, false},  // converted
      {1, 0, 960, kPixelR408, 960, 720, false},     // frame seams alone
  };
  for (const FinishCase& c : cases) {
    const std::vector<uint8_t> one = Finish(c, 1);
    for (int threads : {2, 5, 15}) {
      EXPECT_EQ(Finish(c, threads), one)
          << "format " << c.format << " width " << c.width << " threads " << threads;
    }
    ModeGuard guard(dispatch::Mode::Shuffle, 5);
    EXPECT_EQ(Finish(c, 15), one) << "format " << c.format << " shuffled";
  }
}

}  // namespace
}  // namespace avci::testing
