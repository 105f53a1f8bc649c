// CAVLC residual blocks: codes of the tables written by the test-side writer
// read back, and malformed codes that fail the macroblock instead of reading
// or writing outside the tables and the block.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <random>
#include <vector>

#include "avci_decoder/core/AvciCavlc.h"
#include "avci_decoder/testing/AvciTestBitWriter.h"
#include "avci_decoder/testing/AvciTestReference.h"

namespace avci {
namespace {

using testing::TestBitWriter;

int Read(TestBitWriter& w, int nC, int maxNumCoeff, int32_t* levels, int& tc) {
  w.u(32, 0xFFFFFFFFu);  // data after the block
  BitReader r;
  InitBitReader(r, w.bytes().data(), w.bytes().size());
  return ReadCavlcResidualBlock(r, nC, maxNumCoeff, levels, tc);
}

TEST(AvciCavlc, MalformedCodesFailTheMacroblock) {
  int32_t levels[16];
  int tc = -1;
  {  // 16 leading zeros: beyond every coeff_token table
    TestBitWriter w;
    w.u(16, 0);
    w.u(1, 1);
    EXPECT_EQ(Read(w, 0, 16, levels, tc), 1);
  }
  {  // TotalCoeff 16 in a block of 15 (fixed-length code of nC >= 8)
    TestBitWriter w;
    w.u(6, (15 << 2) | 0);
    EXPECT_EQ(Read(w, 8, 15, levels, tc), 1);
  }
  {  // TrailingOnes above TotalCoeff
    TestBitWriter w;
    w.u(6, (0 << 2) | 2);  // TotalCoeff 1, TrailingOnes 2
    EXPECT_EQ(Read(w, 8, 16, levels, tc), 1);
  }
  {  // a window of 32 zero bits
    const uint8_t zeros[8] = {};
    BitReader r;
    InitBitReader(r, zeros, sizeof zeros);
    EXPECT_EQ(ReadCavlcResidualBlock(r, 0, 16, levels, tc), 1);
  }
  {  // total_zeros 2 with TotalCoeff 14 in a block of 15: past the block
    TestBitWriter w;
    w.u(6, (13 << 2) | 0);                       // TotalCoeff 14, TrailingOnes 0 (nC >= 8)
    for (int i = 0; i < 14; ++i) w.u(3, 0b010);  // level_prefix 1, a suffix bit
    w.u(1, 1);                                   // total_zeros 2 for TotalCoeff 14
    EXPECT_EQ(Read(w, 8, 15, levels, tc), 1);
  }
}

// A block that fails after its TotalCoeff is known leaves no coefficient
// behind (and writes nothing outside the block).
TEST(AvciCavlc, ABlockFailingPartWayGivesNoCoefficients) {
  TestBitWriter w;
  w.u(6, (2 << 2) | 0);  // TotalCoeff 3, TrailingOnes 0
  w.u(32, 0);            // a level_prefix of 32 zero bits
  w.u(32, 0);
  BitReader r;
  InitBitReader(r, w.bytes().data(), w.bytes().size());
  int32_t levels[4] = {7, 7, 7, 7};
  int tc = -1;
  EXPECT_EQ(ReadCavlcResidualBlock(r, 8, 4, levels, tc), 1);
  EXPECT_EQ(tc, 0);
  for (int v : levels) EXPECT_EQ(v, 0);
}

TEST(AvciCavlc, ACodeOfTheWriterReadsBack) {
  // TotalCoeff 1, TrailingOnes 1 for 0 <= nC < 2 is "01"; sign 1; total_zeros
  // 3 for TotalCoeff 1 is "0011".
  TestBitWriter w;
  w.u(2, 1);
  w.u(1, 1);
  w.u(4, 3);
  int32_t levels[16];
  int tc = 0;
  ASSERT_EQ(Read(w, 0, 16, levels, tc), 0);
  EXPECT_EQ(tc, 1);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(levels[i], i == 3 ? -1 : 0) << i;
}

// level_prefix and level_suffix of one level (H.264 9.2.2.1 run backwards),
// with the suffixLength that follows it.
int WriteLevel(TestBitWriter& w, int32_t level, int suffixLength, bool first) {
  int64_t levelCode = level > 0 ? 2 * int64_t(level) - 2 : -2 * int64_t(level) - 1;
  if (first) levelCode -= 2;
  const int64_t escape = suffixLength == 0 ? 30 : int64_t(15) << suffixLength;
  if (suffixLength == 0 && levelCode < 14) {
    w.u(int(levelCode) + 1, 1);
  } else if (suffixLength == 0 && levelCode < 30) {
    w.u(15, 1);
    w.u(4, uint32_t(levelCode - 14));
  } else if (levelCode < escape) {
    w.u(int(levelCode >> suffixLength) + 1, 1);
    w.u(suffixLength, uint32_t(levelCode & ((1 << suffixLength) - 1)));
  } else {
    w.u(16, 1);  // level_prefix 15, a 12-bit suffix
    w.u(12, uint32_t(levelCode - escape));
  }
  const int s = suffixLength == 0 ? 1 : suffixLength;
  return s + ((std::abs(level) > (3 << (s - 1)) && s < 6) ? 1 : 0);
}

TEST(AvciCavlc, LevelsOfEverySuffixLengthReadBack) {
  // Blocks that fill their maxNumCoeff (no total_zeros, no run_before), with
  // the fixed-length coeff_token of nC >= 8: every TotalCoeff and
  // TrailingOnes, levels from 1 to 2000 so that the suffix length climbs
  // through every value, short codes and escapes alike.
  uint32_t seed = 12345;
  const auto random = [&](int n) {
    seed = seed * 1664525u + 1013904223u;
    return int((seed >> 8) % uint32_t(n));
  };
  constexpr int kMagnitudes[] = {1,  2,  3,  4,  5,  6,  7,  8,  11, 12,  13,
                                 23, 24, 25, 47, 48, 49, 95, 96, 97, 200, 2000};
  for (int round = 0; round < 400; ++round) {
    const int tc = 1 + round % 16;
    const int t1 = std::min(tc, (round / 16) % 4);
    int32_t values[16];
    for (int i = 0; i < tc; ++i) {
      int32_t m = i < t1 ? 1 : kMagnitudes[random(round < 200 ? 8 : int(std::size(kMagnitudes)))];
      if (i == t1 && t1 < 3 && m == 1) m = 2;  // after fewer than three trailing ones, not 1
      values[i] = random(2) ? -m : m;
    }
    TestBitWriter w;
    w.u(6, uint32_t((tc - 1) << 2 | t1));
    for (int i = 0; i < t1; ++i) w.u(1, values[i] < 0 ? 1 : 0);
    int suffixLength = tc > 10 && t1 < 3 ? 1 : 0;
    for (int i = t1; i < tc; ++i) suffixLength = WriteLevel(w, values[i], suffixLength, i == t1 && t1 < 3);
    int32_t levels[16];
    int got = -1;
    ASSERT_EQ(Read(w, 8, tc, levels, got), 0) << round;
    ASSERT_EQ(got, tc) << round;
    for (int i = 0; i < tc; ++i) EXPECT_EQ(levels[tc - 1 - i], values[i]) << round << " " << i;
  }
}

// run_before codes of every kind, one at a time and two after each other:
// blocks of TotalCoeff levels of 2 (the fixed-length coeff_token of nC >= 8,
// no trailing ones) with the total_zeros and run_before codes of Tables 9-7
// and 9-10 written out. Coefficient 0 (the highest) sits at TotalCoeff - 1 +
// total_zeros, each next one run_before + 1 below it; a run above the zeros
// left fails the block.
TEST(AvciCavlc, RunBeforeCodesReadBack) {
  struct Case {
    int tc, totalZeros;
    const char* codes;  // total_zeros, then the run_before codes
    std::vector<int> runs;
    bool bad;
  };
  const Case cases[] = {
      {3, 7, "011 111 0001", {0, 7}, false},                 // zerosLeft 7: run 0, then the last, 7
      {2, 14, "000000 00000000001", {14}, false},            // one run of 14: eleven bits
      {4, 3, "0100 10 1 00", {1, 0, 2}, false},              // zerosLeft 3, then 2: a pair, then the last
      {5, 4, "110 11 10 01 0", {0, 1, 2, 1}, false},         // zerosLeft 4, 4, 3, 1: two pairs
      {6, 10, "000000 011 11 11 100", {4, 0, 0, 6}, false},  // the last run without bits
      {3, 10, "00010 111 0000001", {0, 10}, false},          // the second code past eight bits
      {4, 12, "00000 111 00001 000", {0, 8, 4}, false},      // zerosLeft 12: two codes in eight bits
      {5, 8, "0010 110 011 10 1", {1, 4, 1, 0}, false},      // zerosLeft 8, 7, 3, 2: pairs in six bits
      {4, 0, "00011", {0, 0, 0}, false},                     // no zeros: no run_before
      {2, 1, "110 0", {1}, false},                           // the last zero
      {3, 7, "011 111 00001", {}, true},                     // the second run above zerosLeft
      {3, 7, "011 00001", {}, true},                         // the first run above zerosLeft
  };

  for (const Case& c : cases) {
    TestBitWriter w;
    w.u(6, uint32_t((c.tc - 1) << 2));
    int suffixLength = c.tc > 10 ? 1 : 0;
    for (int i = 0; i < c.tc; ++i) suffixLength = WriteLevel(w, 2, suffixLength, i == 0);
    for (const char* p = c.codes; *p; ++p)
      if (*p != ' ') w.u(1, *p == '1' ? 1 : 0);
    int32_t levels[16];
    int got = -1;
    if (c.bad) {
      EXPECT_EQ(Read(w, 8, 16, levels, got), 1) << c.codes;
      continue;
    }
    ASSERT_EQ(Read(w, 8, 16, levels, got), 0) << c.codes;
    ASSERT_EQ(got, c.tc) << c.codes;
    int32_t want[16] = {};
    int pos = c.tc - 1 + c.totalZeros;
    for (int i = 0; i < c.tc; ++i) {
      want[pos] = 2;
      if (i + 1 < c.tc) pos -= 1 + (i < int(c.runs.size()) ? c.runs[size_t(i)] : 0);
    }
    for (int i = 0; i < 16; ++i) EXPECT_EQ(levels[i], want[i]) << c.codes << " at " << i;
  }
}

// Blocks whose coefficients are all trailing ones (no levels to read) take
// their total_zeros and run_before codes straight after the signs, codes that
// would read as long levels included; the block after them reads from where
// they end.
TEST(AvciCavlc, TrailingOnesAloneTakeNoLevelBits) {
  struct Case {
    int tc;
    const char* codes;  // the signs, total_zeros and the run_before codes
    int want[16];
  };
  const Case cases[] = {
      {1, "1 000000001", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1}},            // total_zeros 15
      {2, "01 000000 00000000001", {-1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},  // run 14
      {3, "110 011 111 0001", {1, 0, 0, 0, 0, 0, 0, 0, -1, -1, 0, 0, 0, 0, 0, 0}},      // runs 0, 7
      {2, "10 110 0", {1, 0, -1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},               // run 1
      {3, "001 0101", {-1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},               // total_zeros 0
  };
  for (const Case& c : cases) {
    TestBitWriter w;
    // The fixed-length coeff_token of nC >= 8, TrailingOnes = TotalCoeff.
    w.u(6, uint32_t((c.tc - 1) << 2 | c.tc));
    for (const char* p = c.codes; *p; ++p)
      if (*p != ' ') w.u(1, *p == '1' ? 1 : 0);
    // The next block (nC 0): TotalCoeff 1, TrailingOnes 1, sign 1, total_zeros 3.
    w.u(2, 1);
    w.u(1, 1);
    w.u(4, 3);
    w.u(32, 0xFFFFFFFFu);
    BitReader r;
    InitBitReader(r, w.bytes().data(), w.bytes().size());
    int32_t levels[16];
    int got = -1;
    ASSERT_EQ(ReadCavlcResidualBlock(r, 8, 16, levels, got), 0) << c.codes;
    EXPECT_EQ(got, c.tc) << c.codes;
    for (int i = 0; i < 16; ++i) EXPECT_EQ(levels[i], c.want[i]) << c.codes << " at " << i;
    ASSERT_EQ(ReadCavlcResidualBlock(r, 0, 16, levels, got), 0) << c.codes;
    EXPECT_EQ(got, 1) << c.codes;
    for (int i = 0; i < 16; ++i) EXPECT_EQ(levels[i], i == 3 ? -1 : 0) << c.codes << " next block at " << i;
  }
}

// The counts that the blocks at a macroblock's edges take their nC from
// (each one above the count, 0 when not available), against the counts of the
// blocks that the neighbour derivation of clause 6.4.12 names (luma4x4BlkIdx
// of clause 6.4.3, the chroma blocks two a row), for macroblocks of random
// counts walked in decoding order: frame pictures (and so field pictures)
// with slices starting mid-row, MBAFF pair mixes, 4:2:0, 4:2:2 and 4:4:4.
void WalkEdgeCounts(int widthMbs, int units, bool mbaff, int chromaFormat,
                    const std::vector<int>& sliceStarts, uint32_t seed) {
  const int step = mbaff ? 2 : 1;
  testing::RefPictureLayout layout;
  layout.widthMbs = widthMbs;
  layout.mbaff = mbaff;
  layout.slice.assign(size_t(units * step), -1);
  layout.field.assign(size_t(units * step), 0);
  std::vector<std::array<std::array<int8_t, 16>, 3>> counts(size_t(units * step));
  std::mt19937 rng(seed);
  const int chromaRows = chromaFormat == 2 ? 16 : 8;
  auto n = std::make_unique<NeighbourContext>();
  int available = 0, checked = 0;
  // One above the count of the block at (x, y) of the block grid of
  // maxW x maxH (16x16 luma, 8 x chromaRows chroma) that the derivation names
  // for (xN, yN); 0 when not available.
  auto want = [&](int curr, int plane, int xN, int yN, int maxW, int maxH) {
    const testing::RefLocation l = testing::RefLocateNeighbour(layout, curr, xN, yN, maxW, maxH);
    if (l.addr < 0) return 0;
    ++available;
    const int blk = maxW == 16 ? 8 * (l.yW / 8) + 4 * (l.xW / 8) + 2 * ((l.yW % 8) / 4) + (l.xW % 8) / 4
                               : 2 * (l.yW / 4) + l.xW / 4;
    return counts[size_t(l.addr)][size_t(plane)][size_t(blk)] + 1;
  };
  // Macroblocks in decoding order (MBAFF: a pair's two, of one field flag),
  // each slice restarting the store at its first unit.
  size_t slice = 0;
  bool field = false;
  for (int curr = 0; curr < units * step; ++curr) {
    const int unit = curr / step;
    if (curr % step == 0) {
      if (slice < sliceStarts.size() && unit == sliceStarts[slice]) {
        StartSliceNeighbours(*n, unit, widthMbs, mbaff, chromaFormat);
        ++slice;
      }
      field = mbaff && rng() % 2;
    }
    layout.slice[size_t(curr)] = int(slice);
    layout.field[size_t(curr)] = field;
    BeginMacroblock(*n, field);
    uint8_t top[4], left[4];
    for (int plane = 0; plane < (chromaFormat == 3 ? 3 : 1); ++plane) {
      std::fill(std::begin(top), std::end(top), 0xAA);
      std::fill(std::begin(left), std::end(left), 0xAA);
      CavlcLumaEdgeCounts(*n, plane, top, left);
      for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(top[i], want(curr, plane, 4 * i, -1, 16, 16))
            << "plane " << plane << " top " << i << " at " << curr;
        ASSERT_EQ(left[i], want(curr, plane, -1, 4 * i, 16, 16))
            << "plane " << plane << " left " << i << " at " << curr;
        ++checked;
      }
    }
    for (int c = 0; c < (chromaFormat == 3 ? 0 : 2); ++c) {
      std::fill(std::begin(top), std::end(top), 0xAA);
      std::fill(std::begin(left), std::end(left), 0xAA);
      CavlcChromaEdgeCounts(*n, c, top, left);
      for (int i = 0; i < 2; ++i)
        ASSERT_EQ(top[i], want(curr, 1 + c, 4 * i, -1, 8, chromaRows))
            << "component " << c << " top " << i << " at " << curr;
      for (int i = 0; i < chromaRows / 4; ++i)
        ASSERT_EQ(left[i], want(curr, 1 + c, -1, 4 * i, 8, chromaRows))
            << "component " << c << " left " << i << " at " << curr;
      if (chromaRows == 8) {
        EXPECT_TRUE(left[2] == 0xAA && left[3] == 0xAA) << "written past the rows";
      }
      ++checked;
    }
    // The macroblock's own counts (as the decoder records them), then store and advance.
    NeighbourMbInfo& info = CurrentMbInfo(*n);
    for (int p = 0; p < 3; ++p)
      for (int b = 0; b < 16; ++b)
        info.totalCoeff[p][b] = counts[size_t(curr)][size_t(p)][size_t(b)] = int8_t(rng() % 17);
    const uint16_t luma[256] = {}, chroma[512] = {};
    StoreMacroblockNeighbours(*n, luma, chroma);
    AdvanceMacroblock(*n);
  }
  EXPECT_GT(checked, units);
  EXPECT_GT(available, checked);  // most edges have neighbours
}

TEST(AvciCavlc, EdgeCountsOfFramePicturesWithSlicesStartingMidRow) {
  WalkEdgeCounts(7, 7 * 6, false, 2, {0, 3, 17, 30}, 1);
  WalkEdgeCounts(7, 7 * 6, false, 1, {0, 10}, 2);
  WalkEdgeCounts(5, 5 * 4, false, 3, {0, 7}, 3);
}

TEST(AvciCavlc, EdgeCountsOfMbaffPairMixes) {
  for (uint32_t seed = 1; seed <= 20; ++seed) {
    WalkEdgeCounts(6, 6 * 5, true, 2, {0, 4, 15}, seed);
    WalkEdgeCounts(6, 6 * 5, true, 1, {0, 9}, seed + 100);
    WalkEdgeCounts(4, 4 * 3, true, 3, {0, 5}, seed + 200);
  }
}

}  // namespace
}  // namespace avci
