// The transform and quantisation kernels against references written here: the
// forward transforms as the integer matrices they scale (4x4 core matrix; the
// 8x8 matrix of H.264 on residuals whose inner shifts are exact), the scaling
// and inverse transforms of H.264 8.5.11 to 8.5.13 at BitDepth 10, the
// quantiser formula with a value worked by hand, and the Part's edge cases.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "avc_encoder/tests/AvcTestTables.h"

namespace {

using avctest::AllTables;

// H.264 normAdjust (8-315, 8-318) and the encoder's forward factors.
const int kV4[6][3] = {{10, 16, 13}, {11, 18, 14}, {13, 20, 16}, {14, 23, 18}, {16, 25, 20}, {18, 29, 23}};
// Rows are QP % 6 and columns are the classes that Class8 returns. The 4x4 tables are indexed the
// same way through Class4.
const int kV8[6][6] = {{20, 18, 32, 19, 25, 24}, {22, 19, 35, 21, 28, 26}, {26, 23, 42, 24, 33, 31},
                       {28, 25, 45, 26, 35, 33}, {32, 28, 51, 30, 40, 38}, {36, 32, 58, 34, 46, 43}};
// A forward factor, its normAdjust value and the gain of the forward and inverse basis pair
// multiply to about 2^21 in each class: 13107 x 10 x 16 = 2097120 and 5243 x 16 x 25 = 2097200. An
// edit to one table must keep this balance with the other.
const int kQ4[6][3] = {{13107, 5243, 8066}, {11916, 4660, 7490}, {10082, 4194, 6554},
                       {9362, 3647, 5825},  {8192, 3355, 5243},  {7282, 2893, 4559}};
// The same balance holds for 8x8 near 2^24, for example 13107 x 20 x 64 = 16776960.
const int kQ8[6][6] = {{13107, 11428, 20972, 12222, 16777, 15481}, {11916, 10826, 19174, 11058, 14980, 14290},
                       {10082, 8943, 15978, 9675, 12710, 11985},   {9362, 8228, 14913, 8931, 11984, 11259},
                       {8192, 7346, 13159, 7740, 10486, 9777},     {7282, 6428, 11570, 6830, 9118, 8640}};

// Both indices even give 0, both odd give 1 and a mixed pair gives 2, so (0, 2) is class 0 and (0,
// 1) is class 2. The result is the same with i and j swapped.
int Class4(int i, int j) { return (i % 2 == 0 && j % 2 == 0) ? 0 : (i % 2 == 1 && j % 2 == 1) ? 1 : 2; }
int Class8(int i, int j) {
  if (i % 4 == 0 && j % 4 == 0) return 0;
  if (i % 2 == 1 && j % 2 == 1) return 1;
  if (i % 4 == 2 && j % 4 == 2) return 2;
  if ((i % 4 == 0 && j % 2 == 1) || (i % 2 == 1 && j % 4 == 0)) return 3;
  if ((i % 4 == 0 && j % 4 == 2) || (i % 4 == 2 && j % 4 == 0)) return 4;
  // What remains is one index of 2 or 6 with an odd one, such as (2, 1) or (3, 6).
  return 5;
}

// A weight matrix w[i][j] (row i, column j) that is not symmetric, so that the
// coefficient order shows.
int Weight(int i, int j) { return 16 + 3 * i + j; }

// LevelScale (H.264 8-316, 8-319) of coefficient c_ij, and the table rows in
// the kernels' order (element N u + v holds c_ij with i = v, j = u).
int LevelScale4(int m, int i, int j) { return Weight(i, j) * kV4[m][Class4(i, j)]; }
// For m = 0, i = 1, j = 2 the weight is 21 and the class is 5, so the scale is 21 x 24 = 504. At
// (0, 0) it is 16 x 20 = 320.
int LevelScale8(int m, int i, int j) { return Weight(i, j) * kV8[m][Class8(i, j)]; }

// The first half of q8 and of q4 holds the forward factors and the second half the level scales,
// 64 and 16 entries each. luma and chroma hold the rounding offsets that the quantiser adds before
// its shift.
struct Rows {
  uint32_t q8[128], q4[32], luma[64], chroma[16];
};
// m is QP % 6 and q6 is QP / 6. F sets the rounding offset: the default 7 gives 7 x 4096 = 28672
// for luma at q6 = 0, which is 7/16 of the 65536 that makes one level. The offsets double with
// each step of q6.
Rows MakeRows(int m, int q6, int F = 7) {
  Rows r;
  for (int u = 0; u < 8; ++u)
    for (int v = 0; v < 8; ++v) {
      // The indices are swapped because the kernels store coefficients by column. The division
      // truncates: at u = 0, v = 1 the weight is 19 and the entry is 12222 x 16 / 19 = 10292.
      r.q8[8 * u + v] = uint32_t(kQ8[m][Class8(v, u)] * 16 / Weight(v, u));
      r.q8[64 + 8 * u + v] = uint32_t(LevelScale8(m, v, u));
      r.luma[8 * u + v] = uint32_t(F) << (12 + q6);
    }
  for (int u = 0; u < 4; ++u)
    for (int v = 0; v < 4; ++v) {
      r.q4[4 * u + v] = uint32_t(kQ4[m][Class4(v, u)] * 16 / Weight(v, u));
      r.q4[16 + 4 * u + v] = uint32_t(LevelScale4(m, v, u));
      r.chroma[4 * u + v] = uint32_t(F) << (11 + q6);
    }
  return r;
}

// ---- forward transforms ------------------------------------------------------------

const int kCf4[4][4] = {{1, 1, 1, 1}, {2, 1, -1, -2}, {1, -1, -1, 1}, {1, -2, 2, -1}};
// The basis is scaled by 8, so a two-dimensional product carries a factor of 64, which the tests
// divide out. Row k is the basis of frequency k.
const int kT8[8][8] = {{8, 8, 8, 8, 8, 8, 8, 8},     {12, 10, 6, 3, -3, -6, -10, -12},
                       {8, 4, -4, -8, -8, -4, 4, 8}, {10, -3, -12, -6, 6, 12, 3, -10},
                       {8, -8, -8, 8, 8, -8, -8, 8}, {6, -12, 3, 10, -10, -3, 12, -6},
                       {4, -8, 8, -4, -4, 8, -8, 4}, {3, -6, 10, -12, 12, -10, 6, -3}};

TEST(AvcForwardTransform, Chroma4x4IsTheCoreMatrixInColumnOrder) {
  avctest::Random rnd(11);
  for (const auto& t : AllTables()) {
    for (int is422 : {0, 1}) {
      // Both components share one buffer 8 samples wide, the second below the first. That makes 8
      // blocks of 4x4 in 16 rows for 4:2:0, and 16 blocks in 32 rows for 4:2:2.
      const int rows = is422 ? 32 : 16, blocks = rows / 2;
      alignas(16) uint16_t src[32 * 8], pred[32 * 8];
      for (int i = 0; i < rows * 8; ++i) src[i] = uint16_t(rnd(0, 1023)), pred[i] = uint16_t(rnd(0, 1023));
      alignas(16) int32_t work[16 * 16], dc[16];
      t.dsp.pass2_sub4x4_dct(work, src, pred, dc, is422);
      for (int b = 0; b < blocks; ++b) {
        // Block 11 in 4:2:2 is block 3 of the second component: y0 = 16 + 4 = 20 and x0 = 4.
        const int comp = b / (blocks / 2), in = b % (blocks / 2);
        const int y0 = comp * (rows / 2) + 4 * (in / 2), x0 = 4 * (in % 2);
        for (int u = 0; u < 4; ++u)
          for (int v = 0; v < 4; ++v) {
            int X = 0;
            for (int y = 0; y < 4; ++y)
              for (int x = 0; x < 4; ++x)
                X += kCf4[u][x] * kCf4[v][y] * (src[(y0 + y) * 8 + x0 + x] - pred[(y0 + y) * 8 + x0 + x]);
            ASSERT_EQ(work[16 * b + 4 * u + v], X) << t.name << " block " << b;
          }
        // The kernel leaves each block's DC in the work area and also gathers it in dc, where the
        // DC kernels take their input.
        ASSERT_EQ(dc[b], work[16 * b]) << t.name;
      }
    }
  }
}

TEST(AvcForwardTransform, Luma8x8IsTheH264MatrixWhereItsShiftsAreExact) {
  avctest::Random rnd(12);
  for (const auto& t : AllTables()) {
    for (int trial = 0; trial < 50; ++trial) {
      // Residuals in steps of 64 keep every inner shift of both stages exact.
      alignas(16) uint16_t src[16 * 8], pred[32 * 8];
      int r[8][8];
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
          r[y][x] = 64 * rnd(-7, 7);
          pred[32 * y + x] = uint16_t(512);
          src[16 * y + x] = uint16_t(512 + r[y][x]);
        }
      const Rows rows = MakeRows(0, 0);
      alignas(16) int32_t work[64];
      alignas(16) int16_t levels[64];
      t.dsp.pass2_sub_dct_quant_and_dequant_8x8(work, src, pred, levels, 0, rows.q8, rows.luma);
      // The levels follow from the exact coefficients through the quantiser formula.
      for (int u = 0; u < 8; ++u)
        for (int v = 0; v < 8; ++v) {
          // Direct double sum over the residual, 64 times the kernel's coefficient. As each
          // residual is a multiple of 64, the division below leaves no remainder.
          long long X = 0;
          for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) X += kT8[u][x] * kT8[v][y] * r[y][x];
          ASSERT_EQ(X % 64, 0);
          X /= 64;
          const long long M = rows.q8[8 * u + v], f = rows.luma[8 * u + v];
          // The magnitude is quantised and the sign put back afterwards, so opposite coefficients
          // give opposite levels. Shifting a negative product would round it the other way. The
          // shift of 16 belongs to q6 = 0, which MakeRows was given.
          const long long magnitude = (std::llabs(X) * M + f) >> 16;
          const long long level = X == 0 ? 0 : X < 0 ? -magnitude : magnitude;
          ASSERT_EQ(levels[8 * u + v], level) << t.name << " u " << u << " v " << v;
        }
      // Pass 1, 16-bit throughout, on 8-bit residuals in steps of 64.
      int r8[4][8][8];
      alignas(16) uint8_t src8[16 * 32] = {}, pred8[16 * 16] = {};
      for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
          const int b = 2 * (y / 8) + x / 8;
          // Residuals of -64, 0 and 64 keep the source at 64, 128 or 192, within 8 bits. The
          // largest possible coefficient is 64 x 64 = 4096, which fits the 16-bit output.
          r8[b][y % 8][x % 8] = 64 * rnd(-1, 1);
          pred8[16 * y + x] = 128;
          src8[32 * y + x] = uint8_t(128 + r8[b][y % 8][x % 8]);
        }
      alignas(16) int16_t coeffs[256];
      t.dsp.pass1_sub8x8_dct(coeffs, src8, pred8);
      for (int b = 0; b < 4; ++b)
        for (int u = 0; u < 8; ++u)
          for (int v = 0; v < 8; ++v) {
            long long X = 0;
            for (int y = 0; y < 8; ++y)
              for (int x = 0; x < 8; ++x) X += kT8[u][x] * kT8[v][y] * r8[b][y][x];
            ASSERT_EQ(coeffs[64 * b + 8 * u + v], X / 64) << t.name << " block " << b;
          }
    }
  }
}

