// A model decoder for encoder tests: parses a Corlen frame with the codec's
// coefficient decoder and reconstructs the pictures in double precision
// (dequantisation and an exact inverse DCT), independent of the frame
// decoder and its store kernels. Also hands out each slice's alpha bytes.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "corlen/core/CorEntropy.h"
#include "corlen/core/CorFrameFormat.h"

// Results of one decoded frame. ok turns true at the very end, so with ok false the planes may be
// empty or hold just the first picture.
struct CorModelFrame {
  bool ok = false;
  int32_t width = 0, height = 0, chromaFormat = 0, fieldMode = 0, alphaType = 0;
  int32_t chromaWidth = 0;
  // 8-bit-equivalent samples (working sample / 16 + 128), full frame height.
  std::vector<double> y, cb, cr;
  struct SliceAlpha {
    int32_t picture, mbX, mbY, mbCount;
    std::vector<uint8_t> bytes;
  };
  std::vector<SliceAlpha> alpha;
  std::vector<int32_t> sliceQuant;  // quantiser index of every slice
};

inline uint32_t CorModelBE16(const uint8_t* p) { return uint32_t(p[0]) << 8 | p[1]; }
inline uint32_t CorModelBE32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// Samples of a block of coefficients (natural order, half the orthonormal DCT).
inline void CorModelInverseDCT(const double* c, double* s) {
  struct Basis {
    double k[8][8];  // k[x][u] = C(u) cos((2x + 1) u pi / 16)
    Basis() {
      const double pi = 3.14159265358979323846;
      for (int x = 0; x < 8; ++x)
        for (int u = 0; u < 8; ++u) k[x][u] = (u == 0 ? 1 / std::sqrt(2.0) : 1) * std::cos((2 * x + 1) * u * pi / 16);
    }
  };
  static const Basis basis;
  // One pass along u and one along v take 1024 products instead of the 4096 of a direct double
  // sum.
  double rows[64];  // along u, for every v
  for (int v = 0; v < 8; ++v)
    for (int x = 0; x < 8; ++x) {
      double sum = 0;
      for (int u = 0; u < 8; ++u) sum += basis.k[x][u] * c[8 * v + u];
      rows[8 * v + x] = sum;
    }
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      double sum = 0;
      for (int v = 0; v < 8; ++v) sum += basis.k[y][v] * rows[8 * v + x];
      // 0.25 is the orthonormal scale and the 2 undoes the halved coefficients. A lone DC c gives
      // c / 4 in every position, so 80 becomes 20.
      s[8 * y + x] = 0.25 * 2 * sum;
    }
}

