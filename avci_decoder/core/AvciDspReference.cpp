// Plain C++ members of the kernel table: the arithmetic of the transforms and
// predictions exactly as the standard's clauses give it.
#include <algorithm>
#include <cstring>

#include "avci_decoder/core/AvciSliceDecoder.h"
#include "avci_decoder/core/internal/AvciDspMembers.h"
#include "avci_decoder/core/internal/AvciIntraChroma.h"
#include "avci_decoder/core/internal/AvciIntraLumaDc.h"
#include "platform/system/system.h"

namespace avci {

namespace {

// ---- transforms ----

void Butterfly4(const int32_t* d, int32_t* f) {
  // The even inputs give e0 and e1, the odd ones e2 and e3, and outputs 0/3 and 1/2 are their sums
  // and differences. The halvings are arithmetic shifts that round down (-1 >> 1 is -1), so
  // replacing them with a division would change results for negative coefficients.
  const int32_t e0 = d[0] + d[2], e1 = d[0] - d[2];
  const int32_t e2 = (d[1] >> 1) - d[3], e3 = d[1] + (d[3] >> 1);
  f[0] = e0 + e3;
  f[1] = e1 + e2;
  f[2] = e1 - e2;
  f[3] = e0 - e3;
}

void InverseTransform4x4Ref(int32_t* block) {
  int32_t rows[4][4];  // rows[y][x] after the horizontal pass
  for (int y = 0; y < 4; ++y) {
    // The input is transposed, so entry 4x + y is the coefficient of row y, column x, and this
    // gathers row y. Both passes read from copies, which is what lets the result go back into
    // block.
    const int32_t d[4] = {block[y], block[4 + y], block[8 + y], block[12 + y]};
    Butterfly4(d, rows[y]);
  }
  for (int x = 0; x < 4; ++x) {
    const int32_t g[4] = {rows[0][x], rows[1][x], rows[2][x], rows[3][x]};
    int32_t h[4];
    Butterfly4(g, h);
    // Rounding happens once, after both passes. A block with only entry 0 set, to 64, has 64 at
    // every h, and (64 + 32) >> 6 gives a residual of 1 everywhere.
    for (int y = 0; y < 4; ++y) block[4 * y + x] = (h[y] + 32) >> 6;
  }
}

void Butterfly8(const int32_t* d, int32_t* g) {
  // The even outputs e0, e2, e4, e6 use only even inputs and the odd ones only odd inputs. The f
  // stage combines each half, and the last stage mirrors them: g[i] and g[7 - i] are the sum and
  // difference of the same two f values.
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

void InverseTransform8x8Ref(int32_t* block) {
  int32_t rows[8][8];
  for (int y = 0; y < 8; ++y) {
    int32_t d[8];
    // Same transposed layout as the 4x4 case: row y's coefficient x is at 8x + y.
    for (int x = 0; x < 8; ++x) d[x] = block[8 * x + y];
    Butterfly8(d, rows[y]);
  }
  for (int x = 0; x < 8; ++x) {
    int32_t g[8], h[8];
    for (int y = 0; y < 8; ++y) g[y] = rows[y][x];
    Butterfly8(g, h);
    for (int y = 0; y < 8; ++y) block[8 * y + x] = (h[y] + 32) >> 6;
  }
}

void InverseTransformDcOnlyRef(int32_t dc, int32_t* block) {
  // Equals the full 4x4 transform of a block whose other entries are 0, since both passes then
  // just copy the DC value. A dc of 100 gives 132 >> 6 = 2, and -33 gives -1 >> 6 = -1.
  const int32_t v = (dc + 32) >> 6;
  for (int i = 0; i < 16; ++i) block[i] = v;
}

// f = H c H with H = [[1,1,1,1],[1,1,-1,-1],[1,-1,-1,1],[1,-1,1,-1]]; c
// transposed in (4x + y), f raster out (4y + x).
void InverseLumaDcTransformRef(int32_t* dc) {
  static constexpr int H[4][4] = {{1, 1, 1, 1}, {1, 1, -1, -1}, {1, -1, -1, 1}, {1, -1, 1, -1}};
  int32_t c[4][4], t[4][4];
  // Undoes the transposition on the way in, so that the output can be written in raster order. H
  // is symmetric, so the same table serves for both sides of the product. Nothing is rounded or
  // scaled here, and an output can reach 16 times the largest input.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) c[y][x] = dc[4 * x + y];
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      int32_t s = 0;
      for (int k = 0; k < 4; ++k) s += H[i][k] * c[k][j];
      t[i][j] = s;
    }
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      int32_t s = 0;
      for (int k = 0; k < 4; ++k) s += t[i][k] * H[k][j];
      dc[4 * i + j] = s;
    }
}

void InverseChromaDcTransform2x2Ref(int32_t* dc) {
  // The inputs are copied first because the outputs overwrite them. Entries are 2 x row + column:
  // {4, 2, 1, 1} becomes {8, 2, 4, 2}.
  const int32_t a0 = dc[0], a1 = dc[1], a2 = dc[2], a3 = dc[3];
  dc[0] = a0 + a1 + a2 + a3;
  dc[1] = a0 - a1 + a2 - a3;
  dc[2] = a0 + a1 - a2 - a3;
  dc[3] = a0 - a1 - a2 + a3;
}

// f = A c B, c the 4x2 array stored row by row (2 x row + column).
void InverseChromaDcTransform2x4Ref(int32_t* dc) {
  static constexpr int A[4][4] = {{1, 1, 1, 1}, {1, 1, -1, -1}, {1, -1, -1, 1}, {1, -1, 1, -1}};
  int32_t t[4][2];
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 2; ++j) {
      int32_t s = 0;
      // The four-point matrix runs down each of the two columns. The two-point step across a row
      // follows below, once t holds the whole first pass and dc may be overwritten.
      for (int k = 0; k < 4; ++k) s += A[i][k] * dc[2 * k + j];
      t[i][j] = s;
    }
  for (int i = 0; i < 4; ++i) {
    dc[2 * i] = t[i][0] + t[i][1];
    dc[2 * i + 1] = t[i][0] - t[i][1];
  }
}

