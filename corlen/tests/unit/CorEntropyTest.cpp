// Codebooks, scan tables, the coefficient decoder and the writing and counting
// coders against the test-side model of the code.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "corlen/common/CorEntropyTables.h"
#include "corlen/decoder/internal/CorCoefficientDecoder.h"
#include "corlen/encoder/internal/CorCoefficientWriter.h"
#include "corlen/tests/unit/CorEntropyTestSupport.h"
#include "platform/system/system.h"

using namespace cortest;

namespace {

// Decodes a component held in an exactly sized heap buffer into an exactly
// sized output, so that the sanitizers see any access outside either.
std::vector<int16_t> DecodeBytes(const std::vector<uint8_t>& bytes, int log2N, int coefficientCount, int t,
                                 const uint8_t* scan) {
  std::unique_ptr<uint8_t[]> data(new uint8_t[bytes.size()]);
  if (!bytes.empty()) std::memcpy(data.get(), bytes.data(), bytes.size());
  const size_t outSize = size_t(1) << (log2N + t);
  std::unique_ptr<int16_t[]> out(new int16_t[outSize]());
  CorBitReader reader;
  CorBitReaderInit(&reader, data.get(), uint32_t(bytes.size()));
  CorDecodeCoefficients(&reader, out.get(), log2N, coefficientCount, t, scan);
  return std::vector<int16_t>(out.get(), out.get() + outSize);
}

std::vector<int16_t> DecodeBits(const std::string& bits, int log2N, int coefficientCount = 64, int t = 6,
                                const uint8_t* scan = kCorProgressiveScan) {
  return DecodeBytes(ToBytes(bits), log2N, coefficientCount, t, scan);
}

std::vector<uint8_t> WriteComponent(const uint16_t* first, int distance, int N, const uint8_t* scan,
                                    const uint8_t* inverse, uint32_t capacity, CorCoderStats* stats,
                                    uint32_t* bytesOut) {
  std::vector<uint8_t> buffer(capacity + 16, 0xA5);
  CorBitWriter writer;
  CorBitWriterInit(&writer, buffer.data(), capacity);
  CorWriteCoefficients(stats, first, distance, N, scan, inverse, &writer);
  *bytesOut = CorBitWriterFinish(&writer);
  for (size_t i = capacity; i < buffer.size(); ++i) EXPECT_EQ(buffer[i], 0xA5) << "byte " << i;
  buffer.resize(*bytesOut);
  return buffer;
}

int Log2(int n) { return 31 - __builtin_clz(unsigned(n)); }

}  // namespace

// ------------------------------------------------------------------ codebooks

TEST(CorCodebooks, DescriptorBytesMatchTheirParameters) {
  const uint8_t bytes[10] = {0x04, 0x28, 0x4C, 0x70, 0xB8, 0x05, 0x29, 0x4D, 0x06, 0x0A};
  for (int c = 0; c < 10; ++c) {
    EXPECT_EQ(kCorCodebooks[c], bytes[c]);
    EXPECT_EQ(CorCodebookR(kCorCodebooks[c]), kBooks[c].r) << c;
    EXPECT_EQ(CorCodebookE(kCorCodebooks[c]), kBooks[c].e) << c;
    EXPECT_EQ(CorCodebookK(kCorCodebooks[c]), kBooks[c].k) << c;
  }
}

struct CodeExample {
  int codebook;
  uint32_t value;
  const char* bits;
};

const CodeExample kCodeExamples[] = {
    {4, 0, "100000"}, {4, 10, "101010"}, {0, 0, "1"},   {0, 1, "010"},   {0, 2, "011"},  {0, 3, "00100"},
    {8, 0, "1"},      {8, 1, "01"},      {8, 2, "001"}, {8, 3, "00010"}, {3, 7, "1111"}, {3, 8, "010000"},
};

TEST(CorCodebooks, ExamplesEncodeToTheirBits) {
  const CorEntropyTables& tables = CorGetEntropyTables();
  for (const CodeExample& x : kCodeExamples) {
    const std::string bits = x.bits;
    uint64_t code = 0;
    const int length = CorCodeByRule(kCorCodebooks[x.codebook], x.value, &code);
    EXPECT_EQ(Bits(code, length), bits) << "codebook " << x.codebook << " value " << x.value;
    EXPECT_EQ(tables.codeLength[x.codebook][x.value], bits.size());
    EXPECT_EQ(Bits(tables.code[x.codebook][x.value], int(bits.size())), bits);
    EXPECT_EQ(Encode(x.codebook, x.value), bits);  // the test model agrees too
  }
}

