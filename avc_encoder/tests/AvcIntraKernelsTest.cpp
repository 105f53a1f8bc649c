// The intra kernels of both passes against a reference written here from
// H.264 8.3.2.2 (Intra_8x8 with the reference filter of 8.3.2.2.1) and 8.3.4
// (chroma), for every table (reference and vector members): predictions at 8
// and 10 bits, and the pass 1 costs as the sum over an explicitly built
// prediction's Walsh coefficients.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "avc_encoder/tests/AvcTestTables.h"

namespace {

using avctest::AllTables;

// ---- H.264 8.3.2.2: Intra_8x8 ------------------------------------------------

// Neighbours of one 8x8 block: p[x, -1] for x = -1..15 at top[x + 1], p[-1, y]
// at left[y]; T, L, D, C: top, left, top-left, top-right available.
struct Neighbours {
  // The index is shifted by one: top[0] is the corner p[-1, -1] and top[8] is p[7, -1].
  int top[17] = {};
  int left[8] = {};
  bool T = true, L = true, D = true, C = true;
  // For y >= 0 the x argument is ignored, as only column -1 exists there. p(-1, -1) reaches the
  // corner through the top row.
  int p(int x, int y) const { return y < 0 ? top[x + 1] : left[y]; }
};

// 8.3.2.2.1: the missing top-right row takes p[7, -1], then the filter.
Neighbours Filter(Neighbours n) {
  // n is a copy, so the caller's neighbours keep their own top-right samples.
  if (n.T && !n.C)
    for (int x = 8; x < 16; ++x) n.top[x + 1] = n.top[8];
  // Results go into f while n is still read. Filtering in place would feed already smoothed
  // samples into the next one.
  Neighbours f = n;
  if (n.T) {
    // Without the corner, the first sample takes its place. For p[0, -1] = 10 and p[1, -1] = 20
    // that gives (30 + 20 + 2) >> 2 = 13; with a corner of 30 it is (30 + 20 + 20 + 2) >> 2 = 18.
    f.top[1] =
        n.D ? (n.p(-1, -1) + 2 * n.p(0, -1) + n.p(1, -1) + 2) >> 2 : (3 * n.p(0, -1) + n.p(1, -1) + 2) >> 2;
    for (int x = 1; x < 15; ++x) f.top[x + 1] = (n.p(x - 1, -1) + 2 * n.p(x, -1) + n.p(x + 1, -1) + 2) >> 2;
    f.top[16] = (n.p(14, -1) + 3 * n.p(15, -1) + 2) >> 2;
  }
  // The corner is smoothed with whichever of its two neighbours exist. If neither does, it keeps
  // the value copied into f.
  if (n.D) {
    if (n.T && n.L)
      f.top[0] = (n.p(0, -1) + 2 * n.p(-1, -1) + n.p(-1, 0) + 2) >> 2;
    else if (n.T)
      f.top[0] = (3 * n.p(-1, -1) + n.p(0, -1) + 2) >> 2;
    else if (n.L)
      f.top[0] = (3 * n.p(-1, -1) + n.p(-1, 0) + 2) >> 2;
  }
  if (n.L) {
    f.left[0] =
        n.D ? (n.p(-1, -1) + 2 * n.p(-1, 0) + n.p(-1, 1) + 2) >> 2 : (3 * n.p(-1, 0) + n.p(-1, 1) + 2) >> 2;
    for (int y = 1; y < 7; ++y) f.left[y] = (n.p(-1, y - 1) + 2 * n.p(-1, y) + n.p(-1, y + 1) + 2) >> 2;
    f.left[7] = (n.p(-1, 6) + 3 * n.p(-1, 7) + 2) >> 2;
  }
  return f;
}

// 8.3.2.2.2 to 8.3.2.2.10 on filtered samples q (p' of the standard); mode 2
// follows the DC rules by the availability flags.
int PredictSample(int mode, const Neighbours& q, int x, int y, int bitDepth) {
  auto P = [&](int px, int py) { return q.p(px, py); };
  switch (mode) {
    case 0: return P(x, -1);
    case 1: return P(-1, y);
    case 2: {
      int top = 0, left = 0;
      for (int i = 0; i < 8; ++i) top += P(i, -1), left += P(-1, i);
      if (q.T && q.L) return (top + left + 8) >> 4;
      if (q.T) return (top + 4) >> 3;
      if (q.L) return (left + 4) >> 3;
      // With no neighbours, DC is mid-range: 128 at 8 bits, 512 at 10 and 32 at the 6 bits of the
      // cost tests.
      return 1 << (bitDepth - 1);
    }
    case 3:
      // At (7, 7) the third sample would be p[16, -1], which does not exist, so p[15, -1] counts
      // three times.
      if (x == 7 && y == 7) return (P(14, -1) + 3 * P(15, -1) + 2) >> 2;
      return (P(x + y, -1) + 2 * P(x + y + 1, -1) + P(x + y + 2, -1) + 2) >> 2;
    case 4:
      // One step off the diagonal, the index x - y - 2 or y - x - 2 is -1 and P returns the
      // corner, so both branches join there without a special case.
      if (x > y) return (P(x - y - 2, -1) + 2 * P(x - y - 1, -1) + P(x - y, -1) + 2) >> 2;
      if (x < y) return (P(-1, y - x - 2) + 2 * P(-1, y - x - 1) + P(-1, y - x) + 2) >> 2;
      return (P(0, -1) + 2 * P(-1, -1) + P(-1, 0) + 2) >> 2;
    case 5: {
      // z tells where the steep diagonal meets the edge: even values fall midway between two top
      // samples, odd ones on a sample, -1 on the corner, and lower ones run down the left column.
      // For x = 3, y = 2, z is 4 and the result averages p[1, -1] and p[2, -1].
      const int z = 2 * x - y;
      if (z >= 0 && z % 2 == 0) return (P(x - (y >> 1) - 1, -1) + P(x - (y >> 1), -1) + 1) >> 1;
      if (z >= 0)
        return (P(x - (y >> 1) - 2, -1) + 2 * P(x - (y >> 1) - 1, -1) + P(x - (y >> 1), -1) + 2) >> 2;
      if (z == -1) return (P(-1, 0) + 2 * P(-1, -1) + P(0, -1) + 2) >> 2;
      return (P(-1, y - 2 * x - 1) + 2 * P(-1, y - 2 * x - 2) + P(-1, y - 2 * x - 3) + 2) >> 2;
    }
    case 6: {
      // Mode 5 with the roles of x and y, and of top and left, exchanged.
      const int z = 2 * y - x;
      if (z >= 0 && z % 2 == 0) return (P(-1, y - (x >> 1) - 1) + P(-1, y - (x >> 1)) + 1) >> 1;
      if (z >= 0)
        return (P(-1, y - (x >> 1) - 2) + 2 * P(-1, y - (x >> 1) - 1) + P(-1, y - (x >> 1)) + 2) >> 2;
      if (z == -1) return (P(-1, 0) + 2 * P(-1, -1) + P(0, -1) + 2) >> 2;
      return (P(x - 2 * y - 1, -1) + 2 * P(x - 2 * y - 2, -1) + P(x - 2 * y - 3, -1) + 2) >> 2;
    }
    case 7:
      // The largest index used is x + 5 = 12, at x = 7 and y = 7, so this mode needs the top-right
      // row but no replica at its end.
      if (y % 2 == 0) return (P(x + (y >> 1), -1) + P(x + (y >> 1) + 1, -1) + 1) >> 1;
      return (P(x + (y >> 1), -1) + 2 * P(x + (y >> 1) + 1, -1) + P(x + (y >> 1) + 2, -1) + 2) >> 2;
    default: {
      // Beyond z = 13 the direction points below p[-1, 7], so that sample is repeated. At z = 13
      // the three-tap filter already counts it three times.
      const int z = x + 2 * y;
      if (z < 13 && z % 2 == 0) return (P(-1, y + (x >> 1)) + P(-1, y + (x >> 1) + 1) + 1) >> 1;
      if (z < 13)
        return (P(-1, y + (x >> 1)) + 2 * P(-1, y + (x >> 1) + 1) + P(-1, y + (x >> 1) + 2) + 2) >> 2;
      if (z == 13) return (P(-1, 6) + 3 * P(-1, 7) + 2) >> 2;
      return P(-1, 7);
    }
  }
}

// The sample edge layout: element 7 + k holds S[k], S[7 - y] = p'[-1, y],
// S[8] = p'[-1, -1], S[9 + x] = p'[x, -1], with the two end replicas.
avciSampleEdge EdgeOf(const Neighbours& f) {
  avciSampleEdge e{};
  // The left column is stored from bottom to top, so that left, corner and top form one continuous
  // run. A diagonal mode can then read consecutive elements across the corner.
  for (int y = 0; y < 8; ++y) e.e[14 - y] = uint16_t(f.left[y]);
  e.e[15] = uint16_t(f.top[0]);
  for (int x = 0; x < 16; ++x) e.e[16 + x] = uint16_t(f.top[x + 1]);
  // The replicas turn the plain three-tap filter into the end form of the standard: (S[-1] + 2
  // S[0] + S[1] + 2) >> 2 becomes (3 S[0] + S[1] + 2) >> 2.
  e.e[6] = e.e[7];
  e.e[32] = e.e[31];
  return e;
}

// The 6-bit record layout of the same sequence S, with D and A formed from it.
avciEdge6Record RecordOf(const Neighbours& f) {
  const avciSampleEdge e = EdgeOf(f);
  auto S = [&](int k) { return int(e.e[7 + k]); };
  avciEdge6Record r{};
  // The first 16 bytes are the left column from bottom to top and then p'[0..7, -1]. The corner is
  // left out of them.
  for (int k = 0; k < 8; ++k) r.b[k] = uint8_t(S(k));
  for (int k = 0; k < 8; ++k) r.b[8 + k] = uint8_t(S(9 + k));
  // S[0] is p'[-1, 7], the sample that mode 8 repeats. It sits directly before the three-tap
  // values.
  r.b[16] = uint8_t(S(0));
  // k = 0 and k = 24 reach S[-1] and S[25], so the replicas set by EdgeOf are needed here.
  for (int k = 0; k <= 24; ++k) r.b[17 + k] = uint8_t((S(k - 1) + 2 * S(k) + S(k + 1) + 2) >> 2);
  // Two-tap averages, each between S[j - 1] and S[j]. Bytes 42 to 47 lie between the two runs and
  // stay zero.
  for (int j = 0; j <= 25; ++j) r.b[48 + j] = uint8_t((S(j - 1) + S(j) + 1) >> 1);
  return r;
}

Neighbours RandomNeighbours(avctest::Random& rnd, int maxValue) {
  Neighbours n;
  // This covers the corner and the top-right samples too. The availability flags keep their
  // default of true until the caller sets them.
  for (int& v : n.top) v = rnd(0, maxValue);
  for (int& v : n.left) v = rnd(0, maxValue);
  return n;
}

// The kernel index of a mode under the availability flags.
int LumaIndex(int mode, const Neighbours& n) {
  // Only DC has a separate kernel for each availability; the other modes use their own number as
  // the index.
  if (mode != 2) return mode;
  return n.T && n.L ? kAvciLumaDc : n.T ? kAvciLumaDcTop : n.L ? kAvciLumaDcLeft : kAvciLumaDcFixed;
}

struct Case {
  int mode;
  bool T, L, D, C;
};
// Every mode with the neighbours it needs, with and without the top-right
// row, and DC under each availability.
const Case kLumaCases[] = {
    {0, 1, 0, 0, 0}, {0, 1, 1, 1, 1}, {1, 0, 1, 0, 0}, {1, 1, 1, 1, 1}, {2, 1, 1, 1, 1}, {2, 1, 0, 0, 1},
    {2, 0, 1, 0, 0}, {2, 0, 0, 0, 0}, {3, 1, 0, 0, 1}, {3, 1, 1, 1, 0}, {4, 1, 1, 1, 1}, {4, 1, 1, 1, 0},
    {5, 1, 1, 1, 1}, {6, 1, 1, 1, 0}, {7, 1, 1, 1, 1}, {7, 1, 0, 0, 0}, {8, 0, 1, 0, 0}, {8, 1, 1, 1, 1},
};

TEST(AvcLumaPrediction, EveryModeEqualsTheH264EquationsAt8And10Bits) {
  avctest::Random rnd(1);
  for (const auto& t : AllTables()) {
    for (int trial = 0; trial < 60; ++trial) {
      for (const Case& c : kLumaCases) {
        for (int bitDepth : {8, 10}) {
          Neighbours n = RandomNeighbours(rnd, (1 << bitDepth) - 1);
          // Clearing a flag does not clear the samples. Unavailable ones stay random, so a kernel
          // that wrongly reads them gives a mismatch.
          n.T = c.T, n.L = c.L, n.D = c.D, n.C = c.C;
          const Neighbours f = Filter(n);
          const avciSampleEdge edge = EdgeOf(f);
          const int index = LumaIndex(c.mode, n);
          // A prediction row advances 16 bytes at 8 bits but 32 samples at 10 bits, which sets the
          // size of both buffers.
          alignas(16) uint8_t out8[8 * 16];
          alignas(16) uint16_t out16[8 * 32];
          if (bitDepth == 8)
            t.dsp.lumaPredict8[index](out8, &edge);
          else
            t.dsp.lumaPredict16[index](out16, &edge);
          for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
              const int got = bitDepth == 8 ? out8[16 * y + x] : out16[32 * y + x];
              ASSERT_EQ(got, PredictSample(c.mode, f, x, y, bitDepth))
                  << t.name << " mode " << c.mode << " index " << index << " bits " << bitDepth << " at " << x
                  << "," << y;
            }
        }
      }
    }
  }
}

