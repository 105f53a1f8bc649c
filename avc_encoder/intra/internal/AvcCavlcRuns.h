// The run-level form of a CAVLC residual block, shared by the bit count of
// pass 1 and the writer of pass 2.
#pragma once

#include <cstdint>

struct avciCavlcRuns {
  int16_t levels[16];  // the nonzero levels from the highest frequency down
  uint8_t runs[16];    // the zeros just below each of them
  int total;           // TotalCoeff
  int trailingOnes;    // TrailingOnes (at most 3)
  int zeros;           // total_zeros: the zeros below the last nonzero level
};

// Bit i set where level i of a list in coding order is nonzero.
inline uint32_t avciNonzeroMask(const int16_t* c, int count) {
  uint32_t mask = 0;
  for (int i = 0; i < count; ++i) mask |= uint32_t(c[i] != 0) << i;
  return mask;
}

// Gathers the run-level form of a list of levels in coding order (at most 16)
// from its nonzero mask.
inline void avciGatherCavlcRuns(const int16_t* c, uint32_t mask, avciCavlcRuns* r) {
  const int top = mask ? 31 - __builtin_clz(mask) : -1;
  int n = 0;
  while (mask) {
    const int i = 31 - __builtin_clz(mask);
    mask &= ~(1u << i);
    const int below = mask ? 31 - __builtin_clz(mask) : -1;
    r->levels[n] = c[i];
    r->runs[n] = uint8_t(i - below - 1);
    ++n;
  }
  int ones = 0;
  while (ones < n && ones < 3 && (r->levels[ones] == 1 || r->levels[ones] == -1)) ++ones;
  r->total = n;
  r->trailingOnes = ones;
  r->zeros = top + 1 - n;
}
