/*
 * Pins the built-in picture coding table to literal values, row by row and through rules that hold
 * across groups of rows. One table is built on first use and shared by the tests, which look rows
 * up by number with find(). Descriptor and size checks on movie descriptions depend on these same
 * rows, so an edit to a row can affect those results as well.
 */
#include "mxf_writer/MXPictureCodingTable.h"

#include <gtest/gtest.h>

namespace {

using namespace MXF;

const MXPictureCodingTable& table() {
  // A function-local static is built once, on the first call, and is const, so no test can alter
  // the rows another one reads.
  static const MXPictureCodingTable t = MXPictureCodingTable::makeWriterTable();
  return t;
}

// Valid row numbers run from 0 to 109. Looking up 110 must give null rather than a row, as file
// types without a picture coding use that number.
TEST(MXPictureCodingTable, Has110Rows) {
  EXPECT_EQ(table().size(), 110u);
  EXPECT_NE(table().find(109), nullptr);
  EXPECT_EQ(table().find(110), nullptr);
}

// The cases fill these members by position, so a new member has to be inserted at the same place
// in each initializer. The order is: bytes, signal standard, stored, sampled and display sizes,
// offsets, line map, then sampling and levels.
struct Case {
  uint32_t row, header, frame, std, sw, sh, pw, ph, dw, dh;
  int32_t xo, yo, l1, l2;
  uint32_t layout, hs, vs, siting, depth, black, white, range;
  MXCaptureGamma gamma;
};

// One row of each family, and the rows whose values stand out.
TEST(MXPictureCodingTable, RowsOfEachFamily) {
  const auto G470 = MXCaptureGamma::BT470, G709 = MXCaptureGamma::BT709;
  const Case cases[] = {
      {0, 0, 250000, 1, 720, 304, 720, 304, 720, 288, 0, 16, 7, 320, 1, 2, 1, 4, 8, 16, 235, 225, G470},
      {5, 0, 125125, 1, 720, 256, 720, 256, 720, 243, 0, 13, 7, 270, 1, 2, 1, 4, 8, 16, 235, 225, G709},
      {6, 0, 144000, 1, 720, 288, 720, 288, 720, 288, 0, 0, 23, 335, 1, 2, 2, 4, 8, 16, 235, 225, G470},
      {9, 0, 120000, 1, 720, 240, 720, 240, 720, 240, 0, 0, 23, 285, 1, 4, 1, 4, 8, 16, 235, 225, G709},
      {13, 0, 240000, 5, 1280, 720, 1280, 720, 1280, 720, 0, 0, 26, 0, 0, 2, 1, 4, 10, 64, 940, 897, G709},
      {17, 0, 699840, 1, 720, 243, 720, 243, 720, 243, 0, 0, 20, 283, 1, 2, 1, 4, 8, 16, 235, 225, G709},
      {20, 0, 4147200, 4, 1920, 1080, 1920, 1080, 1920, 1080, 0, 0, 42, 0, 0, 2, 1, 4, 8, 16, 235, 225, G709},
      {22, 512, 116224, 5, 960, 720, 960, 720, 960, 720, 0, 0, 26, 0, 0, 2, 2, 4, 10, 16, 235, 225, G709},
      {37, 512, 1143808, 5, 1920, 1080, 1920, 1080, 1920, 1080, 0,   0,
       42, 0,   0,       2, 1,    4,    10,   16,   235,  225,  G709},
      {39, 0, 0, 5, 1280, 720, 1280, 720, 1280, 720, 0, 0, 26, 0, 0, 2, 1, 0, 8, 16, 235, 225, G709},
      {45, 0, 0, 4, 1920, 1088, 1920, 1080, 1920, 1080, 0, 0, 42, 0, 0, 2, 1, 4, 8, 16, 235, 225, G709},
      {55, 0, 0, 4, 1440, 544, 1440, 544, 1440, 540, 0, 0, 21, 584, 1, 2, 2, 255, 8, 16, 235, 225, G709},
      {60, 0, 0, 0, 1280, 720, 1280, 720, 1280, 720, 0, 0, 26, 0, 0, 1, 1, 5, 8, 256, 3760, 3505, G709},
      {75, 0, 0, 0, 1920, 1080, 1920, 1080, 1920, 1080, 0, 0, 42, 0, 0, 1, 1, 4, 8, 256, 3760, 3505, G709},
      {101, 0, 0, 0, 4096, 2160, 4096, 2160, 4096, 2160, 0, 0, 42, 0, 0, 2, 1, 0, 10, 64, 940, 897, G709},
      {103, 0, 0, 4, 960, 720, 960, 720, 960, 720, 0, 0, 26, 0, 0, 2, 1, 4, 10, 64, 940, 897, G709},
      {107, 0, 0, 4, 1920, 540, 1920, 540, 1920, 540, 0, 0, 21, 584, 1, 2, 1, 4, 10, 64, 940, 897, G709},
      {109, 0, 0, 4, 1280, 540, 1280, 540, 1280, 540, 0, 0, 21, 584, 1, 2, 1, 4, 10, 64, 940, 897, G709},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    const MXPictureCoding* p = table().find(c.row);
    // Stops at a missing row, because the checks below dereference the pointer.
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->headerBytes, c.header);
    EXPECT_EQ(p->frameBytes, c.frame);
    EXPECT_EQ(p->signalStandard, c.std);
    EXPECT_EQ(p->storedWidth, c.sw);
    EXPECT_EQ(p->storedHeight, c.sh);
    EXPECT_EQ(p->sampledWidth, c.pw);
    EXPECT_EQ(p->sampledHeight, c.ph);
    EXPECT_EQ(p->displayWidth, c.dw);
    EXPECT_EQ(p->displayHeight, c.dh);
    EXPECT_EQ(p->displayXOffset, c.xo);
    EXPECT_EQ(p->displayYOffset, c.yo);
    EXPECT_EQ(p->lineMap[0], c.l1);
    EXPECT_EQ(p->lineMap[1], c.l2);
    EXPECT_EQ(p->frameLayout, c.layout);
    EXPECT_EQ(p->horizontalSubsampling, c.hs);
    EXPECT_EQ(p->verticalSubsampling, c.vs);
    EXPECT_EQ(p->colorSiting, c.siting);
    EXPECT_EQ(p->componentDepth, c.depth);
    EXPECT_EQ(p->blackRefLevel, c.black);
    EXPECT_EQ(p->whiteRefLevel, c.white);
    EXPECT_EQ(p->colorRange, c.range);
    EXPECT_EQ(p->gamma, c.gamma);
  }
}

