// Constants shared by the reference and vector inverse transforms.
#pragma once

#include <cstdint>
#include <cstring>

#include "corlen/dsp/CorDsp.h"

// Row weights W[m][k] = round(32768 * cos(m*pi/16) * cos(k*pi/16)) for the
// multiplier indices m = 1..4 (row 0 unused) and k = 0..7 (k = 0 unused).
inline constexpr int16_t kCorRowWeights[5][8] = {
    {0, 0, 0, 0, 0, 0, 0, 0},
    {32138, 31521, 29692, 26722, 22725, 17855, 12299, 6270},
    {30274, 29692, 27969, 25172, 21407, 16819, 11585, 5906},
    {27246, 26722, 25172, 22654, 19266, 15137, 10426, 5315},
    {23170, 22725, 21407, 19266, 16384, 12873, 8867, 4520},
};

// Row sets: multiplier index and rounding constant per coefficient row.
struct CorRowSetEntry {
  int32_t m;
  int32_t R;
};
inline constexpr CorRowSetEntry kCorRowSetA[8] = {{4, 8192}, {1, 23212}, {2, 18081}, {3, 13635},
                                                  {4, 8192}, {3, 3637},  {2, 4096},  {1, 2988}};
inline constexpr CorRowSetEntry kCorRowSetB[4] = {{4, 0}, {2, 18081}, {4, 8192}, {2, 4096}};
inline constexpr CorRowSetEntry kCorRowSetC[2] = {{4, 0}, {4, 8192}};

// Pair weights of the vector members for one 8-point row: the even inputs (x0, x2), (x4, x6) and the
// odd inputs (x1, x3), (x5, x7), each for the four sums a0..a3 or b0..b3.
struct CorRow8Weights {
  alignas(16) int16_t e02[8];
  alignas(16) int16_t e46[8];
  alignas(16) int16_t o13[8];
  alignas(16) int16_t o57[8];
};

consteval CorRow8Weights CorMakeRow8Weights(int m) {
  const int16_t* W = kCorRowWeights[m];
  auto n = [](int16_t w) { return int16_t(-w); };
  return CorRow8Weights{
      {W[4], W[2], W[4], W[6], W[4], n(W[6]), W[4], n(W[2])},
      {W[4], W[6], n(W[4]), n(W[2]), n(W[4]), W[2], W[4], n(W[6])},
      {W[1], W[3], W[3], n(W[7]), W[5], n(W[1]), W[7], n(W[5])},
      {W[5], W[7], n(W[1]), n(W[5]), W[7], W[3], W[3], n(W[1])},
  };
}

inline constexpr CorRow8Weights kCorRow8Weights[5] = {CorMakeRow8Weights(0), CorMakeRow8Weights(1),
                                                      CorMakeRow8Weights(2), CorMakeRow8Weights(3),
                                                      CorMakeRow8Weights(4)};

// Column constants, used with the signed multiply-high (a * b) >> 16.
inline constexpr int16_t kCorColT1 = 13036;   // tan(pi/16) * 65536
inline constexpr int16_t kCorColT2 = 27146;   // tan(pi/8) * 65536
inline constexpr int16_t kCorColT3 = -21746;  // (tan(3pi/16) - 1) * 65536
inline constexpr int16_t kCorColC4 = -19195;  // (cos(pi/4) - 1) * 65536

// Output precisions outside 1..13 would make the shifts meaningless; the
// members clamp B into that range (the decoder passes 8, 10 or 13).
constexpr int32_t CorClampPrecision(int32_t B) { return B < 1 ? 1 : (B > 13 ? 13 : B); }

// Two 8x8 blocks back to back (coefficients and samples 64 apart) through a
// one-block member: the pair slot of the tiers without a wider member.
template <CorInverseTransform Member>
void CorTwoBlocks88(const int16_t* coefficients, int16_t* samples, int32_t B, const uint16_t* factors) {
  Member(coefficients, samples, B, factors);
  Member(coefficients + 64, samples + 64, B, factors);
}

// A pair member, then the 128 coefficients cleared: the clearing pair slot of
// the tiers without a member of their own.
template <CorInverseTransform Pair>
void CorPairThenClear(int16_t* coefficients, int16_t* samples, int32_t B, const uint16_t* factors) {
  Pair(coefficients, samples, B, factors);
  std::memset(coefficients, 0, 128 * sizeof(int16_t));
}
