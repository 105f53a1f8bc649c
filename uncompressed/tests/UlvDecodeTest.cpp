// The decoders of v210 and 2vuy frames: the edge table of the codes for each
// destination, the half-size mappings, the BT.709 to BT.601 conversion, the
// refusals, and odd widths against the end of the source.
#include <cmath>

#include "UlvTestSupport.h"

namespace {

using ulvtest::GroupBytes;
using ulvtest::Machine;
using ulvtest::Reference;
using ulvtest::Stderr;

struct Tables {
  const char* name;
  const UlvDsp* dsp;
};
const Tables kTables[] = {{"reference", &Reference()}, {"machine", &Machine()}};

// A group of six pixels: lumas y, every pair's chroma (cb, cr).
std::vector<uint8_t> Group(const uint16_t y[6], uint16_t cb, uint16_t cr) {
  return GroupBytes({cb, y[0], cr, y[1], cb, y[2], cr, y[3], cb, y[4], cr, y[5]});
}
std::vector<uint8_t> FlatGroup(uint16_t y, uint16_t cb, uint16_t cr) {
  const uint16_t ys[6] = {y, y, y, y, y, y};
  return Group(ys, cb, cr);
}

TEST(UlvDecode, V210To2vuyRoundsAndLimitsEverySample) {
  struct Row {
    uint16_t code;
    uint8_t rounded, adjustedLuma, adjustedChroma;
  };
  const Row rows[] = {{0, 0, 0, 0},          {1, 0, 0, 0},          {2, 1, 1, 1},
                      {64, 16, 16, 16},      {512, 128, 128, 128},  {940, 235, 235, 235},
                      {1019, 254, 254, 255}, {1020, 254, 254, 255}, {1021, 254, 254, 255},
                      {1022, 254, 254, 255}, {1023, 254, 254, 255}};
  for (const Tables& t : kTables) {
    for (const Row& r : rows) {
      const std::vector<uint8_t> src = FlatGroup(r.code, r.code, r.code);
      uint8_t out[12], adjusted[12];
      ASSERT_EQ(t.dsp->v210To2vuy_scalar(src.data(), 16, out, 12, 6, 1), kUlvDone);
      ASSERT_EQ(t.dsp->v210To2vuyAdjusted_scalar(src.data(), adjusted, 16, 12, 1, 0, 6, nullptr, 0),
                kUlvDone);
      for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(out[i], r.rounded) << t.name << " code " << r.code;
        EXPECT_EQ(adjusted[i], i % 2 ? r.adjustedLuma : r.adjustedChroma) << "code " << r.code;
      }
    }
  }
}

TEST(UlvDecode, V210To2vuyWritesOnlyTheWidthsPixels) {
  std::vector<uint8_t> src = FlatGroup(400, 500, 600);
  const std::vector<uint8_t> second = FlatGroup(700, 800, 900);
  src.insert(src.end(), second.begin(), second.end());
  for (const Tables& t : kTables) {
    for (int32_t width : {1, 5, 7, 12}) {
      std::vector<uint8_t> out(30, 0xEE);
      ASSERT_EQ(t.dsp->v210To2vuy_scalar(src.data(), 32, out.data(), 24, width, 1), kUlvDone);
      for (int i = 0; i < 30; ++i) {
        if (i >= 2 * width) {
          EXPECT_EQ(out[size_t(i)], 0xEE) << width << " " << i;
        }
      }
      EXPECT_EQ(out[1], 100);  // (400 + 2) / 4
    }
    // A step too small for the width writes nothing.
    std::vector<uint8_t> out(30, 0xEE);
    EXPECT_EQ(t.dsp->v210To2vuy_scalar(src.data(), 16, out.data(), 24, 7, 2), kUlvRefused);
    EXPECT_EQ(out, std::vector<uint8_t>(30, 0xEE));
  }
}

