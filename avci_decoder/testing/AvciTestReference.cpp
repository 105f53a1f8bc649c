/*
 * Works out, in plain integer arithmetic, the values AVC intra decoding is measured against:
 * inverse transforms, scaling factors, scan positions, neighbour derivation and intra prediction.
 * The functions share no state and can be called in any order. A caller typically resolves which
 * macroblock holds a neighbouring location, finds the sample's place in the picture, fills a
 * RefNeighbours with samples and flags, and passes it to a prediction function. Adding the
 * transform's residual and clipping the sum is left to the caller. Prediction answers false before
 * it writes any output when the mode lacks samples, so it doubles as a validity test.
 */
#include "avci_decoder/testing/AvciTestReference.h"

#include <algorithm>

namespace avci::testing {

// Rows go before columns, and the order matters: the halvings by >> 1 drop bits, so swapping the
// passes can change the result. A lone c[0][0] = 64 gives 64 along f[0], then 64 all over h, and
// (64 + 32) >> 6 = 1 for each residual. Negative values rely on an arithmetic right shift.
void RefInverseTransform4x4(const int32_t c[4][4], int32_t r[4][4]) {
  int32_t f[4][4], h[4][4];
  for (int i = 0; i < 4; ++i) {  // each row: e and f of 8-338 to 8-345
    const int32_t e0 = c[i][0] + c[i][2], e1 = c[i][0] - c[i][2];
    const int32_t e2 = (c[i][1] >> 1) - c[i][3], e3 = c[i][1] + (c[i][3] >> 1);
    f[i][0] = e0 + e3;
    f[i][1] = e1 + e2;
    f[i][2] = e1 - e2;
    f[i][3] = e0 - e3;
  }
  for (int j = 0; j < 4; ++j) {  // each column: g and h
    const int32_t g0 = f[0][j] + f[2][j], g1 = f[0][j] - f[2][j];
    const int32_t g2 = (f[1][j] >> 1) - f[3][j], g3 = f[1][j] + (f[3][j] >> 1);
    h[0][j] = g0 + g3;
    h[1][j] = g1 + g2;
    h[2][j] = g1 - g2;
    h[3][j] = g0 - g3;
  }
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) r[i][j] = (h[i][j] + 32) >> 6;
}

namespace {

// One 8-point pass of 8.5.13.2 (equations 8-350 to 8-373).
void Pass8(const int32_t d[8], int32_t out[8]) {
  // Even inputs feed the even entries of e and odd inputs the odd ones. The outputs pair up:
  // out[k] and out[7 - k] are the sum and the difference of the same two values. With d[0] = 64
  // alone, the even entries of f are 64, the odd ones 0, and all eight outputs are 64.
  int32_t e[8], f[8];
  e[0] = d[0] + d[4];
  e[1] = -d[3] + d[5] - d[7] - (d[7] >> 1);
  e[2] = d[0] - d[4];
  e[3] = d[1] + d[7] - d[3] - (d[3] >> 1);
  e[4] = (d[2] >> 1) - d[6];
  e[5] = -d[1] + d[7] + d[5] + (d[5] >> 1);
  e[6] = d[2] + (d[6] >> 1);
  e[7] = d[3] + d[5] + d[1] + (d[1] >> 1);
  f[0] = e[0] + e[6];
  f[1] = e[1] + (e[7] >> 2);
  f[2] = e[2] + e[4];
  f[3] = e[3] + (e[5] >> 2);
  f[4] = e[2] - e[4];
  f[5] = (e[3] >> 2) - e[5];
  f[6] = e[0] - e[6];
  f[7] = e[7] - (e[1] >> 2);
  out[0] = f[0] + f[7];
  out[1] = f[2] + f[5];
  out[2] = f[4] + f[3];
  out[3] = f[6] + f[1];
  out[4] = f[6] - f[1];
  out[5] = f[4] - f[3];
  out[6] = f[2] - f[5];
  out[7] = f[0] - f[7];
}

}  // namespace

