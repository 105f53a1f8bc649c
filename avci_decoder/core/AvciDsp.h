// The AVC-Intra decoder's kernel table: inverse transforms, residual adds,
// intra predictors, and the output kernels (row writers, frame finishing,
// upscaler filter). Filled once per decoder by InitAvciDsp from a CPU-flags
// mask (sys::kCpuFlag* bits of platform/system): the plain C++ reference
// members first, then each vector tier that the mask and the processor allow
// overwrites the slots it has. Mask 0 gives the reference members only, which
// write the same bytes as every vector member.
#pragma once

#include <cstddef>
#include <cstdint>

#include "avci_decoder/core/AvciNalUnits.h"
#include "avci_decoder/output/AvciOutputKernels.h"

namespace avci {

struct ChromaDcScale;

// Luma (and 4:4:4 plane) predictors: flags (bit 0 left, 1 top, 2 top-right,
// 3 top-left), the top array (top-left corner at element -1, top, then
// top-right), the left array (corner at element -1, then top to bottom), the
// output block, its row stride in bytes, the bit depth.
using LumaPredictor = void (*)(unsigned flags, const uint16_t* top, const uint16_t* left, uint16_t* out,
                               ptrdiff_t strideBytes, int bitDepth);
// Chroma predictors of 4:2:0 and 4:2:2: Cb and Cr interleaved sample by
// sample (top: 8 pairs, corner pair before it; left: 8 or 16 pairs, corner pair
// before it); is422 selects 16 rows instead of 8.
using ChromaPredictor = void (*)(const uint16_t* top, const uint16_t* left, uint16_t* out,
                                 ptrdiff_t strideBytes, int is422, unsigned flags, int bitDepth);

// Chroma DC level k of 4:2:2 to its place (2 x row + column) in the 2x4 array.
inline constexpr uint8_t kChromaDc422Scan[8] = {0, 2, 1, 4, 6, 3, 5, 7};
inline void PlaceChromaDc422(const int32_t* levels, int32_t* dc) {
  for (int k = 0; k < 8; ++k) dc[kChromaDc422Scan[k]] = levels[k];
}

struct AvciDsp {
  // Transforms in place: coefficients transposed in, residual row-major out.
  void (*inverseTransform4x4)(int32_t* block);
  void (*inverseTransform8x8)(int32_t* block);
  void (*inverseTransformDcOnly)(int32_t dc, int32_t* block);
  void (*inverseLumaDcTransform)(int32_t* dc);
  void (*inverseChromaDcTransform2x2)(int32_t* dc);
  void (*inverseChromaDcTransform2x4)(int32_t* dc);
  // The chroma DC levels of both 4:2:2 components, 8 each in parse order (Cb
  // levels[0-7], Cr levels[8-15]): each component's placed in the 2x4 array
  // (kChromaDc422Scan), transformed as above, and each value scaled by its
  // component's scales[c] to (f x scale + round) >> down, kept within +-2^21,
  // into out + 8c (the array's order, 2 x row + column).
  void (*scaleChromaDc2x4Pair)(const int32_t* levels, int32_t* out, const ChromaDcScale* scales);
  // Residual adds: sample = Clip1(pred + sat16(residual)), n x n, strides in samples.
  void (*addResidual4x4)(uint16_t* samples, ptrdiff_t stride, const int32_t* residual, int bitDepth);
  void (*addResidual8x8)(uint16_t* samples, ptrdiff_t stride, const int32_t* residual, int bitDepth);
  // A block's transform and residual add in one (the transform above, then the
  // add of its size): the coefficients, transposed, are left as they were.
  void (*inverseTransformAdd4x4)(uint16_t* samples, ptrdiff_t stride, const int32_t* coefficients,
                                 int bitDepth);
  void (*inverseTransformAdd8x8)(uint16_t* samples, ptrdiff_t stride, const int32_t* coefficients,
                                 int bitDepth);
  // The chroma residual add of 4:2:0 and 4:2:2: Cb and Cr interleaved pair by
  // pair, 8 pairs a row of 16 samples, `rows` 8 or 16; each component's
  // residual as 4x4 blocks (row-major), two a block row.
  void (*addResidualChroma)(uint16_t* samples, const int32_t* cb, const int32_t* cr, int rows, int bitDepth);
  // The chroma blocks of a macroblock of 4:2:0 or 4:2:2 (`rows` 8 or 16,
  // rows / 2 blocks a component, raster order, two a block row): block k of
  // each component (coefficients transposed at cb + 16 k and cr + 16 k, left
  // as they were) through the 4x4 transform and added to its 4 rows of 4
  // pairs, the first at samples + 64 (k >> 1) + 8 (k & 1) (rows 16 samples
  // apart). Entry 0 of each block is taken as its DC value (Cb's dc[k], Cr's
  // dc[8 + k]), whatever the block holds there; a block whose bit k of acCb
  // (acCr) is clear is its DC value alone, its other entries taken as 0
  // whatever they hold. Bits from rows / 2 on are not read.
  void (*inverseTransformAddChroma)(uint16_t* samples, const int32_t* cb, const int32_t* cr,
                                    const int32_t* dc, unsigned acCb, unsigned acCr, int rows, int bitDepth);
  // The same add when no block has AC coefficients: block k of a component
  // adds (dc + 32) >> 6 of its DC value (Cb's dc[k], Cr's dc[8 + k]; blocks
  // in raster order, two a block row).
  void (*addResidualChromaDc)(uint16_t* samples, const int32_t* dc, int rows, int bitDepth);
  // The 8x8 reference filter: unfiltered top (16, corner at -1) and left (8,
  // corner at -1) into filtered arrays of the same shape.
  void (*filterReference8x8)(unsigned flags, const uint16_t* top, const uint16_t* left, uint16_t* topOut,
                             uint16_t* leftOut, int bitDepth);
  LumaPredictor intra4x4[9];
  LumaPredictor intra8x8[9];
  // The 8x8 predictors from the unfiltered arrays (those filterReference8x8
  // takes): each filters them as filterReference8x8 does and predicts from
  // the result as intra8x8 does, with the same flags.
  LumaPredictor intra8x8Unfiltered[9];
  LumaPredictor intra16x16[4];
  ChromaPredictor intraChroma[4];
  // The NAL scan's search for zero pairs (AvciNalUnits.h).
  ZeroPairSearch findZeroPair;
  // The kernels that write the decoded picture (avci_decoder/output).
  AvciOutputKernels output;
};

// Fills every slot: reference members, then the vector tiers in
// cpuFlags & sys::machineCpuFlags().
void InitAvciDsp(AvciDsp* dsp, uint32_t cpuFlags);

// The reference members alone (the table InitAvciDsp starts from).
const AvciDsp& AvciReferenceDsp();

}  // namespace avci
