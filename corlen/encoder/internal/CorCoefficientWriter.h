// The encoder's side of coefficient entropy coding: the bit writer and the
// writing and counting coders of one component of a slice.
#pragma once

#include <cstdint>

struct CorBitWriter {
  uint8_t* out;           // where the next whole word goes
  uint64_t accumulator;   // pending bits, left-aligned in the current word
  int32_t freeBits;       // free bits in the accumulator
  int32_t wordBits;       // size of the current word in bits (64 or 32; 0 when full)
  uint32_t capacityLeft;  // bytes of capacity behind the current word
  uint32_t bitsWritten;   // bits already stored as whole words
};

// capacityBytes must be a multiple of 4.
void CorBitWriterInit(CorBitWriter* writer, uint8_t* out, uint32_t capacityBytes);
// Writes the low `length` bits of code (1 <= length <= 32). 1 when written, 0
// when it did not fit (the writer then accepts nothing more).
int32_t CorBitWriterPut(CorBitWriter* writer, uint32_t code, int32_t length);
// Stores the pending bits byte by byte, padded with zero bits; returns the
// component's size in bytes.
uint32_t CorBitWriterFinish(CorBitWriter* writer);

// ---------------------------------------------------------------- encoders
struct CorCoderStats {
  uint32_t nzDc;
  uint32_t levelCount[8];  // levels above 0, 1, 4, 13, 40, 121, 364, 1093
  uint32_t dcBits;
  uint32_t acBits;
  uint32_t runBits;
};

// Quantised input: 16-bit words magnitude << 1 | sign, raster order, blocks
// blockDistance words apart (64 for luma, 128 for interleaved chroma). N blocks
// (a power of two). scan/inverse: a full 64-entry table and its inverse.
void CorWriteCoefficients(CorCoderStats* stats, const uint16_t* firstBlock, int32_t blockDistance, int32_t N,
                          const uint8_t* scan, const uint8_t* inverse, CorBitWriter* writer);
// The same code measured without writing; returns the bit count.
uint32_t CorCountCoefficients(CorCoderStats* stats, const uint16_t* firstBlock, int32_t blockDistance,
                              int32_t N, const uint8_t* scan, const uint8_t* inverse);
