/*
 * Reads the sequence and picture parameter sets and slice headers of an intra-only H.264 stream,
 * and can fill both sets from a picture size instead. Data fixes the order: the picture set takes
 * its chroma format, QP range and fall-back scaling lists from the sequence set, and the slice
 * header relies on both. The parsers return 0 on success and 1 at the first refused value, which
 * leaves the structure partly written. BuildDequantTables then needs the picture set alone,
 * because its lists are filled whether or not the stream sends them.
 */
#include "avci_decoder/core/AvciParameterSets.h"

#include <cstring>

#include "avci_decoder/core/AvciScans.h"

namespace avci {

namespace {

// Class lists of the default sets: row y (vertical frequency), x across.
constexpr uint8_t kClassA[4][4] = {{16, 22, 28, 40}, {22, 28, 40, 44}, {28, 40, 44, 48}, {40, 44, 48, 60}};
constexpr uint8_t kClassB[4][4] = {{16, 21, 27, 34}, {21, 27, 34, 41}, {27, 34, 41, 46}, {34, 41, 46, 54}};
constexpr uint8_t kClassC[4][4] = {{16, 20, 26, 32}, {20, 26, 32, 38}, {26, 32, 38, 44}, {32, 38, 44, 50}};
// One value per diagonal x + y, 0 to 14, which Diagonal8 spreads over the 8x8 list.
constexpr uint8_t kClassPDiagonal[15] = {16, 18, 19, 21, 24, 27, 30, 33, 78, 81, 84, 87, 90, 93, 96};
constexpr uint8_t kClassSDiagonal[15] = {16, 18, 19, 20, 22, 23, 24, 26, 32, 36, 42, 59, 63, 68, 72};
constexpr uint8_t kClassQ[8][8] = {{16, 18, 19, 21, 27, 33, 81, 87}, {18, 19, 21, 24, 30, 33, 81, 87},
                                   {19, 21, 24, 27, 30, 78, 84, 90}, {21, 24, 27, 30, 33, 78, 84, 90},
                                   {24, 27, 30, 33, 78, 81, 84, 90}, {24, 27, 30, 33, 78, 81, 84, 93},
                                   {27, 30, 33, 78, 78, 81, 87, 93}, {30, 33, 33, 78, 81, 84, 87, 96}};
constexpr uint8_t kClassR[8][8] = {{16, 18, 19, 21, 22, 24, 26, 32}, {18, 19, 19, 21, 22, 24, 26, 32},
                                   {19, 19, 21, 22, 22, 24, 26, 32}, {21, 21, 22, 22, 23, 24, 26, 34},
                                   {22, 22, 22, 23, 24, 25, 26, 34}, {24, 24, 24, 24, 25, 26, 34, 36},
                                   {26, 26, 26, 26, 26, 34, 36, 38}, {32, 32, 32, 34, 34, 36, 38, 42}};
constexpr uint8_t kClassT[8][8] = {{16, 19, 20, 23, 24, 26, 32, 42}, {18, 19, 22, 24, 26, 32, 36, 42},
                                   {18, 20, 23, 24, 26, 32, 36, 63}, {19, 20, 23, 26, 32, 36, 42, 63},
                                   {20, 22, 24, 26, 32, 36, 59, 63}, {22, 23, 24, 26, 32, 36, 59, 68},
                                   {22, 23, 24, 26, 32, 42, 59, 68}, {22, 23, 24, 26, 36, 42, 59, 72}};

void Matrix4(uint8_t* out, const uint8_t (&m)[4][4]) {
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) out[4 * x + y] = m[y][x];
}
// List order runs down the columns, as in Matrix4. This matters for kClassT, which is not
// symmetric: 19 at x = 1, y = 0 goes to index 8 and 18 at x = 0, y = 1 to index 1.
void Matrix8(uint8_t* out, const uint8_t (&m)[8][8]) {
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) out[8 * x + y] = m[y][x];
}
void Diagonal8(uint8_t* out, const uint8_t (&d)[15]) {
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) out[8 * x + y] = d[x + y];
}

