// Byte shuffles that gather the rows of an Intra_8x8 mode from a byte record
// in the layout of avciEdge6Record (S, D, A): the table of masks and the
// gather, which shuffles only the 16-byte units of the record that the mode
// reads. Included only by files compiled for SSSE3 or a later tier.
#pragma once

#include <tmmintrin.h>

#include <cstdint>

#include "avc_encoder/dsp/internal/AvcIntraPredict.h"

namespace avci::simd {

// Byte positions of S, D and A in a record.
struct RecordIndex {
  constexpr int S(int k) const { return k <= 7 ? kAvciEdge6S + k : kAvciEdge6Top + k - 9; }
  constexpr int D(int k) const { return kAvciEdge6D + k; }
  constexpr int A(int j) const { return kAvciEdge6A + j; }
};

// Record byte of sample (x, y) of a mode read from the record: vertical,
// horizontal or directional.
constexpr int GatheredByte(int mode, int x, int y) {
  if (mode == kAvciLumaV) return RecordIndex{}.S(9 + x);
  if (mode == kAvciLumaH) return RecordIndex{}.S(7 - y);
  return DirectionalSample(mode, x, y, RecordIndex{});
}

// Shuffle masks that gather rows 2p and 2p + 1 of a mode (vertical,
// horizontal, 3..8) from the five 16-byte units of a record:
// m[mode][p][unit]; units[mode] has bit k set when the mode reads unit k.
struct GatherMasks {
  int8_t m[kAvciLumaHu + 1][4][5][16];
  uint8_t units[kAvciLumaHu + 1];
};

constexpr bool GatheredMode(int mode) { return mode != kAvciLumaDc && mode <= kAvciLumaHu; }

constexpr GatherMasks MakeGatherMasks() {
  GatherMasks g{};
  for (int mode = 0; mode <= kAvciLumaHu; ++mode) {
    if (!GatheredMode(mode)) continue;
    for (int p = 0; p < 4; ++p)
      for (int i = 0; i < 16; ++i) {
        const int byte = GatheredByte(mode, i % 8, 2 * p + i / 8);
        for (int unit = 0; unit < 5; ++unit)
          g.m[mode][p][unit][i] = int8_t(byte / 16 == unit ? byte % 16 : 0x80);
        g.units[mode] = uint8_t(g.units[mode] | (1 << (byte / 16)));
      }
  }
  return g;
}

alignas(16) inline constexpr GatherMasks kGather = MakeGatherMasks();

// Rows 2p, 2p + 1 of a gathered mode as 16 bytes; a unit the mode does not
// read is neither loaded nor shuffled (its masks select nothing).
[[gnu::always_inline]] inline void GatherRows(const uint8_t* record, int mode, __m128i rows[4]) {
#pragma GCC unroll 4
  for (int p = 0; p < 4; ++p) rows[p] = _mm_setzero_si128();
#pragma GCC unroll 5
  for (int k = 0; k < 5; ++k) {
    if (!(kGather.units[mode] & (1 << k))) continue;
    const __m128i unit = _mm_loadu_si128(reinterpret_cast<const __m128i*>(record + 16 * k));
#pragma GCC unroll 4
    for (int p = 0; p < 4; ++p)
      rows[p] = _mm_or_si128(
          rows[p],
          _mm_shuffle_epi8(unit, _mm_load_si128(reinterpret_cast<const __m128i*>(kGather.m[mode][p][k]))));
  }
}

}  // namespace avci::simd
