// Pass 1 detection on synthetic pictures: candidate lists without neighbours,
// the first candidates on a flat picture, the field/frame decision, the
// left-neighbour table against H.264 Table 6-4, the neighbours of mixed
// macroblock pairs, the activity histogram and the adaptive-quantisation offset.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "avc_encoder/intra/AvcIntraTables.h"
#include "avc_encoder/intra/AvcPass1Detect.h"
#include "avc_encoder/tests/AvcTestFormats.h"
#include "avc_encoder/tests/AvcTestTables.h"

namespace {

using Sample = std::function<uint16_t(int plane, uint32_t x, uint32_t y)>;

// Fills the coded planes of the frame context (0 luma, 1 Cb, 2 Cr).
void Paint(avctest::Contexts& c, const Sample& sample) {
  const avciFrameContext& f = *c.frame;
  const avciPlanes p = avciPlanesOf(f.planes, f.width, f.height, f.class50);
  for (uint32_t y = 0; y < f.height; ++y)
    for (uint32_t x = 0; x < f.width; ++x) p.luma[size_t(y) * p.lumaStride + x] = sample(0, x, y);
  for (uint32_t y = 0; y < p.chromaHeight; ++y)
    for (uint32_t x = 0; x < p.chromaStride; ++x) {
      p.cb[size_t(y) * p.chromaStride + x] = sample(1, x, y);
      p.cr[size_t(y) * p.chromaStride + x] = sample(2, x, y);
    }
}

void DetectSlice(avctest::Contexts& c, int s) { c.slice->kernels.pass1Detect(c.slice.get(), s); }

std::vector<int> List(const uint8_t* list, int count) { return std::vector<int>(list, list + count); }

// Positions the slice context on a frame macroblock as the slice loop does.
void Position(avciSliceContext* s, int sliceIndex, uint32_t a) {
  s->sliceIndex = sliceIndex;
  s->sliceFirst = s->sliceTable[sliceIndex][0];
  s->sliceEnd = s->sliceTable[sliceIndex][1];
  s->ownHistogram = s->activityHistograms[sliceIndex];
  s->mbAddress = a;
  s->mbX = a % s->mbWidth;
  s->lumaX = 16 * s->mbX;
  s->lumaY = 16 * (a / s->mbWidth);
  s->chromaY = s->class50 ? s->lumaY / 2 : s->lumaY;
  s->fieldMb = 0;
}

TEST(AvcPass1Detect, FirstColumnMacroblockWithoutNeighbours) {
  for (uint32_t code : {35u, 3u}) {  // CAVLC and Class 50
    avctest::Contexts c = avctest::ContextsFor(code);
    Paint(c, [](int, uint32_t x, uint32_t y) { return uint16_t((x * 7 + y * 3) % 1024); });
    avciSliceContext* s = c.slice.get();
    // Slice 1 starts inside row 6 (1088 lines: 816 = 6 x 120 + 96, 612 = 6 x 90 + 72);
    // the first-column macroblock of row 7 has its upper neighbour before that.
    const uint32_t a = 7 * s->mbWidth;
    ASSERT_LT(s->sliceTable[1][0], a);
    ASSERT_GT(s->sliceTable[1][0], a - s->mbWidth);
    Position(s, 1, a);
    pass1_set_mb_neighbours(s, 0);
    pass1_load_mb(s);
    const avciMacroblockRecord& r = s->macroblocks[a];
    EXPECT_EQ(r.availability, 0);
    EXPECT_EQ(r.topNeighbour, kAvciNoNeighbour);
    EXPECT_EQ(List(s->lumaCandidates[0], s->lumaCandidateCount[0]), std::vector<int>{11});
    EXPECT_EQ(List(s->chromaCandidates, s->chromaCandidateCount), std::vector<int>{6});
    EXPECT_EQ(List(s->lumaCandidates[1], s->lumaCandidateCount[1]), (std::vector<int>{1, 10, 8}));
    EXPECT_EQ(List(s->lumaCandidates[2], s->lumaCandidateCount[2]), (std::vector<int>{0, 9, 3}));
    EXPECT_EQ(List(s->lumaCandidates[3], s->lumaCandidateCount[3]),
              (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 8}));
    EXPECT_EQ(r.blockAvailability[0], 0);
    EXPECT_EQ(r.blockAvailability[3], kAvciTop | kAvciLeft | kAvciTopLeft);
    // No neighbour context: 255 (CAVLC) or coded-block flag 1 (Class 50).
    for (int i = 0; i < 8; ++i) EXPECT_EQ(s->neighbourContext[i], code == 35 ? 255 : 1) << i;
    // One row down and one column right: every neighbour but none outside the slice.
    Position(s, 1, a + s->mbWidth + 1);
    pass1_set_mb_neighbours(s, 0);
    pass1_load_mb(s);
    EXPECT_EQ(s->macroblocks[a + s->mbWidth + 1].availability,
              kAvciTop | kAvciLeft | kAvciTopLeft | kAvciTopRight);
    EXPECT_EQ(List(s->chromaCandidates, s->chromaCandidateCount), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(List(s->lumaCandidates[0], s->lumaCandidateCount[0]),
              (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 8}));
  }
}

