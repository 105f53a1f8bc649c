// Acceptance and refusal results of CorDecoder::decodeFrame.
#include <gtest/gtest.h>

#include <functional>
#include <mutex>

#include "CorDcModel.h"
#include "corlen/common/CorWorkerPool.h"
#include "corlen/decoder/CorDecoder.h"
#include "corlen/testing/CorDecodeHarness.h"

namespace {

// Checks what CorDecoder::decodeFrame returns for good, damaged and mismatched input, and that a
// refusal leaves the destination alone. Most cases are rows of kCases: a frame is built from a
// recipe, an optional function damages its bytes, and the result is compared with the row. The
// tests after the table cover the upscaler callback, reuse of one decoder for frames of different
// sizes, and the worker count.
void PutBE32(std::vector<uint8_t>& f, size_t at, uint32_t v) {
  f[at] = uint8_t(v >> 24);
  f[at + 1] = uint8_t(v >> 16);
  f[at + 2] = uint8_t(v >> 8);
  f[at + 3] = uint8_t(v);
}

struct ResultCase {
  const char* name;
  int32_t width, height, fieldMode;
  // Edits the finished frame in place, with the layout telling where its pictures start. A nullptr
  // in the table makes an empty function, which the test skips.
  std::function<void(std::vector<uint8_t>&, const CorTestFrameLayout&)> damage;
  uint32_t format;
  uint32_t mode;
  // Given apart from the size of the frame, so a row can ask for a destination that does not match
  // the picture.
  int32_t destWidth, destHeight;
  int64_t rowBytes;
  int32_t expected;  // 0: the frame size
};

class CorDecoderResults : public ::testing::TestWithParam<ResultCase> {};

TEST_P(CorDecoderResults, ResultAndUntouchedDestinationOnRefusal) {
  const ResultCase& c = GetParam();
  CorTestFrameRecipe recipe;
  recipe.width = c.width;
  recipe.height = c.height;
  recipe.fieldMode = c.fieldMode;
  CorDcModel model;
  model.install(recipe);
  CorTestFrameLayout layout;
  auto frame = CorBuildTestFrame(recipe, &layout);
  if (c.damage) c.damage(frame, layout);
  CorDecoder decoder(2);
  const CorDecodeRun run =
      CorRunDecode(decoder, frame, c.format, c.mode, c.destWidth, c.destHeight, c.rowBytes, 0x5A);
  // The size of a built frame isn't known when the table is written, so 0 stands for it. The
  // damage functions change bytes but not the length, so it still holds after them.
  const int32_t expected = c.expected == 0 ? int32_t(frame.size()) : c.expected;
  EXPECT_EQ(run.result, expected);
  if (expected < 0) {
    // The buffer was filled with 0x5A before decoding, so a single byte written before the refusal
    // fails the test.
    EXPECT_EQ(run.pixels, std::vector<uint8_t>(run.pixels.size(), 0x5A));
  }
}

auto SetSize(uint32_t size) {
  // The size is captured by value because the lambda outlives this call.
  return [size](std::vector<uint8_t>& f, const CorTestFrameLayout&) { PutBE32(f, 0, size); };
}

const auto kHeader19 = [](std::vector<uint8_t>& f, const CorTestFrameLayout&) {
  f[8] = 0;
  f[9] = 19;
};
const auto kVersion2 = [](std::vector<uint8_t>& f, const CorTestFrameLayout&) { f[11] = 2; };
// Sets bits 2 and 3 of the byte. The OR is enough whatever mode the frame had, because 3 means
// both bits set.
const auto kFieldMode3 = [](std::vector<uint8_t>& f, const CorTestFrameLayout&) { f[20] |= 3 << 2; };
const auto kPictureHeader7 = [](std::vector<uint8_t>& f, const CorTestFrameLayout& l) {
  // The header size sits in the top five bits: 0x38 is 7 << 3, and the 0xF8 below is 31 << 3.
  f[l.pictureOffset[0]] = 0x38;
};
const auto kPictureHeaderBeyondData = [](std::vector<uint8_t>& f, const CorTestFrameLayout& l) {
  f[l.pictureOffset[0]] = 0xF8;  // 31 bytes: fine while the data holds them
};
const auto kSecondPictureBeyondData = [](std::vector<uint8_t>& f, const CorTestFrameLayout& l) {
  // Overwrites the 32-bit picture size that follows the first header byte. The second picture
  // starts where the first ends, which is now far outside the data.
  PutBE32(f, l.pictureOffset[0] + 1, 0x7FFFFFFF);
};
const auto kHeight0 = [](std::vector<uint8_t>& f, const CorTestFrameLayout&) {
  f[18] = 0;
  f[19] = 0;
};
const auto kAlphaType1 = [](std::vector<uint8_t>& f, const CorTestFrameLayout&) { f[25] |= 1; };

// FieldMode3NoKernelsFirst fixes the order of two checks: a missing kernel is reported before the
// bad field mode. The 'v210' rows show that a row is counted in whole groups of 6 pixels in 16
// bytes: 1924 pixels need 321 groups, 5136 bytes, so 5131, which is 1924 * 16 / 6 rounded up, is
// refused. For '2vuy' the limit is plain width times 2, 3840 for 1920 pixels.
const ResultCase kCases[] = {
    {"Decodes", 64, 32, 0, nullptr, kCorPixel2vuy, 1, 64, 32, 128, 0},
    {"FrameSize20", 64, 32, 0, SetSize(20), kCorPixel2vuy, 1, 64, 32, 128, kCorRefusedFrame},
    {"FrameSizeNegative", 64, 32, 0, SetSize(0x80000000u), kCorPixel2vuy, 1, 64, 32, 128, kCorRefusedFrame},
    {"FrameSizeBeyondData", 64, 32, 0, SetSize(1u << 20), kCorPixel2vuy, 1, 64, 32, 128, kCorRefusedFrame},
    {"HeaderSize19", 64, 32, 0, kHeader19, kCorPixel2vuy, 1, 64, 32, 128, kCorRefusedFrame},
    {"Version2", 64, 32, 0, kVersion2, kCorPixel2vuy, 1, 64, 32, 128, kCorRefusedFrame},
    {"FieldMode3", 64, 32, 0, kFieldMode3, kCorPixel2vuy, 1, 64, 32, 128, kCorRefusedArgument},
    {"FieldMode3NoKernelsFirst", 64, 32, 0, kFieldMode3, kCorPixelYuvs, 1, 64, 32, 128, kCorNoStoreKernels},
    {"Mode0", 64, 32, 0, nullptr, kCorPixel2vuy, 0, 64, 32, 128, kCorRefusedArgument},
    {"Mode12", 64, 32, 0, nullptr, kCorPixel2vuy, 12, 64, 32, 128, kCorRefusedArgument},
    {"ModeNegative", 64, 32, 0, nullptr, kCorPixel2vuy, 0xFFFFFFFFu, 64, 32, 128, kCorRefusedArgument},
    {"ProgressiveMode3", 64, 32, 0, nullptr, kCorPixel2vuy, 3, 64, 16, 128, kCorRefusedArgument},
    {"ProgressiveMode5", 64, 32, 0, nullptr, kCorPixel2vuy, 5, 64, 16, 128, kCorRefusedArgument},
    {"InterlacedMode3", 64, 32, 1, nullptr, kCorPixel2vuy, 3, 64, 16, 128, 0},
    {"PictureHeader7Bytes", 64, 32, 0, kPictureHeader7, kCorPixel2vuy, 1, 64, 32, 128, kCorRefusedFrame},
    {"PictureHeader31Bytes", 64, 32, 0, kPictureHeaderBeyondData, kCorPixel2vuy, 1, 64, 32, 128, 0},
    {"SecondPictureBeyondData", 64, 32, 1, kSecondPictureBeyondData, kCorPixel2vuy, 1, 64, 32, 128,
     kCorRefusedFrame},
    {"Height0", 64, 32, 0, kHeight0, kCorPixel2vuy, 1, 64, 32, 128, kCorRefusedFrame},
    {"AlphaFrameWithoutAlphaDecoder", 64, 32, 0, kAlphaType1, kCorPixelY408, 1, 64, 32, 256, 0},
    {"Width1919", 1920, 16, 0, nullptr, kCorPixel2vuy, 1, 1919, 16, 3840, kCorRefusedArgument},
    {"Height15", 1920, 16, 0, nullptr, kCorPixel2vuy, 1, 1920, 15, 3840, kCorRefusedArgument},
    {"HalfSizeMode6", 1920, 32, 0, nullptr, kCorPixel2vuy, 6, 960, 16, 1920, 0},
    {"RowBytes3839", 1920, 16, 0, nullptr, kCorPixel2vuy, 1, 1920, 16, 3839, kCorRefusedArgument},
    {"RowBytes3840", 1920, 16, 0, nullptr, kCorPixel2vuy, 1, 1920, 16, 3840, 0},
    {"RowBytesNegative", 64, 16, 0, nullptr, kCorPixel2vuy, 1, 64, 16, -128, kCorRefusedArgument},
    {"V210RowBytes5119", 1920, 16, 0, nullptr, kCorPixelV210, 1, 1920, 16, 5119, kCorRefusedArgument},
    {"V210RowBytesOfWholeGroups", 1924, 16, 0, nullptr, kCorPixelV210, 1, 1924, 16, 5131,
     kCorRefusedArgument},
    {"V210RowBytesOfWholeGroupsDecodes", 1924, 16, 0, nullptr, kCorPixelV210, 1, 1924, 16, 5136, 0},
    {"L302NoKernel", 64, 16, 0, nullptr, kCorPixelL302, 1, 64, 16, 256, kCorNoStoreKernels},
    {"YuvsNoKernel", 64, 16, 0, nullptr, kCorPixelYuvs, 1, 64, 16, 128, kCorNoStoreKernels},
    {"UnknownFormatNoKernel", 64, 16, 0, nullptr, CorFourCC("abcd"), 1, 64, 16, 128, kCorNoStoreKernels},
};

INSTANTIATE_TEST_SUITE_P(Table, CorDecoderResults, ::testing::ValuesIn(kCases),
                         [](const auto& param) { return std::string(param.param.name); });

// With an upscaler the destination must be 4/3 as wide as the decoded picture;
// the upscaler then runs once per macroblock row on the stored rows.
std::mutex gUpscaleMutex;
// Shared by all upscaler calls and cleared before each decode, as the callback has no other way to
// hand its jobs to the test.
std::vector<CorUpscaleJob> gUpscaleJobs;
void RecordUpscale(const CorUpscaleJob* job) {
  // The decoder may call this from several workers at once, and push_back on a shared vector needs
  // the lock.
  std::lock_guard<std::mutex> lock(gUpscaleMutex);
  gUpscaleJobs.push_back(*job);
}

TEST(CorDecoderUpscaler, WidthCheckAndOneCallPerRow) {
  CorTestFrameRecipe recipe;
  recipe.width = 1440;
  recipe.height = 40;
  const auto frame = CorBuildTestFrame(recipe);
  CorDecoder decoder(0);
  // 1440 * 4 / 3 = 1920, so 1919 must be refused and 1920 accepted. The buffer is 1920 pixels wide
  // in both rounds.
  for (int32_t destWidth : {1919, 1920}) {
    gUpscaleJobs.clear();
    std::vector<uint8_t> pixels(size_t(1920 * 2) * 40, 0);
    CorDestImage dest;
    dest.baseAddress = pixels.data();
    dest.bytesPerRow = 1920 * 2;
    dest.pixelFormat = kCorPixel2vuy;
    dest.width = destWidth;
    dest.height = 40;
    dest.upscaler = RecordUpscale;
    CorDataSegment piece{frame.data(), frame.size(), nullptr};
    const int32_t result = decoder.decodeFrame(&piece, &dest, 1, false, nullptr);
    if (destWidth == 1919) {
      EXPECT_EQ(result, kCorRefusedArgument);
      // The width has to be checked before any row is upscaled.
      EXPECT_TRUE(gUpscaleJobs.empty());
      continue;
    }
    ASSERT_EQ(result, int32_t(frame.size()));
    ASSERT_EQ(gUpscaleJobs.size(), 3u);
    // Workers can finish rows in any order, so the jobs are put in picture order by address before
    // they are compared.
    std::sort(gUpscaleJobs.begin(), gUpscaleJobs.end(),
              [](const CorUpscaleJob& a, const CorUpscaleJob& b) { return a.srcRows < b.srcRows; });
    // A height of 40 splits into two full macroblock rows and a last one of 8 lines.
    const int32_t rows[] = {16, 16, 8};
    for (size_t i = 0; i < 3; ++i) {
      const CorUpscaleJob& job = gUpscaleJobs[i];
      EXPECT_EQ(job.srcRows, pixels.data() + i * 16 * 3840);
      // The upscaler works in place: the 1440 stored pixels of a line are widened within the same
      // 3840 bytes.
      EXPECT_EQ(job.dstRows, job.srcRows);
      EXPECT_EQ(job.srcWidth, 1440);
      EXPECT_EQ(job.dstWidth, 1920);
      EXPECT_EQ(job.srcRowBytes, 3840);
      EXPECT_EQ(job.dstRowBytes, 3840);
      EXPECT_EQ(job.rows, rows[i]);
    }
  }
}

// Two frames of different sizes in a row: the second decodes as it would on a
// fresh decoder.
TEST(CorDecoderReuse, DifferentSizesInARow) {
  CorTestFrameRecipe big;
  big.width = 200;
  big.height = 100;
  big.fieldMode = 1;
  CorDcModel bigModel;
  bigModel.seed = 3;
  bigModel.install(big);
  CorTestFrameRecipe small;
  small.width = 40;
  small.height = 24;
  CorDcModel smallModel;
  smallModel.seed = 4;
  smallModel.install(small);
  const auto bigFrame = CorBuildTestFrame(big);
  const auto smallFrame = CorBuildTestFrame(small);
  // The larger, interlaced frame goes first, so any state it leaves in the decoder could disturb
  // the smaller, progressive one.
  CorDecoder decoder(3);
  // Row bytes cover whole macroblocks: 200 pixels need 13 of them, each 16 pixels of 4 bytes. The
  // 40 pixels of the small frame need 3.
  ASSERT_EQ(CorRunDecode(decoder, bigFrame, kCorPixelY408, 1, 200, 100, 13 * 64).result,
            int32_t(bigFrame.size()));
  const CorDecodeRun run = CorRunDecode(decoder, smallFrame, kCorPixelY408, 1, 40, 24, 3 * 64);
  ASSERT_EQ(run.result, int32_t(smallFrame.size()));
  const auto expected = smallModel.expect(small, 1, kCorPixelY408, 40, 24, 3 * 64, 0xA5);
  EXPECT_EQ(CorFirstMismatch(expected, run.pixels), -1);
}

TEST(CorDecoder, ProcessorCountSizesThePool) {
  EXPECT_GE(CorProcessorCount(), 1);
  // Zero and negative counts both mean one worker per processor; a positive count is taken as
  // given.
  CorDecoder automatic(0), negative(-4), three(3);
  EXPECT_EQ(automatic.workerCount(), CorProcessorCount());
  EXPECT_EQ(negative.workerCount(), CorProcessorCount());
  EXPECT_EQ(three.workerCount(), 3);
}

}  // namespace