// Columns pass through the buffers col and m so that Pass8 serves both directions unchanged.
// Rounding happens once, after the second pass.
void RefInverseTransform8x8(const int32_t c[8][8], int32_t r[8][8]) {
  int32_t g[8][8];
  for (int i = 0; i < 8; ++i) Pass8(c[i], g[i]);
  for (int j = 0; j < 8; ++j) {
    int32_t col[8], m[8];
    for (int i = 0; i < 8; ++i) col[i] = g[i][j];
    Pass8(col, m);
    for (int i = 0; i < 8; ++i) r[i][j] = (m[i] + 32) >> 6;
  }
}

// Forms the full double product instead of a butterfly; H is symmetric and so is its own
// transpose. Nothing is scaled or rounded here, and the 64-bit sum is narrowed without a check. c
// and f must be different arrays, because f is written while c is still being read.
void RefLumaDcTransform(const int32_t c[4][4], int32_t f[4][4]) {
  static const int H[4][4] = {{1, 1, 1, 1}, {1, 1, -1, -1}, {1, -1, -1, 1}, {1, -1, 1, -1}};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      int64_t s = 0;
      for (int k = 0; k < 4; ++k)
        for (int l = 0; l < 4; ++l) s += int64_t(H[i][k]) * c[k][l] * H[l][j];
      f[i][j] = int32_t(s);
    }
}

// Both arrays are two entries wide in raster order, so entry (k, l) sits at 2 * k + l. rows must
// be 2 or 4, since any value other than 4 selects the two-row matrix H2. The arrays must not
// overlap.
void RefChromaDcTransform(const int32_t* c, int rows, int32_t* f) {
  static const int H4[4][4] = {{1, 1, 1, 1}, {1, 1, -1, -1}, {1, -1, -1, 1}, {1, -1, 1, -1}};
  static const int H2[2][2] = {{1, 1}, {1, -1}};
  for (int i = 0; i < rows; ++i)
    for (int j = 0; j < 2; ++j) {
      int64_t s = 0;
      for (int k = 0; k < rows; ++k)
        for (int l = 0; l < 2; ++l) s += int64_t(rows == 4 ? H4[i][k] : H2[i][k]) * c[2 * k + l] * H2[l][j];
      f[2 * i + j] = int32_t(s);
    }
}

// m must lie in 0 to 5. The factor depends on whether the indices are both even, both odd or
// mixed: m = 0 gives 10 at (0, 2), 16 at (1, 3) and 13 at (0, 1).
int RefNormAdjust4x4(int m, int i, int j) {
  static const int v[6][3] = {{10, 16, 13}, {11, 18, 14}, {13, 20, 16},
                              {14, 23, 18}, {16, 25, 20}, {18, 29, 23}};
  if (i % 2 == 0 && j % 2 == 0) return v[m][0];
  if (i % 2 == 1 && j % 2 == 1) return v[m][1];
  return v[m][2];
}

// The final return takes what the tests leave over. For m = 0, (4, 0) gives 20, (3, 5) gives 18,
// (2, 6) gives 32, (0, 1) gives 19, (0, 2) gives 25 and (1, 2) falls through to 24.
int RefNormAdjust8x8(int m, int i, int j) {
  static const int v[6][6] = {{20, 18, 32, 19, 25, 24}, {22, 19, 35, 21, 28, 26}, {26, 23, 42, 24, 33, 31},
                              {28, 25, 45, 26, 35, 33}, {32, 28, 51, 30, 40, 38}, {36, 32, 58, 34, 46, 43}};
  if (i % 4 == 0 && j % 4 == 0) return v[m][0];
  if (i % 2 == 1 && j % 2 == 1) return v[m][1];
  if (i % 4 == 2 && j % 4 == 2) return v[m][2];
  if ((i % 4 == 0 && j % 2 == 1) || (i % 2 == 1 && j % 4 == 0)) return v[m][3];
  if ((i % 4 == 0 && j % 4 == 2) || (i % 4 == 2 && j % 4 == 0)) return v[m][4];
  return v[m][5];
}