TEST(UlvDecode, Bt709To601OnTenBitCodes) {
  for (const Tables& t : kTables) {
    // Luma 64 with chroma 0, 0 goes below black: luma 1, never 254.
    std::vector<uint8_t> src = FlatGroup(64, 0, 0);
    uint8_t out[12];
    ASSERT_EQ(t.dsp->v210To2vuyAdjusted_scalar(src.data(), out, 16, 12, 1, 0, 6, nullptr, 1), kUlvDone);
    EXPECT_EQ(out[1], 1);
    // Neutral chroma keeps luma and chroma: (512 + 2) / 4 and 514 / 4.
    src = FlatGroup(500, 512, 512);
    ASSERT_EQ(t.dsp->v210To2vuyAdjusted_scalar(src.data(), out, 16, 12, 1, 0, 6, nullptr, 1), kUlvDone);
    EXPECT_EQ(out[1], 125);
    EXPECT_EQ(out[0], 128);
    EXPECT_EQ(out[2], 128);
    // Cb 712, Cr 312: luma 500 + (99312 * 200 - 191700 * 200) / 1e6 + 2 = 484 -> 121;
    // Cb (989854 * 200 + 110653 * 200) / 1e6 + 514 = 734 -> 183; Cr (-983398 * 200 - 72453 * 200) / 1e6 + 514
    // = 303 -> 75.
    src = FlatGroup(500, 712, 312);
    ASSERT_EQ(t.dsp->v210To2vuyAdjusted_scalar(src.data(), out, 16, 12, 1, 0, 6, nullptr, 1), kUlvDone);
    EXPECT_EQ(out[1], 121);
    EXPECT_EQ(out[0], 183);
    EXPECT_EQ(out[2], 75);
    // A luma table replaces luma only.
    uint8_t table[256];
    for (int i = 0; i < 256; ++i) table[i] = uint8_t(255 - i);
    ASSERT_EQ(t.dsp->v210To2vuyAdjusted_scalar(src.data(), out, 16, 12, 1, 0, 6, table, 1), kUlvDone);
    EXPECT_EQ(out[1], 255 - 121);
    EXPECT_EQ(out[0], 183);
  }
}

TEST(UlvDecode, V210ToR408) {
  for (const Tables& t : kTables) {
    struct Row {
      uint16_t y;
      uint8_t out;
    };
    for (const Row& r : {Row{64, 0}, Row{60, 0}, Row{62, 0}, Row{66, 1}, Row{940, 219}, Row{1023, 240}}) {
      const std::vector<uint8_t> src = FlatGroup(r.y, 512, 512);
      uint8_t out[24];
      ASSERT_EQ(t.dsp->v210Tor408_scalar(src.data(), out, 16, 24, 1, 0, 6), kUlvDone);
      EXPECT_EQ(out[1], r.out) << r.y;
      EXPECT_EQ(out[0], 255);
      EXPECT_EQ(out[2], 128);
    }
    // An odd pixel between the chroma codes 512 and 515 gets (514 + 517 + 1) / 2 / 4 = 129;
    // the last pair of the row keeps its own chroma.
    const std::vector<uint8_t> src = GroupBytes({512, 400, 512, 400, 515, 400, 515, 400, 515, 400, 515, 400});
    uint8_t out[24];
    ASSERT_EQ(t.dsp->v210Tor408_scalar(src.data(), out, 16, 24, 1, 0, 6), kUlvDone);
    EXPECT_EQ(out[4 + 2], 129);
    EXPECT_EQ(out[4 + 3], 129);
    EXPECT_EQ(out[20 + 2], 129);  // (515 + 2) / 4
  }
}

std::vector<uint16_t> B64aPixel(const uint8_t* p) {
  return {uint16_t((p[0] << 8) | p[1]), uint16_t((p[2] << 8) | p[3]), uint16_t((p[4] << 8) | p[5]),
          uint16_t((p[6] << 8) | p[7])};
}

