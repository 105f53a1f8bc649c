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

// Gathers the run-level form of count (at most 16) levels in coding order.
inline void avciGatherCavlcRuns(const int16_t* c, int count, avciCavlcRuns* r) {
  int positions[16];
  int n = 0;
  for (int i = 0; i < count; ++i) {
    positions[n] = i;
    n += c[i] != 0;
  }
  for (int k = 0; k < n; ++k) {
    const int i = positions[n - 1 - k], below = k + 1 < n ? positions[n - 2 - k] : -1;
    r->levels[k] = c[i];
    r->runs[k] = uint8_t(i - below - 1);
  }
  int ones = 0;
  while (ones < n && ones < 3 && (r->levels[ones] == 1 || r->levels[ones] == -1)) ++ones;
  r->total = n;
  r->trailingOnes = ones;
  r->zeros = n > 0 ? positions[n - 1] + 1 - n : 0;
}
