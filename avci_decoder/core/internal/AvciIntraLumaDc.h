// The DC value of a luma block of N x N (clauses 8.3.1.2.3, 8.3.2.2.4 and
// 8.3.3.3), which the reference and vector members of the DC predictors share.
#pragma once

#include <cstdint>

namespace avci {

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

}  // namespace avci
