// The kernel table: reference transforms against a transcription of the
// clauses, and every intra predictor against the clauses' prediction for
// random neighbours under every availability combination (the vector members
// are checked against the reference members by the kernel check).
#include <gtest/gtest.h>

#include <random>

#include "avci_decoder/core/AvciDsp.h"
#include "avci_decoder/core/AvciSliceDecoder.h"
#include "avci_decoder/testing/AvciTestReference.h"
#include "platform/system/system.h"

namespace avci {
namespace {

using namespace avci::testing;

// A quarter of the draws are zero; the rest lie in -32..32, -2048..2048 or -2^20..2^20-1, so
// sparse blocks, small levels and very large values all meet the transforms.
int32_t RandomCoefficient(std::mt19937& rng) {
  switch (rng() % 4) {
    case 0: return 0;
    case 1: return int32_t(rng() % 65) - 32;
    case 2: return int32_t(rng() % 4097) - 2048;
    default: return int32_t(rng() % (2u << 20)) - (1 << 20);
  }
}

TEST(AvciDsp, ReferenceTransformsEqualTheClauses) {
  const AvciDsp& dsp = AvciReferenceDsp();
  // The seed is fixed and values are taken with % rather than a library distribution, so a failing
  // trial repeats identically on any standard library.
  std::mt19937 rng(5);
  for (int trial = 0; trial < 20000; ++trial) {
    // The kernel takes coefficients column by column and returns residuals row by row: the
    // coefficient of row y, column x goes in at 4 * x + y, while the result for the same place is
    // read at 4 * y + x. The 8x8 and luma DC blocks below follow the same rule.
    int32_t c4[4][4], r4[4][4], b4[16];
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) b4[4 * x + y] = c4[y][x] = RandomCoefficient(rng);
    RefInverseTransform4x4(c4, r4);
    dsp.inverseTransform4x4(b4);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) ASSERT_EQ(b4[4 * y + x], r4[y][x]);
    int32_t c8[8][8], r8[8][8], b8[64];
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) b8[8 * x + y] = c8[y][x] = RandomCoefficient(rng);
    RefInverseTransform8x8(c8, r8);
    dsp.inverseTransform8x8(b8);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) ASSERT_EQ(b8[8 * y + x], r8[y][x]);
    int32_t dc[16], cdc[4][4], f[4][4];
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) dc[4 * x + y] = cdc[y][x] = int32_t(rng() % 4001) - 2000;
    RefLumaDcTransform(cdc, f);
    dsp.inverseLumaDcTransform(dc);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) ASSERT_EQ(dc[4 * y + x], f[y][x]);
    // With two rows only the first four entries of the arrays are set and compared; with four rows
    // all eight are.
    for (int rows : {2, 4}) {
      int32_t c[8], want[8], got[8];
      for (int k = 0; k < 2 * rows; ++k) got[k] = c[k] = int32_t(rng() % 4001) - 2000;
      RefChromaDcTransform(c, rows, want);
      (rows == 2 ? dsp.inverseChromaDcTransform2x2 : dsp.inverseChromaDcTransform2x4)(got);
      for (int k = 0; k < 2 * rows; ++k) ASSERT_EQ(got[k], want[k]);
    }
  }
}

