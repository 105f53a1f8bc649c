// The run-level form of a CAVLC residual block, shared by the bit count of
// pass 1 and the writer of pass 2.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

struct avciCavlcRuns {
  int16_t levels[16];  // the nonzero levels from the highest frequency down
  uint8_t runs[16];    // the zeros just below each of them
  int total;           // TotalCoeff
  int trailingOnes;    // TrailingOnes (at most 3)
  int zeros;           // total_zeros: the zeros below the last nonzero level
};

// Bit i set where level i of a list of 16 in coding order is nonzero: the
// flags as bytes, eight of them packed into a byte by one multiplication
// (each flag lands on its own bit, so no two products overlap).
inline uint32_t avciNonzeroMask16(const int16_t* c) {
  static_assert(std::endian::native == std::endian::little);
  uint8_t flags[16];
  for (int i = 0; i < 16; ++i) flags[i] = c[i] != 0 ? 1 : 0;
  uint64_t low, high;
  std::memcpy(&low, flags, 8);
  std::memcpy(&high, flags + 8, 8);
  constexpr uint64_t kPack = 0x0102040810204080ull;
  return uint32_t((low * kPack) >> 56) | uint32_t((high * kPack) >> 56) << 8;
}

// The same for a list of count (at most 16) levels.
inline uint32_t avciNonzeroMask(const int16_t* c, int count) {
  int16_t padded[16] = {};
  std::memcpy(padded, c, sizeof(int16_t) * size_t(count));
  return avciNonzeroMask16(padded);
}

// The four 4x4 lists of an 8x8 block (list k takes the scan positions k,
// k + 4, ...) with their nonzero masks.
struct avciCavlcLists8x8 {
  int16_t c[4][16];
  uint32_t mask[4];
};
inline void avciSplitLists8x8(const int16_t* block, const uint8_t* scan8, avciCavlcLists8x8* lists) {
  for (int i = 0; i < 16; ++i)
    for (int k = 0; k < 4; ++k) lists->c[k][i] = block[scan8[4 * i + k]];
  for (int k = 0; k < 4; ++k) lists->mask[k] = avciNonzeroMask16(lists->c[k]);
}

// Whether any of count levels is nonzero.
inline bool avciAnyLevel(const int16_t* c, int count) {
  int any = 0;
  for (int i = 0; i < count; ++i) any |= c[i];
  return any != 0;
}

// Gathers the run-level form of a list of levels in coding order (at most 16)
// from its nonzero mask.
inline void avciGatherCavlcRuns(const int16_t* c, uint32_t mask, avciCavlcRuns* r) {
  const int top = mask ? 31 - __builtin_clz(mask) : -1;
  int n = 0;
  while (mask && n < 16) {  // a list has at most 16 levels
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
