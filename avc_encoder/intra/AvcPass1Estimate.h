// Pass 1 estimation: every macroblock is transformed, quantised and counted
// once at the sample QP of its rate class (a fixed diagonal pattern over the
// picture), with the modes detection chose, on 8-bit samples and without
// reconstruction or bitstream. The counts, summed per class and per band of
// the picture, are the bits-against-QP curve from which pass1_calc_intial_qp
// chooses the QP of pass 2; Class 50 also counts CABAC bins.
#pragma once

#include <cstdint>

#include "avc_encoder/intra/AvcFrameContext.h"

constexpr int kAvciCavlcClasses = 12;
constexpr int kAvciCabacClasses = 9;
extern const int8_t pass1_qp_map_CAVLC[kAvciCavlcClasses];
extern const int8_t pass1_qp_map_CABAC[kAvciCabacClasses];

// The slice functions, one per arrangement and entropy coder.
void pass1_encode_one_slice_NOMBAFF_CAVLC(avciSliceContext* slice, int sliceIndex);
void pass1_encode_one_slice_MBAFF_CAVLC(avciSliceContext* slice, int sliceIndex);
void pass1_encode_one_slice_NOMBAFF_CABAC(avciSliceContext* slice, int sliceIndex);
void pass1_encode_one_slice_MBAFF_CABAC(avciSliceContext* slice, int sliceIndex);
avciSliceFunction avciPass1EstimateFunction(bool interlaced, bool class50);

// The rate class of macroblock address a for each slice function's pattern.
int avciPass1Class(uint32_t address, bool interlaced, bool class50, uint32_t height);

// Predicts, transforms and quantises the current macroblock (placed and
// loaded by pass1_load_mb) at the QP of its class plus its offset; the levels
// stay in the slice context.
void pass1_quantise_mb(avciSliceContext* slice, int classQp);

// Counts of the current macroblock's levels: CAVLC bits (before the I_PCM
// limit), or CABAC bits and bins on the slice's estimating store.
int32_t pass1_cavlc_mb_bits(avciSliceContext* slice, int fieldFlag);
void pass1_cabac_mb_bits(avciSliceContext* slice, int fieldFlag, int32_t* bits, int32_t* bins);

// CAVLC length tables (H.264 9.2): coeff_token plus the trailing-ones signs
// [nC class][TrailingOnes][TotalCoeff]; total_zeros of 4x4 blocks
// [TotalCoeff][total_zeros]; the 4:2:2 chroma DC block's coeff_token, signs
// and total_zeros [TotalCoeff][TrailingOnes][total_zeros]; run_before's
// length is run_estimate_map[run_before + min(zerosLeft - 1, 6)].
extern const uint8_t (&coeff_token_and_tranlingones_lentab)[4][4][17];
extern const uint8_t (&TotalZeros_lentab)[16][16];
extern const uint8_t (&DClookup)[9][4][8];
extern const uint8_t run_estimate_map[21];
// Bits of the levels after the trailing ones of a list (level_prefix and
// level_suffix of 9.2.2.1); levels from the highest frequency down.
int32_t avciCavlcLevelBits(const int16_t* levels, int count, int totalCoeff, int trailingOnes);

// The initial quantiser of pass 2 from the statistics of the estimate, which
// it consumes (zeroes); always 3..51.
int pass1_calc_intial_qp(avciFrameContext* frame);
// The margin step: a picture without band, flat or slope flags whose upper
// eighteen bands hold less than 95 % of the bits takes the low-QP table below
// QP 12; any other picture gets 3 more; the result is limited to 0..51.
int avciInitialQpMargin(int qp, bool band, bool flat, bool slope, double upperShare);
// A macroblock's counted bits and bins after the I_PCM limits of the estimate.
void avciPass1Limit(bool class50, int32_t* bits, int32_t* bins);
// The slice bits that the estimate's curve gives a whole picture at a QP
// (read before pass1_calc_intial_qp consumes the statistics).
int64_t avciEstimatedSliceBits(const avciFrameContext* frame, int qp);
