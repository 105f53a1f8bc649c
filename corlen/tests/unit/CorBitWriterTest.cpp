// Bit writer (words, capacity, truncation) and bit reader (window, end of data).
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "corlen/decoder/internal/CorCoefficientDecoder.h"
#include "corlen/encoder/internal/CorCoefficientWriter.h"
#include "corlen/tests/unit/CorEntropyTestSupport.h"

using namespace cortest;

namespace {

// Checks the bit writer against strings of '0' and '1' built separately from the same codes, and
// the bit reader against strings built from random bytes. Writer tests push value and length pairs
// through init, put and finish in WriteCodes, then compare the returned bytes with BitsOf packed
// by ToBytes. Capacity is given in bytes but used in whole 32-bit words, and one refused put
// closes the writer for good. Reader tests keep their own bit position beside the reader's and
// expect zeros once the data has run out.
struct Code {
  uint32_t value;
  int length;
};

std::vector<Code> RandomCodes(std::mt19937& rng, size_t count) {
  std::uniform_int_distribution<int> length(1, 32);
  std::uniform_int_distribution<uint32_t> value;
  std::vector<Code> codes(count);
  // Values use all 32 bits whatever the length, so most codes carry stray bits above their length
  // that must not reach the output. Length 0 is not produced.
  for (Code& c : codes) c = {value(rng), length(rng)};
  return codes;
}

// Writes codes into an exactly sized heap buffer of `capacity` bytes; returns
// the bytes, the number of accepted puts and checks that after the first
// refused put every later put is refused too.
struct WriteResult {
  std::vector<uint8_t> bytes;
  size_t accepted = 0;
  uint32_t size = 0;
};

WriteResult WriteCodes(const std::vector<Code>& codes, uint32_t capacity) {
  // For capacity 0 one byte is still allocated and filled, while the writer is told 0 and must
  // accept nothing.
  std::unique_ptr<uint8_t[]> buffer(new uint8_t[capacity ? capacity : 1]);
  std::memset(buffer.get(), 0xCC, capacity ? capacity : 1);
  CorBitWriter writer;
  CorBitWriterInit(&writer, buffer.get(), capacity);
  WriteResult result;
  bool full = false;
  for (const Code& c : codes) {
    const int32_t ok = CorBitWriterPut(&writer, c.value, c.length);
    // The flag is set after this check, so the first refusal passes and a later, shorter code that
    // would still fit has to be refused.
    if (full) {
      EXPECT_EQ(ok, 0) << "a put after the writer was full";
    }
    if (!ok) full = true;
    if (ok) ++result.accepted;
  }
  result.size = CorBitWriterFinish(&writer);
  EXPECT_LE(result.size, capacity);
  result.bytes.assign(buffer.get(), buffer.get() + result.size);
  return result;
}

std::string BitsOf(const std::vector<Code>& codes, size_t count) {
  std::string s;
  for (size_t i = 0; i < count; ++i) s += Bits(codes[i].value, codes[i].length);
  return s;
}

}  // namespace

TEST(CorBitWriter, WritesCodesMostSignificantBitFirst) {
  std::mt19937 rng(3);
  for (int trial = 0; trial < 50; ++trial) {
    // The last trial has 1 + 49 * 7 = 344 codes, at most 1376 bytes, so 4096 bytes can't run out.
    const auto codes = RandomCodes(rng, size_t(1 + trial * 7));
    const WriteResult r = WriteCodes(codes, 4096);
    ASSERT_EQ(r.accepted, codes.size());
    EXPECT_EQ(r.bytes, ToBytes(BitsOf(codes, codes.size()))) << "trial " << trial;
  }
}

// At every capacity the writer keeps exactly the codes whose end lies within
// capacity (rounded down to whole words) and never splits one.
TEST(CorBitWriter, TruncatesAtTheLastFittingCode) {
  std::mt19937 rng(5);
  for (uint32_t capacity : {0u, 4u, 8u, 12u, 16u, 20u, 24u, 36u, 64u, 100u}) {
    for (int trial = 0; trial < 30; ++trial) {
      const auto codes = RandomCodes(rng, 60);
      const WriteResult r = WriteCodes(codes, capacity);
      size_t fit = 0;
      uint64_t bits = 0;
      // Stops at the first code that does not fit instead of skipping it. With capacity 4 and
      // lengths 20, 15 and 5, fit is 1, because 20 + 15 exceeds 32 bits, although the 5 alone
      // would have fitted.
      while (fit < codes.size() && bits + uint64_t(codes[fit].length) <= uint64_t(capacity) * 8)
        bits += uint64_t(codes[fit++].length);
      ASSERT_EQ(r.accepted, fit) << "capacity " << capacity;
      EXPECT_EQ(r.bytes, ToBytes(BitsOf(codes, fit))) << "capacity " << capacity;
      // The size counts a partly filled last byte: 20 accepted bits give 3 bytes.
      EXPECT_EQ(r.size, (bits + 7) / 8);
    }
  }
}

