// Forward transform and quantisation kernels of the encoder: the fixed-point
// 8x8 DCT and the quantiser that turns coefficients into the words the
// coefficient coders read (signatures: CorDsp.h).
#pragma once

#include <cstdint>

#include "corlen/dsp/CorDsp.h"

// The table's members, called once.
inline void CorForwardDCT(const CorDsp& dsp, const int16_t* in, int16_t* out) { dsp.forwardDCT(in, out); }
inline void CorQuantiseBlock(const CorDsp& dsp, const int16_t* coefficients, uint16_t* words,
                             const int16_t* reciprocals) {
  dsp.quantise(coefficients, words, reciprocals);
}
