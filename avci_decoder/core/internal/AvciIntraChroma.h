// The DC value of one 4x4 chroma block (clause 8.3.4.1-8.3.4.3), which the
// reference and vector members of the chroma DC predictor share: Cb and Cr
// interleaved pair by pair in `top` (8 pairs) and `left` (8 or 16 pairs).
#pragma once

#include <cstdint>

namespace avci {

inline int ChromaDcValue(const uint16_t* top, const uint16_t* left, int c, int xO, int yO, unsigned flags,
                         int bd) {
  const bool hasLeft = flags & 1, hasTop = flags & 2;
  int sumT = 0, sumL = 0;
  for (int i = 0; i < 4; ++i) {
    sumT += top[2 * (xO + i) + c];
    sumL += left[2 * (yO + i) + c];
  }
  if ((xO == 0 && yO == 0) || (xO > 0 && yO > 0)) {
    if (hasTop && hasLeft) return (sumT + sumL + 4) >> 3;
    if (hasLeft) return (sumL + 2) >> 2;
    if (hasTop) return (sumT + 2) >> 2;
  } else if (xO > 0) {
    if (hasTop) return (sumT + 2) >> 2;
    if (hasLeft) return (sumL + 2) >> 2;
  } else {
    if (hasLeft) return (sumL + 2) >> 2;
    if (hasTop) return (sumT + 2) >> 2;
  }
  return 1 << (bd - 1);
}

// The plane predictor's a, b and c of one component (clause 8.3.4.4), Cb and
// Cr interleaved as for the DC value, corners at element -1.
struct ChromaPlaneParams {
  int32_t a, b, c;
  ChromaPlaneParams(const uint16_t* top, const uint16_t* left, int component, int is422) {
    const int rows = is422 ? 16 : 8, yCF = is422 ? 4 : 0;
    auto T = [&](int x) { return int32_t(top[2 * x + component]); };   // x = -1: corner
    auto L = [&](int y) { return int32_t(left[2 * y + component]); };  // y = -1: corner
    int32_t H = 0, V = 0;
    for (int x = 0; x < 4; ++x) H += (x + 1) * (T(4 + x) - T(2 - x));
    for (int y = 0; y < 4 + yCF; ++y) V += (y + 1) * (L(4 + yCF + y) - L(2 + yCF - y));
    a = 16 * (L(rows - 1) + T(7));
    b = (34 * H + 32) >> 6;
    c = ((is422 ? 5 : 34) * V + 32) >> 6;
  }
};

}  // namespace avci