void ScaleChromaDc2x4PairRef(const int32_t* levels, int32_t* out, const ChromaDcScale* scales) {
  for (int c = 0; c < 2; ++c) {
    int32_t dc[8];
    // The levels must be placed before the transform, because parse order is not array order:
    // level 1 goes to entry 2 (row 1, column 0) and level 5 to entry 3 (row 1, column 1).
    PlaceChromaDc422(levels + 8 * c, dc);
    InverseChromaDcTransform2x4Ref(dc);
    const ChromaDcScale& s = scales[c];
    for (int k = 0; k < 8; ++k) out[8 * c + k] = ScaleChromaDcValue(dc[k], s.scale, s.round, s.down);
  }
}

// ---- residual add ----

inline uint16_t AddClip(uint16_t pred, int32_t residual, int maxValue) {
  // Clamping the residual first keeps the 32-bit addition from overflowing. For samples of at most
  // 15 bits, neither 16-bit clamp changes the final result: at 10 bits, 1000 + 40 and 1000 +
  // 100000 both end at 1023. A prediction of 32768 or more would be read as negative.
  const int32_t r = std::clamp(residual, -32768, 32767);
  const int32_t s = std::clamp(int32_t(int16_t(pred)) + r, -32768, 32767);
  return uint16_t(std::clamp(s, 0, maxValue));
}

// The stride counts samples here, whereas the predictors below take theirs in bytes. The residual
// is packed, N entries a row.
template <int N>
void AddResidualRef(uint16_t* samples, ptrdiff_t stride, const int32_t* residual, int bitDepth) {
  const int maxValue = (1 << bitDepth) - 1;
  for (int y = 0; y < N; ++y)
    for (int x = 0; x < N; ++x)
      samples[y * stride + x] = AddClip(samples[y * stride + x], residual[N * y + x], maxValue);
}

template <int N>
void InverseTransformAddRef(uint16_t* samples, ptrdiff_t stride, const int32_t* coefficients, int bitDepth) {
  int32_t block[N * N];
  // The transforms work in place, so they get a copy and the caller's coefficients stay as they
  // were.
  std::memcpy(block, coefficients, sizeof block);
  if constexpr (N == 4) {
    InverseTransform4x4Ref(block);
  } else {
    InverseTransform8x8Ref(block);
  }
  AddResidualRef<N>(samples, stride, block, bitDepth);
}

