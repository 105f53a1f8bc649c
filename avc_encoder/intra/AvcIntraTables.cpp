/*
 * Builds the coding core's constant tables, most of them at compile time. The constexpr makers
 * return structs because a function cannot return an array, and the exported references bind to
 * the arrays inside them, so users index plain arrays without a copy. The rounding offsets start
 * as small digits F, taken from strings or a formula, and are shifted up according to their q6
 * row.
 */
#include "avc_encoder/intra/AvcIntraTables.h"

namespace {

struct Qp6Tables {
  uint8_t div[64], mod[64];
};
constexpr Qp6Tables MakeQp6() {
  Qp6Tables t{};
  for (int i = 0; i < 64; ++i) t.div[i] = uint8_t(i / 6), t.mod[i] = uint8_t(i % 6);
  return t;
}
constexpr Qp6Tables kQp6 = MakeQp6();

// F per q6 row of the interlaced luma offsets, cell u holding v = 0..7.
constexpr const char* kLumaInterlacedF[11] = {
    "7777777777777777777777777777776677776666776666666666666666666666",
    "7777777777777777777777667777666677666666666666666666666666666665",
    "7777777777777776777766667766666666666666666666666666666666666555",
    "7777777777777666776666666666666666666666666666666666666566655555",
    "7777777677766666666666666666666666666666666666666666655565555555",
    "7777766676666666666666666666666666666666666666556665555555555555",
    "7776666666666666666666666666666666666655666655556555555555555555",
    "7666666666666666666666666666665566665555665555555555555555555554",
    "7666666666666666666666556666555566555555555555555555555555555444",
    "7666666666666665666655556655555555555555555555555555555455544444",
    "7666666666666555665555555555555555555555555555555555544454444444",
};
// F per q6 row of the chroma offsets for d = u + v = 0..6.
constexpr const char* kChromaF[10] = {
    "7777666", "7776666", "7776665", "7766665", "7766655",
    "7666655", "7666555", "7665555", "7655554", "7655544",
};

// Progressive luma: F = 7 - [d >= max(1, 8 - q6)] - [d >= 15 - q6] - [d >= 21 - q6].
constexpr int LumaProgressiveF(int q6, int d) {
  // Row 0 gives 7 up to d = 7 and 6 from d = 8 to 14. Row 10 has the thresholds 1, 5 and 11, so d
  // = 0, 4, 10 and 14 give 7, 6, 5 and 4.
  return 7 - (d >= (8 - q6 > 1 ? 8 - q6 : 1)) - (d >= 15 - q6) - (d >= 21 - q6);
}

struct LumaOffsets {
  uint32_t v[11][64];
};
constexpr LumaOffsets MakeLuma(bool interlaced) {
  LumaOffsets t{};
  for (int q6 = 0; q6 < 11; ++q6)
    for (int u = 0; u < 8; ++u)
      for (int v = 0; v < 8; ++v) {
        const int F = interlaced ? kLumaInterlacedF[q6][8 * u + v] - '0' : LumaProgressiveF(q6, u + v);
        // F = 7 in row 0 becomes 7 << 12 = 28672, which is 7/16 of 65536; row 10 shifts by 22 and
        // still fits 32 bits.
        t.v[q6][8 * u + v] = uint32_t(F) << (12 + q6);
      }
  return t;
}

struct ChromaOffsets {
  uint32_t v[10][16];
};
constexpr ChromaOffsets MakeChroma() {
  ChromaOffsets t{};
  for (int q6 = 0; q6 < 10; ++q6)
    for (int u = 0; u < 4; ++u)
      for (int v = 0; v < 4; ++v) t.v[q6][4 * u + v] = uint32_t(kChromaF[q6][u + v] - '0') << (11 + q6);
  return t;
}

constexpr LumaOffsets kLumaP = MakeLuma(false), kLumaI = MakeLuma(true);
constexpr ChromaOffsets kChroma = MakeChroma();

}  // namespace

const uint8_t (&kAvciQpDiv6)[64] = kQp6.div;
const uint8_t (&kAvciQpMod6)[64] = kQp6.mod;

const uint8_t QP_SCALE_CR[56] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18,
                                 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 29, 30, 31, 32, 32, 33, 34, 34,
                                 35, 35, 36, 36, 37, 37, 37, 38, 38, 38, 39, 39, 39, 39, 39, 39, 39, 39};

const uint32_t (&Y_LevelOffset_p)[11][64] = kLumaP.v;
const uint32_t (&Y_LevelOffset_i)[11][64] = kLumaI.v;
const uint32_t (&C_LevelOffset_p)[10][16] = kChroma.v;
// Both scan kinds share one chroma table, so a change to kChromaF affects progressive and
// interlaced pictures alike.
const uint32_t (&C_LevelOffset_i)[10][16] = kChroma.v;

// pass1_decide_mb divides the weighted sum by 256, so 128 counts a coefficient half. Row 5 ends in
// 113 where column 5 ends in 112, so the table is not symmetric and the coefficient order matters.
const uint8_t weight_cost_coeff[64] = {
    255, 226, 214, 194, 185, 170, 157, 128, 226, 214, 214, 194, 185, 170, 157, 128,
    214, 214, 194, 185, 185, 170, 157, 128, 194, 194, 185, 185, 177, 170, 157, 120,
    185, 185, 185, 177, 170, 163, 157, 120, 170, 170, 170, 170, 163, 157, 120, 113,
    157, 157, 157, 157, 157, 120, 113, 106, 128, 128, 128, 120, 120, 112, 106, 97,
};

const AvciLeftNeighbourRow kAvciLeftNeighbours[8] = {
    {{0, 1, 2, 3}, {1, 1, 1, 1}}, {{0, 2, 0, 2}, {0, 0, 1, 1}}, {{0, 1, 2, 3}, {0, 0, 0, 0}},
    {{0, 2, 0, 2}, {0, 0, 1, 1}}, {{2, 2, 3, 3}, {0, 0, 0, 0}}, {{0, 1, 2, 3}, {1, 1, 1, 1}},
    {{0, 0, 1, 1}, {0, 0, 0, 0}}, {{0, 1, 2, 3}, {0, 0, 0, 0}},
};
