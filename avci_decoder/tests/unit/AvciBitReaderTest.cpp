// The bit reader against a bit-by-bit reference, and Exp-Golomb codes.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "avci_decoder/core/AvciBitReader.h"
#include "avci_decoder/core/internal/AvciCavlcBits.h"
#include "avci_decoder/testing/AvciTestBitWriter.h"

namespace avci {
namespace {

// Bit n of the data, zero past the end.
uint32_t BitAt(const std::vector<uint8_t>& d, size_t n) {
  return n / 8 < d.size() ? (d[n / 8] >> (7 - n % 8)) & 1 : 0;
}

TEST(AvciBitReader, ReadsEveryRunOfBitsAsTheBitByBitReferenceIncludingPastTheEnd) {
  std::mt19937 rng(3);
  for (int trial = 0; trial < 300; ++trial) {
    std::vector<uint8_t> data(size_t(rng() % 23));
    for (auto& b : data) b = uint8_t(rng());
    const size_t offset = rng() % 4;  // unaligned starts too
    std::vector<uint8_t> buffer(offset + data.size());
    std::copy(data.begin(), data.end(), buffer.begin() + ptrdiff_t(offset));
    BitReader r;
    InitBitReader(r, buffer.data() + offset, data.size());
    size_t pos = 0;
    while (pos < data.size() * 8 + 96) {
      const int n = 1 + int(rng() % 32);
      uint32_t want = 0;
      for (int i = 0; i < n; ++i) want = (want << 1) | BitAt(data, pos + size_t(i));
      ASSERT_EQ(ReadBits(r, n), want) << "trial " << trial << " at " << pos;
      pos += size_t(n);
      const int64_t past = int64_t(pos) - int64_t(data.size() * 8);
      ASSERT_LE(r.overrun, 63);
      if (past > 64) {
        EXPECT_EQ(r.overrun, 63);
      }
      EXPECT_EQ(BitPosition(r), r.overrun >= 63 ? BitPosition(r) : int64_t(pos));
    }
  }
}

TEST(AvciBitReader, OverrunCountsMissingBitsAndSaturatesAt63) {
  const uint8_t two[2] = {0xAB, 0xCD};
  BitReader r;
  InitBitReader(r, two, 2);
  EXPECT_EQ(r.overrun, 16);
  EXPECT_EQ(ReadBits(r, 16), 0xABCDu);
  EXPECT_EQ(ReadBits(r, 32), 0u);
  EXPECT_EQ(ReadBits(r, 32), 0u);
  EXPECT_EQ(r.overrun, 63);
}

TEST(AvciBitReader, ExpGolombCodesUpTo31BitsAndBeyond) {
  testing::TestBitWriter w;
  const uint32_t values[] = {0, 1, 2, 3, 7, 8, 254, 255, 1000, 65534, 65535, 1u << 20, 0xFFFFFFFEu};
  const int32_t signedValues[] = {0, 1, -1, 2, -2, 127, -128, 40000, -40000};
  for (uint32_t v : values) w.ue(v);
  for (int32_t v : signedValues) w.se(v);
  w.trailing();
  BitReader r;
  InitBitReader(r, w.bytes().data(), w.bytes().size());
  for (uint32_t v : values) EXPECT_EQ(ReadUe(r), v);
  for (int32_t v : signedValues) EXPECT_EQ(ReadSe(r), v);
  EXPECT_EQ(ReadBits(r, 1), 1u);  // the stop bit
}

TEST(AvciBitReader, ThirtyThreeLeadingZerosAnswerTheOutOfRangeValue) {
  const std::vector<uint8_t> zeros(8, 0);
  BitReader r;
  InitBitReader(r, zeros.data(), zeros.size());
  EXPECT_EQ(ReadUe(r), 0xFFFFFFFFu);
}

// A reader moved to any position reads on from there as one that read up to it
// from the start, past the end too (where its position saturates alike).
TEST(AvciBitReader, SeekingLeavesTheStateOfReadingFromTheStart) {
  std::mt19937 rng(5);
  for (int trial = 0; trial < 300; ++trial) {
    std::vector<uint8_t> data(size_t(rng() % 23));
    for (auto& b : data) b = uint8_t(rng());
    BitReader walked;
    InitBitReader(walked, data.data(), data.size());
    int64_t pos = 0;
    while (pos < int64_t(data.size()) * 8 + 80) {
      BitReader moved;
      InitBitReader(moved, data.data(), data.size());
      SeekBitReader(moved, pos);
      ASSERT_EQ(moved.cache, walked.cache) << "trial " << trial << " at " << pos;
      ASSERT_EQ(moved.count, walked.count) << "trial " << trial << " at " << pos;
      ASSERT_EQ(moved.next, walked.next) << "trial " << trial << " at " << pos;
      ASSERT_EQ(moved.overrun, walked.overrun) << "trial " << trial << " at " << pos;
      ASSERT_EQ(BitPosition(moved), BitPosition(walked));
      const int n = 1 + int(rng() % 32);
      ReadBits(walked, n);
      pos += n;
    }
  }
}

// The slice-data window against the bit-by-bit reference: from any start,
// refilled before each read, over data of every length (past its end too),
// and moved to another position.
TEST(AvciBitReader, TheSliceDataWindowReadsAsTheBitByBitReference) {
  std::mt19937 rng(9);
  for (int trial = 0; trial < 400; ++trial) {
    std::vector<uint8_t> data(size_t(rng() % 41));
    for (auto& b : data) b = uint8_t(rng());
    BitReader r;
    InitBitReader(r, data.data(), data.size());
    CavlcData copy;
    int64_t pos = int64_t(rng() % (data.size() * 8 + 1));
    CavlcBits b = StartCavlcBits(r, copy, pos);
    const int64_t end = int64_t(data.size()) * 8 + 200;
    while (pos < end) {
      ASSERT_EQ(BitPosition(b), pos);
      if (rng() % 8 == 0) {
        pos = int64_t(rng() % uint64_t(end));
        SeekCavlcBits(b, pos);
        continue;
      }
      RefillBits(b);
      ASSERT_GE(b.avail, 56);
      // The window holds the next 56 bits at once.
      uint64_t next56 = 0;
      for (int i = 0; i < 56; ++i) next56 = (next56 << 1) | BitAt(data, size_t(pos + i));
      ASSERT_EQ(b.cache >> 8, next56) << "trial " << trial << " at " << pos;
      // Up to 56 bits after one refill, in reads of 1 to 32.
      int budget = 56;
      while (budget > 0) {
        const int n = 1 + int(rng() % uint32_t(budget < 32 ? budget : 32));
        uint32_t want = 0;
        for (int i = 0; i < n; ++i) want = (want << 1) | BitAt(data, size_t(pos + i));
        ASSERT_EQ(TakeBits(b, n), want) << "trial " << trial << " at " << pos << " n " << n;
        pos += n;
        budget -= n;
      }
    }
  }
}

// A seek far past the end (a reader's saturated overrun) stays past the end
// and reads zeros there, from data of every length.
TEST(AvciBitReader, TheSliceDataWindowMovedFarPastTheEndReadsZeros) {
  for (size_t length : {size_t(0), size_t(1), size_t(7), size_t(8), size_t(300)}) {
    std::vector<uint8_t> data(length, 0xFF);
    BitReader r;
    InitBitReader(r, data.data(), data.size());
    CavlcData copy;
    CavlcBits b = StartCavlcBits(r, copy, int64_t(length) * 8 + (int64_t(1) << 20));
    const int64_t end = int64_t(length) * 8;
    EXPECT_GT(BitPosition(b), end) << length;
    for (int i = 0; i < 64; ++i) {
      RefillBits(b);
      ASSERT_EQ(TakeBits(b, 32), 0u) << length << " read " << i;
      ASSERT_GT(BitPosition(b), end) << length;
    }
    SeekCavlcBits(b, end - (length ? 8 : 0));
    RefillBits(b);
    EXPECT_EQ(PeekBits(b, 16), length ? 0xFF00u : 0u) << length;
  }
}

}  // namespace
}  // namespace avci