TEST(AvcLumaPrediction, PartEdgeCases) {
  for (const auto& t : AllTables()) {
    alignas(16) uint8_t out8[8 * 16];
    alignas(16) uint16_t out16[8 * 32];
    // A null edge is passed because the fixed DC needs no neighbours; a kernel here must not read
    // it.
    t.dsp.lumaPredict8[kAvciLumaDcFixed](out8, nullptr);
    t.dsp.lumaPredict16[kAvciLumaDcFixed](out16, nullptr);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) {
        EXPECT_EQ(out8[16 * y + x], 128) << t.name;
        EXPECT_EQ(out16[32 * y + x], 512) << t.name;
      }
    // DC from top of a top row 0, 0, 0, 0, 0, 0, 0, 7 is (7 + 4) >> 3 = 1.
    avciSampleEdge e{};
    // Element 16 + x is p'[x, -1], so this sets the last sample above the block.
    e.e[16 + 7] = 7;
    t.dsp.lumaPredict8[kAvciLumaDcTop](out8, &e);
    EXPECT_EQ(out8[0], 1) << t.name;
    EXPECT_EQ(out8[16 * 7 + 7], 1) << t.name;
    // Horizontal up: samples with x + 2y > 13 take element 7, the sample at 13 is
    // (element 6 + 2 element 7 + element 8 + 2) >> 2.
    for (int i = 0; i < 40; ++i) e.e[i] = uint16_t(100 + 13 * i);
    e.e[6] = e.e[7];
    t.dsp.lumaPredict16[kAvciLumaHu](out16, &e);
    EXPECT_EQ(out16[32 * 7 + 0], e.e[7]) << t.name;
    // With the ramp, elements 6 and 7 are 191 and element 8 is 204: (191 + 382 + 204 + 2) >> 2 =
    // 194.
    EXPECT_EQ(out16[32 * 6 + 1], (e.e[6] + 2 * e.e[7] + e.e[8] + 2) >> 2) << t.name;
    // Diagonal down left: bottom-right sample from elements 30, 31 and the replica 32.
    e.e[32] = e.e[31];
    t.dsp.lumaPredict16[kAvciLumaDdl](out16, &e);
    EXPECT_EQ(out16[32 * 7 + 7], (e.e[30] + 3 * e.e[31] + 2) >> 2) << t.name;
    // Every neighbour one value: every mode gives it.
    for (int i = 0; i < 40; ++i) e.e[i] = 700;
    // The loop stops before the fixed DC, which ignores the edge and would give 512 instead of
    // 700.
    for (int m = 0; m < kAvciLumaDcFixed; ++m) {
      t.dsp.lumaPredict16[m](out16, &e);
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) ASSERT_EQ(out16[32 * y + x], 700) << t.name << " mode " << m;
    }
  }
}

