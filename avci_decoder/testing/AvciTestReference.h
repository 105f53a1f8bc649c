// Test-side references written from the standard's clauses, independent of the
// decoder: the inverse transforms (8.5.10 to 8.5.13), the scaling of
// coefficients (8.5.9, 8.5.12.1) and intra prediction (8.3) over neighbour
// samples with the availability the clauses mark.
#pragma once

#include <cstdint>
#include <vector>

namespace avci::testing {

// Residuals r[row][col] from coefficients c[row][col] (c_ij: row i, column j).
void RefInverseTransform4x4(const int32_t c[4][4], int32_t r[4][4]);
void RefInverseTransform8x8(const int32_t c[8][8], int32_t r[8][8]);
// f = H c H for the Intra16x16 DC levels (c[blockRow][blockCol]).
void RefLumaDcTransform(const int32_t c[4][4], int32_t f[4][4]);
// 4:2:0: c 2x2; 4:2:2: c 4 rows x 2 columns.
void RefChromaDcTransform(const int32_t* c, int rows, int32_t* f);

// Neighbour samples of an N x N block: top[x + 1] = p[x, -1] for x = -1 to
// 2N - 1 (top[0] the corner), left[y + 1] = p[-1, y] for y = -1 to N - 1, each
// with its availability.
struct RefNeighbours {
  int top[33] = {};
  bool topAvail[33] = {};
  int left[17] = {};
  bool leftAvail[17] = {};
};

// The prediction of clauses 8.3.1.2 (N 4), 8.3.2.2 (N 8, with the reference
// filter of 8.3.2.2.1) and 8.3.3 (N 16) into out[y * N + x]. Answers false
// when the mode needs a sample that is not available.
bool RefPredictLuma(int n, int mode, RefNeighbours nb, int bitDepth, int* out);
// Clause 8.3.4 for one chroma component of a macroblock of 8 x heightC samples.
bool RefPredictChroma(int mode, const RefNeighbours& nb, int heightC, int bitDepth, int* out);

// normAdjust of 8.5.9 by QP % 6 and position (row i, column j).
int RefNormAdjust4x4(int m, int i, int j);
int RefNormAdjust8x8(int m, int i, int j);

// Zig-zag and field scans: scan position k to (column, row).
void RefScan4x4(bool field, int k, int& col, int& row);
void RefScan8x8(bool field, int k, int& col, int& row);

// A picture's macroblocks as the neighbour processes see them: addresses in
// decoding order (MBAFF: 2 x pair + bottom), each one's slice and field flag.
struct RefPictureLayout {
  int widthMbs = 0;
  bool mbaff = false;
  std::vector<int> slice;      // -1: not decoded yet
  std::vector<uint8_t> field;  // mb_field_decoding_flag
};

struct RefLocation {
  int addr = -1;  // -1: not available
  int xW = 0, yW = 0;
};

// The macroblock and location of the neighbouring location (xN, yN) of
// macroblock curr (clauses 6.4.12.1 and 6.4.12.2).
RefLocation RefLocateNeighbour(const RefPictureLayout& layout, int curr, int xN, int yN, int maxW, int maxH);
// Where sample (x, y) of macroblock addr (mbW x mbH samples) lies in the picture.
void RefSamplePosition(const RefPictureLayout& layout, int addr, int x, int y, int mbW, int mbH, int& px,
                       int& py);

}  // namespace avci::testing
