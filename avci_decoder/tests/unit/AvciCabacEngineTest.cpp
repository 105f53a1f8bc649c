// The arithmetic decoding engine against a bit-by-bit transcription of the
// decoding process: decisions over every context state, single bypass bins,
// runs of bypass bins taken at once, and the unary run of the level suffix.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "avci_decoder/core/AvciCabac.h"
#include "avci_decoder/core/internal/AvciCabacTables.h"

namespace avci {
namespace {

// The engine as the decoding process states it: one renormalisation bit at a
// time, pStateIdx and valMPS apart.
struct ReferenceEngine {
  uint32_t range = 510;
  uint32_t offset = 0;
  BitReader reader;

  void renormalise() {
    while (range < 256) {
      range <<= 1;
      offset = (offset << 1) | ReadBits(reader, 1);
    }
  }
  int decision(int& pStateIdx, int& valMPS) {
    const uint32_t lps = kRangeTabLPS[pStateIdx][(range >> 6) & 3];
    range -= lps;
    int bin;
    if (offset >= range) {
      bin = 1 - valMPS;
      offset -= range;
      range = lps;
      if (pStateIdx == 0) valMPS = 1 - valMPS;
      pStateIdx = kTransIdxLPS[pStateIdx];
    } else {
      bin = valMPS;
      pStateIdx = pStateIdx < 62 ? pStateIdx + 1 : 62;
    }
    renormalise();
    return bin;
  }
  int bypass() {
    offset = (offset << 1) | ReadBits(reader, 1);
    if (offset >= range) {
      offset -= range;
      return 1;
    }
    return 0;
  }
};

std::vector<uint8_t> RandomBytes(std::mt19937& rng, size_t n, int onesPercent) {
  std::vector<uint8_t> bytes(n);
  std::uniform_int_distribution<int> percent(0, 99);
  for (auto& b : bytes) {
    b = 0;
    for (int k = 0; k < 8; ++k) b = uint8_t(b << 1 | (percent(rng) < onesPercent ? 1 : 0));
  }
  return bytes;
}

// Both engines over the same bytes, started from the same range and offset.
struct EnginePair {
  ReferenceEngine ref;
  CabacEngineState fast{};