// Entries are {col, row}, the reverse of the c[row][col] order the transforms take. Position 1 is
// column 1, row 0 in the zig-zag but column 0, row 1 in the field scan. k must be 0 to 15.
void RefScan4x4(bool field, int k, int& col, int& row) {
  // Table 8-13 (the zig-zag as its anti-diagonals; the field scan as listed).
  static const int zz[16][2] = {{0, 0}, {1, 0}, {0, 1}, {0, 2}, {1, 1}, {2, 0}, {3, 0}, {2, 1},
                                {1, 2}, {0, 3}, {1, 3}, {2, 2}, {3, 1}, {3, 2}, {2, 3}, {3, 3}};
  static const int fs[16][2] = {{0, 0}, {0, 1}, {1, 0}, {0, 2}, {0, 3}, {1, 1}, {1, 2}, {1, 3},
                                {2, 0}, {2, 1}, {2, 2}, {2, 3}, {3, 0}, {3, 1}, {3, 2}, {3, 3}};
  col = field ? fs[k][0] : zz[k][0];
  row = field ? fs[k][1] : zz[k][1];
}

// The field scan is looked up and the zig-zag is generated. k must be 0 to 63; beyond that the
// zig-zag walk would end without setting col and row.
void RefScan8x8(bool field, int k, int& col, int& row) {
  static const int fs[64][2] = {
      {0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}, {0, 3}, {0, 4}, {1, 2}, {2, 0}, {1, 3}, {0, 5}, {0, 6}, {0, 7},
      {1, 4}, {2, 1}, {3, 0}, {2, 2}, {1, 5}, {1, 6}, {1, 7}, {2, 3}, {3, 1}, {4, 0}, {3, 2}, {2, 4}, {2, 5},
      {2, 6}, {2, 7}, {3, 3}, {4, 1}, {5, 0}, {4, 2}, {3, 4}, {3, 5}, {3, 6}, {3, 7}, {4, 3}, {5, 1}, {6, 0},
      {5, 2}, {4, 4}, {4, 5}, {4, 6}, {4, 7}, {5, 3}, {6, 1}, {6, 2}, {5, 4}, {5, 5}, {5, 6}, {5, 7}, {6, 3},
      {7, 0}, {7, 1}, {6, 4}, {6, 5}, {6, 6}, {6, 7}, {7, 2}, {7, 3}, {7, 4}, {7, 5}, {7, 6}, {7, 7}};
  if (field) {
    col = fs[k][0];
    row = fs[k][1];
    return;
  }
  // Zig-zag: walk the anti-diagonals, up-right on even ones.
  int n = 0;
  for (int d = 0; d < 15; ++d)
    for (int t = 0; t <= d; ++t) {
      const int c = (d % 2 == 1) ? d - t : t, r = d - c;
      // From diagonal 8 on, some positions lie outside the block. They are skipped before n counts
      // them, so n numbers real coefficients.
      if (c > 7 || r > 7) continue;
      if (n++ == k) {
        col = c;
        row = r;
        return;
      }
    }
}