TEST(CorCodebooks, EncodingTablesFollowTheRule) {
  const CorEntropyTables& tables = CorGetEntropyTables();
  for (int c = 0; c < 10; ++c) {
    for (uint32_t u = 0; u < 1024; ++u) {
      const std::string bits = Encode(c, u);
      ASSERT_EQ(tables.codeLength[c][u], bits.size()) << c << " " << u;
      ASSERT_EQ(Bits(tables.code[c][u], int(bits.size())), bits) << c << " " << u;
    }
  }
}

// Each example decoded in a context that selects its codebook.
TEST(CorCodebooks, ExamplesDecodeInTheirContexts) {
  for (const CodeExample& x : kCodeExamples) {
    SCOPED_TRACE(testing::Message() << "codebook " << x.codebook << " value " << x.value);
    const std::string bits = x.bits;
    const int64_t signedValue = (x.value & 1) ? -int64_t((x.value + 1) / 2) : int64_t(x.value / 2);
    switch (x.codebook) {
      case 4: {  // first DC
        const auto out = DecodeBits(bits, 0);
        EXPECT_EQ(out[0], signedValue);
        break;
      }
      case 3: {                                           // second DC (previous difference counts as 3)
        const auto out = DecodeBits("101010" + bits, 1);  // DC0 = 5
        EXPECT_EQ(out[0], 5);
        EXPECT_EQ(out[64], 5 + signedValue);
        break;
      }
      case 0: {  // first AC run (previous run counts as 4), level 1
        const auto out = DecodeBits("100000" + bits + "10", 0);
        for (int k = 1; k < 64; ++k)
          EXPECT_EQ(out[kCorProgressiveScan[k]], k == 1 + int(x.value) ? 1 : 0) << k;
        break;
      }
      case 8: {  // run after a run of 0: position 1, then 1 + 1 + value
        const auto out = DecodeBits(
            "100000"
            "1"
            "1"
            "1" +
                bits +
                "1"
                "1",
            0);
        EXPECT_EQ(out[kCorProgressiveScan[1]], -1);
        for (int k = 2; k < 64; ++k)
          EXPECT_EQ(out[kCorProgressiveScan[k]], k == 2 + int(x.value) ? -1 : 0) << k;
        break;
      }
      default: FAIL();
    }
  }
}

// Every fast-table entry, derived from the codes: a (run, level) pair whose two
// codes end within 10 bits fills every index that starts with them.
TEST(CorCodebooks, FastTableHoldsExactlyThePairsWithinTenBits) {
  const CorEntropyTables& tables = CorGetEntropyTables();
  for (int i = 0; i < 10; ++i) {
    for (int j = 0; j < 10; ++j) {
      std::vector<uint32_t> expected(1024, 0);
      for (uint32_t run = 0; run < 1024; ++run) {
        const std::string runCode = Encode(i, run);
        if (runCode.size() >= 10) continue;
        for (uint32_t level = 0; level < 1024; ++level) {
          const std::string both = runCode + Encode(j, level);
          if (both.size() > 10) continue;
          const uint32_t prefix = uint32_t(std::stoul(both, nullptr, 2)) << (10 - both.size());
          for (uint32_t v = 0; v < (1u << (10 - both.size())); ++v) {
            ASSERT_EQ(expected[prefix + v], 0u);
            expected[prefix + v] = uint32_t(both.size()) | (run << 16) | (level << 24);
          }
        }
      }
      for (uint32_t v = 0; v < 1024; ++v)
        ASSERT_EQ(tables.fast[i * 10 + j][v], expected[v]) << i << " " << j << " " << v;
    }
  }
}

TEST(CorCodebooks, ChoiceByPreviousRunAndMagnitude) {
  const CorEntropyTables& tables = CorGetEntropyTables();
  for (int r = 0; r < 2048; ++r) ASSERT_EQ(tables.runCodebook[r], RunBook(r)) << r;
  for (int m = 1; m < 16384; ++m) ASSERT_EQ(tables.levelCodebook[m], LevelBook(m)) << m;
}

