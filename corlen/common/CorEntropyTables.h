// Tables shared by the coefficient decoder and the coefficient coders: the
// scans, the ten codebooks, the codebook choice by previous run and magnitude,
// the fast (run, level) decoding table, the encoding tables and the reduced
// scans; built once on first use.
#pragma once

#include <cstdint>

// scan[i] is the raster position (row * 8 + column) of scan index i.
extern const uint8_t kCorProgressiveScan[64];
extern const uint8_t kCorProgressiveInverse[64];
extern const uint8_t kCorInterlacedScan[64];
extern const uint8_t kCorInterlacedInverse[64];

// fieldMode 0: progressive table of horizontal level h (0..3); 1 or 2: the
// interlaced one; anything else (or h outside 0..3): null. Reduced tables
// renumber the raster position for a block 8 >> h samples wide.
const uint8_t* CorSelectScan(int32_t fieldMode, int32_t h);

// Codebook descriptor bytes: bits 7-5 Rice parameter r, bits 4-2 order e of
// the exponential part, bits 1-0 largest quotient k of the Rice part.
inline constexpr uint8_t kCorCodebooks[10] = {0x04, 0x28, 0x4C, 0x70, 0xB8, 0x05, 0x29, 0x4D, 0x06, 0x0A};
inline constexpr int32_t kCorFirstDcCodebook = 4;

constexpr int32_t CorCodebookR(uint8_t d) { return d >> 5; }
constexpr int32_t CorCodebookE(uint8_t d) { return (d >> 2) & 7; }
constexpr int32_t CorCodebookK(uint8_t d) { return d & 3; }

// Codebook of a DC difference by the magnitude of the previous one (capped at 3).
inline constexpr uint8_t kCorDcCodebook[4] = {0, 1, 7, 3};

// Code of u under codebook d by the rule: returns the length in bits and the
// code (its low `length` bits) in *code. Lengths above 32 occur only for
// values of 2^16 and more under codebook 0.
inline int32_t CorCodeByRule(uint8_t d, uint64_t u, uint64_t* code) {
  const int32_t r = CorCodebookR(d), e = CorCodebookE(d), k = CorCodebookK(d);
  const uint64_t q = u >> r;
  if (q <= uint64_t(k)) {
    *code = (uint64_t(1) << r) | (u & ((uint64_t(1) << r) - 1));
    return int32_t(q) + 1 + r;
  }
  const uint64_t x = u - (uint64_t(k + 1) << r) + (uint64_t(1) << e);
  int32_t m = 64 - __builtin_clzll(x);
  *code = x;
  return 2 * m - e + k;
}

// Decodes one code of codebook d from the top `avail` bits of `bits` (left
// aligned in 32). Returns the length, or 0 when the code does not end within
// those bits.
int32_t CorDecodeWithin(uint8_t d, uint32_t bits, int32_t avail, uint32_t* value);

// Magnitudes above which the encoder's rate model counts levels.
inline constexpr uint16_t kCorLevelThresholds[8] = {0, 1, 4, 13, 40, 121, 364, 1093};

// Run codebooks and level codebooks that the choices use.
inline constexpr int32_t kCorChoiceClasses = 6;

struct CorEntropyTables {
  // fast[runCodebook * 10 + levelCodebook][next 10 bits]: bit count in bits
  // 0-15 (0: not filled), run in bits 16-23, magnitude - 1 in bits 24-31.
  uint32_t fast[100][1024];
  // Encoding tables for u < 1024: code length and code.
  uint8_t codeLength[10][1024];
  uint16_t code[10][1024];
  // Codebook choice by previous run (0..2047) and previous magnitude (0..16383).
  uint8_t runCodebook[2048];
  uint8_t levelCodebook[16384];
  // The same choices as classes: the six run codebooks and the six level
  // codebooks that occur, numbered in the order of the values that choose
  // them (magnitude 0, which never occurs, takes the class of 1).
  uint8_t runClassCodebook[kCorChoiceClasses];
  uint8_t levelClassCodebook[kCorChoiceClasses];
  uint8_t runClass[2048];
  uint8_t levelClass[16384];
  // Reduced scans, [interlaced][h], each padded with zeros to 64 entries.
  uint8_t reducedScan[2][4][64];
};

const CorEntropyTables& CorGetEntropyTables();
