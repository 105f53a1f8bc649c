// Reference members of the transform and quantisation kernels: pass 2 on
// 10-bit residuals (forward, dead-zone quantisation, dequantisation, inverse,
// reconstruction) and pass 1 on 8-bit residuals (forward and quantisation).
#include <cstring>

#include "avc_encoder/dsp/internal/AvcDspMembers.h"
#include "avc_encoder/dsp/internal/AvcTransform.h"

namespace {

using avci::Dequantise;
using avci::Quantise;

// Residual and forward 8x8 of one block: columns first, then rows; the
// result in column-by-column order. The first stage is kept to 16 bits.
template <typename Sample>
void Forward8x8(int32_t out[64], const Sample* src, int srcPitch, const Sample* pred, int predPitch) {
  int32_t tmp[8][8];  // [v][x]
  for (int x = 0; x < 8; ++x) {
    int32_t in[8], X[8];
    for (int y = 0; y < 8; ++y) in[y] = int32_t(src[y * srcPitch + x]) - int32_t(pred[y * predPitch + x]);
    avci::Forward8(in, X);
    // The narrowing is part of the result: it wraps a value beyond 16 bits, so a replacement must
    // narrow at this same point to match.
    for (int v = 0; v < 8; ++v) tmp[v][x] = int16_t(X[v]);
  }
  for (int v = 0; v < 8; ++v) {
    int32_t X[8];
    avci::Forward8(tmp[v], X);
    // Storing at 8 u + v puts each column of coefficients in one run, the order that the
    // quantisation tables and pass2_add8x8_idct_C index by.
    for (int u = 0; u < 8; ++u) out[8 * u + v] = X[u];
  }
}

// Residual and forward 4x4 of one block, columns first.
template <typename Sample>
void Forward4x4(int32_t out[16], const Sample* src, const Sample* pred) {
  int32_t tmp[4][4];  // [v][x]
  for (int x = 0; x < 4; ++x) {
    int32_t in[4], X[4];
    // Both inputs have 8 samples a row, the width of one chroma component, as ChromaBlockOffset
    // assumes.
    for (int y = 0; y < 4; ++y) in[y] = int32_t(src[y * 8 + x]) - int32_t(pred[y * 8 + x]);
    avci::Forward4(in, X);
    for (int v = 0; v < 4; ++v) tmp[v][x] = int16_t(X[v]);
  }
  for (int v = 0; v < 4; ++v) {
    int32_t X[4];
    avci::Forward4(tmp[v], X);
    for (int u = 0; u < 4; ++u) out[4 * u + v] = X[u];
  }
}

// First sample of chroma block b (Cb blocks first, two blocks a block row).
int ChromaBlockOffset(int b, int is422) {
  // Cr follows Cb after 8 or 16 rows. Block 5 in 4:2:0 is Cr's second: (8 + 0) * 8 + 4 = 68. Block
  // 11 in 4:2:2 is Cr's fourth: (16 + 4) * 8 + 4 = 164.
  const int perComponent = is422 ? 8 : 4;
  const int comp = b / perComponent, inComp = b % perComponent;
  return (comp * (is422 ? 16 : 8) + 4 * (inComp / 2)) * 8 + 4 * (inComp % 2);
}

// Chroma DC forward transforms: 2x2 Hadamard (4:2:0) or 2-point across and the
// 4-point matrix of H.264 8.5.11.1 down (4:2:2). In: element 2y + x of block
// (x, y); out: element 2v + u.
constexpr int kDcRows[4][4] = {{1, 1, 1, 1}, {1, 1, -1, -1}, {1, -1, -1, 1}, {1, -1, 1, -1}};

// u = 1 takes the difference of the two blocks in a row, u = 0 their sum. For rows = 2, the input
// 10, 6, 4, 0 gives 20, 8, 12, 0. The input is reread for every output, so out must not overlap
// in.
template <int rows, typename T>
void ForwardChromaDc(const T* in, int64_t* out) {
  for (int v = 0; v < rows; ++v) {
    for (int u = 0; u < 2; ++u) {
      int64_t sum = 0;
      for (int y = 0; y < rows; ++y) {
        const int vertical = rows == 2 ? (v == 1 && y == 1 ? -1 : 1) : kDcRows[v][y];
        sum += vertical * (int64_t(in[2 * y]) + (u ? -int64_t(in[2 * y + 1]) : int64_t(in[2 * y + 1])));
      }
      out[2 * v + u] = sum;
    }
  }
}

// The inverse of the same transforms on levels (H.264 8.5.11.1).
template <int rows>
void InverseChromaDc(const int16_t* levels, int64_t* out) {
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < 2; ++x) {
      int64_t sum = 0;
      for (int v = 0; v < rows; ++v) {
        // kDcRows is symmetric, so swapping its indices gives the same matrix. Forward then
        // inverse multiplies by 2 * rows, 4 or 8, which the scaling has to absorb: 20, 8, 12, 0
        // comes back as 40, 24, 16, 0.
        const int vertical = rows == 2 ? (v == 1 && y == 1 ? -1 : 1) : kDcRows[y][v];
        sum += vertical *
               (int64_t(levels[2 * v]) + (x ? -int64_t(levels[2 * v + 1]) : int64_t(levels[2 * v + 1])));
      }
      out[2 * y + x] = sum;
    }
  }
}