// ---- Pass 1 luma costs -----------------------------------------------------------

// Walsh functions in sequency order, as the Part tabulates their signs.
const char* const kWalshSigns[8] = {"++++++++", "++++----", "++----++", "++--++--",
                                    "+--++--+", "+--+-++-", "+-+--+-+", "+-+-+-+-"};
// Row k changes sign k times. W(0, n) is 1 throughout, so it gives the plain sum.
int W(int k, int n) { return kWalshSigns[k][n] == '+' ? 1 : -1; }

void Walsh(const int block[8][8], int out[64]) {
  for (int u = 0; u < 8; ++u)
    for (int v = 0; v < 8; ++v) {
      int sum = 0;
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) sum += W(u, x) * W(v, y) * block[y][x];
      // u is the horizontal frequency and selects a group of 8; v is the vertical one within it.
      // The result is not scaled: a flat block of 32 gives 64 * 32 = 2048 at index 0.
      out[8 * u + v] = sum;
    }
}

int LumaCostOf(const int source[8][8], const int prediction[8][8]) {
  int S[64], P[64];
  Walsh(source, S);
  Walsh(prediction, P);
  int cost = 0;
  for (int i = 0; i < 64; ++i) {
    // Coefficients of 6-bit samples stay within 64 * 63 = 4032, so the difference of two fits 16
    // bits.
    const int16_t d = int16_t(S[i] - P[i]);
    // Clearing bit 0 rounds down to an even number, not towards zero. The cost therefore depends
    // on the sign, and source and prediction cannot be exchanged.
    cost += std::abs(int16_t(d & 0xFFFE));
  }
  return cost;
}

