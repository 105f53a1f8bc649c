// The taps of the Class 50 3:4 horizontal reduction: three phases of 21 taps,
// each phase summing to 2048 (removed by a shift of 11). Phase 0 is
// symmetric about tap 10; phase 2 is phase 1 reversed.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>

inline constexpr int16_t kAvciHFilterTaps[3][21] = {
    {1, 2, -10, 12, 13, -61, 74, 30, -268, 529, 1404, 529, -268, 30, 74, -61, 13, 12, -10, 2, 1},
    {0, 3, -6, -1, 26, -46, 8, 111, -228, 123, 1282, 957, -157, -102, 120, -43, -15, 24, -9, -1, 2},
    {2, -1, -9, 24, -15, -43, 120, -102, -157, 957, 1282, 123, -228, 111, 8, -46, 26, -1, -6, 3, 0},
};

// The input centre of output j: outputs 3g, 3g+1 and 3g+2 sit on input 4g,
// between 4g+1 and 4g+2, and between 4g+2 and 4g+3.
inline int32_t avciHFilterCentre(int32_t j) {
  const int32_t p = j % 3;
  return 4 * (j / 3) + (p == 2 ? 3 : p);
}

// Output j from the sum S of its taps: luma (S + 1024) >> 11; chroma, whose
// samples were taken relative to 512, rounds halves away from 512. Clipped
// to 0..1023.
inline uint16_t avciHFilterRound(int32_t S, bool chroma) {
  int32_t out;
  if (chroma) {
    const int32_t R = (std::abs(S) + 1024) >> 11;
    out = (S < 0 ? -R : R) + 512;
  } else {
    out = (S + 1024) >> 11;
  }
  return uint16_t(std::clamp(out, 0, 1023));
}

// Output j of a line of inWidth samples, the samples beyond either end
// repeating the edge sample.
inline uint16_t avciHFilterOutput(const uint16_t* src, int32_t inWidth, int32_t j, bool chroma) {
  const int p = int(j % 3);
  const int32_t c = avciHFilterCentre(j);
  int32_t S = 0;
  for (int k = 0; k < 21; ++k) {
    const int32_t v = src[std::clamp(c + k - 10, int32_t(0), inWidth - 1)];
    S += int32_t(kAvciHFilterTaps[p][k]) * (chroma ? v - 512 : v);
  }
  return avciHFilterRound(S, chroma);
}