// Transform, quantisation and dequantisation of both components' DC values
// (rows 2: 4:2:0, dcC = (f D) << q6 >> 5; rows 4: 4:2:2 at q6 of QP'c + 3,
// dcC = (f D) << (q6 - 6), or rounded >> (6 - q6)).
template <int rows>
void Pass2ChromaDc(int32_t* dc, int16_t* dcLevels, int q6, uint32_t M, uint32_t D, uint32_t offset) {
  // Values per component: 4 in 4:2:0, 8 in 4:2:2, with Cb's group first. On return dc holds
  // dequantised values in block order, ready for pass2_add4x4_idct_C, while dcLevels holds the
  // levels in the transform's order 2v + u.
  const int n = 2 * rows;
  for (int comp = 0; comp < 2; ++comp) {
    int64_t F[8], f[8];
    ForwardChromaDc<rows>(dc + n * comp, F);
    for (int i = 0; i < n; ++i) dcLevels[n * comp + i] = Quantise(F[i], M, offset, 16 + q6);
    InverseChromaDc<rows>(dcLevels + n * comp, f);
    for (int i = 0; i < n; ++i) {
      const int64_t scaled = f[i] * int64_t(D);
      int64_t value;
      // Left shifts are written as multiplications because scaled may be negative. The right
      // shifts differ by format: 4:2:0 does not round, so 50 at q6 = 3 gives 50 >> 2 = 12, whereas
      // 4:2:2 adds half a unit, so 50 at q6 = 4 gives (50 + 2) >> 2 = 13.
      if (rows == 2)
        value = q6 >= 5 ? scaled * (int64_t(1) << (q6 - 5)) : scaled >> (5 - q6);
      else
        value = q6 >= 6 ? scaled * (int64_t(1) << (q6 - 6)) : (scaled + (int64_t(1) << (5 - q6))) >> (6 - q6);
      dc[n * comp + i] = int32_t(value);
    }
  }
}

// Pass 1: transform and quantisation of the DC values in place.
template <int rows>
void Pass1ChromaDc(int16_t* dc, int q6, uint32_t M, uint32_t offset) {
  const int n = 2 * rows;
  for (int comp = 0; comp < 2; ++comp) {
    int64_t F[8];
    // F is a separate buffer, so dc can be overwritten with levels. Unlike pass 2, nothing is
    // dequantised here.
    ForwardChromaDc<rows>(dc + n * comp, F);
    for (int i = 0; i < n; ++i) dc[n * comp + i] = Quantise(int16_t(F[i]), M, offset >> 1, 14 + q6);
  }
}

}  // namespace

