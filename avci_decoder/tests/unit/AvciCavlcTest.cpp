// CAVLC residual blocks: codes of the tables written by the test-side writer
// read back, and malformed codes that fail the macroblock instead of reading
// or writing outside the tables and the block.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace avci
