// Pass 1 estimation and the initial quantiser: rate classes, the I_PCM limits
// of the count, the CAVLC length tables against H.264 9.2, the margin step of
// the initial QP, whole curves, and the estimate against pass 2's bits.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "AvcTestFormats.h"
#include "AvcTestPictures.h"
#include "avc_encoder/intra/AvcCodingTables.h"
#include "avc_encoder/intra/AvcPass1Estimate.h"
#include "avc_encoder/testing/AvcTestEncoder.h"
#include "platform/system/system.h"

namespace {

using avcenc::testing::TestEncoder;
using avctest::Content;

TEST(AvcPass1Estimate, RateClasses) {
  EXPECT_EQ(avciPass1Class(0, false, false, 1088), 0);
  EXPECT_EQ(avciPass1Class(23, false, false, 1088), 11);
  EXPECT_EQ(avciPass1Class(24, false, false, 1088), 1);
  EXPECT_EQ(avciPass1Class(47, false, false, 1088), 0);
  EXPECT_EQ(avciPass1Class(24, false, false, 720), 3);
  EXPECT_EQ(avciPass1Class(48, true, false, 1088), avciPass1Class(49, true, false, 1088));  // pairs share
  EXPECT_EQ(avciPass1Class(48, true, false, 1088), (24 + 1) % 12);
  EXPECT_EQ(avciPass1Class(18, false, true, 1088), (18 + 1) % 9);
  EXPECT_EQ(avciPass1Class(18, false, true, 720), (18 + 2) % 9);
  EXPECT_EQ(avciPass1Class(72, true, true, 1088), (36 + 2) % 9);
  EXPECT_EQ(pass1_qp_map_CAVLC[0], -12);
  EXPECT_EQ(pass1_qp_map_CAVLC[11], 51);
  EXPECT_EQ(pass1_qp_map_CABAC[8], 51);
}

TEST(AvcPass1Estimate, PcmLimits) {
  int32_t bits = 4711, bins = 0;
  avciPass1Limit(false, &bits, &bins);
  EXPECT_EQ(bits, 5120);
  bits = 4710;
  avciPass1Limit(false, &bits, &bins);
  EXPECT_EQ(bits, 4710);
  bits = 3533;
  bins = 400;
  avciPass1Limit(true, &bits, &bins);
  EXPECT_EQ(bits, 3840);
  EXPECT_EQ(bins, 15);
  bits = 3532;
  bins = 400;
  avciPass1Limit(true, &bits, &bins);
  EXPECT_EQ(bits, 3532);
  EXPECT_EQ(bins, 418);
}

// The length tables follow from the codes of H.264 9.2.
TEST(AvcPass1Estimate, LengthTablesFollowTheCodes) {
  for (int zerosLeft = 1; zerosLeft <= 14; ++zerosLeft)
    for (int run = 0; run <= std::min(zerosLeft, 14); ++run) {
      const avciVlc v = kAvciRunBefore[zerosLeft < 7 ? zerosLeft : 7][run];
      if (zerosLeft > 6 && run > 14) continue;
      EXPECT_EQ(run_estimate_map[run + std::min(zerosLeft - 1, 6)], v.length) << zerosLeft << " " << run;
    }
  for (int t1 = 0; t1 < 4; ++t1)
    for (int tc = t1; tc <= 16; ++tc) {
      EXPECT_EQ(coeff_token_and_tranlingones_lentab[0][t1][tc], kAvciCoeffToken[0][t1][tc].length + t1);
      EXPECT_EQ(coeff_token_and_tranlingones_lentab[3][t1][tc], 6 + t1);
    }
  EXPECT_EQ(TotalZeros_lentab[1][0], 1);
  EXPECT_EQ(TotalZeros_lentab[1][15], 9);
  // 4:2:2 chroma DC: coeff_token (nC = -2), signs and total_zeros.
  EXPECT_EQ(DClookup[0][0][0], 1);
  EXPECT_EQ(DClookup[1][1][0], 2 + 1 + 1);
  EXPECT_EQ(DClookup[8][3][0], 11 + 3);
  // Levels: suffixLength 0 then 1; the escape of level_prefix 15.
  const int16_t small[] = {2};
  EXPECT_EQ(avciCavlcLevelBits(small, 1, 1, 0), 1);  // levelCode 2 - 2 = 0
  const int16_t large[] = {2000};
  EXPECT_EQ(avciCavlcLevelBits(large, 1, 1, 0), 16 + 12);
}

TEST(AvcInitialQp, MarginStep) {
  EXPECT_EQ(avciInitialQpMargin(20, false, false, false, 0.9), 20);
  EXPECT_EQ(avciInitialQpMargin(5, false, false, false, 0.9), 7);
  EXPECT_EQ(avciInitialQpMargin(0, false, false, false, 0.9), 3);
  EXPECT_EQ(avciInitialQpMargin(20, true, false, false, 0.9), 23);    // one band holds a third
  EXPECT_EQ(avciInitialQpMargin(20, false, false, false, 0.95), 23);  // letterbox
  EXPECT_EQ(avciInitialQpMargin(5, false, true, false, 0.9), 8);
  EXPECT_EQ(avciInitialQpMargin(50, false, false, true, 0.9), 51);
}

// A whole estimate written into the statistics: class curves halving every
// six QPs, spread evenly over the bands.
struct Curve {
  double scale;
  void write(avciFrameContext* f, double bandsShare3 = 0, bool letterbox = false) const {
    std::memset(f->bitSamples, 0, sizeof f->bitSamples);
    const int K = f->class50 ? kAvciCabacClasses : kAvciCavlcClasses;
    const int8_t* P = f->class50 ? pass1_qp_map_CABAC : pass1_qp_map_CAVLC;
    int64_t total = 0;
    for (int k = 0; k < K; ++k) {
      const int32_t v = int32_t(scale * std::pow(2.0, -P[k] / 6.0));
      f->bitSamples[20 + k] = v;
      total += v;
    }
    for (int b = 0; b < 20; ++b) f->bitSamples[b] = int32_t(total / 20);
    if (bandsShare3 > 0) f->bitSamples[3] = int32_t(double(total) * bandsShare3 / (1 - bandsShare3));
    if (letterbox) f->bitSamples[18] = f->bitSamples[19] = 0;
  }
};

TEST(AvcInitialQp, WholeCurves) {
  avctest::Contexts c = avctest::ContextsFor(35);
  avciFrameContext* f = c.frame.get();
  // Per class the target is 95 % of the budget in bits over 12 classes; a
  // curve that meets it near QP 20.
  const double target = double(f->sliceBudget) * 7.6 / 12;
  const Curve curve{target * std::pow(2.0, 20 / 6.0)};
  curve.write(f);
  const int plain = pass1_calc_intial_qp(f);
  EXPECT_GE(plain, 19);
  EXPECT_LE(plain, 21);
  for (int e : f->bitSamples) ASSERT_EQ(e, 0);  // consumed
  curve.write(f, 0.4);
  EXPECT_EQ(pass1_calc_intial_qp(f), plain + 3);
  curve.write(f, 0, true);
  EXPECT_EQ(pass1_calc_intial_qp(f), plain + 3);
  // Bits that reach the target even at QP 51.
  Curve{target * std::pow(2.0, 53 / 6.0)}.write(f);
  EXPECT_EQ(pass1_calc_intial_qp(f), 51);
  // A picture so simple that QP -12 stays below the target.
  Curve{1.0}.write(f);
  EXPECT_EQ(pass1_calc_intial_qp(f), 3);
}

// The estimate at the chosen QP against the bits that pass 2 then spends:
// within 15 % for the CAVLC formats. The CABAC estimate runs high (by up to
// half at low QPs): its class points lie 7 QPs apart, so the smoothing of the
// curve lifts every point towards its costlier neighbour, and the one context
// store of a slice serves all nine rate classes. It errs on the side of a
// higher first QP, which the fitting loop then lowers.
TEST(AvcInitialQp, EstimateAgainstPassTwo) {
  for (uint32_t code : {35u, 33u, 40u, 3u, 1u, 8u}) {
    for (Content content : {Content::Gradients, Content::ZonePlate}) {
      TestEncoder enc(code, sys::cpuFlags(), 4);
      const avciEncodingParameters& p = enc.params();
      const avctest::Picture pic = avctest::MakePicture(content, int(p.width), int(p.height), p.class50, 5);
      const avcenc::testing::CodedPicture coded = enc.encode(pic.y.data(), pic.cb.data(), pic.cr.data());
      ASSERT_TRUE(coded.pass1Ran);
      const double ratio = double(coded.estimatedBits) / double(coded.initialQpBits);
      std::printf("code %u content %d initial QP %d estimate %lld actual %lld ratio %.3f\n", code,
                  int(content), coded.initialQp, static_cast<long long>(coded.estimatedBits),
                  static_cast<long long>(coded.initialQpBits), ratio);
      EXPECT_GT(ratio, p.class50 ? 1.0 : 0.85) << code;
      EXPECT_LT(ratio, p.class50 ? 1.5 : 1.15) << code;
    }
  }
}

// The estimate takes the luma coefficients detection saved; a second estimate
// of the same picture, which has none left, predicts every macroblock again
// and must count the same. Noise at QP 0 makes pass 2 turn macroblocks into
// I_PCM with DC modes before either estimate, so that the saved coefficients
// of those macroblocks no longer fit their modes.
TEST(AvcPass1Estimate, SavedCoefficientsCountAsPredictingAgain) {
  for (uint32_t code : {33u, 37u, 1u}) {
    TestEncoder enc(code, sys::cpuFlags());
    const avciEncodingParameters& p = enc.params();
    const avctest::Picture pic =
        avctest::MakePicture(Content::Noise, int(p.width), int(p.height), p.class50, 3);
    const avciPlanes planes = avciPlanesOf(enc.frame()->planes, p.width, p.height, p.class50);
    std::memcpy(planes.luma, pic.y.data(), pic.y.size() * 2);
    std::memcpy(planes.cb, pic.cb.data(), pic.cb.size() * 2);
    std::memcpy(planes.cr, pic.cr.data(), pic.cr.size() * 2);
    avciFrameContext* f = enc.frame();
    enc.runDetection(0);
    enc.runPass2(0);
    uint32_t pcm = 0, changed = 0;
    for (uint32_t a = 0; a < p.macroblockCount; ++a) {
      const avciMacroblockRecord& rec = f->macroblocks[a];
      pcm += rec.mbType == 25;
      changed += std::memcmp(rec.lumaModes, rec.lumaModesPass2, sizeof rec.lumaModes) != 0;
    }
    EXPECT_GT(pcm, 0u) << code;
    EXPECT_GT(changed, 0u) << code;
    std::vector<int32_t> bits[2], bins[2];
    for (int run = 0; run < 2; ++run) {
      std::memset(f->bitSamples, 0, sizeof f->bitSamples);
      std::memset(f->binSamples, 0, sizeof f->binSamples);
      enc.runEstimation();
      bits[run].assign(f->bitSamples, f->bitSamples + kAvciSampleEntries);
      bins[run].assign(f->binSamples, f->binSamples + kAvciSampleEntries);
      for (uint32_t a = 0; a < p.macroblockCount; ++a) ASSERT_EQ(f->macroblocks[a].lumaSaved, 0) << code;
    }
    EXPECT_EQ(bits[0], bits[1]) << code;
    EXPECT_EQ(bins[0], bins[1]) << code;
    EXPECT_GT(bits[0][20], 0) << code;
  }
}

TEST(AvcPass1Estimate, AFlatPictureCostsOnlyItsHeaderBins) {
  for (uint32_t code : {35u, 3u}) {
    TestEncoder enc(code, sys::kCpuFlagsNone);
    const avciEncodingParameters& p = enc.params();
    const avctest::Picture pic = avctest::MakePicture(Content::Flat, int(p.width), int(p.height), p.class50);
    const avciPlanes planes = avciPlanesOf(enc.frame()->planes, p.width, p.height, p.class50);
    std::memcpy(planes.luma, pic.y.data(), pic.y.size() * 2);
    std::memcpy(planes.cb, pic.cb.data(), pic.cb.size() * 2);
    std::memcpy(planes.cr, pic.cr.data(), pic.cr.size() * 2);
    enc.runDetection(26);
    enc.runEstimation();
    const avciFrameContext* f = enc.frame();
    int64_t bits = 0, bins = 0;
    for (int i = 0; i < kAvciSampleEntries; ++i) bits += f->bitSamples[i];
    for (int i = 20; i < kAvciSampleEntries; ++i) bins += f->binSamples[i];
    EXPECT_EQ(bits, 0) << code;
    EXPECT_EQ(bins, p.class50 ? int64_t(p.macroblockCount) * (7 + 18) : 0) << code;
  }
}

}  // namespace
