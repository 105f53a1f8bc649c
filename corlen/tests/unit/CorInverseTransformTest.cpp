// Dequantisation factors and the ten inverse transform members: the worked
// examples, agreement with an ideal double-precision inverse DCT, saturation,
// the rounding guard of the floating-point members (vector against reference
// members: the kernel check).
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstring>
#include <numbers>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "CorTestDsp.h"
#include "corlen/decoder/internal/CorDequant.h"
#include "corlen/dsp/CorInverseTransform.h"
#include "corlen/dsp/internal/CorInverseTransformInternal.h"

namespace {

struct Level {
  int h;
  int v;
};
constexpr Level kLevels[10] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {1, 2},
                               {2, 1}, {2, 2}, {2, 3}, {3, 2}, {3, 3}};
constexpr int kPrecisions[3] = {8, 10, 13};
const CorDsp* const kImpls[2] = {&cortest::ReferenceDsp(), &cortest::VectorDsp()};

bool IsFloatMember(Level l) { return l.h + l.v >= 5; }
int Width(Level l) { return 8 >> l.h; }
int Height(Level l) { return 8 >> l.v; }
std::string Name(Level l, int B, const CorDsp* impl) {
  return "(" + std::to_string(l.h) + "," + std::to_string(l.v) + ") B=" + std::to_string(B) +
         (impl == &cortest::VectorDsp() ? " vector" : " reference");
}

struct Factors {
  alignas(16) uint16_t f[64];
  explicit Factors(uint16_t all = 2) {
    for (auto& x : f) x = all;
  }
};

// Runs a member on a block given as bw * bh coefficients, through buffers of
// exactly the block's size so that the sanitizer sees any access beyond them.
std::vector<int16_t> Transform(Level l, const CorDsp* impl, const std::vector<int16_t>& coefficients, int B,
                               const uint16_t* factors) {
  const size_t n = size_t(Width(l) * Height(l));
  EXPECT_EQ(coefficients.size(), n);
  CorInverseTransform member = CorSelectInverseTransform(*impl, l.h, l.v);
  EXPECT_NE(member, nullptr);
  std::vector<int16_t> samples(n, int16_t(0x5A5A));
  if (member) member(coefficients.data(), samples.data(), B, factors);
  return samples;
}

// A block whose only non-zero coefficient is the DC value.
std::vector<int16_t> DcBlock(Level l, int16_t dc) {
  std::vector<int16_t> c(size_t(Width(l) * Height(l)), 0);
  c[0] = dc;
  return c;
}

// --- Ideal references -------------------------------------------------------

// The member's gain: a dequantised value x gives 8 * (orthonormal inverse DCT)
// * 2^(B-14); reduced blocks keep the lowest bw x bh frequencies with the
// 8-point basis weights, sampled at the reduced grid.
double IdealSample(const std::vector<double>& x, int bw, int bh, int y, int col, int B) {
  auto a = [](int k) { return k == 0 ? 1.0 / std::sqrt(8.0) : 0.5; };
  double sum = 0;
  for (int v = 0; v < bh; ++v) {
    for (int u = 0; u < bw; ++u) {
      sum += a(v) * a(u) * x[size_t(v * bw + u)] * std::cos((2 * y + 1) * v * std::numbers::pi / (2 * bh)) *
             std::cos((2 * col + 1) * u * std::numbers::pi / (2 * bw));
    }
  }
  return 8.0 * sum * std::ldexp(1.0, B - 14);
}

// The floating-point members average the 8-point basis over the pixels they
// stand for: x0 +/- g * x1 with g = sqrt(2) * (c1 + c3 + c5 + c7) / 4 = 0.906.
double BoxGain() {
  double c = 0;
  for (int k = 1; k <= 7; k += 2) c += std::cos(k * std::numbers::pi / 16);
  return std::sqrt(2.0) * c / 4.0;
}

// The dequantised value: fixed-point members keep the low
// 16 bits of the product, the floating-point members the whole product.
int32_t DequantFixed(int16_t c, uint16_t f) {
  return int16_t(uint16_t(uint32_t(int32_t(c) * int32_t(f)))) >> 1;
}
int32_t DequantWide(int16_t c, uint16_t f) { return (int32_t(c) * int32_t(int16_t(f))) >> 1; }

// --- Row weights and selection ----------------------------------------------

TEST(CorInverseTransformTest, RowWeightsMatchTheListedValues) {
  const int16_t m4[7] = {22725, 21407, 19266, 16384, 12873, 8867, 4520};
  const int16_t m1[7] = {31521, 29692, 26722, 22725, 17855, 12299, 6270};
  for (int k = 1; k <= 7; ++k) {
    EXPECT_EQ(kCorRowWeights[4][k], m4[k - 1]) << "k=" << k;
    EXPECT_EQ(kCorRowWeights[1][k], m1[k - 1]) << "k=" << k;
  }
}

