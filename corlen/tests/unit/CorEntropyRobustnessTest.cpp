// Hostile component data: random, biased, truncated and bit-flipped bytes
// decode without any access outside the input or the output (inputs and
// outputs are exactly sized heap buffers, for the sanitizers), and only ever
// write the places the scan allows.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "corlen/common/CorEntropyTables.h"
#include "corlen/decoder/internal/CorCoefficientDecoder.h"
#include "corlen/tests/unit/CorEntropyTestSupport.h"

using namespace cortest;

namespace {

// Feeds damaged component bytes to CorDecodeCoefficients under several block layouts. The random,
// truncated and bit-flipped tests go through DecodeChecked, which decodes from and into exactly
// sized buffers and checks that places outside the scan stay zero. Only the truncation test also
// compares values with the test model, because other damage may decode to anything. Fixed seeds
// make each run repeatable.
struct Config {
  int fieldMode, h, coefficientCount, extraT;  // t = log2 of the reduced block + extraT
};

// coefficientCount equals the size of the reduced block in each row. With extraT 1 the blocks lie
// twice as far apart, and the upper half of each must stay zero: {0, 2, 4, 1} has 4 coefficients
// at a distance of 8.
const Config kConfigs[] = {{0, 0, 64, 0}, {1, 0, 64, 1}, {0, 1, 16, 0}, {0, 2, 4, 1},
                           {0, 3, 1, 0},  {1, 1, 32, 0}, {2, 2, 8, 1},  {1, 3, 2, 0}};

int BlockLog2(const Config& c) {
  // A field keeps one vertical level more than a frame, so h = 1 leaves 32 samples (log2 is 5)
  // where a frame has 16. h may be at most 3: a frame then has 1 sample, and __builtin_clz is
  // undefined for 0.
  const int samples = c.fieldMode == 0 ? (64 >> (2 * c.h)) : (c.h ? 64 >> (2 * c.h - 1) : 64);
  return 31 - __builtin_clz(unsigned(samples)) + c.extraT;
}

// Decodes `bytes` and checks that only allowed places hold values.
std::vector<int16_t> DecodeChecked(const std::vector<uint8_t>& bytes, int log2N, const Config& c) {
  const uint8_t* scan = CorSelectScan(c.fieldMode, c.h);
  const int t = BlockLog2(c);
  // Empty input is passed as a null pointer with size 0.
  std::unique_ptr<uint8_t[]> data(bytes.empty() ? nullptr : new uint8_t[bytes.size()]);
  if (!bytes.empty()) std::memcpy(data.get(), bytes.data(), bytes.size());
  const size_t outSize = size_t(1) << (log2N + t);
  // The parentheses zero the buffer; the check below takes any nonzero value outside the scan as a
  // stray write.
  std::unique_ptr<int16_t[]> out(new int16_t[outSize]());
  CorBitReader reader;
  CorBitReaderInit(&reader, data.get(), uint32_t(bytes.size()));
  CorDecodeCoefficients(&reader, out.get(), log2N, c.coefficientCount, t, scan);
  std::vector<bool> allowed(outSize, false);
  for (size_t b = 0; b < (size_t(1) << log2N); ++b)
    for (int i = 0; i < c.coefficientCount; ++i) allowed[(b << t) + scan[i]] = true;
  for (size_t i = 0; i < outSize; ++i)
    if (!allowed[i]) {
      EXPECT_EQ(out[i], 0) << "place " << i;
    }
  return std::vector<int16_t>(out.get(), out.get() + outSize);
}

std::vector<uint8_t> RandomBytes(std::mt19937& rng, size_t size, int zeroPercent) {
  std::uniform_int_distribution<int> byte(0, 255), percent(0, 99);
  std::vector<uint8_t> bytes(size);
  // A high zeroPercent gives long runs of zero bits, and so codes with long prefixes.
  for (auto& b : bytes) b = percent(rng) < zeroPercent ? 0 : uint8_t(byte(rng));
  return bytes;
}

}  // namespace

