// The DC value of a luma block of N x N (clauses 8.3.1.2.3, 8.3.2.2.4 and
// 8.3.3.3) and the 16x16 plane predictor's a, b and c (clause 8.3.3.4), which
// the reference and vector members of the DC and plane predictors share.
#pragma once

#include <cstdint>

namespace avci {

// Each file's own copies: the AVX2-tier predictors build these with VEX
// encoding, which the reference members must not link to.
namespace {

template <int N>
inline int LumaDcValue(unsigned flags, const uint16_t* top, const uint16_t* left, int bd) {
  int32_t sumT = 0, sumL = 0;
  for (int i = 0; i < N; ++i) {
    sumT += top[i];
    sumL += left[i];
  }
  const int shift = N == 4 ? 2 : N == 8 ? 3 : 4;
  if ((flags & 3) == 3) return (sumT + sumL + N) >> (shift + 1);
  if (flags & 1) return (sumL + (N >> 1)) >> shift;
  if (flags & 2) return (sumT + (N >> 1)) >> shift;
  return 1 << (bd - 1);
}

// Corners at element -1 of both arrays.
struct Luma16PlaneParams {
  int32_t a, b, c;
  Luma16PlaneParams(const uint16_t* top, const uint16_t* left) {
    int32_t H = 0, V = 0;
    for (int i = 0; i < 8; ++i) {
      H += (i + 1) * (top[8 + i] - top[6 - i]);
      V += (i + 1) * (left[8 + i] - left[6 - i]);
    }
    a = 16 * (left[15] + top[15]);
    b = (5 * H + 32) >> 6;
    c = (5 * V + 32) >> 6;
  }
};

}  // namespace

}  // namespace avci
