// Bit reader and coefficient decoder of one component.
#include <cstring>

#include "corlen/common/CorEntropyTables.h"
#include "corlen/decoder/internal/CorCoefficientDecoder.h"

namespace {

// Tops the window up to at least 32 valid bits. Whole 32-bit words are taken
// while four bytes remain, single bytes after that; once the data is used up
// the rest of the window (already zero) stands for the zero bits beyond it.
inline void Refill(CorBitReader* reader) {
  while (reader->bits <= 56) {
    const size_t left = size_t(reader->end - reader->next);
    if (left >= 4 && reader->bits <= 32) {
      uint32_t word;
      std::memcpy(&word, reader->next, 4);
      word = __builtin_bswap32(word);
      reader->window |= uint64_t(word) << (32 - reader->bits);
      reader->bits += 32;
      reader->next += 4;
    } else if (left > 0) {
      reader->window |= uint64_t(*reader->next++) << (56 - reader->bits);
      reader->bits += 8;
    } else {
      reader->bits = 64;
      return;
    }
  }
}

// Reads up to 64 bits.
inline uint64_t ReadLong(CorBitReader* reader, int32_t n) {
  if (n <= 32) return CorBitReaderRead(reader, n);
  const uint64_t high = CorBitReaderRead(reader, n - 32);
  return (high << 32) | CorBitReaderRead(reader, 32);
}

// Decodes one value of codebook d. The next 32 bits must not all be 0.
inline uint64_t DecodeValue(CorBitReader* reader, uint8_t d) {
  const int32_t r = CorCodebookR(d), e = CorCodebookE(d), k = CorCodebookK(d);
  const int32_t z = __builtin_clz(CorBitReaderPeek32(reader));
  if (z <= k) {
    CorBitReaderSkip(reader, z + 1);
    return (uint64_t(z) << r) + CorBitReaderRead(reader, r);
  }
  CorBitReaderSkip(reader, z);
  const uint64_t x = ReadLong(reader, z - k + e);
  return (uint64_t(k + 1) << r) + x - (uint64_t(1) << e);
}

// Signed value of an unsigned code value: 0, -1, 1, -2, 2 ... for 0, 1, 2, 3, 4 ...
inline int64_t SignedValue(uint64_t u) { return (u & 1) ? -int64_t((u + 1) >> 1) : int64_t(u >> 1); }

}  // namespace

void CorBitReaderInit(CorBitReader* reader, const uint8_t* data, uint32_t count) {
  reader->next = data;
  reader->end = data + count;
  reader->window = 0;
  reader->bits = 0;
  Refill(reader);
}

uint32_t CorBitReaderPeek32(const CorBitReader* reader) { return uint32_t(reader->window >> 32); }

void CorBitReaderSkip(CorBitReader* reader, int32_t n) {
  reader->window <<= n;
  reader->bits -= n;
  if (reader->bits < 32) Refill(reader);
}

uint32_t CorBitReaderRead(CorBitReader* reader, int32_t n) {
  if (n <= 0) return 0;
  const uint32_t value = uint32_t(reader->window >> (64 - n));
  CorBitReaderSkip(reader, n);
  return value;
}

void CorDecodeCoefficients(CorBitReader* reader, int16_t* coefficients, int32_t log2N,
                           int32_t coefficientCount, int32_t log2BlockDistance, const uint8_t* scan) {
  const CorEntropyTables& tables = CorGetEntropyTables();
  const int32_t N = 1 << log2N;
  const int32_t t = log2BlockDistance;

  // DC coefficients: the first one, then differences.
  if (CorBitReaderPeek32(reader) == 0) return;
  int16_t dc = int16_t(SignedValue(DecodeValue(reader, kCorCodebooks[kCorFirstDcCodebook])));
  coefficients[0] = dc;
  int16_t previousDelta = 3;
  for (int32_t b = 1; b < N; ++b) {
    if (CorBitReaderPeek32(reader) == 0) return;
    const int32_t magnitude = previousDelta < 0 ? -int32_t(previousDelta) : previousDelta;
    const uint8_t d = kCorCodebooks[kCorDcCodebook[magnitude < 3 ? magnitude : 3]];
    int64_t delta = SignedValue(DecodeValue(reader, d));
    if (previousDelta < 0) delta = -delta;
    dc = int16_t(uint16_t(uint16_t(dc) + uint16_t(uint64_t(delta))));
    coefficients[size_t(b) << t] = dc;
    previousDelta = int16_t(uint16_t(uint64_t(delta)));
  }

  // AC coefficients as runs and levels in coded order.
  const int32_t kept = coefficientCount < 64 ? coefficientCount : 64;
  const int64_t limit = int64_t(kept) * N;
  int64_t pos = N;
  int32_t previousRun = 4, previousMagnitude = 2;
  while (CorBitReaderPeek32(reader) != 0) {
    const uint32_t peek = CorBitReaderPeek32(reader);
    const uint8_t runBook = tables.runCodebook[previousRun];
    const uint8_t levelBook = tables.levelCodebook[previousMagnitude];
    const uint32_t entry = tables.fast[runBook * 10 + levelBook][peek >> 22];
    int32_t run, magnitude;
    uint32_t negative;
    if (entry & 0xFFFF) {
      const int32_t count = int32_t(entry & 0xFFFF);
      run = int32_t((entry >> 16) & 0xFF);
      magnitude = int32_t(entry >> 24) + 1;
      negative = (peek >> (31 - count)) & 1;
      CorBitReaderSkip(reader, count + 1);
    } else {
      const uint64_t runValue = DecodeValue(reader, kCorCodebooks[runBook]);
      if (CorBitReaderPeek32(reader) == 0) return;
      const uint64_t levelValue = DecodeValue(reader, kCorCodebooks[levelBook]);
      negative = CorBitReaderRead(reader, 1);
      if (runValue > 2015 || levelValue >= 16383) return;
      run = int32_t(runValue);
      magnitude = int32_t(levelValue) + 1;
    }
    const int64_t p = pos + run;
    if (p >= limit) return;
    const int32_t block = int32_t(p & (N - 1));
    coefficients[(size_t(block) << t) + scan[p >> log2N]] = int16_t(negative ? -magnitude : magnitude);
    pos = p + 1;
    previousRun = run;
    previousMagnitude = magnitude;
  }
}