TEST(AvcPass1Detect, FlatPicturePicksTheFirstCandidates) {
  for (const auto& t : avctest::AllTables()) {
    for (uint32_t code : {35u, 3u, 40u, 8u}) {
      SCOPED_TRACE(testing::Message() << t.name << " code " << code);
      avctest::Contexts c = avctest::ContextsFor(code, &t.dsp);
      Paint(c, [](int, uint32_t, uint32_t) { return uint16_t(512); });
      DetectSlice(c, 2);
      const avciSliceContext& s = *c.slice;
      const uint32_t first = s.sliceTable[2][0], end = s.sliceTable[2][1];
      for (uint32_t a = first; a < end; ++a) {
        const avciMacroblockRecord& r = s.macroblocks[a];
        const bool T = r.availability & kAvciTop, L = r.availability & kAvciLeft;
        EXPECT_EQ(r.slice, 2);
        EXPECT_EQ(r.fieldPair, 0);
        EXPECT_EQ(r.chromaMode, kAvciChromaDc);
        EXPECT_EQ(r.chromaModePass2, r.chromaMode);
        // First candidates: block 0 vertical with a top, horizontal with only a
        // left, DC alone; block 1 vertical or horizontal; blocks 2 and 3 vertical.
        const int block0 = T ? kAvciLumaV : L ? kAvciLumaH : kAvciLumaDc;
        EXPECT_EQ(r.lumaModes[0], block0) << a;
        EXPECT_EQ(r.lumaModes[1], T ? kAvciLumaV : kAvciLumaH) << a;
        EXPECT_EQ(r.lumaModes[2], kAvciLumaV) << a;
        EXPECT_EQ(r.lumaModes[3], kAvciLumaV) << a;
        for (int b = 0; b < 4; ++b) EXPECT_EQ(r.lumaModesPass2[b], r.lumaModes[b]);
        EXPECT_EQ(r.qpOffset, 0);
      }
      // Zero residual everywhere: every macroblock in bin 0 of its slice's histogram.
      EXPECT_EQ(c.frame->activityHistograms[2][0], end - first);
      for (int bin = 1; bin < kAvciActivityBins; ++bin) EXPECT_EQ(c.frame->activityHistograms[2][bin], 0);
      for (int bin = 0; bin < kAvciActivityBins; ++bin) EXPECT_EQ(c.frame->activityHistograms[1][bin], 0);
    }
  }
}

TEST(AvcPass1Detect, NoiseLandsInTheLastActivityBin) {
  avctest::Contexts c = avctest::ContextsFor(35);
  avctest::Random rnd(21);
  Paint(c, [&](int, uint32_t, uint32_t) { return uint16_t(rnd(0, 1023)); });
  DetectSlice(c, 0);
  const uint32_t count = c.slice->sliceTable[0][1] - c.slice->sliceTable[0][0];
  uint32_t total = 0;
  for (int bin = 0; bin < kAvciActivityBins; ++bin) total += c.frame->activityHistograms[0][bin];
  EXPECT_EQ(total, count);
  EXPECT_GT(c.frame->activityHistograms[0][95], count / 2) << "activity of 96 x 512 or more is bin 95";
}

TEST(AvcPass1Detect, FieldFrameDecision) {
  std::vector<uint16_t> luma(64 * 64);
  auto decide = [&](const std::function<uint16_t(int, int)>& f) {
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x) luma[size_t(y) * 64 + x] = f(x, y);
    return pass1_is_field_pair(luma.data(), 64, 1, 1);  // the pair at columns 16..31, lines 32..63
  };
  // Identical, vertically smooth fields: a frame pair.
  EXPECT_FALSE(decide([](int x, int y) { return uint16_t(100 + 8 * (y / 2) + x); }));
  EXPECT_FALSE(decide([](int x, int y) { return uint16_t(200 + 4 * y + 2 * x); }));
  // Alternate lines far apart: a field pair.
  EXPECT_TRUE(decide([](int, int y) { return uint16_t(y % 2 ? 900 : 100); }));
  // Only the lower right 8 x 16 half interlaced still makes a field pair.
  EXPECT_TRUE(
      decide([](int x, int y) { return uint16_t((x % 16) >= 8 && (y % 32) >= 16 && y % 2 ? 900 : 100); }));
  // A difference within the threshold keeps a frame pair: cross exceeds same by at most 48.
  EXPECT_FALSE(
      decide([](int x, int y) { return uint16_t(y % 2 && x == 16 && y == 33 ? 100 + 16 * 12 : 100); }));
}

