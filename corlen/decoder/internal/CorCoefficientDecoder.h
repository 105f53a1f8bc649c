// The decoder's side of coefficient entropy coding: the bit reader and the
// decoder of one component of a slice.
#pragma once

#include <cstdint>

// Bits most significant first; bits beyond the last byte read as 0. Never
// reads memory outside [data, data + count).
struct CorBitReader {
  const uint8_t* next;  // next byte not yet in the window
  const uint8_t* end;
  uint64_t window;  // upper bits: the next bits of the stream
  int32_t bits;     // valid bits in the window (>= 32 after every refill)
};

void CorBitReaderInit(CorBitReader* reader, const uint8_t* data, uint32_t count);
// The next 32 bits of the stream, without consuming them.
uint32_t CorBitReaderPeek32(const CorBitReader* reader);
// Consumes n bits, 0 <= n <= 32.
void CorBitReaderSkip(CorBitReader* reader, int32_t n);
// Reads n bits, 0 <= n <= 32.
uint32_t CorBitReaderRead(CorBitReader* reader, int32_t n);

// Decodes one component into a cleared buffer: block b starts at
// b << log2BlockDistance coefficients, scan index i of a block lands at
// scan[i]. Stops at 32 zero bits, at an impossible code, or at position
// coefficientCount << log2N. Never reports a condition.
void CorDecodeCoefficients(CorBitReader* reader, int16_t* coefficients, int32_t log2N,
                           int32_t coefficientCount, int32_t log2BlockDistance, const uint8_t* scan);
