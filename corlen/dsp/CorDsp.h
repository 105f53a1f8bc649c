// The Corlen kernel table: a function pointer for every kernel the decoder and
// the encoder call (inverse and forward transforms, quantiser, block stores,
// intermediate-row converters, upscaler filter, block fetches and row
// preparations, the fence after streaming stores). CorDspInit fills it once
// per decoder or encoder from a CPU-flags mask: the plain C++ reference
// members first, then every vector tier the mask and the processor allow
// overwrites the slots it has members for. Mask 0 gives the reference members
// only, which write the same bytes as every vector member and serve as their
// oracle.
#pragma once

#include <cstdint>

#include "corlen/common/CorTypes.h"

// ---- Kernel signatures ---------------------------------------------------------

// Stores one decoded macroblock. blocks: the macroblock's 8 (4:2:2) or 12
// (4:4:4) blocks back to back, 16-byte aligned. rows <= 16 >> v; 0 or less
// stores nothing. alpha: the macroblock's top-left alpha sample or null.
using CorBlockStoreKernel = void (*)(uint8_t* dst, const int16_t* blocks, int32_t dstRowBytes, int32_t rows,
                                     const uint8_t* alpha, uint32_t alphaRowBytes, int32_t matrixCode,
                                     const uint8_t* outputTable);

// The two members of a store: `aligned` for a destination, row distance and
// macroblock size that are multiples of 16 bytes, `unaligned` for any other.
struct CorBlockStorePair {
  CorBlockStoreKernel unaligned;
  CorBlockStoreKernel aligned;
};

// (coefficients, samples, B, factors): reads (8 >> h) * (8 >> v) coefficients
// (row by row, lowest frequencies) and writes as many samples at output
// precision B.
using CorInverseTransform = void (*)(const int16_t* coefficients, int16_t* samples, int32_t B,
                                     const uint16_t* factors);
// The same, leaving every coefficient it reads 0.
using CorInverseTransformClear = void (*)(int16_t* coefficients, int16_t* samples, int32_t B,
                                          const uint16_t* factors);

// 64 samples (row-major, working scale) in, 64 coefficients (8 * v + u) out;
// in and out may be the same block, at any address.
using CorForwardDCTFunction = void (*)(const int16_t* in, int16_t* out);
// 64 coefficients to 64 words (magnitude << 1 | sign), at any addresses.
using CorQuantiseFunction = void (*)(const int16_t* coefficients, uint16_t* words,
                                     const int16_t* reciprocals);

// (words, masks, groups, positions, levelWords): the words of the set bits of
// each group's mask (group g: words 64g to 64g + 63, bit j for word j) in
// order, with their positions, into positions and levelWords (each with room
// for 64 * groups entries); returns their number.
using CorCollectLevelsKernel = int32_t (*)(const uint16_t* words, const uint64_t* masks, int32_t groups,
                                           uint16_t* positions, uint16_t* levelWords);

// Code bits of a component's AC levels, and how many levels lie above each
// of the rate model's thresholds (levelCount[j]: magnitudes above
// kCorLevelThresholds[j]).
struct CorLevelTotals {
  uint32_t runBits;  // run codes
  uint32_t acBits;   // run codes, level codes and signs
  uint32_t levelCount[8];
};
// (positions, words, count, first, totals): the count levels of one component
// in coded order, at strictly increasing coded positions (the first at least
// `first`, the component's number of blocks) with their quantised words
// (magnitude << 1 | sign, magnitude 1 or more); each run counts from the
// previous level, the first from position first - 1.
using CorCountLevelsKernel = void (*)(const uint16_t* positions, const uint16_t* words, int32_t count,
                                      int32_t first, CorLevelTotals* totals);
// (positions, words, count, first, codes, totals): the level count, and the
// codes of every level, four words each: run code, its length in bits, level
// code (without the sign bit), its length. Every code's value fits 16 bits
// (the lengths count the leading zeros).
using CorLevelCodesKernel = void (*)(const uint16_t* positions, const uint16_t* words, int32_t count,
                                     int32_t first, uint16_t* codes, CorLevelTotals* totals);

// (words, groups, masks): for each group of 64 quantised words, the bits of
// the words that have a magnitude (word 2 or more), word j at bit j.
using CorNonzeroMasksKernel = void (*)(const uint16_t* words, int32_t groups, uint64_t* masks);

