// The decoder's dequantisation factors for one quantiser scale.
#pragma once

#include <cstdint>

// Factors for one quantiser scale: weight * scale, modulo 65536, raster order.
struct CorDequantState {
  alignas(16) uint16_t luma[64];
  alignas(16) uint16_t chroma[64];
  int32_t scale;  // 0 = none built
};

void CorDequantReset(CorDequantState* state);
// Rebuilds the factors when scale differs from the one recorded.
void CorDequantBuild(CorDequantState* state, const uint8_t* lumaMatrix, const uint8_t* chromaMatrix,
                     int32_t scale);