void AddResidualChromaRef(uint16_t* samples, const int32_t* cb, const int32_t* cr, int rows, int bitDepth) {
  const int maxValue = (1 << bitDepth) - 1;
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < 8; ++x) {
      // Finds the entry from the 4x4 block, then the place inside it. Row 5, column 6 is in block
      // 3 at row 1, column 2, so at = 48 + 4 + 2 = 54, and its sample pair starts at 80 + 12 = 92.
      const int at = 16 * (2 * (y / 4) + x / 4) + 4 * (y % 4) + x % 4;
      uint16_t* pair = samples + 16 * y + 2 * x;
      pair[0] = AddClip(pair[0], cb[at], maxValue);
      pair[1] = AddClip(pair[1], cr[at], maxValue);
    }
}

void InverseTransformAddChromaRef(uint16_t* samples, const int32_t* cb, const int32_t* cr, const int32_t* dc,
                                  unsigned acCb, unsigned acCr, int rows, int bitDepth) {
  const int maxValue = (1 << bitDepth) - 1;
  for (int k = 0; k < rows / 2; ++k) {
    // The zeros stand for the AC coefficients of a block whose bit is clear, so its memory in cb
    // or cr is not read at all.
    int32_t rb[16] = {}, rr[16] = {};
    if ((acCb >> k) & 1) std::memcpy(rb, cb + 16 * k, sizeof rb);
    if ((acCr >> k) & 1) std::memcpy(rr, cr + 16 * k, sizeof rr);
    // Must follow the copies, which would otherwise put the block's own entry 0 back. Cr's values
    // start at dc[8] for either row count, so with 8 rows dc[4] to dc[7] go unread.
    rb[0] = dc[k];
    rr[0] = dc[8 + k];
    InverseTransform4x4Ref(rb);
    InverseTransform4x4Ref(rr);
    // Four rows of 16 samples make 64, and four pairs make 8: block 3 starts at 64 + 8 = 72, which
    // is row 4, pair 4.
    uint16_t* block = samples + 64 * (k >> 1) + 8 * (k & 1);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) {
        uint16_t* pair = block + 16 * y + 2 * x;
        pair[0] = AddClip(pair[0], rb[4 * y + x], maxValue);
        pair[1] = AddClip(pair[1], rr[4 * y + x], maxValue);
      }
  }
}

void AddResidualChromaDcRef(uint16_t* samples, const int32_t* dc, int rows, int bitDepth) {
  // Room for the eight blocks a component has with 16 rows. With 8 rows only the first 64 entries
  // are written, and AddResidualChromaRef reads no further than those.
  int32_t cb[128], cr[128];
  for (int k = 0; k < rows / 2; ++k) {
    InverseTransformDcOnlyRef(dc[k], cb + 16 * k);
    InverseTransformDcOnlyRef(dc[8 + k], cr + 16 * k);
  }
  AddResidualChromaRef(samples, cb, cr, rows, bitDepth);
}

// ---- 8x8 reference filter ----

void FilterReference8x8Ref(unsigned flags, const uint16_t* top, const uint16_t* left, uint16_t* topOut,
                           uint16_t* leftOut, int bitDepth) {
  // An edge whose flag is clear keeps this mid-range value, 512 at 10 bits, so the filtered arrays
  // are filled whatever the flags say.
  const uint16_t mid = uint16_t(1 << (bitDepth - 1));
  for (int i = -1; i < 16; ++i) topOut[i] = mid;
  for (int i = 0; i < 8; ++i) leftOut[i] = mid;
  const bool hasLeft = flags & 1, hasTop = flags & 2, hasCorner = flags & 8;
  // Read before its flag is tested, so top[-1] must be readable memory even when there is no
  // corner.
  const int corner = top[-1];
  if (hasTop) {
    // Without a corner the first sample stands in for it and weighs 3. With top[0] = 100 and
    // top[1] = 104 that is 406 >> 2 = 101; a corner of 96 would give 402 >> 2 = 100.
    topOut[0] =
        uint16_t(hasCorner ? (corner + 2 * top[0] + top[1] + 2) >> 2 : (3 * top[0] + top[1] + 2) >> 2);
    // The top-right flag is not looked at: with a top edge, all 16 entries are read, so the caller
    // must have put usable values in top[8] to top[15].
    for (int x = 1; x < 15; ++x) topOut[x] = uint16_t((top[x - 1] + 2 * top[x] + top[x + 1] + 2) >> 2);
    topOut[15] = uint16_t((top[14] + 3 * top[15] + 2) >> 2);
  }
  if (hasLeft) {
    leftOut[0] =
        uint16_t(hasCorner ? (corner + 2 * left[0] + left[1] + 2) >> 2 : (3 * left[0] + left[1] + 2) >> 2);
    for (int y = 1; y < 7; ++y) leftOut[y] = uint16_t((left[y - 1] + 2 * left[y] + left[y + 1] + 2) >> 2);
    leftOut[7] = uint16_t((left[6] + 3 * left[7] + 2) >> 2);
  }
  if (hasCorner) {
    uint16_t c = mid;
    if (hasTop && hasLeft) {
      // Uses the unfiltered neighbours of the corner. With only one edge present, the corner takes
      // the missing side's weight and counts 3 times.
      c = uint16_t((top[0] + 2 * corner + left[0] + 2) >> 2);
    } else if (hasTop) {
      c = uint16_t((3 * corner + top[0] + 2) >> 2);
    } else if (hasLeft) {
      c = uint16_t((3 * corner + left[0] + 2) >> 2);
    }
    topOut[-1] = c;
  }
  // The directional predictors reach the corner through either array, so both copies must agree.
  leftOut[-1] = topOut[-1];
}

