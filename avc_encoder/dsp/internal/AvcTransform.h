// The one-dimensional integer transforms and the quantiser arithmetic shared by
// the reference members of both passes. Coefficient blocks are stored column by
// column: element N u + v holds horizontal frequency u, vertical frequency v.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace avci {

// Forward 8-point transform (no normalisation; all shifts arithmetic).
inline void Forward8(const int32_t x[8], int32_t X[8]) {
  const int32_t s07 = x[0] + x[7], s16 = x[1] + x[6], s25 = x[2] + x[5], s34 = x[3] + x[4];
  const int32_t d07 = x[0] - x[7], d16 = x[1] - x[6], d25 = x[2] - x[5], d34 = x[3] - x[4];
  const int32_t a0 = s07 + s34, a1 = s16 + s25, a2 = s07 - s34, a3 = s16 - s25;
  const int32_t a4 = d16 + d25 + (d07 + (d07 >> 1));
  const int32_t a5 = d07 - d34 - (d25 + (d25 >> 1));
  const int32_t a6 = d07 + d34 - (d16 + (d16 >> 1));
  const int32_t a7 = d16 - d25 + (d34 + (d34 >> 1));
  X[0] = a0 + a1;
  X[1] = a4 + (a7 >> 2);
  X[2] = a2 + (a3 >> 1);
  X[3] = a5 + (a6 >> 2);
  X[4] = a0 - a1;
  X[5] = a6 - (a5 >> 2);
  X[6] = (a2 >> 1) - a3;
  X[7] = (a4 >> 2) - a7;
}

// Forward 4-point core transform.
inline void Forward4(const int32_t x[4], int32_t X[4]) {
  const int32_t s03 = x[0] + x[3], s12 = x[1] + x[2], d03 = x[0] - x[3], d12 = x[1] - x[2];
  X[0] = s03 + s12;
  X[1] = 2 * d03 + d12;
  X[2] = s03 - s12;
  X[3] = d03 - 2 * d12;
}

// Inverse 8-point transform of H.264 8.5.13.2.
inline void Inverse8(const int32_t d[8], int32_t g[8]) {
  const int32_t e0 = d[0] + d[4];
  const int32_t e1 = -d[3] + d[5] - d[7] - (d[7] >> 1);
  const int32_t e2 = d[0] - d[4];
  const int32_t e3 = d[1] + d[7] - d[3] - (d[3] >> 1);
  const int32_t e4 = (d[2] >> 1) - d[6];
  const int32_t e5 = -d[1] + d[7] + d[5] + (d[5] >> 1);
  const int32_t e6 = d[2] + (d[6] >> 1);
  const int32_t e7 = d[3] + d[5] + d[1] + (d[1] >> 1);
  const int32_t f0 = e0 + e6, f1 = e1 + (e7 >> 2), f2 = e2 + e4, f3 = e3 + (e5 >> 2);
  const int32_t f4 = e2 - e4, f5 = (e3 >> 2) - e5, f6 = e0 - e6, f7 = e7 - (e1 >> 2);
  g[0] = f0 + f7;
  g[1] = f2 + f5;
  g[2] = f4 + f3;
  g[3] = f6 + f1;
  g[4] = f6 - f1;
  g[5] = f4 - f3;
  g[6] = f2 - f5;
  g[7] = f0 - f7;
}

// Inverse 4-point transform of H.264 8.5.12.2.
inline void Inverse4(const int32_t d[4], int32_t h[4]) {
  const int32_t e0 = d[0] + d[2], e1 = d[0] - d[2], e2 = (d[1] >> 1) - d[3], e3 = d[1] + (d[3] >> 1);
  h[0] = e0 + e3;
  h[1] = e1 + e2;
  h[2] = e1 - e2;
  h[3] = e0 - e3;
}

// Dead-zone quantiser: sign(c) ((|c| M + f) >> s), saturated to 16 bits.
inline int16_t Quantise(int64_t c, uint32_t M, uint32_t f, int s) {
  if (c == 0) return 0;
  const int64_t magnitude = (std::llabs(c) * int64_t(M & 0xFFFF) + int64_t(f)) >> s;
  const int64_t level = c < 0 ? -magnitude : magnitude;
  return int16_t(std::clamp<int64_t>(level, -32768, 32767));
}

// Scaling of H.264 8.5.12.1 / 8.5.13.1: (l D + 2^(k - 1 - q6)) >> (k - q6) for
// q6 < k, else (l D) << (q6 - k), with k = 4 (4x4) or 6 (8x8).
inline int32_t Dequantise(int16_t level, uint32_t D, int q6, int k) {
  const int32_t product = int32_t(level) * int32_t(D);
  if (q6 >= k) return int32_t(uint32_t(product) << (q6 - k));
  return (product + (1 << (k - 1 - q6))) >> (k - q6);
}

// (r + 32) >> 6 saturated to 16 bits, added to the prediction, clamped to 10 bits.
inline uint16_t Reconstruct(int32_t r, uint16_t pred) {
  const int32_t residual = std::clamp((r + 32) >> 6, -32768, 32767);
  return uint16_t(std::clamp(int32_t(pred) + residual, 0, 1023));
}

}  // namespace avci
