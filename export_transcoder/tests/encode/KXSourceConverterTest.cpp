// Source pictures to v210: the sample values of every source format, the bit
// layout of a six-pixel group, row strides, and the bounds of every read and
// write (the sources here are allocated at exactly the size they need).
#include "export_transcoder/encode/KXSourceConverter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace {

// The samples of one v210 group, read back from its four words.
struct Group {
  uint32_t y[6], cb[3], cr[3];
};

uint32_t Word(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

Group Unpack(const uint8_t* p) {
  const uint32_t w0 = Word(p), w1 = Word(p + 4), w2 = Word(p + 8), w3 = Word(p + 12);
  for (uint32_t w : {w0, w1, w2, w3}) EXPECT_EQ(w >> 30, 0u) << "top bits of a word";
  auto s = [](uint32_t w, int k) { return (w >> (10 * k)) & 0x3FF; };
  return {{s(w0, 1), s(w1, 0), s(w1, 2), s(w2, 1), s(w3, 0), s(w3, 2)},
          {s(w0, 0), s(w1, 1), s(w2, 2)},
          {s(w0, 2), s(w2, 0), s(w3, 1)}};
}

// A heap block of exactly n bytes, so that the address sanitizer sees a read
// one byte past it.
std::unique_ptr<uint8_t[]> Exact(size_t n) { return std::unique_ptr<uint8_t[]>(new uint8_t[n]); }

void PutFloat(uint8_t* p, float f) { std::memcpy(p, &f, 4); }

// One six-pixel row in a source format and the 10-bit samples it must give.
struct SampleCase {
  const char* label;
  uint32_t pixelFormat;
  std::vector<uint8_t> row;  // exactly sourceRowLength(format, 6) bytes
  Group expected;
};

std::vector<uint8_t> R408(std::initializer_list<std::array<uint8_t, 3>> pixels) {
  std::vector<uint8_t> row;
  for (const auto& p : pixels) row.insert(row.end(), {255, p[0], p[1], p[2]});
  return row;
}

std::vector<uint8_t> Argb(std::initializer_list<std::array<uint8_t, 3>> pixels) {
  std::vector<uint8_t> row;
  for (const auto& p : pixels) row.insert(row.end(), {255, p[0], p[1], p[2]});
  return row;
}

std::vector<uint8_t> R4fl(std::initializer_list<std::array<float, 3>> pixels) {
  std::vector<uint8_t> row(16 * pixels.size());
  size_t i = 0;
  for (const auto& p : pixels) {
    PutFloat(&row[16 * i], 1.0f);
    for (int k = 0; k < 3; ++k) PutFloat(&row[16 * i + 4 + 4 * k], p[k]);
    ++i;
  }
  return row;
}

constexpr float kNeutral = 4096.0f / 8160.0f;  // 'r4fl' chroma at no colour
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

std::vector<SampleCase> SampleCases() {
  return {
      // '2vuy': every 8-bit value times 4, one chroma pair per two pixels.
      {"2vuy times 4",
       kKXPixel2vuy,
       {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120},
       {{80, 160, 240, 320, 400, 480}, {40, 200, 360}, {120, 280, 440}}},
      {"2vuy extremes",
       kKXPixel2vuy,
       {0, 0, 255, 255, 128, 16, 128, 235, 255, 1, 0, 254},
       {{0, 1020, 64, 940, 4, 1016}, {0, 512, 1020}, {1020, 512, 0}}},
      // 'r408': luma stored 16 below video black; super-white clamps at 1019
      // instead of wrapping to 0; chroma is the floor of the pair's mean.
      {"r408 luma",
       kKXPixelR408,
       R408({{0, 128, 128}, {219, 128, 128}, {240, 100, 50}, {255, 101, 51}, {100, 0, 255}, {239, 1, 254}}),
       {{64, 940, 1019, 1019, 464, 1019}, {512, 400, 0}, {512, 200, 1016}}},
      // 'r4fl': luma 0.0 at video black, chroma offset-binary (4096/8160 at no
      // colour), both scaled by 1023 and held to 4..1019.
      {"r4fl black, white and sub-black",
       kKXPixelR4fl,
       R4fl({{0.0f, kNeutral, kNeutral},
             {1.0f, kNeutral, kNeutral},
             {-0.1f, 0.25f, 0.0f},
             {-1.0f, 0.75f, 0.0f},
             {0.25f, 1.0f, -0.5f},
             {0.5f, 1.0f, -0.5f}}),
       {{64, 1019, 4, 4, 319, 575}, {513, 511, 1019}, {513, 4, 4}}},
      {"r4fl non-finite values",
       kKXPixelR4fl,
       R4fl({{kNaN, kNaN, kNaN},
             {kInf, kNaN, kNaN},
             {-kInf, kInf, -kInf},
             {2.0f, kInf, -kInf},
             {0.0f, 0.0f, 0.0f},
             {0.0f, 0.0f, 0.0f}}),
       {{4, 1019, 4, 1019, 64, 64}, {512, 1019, 4}, {512, 4, 4}}},
      // ARGB through the coefficients 0.18258/0.61423/0.062 and the others:
      // black 64/512/512, white 939/512/512, red 250/409/959, blue 127/959/470;
      // a pair's chroma is the floor of the mean of its two pixels'.
      {"ARGB primaries",
       kKXPixel32ARGB,
       Argb({{0, 0, 0}, {0, 0, 0}, {255, 255, 255}, {255, 255, 255}, {255, 0, 0}, {0, 0, 255}}),
       {{64, 64, 939, 939, 250, 127}, {512, 512, 684}, {512, 512, 714}}},
      {"ARGB mixed pair",
       kKXPixel32ARGB,
       Argb({{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {128, 64, 32}, {255, 255, 255}, {0, 0, 0}}),
       {{64, 250, 690, 322, 939, 64}, {460, 298, 512}, {735, 367, 512}}},
  };
}

TEST(KXSourceConverterTest, SampleValuesOfEverySourceFormat) {
  const KXSourceConverter converter;
  for (const SampleCase& c : SampleCases()) {
    SCOPED_TRACE(c.label);
    ASSERT_EQ(c.row.size(), KXSourceConverter::sourceRowLength(c.pixelFormat, 6));
    auto source = Exact(c.row.size());
    std::memcpy(source.get(), c.row.data(), c.row.size());
    auto out = Exact(16);
    ASSERT_TRUE(converter.convert(source.get(), c.row.size(), uint32_t(c.row.size()), c.pixelFormat, 6, 1,
                                  out.get(), 16));
    const Group g = Unpack(out.get());
    for (int i = 0; i < 6; ++i) EXPECT_EQ(g.y[i], c.expected.y[i]) << "Y" << i;
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(g.cb[i], c.expected.cb[i]) << "Cb" << i;
      EXPECT_EQ(g.cr[i], c.expected.cr[i]) << "Cr" << i;
    }
  }
}

TEST(KXSourceConverterTest, WordLayoutOfAGroup) {
  // '2vuy' Cb 10, Y 20, Cr 30, Y 40, ...: word 0 is Cb0 | Y0 << 10 | Cr0 << 20.
  const uint8_t row[12] = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120};
  uint8_t out[16];
  ASSERT_TRUE(KXSourceConverter().convert(row, sizeof row, sizeof row, kKXPixel2vuy, 6, 1, out, sizeof out));
  EXPECT_EQ(Word(out), 40u | 80u << 10 | 120u << 20);
  EXPECT_EQ(Word(out + 4), 160u | 200u << 10 | 240u << 20);   // Y1, Cb1, Y2
  EXPECT_EQ(Word(out + 8), 280u | 320u << 10 | 360u << 20);   // Cr1, Y3, Cb2
  EXPECT_EQ(Word(out + 12), 400u | 440u << 10 | 480u << 20);  // Y4, Cr2, Y5
  EXPECT_EQ(out[0], 0x28);                                    // little-endian
}

