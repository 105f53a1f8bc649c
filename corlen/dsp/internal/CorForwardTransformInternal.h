// Constants and row weights shared by the reference and vector forward
// transforms.
#pragma once

#include <cstdint>

namespace corfwd {

constexpr int16_t kT1 = 13036;
constexpr int16_t kT2 = 27146;
constexpr int16_t kT3 = -21746;
constexpr int16_t kC4 = 23170;

// Multiplier index of each row of the second pass.
constexpr int32_t kRowMultiplier[8] = {4, 1, 2, 3, 4, 3, 2, 1};
// Rounding term of coefficient u = 0 of each row (2^17 everywhere else).
constexpr int32_t kRowRoundingDc[8] = {131072, 330955, 216699, 28439, 131072, 79581, 216699, 149153};

// Row weights K[v][u][x], indexed by the row v (through its multiplier).
struct RowWeights {
  alignas(16) int16_t k[8][8][4];
  RowWeights();
};

// The weights, built once.
const RowWeights& Weights();

}  // namespace corfwd
