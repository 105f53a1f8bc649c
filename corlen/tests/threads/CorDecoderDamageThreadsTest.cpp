// Slices that cannot be decoded, in destinations reached through the workers'
// intermediate rows: their part of the picture is what a slice of zero
// coefficients gives, whatever the worker that ran the row decoded before.
#include <gtest/gtest.h>

#include <set>

#include "corlen/decoder/CorDecoder.h"
#include "corlen/testing/CorDecodeHarness.h"
#include "corlen/testing/CorTestFrameWriter.h"
#include "platform/dispatch/dispatch.h"

namespace {

constexpr int32_t kWidth = 120, kHeight = 72;
// Slices (2 macroblocks each, 4 per row) that are damaged.
const std::set<int32_t> kDamaged = {2, 5, 11, 17};

// A frame whose coefficients depend on `seed` and the block's place; the
// damaged slices' macroblocks get none when `zeroDamaged` is set.
std::vector<uint8_t> Frame(int32_t chromaFormat, uint32_t seed, bool zeroDamaged,
                           CorTestFrameLayout* layout = nullptr) {
  CorTestFrameRecipe recipe;
  recipe.width = kWidth;
  recipe.height = kHeight;
  recipe.chromaFormat = chromaFormat;
  recipe.log2SliceWidth = 1;
  recipe.coefficients = [=](int32_t, int32_t mbX, int32_t mbY, int32_t block, int16_t* c) {
    if (zeroDamaged && kDamaged.count(mbY * 4 + mbX / 2)) return;
    uint32_t x = seed * 2654435761u ^ uint32_t(mbY * 64 + mbX * 16 + block) * 40503u;
    for (int k = 0; k < 20; ++k) {
      x = x * 1103515245u + 12345u;
      const int range = k == 0 ? 3001 : 61;
      c[k] = int16_t(int((x >> 8) % uint32_t(range)) - range / 2);
    }
  };
  return CorBuildTestFrame(recipe, layout);
}

// The frame with its damaged slices made undecodable: component sizes that
// exceed the slice, or a header too short to hold them.
std::vector<uint8_t> Damaged(int32_t chromaFormat, uint32_t seed) {
  CorTestFrameLayout layout;
  std::vector<uint8_t> frame = Frame(chromaFormat, seed, false, &layout);
  bool shortHeader = false;
  size_t count = 0;
  for (const CorTestFrameLayout::Slice& slice : layout.slices) {
    if (!kDamaged.count(slice.mbY * 4 + slice.mbX / 2)) continue;
    if (shortHeader) {
      frame[slice.offset] = 0x08;
    } else {
      frame[slice.offset + 2] = 0xFF;
      frame[slice.offset + 3] = 0xFF;
    }
    shortHeader = !shortHeader;
    ++count;
  }
  EXPECT_EQ(count, kDamaged.size());
  return frame;
}

class CorDecoderDamageThreads : public ::testing::Test {
 protected:
  void TearDown() override { dispatch::setMode(dispatch::Mode::Pool); }
};

TEST_F(CorDecoderDamageThreads, SkippedSlicesIndependentOfEarlierFramesAndWorkers) {
  // The destinations that are stored through intermediate rows (full size only).
  struct Case {
    int32_t chroma;
    uint32_t format;
  };
  const Case cases[] = {{2, kCorPixelV210}, {3, kCorPixelV210}, {2, kCorPixelB64a},
                        {2, kCorPixelBGRA}, {2, kCorPixelARGB}, {2, kCorPixelR10k}};
  const int64_t rowBytes = 8 * 16 * 16;
  for (const Case& c : cases) {
    const auto damaged = Damaged(c.chroma, 1);
    const std::vector<uint8_t> earlier[] = {Frame(c.chroma, 2, false), Frame(c.chroma, 3, false)};
    CorDecoder one(1);
    const CorDecodeRun expected =
        CorRunDecode(one, Frame(c.chroma, 1, true), c.format, 1, kWidth, kHeight, rowBytes);
    ASSERT_GE(expected.result, 0) << c.format;
    for (int32_t workers : {1, 3, 0}) {
      for (dispatch::Mode mode : {dispatch::Mode::Pool, dispatch::Mode::Shuffle}) {
        dispatch::setMode(mode, uint32_t(workers + 3));
        CorDecoder decoder(workers);
        // First on fresh workers, then after each earlier frame.
        for (int32_t before = -1; before < 2; ++before) {
          if (before >= 0) {
            ASSERT_GE(CorRunDecode(decoder, earlier[before], c.format, 1, kWidth, kHeight, rowBytes).result,
                      0);
          }
          const CorDecodeRun run = CorRunDecode(decoder, damaged, c.format, 1, kWidth, kHeight, rowBytes);
          ASSERT_GE(run.result, 0);
          EXPECT_EQ(run.pixels, expected.pixels) << "format " << c.format << ", chroma " << c.chroma << ", "
                                                 << workers << " workers, after frame " << before;
        }
      }
    }
  }
}

}  // namespace
