// Pass 2 slice coding: the four slice coders (frame macroblocks or macroblock
// pairs, CAVLC or CABAC), the slice header, the order and QP of the
// macroblocks, the early stop of a slice that outgrows the picture's budget,
// the macroblock layers of both entropy coders with their I_PCM fallbacks,
// and the wrapping of a finished slice into a NAL unit with emulation
// prevention.
#pragma once

#include <cstddef>
#include <cstdint>

#include "avc_encoder/intra/AvcFrameContext.h"

// Slice coders: code slice sliceIndex of the slice context's picture at its
// qp; 0 when coded, 1 when abandoned (its result reports twice the budget).
uint64_t pass2_encode_one_slice_NOMBAFF_CAVLC(avciSliceContext* slice, int8_t sliceIndex);
uint64_t pass2_encode_one_slice_MBAFF_CAVLC(avciSliceContext* slice, int8_t sliceIndex);
uint64_t pass2_encode_one_slice_NOMBAFF_CABAC(avciSliceContext* slice, int8_t sliceIndex);
uint64_t pass2_encode_one_slice_MBAFF_CABAC(avciSliceContext* slice, int8_t sliceIndex);
// The slice function of the table (result ignored), by interlaced and Class 50.
avciSliceFunction avciPass2SliceFunction(bool interlaced, bool class50);

// The slice header with the slice bit writer.
void writeAvciSliceHeader(avciSliceContext* slice, int sliceQp);

// Macroblock layers (the current macroblock of the slice context, loaded and
// reconstructed).
void writeMacroblockCavlc(avciSliceContext* slice);
int writeMacroblockLayerCavlc(avciSliceContext* slice, int fieldFlag, int chromaMode);
void writePcmMacroblockCavlc(avciSliceContext* slice);
void initAvciCabacSlice(avciSliceContext* slice, int sliceQp);
void writeMacroblockCabac(avciSliceContext* slice, int notFirst);
void writeBottomMacroblockCabac(avciSliceContext* slice);
void writePcmMacroblockCabac(avciSliceContext* slice);

// Emulation prevention: copies an RBSP behind the five bytes 00 00 00 01 65 at
// dst, inserting 0x03 where needed, writing at most capacity bytes; answers
// the NAL unit's length, or -1 when it does not fit (what was written past
// the start code is then incomplete).
int64_t avciWrapSliceNal(uint8_t* dst, size_t capacity, const uint8_t* rbsp, size_t rbspBytes);

// The largest macroblock of the CAVLC layer before the I_PCM switch, and the
// largest estimated CABAC residual.
constexpr int kAvciCavlcPcmThresholdBits = 4710;
constexpr int kAvciCabacPcmThresholdBits = 3532;