// ------------------------------------------------------------------ scan tables

TEST(CorScanTables, FullTablesArePermutationsWithInverses) {
  const uint8_t* tables[2][2] = {{kCorProgressiveScan, kCorProgressiveInverse},
                                 {kCorInterlacedScan, kCorInterlacedInverse}};
  for (auto& t : tables) {
    bool seen[64] = {};
    for (int i = 0; i < 64; ++i) {
      ASSERT_LT(t[0][i], 64);
      EXPECT_FALSE(seen[t[0][i]]);
      seen[t[0][i]] = true;
      EXPECT_EQ(t[1][t[0][i]], i);
    }
    EXPECT_EQ(t[0][0], 0);
  }
  const uint8_t progressiveStart[8] = {0, 1, 8, 9, 2, 3, 10, 11};
  const uint8_t interlacedStart[8] = {0, 8, 1, 9, 16, 24, 17, 25};
  EXPECT_TRUE(std::equal(progressiveStart, progressiveStart + 8, kCorProgressiveScan));
  EXPECT_TRUE(std::equal(interlacedStart, interlacedStart + 8, kCorInterlacedScan));
  EXPECT_EQ(kCorProgressiveScan[63], 63);
  EXPECT_EQ(kCorProgressiveScan[56], 53);
  EXPECT_EQ(kCorInterlacedScan[40], 14);
}

TEST(CorScanTables, ReducedTablesHaveTheListedValues) {
  struct Case {
    int fieldMode, h;
    std::vector<uint8_t> values;
  };
  const Case cases[] = {
      {0, 1, {0, 1, 4, 5, 2, 3, 6, 7, 8, 9, 12, 13, 10, 11, 14, 15}},
      {0, 2, {0, 1, 2, 3}},
      {0, 3, {0}},
      {1, 1, {0,  4,  1,  5,  8,  12, 9,  13, 2,  6,  3,  7,  10, 14, 11, 15,
              16, 20, 17, 18, 21, 24, 28, 25, 22, 19, 23, 26, 29, 30, 27, 31}},
      {2, 1, {0,  4,  1,  5,  8,  12, 9,  13, 2,  6,  3,  7,  10, 14, 11, 15,
              16, 20, 17, 18, 21, 24, 28, 25, 22, 19, 23, 26, 29, 30, 27, 31}},
      {1, 2, {0, 2, 1, 3, 4, 6, 5, 7}},
      {2, 3, {0, 1}},
  };
  for (const Case& c : cases) {
    const uint8_t* table = CorSelectScan(c.fieldMode, c.h);
    ASSERT_NE(table, nullptr);
    EXPECT_TRUE(std::equal(c.values.begin(), c.values.end(), table)) << c.fieldMode << " " << c.h;
  }
}

TEST(CorScanTables, SelectScanByFieldModeAndLevel) {
  EXPECT_EQ(CorSelectScan(0, 0), kCorProgressiveScan);
  EXPECT_EQ(CorSelectScan(1, 0), kCorInterlacedScan);
  EXPECT_EQ(CorSelectScan(2, 0), kCorInterlacedScan);
  EXPECT_EQ(CorSelectScan(1, 2), CorSelectScan(2, 2));
  EXPECT_NE(CorSelectScan(0, 1), CorSelectScan(1, 1));
  const int refused[][2] = {{3, 0}, {-1, 0}, {0, 4}, {0, -1}, {1, 4}, {7, 1}};
  for (auto& r : refused) EXPECT_EQ(CorSelectScan(r[0], r[1]), nullptr) << r[0] << " " << r[1];
}

// ------------------------------------------------------------------ decoder

TEST(CorDecodeCoefficients, EmptyAndAllZeroComponentsDecodeToZero) {
  for (size_t size : {0, 1, 4, 7, 64}) {
    const auto out = DecodeBytes(std::vector<uint8_t>(size, 0), 3, 64, 6, kCorProgressiveScan);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](int16_t v) { return v == 0; })) << size;
  }
}

