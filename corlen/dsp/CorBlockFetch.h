// Source conversion of the encoder: one macroblock of a source picture into
// 8 (4:2:2) or 12 (4:4:4) blocks of working samples, edges padded by
// replication, and the row preparations that run before it.
#pragma once

#include <cstdint>

#include "corlen/dsp/CorDsp.h"

struct CorSourceConversion {
  CorBlockFetch blockFetch;
  int32_t matrixCode;
  const float* gammaTable;
};

// Chooses the table's fetch of a pixel format and chroma format (none for
// pairs without one).
void CorSelectSourceConversion(CorSourceConversion* conversion, const CorDsp& dsp, uint32_t pixelFormat,
                               int32_t chromaFormat, int32_t matrixCode, const float* gammaTable);

// 'v210' rows to 16-bit 'v216' order; nothing when the source rows are shorter
// than 16 * ceil(width / 6) bytes. Writes whole pixel pairs: width rounded up
// to even pixels per row, so that the last pixel of an odd width keeps its Cr.
void CorUnpackV210(const CorDsp& dsp, const uint8_t* source, int64_t sourceRowBytes, uint8_t* dest,
                   int64_t destRowBytes, int32_t width, int32_t rows);
// Bytes of one 'v210' row of a width.
int64_t CorV210RowBytes(int32_t width);

// Low-pass 1-2-1 of the chroma of the even pixels of 4:4:4 YCbCr rows, in
// place ('y408', 'r408', 'v408', 'y416', 'r4fl'); false for other formats.
bool CorChromaLowPass(const CorDsp& dsp, uint32_t pixelFormat, uint8_t* rows, int32_t width, int32_t rowCount,
                      int64_t rowBytes);

// RGB rows (32-bit ARGB, 'R10k', 'r210', 'b64a') to 'v216' rows with filtered
// chroma; false for other formats.
bool CorConvertRowsToV216(const CorDsp& dsp, uint32_t pixelFormat, const uint8_t* source,
                          int64_t sourceRowBytes, uint8_t* dest, int64_t destRowBytes, int32_t width,
                          int32_t rowCount, int32_t matrixCode, const float* gammaTable);

// How a source format lays out its pixels, as the edge padding sees them: one
// pixel per unit, or pairs of pixels that share a Cb and a Cr. '2vuy' and
// 'yuvs' rows are 2 bytes a pixel, so an odd width ends inside its last pair,
// which carries no Cr: its (Cb, Y) or (Y, Cb) unit repeats and the Cb stands
// in for the Cr. 'v216' rows hold whole pairs (Cb, Y0, Cr, Y1, 16-bit): the
// last pair's Cb and Cr and the last pixel's luma repeat.
enum class CorPixelPacking { kSingle, kHalfPairs, kWholePairs };

// Shared by every fetch: the padded copy of a partial macroblock (16 rows of
// 16 pixels, edges repeated); false when the macroblock is whole and is read
// in place.
bool CorPadMacroblock(const uint8_t* source, int64_t rowBytes, int32_t rows, int32_t columns,
                      int32_t bytesPerPixel, CorPixelPacking packing, uint8_t* local);
// Writes the 8 (4:2:2: even pixels' chroma) or 12 blocks of a macroblock from
// per-pixel working samples.
void CorStoreMacroblockBlocks(const int16_t (*y)[16], const int16_t (*cb)[16], const int16_t (*cr)[16],
                              bool full444, int16_t* out);
