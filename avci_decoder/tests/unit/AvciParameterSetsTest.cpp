// Parameter sets and slice headers: the refusal rules, the scaling-list rules,
// the default sets per coded size and the QP update.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <vector>

#include "avci_decoder/core/AvciFrameDecoder.h"
#include "avci_decoder/core/AvciScans.h"
#include "avci_decoder/testing/AvciTestBitWriter.h"

namespace avci {
namespace {

using testing::TestBitWriter;

// Small builders turn plain field structs into H.264 bit strings, which the parsers under test
// then read back. Each struct's defaults describe input the parsers accept, so a test can alter
// one field and tie the refusal, a return of 1, to that field. The sequence set has to be parsed
// first, because the picture set and slice header parsers take it as an argument. The later tests
// leave the builders aside: they compare the built-in sets with tables written out here and check
// how a macroblock's QP is updated from the slice's running QP.
struct SpsFields {
  int profile = 122, constraint012 = 0, constraint3 = 0, constraint45 = 0, level = 41, id = 0, chroma = 2;
  int separatePlanes = 0, depthY = 2, depthC = 2, bypass = 0, scaling = 0, frameNum = 0, pocType = 0,
      pocLsb = 0;
  int refFrames = 0, gaps = 0, widthMinus1 = 119, heightMinus1 = 67, frameMbsOnly = 1, mbaff = 0, direct = 1;
  int cropping = 0, vui = 1;
  std::function<void(TestBitWriter&)> lists;
};

// Writes the fields in bitstream order, so moving a line shifts everything the parser reads after
// it. The cropping and vui fields are single flags here: no crop offsets and no VUI body follow
// them. The layout is that of picture order count type 0, since pocLsb is written whatever pocType
// holds.
std::vector<uint8_t> Sps(const SpsFields& f) {
  TestBitWriter w;
  w.u(8, uint32_t(f.profile));
  w.u(3, uint32_t(f.constraint012));
  w.u(1, uint32_t(f.constraint3));
  w.u(4, uint32_t(f.constraint45));
  w.u(8, uint32_t(f.level));
  w.ue(uint32_t(f.id));
  w.ue(uint32_t(f.chroma));
  // The syntax has this flag only for chroma_format_idc 3. Written for another format, it would be
  // taken for the start of the luma bit depth.
  if (f.chroma == 3) w.u(1, uint32_t(f.separatePlanes));
  w.ue(uint32_t(f.depthY));
  w.ue(uint32_t(f.depthC));
  w.u(1, uint32_t(f.bypass));
  w.u(1, uint32_t(f.scaling));
  // A caller that sets scaling must also set lists, because calling an empty std::function throws.
  if (f.scaling) f.lists(w);
  w.ue(uint32_t(f.frameNum));
  w.ue(uint32_t(f.pocType));
  w.ue(uint32_t(f.pocLsb));
  w.ue(uint32_t(f.refFrames));
  w.u(1, uint32_t(f.gaps));
  w.ue(uint32_t(f.widthMinus1));
  w.ue(uint32_t(f.heightMinus1));
  w.u(1, uint32_t(f.frameMbsOnly));
  // The flag exists in the stream only when frame_mbs_only_flag is 0, so setting mbaff alone
  // changes nothing in the output.
  if (!f.frameMbsOnly) w.u(1, uint32_t(f.mbaff));
  w.u(1, uint32_t(f.direct));
  w.u(1, uint32_t(f.cropping));
  w.u(1, uint32_t(f.vui));
  w.trailing();
  return w.bytes();
}

// As with the sequence fields, the defaults form an accepted set and scaling needs lists to be
// filled. The three QP fields and second are signed, and they are coded as offsets, so qp 0 stands
// for an initial QP of 26.
struct PpsFields {
  int id = 0, spsId = 0, cabac = 0, bottomPoc = 0, sliceGroups = 0, l0 = 0, l1 = 0, weighted = 0, bipred = 0;
  int qp = 0, qs = 0, cqp = 0, deblockingControl = 1, constrained = 0, redundant = 0, t8 = 1, scaling = 0;
  int second = 0;
  std::function<void(TestBitWriter&)> lists;
};

// The part from t8 to second is the optional tail of a picture set and is written every time. The
// scaling lists sit between the matrix flag and the second chroma offset, so a wrong number of
// lists would corrupt that offset.
std::vector<uint8_t> Pps(const PpsFields& f) {
  TestBitWriter w;
  w.ue(uint32_t(f.id));
  w.ue(uint32_t(f.spsId));
  w.u(1, uint32_t(f.cabac));
  w.u(1, uint32_t(f.bottomPoc));
  w.ue(uint32_t(f.sliceGroups));
  w.ue(uint32_t(f.l0));
  w.ue(uint32_t(f.l1));
  w.u(1, uint32_t(f.weighted));
  w.u(2, uint32_t(f.bipred));
  w.se(f.qp);
  w.se(f.qs);
  w.se(f.cqp);
  w.u(1, uint32_t(f.deblockingControl));
  w.u(1, uint32_t(f.constrained));
  w.u(1, uint32_t(f.redundant));
  w.u(1, uint32_t(f.t8));
  w.u(1, uint32_t(f.scaling));
  if (f.scaling) f.lists(w);
  w.se(f.second);
  w.trailing();
  return w.bytes();
}

struct SliceFields {
  int first = 0, type = 7, ppsId = 0, frameNum = 0, idrId = 0, poc = 0, qpDelta = 0, idc = 1;
};

// Builds the header of an IDR slice, which is why idr_pic_id and two reference marking flags are
// present. No field_pic_flag is written, so the header fits a sequence set with
// frame_mbs_only_flag 1.
std::vector<uint8_t> Slice(const SliceFields& f) {
  TestBitWriter w;
  w.ue(uint32_t(f.first));
  w.ue(uint32_t(f.type));
  w.ue(uint32_t(f.ppsId));
  // Four bits is the width that log2_max_frame_num_minus4 equal to 0 gives. The picture order
  // count below has the same width for the same reason, so both values must stay within 0 to 15.
  w.u(4, uint32_t(f.frameNum));
  w.ue(uint32_t(f.idrId));
  w.u(4, uint32_t(f.poc));
  w.u(2, 0);
  w.se(f.qpDelta);
  w.ue(uint32_t(f.idc));
  // The alpha and beta offsets are in the stream for each idc other than 1. The row with idc 3
  // therefore gets them too.
  if (f.idc != 1) {
    w.se(0);
    w.se(0);
  }
  w.trailing();
  return w.bytes();
}

// Starts a new reader at the first byte on each call and passes the parser's result through: 0 for
// an accepted set, 1 for a refused one. The target belongs to the caller and is not reset here, so
// values from an earlier parse can still be in it.
int ParseSps(const std::vector<uint8_t>& b, SequenceParameterSet& sps) {
  BitReader r;
  InitBitReader(r, b.data(), b.size());
  return ParseSequenceParameterSet(sps, r);
}
int ParsePps(const std::vector<uint8_t>& b, PictureParameterSet& pps, const SequenceParameterSet& sps) {
  BitReader r;
  InitBitReader(r, b.data(), b.size());
  return ParsePictureParameterSet(pps, r, sps);
}

// The unchanged defaults must be accepted first, otherwise the refusals below would prove nothing
// about the single fields.
TEST(AvciParameterSets, EachSequenceRuleRefusesTheSet) {
  SequenceParameterSet sps;
  ASSERT_EQ(ParseSps(Sps({}), sps), 0);
  // The constraint flags are packed, first flag in the highest bit. In the 3-bit field 4 is binary
  // 100, which is constraint_set0_flag, and in the 4-bit field 8 is binary 1000, which is
  // constraint_set4_flag.
  const std::pair<const char*, std::function<void(SpsFields&)>> rows[] = {
      {"profile_idc 100", [](SpsFields& f) { f.profile = 100; }},
      {"constraint_set0_flag", [](SpsFields& f) { f.constraint012 = 4; }},
      {"constraint_set4_flag", [](SpsFields& f) { f.constraint45 = 8; }},
      {"seq_parameter_set_id 4", [](SpsFields& f) { f.id = 4; }},
      {"chroma_format_idc 0", [](SpsFields& f) { f.chroma = 0; }},
      {"separate_colour_plane_flag", [](SpsFields& f) { f.chroma = 3, f.separatePlanes = 1; }},
      {"bit_depth_luma_minus8 1", [](SpsFields& f) { f.depthY = 1; }},
      {"bit_depth_chroma_minus8 6", [](SpsFields& f) { f.depthC = 6; }},
      {"transform bypass", [](SpsFields& f) { f.bypass = 1; }},
      {"log2_max_frame_num_minus4", [](SpsFields& f) { f.frameNum = 1; }},
      {"pic_order_cnt_type", [](SpsFields& f) { f.pocType = 2; }},
      {"log2_max_pic_order_cnt_lsb_minus4", [](SpsFields& f) { f.pocLsb = 1; }},
      {"gaps_in_frame_num_value_allowed_flag", [](SpsFields& f) { f.gaps = 1; }},
      {"pic_width_in_mbs_minus1 100", [](SpsFields& f) { f.widthMinus1 = 100; }},
      {"pic_height_in_map_units_minus1 50", [](SpsFields& f) { f.heightMinus1 = 50; }},
      {"direct_8x8_inference_flag 0", [](SpsFields& f) { f.direct = 0; }},
      {"no VUI", [](SpsFields& f) { f.vui = 0; }},
  };
  for (const auto& [name, change] : rows) {
    // A new struct for each row keeps the changes from adding up, so every refusal comes from one
    // row's change.
    SpsFields f;
    change(f);
    EXPECT_EQ(ParseSps(Sps(f), sps), 1) << name;
  }
  // A refused parse can leave its target partly overwritten. Code that wants to keep the old set
  // after a refusal has to parse into a copy.
  SpsFields wide;
  wide.widthMinus1 = 100;
  ParseSps(Sps(wide), sps);
  EXPECT_EQ(sps.pic_width_in_mbs_minus1, 100);  // stored before it is tested
}

TEST(AvciParameterSets, EachPictureRuleRefusesTheSet) {
  SequenceParameterSet sps;
  ASSERT_EQ(ParseSps(Sps({}), sps), 0);
  PictureParameterSet pps;
  ASSERT_EQ(ParsePps(Pps({}), pps, sps), 0);
  // Several rows sit one step outside the legal range: 32 against a highest index of 31, an
  // initial QP of 26 + 26 = 52 against 51, and chroma offsets of 13 and -13 against limits of 12
  // and -12.
  const std::pair<const char*, std::function<void(PpsFields&)>> rows[] = {
      {"pic_parameter_set_id 1", [](PpsFields& f) { f.id = 1; }},
      {"seq_parameter_set_id 4", [](PpsFields& f) { f.spsId = 4; }},
      {"bottom_field_pic_order_in_frame_present_flag", [](PpsFields& f) { f.bottomPoc = 1; }},
      {"num_slice_groups_minus1", [](PpsFields& f) { f.sliceGroups = 1; }},
      {"num_ref_idx_l0 32", [](PpsFields& f) { f.l0 = 32; }},
      {"num_ref_idx_l1 32", [](PpsFields& f) { f.l1 = 32; }},
      {"weighted_pred_flag", [](PpsFields& f) { f.weighted = 1; }},
      {"weighted_bipred_idc", [](PpsFields& f) { f.bipred = 2; }},
      {"pic_init_qp_minus26 26", [](PpsFields& f) { f.qp = 26; }},
      {"chroma_qp_index_offset 13", [](PpsFields& f) { f.cqp = 13; }},
      {"deblocking_filter_control_present_flag 0", [](PpsFields& f) { f.deblockingControl = 0; }},
      {"constrained_intra_pred_flag", [](PpsFields& f) { f.constrained = 1; }},
      {"redundant_pic_cnt_present_flag", [](PpsFields& f) { f.redundant = 1; }},
      {"transform_8x8_mode_flag 0", [](PpsFields& f) { f.t8 = 0; }},
      {"second_chroma_qp_index_offset -13", [](PpsFields& f) { f.second = -13; }},
  };
  for (const auto& [name, change] : rows) {
    PpsFields f;
    change(f);
    EXPECT_EQ(ParsePps(Pps(f), pps, sps), 1) << name;
  }
}

TEST(AvciParameterSets, EachSliceHeaderRuleRefusesTheHeader) {
  SequenceParameterSet sps;
  PictureParameterSet pps;
  ASSERT_EQ(ParseSps(Sps({}), sps), 0);
  ASSERT_EQ(ParsePps(Pps({}), pps, sps), 0);
  auto parse = [&](const SliceFields& f, SliceHeader& h) {
    // The bytes get a name so that they live until ParseSliceHeader has finished with the reader
    // set up on them.
    const auto b = Slice(f);
    BitReader r;
    InitBitReader(r, b.data(), b.size());
    return ParseSliceHeader(h, r, sps, pps, 5, 3);
  };
  SliceHeader h;
  SliceFields ok;
  // The default picture has 120 x 68 = 8160 macroblocks, so 816 is a valid start inside it.
  // Together with the negative delta it makes the accepted header carry values that differ from
  // zero.
  ok.first = 816;
  ok.qpDelta = -3;
  ASSERT_EQ(parse(ok, h), 0);
  EXPECT_EQ(h.first_mb_in_slice, 816);
  EXPECT_EQ(h.slice_qp_delta, -3);
  EXPECT_EQ(h.disable_deblocking_filter_idc, 1);
  // SliceQPY is 26 plus the picture offset, here 0, plus the delta. A delta of 26 gives 52, one
  // above the highest value 51, and -39 gives -13, one below the lowest value -12 for 10-bit
  // video.
  const std::pair<const char*, std::function<void(SliceFields&)>> rows[] = {
      {"slice_type 2", [](SliceFields& f) { f.type = 2; }},
      {"pic_parameter_set_id 1", [](SliceFields& f) { f.ppsId = 1; }},
      {"frame_num 1", [](SliceFields& f) { f.frameNum = 1; }},
      {"SliceQPY 52", [](SliceFields& f) { f.qpDelta = 26; }},
      {"SliceQPY below -QpBdOffsetY", [](SliceFields& f) { f.qpDelta = -39; }},
      {"disable_deblocking_filter_idc 3", [](SliceFields& f) { f.idc = 3; }},
  };
  for (const auto& [name, change] : rows) {
    SliceFields f = ok;
    change(f);
    EXPECT_EQ(parse(f, h), 1) << name;
  }
  SliceFields p = ok;
  p.type = 2;
  parse(p, h);
  EXPECT_EQ(h.first_mb_in_slice, 816);  // read before the refusal
}

// Six 4x4 lists, then two 8x8 lists; each entry -1 means "not sent", a vector
// of deltas otherwise.
std::function<void(TestBitWriter&)> Lists(std::vector<std::vector<int>> deltas) {
  // An empty vector writes a single 0 flag, the "not sent" case; otherwise a 1 flag is followed by
  // the signed deltas. The parser expects one flag per list, so callers pass eight vectors. The
  // deltas must either fill the list or end with one that brings the running value to 0, or the
  // parser reads on into the next list. The vectors are captured by copy because the lambda is
  // used after Lists returns.
  return [deltas](TestBitWriter& w) {
    for (const auto& d : deltas) {
      if (d.empty()) {
        w.u(1, 0);
        continue;
      }
      w.u(1, 1);
      for (int v : d) w.se(v);
    }
  };
}

// A list's running value starts at 8 and each delta is added to it. Reaching 0 on the first entry
// selects the default list; reaching 0 later repeats the last value to the end.
TEST(AvciParameterSets, ScalingListRules) {
  SpsFields f;
  f.scaling = 1;
  // list 0: first delta -8 (default); list 1 not sent (copies list 0); list 2:
  // eight values then a delta reaching 0 (repeat the last); list 3 not sent
  // (Default_4x4_Inter); lists 4, 5 and the 8x8 lists not sent.
  f.lists = Lists({{-8}, {}, {2, 1, 1, 1, 1, 1, 1, 1, -17}, {}, {}, {}, {}, {}});
  SequenceParameterSet sps;
  ASSERT_EQ(ParseSps(Sps(f), sps), 0);
  // The default case has two effects to keep together: the flag is set, and the default entries
  // are also copied into the list.
  EXPECT_EQ(sps.useDefaultScalingMatrix4x4[0], 1);
  EXPECT_EQ(0, std::memcmp(sps.scalingList4x4[0], kDefault4x4Intra.data(), 16));
  EXPECT_EQ(0, std::memcmp(sps.scalingList4x4[1], sps.scalingList4x4[0], 16));
  // In list 2 the deltas give 8 + 2 = 10, then 11 and so on up to 17 at k = 7, and 17 - 17 = 0
  // stops the coding there. Entries arrive in zigzag order but are stored by position, hence the
  // lookup through kZigZag4x4.
  for (int k = 0; k < 16; ++k)
    EXPECT_EQ(sps.scalingList4x4[2][kZigZag4x4[size_t(k)]], k < 8 ? 10 + k : 17) << k;
  EXPECT_EQ(0, std::memcmp(sps.scalingList4x4[3], kDefault4x4Inter.data(), 16));
  EXPECT_EQ(0, std::memcmp(sps.scalingList8x8[0], kDefault8x8Intra.data(), 64));
  EXPECT_EQ(0, std::memcmp(sps.scalingList8x8[1], kDefault8x8Inter.data(), 64));
  // A PPS without a matrix takes the SPS's lists; one whose list 0 is not sent
  // takes the SPS's list 0 (fall-back rule B).
  PictureParameterSet pps;
  ASSERT_EQ(ParsePps(Pps({}), pps, sps), 0);
  EXPECT_EQ(0, std::memcmp(pps.scalingList4x4, sps.scalingList4x4, sizeof pps.scalingList4x4));
  PpsFields pf;
  pf.scaling = 1;
  // List 1 goes 8 + 8 = 16, then 16 - 16 = 0, so 16 fills all its entries. With equal entries the
  // check below needs no scan order.
  pf.lists = Lists({{}, {8, -16}, {}, {}, {}, {}, {}, {}});
  ASSERT_EQ(ParsePps(Pps(pf), pps, sps), 0);
  EXPECT_EQ(0, std::memcmp(pps.scalingList4x4[0], sps.scalingList4x4[0], 16));
  for (int k = 0; k < 16; ++k) EXPECT_EQ(pps.scalingList4x4[1][k], 16);
}

// The Part's table of defaults, row by row.
TEST(AvciParameterSets, DefaultSetsForEveryCodedSize) {
  struct Row {
    int w, h;
    bool interlaced;
    int profile, level, chroma, widthMinus1, heightMinus1, frameOnly, mbaff, bottomCrop;
    int entropy, chromaOffset, qpInit;
  };
  // Sizes come from whole macroblocks less the crop. 1920 progressive has 68 x 16 = 1088 rows and
  // crops 8. Interlaced, 34 map units of 32 rows again make 1088, and the crop counts in steps of
  // 2 rows, so 4 is enough. In 4:2:0 at 1440 the steps are twice as large: 4 progressive and 2
  // interlaced.
  const Row rows[] = {
      {960, 720, false, 110, 32, 1, 59, 44, 1, 0, 0, 1, 4, 0},
      {1440, 1080, false, 110, 40, 1, 89, 67, 1, 0, 4, 1, 4, 0},
      {1440, 1080, true, 110, 40, 1, 89, 33, 0, 1, 2, 1, 4, 0},
      {1280, 720, false, 122, 41, 2, 79, 44, 1, 0, 0, 0, 4, 0},
      {1920, 1080, false, 122, 41, 2, 119, 67, 1, 0, 8, 0, 3, 0},
      {1920, 1080, true, 122, 41, 2, 119, 33, 0, 1, 4, 0, 3, 0},
      {2048, 1080, false, 122, 51, 2, 127, 67, 1, 0, 4, 0, 4, 0},
      {3840, 2160, false, 122, 51, 2, 239, 134, 1, 0, 0, 0, 0, 4},
      {4096, 2160, false, 122, 51, 2, 255, 134, 1, 0, 0, 0, 0, 4},
  };
  for (const Row& r : rows) {
    SequenceParameterSet sps;
    PictureParameterSet pps;
    EXPECT_EQ(InitDefaultSequenceParameterSet(sps, r.w, r.h, r.interlaced), 0) << r.w;
    // The picture defaults take the sequence set as input, so it has to be filled first.
    InitDefaultPictureParameterSet(pps, r.w, r.h, sps);
    EXPECT_EQ(sps.profile_idc, r.profile) << r.w;
    EXPECT_EQ(sps.level_idc, r.level) << r.w;
    EXPECT_EQ(sps.chroma_format_idc, r.chroma) << r.w;
    EXPECT_EQ(sps.pic_width_in_mbs_minus1, r.widthMinus1) << r.w;
    EXPECT_EQ(sps.pic_height_in_map_units_minus1, r.heightMinus1) << r.w;
    EXPECT_EQ(sps.frame_mbs_only_flag, r.frameOnly) << r.w;
    EXPECT_EQ(sps.mb_adaptive_frame_field_flag, r.mbaff) << r.w;
    EXPECT_EQ(int(sps.frame_crop_bottom_offset), r.bottomCrop) << r.w;
    EXPECT_EQ(sps.bit_depth_luma_minus8, 2);
    // The offset is 6 for each bit of depth above 8, so 10-bit video gives 2 x 6 = 12.
    EXPECT_EQ(sps.QpBdOffsetY, 12);
    EXPECT_EQ(pps.entropy_coding_mode_flag, r.entropy) << r.w;
    EXPECT_EQ(pps.chroma_qp_index_offset, r.chromaOffset) << r.w;
    EXPECT_EQ(pps.second_chroma_qp_index_offset, r.chromaOffset) << r.w;
    EXPECT_EQ(pps.pic_init_qp_minus26, r.qpInit) << r.w;
    // The QS offset has no column of its own: in this table the rows with a QP offset of 4 have
    // -10 and the others 0.
    EXPECT_EQ(pps.pic_init_qs_minus26, r.qpInit ? -10 : 0) << r.w;
  }
  // Class lists: A (row 0 of 1440) and T (1920 interlaced), transposed.
  SequenceParameterSet sps;
  InitDefaultSequenceParameterSet(sps, 1440, 1080, false);
  // The table is written as rows of y, while the stored lists have x as the slower index, as in 4
  // * x + y. This matrix is symmetric, so it would match in either order.
  const int a[4][4] = {{16, 22, 28, 40}, {22, 28, 40, 44}, {28, 40, 44, 48}, {40, 44, 48, 60}};
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(sps.scalingList4x4[1][4 * x + y], a[y][x]);
  EXPECT_EQ(sps.scalingList8x8[0][8 * 7 + 7], 96);  // P at x + y = 14
  EXPECT_EQ(sps.useDefaultScalingMatrix4x4[0], 1);
  InitDefaultSequenceParameterSet(sps, 1920, 1080, true);
  // T is not symmetric, so it shows the storage order. Index 58 must hold row 2, x 7, which is 63;
  // stored row by row it would hold row 7, x 2, which is 24.
  EXPECT_EQ(sps.scalingList8x8[0][8 * 7 + 2], 63);  // T row 2, x 7
  EXPECT_EQ(sps.scalingList8x8[0][8 * 0 + 7], 22);  // T row 7, x 0
  // A size without a default set returns 2, yet the dimensions are still filled in: 720 / 16 - 1 =
  // 44.
  EXPECT_EQ(InitDefaultSequenceParameterSet(sps, 720, 480, false), 2);
  EXPECT_EQ(sps.pic_width_in_mbs_minus1, 44);
}

// An SPS whose RBSP holds 00 00 00 (from a 30-zero Exp-Golomb code) carries an
// emulation-prevention byte before its tail; the whole tail is read.
TEST(AvciParameterSets, InBandSetsAreReadThroughEveryEmulationPreventionByte) {
  SpsFields f;
  // Exp-Golomb codes the value plus one. 2^30 + 1 takes 31 bits, so 30 zero bits come before it,
  // enough to cover whole zero bytes at any bit alignment.
  f.refFrames = 1 << 30;
  f.scaling = 1;
  // Only the first 8x8 list is sent: 8 + 4 = 12, then 12 - 12 = 0, so it is 12 throughout.
  f.lists = Lists({{}, {}, {}, {}, {}, {}, {4, -12}, {}});
  std::vector<uint8_t> stream;
  testing::AppendNalUnit(stream, 3, 7, Sps(f));
  const std::vector<uint8_t> rbsp = Sps(f);
  // Five bytes are allowed for framing around the payload. Only a longer stream shows that an
  // escape byte was inserted, without which the test would not reach the case it is for.
  ASSERT_GT(stream.size(), rbsp.size() + 5);  // escaped
  auto context = std::make_unique<DecoderContext>();
  StartDecoderSession(*context, 1920, 1080, false);
  SliceWorkerSet set;
  CreateSliceWorkers(set);
  const FrameDecodeReport r = DecodeFrame(set, stream.data(), stream.size(), context.get());
  // The workers can go before the checks, because the report is a local value and the context is
  // owned by the test.
  DestroySliceWorkers(set);
  EXPECT_EQ(r.refusedParameterSets, 0);
  EXPECT_EQ(context->sps.max_num_ref_frames, 1u << 30);
  EXPECT_EQ(context->sps.pic_width_in_mbs_minus1, 119);  // the tail after the escape
}

// The class lists of every default set, as the Part gives them (row y, x across).
TEST(AvciParameterSets, DefaultSetsCarryTheClassLists) {
  using M4 = std::array<std::array<int, 4>, 4>;
  using M8 = std::array<std::array<int, 8>, 8>;
  const M4 A = {{{16, 22, 28, 40}, {22, 28, 40, 44}, {28, 40, 44, 48}, {40, 44, 48, 60}}};
  const M4 B = {{{16, 21, 27, 34}, {21, 27, 34, 41}, {27, 34, 41, 46}, {34, 41, 46, 54}}};
  const M4 C = {{{16, 20, 26, 32}, {20, 26, 32, 38}, {26, 32, 38, 44}, {32, 38, 44, 50}}};
  // Builds a matrix whose entries depend only on x + y. That sum runs from 0 to 14 in an 8x8
  // block, hence the 15 values.
  auto diagonal = [](std::array<int, 15> d) {
    M8 m{};
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) m[size_t(y)][size_t(x)] = d[size_t(x + y)];
    return m;
  };
  const M8 P = diagonal({16, 18, 19, 21, 24, 27, 30, 33, 78, 81, 84, 87, 90, 93, 96});
  const M8 S = diagonal({16, 18, 19, 20, 22, 23, 24, 26, 32, 36, 42, 59, 63, 68, 72});
  const M8 Q = {{{16, 18, 19, 21, 27, 33, 81, 87},
                 {18, 19, 21, 24, 30, 33, 81, 87},
                 {19, 21, 24, 27, 30, 78, 84, 90},
                 {21, 24, 27, 30, 33, 78, 84, 90},
                 {24, 27, 30, 33, 78, 81, 84, 90},
                 {24, 27, 30, 33, 78, 81, 84, 93},
                 {27, 30, 33, 78, 78, 81, 87, 93},
                 {30, 33, 33, 78, 81, 84, 87, 96}}};
  const M8 R = {{{16, 18, 19, 21, 22, 24, 26, 32},
                 {18, 19, 19, 21, 22, 24, 26, 32},
                 {19, 19, 21, 22, 22, 24, 26, 32},
                 {21, 21, 22, 22, 23, 24, 26, 34},
                 {22, 22, 22, 23, 24, 25, 26, 34},
                 {24, 24, 24, 24, 25, 26, 34, 36},
                 {26, 26, 26, 26, 26, 34, 36, 38},
                 {32, 32, 32, 34, 34, 36, 38, 42}}};
  const M8 T = {{{16, 19, 20, 23, 24, 26, 32, 42},
                 {18, 19, 22, 24, 26, 32, 36, 42},
                 {18, 20, 23, 24, 26, 32, 36, 63},
                 {19, 20, 23, 26, 32, 36, 42, 63},
                 {20, 22, 24, 26, 32, 36, 59, 63},
                 {22, 23, 24, 26, 32, 36, 59, 68},
                 {22, 23, 24, 26, 32, 42, 59, 68},
                 {22, 23, 24, 26, 36, 42, 59, 72}}};
  // The pointers refer to the local matrices above. A null pointer means the set uses the
  // standard's default list, which the loops then compare in its place.
  struct Row {
    int w, h;
    bool interlaced;
    const M4* l4;  // none: Default_4x4_Intra
    const M8* l8;  // none: Default_8x8_Intra
  };
  const Row rows[] = {{960, 720, false, &A, &P},
                      {1440, 1080, false, &A, &P},
                      {1440, 1080, true, &A, &Q},
                      {1280, 720, false, &B, &R},
                      {1920, 1080, false, &C, &S},
                      {1920, 1080, true, &C, &T},
                      {2048, 1080, false, nullptr, nullptr},
                      {3840, 2160, false, nullptr, nullptr},
                      {4096, 2160, false, nullptr, nullptr}};
  for (const Row& r : rows) {
    SequenceParameterSet sps;
    InitDefaultSequenceParameterSet(sps, r.w, r.h, r.interlaced);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) {
        // The two sources are indexed differently: the class matrices by row and then column, the
        // default arrays already in stored order with x as the slower index.
        const int want = r.l4 ? (*r.l4)[size_t(y)][size_t(x)] : kDefault4x4Intra[size_t(4 * x + y)];
        EXPECT_EQ(sps.scalingList4x4[1][4 * x + y], want) << r.w << "x" << r.h;
        EXPECT_EQ(sps.scalingList4x4[2][4 * x + y], want) << r.w << "x" << r.h;
        EXPECT_EQ(sps.scalingList4x4[0][4 * x + y], kDefault4x4Intra[size_t(4 * x + y)]);
        EXPECT_EQ(sps.scalingList4x4[3][4 * x + y], kDefault4x4Inter[size_t(4 * x + y)]);
      }
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) {
        const int want = r.l8 ? (*r.l8)[size_t(y)][size_t(x)] : kDefault8x8Intra[size_t(8 * x + y)];
        EXPECT_EQ(sps.scalingList8x8[0][8 * x + y], want) << r.w << "x" << r.h;
        EXPECT_EQ(sps.scalingList8x8[1][8 * x + y], kDefault8x8Inter[size_t(8 * x + y)]);
      }
    // The flag cannot be worked out from the entries. List 0 equals Default_4x4_Intra in every
    // row, but the flag is set only for widths below 2048.
    EXPECT_EQ(sps.useDefaultScalingMatrix4x4[0], r.w < 2048 ? 1 : 0) << r.w;
    EXPECT_EQ(sps.useDefaultScalingMatrix4x4[1], 0) << r.w;
    EXPECT_EQ(sps.useDefaultScalingMatrix8x8[0], 0) << r.w;
  }
}