TEST(CorDecodeCoefficients, OnlyTheFirstDcLeavesEveryOtherDcZero) {
  const auto out = DecodeBits("101010", 2);  // DC 5, then nothing
  for (int b = 0; b < 4; ++b)
    for (int k = 0; k < 64; ++k) EXPECT_EQ(out[size_t(b * 64 + k)], (b == 0 && k == 0) ? 5 : 0);
}

TEST(CorDecodeCoefficients, DcDifferenceExamples) {
  struct Case {
    std::vector<int> dc;
    const char* bits;
    uint32_t nzDc;
  };
  // 5, 5, 3, 3: u 10 (codebook 4); δ 0 (codebook 3, u 0); δ -2 after a zero
  // difference (codebook 0, u 3); δ 0 after -2 (codebook 7, u 0).
  // 5, 3, 1, 1: δ -2 (codebook 3, u 3); δ -2 after a negative difference coded
  // as +2 (codebook 7, u 4); δ 0 after -2 (codebook 7, u 0).
  const Case cases[] = {{{5, 5, 3, 3},
                         "101010"
                         "1000"
                         "00100"
                         "100",
                         2},
                        {{5, 3, 1, 1},
                         "101010"
                         "1011"
                         "0100"
                         "100",
                         3}};
  for (const Case& c : cases) {
    std::vector<uint16_t> words(4 * 64, 0);
    for (int b = 0; b < 4; ++b) words[size_t(b * 64)] = Word(c.dc[size_t(b)]);
    uint32_t bytes = 0;
    CorCoderStats stats;
    const auto written =
        WriteComponent(words.data(), 64, 4, kCorProgressiveScan, kCorProgressiveInverse, 64, &stats, &bytes);
    EXPECT_EQ(written, ToBytes(c.bits));
    EXPECT_EQ(stats.dcBits, std::string(c.bits).size());
    EXPECT_EQ(stats.acBits, 0u);
    EXPECT_EQ(stats.nzDc, c.nzDc);
    const auto out = DecodeBits(c.bits, 2);
    for (int b = 0; b < 4; ++b) EXPECT_EQ(out[size_t(b * 64)], c.dc[size_t(b)]) << b;
  }
}

TEST(CorDecodeCoefficients, FirstAcRunCountsFromN) {
  // N = 4, zero DCs ("100000" "1000" "1" "1"), then one level 1 of raster
  // coefficient 1 (scan index 1): in block 0 position 4 (run 0), in block 3
  // position 7 (run 3); run codebook 0, level codebook 5.
  const std::string dcs =
      "100000"
      "1000"
      "1"
      "1";
  struct Case {
    int block;
    std::string bits;
  };
  const Case cases[] = {{0, dcs + "1"
                                  "1"
                                  "0"},
                        {3, dcs + "00100"
                                  "1"
                                  "0"}};
  for (const Case& c : cases) {
    std::vector<uint16_t> words(4 * 64, 0);
    words[size_t(c.block * 64 + 1)] = Word(1);
    uint32_t bytes = 0;
    CorCoderStats stats;
    EXPECT_EQ(
        WriteComponent(words.data(), 64, 4, kCorProgressiveScan, kCorProgressiveInverse, 64, &stats, &bytes),
        ToBytes(c.bits));
    EXPECT_EQ(stats.acBits + stats.dcBits, c.bits.size());
    EXPECT_EQ(stats.runBits, c.block == 0 ? 1u : 5u);
    const auto out = DecodeBits(c.bits, 2);
    for (int i = 0; i < 4 * 64; ++i) EXPECT_EQ(out[size_t(i)], i == c.block * 64 + 1 ? 1 : 0) << i;
  }
}

TEST(CorDecodeCoefficients, StopsAtTheFirstPositionBeyondTheKeptCoefficients) {
  // N = 8, levels at coded positions 127 (scan index 15, block 7), 128 and 129.
  std::vector<uint16_t> words(8 * 64, 0);
  const int positions[] = {127, 128, 129};
  for (int p : positions) words[size_t((p % 8) * 64 + kCorProgressiveScan[p / 8])] = Word(-2);
  const ComponentCode code = CodeComponent(words.data(), 64, 8, kCorProgressiveScan);
  const std::string bits = code.bitString(code.units.size());
  for (int count : {15, 16, 17, 64}) {
    const auto out = DecodeBits(bits, 3, count);
    for (int p : positions) {
      const int16_t v = out[size_t((p % 8) * 64 + kCorProgressiveScan[p / 8])];
      EXPECT_EQ(v, p < count * 8 ? -2 : 0) << "count " << count << " position " << p;
    }
  }
}