// Walks pictures, then macroblock rows, then slices, reconstructing each slice before the next.
// Picture and slice positions come from the stored sizes, not from how far the bit readers got.
inline CorModelFrame CorModelDecode(const std::vector<uint8_t>& frame) {
  CorModelFrame out;
  // 8 leading bytes plus 148 from h on, where the 64 chroma weights at h + 84 end, so both weight
  // tables can be read.
  if (frame.size() < 156) return out;
  const uint8_t* h = frame.data() + 8;
  out.width = int32_t(CorModelBE16(h + 8));
  out.height = int32_t(CorModelBE16(h + 10));
  out.chromaFormat = h[12] >> 6;
  out.fieldMode = (h[12] >> 2) & 3;
  out.alphaType = h[17] & 15;
  const uint8_t* luma = h + 20;
  const uint8_t* chroma = h + 84;
  const int32_t W = out.width, H = out.height;
  out.chromaWidth = out.chromaFormat == 2 ? (W + 1) / 2 : W;
  out.y.assign(size_t(W) * H, 0);
  out.cb.assign(size_t(out.chromaWidth) * H, 0);
  out.cr.assign(size_t(out.chromaWidth) * H, 0);
  const int32_t pictures = out.fieldMode ? 2 : 1;
  const uint8_t* picture = frame.data() + 8 + CorModelBE16(h);
  const int32_t chromaPerMb = out.chromaFormat == 2 ? 4 : 8;
  const uint8_t* scan = CorSelectScan(out.fieldMode, 0);
  for (int32_t p = 0; p < pictures; ++p) {
    // Which rows this picture holds.
    int32_t firstRow = 0, step = 1, rows = H;
    if (out.fieldMode) {
      // Field mode 1 puts picture 0 on the even rows, the other field mode picture 1. The even
      // field takes the extra row of an odd height: 5 rows split 3 and 2.
      const bool even = (out.fieldMode == 1) == (p == 0);
      firstRow = even ? 0 : 1;
      step = 2;
      rows = even ? (H + 1) / 2 : H / 2;
    }
    const uint32_t pictureBytes = CorModelBE32(picture + 1);
    const int32_t sliceCount = int32_t(CorModelBE16(picture + 5));
    const int32_t mbWidth = (W + 15) / 16, mbHeight = (rows + 15) / 16;
    const int32_t perRow = CorSlicesPerRow(mbWidth, 3);
    // Slices are taken to be at most 8 macroblocks wide. The table is stepped through by that cut,
    // so a different count ends the decode with ok still false.
    if (sliceCount != perRow * mbHeight) return out;
    const uint8_t* table = picture + 8;
    const uint8_t* data = table + 2 * sliceCount;
    int32_t slice = 0;
    for (int32_t mbY = 0; mbY < mbHeight; ++mbY) {
      // The width starts at 8 on each row and can only halve: 11 macroblocks are cut into 8, 2 and
      // 1.
      int32_t mbX = 0, log2w = 3;
      while (mbX < mbWidth) {
        while ((1 << log2w) > mbWidth - mbX) --log2w;
        const int32_t n = 1 << log2w;
        const uint32_t bytes = CorModelBE16(table + 2 * slice);
        const int32_t hs = data[0] >> 3;
        out.sliceQuant.push_back(data[1]);
        const int32_t scale = CorQuantScale(data[1]);
        const uint32_t yBytes = CorModelBE16(data + 2), cbBytes = CorModelBE16(data + 4);
        // A header under 8 bytes has no Cr size, so Cr is the rest of the slice: 100 bytes with a
        // 6-byte header, 50 for luma and 20 for Cb leave 24. No alpha can follow then.
        const uint32_t crBytes = hs >= 8 ? CorModelBE16(data + 6) : bytes - hs - yBytes - cbBytes;
        const int32_t blocks = 4 * n + chromaPerMb * n;
        std::vector<int16_t> coeffs(size_t(blocks) * 64, 0);
        CorBitReader reader;
        const int32_t log2n = log2w;
        // Log2 of the blocks in one chroma component: 2 per macroblock in 4:2:2, otherwise 4. Cb
        // and Cr blocks alternate in the buffer, which is why Cr starts 64 coefficients after Cb.
        const int32_t log2c = chromaPerMb == 4 ? log2n + 1 : log2n + 2;
        CorBitReaderInit(&reader, data + hs, yBytes);
        CorDecodeCoefficients(&reader, coeffs.data(), log2n + 2, 64, 6, scan);
        CorBitReaderInit(&reader, data + hs + yBytes, cbBytes);
        CorDecodeCoefficients(&reader, coeffs.data() + 4 * n * 64, log2c, 64, 7, scan);
        CorBitReaderInit(&reader, data + hs + yBytes + cbBytes, crBytes);
        CorDecodeCoefficients(&reader, coeffs.data() + 4 * n * 64 + 64, log2c, 64, 7, scan);
        if (hs >= 8) {
          const uint8_t* a = data + hs + yBytes + cbBytes + crBytes;
          const uint32_t aBytes = bytes - hs - yBytes - cbBytes - crBytes;
          out.alpha.push_back({p, mbX, mbY, n, std::vector<uint8_t>(a, a + aBytes)});
        }
        // Blocks back into the picture.
        for (int32_t m = 0; m < n; ++m) {
          for (int32_t b = 0; b < 4 + chromaPerMb; ++b) {
            // All luma blocks of the slice come first, then the chroma. In a slice of 8
            // macroblocks with 4 chroma blocks each, m = 1 and b = 5 read block 32 + 4 + 1 = 37.
            const int16_t* level = b < 4 ? &coeffs[size_t(4 * m + b) * 64]
                                         : &coeffs[size_t(4 * n + chromaPerMb * m + (b - 4)) * 64];
            const uint8_t* weights = b < 4 ? luma : chroma;
            double c[64], s[64];
            // Kept in double, with no rounding or clamping. A lone DC level of 40 with weight 4
            // and scale 1 gives 80, hence sample 20 and a plane value of 20 / 16 + 128 = 129.25.
            for (int k = 0; k < 64; ++k) c[k] = level[k] * double(weights[k]) * scale / 2;
            CorModelInverseDCT(c, s);
            // Block placement (the fetch's layout).
            int32_t r0, c0;
            std::vector<double>* plane;
            int32_t planeWidth;
            if (b < 4) {
              r0 = (b >> 1) * 8;
              c0 = 16 * (mbX + m) + (b & 1) * 8;
              plane = &out.y;
              planeWidth = W;
            } else {
              const int32_t j = b - 4;
              plane = (j & 1) ? &out.cr : &out.cb;
              // Bit 0 of j picks Cr, bit 1 the lower half and bit 2 the right half, so j = 6 is
              // the lower right Cb block. With 4 chroma blocks bit 2 is never set.
              r0 = ((j >> 1) & 1) * 8;
              c0 = (chromaPerMb == 4 ? 8 : 16) * (mbX + m) + (j >> 2) * 8;
              planeWidth = out.chromaWidth;
            }
            for (int yy = 0; yy < 8; ++yy) {
              const int32_t pr = 16 * mbY + r0 + yy;
              if (pr >= rows) continue;
              const int32_t row = firstRow + step * pr;
              for (int xx = 0; xx < 8; ++xx) {
                const int32_t col = c0 + xx;
                if (col >= planeWidth) continue;
                (*plane)[size_t(row) * planeWidth + col] = s[8 * yy + xx] / 16 + 128;
              }
            }
          }
        }
        data += bytes;
        ++slice;
        mbX += n;
      }
    }
    picture += pictureBytes;
  }
  out.ok = true;
  return out;
}

// PSNR (8-bit peak) of a plane against a reference of the same layout.
inline double CorModelPsnr(const std::vector<double>& got, const std::vector<double>& want) {
  // want must have at least as many samples as got. Equal planes give 99 rather than a division by
  // zero, and a mean squared error of 1 gives about 48.1 dB.
  double sse = 0;
  for (size_t i = 0; i < got.size(); ++i) sse += (got[i] - want[i]) * (got[i] - want[i]);
  if (got.empty()) return 99;
  const double mse = sse / double(got.size());
  return mse <= 1e-12 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}
