// The CABAC syntax writers: each element's bins, decoded by a test-side
// arithmetic decoder with the contexts that H.264 9.3.3.1 selects for them;
// the residual writers' significance maps, levels and signs; and the pass 1
// writers' estimates against pass 2's on the same blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "AvcCabacReference.h"
#include "avc_encoder/intra/AvcCabacSyntax.h"
#include "avc_encoder/intra/AvcCodingTables.h"
#include "avc_encoder/intra/AvcFrameContext.h"

namespace {

using avctest::ArithmeticDecoder;

// An engine with its contexts at QP 30, and a copy for the decoder.
struct Coded {
  // The decoder that finish returns reads from this buffer, so the Coded object has to outlive it.
  std::vector<uint8_t> buffer = std::vector<uint8_t>(1 << 16, 0);
  avciCabacEngine e{};
  uint8_t start[kAvciCabacContexts][2];
  Coded() {
    avciBitWriter w;
    w.start(buffer.data(), int32_t(buffer.size()));
    InitEngine(&e);
    InitCABACBitstream(&e, &w);
    initAvciCabacContexts(&e, 30);
    // Taken before any bin is coded, because coding adapts e.contexts in place.
    std::memcpy(start, e.contexts, sizeof start);
  }
  // Ends the slice, then rewinds the contexts so that the decoder can adapt them again in step
  // with the bins. It is meant to be called once, after the last element has been written.
  ArithmeticDecoder finish() {
    pass2_biari_encode_symbol_final1(&e);
    pass2_arienco_done_encoding(&e);
    flush(&e);
    std::memcpy(e.contexts, start, sizeof start);  // the decoder's contexts start where the coder's did
    return ArithmeticDecoder(buffer.data(), size_t(e.position));
  }
  uint8_t* ctx(int i) { return e.contexts[i]; }
};

// Decodes bins with the given context indices (-1: bypass) and compares them.
void ExpectBins(Coded& c, const std::vector<std::pair<int, int>>& bins) {
  // Bins have to be listed in coding order, since each decision adapts the context that later bins
  // read. A wrong context or value also throws off the decoding of the bins after it.
  ArithmeticDecoder d = c.finish();
  for (size_t i = 0; i < bins.size(); ++i) {
    const auto [context, value] = bins[i];
    const int got = context < 0 ? d.bypass() : d.decision(c.ctx(context));
    ASSERT_EQ(got, value) << "bin " << i << " context " << context;
  }
  // The terminating 1 must follow directly after the last listed bin, which catches a writer that
  // codes more bins than expected.
  EXPECT_EQ(d.terminate(), 1);
}

// The delta is mapped to an unsigned value and coded in unary: positive d to 2d - 1, others to
// -2d. So 2 becomes 3, coded as 1110, and -3 becomes 6, six ones and a zero. The first bin uses
// context p, the second 2 and the later ones 3.
TEST(AvcCabacSyntax, MbQpDelta) {
  struct Case {
    int delta, p;
    std::vector<int> bins;
  };
  for (const Case& k : {Case{0, 0, {0}}, Case{1, 0, {1, 0}}, Case{-1, 1, {1, 1, 0}}, Case{2, 1, {1, 1, 1, 0}},
                        Case{-3, 0, {1, 1, 1, 1, 1, 1, 0}}}) {
    Coded c;
    EXPECT_EQ(pass2_writeDquant_CABAC(&c.e, k.delta, k.p), int(k.bins.size()));
    std::vector<std::pair<int, int>> expect;
    for (size_t i = 0; i < k.bins.size(); ++i)
      expect.push_back({kAvciCtxQpDelta + (i == 0 ? k.p : i == 1 ? 2 : 3), k.bins[i]});
    ExpectBins(c, expect);
  }
}

// The codes are 0, 10, 110 and 111: mode 3 is the largest and needs no closing zero, so it takes
// three bins like mode 2. The neighbour increment selects only the first bin's context; later bins
// share context 3.
TEST(AvcCabacSyntax, ChromaPredModeIsTruncatedUnary) {
  for (int mode = 0; mode < 4; ++mode) {
    for (int inc = 0; inc < 3; ++inc) {
      Coded c;
      c.e.increments[kAvciIncChromaPredMode] = uint8_t(inc);
      EXPECT_EQ(pass2_writeCIPredMode_CABAC(&c.e, mode), mode == 0 ? 1 : mode == 1 ? 2 : 3);
      std::vector<std::pair<int, int>> expect = {{kAvciCtxChromaPredMode + inc, mode != 0}};
      if (mode >= 1) expect.push_back({kAvciCtxChromaPredMode + 3, mode != 1});
      if (mode >= 2) expect.push_back({kAvciCtxChromaPredMode + 3, mode != 2});
      ExpectBins(c, expect);
    }
  }
}

TEST(AvcCabacSyntax, HeaderElements) {
  Coded c;
  // The increments are set directly in place of values derived from neighbours. Distinct contexts
  // in the list below then show that each writer reads its own increment.
  c.e.increments[kAvciIncFieldFlag] = 2;
  c.e.increments[kAvciIncMbType] = 1;
  c.e.increments[kAvciIncTransform8x8] = 1;
  pass2_writeFieldModeInfo_CABAC(&c.e, 1);
  pass2_writeMB_I8MB_CABAC(&c.e);
  pass2_writeMB_transform_size_CABAC(&c.e);
  // -1 stands for the predicted mode and takes a single flag of 1. A remaining mode takes a flag
  // of 0 and three bins: 6 is 110 in binary, sent as 0, 1, 1.
  pass2_writeIntraPredMode_CABAC(&c.e, -1);
  pass2_writeIntraPredMode_CABAC(&c.e, 6);  // 3 bits, least significant first
  ExpectBins(c, {{kAvciCtxFieldFlag + 2, 1},
                 {kAvciCtxMbType + 1, 0},
                 {kAvciCtxTransform8x8 + 1, 1},
                 {kAvciCtxIntraPredFlag, 1},
                 {kAvciCtxIntraPredFlag, 0},
                 {kAvciCtxIntraPredRem, 0},
                 {kAvciCtxIntraPredRem, 1},
                 {kAvciCtxIntraPredRem, 1}});
}

// coded_block_pattern with neighbours whose bits are all 0, so that every
// luma bin's condTermFlags are 1 where a neighbour is outside (and 0 inside
// for blocks coded as 1).
TEST(AvcCabacSyntax, CodedBlockPattern) {
  struct Case {
    int cbp;
  };
  // Bits 0 to 3 are the luma blocks and the value above them is chroma. 15 has all luma and no
  // chroma, 47 adds chroma 2, and 26 is chroma 1 with luma blocks 1 and 3.
  for (int cbp : {15, 47, 0, 5, 26}) {
    alignas(16) static avciSliceContext slice;
    // The slice is static and shared by all patterns, so it is cleared each time; otherwise state
    // from the previous pattern could change the contexts.
    std::memset(&slice, 0, sizeof slice);
    Coded c;
    slice.cabacStore = &c.e;
    c.e.increments[kAvciIncCbpChroma0] = 3;
    c.e.increments[kAvciIncCbpChroma1] = 1;
    // Neighbours: above 0 0, left 0 0.
    pass2_writeCBP_CABAC(&slice, cbp);
    std::vector<std::pair<int, int>> expect;
    int bits[4];
    for (int b = 0; b < 4; ++b) bits[b] = (cbp >> b) & 1;
    for (int b = 0; b < 4; ++b) {
      // Blocks inside the macroblock use the bits just coded, those at its edge the zero
      // neighbours. For cbp 5 the bits are 1, 0, 1, 0 and the increments 3, 2, 1, 2: block 1 has a
      // coded block on its left and none above.
      const int left = (b & 1) ? bits[b - 1] : 0, above = (b >> 1) ? bits[b - 2] : 0;
      expect.push_back({kAvciCtxCbp + (left == 0) + 2 * (above == 0), bits[b]});
    }
    expect.push_back({kAvciCtxCbp + 4 + 3, cbp >= 16});
    // The second chroma bin exists only if chroma is not 0; it tells 2 (a 1, as in 47) from 1 (a
    // 0, as in 26).
    if (cbp >= 16) expect.push_back({kAvciCtxCbp + 8 + 1, (cbp >> 4) == 2});
    ExpectBins(c, expect);
  }
}

// A block's bins as H.264 7.3.5.3.3 orders them, with the contexts of the
// block category: the significance map, then coeff_abs_level_minus1 and the
// sign of each level from the last one back.
std::vector<std::pair<int, int>> ResidualBins(int part, int field, const std::vector<int>& scanned) {
  const int n = int(scanned.size());
  // AC blocks carry 15 levels that sit at scan positions 1 to 15, as position 0 is the separately
  // coded DC.
  const int first = part == kAvciPartAc ? 1 : 0;
  // No flags are sent for the last scan position. A map that reaches it without a last flag
  // implies that its level is not zero.
  const int lastPos = part == kAvciPartLuma ? 63 : part == kAvciPartDc ? 3 : 15;
  const int sigBase = (field ? kAvciCtxSigField : kAvciCtxSigFrame) + 15 * part;
  const int lastBase = (field ? kAvciCtxLastField : kAvciCtxLastFrame) + 15 * part;
  // 8x8 luma has 63 flag positions but only 15 contexts, so tables fold them together, with
  // separate ones for frame and field. The last flag below uses one table for both.
  auto sig = [&](int p) {
    return sigBase + (part == kAvciPartLuma ? (field ? avci_pos2ctx_map8x8i[p] : avci_pos2ctx_map8x8[p]) : p);
  };
  auto last = [&](int p) { return lastBase + (part == kAvciPartLuma ? avci_pos2ctx_last8x8[p] : p); };
  std::vector<std::pair<int, int>> bins;
  int lastNonZero = -1;
  for (int i = 0; i < n; ++i)
    if (scanned[size_t(i)]) lastNonZero = i;
  for (int i = 0; i < n && first + i < lastPos; ++i) {
    const int p = first + i, v = scanned[size_t(i)] != 0;
    bins.push_back({sig(p), v});
    if (v) bins.push_back({last(p), i == lastNonZero});
    if (i == lastNonZero) break;
  }
  const int absFirst = kAvciCtxAbsFirst + 5 * part, absOther = kAvciCtxAbsOther + 5 * part;
  int eq1 = 0, gt1 = 0;
  for (int i = lastNonZero; i >= 0; --i) {
    const int level = scanned[size_t(i)];
    if (!level) continue;
    const int magnitude = std::abs(level);
    // Before any level above 1, the context rises with the number of ones seen, from 1 up to 4.
    // After the first larger level it stays at 0.
    bins.push_back({absFirst + (gt1 ? 0 : std::min(4, 1 + eq1)), magnitude > 1});
    if (magnitude > 1) {
      // The context follows the number of earlier levels above 1, capped at 4, or at 3 for chroma
      // DC, which has one context fewer. The counters change only after the level's own bins.
      const int other = absOther + std::min(gt1, part == kAvciPartDc ? 3 : 4);
      const int prefix = std::min(magnitude - 1, 14);
      for (int k = 1; k < prefix; ++k) bins.push_back({other, 1});
      if (magnitude - 1 < 14) bins.push_back({other, 0});
      if (magnitude - 1 >= 14) {
        // Exp-Golomb suffix of order 0 for levels from 15 up, in bypass bins. For magnitude 18, v
        // is 3: two ones take off 1 and 2, m is 2, and a zero and the two bits 00 follow.
        int v = magnitude - 15, m = 0;
        while (v >= (1 << m)) {
          bins.push_back({-1, 1});
          v -= 1 << m;
          ++m;
        }
        bins.push_back({-1, 0});
        for (int b = m - 1; b >= 0; --b) bins.push_back({-1, (v >> b) & 1});
      }
      ++gt1;
    } else {
      ++eq1;
    }
    bins.push_back({-1, level < 0});
  }
  return bins;
}

TEST(AvcCabacSyntax, ResidualBlocksAsTheClausesOrderThem) {
  std::mt19937 rng(3);
  struct Shape {
    int part, count;
  };
  for (const Shape& shape : {Shape{kAvciPartLuma, 64}, Shape{kAvciPartDc, 4}, Shape{kAvciPartAc, 15}}) {
    for (int field = 0; field < 2; ++field) {
      for (int trial = 0; trial < 150; ++trial) {
        std::vector<int> scanned(size_t(shape.count), 0);
        const int density = int(rng() % 4);
        for (int& v : scanned) {
          // A position stays non-zero with a chance of 1/8 to 4/8, depending on density, so both
          // sparse and dense maps occur.
          if (int(rng() % 8) > density) continue;
          const int kind = int(rng() % 10);
          // Six in ten levels are 1, three are 2 to 14, and one is 15 or more, which needs the
          // suffix.
          v = kind < 6 ? 1 : kind < 9 ? int(2 + rng() % 13) : int(15 + rng() % 3000);
          if (rng() & 1) v = -v;
        }
        if (trial == 0)
          std::fill(scanned.begin(), scanned.end(), 0), scanned.back() = 3;  // only the last position
        if (trial == 1) std::fill(scanned.begin(), scanned.end(), 0), scanned[0] = -1;
        if (trial == 2) std::fill(scanned.begin(), scanned.end(), 1);
        bool any = false;
        for (int v : scanned) any = any || v != 0;
        // The map cannot describe an empty block, so at least one level has to be present.
        if (!any) scanned[0] = 2;
        Coded c;
        avciBitEstimate est{0, 0, 0};
        std::vector<int16_t> s16(scanned.begin(), scanned.end());
        if (shape.part == kAvciPartLuma) {
          avciRunLevel8x8 r;
          avciMakeRunLevel8x8(s16.data(), &r);
          pass2_write_significance_map_LumaAC(&c.e, field, &r, &est);
        } else if (shape.part == kAvciPartDc) {
          avciRunLevelChromaDc r;
          avciMakeRunLevelChromaDc(s16.data(), &r);
          pass2_write_significance_map_ChromaDC(&c.e, field, &r, &est);
        } else {
          avciRunLevelChromaAc r;
          avciMakeRunLevelChromaAc(s16.data(), &r);
          pass2_write_significance_map_ChromaAC(&c.e, field, &r, &est);
        }
        const std::vector<std::pair<int, int>> bins = ResidualBins(shape.part, field, scanned);
        // The estimate has to count bypass bins, that is signs and suffixes, as well as the
        // context-coded ones.
        EXPECT_EQ(est.bins, bins.size()) << "part " << shape.part << " trial " << trial;
        ExpectBins(c, bins);
        // A failed ASSERT inside ExpectBins leaves only that function, so the test has to stop
        // itself here.
        if (HasFatalFailure()) return;
      }
    }
  }
}

TEST(AvcCabacSyntax, LevelContextsOfTheClauses) {
  // Levels 1, 1, 1, 1, 1 (from the last back) use bin 0 contexts 1, 2, 3, 4, 4;
  // after a level above 1 every bin 0 uses context 0.
  const std::vector<int> ones = {1, 1, 1, 1, 1};
  std::vector<std::pair<int, int>> b =
      ResidualBins(kAvciPartAc, 0, {1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  std::vector<int> firstBins;
  // Keeps the bin 0 contexts of the AC category alone. AC is part 2 with 5 contexts per part,
  // hence the offsets 10 to 14.
  for (const auto& [ctx, v] : b)
    if (ctx >= kAvciCtxAbsFirst + 10 && ctx < kAvciCtxAbsFirst + 15)
      firstBins.push_back(ctx - kAvciCtxAbsFirst - 10);
  EXPECT_EQ(firstBins, (std::vector<int>{1, 2, 3, 4, 4}));
}

// Pass 1 prices a block exactly as pass 2 does when both start from the same
// context states.
TEST(AvcCabacSyntax, PassOneEstimatesEqualPassTwo) {
  std::mt19937 rng(9);
  for (int trial = 0; trial < 300; ++trial) {
    Coded c;
    avciCabacEngine p1{};
    std::memcpy(p1.contexts, c.e.contexts, sizeof p1.contexts);
    // p1 does not go through InitEngine, so its range is set by hand to 510, the range a CABAC
    // slice starts with. The price depends on this range as well as on the contexts.
    p1.shadowRange = 510;
    int16_t scanned[64] = {};
    for (int i = 0; i < 64; ++i)
      if (rng() % 3 == 0) scanned[i] = int16_t((rng() % 5 == 0 ? int(rng() % 40) : 1) * (rng() & 1 ? -1 : 1));
    // Keeps the block from being empty; the random levels can all be 0.
    scanned[0] = 1;
    avciRunLevel8x8 r;
    avciMakeRunLevel8x8(scanned, &r);
    avciBitEstimate a{0, 0, 0}, b{0, 0, 0};
    pass2_write_significance_map_LumaAC(&c.e, trial & 1, &r, &a);
    pass1_write_significance_map_LumaAC(&p1, trial & 1, &r, &b);
    EXPECT_EQ(a.bits, b.bits);
    EXPECT_EQ(a.fraction, b.fraction);
    EXPECT_EQ(a.bins, b.bins);
    // Pass 1 must also leave the contexts as pass 2 does, or the price of the next block would
    // drift away from the coded size.
    EXPECT_EQ(std::memcmp(c.e.contexts, p1.contexts, sizeof p1.contexts), 0);
  }
}

// The store packs its contexts in an order of its own, and this mapping gives the standard's
// ctxIdx for each. A wrong entry would load the initial values of another syntax element.
TEST(AvcCabacSyntax, ContextStoreMapsToTheStandardsIndices) {
  EXPECT_EQ(avciContextIndexOf(kAvciCtxMbType), 3);
  EXPECT_EQ(avciContextIndexOf(kAvciCtxQpDelta + 3), 63);
  EXPECT_EQ(avciContextIndexOf(kAvciCtxTransform8x8 + 2), 401);
  EXPECT_EQ(avciContextIndexOf(kAvciCtxCodedBlockFlag + 4), 97);
  EXPECT_EQ(avciContextIndexOf(kAvciCtxCodedBlockFlag + 11), 104);
  // significant_coeff_flag: luma 8x8 402, chroma DC 105 + 44, chroma AC 105 + 47 (Table 9-40).
  EXPECT_EQ(avciContextIndexOf(kAvciCtxSigFrame), 402);
  EXPECT_EQ(avciContextIndexOf(kAvciCtxSigFrame + 15), 149);
  // AC contexts are stored by scan position, which starts at 1, so store offset 30 + 1 is the
  // first AC context, 105 + 47 = 152.
  EXPECT_EQ(avciContextIndexOf(kAvciCtxSigFrame + 30 + 1), 152);
  EXPECT_EQ(avciContextIndexOf(kAvciCtxLastFrame + 15 + 2), 212);
  EXPECT_EQ(avciContextIndexOf(kAvciCtxSigField + 15), 321);
  EXPECT_EQ(avciContextIndexOf(kAvciCtxLastField + 30 + 14), 398);
  EXPECT_EQ(avciContextIndexOf(kAvciCtxAbsOther + 5 + 3), 265);
  EXPECT_EQ(avciContextIndexOf(kAvciCtxAbsFirst + 10 + 4), 270);
  // Initialisation (9.3.1.1): preCtxState = Clip3(1, 126, ((m x QP) >> 4) + n).
  avciCabacEngine e{};
  initAvciCabacContexts(&e, 26);
  const avciInitPair mn = avciInitValues(60);
  const int pre = std::clamp(((mn.m * 26) >> 4) + mn.n, 1, 126);
  // Up to 63 the state is 63 - pre, above that pre - 64: pre = 40 gives state 23 and pre = 100
  // gives 36. The clip to 1 to 126 keeps the state within 0 to 62.
  EXPECT_EQ(e.contexts[kAvciCtxQpDelta][0], pre <= 63 ? 63 - pre : pre - 64);
}

}  // namespace
