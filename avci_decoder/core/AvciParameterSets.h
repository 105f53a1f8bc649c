// Sequence and picture parameter sets and slice headers of the restricted
// AVC-Intra form, the sets a known coded size implies, and the dequantisation
// tables built from a picture parameter set.
#pragma once

#include <cstdint>

#include "avci_decoder/core/AvciBitReader.h"

namespace avci {

struct SequenceParameterSet {
  uint8_t profile_idc = 0;
  uint8_t constraint_set3_flag = 0;
  uint8_t level_idc = 0;
  uint8_t seq_parameter_set_id = 0;
  uint8_t chroma_format_idc = 0;
  uint8_t separate_colour_plane_flag = 0;
  uint8_t bit_depth_luma_minus8 = 0;
  uint8_t bit_depth_chroma_minus8 = 0;
  uint8_t seq_scaling_matrix_present_flag = 0;
  uint32_t max_num_ref_frames = 0;
  int32_t pic_width_in_mbs_minus1 = 0;
  int32_t pic_height_in_map_units_minus1 = 0;
  uint8_t frame_mbs_only_flag = 0;
  uint8_t mb_adaptive_frame_field_flag = 0;
  uint8_t frame_cropping_flag = 0;
  uint32_t frame_crop_left_offset = 0, frame_crop_right_offset = 0;
  uint32_t frame_crop_top_offset = 0, frame_crop_bottom_offset = 0;
  // Lists in index form (column x, row y at 4x + y or 8x + y).
  uint8_t scalingList4x4[6][16] = {};  // intra Y, Cb, Cr, inter Y, Cb, Cr
  uint8_t useDefaultScalingMatrix4x4[6] = {};
  uint8_t scalingList8x8[6][64] = {};  // intra Y, inter Y, intra Cb, inter Cb, intra Cr, inter Cr
  uint8_t useDefaultScalingMatrix8x8[6] = {};
  uint8_t ChromaArrayType = 0;
  uint8_t QpBdOffsetY = 0;
  uint8_t QpBdOffsetC = 0;
};

struct PictureParameterSet {
  uint8_t seq_parameter_set_id = 0;
  uint8_t entropy_coding_mode_flag = 0;
  uint8_t num_ref_idx_l0_default_active_minus1 = 0;
  uint8_t num_ref_idx_l1_default_active_minus1 = 0;
  int8_t pic_init_qp_minus26 = 0;
  int8_t pic_init_qs_minus26 = 0;
  int8_t chroma_qp_index_offset = 0;
  uint8_t pic_scaling_matrix_present_flag = 0;
  uint8_t useDefaultScalingMatrix[12] = {};
  uint8_t scalingList4x4[6][16] = {};
  uint8_t scalingList8x8[6][64] = {};
  int8_t second_chroma_qp_index_offset = 0;
  uint8_t chroma_format_idc = 0;
};

struct SliceHeader {
  uint16_t first_mb_in_slice = 0;
  uint8_t idrPicFlag = 0;
  uint8_t field_pic_flag = 0;
  uint8_t bottom_field_flag = 0;
  uint8_t pic_order_cnt_lsb = 0;
  uint16_t idr_pic_id = 0;
  int8_t slice_qp_delta = 0;
  uint8_t disable_deblocking_filter_idc = 0;
  int32_t slice_alpha_c0_offset_div2 = 0;
  int32_t slice_beta_offset_div2 = 0;
  uint8_t colour_plane_id = 0;
};

// LevelScale tables of the three intra lists, per QP % 6, in index form.
struct DequantTables {
  int16_t levelScale4x4[3][6][16];
  int16_t levelScale8x8[3][6][64];
};

// Each answers 0 when the set is accepted and 1 at the first rule it breaks.
// The record is written field by field up to that point.
int ParseSequenceParameterSet(SequenceParameterSet& sps, BitReader& rbsp);
int ParsePictureParameterSet(PictureParameterSet& pps, BitReader& rbsp, const SequenceParameterSet& sps);
// The NAL header byte has already been read.
int ParseSliceHeader(SliceHeader& header, BitReader& rbsp, const SequenceParameterSet& sps,
                     const PictureParameterSet& pps, int nal_unit_type, int nal_ref_idc);

// 0 for the coded sizes that have AVC-Intra defaults, 2 otherwise (a generic
// set is still written).
int InitDefaultSequenceParameterSet(SequenceParameterSet& sps, int codedWidth, int codedHeight,
                                    bool interlaced);
void InitDefaultPictureParameterSet(PictureParameterSet& pps, int codedWidth, int codedHeight,
                                    const SequenceParameterSet& sps);

void BuildDequantTables(DequantTables& tables, const PictureParameterSet& pps);

// QPC of Table 8-15 for qPI (any value; below 30 it is qPI).
int ChromaQpFromIndex(int qPI);

// normAdjust of the 4x4 and 8x8 dequantisation, by QP % 6 and coefficient index.
int NormAdjust4x4(int m, int index);
int NormAdjust8x8(int m, int index);

}  // namespace avci
