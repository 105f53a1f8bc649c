/*
 * Converts packed RGB pixels to luma and chroma in floating point, either one macroblock at a time
 * into coefficient-ready blocks or whole rows into 'v216'. Both paths share the reader types,
 * which unpack one pixel to integer codes, the optional gamma lookup and the cached matrices. Each
 * path is a template that the init function instantiates per pixel format into the table, which
 * must be filled before CorConvertRowsToV216 is called. The arithmetic runs under
 * CorRoundingGuard, since rounding follows the thread's current mode.
 */
#include "corlen/dsp/CorRgbKernels.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "corlen/common/CorRoundingGuard.h"
#include "corlen/common/CorTypes.h"
#include "corlen/dsp/CorBlockFetch.h"
#include "corlen/dsp/internal/CorDspMembers.h"

namespace {

inline int16_t Sat16(int32_t x) { return int16_t(std::min(32767, std::max(-32768, x))); }

// Float to integer in the current rounding mode, as the vector unit converts:
// not-a-number and values outside the 32-bit range give INT32_MIN.
inline int32_t RoundToInt(float v) {
  // Written as a negated range test so that not-a-number, which fails every comparison, also lands
  // here. Sat16 later turns the result into -32768.
  if (!(v >= -2147483648.0f && v < 2147483648.0f)) return INT32_MIN;
  return int32_t(std::nearbyint(v));
}

inline uint32_t LoadBE32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
inline uint32_t LoadLE32(const uint8_t* p) {
  return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

struct Rgb {
  uint32_t r, g, b;
};

// A reader supplies the pixel size, the largest code and at(), which returns codes in 0..kMax. The
// first byte, alpha, is skipped.
struct ReadArgb {
  static constexpr int32_t kBytes = 4, kMax = 255;
  static Rgb at(const uint8_t* p) { return {p[1], p[2], p[3]}; }
};
struct ReadB64a {
  static constexpr int32_t kBytes = 8, kMax = 65535;
  static Rgb at(const uint8_t* p) {
    // Components are big-endian 16-bit values after two skipped alpha bytes.
    return {uint32_t(p[2] << 8 | p[3]), uint32_t(p[4] << 8 | p[5]), uint32_t(p[6] << 8 | p[7])};
  }
};
struct ReadN302 {
  static constexpr int32_t kBytes = 4, kMax = 1023;
  static Rgb at(const uint8_t* p) {
    const uint32_t w = LoadLE32(p);
    // Same fields as ReadR10k, but the word is little-endian. The two lowest bits are ignored.
    return {(w >> 22) & 1023, (w >> 12) & 1023, (w >> 2) & 1023};
  }
};
struct ReadR10k {
  static constexpr int32_t kBytes = 4, kMax = 1023;
  static Rgb at(const uint8_t* p) {
    const uint32_t w = LoadBE32(p);
    return {(w >> 22) & 1023, (w >> 12) & 1023, (w >> 2) & 1023};
  }
};
struct ReadR210 {
  static constexpr int32_t kBytes = 4, kMax = 1023;
  static Rgb at(const uint8_t* p) {
    const uint32_t w = LoadBE32(p);
    // Here the two unused bits are at the top, so each field sits two bits lower than in 'R10k'.
    return {(w >> 20) & 1023, (w >> 10) & 1023, w & 1023};
  }
};

struct Floats {
  float r, g, b;
};
inline Floats ToFloats(const Rgb& c, const float* gamma) {
  // The raw code is the index, so the table needs kMax + 1 entries: 256 for ARGB, 65536 for
  // 'b64a'.
  if (gamma) return {gamma[c.r], gamma[c.g], gamma[c.b]};
  return {float(c.r), float(c.g), float(c.b)};
}

// Float sums depend on grouping, so the parentheses are part of the result.
inline float Dot(float a, float b, float c, const Floats& p) { return (a * p.r + b * p.g) + c * p.b; }

// The matrix sets of one scale and code range, built once.
template <CorRgbScale Scale, int32_t Max>
const CorRgbMatrix& Matrix(int32_t matrixCode) {
  // Each scale and kMax has its own three sets, built on first use. Matrix codes other than 1 and
  // 9 share the third.
  static const CorRgbMatrix sets[3] = {CorRgbMatrixFor(1, Scale, Max), CorRgbMatrixFor(9, Scale, Max),
                                       CorRgbMatrixFor(6, Scale, Max)};
  return sets[matrixCode == 1 ? 0 : matrixCode == 9 ? 1 : 2];
}

// RGB block kernel: 16 rows of 16 pixels to 8 or 12 blocks.
template <typename Reader, bool Full444>
void RgbBlockKernel(const uint8_t* source, int64_t rowBytes, int16_t* out, int32_t matrixCode,
                    const float* gamma) {
  // Comes before Matrix so that sets built by this call are rounded under the guard too.
  CorRoundingGuard rounding;
  const CorRgbMatrix& m = Matrix<CorRgbScale::Block, Reader::kMax>(matrixCode);
  int16_t y[16][16], cb[16][16], cr[16][16];
  for (int32_t r = 0; r < 16; ++r) {
    const uint8_t* row = source + r * rowBytes;
    for (int32_t x = 0; x < 16; ++x) {
      const Floats p = ToFloats(Reader::at(row + x * Reader::kBytes), gamma);
      // White has a luma sum of 219 * 16 = 3504 and is stored as 1712; black is stored as -1792.
      y[r][x] = int16_t(uint16_t(Sat16(RoundToInt(Dot(m.yr, m.yg, m.yb, p)))) - 1792);
      if (Full444 || (x & 1) == 0) {
        cb[r][x] = Sat16(RoundToInt(Dot(m.cbr, m.cbg, m.cbb, p)));
        cr[r][x] = Sat16(RoundToInt(Dot(m.crr, m.crg, m.crb, p)));
      } else {
        // For 4:2:2, chroma is sampled at even pixels without filtering. Odd columns are zeroed so
        // that the arrays passed on are fully initialised.
        cb[r][x] = cr[r][x] = 0;
      }
    }
  }
  CorStoreMacroblockBlocks(y, cb, cr, Full444, out);
}

template <typename Reader, bool Full444>
void FetchRgb(const uint8_t* source, int16_t* out, int32_t rows, int32_t columns, int64_t rowBytes,
              int32_t matrixCode, const float* gamma) {
  // Sized for the widest reader, 8 bytes a pixel.
  alignas(16) uint8_t local[16 * 16 * 8];
  // When the padded copy is used, its rows are 16 pixels apart, so the stride changes along with
  // the pointer.
  if (CorPadMacroblock(source, rowBytes, rows, columns, Reader::kBytes, CorPixelPacking::kSingle, local)) {
    RgbBlockKernel<Reader, Full444>(local, 16 * Reader::kBytes, out, matrixCode, gamma);
  } else {
    RgbBlockKernel<Reader, Full444>(source, rowBytes, out, matrixCode, gamma);
  }
}

inline void Store16(uint8_t* p, int32_t v) {
  // Moves signed values to unsigned codes, 0 to 32768 and 32767 to 65535, stored low byte first.
  const uint16_t code = uint16_t(uint32_t(int32_t(Sat16(v)) + 32768));
  p[0] = uint8_t(code);
  p[1] = uint8_t(code >> 8);
}

// The 10-bit formats take no gamma table (UsesGamma false).
template <typename Reader, bool UsesGamma>
void RowsToV216(const uint8_t* source, int64_t sourceRowBytes, uint8_t* dest, int64_t destRowBytes,
                int32_t width, int32_t rowCount, int32_t matrixCode, const float* gammaTable) {
  if (rowCount < 1 || width < 1) return;
  const float* gamma = UsesGamma ? gammaTable : nullptr;
  CorRoundingGuard rounding;
  const CorRgbMatrix& m = Matrix<CorRgbScale::V216, Reader::kMax>(matrixCode);
  for (int32_t r = 0; r < rowCount; ++r) {
    const uint8_t* src = source + r * sourceRowBytes;
    uint8_t* dst = dest + r * destRowBytes;
    auto pixel = [&](int32_t x) {
      // Positions past the end repeat the last pixel, so the final group of four is always
      // complete and no read goes beyond the row.
      return ToFloats(Reader::at(src + std::min(x, width - 1) * Reader::kBytes), gamma);
    };
    const Floats first = pixel(0);
    // The first pixel stands in for its missing left neighbour.
    float cbPrev = Dot(m.cbr, m.cbg, m.cbb, first);
    float crPrev = Dot(m.crr, m.crg, m.crb, first);
    for (int32_t x = 0; x < width; x += 4) {
      Floats p[4];
      for (int32_t k = 0; k < 4; ++k) p[k] = pixel(x + k);
      float cbv[4], crv[4], yv[4];
      for (int32_t k = 0; k < 4; ++k) {
        cbv[k] = Dot(m.cbr, m.cbg, m.cbb, p[k]);
        crv[k] = Dot(m.crr, m.crg, m.crb, p[k]);
        yv[k] = Dot(m.yr, m.yg, m.yb, p[k]);
      }
      int32_t v[8];
      // Chroma at even pixels is a 1-2-1 filter over the neighbours. Its weights add up to 4,
      // which the V216 matrix already divides out.
      v[0] = RoundToInt(2 * cbv[0] + (cbv[1] + cbPrev));
      // With the 32768 added by Store16, black becomes code 4096 and white 56064 - 28672 + 32768 =
      // 60160.
      v[1] = RoundToInt(yv[0] - 28672.0f);
      v[2] = RoundToInt(2 * crv[0] + (crv[1] + crPrev));
      v[3] = RoundToInt(yv[1] - 28672.0f);
      v[4] = RoundToInt(2 * cbv[2] + (cbv[1] + cbv[3]));
      v[5] = RoundToInt(yv[2] - 28672.0f);
      v[6] = RoundToInt(2 * crv[2] + (crv[1] + crv[3]));
      v[7] = RoundToInt(yv[3] - 28672.0f);
      // Carries the unfiltered chroma of pixel 3 over as the left neighbour of the next group.
      cbPrev = cbv[3];
      crPrev = crv[3];
      const int32_t remaining = width - x;
      // Output comes in pairs of pixels: width 5 writes 24 bytes and width 7 writes 32. A
      // destination row must hold the width rounded up to even, at 4 bytes a pixel.
      const int32_t values = remaining >= 3 ? 8 : 4;
      for (int32_t k = 0; k < values; ++k) Store16(dst + x * 4 + 2 * k, v[k]);
    }
  }
}

}  // namespace

CorRgbMatrix CorRgbMatrixFor(int32_t matrixCode, CorRgbScale scale, int32_t maxCode) {
  const double kr = matrixCode == 1 ? 0.2126 : matrixCode == 9 ? 0.2627 : 0.299;
  const double kb = matrixCode == 1 ? 0.0722 : matrixCode == 9 ? 0.0593 : 0.114;
  const double kg = 1.0 - kr - kb;
  const double M = maxCode;
  const double sy = scale == CorRgbScale::Block ? 219.0 * 16 / M : 219.0 * 256 / M;
  // The V216 chroma scale has the extra 4 in its divisor to cancel the filter's gain.
  const double sc = scale == CorRgbScale::Block ? 224.0 * 16 / M : 224.0 * 256 / (4 * M);
  CorRgbMatrix m;
  m.yr = float(kr * sy);
  m.yg = float(kg * sy);
  m.yb = float(kb * sy);
  m.cbr = float(-kr / (2 * (1 - kb)) * sc);
  m.cbg = float(-kg / (2 * (1 - kb)) * sc);
  // The blue weight (1 - kb) / (2 * (1 - kb)) reduces to one half. Each chroma row of weights sums
  // to zero before rounding, so grey pixels give no chroma.
  m.cbb = float(sc / 2);
  m.crr = float(sc / 2);
  m.crg = float(-kg / (2 * (1 - kr)) * sc);
  m.crb = float(-kb / (2 * (1 - kr)) * sc);
  return m;
}

// The 10-bit formats have only 4:4:4 fetch members, and 'N302' has no row converter.
void CorDspInitRgbKernels(CorDsp* dsp) {
  dsp->fetch422FromARGB = FetchRgb<ReadArgb, false>;
  dsp->fetch422FromB64a = FetchRgb<ReadB64a, false>;
  dsp->fetch444FromARGB = FetchRgb<ReadArgb, true>;
  dsp->fetch444FromB64a = FetchRgb<ReadB64a, true>;
  dsp->fetch444FromN302 = FetchRgb<ReadN302, true>;
  dsp->fetch444FromR10k = FetchRgb<ReadR10k, true>;
  dsp->fetch444FromR210 = FetchRgb<ReadR210, true>;
  dsp->rowsToV216FromARGB = RowsToV216<ReadArgb, true>;
  dsp->rowsToV216FromB64a = RowsToV216<ReadB64a, true>;
  dsp->rowsToV216FromR10k = RowsToV216<ReadR10k, false>;
  dsp->rowsToV216FromR210 = RowsToV216<ReadR210, false>;
}

bool CorConvertRowsToV216(const CorDsp& dsp, uint32_t f, const uint8_t* source, int64_t sourceRowBytes,
                          uint8_t* dest, int64_t destRowBytes, int32_t width, int32_t rowCount,
                          int32_t matrixCode, const float* gammaTable) {
  CorRowsToV216Kernel convert = nullptr;
  switch (f) {
    case kCorPixelARGB: convert = dsp.rowsToV216FromARGB; break;
    case kCorPixelB64a: convert = dsp.rowsToV216FromB64a; break;
    case kCorPixelR10k: convert = dsp.rowsToV216FromR10k; break;
    case kCorPixelR210: convert = dsp.rowsToV216FromR210; break;
    // An unsupported format returns before dest is touched, so the caller must check the result.
    default: return false;
  }
  convert(source, sourceRowBytes, dest, destRowBytes, width, rowCount, matrixCode, gammaTable);
  return true;
}