TEST(CorBitWriter, ExactlyFullLastWord) {
  struct Case {
    uint32_t capacity;
    std::vector<Code> codes;  // together exactly capacity * 8 bits
  };
  // The 12-byte case opens with a 1-bit code, so the 32-bit code after it straddles two words; 1 +
  // 32 + 31 + 32 makes exactly 96 bits.
  const Case cases[] = {
      {4, {{0xDEADBEEF, 32}}},
      {4, {{0x5, 3}, {0x1FFFFFFF, 29}}},
      {8, {{0x12345678, 32}, {0x9ABCDEF0, 32}}},
      {12, {{0x1, 1}, {0xFFFFFFFF, 32}, {0x0, 31}, {0xABCDEF01, 32}}},
      {16, {{0x7, 31}, {0x1, 1}, {0x3, 32}, {0x12, 32}, {0x34, 32}}},
  };
  for (const Case& c : cases) {
    std::vector<Code> codes = c.codes;
    codes.push_back({1, 1});  // does not fit any more
    const WriteResult r = WriteCodes(codes, c.capacity);
    EXPECT_EQ(r.accepted, c.codes.size()) << "capacity " << c.capacity;
    EXPECT_EQ(r.size, c.capacity);
    EXPECT_EQ(r.bytes, ToBytes(BitsOf(c.codes, c.codes.size())));
  }
}

TEST(CorBitWriter, CapacityRoundsDownToWholeWords) {
  // A capacity of 10 bytes holds 8: 64 one-bit codes fit, the 65th does not.
  std::vector<Code> codes(70, Code{1, 1});
  const WriteResult r = WriteCodes(codes, 10);
  EXPECT_EQ(r.accepted, 64u);
  EXPECT_EQ(r.bytes, std::vector<uint8_t>(8, 0xFF));
}

TEST(CorBitWriter, OnlyTheLowLengthBitsAreWritten) {
  // The low 4 bits of the first two values are 0x0 and 0xF, which join into the byte 0x0F.
  const WriteResult r = WriteCodes({{0xFFFFFFF0, 4}, {0xFFFFFFFF, 4}, {0xA5, 8}}, 8);
  EXPECT_EQ(r.bytes, (std::vector<uint8_t>{0x0F, 0xA5}));
}

// ------------------------------------------------------------------ bit reader

TEST(CorBitReader, ReadsBitsThenZerosBeyondTheData) {
  std::mt19937 rng(9);
  std::uniform_int_distribution<int> byte(0, 255), width(0, 32);
  for (size_t size : {0u, 1u, 2u, 3u, 4u, 5u, 7u, 8u, 9u, 13u, 64u}) {
    std::vector<uint8_t> bytes(size);
    for (auto& b : bytes) b = uint8_t(byte(rng));
    std::string bits;
    for (uint8_t b : bytes) bits += Bits(b, 8);
    bits += std::string(256, '0');
    std::unique_ptr<uint8_t[]> data(new uint8_t[size]);
    if (size) std::memcpy(data.get(), bytes.data(), size);
    CorBitReader reader;
    CorBitReaderInit(&reader, data.get(), uint32_t(size));
    size_t at = 0;
    // The margin of 64 keeps the 32-bit peek and a read of up to 32 bits inside the expected
    // string, while still running well into the appended zeros.
    while (at + 64 < bits.size()) {
      ASSERT_EQ(Bits(CorBitReaderPeek32(&reader), 32), bits.substr(at, 32))
          << "size " << size << " at " << at;
      const int n = width(rng);
      // Widths divisible by 3, among them 0, go through skip, so skips and reads mix on one
      // reader.
      if (n % 3 == 0) {
        CorBitReaderSkip(&reader, n);
      } else {
        const uint32_t v = CorBitReaderRead(&reader, n);
        ASSERT_EQ(n ? Bits(v, n) : std::string(), bits.substr(at, size_t(n))) << "size " << size;
      }
      at += size_t(n);
      // The window must still hold 32 bits after a step of any width, also past the end of the
      // data, since the next peek takes 32.
      ASSERT_GE(reader.bits, 32);
    }
  }
}

TEST(CorBitReader, ReadsWithinAnUnalignedSlice) {
  // The reader sees only [data, data + count) of a larger buffer.
  std::vector<uint8_t> buffer = {0xFF, 0xFF, 0xFF, 0x81, 0x42, 0x24, 0xFF, 0xFF, 0xFF, 0xFF};
  CorBitReader reader;
  // The neighbouring bytes are 0xFF, so a read outside the slice would show up as ones where zeros
  // are expected.
  CorBitReaderInit(&reader, buffer.data() + 3, 3);
  EXPECT_EQ(CorBitReaderPeek32(&reader), 0x81422400u);
  EXPECT_EQ(CorBitReaderRead(&reader, 12), 0x814u);
  // 12 of the 24 bits are left: 0x224, followed by 20 zero bits.
  EXPECT_EQ(CorBitReaderRead(&reader, 32), 0x22400000u);
  EXPECT_EQ(CorBitReaderRead(&reader, 32), 0u);
}