TEST(CorInverseTransformTest, RowWeightsFollowTheCosineFormula) {
  for (int m = 1; m <= 4; ++m) {
    for (int k = 1; k <= 7; ++k) {
      const double w = 32768.0 * std::cos(m * std::numbers::pi / 16) * std::cos(k * std::numbers::pi / 16);
      EXPECT_EQ(kCorRowWeights[m][k], std::lround(w)) << "m=" << m << " k=" << k;
    }
  }
}

TEST(CorInverseTransformTest, SelectsMembersForTheTenPairsOnly) {
  for (const CorDsp* impl : kImpls) {
    for (int h = -1; h <= 4; ++h) {
      for (int v = -1; v <= 4; ++v) {
        bool used = false;
        for (Level l : kLevels) used |= l.h == h && l.v == v;
        EXPECT_EQ(CorSelectInverseTransform(*impl, h, v) != nullptr, used) << h << "," << v;
      }
    }
  }
  // The member is the table's slot of the level pair.
  EXPECT_EQ(CorSelectInverseTransform(cortest::ReferenceDsp(), 0, 0),
            cortest::ReferenceDsp().inverseTransform[CorLevelPairIndex(0, 0)]);
}

// --- Worked examples ----------------------------------------------------------

TEST(CorInverseTransformTest, AllZeroBlockGivesZeroAtB8AndB10) {
  const Factors factors(2);
  for (const CorDsp* impl : kImpls) {
    for (Level l : kLevels) {
      for (int B : {8, 10}) {
        const auto out = Transform(l, impl, DcBlock(l, 0), B, factors.f);
        for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], 0) << Name(l, B, impl) << " i=" << i;
      }
    }
  }
}

// 8 x 8 at B = 13: the rounding constants of coefficient rows 1 and 2 leave +1
// in row 0 and -1 where (x + y) is odd in rows 3 and 4, around the DC level.
std::vector<int16_t> PatternAround(int16_t level) {
  std::vector<int16_t> p(64, level);
  for (int x = 0; x < 8; ++x) {
    p[size_t(x)] = int16_t(level + 1);
    if ((x + 3) & 1) p[size_t(3 * 8 + x)] = int16_t(level - 1);
    if ((x + 4) & 1) p[size_t(4 * 8 + x)] = int16_t(level - 1);
  }
  return p;
}

TEST(CorInverseTransformTest, EightByEightPatternsAtB13AndB8) {
  const Level full{0, 0};
  const Factors factors(2);
  for (const CorDsp* impl : kImpls) {
    SCOPED_TRACE(Name(full, 13, impl));
    EXPECT_EQ(Transform(full, impl, DcBlock(full, 0), 13, factors.f), PatternAround(0));
    // DC 100 with factor 2: x = 100, samples around 50.
    EXPECT_EQ(Transform(full, impl, DcBlock(full, 100), 13, factors.f), PatternAround(50));
    // At B = 8: (100 + 32 - (0 or 1)) >> 6 = 2 everywhere.
    EXPECT_EQ(Transform(full, impl, DcBlock(full, 100), 8, factors.f), std::vector<int16_t>(64, 2));
  }
}

TEST(CorInverseTransformTest, DequantisationWrapsInFixedPointMembersOnly) {
  // 300 * 512 = 153600 keeps 22528 in 16 bits: x = 11264 in the fixed-point
  // members; the floating-point members use x = 76800.
  const Factors factors(512);
  for (const CorDsp* impl : kImpls) {
    for (Level l : kLevels) {
      for (int B : kPrecisions) {
        const auto out = Transform(l, impl, DcBlock(l, 300), B, factors.f);
        if (IsFloatMember(l)) {
          const int expected = B == 8 ? 1200 : (B == 10 ? 4800 : 32767);  // 38400 saturates at B = 13
          for (int16_t s : out) EXPECT_EQ(s, expected) << Name(l, B, impl);
        } else {
          const double expected = 11264.0 * std::ldexp(1.0, B - 14);
          for (int16_t s : out) EXPECT_LE(std::abs(s - expected), 1.0) << Name(l, B, impl) << " got " << s;
        }
      }
    }
  }
}