TEST(CorDecodeRobustness, RandomAndBiasedBytes) {
  std::mt19937 rng(31);
  std::uniform_int_distribution<size_t> size(0, 300);
  for (const Config& c : kConfigs) {
    for (int log2N = 0; log2N <= 5; ++log2N) {
      for (int zeroPercent : {0, 50, 90, 98}) {
        for (int trial = 0; trial < 12; ++trial)
          DecodeChecked(RandomBytes(rng, size(rng), zeroPercent), log2N, c);
      }
      // All ones, and ones after long zero runs (the longest prefixes of zeros).
      DecodeChecked(std::vector<uint8_t>(100, 0xFF), log2N, c);
      for (int zeros = 0; zeros < 40; ++zeros) {
        std::vector<uint8_t> bytes(12, 0xFF);
        // Clears the leading bits from the top of each byte: zeros = 10 gives 0x00, 0x3F, then
        // 0xFF.
        for (int z = 0; z < zeros; ++z) bytes[size_t(z / 8)] &= uint8_t(~(0x80 >> (z % 8)));
        DecodeChecked(bytes, log2N, c);
      }
    }
  }
}

// A stream cut anywhere still decodes every code that lies wholly before the cut.
TEST(CorDecodeRobustness, TruncatedStreamsKeepTheirWholeCodes) {
  std::mt19937 rng(32);
  const Config full = kConfigs[0];
  for (int log2N : {0, 2, 5}) {
    const int N = 1 << log2N;
    const auto words = RandomBlocks(rng, N, 64, 0.4, 3000, 3000);
    const ComponentCode code = CodeComponent(words.data(), 64, N, kCorProgressiveScan);
    const auto bytes = ToBytes(code.bitString(code.units.size()));
    // Every byte position is tried up to 64, then every seventh to limit the work.
    for (size_t cut = 0; cut <= bytes.size(); cut += (cut < 64 ? 1 : 7)) {
      const auto out =
          DecodeChecked(std::vector<uint8_t>(bytes.begin(), bytes.begin() + long(cut)), log2N, full);
      const size_t whole = code.unitsWithin(cut * 8);
      const auto expected = Expected(code, whole, 64, 6, kCorProgressiveScan);
      // Only codes wholly before the cut are compared. The code split by the cut reads on as zero
      // bits and may leave some other value behind.
      for (size_t i = 0; i < whole; ++i) {
        const Unit& u = code.units[i];
        if (u.dc) {
          ASSERT_EQ(out[size_t(u.block) * 64], expected[size_t(u.block) * 64]) << "cut " << cut;
        } else if (u.position >= 0) {
          // Positions run across the blocks first: with N = 4, position 7 is block 3, scan index
          // 1.
          const size_t place = size_t(u.position % N) * 64 + kCorProgressiveScan[u.position / N];
          ASSERT_EQ(out[place], expected[place]) << "cut " << cut;
        }
      }
    }
  }
}

TEST(CorDecodeRobustness, BitFlippedStreams) {
  std::mt19937 rng(33);
  for (const Config& c : kConfigs) {
    // The stream is coded with all 64 coefficients even where c decodes fewer, so the decoder also
    // has to stop early on damaged data.
    const uint8_t* fullScan = c.fieldMode == 0 ? kCorProgressiveScan : kCorInterlacedScan;
    for (int log2N : {1, 3, 5}) {
      const int N = 1 << log2N;
      const auto words = RandomBlocks(rng, N, 64, 0.5, 16383, 16383);
      const ComponentCode code = CodeComponent(words.data(), 64, N, fullScan);
      const auto bytes = ToBytes(code.bitString(code.units.size()));
      std::uniform_int_distribution<size_t> bit(0, bytes.size() * 8 - 1);
      for (int trial = 0; trial < 40; ++trial) {
        auto damaged = bytes;
        // One to four flips per trial; a bit drawn twice returns to its old value.
        for (int f = 0; f <= trial % 4; ++f) {
          const size_t b = bit(rng);
          damaged[b / 8] ^= uint8_t(0x80 >> (b % 8));
        }
        DecodeChecked(damaged, log2N, c);
      }
    }
  }
}

TEST(CorDecodeRobustness, EmptyInputWithoutData) {
  CorBitReader reader;
  CorBitReaderInit(&reader, nullptr, 0);
  EXPECT_EQ(CorBitReaderPeek32(&reader), 0u);
  // Reading 32 bits from an empty reader yields zeros, and decoding after that must still give an
  // all-zero block.
  EXPECT_EQ(CorBitReaderRead(&reader, 32), 0u);
  int16_t out[64] = {};
  CorDecodeCoefficients(&reader, out, 0, 64, 6, kCorProgressiveScan);
  for (int16_t v : out) EXPECT_EQ(v, 0);
}
