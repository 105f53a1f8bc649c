// The output part of the AVC-Intra decoder's kernel table (AvciDsp::output):
// a slot for every row writer of the selection tables, the line-pair filters
// of the 4:2:0 seam smoothing, the 'v210' packing and 'b64a' conversion rows
// and the 4:3 upscaler's filter. InitAvciDsp fills it with the members below:
// the reference members first, then each vector tier the CPU flags allow.
#pragma once

#include <cstddef>
#include <cstdint>

#include "avci_decoder/output/AvciOutputWriter.h"

namespace avci {

// Re-filters the chroma of two lines of a picture in place: for every chroma
// sample U of `first` and L of `second` (same pixel), first = (w1 U + w2 L) / 8
// and second = (w3 U + w4 L) / 8 in the layout's arithmetic. Works in the
// layout's units (16 bytes for '2vuy' and 'v216', 32 for 'r408', 'y416' and
// 'r4fl') until at least `width` pixels are done.
using SeamLineFilter = void (*)(uint8_t* first, uint8_t* second, int32_t width, int32_t w1, int32_t w2,
                                int32_t w3, int32_t w4);

// 'w216' rows (16-bit 4:2:2 samples Cb Y0 Cr Y1, 10 significant bits on top)
// into 'v210' rows of 16 * ceil(width / 6) bytes; the last group's missing
// pixels are black.
using PackV210Rows = void (*)(const uint8_t* source, size_t sourceRowBytes, uint8_t* destination,
                              size_t destinationRowBytes, int32_t width, int32_t rows);

// 'w216' rows into 'b64a' rows (big-endian 16-bit A, R, G, B): BT.709 video
// range to full-range RGB, rounded to nearest in the current rounding mode.
using W216ToB64aRows = void (*)(const uint8_t* source, size_t sourceRowBytes, uint8_t* destination,
                                size_t destinationRowBytes, int32_t width, int32_t rows);

// The 4:3 filter over one channel: samples[-8] to samples[count + 7] (the row
// with 8 copies of its first and last sample on either side) give
// 4 * (count / 3) outputs: out[4k] = samples[3k], out[4k + 1..3] the three
// 16-tap phases about samples[3k], clamped to low ... high.
using UpscaleChannelFilter = void (*)(const int16_t* samples, int32_t count, int16_t* out, int32_t low,
                                      int32_t high);

// A '2vuy' row's channels as 16-bit values for the 4:3 filter: Y of
// `lumaCount` pixels (byte 1 of every 16-bit word), Cb and Cr of `chromaCount`
// pixel pairs (bytes 0 and 2 of every 32-bit word).
using Split2vuyRow = void (*)(const uint8_t* row, int32_t lumaCount, int32_t chromaCount, int16_t* y,
                              int16_t* cb, int16_t* cr);

// The way back: the low byte of y[0 .. lumaCount) into byte 1 of every 16-bit
// word, of cb and cr [0 .. chromaCount) into bytes 0 and 2 of every 32-bit
// word; every other byte of the row is left as it was.
using Merge2vuyRow = void (*)(uint8_t* row, const int16_t* y, int32_t lumaCount, const int16_t* cb,
                              const int16_t* cr, int32_t chromaCount);

// Orders the lines that the calling thread's row writers and finishing pass
// stored past the caches before the thread's later stores, so that whoever
// learns from those of the writes sees them (the frame decoder calls it as
// each chunk ends). The reference members store nothing that way.
using StreamFence = void (*)();

struct AvciOutputKernels {
  // 4:2:2 blocks, by sample depth.
  RowWriter write422To2vuyFull8, write422To2vuyFull10;
  RowWriter write422To2vuyQuarter8, write422To2vuyQuarter10;
  RowWriter write422ToR408Full8, write422ToR408Full10;
  RowWriter write422ToR408Quarter8, write422ToR408Quarter10;
  RowWriter write422ToY416Full8, write422ToY416Full10;
  RowWriter write422ToR4flFull8, write422ToR4flFull10;
  RowWriter write422ToV216Full8, write422ToV216Full10;
  // 4:2:0 blocks (10-bit), progressive and over MBAFF pairs.
  RowWriter write420To2vuyFull, write420To2vuyFullMbaff, write420To2vuyQuarter;
  RowWriter write420ToR408Full, write420ToR408FullMbaff, write420ToR408Quarter;
  RowWriter write420ToY416Full, write420ToY416FullMbaff;
  RowWriter write420ToR4flFull, write420ToR4flFullMbaff;
  RowWriter write420ToV216Full, write420ToV216FullMbaff;
  // 4:4:4 blocks, by sample depth.
  RowWriter write444To2vuyFull10, write444To2vuyFull12;
  RowWriter write444To2vuyQuarter10, write444To2vuyQuarter12;
  RowWriter write444ToR408Full10, write444ToR408Full12;
  RowWriter write444ToR4flFull10, write444ToR4flFull12;
  RowWriter write444ToV216Full10, write444ToV216Full12;
  RowWriter write444ToY416Full10, write444ToY416Full12;
  RowWriter write444ToR4flQuarter;
  // The planar 16-bit picture (MbRowOutput::pixels is its PlanarPicture16),
  // by chroma format.
  RowWriter writePlanar420, writePlanar422, writePlanar444;
  // Frame finishing.
  SeamLineFilter seamLines2vuy, seamLinesV216, seamLinesR408, seamLinesY416, seamLinesR4fl;
  PackV210Rows packV210;
  W216ToB64aRows w216ToB64a;
  UpscaleChannelFilter upscaleChannel;
  Split2vuyRow upscaleSplit2vuy;
  Merge2vuyRow upscaleMerge2vuy;
  StreamFence fenceStreams;
};

// The reference members alone.
const AvciOutputKernels& AvciReferenceOutputKernels();

// The fill functions InitAvciDsp calls: the reference members, then the
// members of each vector file (x86/<Family><Tier>.cpp, compiled with its
// tier's target flags), which overwrite the slots they have.
void AvciOutputKernelsInitReference(AvciOutputKernels* kernels);
void AvciOutputKernelsInitRowWritersSse2(AvciOutputKernels* kernels);
void AvciOutputKernelsInitUpscaleSse2(AvciOutputKernels* kernels);
void AvciOutputKernelsInitPackV210Ssse3(AvciOutputKernels* kernels);
// The 'v210' packing (two groups a step) and the upscaler built again with
// VEX encoding.
void AvciOutputKernelsInitPackV210Avx2(AvciOutputKernels* kernels);
void AvciOutputKernelsInitUpscaleAvx2(AvciOutputKernels* kernels);

}  // namespace avci
