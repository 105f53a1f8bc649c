// The ten inverse transforms, one per pair of reduction
// levels (h, v), each delivering centred samples at output precision B.
#pragma once

#include <cstdint>

#include "corlen/common/CorKernelImpl.h"

// (coefficients, samples, B, factors): reads (8 >> h) * (8 >> v) coefficients
// (row by row, lowest frequencies) and writes as many samples. Both buffers are
// 16-byte aligned.
using CorInverseTransform = void (*)(const int16_t* coefficients, int16_t* samples, int32_t B,
                                     const uint16_t* factors);

// The member for (h, v), or null for a pair decoding never uses.
CorInverseTransform CorSelectInverseTransform(int32_t h, int32_t v, CorKernelImpl impl);
inline CorInverseTransform CorSelectInverseTransform(int32_t h, int32_t v) {
  return CorSelectInverseTransform(h, v, CorGetKernelImpl());
}
