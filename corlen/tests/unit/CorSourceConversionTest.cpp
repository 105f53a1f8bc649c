// Source conversion: working samples of every fetch, edge padding, block
// layout, 'v210' unpacking, the chroma low-pass, and the RGB colour kernels.
#include <gtest/gtest.h>

#include <array>
#include <cfenv>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "CorTestDsp.h"
#include "corlen/common/CorTypes.h"
#include "corlen/dsp/CorBlockFetch.h"
#include "corlen/dsp/CorRgbKernels.h"

namespace {

// Room for a whole macroblock: 4 luma blocks and up to 8 chroma blocks. A 4:2:2 fetch fills the
// first 8 blocks, a 4:4:4 fetch all 12.
struct alignas(16) Blocks {
  int16_t v[12 * 64];
};

// Sample (row r, column c) of a luma plane from the blocks.
int16_t Luma(const Blocks& b, int r, int c) { return b.v[((r / 8) * 2 + c / 8) * 64 + (r % 8) * 8 + c % 8]; }
// Chroma (component 0 Cb, 1 Cr) at row r, chroma column k.
int16_t Chroma(const Blocks& b, bool full444, int comp, int r, int k) {
  // Chroma blocks come as top Cb, top Cr, bottom Cb, bottom Cr, in 4:4:4 first for the left 8
  // columns and then for the right 8. Cr at row 9, column 10 is therefore in block 4 + 4 + 2 + 1 =
  // 11, at row 1, column 2.
  const int half = full444 ? k / 8 : 0;
  const int col = full444 ? k % 8 : k;
  return b.v[(4 + 4 * half + 2 * (r / 8) + comp) * 64 + (r % 8) * 8 + col];
}

// Selects the vector member for the format and runs it on one macroblock. The defaults are a full
// 16x16 block, matrix code 1 and no gamma table. Tests that also need the reference member have to
// select it themselves.
Blocks Fetch(uint32_t format, int32_t chroma, const std::vector<uint8_t>& src, int64_t rowBytes,
             int32_t rows = 16, int32_t columns = 16, int32_t matrix = 1, const float* gamma = nullptr) {
  CorSourceConversion conv;
  CorSelectSourceConversion(&conv, cortest::VectorDsp(), format, chroma, matrix, gamma);
  EXPECT_NE(conv.blockFetch, nullptr);
  Blocks b;
  // Samples the fetch does not write read as 0x5A5A = 23130, far outside the working range of
  // -2048 to 2047, so a gap cannot pass for a result.
  std::memset(b.v, 0x5A, sizeof(b.v));
  // ASSERT cannot be used in a function that returns a value, so a missing fetch is recorded as a
  // failure above and the blocks go back with the fill pattern.
  if (conv.blockFetch) conv.blockFetch(src.data(), b.v, rows, columns, rowBytes, matrix, gamma);
  return b;
}

// A 16x16 macroblock of one repeated pixel.
std::vector<uint8_t> Flat(const std::vector<uint8_t>& pixel, int pixelsPerUnit = 1) {
  // pixelsPerUnit is 2 for formats that store pixels in pairs, which makes 128 units instead of
  // 256. The units are all alike, so the data has no visible row starts and the caller derives the
  // row distance.
  std::vector<uint8_t> out;
  for (int i = 0; i < 16 * 16 / pixelsPerUnit; ++i) out.insert(out.end(), pixel.begin(), pixel.end());
  return out;
}

// Writes the low byte first, the order of the 16-bit YCbCr formats in these tests.
std::vector<uint8_t> Bytes16(std::initializer_list<uint16_t> words) {
  std::vector<uint8_t> out;
  for (uint16_t w : words) {
    out.push_back(uint8_t(w));
    out.push_back(uint8_t(w >> 8));
  }
  return out;
}

std::vector<uint8_t> Floats(std::initializer_list<float> values) {
  std::vector<uint8_t> out(values.size() * 4);
  std::memcpy(out.data(), values.begin(), out.size());
  return out;
}

// Fills a macroblock with one repeated unit and checks every sample, so a wrong position shows as
// well as a wrong value. An 8-bit code becomes (code - 128) * 16: 16 gives -1792, 235 gives 1712
// and 240 gives 1792.
TEST(CorBlockFetch, WorkingSamplesOfTheYCbCrFormats) {
  struct Case {
    uint32_t format;
    int32_t chroma;
    std::vector<uint8_t> unit;
    int pixelsPerUnit;
    int16_t y, cb, cr;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // 16-bit codes are divided by 16 with halves rounded up: 32760 gives 0, 32759 gives -1, and
  // 65535 would give 2048 but stops at 2047. 'r408' luma has no offset of 16, so 219 gives 219 *
  // 16 - 1792 = 1712. Floats are scaled by 4080, so chroma 0.5 gives 2040 - 2048 = -8. NaN and
  // 1e10 both end at -2048, the low end, while luma 1.0 stops at 2032.
  const Case cases[] = {
      {kCorPixel2vuy, 2, {240, 16, 128, 16}, 2, -1792, 1792, 0},
      {kCorPixel2vuy, 2, {16, 235, 240, 235}, 2, 1712, -1792, 1792},
      {kCorPixel2vuy, 2, {128, 128, 128, 128}, 2, 0, 0, 0},
      {kCorPixelYuvs, 2, {235, 16, 235, 240}, 2, 1712, -1792, 1792},
      {kCorPixelY408, 2, {0, 16, 240, 16}, 1, -1792, 1792, -1792},
      {kCorPixelY408, 3, {9, 235, 128, 240}, 1, 1712, 0, 1792},
      {kCorPixelV408, 3, {240, 16, 16, 0}, 1, -1792, 1792, -1792},
      {kCorPixelR408, 2, {0, 0, 128, 128}, 1, -1792, 0, 0},
      {kCorPixelR408, 3, {0, 219, 128, 128}, 1, 1712, 0, 0},
      {kCorPixelR408, 3, {0, 255, 128, 128}, 1, 2032, 0, 0},  // clamped at 127 * 16
      {kCorPixelV216, 2, Bytes16({0, 32768, 65535, 32768}), 2, 0, -2048, 2047},
      {kCorPixelV216, 2, Bytes16({32760, 32759, 32768, 32759}), 2, -1, 0, 0},
      {kCorPixelY416, 3, Bytes16({0, 65535, 32760, 0}), 1, 2047, 0, -2048},
      {kCorPixelY416, 2, Bytes16({0, 65528, 32759, 32768}), 1, 2047, -1, 0},
      {kCorPixelR4fl, 3, Floats({0.f, 0.f, 0.5f, 128.f / 255}), 1, -1792, -8, 0},
      {kCorPixelR4fl, 2, Floats({0.f, 1.f, nan, 1e10f}), 1, 2032, -2048, -2048},
      {kCorPixelR4fl, 3, Floats({0.f, -1e10f, 1.f, -1.f}), 1, -2048, 2032, -2048},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> src = Flat(c.unit, c.pixelsPerUnit);
    // Bytes of 16 pixels: a 4-byte unit of 2 pixels gives 32, a 16-byte float pixel 256.
    const int64_t rowBytes = int64_t(c.unit.size()) * 16 / c.pixelsPerUnit;
    const Blocks b = Fetch(c.format, c.chroma, src, rowBytes);
    const int chromaColumns = c.chroma == 3 ? 16 : 8;
    for (int r = 0; r < 16; ++r) {
      for (int x = 0; x < 16; ++x) ASSERT_EQ(Luma(b, r, x), c.y) << c.format << " row " << r;
      for (int k = 0; k < chromaColumns; ++k) {
        ASSERT_EQ(Chroma(b, c.chroma == 3, 0, r, k), c.cb) << c.format;
        ASSERT_EQ(Chroma(b, c.chroma == 3, 1, r, k), c.cr) << c.format;
      }
    }
  }
}

TEST(CorBlockFetch, V216ReachesEvery10BitCode) {
  // A 10-bit code v stored as v * 64 becomes 4 * (v - 512).
  for (uint16_t v : {uint16_t(0), uint16_t(64), uint16_t(512), uint16_t(513), uint16_t(1023)}) {
    const std::vector<uint8_t> src =
        Flat(Bytes16({uint16_t(v << 6), uint16_t(v << 6), uint16_t(v << 6), uint16_t(v << 6)}), 2);
    // The row distance is 8 pairs of 8 bytes. The low 6 bits of each value are 0, so nothing is
    // rounded: 513 is stored as 32832 and gives 4.
    const Blocks b = Fetch(kCorPixelV216, 2, src, 64);
    EXPECT_EQ(Luma(b, 3, 3), 4 * (v - 512));
    EXPECT_EQ(Chroma(b, false, 1, 9, 2), 4 * (v - 512));
  }
}

// Luma of pixel (x, r) = 16 + x + 16 r; Cb of pair p = 100 + p, Cr = 50 + p.
std::vector<uint8_t> Numbered2vuy(int rows) {
  std::vector<uint8_t> src(size_t(rows) * 32);
  for (int r = 0; r < rows; ++r)
    for (int x = 0; x < 16; ++x) {
      // Each pair is 4 bytes in the order Cb, Y, Cr, Y. Both pixels of a pair write its chroma,
      // with equal values.
      uint8_t* p = &src[size_t(r) * 32 + (x / 2) * 4];
      // Cb grows by 1 per row, so repeated rows can be told apart in the chroma too.
      p[0] = uint8_t(100 + x / 2 + r);
      p[2] = uint8_t(50 + x / 2);
      // Luma grows by 1 per pixel and 8 per row. The largest value is 16 + 15 + 8 * 15 = 151, so
      // no byte wraps.
      p[1 + 2 * (x & 1)] = uint8_t(16 + x + 8 * r);
    }
  return src;
}

TEST(CorBlockFetch, PaddingRepeatsTheLastPixelAndRow) {
  const std::vector<uint8_t> src = Numbered2vuy(16);
  // 5 columns: pixels 5-15 take the luma of pixel 4; chroma columns 2-7 take
  // the Cb of pair 2 for both components. 7 rows: rows 7-15 repeat row 6.
  const Blocks b = Fetch(kCorPixel2vuy, 2, src, 32, 7, 5);
  for (int r = 0; r < 16; ++r) {
    // Rows past the seventh are expected to equal row 6.
    const int sr = std::min(r, 6);
    for (int x = 0; x < 16; ++x)
      EXPECT_EQ(Luma(b, r, x), (16 + std::min(x, 4) + 8 * sr - 128) * 16) << r << " " << x;
    for (int k = 0; k < 8; ++k) {
      const int cb = 100 + std::min(k, 2) + sr;
      // Column 4 is the first pixel of pair 2, and a row of 5 pixels ends before the Cr of that
      // pair. At row 9, column 5 both components come from Cb 100 + 2 + 6 = 108, which gives -320.
      const int cr = k < 2 ? 50 + k : cb;
      EXPECT_EQ(Chroma(b, false, 0, r, k), (cb - 128) * 16);
      EXPECT_EQ(Chroma(b, false, 1, r, k), (cr - 128) * 16) << r << " " << k;
    }
  }
  // 6 columns (even): the last pair repeats whole.
  const Blocks e = Fetch(kCorPixel2vuy, 2, src, 32, 16, 6);
  for (int x = 6; x < 16; ++x) {
    // Luma in the padding alternates between pixels 4 and 5, codes 20 and 21, because the pair is
    // copied as a unit.
    EXPECT_EQ(Luma(e, 0, x), (16 + (x % 2 ? 5 : 4) - 128) * 16);
  }
  // Chroma column 7 takes the Cr of pair 2, code 52, so (52 - 128) * 16 = -1216. With an even
  // width Cr is not replaced by Cb.
  EXPECT_EQ(Chroma(e, false, 1, 0, 7), (52 - 128) * 16);
}

TEST(CorBlockFetch, OddColumnsOfPairedFormats) {
  // Reference and vector members, odd column counts: the last pixel's luma
  // fills the padding, and the last pair's Cb with its own Cr ('v216', whose
  // rows hold whole pairs) or with its Cb in place of the Cr ('2vuy' and
  // 'yuvs', whose rows end inside that pair). Pixel x of row r: luma
  // 16 + x + r; pair p: Cb 100 + p, Cr 200 - p.
  struct Format {
    // One row per paired format: its code, the bytes of a pair, where the four samples sit, and
    // which Cr the padding takes.
    uint32_t code;
    int pairBytes;
    int y0, y1, cb, cr;  // sample positions within a pair
    bool ownCr;
  };
  const Format formats[] = {{kCorPixel2vuy, 4, 1, 3, 0, 2, false},
                            {kCorPixelYuvs, 4, 0, 2, 1, 3, false},
                            {kCorPixelV216, 8, 1, 3, 0, 2, true}};
  for (const Format& f : formats) {
    const int rowBytes = 8 * f.pairBytes;
    std::vector<uint8_t> src(size_t(16) * size_t(rowBytes));
    // at counts samples within the pair, so it is a byte index for the 4-byte pairs and a 16-bit
    // word index for 'v216'.
    auto put = [&](int r, int p, int at, int code) {
      uint8_t* s = &src[size_t(r) * size_t(rowBytes) + size_t(p * f.pairBytes)];
      if (f.pairBytes == 4) {
        s[at] = uint8_t(code);
      } else {
        // Putting the 8-bit code in the high byte gives the same working sample as an 8-bit
        // format, (code - 128) * 16, so one expected formula serves all three formats.
        const uint16_t v = uint16_t(code << 8);
        std::memcpy(s + 2 * at, &v, 2);
      }
    };
    for (int r = 0; r < 16; ++r)
      for (int p = 0; p < 8; ++p) {
        put(r, p, f.y0, 16 + 2 * p + r);
        put(r, p, f.y1, 17 + 2 * p + r);
        put(r, p, f.cb, 100 + p);
        put(r, p, f.cr, 200 - p);
      }
    // Both members go through the same checks, so they must agree on the padding and not only on
    // full blocks.
    for (const CorDsp* dsp : {&cortest::ReferenceDsp(), &cortest::VectorDsp()}) {
      CorSourceConversion conv;
      CorSelectSourceConversion(&conv, *dsp, f.code, 2, 1, nullptr);
      ASSERT_NE(conv.blockFetch, nullptr);
      // With 1 column the very first pair is incomplete; with 15 only the last one is.
      for (int columns : {1, 5, 15}) {
        Blocks b;
        conv.blockFetch(src.data(), b.v, 16, columns, rowBytes, 1, nullptr);
        const int last = columns - 1;
        for (int r = 0; r < 16; ++r) {
          for (int x = 0; x < 16; ++x)
            ASSERT_EQ(Luma(b, r, x), (16 + std::min(x, last) + r - 128) * 16)
                << f.code << " columns " << columns << " " << r << " " << x;
          for (int k = 0; k < 8; ++k) {
            const int p = std::min(k, last / 2);
            ASSERT_EQ(Chroma(b, false, 0, r, k), (100 + p - 128) * 16) << f.code << " columns " << columns;
            // For 1 column last / 2 is 0, so in '2vuy' and 'yuvs' every Cr column holds the Cb
            // code 100, working value -448. For 15 columns only column 7 does.
            const int cr = f.ownCr || k < last / 2 ? 200 - p : 100 + p;
            ASSERT_EQ(Chroma(b, false, 1, r, k), (cr - 128) * 16) << f.code << " columns " << columns;
          }
        }
      }
    }
  }
}

TEST(CorBlockFetch, PaddingOfFourByteFormats) {
  // y408 with 6 columns: columns 6-15 repeat pixel 5.
  std::vector<uint8_t> src(16 * 64);
  for (int r = 0; r < 16; ++r)
    for (int x = 0; x < 16; ++x) {
      uint8_t* p = &src[size_t(r) * 64 + x * 4];
      // Byte 0 is alpha and stays 0. Cb changes along the row and Cr down the rows, so swapped
      // components or swapped axes would show.
      p[1] = uint8_t(20 + x + r);
      p[2] = uint8_t(130 + x);
      p[3] = uint8_t(60 + r);
    }
  const Blocks b = Fetch(kCorPixelY408, 3, src, 64, 16, 6);
  for (int r = 0; r < 16; ++r)
    for (int x = 0; x < 16; ++x) {
      EXPECT_EQ(Luma(b, r, x), (20 + std::min(x, 5) + r - 128) * 16);
      EXPECT_EQ(Chroma(b, true, 0, r, x), (130 + std::min(x, 5) - 128) * 16);
      EXPECT_EQ(Chroma(b, true, 1, r, x), (60 + r - 128) * 16);
    }
  // 4:2:2: only the even pixels' chroma.
  const Blocks c = Fetch(kCorPixelY408, 2, src, 64);
  // Chroma column k comes from pixel 2k: column 3 takes pixel 6, code 136, and gives 128.
  for (int k = 0; k < 8; ++k) EXPECT_EQ(Chroma(c, false, 0, 4, k), (130 + 2 * k - 128) * 16);
}

TEST(CorBlockFetch, UnalignedSourceGivesTheSameBlocks) {
  std::mt19937 rng(1);
  std::vector<uint8_t> data(16 * 40 + 1);
  for (auto& v : data) v = uint8_t(rng());
  const std::vector<uint8_t> aligned(data.begin(), data.begin() + 16 * 40);
  const std::vector<uint8_t> shifted(data.begin() + 1, data.end());
  // Same picture, read at an odd address and row distance.
  std::vector<uint8_t> odd(16 * 41 + 1);
  // Row r starts at byte 1 + 41 r, so the alignment changes from row to row. Of the 40 bytes
  // copied per row the fetch needs the first 32, which hold 16 pixels.
  for (int r = 0; r < 16; ++r) std::memcpy(&odd[1 + size_t(r) * 41], &aligned[size_t(r) * 40], 40);
  CorSourceConversion conv;
  CorSelectSourceConversion(&conv, cortest::VectorDsp(), kCorPixel2vuy, 2, 1, nullptr);
  Blocks a, b;
  conv.blockFetch(aligned.data(), a.v, 16, 16, 40, 1, nullptr);
  conv.blockFetch(odd.data() + 1, b.v, 16, 16, 41, 1, nullptr);
  // Compares the 8 blocks that a 4:2:2 fetch writes. The last 4 blocks of a and b are never set,
  // so they must stay out of the comparison.
  EXPECT_EQ(0, std::memcmp(a.v, b.v, 8 * 64 * 2));
}

// Chroma code 2 asks for 4:2:2 and 3 for 4:4:4; code 1 has no fetch for these formats. 'v210' has
// none either, as it is unpacked to 16-bit samples by a function of its own.
TEST(CorBlockFetch, SelectionTable) {
  struct Case {
    uint32_t format;
    bool has422, has444;
  };
  const Case cases[] = {
      {kCorPixel2vuy, true, false},  {kCorPixelYuvs, true, false},  {kCorPixelV216, true, false},
      {kCorPixelY408, true, true},   {kCorPixelR408, true, true},   {kCorPixelV408, true, true},
      {kCorPixelY416, true, true},   {kCorPixelR4fl, true, true},   {kCorPixelARGB, true, true},
      {kCorPixelB64a, true, true},   {kCorPixelN302, false, true},  {kCorPixelR10k, false, true},
      {kCorPixelR210, false, true},  {kCorPixelBGRA, false, false}, {kCorPixelL302, false, false},
      {kCorPixelV210, false, false},
  };
  for (const Case& c : cases) {
    CorSourceConversion conv;
    CorSelectSourceConversion(&conv, cortest::VectorDsp(), c.format, 2, 9, nullptr);
    EXPECT_EQ(conv.blockFetch != nullptr, c.has422) << c.format;
    // The matrix code is stored even when no fetch is found.
    EXPECT_EQ(conv.matrixCode, 9);
    // The same object is selected again, so a fetch left over from the 4:2:2 call would show up
    // for formats without a 4:4:4 one.
    CorSelectSourceConversion(&conv, cortest::VectorDsp(), c.format, 3, 1, nullptr);
    EXPECT_EQ(conv.blockFetch != nullptr, c.has444) << c.format;
    CorSelectSourceConversion(&conv, cortest::VectorDsp(), c.format, 1, 1, nullptr);
    EXPECT_EQ(conv.blockFetch, nullptr);
  }
}

TEST(CorUnpackV210, SamplesInStoredOrder) {
  // Width 8: one whole group and a partial one of 2 pixels.
  std::vector<uint8_t> src(32 + 8, 0);
  uint16_t codes[24];
  // The largest code is 100 + 37 * 23 = 951, below 1024, so each fits in 10 bits and all 24
  // differ.
  for (int i = 0; i < 24; ++i) codes[i] = uint16_t(100 + 37 * i);
  for (int w = 0; w < 8; ++w) {
    // A word carries three 10-bit samples, the first in the lowest bits. The two unused top bits
    // are set to show that they do not leak into the third sample.
    const uint32_t word =
        codes[3 * w] | uint32_t(codes[3 * w + 1]) << 10 | uint32_t(codes[3 * w + 2]) << 20 | 0xC0000000u;
    std::memcpy(&src[4 * w], &word, 4);
  }
  std::vector<uint8_t> dst(64, 0xEE);
  CorUnpackV210(cortest::VectorDsp(), src.data(), 32, dst.data(), 64, 8, 1);
  // 8 pixels are 16 samples. The last 4 of them come from the second group, and each code lands in
  // the top 10 bits of a 16-bit value.
  for (int i = 0; i < 16; ++i) {
    uint16_t v;
    std::memcpy(&v, &dst[2 * i], 2);
    EXPECT_EQ(v, codes[i] << 6) << i;
  }
  for (int i = 32; i < 64; ++i) EXPECT_EQ(dst[i], 0xEE);  // exactly 8 pixels
  // Rows shorter than 16 * ceil(width / 6): nothing.
  std::vector<uint8_t> untouched(64, 0xEE);
  // Width 8 needs two groups of 16 bytes, 32 in all, so a row distance of 31 is one byte short.
  CorUnpackV210(cortest::VectorDsp(), src.data(), 31, untouched.data(), 64, 8, 1);
  EXPECT_EQ(untouched, std::vector<uint8_t>(64, 0xEE));
  // 16 bytes for each started group of 6 pixels: 1920 pixels are 320 groups, and 1366 pixels are
  // 228 groups, 3648 bytes, with no further row padding.
  EXPECT_EQ(CorV210RowBytes(1920), 5120);
  EXPECT_EQ(CorV210RowBytes(1366), 3648);
}

TEST(CorUnpackV210, OddWidthsWriteTheLastPairWhole) {
  // Widths 1, 5 and 7: the last pixel's pair is written with its Cr (and the
  // group's luma beside it), nothing past that pair.
  std::vector<uint8_t> src(32, 0);
  uint16_t codes[24];
  // Again distinct codes within 10 bits, the largest being 300 + 29 * 23 = 967.
  for (int i = 0; i < 24; ++i) codes[i] = uint16_t(300 + 29 * i);
  for (int w = 0; w < 8; ++w) {
    const uint32_t word = codes[3 * w] | uint32_t(codes[3 * w + 1]) << 10 | uint32_t(codes[3 * w + 2]) << 20;
    std::memcpy(&src[4 * w], &word, 4);
  }
  for (const CorDsp* dsp : {&cortest::ReferenceDsp(), &cortest::VectorDsp()}) {
    for (int width : {1, 5, 7}) {
      std::vector<uint8_t> dst(64, 0xEE);
      CorUnpackV210(*dsp, src.data(), 32, dst.data(), 64, width, 1);
      // The width rounded up to whole pairs, two samples per pixel: width 1 gives 4 samples, 5
      // gives 12 and 7 gives 16.
      const int samples = 2 * (width + 1);
      for (int i = 0; i < samples; ++i) {
        uint16_t v;
        std::memcpy(&v, &dst[2 * size_t(i)], 2);
        EXPECT_EQ(v, codes[i] << 6) << "width " << width << " sample " << i;
      }
      for (size_t i = 2 * size_t(samples); i < dst.size(); ++i)
        EXPECT_EQ(dst[i], 0xEE) << "width " << width << " byte " << i;
    }
  }
}

// The filter weighs neighbours 1-2-1 and works in place on even pixels only, the ones whose chroma
// 4:2:2 keeps. At the ends the missing neighbour is replaced by the pixel itself: (3 * 10 + 20 +
// 2) >> 2 = 13 and (3 * 40 + 20 + 2) >> 2 = 35. Pixel 1 keeps its 20.
TEST(CorChromaLowPass, IntegerExamples) {
  // y408 width 3: Cb 10, 20, 40 becomes 13, 20, 35.
  std::vector<uint8_t> row = {0, 50, 10, 7, 0, 51, 20, 9, 0, 52, 40, 11};
  ASSERT_TRUE(CorChromaLowPass(cortest::VectorDsp(), kCorPixelY408, row.data(), 3, 1, 12));
  EXPECT_EQ(row[2], 13);
  EXPECT_EQ(row[6], 20);
  EXPECT_EQ(row[10], 35);
  EXPECT_EQ(row[3], (7 * 3 + 9 + 2) >> 2);
  EXPECT_EQ(row[1], 50);  // luma and alpha untouched
  EXPECT_EQ(row[0], 0);
  // Width 1 leaves the sample; no rows does nothing.
  std::vector<uint8_t> one = {0, 1, 77, 99};
  CorChromaLowPass(cortest::VectorDsp(), kCorPixelY408, one.data(), 1, 1, 4);
  EXPECT_EQ(one, (std::vector<uint8_t>{0, 1, 77, 99}));
  // v408: chroma in bytes 0 and 2.
  std::vector<uint8_t> v = {10, 1, 100, 2, 30, 1, 200, 2, 50, 1, 0, 2, 70, 1, 0, 2};
  CorChromaLowPass(cortest::VectorDsp(), kCorPixelV408, v.data(), 4, 1, 16);
  EXPECT_EQ(v[0], (10 * 3 + 30 + 2) >> 2);
  // Pixel 2 has both neighbours: (30 + 2 * 50 + 70 + 2) >> 2 = 50. It needs the unfiltered values
  // of pixels 1 and 3.
  EXPECT_EQ(v[8], (30 + 100 + 70 + 2) >> 2);
  EXPECT_EQ(v[2], (100 * 3 + 200 + 2) >> 2);
  // Pixel 1 is odd, so its Cb is unchanged.
  EXPECT_EQ(v[4], 30);
  // y416: 16-bit words 2 and 3.
  std::vector<uint16_t> w = {0, 0, 60000, 1000, 0, 0, 40000, 3000};
  CorChromaLowPass(cortest::VectorDsp(), kCorPixelY416, reinterpret_cast<uint8_t*>(w.data()), 2, 1, 16);
  // The sum is 220002, more than 16 bits hold, so it has to be formed in a wider type before the
  // shift gives 55000.
  EXPECT_EQ(w[2], (60000u * 3 + 40000 + 2) >> 2);
  EXPECT_EQ(w[3], (1000u * 3 + 3000 + 2) >> 2);
  // '2vuy' is 4:2:2 already, and the function reports by its result that it did not filter.
  EXPECT_FALSE(CorChromaLowPass(cortest::VectorDsp(), kCorPixel2vuy, row.data(), 3, 1, 12));
}

// All values are multiples of 0.25 and their sums are exact in binary, so the results can be
// compared for equality. Flat Cb must stay exactly 0.5.
TEST(CorChromaLowPass, FloatKeepsExactSums) {
  std::vector<float> px(4 * 5);
  for (int x = 0; x < 5; ++x) {
    px[4 * x + 2] = 0.5f;
    px[4 * x + 3] = x * 0.25f;
  }
  CorChromaLowPass(cortest::VectorDsp(), kCorPixelR4fl, reinterpret_cast<uint8_t*>(px.data()), 5, 1, 80);
  for (int x = 0; x < 5; ++x) EXPECT_EQ(px[4 * x + 2], 0.5f);
  // Pixel 0 stands in for its missing left neighbour, so only the 0.25 of pixel 1 counts and the
  // result is 0.0625.
  EXPECT_EQ(px[3], float((((0.0 + 0.25) + 0.0) + 0.0) * 0.25));
  EXPECT_EQ(px[11], float((((0.25 + 0.75) + 0.5) + 0.5) * 0.25));
  // Pixel 4 is the last one and even: 0.75 + 3 * 1.0, divided by 4, gives 0.9375.
  EXPECT_EQ(px[19], float((0.75 + 3.0 * 1.0) * 0.25));
}

// ---------------------------------------------------------------- colour

TEST(CorRgbMatrix, StoredCoefficients) {
  // Coefficients already contain the range scale. For blocks, luma spans 219 * 16 = 3504 steps
  // over the largest code, so yr is 0.2126 * 3504 / 255. They are compared exactly, since a change
  // in the last bit can move a rounded sample.
  const CorRgbMatrix b709 = CorRgbMatrixFor(1, CorRgbScale::Block, 255);
  EXPECT_EQ(b709.yr, 2.921374f);
  EXPECT_EQ(b709.yg, 9.827689f);
  EXPECT_EQ(b709.yb, 0.99211293f);
  EXPECT_EQ(b709.cbr, -1.6102997f);
  EXPECT_EQ(b709.cbg, -5.4171515f);
  EXPECT_EQ(b709.cbb, 7.027451f);
  EXPECT_EQ(b709.crr, 7.027451f);
  EXPECT_EQ(b709.crg, -6.3830748f);
  EXPECT_EQ(b709.crb, -0.6443764f);
  const CorRgbMatrix b2020 = CorRgbMatrixFor(9, CorRgbScale::Block, 255);
  EXPECT_EQ(b2020.yr, 3.609807f);
  EXPECT_EQ(b2020.crb, -0.56520796f);
  const CorRgbMatrix b601 = CorRgbMatrixFor(6, CorRgbScale::Block, 255);
  EXPECT_EQ(b601.yg, 8.066071f);
  EXPECT_EQ(b601.crg, -5.884613f);
  const CorRgbMatrix v709 = CorRgbMatrixFor(1, CorRgbScale::V216, 255);
  EXPECT_EQ(v709.yr, 46.741985f);
  EXPECT_EQ(v709.yg, 157.24303f);
  // Chroma for 'v216' is held at a quarter of its full scale, because the row converter adds
  // pixels with weights 1-2-1, which sum to 4. Luma is at full scale.
  EXPECT_EQ(v709.cbb, 28.109804f);
  EXPECT_EQ(v709.crb, -2.5775056f);
  // Code 2 takes the same coefficients as code 6, so yb is 0.114 * 219 * 256 / 255.
  const CorRgbMatrix v601 = CorRgbMatrixFor(2, CorRgbScale::V216, 255);
  EXPECT_EQ(v601.yb, 25.063906f);
  EXPECT_EQ(v601.cbr, -9.486265f);
  const CorRgbMatrix v2020 = CorRgbMatrixFor(9, CorRgbScale::V216, 255);
  EXPECT_EQ(v2020.crg, -25.848972f);
  // The last argument is the largest code of the source. A deeper source gets smaller
  // coefficients, so that full scale reaches the same working value.
  EXPECT_EQ(CorRgbMatrixFor(1, CorRgbScale::Block, 1023).yr, 0.72820175f);
  EXPECT_EQ(CorRgbMatrixFor(1, CorRgbScale::Block, 65535).yr, 0.011367215f);
}

// One pixel of full-scale codes in each RGB layout.
std::vector<uint8_t> RgbPixel(uint32_t format, double r, double g, double b) {
  // Rounds a component from 0 to 1 to the nearest code, so 1.0 becomes the largest code of the
  // format.
  auto code = [](double v, uint32_t max) { return uint32_t(std::lround(v * max)); };
  std::vector<uint8_t> p;
  if (format == kCorPixelARGB) {
    p = {255, uint8_t(code(r, 255)), uint8_t(code(g, 255)), uint8_t(code(b, 255))};
  } else if (format == kCorPixelB64a) {
    // 16 bits per component with the high byte first, alpha in front.
    for (uint32_t v : {65535u, code(r, 65535), code(g, 65535), code(b, 65535)}) {
      p.push_back(uint8_t(v >> 8));
      p.push_back(uint8_t(v));
    }
  } else {
    const uint32_t R = code(r, 1023), G = code(g, 1023), B = code(b, 1023);
    // 'r210' keeps its two spare bits at the top of the word, the other 10-bit formats at the
    // bottom. Full red is 0x3FF00000 in the first and 0xFFC00000 in the others.
    uint32_t w = format == kCorPixelR210 ? (R << 20 | G << 10 | B) : (R << 22 | G << 12 | B << 2);
    // The same word as for kCorPixelR10k but with the low byte first, so full red is stored as 00
    // 00 C0 FF.
    if (format == kCorPixelN302) {
      p = {uint8_t(w), uint8_t(w >> 8), uint8_t(w >> 16), uint8_t(w >> 24)};
    } else {
      p = {uint8_t(w >> 24), uint8_t(w >> 16), uint8_t(w >> 8), uint8_t(w)};
    }
  }
  return p;
}

// The same colour must give the same working samples from each source layout and depth. White with
// matrix 1 is 3504 - 1792 = 1712, and red is 2.921374 * 255 = 744.95, rounded to 745, less 1792 =
// -1047. Matrix codes 2, 6 and 7 agree on red.
TEST(CorRgbBlockKernel, FullScaleColours) {
  struct Case {
    int32_t matrix;
    double r, g, b;
    int16_t y, cb, cr;
  };
  const Case cases[] = {
      {1, 0, 0, 0, -1792, 0, 0},       {6, 0, 0, 0, -1792, 0, 0},       {9, 1, 1, 1, 1712, 0, 0},
      {1, 1, 1, 1, 1712, 0, 0},        {1, 1, 0, 0, -1047, -411, 1792}, {9, 1, 0, 0, -871, -500, 1792},
      {6, 1, 0, 0, -744, -605, 1792},  {7, 1, 0, 0, -744, -605, 1792},  {2, 1, 0, 0, -744, -605, 1792},
      {1, 0, 1, 0, 714, -1381, -1628}, {6, 0, 1, 0, 265, -1187, -1501}, {1, 0, 0, 1, -1539, 1792, -164},
      {6, 0, 0, 1, -1393, 1792, -291},
  };
  for (uint32_t format : {kCorPixelARGB, kCorPixelB64a, kCorPixelN302, kCorPixelR10k, kCorPixelR210}) {
    for (int32_t chroma : {2, 3}) {
      CorSourceConversion conv;
      CorSelectSourceConversion(&conv, cortest::VectorDsp(), format, chroma, 1, nullptr);
      // The 10-bit layouts have only a 4:4:4 fetch, so their 4:2:2 round is skipped.
      if (!conv.blockFetch) continue;
      for (const Case& c : cases) {
        const std::vector<uint8_t> px = RgbPixel(format, c.r, c.g, c.b);
        const std::vector<uint8_t> src = Flat(px);
        const Blocks b = Fetch(format, chroma, src, int64_t(px.size()) * 16, 16, 16, c.matrix);
        // Single samples are enough for a flat picture; they are taken from different blocks of
        // each component.
        EXPECT_EQ(Luma(b, 5, 7), c.y) << format << " m" << c.matrix;
        EXPECT_EQ(Chroma(b, chroma == 3, 0, 9, 3), c.cb) << format << " m" << c.matrix;
        EXPECT_EQ(Chroma(b, chroma == 3, 1, 2, 6), c.cr) << format << " m" << c.matrix;
      }
    }
  }
}

TEST(CorRgbBlockKernel, LeftRedRightBlue444) {
  std::vector<uint8_t> src;
  for (int r = 0; r < 16; ++r)
    for (int x = 0; x < 16; ++x) {
      const auto p = RgbPixel(kCorPixelARGB, x < 8, 0, x >= 8);
      src.insert(src.end(), p.begin(), p.end());
    }
  const Blocks b = Fetch(kCorPixelARGB, 3, src, 64, 16, 16, 1);
  // Blocks 4 to 7 cover the left 8 columns and 8 to 11 the right, with Cb in the even blocks. A
  // swap of halves or components changes a whole block.
  for (int blk = 4; blk < 12; ++blk) {
    const bool left = blk < 8;
    const bool cb = blk % 2 == 0;
    const int16_t want = left ? (cb ? -411 : 1792) : (cb ? 1792 : -164);
    for (int i = 0; i < 64; ++i) ASSERT_EQ(b.v[blk * 64 + i], want) << blk;
  }
}

TEST(CorRgbBlockKernel, OddPixelsGiveOnlyTheirLumaIn422) {
  std::vector<uint8_t> src;
  for (int r = 0; r < 16; ++r)
    for (int x = 0; x < 16; ++x) {
      const auto p = RgbPixel(kCorPixelARGB, x % 2 ? 1 : 0, 0, x % 2 ? 0 : 1);  // blue even, red odd
      src.insert(src.end(), p.begin(), p.end());
    }
  const Blocks b = Fetch(kCorPixelARGB, 2, src, 64, 16, 16, 1);
  // Chroma is that of pure blue, from pixel 0, with nothing of the red neighbour mixed in. The
  // fetch does not filter chroma itself.
  EXPECT_EQ(Chroma(b, false, 0, 0, 0), 1792);
  EXPECT_EQ(Chroma(b, false, 1, 0, 0), -164);
  EXPECT_EQ(Luma(b, 0, 0), -1539);
  EXPECT_EQ(Luma(b, 0, 1), -1047);
}

TEST(CorRgbBlockKernel, GammaTable) {
  // A table has one entry per 8-bit code and gives its value on the same scale of 0 to 255, before
  // the matrix is applied.
  std::vector<float> identity(256), curve(256);
  for (int i = 0; i < 256; ++i) {
    identity[size_t(i)] = float(i);
    curve[size_t(i)] = float(255.0 * std::pow(i / 255.0, 2.2));
  }
  std::vector<uint8_t> src;
  for (int i = 0; i < 256; ++i) {
    const uint8_t v = uint8_t(i);
    // Red rises, green falls and blue rises at half speed, so each component looks up a different
    // entry, and red and green reach all 256.
    src.insert(src.end(), {255, v, uint8_t(255 - v), uint8_t(v / 2)});
  }
  const Blocks plain = Fetch(kCorPixelARGB, 3, src, 64, 16, 16, 1);
  const Blocks same = Fetch(kCorPixelARGB, 3, src, 64, 16, 16, 1, identity.data());
  // The identity table must match the path without a table bit for bit.
  EXPECT_EQ(0, std::memcmp(plain.v, same.v, sizeof(plain.v)));
  const Blocks curved = Fetch(kCorPixelARGB, 3, src, 64, 16, 16, 1, curve.data());
  const CorRgbMatrix m = CorRgbMatrixFor(1, CorRgbScale::Block, 255);
  // Steps of 17 walk down the diagonal of the macroblock, from pixel (0, 0) to (15, 15).
  for (int i = 0; i < 256; i += 17) {
    const int r = i / 16, x = i % 16;
    const float R = curve[size_t(i)], G = curve[size_t(255 - i)], B = curve[size_t(i / 2)];
    // The grouping is part of the rule: floats added in another order can differ in the last bit
    // and round to another sample.
    const float y = (m.yr * R + m.yg * G) + m.yb * B;
    EXPECT_EQ(Luma(curved, r, x), int16_t(std::nearbyint(y) - 1792)) << i;
  }
}

// Expected 'v216' values of a row, from the converter's rule written out.
std::vector<uint16_t> ExpectedV216(const std::vector<std::array<float, 3>>& rgb, const CorRgbMatrix& m) {
  const int w = int(rgb.size());
  // Pixels past the end of the row repeat the last one, which also fills the second half of an
  // incomplete pair.
  auto px = [&](int x) { return rgb[size_t(std::min(x, w - 1))]; };
  auto dot = [](float a, float b, float c, const std::array<float, 3>& p) {
    return (a * p[0] + b * p[1]) + c * p[2];
  };
  auto code = [](float v) {
    // nearbyint rounds halves to even in the default mode. lround alone would round them away from
    // zero; here it only turns the whole number into an integer.
    const long r = std::lround(std::nearbyint(v));
    // Clamps to the signed 16-bit range and then moves it to 0 to 65535. Luma was lowered by 28672
    // before, so black comes out as 32768 - 28672 = 4096.
    return uint16_t(uint32_t(std::min(32767L, std::max(-32768L, r)) + 32768));
  };
  std::vector<uint16_t> out;
  // Before the first pixel the row is continued with pixel 0 itself.
  float cbPrev = dot(m.cbr, m.cbg, m.cbb, px(0)), crPrev = dot(m.crr, m.crg, m.crb, px(0));
  for (int x = 0; x < w; x += 4) {
    float cb[4], cr[4], y[4];
    for (int k = 0; k < 4; ++k) {
      cb[k] = dot(m.cbr, m.cbg, m.cbb, px(x + k));
      cr[k] = dot(m.crr, m.crg, m.crb, px(x + k));
      y[k] = dot(m.yr, m.yg, m.yb, px(x + k));
    }
    // Two pairs in the order Cb, Y, Cr, Y. Chroma sits on pixels 0 and 2 of the group, each
    // weighted 2 with its neighbours weighted 1.
    const uint16_t v[8] = {code(2 * cb[0] + (cb[1] + cbPrev)), code(y[0] - 28672.0f),
                           code(2 * cr[0] + (cr[1] + crPrev)), code(y[1] - 28672.0f),
                           code(2 * cb[2] + (cb[1] + cb[3])),  code(y[2] - 28672.0f),
                           code(2 * cr[2] + (cr[1] + cr[3])),  code(y[3] - 28672.0f)};
    // Pixel 3 is the left neighbour of the next group's first pixel, so it is carried over.
    cbPrev = cb[3];
    crPrev = cr[3];
    // A group writes both pairs if 3 or 4 pixels are left and one pair if 1 or 2 are. Width 5
    // gives 8 + 4 = 12 values.
    out.insert(out.end(), v, v + (w - x >= 3 ? 8 : 4));
  }
  return out;
}

TEST(CorConvertRowsToV216, RowsOfEveryLength) {
  std::mt19937 rng(4);
  for (uint32_t format : {kCorPixelARGB, kCorPixelB64a, kCorPixelR10k, kCorPixelR210}) {
    const int32_t max = format == kCorPixelARGB ? 255 : format == kCorPixelB64a ? 65535 : 1023;
    for (int32_t width : {1, 2, 3, 4, 5, 7, 16, 21}) {
      std::vector<uint8_t> src;
      std::vector<std::array<float, 3>> rgb;
      for (int x = 0; x < width; ++x) {
        const double r = (rng() % 1000) / 999.0, g = (rng() % 1000) / 999.0, b = (rng() % 1000) / 999.0;
        const auto p = RgbPixel(format, r, g, b);
        src.insert(src.end(), p.begin(), p.end());
        // The expected side works on the stored integer codes, not on the random fractions, or the
        // rounding in RgbPixel would cause differences.
        rgb.push_back(
            {float(std::lround(r * max)), float(std::lround(g * max)), float(std::lround(b * max))});
      }
      // Pixels take 4 bytes, rounded up to 16, and another 16 bytes follow as a guard. Width 5
      // needs 20 bytes, rounded to 32, and gets 48.
      std::vector<uint8_t> dst(size_t(((width * 4 + 15) / 16) * 16) + 16, 0xEE);
      // A destination row distance of 0 is harmless here because only one row is converted.
      ASSERT_TRUE(CorConvertRowsToV216(cortest::VectorDsp(), format, src.data(), int64_t(src.size()),
                                       dst.data(), 0, width, 1, 1, nullptr));
      const std::vector<uint16_t> want = ExpectedV216(rgb, CorRgbMatrixFor(1, CorRgbScale::V216, max));
      // 1 pixel writes 2, 3 pixels write 4.
      EXPECT_EQ(want.size(), size_t(2 * (width % 4 == 0   ? width
                                         : width % 4 == 3 ? width + 1
                                                          : (width + 1) & ~1)));
      for (size_t i = 0; i < want.size(); ++i) {
        uint16_t v;
        std::memcpy(&v, &dst[2 * i], 2);
        ASSERT_EQ(v, want[i]) << format << " width " << width << " value " << i;
      }
      // The byte right behind the last value must still hold the fill pattern.
      EXPECT_EQ(dst[2 * want.size()], 0xEE);
    }
  }
  // Black and white 8-bit codes: luma 4096 and 60160, chroma 32768.
  std::vector<uint8_t> bw = {255, 0, 0, 0, 255, 255, 255, 255};
  std::vector<uint16_t> out(4);
  CorConvertRowsToV216(cortest::VectorDsp(), kCorPixelARGB, bw.data(), 8,
                       reinterpret_cast<uint8_t*>(out.data()), 8, 2, 1, 6, nullptr);
  EXPECT_EQ(out, (std::vector<uint16_t>{32768, 4096, 32768, 60160}));
  // The little-endian 10-bit format has no row converter, and the call says so by returning false.
  EXPECT_FALSE(CorConvertRowsToV216(cortest::VectorDsp(), kCorPixelN302, bw.data(), 8,
                                    reinterpret_cast<uint8_t*>(out.data()), 8, 2, 1, 6, nullptr));
}

// The kernels round to nearest with ties to even whatever mode the caller has set, and must give
// that mode back. Truncation would turn 744.95 into 744 and give a luma of -1048.
TEST(CorColourKernels, RoundingModeIsForcedAndRestored) {
  const std::vector<uint8_t> src = Flat(RgbPixel(kCorPixelARGB, 1, 0, 0));
  for (int mode : {FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
    std::fesetround(mode);
    const Blocks b = Fetch(kCorPixelARGB, 3, src, 64, 16, 16, 1);
    // The luma is 1.5 / 4080, which scales to about 1.5, a tie that shows how halves are rounded.
    const Blocks f = Fetch(kCorPixelR4fl, 3, Flat(Floats({0.f, 0.5f / 4080 * 3, 0.f, 0.f})), 256);
    // Read before the mode is reset, because the reset would hide what the fetches left behind.
    // The reset comes before the checks, so a failed check cannot leave a directed mode set for
    // later tests.
    const int after = std::fegetround();
    std::fesetround(FE_TONEAREST);
    EXPECT_EQ(after, mode);
    EXPECT_EQ(Luma(b, 0, 0), -1047);  // round(744.95) - 1792
    EXPECT_EQ(Chroma(b, true, 0, 0, 0), -411);
    EXPECT_EQ(Luma(f, 0, 0), 2 - 1792);  // rint(1.5) = 2, ties to even
  }
}

}  // namespace