// scaling_list(): values go to the index their zig-zag position names; a first
// value of 0 selects the default list.
void ParseScalingList(BitReader& r, uint8_t* list, int size, const uint8_t* scan, const uint8_t* defaultList,
                      uint8_t& useDefault) {
  int lastScale = 8, nextScale = 8;
  useDefault = 0;
  for (int j = 0; j < size; ++j) {
    if (nextScale != 0) {
      const int32_t delta = ReadSe(r);
      // The sum is formed in 64 bits, so no delta can overflow it, and wraps modulo 256; 256 *
      // 1024 is a multiple of 256 and leaves the result unchanged. Starting from 8, a delta of 8
      // gives 16 and a delta of -8 gives 0.
      nextScale = int((int64_t(lastScale) + delta + 256 * 1024) & 255);
      if (j == 0 && nextScale == 0) {
        useDefault = 1;
        // The default list is already in storage order, so it is copied without the scan.
        std::memcpy(list, defaultList, size_t(size));
        return;
      }
    }
    // Once nextScale is 0, no more deltas are read and the last value fills the rest: deltas 8 and
    // -16 give a list of sixteens. A stored value is therefore 1 to 255.
    const int value = nextScale == 0 ? lastScale : nextScale;
    list[scan[j]] = uint8_t(value);
    lastScale = value;
  }
}

// Six 4x4 lists, then `count8x8` 8x8 lists. A list not sent takes the defaults
// (fall-back rule A) or, with `fallbackB`, that set's list, for lists 0 and 3
// (8x8: 0 and 1); the others copy the list of the same kind before them.
void ParseScalingMatrix(BitReader& r, uint8_t (&l4)[6][16], uint8_t* useDefault4, uint8_t (&l8)[6][64],
                        uint8_t* useDefault8, int count8x8, const SequenceParameterSet* fallbackB) {
  for (int i = 0; i < 6; ++i) {
    const uint8_t* def = i < 3 ? kDefault4x4Intra.data() : kDefault4x4Inter.data();
    if (ReadBits(r, 1)) {
      ParseScalingList(r, l4[i], 16, kZigZag4x4.data(), def, useDefault4[i]);
    } else if (i == 0 || i == 3) {
      std::memcpy(l4[i], fallbackB ? fallbackB->scalingList4x4[i] : def, 16);
      useDefault4[i] = fallbackB ? fallbackB->useDefaultScalingMatrix4x4[i] : 1;
    } else {
      // List i - 1 is complete by now, whether it was sent, defaulted or itself copied, so the
      // lists must be handled in ascending order.
      std::memcpy(l4[i], l4[i - 1], 16);
      useDefault4[i] = useDefault4[i - 1];
    }
  }
  for (int i = 0; i < 6; ++i) {
    const uint8_t* def = (i & 1) ? kDefault8x8Inter.data() : kDefault8x8Intra.data();
    // The count is tested first, so no presence bit is consumed for lists the stream does not
    // carry. With a count of 2, lists 2 to 5 are still filled, as copies of 0 and 1.
    if (i < count8x8 && ReadBits(r, 1)) {
      ParseScalingList(r, l8[i], 64, kZigZag8x8.data(), def, useDefault8[i]);
    } else if (i < 2) {
      std::memcpy(l8[i], fallbackB ? fallbackB->scalingList8x8[i] : def, 64);
      useDefault8[i] = fallbackB ? fallbackB->useDefaultScalingMatrix8x8[i] : 1;
    } else {
      std::memcpy(l8[i], l8[i - 2], 64);
      useDefault8[i] = useDefault8[i - 2];
    }
  }
}

bool Flag(BitReader& r) { return ReadBits(r, 1) != 0; }

bool OneOf(uint32_t v, std::initializer_list<uint32_t> values) {
  for (uint32_t x : values)
    if (v == x) return true;
  return false;
}

