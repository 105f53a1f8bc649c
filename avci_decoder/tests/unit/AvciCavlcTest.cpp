// CAVLC residual blocks: codes of the tables written by the test-side writer
// read back, and malformed codes that fail the macroblock instead of reading
// or writing outside the tables and the block.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>

#include "avci_decoder/core/AvciCavlc.h"
#include "avci_decoder/testing/AvciTestBitWriter.h"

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

}  // namespace
}  // namespace avci
