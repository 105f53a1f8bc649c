// The coding core's shared tables: QP / 6 and QP % 6, the chroma QP mapping,
// the dead-zone rounding offsets of both scan kinds, the activity weights of
// detection and the left-neighbour table of macroblock pairs.
#pragma once

#include <cstdint>

// Indexed by QP + 12 (QP -12..51): entry i is i / 6 and i % 6.
extern const uint8_t (&kAvciQpDiv6)[64];
extern const uint8_t (&kAvciQpMod6)[64];

// H.264 Table 8-15 for qPI 0..51, extended with 39 for 52..55.
extern const uint8_t QP_SCALE_CR[56];

// Rounding offsets F/16 of the quantiser step, per q6 row, in the coefficient
// order N u + v: luma 11 rows of 64 (F x 2^(12 + q6)), chroma 10 rows of 16
// (F x 2^(11 + q6)); _p for progressive formats, _i for interlaced ones.
extern const uint32_t (&Y_LevelOffset_p)[11][64];
extern const uint32_t (&Y_LevelOffset_i)[11][64];
extern const uint32_t (&C_LevelOffset_p)[10][16];
extern const uint32_t (&C_LevelOffset_i)[10][16];

// Activity weights of the 64 coefficients of pass 1's 8x8 residual transform.
extern const uint8_t weight_cost_coeff[64];

// Left neighbours of a macroblock in a pair (H.264 Table 6-4 for xN = -1,
// yN = 4 q): row k = (current is a frame macroblock ? 4 : 0) + (current is the
// top macroblock ? 2 : 0) + (left pair is a frame pair ? 1 : 0); pictures of
// frame macroblocks use row 7.
struct AvciLeftNeighbourRow {
  uint8_t blockRow[4];  // yM >> 2 for q = 0..3
  uint8_t bottom[4];    // 1: the bottom macroblock of the left pair
};
extern const AvciLeftNeighbourRow kAvciLeftNeighbours[8];
