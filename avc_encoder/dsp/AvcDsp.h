// The AVC encoder's kernel table: one slot per kernel, filled once per encoder
// instance by avcDspInit from a CPU-flags mask (the bits of sys::, usually
// sys::cpuFlags()). The plain C++ reference members fill every slot first;
// each vector tier that both the mask and the processor allow then overwrites
// the slots it has a member for. A vector member writes exactly the bytes of
// its reference member; mask 0 gives the reference members only.
#pragma once

#include <cstdint>

#include "avc_encoder/dsp/AvcIntraTypes.h"

// Pass 1 luma: cost of a mode against the block's source coefficients (index 11
// ignores the record), and the 8-bit prediction (8 rows at a pitch of 16 bytes).
using AvcLumaCostKernel = int32_t (*)(const avciLumaWalshBlock* source, const avciEdge6Record* edge);
using AvcLumaPredict8Kernel = void (*)(uint8_t* dst, const avciSampleEdge* edge);
// Pass 1 luma: the costs of count mode indices (costs[i] of modes[i], each the
// lumaCost of its mode) against one block, the way the mode decision asks.
using AvcLumaCostsKernel = void (*)(const avciLumaWalshBlock* source, const avciEdge6Record* edge,
                                    const uint8_t* modes, int count, int32_t* costs);
// Pass 1 chroma: cost of a mode for both components (index 6 ignores the
// edges), and the 8-bit prediction of Cb then Cr, 8 bytes a row.
using AvcChromaCostKernel = int32_t (*)(const avciChromaWalshBlocks* source, const avciChromaEdge* cb,
                                        const avciChromaEdge* cr);
using AvcChromaPredict8Kernel = void (*)(uint8_t* dst, const avciChromaEdge* cb, const avciChromaEdge* cr);
// Pass 2 predictors: 10-bit luma 8x8 at a pitch of 32 samples; chroma Cb then
// Cr, 8 samples a row.
using AvcLumaPredict16Kernel = void (*)(uint16_t* dst, const avciSampleEdge* edge);
using AvcChromaPredict16Kernel = void (*)(uint16_t* dst, const avciChromaEdge16* cb,
                                          const avciChromaEdge16* cr);

// Source transforms of pass 1: the Walsh block of one 8x8 luma block (8-bit
// source at a pitch of 32 bytes, reduced to 6 bits), and the halved Walsh
// blocks of both chroma components (8-bit, 8 bytes a row, Cb rows then Cr).
using AvcLumaWalshKernel = void (*)(avciLumaWalshBlock* out, const uint8_t* src);
// The same for two blocks side by side: out[0] of the block at src, out[1] of
// the block at src + 8.
using AvcLumaWalshPairKernel = void (*)(avciLumaWalshBlock out[2], const uint8_t* src);
using AvcChromaWalshKernel = void (*)(avciChromaWalshBlocks* out, const uint8_t* src);

// Transform and quantisation. Tables are rows of the format's quantisation
// sets (multipliers then dequantisation factors) and of the rounding offsets.
using AvcPass2Luma8x8Kernel = int (*)(int32_t* work, const uint16_t* src, const uint16_t* pred,
                                      int16_t* levels, int q6, const uint32_t* table8x8,
                                      const uint32_t* offsets);
using AvcPass2AddIdct8x8Kernel = void (*)(uint16_t* pred, const int32_t* work);
using AvcPass2Sub4x4Kernel = void (*)(int32_t* work, const uint16_t* src, const uint16_t* pred, int32_t* dc,
                                      int is422);
using AvcPass2ChromaDcKernel = void (*)(int32_t* dc, int16_t* dcLevels, int q6, uint32_t M, uint32_t D,
                                        uint32_t offset);
using AvcPass2Quant4x4Kernel = void (*)(int32_t* work, int16_t* levels, int q6, const uint32_t* table4x4,
                                        const uint32_t* offsets, int is422);
using AvcPass2AddIdct4x4Kernel = void (*)(uint16_t* pred, const int32_t* work, const int32_t* dc, int is422);
using AvcPass1Sub8x8Kernel = void (*)(int16_t* coeffs, const uint8_t* src, const uint8_t* pred);
using AvcPass1Quant8x8Kernel = void (*)(int16_t* coeffs, int q6, const uint32_t* table8x8,
                                        const uint32_t* offsets);
using AvcPass1Sub4x4QuantKernel = void (*)(int16_t* levels, const uint8_t* src, const uint8_t* pred,
                                           int16_t* dc, int q6, const uint32_t* table4x4,
                                           const uint32_t* offsets, int is422);
using AvcPass1ChromaDcKernel = void (*)(int16_t* dc, int q6, uint32_t M, uint32_t offset);

// Bulk memory in 16-byte units (negative counts do nothing).
using AvcCopyKernel = void (*)(void* dst, const void* src, int32_t bytes);
using AvcFillKernel = void (*)(void* dst, int32_t bytes);
using AvcFillUnitsKernel = int32_t (*)(void* dst, int32_t bytes);

