// The sample and coefficient layouts that the AVC-Intra intra kernels read and
// write. Every layout is 16-byte aligned because the vector members load it
// with 128-bit loads.
#pragma once

#include <cstdint>

// Filtered Intra_8x8 reference samples S[-1..25] in one run: element 7 + k
// holds S[k]. S[0..7] is the left column from its lowest sample up, S[8] the
// top-left corner, S[9..24] the top and top-right rows, S[-1] = S[0] and
// S[25] = S[24] are end replicas. Elements 0..5 and 33..39 are never read for
// a result. 8-bit values in pass 1, 10-bit values in pass 2.
struct alignas(16) avciSampleEdge {
  uint16_t e[40];
  uint16_t S(int k) const { return e[7 + k]; }
};

// The 6-bit reference samples of one 8x8 block and their derived sequences:
// bytes 0..7 S[0..7], 8..15 S[9..16], 16 D[-1], 17..41 D[0..24], 48..73
// A[0..25]; every other byte is unused but readable.
struct alignas(16) avciEdge6Record {
  uint8_t b[80];
};
constexpr int kAvciEdge6S = 0;
constexpr int kAvciEdge6Top = 8;
constexpr int kAvciEdge6D = 17;  // D[k] at byte 17 + k
constexpr int kAvciEdge6A = 48;  // A[j] at byte 48 + j

// Walsh-Hadamard coefficients of one 8x8 block of 6-bit samples: element
// 8 u + v holds horizontal sequency u, vertical sequency v; no normalisation.
struct alignas(16) avciLumaWalshBlock {
  int16_t c[64];
};

// Unfiltered chroma neighbours of one component, 8-bit: index -1 the top-left
// sample, 0..7 the top row, 8 .. 8 + h - 1 the left column (h = 8 or 16). Index
// i lives at byte 8 + i, so that indices -8 and 8 start 16-byte units.
struct alignas(16) avciChromaEdge {
  uint8_t b[32];
  uint8_t& at(int i) { return b[8 + i]; }
  uint8_t at(int i) const { return b[8 + i]; }
};

// The same layout with 16-bit samples (pass 2, reconstructed 10-bit values).
struct alignas(16) avciChromaEdge16 {
  uint16_t b[32];
  uint16_t& at(int i) { return b[8 + i]; }
  uint16_t at(int i) const { return b[8 + i]; }
};

// Halved 4x4 Walsh-Hadamard coefficients of both chroma components: group
// 4 r + k of a component holds in element 4 bx + j the coefficient of vertical
// sequency k and horizontal sequency j of block (bx, r); Cb first, Cr from
// group 8 (4:2:0) or 16 (4:2:2).
struct alignas(16) avciChromaWalshBlocks {
  int16_t c[32 * 8];
};

// Luma and chroma intra mode indices of the kernel tables. Luma 0..8 are
// Intra8x8PredMode, 9..11 the DC variants; chroma 0..3 are
// intra_chroma_pred_mode, 4..6 the DC variants.
enum : int {
  kAvciLumaV = 0,
  kAvciLumaH = 1,
  kAvciLumaDc = 2,
  kAvciLumaDdl = 3,
  kAvciLumaDdr = 4,
  kAvciLumaVr = 5,
  kAvciLumaHd = 6,
  kAvciLumaVl = 7,
  kAvciLumaHu = 8,
  kAvciLumaDcTop = 9,
  kAvciLumaDcLeft = 10,
  kAvciLumaDcFixed = 11,
  kAvciLumaModes = 12,
};
enum : int {
  kAvciChromaDc = 0,
  kAvciChromaH = 1,
  kAvciChromaV = 2,
  kAvciChromaPlane = 3,
  kAvciChromaDcTop = 4,
  kAvciChromaDcLeft = 5,
  kAvciChromaDcFixed = 6,
  kAvciChromaModes = 7,
};
