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

}  // namespace avci