TEST(CorDecodeCoefficients, DcSumsWrapInSixteenBits) {
  // DC 32767, then δ +1 (codebook 3, u 2): 32768 wraps to -32768.
  const std::string bits = Encode(4, 65534) + Encode(3, 2);
  const auto out = DecodeBits(bits, 1);
  EXPECT_EQ(out[0], 32767);
  EXPECT_EQ(out[64], -32768);
}

TEST(CorDecodeCoefficients, MagnitudeAboveLimitEndsTheComponent) {
  // N = 1, DC 0, then run 0 with magnitude 16383 (kept), then run 0 with
  // magnitude 16384 (ends the component), then a valid level 1 that must not appear.
  const std::string first = "100000" + Encode(0, 0) + Encode(5, 16382) + "1";
  const std::string big = Encode(RunBook(0), 0) + Encode(LevelBook(16383), 16383) + "0";
  const std::string after = Encode(RunBook(0), 0) + Encode(LevelBook(16384), 0) + "0";
  const auto kept = DecodeBits(first + Encode(RunBook(0), 0) + Encode(LevelBook(16383), 0) + "0", 0);
  EXPECT_EQ(kept[kCorProgressiveScan[1]], -16383);
  EXPECT_EQ(kept[kCorProgressiveScan[2]], 1);
  const auto out = DecodeBits(first + big + after, 0);
  EXPECT_EQ(out[kCorProgressiveScan[1]], -16383);
  for (int k = 2; k < 64; ++k) EXPECT_EQ(out[kCorProgressiveScan[k]], 0) << k;
}

TEST(CorDecodeCoefficients, CodeCutOffReadsOnAsZeroBits) {
  // Codebook 4 value 10 is "101010"; cut after "1010" the missing bits read as
  // 0: value 8, DC 4.
  EXPECT_EQ(DecodeBits("1010", 0)[0], 4);
}

// ------------------------------------------------------------------ write → decode

struct RoundTripCase {
  int N;
  int distance;  // 64: luma-like, 128: interleaved chroma-like
  bool interlaced;
  double density;
  int maxAc;
  int maxDc;
};

class CorCoefficientRoundTrip : public testing::TestWithParam<RoundTripCase> {};

TEST_P(CorCoefficientRoundTrip, DecodeEqualsInputAndCountEqualsWriter) {
  const RoundTripCase c = GetParam();
  const uint8_t* scan = c.interlaced ? kCorInterlacedScan : kCorProgressiveScan;
  const uint8_t* inverse = c.interlaced ? kCorInterlacedInverse : kCorProgressiveInverse;
  std::mt19937 rng(uint32_t(c.N * 7919 + c.distance + int(c.density * 1000) + c.maxAc + c.maxDc));
  for (int trial = 0; trial < 40; ++trial) {
    const auto words = RandomBlocks(rng, c.N, c.distance, c.density, c.maxAc, c.maxDc);
    const ComponentCode model = CodeComponent(words.data(), c.distance, c.N, scan);
    const std::string bits = model.bitString(model.units.size());

    CorCoderStats written{}, counted{};
    uint32_t bytes = 0;
    const auto data = WriteComponent(words.data(), c.distance, c.N, scan, inverse, 65532, &written, &bytes);
    ASSERT_EQ(data, ToBytes(bits)) << "trial " << trial;
    const uint32_t countedBits = CorCountCoefficients(&counted, words.data(), c.distance, c.N, scan, inverse);
    EXPECT_EQ(countedBits, bits.size());
    EXPECT_EQ(bytes, (countedBits + 7) / 8);

    const Stats expected = model.stats(model.units.size());
    for (const CorCoderStats* s : {&written, &counted}) {
      EXPECT_EQ(s->nzDc, expected.nzDc);
      EXPECT_EQ(s->dcBits, expected.dcBits);
      EXPECT_EQ(s->acBits, expected.acBits);
      EXPECT_EQ(s->runBits, expected.runBits);
      for (int j = 0; j < 8; ++j) EXPECT_EQ(s->levelCount[j], expected.levelCount[j]) << j;
    }

    const auto out = DecodeBytes(data, Log2(c.N), 64, 6, scan);
    for (int b = 0; b < c.N; ++b)
      for (int k = 0; k < 64; ++k)
        ASSERT_EQ(out[size_t(b * 64 + k)], SignedOf(words[size_t(b * c.distance + k)]))
            << "trial " << trial << " block " << b << " coefficient " << k;
  }
}