int pass2_sub_dct_quant_and_dequant_8x8_C(int32_t* work, const uint16_t* src, const uint16_t* pred,
                                          int16_t* levels, int q6, const uint32_t* table8x8,
                                          const uint32_t* offsets) {
  // A block equal to its prediction skips the transform: levels are cleared, but work is left
  // untouched. After a return of 1, work therefore need not hold this block's coefficients.
  bool equal = true;
  for (int y = 0; y < 8 && equal; ++y)
    for (int x = 0; x < 8; ++x) equal = equal && src[y * 16 + x] == pred[y * 32 + x];
  if (equal) {
    std::memset(levels, 0, 64 * sizeof(int16_t));
    return 1;
  }
  int32_t coeffs[64];
  Forward8x8(coeffs, src, 16, pred, 32);
  bool allZero = true;
  for (int k = 0; k < 64; ++k) {
    // The table holds 64 quantisation multipliers followed by 64 dequantisation factors, both in
    // the column-by-column order of coeffs. The return value is 1 only if every level is zero.
    levels[k] = Quantise(coeffs[k], table8x8[k], offsets[k], 16 + q6);
    allZero = allZero && levels[k] == 0;
    work[k] = Dequantise(levels[k], table8x8[64 + k], q6, 6);
  }
  return allZero ? 1 : 0;
}

void pass2_add8x8_idct_C(uint16_t* pred, const int32_t* work) {
  int32_t rows[8][8];  // [v][x]: horizontal pass first
  for (int v = 0; v < 8; ++v) {
    int32_t d[8];
    // Gathers row v out of the column-by-column storage. The inverse runs horizontally first,
    // opposite to the forward; since H.264's 8x8 inverse shifts within each stage, swapping the
    // stages could change the low bits.
    for (int u = 0; u < 8; ++u) d[u] = work[8 * u + v];
    avci::Inverse8(d, rows[v]);
  }
  for (int x = 0; x < 8; ++x) {
    int32_t d[8], r[8];
    for (int v = 0; v < 8; ++v) d[v] = rows[v][x];
    avci::Inverse8(d, r);
    // pred is both input and output: the prediction is replaced by the reconstructed samples.
    for (int y = 0; y < 8; ++y) pred[y * 32 + x] = avci::Reconstruct(r[y], pred[y * 32 + x]);
  }
}

void pass2_sub4x4_dct_C(int32_t* work, const uint16_t* src, const uint16_t* pred, int32_t* dc, int is422) {
  const int blocks = is422 ? 16 : 8;
  for (int b = 0; b < blocks; ++b) {
    const int o = ChromaBlockOffset(b, is422);
    Forward4x4(work + 16 * b, src + o, pred + o);
    // The DC value is copied out for the second-level transform and also stays in work. One of the
    // DCTransAndQuant members must then turn dc into dequantised values before pass2_add4x4_idct_C
    // uses it.
    dc[b] = work[16 * b];
  }
}

void pass2_DCTransAndQuant420_C(int32_t* dc, int16_t* dcLevels, int q6, uint32_t M, uint32_t D,
                                uint32_t offset) {
  Pass2ChromaDc<2>(dc, dcLevels, q6, M, D, offset);
}

void pass2_DCTransAndQuant422_C(int32_t* dc, int16_t* dcLevels, int q6, uint32_t M, uint32_t D,
                                uint32_t offset) {
  Pass2ChromaDc<4>(dc, dcLevels, q6, M, D, offset);
}

void pass2_quant_and_dequant_4x4_C(int32_t* work, int16_t* levels, int q6, const uint32_t* table4x4,
                                   const uint32_t* offsets, int is422) {
  const int blocks = is422 ? 16 : 8;
  for (int b = 0; b < blocks; ++b) {
    // Element 0 is processed like the others, but its dequantised value has no effect on the
    // reconstruction, which takes the DC from dc. The table has 16 multipliers, then 16
    // dequantisation factors.
    for (int k = 0; k < 16; ++k) {
      int16_t& level = levels[16 * b + k];
      level = Quantise(work[16 * b + k], table4x4[k], offsets[k], 15 + q6);
      work[16 * b + k] = Dequantise(level, table4x4[16 + k], q6, 4);
    }
  }
}

