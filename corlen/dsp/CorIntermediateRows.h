// Conversion of a macroblock row's stored rows into the destination: 'w216'
// rows packed into 'v210', 'v216' rows of 4:2:2 frames converted to the RGB
// destinations, the last-pixel chroma of 4:2:2 frames in 'y416' and 'r4fl',
// then the destination's horizontal upscaler, all with the kernels of the
// plan's table.
#pragma once

#include <cstdint>

#include "corlen/dsp/CorBlockStore.h"
#include "corlen/dsp/CorDsp.h"

void CorConvertIntermediateRows(const CorBlockStorePlan* plan, const uint8_t* intermediate,
                                int32_t intermediateRowBytes, const uint8_t* alpha, uint32_t alphaRowBytes,
                                uint8_t* destRow, int32_t destRowBytes, int32_t width, int32_t rows,
                                int32_t matrixCode, const uint8_t* outputTable);

// Packs 'w216' rows into 'v210': 16 bytes per six pixels, the last group of a
// row completed with black; nothing at all when dstRowBytes is shorter than
// the packed row.
void CorPackV210(const CorDsp& dsp, const uint8_t* src, int32_t srcRowBytes, uint8_t* dst,
                 int32_t dstRowBytes, int32_t width, int32_t rows);

// 'v216' rows (16-bit Cb, Y0, Cr, Y1) to RGB: exactly `width` pixels a row; odd
// pixels take the mean of their pair's and the next pair's chroma. The table's
// members.
void CorConvertV216ToN302(const CorDsp& dsp, const uint8_t* src, int32_t srcRowBytes, uint8_t* dst,
                          int32_t dstRowBytes, int32_t width, int32_t rows, int32_t matrixCode,
                          const uint8_t* outputTable);
void CorConvertV216ToR10k(const CorDsp& dsp, const uint8_t* src, int32_t srcRowBytes, uint8_t* dst,
                          int32_t dstRowBytes, int32_t width, int32_t rows, int32_t matrixCode,
                          const uint8_t* outputTable);
void CorConvertV216ToR210(const CorDsp& dsp, const uint8_t* src, int32_t srcRowBytes, uint8_t* dst,
                          int32_t dstRowBytes, int32_t width, int32_t rows, int32_t matrixCode,
                          const uint8_t* outputTable);
// Members with alpha take the alpha rows (1 byte a pixel for ARGB and 'BGRA',
// 2 bytes in host order for 'b64a'); the others write opaque alpha.
void CorConvertV216ToB64a(const CorDsp& dsp, const uint8_t* src, int32_t srcRowBytes, const uint8_t* alpha,
                          uint32_t alphaRowBytes, uint8_t* dst, int32_t dstRowBytes, int32_t width,
                          int32_t rows, int32_t matrixCode, const uint8_t* outputTable);
void CorConvertV216ToB64a(const CorDsp& dsp, const uint8_t* src, int32_t srcRowBytes, uint8_t* dst,
                          int32_t dstRowBytes, int32_t width, int32_t rows, int32_t matrixCode,
                          const uint8_t* outputTable);
void CorConvertV216ToARGB(const CorDsp& dsp, const uint8_t* src, int32_t srcRowBytes, const uint8_t* alpha,
                          uint32_t alphaRowBytes, uint8_t* dst, int32_t dstRowBytes, int32_t width,
                          int32_t rows, int32_t matrixCode, const uint8_t* outputTable);
void CorConvertV216ToARGB(const CorDsp& dsp, const uint8_t* src, int32_t srcRowBytes, uint8_t* dst,
                          int32_t dstRowBytes, int32_t width, int32_t rows, int32_t matrixCode,
                          const uint8_t* outputTable);
void CorConvertV216ToBGRA(const CorDsp& dsp, const uint8_t* src, int32_t srcRowBytes, const uint8_t* alpha,
                          uint32_t alphaRowBytes, uint8_t* dst, int32_t dstRowBytes, int32_t width,
                          int32_t rows, int32_t matrixCode, const uint8_t* outputTable);
void CorConvertV216ToBGRA(const CorDsp& dsp, const uint8_t* src, int32_t srcRowBytes, uint8_t* dst,
                          int32_t dstRowBytes, int32_t width, int32_t rows, int32_t matrixCode,
                          const uint8_t* outputTable);

// Finishes the chroma of the last pixel of every macroblock of 4:2:2 rows
// stored into 'y416' or 'r4fl' (the kernels cannot see the next macroblock).
void CorCompleteLastPixelChroma(uint32_t format, uint8_t* dst, int32_t dstRowBytes, int32_t width,
                                int32_t rows);