TEST(KXSourceConverterTest, StridesAndRowBytes) {
  EXPECT_EQ(KXSourceConverter::v210Stride(1280), 3456u);
  EXPECT_EQ(KXSourceConverter::v210Stride(1920), 5120u);
  EXPECT_EQ(KXSourceConverter::v210RowBytesWritten(1280), 214u * 16);
  EXPECT_EQ(KXSourceConverter::v210RowBytesWritten(1920), 320u * 16);
  EXPECT_EQ(KXSourceConverter::sourceRowLength(kKXPixel2vuy, 1280), 2560u);
  EXPECT_EQ(KXSourceConverter::sourceRowLength(kKXPixelR408, 1280), 5120u);
  EXPECT_EQ(KXSourceConverter::sourceRowLength(kKXPixel32ARGB, 1920), 7680u);
  EXPECT_EQ(KXSourceConverter::sourceRowLength(kKXPixelR4fl, 1920), 30720u);
  EXPECT_EQ(KXSourceConverter::sourceRowLength(KXFourCC("v210"), 1920), 0u);
  EXPECT_EQ(KXSourceConverter::sourceBytesNeeded(kKXPixel2vuy, 4000, 1280, 3), 2u * 4000 + 2560);
  EXPECT_TRUE(KXSourceConverter::takes(kKXPixelR4fl));
  EXPECT_FALSE(KXSourceConverter::takes(KXFourCC("yuvs")));
}

