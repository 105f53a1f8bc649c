/*
 * Turns quantiser weights into 16-bit fixed-point reciprocals, cached per scale and matrix pair,
 * and maps between quantiser indices and scales.
 */
#include "corlen/encoder/internal/CorReciprocalTable.h"

#include <algorithm>

#include "corlen/common/CorFrameFormat.h"
#include "corlen/encoder/CorEncoder.h"

int16_t CorReciprocal(int32_t weight, int32_t scale) {
  if (weight == 255) return 0;
  const uint32_t product = uint32_t(weight * scale) & 0xFFFF;
  if (product == 0) return 32767;
  // 32768 divided by the product, fraction dropped: weight 4 at scale 3 gives 2730.
  const float quotient = 32768.0f / float(product);
  const int64_t truncated = int64_t(quotient);
  // A product of 1 gives 32768, one more than int16_t holds.
  return int16_t(std::min<int64_t>(truncated, 32767));
}

void CorBuildReciprocals(CorReciprocalTable* table, int32_t scale, int32_t matrixIndex) {
  // The key is the matrix index before clamping, so going from 4 to 5 rebuilds the same pair.
  if (table->scale == scale && table->matrixIndex == matrixIndex) return;
  const CorQuantMatrixPair& pair = CorQuantMatrices[std::min(4, std::max(0, matrixIndex))];
  for (int k = 0; k < 64; ++k) {
    table->luma[k] = CorReciprocal(pair.luma[k], scale);
    table->chroma[k] = CorReciprocal(pair.chroma[k], scale);
  }
  table->scale = scale;
  table->matrixIndex = matrixIndex;
}

int32_t CorScaleOfIndex(int32_t index) { return CorQuantScale(std::min(224, std::max(1, index))); }

int32_t CorIndexOfScale(int32_t scale) {
  const int32_t s = std::min(512, std::max(1, scale));
  // Above 128 four scales share an index: 130 to 133 give 129, and 512 gives 224.
  return s <= 128 ? s : 128 + (s - 126) / 4;
}
