// The row conversion after a macroblock row: 'w216' rows packed into 'v210',
// 'v216' rows converted to the RGB destinations, the last-pixel chroma of
// 4:2:2 rows in 'y416' and 'r4fl', and the upscaler call (vector against
// reference members: the kernel check).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "CorTestDsp.h"
#include "corlen/dsp/CorIntermediateRows.h"

namespace {

// The position is a byte offset, not a sample index, and memcpy keeps the access valid at an
// unaligned address. Put16 mirrors this.
uint16_t Get16(const std::vector<uint8_t>& v, size_t at) {
  uint16_t w;
  std::memcpy(&w, v.data() + at, 2);
  return w;
}
void Put16(std::vector<uint8_t>& v, size_t at, uint16_t w) { std::memcpy(v.data() + at, &w, 2); }
// Assembles the word byte by byte, so the result does not depend on the host's byte order.
uint32_t Le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// 'w216' rows of whole macroblocks with random 10-bit codes.
std::vector<uint8_t> W216Rows(int32_t width, int32_t rows, int32_t* rowBytes, uint32_t seed) {
  // Two pixels take 8 bytes in the order Cb, Y0, Cr, Y1, so a macroblock of 16 pixels takes 64.
  // The columns beyond the width are random as well, which makes a packer that copies them instead
  // of writing black fail the comparison.
  const int32_t mbs = (width + 15) / 16;
  *rowBytes = mbs * 64;
  std::vector<uint8_t> v(size_t(*rowBytes) * size_t(rows));
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> code(4, 1019);
  // A 10-bit code sits in the top bits of its 16-bit word; the packer has to shift it down by 6
  // again.
  for (size_t i = 0; i < v.size(); i += 2) Put16(v, i, uint16_t(code(rng) << 6));
  return v;
}

// The 'v210' row a packer must give: four words per six pixels, sample order
// Cb0 Y0 Cr0, Y1 Cb1 Y2, Cr1 Y3 Cb2, Y4 Cr2 Y5; black past the width.
std::vector<uint8_t> ExpectedV210(const uint8_t* row, int32_t width) {
  std::vector<uint8_t> out;
  const int32_t groups = (width + 5) / 6;
  for (int32_t g = 0; g < groups; ++g) {
    uint32_t s[12];
    for (int i = 0; i < 12; ++i) {
      // Twelve samples are three pairs. Only the fourth sample of a pair, Y1, belongs to the odd
      // pixel; Cb, Y0 and Cr go with the even one. At width 7 the second group therefore keeps
      // pixel 6 with its chroma, and its first black sample is the luma of pixel 7.
      const int pair = 3 * g + i / 4;
      const int pixel = 2 * pair + (i % 4 == 3);
      uint16_t w = 0;
      if (pixel < width) std::memcpy(&w, row + 8 * pair + 2 * (i % 4), 2);
      // Even sample positions are chroma, with neutral value 512, and odd ones are luma, with
      // black at 64.
      s[i] = pixel < width ? uint32_t(w >> 6) : (i % 2 ? 64u : 512u);
    }
    for (int k = 0; k < 4; ++k) {
      const uint32_t word = s[3 * k] | s[3 * k + 1] << 10 | s[3 * k + 2] << 20;
      for (int b = 0; b < 4; ++b) out.push_back(uint8_t(word >> (8 * b)));
    }
  }
  return out;
}

// rows sizes the buffers and rowsGiven is what the packer is told to convert; writes is false
// where the destination row is too short and the packer must leave everything alone.
struct PackCase {
  int32_t width, dstRowBytes, rows, rowsGiven;
  bool writes;
};

TEST(CorPackV210, RowsOfWholeGroupsWithBlackFill) {
  // Width 1280 needs 214 groups, or 3424 bytes. A row of 3416 bytes cannot hold the last group, so
  // no row is written at all, while 3464 leaves 40 bytes of padding to check. Width 1366 converts
  // 3 rows of 5.
  const PackCase cases[] = {{1280, 3424 + 40, 16, 16, true}, {1920, 5120, 4, 4, true},
                            {1280, 3416, 2, 2, false},       {7, 64, 3, 3, true},
                            {1366, 3680, 5, 3, true},        {6, 16, 2, 2, true}};
  for (const PackCase& c : cases) {
    int32_t srcRowBytes;
    const auto src = W216Rows(c.width, c.rows, &srcRowBytes, uint32_t(c.width));
    // The fill value 0xA5 makes stray writes visible in the padding and in rows that should stay
    // untouched.
    std::vector<uint8_t> dst(size_t(c.dstRowBytes) * size_t(c.rows), 0xA5);
    CorPackV210(cortest::VectorDsp(), src.data(), srcRowBytes, dst.data(), c.dstRowBytes, c.width,
                c.rowsGiven);
    const size_t packed = size_t(16 * ((c.width + 5) / 6));
    if (c.width == 1280) {
      EXPECT_EQ(packed, 3424u);
    }
    for (int32_t r = 0; r < c.rows; ++r) {
      const uint8_t* out = dst.data() + size_t(r) * size_t(c.dstRowBytes);
      if (!c.writes || r >= c.rowsGiven) {
        for (int32_t i = 0; i < c.dstRowBytes; ++i)
          ASSERT_EQ(out[i], 0xA5) << "width " << c.width << " row " << r;
        continue;
      }
      const auto expected = ExpectedV210(src.data() + size_t(r) * size_t(srcRowBytes), c.width);
      ASSERT_EQ(std::vector<uint8_t>(out, out + packed), expected) << "width " << c.width << " row " << r;
      for (int32_t i = int32_t(packed); i < c.dstRowBytes; ++i)
        ASSERT_EQ(out[i], 0xA5) << "width " << c.width;
    }
  }
}

TEST(CorPackV210, LastGroupOf1280HoldsTwoPixelsAndBlack) {
  int32_t srcRowBytes;
  auto src = W216Rows(1280, 1, &srcRowBytes, 9);
  std::vector<uint8_t> dst(3424);
  CorPackV210(cortest::VectorDsp(), src.data(), srcRowBytes, dst.data(), 3424, 1280, 1);
  // 213 full groups hold pixels 0 to 1277, so the last group starts at byte 3408 and has two real
  // pixels.
  const uint8_t* g = dst.data() + 213 * 16;
  const uint32_t w[4] = {Le32(g), Le32(g + 4), Le32(g + 8), Le32(g + 12)};
  // Pixels 1278 and 1279 are pair 639: Cb0 Y0 Cr0 Y1 real, the rest black.
  EXPECT_EQ(w[0] & 1023, uint32_t(Get16(src, 8 * 639) >> 6));
  EXPECT_EQ(w[1] & 1023, uint32_t(Get16(src, 8 * 639 + 6) >> 6));
  EXPECT_EQ((w[1] >> 10) & 1023, 512u);
  EXPECT_EQ((w[1] >> 20) & 1023, 64u);
  EXPECT_EQ(w[2], 512u | 64u << 10 | 512u << 20);
  EXPECT_EQ(w[3], 64u | 512u << 10 | 64u << 20);
  // Three 10-bit samples fill 30 bits; the top two bits of a word must stay zero.
  for (uint32_t x : w) EXPECT_EQ(x >> 30, 0u);
}

// ---- 'v216' rows to RGB ----------------------------------------------------------------

enum class Rgb { kN302, kR10k, kR210, kB64a, kARGB, kBGRA };
int Bpp(Rgb f) { return f == Rgb::kB64a ? 8 : 4; }

// Gives the six converters one signature. A null alpha selects the overload without an alpha
// plane; the three 10-bit formats have no such plane and ignore the argument.
void Convert(Rgb f, const uint8_t* src, int32_t srcRowBytes, const uint8_t* alpha, uint32_t alphaRowBytes,
             uint8_t* dst, int32_t dstRowBytes, int32_t width, int32_t rows, int32_t code,
             const uint8_t* table) {
  switch (f) {
    case Rgb::kN302:
      return CorConvertV216ToN302(cortest::VectorDsp(), src, srcRowBytes, dst, dstRowBytes, width, rows, code,
                                  table);
    case Rgb::kR10k:
      return CorConvertV216ToR10k(cortest::VectorDsp(), src, srcRowBytes, dst, dstRowBytes, width, rows, code,
                                  table);
    case Rgb::kR210:
      return CorConvertV216ToR210(cortest::VectorDsp(), src, srcRowBytes, dst, dstRowBytes, width, rows, code,
                                  table);
    case Rgb::kB64a:
      return alpha ? CorConvertV216ToB64a(cortest::VectorDsp(), src, srcRowBytes, alpha, alphaRowBytes, dst,
                                          dstRowBytes, width, rows, code, table)
                   : CorConvertV216ToB64a(cortest::VectorDsp(), src, srcRowBytes, dst, dstRowBytes, width,
                                          rows, code, table);
    case Rgb::kARGB:
      return alpha ? CorConvertV216ToARGB(cortest::VectorDsp(), src, srcRowBytes, alpha, alphaRowBytes, dst,
                                          dstRowBytes, width, rows, code, table)
                   : CorConvertV216ToARGB(cortest::VectorDsp(), src, srcRowBytes, dst, dstRowBytes, width,
                                          rows, code, table);
    case Rgb::kBGRA:
      return alpha ? CorConvertV216ToBGRA(cortest::VectorDsp(), src, srcRowBytes, alpha, alphaRowBytes, dst,
                                          dstRowBytes, width, rows, code, table)
                   : CorConvertV216ToBGRA(cortest::VectorDsp(), src, srcRowBytes, dst, dstRowBytes, width,
                                          rows, code, table);
  }
}

TEST(CorConvertV216, BlackAndWhitePairOfWidthTwo) {
  std::vector<uint8_t> row(64, 0);
  // Neutral chroma of 32768 with luma 4096 (16 * 256) for black and 60160 (235 * 256) for white.
  Put16(row, 0, 32768), Put16(row, 2, 4096), Put16(row, 4, 32768), Put16(row, 6, 60160);
  struct Case {
    Rgb f;
    std::vector<uint8_t> bytes;
  };
  // White shows where the two unused bits lie: 'R10k' is big-endian with them at the bottom,
  // 'r210' is big-endian with them at the top, and the N302 word is little-endian with them at the
  // bottom. Without an alpha plane the alpha is opaque.
  const Case cases[] = {
      {Rgb::kR10k, {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFC}},
      {Rgb::kR210, {0, 0, 0, 0, 0x3F, 0xFF, 0xFF, 0xFF}},
      {Rgb::kN302, {0, 0, 0, 0, 0xFC, 0xFF, 0xFF, 0xFF}},
      {Rgb::kARGB, {255, 0, 0, 0, 255, 255, 255, 255}},
      {Rgb::kBGRA, {0, 0, 0, 255, 255, 255, 255, 255}},
      {Rgb::kB64a, {0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}}};
  for (const Case& c : cases) {
    std::vector<uint8_t> dst(40, 0xEE);
    Convert(c.f, row.data(), 64, nullptr, 0, dst.data(), 40, 2, 1, 1, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(dst.begin(), dst.begin() + long(c.bytes.size())), c.bytes) << int(c.f);
    for (size_t i = c.bytes.size(); i < dst.size(); ++i) EXPECT_EQ(dst[i], 0xEE);
  }
}

// Double-precision value of component c of pixel x of a 'v216' row.
double ReferenceComponent(const std::vector<uint8_t>& row, int32_t width, int32_t x, int c, int32_t code,
                          double M) {
  // The default weights serve code 6; codes 1 and 9 replace them, and the green weight is the
  // remainder to 1.
  double kr = 0.299, kb = 0.114;
  if (code == 1) kr = 0.2126, kb = 0.0722;
  if (code == 9) kr = 0.2627, kb = 0.0593;
  const double kg = 1 - kr - kb;
  // An odd pixel lies between two chroma samples and takes their mean, provided the row still has
  // a pixel in the next pair. At width 3, pixel 1 averages pairs 0 and 1; at width 2 it falls back
  // on its own pair.
  const int32_t p = x / 2, next = width - 2 * p >= 3 ? p + 1 : p;
  double cb = Get16(row, 8 * size_t(p)) - 32768.0, cr = Get16(row, 8 * size_t(p) + 4) - 32768.0;
  if (x % 2) {
    cb = (cb + Get16(row, 8 * size_t(next)) - 32768.0) / 2;
    cr = (cr + Get16(row, 8 * size_t(next) + 4) - 32768.0) / 2;
  }
  // Luma spans 60160 - 4096 = 56064 codes, chroma 61440 - 4096 = 57344. Full positive Cr is 28672,
  // so k * cr is M / 2 and red gains (1 - kr) * M.
  const double y = (Get16(row, 8 * size_t(p) + 2 + 4 * size_t(x % 2)) - 4096.0) * M / 56064;
  const double k = M / 57344;
  const double v[3] = {y + 2 * (1 - kr) * k * cr,
                       y - 2 * kr * (1 - kr) / kg * k * cr - 2 * kb * (1 - kb) / kg * k * cb,
                       y + 2 * (1 - kb) * k * cb};
  // Luma codes outside the nominal range would leave 0..M, so the reference clamps like the
  // integer outputs it is compared with.
  return std::min(M, std::max(0.0, v[c]));
}

// Reads component c, in the order red, green, blue, back from one packed pixel.
int Component(Rgb f, const uint8_t* p, int c) {
  switch (f) {
    case Rgb::kARGB: return p[1 + c];
    case Rgb::kBGRA: return p[2 - c];
    case Rgb::kB64a: return p[2 + 2 * c] << 8 | p[3 + 2 * c];
    default: {
      uint32_t w = Le32(p);
      // Both big-endian formats are swapped into a plain word. Shifting 'r210' up by 2 then moves
      // its unused bits out, so all three 10-bit formats have red at bit 22, green at 12 and blue
      // at 2.
      if (f != Rgb::kN302) w = __builtin_bswap32(w);
      if (f == Rgb::kR210) w <<= 2;
      return int(w >> (22 - 10 * c)) & 1023;
    }
  }
}

TEST(CorConvertV216, RandomRowsAgainstDoublePrecisionAtEveryRowEnd) {
  std::mt19937 rng(21);
  // Luma covers the full 16-bit range to exercise clamping at both ends, while chroma keeps to its
  // nominal range.
  std::uniform_int_distribution<int> luma(0, 65535), chroma(4096, 61440);
  for (Rgb f : {Rgb::kN302, Rgb::kR10k, Rgb::kR210, Rgb::kB64a, Rgb::kARGB, Rgb::kBGRA}) {
    // The widths cover a lone pixel, odd row ends with and without a following chroma pair, one
    // exact macroblock, and 33, which has a single pixel in its third macroblock.
    for (int32_t width : {1, 2, 3, 7, 16, 33}) {
      for (int32_t code : {1, 6, 9}) {
        const int32_t srcRowBytes = ((width + 15) / 16) * 64, rows = 3;
        std::vector<uint8_t> src(size_t(srcRowBytes) * rows);
        for (size_t i = 0; i < src.size(); i += 4) {
          Put16(src, i, uint16_t(chroma(rng)));
          Put16(src, i + 2, uint16_t(luma(rng) & ~7));
        }
        // An alpha row is 96 bytes, enough for 48 samples of 16 bits. 'b64a' reads two bytes per
        // pixel from it, ARGB and BGRA read one.
        std::vector<uint8_t> alpha(size_t(2 * 48) * rows);
        for (auto& a : alpha) a = uint8_t(rng());
        const int32_t dstRowBytes = width * Bpp(f) + 24;
        for (bool withAlpha : {false, true}) {
          if (withAlpha && (f != Rgb::kB64a && f != Rgb::kARGB && f != Rgb::kBGRA)) continue;
          // One row more than is converted, plus 24 spare bytes per row, catches writes beyond
          // either edge.
          std::vector<uint8_t> dst(size_t(dstRowBytes) * (rows + 1), 0x3C);
          Convert(f, src.data(), srcRowBytes, withAlpha ? alpha.data() : nullptr, 96, dst.data(), dstRowBytes,
                  width, rows, code, nullptr);
          const double M = f == Rgb::kB64a ? 65535 : (f == Rgb::kARGB || f == Rgb::kBGRA ? 255 : 1023);
          for (int32_t r = 0; r <= rows; ++r) {
            const uint8_t* out = dst.data() + size_t(r) * size_t(dstRowBytes);
            // For the extra row nothing may be written, so the whole of it is compared with the
            // fill value. The loop must then stop, because the source has no such row.
            const int32_t written = r < rows ? width * Bpp(f) : 0;
            for (int32_t i = written; i < dstRowBytes; ++i)
              ASSERT_EQ(out[i], 0x3C) << "width " << width << " row " << r;
            if (r == rows) break;
            const std::vector<uint8_t> row(src.begin() + long(r) * srcRowBytes,
                                           src.begin() + long(r + 1) * srcRowBytes);
            for (int32_t x = 0; x < width; ++x) {
              for (int c = 0; c < 3; ++c) {
                const double want = ReferenceComponent(row, width, x, c, code, M);
                // The 16-bit output may differ by 1.5 codes from the exact value, the 8-bit and
                // 10-bit outputs by 1.
                ASSERT_LE(std::abs(Component(f, out + Bpp(f) * x, c) - want), M > 60000 ? 1.5 : 1.0)
                    << "format " << int(f) << " width " << width << " pixel " << x << " component " << c;
              }
              int a = f == Rgb::kB64a ? (out[Bpp(f) * x] << 8 | out[Bpp(f) * x + 1])
                                      : out[Bpp(f) * x + (f == Rgb::kBGRA ? 3 : 0)];
              int expectedAlpha = f == Rgb::kB64a ? 65535 : 255;
              if (withAlpha) {
                const uint8_t* arow = alpha.data() + 96 * size_t(r);
                // The 16-bit alpha plane is little-endian while 'b64a' stores its alpha
                // big-endian, so the converter must swap the bytes.
                expectedAlpha = f == Rgb::kB64a ? int(arow[2 * x] | arow[2 * x + 1] << 8) : arow[x];
              }
              // In the 10-bit formats the byte read into a is part of the colour word, so it is
              // not compared.
              if (f == Rgb::kB64a || f == Rgb::kARGB || f == Rgb::kBGRA) {
                ASSERT_EQ(a, expectedAlpha);
              }
            }
          }
        }
      }
    }
  }
}

TEST(CorConvertV216, OutputTableScalesTo4095First) {
  std::vector<uint8_t> row(64, 0);
  Put16(row, 0, 32768), Put16(row, 2, 4096 + 28032), Put16(row, 4, 32768), Put16(row, 6, 60160);
  std::vector<uint8_t> table(4096);
  // The table is indexed by a 12-bit value. Entry 2047 is 252 and entry 2048 is 3, so rounding up
  // to the wrong index cannot go unnoticed.
  for (int i = 0; i < 4096; ++i) table[size_t(i)] = uint8_t(i * 7 + 3);  // 2047 and 2048 differ
  std::vector<uint8_t> dst(8);
  CorConvertV216ToBGRA(cortest::VectorDsp(), row.data(), 64, dst.data(), 8, 2, 1, 1, table.data());
  // Half of the luma range: 28032 times the single-precision factor 4095/56064
  // is 2047.49988, index 2047.
  EXPECT_EQ(dst[0], table[2047]);
  // Alpha bypasses the table: it stays 255, whereas white colour components become table[4095],
  // which is 252.
  EXPECT_EQ(dst[3], 255);
  EXPECT_EQ(dst[4], table[4095]);
  EXPECT_EQ(dst[6], table[4095]);
}

// ---- Last-pixel chroma of 4:2:2 rows ------------------------------------------------------

TEST(CorCompleteLastPixelChroma, Y416MeansAcrossMacroblocks) {
  for (int32_t width : {32, 40}) {
    const int32_t mbs = (width + 15) / 16;
    std::vector<uint8_t> row(size_t(mbs) * 128), before;
    // A pixel is four 16-bit words: alpha, luma, Cb, Cr. The x % 3 term keeps the ramp from being
    // linear: Cb of pixel 15 starts as 15014, while the rounded mean of its neighbours, 14016 and
    // 16015, is 15016.
    for (int32_t x = 0; x < mbs * 16; ++x)
      for (int k = 0; k < 4; ++k)
        Put16(row, 8 * size_t(x) + 2 * size_t(k), uint16_t(1000 * x + 7 * k + (x % 3)));
    before = row;
    CorCompleteLastPixelChroma(kCorPixelY416, row.data(), int32_t(row.size()), width, 1);
    const auto at = [&](const std::vector<uint8_t>& v, int x, int k) {
      return Get16(v, 8 * size_t(x) + 2 * size_t(k));
    };
    for (int k = 2; k < 4; ++k) {
      EXPECT_EQ(at(row, 15, k), (at(before, 14, k) + at(before, 16, k) + 1) >> 1);
      // At width 32, pixel 31 ends the row and has no right neighbour, so it copies pixel 30. At
      // width 40 it has one and gets the mean; pixel 39 ends the row inside a macroblock and keeps
      // its value.
      if (width == 32) {
        EXPECT_EQ(at(row, 31, k), at(before, 30, k));
      } else {
        EXPECT_EQ(at(row, 31, k), (at(before, 30, k) + at(before, 32, k) + 1) >> 1);
        EXPECT_EQ(at(row, 39, k), at(before, 39, k));
      }
    }
    // Alpha and luma, and every other pixel, are left alone.
    for (int32_t x = 0; x < mbs * 16; ++x) {
      for (int k = 0; k < 4; ++k) {
        // Chroma of pixels 15 and 31, the last of their macroblocks, is the one thing allowed to
        // change.
        if (k >= 2 && (x == 15 || x == 31)) continue;
        EXPECT_EQ(at(row, x, k), at(before, x, k)) << "pixel " << x;
      }
    }
  }
}

TEST(CorCompleteLastPixelChroma, R4flMeansButLeavesTheLastMacroblock) {
  std::vector<uint8_t> row(2 * 256);
  for (int x = 0; x < 32; ++x) {
    const float v[4] = {1.0f, 0.25f, 0.1f * float(x), 0.05f * float(x) + 0.003f};
    std::memcpy(row.data() + 16 * x, v, 16);
  }
  const auto before = row;
  // 32 pixels of 16 bytes make two macroblocks of 256 bytes, so pixel 15 has a neighbour in the
  // next macroblock and pixel 31 has none.
  CorCompleteLastPixelChroma(kCorPixelR4fl, row.data(), 512, 32, 1);
  float p14[4], p15[4], p16[4], p31[4], old31[4];
  std::memcpy(p14, before.data() + 16 * 14, 16);
  std::memcpy(p16, before.data() + 16 * 16, 16);
  std::memcpy(p15, row.data() + 16 * 15, 16);
  std::memcpy(p31, row.data() + 16 * 31, 16);
  std::memcpy(old31, before.data() + 16 * 31, 16);
  EXPECT_EQ(p15[2], (p14[2] + p16[2]) * 0.5f);
  EXPECT_EQ(p15[3], (p14[3] + p16[3]) * 0.5f);
  // Unlike 'y416', the float format does not copy pixel 30 here: the final pixel keeps all four of
  // its values bit for bit.
  EXPECT_EQ(std::memcmp(p31, old31, 16), 0);
}

// ---- The conversion step as a whole ----------------------------------------------------------

std::vector<CorUpscaleJob> gJobs;
// The callback receives nothing but the job, so the calls are collected in a global. It stores a
// copy, which stays valid after the call returns.
void Record(const CorUpscaleJob* job) { gJobs.push_back(*job); }

TEST(CorConvertIntermediateRows, PacksThenCallsTheUpscalerEvenWithoutRows) {
  int32_t srcRowBytes;
  const auto src = W216Rows(64, 4, &srcRowBytes, 3);
  CorDestImage dest;
  dest.pixelFormat = kCorPixelV210;
  dest.width = 85;
  dest.upscaler = Record;
  CorBlockStorePlan plan;
  CorSelectBlockStoreKernels(&plan, cortest::VectorDsp(), &dest, 2, 0, 0, false);
  // The block kernels must not write the destination themselves in this setup;
  // CorConvertIntermediateRows fills it from the 'w216' rows.
  ASSERT_EQ(plan.writesDestination, 0);
  std::vector<uint8_t> dst(size_t(4) * 256, 0);
  // The job list is global, so it is emptied before calls are counted.
  gJobs.clear();
  CorConvertIntermediateRows(&plan, src.data(), srcRowBytes, nullptr, 0, dst.data(), 256, 64, 4, 1, nullptr);
  // Checking the last of the four rows shows that packing reached the end. 64 pixels take 11
  // groups, 176 of the row's 256 bytes.
  const auto expected = ExpectedV210(src.data() + 3 * size_t(srcRowBytes), 64);
  EXPECT_EQ(std::vector<uint8_t>(dst.begin() + 3 * 256, dst.begin() + 3 * 256 + long(expected.size())),
            expected);
  ASSERT_EQ(gJobs.size(), 1u);
  // The upscaler works in place: it reads the packed rows of 64 pixels from the destination and
  // widens them to 85 in the same memory. At 85 pixels a row needs 15 groups, or 240 bytes, which
  // still fits in 256.
  EXPECT_EQ(gJobs[0].srcRows, dst.data());
  EXPECT_EQ(gJobs[0].dstRows, dst.data());
  EXPECT_EQ(gJobs[0].srcWidth, 64);
  EXPECT_EQ(gJobs[0].dstWidth, 85);
  EXPECT_EQ(gJobs[0].srcRowBytes, 256);
  EXPECT_EQ(gJobs[0].rows, 4);
  // With zero rows there is nothing to pack, yet the upscaler is called once more, so a callback
  // must accept an empty job.
  CorConvertIntermediateRows(&plan, src.data(), srcRowBytes, nullptr, 0, dst.data(), 256, 64, 0, 1, nullptr);
  EXPECT_EQ(gJobs.size(), 2u);
}

}  // namespace
