// The row writers' conversions and placement: golden values worked from the
// conversion tables, quarter-size and field placement, and the 4:2:0 vertical
// interpolation in frames and MBAFF pairs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "avci_decoder/output/AvciRowWriters.h"

namespace avci {
namespace {

// Two macroblocks' blocks (a pair's top and bottom) of constant samples that
// tests then shape.
struct Blocks {
  uint16_t luma[512];
  uint16_t chroma[1024];
  Blocks(uint16_t y, uint16_t c) {
    for (uint16_t& v : luma) v = y;
    for (uint16_t& v : chroma) v = c;
  }
};

// A destination of `lines` rows of `rowBytes`, filled with a canary.
struct Picture {
  std::vector<uint8_t> bytes;
  int32_t rowBytes;
  Picture(int32_t rb, int lines) : bytes(size_t(rb) * size_t(lines), 0xEE), rowBytes(rb) {}
  uint8_t* line(int n) { return bytes.data() + size_t(n) * size_t(rowBytes); }
  bool lineUntouched(int n) const {
    for (int32_t i = 0; i < rowBytes; ++i)
      if (bytes[size_t(n) * size_t(rowBytes) + size_t(i)] != 0xEE) return false;
    return true;
  }
  uint16_t word(int n, int offset) {
    uint16_t v;
    std::memcpy(&v, line(n) + offset, 2);
    return v;
  }
  float real(int n, int offset) {
    float v;
    std::memcpy(&v, line(n) + offset, 4);
    return v;
  }
};

MbRowOutput Block(Picture& p, const uint16_t* luma, const uint16_t* chroma, int y, int rows, int field = 0,
                  int x = 0) {
  MbRowOutput b;
  b.pixels = p.bytes.data();
  b.rowBytes = p.rowBytes;
  b.luma = luma;
  b.chroma = chroma;
  b.fieldRows = uint8_t(field);
  b.rowCount = rows;
  b.x = x;
  b.y = y;
  return b;
}

// One sample through a writer: luma and every chroma sample set to the value,
// the first pixel's bytes read back.
struct Conversion {
  RowWriter writer;
  uint16_t sample;
  int offset;    // byte of the first pixel (pair) read
  int expected;  // the byte value
  const char* what;
};

TEST(AvciRowWriters, ConversionTableOfTheEightAndTenBitWriters) {
  const Conversion table[] = {
      // '2vuy' full, 10-bit: truncating, clamped to 1..254.
      {Write422To2vuyFull10, 1023, 1, 254, "2vuy luma 1023"},
      {Write422To2vuyFull10, 64, 1, 16, "2vuy luma 64"},
      {Write422To2vuyFull10, 0, 1, 1, "2vuy luma 0"},
      {Write422To2vuyFull10, 1, 0, 1, "2vuy chroma 1"},
      {Write422To2vuyFull10, 514, 0, 128, "2vuy full 514 truncates"},
      {Write422To2vuyFull8, 255, 1, 254, "2vuy 8-bit 255"},
      {Write422To2vuyFull8, 0, 0, 1, "2vuy 8-bit 0"},
      {Write422To2vuyFull8, 100, 2, 100, "2vuy 8-bit 100"},
      // 'r408': black level off luma only, rounded from 10 bits.
      {Write422ToR408Full10, 1023, 1, 239, "r408 luma 1023"},
      {Write422ToR408Full10, 64, 1, 0, "r408 luma 64"},
      {Write422ToR408Full10, 514, 2, 129, "r408 chroma 514 rounds"},
      {Write422ToR408Full10, 512, 3, 128, "r408 chroma 512"},
      {Write422ToR408Full10, 0, 0, 255, "r408 alpha"},
      {Write422ToR408Full8, 10, 1, 0, "r408 8-bit luma below black"},
      {Write422ToR408Full8, 235, 1, 219, "r408 8-bit luma 235"},
  };
  for (const Conversion& c : table) {
    Blocks b(c.sample, c.sample);
    Picture p(64, 16);
    const MbRowOutput block = Block(p, b.luma, b.chroma, 0, 16);
    c.writer(&block);
    EXPECT_EQ(p.line(0)[c.offset], c.expected) << c.what;
    EXPECT_EQ(p.line(15)[c.offset], c.expected) << c.what;
  }
}

TEST(AvciRowWriters, QuarterSizeRoundsWhereFullSizeTruncates) {
  Blocks b(514, 514);
  Picture p(32, 8);
  const MbRowOutput block = Block(p, b.luma, b.chroma, 0, 16);
  Write422To2vuyQuarter10(&block);
  for (int line = 0; line < 8; ++line) {
    for (int i = 0; i < 16; ++i) EXPECT_EQ(p.line(line)[i], 129) << line << " " << i;
    EXPECT_EQ(p.line(line)[16], 0xEE) << "8 pixels a line";
  }
}

// 'y416' of a 4:2:2 block: pixels 2 and 3 of every group carry pair 1, and
// pixels 0 and 1 pair 0.
TEST(AvciRowWriters, Y416RepeatsEachChromaPairOnItsTwoPixels) {
  Blocks b(700, 0);
  for (int r = 0; r < 16; ++r)
    for (int k = 0; k < 8; ++k) {
      b.chroma[16 * r + 2 * k] = uint16_t(100 + k);      // Cb of pair k
      b.chroma[16 * r + 2 * k + 1] = uint16_t(300 + k);  // Cr of pair k
    }
  Picture p(16 * 8, 16);
  const MbRowOutput block = Block(p, b.luma, b.chroma, 0, 16);
  Write422ToY416Full10(&block);
  for (int px = 0; px < 16; ++px) {
    EXPECT_EQ(p.word(3, 8 * px), 65535);
    EXPECT_EQ(p.word(3, 8 * px + 2), 700 << 6);
    EXPECT_EQ(p.word(3, 8 * px + 4), (100 + px / 2) << 6) << px;
    EXPECT_EQ(p.word(3, 8 * px + 6), (300 + px / 2) << 6) << px;
  }
}

TEST(AvciRowWriters, R4flValuesOfTheTenAndTwelveBitWriters) {
  {
    Blocks b(940, 512);
    Picture p(16 * 16, 16);
    const MbRowOutput block = Block(p, b.luma, b.chroma, 0, 16);
    Write422ToR4flFull10(&block);
    EXPECT_EQ(p.real(0, 0), 1.0f);
    EXPECT_FLOAT_EQ(p.real(0, 4), 876.0f / 1020.0f);
    EXPECT_NEAR(p.real(0, 4), 0.8588, 1e-4);
    EXPECT_NEAR(p.real(0, 8), 0.502, 1e-3);
    EXPECT_FLOAT_EQ(p.real(0, 12), 512.0f / 1020.0f);
  }
  for (uint16_t luma : {uint16_t(256), uint16_t(3760)}) {
    Blocks b(luma, 2048);
    Picture p(16 * 16, 16);
    const MbRowOutput block = Block(p, b.luma, b.chroma, 0, 16);
    Write444ToR4flFull12(&block);
    EXPECT_FLOAT_EQ(p.real(5, 16 * 7 + 4), luma == 256 ? 0.0f : 3504.0f / 4080.0f);
    EXPECT_NEAR(p.real(5, 16 * 7 + 8), 0.502, 1e-3);
    EXPECT_NEAR(p.real(5, 16 * 7 + 12), 0.502, 1e-3);
  }
}

// 4:4:4 into 'v216': pixel pair k carries chroma sample 2k, the odd samples
// dropped; into 'r408' every sample, luma less the black level.
TEST(AvciRowWriters, FourFourFourKeepsTheEvenChromaSamplesInTheFourTwoTwoLayouts) {
  Blocks b(0, 0);
  for (int r = 0; r < 16; ++r)
    for (int c = 0; c < 16; ++c) {
      b.luma[16 * r + c] = uint16_t(16 * c + r);
      b.chroma[16 * r + c] = uint16_t(1000 + c);
      b.chroma[256 + 16 * r + c] = uint16_t(2000 + c);
    }
  Picture p(16 * 8, 16);
  const MbRowOutput block = Block(p, b.luma, b.chroma, 0, 16);
  Write444ToV216Full12(&block);
  for (int k = 0; k < 8; ++k) {
    EXPECT_EQ(p.word(2, 8 * k), (1000 + 2 * k) << 4) << k;
    EXPECT_EQ(p.word(2, 8 * k + 2), (32 * k + 2) << 4) << k;
    EXPECT_EQ(p.word(2, 8 * k + 4), (2000 + 2 * k) << 4) << k;
    EXPECT_EQ(p.word(2, 8 * k + 6), (32 * k + 16 + 2) << 4) << k;
  }
  Picture q(16 * 4, 16);
  const MbRowOutput b2 = Block(q, b.luma, b.chroma, 0, 16);
  Write444ToR408Full10(&b2);
  for (int px = 0; px < 16; ++px) {
    EXPECT_EQ(q.line(4)[4 * px + 1], std::max(((16 * px + 4) >> 2) - 16, 0));
    EXPECT_EQ(q.line(4)[4 * px + 2], std::min(255, (1000 + px) >> 2));
    EXPECT_EQ(q.line(4)[4 * px + 3], std::min(255, (2000 + px) >> 2));
  }
}

// 'r408' holds luma less the black level (Y' = Y - 16, never below 0) from
// 4:4:4 blocks as from 4:2:2 ones: video black is 0 and white 219, at 10 and
// 12 bits alike; chroma keeps its level (512 or 2048 is 128).
TEST(AvciRowWriters, FourFourFourIntoR408TakesTheBlackLevelOffLuma) {
  struct Case {
    RowWriter writer;
    int shift;  // bits above 8
    uint16_t luma;
    int r408Luma;
  };
  const Case cases[] = {
      {Write444ToR408Full10, 2, 64, 0},     {Write444ToR408Full10, 2, 940, 219},
      {Write444ToR408Full10, 2, 0, 0},      {Write444ToR408Full10, 2, 1023, 239},
      {Write444ToR408Full12, 4, 256, 0},    {Write444ToR408Full12, 4, 3760, 219},
      {Write444ToR408Full12, 4, 4095, 239}, {Write444ToR408Full12, 4, 300, 2},
  };
  for (const Case& c : cases) {
    Blocks b(c.luma, uint16_t(512 << (c.shift - 2)));
    Picture p(16 * 4, 16);
    const MbRowOutput block = Block(p, b.luma, b.chroma, 0, 16);
    c.writer(&block);
    for (int row : {0, 15})
      for (int px : {0, 7, 15}) {
        const uint8_t* d = p.line(row) + 4 * px;
        EXPECT_EQ(d[0], 255) << c.luma;
        EXPECT_EQ(d[1], c.r408Luma) << c.luma << " at " << c.shift + 8 << " bits";
        EXPECT_EQ(d[2], 128) << c.luma;
        EXPECT_EQ(d[3], 128) << c.luma;
      }
  }
}

// Block rows to frame lines: field rows to every second line, quarter size
// from the even rows of a frame block, every row of a top-field block, and
// nothing of a bottom-field block.
TEST(AvciRowWriters, FullAndQuarterPlacementOfFrameAndFieldBlocks) {
  Blocks b(0, 512);
  for (int r = 0; r < 16; ++r)
    for (int c = 0; c < 16; ++c) b.luma[16 * r + c] = uint16_t(4 * (10 + r));  // row r gives 10 + r
  struct Case {
    RowWriter writer;
    int y, rows, field;
    std::vector<int> lines;  // expected line of each written row value (10 + row)
    std::vector<int> values;
  };
  const Case cases[] = {
      {Write422To2vuyFull10, 16, 16, 0, {16, 20, 31}, {10, 14, 25}},
      {Write422To2vuyFull10, 33, 16, 1, {33, 35, 63}, {10, 11, 25}},
      {Write422To2vuyFull10, 32, 8, 0, {32, 39}, {10, 17}},
      {Write422To2vuyQuarter10, 32, 16, 0, {16, 17, 23}, {10, 12, 24}},
      {Write422To2vuyQuarter10, 32, 8, 0, {16, 19}, {10, 16}},
      {Write422To2vuyQuarter10, 32, 16, 1, {16, 17, 31}, {10, 11, 25}},
      {Write422To2vuyQuarter10, 32, 12, 1, {16, 27}, {10, 21}},
  };
  for (const Case& c : cases) {
    Picture p(32, 72);
    const MbRowOutput block = Block(p, b.luma, b.chroma, c.y, c.rows, c.field);
    c.writer(&block);
    for (size_t i = 0; i < c.lines.size(); ++i)
      EXPECT_EQ(p.line(c.lines[i])[1], c.values[i]) << "y " << c.y << " line " << c.lines[i];
    int written = 0;
    for (int n = 0; n < 72; ++n) written += p.lineUntouched(n) ? 0 : 1;
    const bool quarter = c.writer == Write422To2vuyQuarter10;
    EXPECT_EQ(written, quarter ? (c.field ? c.rows : c.rows / 2) : c.rows) << "y " << c.y;
  }
  // A bottom-field block at quarter size writes nothing.
  Picture p(32, 72);
  const MbRowOutput bottom = Block(p, b.luma, b.chroma, 33, 16, 1);
  Write422To2vuyQuarter10(&bottom);
  Write422ToR408Quarter10(&bottom);
  Write420To2vuyQuarter(&bottom);
  Write444To2vuyQuarter10(&bottom);
  for (int n = 0; n < 72; ++n) EXPECT_TRUE(p.lineUntouched(n)) << n;
}

TEST(AvciRowWriters, QuarterR408TakesEveryChromaPairAndTheEvenLumaSamples) {
  Blocks b(0, 0);
  for (int r = 0; r < 16; ++r)
    for (int c = 0; c < 16; ++c) {
      b.luma[16 * r + c] = uint16_t(4 * (20 + c));
      b.chroma[16 * r + c] = uint16_t(4 * (50 + c));
    }
  Picture p(64, 16);
  const MbRowOutput block = Block(p, b.luma, b.chroma, 16, 16, 0, 16);  // column 8, line 8
  Write422ToR408Quarter10(&block);
  for (int j = 0; j < 8; ++j) {
    EXPECT_EQ(p.line(8)[32 + 4 * j], 255);
    EXPECT_EQ(p.line(8)[32 + 4 * j + 1], 20 + 2 * j - 16);
    EXPECT_EQ(p.line(8)[32 + 4 * j + 2], 50 + 2 * j);
    EXPECT_EQ(p.line(8)[32 + 4 * j + 3], 50 + 2 * j + 1);
  }
  EXPECT_EQ(p.line(8)[31], 0xEE);
}

// ---- 4:2:0 ----

// The Cb value written for each line of a 4:2:0 block whose chroma rows are
// given (all pairs of a row alike), through a '2vuy' writer.
std::vector<int> Chroma2vuyLines(RowWriter writer, const std::vector<uint16_t>& rows, int y, int rowCount,
                                 int field, int lines) {
  Blocks b(512, 512);
  for (size_t r = 0; r < rows.size(); ++r)
    for (int i = 0; i < 16; ++i) b.chroma[16 * r + i] = rows[r];
  Picture p(32, lines);
  const MbRowOutput block = Block(p, b.luma, b.chroma, y, rowCount, field);
  writer(&block);
  std::vector<int> out;
  for (int n = 0; n < lines; ++n) out.push_back(p.lineUntouched(n) ? -1 : p.line(n)[0]);
  return out;
}

TEST(AvciRowWriters, ProgressiveFourTwoZeroInterpolatesBetweenChromaRows) {
  const std::vector<int> got =
      Chroma2vuyLines(Write420To2vuyFull, {400, 600, 600, 600, 600, 600, 600, 600}, 0, 16, 0, 16);
  EXPECT_EQ(got[0], (3200 + 16) >> 5);  // 100
  EXPECT_EQ(got[0], 100);
  EXPECT_EQ(got[1], 113);  // (2400 + 1200 + 16) >> 5
  EXPECT_EQ(got[2], 138);  // (800 + 3600 + 16) >> 5
  for (int n = 3; n < 16; ++n) EXPECT_EQ(got[n], (4800 + 16) >> 5) << n;
  // The last macroblock row of a 1080-line picture writes 8 lines, the last
  // from its chroma row 3 alone.
  const std::vector<int> last =
      Chroma2vuyLines(Write420To2vuyFull, {600, 600, 600, 200, 900, 900, 900, 900}, 0, 8, 0, 16);
  EXPECT_EQ(last[5], (6 * 600 + 2 * 200 + 16) >> 5);
  EXPECT_EQ(last[6], (2 * 600 + 6 * 200 + 16) >> 5);
  EXPECT_EQ(last[7], (1600 + 16) >> 5);
  EXPECT_EQ(last[8], -1);
}

TEST(AvciRowWriters, FieldMacroblocksInterpolateWithinTheirField) {
  // Top field: F0[0] = 400, F0[1] = 600, the others 600; lines 0, 2, 4 are
  // field lines 0, 1, 2.
  const std::vector<int> top =
      Chroma2vuyLines(Write420To2vuyFullMbaff, {400, 600, 600, 600, 600, 600, 600, 600}, 32, 16, 1, 72);
  EXPECT_EQ(top[32], 100);
  EXPECT_EQ(top[34], 119);  // (2000 + 1800 + 16) >> 5
  EXPECT_EQ(top[36], 144);  // (400 + 4200 + 16) >> 5
  EXPECT_EQ(top[33], -1);
  // Bottom field: 3:5 and 7:1.
  const std::vector<int> bottom =
      Chroma2vuyLines(Write420To2vuyFullMbaff, {400, 800, 800, 800, 800, 800, 800, 800}, 33, 16, 1, 72);
  EXPECT_EQ(bottom[33], (3200 + 16) >> 5);
  EXPECT_EQ(bottom[35], (7 * 400 + 800 + 16) >> 5);
  EXPECT_EQ(bottom[37], (3 * 400 + 5 * 800 + 16) >> 5);
  EXPECT_EQ(bottom[32], -1);
  // The last pair row of a 1080-line picture: 12 lines a field.
  const std::vector<int> last =
      Chroma2vuyLines(Write420To2vuyFullMbaff, std::vector<uint16_t>(8, 512), 32, 12, 1, 72);
  int written = 0;
  for (int v : last) written += v >= 0;
  EXPECT_EQ(written, 12);
}

TEST(AvciRowWriters, FramePairsInterpolateEachFieldAcrossTheirTwoMacroblocks) {
  // Chroma row j of the top macroblock is F(j % 2)[j / 2]; of the bottom
  // F(j % 2)[4 + j / 2]. Top field rows 400 (top) and 800 (bottom), bottom
  // field rows 200 and 600.
  Blocks b(512, 0);
  for (int j = 0; j < 8; ++j)
    for (int i = 0; i < 16; ++i) {
      b.chroma[16 * j + i] = j % 2 ? 200 : 400;
      b.chroma[128 + 16 * j + i] = j % 2 ? 600 : 800;
    }
  for (int r = 0; r < 32; ++r)
    for (int c = 0; c < 16; ++c) b.luma[16 * r + c] = uint16_t(4 * (20 + r));  // line L gives 20 + L
  Picture p(32, 96);
  const MbRowOutput topMb = Block(p, b.luma, b.chroma, 32, 16);
  Write420To2vuyFullMbaff(&topMb);
  // Before the bottom macroblock, L14 and L15 see only F[3].
  EXPECT_EQ(p.line(32 + 14)[0], (3200 + 16) >> 5);
  EXPECT_EQ(p.line(32 + 15)[0], (1600 + 16) >> 5);
  const std::vector<uint8_t> beforeLuma(p.line(32 + 14), p.line(32 + 16));
  const MbRowOutput bottomMb = Block(p, b.luma + 256, b.chroma + 128, 48, 16);
  Write420To2vuyFullMbaff(&bottomMb);
  EXPECT_EQ(p.line(32 + 14)[0], (5 * 400 + 3 * 800 + 16) >> 5);
  EXPECT_EQ(p.line(32 + 15)[0], (7 * 200 + 600 + 16) >> 5);
  EXPECT_EQ(p.line(32 + 16)[0], (400 + 7 * 800 + 16) >> 5);
  EXPECT_EQ(p.line(32 + 17)[0], (3 * 200 + 5 * 600 + 16) >> 5);
  EXPECT_EQ(p.line(32 + 31)[0], (8 * 600 + 16) >> 5);
  // The rewrite changes the top's last two lines in chroma only.
  for (int i = 0; i < 64; ++i) {
    const uint8_t* now = p.line(32 + 14) + i;
    if (i % 2 == 1) {
      EXPECT_EQ(*now, beforeLuma[size_t(i)]) << "luma byte " << i;
    }
  }
  EXPECT_EQ(p.line(32 + 14)[1], 20 + 14);
  EXPECT_EQ(p.line(32 + 16)[1], 20 + 16);
  // The last pair row of 1080 lines: the bottom macroblock writes 8 lines.
  Picture q(32, 96);
  const MbRowOutput lastBottom = Block(q, b.luma + 256, b.chroma + 128, 48, 8);
  Write420To2vuyFullMbaff(&lastBottom);
  int written = 0;
  for (int n = 48; n < 96; ++n) written += q.lineUntouched(n) ? 0 : 1;
  EXPECT_EQ(written, 8);
}

TEST(AvciRowWriters, FlatFourTwoZeroChromaInEveryFormat) {
  Blocks b(940, 512);
  Picture p2(32, 16), p16(128, 16), pf(256, 16), pv(64, 16), p8(64, 16);
  const MbRowOutput a = Block(p2, b.luma, b.chroma, 0, 16);
  Write420To2vuyFull(&a);
  const MbRowOutput c = Block(p16, b.luma, b.chroma, 0, 16);
  Write420ToY416Full(&c);
  const MbRowOutput d = Block(pf, b.luma, b.chroma, 0, 16);
  Write420ToR4flFull(&d);
  const MbRowOutput e = Block(pv, b.luma, b.chroma, 0, 16);
  Write420ToV216FullMbaff(&e);
  const MbRowOutput f = Block(p8, b.luma, b.chroma, 0, 16);
  Write420ToR408Full(&f);
  for (int n = 0; n < 16; ++n) {
    EXPECT_EQ(p2.line(n)[0], 128);
    EXPECT_EQ(p2.line(n)[1], 235);
    EXPECT_EQ(p16.word(n, 4), 32768);
    EXPECT_EQ(p16.word(n, 6), 32768);
    EXPECT_FLOAT_EQ(pf.real(n, 8), 512.0f / 1020.0f);
    EXPECT_FLOAT_EQ(pf.real(n, 4), 876.0f / 1020.0f);
    EXPECT_EQ(pv.word(n, 0), 32768);
    EXPECT_EQ(pv.word(n, 2), 940 << 6);
    EXPECT_EQ(p8.line(n)[1], 219);
    EXPECT_EQ(p8.line(n)[2], 128);
  }
}

TEST(AvciRowWriters, QuarterFourTwoZeroSharesOneChromaRowForTwoLines) {
  std::vector<uint16_t> rows;
  for (int j = 0; j < 8; ++j) rows.push_back(uint16_t(4 * (30 + j)));
  const std::vector<int> frame = Chroma2vuyLines(Write420To2vuyQuarter, rows, 32, 16, 0, 40);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(frame[16 + 2 * i], 30 + 2 * i) << i;
    EXPECT_EQ(frame[16 + 2 * i + 1], 30 + 2 * i) << i;
  }
  EXPECT_EQ(frame[24], -1);
  const std::vector<int> field = Chroma2vuyLines(Write420To2vuyQuarter, rows, 32, 16, 1, 40);
  for (int j = 0; j < 16; ++j) EXPECT_EQ(field[16 + j], 30 + j / 2) << j;
}

TEST(AvciRowWriters, FourFourFourFloatQuarterSizeWritesNothingAndSaysSo) {
  Blocks b(1000, 1000);
  Picture p(256, 16);
  const MbRowOutput block = Block(p, b.luma, b.chroma, 0, 16);
  ::testing::internal::CaptureStderr();
  Write444ToR4flQuarter(&block);
  Write444ToR4flQuarter(&block);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err,
            "Error: 444 pixel format quarter size not supported yet\n"
            "Error: 444 pixel format quarter size not supported yet\n");
  for (int n = 0; n < 16; ++n) EXPECT_TRUE(p.lineUntouched(n));
}

}  // namespace
}  // namespace avci
