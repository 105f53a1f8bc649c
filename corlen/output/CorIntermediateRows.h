// Conversion of a macroblock row's stored rows into the destination: packing of
// intermediate rows for formats the kernels cannot write directly, then the
// destination's horizontal upscaler.
#pragma once

#include <cstdint>

#include "corlen/output/CorBlockStore.h"

void CorConvertIntermediateRows(const CorBlockStorePlan* plan, const uint8_t* intermediate,
                                int32_t intermediateRowBytes, const uint8_t* alpha,
                                uint32_t alphaRowBytes, uint8_t* destRow, int32_t destRowBytes,
                                int32_t width, int32_t rows, int32_t matrixCode,
                                const uint8_t* outputTable);
