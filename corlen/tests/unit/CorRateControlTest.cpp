// Rate control: the size model tables and functions, the frame-level search
// and the third-pass planning, and per-slice trimming.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>

#include "CorTestDsp.h"
#include "corlen/encoder/internal/CorCoefficientWriter.h"
#include "corlen/encoder/internal/CorRateControl.h"
#include "corlen/encoder/internal/CorReciprocalTable.h"
#include "corlen/encoder/internal/CorSliceCoder.h"

namespace {

TEST(CorSizeModel, TableSpotValues) {
  EXPECT_EQ(CorPow3Table()[0], 65536);
  EXPECT_EQ(CorPow3Table()[512], 113512);
  EXPECT_EQ(CorPow3Table()[1023], 196397);
  EXPECT_EQ(CorSqrtTable()[0], 0);
  EXPECT_EQ(CorSqrtTable()[1], 2048);
  EXPECT_EQ(CorSqrtTable()[256], 32768);
  EXPECT_EQ(CorSqrtTable()[1023], 65504);
  EXPECT_EQ(CorLog3Table()[0], 0);
  EXPECT_EQ(CorLog3Table()[1], -413486);
  EXPECT_EQ(CorLog3Table()[512], -41349);
  EXPECT_EQ(CorLog3Table()[1023], -58);
  const int64_t weights[8] = {131072, 140247, 202506, 79953, 213647, 148111, 297533, 32768};
  for (int j = 0; j < 8; ++j) EXPECT_EQ(CorLevelBitWeights()[j], weights[j]);
}

TEST(CorSizeModel, ScaleForBytes) {
  // No fall from c to e: the upper scale.
  EXPECT_EQ(CorScaleForBytes(500, 10, 100, 30, 100), 30 * 65536);
  EXPECT_EQ(CorScaleForBytes(500, 10, 100, 30, 200), 30 * 65536);
  // Half way down (in the exponent): t = 450 * 65536 / 900 = 32768, i = 512.
  EXPECT_EQ(CorScaleForBytes(550, 10, 1000, 30, 100), 10 * 113512);
  // At the lower size: i = 0, the lower scale.
  EXPECT_EQ(CorScaleForBytes(1000, 7, 1000, 21, 100), 7 * 65536);
  // At the upper size the index is limited to 1023.
  EXPECT_EQ(CorScaleForBytes(100, 7, 1000, 21, 100), int64_t(7) * 196397);
}

TEST(CorSizeModel, BytesAtScale) {
  EXPECT_EQ(CorBytesAtScale(10, 10, 800, 200), 800);  // at the lower scale
  EXPECT_EQ(CorBytesAtScale(30, 10, 800, 200), 200);  // at three times it
  EXPECT_EQ(CorBytesAtScale(40, 10, 800, 200), 200);
  EXPECT_EQ(CorBytesAtScale(5, 10, 800, 200), 800);
  EXPECT_EQ(CorBytesAtScale(0, 10, 800, 200), 800);
  EXPECT_EQ(CorBytesAtScale(17, 0, 800, 200), 800);
  // Between: c + (c - d) * log3(b / a), with the table's index.
  const int i = int(((10 * 65536) / 17 + 32) >> 6);
  const int64_t log3 = std::lround(65536.0 * std::log(i / 1024.0) / std::log(3.0));
  EXPECT_EQ(CorBytesAtScale(17, 10, 800, 200), 800 + int32_t((600 * log3 + 32768) >> 16));
  EXPECT_LT(CorBytesAtScale(17, 10, 800, 200), 800);
  EXPECT_GT(CorBytesAtScale(17, 10, 800, 200), 200);
}

TEST(CorSizeModel, CommonIndexRounding) {
  auto q = [](double scale) { return int64_t(std::llround(scale * 65536)); };
  EXPECT_EQ(CorCommonIndex(q(40.4), 0), 40);
  EXPECT_EQ(CorCommonIndex(q(41.0), 0), 42);
  EXPECT_EQ(CorCommonIndex(q(36.4), 0), 36);  // odd scales up to 36
  EXPECT_EQ(CorCommonIndex(q(35.0), 0), 35);
  EXPECT_EQ(CorCommonIndex(q(130), 0), 129);  // scale 132
  EXPECT_EQ(CorCommonIndex(q(0.2), 0), 1);
  EXPECT_EQ(CorCommonIndex(q(900), 0), 224);
  // The maximum asks for more than scale 40 allows: the next index.
  EXPECT_EQ(CorCommonIndex(q(40.4), q(40.5)), 41);
  EXPECT_EQ(CorCommonIndex(q(40.4), q(40)), 40);
  EXPECT_EQ(CorCommonIndex(q(600), q(900)), 224);
}

// Slices with set statistics, for the frame-level decisions.
struct SliceSet {
  std::vector<std::unique_ptr<CorSliceState>> store;
  std::vector<CorSliceState*> slices;

