// The per-frame finishing pass's operations on whole pictures: the chroma seam
// smoothing of 4:2:0 pictures, 'v210' packing and 'b64a' conversion from the
// 16-bit 4:2:2 scratch picture. Each works through the decoder's kernels.
#pragma once

#include <cstddef>
#include <cstdint>

#include "avci_decoder/output/AvciOutputKernels.h"

namespace avci {

// Re-filters the chroma of the lines on both sides of every boundary between
// macroblock rows (frame mode, every 16 lines: lines B-1 and B, 6:2 and 2:6)
// or macroblock-pair rows (MBAFF, every 32 lines: lines B-1 and B+1 with 7:1
// and 3:5, then B-2 and B with 5:3 and 1:7, each field with itself) of a
// picture in the layout of `pixelFormat` ('2vuy', 'v216' and 'w216', 'r408',
// 'y416', 'r4fl'; any other is left alone). Lines that would lie outside the
// picture are not touched.
void SmoothChromaSeams(const AvciOutputKernels& kernels, uint32_t pixelFormat, bool mbaff, uint8_t* base,
                       size_t rowBytes, int32_t width, int32_t height);
// The same for the seams whose boundary line B lies in [firstLine, endLine):
// bands that begin 8 lines past a multiple of 16 share no line of a seam.
void SmoothChromaSeamsOfLines(const AvciOutputKernels& kernels, uint32_t pixelFormat, bool mbaff,
                              uint8_t* base, size_t rowBytes, int32_t width, int32_t height,
                              int32_t firstLine, int32_t endLine);

struct PackedRows {
  int32_t rows = 0;      // rows packed
  int64_t rowBytes = 0;  // packed bytes a row
};

// Packs `height` 'w216' rows into 'v210' rows of ((width + 5) / 6) * 16 bytes;
// nothing is written when the destination rows are shorter than that.
PackedRows W216Tov210(const AvciOutputKernels& kernels, const uint8_t* source, size_t sourceRowBytes,
                      uint8_t* destination, size_t destinationRowBytes, int32_t width, int32_t height);

// Converts `height` 'w216' rows to 'b64a' rows of width * 8 bytes, rounding to
// nearest (the rounding mode is set for the conversion and restored).
void W216ToB64A(const AvciOutputKernels& kernels, const uint8_t* source, size_t sourceRowBytes,
                uint8_t* destination, size_t destinationRowBytes, int32_t width, int32_t height);

}  // namespace avci
