// The format parameter functions: every field of the record for the 52 format
// codes, the identification bytes, the timecode rates, and the quantisation
// tables made from the scaling lists by the LevelScale rule of H.264 8.5.9.
#include <gtest/gtest.h>

#include <cstring>

#include "avc_encoder/library/AvcFormatParameters.h"
#include "avc_encoder/tests/AvcFormatTestData.h"

namespace {

using avctest::FormatRow;
using avctest::kFormats;

// The record is zeroed first, so a field the parameter function leaves alone reads as 0.
// formatCode has to be set before the call, because the function refuses a record whose code is
// not of its own family. A code without a function is reported and gives the result -1, with the
// record otherwise zero.
avciEncodingParameters Fill(uint32_t code, int* result = nullptr) {
  avciEncodingParameters p;
  std::memset(&p, 0, sizeof p);
  p.formatCode = code;
  const avciParameterFunction f = avciParameterFunctionFor(code);
  EXPECT_NE(f, nullptr) << code;
  const int r = f ? f(&p) : -1;
  if (result) *result = r;
  return p;
}

TEST(AvcFormatParameters, EveryCodeFillsItsRow) {
  for (const FormatRow& f : kFormats) {
    int result = -1;
    const avciEncodingParameters p = Fill(f.code, &result);
    SCOPED_TRACE(testing::Message() << "code " << f.code);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(p.width, f.width);
    EXPECT_EQ(p.height, f.height);
    EXPECT_EQ(p.mbWidth, f.mbWidth);
    EXPECT_EQ(p.macroblockCount, f.macroblocks);
    // A multiple of 20 splits into ten equal runs of even length: 8160 macroblocks give runs of
    // 816, so an interlaced format never has a macroblock pair cut by a slice border.
    EXPECT_EQ(p.macroblockCount % 20, 0u);
    EXPECT_EQ(p.formatCode, f.code);
    // This is the format byte, a different number from the rateCode inside the timecode records
    // checked below.
    EXPECT_EQ(p.rateCode, f.formatByte);
    EXPECT_EQ(p.uhd, f.uhd);
    EXPECT_EQ(p.interlaced, f.interlaced);
    EXPECT_EQ(p.class50, f.class50);
    EXPECT_EQ(p.codedFrameSize, f.codedFrameSize);
    EXPECT_EQ(p.sliceBudget, f.sliceBudget);
    // Only Class 50, the CABAC class, has a bin target; the others must leave it 0.
    EXPECT_EQ(p.binTarget, f.class50 ? f.binTarget : 0u);
    // Identification bytes: 60 10 00 (Class 50), 40 30 20 (Class 100), 20 50 40 (Class 200) plus the digit.
    const uint8_t base[3] = {uint8_t(f.cls == 50    ? 0x60
                                     : f.cls == 100 ? 0x40
                                                    : 0x20),
                             uint8_t(f.cls == 50    ? 0x10
                                     : f.cls == 100 ? 0x30
                                                    : 0x50),
                             uint8_t(f.cls == 50    ? 0x00
                                     : f.cls == 100 ? 0x20
                                                    : 0x40)};
    // The rate digit is added to all three bytes, so Class 100 with digit 7 gives hex 47, 37, 27.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(p.identificationBytes[i], base[i] + f.rateDigit);
    // Both timecode records start with the same rate, before either is set by a call.
    for (const avcuTimecodeRecord* tc : {&p.timecode, &p.vitc}) {
      EXPECT_EQ(tc->rateCode, f.tcRate);
      EXPECT_EQ(tc->framesPerSecond, f.fps);
    }
    // Slices: 10 equal runs, or 8 in the 2160-line formats with the last shorter.
    const int slices = f.uhd ? 8 : 10;
    for (int k = 0; k < slices; ++k) {
      // Each entry is a half-open run of macroblock addresses. With a slice size of 816, slice 1
      // is 816 to 1632, and slice 2 starts at 1632. The last run ends at the macroblock count,
      // which is how the 2160-line formats get a shorter one.
      EXPECT_EQ(p.sliceTable[k][0], k * f.sliceSize);
      EXPECT_EQ(p.sliceTable[k][1], k == slices - 1 ? f.macroblocks : (k + 1) * f.sliceSize);
    }
    for (int k = slices; k < 10; ++k)
      EXPECT_EQ(p.sliceTable[k][0] | p.sliceTable[k][1], 0) << "entries unfilled";
  }
}

TEST(AvcFormatParameters, PartExamples) {
  // Codes 3 and 4, 35 and 36, 67 and 68 share the rate digit 7.
  EXPECT_EQ(Fill(3).identificationBytes[2] & 15, 7);
  EXPECT_EQ(Fill(4).identificationBytes[2] & 15, 7);
  EXPECT_EQ(Fill(35).identificationBytes[2] & 15, 7);
  EXPECT_EQ(Fill(36).identificationBytes[2] & 15, 7);
  EXPECT_EQ(Fill(67).identificationBytes[2] & 15, 7);
  EXPECT_EQ(Fill(68).identificationBytes[2] & 15, 7);
  // 100 Hz formats carry 15, so 720p at 100 (46) and at 25 (45) are told apart.
  for (uint32_t code : {14u, 46u, 78u}) EXPECT_EQ(Fill(code).identificationBytes[0] & 15, 15) << code;
  // Both formats have 720 lines and Class 100, so their first bytes differ in the rate digit
  // alone.
  EXPECT_NE(Fill(45).identificationBytes[0], Fill(46).identificationBytes[0]);
  // 119.88: rate code 3 at 120 fps; 100: rate code 4 at 100 fps.
  for (uint32_t code : {12u, 44u, 76u}) {
    // Code 3 is also the rate code of 29.97, so framesPerSecond is what tells the two rates apart.
    EXPECT_EQ(Fill(code).timecode.rateCode, 3);
    EXPECT_EQ(Fill(code).timecode.framesPerSecond, 120);
  }
  for (uint32_t code : {14u, 46u, 78u}) {
    EXPECT_EQ(Fill(code).timecode.rateCode, 4);
    EXPECT_EQ(Fill(code).timecode.framesPerSecond, 100);
  }
  // Sizes of a picture with its parameter-set block.
  const uint32_t withBlock[] = {232960, 281088,  116736,  140800, 472576,  568832, 236544,
                                284672, 1250000, 1500000, 952832, 1144320, 476672, 572416};
  // Paired by index with the sizes above: code 33 must give 472064, as 472064 + 512 = 472576.
  const uint32_t codes[] = {1, 2, 8, 9, 33, 34, 40, 41, 48, 50, 65, 66, 72, 73};
  for (int i = 0; i < 14; ++i) EXPECT_EQ(Fill(codes[i]).codedFrameSize + 512, withBlock[i]) << codes[i];
}

TEST(AvcFormatParameters, UnknownCodesAndMisuse) {
  // These lie in the gaps between the families of codes and just past their ends, where an error
  // in a range test would show.
  for (uint32_t code : {0u, 15u, 16u, 32u, 47u, 51u, 56u, 57u, 61u, 64u, 79u, 1000u})
    EXPECT_EQ(avciParameterFunctionFor(code), nullptr) << code;
  EXPECT_EQ(set_enc_info_C50_1080_5994i_50i(nullptr), 1);
  avciEncodingParameters p;
  // Filled with a non-zero pattern, so that even a field cleared by the refused call would show in
  // the comparison.
  std::memset(&p, 0xAB, sizeof p);
  p.formatCode = 35;  // a code of another family
  avciEncodingParameters before = p;
  // A record of another family has its own result, 10, apart from the 1 for a null pointer.
  EXPECT_EQ(set_enc_info_C50_1080_5994i_50i(&p), 10);
  EXPECT_EQ(std::memcmp(&p, &before, sizeof p), 0) << "nothing changes";
}

// ---- quantisation tables ------------------------------------------------------------

// The frame zig-zag scans of H.264 (Table 8-13): raster position y N + x of
// each transmitted index.
constexpr int kZigZag4[16] = {0, 1, 4, 8, 5, 2, 3, 6, 9, 12, 13, 10, 7, 11, 14, 15};
constexpr int kZigZag8[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                              12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                              35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                              58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};
// Rows go by QP % 6 and columns by position class: both coordinates even, both odd, then mixed.
// The forward factors below use the same order, so one class index serves both tables.
constexpr int kV4[6][3] = {{10, 16, 13}, {11, 18, 14}, {13, 20, 16},
                           {14, 23, 18}, {16, 25, 20}, {18, 29, 23}};
constexpr int kQ4[6][3] = {{13107, 5243, 8066}, {11916, 4660, 7490}, {10082, 4194, 6554},
                           {9362, 3647, 5825},  {8192, 3355, 5243},  {7282, 2893, 4559}};
// The 8x8 tables have six position classes, numbered as in the chain of conditions in the test
// below.
constexpr int kV8[6][6] = {{20, 18, 32, 19, 25, 24}, {22, 19, 35, 21, 28, 26}, {26, 23, 42, 24, 33, 31},
                           {28, 25, 45, 26, 35, 33}, {32, 28, 51, 30, 40, 38}, {36, 32, 58, 34, 46, 43}};
constexpr int kQ8[6][6] = {
    {13107, 11428, 20972, 12222, 16777, 15481}, {11916, 10826, 19174, 11058, 14980, 14290},
    {10082, 8943, 15978, 9675, 12710, 11985},   {9362, 8228, 14913, 8931, 11984, 11259},
    {8192, 7346, 13159, 7740, 10486, 9777},     {7282, 6428, 11570, 6830, 9118, 8640}};

// weightScale(i, j) of a list: row i, column j.
int WeightScale(const uint8_t* list, int n, int i, int j) {
  // The lists are stored in scan order, so the entry wanted is the one whose scan position equals
  // the raster position. For n = 4, row 1, column 0 is raster 4, found at index 2, so list[2] is
  // returned. A position the scan lacked would give -1.
  for (int k = 0; k < n * n; ++k)
    if ((n == 4 ? kZigZag4[k] : kZigZag8[k]) == i * n + j) return list[k];
  return -1;
}

TEST(AvcFormatParameters, QuantisationTablesFollowTheLevelScaleRule) {
  for (const FormatRow& f : kFormats) {
    const avciEncodingParameters p = Fill(f.code);
    SCOPED_TRACE(testing::Message() << "code " << f.code);
    const uint8_t* l4 = avctest::Chroma4x4ListOf(f);
    const uint8_t* l8 = avctest::Luma8x8ListOf(f);
    for (int m = 0; m < 6; ++m) {
      // Element N u + v holds c_ij with i = v (row), j = u (column).
      for (int u = 0; u < 4; ++u)
        for (int v = 0; v < 4; ++v) {
          // Row and column are exchanged against the table index: element 4 u + v takes the weight
          // of row v, column u. For the asymmetric interlaced lists a mix-up here gives wrong
          // weights.
          const int w = WeightScale(l4, 4, v, u);
          const int cls = (v % 2 == 0 && u % 2 == 0) ? 0 : (v % 2 && u % 2) ? 1 : 2;
          // The second half of each table holds the inverse scales, the first half the forward
          // ones. With weight 16, m = 0 and class 2 the inverse is 16 * 13 = 208 and the forward
          // 8066 * 16 / 16 = 8066. The forward division rounds down.
          ASSERT_EQ(p.quant4x4[m][16 + 4 * u + v], uint32_t(w * kV4[m][cls]));
          ASSERT_EQ(p.quant4x4[m][4 * u + v], uint32_t(kQ4[m][cls] * 16 / w));
        }
      for (int u = 0; u < 8; ++u)
        for (int v = 0; v < 8; ++v) {
          const int w = WeightScale(l8, 8, v, u);
          // Class 5 is what remains after the conditions below: one coordinate odd and the other 2
          // modulo 4, such as v = 1, u = 2.
          int cls = 5;
          if (v % 4 == 0 && u % 4 == 0)
            cls = 0;
          else if (v % 2 && u % 2)
            cls = 1;
          else if (v % 4 == 2 && u % 4 == 2)
            cls = 2;
          else if ((v % 4 == 0 && u % 2) || (v % 2 && u % 4 == 0))
            cls = 3;
          else if ((v % 4 == 0 && u % 4 == 2) || (v % 4 == 2 && u % 4 == 0))
            cls = 4;
          ASSERT_EQ(p.quant8x8[m][64 + 8 * u + v], uint32_t(w * kV8[m][cls]));
          ASSERT_EQ(p.quant8x8[m][8 * u + v], uint32_t(kQ8[m][cls] * 16 / w));
        }
      // Below 2^15, so every entry also fits a signed 16-bit value.
      for (uint32_t value : p.quant4x4[m]) ASSERT_LT(value, 32768u);
      for (uint32_t value : p.quant8x8[m]) ASSERT_LT(value, 32768u);
    }
  }
}

TEST(AvcFormatParameters, InterlacedWeightSpotValues) {
  // W[r][c] = inverse scale at r 8 + c of QP % 6 = 0 divided by its normAdjust.
  auto W = [](const avciEncodingParameters& p, int r, int c, int v8) {
    // The entry is weight times normAdjust, so the division is exact when v8 is the factor of that
    // position's class: 342 / 19 = 18.
    return p.quant8x8[0][64 + 8 * r + c] / v8;
  };
  const avciEncodingParameters c100i = Fill(33);
  // The two mirrored positions have different weights, 18 and 19, so this fails if the exchange of
  // rows and columns is lost.
  EXPECT_EQ(W(c100i, 0, 1, 19), 18u);  // class 3 positions take normAdjust 19
  EXPECT_EQ(W(c100i, 1, 0, 19), 19u);
  const avciEncodingParameters c50i = Fill(1);
  // Class 0 has normAdjust 20, so the table holds 480 here and 540 at the mirrored position.
  EXPECT_EQ(W(c50i, 0, 4, 20), 24u);  // class 0
  EXPECT_EQ(W(c50i, 4, 0, 20), 27u);
  // Progressive lists are symmetric: the exchange changes nothing.
  const avciEncodingParameters c100p = Fill(35);
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 8; ++c)
      EXPECT_EQ(c100p.quant8x8[3][64 + 8 * r + c], c100p.quant8x8[3][64 + 8 * c + r]);
}

}  // namespace