constexpr int kNormAdjust4x4[6][3] = {{10, 16, 13}, {11, 18, 14}, {13, 20, 16},
                                      {14, 23, 18}, {16, 25, 20}, {18, 29, 23}};
constexpr int kNormAdjust8x8[6][6] = {{20, 18, 32, 19, 25, 24}, {22, 19, 35, 21, 28, 26},
                                      {26, 23, 42, 24, 33, 31}, {28, 25, 45, 26, 35, 33},
                                      {32, 28, 51, 30, 40, 38}, {36, 32, 58, 34, 46, 43}};

}  // namespace

// index must be 0 to 15 and m 0 to 5. Row and column are treated alike, so the result also holds
// for a list stored by columns. For m = 0, index 5 (1, 1) gives 16 and index 1 (0, 1) gives 13.
int NormAdjust4x4(int m, int index) {
  const int i = index >> 2, j = index & 3;
  if ((i & 1) == 0 && (j & 1) == 0) return kNormAdjust4x4[m][0];
  if ((i & 1) == 1 && (j & 1) == 1) return kNormAdjust4x4[m][1];
  return kNormAdjust4x4[m][2];
}

int NormAdjust8x8(int m, int index) {
  const int i = index >> 3, j = index & 7;
  if (i % 4 == 0 && j % 4 == 0) return kNormAdjust8x8[m][0];
  if (i % 2 == 1 && j % 2 == 1) return kNormAdjust8x8[m][1];
  if (i % 4 == 2 && j % 4 == 2) return kNormAdjust8x8[m][2];
  if ((i % 4 == 0 && j % 2 == 1) || (i % 2 == 1 && j % 4 == 0)) return kNormAdjust8x8[m][3];
  if ((i % 4 == 0 && j % 4 == 2) || (i % 4 == 2 && j % 4 == 0)) return kNormAdjust8x8[m][4];
  return kNormAdjust8x8[m][5];
}

int ChromaQpFromIndex(int qPI) {
  static constexpr int kTable[22] = {29, 30, 31, 32, 32, 33, 34, 34, 35, 35, 36,
                                     36, 37, 37, 37, 38, 38, 38, 39, 39, 39, 39};
  // Values below 30, negative ones included, pass through; the table covers 30 to 51, so 30 gives
  // 29, 40 gives 36 and anything above 51 gives 39.
  if (qPI < 30) return qPI;
  return kTable[(qPI > 51 ? 51 : qPI) - 30];
}

