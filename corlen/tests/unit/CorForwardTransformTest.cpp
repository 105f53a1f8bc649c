// Forward DCT, reciprocal table and quantiser of the encoder (vector against
// reference members: the kernel check).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "CorTestDsp.h"
#include "corlen/dsp/CorForwardTransform.h"
#include "corlen/encoder/internal/CorReciprocalTable.h"

namespace {

struct alignas(16) Block {
  int16_t v[64];
};

// Half of the orthonormal 2-D DCT-II, in double precision.
void ReferenceDCT(const int16_t* in, double* out) {
  // Normalisation follows from the factor 0.25 / 2 below. A flat block of value a has sum = 64a at
  // u = v = 0, where cu * cv = 1/2, so the DC term is 0.25 * 0.5 * 64a / 2 = 4a, the value
  // FlatBlocks expects of the integer transform.
  const double pi = 3.14159265358979323846;
  for (int v = 0; v < 8; ++v) {
    for (int u = 0; u < 8; ++u) {
      double sum = 0;
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
          sum += in[8 * y + x] * std::cos((2 * x + 1) * u * pi / 16) * std::cos((2 * y + 1) * v * pi / 16);
      const double cu = u == 0 ? 1 / std::sqrt(2.0) : 1, cv = v == 0 ? 1 / std::sqrt(2.0) : 1;
      out[8 * v + u] = 0.25 * cu * cv * sum / 2;
    }
  }
}

// Looping over both tables holds the reference and the vector members to the same expected
// numbers, not just to each other.
const CorDsp* const kImpls[] = {&cortest::ReferenceDsp(), &cortest::VectorDsp()};

TEST(CorForwardDCT, FlatBlocks) {
  for (const CorDsp* impl : kImpls) {
    for (int16_t a : {int16_t(-2048), int16_t(0), int16_t(1000), int16_t(2047)}) {
      Block b;
      std::fill(b.v, b.v + 64, a);
      // Source and destination are the same buffer, so the transform must also work in place. The
      // extreme samples give DC values of -8192 and 8188.
      CorForwardDCT(*impl, b.v, b.v);
      EXPECT_EQ(b.v[0], int16_t(4 * a));
      for (int i = 1; i < 64; ++i) EXPECT_EQ(b.v[i], 0);
    }
  }
}

TEST(CorForwardDCT, HorizontalCosine) {
  const double pi = 3.14159265358979323846;
  Block in;
  // One cosine period step across x, constant down y, so the energy belongs at index 1. The sum is
  // 400 * 4 * 8 = 12800 and 0.25 * 0.7071 * 12800 / 2 = 1131. A transposed output would put it at
  // index 8 instead.
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) in.v[8 * y + x] = int16_t(std::lround(400 * std::cos((2 * x + 1) * pi / 16)));
  for (const CorDsp* impl : kImpls) {
    Block out;
    CorForwardDCT(*impl, in.v, out.v);
    EXPECT_NEAR(out.v[1], 1131, 1);
    EXPECT_NEAR(out.v[8], 0, 1);
    EXPECT_NEAR(out.v[0], 0, 1);
  }
}

TEST(CorForwardDCT, WithinOneOfTheExactTransform) {
  std::mt19937 rng(5);
  std::uniform_int_distribution<int> sample(-2048, 2047);
  int worst = 0;
  for (int n = 0; n < 2000; ++n) {
    Block in;
    const int kind = n % 3;
    // The ramp runs from -400 to 300; the near-flat block is 100 with a single 101 at index 9, so
    // its AC terms are well below one unit.
    for (int i = 0; i < 64; ++i) {
      // Noise, smooth ramps and near-flat blocks.
      in.v[i] = int16_t(kind == 0   ? sample(rng)
                        : kind == 1 ? (i % 8) * 60 + (i / 8) * 40 - 400
                                    : 100 + (i == 9));
    }
    double exact[64];
    ReferenceDCT(in.v, exact);
    Block out;
    CorForwardDCT(cortest::ReferenceDsp(), in.v, out.v);
    for (int i = 0; i < 64; ++i) {
      // Adding 0.49 before lround acts as a ceiling with a tolerance of 0.01: an error of 0.3
      // counts as 1, and so does 1.0, while 1.01 would count as 2.
      const int diff = int(std::lround(std::fabs(out.v[i] - exact[i]) + 0.49));
      worst = std::max(worst, diff);
      ASSERT_LE(std::fabs(out.v[i] - exact[i]), 1.0 + 1e-9) << "block " << n << " coefficient " << i;
    }
  }
  EXPECT_LE(worst, 1);
}

