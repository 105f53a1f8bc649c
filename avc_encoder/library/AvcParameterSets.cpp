// Writes the AVC-Intra parameter sets from the format's values with an RBSP
// bit writer (H.264 7.3.2.1, 7.3.2.2 and Annex E), then wraps each into a NAL
// unit with emulation prevention.
#include "avc_encoder/library/AvcParameterSets.h"

#include <cstring>
#include <vector>

#include "avc_encoder/library/AvcFormatParameters.h"
#include "avc_encoder/library/internal/AvcFormatTable.h"

namespace {

// Packs bits most significant first. used_ counts the bits taken in the last byte, and 0 means
// that the next bit opens a new one, so bytes() is a complete RBSP only after trailing().
class RbspWriter {
 public:
  void u(uint32_t value, int bits) {
    for (int i = bits - 1; i >= 0; --i) bit((value >> i) & 1);
  }
  // Exp-Golomb code: value + 1 in binary behind as many zeros as it has bits after its leading 1.
  // Value 7 makes code 8 and length 3, so 000 and then 1000 go out. The 64-bit sum keeps
  // 0xFFFFFFFF from wrapping to 0.
  void ue(uint32_t value) {
    const uint64_t code = uint64_t(value) + 1;
    int length = 0;
    while ((code >> length) > 1) ++length;
    u(0, length);
    for (int i = length; i >= 0; --i) bit(unsigned((code >> i) & 1));
  }
  // Signed values map to 0, 1, -1, 2, -2 and so on: 4 goes out as ue(7) and -4 as ue(8).
  void se(int32_t value) { ue(value > 0 ? uint32_t(2 * value - 1) : uint32_t(-2 * int64_t(value))); }
  void trailing() {
    // The stop bit is written even when the last byte is full; it then opens a new byte that ends
    // up as 0x80.
    bit(1);
    while (used_ != 0) bit(0);
  }
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  void bit(unsigned b) {
    if (used_ == 0) bytes_.push_back(0);
    bytes_.back() |= uint8_t(b << (7 - used_));
    used_ = (used_ + 1) % 8;
  }
  std::vector<uint8_t> bytes_;
  int used_ = 0;
};

// A scaling list coded in full: every delta_scale, never ended early.
void ScalingList(RbspWriter& w, const uint8_t* list, int size) {
  int last = 8;
  for (int j = 0; j < size; ++j) {
    int delta = list[j] - last;
    // The syntax allows -128 to 127, and the decoder adds modulo 256. From 8 to 200 the difference
    // 192 is sent as -64, and (8 - 64 + 256) mod 256 gives 200 back.
    if (delta > 127) delta -= 256;
    if (delta < -128) delta += 256;
    // No entry may be 0: a decoder takes a next scale of 0 as the end of the list and would
    // misread the deltas after it.
    w.se(delta);
    last = list[j];
  }
}

// Start code, NAL header and the RBSP with a 0x03 after every two zero bytes
// that a byte of 0x00 to 0x03 follows. Answers the NAL unit's bytes after the
// start code.
int AppendNalUnit(uint8_t* out, uint8_t header, const std::vector<uint8_t>& rbsp) {
  const uint8_t startCode[4] = {0, 0, 0, 1};
  std::memcpy(out, startCode, 4);
  int n = 4;
  out[n++] = header;
  int zeros = 0;
  for (uint8_t b : rbsp) {
    // Payload 00 00 00 01 goes out as 00 00 03 00 01, so no start code appears inside the unit.
    // Counting restarts after the inserted byte, which keeps zeros from passing 2.
    if (zeros == 2 && b <= 3) {
      out[n++] = 3;
      zeros = 0;
    }
    out[n++] = b;
    zeros = b == 0 ? zeros + 1 : 0;
  }
  return n - 4;
}

// The values that differ between format families. Sizes are in macroblocks less one; in an
// interlaced family a height map unit covers two macroblock rows, so 33 means 34 x 32 = 1088
// lines.
struct Geometry {
  uint8_t profile, chromaFormat;
  uint32_t widthMbsMinus1, heightMapUnitsMinus1;
  bool interlaced;
  uint32_t cropBottom;  // in crop units; 0: no cropping
  bool class50, uhd;
  int32_t chromaQpOffset;
};

// The crop unit depends on chroma format and scan, so different counts remove the same 8 of 1088
// lines: 2 units of 4 lines (C50i), 4 of 2 (C50p, Ci) or 8 of 1 (Cp). Change these fields
// together.
Geometry GeometryOf(AvciFamily f) {
  switch (f) {
    case AvciFamily::C50i: return {110, 1, 89, 33, true, 2, true, false, 4};
    case AvciFamily::C50p: return {110, 1, 89, 67, false, 4, true, false, 4};
    case AvciFamily::C50_720: return {110, 1, 59, 44, false, 0, true, false, 4};
    case AvciFamily::Ci: return {122, 2, 119, 33, true, 4, false, false, 3};
    case AvciFamily::Cp: return {122, 2, 119, 67, false, 8, false, false, 3};
    case AvciFamily::C720: return {122, 2, 79, 44, false, 0, false, false, 4};
    case AvciFamily::QFHD: return {122, 2, 239, 134, false, 0, false, true, -4};
    default: return {122, 2, 255, 134, false, 0, false, true, -4};
  }
}

// Answers level_idc, ten times the level number. The listed codes lie inside the ranges below and
// must be picked out first: 14 gives 42, while 13 falls through to 32.
uint8_t LevelOf(uint32_t code) {
  switch (code) {
    case 6:
    case 7:
    case 12:
    case 14:
    case 38:
    case 39:
    case 44:
    case 46: return 42;
    case 70:
    case 71:
    case 76:
    case 78: return 50;
    default: break;
  }
  if (code <= 7) return 40;
  if (code <= 14) return 32;
  if (code <= 46 || (code >= 65 && code <= 78)) return 41;
  return 52;
}

std::vector<uint8_t> SequenceParameterSet(uint32_t code, AvciFamily family, const AvciFormatRow& row) {
  const Geometry g = GeometryOf(family);
  const AvciScalingLists lists = avciScalingListsOf(family);
  RbspWriter w;
  w.u(g.profile, 8);
  w.u(0b000100, 6);  // constraint_set0..5: only constraint_set3 (intra profile)
  w.u(0, 2);
  w.u(LevelOf(code), 8);
  w.ue(0);  // seq_parameter_set_id
  w.ue(g.chromaFormat);
  w.ue(2);                // bit_depth_luma_minus8
  w.ue(2);                // bit_depth_chroma_minus8
  w.u(0, 1);              // qpprime_y_zero_transform_bypass_flag
  w.u(g.uhd ? 0 : 1, 1);  // seq_scaling_matrix_present_flag
  if (!g.uhd) {
    // Chroma formats other than 4:4:4 have eight list flags here. Lists 1 and 2 are intra Cb and
    // Cr 4x4, list 6 is intra luma 8x8; a list not sent takes the standard's fall-back.
    for (int i = 0; i < 8; ++i) {
      const bool sent = i == 1 || i == 2 || i == 6;
      w.u(sent, 1);
      if (sent) ScalingList(w, i == 6 ? lists.luma8x8 : lists.chroma4x4, i == 6 ? 64 : 16);
    }
  }
  w.ue(0);    // log2_max_frame_num_minus4
  w.ue(0);    // pic_order_cnt_type
  w.ue(0);    // log2_max_pic_order_cnt_lsb_minus4
  w.ue(0);    // max_num_ref_frames
  w.u(0, 1);  // gaps_in_frame_num_value_allowed_flag
  w.ue(g.widthMbsMinus1);
  w.ue(g.heightMapUnitsMinus1);
  w.u(g.interlaced ? 0 : 1, 1);  // frame_mbs_only_flag
  // The syntax has this bit only when frame_mbs_only_flag is 0; written otherwise, it would shift
  // the fields after it.
  if (g.interlaced) w.u(1, 1);   // mb_adaptive_frame_field_flag
  w.u(1, 1);                     // direct_8x8_inference_flag
  w.u(g.cropBottom ? 1 : 0, 1);  // frame_cropping_flag
  if (g.cropBottom) {
    w.ue(0);
    w.ue(0);
    w.ue(0);
    w.ue(g.cropBottom);
  }
  w.u(1, 1);  // vui_parameters_present_flag
  w.u(1, 1);  // aspect_ratio_info_present_flag
  if (g.class50) {
    w.u(255, 8);  // Extended_SAR
    w.u(3, 16);   // sar_width
    w.u(4, 16);   // sar_height
  } else {
    w.u(1, 8);  // square samples
  }
  w.u(1, 1);              // overscan_info_present_flag
  w.u(1, 1);              // overscan_appropriate_flag
  w.u(1, 1);              // video_signal_type_present_flag
  w.u(0, 3);              // video_format
  w.u(g.uhd ? 0 : 1, 1);  // video_full_range_flag
  w.u(1, 1);              // colour_description_present_flag
  w.u(1, 8);
  w.u(1, 8);
  w.u(1, 8);
  w.u(0, 1);  // chroma_loc_info_present_flag
  w.u(1, 1);  // timing_info_present_flag
  // Rate code 4 runs at whole rates, the others at 1000/1001 of the nominal one. Two ticks make a
  // frame, hence the doubling: 30 frames give 60000 / 1001, or 29.97 a second, and 25 with code 4
  // gives 50 / 1.
  const bool thousandths = row.timecodeRateCode != 4;
  w.u(thousandths ? 1001 : 1, 32);                                    // num_units_in_tick
  w.u((thousandths ? 2000 : 2) * uint32_t(row.framesPerSecond), 32);  // time_scale
  w.u(1, 1);                                                          // fixed_frame_rate_flag
  w.u(0, 1);                                                          // nal_hrd_parameters_present_flag
  w.u(0, 1);                                                          // vcl_hrd_parameters_present_flag
  w.u(0, 1);                                                          // pic_struct_present_flag
  w.u(0, 1);                                                          // bitstream_restriction_flag
  w.trailing();
  return w.bytes();
}

std::vector<uint8_t> PictureParameterSet(AvciFamily family) {
  const Geometry g = GeometryOf(family);
  const AvciScalingLists lists = avciScalingListsOf(family);
  RbspWriter w;
  w.ue(0);                    // pic_parameter_set_id
  w.ue(0);                    // seq_parameter_set_id
  w.u(g.class50 ? 1 : 0, 1);  // entropy_coding_mode_flag
  w.u(0, 1);                  // bottom_field_pic_order_in_frame_present_flag
  w.ue(0);                    // num_slice_groups_minus1
  w.ue(0);                    // num_ref_idx_l0_default_active_minus1
  w.ue(0);                    // num_ref_idx_l1_default_active_minus1
  w.u(0, 1);                  // weighted_pred_flag
  w.u(0, 2);                  // weighted_bipred_idc
  w.se(0);                    // pic_init_qp_minus26
  w.se(0);                    // pic_init_qs_minus26
  w.se(g.chromaQpOffset);     // chroma_qp_index_offset
  w.u(1, 1);                  // deblocking_filter_control_present_flag
  w.u(0, 1);                  // constrained_intra_pred_flag
  w.u(0, 1);                  // redundant_pic_cnt_present_flag
  w.u(1, 1);                  // transform_8x8_mode_flag
  // UHD families carry their lists here, since their sequence set has none, and send the luma 4x4
  // list as well. The eight flags depend on transform_8x8_mode_flag being 1.
  w.u(g.uhd ? 1 : 0, 1);      // pic_scaling_matrix_present_flag
  if (g.uhd) {
    for (int i = 0; i < 8; ++i) {
      const bool sent = i == 0 || i == 1 || i == 2 || i == 6;
      w.u(sent, 1);
      if (sent)
        ScalingList(w, i == 0 ? lists.luma4x4 : i == 6 ? lists.luma8x8 : lists.chroma4x4, i == 6 ? 64 : 16);
    }
  }
  w.se(g.chromaQpOffset);  // second_chroma_qp_index_offset
  w.trailing();
  return w.bytes();
}

}  // namespace

int buildAvciParameterSetBlock(uint8_t* block, uint32_t formatCode) {
  // Cleared before the lookup, so that an unknown code leaves zeros and the gaps around the units
  // are already padded.
  std::memset(block, 0, kAvciParameterSetBlockBytes);
  AvciFamily family;
  const AvciFormatRow* row = avciFormatRowOf(formatCode);
  if (!row || !avciFamilyOf(formatCode, &family)) return 0;
  const uint8_t delimiter[6] = {0, 0, 0, 1, 0x09, 0x10};
  std::memcpy(block, delimiter, sizeof delimiter);
  const int spsBytes = AppendNalUnit(block + 6, 0x67, SequenceParameterSet(formatCode, family, *row));
  const bool uhd = family == AvciFamily::QFHD || family == AvciFamily::K4;
  // spsBytes leaves out the start code, hence the 4: after a UHD sequence unit of 60 bytes the
  // picture set starts at 70. In the other families it sits at 256, so their sequence set must end
  // before that.
  AppendNalUnit(block + (uhd ? 6 + 4 + spsBytes : 256), 0x68, PictureParameterSet(family));
  return 0;
}