// Guards the coefficient order: if the kernel swapped u and v, the levels of a horizontal ramp
// would land where those of a vertical ramp belong.
TEST(AvcForwardTransform, SeparableResidualsGiveOneRowOrOneColumn) {
  for (const auto& t : AllTables()) {
    const Rows rows = MakeRows(0, 0);
    for (int horizontal : {1, 0}) {
      alignas(16) uint16_t src[16 * 8], pred[32 * 8];
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
          pred[32 * y + x] = 300;
          src[16 * y + x] = uint16_t(300 + 40 * (horizontal ? x : y));  // a linear ramp
        }
      alignas(16) int32_t work[64];
      alignas(16) int16_t levels[64];
      // A return of 0 means that at least one level is not zero; blocks whose levels are all zero
      // return 1.
      ASSERT_EQ(t.dsp.pass2_sub_dct_quant_and_dequant_8x8(work, src, pred, levels, 0, rows.q8, rows.luma), 0);
      for (int k = 0; k < 64; ++k) {
        // Ramp in x: elements 8u with u = 0, 1, 3, 5, 7; ramp in y: elements 0, 1, 3, 5, 7.
        const int u = k / 8, v = k % 8;
        // A ramp is antisymmetric about its centre, so even frequencies other than 0 cancel. The
        // odd ones must survive quantisation: for the horizontal ramp, frequency 7 has the exact
        // coefficient -9 x 40 = -360, whose level magnitude is (360 x 8502 + 28672) >> 16 = 47.
        const int freq = horizontal ? u : v, other = horizontal ? v : u;
        const bool allowed = other == 0 && (freq == 0 || freq % 2 == 1);
        EXPECT_EQ(levels[k] != 0, allowed) << t.name << " element " << k;
      }
    }
  }
}