// The 4:2:2 chroma DC values of both components, Cb's levels 0-7 and Cr's
// 8-15: each component's levels in parse order into the 2x4 array c = {{c0,
// c2}, {c1, c5}, {c3, c6}, {c4, c7}}, its transform, then for its own QP'c,dc
// = QP'C + 3 and LevelScale(QP'c,dc % 6, 0, 0) = ls: (f x ls) << (qp / 6 -
// 6) from qp 36 on, else (f x ls + 2^(5 - qp / 6)) >> (6 - qp / 6); kept
// within +-2^21 as every dequantised value. The scale, rounding and shift are
// handed over as the decoder derives them for a QP.
TEST(AvciDsp, ChromaDc422ValuesAreTransformedAndScaled) {
  std::mt19937 rng(17);
  // The generator is not reseeded between the two masks, so the second run sees other levels than
  // the first.
  for (uint32_t mask : {0u, sys::kCpuFlagsAll}) {
    AvciDsp dsp;
    InitAvciDsp(&dsp, mask);
    for (int trial = 0; trial < 20000; ++trial) {
      int32_t levels[16], want[16], got[16];
      ChromaDcScale scales[2];
      for (int comp = 0; comp < 2; ++comp) {
        const int32_t* own = levels + 8 * comp;
        // Component 0 alternates every trial and component 1 every second trial, so four
        // successive trials pair small and wide levels in all four ways. A kernel that picks one
        // path for both components from the size of only one of them would show here.
        const bool small = comp == 0 ? trial % 2 : (trial / 2) % 2;
        for (int k = 0; k < 8; ++k)
          levels[8 * comp + k] = small ? int32_t(rng() % 129) - 64 : RandomCoefficient(rng);
        // QPs run from 3 to 63, on both sides of the switch at 36 between a right shift with
        // rounding and a left shift.
        const int qp = 3 + int(rng() % 61);
        const int64_t ls = 10 + int64_t(rng() % 6366);
        // From QP 36 on, the left shift is folded into the scale and nothing is rounded: QP 45
        // gives 45 / 6 = 7, so scale = 2 * ls, round = 0, down = 0. Below that the scale stays ls:
        // QP 20 gives 20 / 6 = 3, so down = 3 and round = 4.
        const int64_t scale = qp >= 36 ? ls << (qp / 6 - 6) : ls;
        const int down = qp >= 36 ? 0 : 6 - qp / 6;
        const int64_t round = down > 0 ? int64_t(1) << (down - 1) : 0;
        scales[comp] = ChromaDcScale{scale, round, down};
        // Maps the parse index to the raster index in an array two values wide: level 4 goes to
        // index 6, which is row 3, column 0.
        const int at[8] = {0, 2, 1, 4, 6, 3, 5, 7};
        int32_t c[8], f[8];
        for (int k = 0; k < 8; ++k) c[at[k]] = own[k];
        RefChromaDcTransform(c, 4, f);
        for (int k = 0; k < 8; ++k) {
          // The product needs 64 bits: eight levels near 2^20 can sum to about 2^23 before the
          // scale is applied. The left shift is written as a multiplication because f may be
          // negative.
          const int64_t v = qp >= 36 ? (int64_t(f[k]) * ls) * (int64_t(1) << (qp / 6 - 6))
                                     : (int64_t(f[k]) * ls + (int64_t(1) << (5 - qp / 6))) >> (6 - qp / 6);
          // The clamp is done on the 64-bit value; narrowing first could wrap a large result back
          // into the range.
          want[8 * comp + k] = int32_t(v > (1 << 21) ? (1 << 21) : v < -(1 << 21) ? -(1 << 21) : v);
        }
      }
      dsp.scaleChromaDc2x4Pair(levels, got, scales);
      for (int k = 0; k < 16; ++k)
        ASSERT_EQ(got[k], want[k]) << "mask " << mask << " trial " << trial << " value " << k;
    }
  }
}