void pass2_add4x4_idct_C(uint16_t* pred, const int32_t* work, const int32_t* dc, int is422) {
  const int blocks = is422 ? 16 : 8;
  for (int b = 0; b < blocks; ++b) {
    int32_t c[16];
    std::memcpy(c, work + 16 * b, sizeof c);
    // Replaces the DC in a local copy, since work is const here.
    c[0] = dc[b];
    int32_t rows[4][4];  // [v][x]
    for (int v = 0; v < 4; ++v) {
      const int32_t d[4] = {c[v], c[4 + v], c[8 + v], c[12 + v]};
      avci::Inverse4(d, rows[v]);
    }
    uint16_t* p = pred + ChromaBlockOffset(b, is422);
    for (int x = 0; x < 4; ++x) {
      const int32_t d[4] = {rows[0][x], rows[1][x], rows[2][x], rows[3][x]};
      int32_t r[4];
      avci::Inverse4(d, r);
      for (int y = 0; y < 4; ++y) p[y * 8 + x] = avci::Reconstruct(r[y], p[y * 8 + x]);
    }
  }
}

void pass1_sub8x8_dct_C(int16_t* coeffs, const uint8_t* src, const uint8_t* pred) {
  for (int b = 0; b < 4; ++b) {
    int32_t out[64];
    // Blocks go left to right, then down. Block 3 starts at (8, 8), which is sample 264 in the
    // source with its 32-byte rows and 136 in the prediction with its 16-byte rows.
    const int bx = 8 * (b & 1), by = 8 * (b >> 1);
    Forward8x8(out, src + by * 32 + bx, 32, pred + by * 16 + bx, 16);
    for (int k = 0; k < 64; ++k) coeffs[64 * b + k] = int16_t(out[k]);
  }
}

void pass1_quant_8x8_C(int16_t* coeffs, int q6, const uint32_t* table8x8, const uint32_t* offsets) {
  // Quantises in place, so the coefficients are gone afterwards. An 8-bit residual is a quarter of
  // the 10-bit one, hence a shift 2 smaller than in pass 2 and offsets divided by 4, which keep
  // levels on the same scale.
  for (int b = 0; b < 4; ++b)
    for (int k = 0; k < 64; ++k)
      coeffs[64 * b + k] = Quantise(coeffs[64 * b + k], table8x8[k], offsets[k] >> 2, 14 + q6);
}

void pass1_sub4x4_dct_and_quant_C(int16_t* levels, const uint8_t* src, const uint8_t* pred, int16_t* dc,
                                  int q6, const uint32_t* table4x4, const uint32_t* offsets, int is422) {
  const int blocks = is422 ? 16 : 8;
  for (int b = 0; b < blocks; ++b) {
    const int o = ChromaBlockOffset(b, is422);
    int32_t out[16];
    Forward4x4(out, src + o, pred + o);
    // Saves the unquantised DC, which a pass1_DCTransAndQuant member later transforms and
    // quantises in place; levels also gets a quantised element 0 for each block.
    dc[b] = int16_t(out[0]);
    for (int k = 0; k < 16; ++k)
      levels[16 * b + k] = Quantise(int16_t(out[k]), table4x4[k], offsets[k] >> 2, 13 + q6);
  }
}

void pass1_DCTransAndQuant420_C(int16_t* dc, int q6, uint32_t M, uint32_t offset) {
  Pass1ChromaDc<2>(dc, q6, M, offset);
}

void pass1_DCTransAndQuant422_C(int16_t* dc, int q6, uint32_t M, uint32_t offset) {
  Pass1ChromaDc<4>(dc, q6, M, offset);
}