// Table 6-4 (MBAFF frames) and clause 6.4.12.1 (other pictures), with the
// availability of 6.4.8: the neighbour lies in the same slice and was decoded
// before.
RefLocation RefLocateNeighbour(const RefPictureLayout& layout, int curr, int xN, int yN, int maxW, int maxH) {
  const int w = layout.widthMbs;
  // An address is available if it is not after curr and carries curr's slice number, so
  // layout.slice must hold curr's own entry before the call. The a >= 0 test also absorbs the
  // negative addresses that curr - w gives in the first row.
  auto Available = [&](int a) {
    return a >= 0 && a <= curr && layout.slice[size_t(a)] == layout.slice[size_t(curr)];
  };
  RefLocation l;
  // Without MBAFF there is one neighbour per direction. The column tests keep curr - 1 and curr -
  // w + 1 from wrapping to the opposite picture edge. Locations below the macroblock, or to its
  // right at yN >= 0, leave n at -1.
  if (!layout.mbaff) {
    const int x = curr % w;
    int n = -1;
    if (xN < 0 && yN < 0) {
      n = x > 0 ? curr - w - 1 : -1;
    } else if (xN < 0 && yN < maxH) {
      n = x > 0 ? curr - 1 : -1;
    } else if (xN < maxW && yN < 0) {
      n = curr - w;
    } else if (xN < maxW && yN < maxH) {
      n = curr;
    } else if (yN < 0) {
      n = x < w - 1 ? curr - w + 1 : -1;
    }
    if (!Available(n)) return l;
    l.addr = n;
    // Converts to the neighbour's own coordinates: with maxW 16, xN = -1 becomes 15 and xN = 16
    // becomes 0.
    l.xW = (xN + maxW) % maxW;
    l.yW = (yN + maxH) % maxH;
    return l;
  }
  const int pair = curr / 2, x = pair % w;
  const bool top = curr % 2 == 0, frame = !layout.field[size_t(curr)];
  // These are the top macroblocks of the left, upper, upper-right and upper-left pairs. With w = 4
  // and curr = 13 the pair is 6 in column 2, so A = 10, B = 4, C = 6 and D = 2. Testing the top
  // address is enough when a pair lies within one slice.
  const int A = x > 0 ? 2 * (pair - 1) : -1, B = 2 * (pair - w), C = x < w - 1 ? 2 * (pair - w + 1) : -1;
  const int D = x > 0 ? 2 * (pair - w - 1) : -1;
  auto avail = [&](int a) { return a >= 0 && Available(a); };
  auto isFrame = [&](int a) { return !layout.field[size_t(a)]; };
  int n = -1, yM = yN;
  if (xN >= 0 && xN < maxW && yN >= 0 && yN < maxH) {
    n = curr;
  } else if (xN < 0 && yN < 0) {
    if (frame && top) {
      // Row -1 is the last line of the pair above. That is the last row of its bottom macroblock
      // whether the pair is frame or field coded, so the field flag needs no test.
      if (avail(D)) n = D + 1;
    } else if (frame) {
      if (avail(A)) {
        n = A;
        if (!isFrame(A)) yM = (yN + maxH) >> 1;
      }
    } else if (top) {
      if (avail(D)) {
        if (isFrame(D)) {
          n = D + 1;
          // A top-field macroblock wants the last line of its own parity: 2 * -1 = -2 maps to row
          // 14 of the lower frame macroblock when maxH is 16.
          yM = 2 * yN;
        } else {
          n = D;
        }
      }
    } else if (avail(D)) {
      n = D + 1;
    }
  } else if (xN < 0 && yN < maxH) {
    if (avail(A)) {
      const bool aFrame = isFrame(A);
      if (frame && top) {
        if (aFrame) {
          n = A;
        } else {
          n = A + (yN % 2);
          yM = yN >> 1;
        }
      } else if (frame) {
        if (aFrame) {
          n = A + 1;
        } else {
          n = A + (yN % 2);
          yM = (yN + maxH) >> 1;
        }
      } else if (top) {
        if (aFrame) {
          n = yN < maxH / 2 ? A : A + 1;
          yM = yN < maxH / 2 ? yN << 1 : (yN << 1) - maxH;
        } else {
          n = A;
        }
      } else {
        if (aFrame) {
          n = yN < maxH / 2 ? A : A + 1;
          yM = yN < maxH / 2 ? (yN << 1) + 1 : (yN << 1) + 1 - maxH;
        } else {
          n = A + 1;
        }
      }
    }
  } else if (xN < maxW && yN < 0) {
    if (frame && top) {
      if (avail(B)) n = B + 1;
    } else if (frame) {
      // The macroblock above is the top one of the same pair, so no availability test is made.
      n = curr - 1;
    } else if (top) {
      if (avail(B)) {
        if (isFrame(B)) {
          n = B + 1;
          yM = 2 * yN;
        } else {
          n = B;
        }
      }
    } else if (avail(B)) {
      n = B + 1;
    }
  } else if (yN < 0) {
    if (frame && top) {
      if (avail(C)) n = C + 1;
    } else if (frame) {
      // The location falls in the pair to the right, which is decoded later.
      n = -1;
    } else if (top) {
      if (avail(C)) {
        if (isFrame(C)) {
          n = C + 1;
          yM = 2 * yN;
        } else {
          n = C;
        }
      }
    } else if (avail(C)) {
      n = C + 1;
    }
  }
  if (n < 0) return l;
  l.addr = n;
  l.xW = (xN + maxW) % maxW;
  l.yW = (yM + maxH) % maxH;
  return l;
}