// ---- quantiser ------------------------------------------------------------------------

TEST(AvcQuantiser, WorkedValuesAtQ6Zero) {
  // Constant residual r: coefficient 0 is 64 r, the others 0. With M = 13107 and
  // offset 7 x 4096 at q6 = 0: level = (|64 r| x 13107 + 28672) >> 16.
  //   r = 1:  838848 + 28672 = 867520, >> 16 = 13.
  //   r = -3: 2516544 + 28672 = 2545216, >> 16 = 38, so -38.
  for (const auto& t : AllTables()) {
    uint32_t q8[128], offsets[64];
    // A flat table: 320 is the level scale for weight 16 and normAdjust 20, and each coefficient
    // gets the same factor, so position plays no part in the worked values.
    for (int k = 0; k < 64; ++k) q8[k] = 13107, q8[64 + k] = 320, offsets[k] = 7 * 4096;
    for (const auto& [r, level] : {std::pair{1, 13}, {-3, -38}}) {
      alignas(16) uint16_t src[16 * 8], pred[32 * 8];
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) pred[32 * y + x] = 500, src[16 * y + x] = uint16_t(500 + r);
      alignas(16) int32_t work[64];
      alignas(16) int16_t levels[64];
      t.dsp.pass2_sub_dct_quant_and_dequant_8x8(work, src, pred, levels, 0, q8, offsets);
      EXPECT_EQ(levels[0], level) << t.name;
      for (int k = 1; k < 64; ++k) EXPECT_EQ(levels[k], 0) << t.name;
    }
  }
}