// For 10-bit video QPY runs from -12 to 51, which is 64 values, and a sum outside that range wraps
// round. The dequantiser holds QP'Y, which is QPY + 12 and so runs from 0 to 63.
TEST(AvciParameterSets, MacroblockQpWrapsModuloTheRange) {
  auto context = std::make_unique<DecoderContext>();
  StartDecoderSession(*context, 1920, 1080, false);
  auto worker = std::make_unique<SliceWorker>();
  // The worker keeps a plain pointer to the context. The context is declared first, so it is
  // destroyed last and outlives the worker.
  worker->context = context.get();
  worker->sliceQp = 26;
  // 26 - 30 = -4 is still in range, so nothing wraps here. The new QP is also written back to
  // sliceQp, where the next macroblock's delta starts from it.
  SetMacroblockQp(worker->cavlc, -30, *worker, 2);
  EXPECT_EQ(worker->cavlc.dequant.qp[0], 8);  // QP'Y
  EXPECT_EQ(worker->sliceQp, -4);
  // QPY -4 with chroma offset 3: qPI -1, QP'C = -1 + 12.
  EXPECT_EQ(worker->cavlc.dequant.qp[1], 11);
  // 51 + 1 = 52 is one past the top and wraps to 52 - 64 = -12.
  worker->sliceQp = 51;
  SetMacroblockQp(worker->cavlc, 1, *worker, 2);
  EXPECT_EQ(worker->sliceQp, -12);
  worker->sliceQp = -12;
  SetMacroblockQp(worker->cavlc, -128, *worker, 2);  // damaged deltas stay in range
  EXPECT_GE(worker->cavlc.dequant.qp[0], 0);
  EXPECT_LT(worker->cavlc.dequant.qp[0], 64);
}