// 4:2:2 to 4:2:0 chroma conversions of the Class 50 formats: band jobs of the
// frame driver, called with a worker's slice context, the item index, the item
// count and the full-width flag. The driver hands them to the frame context
// (avciChromaConversions); they are not slots of this table, the kernels they
// run are.
struct avciSliceContext;
using AvcChromaConversionKernel = void (*)(avciSliceContext* slice, int item, int count, int fullWidth);

// Source conversion of one picture line into 16-bit planes, every value
// clipped to 4..1019: v210 (16 bytes per six pixels), planar 8-bit and 8-bit
// UYVY (8-bit v stored as 4v).
using AvcV210LineKernel = void (*)(uint16_t* y, uint16_t* cb, uint16_t* cr, const uint8_t* src,
                                   int32_t width);
using AvcPlanar8LineKernel = void (*)(uint16_t* y, uint16_t* cb, uint16_t* cr, const uint8_t* srcY,
                                      const uint8_t* srcCb, const uint8_t* srcCr, int32_t width);
// The Class 50 3:4 horizontal reduction of one line of inWidth samples (a
// multiple of 4): luma, or chroma taken relative to 512.
using AvcHFilterKernel = void (*)(uint16_t* dst, const uint16_t* src, int32_t inWidth);
// 4:2:2 to 4:2:0 over eight columns of a chroma plane, the whole height (1080
// lines as two fields, or 720): the recovery answers 1 when every check passed
// and stops at the first that fails; the filter always writes every line.
using AvcChromaRecoverKernel = int32_t (*)(uint16_t* dst, int32_t dstStride, const uint16_t* src,
                                           int32_t srcStride);
using AvcChromaFilterKernel = void (*)(uint16_t* dst, int32_t dstStride, const uint16_t* src,
                                       int32_t srcStride);

struct AvcDsp {
  // Pass 1 luma, indexed by the luma mode index.
  AvcLumaCostKernel lumaCost[kAvciLumaModes];
  AvcLumaCostsKernel lumaCosts;
  AvcLumaPredict8Kernel lumaPredict8[kAvciLumaModes];
  AvcLumaWalshKernel lumaWalsh8x8;
  AvcLumaWalshPairKernel lumaWalshPair;
  // Pass 1 chroma, indexed by the chroma mode index, per chroma format.
  AvcChromaCostKernel chromaCost420[kAvciChromaModes];
  AvcChromaCostKernel chromaCost422[kAvciChromaModes];
  AvcChromaPredict8Kernel chromaPredict8_420[kAvciChromaModes];
  AvcChromaPredict8Kernel chromaPredict8_422[kAvciChromaModes];
  AvcChromaWalshKernel chromaWalsh420;
  AvcChromaWalshKernel chromaWalsh422;
  // Pass 2 predictors.
  AvcLumaPredict16Kernel lumaPredict16[kAvciLumaModes];
  AvcChromaPredict16Kernel chromaPredict16_420[kAvciChromaModes];
  AvcChromaPredict16Kernel chromaPredict16_422[kAvciChromaModes];
  // Transform and quantisation, pass 2.
  AvcPass2Luma8x8Kernel pass2_sub_dct_quant_and_dequant_8x8;
  AvcPass2AddIdct8x8Kernel pass2_add8x8_idct;
  AvcPass2Sub4x4Kernel pass2_sub4x4_dct;
  AvcPass2ChromaDcKernel pass2_DCTransAndQuant420;
  AvcPass2ChromaDcKernel pass2_DCTransAndQuant422;
  AvcPass2Quant4x4Kernel pass2_quant_and_dequant_4x4;
  AvcPass2AddIdct4x4Kernel pass2_add4x4_idct;
  // Transform and quantisation, pass 1.
  AvcPass1Sub8x8Kernel pass1_sub8x8_dct;
  AvcPass1Quant8x8Kernel pass1_quant_8x8;
  AvcPass1Sub4x4QuantKernel pass1_sub4x4_dct_and_quant;
  AvcPass1ChromaDcKernel pass1_DCTransAndQuant420;
  AvcPass1ChromaDcKernel pass1_DCTransAndQuant422;
  // Bulk copy and fill.
  AvcCopyKernel FAST_MEMCPY_ALIGN;
  AvcCopyKernel FAST_MEMCPY_NOALIGN;
  AvcFillKernel FAST_MEMSET0_ALIGN;
  AvcFillKernel FAST_MEMSET0_NOALIGN;
  AvcFillUnitsKernel FAST_MEMSET_FF;
  // Source conversion and the Class 50 filters.
  AvcV210LineKernel convertV210Line;
  AvcPlanar8LineKernel convertPlanar8Line;
  AvcV210LineKernel convertUyvy8Line;
  AvcHFilterKernel hfilterLuma;
  AvcHFilterKernel hfilterChroma;
  AvcChromaRecoverKernel recover1080;
  AvcChromaRecoverKernel recover720;
  AvcChromaFilterKernel filter1080;
  AvcChromaFilterKernel filter720;
};

// Fills every slot: reference members, then the vector members of the tiers
// that both the mask and the processor allow.
void avcDspInit(AvcDsp* dsp, uint32_t cpuFlags);