TEST(AvcQuantiser, ZeroResidualShortcutAndAllZeroLevels) {
  for (const auto& t : AllTables()) {
    const Rows rows = MakeRows(3, 9);
    alignas(16) uint16_t src[16 * 8], pred[32 * 8];
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) pred[32 * y + x] = src[16 * y + x] = uint16_t(100 + 9 * x + 31 * y);
    alignas(16) int32_t work[64];
    alignas(16) int16_t levels[64];
    // The fill patterns show which outputs were written: levels must be cleared even on the
    // shortcut, while work must keep its old contents.
    for (int k = 0; k < 64; ++k) work[k] = 0x5A5A5A5A, levels[k] = 77;
    EXPECT_EQ(t.dsp.pass2_sub_dct_quant_and_dequant_8x8(work, src, pred, levels, 9, rows.q8, rows.luma), 1);
    for (int k = 0; k < 64; ++k) {
      EXPECT_EQ(levels[k], 0) << t.name;
      EXPECT_EQ(work[k], 0x5A5A5A5A) << t.name << ": the work area is not touched";
    }
    // The residual is no longer zero, so the shortcut does not apply, but each level still
    // quantises to 0. The return value is 1 on both routes, and work is not checked here because
    // its contents are specified only for the shortcut.
    src[16 * 3 + 4] += 1;  // a residual far below the step at q6 = 9
    EXPECT_EQ(t.dsp.pass2_sub_dct_quant_and_dequant_8x8(work, src, pred, levels, 9, rows.q8, rows.luma), 1);
    for (int k = 0; k < 64; ++k) EXPECT_EQ(levels[k], 0) << t.name;
  }
}

// ---- H.264 8.5.12 and 8.5.13: scaling, inverse transforms, reconstruction ----------