// ---- 4x4 and 8x8 predictors (clauses 8.3.1.2 and 8.3.2.2) ----

// p(x, -1) for x >= -1 and p(-1, y) for y >= -1 over the two arrays.
struct Refs {
  // Both pointers are to element 0 of arrays that have one more element before it. Refs owns
  // neither.
  const uint16_t* top;
  const uint16_t* left;
  int T(int x) const { return top[x]; }   // x = -1 is the corner
  int L(int y) const { return left[y]; }  // y = -1 is the corner
};

inline void Put(uint16_t* out, ptrdiff_t strideBytes, int x, int y, int v) {
  // The byte stride is halved because samples are 16 bits wide. The value is stored without
  // clipping, so a caller whose arithmetic can leave the sample range has to clamp first, as the
  // plane predictors do.
  out[y * (strideBytes / 2) + x] = uint16_t(v);
}

template <int N>
void PredVertical(unsigned, const uint16_t* top, const uint16_t*, uint16_t* out, ptrdiff_t s, int) {
  for (int y = 0; y < N; ++y)
    for (int x = 0; x < N; ++x) Put(out, s, x, y, top[x]);
}

template <int N>
void PredHorizontal(unsigned, const uint16_t*, const uint16_t* left, uint16_t* out, ptrdiff_t s, int) {
  for (int y = 0; y < N; ++y)
    for (int x = 0; x < N; ++x) Put(out, s, x, y, left[y]);
}

template <int N>
void PredDc(unsigned flags, const uint16_t* top, const uint16_t* left, uint16_t* out, ptrdiff_t s, int bd) {
  // DC is the one luma mode here that looks at the flags. The others read the neighbours they need
  // unconditionally, so a mode must not be run unless its edges hold valid samples.
  const int v = LumaDcValue<N>(flags, top, left, bd);
  for (int y = 0; y < N; ++y)
    for (int x = 0; x < N; ++x) Put(out, s, x, y, v);
}

template <int N>
void PredDiagonalDownLeft(unsigned, const uint16_t* top, const uint16_t* left, uint16_t* out, ptrdiff_t s,
                          int) {
  const Refs p{top, left};
  for (int y = 0; y < N; ++y)
    for (int x = 0; x < N; ++x) {
      // The last sample would need entry 2N, one past the top-right samples, so entry 2N - 1
      // counts 3 times instead. For 4x4 that is T(6) + 3 T(7).
      const int v = (x == N - 1 && y == N - 1) ? (p.T(2 * N - 2) + 3 * p.T(2 * N - 1) + 2) >> 2
                                               : (p.T(x + y) + 2 * p.T(x + y + 1) + p.T(x + y + 2) + 2) >> 2;
      Put(out, s, x, y, v);
    }
}