// Table 6-4 of H.264 for xN = -1 and yN = 0, 4, 8, 12 (maxH 16): the left pair's
// macroblock (0 top, 1 bottom) and yM, by the current macroblock's frame/field
// kind and position and the left pair's kind.
void Table64(bool currFrame, bool currTop, bool leftFrame, int yN, int* bottom, int* yM) {
  const int maxH = 16;
  if (currFrame) {
    if (currTop) {
      if (leftFrame) {
        *bottom = 0, *yM = yN;
      } else {
        *bottom = yN % 2 == 0 ? 0 : 1, *yM = yN >> 1;
      }
    } else {
      if (leftFrame) {
        *bottom = 1, *yM = yN;
      } else {
        *bottom = yN % 2 == 0 ? 0 : 1, *yM = (yN + maxH) >> 1;
      }
    }
  } else {
    if (currTop) {
      if (leftFrame) {
        *bottom = yN < maxH / 2 ? 0 : 1, *yM = yN < maxH / 2 ? yN << 1 : (yN << 1) - maxH;
      } else {
        *bottom = 0, *yM = yN;
      }
    } else {
      if (leftFrame) {
        *bottom = yN < maxH / 2 ? 0 : 1, *yM = yN < maxH / 2 ? (yN << 1) + 1 : (yN << 1) + 1 - maxH;
      } else {
        *bottom = 1, *yM = yN;
      }
    }
  }
}

TEST(AvcPass1Detect, LeftNeighbourTableIsTable6_4) {
  for (int k = 0; k < 8; ++k) {
    const bool currFrame = k & 4, currTop = k & 2, leftFrame = k & 1;
    for (int q = 0; q < 4; ++q) {
      int bottom, yM;
      Table64(currFrame, currTop, leftFrame, 4 * q, &bottom, &yM);
      EXPECT_EQ(kAvciLeftNeighbours[k].bottom[q], bottom) << "row " << k << " q " << q;
      EXPECT_EQ(kAvciLeftNeighbours[k].blockRow[q], yM >> 2) << "row " << k << " q " << q;
    }
  }
}

TEST(AvcPass1Detect, NeighboursOfMixedPairs) {
  for (uint32_t code : {33u, 1u}) {
    avctest::Contexts c = avctest::ContextsFor(code);
    const uint32_t w = c.slice->mbWidth;
    // Pair kind by pair column: interlaced content (field pairs) in even pair
    // columns of even pair rows and odd columns of odd rows, smooth elsewhere.
    auto fieldAt = [](uint32_t px, uint32_t py) { return (px + py) % 2 == 0; };
    Paint(c, [&](int plane, uint32_t x, uint32_t y) {
      const uint32_t px = plane ? x / 8 : x / 16, py = y / 32;
      return uint16_t(fieldAt(px, py) ? (y % 2 ? 900 : 100) : 400 + (y % 32) * 4);
    });
    if (code == 1)  // 4:2:0 chroma has 16 lines a pair
      Paint(c, [&](int plane, uint32_t x, uint32_t y) {
        const uint32_t px = plane ? x / 8 : x / 16, py = plane ? y / 16 : y / 32;
        return uint16_t(fieldAt(px, py) ? (y % 2 ? 900 : 100) : 400 + (y % 16) * 4);
      });
    DetectSlice(c, 0);
    const avciMacroblockRecord* mb = c.slice->macroblocks;
    const uint32_t end = c.slice->sliceTable[0][1];
    for (uint32_t a = 0; a < end; a += 2) {
      const uint32_t p = a / 2, px = p % w, py = p / w;
      ASSERT_EQ(mb[a].fieldPair, fieldAt(px, py)) << "pair " << px << "," << py;
      ASSERT_EQ(mb[a + 1].fieldPair, mb[a].fieldPair);
      for (uint32_t m = 0; m < 2; ++m) {
        const avciMacroblockRecord& r = mb[a + m];
        const bool field = r.fieldPair, top = m == 0;
        // Top neighbour (Table 6-4, yN = -1).
        if (py > 0 || (!field && !top)) {
          ASSERT_TRUE(r.availability & kAvciTop);
          uint32_t expected;
          if (!field && !top)
            expected = a;  // own pair's top macroblock
          else if (field && top && fieldAt(px, py - 1))
            expected = 2 * (p - w);
          else
            expected = 2 * (p - w) + 1;
          ASSERT_EQ(r.topNeighbour, expected) << a + m;
        } else {
          ASSERT_FALSE(r.availability & kAvciTop);
        }
        EXPECT_EQ(bool(r.availability & kAvciTopRight), (field || top) && py > 0 && px + 1 < w);
        // Left neighbours per quarter.
        if (px > 0) {
          ASSERT_TRUE(r.availability & kAvciLeft);
          for (int q = 0; q < 4; ++q) {
            int bottom, yM;
            Table64(!field, top, !fieldAt(px - 1, py), 4 * q, &bottom, &yM);
            ASSERT_EQ(r.leftNeighbour[q], 2 * (p - 1) + bottom) << a + m << " q " << q;
            ASSERT_EQ(r.leftRowMap[q], yM >> 2);
          }
        } else {
          ASSERT_FALSE(r.availability & kAvciLeft);
        }
      }
    }
  }
}