// 8.5.13.2 on d[i][j] (i row, j column), rows first, then columns; r = (h + 32) >> 6.
void Inverse8x8H264(const long long d[8][8], long long r[8][8]) {
  // Holds the result of the row pass. The inner shifts drop bits, so running the columns first
  // could give other values. The 64-bit type leaves headroom for the large random coefficients
  // used below.
  long long g[8][8];
  auto oneD = [](const long long* in, long long* out) {
    // Even inputs feed e0, e2, e4 and e6, and odd inputs the other four. The right shifts round
    // down for negative values too, so -3 >> 1 is -2; a division by 2 would give -1 and break the
    // match.
    const long long e0 = in[0] + in[4], e1 = -in[3] + in[5] - in[7] - (in[7] >> 1), e2 = in[0] - in[4];
    const long long e3 = in[1] + in[7] - in[3] - (in[3] >> 1), e4 = (in[2] >> 1) - in[6];
    const long long e5 = -in[1] + in[7] + in[5] + (in[5] >> 1), e6 = in[2] + (in[6] >> 1);
    const long long e7 = in[3] + in[5] + in[1] + (in[1] >> 1);
    const long long f0 = e0 + e6, f1 = e1 + (e7 >> 2), f2 = e2 + e4, f3 = e3 + (e5 >> 2), f4 = e2 - e4;
    const long long f5 = (e3 >> 2) - e5, f6 = e0 - e6, f7 = e7 - (e1 >> 2);
    // Outputs k and 7 - k are the sum and the difference of the same two terms.
    const long long o[8] = {f0 + f7, f2 + f5, f4 + f3, f6 + f1, f6 - f1, f4 - f3, f2 - f5, f0 - f7};
    std::copy(o, o + 8, out);
  };
  for (int i = 0; i < 8; ++i) oneD(d[i], g[i]);
  for (int j = 0; j < 8; ++j) {
    long long col[8], out[8];
    for (int i = 0; i < 8; ++i) col[i] = g[i][j];
    oneD(col, out);
    // Rounding happens once, after both passes: 32 gives 1, 31 gives 0 and -33 gives -1.
    for (int i = 0; i < 8; ++i) r[i][j] = (out[i] + 32) >> 6;
  }
}

// 8.5.12.2 on d[i][j], rows first.
void Inverse4x4H264(const long long d[4][4], long long r[4][4]) {
  long long f[4][4];
  for (int i = 0; i < 4; ++i) {
    // The same scheme with four inputs: the even pair gives e0 and e1, the odd pair gives e2 and
    // e3 with one halved term each, and the columns below repeat it.
    const long long e0 = d[i][0] + d[i][2], e1 = d[i][0] - d[i][2];
    const long long e2 = (d[i][1] >> 1) - d[i][3], e3 = d[i][1] + (d[i][3] >> 1);
    f[i][0] = e0 + e3, f[i][1] = e1 + e2, f[i][2] = e1 - e2, f[i][3] = e0 - e3;
  }
  for (int j = 0; j < 4; ++j) {
    const long long g0 = f[0][j] + f[2][j], g1 = f[0][j] - f[2][j];
    const long long g2 = (f[1][j] >> 1) - f[3][j], g3 = f[1][j] + (f[3][j] >> 1);
    const long long h[4] = {g0 + g3, g1 + g2, g1 - g2, g0 - g3};
    for (int i = 0; i < 4; ++i) r[i][j] = (h[i] + 32) >> 6;
  }
}

// Clamps in 64 bits before narrowing, so a large sum saturates at 0 or 1023 and cannot wrap.
int Clip1(long long v) { return int(std::clamp<long long>(v, 0, 1023)); }

TEST(AvcInverseTransform, Luma8x8ScalingAndReconstructionFollowH264) {
  avctest::Random rnd(13);
  for (const auto& t : AllTables()) {
    for (int trial = 0; trial < 120; ++trial) {
      // At 10 bits the range is the 8-bit QP range of 0 to 51 extended by 12.
      const int qp = rnd(0, 63);  // QP'Y of 10-bit video
      const int m = qp % 6, q6 = qp / 6;
      const Rows rows = MakeRows(m, q6);
      alignas(16) uint16_t src[16 * 8], pred[32 * 8];
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
          src[16 * y + x] = uint16_t(rnd(0, 1023)), pred[32 * y + x] = uint16_t(rnd(0, 1023));
      alignas(16) int32_t work[64];
      alignas(16) int16_t levels[64];
      // A non-zero return means that all levels are zero, so the trial has no dequantised
      // coefficients to compare.
      if (t.dsp.pass2_sub_dct_quant_and_dequant_8x8(work, src, pred, levels, q6, rows.q8, rows.luma) != 0)
        continue;
      long long d[8][8];
      for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 8; ++j) {
          // Element 8 j + i is row i, column j, the transpose of ordinary raster order.
          const long long c = levels[8 * j + i], ls = LevelScale8(m, i, j);
          // From qp 36 the scaling is a left shift; below that it is a right shift with rounding,
          // since a negative shift count is not allowed. At qp 0 a level of 1 with scale 320 gives
          // (320 + 32) >> 6 = 5.
          d[i][j] = qp >= 36 ? (c * ls) << (qp / 6 - 6) : (c * ls + (1ll << (5 - qp / 6))) >> (6 - qp / 6);
          ASSERT_EQ(work[8 * j + i], d[i][j]) << t.name << " qp " << qp;
        }
      long long r[8][8];
      Inverse8x8H264(d, r);
      uint16_t recon[32 * 8];
      // The inverse kernel adds to its buffer in place, so it works on a copy and pred stays
      // available for the expected sum.
      std::memcpy(recon, pred, sizeof recon);
      t.dsp.pass2_add8x8_idct(recon, work);
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) ASSERT_EQ(recon[32 * y + x], Clip1(pred[32 * y + x] + r[y][x])) << t.name;
    }
  }
}