void RefSamplePosition(const RefPictureLayout& layout, int addr, int x, int y, int mbW, int mbH, int& px,
                       int& py) {
  const int w = layout.widthMbs;
  if (!layout.mbaff) {
    px = (addr % w) * mbW + x;
    py = (addr / w) * mbH + y;
    return;
  }
  // In a field macroblock bottom picks the parity and rows are two lines apart; in a frame
  // macroblock it moves down one macroblock height. With w = 4, mbH = 16, addr = 5 and y = 3, py
  // is 1 + 6 = 7 for field and 16 + 3 = 19 for frame.
  const int pair = addr / 2, bottom = addr % 2;
  px = (pair % w) * mbW + x;
  py = layout.field[size_t(addr)] ? (pair / w) * 2 * mbH + bottom + 2 * y
                                  : (pair / w) * 2 * mbH + bottom * mbH + y;
}

namespace {

// Gives access by the standard's coordinates, where -1 is the corner. It holds a reference, so the
// set must outlive it. Corner availability is read through hasT(-1), but L(-1) reads left[0], so
// callers have to store the corner in both arrays.
struct P {
  const RefNeighbours& nb;
  int T(int x) const { return nb.top[x + 1]; }
  int L(int y) const { return nb.left[y + 1]; }
  bool hasT(int x) const { return nb.topAvail[x + 1]; }
  bool hasL(int y) const { return nb.leftAvail[y + 1]; }
};

bool AllTop(const P& p, int from, int to) {
  for (int x = from; x <= to; ++x)
    if (!p.hasT(x)) return false;
  return true;
}
bool AllLeft(const P& p, int from, int to) {
  for (int y = from; y <= to; ++y)
    if (!p.hasL(y)) return false;
  return true;
}

// Filtering of 8.3.2.2.1 into a new neighbour set.
RefNeighbours Filter8x8(const RefNeighbours& in) {
  // Each tap reads the unfiltered input through p and writes to the copy. Filtering in place would
  // feed smoothed samples into the next tap.
  RefNeighbours out = in;
  const P p{in};
  // All sixteen samples are needed, so a missing top-right has to be filled in by the caller
  // first. Where a neighbour is lacking on one side, the end sample is weighted three times.
  if (AllTop(p, 0, 15)) {
    out.top[1] = p.hasT(-1) ? (p.T(-1) + 2 * p.T(0) + p.T(1) + 2) >> 2 : (3 * p.T(0) + p.T(1) + 2) >> 2;
    for (int x = 1; x < 15; ++x) out.top[x + 1] = (p.T(x - 1) + 2 * p.T(x) + p.T(x + 1) + 2) >> 2;
    out.top[16] = (p.T(14) + 3 * p.T(15) + 2) >> 2;
  }
  if (p.hasT(-1)) {
    int v;
    // Corner 100 with 104 above and 96 on the left gives (104 + 200 + 96 + 2) >> 2 = 100. With one
    // side missing the corner gets weight 3, and with both missing it stays as it is.
    if (!p.hasT(0) || !p.hasL(0)) {
      if (p.hasT(0)) {
        v = (3 * p.T(-1) + p.T(0) + 2) >> 2;
      } else if (p.hasL(0)) {
        v = (3 * p.T(-1) + p.L(0) + 2) >> 2;
      } else {
        v = p.T(-1);
      }
    } else {
      v = (p.T(0) + 2 * p.T(-1) + p.L(0) + 2) >> 2;
    }
    out.top[0] = out.left[0] = v;
  }
  if (AllLeft(p, 0, 7)) {
    out.left[1] = p.hasT(-1) ? (p.T(-1) + 2 * p.L(0) + p.L(1) + 2) >> 2 : (3 * p.L(0) + p.L(1) + 2) >> 2;
    for (int y = 1; y < 7; ++y) out.left[y + 1] = (p.L(y - 1) + 2 * p.L(y) + p.L(y + 1) + 2) >> 2;
    out.left[8] = (p.L(6) + 3 * p.L(7) + 2) >> 2;
  }
  return out;
}

}  // namespace