static std::vector<RoundTripCase> RoundTripCases() {
  std::vector<RoundTripCase> cases;
  for (int N : {1, 2, 4, 8, 16, 32})
    for (int distance : {64, 128})
      for (bool interlaced : {false, true}) {
        cases.push_back({N, distance, interlaced, 0.05, 40, 300});      // sparse, small
        cases.push_back({N, distance, interlaced, 0.9, 16383, 16383});  // dense, large
      }
  cases.push_back({32, 64, false, 1.0, 16383, 32767});  // every coefficient, extreme DCs
  cases.push_back({4, 128, true, 0.0, 1, 32767});       // DC only, differences above 2^16
  cases.push_back({32, 128, false, 0.002, 3, 0});       // long runs
  // Dense levels of 9 to 13 bits after short run codes: pairs longer than a
  // table look-up whose run code lies within it.
  cases.push_back({32, 64, false, 0.95, 200, 300});
  cases.push_back({16, 128, true, 0.95, 130, 300});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Layouts, CorCoefficientRoundTrip, testing::ValuesIn(RoundTripCases()));

TEST(CorWriteCoefficients, DcDifferenceLongerThan32Bits) {
  // DC 32767, 32767, -32767: the second difference -65534 follows a zero
  // difference (codebook 0, u 131067): a code of 33 bits.
  std::vector<uint16_t> words(4 * 64, 0);
  const int dcs[4] = {32767, 32767, -32767, -32767};
  for (int b = 0; b < 4; ++b) words[size_t(b * 64)] = Word(dcs[b]);
  ASSERT_EQ(Encode(0, 131067).size(), 33u);
  const ComponentCode model = CodeComponent(words.data(), 64, 4, kCorProgressiveScan);
  uint32_t bytes = 0;
  CorCoderStats stats;
  const auto data =
      WriteComponent(words.data(), 64, 4, kCorProgressiveScan, kCorProgressiveInverse, 64, &stats, &bytes);
  EXPECT_EQ(data, ToBytes(model.bitString(model.units.size())));
  const auto out = DecodeBytes(data, 2, 64, 6, kCorProgressiveScan);
  for (int b = 0; b < 4; ++b) EXPECT_EQ(out[size_t(b * 64)], dcs[b]);
  // Capacity 8 bytes: the first two DC codes (28 + 4 bits) fit, the 33-bit
  // one does not and is not split.
  const size_t fit = model.unitsWithin(64);
  ASSERT_EQ(fit, 2u);
  const auto cut =
      WriteComponent(words.data(), 64, 4, kCorProgressiveScan, kCorProgressiveInverse, 8, &stats, &bytes);
  EXPECT_EQ(cut, ToBytes(model.bitString(fit)));
}

// Run code, level code and sign of at most 32 bits are one put: cut by the
// capacity, they go together; a longer triple goes as run code, then level
// code with sign, and the run code alone may fit.
TEST(CorWriteCoefficients, RunLevelAndSignUpTo32BitsAreOnePut) {
  struct Case {
    int run;        // first AC run: codebook 0; level: codebook 5
    int magnitude;  // u = magnitude - 1
    size_t unitBits;
    size_t writtenBits;  // within a capacity of 4 bytes, after the 6-bit DC code
  };
  const Case cases[] = {
      {7, 3000, 32, 6},       // 7 + 24 + 1 bits: one put that does not fit
      {15, 3000, 34, 6 + 9},  // 9 + 24 + 1 bits: the run code fits on its own
      {7, 40, 20, 6 + 20},    // fits whole
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "run " << c.run << " magnitude " << c.magnitude);
    ASSERT_EQ(Encode(0, uint64_t(c.run)).size() + Encode(5, uint64_t(c.magnitude - 1)).size() + 1,
              c.unitBits);
    std::vector<uint16_t> words(64, 0);
    words[kCorProgressiveScan[1 + c.run]] = Word(-c.magnitude);
    const std::string bits =
        "100000" + Encode(0, uint64_t(c.run)) + Encode(5, uint64_t(c.magnitude - 1)) + "1";
    uint32_t bytes = 0;
    CorCoderStats stats;
    EXPECT_EQ(
        WriteComponent(words.data(), 64, 1, kCorProgressiveScan, kCorProgressiveInverse, 64, &stats, &bytes),
        ToBytes(bits));
    EXPECT_EQ(
        WriteComponent(words.data(), 64, 1, kCorProgressiveScan, kCorProgressiveInverse, 4, &stats, &bytes),
        ToBytes(bits.substr(0, c.writtenBits)));
  }
}

