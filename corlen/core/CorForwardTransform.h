// Forward transform and quantisation of the encoder: the fixed-point 8x8 DCT,
// the per-worker reciprocal table and the quantiser that turns coefficients
// into the words the coefficient coders read.
#pragma once

#include <cstdint>

#include "corlen/core/CorKernelImpl.h"

// 64 samples (row-major, working scale) in, 64 coefficients (8 * v + u) out;
// in and out may be the same block, at any address.
using CorForwardDCTFunction = void (*)(const int16_t* in, int16_t* out);
CorForwardDCTFunction CorSelectForwardDCT(CorKernelImpl impl);
inline void CorForwardDCT(const int16_t* in, int16_t* out) {
  CorSelectForwardDCT(CorGetKernelImpl())(in, out);
}

// Reciprocals of weight * scale for one scale and matrix pair.
struct CorReciprocalTable {
  alignas(16) int16_t luma[64];
  alignas(16) int16_t chroma[64];
  int32_t scale = 0;
  int32_t matrixIndex = -1;
};

// Rebuilds the table when scale or matrix pair differ from the ones it holds.
void CorBuildReciprocals(CorReciprocalTable* table, int32_t scale, int32_t matrixIndex);
// The reciprocal of one weight at one scale (0 for the weight 255).
int16_t CorReciprocal(int32_t weight, int32_t scale);

// 64 coefficients to 64 words (magnitude << 1 | sign), at any addresses.
using CorQuantiseFunction = void (*)(const int16_t* coefficients, uint16_t* words,
                                     const int16_t* reciprocals);
CorQuantiseFunction CorSelectQuantise(CorKernelImpl impl);
inline void CorQuantiseBlock(const int16_t* coefficients, uint16_t* words, const int16_t* reciprocals) {
  CorSelectQuantise(CorGetKernelImpl())(coefficients, words, reciprocals);
}

// Quantiser scale of an index (clamped to 1..224) and index of a scale
// (clamped to 1..512).
int32_t CorScaleOfIndex(int32_t index);
int32_t CorIndexOfScale(int32_t scale);
