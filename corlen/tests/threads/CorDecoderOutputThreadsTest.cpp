// Destinations reached through intermediate rows, streaming stores and the
// row conversion, and an upscaled destination: the output does not depend on
// the worker count or the task order.
#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "corlen/decoder/CorDecoder.h"
#include "corlen/dsp/CorUpscale.h"
#include "corlen/testing/CorDecodeHarness.h"
#include "corlen/testing/CorTestFrameWriter.h"
#include "platform/dispatch/dispatch.h"

namespace {

// The generator restarts from seed on each call, so equal arguments give equal coefficients as
// long as the writer asks for the blocks in the same order.
std::vector<uint8_t> Frame(int32_t chromaFormat, uint32_t seed) {
  CorTestFrameRecipe recipe;
  recipe.width = 120;
  recipe.height = 72;
  recipe.chromaFormat = chromaFormat;
  // Held by pointer so that copies of the callback draw from one sequence, and because a lambda's
  // call operator is const and could not advance a generator captured by value.
  auto rng = std::make_shared<std::mt19937>(seed);
  recipe.coefficients = [rng](int32_t, int32_t, int32_t, int32_t, int16_t* c) {
    c[0] = int16_t(int((*rng)() % 3001) - 1500);
    for (int k = 1; k < 20; ++k) c[k] = int16_t(int((*rng)() % 61) - 30);
  };
  return CorBuildTestFrame(recipe);
}

// Puts the pool mode back after each test, even when an ASSERT leaves the body early, so shuffling
// does not carry over.
class CorDecoderOutputThreads : public ::testing::Test {
 protected:
  void TearDown() override { dispatch::setMode(dispatch::Mode::Pool); }
};

// Tests agreement rather than correct pixels: a one-worker decode of the same frame is the
// reference.
TEST_F(CorDecoderOutputThreads, EveryFormatIndependentOfWorkersAndOrder) {
  for (int32_t chroma : {2, 3}) {
    const auto frame = Frame(chroma, uint32_t(chroma));
    for (uint32_t format : {kCorPixelV210, kCorPixelY416, kCorPixelR4fl, kCorPixelB64a, kCorPixelBGRA,
                            kCorPixelR10k, kCorPixelV216}) {
      // Room for 16 bytes a pixel over the 128 pixels that a width of 120 rounds up to.
      const int64_t rowBytes = 8 * 16 * 16;
      CorDecoder one(1);
      const CorDecodeRun reference = CorRunDecode(one, frame, format, 1, 120, 72, rowBytes);
      ASSERT_GE(reference.result, 0) << format;
      for (int32_t workers : {2, 0, 7}) {
        for (dispatch::Mode mode : {dispatch::Mode::Pool, dispatch::Mode::Shuffle}) {
          dispatch::setMode(mode, uint32_t(workers + 7));
          CorDecoder decoder(workers);
          const CorDecodeRun run = CorRunDecode(decoder, frame, format, 1, 120, 72, rowBytes);
          EXPECT_EQ(run.pixels, reference.pixels) << "format " << format << ", " << workers << " workers";
        }
      }
    }
  }
}

TEST_F(CorDecoderOutputThreads, UpscaledRowsIndependentOfWorkers) {
  const auto frame = Frame(2, 9);
  std::vector<uint8_t> first;
  for (int32_t workers : {1, 3, 0}) {
    dispatch::setMode(workers == 3 ? dispatch::Mode::Shuffle : dispatch::Mode::Pool, 5);
    std::vector<uint8_t> pixels(size_t(160 * 2) * 72, 0);
    CorDestImage dest;
    dest.baseAddress = pixels.data();
    dest.bytesPerRow = 160 * 2;
    dest.pixelFormat = kCorPixel2vuy;
    dest.width = 160;
    dest.height = 72;
    dest.upscaler = CorUpscale43_2vuy;
    CorDataSegment piece{frame.data(), frame.size(), nullptr};
    CorDecoder decoder(workers);
    ASSERT_GE(decoder.decodeFrame(&piece, &dest, 1, false, nullptr), 0);
    // The one-worker run comes first and becomes the reference, so its own comparison always
    // holds. The shuffled run with 3 workers and the run with 0 are checked against it.
    if (first.empty()) first = pixels;
    EXPECT_EQ(pixels, first) << workers << " workers";
  }
}

}  // namespace