TEST(UlvDecode, V210ToB64a) {
  for (const Tables& t : kTables) {
    uint8_t out[48];
    std::vector<uint8_t> src = FlatGroup(64, 512, 512);
    ASSERT_EQ(t.dsp->v210ToRGB16_scalar(src.data(), out, 16, 48, 1, 0, 6, 1.0, 0), kUlvDone);
    EXPECT_EQ(B64aPixel(out), (std::vector<uint16_t>{0xFFFF, 0, 0, 0}));
    // White: 876 times the single-precision 1/876 falls just short of 1.0.
    src = FlatGroup(940, 512, 512);
    ASSERT_EQ(t.dsp->v210ToRGB16_scalar(src.data(), out, 16, 48, 1, 0, 6, 1.0, 0), kUlvDone);
    EXPECT_EQ(B64aPixel(out), (std::vector<uint16_t>{0xFFFF, 65534, 65534, 65534}));
    // BT.601 red from its codes (Y 250, Cb 409, Cr 960) and the model's value.
    src = FlatGroup(250, 409, 960);
    for (int32_t bt709 : {0, 1}) {
      ASSERT_EQ(t.dsp->v210ToRGB16_scalar(src.data(), out, 16, 48, 1, 0, 6, 1.0, bt709), kUlvDone);
      const double y = (250 - 64) / 876.0, cr = (960 - 512) / 896.0, cb = (409 - 512) / 896.0;
      const double r = y + (bt709 ? 1.5748 : 1.402) * cr;
      const double b = y + (bt709 ? 1.8556 : 1.772) * cb;
      EXPECT_NEAR(B64aPixel(out)[1], std::min(r, 1.0) * 65535, 2);
      EXPECT_NEAR(B64aPixel(out)[3], std::max(b, 0.0) * 65535, 2);
    }
    // Gamma: the table path and the power path (the row's last pixels) both
    // give 65535 x^g.
    src = FlatGroup(502, 512, 512);
    std::vector<uint8_t> two = src;
    two.insert(two.end(), src.begin(), src.end());
    uint8_t wide[96];
    ASSERT_EQ(t.dsp->v210ToRGB16_scalar(two.data(), wide, 32, 96, 1, 0, 12, 2.0, 0), kUlvDone);
    const double v = 65535.0 * std::pow(438.0 / 876.0, 2.0);
    EXPECT_NEAR(B64aPixel(wide)[1], v, 2);
    EXPECT_NEAR(B64aPixel(wide + 88)[1], v, 2);
  }
}

TEST(UlvDecode, V210ToR4fl) {
  for (const Tables& t : kTables) {
    float out[24];
    std::vector<uint8_t> src = GroupBytes({510, 64, 512, 940, 510, 64, 512, 940, 510, 64, 512, 940});
    ASSERT_EQ(t.dsp->v210ToR4fl_scalar(src.data(), reinterpret_cast<uint8_t*>(out), 16, 96, 1, 0, 6),
              kUlvDone);
    EXPECT_EQ(out[0], 1.0f);
    EXPECT_EQ(out[1], 0.0f);
    EXPECT_NEAR(out[5], 0.8588, 1e-4);
    EXPECT_FLOAT_EQ(out[2], 0.5f);
    EXPECT_NEAR(out[3], 0.502, 1e-3);
  }
}

TEST(UlvDecode, HalfSizeMappings) {
  // Two groups: lumas 100 .. 1100 step 100 (codes of pixels 0 .. 11), chroma per pair.
  const std::vector<uint16_t> a = {40, 100, 80, 200, 120, 300, 160, 400, 200, 500, 240, 600};
  const std::vector<uint16_t> b = {280, 700, 320, 800, 360, 900, 400, 1000, 440, 1020, 480, 60};
  std::vector<uint8_t> src = GroupBytes(a);
  const std::vector<uint8_t> more = GroupBytes(b);
  src.insert(src.end(), more.begin(), more.end());
  for (const Tables& t : kTables) {
    uint8_t out[64];
    std::memset(out, 0xEE, sizeof out);
    ASSERT_EQ(t.dsp->v210To2vuyHalf(src.data(), out, 32, 64, 1, 0, 12), kUlvDone);
    // Pair j: Cb and Cr of source pair 2j, lumas of pixels 4j and 4j + 2, each v / 4.
    EXPECT_EQ(std::vector<uint8_t>(out, out + 12),
              (std::vector<uint8_t>{10, 25, 20, 75, 50, 125, 60, 175, 90, 225, 100, 255}));
    EXPECT_EQ(out[12], 0xEE);
    std::memset(out, 0xEE, sizeof out);
    ASSERT_EQ(t.dsp->v210Tor408Half(src.data(), out, 32, 64, 1, 0, 12), kUlvDone);
    // Pixel k: luma of pixel 2k less 16, chroma of pair k.
    EXPECT_EQ(std::vector<uint8_t>(out, out + 8), (std::vector<uint8_t>{255, 9, 10, 20, 255, 59, 30, 40}));
    EXPECT_EQ(out[24], 0xEE);
    // Width 1 writes nothing, width 2 one pixel.
    std::memset(out, 0xEE, sizeof out);
    ASSERT_EQ(t.dsp->v210Tor408Half(src.data(), out, 32, 64, 1, 0, 1), kUlvDone);
    EXPECT_EQ(out[0], 0xEE);
    ASSERT_EQ(t.dsp->v210Tor408Half(src.data(), out, 32, 64, 1, 0, 2), kUlvDone);
    EXPECT_EQ(out[1], 9);
    EXPECT_EQ(out[4], 0xEE);
    // Of a remainder of 4 to 11 source pixels, four give one 2vuy pair.
    std::memset(out, 0xEE, sizeof out);
    ASSERT_EQ(t.dsp->v210To2vuyHalf(src.data(), out, 32, 64, 1, 0, 7), kUlvDone);
    EXPECT_NE(out[3], 0xEE);
    EXPECT_EQ(out[4], 0xEE);
    // The source step must be a multiple of 16 and the source another buffer.
    std::string err =
        Stderr([&] { EXPECT_EQ(t.dsp->v210To2vuyHalf(src.data(), out, 40, 64, 1, 0, 12), kUlvRefused); });
    EXPECT_NE(err.find("v210Decode -- srcRowBytes must be a multiple of 16! Skipping Decompress.\n"),
              std::string::npos);
    err = Stderr(
        [&] { EXPECT_EQ(t.dsp->v210Tor408Half(src.data(), src.data(), 32, 64, 1, 0, 12), kUlvRefused); });
    EXPECT_NE(err.find("v210Decode - baseAddr must not be same as srcAddr. Skipping Decompress.\n"),
              std::string::npos);
  }
}