// A macroblock that keeps the QP keeps what was derived for it; one that
// changes it derives everything again, as a fresh slice would.
TEST(AvciParameterSets, MacroblockQpDerivesTheSameParametersWhateverCameBefore) {
  auto context = std::make_unique<DecoderContext>();
  StartDecoderSession(*context, 1920, 1080, false);
  // Different offsets give the two chroma planes QPs of their own. At a luma QP of 10 the chroma
  // indices are 14 and 8.
  context->pps.chroma_qp_index_offset = 4;
  context->pps.second_chroma_qp_index_offset = -2;
  auto worker = std::make_unique<SliceWorker>();
  worker->context = context.get();
  worker->sliceQp = 30;
  // The first 0 meets a worker with nothing derived yet, so a zero delta alone is no reason to
  // skip the work. The later zeros meet values that can be kept. From 30 the QP goes to 37, back
  // to 30, to 50 and to 10; then 10 + 52 = 62 wraps to -2.
  for (const int delta : {0, 0, 7, 0, -7, 20, -40, 0, 52, -128, 1}) {
    // Read before the call, because SetMacroblockQp replaces sliceQp and the fresh worker must
    // start from the same QP.
    const int before = worker->sliceQp;
    SetMacroblockQp(worker->cavlc, delta, *worker, 2);
    auto fresh = std::make_unique<SliceWorker>();
    fresh->context = context.get();
    fresh->sliceQp = before;
    SetMacroblockQp(fresh->cavlc, delta, *fresh, 2);
    const DequantParams& got = worker->cavlc.dequant;
    const DequantParams& want = fresh->cavlc.dequant;
    EXPECT_EQ(worker->sliceQp, fresh->sliceQp) << delta;
    // Index 0 is luma and 1 and 2 are the chroma planes. The scaling lists are compared as well as
    // the QP, since both have to follow a change.
    for (int p = 0; p < 3; ++p) {
      EXPECT_EQ(got.qp[p], want.qp[p]) << delta;
      EXPECT_EQ(got.ls4x4[p], want.ls4x4[p]) << delta;
      EXPECT_EQ(got.ls8x8[p], want.ls8x8[p]) << delta;
    }
    for (int c = 0; c < 2; ++c) {
      EXPECT_EQ(got.chromaDc[c].scale, want.chromaDc[c].scale) << delta;
      EXPECT_EQ(got.chromaDc[c].round, want.chromaDc[c].round) << delta;
      EXPECT_EQ(got.chromaDc[c].down, want.chromaDc[c].down) << delta;
    }
  }
}

}  // namespace
}  // namespace avci