TEST(AvcLumaCost, EveryModeIsTheWalshDistanceToItsExplicitPrediction) {
  avctest::Random rnd(2);
  for (const auto& t : AllTables()) {
    for (int trial = 0; trial < 60; ++trial) {
      alignas(16) uint8_t src[8 * 32] = {};
      int source6[8][8];
      // Odd trials keep the samples within 55 of the base, even ones let them reach 255, so both
      // flat and busy blocks are costed.
      const int base = rnd(0, 200), spread = trial % 2 ? 55 : 255 - base;
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
          src[32 * y + x] = uint8_t(std::min(255, base + rnd(0, spread)));
          // Pass 1 works on the upper six bits. lumaWalsh8x8 takes the 8-bit samples and has to
          // drop the low two itself.
          source6[y][x] = src[32 * y + x] >> 2;
        }
      avciLumaWalshBlock walsh;
      t.dsp.lumaWalsh8x8(&walsh, src);
      int expected[64];
      Walsh(source6, expected);
      // The source coefficients are checked first, so a later mismatch points to the cost kernel
      // and not to the transform.
      for (int i = 0; i < 64; ++i) ASSERT_EQ(walsh.c[i], expected[i]) << t.name;
      for (const Case& c : kLumaCases) {
        Neighbours n = RandomNeighbours(rnd, 255);
        // Shifting after the filter would round differently. Neighbours 0, 4, 0 become 0, 1, 0 and
        // filter to (2 + 2) >> 2 = 1, whereas filtering first gives 2, which shifts to 0.
        for (int& v : n.top) v >>= 2;  // the neighbours at 6 bits, then filtered at 6 bits
        for (int& v : n.left) v >>= 2;
        n.T = c.T, n.L = c.L, n.D = c.D, n.C = c.C;
        const Neighbours f = Filter(n);
        const avciEdge6Record record = RecordOf(f);
        int prediction[8][8];
        for (int y = 0; y < 8; ++y)
          for (int x = 0; x < 8; ++x) prediction[y][x] = PredictSample(c.mode, f, x, y, 6);
        const int index = LumaIndex(c.mode, n);
        ASSERT_EQ(t.dsp.lumaCost[index](&walsh, &record), LumaCostOf(source6, prediction))
            << t.name << " mode " << c.mode << " index " << index;
      }
    }
  }
}