int ParseSequenceParameterSet(SequenceParameterSet& sps, BitReader& r) {
  sps.max_num_ref_frames = 0;
  sps.profile_idc = uint8_t(ReadBits(r, 8));
  if (!OneOf(sps.profile_idc, {44, 110, 122, 244})) return 1;
  if (ReadBits(r, 3) != 0) return 1;  // constraint_set0/1/2_flag
  sps.constraint_set3_flag = uint8_t(ReadBits(r, 1));
  if (ReadBits(r, 4) != 0) return 1;  // constraint_set4/5_flag, reserved_zero_2bits
  sps.level_idc = uint8_t(ReadBits(r, 8));
  sps.separate_colour_plane_flag = 0;
  const uint32_t id = ReadUe(r);
  if (id > 3) return 1;
  sps.seq_parameter_set_id = uint8_t(id);
  sps.bit_depth_luma_minus8 = sps.bit_depth_chroma_minus8 = 0;
  sps.QpBdOffsetY = sps.QpBdOffsetC = 0;
  const uint32_t chroma = ReadUe(r);
  if (chroma == 3) {
    // separate_colour_plane_flag is sent for 4:4:4 alone and must be 0, so the field keeps the 0
    // set above and ChromaArrayType can equal chroma_format_idc.
    if (ReadBits(r, 1) != 0) return 1;
  } else if (chroma != 1 && chroma != 2) {
    return 1;
  }
  sps.chroma_format_idc = uint8_t(chroma);
  const uint32_t depthY = ReadUe(r);
  if (!OneOf(depthY, {0, 2, 4})) return 1;
  sps.bit_depth_luma_minus8 = uint8_t(depthY);
  // Six QP steps per extra bit: 10-bit samples (depthY = 2) give an offset of 12, which widens the
  // QP range checked in the other two parsers.
  sps.QpBdOffsetY = uint8_t(6 * depthY);
  const uint32_t depthC = ReadUe(r);
  if (!OneOf(depthC, {0, 2, 4})) return 1;
  sps.bit_depth_chroma_minus8 = uint8_t(depthC);
  sps.QpBdOffsetC = uint8_t(6 * depthC);
  if (ReadBits(r, 1) != 0) return 1;  // qpprime_y_zero_transform_bypass_flag
  sps.seq_scaling_matrix_present_flag = uint8_t(ReadBits(r, 1));
  if (sps.seq_scaling_matrix_present_flag) {
    ParseScalingMatrix(r, sps.scalingList4x4, sps.useDefaultScalingMatrix4x4, sps.scalingList8x8,
                       sps.useDefaultScalingMatrix8x8, chroma == 3 ? 6 : 2, nullptr);
  } else {
    std::memset(sps.scalingList4x4, 16, sizeof sps.scalingList4x4);
    std::memset(sps.scalingList8x8, 16, sizeof sps.scalingList8x8);
    std::memset(sps.useDefaultScalingMatrix4x4, 0, sizeof sps.useDefaultScalingMatrix4x4);
    std::memset(sps.useDefaultScalingMatrix8x8, 0, sizeof sps.useDefaultScalingMatrix8x8);
  }
  // Zero here and in log2_max_pic_order_cnt_lsb_minus4 fixes frame_num and pic_order_cnt_lsb at 4
  // bits, the width ParseSliceHeader reads without consulting this set. pic_order_cnt_type 0 is
  // what puts the latter in the slice header.
  if (ReadUe(r) != 0) return 1;  // log2_max_frame_num_minus4
  if (ReadUe(r) != 0) return 1;  // pic_order_cnt_type
  if (ReadUe(r) != 0) return 1;  // log2_max_pic_order_cnt_lsb_minus4
  sps.max_num_ref_frames = ReadUe(r);
  if (ReadBits(r, 1) != 0) return 1;  // gaps_in_frame_num_value_allowed_flag
  const uint32_t width = ReadUe(r);
  sps.pic_width_in_mbs_minus1 = int32_t(width > 65535 ? 65535 : width);
  if (!OneOf(width, {59, 79, 89, 119, 127, 239, 255})) return 1;
  const uint32_t height = ReadUe(r);
  sps.pic_height_in_map_units_minus1 = int32_t(height > 65535 ? 65535 : height);
  // Map units less one. A unit is 16 lines when frame_mbs_only_flag is 1 and 32 otherwise, so 67
  // in the first case and 33 in the second both mean 1088 lines.
  if (!OneOf(height, {33, 44, 67, 134})) return 1;
  sps.frame_mbs_only_flag = uint8_t(ReadBits(r, 1));
  sps.mb_adaptive_frame_field_flag = sps.frame_mbs_only_flag ? 0 : uint8_t(ReadBits(r, 1));
  if (ReadBits(r, 1) != 1) return 1;  // direct_8x8_inference_flag
  sps.frame_cropping_flag = uint8_t(ReadBits(r, 1));
  if (sps.frame_cropping_flag) {
    sps.frame_crop_left_offset = ReadUe(r);
    sps.frame_crop_right_offset = ReadUe(r);
    sps.frame_crop_top_offset = ReadUe(r);
    sps.frame_crop_bottom_offset = ReadUe(r);
  } else {
    sps.frame_crop_left_offset = sps.frame_crop_right_offset = 0;
    sps.frame_crop_top_offset = sps.frame_crop_bottom_offset = 0;
  }
  if (ReadBits(r, 1) != 1) return 1;  // vui_parameters_present_flag; the VUI is not read
  sps.ChromaArrayType = sps.chroma_format_idc;
  return 0;
}