// One macroblock of a source picture to 8 (4:2:2) or 12 (4:4:4) blocks of
// working samples: (first pixel of the macroblock, output blocks, rows 1..16,
// columns 1..16, source row bytes, matrix code, gamma table).
using CorBlockFetch = void (*)(const uint8_t* source, int16_t* out, int32_t rows, int32_t columns,
                               int64_t rowBytes, int32_t matrixCode, const float* gammaTable);

// 'w216' rows to 'v210' rows (see CorPackV210).
using CorPackV210Kernel = void (*)(const uint8_t* src, int32_t srcRowBytes, uint8_t* dst, int32_t dstRowBytes,
                                   int32_t width, int32_t rows);
// 'v216' rows to an RGB destination (see CorConvertV216ToARGB); the opaque
// members read no alpha.
using CorV216ToRgbKernel = void (*)(const uint8_t* src, int32_t srcRowBytes, const uint8_t* alpha,
                                    uint32_t alphaRowBytes, uint8_t* dst, int32_t dstRowBytes, int32_t width,
                                    int32_t rows, int32_t matrixCode, const uint8_t* outputTable);
// One output of the upscalers' 16-tap filters: the taps (16-byte aligned, the
// sum of their magnitudes below 65536) about sample s[0] (s[-8] to s[7]),
// rounded and shifted by 15.
using CorUpscaleFilter = int32_t (*)(const int16_t* samples, const int16_t* taps);
// Orders the streaming stores of a macroblock row before the rows are read
// again or handed over.
using CorStoreFence = void (*)();

// 'v210' source rows to 'v216' order (see CorUnpackV210).
using CorUnpackV210Kernel = void (*)(const uint8_t* source, int64_t sourceRowBytes, uint8_t* dest,
                                     int64_t destRowBytes, int32_t width, int32_t rows);
// RGB source rows to 'v216' rows with filtered chroma (see CorConvertRowsToV216).
using CorRowsToV216Kernel = void (*)(const uint8_t* source, int64_t sourceRowBytes, uint8_t* dest,
                                     int64_t destRowBytes, int32_t width, int32_t rowCount,
                                     int32_t matrixCode, const float* gammaTable);
// The 1-2-1 low-pass of the chroma of 4:4:4 source rows, in place (see
// CorChromaLowPass).
using CorChromaLowPassKernel = void (*)(uint8_t* rows, int32_t width, int32_t rowCount, int64_t rowBytes);

// ---- Reduction levels -------------------------------------------------------------

// The ten pairs of reduction levels (h, v) that decoding uses, in slot order.
struct CorLevelPair {
  int32_t h, v;
};
inline constexpr int32_t kCorLevelPairs = 10;
inline constexpr CorLevelPair kCorLevelPairList[kCorLevelPairs] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {1, 2},
                                                                   {2, 1}, {2, 2}, {2, 3}, {3, 2}, {3, 3}};
// The slot of a level pair, or -1 for a pair decoding never uses.
constexpr int32_t CorLevelPairIndex(int32_t h, int32_t v) {
  for (int32_t i = 0; i < kCorLevelPairs; ++i) {
    if (kCorLevelPairList[i].h == h && kCorLevelPairList[i].v == v) return i;
  }
  return -1;
}

// ---- The table ------------------------------------------------------------------

// Every member is a function pointer (CorBlockStorePair is two), so that the
// kernel check can walk the slots; [2] arrays are [0 opaque, 1 with alpha]
// unless their comment says otherwise.
struct CorDsp {
  // Decoder: inverse transforms by level pair.
  CorInverseTransform inverseTransform[kCorLevelPairs];
  // Two 8x8 blocks back to back (coefficients and samples 64 apart, the same
  // factors), as two calls of inverseTransform[0] would give them.
  CorInverseTransform inverseTransform88Pair;
  // The same pair, leaving the 128 coefficients 0: the decoder's coefficient
  // buffer is cleared by the transform that reads it, not by a pass of its own.
  CorInverseTransformClear inverseTransform88PairClear;