TEST(AvcLumaCost, PartEdgeCases) {
  for (const auto& t : AllTables()) {
    // Samples all 32: index 11 costs 0, and index 2 with every edge sample 32.
    alignas(16) uint8_t src[8 * 32];
    std::memset(src, 128, sizeof src);
    avciLumaWalshBlock flat;
    t.dsp.lumaWalsh8x8(&flat, src);
    Neighbours n;
    for (int& v : n.top) v = 32;
    for (int& v : n.left) v = 32;
    const avciEdge6Record record32 = RecordOf(Filter(n));
    EXPECT_EQ(t.dsp.lumaCost[kAvciLumaDcFixed](&flat, nullptr), 0) << t.name;
    EXPECT_EQ(t.dsp.lumaCost[kAvciLumaDc](&flat, &record32), 0) << t.name;
    // A difference of +1 adds 0, -1 adds 2, +3 adds 2, -3 adds 4.
    for (const auto& [d, cost] : {std::pair{1, 0}, {-1, 2}, {3, 2}, {-3, 4}}) {
      // 2048 is the first coefficient of a flat block of 32, the prediction of the fixed DC. With
      // the rest zero, only d is left as the difference.
      avciLumaWalshBlock b{};
      b.c[0] = int16_t(2048 + d);
      EXPECT_EQ(t.dsp.lumaCost[kAvciLumaDcFixed](&b, nullptr), cost) << t.name << " d " << d;
    }
    // Vertical: zero on a block whose rows all equal the filtered top row; on
    // any other block it differs from the plain sum only at element 0 of each group.
    avctest::Random rnd(3);
    Neighbours v = RandomNeighbours(rnd, 63);
    const Neighbours fv = Filter(v);
    const avciEdge6Record rv = RecordOf(fv);
    // The shift by 2 undoes the reduction to 6 bits in the transform, so the block matches the
    // filtered top row exactly.
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) src[32 * y + x] = uint8_t(fv.top[x + 1] << 2);
    avciLumaWalshBlock rows;
    t.dsp.lumaWalsh8x8(&rows, src);
    EXPECT_EQ(t.dsp.lumaCost[kAvciLumaV](&rows, &rv), 0) << t.name;
    for (int i = 0; i < 8 * 32; ++i) src[i] = uint8_t(rnd(0, 255));
    avciLumaWalshBlock any;
    t.dsp.lumaWalsh8x8(&any, src);
    int outside = 0;
    // Eight equal rows have no vertical frequency, so the prediction is zero wherever v is not 0
    // and those source coefficients count in full.
    for (int i = 0; i < 64; ++i)
      if (i % 8 != 0) outside += std::abs(int16_t(any.c[i] & 0xFFFE));
    int P0[8];
    for (int u = 0; u < 8; ++u) {
      P0[u] = 0;
      // The factor 8 stands for the eight equal rows, so one row is enough to form the eight
      // coefficients that are not zero.
      for (int x = 0; x < 8; ++x) P0[u] += 8 * W(u, x) * fv.top[x + 1];
      outside += std::abs(int16_t(int16_t(any.c[8 * u] - P0[u]) & 0xFFFE));
    }
    EXPECT_EQ(t.dsp.lumaCost[kAvciLumaV](&any, &rv), outside) << t.name;
  }
}

// ---- H.264 8.3.4: chroma ---------------------------------------------------------

struct ChromaNeighbours {
  // left has 16 samples for 4:2:2; with h = 8 only the first eight are used.
  int topLeft = 0, top[8] = {}, left[16] = {};
  bool T = true, L = true, D = true;
};

// The standard's prediction of one component (ChromaArrayType 1: h = 8, 2: h = 16).
void PredictChromaH264(int mode, const ChromaNeighbours& n, int h, int bitDepth, int out[16][8]) {
  // The standard's vertical offset for the taller 4:2:2 block. The width is 8 in both formats, so
  // no horizontal counterpart is needed.
  const int yCF = h == 16 ? 4 : 0;
  // h / 2 counts the 4x4 blocks, two per block row: four for 4:2:0 and eight for 4:2:2.
  for (int chroma4x4BlkIdx = 0; chroma4x4BlkIdx < h / 2; ++chroma4x4BlkIdx) {
    const int xO = 4 * (chroma4x4BlkIdx % 2), yO = 4 * (chroma4x4BlkIdx / 2);
    int sumTop = 0, sumLeft = 0;
    for (int i = 0; i < 4; ++i) sumTop += n.top[xO + i], sumLeft += n.left[yO + i];
    int dc = 1 << (bitDepth - 1);
    // The corner block and those in the right column below the first row average both edges. For
    // sums of 40 and 80 that gives (40 + 80 + 4) >> 3 = 15.
    if ((xO == 0 && yO == 0) || (xO > 0 && yO > 0)) {
      if (n.T && n.L)
        dc = (sumTop + sumLeft + 4) >> 3;
      else if (n.L)
        dc = (sumLeft + 2) >> 2;
      else if (n.T)
        dc = (sumTop + 2) >> 2;
    } else if (xO > 0 && yO == 0) {
      // The top right block touches only the top edge, so it prefers the top and uses the left
      // samples just as a substitute.
      if (n.T)
        dc = (sumTop + 2) >> 2;
      else if (n.L)
        dc = (sumLeft + 2) >> 2;
    } else {
      // Left column blocks below the first row prefer the left edge, for the same reason.
      if (n.L)
        dc = (sumLeft + 2) >> 2;
      else if (n.T)
        dc = (sumTop + 2) >> 2;
    }
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) out[yO + y][xO + x] = dc;
  }
  // Chroma numbers its modes differently from luma: 0 is DC, 1 horizontal, 2 vertical and 3 plane.
  // The DC values written above are simply overwritten.
  if (mode == 1)
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < 8; ++x) out[y][x] = n.left[y];
  if (mode == 2)
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < 8; ++x) out[y][x] = n.top[x];
  if (mode == 3) {
    // The gradient sums reach index -1 in their last term, which is the corner sample.
    auto pTop = [&](int x) { return x < 0 ? n.topLeft : n.top[x]; };
    auto pLeft = [&](int y) { return y < 0 ? n.topLeft : n.left[y]; };
    int H = 0, V = 0;
    for (int x = 0; x <= 3; ++x) H += (x + 1) * (pTop(4 + x) - pTop(2 - x));
    for (int y = 0; y <= 3 + yCF; ++y) V += (y + 1) * (pLeft(4 + yCF + y) - pLeft(2 + yCF - y));
    const int a = 16 * (pLeft(h - 1) + pTop(7));
    const int b = (34 * H + 32) >> 6;
    // The vertical factor is 34 for 8 rows and 34 - 29 = 5 for 16 rows, where V sums eight
    // differences instead of four.
    const int c = ((34 - 29 * (h == 16)) * V + 32) >> 6;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < 8; ++x)
        out[y][x] = std::clamp((a + b * (x - 3) + c * (y - 3 - yCF) + 16) >> 5, 0, (1 << bitDepth) - 1);
  }
}

