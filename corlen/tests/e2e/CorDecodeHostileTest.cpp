// Damaged and hostile frames: truncated, bit-flipped and random bytes decode or
// fail cleanly, never touching memory outside the frame and the destination.
#include <gtest/gtest.h>

#include <random>

#include "corlen/decoder/CorDecoder.h"
#include "corlen/testing/CorDecodeHarness.h"
#include "corlen/testing/CorTestFrameWriter.h"

namespace {

std::vector<uint8_t> SampleFrame(int32_t fieldMode, uint32_t seed) {
  CorTestFrameRecipe recipe;
  recipe.width = 80;
  recipe.height = 48;
  recipe.fieldMode = fieldMode;
  auto rng = std::make_shared<std::mt19937>(seed);
  recipe.coefficients = [rng](int32_t, int32_t, int32_t, int32_t, int16_t* c) {
    for (int k = 0; k < 64; ++k) c[k] = ((*rng)() % 3 == 0) ? int16_t(int((*rng)() % 301) - 150) : 0;
  };
  return CorBuildTestFrame(recipe);
}

// Decodes a copy of the bytes held in an exactly sized heap block into a
// destination that ends at a guard page.
int32_t DecodeExactly(CorDecoder& decoder, const std::vector<uint8_t>& bytes, uint32_t format,
                      uint32_t mode) {
  std::unique_ptr<uint8_t[]> copy(new uint8_t[bytes.size() ? bytes.size() : 1]);
  std::copy(bytes.begin(), bytes.end(), copy.get());
  const int64_t rowBytes = 5 * 64;
  CorGuardedBuffer buffer(size_t(rowBytes) * 48);
  CorDestImage dest;
  dest.baseAddress = buffer.data();
  dest.bytesPerRow = rowBytes;
  dest.pixelFormat = format;
  dest.width = 80;
  dest.height = 48;
  CorDataSegment piece{copy.get(), bytes.size(), nullptr};
  uint8_t opaque = 0;
  return decoder.decodeFrame(&piece, &dest, mode, false, &opaque);
}

TEST(CorDecodeHostile, TruncatedFrames) {
  CorDecoder decoder(2);
  for (int32_t fieldMode : {0, 2}) {
    const auto frame = SampleFrame(fieldMode, 1);
    for (size_t length = 0; length < frame.size(); length += 3) {
      std::vector<uint8_t> cut(frame.begin(), frame.begin() + long(length));
      // As handed over: the size field promises more than there is.
      EXPECT_EQ(DecodeExactly(decoder, cut, kCorPixel2vuy, 1), kCorRefusedFrame) << length;
      // With the size field fixed up, the decoder reads on into missing data.
      if (length > 20) {
        cut[0] = uint8_t(length >> 24);
        cut[1] = uint8_t(length >> 16);
        cut[2] = uint8_t(length >> 8);
        cut[3] = uint8_t(length);
        const int32_t result = DecodeExactly(decoder, cut, kCorPixelY408, 1);
        EXPECT_TRUE(result == int32_t(length) || result == kCorRefusedFrame) << length << " " << result;
      }
    }
  }
}

TEST(CorDecodeHostile, BitFlippedFrames) {
  CorDecoder decoder(0);
  std::mt19937 rng(77);
  for (int32_t fieldMode : {0, 1}) {
    const auto frame = SampleFrame(fieldMode, 3);
    for (int iteration = 0; iteration < 400; ++iteration) {
      auto damaged = frame;
      const int flips = 1 + int(rng() % 8);
      for (int i = 0; i < flips; ++i) {
        // Mostly in the slices, sometimes in the headers.
        const size_t at = (rng() % 4 == 0) ? rng() % 200 : rng() % damaged.size();
        damaged[at] ^= uint8_t(1u << (rng() % 8));
      }
      const uint32_t mode = 1 + rng() % 11;
      const uint32_t format = (rng() & 1) ? kCorPixel2vuy : kCorPixelY408;
      const int32_t result = DecodeExactly(decoder, damaged, format, mode);
      EXPECT_TRUE(result < 0 || (result > 20 && result <= int32_t(damaged.size()))) << result;
    }
  }
}

TEST(CorDecodeHostile, RandomBytesBehindAValidHeader) {
  CorDecoder decoder(0);
  std::mt19937 rng(99);
  const auto frame = SampleFrame(0, 5);
  for (int iteration = 0; iteration < 300; ++iteration) {
    auto bytes = std::vector<uint8_t>(frame.begin(), frame.begin() + 156);
    const size_t tail = rng() % 4000;
    for (size_t i = 0; i < tail; ++i) bytes.push_back(uint8_t(rng()));
    const uint32_t size = uint32_t(bytes.size());
    bytes[0] = uint8_t(size >> 24);
    bytes[1] = uint8_t(size >> 16);
    bytes[2] = uint8_t(size >> 8);
    bytes[3] = uint8_t(size);
    const int32_t result =
        DecodeExactly(decoder, bytes, (rng() & 1) ? kCorPixel2vuy : kCorPixelY408, 1 + rng() % 11);
    EXPECT_TRUE(result == int32_t(size) || result < 0) << result;
  }
}

}  // namespace
