// The decoder's side of coefficient entropy coding: the bit reader and the
// decoder of one component of a slice. The reader is inline so that the
// coefficient and alpha decoders keep its state in registers.
#pragma once

#include <cstdint>
#include <cstring>

// Bits most significant first; bits beyond the last byte read as 0. Never
// reads memory outside [data, data + count).
// Forced inline, so that the state stays in registers.
#define COR_READER_INLINE inline __attribute__((always_inline))

struct CorBitReader {
  const uint8_t* next;  // next byte not yet counted in the window
  const uint8_t* end;
  // The next bits of the stream from the top; below the valid ones it holds
  // zeros or the stream's own following bits (so that refills may OR them in
  // again).
  uint64_t window;
  int32_t bits;  // valid bits in the window (>= 32 after every refill)
};

// Tops the window up to at least 32 valid bits: eight bytes at a time while
// eight remain, single bytes after that; once the data is used up the rest of
// the window (zero) stands for the zero bits beyond it.
COR_READER_INLINE void CorBitReaderRefill(CorBitReader* reader) {
  if (reader->end - reader->next >= 8) [[likely]] {
    uint64_t word;
    std::memcpy(&word, reader->next, 8);
    reader->window |= __builtin_bswap64(word) >> reader->bits;
    reader->next += (63 - reader->bits) >> 3;
    reader->bits |= 56;
    return;
  }
  while (reader->bits <= 56) {
    if (reader->next == reader->end) {
      reader->bits = 64;
      return;
    }
    reader->window |= uint64_t(*reader->next++) << (56 - reader->bits);
    reader->bits += 8;
  }
}

COR_READER_INLINE void CorBitReaderInit(CorBitReader* reader, const uint8_t* data, uint32_t count) {
  reader->next = data;
  reader->end = data + count;
  reader->window = 0;
  reader->bits = 0;
  CorBitReaderRefill(reader);
}

// The next 32 bits of the stream, without consuming them.
COR_READER_INLINE uint32_t CorBitReaderPeek32(const CorBitReader* reader) {
  return uint32_t(reader->window >> 32);
}

// Consumes n bits, 0 <= n <= 32.
COR_READER_INLINE void CorBitReaderSkip(CorBitReader* reader, int32_t n) {
  reader->window <<= n;
  reader->bits -= n;
  if (reader->bits < 32) CorBitReaderRefill(reader);
}

// Reads n bits, 0 <= n <= 32.
COR_READER_INLINE uint32_t CorBitReaderRead(CorBitReader* reader, int32_t n) {
  if (n <= 0) return 0;
  const uint32_t value = uint32_t(reader->window >> (64 - n));
  CorBitReaderSkip(reader, n);
  return value;
}

// Decodes one component into a cleared buffer: block b starts at
// b << log2BlockDistance coefficients, scan index i of a block lands at
// scan[i]. Stops at 32 zero bits, at an impossible code, or at position
// coefficientCount << log2N. Never reports a condition.
void CorDecodeCoefficients(CorBitReader* reader, int16_t* coefficients, int32_t log2N,
                           int32_t coefficientCount, int32_t log2BlockDistance, const uint8_t* scan);
