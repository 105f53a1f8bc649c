// Coefficient entropy coding of one component of a slice: the bit reader and
// decoder, the bit writer, the writing and counting coders and the slice coder.
#pragma once

#include <cstdint>

// ---------------------------------------------------------------- scan tables
// scan[i] is the raster position (row * 8 + column) of scan index i.
extern const uint8_t kCorProgressiveScan[64];
extern const uint8_t kCorProgressiveInverse[64];
extern const uint8_t kCorInterlacedScan[64];
extern const uint8_t kCorInterlacedInverse[64];

// fieldMode 0: progressive table of horizontal level h (0..3); 1 or 2: the
// interlaced one; anything else (or h outside 0..3): null. Reduced tables
// renumber the raster position for a block 8 >> h samples wide.
const uint8_t* CorSelectScan(int32_t fieldMode, int32_t h);

// ---------------------------------------------------------------- bit reader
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

// ---------------------------------------------------------------- bit writer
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

struct CorFrameEncoder;

// Estimated bytes of a slice's components and their total (rate control).
struct CorEstimateRecord {
  int32_t bytes[3];
  int32_t total;
};

// One slice of the encoder's picture (fields in the encoder's order).
struct CorSliceState {
  CorFrameEncoder* owner = nullptr;
  int32_t mbX = 0, mbRow = 0;
  int32_t log2Width = 0;   // the slice covers 1 << log2Width macroblocks
  int32_t log2Chroma = 0;  // log2Width (4:2:2) or log2Width + 1 (4:4:4)
  int16_t* coefficients = nullptr;
  uint8_t* alphaData = nullptr;
  uint32_t alphaCapacity = 0;
  uint8_t* codedData = nullptr;  // owned; grown by CorCodeSliceData
  uint32_t codedCapacity = 0;
  uint32_t codedBytes = 0;
  int32_t passMode = 0;
  uint8_t final = 0;
  int32_t quantIndex = 0;
  int32_t matrixIndex = 0;
  int32_t budgetBytes = 0, estimateBytes = 0;
  uint8_t refineFlag = 0;
  int32_t codedQuantIndex = 0;
  uint32_t alphaBytes = 0;
  uint32_t alphaOpaque = 0;
  uint32_t componentBytes[3] = {};
  CorCoderStats stats[3] = {};
  uint32_t nonzeroTotal = 0;  // sum of nzDc and levelCount[0] over the components
  int32_t minBytes = 0;       // working value of the trim and refine passes
  CorEstimateRecord estimates[7] = {};

  CorSliceState() = default;
  CorSliceState(const CorSliceState&) = delete;
  CorSliceState& operator=(const CorSliceState&) = delete;
  ~CorSliceState();
};

// Writes one slice (header and three components) into state->codedData.
// quantised: the slice's quantised words, luma blocks first (64 apart), then the
// chroma blocks Cb, Cr, Cb, Cr ... (one block apart). chromaBlocksPerMb: 4 for
// 4:2:2, 8 for 4:4:4. headerSize: 6, or 8 with alpha. interlaced selects the scan.
// budgets: three component budgets, or null (then totalBudget is ignored and
// the 65535-byte slice limit applies).
void CorCodeSliceData(CorSliceState* state, const uint16_t* quantised, int32_t quantIndex, uint32_t capacity,
                      int32_t totalBudget, const int32_t* budgets, int32_t headerSize,
                      int32_t chromaBlocksPerMb, bool interlaced);