// nb is a private copy, since substitution and filtering change it. DC succeeds with any neighbour
// set, and an unknown mode is refused.
bool RefPredictLuma(int n, int mode, RefNeighbours nb, int bitDepth, int* out) {
  if (n != 16) {
    // Substitution of a missing top-right (8.3.1.2, 8.3.2.2).
    if (!AllTop(P{nb}, n, 2 * n - 1) && nb.topAvail[n]) {
      // Index n is x = n - 1, the last sample straight above the block, which is repeated over the
      // missing half. If that one is missing too, nothing is filled in and the modes that need the
      // upper row fail below.
      for (int x = n; x < 2 * n; ++x) {
        nb.top[x + 1] = nb.top[n];
        nb.topAvail[x + 1] = true;
      }
    }
    if (n == 8) nb = Filter8x8(nb);
  }
  const P p{nb};
  const bool top = AllTop(p, 0, n - 1), left = AllLeft(p, 0, n - 1), corner = p.hasT(-1);
  const bool topRight = n == 16 || AllTop(p, n, 2 * n - 1);
  auto put = [&](int x, int y, int v) { out[y * n + x] = v; };
  const int maxValue = (1 << bitDepth) - 1;
  if (n == 16) {
    switch (mode) {
      case 0:
        if (!top) return false;
        for (int y = 0; y < 16; ++y)
          for (int x = 0; x < 16; ++x) put(x, y, p.T(x));
        return true;
      case 1:
        if (!left) return false;
        for (int y = 0; y < 16; ++y)
          for (int x = 0; x < 16; ++x) put(x, y, p.L(y));
        return true;
      case 2: {
        int s = 0, v;
        if (top && left) {
          for (int i = 0; i < 16; ++i) s += p.T(i) + p.L(i);
          v = (s + 16) >> 5;
        } else if (left) {
          for (int i = 0; i < 16; ++i) s += p.L(i);
          v = (s + 8) >> 4;
        } else if (top) {
          for (int i = 0; i < 16; ++i) s += p.T(i);
          v = (s + 8) >> 4;
        } else {
          v = 1 << (bitDepth - 1);
        }
        for (int i = 0; i < 256; ++i) out[i] = v;
        return true;
      }
      case 3: {
        if (!top || !left || !corner) return false;
        int H = 0, V = 0;
        // At x = 7 the index 6 - x is -1, so both gradients read the corner.
        for (int x = 0; x <= 7; ++x) H += (x + 1) * (p.T(8 + x) - p.T(6 - x));
        for (int y = 0; y <= 7; ++y) V += (y + 1) * (p.L(8 + y) - p.L(6 - y));
        const int a = 16 * (p.L(15) + p.T(15)), b = (5 * H + 32) >> 6, c = (5 * V + 32) >> 6;
        for (int y = 0; y < 16; ++y)
          for (int x = 0; x < 16; ++x)
            put(x, y, std::clamp((a + b * (x - 7) + c * (y - 7) + 16) >> 5, 0, maxValue));
        return true;
      }
    }
    return false;
  }
  const int N = n;
  switch (mode) {
    case 0:
      if (!top) return false;
      for (int y = 0; y < N; ++y)
        for (int x = 0; x < N; ++x) put(x, y, p.T(x));
      return true;
    case 1:
      if (!left) return false;
      for (int y = 0; y < N; ++y)
        for (int x = 0; x < N; ++x) put(x, y, p.L(y));
      return true;
    case 2: {
      int s = 0, v;
      // sh is log2(2 * N): N = 4 sums eight samples over two edges and rounds with (s + 4) >> 3,
      // while one edge uses (s + 2) >> 2.
      const int sh = N == 4 ? 3 : 4;
      if (top && left) {
        for (int i = 0; i < N; ++i) s += p.T(i) + p.L(i);
        v = (s + N) >> sh;
      } else if (left) {
        for (int i = 0; i < N; ++i) s += p.L(i);
        v = (s + N / 2) >> (sh - 1);
      } else if (top) {
        for (int i = 0; i < N; ++i) s += p.T(i);
        v = (s + N / 2) >> (sh - 1);
      } else {
        v = 1 << (bitDepth - 1);
      }
      for (int i = 0; i < N * N; ++i) out[i] = v;
      return true;
    }
    case 3:  // Diagonal_Down_Left
      if (!top || !topRight) return false;
      // The last sample would need T(2 * N), one past the row, so the final sample is weighted
      // three times.
      for (int y = 0; y < N; ++y)
        for (int x = 0; x < N; ++x)
          put(x, y,
              (x == N - 1 && y == N - 1) ? (p.T(2 * N - 2) + 3 * p.T(2 * N - 1) + 2) >> 2
                                         : (p.T(x + y) + 2 * p.T(x + y + 1) + p.T(x + y + 2) + 2) >> 2);
      return true;
    case 4:  // Diagonal_Down_Right
      if (!top || !left || !corner) return false;
      for (int y = 0; y < N; ++y)
        for (int x = 0; x < N; ++x) {
          if (x > y) {
            put(x, y, (p.T(x - y - 2) + 2 * p.T(x - y - 1) + p.T(x - y) + 2) >> 2);
          } else if (x < y) {
            put(x, y, (p.L(y - x - 2) + 2 * p.L(y - x - 1) + p.L(y - x) + 2) >> 2);
          } else {
            put(x, y, (p.T(0) + 2 * p.T(-1) + p.L(0) + 2) >> 2);
          }
        }
      return true;
    case 5:  // Vertical_Right
      if (!top || !left || !corner) return false;
      for (int y = 0; y < N; ++y)
        for (int x = 0; x < N; ++x) {
          // z selects the source: from 0 up the upper row, with two taps when even and three when
          // odd; -1 the corner; anything lower the left column.
          const int z = 2 * x - y;
          if (z >= 0 && z % 2 == 0) {
            put(x, y, (p.T(x - (y >> 1) - 1) + p.T(x - (y >> 1)) + 1) >> 1);
          } else if (z >= 0) {
            put(x, y, (p.T(x - (y >> 1) - 2) + 2 * p.T(x - (y >> 1) - 1) + p.T(x - (y >> 1)) + 2) >> 2);
          } else if (z == -1) {
            put(x, y, (p.L(0) + 2 * p.L(-1) + p.T(0) + 2) >> 2);
          } else if (N == 4) {
            // In a 4 x 4 block z drops below -1 in column 0 alone, so this is the general form
            // below with x = 0.
            put(x, y, (p.L(y - 1) + 2 * p.L(y - 2) + p.L(y - 3) + 2) >> 2);
          } else {
            put(x, y, (p.L(y - 2 * x - 1) + 2 * p.L(y - 2 * x - 2) + p.L(y - 2 * x - 3) + 2) >> 2);
          }
        }
      return true;
    case 6:  // Horizontal_Down
      if (!top || !left || !corner) return false;
      for (int y = 0; y < N; ++y)
        for (int x = 0; x < N; ++x) {
          const int z = 2 * y - x;
          if (z >= 0 && z % 2 == 0) {
            put(x, y, (p.L(y - (x >> 1) - 1) + p.L(y - (x >> 1)) + 1) >> 1);
          } else if (z >= 0) {
            put(x, y, (p.L(y - (x >> 1) - 2) + 2 * p.L(y - (x >> 1) - 1) + p.L(y - (x >> 1)) + 2) >> 2);
          } else if (z == -1) {
            put(x, y, (p.L(0) + 2 * p.L(-1) + p.T(0) + 2) >> 2);
          } else if (N == 4) {
            put(x, y, (p.T(x - 1) + 2 * p.T(x - 2) + p.T(x - 3) + 2) >> 2);
          } else {
            put(x, y, (p.T(x - 2 * y - 1) + 2 * p.T(x - 2 * y - 2) + p.T(x - 2 * y - 3) + 2) >> 2);
          }
        }
      return true;
    case 7:  // Vertical_Left
      if (!top || !topRight) return false;
      for (int y = 0; y < N; ++y)
        for (int x = 0; x < N; ++x) {
          // The start moves one sample to the right every second row. For N = 8 the furthest read
          // is T(7 + 3 + 2) = T(12), which is why the upper-right half is required.
          const int i = x + (y >> 1);
          put(x, y,
              y % 2 == 0 ? (p.T(i) + p.T(i + 1) + 1) >> 1 : (p.T(i) + 2 * p.T(i + 1) + p.T(i + 2) + 2) >> 2);
        }
      return true;
    case 8: {  // Horizontal_Up
      if (!left) return false;
      // last is 2 * N - 3. There the filter runs out of left samples, so the lowest one gets
      // weight 3, and past it that sample is simply repeated.
      const int last = N == 4 ? 5 : 13;
      for (int y = 0; y < N; ++y)
        for (int x = 0; x < N; ++x) {
          const int z = x + 2 * y, i = y + (x >> 1);
          if (z > last) {
            put(x, y, p.L(N - 1));
          } else if (z == last) {
            put(x, y, (p.L(N - 2) + 3 * p.L(N - 1) + 2) >> 2);
          } else if (z % 2 == 0) {
            put(x, y, (p.L(i) + p.L(i + 1) + 1) >> 1);
          } else {
            put(x, y, (p.L(i) + 2 * p.L(i + 1) + p.L(i + 2) + 2) >> 2);
          }
        }
      return true;
    }
  }
  return false;
}