TEST(AvcPass1Detect, AdaptiveQuantisationOffset) {
  // base 10, width 20: s = 4, t1 = 14, t2 = 18, t3 = 22, t4 = 26.
  const avciAqParameters aq{10, 20, 4};
  struct Case {
    int bin, offset;
  };
  for (const Case c : {Case{0, -4},
                       {14, -4},
                       {15, -3},
                       {16, -2},
                       {18, 0},
                       {20, 0},
                       {22, 0},
                       {23, 1},
                       {24, 2},
                       {26, 4},
                       {27, 4},
                       {95, 4}})
    EXPECT_EQ(pass1_aq_offset(&aq, c.bin), c.offset) << "bin " << c.bin;
  const avciAqParameters none{10, 20, 0};
  for (int bin = 0; bin < 96; ++bin) EXPECT_EQ(pass1_aq_offset(&none, bin), 0);
  const avciAqParameters zeroWidth{30, 0, 6};
  EXPECT_EQ(pass1_aq_offset(&zeroWidth, 30), -6);
  EXPECT_EQ(pass1_aq_offset(&zeroWidth, 31), 6);
}

TEST(AvcPass1Detect, OffsetsFollowTheHistogramBins) {
  avctest::Contexts c = avctest::ContextsFor(35);
  avctest::Random rnd(22);
  Paint(c, [&](int, uint32_t x, uint32_t) { return uint16_t(x < 960 ? 512 : rnd(0, 1023)); });
  c.frame->aqParameters = {20, 40, 3};
  DetectSlice(c, 4);
  for (uint32_t a = c.slice->sliceTable[4][0]; a < c.slice->sliceTable[4][1]; ++a) {
    const avciMacroblockRecord& r = c.slice->macroblocks[a];
    EXPECT_GE(r.qpOffset, -3);
    EXPECT_LE(r.qpOffset, 3);
    if (a % 120 < 55) {
      EXPECT_EQ(r.qpOffset, -3) << "flat macroblocks sit in bin 0";
    }
    if (a % 120 > 65) {
      EXPECT_EQ(r.qpOffset, 3) << "noise sits in bin 95";
    }
  }
}

TEST(AvcPass1Detect, VectorAndReferenceTablesAgree) {
  for (uint32_t code : {1u, 3u, 33u, 35u, 48u}) {
    std::vector<std::vector<uint8_t>> records;
    for (const auto& t : avctest::AllTables()) {
      avctest::Contexts c = avctest::ContextsFor(code, &t.dsp);
      avctest::Random rnd(23);
      Paint(c, [&](int plane, uint32_t x, uint32_t y) {
        return uint16_t(
            std::clamp(int(300 + 2 * x % 400 + (y % 7) * 30 + rnd(-40, 40) + plane * 50), 0, 1023));
      });
      DetectSlice(c, 1);
      const avciMacroblockRecord* first = c.slice->macroblocks + c.slice->sliceTable[1][0];
      const uint8_t* bytes = reinterpret_cast<const uint8_t*>(first);
      records.emplace_back(bytes, bytes + sizeof(avciMacroblockRecord) *
                                              (c.slice->sliceTable[1][1] - c.slice->sliceTable[1][0]));
      records.back().insert(records.back().end(),
                            reinterpret_cast<const uint8_t*>(c.frame->activityHistograms[1]),
                            reinterpret_cast<const uint8_t*>(c.frame->activityHistograms[2]));
    }
    for (size_t i = 1; i < records.size(); ++i) EXPECT_EQ(records[i], records[0]) << "code " << code;
  }
}

}  // namespace