  EnginePair(const std::vector<uint8_t>& bytes, uint32_t range, uint32_t offset) {
    InitBitReader(ref.reader, bytes.data(), bytes.size());
    ref.range = range;
    ref.offset = offset;
    fast.reader = ref.reader;
    fast.range = range;
    fast.offset = offset;
  }
  void expectSame(const char* what, int step) const {
    ASSERT_EQ(fast.range, ref.range) << what << " step " << step;
    ASSERT_EQ(fast.offset, ref.offset) << what << " step " << step;
    ASSERT_EQ(BitPosition(fast.reader), BitPosition(ref.reader)) << what << " step " << step;
  }
};

TEST(AvciCabacEngine, DecisionsFollowTheDecodingProcessInEveryState) {
  std::mt19937 rng(7);
  for (int round = 0; round < 200; ++round) {
    const std::vector<uint8_t> bytes = RandomBytes(rng, 600, round % 2 ? 50 : 15);
    ReferenceEngine start;
    InitBitReader(start.reader, bytes.data(), bytes.size());
    const uint32_t offset = ReadBits(start.reader, 9) % 510;
    EnginePair e(bytes, 510, offset);
    e.fast.reader = e.ref.reader = start.reader;
    // Few contexts, so that states run to both ends of their range.
    int pState[4], mps[4];
    uint8_t state[4];
    for (int c = 0; c < 4; ++c) {
      pState[c] = int(rng() % 64 % 63);
      mps[c] = int(rng() & 1);
      state[c] = uint8_t(2 * pState[c] + mps[c]);
    }
    for (int step = 0; step < 3000; ++step) {
      const int c = int(rng() % 4);
      if (rng() % 8 == 0) {
        ASSERT_EQ(CabacBypass(e.fast.range, e.fast.offset, e.fast.reader), e.ref.bypass()) << step;
      } else {
        const int expected = e.ref.decision(pState[c], mps[c]);
        ASSERT_EQ(CabacDecision(e.fast.range, e.fast.offset, e.fast.reader, state[c]), expected) << step;
        ASSERT_EQ(state[c], 2 * pState[c] + mps[c]) << step;
      }
      e.expectSame("decision", step);
    }
  }
}

TEST(AvciCabacEngine, RunsOfBypassBinsEqualSingleBins) {
  std::mt19937 rng(11);
  for (int round = 0; round < 20000; ++round) {
    const std::vector<uint8_t> bytes = RandomBytes(rng, 16, 50);
    const uint32_t range = 256 + uint32_t(rng() % 255);
    EnginePair e(bytes, range, uint32_t(rng() % range));
    SkipBits(e.ref.reader, int(rng() % 40));
    e.fast.reader = e.ref.reader;
    const int n = 1 + int(rng() % 16);
    uint32_t expected = 0;
    for (int k = 0; k < n; ++k) expected = expected << 1 | uint32_t(e.ref.bypass());
    ASSERT_EQ(CabacBypassBins(e.fast.range, e.fast.offset, e.fast.reader, n), expected) << "n " << n;
    e.expectSame("bins", round);
  }
}

TEST(AvciCabacEngine, TheUnaryRunStopsAfterItsZeroOrSixteenOnes) {
  std::mt19937 rng(13);
  int seen[17] = {};
  for (int round = 0; round < 40000; ++round) {
    // Runs of every length: an offset whose first bins are ones, then bits
    // that keep or end the run.
    const std::vector<uint8_t> bytes = RandomBytes(rng, 16, round % 4 ? 95 : 50);
    const uint32_t range = 256 + uint32_t(rng() % 255);
    const uint32_t offset = round % 2 ? range - 1 - uint32_t(rng() % 2) : uint32_t(rng() % range);
    EnginePair e(bytes, range, offset);
    int expected = 0;
    while (expected < 16 && e.ref.bypass()) ++expected;
    ASSERT_EQ(CabacBypassOnes(e.fast.range, e.fast.offset, e.fast.reader), expected);
    e.expectSame("ones", round);
    ++seen[expected];
  }
  for (int n = 0; n <= 16; ++n) EXPECT_GT(seen[n], 0) << "no run of " << n;
}

TEST(AvciCabacEngine, BitsPastTheEndReadAsZerosAndCount) {
  // Both engines run over the end of a 3-byte buffer alike.
  const std::vector<uint8_t> bytes = {0xFF, 0xFF, 0xFF};
  EnginePair e(bytes, 300, 299);
  for (int k = 0; k < 5; ++k) {
    for (int i = 0; i < 9; ++i) e.ref.bypass();
    CabacBypassBins(e.fast.range, e.fast.offset, e.fast.reader, 9);
    e.expectSame("past end", k);
  }
  EXPECT_GT(e.fast.reader.overrun, 0);
  EXPECT_EQ(e.fast.reader.overrun, e.ref.reader.overrun);
}

// The 64-bit engine against the engine over a bit reader, operation for
// operation, from every start position, over short data (run past its end)
// and long, on random streams: the same bins, states, range, offset and read
// position after each step.
TEST(AvciCabacEngine, TheWideEngineMatchesTheReaderEngineStepForStep) {
  std::mt19937 rng(17);
  int rounds = 0, terminated = 0, saturated = 0;
  while (rounds < 3000) {
    const size_t size = rng() % 3 == 0 ? 1 + rng() % 12 : 40 + rng() % 600;
    const std::vector<uint8_t> bytes = RandomBytes(rng, size, rng() % 2 ? 50 : 10);
    const int64_t start = int64_t(rng() % (8 * size + 24));
    CabacEngineState ref{};
    ref.startAt(bytes.data(), bytes.size(), start);
    if (ref.offset >= ref.range) continue;  // the wide engine is not started on these
    ++rounds;
    CabacEngine wide;
    wide.startAt(bytes.data(), bytes.size(), start);
    ASSERT_EQ(wide.position(), start + 9);
    uint8_t refState[4], wideState[4];
    for (int c = 0; c < 4; ++c) refState[c] = wideState[c] = uint8_t(rng() % 126);
    for (int step = 0; step < 400; ++step) {
      const int op = int(rng() % 16);
      const char* what = "decision";
      if (op < 10) {
        const int c = int(rng() % 4);
        ASSERT_EQ(wide.decision(wideState[c]), ref.decision(refState[c])) << step;
        ASSERT_EQ(wideState[c], refState[c]) << step;
      } else if (op < 12) {
        what = "bypass";
        ASSERT_EQ(wide.bypass(), ref.bypass()) << step;
      } else if (op < 14) {
        what = "bins";
        const int n = 1 + int(rng() % 16);
        ASSERT_EQ(wide.bypassBins(n), ref.bypassBins(n)) << step << " n " << n;
      } else if (op == 14) {
        what = "ones";
        ASSERT_EQ(wide.bypassOnes(), ref.bypassOnes()) << step;
      } else {
        what = "terminate";
        const int bin = ref.terminate();
        ASSERT_EQ(wide.terminate(), bin) << step;
        if (bin) {
          ++terminated;
          break;
        }
      }
      ASSERT_EQ(wide.range, ref.range) << what << " step " << step;
      ASSERT_EQ(wide.offset(), ref.offset) << what << " step " << step;
      // The reader's position stops counting once 63 zero bits were loaded
      // past the end; by then the data is read past its end.
      if (ref.reader.overrun >= 63) {
        ASSERT_GT(wide.position(), 8 * int64_t(size)) << what << " step " << step;
        ++saturated;
      } else {
        ASSERT_EQ(wide.position(), ref.position()) << what << " step " << step;
      }
    }
  }
  EXPECT_GT(terminated, 0);
  EXPECT_GT(saturated, 0);
}

TEST(AvciCabacEngine, TheWideEngineStartsAtAnyBitAndPastTheEnd) {
  const std::vector<uint8_t> bytes = {0x12, 0x34, 0x56, 0x78, 0x9A};
  const uint64_t all = 0x123456789Aull;
  for (int64_t pos = 0; pos < 64; ++pos) {
    CabacEngine wide;
    wide.startAt(bytes.data(), bytes.size(), pos);
    // The 9 bits from pos, zeros past the 40 bits of the data.
    const uint64_t bitsFrom = pos >= 40 ? 0 : ((all << 24) << pos) >> 55;
    EXPECT_EQ(wide.offset(), uint32_t(bitsFrom)) << pos;
    EXPECT_EQ(wide.range, 510u);
    EXPECT_EQ(wide.position(), pos + 9) << pos;
  }
}

// A slice whose first 9 bits (after the alignment) are 510 or 511 decodes
// with the engine over a bit reader; any other offset with the 64-bit one.
TEST(AvciCabacEngine, AnOffsetNotBelowTheRangeKeepsTheReaderEngine) {
  const struct {
    std::vector<uint8_t> bytes;
    int skip;  // bits of the slice header before the slice data
    bool reference;
  } cases[] = {
      {{0xFF, 0x80, 0x00, 0x00}, 0, true},         // 511
      {{0xFF, 0x00, 0x00, 0x00}, 0, true},         // 510
      {{0xFE, 0x80, 0x00, 0x00}, 0, false},        // 509
      {{0x00, 0x00, 0x00, 0x00}, 0, false},        // 0
      {{0xA5, 0xFF, 0x80, 0x00, 0x00}, 3, true},   // aligned to the second byte: 511
      {{0x12, 0x34, 0xFF, 0x80, 0x00}, 9, true},   // the third byte onwards: 511
      {{0xFF, 0xFF, 0x7F, 0x00, 0x00}, 9, false},  // the third byte onwards: 254
  };
  for (const auto& c : cases) {
    BitReader r;
    InitBitReader(r, c.bytes.data(), c.bytes.size());
    SkipBits(r, c.skip);
    SequenceParameterSet sps;
    SliceHeader header;
    CabacDecoder decoder;
    decoder.bindReader(r);
    decoder.startSlice(sps, header, 26);
    EXPECT_EQ(decoder.referenceEngine(), c.reference) << int(c.bytes[0]) << " skip " << c.skip;
    EXPECT_EQ(decoder.codIRange(), 510u);
  }
}

}  // namespace
}  // namespace avci