TEST(CorInverseTransformTest, SameDcGivesTheSameSampleInAllMembers) {
  // Coefficient 500 with factor 4: x = 1000, at B = 13 about 500.
  const Factors factors(4);
  for (const CorDsp* impl : kImpls) {
    for (Level l : kLevels) {
      const auto out = Transform(l, impl, DcBlock(l, 500), 13, factors.f);
      const bool exact = (l.h == 3 && l.v == 3) || (l.h == 2 && l.v == 2);
      for (int16_t s : out) {
        if (exact) {
          EXPECT_EQ(s, 500) << Name(l, 13, impl);
        } else {
          EXPECT_GE(s, 499) << Name(l, 13, impl);
          EXPECT_LE(s, 501) << Name(l, 13, impl);
        }
      }
    }
  }
}

TEST(CorInverseTransformTest, DcOnlyBlocksMatchTheIdealInAllMembers) {
  std::mt19937 rng(17);
  std::uniform_int_distribution<int> dc(-16384, 16383);
  const Factors factors(2);  // x = coefficient
  for (const CorDsp* impl : kImpls) {
    for (Level l : kLevels) {
      for (int B : kPrecisions) {
        for (int trial = 0; trial < 200; ++trial) {
          const int16_t c = int16_t(trial == 0 ? -16384 : (trial == 1 ? 16383 : dc(rng)));
          const double expected = c * std::ldexp(1.0, B - 14);
          const auto out = Transform(l, impl, DcBlock(l, c), B, factors.f);
          // Within one unit of the rounded ideal value.
          for (int16_t s : out) ASSERT_LE(std::abs(s - expected), 1.5) << Name(l, B, impl) << " dc=" << c;
        }
      }
    }
  }
}

// Random moderate blocks against the ideal inverse DCT (fixed-point members)
// and against the box-averaged basis (floating-point members).
TEST(CorInverseTransformTest, RandomBlocksMatchTheIdealInverseDct) {
  std::mt19937 rng(5);
  std::uniform_int_distribution<int> coefficient(-150, 150), factor(1, 40);
  for (const CorDsp* impl : kImpls) {
    for (Level l : kLevels) {
      const int bw = Width(l), bh = Height(l);
      for (int B : kPrecisions) {
        double worst = 0, total = 0;
        int count = 0;
        for (int trial = 0; trial < 300; ++trial) {
          Factors factors;
          for (auto& f : factors.f) f = uint16_t(factor(rng));
          std::vector<int16_t> c(size_t(bw * bh));
          std::vector<double> x(c.size());
          for (int r = 0; r < bh; ++r) {
            for (int k = 0; k < bw; ++k) {
              const size_t i = size_t(r * bw + k);
              c[i] = int16_t(coefficient(rng) / (1 + r + k));  // energy falls with frequency
              x[i] = IsFloatMember(l) ? DequantWide(c[i], factors.f[r * 8 + k])
                                      : DequantFixed(c[i], factors.f[r * 8 + k]);
            }
          }
          const auto out = Transform(l, impl, c, B, factors.f);
          for (int y = 0; y < bh; ++y) {
            for (int k = 0; k < bw; ++k) {
              double ideal;
              if (IsFloatMember(l)) {
                const double sign = (y == 0 && k == 0) ? 1.0 : -1.0;
                ideal = (x[0] + sign * BoxGain() * (x.size() > 1 ? x[1] : 0.0)) * std::ldexp(1.0, B - 14);
              } else {
                ideal = IdealSample(x, bw, bh, y, k, B);
              }
              const double err = std::abs(out[size_t(y * bw + k)] - ideal);
              worst = std::max(worst, err);
              total += err;
              ++count;
            }
          }
        }
        // Rounding to integers alone gives a mean error of 1/4. At B = 13 the
        // fixed-point intermediates keep a single bit below the output unit,
        // so their truncations and the row constants add up to two units.
        EXPECT_LE(worst, B == 13 ? 2.5 : 1.0) << Name(l, B, impl);
        EXPECT_LE(total / count, B == 13 ? 0.6 : 0.35) << Name(l, B, impl);
      }
    }
  }
}

// --- Saturation -----------------------------------------------------------------

struct SaturationCase {
  const char* what;
  Level level;
  int B;
  std::vector<int16_t> coefficients;  // dequantised with factor 2: x = coefficient
  std::vector<int16_t> expected;
};