// A word with the sign bit and magnitude 0 is a zero coefficient.
TEST(CorWriteCoefficients, SignWithoutMagnitudeIsZero) {
  std::mt19937 rng(41);
  for (int N : {2, 8}) {
    auto words = RandomBlocks(rng, N, 64, 0.3, 20, 20);
    auto withSigns = words;
    for (size_t i = 0; i < withSigns.size(); ++i)
      if (withSigns[i] == 0 && i % 3 == 0) withSigns[i] = 1;
    uint32_t bytes = 0;
    CorCoderStats a, b;
    EXPECT_EQ(
        WriteComponent(withSigns.data(), 64, N, kCorProgressiveScan, kCorProgressiveInverse, 4096, &a,
                       &bytes),
        WriteComponent(words.data(), 64, N, kCorProgressiveScan, kCorProgressiveInverse, 4096, &b, &bytes));
    EXPECT_EQ(a.levelCount[0], b.levelCount[0]);
  }
}

// ------------------------------------------------------------------ reduced decoding

TEST(CorDecodeCoefficients, ReducedDecodePlacesTheLowFrequencies) {
  struct Case {
    int fieldMode, h, coefficientCount, t;
  };
  // Progressive h = v; interlaced fields decode one vertical level less. The
  // block distance follows the reduced block (or one more for interleaving).
  const Case cases[] = {{0, 1, 16, 4}, {0, 2, 4, 2}, {0, 3, 1, 0}, {0, 1, 16, 5}, {1, 1, 32, 5},
                        {2, 2, 8, 3},  {1, 3, 2, 1}, {1, 1, 8, 5}, {0, 2, 1, 2}};
  std::mt19937 rng(17);
  for (const Case& c : cases) {
    const uint8_t* full = c.fieldMode == 0 ? kCorProgressiveScan : kCorInterlacedScan;
    const uint8_t* reduced = CorSelectScan(c.fieldMode, c.h);
    ASSERT_NE(reduced, nullptr);
    for (int N : {2, 8, 32}) {
      const auto words = RandomBlocks(rng, N, 64, 0.5, 500, 2000);
      const ComponentCode model = CodeComponent(words.data(), 64, N, full);
      const auto out =
          DecodeBits(model.bitString(model.units.size()), Log2(N), c.coefficientCount, c.t, reduced);
      // Expected from the full coefficients: scan index i < coefficientCount of
      // block b at row * (8 >> h) + column of its raster position.
      std::vector<int16_t> expected(size_t(N) << c.t, 0);
      for (int b = 0; b < N; ++b)
        for (int i = 0; i < c.coefficientCount; ++i) {
          const int raster = full[i], row = raster / 8, column = raster % 8;
          ASSERT_LT(column, 8 >> c.h);
          expected[(size_t(b) << c.t) + size_t(row * (8 >> c.h) + column)] =
              int16_t(SignedOf(words[size_t(b * 64 + raster)]));
        }
      EXPECT_EQ(out, expected) << "fieldMode " << c.fieldMode << " h " << c.h << " count "
                               << c.coefficientCount << " N " << N;
    }
  }
}