  CorSliceState* add(int32_t log2Width, int32_t payload, int32_t H, int32_t quantIndex) {
    store.emplace_back(new CorSliceState());
    CorSliceState* s = store.back().get();
    s->log2Width = log2Width;
    s->log2Chroma = log2Width;
    s->codedBytes = uint32_t(payload + H);
    s->quantIndex = quantIndex;
    s->componentBytes[0] = uint32_t(payload / 2);
    s->componentBytes[1] = uint32_t(payload / 4);
    s->componentBytes[2] = uint32_t(payload - payload / 2 - payload / 4);
    for (int c = 0; c < 3; ++c) {
      CorCoderStats& st = s->stats[c];
      const uint32_t bits = s->componentBytes[c] * 8;
      st.dcBits = bits / 10;
      st.nzDc = st.dcBits / 8;
      st.runBits = bits / 4;
      st.acBits = bits - st.dcBits;
      // Level counts falling by a factor of 3 per threshold.
      uint32_t count = bits / 6;
      for (int j = 0; j < 8; ++j, count /= 3) st.levelCount[j] = count;
    }
    for (auto& e : s->estimates) e = {{-1, -1, -1}, -1};
    slices.push_back(s);
    return s;
  }
};

CorRateControl MakeRate(SliceSet& set, int32_t H, int32_t initialIndex, int64_t maximum, int64_t target,
                        int32_t macroblocks, int32_t mode = 4) {
  CorRateControl rate;
  rate.slices = set.slices.data();
  rate.count = int32_t(set.slices.size());
  rate.headerBytes = H;
  rate.mode = mode;
  rate.initialIndex = initialIndex;
  rate.begin(maximum, target, macroblocks);
  return rate;
}

TEST(CorFrameFitting, PictureWithinTheMaximumKeepsTheInitialIndex) {
  SliceSet set;
  for (int i = 0; i < 10; ++i) set.add(3, 900, 6, 2);
  // Payload 9000: above the target, within the maximum.
  CorRateControl rate = MakeRate(set, 6, 2, 9000 + 8 * 10 + 8, 6000, 80);
  rate.fitAfterAnalysis();
  EXPECT_FALSE(rate.searched);
  for (CorSliceState* s : set.slices) {
    EXPECT_EQ(s->quantIndex, 2);
    EXPECT_EQ(s->final, 1);
  }
  EXPECT_EQ(rate.planThirdPass(), 0);
}

TEST(CorFrameFitting, SearchScalesFromTheInitialIndex) {
  struct Case {
    int32_t initial;
    int32_t records;  // estimate records the search fills
  };
  for (const Case& c : {Case{1, 6}, Case{8, 4}}) {
    SliceSet set;
    for (int i = 0; i < 4; ++i) set.add(3, 4000, 6, c.initial);
    // A target that no scale reaches: the coarsest index.
    CorRateControl rate = MakeRate(set, 6, c.initial, 1000, 40, 32);
    rate.fitAfterAnalysis();
    EXPECT_TRUE(rate.searched);
    EXPECT_EQ(rate.commonIndex, 224);
    for (CorSliceState* s : set.slices) {
      EXPECT_EQ(s->quantIndex, 224);
      EXPECT_EQ(s->estimates[0].total, 4000);
      for (int k = 1; k <= 6; ++k)
        EXPECT_EQ(s->estimates[k].total >= 0, k <= c.records) << c.initial << " " << k;
    }
  }
}

TEST(CorFrameFitting, SmallSlicesKeepTheInitialIndex) {
  SliceSet set;
  CorSliceState* small = set.add(3, 30, 6, 1);  // below perMB / 5 per macroblock
  for (int i = 0; i < 7; ++i) set.add(3, 5000, 6, 1);
  const int64_t target = 20000, maximum = 22000;
  CorRateControl rate = MakeRate(set, 6, 1, maximum, target, 64);
  ASSERT_LT(30, (rate.perMB / 5) << 3);
  rate.fitAfterAnalysis();
  EXPECT_TRUE(rate.searched);
  EXPECT_EQ(small->quantIndex, 1);
  EXPECT_GT(rate.commonIndex, 1);
  EXPECT_LT(rate.commonIndex, 224);
  for (size_t i = 1; i < set.slices.size(); ++i) EXPECT_EQ(set.slices[i]->quantIndex, rate.commonIndex);
  // The small slice was fixed at once with its measured payload as its estimate.
  EXPECT_EQ(small->estimateBytes, 30);
}

// Slices whose statistics make the size model easy to work by hand: no
// nonzero AC levels, dcBits 800 and nzDc 100 in every component, measured
// bytes 200 a component. At pass k the DC term is 800 - 2 * 100 * k bits and
// the run term equals it, so a component's estimate is
// (2 * (800 - 200k) + 7) / 8: 200, 150, 100, 50 bytes for k = 0..3.
CorSliceState* AddWorkedSlice(SliceSet& set) {
  CorSliceState* s = set.add(0, 600, 6, 1);
  for (int c = 0; c < 3; ++c) {
    s->componentBytes[c] = 200;
    s->stats[c] = CorCoderStats{};
    s->stats[c].dcBits = 800;
    s->stats[c].nzDc = 100;
  }
  return s;
}

TEST(CorFrameFitting, WorkedSizeModelEstimates) {
  SliceSet set;
  CorSliceState* s = AddWorkedSlice(set);
  const int32_t expected[4] = {600, 450, 300, 150};
  for (int k = 0; k < 4; ++k) {
    CorEstimateRecord r;
    CorEstimateSliceBytes(&r, s, k);
    EXPECT_EQ(r.total, expected[k]) << k;
  }
}

// The exact index the search picks. Four one-macroblock slices of payload 600
// from the initial index 1 (scale 1); payload target 1500 over 4 macroblocks,
// so perMB = 375 and no slice is small enough to keep the initial index.
// k = 1 (scale 3): 4 * 450 = 1800 > 1500; k = 2 (scale 9): 4 * 300 = 1200,
// which fits. Between scales 3 and 9 the bytes fall from A = 1800 to B = 1200;
// 1500 is half way (t = 300 / 600 = 0.5, table index 512), so qT = 3 * 3^0.5
// = 5.196, rounded to scale 5 (odd scales are kept up to 36). With a payload
// maximum of 2000 (above A) qM is 1 and index 5 stands; with a maximum of 1510
// qM = 3 * 3^(290/600) = 5.10 needs more than scale 5 allows: index 6.
TEST(CorFrameFitting, SearchPicksTheWorkedScale) {
  struct Case {
    int64_t payloadMaximum;
    int32_t index;
  };
  for (const Case c : {Case{2000, 5}, Case{1510, 6}}) {
    SCOPED_TRACE(c.payloadMaximum);
    SliceSet set;
    for (int i = 0; i < 4; ++i) AddWorkedSlice(set);
    // The budgets carry 8 bytes a slice and 8 for the picture on top of the payloads.
    CorRateControl rate = MakeRate(set, 6, 1, c.payloadMaximum + 40, 1500 + 40, 4);
    ASSERT_EQ(rate.pTarget, 1500);
    rate.fitAfterAnalysis();
    ASSERT_TRUE(rate.searched);
    EXPECT_EQ(rate.commonIndex, c.index);
    for (CorSliceState* s : set.slices) {
      EXPECT_EQ(s->quantIndex, c.index);
      EXPECT_EQ(s->estimates[1].total, 450);
      EXPECT_EQ(s->estimates[2].total, 300);
      EXPECT_EQ(s->estimates[3].total, -1);  // the search stopped at k = 2
    }
    // The share of the last search step: perMB / (6 - 2).
    EXPECT_EQ(rate.share, 375 / 4);
  }
}

// Which slices the third pass re-codes and the budgets it gives them, worked
// by hand. Payloads 100, 100, 1500, 1500 (P1 = 3200) against a payload
// maximum of 2500 and target of 2200, with the search's last share 200: the
// two small slices keep their payload as budget (pass 3 leaves them as
// coded); the large ones get minBytes = 3 * ceil(80 / 8) + 4 = 34, total =
// 268, ratio = (2200 - 268) * 65536 / (3200 - 268) = 43184, estimate = 34 +
// round((1500 - 34) * ratio) = 1000 each; avail = 2500 - 200 = 2300, ratio2
// = 2300 * 65536 / 2000 = 75366, t = round(1000 * ratio2) = 1150 > 1000, so
// the budget is 1149. Trim takes 3200 - 2498 = 702 bytes off the picture.
TEST(CorThirdPass, TrimRecodesTheLargeSlicesToWorkedBudgets) {
  SliceSet set;
  for (int32_t payload : {100, 100, 1500, 1500}) {
    CorSliceState* s = set.add(0, payload, 6, 30);
    for (int c = 0; c < 3; ++c) s->stats[c].dcBits = 80;
  }
  CorRateControl rate = MakeRate(set, 6, 1, 2500 + 40, 2200 + 40, 4);
  rate.searched = true;
  rate.commonIndex = 30;
  rate.share = 200;
  ASSERT_EQ(rate.planThirdPass(), 4);
  const int32_t budgets[4] = {100, 100, 1149, 1149};
  int64_t total = 0;
  for (size_t i = 0; i < 4; ++i) {
    CorSliceState* s = set.slices[i];
    EXPECT_EQ(s->passMode, 4) << i;
    EXPECT_EQ(s->budgetBytes, budgets[i]) << i;
    // A slice is re-coded when its coded payload exceeds its budget.
    EXPECT_EQ(int32_t(s->codedBytes) - 6 > s->budgetBytes, i >= 2) << i;
    total += s->budgetBytes;
  }
  EXPECT_EQ(3200 - total, 702);
  EXPECT_EQ(set.slices[2]->minBytes, 34);
  EXPECT_EQ(set.slices[2]->estimateBytes, 1000);
}

TEST(CorThirdPass, RefineInModeFive) {
  for (int32_t common : {60, 40}) {
    SliceSet set;
    for (int i = 0; i < 8; ++i) set.add(3, 1000, 6, common);
    // Payload 8000 at 85 % of the target.
    const int64_t payloadTarget = 8000 * 100 / 85;
    CorRateControl rate = MakeRate(set, 6, 1, payloadTarget * 2, payloadTarget + 8 * 8 + 8, 64, 5);
    rate.searched = true;
    rate.commonIndex = common;
    const int32_t pass = rate.planThirdPass();
    if (common == 40) {
      EXPECT_EQ(pass, 0);  // at index 40 or below: never refined
      continue;
    }
    ASSERT_EQ(pass, 5);
    for (CorSliceState* s : set.slices) {
      EXPECT_EQ(s->quantIndex, 51);  // max(60 * 0.85, 48)
      EXPECT_EQ(s->refineFlag, 1);
      EXPECT_EQ(s->passMode, 5);
      EXPECT_GT(s->budgetBytes, 1000);
    }
  }
  // Mode 4 never refines.
  SliceSet set;
  for (int i = 0; i < 8; ++i) set.add(3, 1000, 6, 60);
  CorRateControl rate = MakeRate(set, 6, 1, 20000, 9500, 64, 4);
  rate.searched = true;
  rate.commonIndex = 60;
  EXPECT_EQ(rate.planThirdPass(), 0);
}

TEST(CorThirdPass, TrimAfterOverflowSetsBudgetsWithinTheMaximum) {
  SliceSet set;
  for (int i = 0; i < 8; ++i) set.add(3, 1500, 6, 30);
  CorRateControl rate = MakeRate(set, 6, 1, 10000 + 72, 9000 + 72, 64);
  rate.searched = true;
  rate.commonIndex = 30;
  rate.share = 0;
  ASSERT_EQ(rate.planThirdPass(), 4);
  int64_t budgets = 0;
  for (CorSliceState* s : set.slices) {
    EXPECT_EQ(s->passMode, 4);
    EXPECT_GT(s->budgetBytes, 0);
    budgets += s->budgetBytes;
  }
  EXPECT_LE(budgets, rate.pMax);
}

TEST(CorThirdPass, NonPositiveTargetEndsAtOnce) {
  SliceSet set;
  for (int i = 0; i < 4; ++i) set.add(3, 500, 6, 224);
  CorRateControl rate = MakeRate(set, 6, 1, 10, -50, 32);
  rate.searched = true;
  rate.commonIndex = 224;
  EXPECT_EQ(rate.planThirdPass(), 0);
}

TEST(CorEstimateSliceBytes, ComponentWithoutLevelsCountsItsDcTwice) {
  CorSliceState s;
  s.log2Width = 3;
  s.log2Chroma = 3;
  for (int c = 0; c < 3; ++c) {
    s.stats[c].dcBits = 100;
    s.componentBytes[c] = 1000;
  }
  CorEstimateRecord r;
  CorEstimateSliceBytes(&r, &s, 0);
  // D = max(min(100, 2 * blocks), 100) and the run term equals the DC term.
  for (int c = 0; c < 3; ++c) EXPECT_EQ(r.bytes[c], (100 + 100 + 7) / 8);
  EXPECT_EQ(r.total, 3 * 25);
  // Never above the measured bytes.
  s.componentBytes[1] = 20;
  CorEstimateSliceBytes(&r, &s, 0);
  EXPECT_EQ(r.bytes[1], 20);
  // Each factor 3 takes two bits per changing DC away.
  s.stats[0].nzDc = 10;
  CorEstimateSliceBytes(&r, &s, 2);
  const int64_t A = 100 * 65536 - 10 * 2 * 131072;
  const int64_t D = std::max<int64_t>(std::min<int64_t>(100, 64), (A + 32768) >> 16);
  EXPECT_EQ(r.bytes[0], int32_t((D + ((A + 32768) >> 16) + 7) / 8));
}

TEST(CorEstimateSliceBytes, FallsWithTheScale) {
  SliceSet set;
  CorSliceState* s = set.add(3, 4000, 6, 1);
  int32_t previous = 4000;
  for (int k = 1; k <= 6; ++k) {
    CorEstimateRecord r;
    CorEstimateSliceBytes(&r, s, k);
    EXPECT_LE(r.total, previous) << k;
    EXPECT_EQ(r.total, r.bytes[0] + r.bytes[1] + r.bytes[2]);
    previous = r.total;
  }
  EXPECT_LT(previous, 4000);
}

// One slice of random coefficients: analysis, writing, then a trim to a budget.
TEST(CorCodeSlice, TrimKeepsTheSliceWithinItsBudget) {
  alignas(16) static int16_t coefficients[8 * 8 * 64];
  std::mt19937 rng(9);
  std::normal_distribution<double> spread(0, 1);
  for (int i = 0; i < 8 * 8 * 64; ++i) {
    const int k = i % 64;
    coefficients[i] = int16_t(std::lround(spread(rng) * 1200.0 / (1 + k)));
  }
  CorSliceCoding coding;
  coding.headerBytes = 6;
  coding.blocksPerMb = 8;
  coding.dsp = &cortest::VectorDsp();
  alignas(16) static uint16_t scratch[8 * 12 * 64];
  // An 8-macroblock slice counted, then written, at index 2 (pass 1 and 2).
  auto codeTwice = [&](CorSliceState* slice, CorReciprocalTable* table) {
    slice->log2Width = 3;
    slice->log2Chroma = 3;
    slice->coefficients = coefficients;
    slice->quantIndex = 2;
    slice->matrixIndex = 2;
    CorCodeSlice(table, scratch, coding, slice);
    const uint32_t counted = slice->codedBytes;
    slice->final = 1;
    CorCodeSlice(table, scratch, coding, slice);
    return counted;
  };
  CorSliceState slice;
  CorReciprocalTable table;
  const uint32_t counted = codeTwice(&slice, &table);
  EXPECT_EQ(slice.codedBytes, counted);  // the count is exact
  const int32_t payload = int32_t(counted) - 6;
  for (int32_t budget : {payload * 3 / 4, payload / 2, payload / 4}) {
    CorSliceState trimmed;
    CorReciprocalTable t;
    codeTwice(&trimmed, &t);
    trimmed.passMode = 4;
    trimmed.budgetBytes = budget;
    trimmed.estimateBytes = budget;
    CorCodeSlice(&t, scratch, coding, &trimmed);
    EXPECT_LE(int32_t(trimmed.codedBytes), 6 + budget) << budget;
    EXPECT_GT(trimmed.quantIndex, 2);
    EXPECT_EQ(trimmed.codedData[1], trimmed.quantIndex);
  }
}

}  // namespace