TEST(UlvDecode, TwovuyHalfSizeAndR408) {
  const uint8_t src[16] = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 130, 5, 150, 16};
  for (const Tables& t : kTables) {
    uint8_t out[32];
    std::memset(out, 0xEE, sizeof out);
    ASSERT_EQ(t.dsp->TwovuyTo2vuyHalf(src, out, 16, 32, 1, 0, 8), kUlvDone);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 8), (std::vector<uint8_t>{10, 20, 30, 60, 90, 100, 110, 5}));
    EXPECT_EQ(out[8], 0xEE);
    ASSERT_EQ(t.dsp->TwovuyTor408Half(src, out, 16, 32, 1, 0, 8), kUlvDone);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 16),
              (std::vector<uint8_t>{255, 4, 10, 30, 255, 44, 50, 70, 255, 84, 90, 110, 255, 0, 130, 150}));
    // Full size: odd pixels take the mean of both pairs' chroma (truncated, or
    // rounded up in the frame form); the last pair keeps its own.
    ASSERT_EQ(t.dsp->TwovuyTor408(src, out, 16, 32, 1, 0, 8), kUlvDone);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 8), (std::vector<uint8_t>{255, 4, 10, 30, 255, 24, 30, 50}));
    EXPECT_EQ(std::vector<uint8_t>(out + 28, out + 32), (std::vector<uint8_t>{255, 0, 130, 150}));
    const uint8_t odd[8] = {11, 20, 31, 40, 50, 60, 70, 80};
    ASSERT_EQ(t.dsp->TwovuyTor408(odd, out, 8, 32, 1, 0, 4), kUlvDone);
    EXPECT_EQ(out[6], 30);  // (11 + 50) / 2
    ASSERT_EQ(t.dsp->TwovuyTor408Frame(odd, out, 8, 32, 1, 0, 4), kUlvDone);
    EXPECT_EQ(out[6], 31);  // (11 + 50 + 1) / 2
    EXPECT_EQ(out[7], 51);  // (31 + 70 + 1) / 2
    // An odd width: the last pixel repeats the one before it.
    std::memset(out, 0xEE, sizeof out);
    ASSERT_EQ(t.dsp->TwovuyTor408(odd, out, 8, 32, 1, 0, 3), kUlvDone);
    EXPECT_EQ(std::vector<uint8_t>(out + 8, out + 12), std::vector<uint8_t>(out + 4, out + 8));
    EXPECT_EQ(out[12], 0xEE);
    const std::string err = Stderr([&] {
      EXPECT_EQ(t.dsp->TwovuyTo2vuyHalf(src, const_cast<uint8_t*>(src), 16, 32, 1, 0, 8), kUlvRefused);
    });
    EXPECT_NE(err.find("2vuyDecode - baseAddr must not be same as srcAddr. Not doing Decode.\n"),
              std::string::npos);
  }
}

