// Decoders and encoders with different CPU-flags masks side by side in one
// process: each runs with its own kernel table, at the same time as the
// others, and all write the same bytes.
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>
#include <vector>

#include "corlen/dsp/CorUpscale.h"
#include "corlen/testing/CorDecodeHarness.h"
#include "corlen/testing/CorEncodeHarness.h"
#include "corlen/testing/CorTestFrameWriter.h"
#include "platform/system/system.h"

namespace {

// Pairs an instance that may use no CPU features with one that may use all of them, and has both
// process the same input at once on two threads. The featureless instance first runs alone to give
// the expected output, then takes part in the concurrent runs itself. Differences go into an
// atomic counter, which the main thread reads after both joins. The decoder tests get their input
// from a synthetic 208x80 frame whose random generator has a fixed seed per chroma format, so a
// failure can be repeated.
std::vector<uint8_t> DetailedFrame(int32_t chromaFormat) {
  CorTestFrameRecipe recipe;
  recipe.width = 208;
  recipe.height = 80;
  recipe.chromaFormat = chromaFormat;
  std::mt19937 rng(7 + uint32_t(chromaFormat));
  recipe.coefficients = [&rng](int32_t, int32_t, int32_t, int32_t, int16_t* c) {
    // The remainder is 0 to 1600, so c[0] lies between -800 and 800. About a third of the other 63
    // coefficients get a value from -100 to 100 and the rest are zero.
    c[0] = int16_t(int(rng() % 1601) - 800);
    for (int k = 1; k < 64; ++k) c[k] = (rng() % 3 == 0) ? int16_t(int(rng() % 201) - 100) : 0;
  };
  // Slices 0 to 4 get indices 1 to 5, and slice 5 starts again at 1.
  recipe.quantIndex = [](int32_t, int32_t slice) { return 1 + slice % 5; };
  return CorBuildTestFrame(recipe);
}

TEST(CorKernelMaskThreads, DecodersWithDifferentMasksAtTheSameTime) {
  struct Case {
    int32_t chromaFormat;
    uint32_t format, mode;
    int64_t rowBytes;
  };
  // Row sizes differ in slack: '2vuy' needs 416 bytes for 208 pixels and gets 32 more, while
  // 'v210' packs 6 pixels in 16 bytes, so 208 pixels round up to 35 groups, or 560 bytes.
  const Case cases[] = {{2, kCorPixel2vuy, 1, 208 * 2 + 32},
                        {2, kCorPixelV210, 1, 16 * 35},
                        {2, kCorPixelARGB, 1, 208 * 4},
                        {3, kCorPixelB64a, 1, 208 * 8},
                        {2, kCorPixelY408, 9, 64 * 4}};
  for (const Case& c : cases) {
    const std::vector<uint8_t> frame = DetailedFrame(c.chromaFormat);
    // Mode 9 is decoded at a quarter of the frame's size in both directions: 208x80 becomes 52x20.
    const int32_t height = c.mode == 9 ? 20 : 80, width = c.mode == 9 ? 52 : 208;
    CorDecoder reference(2, sys::kCpuFlagsNone), vector(2, sys::kCpuFlagsAll);
    const CorDecodeRun expected = CorRunDecode(reference, frame, c.format, c.mode, width, height, c.rowBytes);
    ASSERT_EQ(expected.result, int32_t(frame.size())) << c.format;
    std::atomic<int> mismatches{0};
    auto decodeMany = [&](CorDecoder& decoder) {
      for (int i = 0; i < 6; ++i) {
        const CorDecodeRun run = CorRunDecode(decoder, frame, c.format, c.mode, width, height, c.rowBytes);
        if (run.result != expected.result || run.pixels != expected.pixels) mismatches.fetch_add(1);
      }
    };
    std::thread a(decodeMany, std::ref(reference)), b(decodeMany, std::ref(vector));
    a.join();
    b.join();
    EXPECT_EQ(mismatches.load(), 0) << "format " << c.format;
  }
}

// The upscaler a destination names runs with the filter of the decoding
// instance's table.
TEST(CorKernelMaskThreads, UpscalingDecodersWithDifferentMasksAtTheSameTime) {
  const std::vector<uint8_t> frame = DetailedFrame(2);
  const int64_t rowBytes = 576;
  auto decode = [&](CorDecoder& decoder, std::vector<uint8_t>* pixels) {
    // Refilling the buffer before each decode keeps pixels of an earlier pass from hiding a missed
    // write. Bytes that no decode touches stay 0x5A in both buffers, so whole buffers can be
    // compared.
    pixels->assign(size_t(rowBytes) * 80, 0x5A);
    CorDestImage dest;
    dest.baseAddress = pixels->data();
    dest.bytesPerRow = rowBytes;
    dest.pixelFormat = kCorPixel2vuy;
    // Integer division gives 277 pixels, or 554 bytes of '2vuy', which fits the 576-byte row.
    dest.width = 208 * 4 / 3;
    dest.height = 80;
    dest.upscaler = CorUpscale43_2vuy;
    const CorDataSegment piece{frame.data(), frame.size(), nullptr};
    return decoder.decodeFrame(&piece, &dest, 1, false, nullptr);
  };
  CorDecoder reference(2, sys::kCpuFlagsNone), vector(2, sys::kCpuFlagsAll);
  std::vector<uint8_t> expected;
  ASSERT_EQ(decode(reference, &expected), int32_t(frame.size()));
  std::atomic<int> mismatches{0};
  auto decodeMany = [&](CorDecoder& decoder) {
    std::vector<uint8_t> pixels;
    for (int i = 0; i < 6; ++i) {
      if (decode(decoder, &pixels) != int32_t(frame.size()) || pixels != expected) mismatches.fetch_add(1);
    }
  };
  std::thread a(decodeMany, std::ref(reference)), b(decodeMany, std::ref(vector));
  a.join();
  b.join();
  EXPECT_EQ(mismatches.load(), 0);
}

TEST(CorKernelMaskThreads, EncodersWithDifferentMasksAtTheSameTime) {
  const CorPicture picture = CorMakePicture(CorContent::ZonePlate, 176, 64, 2);
  for (uint32_t format : {kCorPixelV210, kCorPixel2vuy, kCorPixelB64a}) {
    const CorSourceWithTruth made = CorMakeAnySource(picture, format);
    // Refers into made, which therefore has to live as long as the threads below use the source.
    const CorSource& source = made.source;
    // The 'b64a' source is coded with a 4444 profile, the two 4:2:2 sources with a 422 profile.
    const uint32_t profile = format == kCorPixelB64a ? kCorProfile4444 : kCorProfile422;
    const CorEncodeParams params = CorParamsFor(profile, 176, 64, format);
    CorEncoder reference(2, sys::kCpuFlagsNone), vector(2, sys::kCpuFlagsAll);
    const CorEncodeResult expected = CorRunEncode(reference, source.image, params);
    ASSERT_EQ(expected.status, 0) << format;
    std::atomic<int> mismatches{0};
    auto encodeMany = [&](CorEncoder& encoder) {
      for (int i = 0; i < 4; ++i) {
        const CorEncodeResult r = CorRunEncode(encoder, source.image, params);
        if (r.status != 0 || r.frame != expected.frame) mismatches.fetch_add(1);
      }
    };
    std::thread a(encodeMany, std::ref(reference)), b(encodeMany, std::ref(vector));
    a.join();
    b.join();
    EXPECT_EQ(mismatches.load(), 0) << "format " << format;
  }
}

}  // namespace