int ParsePictureParameterSet(PictureParameterSet& pps, BitReader& r, const SequenceParameterSet& sps) {
  pps.second_chroma_qp_index_offset = 0;
  pps.chroma_qp_index_offset = 0;
  pps.chroma_format_idc = sps.chroma_format_idc;
  if (ReadUe(r) != 0) return 1;  // pic_parameter_set_id
  const uint32_t spsId = ReadUe(r);
  pps.seq_parameter_set_id = uint8_t(spsId > 255 ? 255 : spsId);
  if (spsId > 3) return 1;
  pps.entropy_coding_mode_flag = uint8_t(ReadBits(r, 1));
  // With this flag 0, no delta_pic_order_cnt_bottom follows pic_order_cnt_lsb in the slice header;
  // likewise redundant_pic_cnt_present_flag below must be 0 for redundant_pic_cnt to be absent
  // there.
  if (ReadBits(r, 1) != 0) return 1;  // bottom_field_pic_order_in_frame_present_flag
  if (ReadUe(r) != 0) return 1;       // num_slice_groups_minus1
  const uint32_t l0 = ReadUe(r);
  pps.num_ref_idx_l0_default_active_minus1 = uint8_t(l0 > 255 ? 255 : l0);
  if (l0 >= 32) return 1;
  const uint32_t l1 = ReadUe(r);
  pps.num_ref_idx_l1_default_active_minus1 = uint8_t(l1 > 255 ? 255 : l1);
  if (l1 >= 32) return 1;
  if (ReadBits(r, 1) != 0) return 1;  // weighted_pred_flag
  if (ReadBits(r, 2) != 0) return 1;  // weighted_bipred_idc
  // Separate initialisers of one declaration run left to right, so the three values are read in
  // stream order.
  const int32_t qp = ReadSe(r), qs = ReadSe(r), cqp = ReadSe(r);
  // The initial luma QP, 26 + qp, must lie between -QpBdOffsetY and 51: with 10-bit luma, qp may
  // be -38 to 25. All three values then fit int8_t.
  if (qp < -(26 + int(sps.QpBdOffsetY)) || qp > 25 || qs < -26 || qs > 25 || cqp < -12 || cqp > 12) return 1;
  pps.pic_init_qp_minus26 = int8_t(qp);
  pps.pic_init_qs_minus26 = int8_t(qs);
  pps.chroma_qp_index_offset = int8_t(cqp);
  // Required to be 1, since ParseSliceHeader reads the deblocking fields without testing for it.
  if (ReadBits(r, 1) != 1) return 1;  // deblocking_filter_control_present_flag
  if (ReadBits(r, 1) != 0) return 1;  // constrained_intra_pred_flag
  if (ReadBits(r, 1) != 0) return 1;  // redundant_pic_cnt_present_flag
  pps.pic_scaling_matrix_present_flag = 0;
  std::memset(pps.useDefaultScalingMatrix, 0, sizeof pps.useDefaultScalingMatrix);
  if (ReadBits(r, 1) != 1) return 1;  // transform_8x8_mode_flag
  pps.pic_scaling_matrix_present_flag = uint8_t(ReadBits(r, 1));
  const int count8x8 = sps.chroma_format_idc == 3 ? 6 : 2;
  if (pps.pic_scaling_matrix_present_flag) {
    uint8_t use4[6], use8[6];
    // Only a sequence set that sent its own matrix serves as fall-back (rule B); after a flat one,
    // lists not sent take the defaults (rule A).
    ParseScalingMatrix(r, pps.scalingList4x4, use4, pps.scalingList8x8, use8, count8x8,
                       sps.seq_scaling_matrix_present_flag ? &sps : nullptr);
    std::memcpy(pps.useDefaultScalingMatrix, use4, 6);
    std::memcpy(pps.useDefaultScalingMatrix + 6, use8, 6);
  } else {
    std::memcpy(pps.scalingList4x4, sps.scalingList4x4, sizeof pps.scalingList4x4);
    std::memcpy(pps.scalingList8x8, sps.scalingList8x8, sizeof pps.scalingList8x8);
    std::memcpy(pps.useDefaultScalingMatrix, sps.useDefaultScalingMatrix4x4, 6);
    std::memcpy(pps.useDefaultScalingMatrix + 6, sps.useDefaultScalingMatrix8x8, 6);
  }
  const int32_t second = ReadSe(r);
  if (second < -12 || second > 12) return 1;
  pps.second_chroma_qp_index_offset = int8_t(second);
  return 0;
}