TEST(AvcInverseTransform, ReconstructionNeverLeavesTenBits) {
  avctest::Random rnd(14);
  for (const auto& t : AllTables()) {
    for (int trial = 0; trial < 200; ++trial) {
      alignas(16) int32_t work[16 * 16], dc[16];
      // Magnitudes up to 2^22 push many sums far outside 0 to 1023, so both ends of the clip are
      // exercised.
      for (int32_t& w : work) w = rnd(-(1 << 22), 1 << 22);
      for (int32_t& w : dc) w = rnd(-(1 << 22), 1 << 22);
      alignas(16) uint16_t pred[32 * 8], chroma[32 * 8];
      for (uint16_t& p : pred) p = uint16_t(rnd(0, 1023));
      for (uint16_t& p : chroma) p = uint16_t(rnd(0, 1023));
      long long d[8][8], r[8][8];
      for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 8; ++j) d[i][j] = work[8 * j + i];
      Inverse8x8H264(d, r);
      // Computed before the kernel runs, because the kernel overwrites pred with the
      // reconstruction.
      uint16_t expected[8][8];
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) expected[y][x] = uint16_t(Clip1(pred[32 * y + x] + r[y][x]));
      t.dsp.pass2_add8x8_idct(pred, work);
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
          ASSERT_LE(pred[32 * y + x], 1023);
          ASSERT_EQ(pred[32 * y + x], expected[y][x]) << t.name;
        }
      t.dsp.pass2_add4x4_idct(chroma, work, dc, 1);
      // One upper bound covers both ends: samples are unsigned, so a negative result stored
      // without clipping, such as -1, would read as 65535.
      for (uint16_t p : chroma) ASSERT_LE(p, 1023) << t.name;
    }
  }
}

// ---- H.264 8.5.11: chroma DC, and the chroma path end to end ------------------------

// dcC of one component from its levels in the kernels' order (element 2 v + u).
void ChromaDcH264(const int16_t* levels, bool is422, int qpc, long long dcC[8]) {
  // The vertical transform for the four rows of 4:2:2 chroma DC. Its rows have 0, 1, 2 and 3 sign
  // changes.
  const int A4[4][4] = {{1, 1, 1, 1}, {1, 1, -1, -1}, {1, -1, -1, 1}, {1, -1, 1, -1}};
  if (!is422) {
    const long long c[2][2] = {{levels[0], levels[1]}, {levels[2], levels[3]}};
    for (int i = 0; i < 2; ++i)
      for (int j = 0; j < 2; ++j) {
        long long f = 0;
        for (int k = 0; k < 2; ++k)
          for (int l = 0; l < 2; ++l) f += (i && k ? -1 : 1) * c[k][l] * (l && j ? -1 : 1);
        // For 4:2:0 the left shift comes before the right shift by 5. At qpc 12, f = 1 gives (160
        // << 2) >> 5 = 20.
        dcC[2 * i + j] = ((f * LevelScale4(qpc % 6, 0, 0)) << (qpc / 6)) >> 5;
      }
    return;
  }
  // Coding order c0..c7 at elements 0, 2, 1, 4, 6, 3, 5, 7; c = [[c0, c2], [c1, c5], [c3, c6], [c4, c7]].
  const int order[8] = {0, 2, 1, 4, 6, 3, 5, 7};
  long long ck[8];
  for (int k = 0; k < 8; ++k) ck[k] = levels[order[k]];
  const long long c[4][2] = {{ck[0], ck[2]}, {ck[1], ck[5]}, {ck[3], ck[6]}, {ck[4], ck[7]}};
  // The DC of 4:2:2 is scaled with a QP 3 higher than the AC, which changes both the scale row and
  // the shift.
  const int qpdc = qpc + 3;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 2; ++j) {
      long long f = 0;
      for (int k = 0; k < 4; ++k)
        for (int l = 0; l < 2; ++l) f += A4[i][k] * c[k][l] * (l && j ? -1 : 1);
      const long long ls = LevelScale4(qpdc % 6, 0, 0);
      // At qpdc 15 the scale is 16 x 14 = 224 and the shift is 4, so f = 1 gives (224 + 8) >> 4 =
      // 14.
      dcC[2 * i + j] =
          qpdc >= 36 ? (f * ls) << (qpdc / 6 - 6) : (f * ls + (1ll << (5 - qpdc / 6))) >> (6 - qpdc / 6);
    }
}