// A 1280-wide picture from a source of exactly its size in each format: 214
// groups (3424 bytes) of each 3456-byte row are written and the last 32
// bytes are not; the two real pixels of the last group are converted and the
// four beyond the width are black.
TEST(KXSourceConverterTest, A1280WideRowWritesExactly3424BytesAndReadsNoFurther) {
  const uint32_t width = 1280, height = 3;
  for (uint32_t format : {kKXPixel2vuy, kKXPixelR408, kKXPixelR4fl, kKXPixel32ARGB}) {
    SCOPED_TRACE(format);
    const uint32_t rowLength = uint32_t(KXSourceConverter::sourceRowLength(format, width));
    const uint32_t rowBytes = rowLength + 64;  // padded rows; the last row ends at its pixels
    const uint64_t bytes = KXSourceConverter::sourceBytesNeeded(format, rowBytes, width, height);
    ASSERT_EQ(bytes, 2ull * rowBytes + rowLength);
    auto source = Exact(bytes);
    // Mid grey everywhere: '2vuy' and 'r408' 128, 'r4fl' luma 0.5, ARGB 128.
    for (uint64_t i = 0; i < bytes; ++i) source[i] = 128;
    if (format == kKXPixelR4fl)
      for (uint32_t line = 0; line < height; ++line)
        for (uint32_t x = 0; x < width; ++x) {
          uint8_t* p = source.get() + uint64_t(line) * rowBytes + 16 * x;
          PutFloat(p, 1.0f);
          PutFloat(p + 4, 0.5f);
          PutFloat(p + 8, kNeutral);
          PutFloat(p + 12, kNeutral);
        }
    const uint64_t outBytes = 3456ull * height;
    auto out = Exact(outBytes);
    std::memset(out.get(), 0xEE, outBytes);
    ASSERT_TRUE(KXSourceConverter().convert(source.get(), bytes, rowBytes, format, width, height, out.get(),
                                            outBytes));
    const uint32_t grey = format == kKXPixel2vuy   ? 512
                          : format == kKXPixelR408 ? 576
                          : format == kKXPixelR4fl ? 575
                                                   : 503;
    for (uint32_t line = 0; line < height; ++line) {
      const uint8_t* row = out.get() + 3456 * line;
      for (uint32_t i = 3424; i < 3456; ++i) ASSERT_EQ(row[i], 0xEE) << "line " << line << " byte " << i;
      const Group first = Unpack(row);
      EXPECT_EQ(first.y[0], grey);
      const Group last = Unpack(row + 213 * 16);
      EXPECT_EQ(last.y[0], grey);  // pixel 1278
      EXPECT_EQ(last.y[1], grey);  // pixel 1279
      for (int i = 2; i < 6; ++i) EXPECT_EQ(last.y[i], 64u) << "pixel " << 1278 + i;
      EXPECT_EQ(last.cb[1], 512u);
      EXPECT_EQ(last.cr[2], 512u);
    }
  }
}

