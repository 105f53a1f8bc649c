#include "corlen/decoder/internal/CorDequant.h"

#include <cstring>

void CorDequantReset(CorDequantState* state) {
  std::memset(state->luma, 0, sizeof(state->luma));
  std::memset(state->chroma, 0, sizeof(state->chroma));
  state->scale = 0;
}

void CorDequantBuild(CorDequantState* state, const uint8_t* lumaMatrix, const uint8_t* chromaMatrix,
                     int32_t scale) {
  // Scale 0 records "none built", so a state without factors always builds.
  if (state->scale != 0 && state->scale == scale) return;
  // Factors keep only the low 16 bits of weight * scale; existing streams are
  // decoded with that wrap.
  const uint32_t s = uint32_t(scale);
  for (int k = 0; k < 64; ++k) {
    state->luma[k] = uint16_t(uint32_t(lumaMatrix[k]) * s);
    state->chroma[k] = uint16_t(uint32_t(chromaMatrix[k]) * s);
  }
  state->scale = scale;
}