TEST(AvciDsp, DcOnlyBlocksRoundTowardsMinusInfinity) {
  const AvciDsp& dsp = AvciReferenceDsp();
  // Each expected value is (dc + 32) >> 6 with an arithmetic shift: 95 gives 127 >> 6 = 1, 96
  // gives 128 >> 6 = 2, and -33 gives -1 >> 6 = -1, where a division truncating towards zero would
  // give 0.
  const std::pair<int32_t, int32_t> cases[] = {{32, 1}, {31, 0}, {-32, 0}, {-33, -1},
                                               {0, 0},  {95, 1}, {96, 2}};
  for (auto [dc, want] : cases) {
    // Only a's first value is dc and the rest are zero. b starts uninitialised because the DC-only
    // kernel takes dc as an argument and has to write all 16 residuals itself.
    int32_t a[16] = {dc}, b[16];
    dsp.inverseTransform4x4(a);
    dsp.inverseTransformDcOnly(dc, b);
    for (int i = 0; i < 16; ++i) {
      EXPECT_EQ(a[i], want) << dc;
      EXPECT_EQ(b[i], want) << dc;
    }
  }
  // A coefficient at column 1, row 0 varies along each row and not down the columns.
  int32_t c[16] = {};
  // Index 4 is 4 * x + y for x = 1, y = 0. The value is large enough to survive the final
  // rounding: each row becomes 10, 5, -5, -10. With input rows and columns swapped, the rows would
  // differ from one another and the loop below would fail.
  c[4] = 640;
  dsp.inverseTransform4x4(c);
  for (int y = 1; y < 4; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(c[4 * y + x], c[x]);
  EXPECT_NE(c[0], c[3]);
}

TEST(AvciDsp, ResidualAddClipsToTheSampleRange) {
  const AvciDsp& dsp = AvciReferenceDsp();
  uint16_t s[16 * 4];
  for (auto& v : s) v = 1000;
  int32_t r[16];
  // Even positions go far below the range and odd ones far above, so the first two samples check
  // both limits. A kernel that kept just the low 16 bits of the residual would add 0 and leave
  // 1000.
  for (int i = 0; i < 16; ++i) r[i] = i % 2 ? 1 << 24 : -(1 << 24);
  dsp.addResidual4x4(s, 16, r, 10);
  EXPECT_EQ(s[0], 0);
  EXPECT_EQ(s[1], 1023);
}

// The kernel's arrays for neighbours nb as reconstruction passes them: a
// missing top-right is the last top sample repeated.
unsigned KernelArrays(const RefNeighbours& nb, int n, uint16_t* top, uint16_t* left) {
  // Index 0 of the reference arrays is the corner, so entry 1 speaks for the whole left or top
  // edge and entry n + 1 for the top-right.
  const bool l = nb.leftAvail[1], t = nb.topAvail[1], d = nb.topAvail[0];
  bool tr = n != 16 && nb.topAvail[n + 1];
  // Writes start at index -1, the corner, so the caller must pass pointers one element into its
  // arrays.
  for (int x = -1; x < 2 * n && x < 32; ++x) top[x] = uint16_t(nb.top[x + 1]);
  for (int y = -1; y < n; ++y) left[y] = uint16_t(nb.left[y + 1]);
  // The copy above also brought in the values of unavailable top-right samples, which are
  // overwritten here. For n = 4, top[4] to top[7] become top[3]. A 16x16 block has no top-right
  // and skips this.
  if (n != 16 && t && !tr) {
    for (int x = n; x < 2 * n; ++x) top[x] = top[n - 1];
    tr = true;
  }
  // Bit 4 is also set for a substituted top-right: an 8x8 block with only the top row available
  // gets 2 | 4 = 6.
  return (l ? 1u : 0u) | (t ? 2u : 0u) | (tr ? 4u : 0u) | (d ? 8u : 0u);
}

TEST(AvciDsp, LumaPredictorsEqualTheClausesForEveryAvailability) {
  for (uint32_t mask : {sys::kCpuFlagsNone, sys::kCpuFlagsAll}) {
    AvciDsp dsp;
    InitAvciDsp(&dsp, mask);
    // Seeded inside the mask loop, so both masks are tested on the same neighbours.
    std::mt19937 rng(9);
    int compared = 0;
    for (int n : {4, 8, 16})
      for (int depth : {8, 10, 12})
        for (int avail = 0; avail < 16; ++avail)
          for (int trial = 0; trial < 20; ++trial) {
            RefNeighbours nb;
            const bool left = avail & 1, top = avail & 2, topRight = avail & 4, corner = avail & 8;
            // Every fifth trial sets the two edges to opposite limits: trials 0 and 10 have the
            // top at the maximum and the left at 0, trials 5 and 15 the reverse.
            const bool extreme = trial % 5 == 0;
            for (int i = 0; i < 33; ++i) {
              nb.top[i] = extreme ? (trial % 2 ? 0 : (1 << depth) - 1) : int(rng() % (1u << depth));
              // The top-right counts as available only together with the top, so availability 4
              // alone tests the same case as 0.
              nb.topAvail[i] = i == 0 ? corner : (i <= n ? top : (n != 16 && topRight && top));
            }
            for (int i = 0; i < 17; ++i) {
              nb.left[i] = extreme ? (trial % 2 ? (1 << depth) - 1 : 0) : int(rng() % (1u << depth));
              nb.leftAvail[i] = i == 0 ? corner : (i <= n && left);
            }
            // The corner is one sample held in both arrays; the separately drawn left value must
            // be replaced or the two would disagree.
            nb.left[0] = nb.top[0];
            alignas(16) uint16_t topArr[1 + 32], leftArr[1 + 16];
            const unsigned flags = KernelArrays(nb, n, topArr + 1, leftArr + 1);
            const int modes = n == 16 ? 4 : 9;
            for (int mode = 0; mode < modes; ++mode) {
              int want[256];
              // A mode the reference declines for this availability is skipped and not counted,
              // which is why the total is checked at the end: a reference that declined everything
              // would otherwise pass.
              if (!RefPredictLuma(n, mode, nb, depth, want)) continue;
              alignas(16) uint16_t out[16 * 16] = {};
              if (n == 8) {
                alignas(16) uint16_t ft[1 + 16], fl[1 + 8];
                // The 8x8 modes read the filtered copies, so the filter must run before them with
                // the same flags. The stride of 32 is in bytes, 16 samples of two bytes, which is
                // why rows are compared at 16 * y.
                dsp.filterReference8x8(flags, topArr + 1, leftArr + 1, ft + 1, fl + 1, depth);
                dsp.intra8x8[mode](flags, ft + 1, fl + 1, out, 32, depth);
                // The same prediction from the unfiltered arrays.
                alignas(16) uint16_t direct[16 * 16] = {};
                dsp.intra8x8Unfiltered[mode](flags, topArr + 1, leftArr + 1, direct, 32, depth);
                for (int y = 0; y < 8; ++y)
                  for (int x = 0; x < 8; ++x)
                    ASSERT_EQ(direct[16 * y + x], want[8 * y + x])
                        << "unfiltered, mode " << mode << " availability " << avail << " depth " << depth;
              } else if (n == 4) {
                dsp.intra4x4[mode](flags, topArr + 1, leftArr + 1, out, 32, depth);
              } else {
                dsp.intra16x16[mode](flags, topArr + 1, leftArr + 1, out, 32, depth);
              }
              for (int y = 0; y < n; ++y)
                for (int x = 0; x < n; ++x)
                  ASSERT_EQ(out[16 * y + x], want[n * y + x])
                      << "size " << n << " mode " << mode << " availability " << avail << " depth " << depth;
              ++compared;
            }
          }
    EXPECT_GT(compared, 5000);
  }
}

TEST(AvciDsp, ChromaPredictorsEqualTheClausesForEveryAvailability) {
  AvciDsp dsp;
  InitAvciDsp(&dsp, sys::kCpuFlagsAll);
  std::mt19937 rng(13);
  for (int heightC : {8, 16})
    for (int depth : {8, 10, 12})
      for (int avail = 0; avail < 8; ++avail)
        for (int trial = 0; trial < 30; ++trial) {
          const bool left = avail & 1, top = avail & 2, corner = avail & 4;
          RefNeighbours nb[2];
          // The two components are interleaved, so the corner takes two entries and the kernel
          // gets pointers two elements in. The left sample of row 3 for component 1 lies at 2 + 2
          // * 3 + 1 = 9.
          alignas(16) uint16_t topArr[2 + 16], leftArr[2 + 32];
          for (int c = 0; c < 2; ++c) {
            for (int i = 0; i < 9; ++i) {
              nb[c].top[i] = int(rng() % (1u << depth));
              nb[c].topAvail[i] = i == 0 ? corner : top;
              topArr[2 * i + c] = uint16_t(nb[c].top[i]);
            }
            nb[c].left[0] = nb[c].top[0];
            nb[c].leftAvail[0] = corner;
            leftArr[c] = topArr[c];
            for (int y = 0; y < heightC; ++y) {
              nb[c].left[y + 1] = int(rng() % (1u << depth));
              nb[c].leftAvail[y + 1] = left;
              leftArr[2 + 2 * y + c] = uint16_t(nb[c].left[y + 1]);
            }
          }
          // The corner is bit 4 of the loop's counter but bit 8 of the kernel's flags, where 4
          // stands for the top-right, which is not set for chroma.
          const unsigned flags = (left ? 1u : 0u) | (top ? 2u : 0u) | (corner ? 8u : 0u);
          for (int mode = 0; mode < 4; ++mode) {
            int want[2][128];
            // Both components share one availability, so the answer for the first also decides
            // whether the second is predicted.
            if (!RefPredictChroma(mode, nb[0], heightC, depth, want[0])) continue;
            RefPredictChroma(mode, nb[1], heightC, depth, want[1]);
            alignas(16) uint16_t out[16 * 16];
            dsp.intraChroma[mode](topArr + 2, leftArr + 2, out, 32, heightC == 16, flags, depth);
            for (int y = 0; y < heightC; ++y)
              for (int x = 0; x < 8; ++x)
                for (int c = 0; c < 2; ++c)
                  ASSERT_EQ(out[16 * y + 2 * x + c], want[c][8 * y + x])
                      << "mode " << mode << " rows " << heightC << " availability " << avail << " depth "
                      << depth;
          }
        }
}

}  // namespace
}  // namespace avci
