// Colour kernels of the encoder: RGB macroblocks to working-sample blocks,
// RGB rows to 'v216' rows with 1-2-1 filtered chroma (the table's fetches and
// CorConvertRowsToV216), and the matrices they use.
#pragma once

#include <cstdint>

// Eight coefficients of one matrix set: luma R G B, Cb R G B, Cr R G B (CbB = CrR).
struct CorRgbMatrix {
  float yr, yg, yb, cbr, cbg, cbb, crr, crg, crb;
};

enum class CorRgbScale { Block, V216 };
// The set for a matrix code (1 BT.709, 9 BT.2020, else BT.601), a scale and
// the largest component code M.
CorRgbMatrix CorRgbMatrixFor(int32_t matrixCode, CorRgbScale scale, int32_t maxCode);