// Each row starts rowBytes after the previous one and lands one stride after
// the previous output row.
TEST(KXSourceConverterTest, RowsFollowTheSourceRowBytesAndTheOutputStride) {
  const uint32_t width = 1920, height = 4, rowBytes = 3900;  // 3840 bytes of '2vuy' pixels per row
  const uint64_t bytes = KXSourceConverter::sourceBytesNeeded(kKXPixel2vuy, rowBytes, width, height);
  auto source = Exact(bytes);
  std::memset(source.get(), 0, bytes);
  for (uint32_t line = 0; line < height; ++line) {
    uint8_t* row = source.get() + uint64_t(line) * rowBytes;
    row[1] = uint8_t(10 + line);      // Y of pixel 0
    row[3839] = uint8_t(100 + line);  // Y of pixel 1919
  }
  const uint64_t outBytes = 5120ull * height;
  auto out = Exact(outBytes);
  ASSERT_TRUE(KXSourceConverter().convert(source.get(), bytes, rowBytes, kKXPixel2vuy, width, height,
                                          out.get(), outBytes));
  for (uint32_t line = 0; line < height; ++line) {
    EXPECT_EQ(Unpack(out.get() + 5120 * line).y[0], (10 + line) * 4);
    EXPECT_EQ(Unpack(out.get() + 5120 * line + 319 * 16).y[5], (100 + line) * 4);
  }
}

TEST(KXSourceConverterTest, RefusesWhatItCannotConvertAndWritesNothing) {
  const uint32_t width = 1280, height = 2;
  const uint32_t rowBytes = 2560;
  std::vector<uint8_t> source(rowBytes * height, 128);
  std::vector<uint8_t> out(3456 * height, 0xEE);
  struct Case {
    const char* label;
    const void* source;
    uint64_t sourceBytes;
    uint32_t rowBytes, pixelFormat, width;
    uint64_t outBytes;
  };
  const Case cases[] = {
      {"source one byte short", source.data(), source.size() - 1, rowBytes, kKXPixel2vuy, width, out.size()},
      {"rows shorter than the width", source.data(), source.size(), rowBytes - 4, kKXPixel2vuy, width,
       out.size()},
      {"'r408' rows of a '2vuy' size", source.data(), source.size(), rowBytes, kKXPixelR408, width,
       out.size()},
      {"unknown pixel format", source.data(), source.size(), rowBytes, KXFourCC("v210"), width, out.size()},
      {"no source", nullptr, source.size(), rowBytes, kKXPixel2vuy, width, out.size()},
      {"zero width", source.data(), source.size(), rowBytes, kKXPixel2vuy, 0, out.size()},
      {"wider than a v210 row", source.data(), source.size(), rowBytes, kKXPixel2vuy, 1926, out.size()},
      {"destination too small", source.data(), source.size(), rowBytes, kKXPixel2vuy, width, 3456 + 3423},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_FALSE(KXSourceConverter().convert(c.source, c.sourceBytes, c.rowBytes, c.pixelFormat, c.width,
                                             height, out.data(), c.outBytes));
    for (uint8_t b : out) ASSERT_EQ(b, 0xEE);
  }
  // The exact sizes pass.
  EXPECT_TRUE(KXSourceConverter().convert(source.data(), source.size(), rowBytes, kKXPixel2vuy, width, height,
                                          out.data(), 3456 + 3424));
}

}  // namespace
