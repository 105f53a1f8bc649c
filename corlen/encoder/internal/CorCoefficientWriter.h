// The encoder's side of coefficient entropy coding: the bit writer and the
// writing and counting coders of one component of a slice.
#pragma once

#include <cstdint>

#include "corlen/dsp/CorDsp.h"

// The bit string of one component, most significant bit first, cut at its
// capacity: a code is written only when it ends within the capacity, and
// after the first one that does not, nothing more is. Whole 32-bit words are
// stored big-endian as they fill.
struct CorBitWriter {
  uint8_t* start;
  uint8_t* out;          // the word being filled
  uint8_t* end;          // start + capacity
  uint64_t accumulator;  // the pending bits from the top, zeros below them
  int32_t pending;       // pending bits (0 to 31 between puts)
  uint32_t bitsLeft;     // bits of capacity not yet used; 0 once closed
};

// capacityBytes is rounded down to a multiple of 4.
void CorBitWriterInit(CorBitWriter* writer, uint8_t* out, uint32_t capacityBytes);

// Closes the writer: it accepts nothing more.
inline void CorBitWriterClose(CorBitWriter* writer) { writer->bitsLeft = 0; }

// Writes `length` (1 to 32) bits of value, which has no bit above them;
// false when they do not fit (the writer is then closed). Inline and without
// a branch on the word filling up, so that the coders keep the writer in
// registers: the top word is stored after every put and kept when full.
inline __attribute__((always_inline)) bool CorBitWriterPutBits(CorBitWriter* writer, uint64_t value,
                                                               int32_t length) {
  if (uint32_t(length) > writer->bitsLeft) [[unlikely]] {
    CorBitWriterClose(writer);
    return false;
  }
  writer->bitsLeft -= uint32_t(length);
  writer->pending += length;
  writer->accumulator |= value << (64 - writer->pending);
  if (writer->out != writer->end) [[likely]] {
    const uint32_t word = __builtin_bswap32(uint32_t(writer->accumulator >> 32));
    __builtin_memcpy(writer->out, &word, 4);
    const int32_t full = writer->pending >> 5;  // 1 when the word is complete
    writer->out += 4 * full;
    writer->accumulator <<= 32 * full;
    writer->pending -= 32 * full;
  }
  return true;
}

// Writes the low `length` bits of code (1 <= length <= 32). 1 when written, 0
// when it did not fit (the writer then accepts nothing more).
inline int32_t CorBitWriterPut(CorBitWriter* writer, uint32_t code, int32_t length) {
  if (length <= 0) return 1;
  if (length > 32) length = 32;
  return CorBitWriterPutBits(writer, uint64_t(code) & ((uint64_t(1) << length) - 1), length) ? 1 : 0;
}

// Stores the pending bits byte by byte, padded with zero bits, and closes the
// writer; returns the component's size in bytes.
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
// dsp: the encoder's kernel table (null: the reference members).
void CorWriteCoefficients(CorCoderStats* stats, const uint16_t* firstBlock, int32_t blockDistance, int32_t N,
                          const uint8_t* scan, const uint8_t* inverse, CorBitWriter* writer,
                          const CorDsp* dsp = nullptr);
// The same code measured without writing; returns the bit count. The AC
// levels are collected and measured together by the table's level count.
uint32_t CorCountCoefficients(CorCoderStats* stats, const uint16_t* firstBlock, int32_t blockDistance,
                              int32_t N, const uint8_t* scan, const uint8_t* inverse,
                              const CorDsp* dsp = nullptr);