template <int N>
void PredDiagonalDownRight(unsigned, const uint16_t* top, const uint16_t* left, uint16_t* out, ptrdiff_t s,
                           int) {
  const Refs p{top, left};
  for (int y = 0; y < N; ++y)
    for (int x = 0; x < N; ++x) {
      int v;
      // The prediction is constant along each down-right diagonal. Those above the main one come
      // from the top edge, those below from the left, and the main one is centred on the corner.
      // At x = 3, y = 1 the sum is T(0) + 2 T(1) + T(2).
      if (x > y) {
        v = (p.T(x - y - 2) + 2 * p.T(x - y - 1) + p.T(x - y) + 2) >> 2;
      } else if (x < y) {
        v = (p.L(y - x - 2) + 2 * p.L(y - x - 1) + p.L(y - x) + 2) >> 2;
      } else {
        v = (p.T(0) + 2 * p.T(-1) + p.L(0) + 2) >> 2;
      }
      Put(out, s, x, y, v);
    }
}

template <int N>
void PredVerticalRight(unsigned, const uint16_t* top, const uint16_t* left, uint16_t* out, ptrdiff_t s, int) {
  const Refs p{top, left};
  for (int y = 0; y < N; ++y)
    for (int x = 0; x < N; ++x) {
      // z tells which edge the direction meets. Even values from 0 up average two top samples, odd
      // ones filter three, -1 is centred on the corner, and lower values fall on the left edge: x
      // = 0, y = 3 has z = -3 and uses L(2), L(1) and L(0).
      const int z = 2 * x - y;
      int v;
      if (z >= 0 && (z & 1) == 0) {
        v = (p.T(x - (y >> 1) - 1) + p.T(x - (y >> 1)) + 1) >> 1;
      } else if (z >= 0) {
        v = (p.T(x - (y >> 1) - 2) + 2 * p.T(x - (y >> 1) - 1) + p.T(x - (y >> 1)) + 2) >> 2;
      } else if (z == -1) {
        v = (p.L(0) + 2 * p.L(-1) + p.T(0) + 2) >> 2;
      } else {
        v = (p.L(y - 2 * x - 1) + 2 * p.L(y - 2 * x - 2) + p.L(y - 2 * x - 3) + 2) >> 2;
      }
      Put(out, s, x, y, v);
    }
}

template <int N>
void PredHorizontalDown(unsigned, const uint16_t* top, const uint16_t* left, uint16_t* out, ptrdiff_t s,
                        int) {
  const Refs p{top, left};
  for (int y = 0; y < N; ++y)
    for (int x = 0; x < N; ++x) {
      // PredVerticalRight with x and y, and the top and left edges, exchanged; a change to one
      // generally needs its mirror in the other. x = 3, y = 0 has z = -3 and uses T(2), T(1) and
      // T(0).
      const int z = 2 * y - x;
      int v;
      if (z >= 0 && (z & 1) == 0) {
        v = (p.L(y - (x >> 1) - 1) + p.L(y - (x >> 1)) + 1) >> 1;
      } else if (z >= 0) {
        v = (p.L(y - (x >> 1) - 2) + 2 * p.L(y - (x >> 1) - 1) + p.L(y - (x >> 1)) + 2) >> 2;
      } else if (z == -1) {
        v = (p.L(0) + 2 * p.L(-1) + p.T(0) + 2) >> 2;
      } else {
        v = (p.T(x - 2 * y - 1) + 2 * p.T(x - 2 * y - 2) + p.T(x - 2 * y - 3) + 2) >> 2;
      }
      Put(out, s, x, y, v);
    }
}

template <int N>
void PredVerticalLeft(unsigned, const uint16_t* top, const uint16_t* left, uint16_t* out, ptrdiff_t s, int) {
  const Refs p{top, left};
  for (int y = 0; y < N; ++y)
    for (int x = 0; x < N; ++x) {
      // Every second row moves one sample further along the top edge. The bottom right sample of
      // an 8x8 block has i = 10 and reads up to T(12), so the top-right samples are needed here
      // too.
      const int i = x + (y >> 1);
      const int v =
          (y & 1) ? (p.T(i) + 2 * p.T(i + 1) + p.T(i + 2) + 2) >> 2 : (p.T(i) + p.T(i + 1) + 1) >> 1;
      Put(out, s, x, y, v);
    }
}