int ParseSliceHeader(SliceHeader& h, BitReader& r, const SequenceParameterSet& sps,
                     const PictureParameterSet& pps, int nal_unit_type, int nal_ref_idc) {
  const uint32_t first = ReadUe(r);
  h.first_mb_in_slice = uint16_t(first > 65535 ? 65535 : first);
  h.field_pic_flag = h.bottom_field_flag = 0;
  h.pic_order_cnt_lsb = 0;
  h.idrPicFlag = nal_unit_type == 5;
  if (ReadUe(r) != 7) return 1;  // slice_type: all I
  if (ReadUe(r) != 0) return 1;  // pic_parameter_set_id
  if (sps.separate_colour_plane_flag) h.colour_plane_id = uint8_t(ReadBits(r, 2));
  if (ReadBits(r, 4) != 0) return 1;  // frame_num
  if (!sps.frame_mbs_only_flag) {
    h.field_pic_flag = uint8_t(ReadBits(r, 1));
    if (h.field_pic_flag) h.bottom_field_flag = uint8_t(ReadBits(r, 1));
  }
  if (h.idrPicFlag) {
    const uint32_t id = ReadUe(r);
    h.idr_pic_id = uint16_t(id > 65535 ? 65535 : id);
  }
  h.pic_order_cnt_lsb = uint8_t(ReadBits(r, 4));
  if (nal_ref_idc != 0) {
    if (h.idrPicFlag) {
      SkipBits(r, 2);      // no_output_of_prior_pics_flag, long_term_reference_flag
    } else if (Flag(r)) {  // adaptive_ref_pic_marking_mode_flag
      for (int n = 0;; ++n) {
        const uint32_t op = ReadUe(r);
        if (op == 0) break;
        // Bounds the list at 64 operations, so data that yields no closing 0 cannot keep the loop
        // running.
        if (op > 6 || n >= 64) return 1;
        // Arguments are read and dropped to stay in step with the stream: operations 1, 2, 4 and 6
        // have one, 3 has two and 5 has none.
        if (op == 1 || op == 2 || op == 4 || op == 6) ReadUe(r);
        if (op == 3) {
          ReadUe(r);
          ReadUe(r);
        }
      }
    }
  }
  const int32_t delta = ReadSe(r);
  const int32_t sliceQp = 26 + pps.pic_init_qp_minus26 + int64_t(delta);
  if (delta == INT32_MIN || sliceQp < -int(sps.QpBdOffsetY) || sliceQp > 51) return 1;
  // For accepted parameter sets the initial and the slice QP both lie between -24 and 51, so delta
  // stays within -75 to 75 and fits int8_t.
  h.slice_qp_delta = int8_t(delta);
  const uint32_t idc = ReadUe(r);
  if (idc > 2) return 1;
  h.disable_deblocking_filter_idc = uint8_t(idc);
  h.slice_alpha_c0_offset_div2 = h.slice_beta_offset_div2 = 0;
  if (idc != 1) {
    h.slice_alpha_c0_offset_div2 = ReadSe(r);
    h.slice_beta_offset_div2 = ReadSe(r);
  }
  return 0;
}