// One layout for both sample widths: the corner at -1, the top row at 0 to 7 and the left column
// at 8 to 23. The left column is filled to 16 rows even for 4:2:0, so a kernel that reads too far
// picks up random values.
template <class Edge>
Edge ChromaEdgeOf(const ChromaNeighbours& n) {
  Edge e{};
  e.at(-1) = n.topLeft;
  for (int x = 0; x < 8; ++x) e.at(x) = n.top[x];
  for (int y = 0; y < 16; ++y) e.at(8 + y) = n.left[y];
  return e;
}

int ChromaIndex(int mode, const ChromaNeighbours& n) {
  if (mode != 0) return mode;
  return n.T && n.L ? kAvciChromaDc : n.T ? kAvciChromaDcTop : n.L ? kAvciChromaDcLeft : kAvciChromaDcFixed;
}

// The 4-point Walsh functions in sequency order.
const char* const kWalsh4Signs[4] = {"++++", "++--", "+--+", "+-+-"};
int W4(int k, int n) { return kWalsh4Signs[k][n] == '+' ? 1 : -1; }

// Halved 4x4 Walsh coefficients of one component in the Part's layout.
void ChromaWalshOf(const int s[16][8], int h, int* groups) {
  for (int r = 0; r < h / 4; ++r)
    for (int bx = 0; bx < 2; ++bx)
      for (int k = 0; k < 4; ++k)
        for (int j = 0; j < 4; ++j) {
          int sum = 0;
          for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) sum += W4(k, y) * W4(j, x) * s[4 * r + y][4 * bx + x];
          // Two horizontally adjacent blocks share each row of eight, with the vertical frequency
          // k choosing the row. The shift halves the sum, so a flat block of value s has a first
          // coefficient of 8 * s.
          groups[(4 * r + k) * 8 + 4 * bx + j] = sum >> 1;
        }
}

ChromaNeighbours RandomChroma(avctest::Random& rnd, int maxValue) {
  ChromaNeighbours n;
  n.topLeft = rnd(0, maxValue);
  for (int& v : n.top) v = rnd(0, maxValue);
  for (int& v : n.left) v = rnd(0, maxValue);
  return n;
}

struct ChromaCase {
  int mode;
  bool T, L;
};
const ChromaCase kChromaCases[] = {{0, 1, 1}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0},
                                   {1, 0, 1}, {2, 1, 0}, {3, 1, 1}};

TEST(AvcChromaPrediction, EveryModeEqualsTheH264EquationsAt8And10Bits) {
  avctest::Random rnd(4);
  for (const auto& t : AllTables()) {
    for (int h : {8, 16}) {
      for (int trial = 0; trial < 100; ++trial) {
        for (const ChromaCase& c : kChromaCases) {
          for (int bitDepth : {8, 10}) {
            // Cb and Cr get different neighbours, so a kernel that mixes up the components fails.
            ChromaNeighbours cb = RandomChroma(rnd, (1 << bitDepth) - 1),
                             cr = RandomChroma(rnd, (1 << bitDepth) - 1);
            cb.T = cr.T = c.T;
            cb.L = cr.L = c.L;
            const int index = ChromaIndex(c.mode, cb);
            alignas(16) uint8_t out8[2 * 16 * 8];
            alignas(16) uint16_t out16[2 * 16 * 8];
            if (bitDepth == 8) {
              const auto e0 = ChromaEdgeOf<avciChromaEdge>(cb), e1 = ChromaEdgeOf<avciChromaEdge>(cr);
              (h == 8 ? t.dsp.chromaPredict8_420 : t.dsp.chromaPredict8_422)[index](out8, &e0, &e1);
            } else {
              const auto e0 = ChromaEdgeOf<avciChromaEdge16>(cb), e1 = ChromaEdgeOf<avciChromaEdge16>(cr);
              (h == 8 ? t.dsp.chromaPredict16_420 : t.dsp.chromaPredict16_422)[index](out16, &e0, &e1);
            }
            for (int comp = 0; comp < 2; ++comp) {
              int expected[16][8];
              PredictChromaH264(c.mode, comp ? cr : cb, h, bitDepth, expected);
              for (int y = 0; y < h; ++y)
                for (int x = 0; x < 8; ++x) {
                  // Cr follows directly after the h rows of Cb, so its first sample is element 64
                  // for 4:2:0 and 128 for 4:2:2.
                  const int i = (comp * h + y) * 8 + x;
                  ASSERT_EQ(bitDepth == 8 ? out8[i] : out16[i], expected[y][x])
                      << t.name << " h " << h << " mode " << c.mode << " comp " << comp << " at " << x << ","
                      << y;
                }
            }
          }
        }
      }
    }
  }
}