template <int N>
void PredHorizontalUp(unsigned, const uint16_t* top, const uint16_t* left, uint16_t* out, ptrdiff_t s, int) {
  const Refs p{top, left};
  const int last = 2 * N - 3;  // 5 for 4x4, 13 for 8x8
  for (int y = 0; y < N; ++y)
    for (int x = 0; x < N; ++x) {
      // z counts half-sample steps down the left edge. Past the last one there is nothing left to
      // interpolate, and L(N - 1) is repeated. In a 4x4 block x = 1, y = 2 has z = 5 and gives
      // (L(2) + 3 L(3) + 2) >> 2.
      const int z = x + 2 * y, i = y + (x >> 1);
      int v;
      if (z > last) {
        v = p.L(N - 1);
      } else if (z == last) {
        v = (p.L(N - 2) + 3 * p.L(N - 1) + 2) >> 2;
      } else if (z & 1) {
        v = (p.L(i) + 2 * p.L(i + 1) + p.L(i + 2) + 2) >> 2;
      } else {
        v = (p.L(i) + p.L(i + 1) + 1) >> 1;
      }
      Put(out, s, x, y, v);
    }
}

// ---- 16x16 plane (clause 8.3.3.4) ----

void Pred16x16Plane(unsigned, const uint16_t* top, const uint16_t* left, uint16_t* out, ptrdiff_t s, int bd) {
  // The level and the two slopes are derived once from the edges. The plane is extended from them
  // over the block and can leave the sample range, hence the clamp for each sample.
  const Luma16PlaneParams p(top, left);
  const int maxValue = (1 << bd) - 1;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x)
      Put(out, s, x, y, std::clamp((p.a + p.b * (x - 7) + p.c * (y - 7) + 16) >> 5, 0, maxValue));
}

// ---- chroma (clause 8.3.4), Cb and Cr interleaved ----

void ChromaDc(const uint16_t* top, const uint16_t* left, uint16_t* out, ptrdiff_t s, int is422,
              unsigned flags, int bd) {
  const int rows = is422 ? 16 : 8;
  for (int c = 0; c < 2; ++c)
    for (int yO = 0; yO < rows; yO += 4)
      for (int xO = 0; xO < 8; xO += 4) {
        // Every 4x4 block of each component gets a DC value of its own, which depends on its
        // position and on the edges the flags allow. Its samples go to every second column: Cr (c
        // = 1) at xO = 4, x = 1 is written to column 11.
        const int v = ChromaDcValue(top, left, c, xO, yO, flags, bd);
        for (int y = 0; y < 4; ++y)
          for (int x = 0; x < 4; ++x) Put(out, s, 2 * (xO + x) + c, yO + y, v);
      }
}

void ChromaHorizontal(const uint16_t*, const uint16_t* left, uint16_t* out, ptrdiff_t s, int is422, unsigned,
                      int) {
  const int rows = is422 ? 16 : 8;
  // x counts samples, not pairs, so its low bit picks the component: row 3 repeats left[6] in even
  // columns and left[7] in odd ones.
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < 16; ++x) Put(out, s, x, y, left[2 * y + (x & 1)]);
}

void ChromaVertical(const uint16_t* top, const uint16_t*, uint16_t* out, ptrdiff_t s, int is422, unsigned,
                    int) {
  const int rows = is422 ? 16 : 8;
  // The top edge is interleaved like the output, so a plain copy of its 16 samples serves both
  // components.
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < 16; ++x) Put(out, s, x, y, top[x]);
}

void ChromaPlane(const uint16_t* top, const uint16_t* left, uint16_t* out, ptrdiff_t s, int is422, unsigned,
                 int bd) {
  const int rows = is422 ? 16 : 8;
  // Moves the plane's vertical centre from row 3 to row 7 when the block has 16 rows.
  const int yCF = is422 ? 4 : 0;
  const int maxValue = (1 << bd) - 1;
  for (int c = 0; c < 2; ++c) {
    const ChromaPlaneParams p(top, left, c, is422);
    for (int y = 0; y < rows; ++y)
      for (int x = 0; x < 8; ++x)
        Put(out, s, 2 * x + c, y,
            std::clamp((p.a + p.b * (x - 3) + p.c * (y - 3 - yCF) + 16) >> 5, 0, maxValue));
  }
}

template <LumaPredictor Predict>
void PredUnfiltered8(unsigned flags, const uint16_t* top, const uint16_t* left, uint16_t* out, ptrdiff_t s,
                     int bd) {
  // One extra element in front of each array, because the filter writes the corner at index -1 and
  // the predictors read it there.
  uint16_t ft[1 + 16], fl[1 + 8];
  FilterReference8x8Ref(flags, top, left, ft + 1, fl + 1, bd);
  Predict(flags, ft + 1, fl + 1, out, s, bd);
}