// The coders with the vector members of the kernel table (every tier the
// machine has) write the same bytes and count the same bits and statistics as
// with the reference members, dense and sparse, in every layout.
TEST(CorCoefficientCoders, KernelTableTiersAgreeWithReferenceMembers) {
  CorDsp vector;
  CorDspInit(&vector, sys::kCpuFlagsAll);
  std::mt19937 rng(57);
  for (int N : {1, 4, 8, 16, 32}) {
    for (int distance : {64, 128}) {
      for (double density : {0.02, 0.3, 1.0}) {
        SCOPED_TRACE(testing::Message() << "N " << N << " distance " << distance << " density " << density);
        const uint8_t* scan = N == 8 ? kCorInterlacedScan : kCorProgressiveScan;
        const uint8_t* inverse = N == 8 ? kCorInterlacedInverse : kCorProgressiveInverse;
        const auto words = RandomBlocks(rng, N, distance, density, density > 0.5 ? 16383 : 60, 900);
        CorCoderStats reference{}, tested{};
        const uint32_t referenceBits =
            CorCountCoefficients(&reference, words.data(), distance, N, scan, inverse, nullptr);
        const uint32_t testedBits =
            CorCountCoefficients(&tested, words.data(), distance, N, scan, inverse, &vector);
        EXPECT_EQ(testedBits, referenceBits);
        EXPECT_EQ(std::memcmp(&tested, &reference, sizeof tested), 0);

        std::vector<uint8_t> a(65536, 0), b(65536, 0);
        CorBitWriter wa, wb;
        CorBitWriterInit(&wa, a.data(), 65532);
        CorBitWriterInit(&wb, b.data(), 65532);
        CorWriteCoefficients(&reference, words.data(), distance, N, scan, inverse, &wa, nullptr);
        CorWriteCoefficients(&tested, words.data(), distance, N, scan, inverse, &wb, &vector);
        EXPECT_EQ(CorBitWriterFinish(&wb), CorBitWriterFinish(&wa));
        EXPECT_EQ(a, b);
        EXPECT_EQ(std::memcmp(&tested, &reference, sizeof tested), 0);
        EXPECT_EQ(uint32_t(wa.out - wa.start), (referenceBits + 7) / 8);
      }
    }
  }
}

// A component cut by its capacity anywhere: the bytes and the statistics are
// those of the codes written (a run code written without its level counts
// its bits), with the reference members and with every tier the machine has.
TEST(CorWriteCoefficients, StatisticsOfACutComponentAreThoseOfItsWrittenCodes) {
  CorDsp vector;
  CorDspInit(&vector, sys::kCpuFlagsAll);
  std::mt19937 rng(59);
  for (int N : {4, 32}) {
    // Large levels after long runs make codes above 32 bits, written as two puts.
    const auto words = RandomBlocks(rng, N, 64, N == 4 ? 0.05 : 0.4, 16383, 2000);
    const ComponentCode model = CodeComponent(words.data(), 64, N, kCorProgressiveScan);
    const uint32_t whole = uint32_t((model.bitCount(model.units.size()) + 7) / 8);
    for (uint32_t capacity = 0; capacity <= whole + 4; capacity += (capacity < 64 ? 4 : 36)) {
      for (const CorDsp* dsp : {static_cast<const CorDsp*>(nullptr), static_cast<const CorDsp*>(&vector)}) {
        SCOPED_TRACE(testing::Message() << "N " << N << " capacity " << capacity << (dsp ? " vector" : ""));
        std::vector<uint8_t> buffer(capacity + 8, 0);
        CorBitWriter writer;
        CorBitWriterInit(&writer, buffer.data(), capacity);
        CorCoderStats stats{};
        CorWriteCoefficients(&stats, words.data(), 64, N, kCorProgressiveScan, kCorProgressiveInverse,
                             &writer, dsp);
        const uint32_t bytes = CorBitWriterFinish(&writer);
        const size_t units = model.unitsWithin(uint64_t(capacity & ~3u) * 8);
        EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + bytes),
                  ToBytes(model.bitString(units)));
        const Stats expected = model.stats(units);
        EXPECT_EQ(stats.dcBits, expected.dcBits);
        EXPECT_EQ(stats.acBits, expected.acBits);
        EXPECT_EQ(stats.runBits, expected.runBits);
        for (int j = 0; j < 8; ++j) EXPECT_EQ(stats.levelCount[j], expected.levelCount[j]) << j;
      }
    }
  }
}