bool RefPredictChroma(int mode, const RefNeighbours& nb, int heightC, int bitDepth, int* out) {
  const P p{nb};
  const bool top = AllTop(p, 0, 7), left = AllLeft(p, 0, heightC - 1), corner = p.hasT(-1);
  const int maxValue = (1 << bitDepth) - 1;
  auto put = [&](int x, int y, int v) { out[y * 8 + x] = v; };
  switch (mode) {
    case 0:  // DC, per 4x4 chroma block (8.3.4.1 to 8.3.4.3)
      for (int yO = 0; yO < heightC; yO += 4)
        for (int xO = 0; xO < 8; xO += 4) {
          int st = 0, sl = 0;
          for (int i = 0; i < 4; ++i) {
            st += p.T(xO + i);
            sl += p.L(yO + i);
          }
          int v = 1 << (bitDepth - 1);
          // The first block and those away from both edges average both sides. The right block of
          // the first row prefers the samples above, and the lower blocks on the left prefer the
          // left column; each falls back to the other edge, then to mid grey. The sums were taken
          // before availability is looked at, so a branch may use just those whose edge is
          // complete.
          if ((xO == 0 && yO == 0) || (xO > 0 && yO > 0)) {
            if (top && left) {
              v = (st + sl + 4) >> 3;
            } else if (left) {
              v = (sl + 2) >> 2;
            } else if (top) {
              v = (st + 2) >> 2;
            }
          } else if (xO > 0 && yO == 0) {
            if (top) {
              v = (st + 2) >> 2;
            } else if (left) {
              v = (sl + 2) >> 2;
            }
          } else {
            if (left) {
              v = (sl + 2) >> 2;
            } else if (top) {
              v = (st + 2) >> 2;
            }
          }
          for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) put(xO + x, yO + y, v);
        }
      return true;
    // Chroma numbers its modes differently from luma: 0 is DC, 1 copies the left column and 2 the
    // upper row.
    case 1:
      if (!left) return false;
      for (int y = 0; y < heightC; ++y)
        for (int x = 0; x < 8; ++x) put(x, y, p.L(y));
      return true;
    case 2:
      if (!top) return false;
      for (int y = 0; y < heightC; ++y)
        for (int x = 0; x < 8; ++x) put(x, y, p.T(x));
      return true;
    case 3: {
      if (!top || !left || !corner) return false;
      // A 16-row block has eight vertical gradient terms instead of four, a slope factor of 5
      // instead of 34, and its centre at row 7 instead of 3.
      const int yCF = heightC == 16 ? 4 : 0;
      int H = 0, V = 0;
      for (int x = 0; x <= 3; ++x) H += (x + 1) * (p.T(4 + x) - p.T(2 - x));
      for (int y = 0; y <= 3 + yCF; ++y) V += (y + 1) * (p.L(4 + yCF + y) - p.L(2 + yCF - y));
      const int a = 16 * (p.L(heightC - 1) + p.T(7));
      const int b = (34 * H + 32) >> 6;
      const int c = ((heightC == 16 ? 5 : 34) * V + 32) >> 6;
      for (int y = 0; y < heightC; ++y)
        for (int x = 0; x < 8; ++x)
          put(x, y, std::clamp((a + b * (x - 3) + c * (y - 3 - yCF) + 16) >> 5, 0, maxValue));
      return true;
    }
  }
  return false;
}

}  // namespace avci::testing