TEST(UlvDecode, Memcpy709To601) {
  for (const Tables& t : kTables) {
    const uint8_t src[8] = {128, 100, 128, 200, 228, 50, 28, 254};
    uint8_t out[8];
    std::memset(out, 0xEE, sizeof out);
    std::string err = Stderr([&] { EXPECT_EQ(t.dsp->memcpy2vuy709to2vuy601(out, src, 6), kUlvDone); });
    // One pair converted (neutral chroma keeps every byte), the message for the rest.
    EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{128, 100, 128, 200}));
    EXPECT_EQ(out[4], 0xEE);
    EXPECT_NE(err.find("ERROR memcpy2vuy709to2vuy601 not aligned (should have never happened)\n"),
              std::string::npos);
    // Cb' 100, Cr' -100: Y = 50 + 9.9312 - 19.17 + 0.5 = 41; Cb = 98.9854 + 11.0653 + 128.5 = 238;
    // Cr = -98.3398 - 7.2453 + 128.5 = 22; luma 254 + ... limited to 254.
    err = Stderr([&] { EXPECT_EQ(t.dsp->memcpy2vuy709to2vuy601(out, src, 8), kUlvDone); });
    EXPECT_EQ(err, "");
    EXPECT_EQ(std::vector<uint8_t>(out + 4, out + 8), (std::vector<uint8_t>{238, 41, 22, 245}));
    uint8_t frame[8];
    ASSERT_EQ(t.dsp->memcpy2vuy709to2vuy601Frame(src, frame, 8, 8, 1, 0, 4), kUlvDone);
    EXPECT_EQ(std::vector<uint8_t>(frame, frame + 8), std::vector<uint8_t>(out, out + 8));
  }
}

// Odd widths read nothing past a row: every decoder's source ends at an
// inaccessible page (v210 rows hold whole groups, 2vuy rows 2 bytes a pixel).
TEST(UlvDecode, OddWidthsReadNothingPastARow) {
  for (int32_t width : {1, 3, 5, 7, 9, 13}) {
    const int32_t v210Bytes = (width + 5) / 6 * 16, twovuyBytes = 2 * width;
    for (const Tables& t : kTables) {
      ulvtest::EndGuarded v210{size_t(v210Bytes)};
      std::memset(v210.data(), 0x77, v210.size());
      ulvtest::EndGuarded yuv(size_t(twovuyBytes + (width == 1 ? 2 : 0)));
      std::memset(yuv.data(), 0x55, yuv.size());
      std::vector<uint8_t> out(size_t(width) * 16 + 16);
      const int32_t drb = int32_t(out.size());
      EXPECT_EQ(t.dsp->v210To2vuy_scalar(v210.data(), v210Bytes, out.data(), drb, width, 1), kUlvDone);
      EXPECT_EQ(
          t.dsp->v210To2vuyAdjusted_scalar(v210.data(), out.data(), v210Bytes, drb, 1, 0, width, nullptr, 1),
          kUlvDone);
      EXPECT_EQ(t.dsp->v210Tor408_scalar(v210.data(), out.data(), v210Bytes, drb, 1, 0, width), kUlvDone);
      EXPECT_EQ(t.dsp->v210ToRGB16_scalar(v210.data(), out.data(), v210Bytes, drb, 1, 0, width, 2.2, 1),
                kUlvDone);
      EXPECT_EQ(t.dsp->v210ToR4fl_scalar(v210.data(), out.data(), v210Bytes, drb, 1, 0, width), kUlvDone);
      EXPECT_EQ(t.dsp->v210To2vuyHalf(v210.data(), out.data(), v210Bytes, drb, 1, 0, width), kUlvDone);
      EXPECT_EQ(t.dsp->v210Tor408Half(v210.data(), out.data(), v210Bytes, drb, 1, 0, width), kUlvDone);
      const int32_t yrb = int32_t(yuv.size());
      EXPECT_EQ(t.dsp->TwovuyTo2vuyHalf(yuv.data(), out.data(), yrb, drb, 1, 0, width), kUlvDone);
      EXPECT_EQ(t.dsp->TwovuyTor408Half(yuv.data(), out.data(), yrb, drb, 1, 0, width), kUlvDone);
      EXPECT_EQ(t.dsp->TwovuyTor408(yuv.data(), out.data(), yrb, drb, 1, 0, width), kUlvDone);
      EXPECT_EQ(t.dsp->TwovuyTor408Frame(yuv.data(), out.data(), yrb, drb, 1, 0, width), kUlvDone);
      EXPECT_EQ(t.dsp->memcpy2vuy709to2vuy601Frame(yuv.data(), out.data(), yrb, drb, 1, 0, width), kUlvDone);
    }
  }
}

}  // namespace
