// The matrix set against the values it is known by, and its dump.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "uncompressed/kernels/UlvMatrices.h"

namespace {

// Entries are compared one by one with an absolute tolerance, row first. EXPECT_NEAR doesn't stop
// at a miss, so one run reports each wrong entry with its row and column.
void ExpectMatrix(const UlvMatrix3& m, const double expected[3][3], double tolerance, const char* what) {
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      EXPECT_NEAR(m.m[r][c], expected[r][c], tolerance) << what << " " << r << "," << c;
}

TEST(UlvMatrices, Bt601) {
  // The arguments are the red and blue luma weights; green is the rest, 1 - 0.299 - 0.114 = 0.587.
  const UlvStandardMatrices m = UlvMatricesFor(0.299, 0.114);
  const double forward[3][3] = {
      {0.299, 0.587, 0.114}, {-0.1687358916, -0.3312641084, 0.5}, {0.5, -0.4186875892, -0.08131241084}};
  // The red and blue gains follow from the weights: 2 (1 - 0.299) = 1.402 and 2 (1 - 0.114) =
  // 1.772.
  const double inverse[3][3] = {{1, 0, 1.402}, {1, -0.3441362862, -0.7141362862}, {1, 1.772, 0}};
  // The forward rows scaled to 8-bit code spans, 219 for luma and 224 for chroma: 0.299 * 219 =
  // 65.481 and 0.5 * 224 = 112.
  const double forward8[3][3] = {
      {65.481, 128.553, 24.966}, {-37.79683973, -74.20316027, 112}, {112, -93.78601997, -18.21398003}};
  ExpectMatrix(m.forward, forward, 1e-10, "forward");
  ExpectMatrix(m.inverse, inverse, 1e-10, "inverse");
  ExpectMatrix(m.forward8, forward8, 1e-8, "8-bit forward");
  const double zero[3][3] = {};
  ExpectMatrix(m.residue, zero, 1e-15, "residue");
  // A 10-bit luma code spans 876 steps and chroma 896, so the entries are 1 / 876 here and 1.402 /
  // 896 for the next one.
  EXPECT_NEAR(m.inverse10.m[0][0], 0.001141552511, 1e-12);
  EXPECT_NEAR(m.inverse10.m[0][2], 0.001564732143, 1e-12);
  EXPECT_NEAR(m.inverse10.m[1][1], -0.0003840806766, 1e-13);
  EXPECT_NEAR(m.inverse10.m[1][2], -0.0007970271051, 1e-13);
  EXPECT_NEAR(m.inverse10.m[2][1], 0.001977678571, 1e-12);
}

TEST(UlvMatrices, Bt709) {
  const UlvStandardMatrices m = UlvMatricesFor(0.2126, 0.0722);
  const double forward[3][3] = {
      {0.2126, 0.7152, 0.0722}, {-0.1145721061, -0.3854278939, 0.5}, {0.5, -0.4541529083, -0.04584709169}};
  const double inverse[3][3] = {{1, 0, 1.5748}, {1, -0.1873242729, -0.4681242729}, {1, 1.8556, 0}};
  const double forward8[3][3] = {
      {46.5594, 156.6288, 15.8118}, {-25.66415176, -86.33584824, 112}, {112, -101.7302515, -10.26974854}};
  ExpectMatrix(m.forward, forward, 1e-10, "forward");
  ExpectMatrix(m.inverse, inverse, 1e-10, "inverse");
  // Looser than for BT.601 because -101.7302515 is written with seven decimals and may itself be
  // off by 5e-8.
  ExpectMatrix(m.forward8, forward8, 1e-7, "8-bit forward");
  EXPECT_NEAR(m.inverse10.m[0][2], 0.001757589286, 1e-12);
  EXPECT_NEAR(m.inverse10.m[1][1], -0.0002090672689, 1e-13);
  EXPECT_NEAR(m.inverse10.m[1][2], -0.000522460126, 1e-12);
  EXPECT_NEAR(m.inverse10.m[2][1], 0.002070982143, 1e-12);
}

TEST(UlvMatrices, Bt709To601OnCodes) {
  // The zeros below the 1 keep grey neutral. Chroma feeding luma is rescaled from 224 to 219
  // steps: (0.114 * 1.8556 - 0.587 * 0.18732) * 219 / 224 = 0.09931.
  const double expected[3][3] = {
      {1, 0.09931166224, 0.1916995497}, {0, 0.9898538082, -0.1106525123}, {0, -0.07245296133, 0.9833978233}};
  ExpectMatrix(UlvMatrix709To601(), expected, 1e-9, "709 to 601");
}

TEST(UlvMatrices, TheKernelsSetsFollowFromTheMatrices) {
  const UlvStandardMatrices m = UlvMatricesFor(0.299, 0.114);
  for (int c = 0; c < 3; ++c) {
    // The vector luma weights take components of 0..255, hence the division; the scalar chroma
    // weights below are per unit component and need none.
    EXPECT_NEAR(kUlvArgbTo2vuyVector601.y[c], m.forward8.m[0][c] / 255.0, 1e-7);
    EXPECT_NEAR(kUlvArgbTo2vuyScalar601.cb[c], m.forward8.m[1][c], 5e-4);
    EXPECT_NEAR(kUlvRgbToV210Set601.y[c], m.forward.m[0][c] * 876.0, 1e-3);
    EXPECT_NEAR(kUlvRgbToV210Set601.cr[c], m.forward.m[2][c] * 896.0, 1e-3);
  }
}

TEST(UlvMatrices, DumpPrintsEveryHeading) {
  char* text = nullptr;
  size_t size = 0;
  std::FILE* out = open_memstream(&text, &size);
  UlvPrintMatrixSet(out);
  // open_memstream sets text and size on a flush or close, so both may be read only after this.
  // The buffer is then the caller's to free.
  std::fclose(out);
  const std::string dump(text, size);
  std::free(text);
  for (const char* heading :
       {"\nNormalized BT.601 RGB -> YUV:\n", "\nNormalized BT.601 YUV -> RGB:\n",
        "\nNormalized BT.601 RGB -> YUV -> RGB - I:\n", "\nNormalized RGB -> 8b BT.601 YUV matrix:\n",
        "\n10b BT.601 YUV -> normalized RGB matrix:\n", "\nNormalized BT.709 RGB -> YUV:\n",
        "\n10b BT.709 YUV -> normalized RGB matrix:\n", "\n8b BT.709 YUV -> 8b BT.601 YUV matrix:\n"})
    EXPECT_NE(dump.find(heading), std::string::npos) << heading;
  // Pins the number format as well: six decimals, the column spacing and the blank line after the
  // row.
  EXPECT_NE(dump.find("    " + std::string("    0.299000") + "      0.587000      0.114000\n\n"),
            std::string::npos)
      << dump.substr(0, 200);
}

}  // namespace