// Returns 0 for a listed size and 2 for one whose geometry is computed. Samples are taken as
// 10-bit in both cases, and interlaced counts just for 1440x1080, 1920x1080 and computed sizes.
int InitDefaultSequenceParameterSet(SequenceParameterSet& sps, int w, int h, bool interlaced) {
  sps = SequenceParameterSet{};
  sps.bit_depth_luma_minus8 = sps.bit_depth_chroma_minus8 = 2;
  sps.QpBdOffsetY = sps.QpBdOffsetC = 12;
  sps.seq_scaling_matrix_present_flag = 1;
  enum Class4 { kA, kB, kC, kD };
  enum Class8 { kP, kQ, kR, kS, kT, kU };
  Class4 c4 = kD;
  Class8 c8 = kU;
  int result = 0;
  auto set = [&](int profile, int level, int chroma, int wMinus1, int hMinus1, bool fieldCoded,
                 int bottomCrop, Class4 l4, Class8 l8) {
    sps.profile_idc = uint8_t(profile);
    sps.level_idc = uint8_t(level);
    sps.chroma_format_idc = uint8_t(chroma);
    sps.pic_width_in_mbs_minus1 = wMinus1;
    sps.pic_height_in_map_units_minus1 = hMinus1;
    sps.frame_mbs_only_flag = fieldCoded ? 0 : 1;
    sps.mb_adaptive_frame_field_flag = fieldCoded ? 1 : 0;
    sps.frame_cropping_flag = bottomCrop != 0;
    sps.frame_crop_bottom_offset = uint32_t(bottomCrop);
    c4 = l4;
    c8 = l8;
  };
  if (w == 960 && h == 720) {
    set(110, 32, 1, 59, 44, false, 0, kA, kP);
  } else if (w == 1440 && h == 1080) {
    // Both forms code 1088 lines and crop 8. In 4:2:0 a crop unit is 4 lines with field coding and
    // 2 without, so the offsets are 2 and 4.
    if (interlaced) {
      set(110, 40, 1, 89, 33, true, 2, kA, kQ);
    } else {
      set(110, 40, 1, 89, 67, false, 4, kA, kP);
    }
  } else if (w == 1280 && h == 720) {
    set(122, 41, 2, 79, 44, false, 0, kB, kR);
  } else if (w == 1920 && h == 1080) {
    // 4:2:2 has crop units half as tall, 2 lines with field coding and 1 without, hence 4 and 8
    // for the same 8 lines.
    if (interlaced) {
      set(122, 41, 2, 119, 33, true, 4, kC, kT);
    } else {
      set(122, 41, 2, 119, 67, false, 8, kC, kS);
    }
  } else if (w == 2048 && h == 1080) {
    set(122, 51, 2, 127, 67, false, 4, kD, kU);
  } else if (w == 3840 && h == 2160) {
    set(122, 51, 2, 239, 134, false, 0, kD, kU);
  } else if (w == 4096 && (h == 1080 || h == 2160)) {
    set(122, 51, 2, 255, 134, false, 0, kD, kU);
  } else {
    const int i = interlaced ? 1 : 0;
    set(122, 51, (w == 960 || w == 1440) ? 1 : 2, ((w + 15) >> 4) - 1, ((h + 15) >> (4 + i)) - 1, i != 0, 0,
        kD, kU);
    // Units of two luma samples: width 1000 is coded as 63 macroblocks, 1008 samples, so (-1000 &
    // 15) >> 1 = 4 units are cropped.
    sps.frame_crop_right_offset = uint32_t(((-w) & 15) >> 1);
    sps.frame_crop_bottom_offset = uint32_t(((-h) & 15) >> (1 + i));
    sps.frame_cropping_flag = sps.frame_crop_right_offset != 0 || sps.frame_crop_bottom_offset != 0;
    result = 2;
  }
  std::memcpy(sps.scalingList4x4[0], kDefault4x4Intra.data(), 16);
  // The values are the default list at any width; the flag alone changes, to 0 from 2048 on.
  sps.useDefaultScalingMatrix4x4[0] = w < 2048 ? 1 : 0;
  // Lists 1 and 2, the intra chroma ones, carry the class matrix; their use-default flags stay 0
  // from the reset, even for kD.
  for (int i = 1; i < 3; ++i) {
    switch (c4) {
      case kA: Matrix4(sps.scalingList4x4[i], kClassA); break;
      case kB: Matrix4(sps.scalingList4x4[i], kClassB); break;
      case kC: Matrix4(sps.scalingList4x4[i], kClassC); break;
      case kD: std::memcpy(sps.scalingList4x4[i], kDefault4x4Intra.data(), 16); break;
    }
  }
  for (int i = 3; i < 6; ++i) {
    std::memcpy(sps.scalingList4x4[i], kDefault4x4Inter.data(), 16);
    sps.useDefaultScalingMatrix4x4[i] = 1;
  }
  switch (c8) {
    case kP: Diagonal8(sps.scalingList8x8[0], kClassPDiagonal); break;
    case kQ: Matrix8(sps.scalingList8x8[0], kClassQ); break;
    case kR: Matrix8(sps.scalingList8x8[0], kClassR); break;
    case kS: Diagonal8(sps.scalingList8x8[0], kClassSDiagonal); break;
    case kT: Matrix8(sps.scalingList8x8[0], kClassT); break;
    case kU: std::memcpy(sps.scalingList8x8[0], kDefault8x8Intra.data(), 64); break;
  }
  for (int i = 1; i < 6; ++i) {
    std::memcpy(sps.scalingList8x8[i], (i & 1) ? kDefault8x8Inter.data() : kDefault8x8Intra.data(), 64);
    sps.useDefaultScalingMatrix8x8[i] = 1;
  }
  sps.ChromaArrayType = sps.chroma_format_idc;
  return result;
}