  // Decoder: block stores of 4:2:2 macroblocks, by level pair where the
  // family serves reduced sizes, else full size only.
  CorBlockStorePair store422To2vuy[kCorLevelPairs];
  CorBlockStorePair store422ToY408[2][kCorLevelPairs];
  CorBlockStorePair store422ToR408[2][kCorLevelPairs];
  CorBlockStorePair store422ToV408[2];
  CorBlockStorePair store422ToW216;
  CorBlockStorePair store422ToV216[2];  // [0 ordinary, 1 streaming]
  CorBlockStorePair store422ToY416[2];
  CorBlockStorePair store422ToR4fl[2];
  // Decoder: block stores of 4:4:4 macroblocks.
  CorBlockStorePair store444To2vuy[kCorLevelPairs];
  CorBlockStorePair store444ToY408[2][kCorLevelPairs];
  CorBlockStorePair store444ToR408[2][kCorLevelPairs];
  CorBlockStorePair store444ToV408[2];
  CorBlockStorePair store444ToW216;
  CorBlockStorePair store444ToV216;
  CorBlockStorePair store444ToY416[2];
  CorBlockStorePair store444ToR4fl[2];
  CorBlockStorePair store444ToARGB[2];
  CorBlockStorePair store444ToBGRA[2];
  CorBlockStorePair store444ToB64a[2];
  CorBlockStorePair store444ToN302;
  CorBlockStorePair store444ToR10k;
  CorBlockStorePair store444ToR210;
  CorStoreFence storeFence;

  // Decoder: intermediate rows into the destination, and the upscaler filter.
  CorPackV210Kernel packV210[2];  // [0 ordinary, 1 streaming]
  CorV216ToRgbKernel v216ToN302;
  CorV216ToRgbKernel v216ToR10k;
  CorV216ToRgbKernel v216ToR210;
  CorV216ToRgbKernel v216ToB64a[2];
  CorV216ToRgbKernel v216ToARGB[2];
  CorV216ToRgbKernel v216ToBGRA[2];
  CorUpscaleFilter upscaleFilter;

  // Encoder: transform, quantiser and the count of coded levels.
  CorForwardDCTFunction forwardDCT;
  CorQuantiseFunction quantise;
  CorNonzeroMasksKernel nonzeroMasks;
  CorCollectLevelsKernel collectLevels;
  CorCountLevelsKernel countLevels;
  CorLevelCodesKernel levelCodes;

  // Encoder: block fetches by source format and chroma format.
  CorBlockFetch fetch422From2vuy;
  CorBlockFetch fetch422FromYuvs;
  CorBlockFetch fetch422FromV216;
  CorBlockFetch fetch422FromY408;
  CorBlockFetch fetch422FromR408;
  CorBlockFetch fetch422FromV408;
  CorBlockFetch fetch422FromY416;
  CorBlockFetch fetch422FromR4fl;
  CorBlockFetch fetch422FromARGB;
  CorBlockFetch fetch422FromB64a;
  CorBlockFetch fetch444FromY408;
  CorBlockFetch fetch444FromR408;
  CorBlockFetch fetch444FromV408;
  CorBlockFetch fetch444FromY416;
  CorBlockFetch fetch444FromR4fl;
  CorBlockFetch fetch444FromARGB;
  CorBlockFetch fetch444FromB64a;
  CorBlockFetch fetch444FromN302;
  CorBlockFetch fetch444FromR10k;
  CorBlockFetch fetch444FromR210;

  // Encoder: row preparations before the fetch.
  CorUnpackV210Kernel unpackV210;
  CorRowsToV216Kernel rowsToV216FromARGB;
  CorRowsToV216Kernel rowsToV216FromB64a;
  CorRowsToV216Kernel rowsToV216FromR10k;
  CorRowsToV216Kernel rowsToV216FromR210;
  CorChromaLowPassKernel chromaLowPassY408;  // also 'r408': chroma at bytes 2 and 3
  CorChromaLowPassKernel chromaLowPassV408;
  CorChromaLowPassKernel chromaLowPassY416;
  CorChromaLowPassKernel chromaLowPassR4fl;
};
static_assert(sizeof(CorDsp) % sizeof(void (*)()) == 0, "the kernel table holds function pointers only");

// Fills every slot: the reference members, then the members of each vector
// tier in cpuFlags (sys::kCpuFlag...) that the processor has, lowest tier
// first. cpuFlags 0: reference members only.
void CorDspInit(CorDsp* dsp, uint32_t cpuFlags);