TEST(AvcChromaTransform, DcAcScalingAndReconstructionFollowH264) {
  avctest::Random rnd(15);
  for (const auto& t : AllTables()) {
    for (int is422 : {0, 1}) {
      const int rows = is422 ? 32 : 16, blocks = rows / 2, perComp = blocks / 2;
      for (int trial = 0; trial < 100; ++trial) {
        const int qpc = rnd(0, 50) + 12;  // QP'c
        const int qpdc = is422 ? qpc + 3 : qpc;
        // DC and AC need separate rows, because for 4:2:2 their QPs differ in both remainder and
        // quotient.
        const Rows ac = MakeRows(qpc % 6, qpc / 6), dcRows = MakeRows(qpdc % 6, qpdc / 6);
        alignas(16) uint16_t src[32 * 8], pred[32 * 8];
        for (int i = 0; i < rows * 8; ++i) src[i] = uint16_t(rnd(0, 1023)), pred[i] = uint16_t(rnd(0, 1023));
        alignas(16) int32_t work[16 * 16], dc[16];
        alignas(16) int16_t levels[16 * 16], dcLevels[16];
        // The order matters: this call fills dc and work, the DC kernel then replaces dc with
        // scaled values and writes dcLevels, and the AC kernel does the same to work. The inverse
        // transform at the end reads both.
        t.dsp.pass2_sub4x4_dct(work, src, pred, dc, is422);
        (is422 ? t.dsp.pass2_DCTransAndQuant422 : t.dsp.pass2_DCTransAndQuant420)(
            dc, dcLevels, qpdc / 6, dcRows.q4[0], dcRows.q4[16], 2 * dcRows.chroma[0]);
        t.dsp.pass2_quant_and_dequant_4x4(work, levels, qpc / 6, ac.q4, ac.chroma, is422);
        for (int comp = 0; comp < 2; ++comp) {
          long long dcC[8];
          ChromaDcH264(dcLevels + comp * perComp, is422, qpc, dcC);
          for (int k = 0; k < perComp; ++k)
            ASSERT_EQ(dc[comp * perComp + k], dcC[k]) << t.name << " is422 " << is422;
        }
        uint16_t recon[32 * 8];
        std::memcpy(recon, pred, sizeof recon);
        t.dsp.pass2_add4x4_idct(recon, work, dc, is422);
        for (int b = 0; b < blocks; ++b) {
          long long d[4][4], r[4][4];
          for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) {
              const long long c = levels[16 * b + 4 * j + i], ls = LevelScale4(qpc % 6, i, j);
              // The 4x4 scaling changes from right to left shift at qpc 24. At qpc 12 a level of 1
              // with scale 160 gives (160 + 2) >> 2 = 40.
              d[i][j] =
                  qpc >= 24 ? (c * ls) << (qpc / 6 - 4) : (c * ls + (1ll << (3 - qpc / 6))) >> (4 - qpc / 6);
              // Element 0 is left out because a block's DC travels through dc, from which d[0][0]
              // is set below.
              if (i || j) {
                ASSERT_EQ(work[16 * b + 4 * j + i], d[i][j]) << t.name;
              }
            }
          d[0][0] = dc[b];
          Inverse4x4H264(d, r);
          const int comp = b / perComp, in = b % perComp;
          const int y0 = comp * (rows / 2) + 4 * (in / 2), x0 = 4 * (in % 2);
          for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) {
              const int i = (y0 + y) * 8 + x0 + x;
              ASSERT_EQ(recon[i], Clip1(pred[i] + r[y][x])) << t.name << " block " << b;
            }
        }
      }
    }
  }
}