// sps must be filled first, since its chroma format and lists are copied. The size tests at the
// end override the offsets of 4 set near the start, so they must stay after them.
void InitDefaultPictureParameterSet(PictureParameterSet& pps, int w, int h, const SequenceParameterSet& sps) {
  pps = PictureParameterSet{};
  pps.entropy_coding_mode_flag = (w == 1440 || w == 960) ? 1 : 0;
  pps.chroma_qp_index_offset = pps.second_chroma_qp_index_offset = 4;
  pps.chroma_format_idc = sps.chroma_format_idc;
  std::memcpy(pps.scalingList4x4, sps.scalingList4x4, sizeof pps.scalingList4x4);
  std::memcpy(pps.scalingList8x8, sps.scalingList8x8, sizeof pps.scalingList8x8);
  std::memcpy(pps.useDefaultScalingMatrix, sps.useDefaultScalingMatrix4x4, 6);
  std::memcpy(pps.useDefaultScalingMatrix + 6, sps.useDefaultScalingMatrix8x8, 6);
  if (w == 1920 && h == 1080) pps.chroma_qp_index_offset = pps.second_chroma_qp_index_offset = 3;
  if ((w == 3840 || w == 4096) && h == 2160) {
    pps.chroma_qp_index_offset = pps.second_chroma_qp_index_offset = 0;
    pps.pic_init_qp_minus26 = 4;
    pps.pic_init_qs_minus26 = -10;
  }
}

void BuildDequantTables(DequantTables& t, const PictureParameterSet& pps) {
  for (int c = 0; c < 3; ++c)
    for (int m = 0; m < 6; ++m) {
      // Lists 0 to 2 are the intra ones for Y, Cb and Cr; the inter lists go unused. A flat list
      // gives 16 * 10 = 160 at m = 0, k = 0, and the largest product, 255 * 29 = 7395, fits
      // int16_t.
      for (int k = 0; k < 16; ++k)
        t.levelScale4x4[c][m][k] = int16_t(pps.scalingList4x4[c][k] * NormAdjust4x4(m, k));
      // 8x8 lists alternate intra and inter, so 2 * c picks the intra lists 0, 2 and 4; in parsed
      // 4:2:0 and 4:2:2 sets the last two equal list 0. The largest product is 255 * 58 = 14790.
      for (int k = 0; k < 64; ++k)
        t.levelScale8x8[c][m][k] = int16_t(pps.scalingList8x8[2 * c][k] * NormAdjust8x8(m, k));
    }
}

}  // namespace avci