// A directional member as it stands, or (Unfiltered) behind the 8x8
// reference filter.
template <LumaPredictor Predict, bool Unfiltered>
constexpr LumaPredictor Member() {
  // The branch not taken is discarded at compile time, so no 8x8-filtered wrapper is ever
  // instantiated around a 4x4 predictor.
  if constexpr (Unfiltered)
    return PredUnfiltered8<Predict>;
  else
    return Predict;
}

// The nine directional members of a block size in mode order; Unfiltered:
// those of intra8x8Unfiltered.
template <int N, bool Unfiltered = false>
void FillDirectional(LumaPredictor* t) {
  // The index is the prediction mode, so the order must not change. t needs room for nine entries.
  t[0] = Member<PredVertical<N>, Unfiltered>();
  t[1] = Member<PredHorizontal<N>, Unfiltered>();
  t[2] = Member<PredDc<N>, Unfiltered>();
  t[3] = Member<PredDiagonalDownLeft<N>, Unfiltered>();
  t[4] = Member<PredDiagonalDownRight<N>, Unfiltered>();
  t[5] = Member<PredVerticalRight<N>, Unfiltered>();
  t[6] = Member<PredHorizontalDown<N>, Unfiltered>();
  t[7] = Member<PredVerticalLeft<N>, Unfiltered>();
  t[8] = Member<PredHorizontalUp<N>, Unfiltered>();
}

}  // namespace

// Fills every slot except the output kernels, which InitAvciDsp sets with a separate call. A slot
// added to the table needs a member here, or it stays null wherever no vector tier supplies one.
void AvciDspInitReference(AvciDsp* table) {
  AvciDsp& dsp = *table;
  dsp.inverseTransform4x4 = InverseTransform4x4Ref;
  dsp.inverseTransform8x8 = InverseTransform8x8Ref;
  dsp.inverseTransformDcOnly = InverseTransformDcOnlyRef;
  dsp.inverseLumaDcTransform = InverseLumaDcTransformRef;
  dsp.inverseChromaDcTransform2x2 = InverseChromaDcTransform2x2Ref;
  dsp.inverseChromaDcTransform2x4 = InverseChromaDcTransform2x4Ref;
  dsp.scaleChromaDc2x4Pair = ScaleChromaDc2x4PairRef;
  dsp.addResidual4x4 = AddResidualRef<4>;
  dsp.addResidual8x8 = AddResidualRef<8>;
  dsp.inverseTransformAdd4x4 = InverseTransformAddRef<4>;
  dsp.inverseTransformAdd8x8 = InverseTransformAddRef<8>;
  dsp.addResidualChroma = AddResidualChromaRef;
  dsp.addResidualChromaDc = AddResidualChromaDcRef;
  dsp.inverseTransformAddChroma = InverseTransformAddChromaRef;
  dsp.filterReference8x8 = FilterReference8x8Ref;
  FillDirectional<4>(dsp.intra4x4);
  FillDirectional<8>(dsp.intra8x8);
  FillDirectional<8, true>(dsp.intra8x8Unfiltered);
  dsp.intra16x16[0] = PredVertical<16>;
  dsp.intra16x16[1] = PredHorizontal<16>;
  dsp.intra16x16[2] = PredDc<16>;
  dsp.intra16x16[3] = Pred16x16Plane;
  // The chroma modes are numbered differently from the 16x16 luma ones: DC is 0 here and 2 there,
  // vertical is 2 here and 0 there.
  dsp.intraChroma[0] = ChromaDc;
  dsp.intraChroma[1] = ChromaHorizontal;
  dsp.intraChroma[2] = ChromaVertical;
  dsp.intraChroma[3] = ChromaPlane;
  dsp.findZeroPair = FindZeroPairReference;
}

const AvciDsp& AvciReferenceDsp() {
  // Built on the first call, which the language makes safe against concurrent first callers, and
  // shared unchanged afterwards. Going through InitAvciDsp with no CPU flags also fills the output
  // kernels.
  static const AvciDsp table = [] {
    AvciDsp d{};
    InitAvciDsp(&d, sys::kCpuFlagsNone);
    return d;
  }();
  return table;
}

}  // namespace avci