// The reciprocal is 32768 / (weight * scale) with the fraction dropped. Weight 255 is an
// exception: the division would give 128 at scale 1, but the result is 0, which makes the
// quantiser drop that coefficient.
TEST(CorReciprocal, TableValues) {
  EXPECT_EQ(CorReciprocal(2, 1), 16384);
  EXPECT_EQ(CorReciprocal(4, 1), 8192);
  EXPECT_EQ(CorReciprocal(2, 2), 8192);
  EXPECT_EQ(CorReciprocal(8, 1), 4096);
  EXPECT_EQ(CorReciprocal(3, 1), 10922);  // 10922.67 truncated
  EXPECT_EQ(CorReciprocal(41, 512), 1);   // 1.56
  EXPECT_EQ(CorReciprocal(255, 1), 0);
  EXPECT_EQ(CorReciprocal(255, 512), 0);
  CorReciprocalTable table;
  EXPECT_EQ(table.scale, 0);
  EXPECT_EQ(table.matrixIndex, -1);
  CorBuildReciprocals(&table, 3, 4);
  EXPECT_EQ(table.luma[0], CorReciprocal(4, 3));
  EXPECT_EQ(table.luma[7], 0);
  EXPECT_EQ(table.chroma[6], 0);
  EXPECT_EQ(table.luma[6], CorReciprocal(15, 3));
  EXPECT_EQ(table.scale, 3);
  EXPECT_EQ(table.matrixIndex, 4);
}

// Quantises a block that is zero except at position 5 and returns the word at that same position,
// so input, reciprocal and output share one index order.
uint16_t QuantiseOne(const CorDsp& impl, int16_t c, int16_t r) {
  Block coeffs, recips;
  std::fill(coeffs.v, coeffs.v + 64, int16_t(0));
  std::fill(recips.v, recips.v + 64, r);
  coeffs.v[5] = c;
  alignas(16) uint16_t words[64];
  CorQuantiseBlock(impl, coeffs.v, words, recips.v);
  return words[5];
}

TEST(CorQuantiseBlock, Examples) {
  struct Case {
    int16_t c, r;
    uint16_t word;
  };
  // A word is the magnitude shifted left by one with the sign in bit 0. For c = -3 and W * S = 4,
  // 2 * 3 / 4 = 1.5 rounds down to 1, giving 1 * 2 + 1 = 3.
  const Case cases[] = {
      {1000, 16384, 2000},  // scale 1, weight 2: t = ceil(1999.94) = 2000, magnitude 1000
      {5, 8192, 4},         // W * S = 4: 2.5 rounds down to 2
      {6, 8192, 6},        {7, 8192, 6},  {-8192, 8192, 8193},  // magnitude 4096, negative
      {-3, 8192, 3},                                            // magnitude 1, negative
      {2, 4096, 0},                                             // magnitude 0: no sign
      {-2, 4096, 0},       {0, 16384, 0}, {1234, 0, 0},         // weight 255
  };
  for (const CorDsp* impl : kImpls)
    for (const Case& c : cases) EXPECT_EQ(QuantiseOne(*impl, c.c, c.r), c.word) << c.c << " " << c.r;
}

TEST(CorQuantiseBlock, RoundsToNearestWithHalvesDown) {
  // word / 2 == round-half-down(2 |c| / (W S)) for exact reciprocals.
  for (int ws : {4, 8, 16, 32, 64}) {
    const int16_t r = CorReciprocal(ws, 1);
    // The step of 7 is coprime to the powers of two in ws, so c meets the halfway cases as well as
    // the others. With ws = 4, c = 3 gives 1.5 and magnitude 1, and c = -4 gives 2 and word 5.
    for (int c = -3000; c <= 3000; c += 7) {
      const double exact = 2.0 * std::abs(c) / ws;
      const int expected = int(std::ceil(exact - 0.5));
      const uint16_t w = QuantiseOne(cortest::ReferenceDsp(), int16_t(c), r);
      EXPECT_EQ(w >> 1, expected) << c << " " << ws;
      EXPECT_EQ(w & 1, (c < 0 && expected > 0) ? 1 : 0);
    }
  }
}

// Up to 128 index and scale are equal; above that an index step adds 4, so 129 gives 132 and 224
// gives 128 + 4 * 96 = 512. Both directions clamp out-of-range input. Scale 131 has no index of
// its own and goes to 129, whose scale is 132.
TEST(CorQuantScale, IndexAndScale) {
  EXPECT_EQ(CorScaleOfIndex(1), 1);
  EXPECT_EQ(CorScaleOfIndex(128), 128);
  EXPECT_EQ(CorScaleOfIndex(129), 132);
  EXPECT_EQ(CorScaleOfIndex(224), 512);
  EXPECT_EQ(CorScaleOfIndex(0), 1);
  EXPECT_EQ(CorScaleOfIndex(300), 512);
  EXPECT_EQ(CorIndexOfScale(131), 129);
  EXPECT_EQ(CorIndexOfScale(512), 224);
  EXPECT_EQ(CorIndexOfScale(128), 128);
  EXPECT_EQ(CorIndexOfScale(0), 1);
  EXPECT_EQ(CorIndexOfScale(9999), 224);
}

}  // namespace