TEST(AvcChromaTransform, DcImpulseSigns) {
  for (const auto& t : AllTables()) {
    const Rows rows = MakeRows(0, 0);
    // 4:2:0, block (0, 1): + + - -.
    int32_t dc[16] = {};
    int16_t levels[16];
    // Entry 2 is row 1, column 0 of the 2x2 DC array, so it counts positive in the first row of
    // levels and negative in the second.
    dc[2] = 4000;
    t.dsp.pass2_DCTransAndQuant420(dc, levels, 0, rows.q4[0], rows.q4[16], 2 * rows.chroma[0]);
    EXPECT_GT(levels[0], 0) << t.name;
    EXPECT_GT(levels[1], 0) << t.name;
    EXPECT_LT(levels[2], 0) << t.name;
    EXPECT_LT(levels[3], 0) << t.name;
    // 4:2:2, block (1, 0): + - + - + - + -.
    std::fill(dc, dc + 16, 0);
    // Entry 1 is row 0, column 1. It is negative for horizontal frequency 1, the odd elements, and
    // positive at each vertical frequency, because the first column of the vertical matrix is all
    // ones.
    dc[1] = 4000;
    t.dsp.pass2_DCTransAndQuant422(dc, levels, 0, rows.q4[0], rows.q4[16], 2 * rows.chroma[0]);
    for (int k = 0; k < 8; ++k) {
      if (k % 2 == 0) {
        EXPECT_GT(levels[k], 0) << t.name << " " << k;
      } else {
        EXPECT_LT(levels[k], 0) << t.name << " " << k;
      }
    }
  }
}

// Pass 1 works on 8-bit samples and pass 2 on 10-bit ones, and both get the same tables.
// Estimation in pass 1 predicts pass 2 only if the levels agree exactly.
TEST(AvcChromaTransform, PassesAgreeOnResidualsFourTimesLarger) {
  avctest::Random rnd(16);
  for (const auto& t : AllTables()) {
    for (int is422 : {0, 1}) {
      const int rows = is422 ? 32 : 16, blocks = rows / 2;
      for (int trial = 0; trial < 100; ++trial) {
        const int q6 = rnd(0, 9), m = rnd(0, 5);
        const Rows r = MakeRows(m, q6, rnd(4, 7));
        alignas(16) uint8_t src8[32 * 8], pred8[32 * 8];
        alignas(16) uint16_t src[32 * 8], pred[32 * 8];
        for (int i = 0; i < rows * 8; ++i) {
          src8[i] = uint8_t(rnd(0, 255)), pred8[i] = uint8_t(rnd(0, 255));
          // Multiplying both source and prediction by 4 makes each residual, and so each
          // coefficient of this shift-free transform, exactly 4 times as large.
          src[i] = uint16_t(4 * src8[i]), pred[i] = uint16_t(4 * pred8[i]);
        }
        alignas(16) int16_t levels1[16 * 16], dc1[16], levels2[16 * 16], dcLevels2[16];
        alignas(16) int32_t work[16 * 16], dc2[16];
        // Pass 1 writes levels straight away and quantises dc1 in place, while pass 2 keeps the DC
        // levels apart from dc2, which receives the scaled values.
        t.dsp.pass1_sub4x4_dct_and_quant(levels1, src8, pred8, dc1, q6, r.q4, r.chroma, is422);
        (is422 ? t.dsp.pass1_DCTransAndQuant422 : t.dsp.pass1_DCTransAndQuant420)(dc1, q6, r.q4[0],
                                                                                  r.chroma[0]);
        t.dsp.pass2_sub4x4_dct(work, src, pred, dc2, is422);
        t.dsp.pass2_quant_and_dequant_4x4(work, levels2, q6, r.q4, r.chroma, is422);
        (is422 ? t.dsp.pass2_DCTransAndQuant422 : t.dsp.pass2_DCTransAndQuant420)(dc2, dcLevels2, q6, r.q4[0],
                                                                                  r.q4[16], 2 * r.chroma[0]);
        for (int b = 0; b < blocks; ++b) {
          // DC levels are compared apart from the loop below, which starts at element 1 because
          // element 0 of a block is not an AC level.
          ASSERT_EQ(dc1[b], dcLevels2[b]) << t.name << " DC " << b;
          for (int k = 1; k < 16; ++k)
            ASSERT_EQ(levels1[16 * b + k], levels2[16 * b + k]) << t.name << " AC " << b;
        }
      }
    }
  }
}

}  // namespace
