// Forward transform and quantisation kernels of the encoder: the fixed-point
// 8x8 DCT and the quantiser that turns coefficients into the words the
// coefficient coders read.
#pragma once

#include <cstdint>

#include "corlen/common/CorKernelImpl.h"

// 64 samples (row-major, working scale) in, 64 coefficients (8 * v + u) out;
// in and out may be the same block, at any address.
using CorForwardDCTFunction = void (*)(const int16_t* in, int16_t* out);
CorForwardDCTFunction CorSelectForwardDCT(CorKernelImpl impl);
inline void CorForwardDCT(const int16_t* in, int16_t* out) {
  CorSelectForwardDCT(CorGetKernelImpl())(in, out);
}

// 64 coefficients to 64 words (magnitude << 1 | sign), at any addresses.
using CorQuantiseFunction = void (*)(const int16_t* coefficients, uint16_t* words,
                                     const int16_t* reciprocals);
CorQuantiseFunction CorSelectQuantise(CorKernelImpl impl);
inline void CorQuantiseBlock(const int16_t* coefficients, uint16_t* words, const int16_t* reciprocals) {
  CorSelectQuantise(CorGetKernelImpl())(coefficients, words, reciprocals);
}