TEST(MXPictureCodingTable, AVCIntraCodedFrameSizes) {
  // Header bytes plus frame bytes give the fixed coded picture size.
  struct CodedSize {
    uint32_t row, coded;
  };
  for (CodedSize c : {CodedSize{21, 140800}, CodedSize{35, 1144320}, CodedSize{37, 1144320}}) {
    const MXPictureCoding* p = table().find(c.row);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->headerBytes + p->frameBytes, c.coded) << c.row;
  }
  // Rows 21 to 38 carry a 512-byte header and the others none. Each lookup is dereferenced
  // directly, which relies on all 110 rows being present.
  for (uint32_t row = 0; row < 110; ++row)
    EXPECT_EQ(table().find(row)->headerBytes, (row >= 21 && row <= 38) ? 512u : 0u) << row;
}

TEST(MXPictureCodingTable, GammaBy525And625Lines) {
  // Among these rows the odd numbers are the 525-line variants and the even ones the 625-line
  // variants, so swapping two neighbours would give a file the wrong gamma label.
  for (uint32_t row : {1u, 3u, 5u, 7u, 9u, 11u, 17u})
    EXPECT_EQ(table().find(row)->gamma, MXCaptureGamma::BT709) << row;
  for (uint32_t row : {0u, 2u, 4u, 6u, 8u, 10u, 16u})
    EXPECT_EQ(table().find(row)->gamma, MXCaptureGamma::BT470) << row;
  EXPECT_STREQ(table().find(0)->gammaLabel(), "06.0e.2b.34.04.01.01.01.04.01.01.01.01.01.00.00");
  EXPECT_STREQ(table().find(1)->gammaLabel(), "06.0e.2b.34.04.01.01.01.04.01.01.01.01.02.00.00");
}

TEST(MXPictureCodingTable, UncompressedFrameBytesMatchRaster) {
  // 8-bit 4:2:2 stores two bytes a pixel; separated-field rasters (layout 1)
  // store one field's height, and a frame holds two fields.
  for (uint32_t row : {16u, 17u, 18u, 19u, 20u}) {
    const MXPictureCoding* p = table().find(row);
    // Row 17 as an example: layout 1 with 243 stored lines gives 486 lines a frame, and 720 x 486
    // x 2 = 699840. Row 20 has layout 0, so its height counts once: 1920 x 1080 x 2 = 4147200.
    const uint32_t lines = p->frameLayout == 1 ? 2 * p->storedHeight : p->storedHeight;
    EXPECT_EQ(p->frameBytes, p->storedWidth * lines * 2) << row;
  }
}

}  // namespace