TEST(AvcChromaPrediction, PartEdgeCases) {
  for (const auto& t : AllTables()) {
    for (int h : {8, 16}) {
      alignas(16) uint16_t out16[2 * 16 * 8];
      (h == 8 ? t.dsp.chromaPredict16_420 : t.dsp.chromaPredict16_422)[kAvciChromaDcFixed](out16, nullptr,
                                                                                           nullptr);
      for (int i = 0; i < 2 * h * 8; ++i) ASSERT_EQ(out16[i], 512) << t.name;
      // A steep bright plane clips at 1023, a steep dark one at 0.
      ChromaNeighbours up, down;
      // For h = 8, the rising edges give a = 25840, b = 3081 and c = 1445. The last sample is then
      // (25840 + 4 * 3081 + 4 * 1445 + 16) >> 5 = 1373, which is clipped. The falling edges end
      // below zero.
      for (int i = 0; i < 8; ++i) up.top[i] = 300 + 100 * i, down.top[i] = 700 - 100 * i;
      for (int i = 0; i < 16; ++i) up.left[i] = 300 + 45 * i, down.left[i] = 700 - 45 * i;
      up.topLeft = 250, down.topLeft = 750;
      const auto u = ChromaEdgeOf<avciChromaEdge16>(up), d = ChromaEdgeOf<avciChromaEdge16>(down);
      (h == 8 ? t.dsp.chromaPredict16_420 : t.dsp.chromaPredict16_422)[kAvciChromaPlane](out16, &u, &d);
      EXPECT_EQ(out16[(h - 1) * 8 + 7], 1023) << t.name;
      EXPECT_EQ(out16[(2 * h - 1) * 8 + 7], 0) << t.name;
    }
  }
}

TEST(AvcChromaCost, DcHorizontalVerticalAreTheDistanceToTheExplicitPrediction) {
  avctest::Random rnd(5);
  for (const auto& t : AllTables()) {
    for (int h : {8, 16}) {
      for (int trial = 0; trial < 100; ++trial) {
        ChromaNeighbours n[2] = {RandomChroma(rnd, 255), RandomChroma(rnd, 255)};
        alignas(16) uint8_t src[2 * 16 * 8];
        int source[2][16][8];
        for (int comp = 0; comp < 2; ++comp)
          for (int y = 0; y < h; ++y)
            for (int x = 0; x < 8; ++x)
              source[comp][y][x] = src[(comp * h + y) * 8 + x] = uint8_t(rnd(0, 255));
        avciChromaWalshBlocks walsh;
        (h == 8 ? t.dsp.chromaWalsh420 : t.dsp.chromaWalsh422)(&walsh, src);
        int C[2][128];
        for (int comp = 0; comp < 2; ++comp) {
          ChromaWalshOf(source[comp], h, C[comp]);
          for (int i = 0; i < h * 8; ++i) ASSERT_EQ(walsh.c[comp * h * 8 + i], C[comp][i]) << t.name;
        }
        const auto cb = ChromaEdgeOf<avciChromaEdge>(n[0]), cr = ChromaEdgeOf<avciChromaEdge>(n[1]);
        for (const ChromaCase& c : kChromaCases) {
          // The plane kernel estimates its coefficients, so it would not equal this exact
          // distance; the next test covers it.
          if (c.mode == 3) continue;
          n[0].T = n[1].T = c.T;
          n[0].L = n[1].L = c.L;
          int expected = 0;
          for (int comp = 0; comp < 2; ++comp) {
            int pred[16][8], P[128];
            PredictChromaH264(c.mode, n[comp], h, 8, pred);
            ChromaWalshOf(pred, h, P);
            // Unlike luma, the plain absolute difference is summed without clearing bit 0, since
            // the coefficients have already been halved.
            for (int i = 0; i < h * 8; ++i) expected += std::abs(P[i] - C[comp][i]);
          }
          const int index = ChromaIndex(c.mode, n[0]);
          ASSERT_EQ((h == 8 ? t.dsp.chromaCost420 : t.dsp.chromaCost422)[index](&walsh, &cb, &cr), expected)
              << t.name << " h " << h << " mode " << c.mode;
        }
      }
    }
  }
}

