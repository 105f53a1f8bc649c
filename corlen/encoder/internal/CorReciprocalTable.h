// The per-worker reciprocal table of the quantiser and the quantiser scales of
// the rate control.
#pragma once

#include <cstdint>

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

// Quantiser scale of an index (clamped to 1..224) and index of a scale
// (clamped to 1..512).
int32_t CorScaleOfIndex(int32_t index);
int32_t CorIndexOfScale(int32_t scale);
