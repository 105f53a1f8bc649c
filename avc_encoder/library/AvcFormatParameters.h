// The AVC-Intra format parameters: for each of the 52 format codes the coded
// raster, slice layout, fixed coded frame size, slice budget, identification
// bytes, timecode rates and the quantisation tables made from the family's
// scaling lists. One parameter function per family fills the record for the
// format code stored in it.
#pragma once

#include <cstdint>

#include "avc_encoder/common/AvcEncodingParameters.h"

// Each fills every field of its family for the record's formatCode and answers
// 0; a null record answers 1 and a code of another family 10, both changing
// nothing.
int set_enc_info_C50_1080_5994i_50i(avciEncodingParameters* p);
int set_enc_info_C50_1080_2997p_25p(avciEncodingParameters* p);
int set_enc_info_C50_720_5994p_50p(avciEncodingParameters* p);
int set_enc_info_C100_C200_1080_5994i_50i(avciEncodingParameters* p);
int set_enc_info_C100_C200_1080_2997p_25p(avciEncodingParameters* p);
int set_enc_info_C100_C200_720_5994p_50p(avciEncodingParameters* p);
int set_enc_info_C100_QFHD(avciEncodingParameters* p);
int set_enc_info_C100_4k(avciEncodingParameters* p);

using avciParameterFunction = int (*)(avciEncodingParameters*);

// The parameter function of a format code, or null for a code that names no
// AVC-Intra format.
avciParameterFunction avciParameterFunctionFor(uint32_t formatCode);

// The AVC-Intra families, as the parameter sets and scaling lists tell them apart.
enum class AvciFamily { C50i, C50p, C50_720, Ci, Cp, C720, QFHD, K4 };
bool avciFamilyOf(uint32_t formatCode, AvciFamily* family);

// The scaling lists of a family in transmission (zig-zag) order: the 4x4
// chroma intra list, the 8x8 luma intra list, and the 4x4 luma intra list that
// only the QFHD and 4K picture parameter sets carry (null for the others).
struct AvciScalingLists {
  const uint8_t* chroma4x4;
  const uint8_t* luma8x8;
  const uint8_t* luma4x4;
};
AvciScalingLists avciScalingListsOf(AvciFamily family);
