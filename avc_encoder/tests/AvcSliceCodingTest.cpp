// Pass 2 slice coding: every slice of whole pictures read back by the
// test-side CAVLC and CABAC readers to the modes, QPs and levels the encoder
// chose; the slice header's fields; NAL wrapping; the I_PCM switches at their
// thresholds; and the abandoning of a slice that outgrows the budget.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "AvcSliceReadBack.h"
#include "AvcTestFormats.h"
#include "AvcTestPictures.h"
#include "avc_encoder/intra/AvcPass2Macroblock.h"
#include "avc_encoder/intra/AvcPass2Slice.h"
#include "avc_encoder/testing/AvcTestEncoder.h"
#include "platform/system/system.h"

namespace {

using avcenc::testing::CodedPicture;
using avcenc::testing::TestEncoder;
using avctest::Content;

// A format code for the test encoder and the picture pattern to feed it. CaseName builds the test
// name from both, and gtest wants unique names, so a pair may be listed once.
struct ReadBackCase {
  uint32_t code;
  Content content;
};

class SliceReadBack : public ::testing::TestWithParam<ReadBackCase> {};

TEST_P(SliceReadBack, EverySliceReadsBackToTheEncodersChoices) {
  const ReadBackCase k = GetParam();
  TestEncoder enc(k.code, sys::cpuFlags(), 4);
  ASSERT_TRUE(enc.ok());
  const avciEncodingParameters& p = enc.params();
  avctest::ChoiceRecorder recorder;
  // The frame context keeps a bare pointer to the recorder, so it must be attached before the
  // first encode and stay alive through the last one.
  recorder.attach(enc.frame());
  for (int frame = 0; frame < 2; ++frame) {
    const avctest::Picture pic =
        avctest::MakePicture(k.content, int(p.width), int(p.height), p.class50, 3, frame);
    // The map is keyed by macroblock address. Entries left from the first picture would satisfy
    // the reader's lookup for a macroblock that was not recorded in the second.
    recorder.chosen.clear();
    const CodedPicture coded = enc.encode(pic.y.data(), pic.cb.data(), pic.cr.data());
    ASSERT_EQ(coded.results.back(), 0);
    // Class 50 formats are read with the CABAC reader and the others with the CAVLC reader, which
    // expect different entropy coding and chroma layouts.
    if (p.class50)
      avctest::ExpectCabacReadsBack(coded.bytes, enc.frame(), recorder.chosen, coded.qp);
    else
      avctest::ExpectCavlcReadsBack(coded.bytes, enc.frame(), recorder.chosen, coded.qp);
    // An ASSERT inside the reader leaves the reader alone, not this test, so the failure is
    // checked here before the next picture is coded.
    if (HasFatalFailure()) return;
  }
}

// The Content value indexes the names directly, so the array must keep the order of the
// enumerators and grow with them. Code 35 with Gradients becomes "Code35Gradients".
std::string CaseName(const ::testing::TestParamInfo<ReadBackCase>& param) {
  static const char* contentNames[] = {"Noise", "ZonePlate", "Gradients", "Flat", "NoisePatch"};
  return "Code" + std::to_string(param.param.code) + contentNames[int(param.param.content)];
}

INSTANTIATE_TEST_SUITE_P(
    Formats, SliceReadBack,
    ::testing::Values(ReadBackCase{35, Content::Gradients}, ReadBackCase{35, Content::Noise},
                      ReadBackCase{33, Content::ZonePlate}, ReadBackCase{33, Content::Noise},
                      ReadBackCase{40, Content::Gradients}, ReadBackCase{65, Content::Gradients},
                      ReadBackCase{67, Content::ZonePlate}, ReadBackCase{1, Content::Gradients},
                      ReadBackCase{1, Content::Noise}, ReadBackCase{3, Content::ZonePlate},
                      ReadBackCase{8, Content::Gradients}, ReadBackCase{8, Content::Noise},
                      ReadBackCase{35, Content::NoisePatch}, ReadBackCase{33, Content::NoisePatch},
                      ReadBackCase{1, Content::NoisePatch}, ReadBackCase{3, Content::NoisePatch}),
    CaseName);

// At low QPs the noise patch codes I_PCM macroblocks in both entropy coders;
// the readers take their samples and start the arithmetic decoder again.
TEST(AvcSliceCoding, PcmMacroblocksReadBack) {
  for (uint32_t code : {1u, 8u, 33u, 40u}) {
    TestEncoder enc(code, sys::cpuFlags(), 4);
    const avciEncodingParameters& p = enc.params();
    avctest::ChoiceRecorder recorder;
    recorder.attach(enc.frame());
    const avctest::Picture pic =
        avctest::MakePicture(Content::NoisePatch, int(p.width), int(p.height), p.class50, 4);
    // -12 is the lowest luma QP for 10-bit video, where levels are largest and a macroblock is
    // most likely to pass the I_PCM threshold.
    const CodedPicture coded = enc.encodeAt(pic.y.data(), pic.cb.data(), pic.cr.data(), -12);
    // Type 25 is I_PCM. Without this count the test would still pass if the picture held no such
    // macroblock and the PCM paths of the readers were never entered.
    int pcm = 0;
    for (const auto& [a, c] : recorder.chosen) pcm += c.type == 25;
    EXPECT_GT(pcm, 0) << code;
    if (p.class50)
      avctest::ExpectCabacReadsBack(coded.bytes, enc.frame(), recorder.chosen, -12);
    else
      avctest::ExpectCavlcReadsBack(coded.bytes, enc.frame(), recorder.chosen, -12);
  }
}

// The first bytes of each slice NAL unit's RBSP, unescaped.
std::vector<std::vector<uint8_t>> SliceRbsps(const std::vector<uint8_t>& au) {
  // The low five bits of the NAL header are the unit type, and 5 is an IDR slice, so other unit
  // types are passed over. The header byte is skipped before unescaping, and the slices stay in
  // stream order, which lets the caller derive the first macroblock from the index.
  std::vector<std::vector<uint8_t>> out;
  for (const auto& [offset, size] : avctest::NalUnits(au))
    if ((au[offset] & 0x1F) == 5) out.push_back(avctest::Unescape(au.data() + offset + 1, size - 1));
  return out;
}

TEST(AvcSliceHeader, FirstMacroblockIdrPictureIdAndQp) {
  TestEncoder enc(1, sys::cpuFlags(), 2);  // Class 50 1080i: 612 macroblocks a slice, pairs
  const avciEncodingParameters& p = enc.params();
  const avctest::Picture pic = avctest::MakePicture(Content::Gradients, int(p.width), int(p.height), true, 1);
  // The ids run 3, 4, 5 over the first three pictures. The reset before picture 3 starts them
  // again, so pictures 3 and 4 take entries 0 and 1 of this list, which are 3 and 4.
  const uint32_t expectedIdr[] = {3, 4, 5, 3, 4};
  for (int n = 0; n < 5; ++n) {
    if (n == 3) enc.reset();
    const CodedPicture coded = enc.encode(pic.y.data(), pic.cb.data(), pic.cr.data());
    const auto slices = SliceRbsps(coded.bytes);
    ASSERT_EQ(slices.size(), 10u);
    const uint32_t idrAfterReset = n >= 3 ? expectedIdr[n - 3] : expectedIdr[n];
    for (size_t i = 0; i < slices.size(); ++i) {
      // The reads below follow the syntax order of the slice header, and each one moves the reader
      // on, so none can be dropped or swapped without shifting all that follow.
      avctest::BitReader r(slices[i].data(), slices[i].size());
      EXPECT_EQ(r.ue(), 306u * uint32_t(i));  // first_mb_in_slice of 612 i in pairs
      EXPECT_EQ(r.ue(), 7u);
      EXPECT_EQ(r.ue(), 0u);
      EXPECT_EQ(r.bits(4), 0u);
      EXPECT_EQ(r.bit(), 0u);  // field_pic_flag
      EXPECT_EQ(r.ue(), idrAfterReset) << "picture " << n;
      // Four bits of picture order count, then the two reference marking flags that an IDR picture
      // carries.
      EXPECT_EQ(r.bits(4), 0u);
      EXPECT_EQ(r.bits(2), 0u);
      // The header sends the QP as a signed difference from 26. The value 1 that follows it turns
      // the deblocking filter off.
      EXPECT_EQ(26 + r.se(), coded.qp);
      EXPECT_EQ(r.ue(), 1u);
    }
  }
}

TEST(AvcSliceHeader, SliceQpDeltaCodes) {
  avctest::Contexts c = avctest::ContextsFor(35);
  avciSliceContext* s = c.slice.get();
  std::vector<uint8_t> buffer(64, 0);
  struct Case {
    int qp, bits;
  };
  // Signed Exp-Golomb lengths: QP 26 is delta 0 and takes 1 bit. QP 25 is delta -1, code number 2,
  // 3 bits. QP 51 is delta 25, code number 49, and QP 0 is delta -26, code number 52. Both have
  // six significant bits after adding one, hence 11.
  for (const Case& k : {Case{26, 1}, Case{51, 11}, Case{25, 3}, Case{0, 11}}) {
    s->sliceIndex = 1;
    s->pictureNumber = 1;
    // The 23 fixed bits counted below are 7 for slice type 7, 1 for the parameter set id, 4 for
    // frame_num, 5 for the IDR id, 4 for the order count and 2 flags. Ids 3, 4 and 5 all take five
    // bits, so the sum does not depend on which one is sent.
    s->bitWriter.start(buffer.data(), 64);
    writeAvciSliceHeader(s, k.qp);
    // first_mb_in_slice ue(816) is 19 bits, then 23 bits, the delta, and 010.
    EXPECT_EQ(s->bitWriter.bitCount(), 19 + 23 + k.bits + 3) << k.qp;
  }
}

TEST(AvcNalWrapping, EmulationPrevention) {
  const uint8_t rbsp[] = {0x00, 0x00, 0x00, 0x00, 0x01};
  uint8_t out[32] = {};
  const int64_t n = avciWrapSliceNal(out, sizeof out, rbsp, sizeof rbsp);
  // A four-byte start code and the header byte 0x65 come first. A 03 goes in after two zeros
  // whenever the next byte is 3 or less, and the run of zeros is counted afresh after it, so four
  // zeros and a 01 need two insertions: 5 + 5 + 2 = 12 bytes.
  const uint8_t expected[] = {0, 0, 0, 1, 0x65, 0x00, 0x00, 0x03, 0x00, 0x00, 0x03, 0x01};
  ASSERT_EQ(n, int64_t(sizeof expected));
  EXPECT_EQ(std::memcmp(out, expected, sizeof expected), 0);
  EXPECT_EQ(avciWrapSliceNal(out, 11, rbsp, sizeof rbsp), -1);  // one byte short
}

TEST(AvcCavlcTables, CodedBlockPatternZeroIsCodeNumThree) {
  EXPECT_EQ(kAvciCbpCodes[0].length, 5);
  EXPECT_EQ(kAvciCbpCodes[0].value, 0b00100);
  EXPECT_EQ(kAvciCbpCodes[47].length, 1);
  // One table is indexed by coded block pattern and the other by code number, and they must be
  // inverses of each other. An Exp-Golomb code holds the code number plus one, so pattern 0, code
  // number 3, has the value 4 in five bits.
  for (int codeNum = 0; codeNum < 48; ++codeNum)
    EXPECT_EQ(kAvciCbpCodes[kAvciCbpOfCodeNum[codeNum]].value, codeNum + 1);
}

// Every code table is prefix-free and no fuller than complete.
TEST(AvcCavlcTables, CodesArePrefixFree) {
  auto check = [](const std::vector<avciVlc>& codes, const char* name) {
    double kraft = 0;
    for (size_t i = 0; i < codes.size(); ++i) {
      // The terms are powers of two that a double adds exactly, so the sum can be compared with
      // 1.0 without a tolerance.
      kraft += 1.0 / double(1u << codes[i].length);
      for (size_t j = 0; j < codes.size(); ++j) {
        // Only codes at least as long as code i can begin with it. Equal lengths are compared too,
        // which catches duplicates. For example, 011 shifted right by one is 01, so those two
        // could not share a table.
        if (i == j || codes[j].length < codes[i].length) continue;
        EXPECT_NE(codes[j].value >> (codes[j].length - codes[i].length), codes[i].value)
            << name << ": code " << i << " is the prefix of code " << j;
      }
    }
    EXPECT_LE(kraft, 1.0) << name;
  };
  for (int t = 0; t < 3; ++t) {
    std::vector<avciVlc> codes;
    // There cannot be more trailing ones than coefficients, so n starts at o and the entries below
    // it are left out. That gives 17 + 16 + 15 + 14 = 62 codes a table.
    for (int o = 0; o < 4; ++o)
      for (int n = o; n < 17; ++n) codes.push_back(kAvciCoeffToken[t][o][n]);
    check(codes, "coeff_token");
  }
  std::vector<avciVlc> dc;
  for (int o = 0; o < 4; ++o)
    for (int n = o; n < 9; ++n) dc.push_back(kAvciCoeffTokenChromaDc422[o][n]);
  check(dc, "coeff_token chroma DC");
  for (int n = 1; n < 16; ++n) {
    std::vector<avciVlc> tz;
    // With n of 16 coefficients present at most 16 - n zeros can precede the last one. A full
    // block has no zeros to signal, which is why n stops at 15.
    for (int z = 0; z <= 16 - n; ++z) tz.push_back(kAvciTotalZeros4x4[n][z]);
    check(tz, "total_zeros");
  }
  for (int n = 1; n < 8; ++n) {
    std::vector<avciVlc> tz;
    for (int z = 0; z <= 8 - n; ++z) tz.push_back(kAvciTotalZerosChromaDc422[n][z]);
    check(tz, "total_zeros chroma DC");
  }
  for (int z = 1; z < 8; ++z) {
    std::vector<avciVlc> run;
    // Up to six zeros left, the run can be 0 to z, so z + 1 codes. Row 7 serves seven or more
    // zeros left and has the 15 runs from 0 to 14.
    for (int r = 0; r < (z < 7 ? z + 1 : 15); ++r) run.push_back(kAvciRunBefore[z][r]);
    check(run, "run_before");
  }
}

// A macroblock of the slice context with given levels: address 0 with no
// neighbours, all Intra_8x8 modes DC.
void SetUpMacroblock(avciSliceContext* s, int qp) {
  s->sliceIndex = 0;
  s->sliceFirst = 0;
  avciPlaceMacroblock(s, 0);
  avciMacroblockRecord& rec = s->macroblocks[0];
  // Placing the macroblock comes first, so that this overwrites whatever availability it leaves.
  rec.availability = 0;
  for (int b = 0; b < 4; ++b) rec.lumaModesPass2[b] = rec.lumaModes[b] = 2;
  rec.chromaModePass2 = rec.chromaMode = 0;
  rec.mbType = 0;
  // With the macroblock's QP equal to the last one, the QP delta is zero and has the same cost at
  // each step of the walk.
  rec.mbQp = int8_t(qp);
  s->lastQp = int8_t(qp);
  s->qpDelta = 0;
  avciPass2Work& w = s->pass2;
  for (int i = 0; i < 8; ++i) w.modeGrid[i] = i == 3 || i == 4 || i == 6 || i == 7 ? 2 : -1;
  // A count of -1 means that there is no neighbour, which differs from a neighbour with 0
  // coefficients: the latter takes part in the average that picks the coeff_token table and would
  // change the measured size.
  std::fill(std::begin(w.lumaCountTop), std::end(w.lumaCountTop), int8_t(-1));
  std::fill(std::begin(w.lumaCountLeft), std::end(w.lumaCountLeft), int8_t(-1));
  for (int c = 0; c < 2; ++c) {
    std::fill(std::begin(w.chromaCountTop[c]), std::end(w.chromaCountTop[c]), int8_t(-1));
    std::fill(std::begin(w.chromaCountLeft[c]), std::end(w.chromaCountLeft[c]), int8_t(-1));
  }
  std::memset(w.counts, 0, sizeof w.counts);
}

// Levels added and removed at random around the threshold until macroblocks
// of exactly the threshold and one bit more have been coded: the first stays
// as coded, the second is rewritten as I_PCM.
template <typename Measure, typename Check>
void WalkAroundThreshold(avciPass2Work& w, int threshold, Measure measure, Check check) {
  // The fixed seed makes the walk the same on each run. The step limit ends it if a size is never
  // hit, and the two checks at the end then fail.
  std::mt19937 rng(77);
  bool seenAt = false, seenAbove = false;
  for (int step = 0; step < 200000 && !(seenAt && seenAbove); ++step) {
    const int size = measure();
    check(size);
    if (size == threshold) seenAt = true;
    if (size == threshold + 1) seenAbove = true;
    const int i = int(rng() % 256);
    // Below the threshold a random luma level is set between -300 and 300, which tends to add
    // bits. At or above it the new level is between -1 and 1, which tends to remove them, so the
    // size keeps crossing the threshold.
    const int spread = size >= threshold ? 2 : 600;
    w.lumaLevels[i] = int16_t(int(rng() % uint32_t(spread + 1)) - spread / 2);
    // Levels are stored 64 to an 8x8 block, so level 130 belongs to block 2. The block's flag is
    // cleared because it may now hold a nonzero level.
    w.blockEmpty[i / 64] = 0;
  }
  EXPECT_TRUE(seenAt);
  EXPECT_TRUE(seenAbove);
}

TEST(AvcCavlcMacroblock, PcmSwitchAbove4710Bits) {
  avctest::Contexts c = avctest::ContextsFor(35);
  avciSliceContext* s = c.slice.get();
  std::vector<uint8_t> buffer(1 << 16, 0);
  avciPass2Work& w = s->pass2;
  std::memset(w.lumaLevels, 0, sizeof w.lumaLevels);
  std::memset(w.chromaLevels, 0, sizeof w.chromaLevels);
  std::memset(w.chromaDcLevels, 0, sizeof w.chromaDcLevels);
  // The chroma levels, -6 to 6 in a fixed pattern, stay as they are during the walk and give a
  // base size. The walk changes luma only.
  for (int i = 0; i < 256; ++i) w.chromaLevels[i] = int16_t((i * 3) % 13 - 6);
  for (int b = 0; b < 4; ++b) w.blockEmpty[b] = 0;
  WalkAroundThreshold(
      w, 4710,
      [&] {
        SetUpMacroblock(s, 20);
        // Starting the writer at the head of the buffer makes bitCount the size of this macroblock
        // alone, which the check compares with the reported size.
        s->bitWriter.start(buffer.data(), int32_t(buffer.size()));
        writeMacroblockCavlc(s);
        // After a switch this still holds the size that caused it, 4711 for instance, and not the
        // size of the I_PCM macroblock that replaced it.
        return s->mbSizeForPcm;
      },
      [&](int bits) {
        const avciMacroblockRecord& rec = s->macroblocks[0];
        ASSERT_EQ(rec.mbType, bits > 4710 ? 25 : 0) << bits;
        if (bits > 4710) {
          // Type 25 as an Exp-Golomb code takes 9 bits, 7 zeros fill the second byte, and 256 luma
          // and 256 chroma samples of 10 bits make 5120.
          EXPECT_EQ(s->bitWriter.bitCount(), 9 + 7 + 5120);  // mb_type, zeros to the byte, the samples
          // I_PCM counts as 16 coefficients in each block when later macroblocks work out their
          // coeff_token tables, and its modes count as DC when they predict theirs.
          for (uint8_t t : rec.totalCoeffs) EXPECT_EQ(t, 16);
          for (int b = 0; b < 4; ++b) EXPECT_EQ(rec.lumaModesPass2[b], 2);
        } else {
          EXPECT_EQ(s->bitWriter.bitCount(), bits);
        }
      });
}

TEST(AvcCabacMacroblock, PcmSwitchAbove3532EstimatedBits) {
  avctest::Contexts c = avctest::ContextsFor(3);
  avciSliceContext* s = c.slice.get();
  std::vector<uint8_t> buffer(1 << 16, 0);
  avciPass2Work& w = s->pass2;
  std::memset(w.lumaLevels, 0, sizeof w.lumaLevels);
  std::memset(w.chromaLevels, 0, sizeof w.chromaLevels);
  std::memset(w.chromaDcLevels, 0, sizeof w.chromaDcLevels);
  // 128 levels here and not 256: Class 50 is 4:2:0, with four 4x4 chroma blocks in each of the two
  // components.
  for (int i = 0; i < 128; ++i) w.chromaLevels[i] = int16_t(((i * 5) % 13) - 6);
  for (int b = 0; b < 4; ++b) w.blockEmpty[b] = 0;
  int32_t bins = 0;
  WalkAroundThreshold(
      w, 3532,
      [&] {
        SetUpMacroblock(s, 20);
        s->bitWriter.start(buffer.data(), int32_t(buffer.size()));
        s->sliceBinCount = &bins;
        s->bitFraction = 0;
        // The contexts adapt with each coded bin. Starting the slice again before each macroblock
        // keeps the estimate a function of the levels alone and not of the steps before it.
        initAvciCabacSlice(s, 20);
        writeMacroblockCabac(s, 0);
        return s->mbSizeForPcm;
      },
      [&](int estimate) {
        const avciMacroblockRecord& rec = s->macroblocks[0];
        ASSERT_EQ(rec.mbType, estimate > 3532 ? 25 : 0) << estimate;
        if (estimate > 3532) {
          EXPECT_EQ(bins, 15);
          // Later macroblocks must see each block of an I_PCM neighbour as coded when they choose
          // the coded_block_flag context.
          for (uint8_t f : rec.cbfContext) EXPECT_EQ(f, 1);
          // The engine restarted after byte-aligned samples: one mb_type bin, the
          // terminating bin and the flush, then 3840 sample bits.
          EXPECT_EQ(s->cabacStore->firstBitFlag, 1);
          EXPECT_EQ(s->cabacStore->freeBits % 8, 0);
        }
      });
}

// A slice whose data outgrows the budget stops and reports twice the budget.
TEST(AvcSliceCoding, AnAbandonedSliceReportsTwiceTheBudget) {
  TestEncoder enc(35, sys::cpuFlags(), 2);
  const avciEncodingParameters& p = enc.params();
  const avctest::Picture pic = avctest::MakePicture(Content::Noise, int(p.width), int(p.height), false, 9);
  const avciPlanes planes = avciPlanesOf(enc.frame()->planes, p.width, p.height, false);
  // The slice coder is called directly below, so the test fills the frame's planes itself. Samples
  // take two bytes, hence the sizes times 2.
  std::memcpy(planes.luma, pic.y.data(), pic.y.size() * 2);
  std::memcpy(planes.cb, pic.cb.data(), pic.cb.size() * 2);
  std::memcpy(planes.cr, pic.cr.data(), pic.cr.size() * 2);
  // The frame and the two slice contexts have separate budget fields, so all three are lowered.
  enc.frame()->sliceBudget = 20000;  // far less than noise at QP 0 needs
  enc.slice(0)->sliceBudget = 20000;
  enc.slice(1)->sliceBudget = 20000;
  enc.runDetection(0);
  avciSliceContext* s = enc.slice(0);
  s->qp = 0;
  s->pictureNumber = 1;
  EXPECT_EQ(pass2_encode_one_slice_NOMBAFF_CAVLC(s, 2), 1u);
  // 40000 is twice the 20000 set above and not a count of bytes written. It marks the slice as
  // over budget, and no NAL unit is ready for it.
  EXPECT_EQ(enc.frame()->sliceResults[2].rbspBytes, 40000);
  EXPECT_EQ(enc.frame()->sliceResults[2].nalReady, 0);
}

}  // namespace