std::vector<SaturationCase> SaturationCases() {
  std::vector<SaturationCase> cases;
  {
    // 8 x 8, x(0,0) = x(4,0) = 16383 at B = 8: the column results 32765..32767
    // plus the offset 32 saturate at 32767, so rows 0, 3, 4 and 7 give
    // 32767 >> 6 = 511 (512 or a negative value if they wrapped).
    SaturationCase c{
        "8x8 final rounding", {0, 0}, 8, std::vector<int16_t>(64, 0), std::vector<int16_t>(64, 0)};
    c.coefficients[0] = 16383;
    c.coefficients[32] = 16383;
    for (int y : {0, 3, 4, 7})
      for (int x = 0; x < 8; ++x) c.expected[size_t(y * 8 + x)] = 511;
    cases.push_back(c);
  }
  {
    // 4 x 4, x(0,0) = x(2,0) = 16383 at B = 8: 16383 + 32 + 16383 saturates at
    // 32767, so rows 0 and 3 give 511, rows 1 and 2 give 32 >> 6 = 0.
    SaturationCase c{"4x4 column", {1, 1}, 8, std::vector<int16_t>(16, 0), std::vector<int16_t>(16, 0)};
    c.coefficients[0] = 16383;
    c.coefficients[8] = 16383;
    for (int x = 0; x < 4; ++x) c.expected[size_t(x)] = c.expected[size_t(12 + x)] = 511;
    cases.push_back(c);
  }
  {
    // 2 x 4, x(1,0) = x(1,1) = 16383 at B = 13: row 1 (W = 21407) gives
    // sat(42813) = 32767 in column 0 and 18081 >> 14 = 1 in column 1. Column 0:
    // p = 32767, q = mulhi(32767, 27146) = 13572, offset 1, shift 1.
    SaturationCase c{
        "2x4 row", {2, 1}, 13, {0, 0, 16383, 16383, 0, 0, 0, 0}, {16383, 1, 6786, 0, -6786, 0, -16383, 0}};
    cases.push_back(c);
  }
  return cases;
}

TEST(CorInverseTransformTest, LargeCoefficientsSaturateInsteadOfWrapping) {
  const Factors factors(2);
  for (const auto& c : SaturationCases()) {
    for (const CorDsp* impl : kImpls) {
      EXPECT_EQ(Transform(c.level, impl, c.coefficients, c.B, factors.f), c.expected)
          << c.what << " " << Name(c.level, c.B, impl);
    }
  }
}

// --- Floating-point members and the rounding mode ------------------------------

TEST(CorInverseTransformTest, FloatMembersRoundToNearestEvenWhateverTheCallerMode) {
  // At B = 13 with factor 2 (x = coefficient) a sample is (x0 +/- 0.906 x1) / 2.
  // Each case gives a different result under at least one directed mode.
  struct Case {
    Level level;
    std::vector<int16_t> coefficients;
    std::vector<int16_t> expected;
  };
  const Case cases[] = {
      {{3, 3}, {1001}, {500}},          // 500.5: tie to even (upward: 501)
      {{3, 3}, {1003}, {502}},          // 501.5: tie to even (toward zero: 501)
      {{3, 3}, {-1001}, {-500}},        // -500.5 (downward: -501)
      {{2, 3}, {1000, 2}, {501, 499}},  // 500.91, 499.09 (toward zero: 500)
      {{3, 2}, {1000, 1}, {500, 500}},  // 500.45, 499.55 (upward 501, toward zero 499)
  };
  const Factors factors(2);
  for (const Case& c : cases) {
    for (int mode : {FE_TONEAREST, FE_UPWARD, FE_TOWARDZERO, FE_DOWNWARD}) {
      for (const CorDsp* impl : kImpls) {
        ASSERT_EQ(std::fesetround(mode), 0);
        const auto out = Transform(c.level, impl, c.coefficients, 13, factors.f);
        const int after = std::fegetround();
        std::fesetround(FE_TONEAREST);
        EXPECT_EQ(out, c.expected) << Name(c.level, 13, impl) << " mode " << mode;
        EXPECT_EQ(after, mode) << "caller's rounding mode not restored";
      }
    }
  }
}

TEST(CorInverseTransformTest, FloatMembersUseTheirOwnFactorsAndTheWholeProduct) {
  // 1 x 2 takes x1 with factor 8, 2 x 1 with factor 1. Factors 40000 read as
  // signed are -25536: -2 * -25536 >> 1 = 25536, no 16-bit wrap of the product.
  Factors factors(2);
  factors.f[1] = 6;   // 2 x 1: x1 = 10 * 6 / 2 = 30
  factors.f[8] = 10;  // 1 x 2: x1 = 10 * 10 / 2 = 50
  const double g = BoxGain();
  for (const CorDsp* impl : kImpls) {
    // At B = 13 a sample is half the value: x0 = 1000.
    const auto wide = Transform({2, 3}, impl, {1000, 10}, 13, factors.f);
    EXPECT_EQ(wide[0], std::lround((1000 + g * 30) / 2));  // 514
    EXPECT_EQ(wide[1], std::lround((1000 - g * 30) / 2));  // 486
    const auto tall = Transform({3, 2}, impl, {1000, 10}, 13, factors.f);
    EXPECT_EQ(tall[0], std::lround((1000 + g * 50) / 2));  // 523
    EXPECT_EQ(tall[1], std::lround((1000 - g * 50) / 2));  // 477
    Factors negative(40000);
    EXPECT_EQ(Transform({3, 3}, impl, {-2}, 13, negative.f)[0], 12768);
  }
}