TEST(AvcChromaCost, PlaneUsesTheApproximationOfItsCoefficients) {
  avctest::Random rnd(6);
  for (const auto& t : AllTables()) {
    for (int h : {8, 16}) {
      for (int trial = 0; trial < 100; ++trial) {
        ChromaNeighbours n[2] = {RandomChroma(rnd, 255), RandomChroma(rnd, 255)};
        if (trial % 10 == 0)  // bright steep edges: the DC estimate saturates at 2047
          for (int i = 0; i < 16; ++i) n[0].left[i] = i < 8 ? 0 : 255, n[0].top[i % 8] = 255;
        alignas(16) uint8_t src[2 * 16 * 8];
        for (int i = 0; i < 2 * h * 8; ++i) src[i] = uint8_t(rnd(0, 255));
        avciChromaWalshBlocks walsh;
        (h == 8 ? t.dsp.chromaWalsh420 : t.dsp.chromaWalsh422)(&walsh, src);
        int expected = 0;
        for (int comp = 0; comp < 2; ++comp) {
          const ChromaNeighbours& e = n[comp];
          const int yCF = h == 16 ? 4 : 0;
          auto pTop = [&](int x) { return x < 0 ? e.topLeft : e.top[x]; };
          auto pLeft = [&](int y) { return y < 0 ? e.topLeft : e.left[y]; };
          int H = 0, V = 0;
          for (int x = 0; x <= 3; ++x) H += (x + 1) * (pTop(4 + x) - pTop(2 - x));
          for (int y = 0; y <= 3 + yCF; ++y) V += (y + 1) * (pLeft(4 + yCF + y) - pLeft(2 + yCF - y));
          const int a = 16 * (pLeft(h - 1) + pTop(7)), b = (34 * H + 32) >> 6;
          const int c = h == 16 ? (5 * V + 32) >> 6 : (34 * V + 32) >> 6;
          // A plane has no mixed frequencies, and its second-order terms cancel out. Only five of
          // a block's 16 coefficients can differ from zero, and the rest of the source counts in
          // full.
          int P[128] = {};
          for (int r = 0; r < h / 4; ++r)
            for (int bx = 0; bx < 2; ++bx) {
              // The plane equation before its shift by 5, rounding term included, at the block's
              // upper left sample.
              const int q = a + 16 + b * (4 * bx - 3) + c * (4 * r - 3 - yCF);
              // The halved first coefficient is 8 times the block mean. The mean lies 1.5 steps
              // from the corner in each direction, so 8 * (q + 1.5 b + 1.5 c) / 32 gives q / 4 +
              // 3b / 8 + 3c / 8.
              P[32 * r + 4 * bx] =
                  std::clamp((std::max(q, 0) >> 2) + ((3 * b) >> 3) + ((3 * c) >> 3), 0, 2047);
              // Against the signs ++--, the columns 0 to 3 sum to -4. Over four rows, halved and
              // divided by 32, that leaves -b / 4. The signs +-+- sum to -2 and give the -b / 8
              // below.
              P[32 * r + 4 * bx + 1] = (-b) >> 2;
              P[32 * r + 4 * bx + 3] = (-b) >> 3;
              // The same two terms for the vertical slope. Rows of coefficients are 8 apart, so
              // frequencies 1 and 3 are at 8 and 24.
              P[32 * r + 8 + 4 * bx] = (-c) >> 2;
              P[32 * r + 24 + 4 * bx] = (-c) >> 3;
            }
          for (int i = 0; i < h * 8; ++i) expected += std::abs(P[i] - walsh.c[comp * h * 8 + i]);
        }
        const auto cb = ChromaEdgeOf<avciChromaEdge>(n[0]), cr = ChromaEdgeOf<avciChromaEdge>(n[1]);
        ASSERT_EQ((h == 8 ? t.dsp.chromaCost420 : t.dsp.chromaCost422)[kAvciChromaPlane](&walsh, &cb, &cr),
                  expected)
            << t.name << " h " << h;
      }
    }
  }
}

TEST(AvcChromaCost, PartEdgeCases) {
  for (const auto& t : AllTables()) {
    for (int h : {8, 16}) {
      const auto& cost = h == 8 ? t.dsp.chromaCost420 : t.dsp.chromaCost422;
      alignas(16) uint8_t src[2 * 16 * 8];
      avciChromaWalshBlocks walsh;
      // Constant 128: the fixed DC costs 0.
      std::memset(src, 128, sizeof src);
      (h == 8 ? t.dsp.chromaWalsh420 : t.dsp.chromaWalsh422)(&walsh, src);
      EXPECT_EQ(cost[kAvciChromaDcFixed](&walsh, nullptr, nullptr), 0) << t.name;
      // Edges and source constant v: DC costs 0, plane 4 per 4x4 block.
      const int v = 77;
      std::memset(src, v, sizeof src);
      (h == 8 ? t.dsp.chromaWalsh420 : t.dsp.chromaWalsh422)(&walsh, src);
      avciChromaEdge e;
      std::memset(e.b, v, sizeof e.b);
      EXPECT_EQ(cost[kAvciChromaDc](&walsh, &e, &e), 0) << t.name;
      // The rounding term causes the 4: q is 32 * 77 + 16 = 2480 and 2480 >> 2 = 620, while the
      // source coefficient is 8 * 77 = 616. There are 8 blocks over both components for h = 8 and
      // 16 for h = 16.
      EXPECT_EQ(cost[kAvciChromaPlane](&walsh, &e, &e), h == 8 ? 32 : 64) << t.name;
      // Vertical on rows that repeat the top row costs 0.
      avctest::Random rnd(7);
      // Only the top row changes; the left column and the corner keep 77, so a vertical kernel
      // that used them would not reach 0.
      for (int x = 0; x < 8; ++x) e.at(x) = uint8_t(rnd(0, 255));
      for (int comp = 0; comp < 2; ++comp)
        for (int y = 0; y < h; ++y)
          for (int x = 0; x < 8; ++x) src[(comp * h + y) * 8 + x] = e.at(x);
      (h == 8 ? t.dsp.chromaWalsh420 : t.dsp.chromaWalsh422)(&walsh, src);
      EXPECT_EQ(cost[kAvciChromaV](&walsh, &e, &e), 0) << t.name;
    }
  }
}

}  // namespace
