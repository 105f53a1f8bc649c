// Row writers on the slice workers: a frame written into a host format (4:2:0
// MBAFF pairs into '2vuy', seams smoothed, widened 4:3) is the same in every
// pool mode, and two decoders with different kernels decoding on two host
// threads at once give the bytes of the serial run.
#include <gtest/gtest.h>

#include <thread>

#include "AvciDecodeHarness.h"
#include "avci_decoder/output/AvciUpscale.h"
#include "platform/dispatch/dispatch.h"

namespace avci::testing {
namespace {

const TestPicture& Class50Interlaced() {
  static const TestPicture pic = [] {
    TestStreamConfig c;
    c.widthMbs = 90;
    c.heightMapUnits = 34;
    c.mbaff = true;
    c.chromaFormat = 1;
    c.cabac = true;
    c.sliceStarts = {0, 500, 1530, 1531, 2600};
    c.maxLevel = 6;
    c.seed = 41;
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

}  // namespace
}  // namespace avci::testing
