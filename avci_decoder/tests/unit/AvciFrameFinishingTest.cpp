// The finishing pass: 4:2:0 seam smoothing in frame and MBAFF pictures of
// every layout, 'v210' packing checked with an unpacker of the published
// layout, and the 'b64a' conversion's golden pixels and rounding.
#include <gtest/gtest.h>

#include <cfenv>
#include <cstring>
#include <random>
#include <vector>

#include "avci_decoder/output/AvciFrameFinishing.h"
#include "avci_decoder/output/AvciOutputKernels.h"

namespace avci {
namespace {

// Builds small synthetic pictures, runs the finishing calls on them and compares every byte or
// chosen words with values worked out by hand. Some tests go through an OutputWriter, where
// SelectRowWriter must bind the destination before FinishOutputFrame can work on it; the others
// call the smoothing and conversion functions directly with the reference kernels. Luma, alpha and
// padding get values of their own or a copy taken beforehand, so that a write to the wrong byte
// shows.
const AvciOutputKernels& Kernels() { return AvciReferenceOutputKernels(); }

// Copies through memcpy because the byte pointer carries no alignment promise. The word is in the
// machine's own byte order, so results compare directly with values such as 125 << 6.
uint16_t Word(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
void PutWord(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }

// A 4:2:0 960x720 frame at full size into '2vuy': only lines 15 and 16, 31
// and 32, ..., 703 and 704 change, and only their chroma bytes.
TEST(AvciFrameFinishing, FrameSeamsChangeOnlyTheChromaOfTheLinesBesideEachBoundary) {
  const int width = 960, height = 720;
  const size_t rowBytes = 1920;
  std::vector<uint8_t> picture(rowBytes * height);
  std::mt19937 rng(4);
  // In '2vuy' the even bytes are chroma and the odd ones luma. Chroma steps from 100 to 200 across
  // each boundary, while luma is random so that any change to it is caught.
  for (int line = 0; line < height; ++line)
    for (size_t i = 0; i < rowBytes; ++i)
      picture[line * rowBytes + i] = i % 2 ? uint8_t(rng())
                                           : uint8_t(line % 16 == 15  ? 100
                                                     : line % 16 == 0 ? 200
                                                                      : 50);
  std::vector<uint8_t> before = picture;
  OutputWriter w;
  InitOutputWriter(w, 1, 0, width, FourCC('a', 'i', '5', 'p'));
  OutputDestination d{picture.data(), rowBytes, kPixel2vuy, width, height, nullptr};
  ASSERT_TRUE(SelectRowWriter(w, d, 1));
  FinishOutputFrame(&w);
  int boundaries = 0;
  for (int line = 0; line < height; ++line) {
    const bool seam = line > 0 && (line % 16 == 15 || line % 16 == 0) && line < 705;
    boundaries += line % 16 == 0 && line > 0;
    for (size_t i = 0; i < rowBytes; ++i) {
      const uint8_t now = picture[line * rowBytes + i], was = before[line * rowBytes + i];
      if (i % 2 || !seam) {
        ASSERT_EQ(now, was) << "line " << line << " byte " << i;
      } else {
        // Each line keeps three quarters of itself and takes a quarter of the line across the
        // boundary: 0.75 * 100 + 0.25 * 200 = 125 above, and 0.25 * 100 + 0.75 * 200 = 175 below.
        ASSERT_EQ(now, line % 16 == 15 ? 125 : 175) << "line " << line << " byte " << i;
      }
    }
  }
  // 720 lines are 45 macroblock rows, which leaves 44 boundaries between them.
  EXPECT_EQ(boundaries, 44);
  DestroyOutputWriter(w);
}

TEST(AvciFrameFinishing, QuarterSizeAndFourTwoTwoFramesAreLeftAlone) {
  for (int chroma : {1, 2}) {
    for (int scale : {1, 3}) {
      // 4:2:0 at full size is the one combination of the four that is smoothed; the test above
      // covers it.
      if (chroma == 1 && scale == 1) continue;
      const int width = 960 >> (scale == 3), height = 720 >> (scale == 3);
      std::vector<uint8_t> picture(size_t(width) * 2 * height);
      // Neighbouring lines differ by 128 in each byte at full size (1920 * 31 mod 256) and by 64
      // at quarter size (960 * 31 mod 256), so smoothing across a boundary could not leave the
      // picture equal to its copy.
      for (size_t i = 0; i < picture.size(); ++i) picture[i] = uint8_t(i * 31);
      const std::vector<uint8_t> before = picture;
      OutputWriter w;
      InitOutputWriter(w, chroma, 0, 960, FourCC('a', 'i', '5', 'p'));
      OutputDestination d{picture.data(), size_t(width) * 2, kPixel2vuy, width, height, nullptr};
      ASSERT_TRUE(SelectRowWriter(w, d, scale));
      FinishOutputFrame(&w);
      EXPECT_EQ(picture, before) << "chroma " << chroma << " scale " << scale;
    }
  }
}

// MBAFF 1440x1080 'v216': lines B-2 to B+1 about B = 32, 64, ..., 1056, each
// field with itself; terms truncated as 16-bit fractions.
TEST(AvciFrameFinishing, MbaffSeamsFilterEachFieldWithItself) {
  const int width = 1440, height = 1080;
  const size_t rowBytes = size_t(width) * 4;
  std::vector<uint8_t> picture(rowBytes * height, 0);
  for (int line = 0; line < height; ++line)
    for (int px = 0; px < width; px += 2) {
      uint8_t* p = picture.data() + line * rowBytes + size_t(px) * 4;
      // About a boundary B, line B-1 holds 0x4000 and line B+1 holds 0x8000, both in the bottom
      // field, while the top field's lines B-2 and B hold 0x2000. A filter that mixed the fields
      // would blend 0x4000 with 0x2000 and miss the values expected below.
      const uint16_t c = line % 32 == 31 ? 0x4000 : line % 32 == 1 && line > 1 ? 0x8000 : 0x2000;
      PutWord(p, c);
      PutWord(p + 4, c);
      // Luma encodes the line in one word of the pair and the column in the other, so a luma word
      // moved from another place is noticed.
      PutWord(p + 2, uint16_t(line << 4));
      PutWord(p + 6, uint16_t(px << 2));
    }
  const std::vector<uint8_t> before = picture;
  SmoothChromaSeams(Kernels(), kPixelV216, true, picture.data(), rowBytes, width, height);
  int touched = 0;
  for (int line = 0; line < height; ++line) {
    const bool seam = line >= 30 && line <= 1057 && (line % 32 >= 30 || line % 32 <= 1);
    const uint8_t* now = picture.data() + line * rowBytes;
    const uint8_t* was = before.data() + line * rowBytes;
    if (!seam) {
      ASSERT_EQ(std::memcmp(now, was, rowBytes), 0) << line;
      continue;
    }
    ++touched;
    EXPECT_EQ(Word(now + 2), Word(was + 2)) << "luma of line " << line;
    EXPECT_EQ(Word(now + 6), Word(was + 6)) << "luma of line " << line;
    if (line % 32 == 31) {
      EXPECT_EQ(Word(now), 0x3800 + 0x1000) << line;  // 7/8 U + 1/8 L
    }
    if (line % 32 == 1) {
      EXPECT_EQ(Word(now + 4), 0x1800 + 0x5000) << line;  // 3/8 U + 5/8 L
    }
  }
  // Boundaries 32 to 1056 in steps of 32 are 33, with two lines touched on either side of each.
  EXPECT_EQ(touched, 33 * 4);
}

TEST(AvciFrameFinishing, Y416AndR408AndR4flSeams) {
  {
    const size_t rowBytes = 16 * 8;
    std::vector<uint8_t> picture(rowBytes * 32, 0);
    for (int px = 0; px < 16; ++px) {
      PutWord(picture.data() + 15 * rowBytes + 8 * px + 4, uint16_t(100 << 6));
      PutWord(picture.data() + 16 * rowBytes + 8 * px + 4, uint16_t(200 << 6));
      PutWord(picture.data() + 15 * rowBytes + 8 * px + 6, uint16_t(100 << 6));
      PutWord(picture.data() + 16 * rowBytes + 8 * px + 6, uint16_t(200 << 6));
    }
    SmoothChromaSeams(Kernels(), kPixelY416, false, picture.data(), rowBytes, 16, 32);
    EXPECT_EQ(Word(picture.data() + 15 * rowBytes + 4), 125 << 6);
    EXPECT_EQ(Word(picture.data() + 16 * rowBytes + 6), 175 << 6);
  }
  {
    const size_t rowBytes = 16 * 4;
    std::vector<uint8_t> picture(rowBytes * 32, 9);
    // All four bytes of a pixel step from 100 to 200, so alpha and luma would change too if the
    // filter took them for chroma.
    for (size_t i = 0; i < rowBytes; ++i) {
      picture[15 * rowBytes + i] = 100;
      picture[16 * rowBytes + i] = 200;
    }
    SmoothChromaSeams(Kernels(), kPixelR408, false, picture.data(), rowBytes, 16, 32);
    EXPECT_EQ(picture[15 * rowBytes + 0], 100) << "alpha";
    EXPECT_EQ(picture[15 * rowBytes + 1], 100) << "luma";
    EXPECT_EQ(picture[15 * rowBytes + 2], 125);
    EXPECT_EQ(picture[16 * rowBytes + 3], 175);
  }
  {
    const size_t rowBytes = 16 * 16;
    std::vector<float> picture(rowBytes * 32 / 4, 0.5f);
    for (int px = 0; px < 16; ++px)
      for (int c = 2; c < 4; ++c) {
        picture[15 * 64 + 4 * px + c] = 0.25f;
        picture[16 * 64 + 4 * px + c] = 0.75f;
      }
    SmoothChromaSeams(Kernels(), kPixelR4fl, false, reinterpret_cast<uint8_t*>(picture.data()), rowBytes, 16,
                      32);
    // The same weights in floating point: 0.1875 + 0.1875 = 0.375 above the seam and 0.0625 +
    // 0.5625 = 0.625 below it.
    EXPECT_FLOAT_EQ(picture[15 * 64 + 2], 0.75f * 0.25f + 0.25f * 0.75f);
    EXPECT_FLOAT_EQ(picture[16 * 64 + 3], 0.25f * 0.25f + 0.75f * 0.75f);
    EXPECT_EQ(picture[15 * 64 + 1], 0.5f);
  }
}

// The published 'v210' layout read back: four little-endian words a group of
// six pixels, three 10-bit values in bits 0-9, 10-19 and 20-29, in the order
// Cb0 Y0 Cr0 | Y1 Cb1 Y2 | Cr1 Y3 Cb2 | Y4 Cr2 Y5.
std::vector<uint16_t> UnpackV210(const uint8_t* row, int width) {
  std::vector<uint16_t> samples;  // Cb Y Cr Y ... as in 'v216'
  for (int g = 0; g < (width + 5) / 6; ++g)
    for (int k = 0; k < 4; ++k) {
      uint32_t word;
      std::memcpy(&word, row + 16 * g + 4 * k, 4);
      for (int v = 0; v < 3; ++v) samples.push_back(uint16_t((word >> (10 * v)) & 1023));
    }
  // A width that is no multiple of six ends in a partly used group. For 1280 pixels, 214 groups
  // give 2568 samples, and the last 8 are padding to be dropped.
  samples.resize(size_t(2 * width));
  return samples;
}

TEST(AvciFrameFinishing, V210RowsArePackedToThePublishedLayout) {
  for (int width : {1280, 1920}) {
    const int height = 3;
    OutputWriter w;
    InitOutputWriter(w, 2, 0, width, FourCC('a', 'i', '1', 'p'));
    // The rows are longer than either packed width needs, so the 0xAB fill behind the packed bytes
    // shows whether packing runs on.
    const size_t rowBytes = 3456 * 2;
    std::vector<uint8_t> out(rowBytes * height, 0xAB);
    OutputDestination d{out.data(), rowBytes, kPixelV210, width, height, nullptr};
    ASSERT_TRUE(SelectRowWriter(w, d, 1));
    std::mt19937 rng{uint32_t(width)};
    std::vector<uint16_t> samples(size_t(2 * width) * height);
    for (int row = 0; row < height; ++row)
      for (int i = 0; i < 2 * width; ++i) {
        samples[size_t(row * 2 * width + i)] = uint16_t(4 + rng() % 1016);
        // The test takes the row writer's place and fills the 'w216' scratch picture itself,
        // ten-bit samples in the upper bits of each word. The scratch picture exists only after
        // SelectRowWriter has accepted the destination.
        PutWord(w.scratch.baseAddress + row * w.scratch.rowBytes + 2 * i,
                uint16_t(samples[size_t(row * 2 * width + i)] << 6));
      }
    FinishOutputFrame(&w);
    // 1280 pixels round up to 214 groups of 16 bytes, 3424; 1920 pixels are exactly 320 groups,
    // 5120.
    const size_t packed = width == 1280 ? 3424 : 5120;
    for (int row = 0; row < height; ++row) {
      const uint8_t* line = out.data() + row * rowBytes;
      const std::vector<uint16_t> got = UnpackV210(line, width);
      for (int i = 0; i < 2 * width; ++i)
        ASSERT_EQ(got[size_t(i)], samples[size_t(row * 2 * width + i)]) << i;
      for (size_t i = packed; i < rowBytes; ++i) ASSERT_EQ(line[i], 0xAB) << "byte " << i;
      // This is the top byte of the last word, whose two highest bits lie above the three samples.
      // With those bits clear it cannot equal 0xAB, so the final group was written whole, padding
      // included.
      EXPECT_NE(line[packed - 1], 0xAB);
    }
    DestroyOutputWriter(w);
  }
  // Rows shorter than the packed row get nothing.
  std::vector<uint8_t> src(1280 * 4 * 2, 0), dst(3408 * 2, 0xCD);
  // 3408 bytes hold 213 groups, one short of the 214 that 1280 pixels need. The result still
  // reports the 3424 bytes required.
  const PackedRows none = W216Tov210(Kernels(), src.data(), 1280 * 4, dst.data(), 3408, 1280, 2);
  EXPECT_EQ(none.rows, 0);
  EXPECT_EQ(none.rowBytes, 3424);
  for (uint8_t b : dst) ASSERT_EQ(b, 0xCD);
  std::vector<uint8_t> enough(3424 * 2, 0xCD);
  const PackedRows two = W216Tov210(Kernels(), src.data(), 1280 * 4, enough.data(), 3424, 1280, 2);
  EXPECT_EQ(two.rows, 2);
}

// One 'b64a' pixel pair from a 'w216' pair: big-endian A, R, G, B.
struct Rgb {
  int a, r, g, b;
};
std::vector<Rgb> ConvertRow(const std::vector<uint16_t>& w216, int width) {
  std::vector<uint8_t> src(w216.size() * 2), dst(size_t(width) * 8);
  std::memcpy(src.data(), w216.data(), src.size());
  W216ToB64A(Kernels(), src.data(), src.size(), dst.data(), dst.size(), width, 1);
  std::vector<Rgb> out;
  for (int p = 0; p < width; ++p) {
    // The high byte comes first, so the value is put together from bytes and does not depend on
    // the machine's byte order.
    auto v = [&](int i) { return dst[size_t(8 * p + 2 * i)] << 8 | dst[size_t(8 * p + 2 * i + 1)]; };
    out.push_back({v(0), v(1), v(2), v(3)});
  }
  return out;
}

TEST(AvciFrameFinishing, B64aGoldenPixels) {
  // Black, white, and luma 1023 clamped from 71744.
  const std::vector<Rgb> black = ConvertRow({32768, 4096, 32768, 4096}, 2);
  EXPECT_EQ(black[0].a, 65535);
  EXPECT_EQ(black[0].r, 0);
  EXPECT_EQ(black[0].g, 0);
  EXPECT_EQ(black[1].b, 0);
  const std::vector<Rgb> white = ConvertRow({32768, 60160, 32768, 65472}, 2);
  EXPECT_EQ(white[0].r, 65535);
  EXPECT_EQ(white[0].g, 65535);
  EXPECT_EQ(white[0].b, 65535);
  EXPECT_EQ(white[1].r, 65535);
  // The odd pixel averages its pair's chroma with the next pair's; the last
  // pair's odd pixel takes its own chroma.
  const uint16_t y = 30000;
  const std::vector<Rgb> row = ConvertRow({32768, y, 32768, y, 32768, y, uint16_t(32768 + 8000), y}, 4);
  EXPECT_EQ(row[0].r, row[0].b);
  // The pair's own Cr offset is 0 and the next pair's is 8000, so pixel 1 sees 4000: about 30280
  // from luma plus 7199 from chroma. Pixel 3 has no next pair and gets the full 8000, about 44678.
  EXPECT_NEAR(row[1].r, (y - 4096) * 65535.0 / 56064 + 0.8998720 * 8000, 1.0);
  EXPECT_EQ(row[2].r, row[3].r);
  EXPECT_NEAR(row[3].r, (y - 4096) * 65535.0 / 56064 + 1.7997440 * 8000, 1.0);
  // A row of odd width ends with one pixel.
  EXPECT_EQ(ConvertRow({32768, 4096, 32768, 60160}, 1).size(), 1u);
}

TEST(AvciFrameFinishing, B64aRoundsToNearestAndRestoresTheRoundingMode) {
  // Luma 4097: 1.1689 before rounding; upward rounding would give 2.
  const int saved = std::fegetround();
  std::fesetround(FE_UPWARD);
  const std::vector<Rgb> px = ConvertRow({32768, 4097, 32768, 4097}, 2);
  EXPECT_EQ(std::fegetround(), FE_UPWARD);
  // The mode is put back before the remaining checks, and the check above is an EXPECT, so a
  // failure there still reaches this line and later tests keep their rounding mode.
  std::fesetround(saved);
  EXPECT_EQ(px[0].r, 1);
  EXPECT_EQ(px[0].g, 1);
}

}  // namespace
}  // namespace avci