TEST(CorInverseTransformTest, FloatMembersGiveTheSameResultsOnManyThreads) {
  const Factors factors(2);
  const std::vector<int16_t> block = {1001, 7};
  std::fesetround(FE_TONEAREST);
  const auto wide = Transform({2, 3}, &cortest::ReferenceDsp(), block, 13, factors.f);
  const auto tall = Transform({3, 2}, &cortest::ReferenceDsp(), block, 13, factors.f);
  const int modes[4] = {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO};
  std::vector<std::thread> threads;
  std::vector<int> failures(8, 0);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      std::fesetround(modes[t % 4]);
      CorInverseTransform w = CorSelectInverseTransform(cortest::ReferenceDsp(), 2, 3);
      CorInverseTransform h = CorSelectInverseTransform(cortest::ReferenceDsp(), 3, 2);
      for (int i = 0; i < 2000; ++i) {
        int16_t out[2];
        w(block.data(), out, 13, factors.f);
        failures[size_t(t)] += out[0] != wide[0] || out[1] != wide[1];
        h(block.data(), out, 13, factors.f);
        failures[size_t(t)] += out[0] != tall[0] || out[1] != tall[1];
      }
      failures[size_t(t)] += std::fegetround() != modes[t % 4];
    });
  }
  for (auto& t : threads) t.join();
  for (int t = 0; t < 8; ++t) EXPECT_EQ(failures[size_t(t)], 0) << "thread " << t;
}

// --- Dequantisation factors -------------------------------------------------------

TEST(CorDequantTest, BuildsWeightTimesScale) {
  uint8_t luma[64], chroma[64];
  for (int k = 0; k < 64; ++k) {
    luma[k] = uint8_t(4 + k);
    chroma[k] = uint8_t(100 + k);
  }
  CorDequantState state;
  CorDequantReset(&state);
  EXPECT_EQ(state.scale, 0);
  CorDequantBuild(&state, luma, chroma, 3);
  EXPECT_EQ(state.scale, 3);
  for (int k = 0; k < 64; ++k) {
    EXPECT_EQ(state.luma[k], 3 * (4 + k));
    EXPECT_EQ(state.chroma[k], 3 * (100 + k));
  }
}

TEST(CorDequantTest, RebuildsOnlyWhenTheScaleChanges) {
  uint8_t luma[64], chroma[64];
  std::memset(luma, 4, 64);
  std::memset(chroma, 5, 64);
  CorDequantState state;
  CorDequantReset(&state);
  CorDequantBuild(&state, luma, chroma, 3);
  ASSERT_EQ(state.luma[10], 12);
  // Same scale: the factors stay as built, even though the matrices changed.
  std::memset(luma, 7, 64);
  std::memset(chroma, 9, 64);
  CorDequantBuild(&state, luma, chroma, 3);
  EXPECT_EQ(state.luma[10], 12);
  EXPECT_EQ(state.chroma[10], 15);
  // Index 4 (scale 4) follows index 3: rebuilt.
  CorDequantBuild(&state, luma, chroma, 4);
  EXPECT_EQ(state.scale, 4);
  EXPECT_EQ(state.luma[10], 28);
  EXPECT_EQ(state.chroma[63], 36);
  // A reset forces the next build, even at the same scale.
  std::memset(luma, 1, 64);
  CorDequantReset(&state);
  CorDequantBuild(&state, luma, chroma, 4);
  EXPECT_EQ(state.luma[0], 4);
}

TEST(CorDequantTest, FactorsWrapModulo65536) {
  uint8_t luma[64], chroma[64];
  std::memset(luma, 200, 64);    // 200 * 512 = 102400 -> 36864
  std::memset(chroma, 255, 64);  // 255 * 512 = 130560 -> 65024
  luma[1] = 128;                 // 128 * 512 = 65536 -> 0
  CorDequantState state;
  CorDequantReset(&state);
  CorDequantBuild(&state, luma, chroma, 512);
  EXPECT_EQ(state.luma[0], 36864);
  EXPECT_EQ(state.luma[1], 0);
  EXPECT_EQ(state.chroma[5], 65024);
}

}  // namespace
