// The frame of the conversions to 2vuy shared by the reference and the
// vector members: the stride checks and how much of each row is stored.
#pragma once

#include <cmath>
#include <cstdint>

#include "uncompressed/kernels/UlvMatrices.h"
#include "uncompressed/kernels/internal/UlvKernelSupport.h"

namespace ulv {

// What the checks leave to store of each row of width pixels.
struct To2vuyRowPlan {
  bool ok = false;        // the conversion runs
  int32_t fullPairs = 0;  // pairs of two source pixels
  bool halfPair = false;  // the last pair of an odd width (second luma from a zero pixel) is stored
};

// Source rows must hold bytesPerPixel * width bytes; destination rows 2 *
// width rounded up to even bytes, or, when only the rounded-down size fits,
// the last half-filled pair is not stored.
inline To2vuyRowPlan PlanTo2vuyRows(const char* name, int32_t bytesPerPixel, int32_t sourceRowBytes,
                                    int32_t destinationRowBytes, int32_t width) {
  To2vuyRowPlan plan;
  if (!SourceStrideFits(name, int64_t(bytesPerPixel) * width, sourceRowBytes, width)) return plan;
  const int64_t roundedUp = 2 * ((int64_t(width) + 1) & ~int64_t(1));
  const int64_t roundedDown = 2 * (int64_t(width) & ~int64_t(1));
  if (roundedUp > destinationRowBytes &&
      !DestinationStrideFits(name, roundedDown, destinationRowBytes, width))
    return plan;
  plan.ok = true;
  plan.fullPairs = width / 2;
  plan.halfPair = (width & 1) != 0 && roundedUp <= destinationRowBytes;
  return plan;
}

const char kGammaIgnored2vuy[] =
    "2vuyencode: Gamma conversion requested where not supported. Ignoring gamma conversion request.\n";

// What v210To2vuyEncode's checks leave: kUlvContinue to convert, else the answer.
constexpr int32_t kUlvContinue = -1;
inline int32_t V210To2vuyEncodeChecks(const uint8_t* source, const uint8_t* destination,
                                      int32_t sourceRowBytes, int32_t destinationRowBytes, int32_t endRow,
                                      int32_t startRow, int32_t width, double gamma) {
  if (GammaRequested(gamma)) std::fputs(kGammaIgnored2vuy, stderr);
  if (!V210SourceUsable(source, destination, sourceRowBytes)) return kUlvRefused;
  if (width <= 0 || endRow <= startRow) return kUlvDone;
  if (!SourceStrideFits("v210To2vuyEncode", V210RowBytes(width), sourceRowBytes, width) ||
      !DestinationStrideFits("v210To2vuyEncode", PairRowBytes(width), destinationRowBytes, width))
    return kUlvRefused;
  return kUlvContinue;
}

// One pixel's contribution to a pair.
struct Yuv8 {
  uint8_t y, cb, cr;
};

// The 8-bit Y'CbCr sources: 'r408' (A, Y - 16, Cb, Cr) and 'v408' (Cb, Y,
// Cr, A); a null pixel is a zero pixel.
inline Yuv8 R408Pixel(const uint8_t* p) {
  if (p == nullptr) return {16, 1, 1};
  return {uint8_t(p[1] + 16 > 254 ? 254 : p[1] + 16), Code1To254(p[2]), Code1To254(p[3])};
}
inline Yuv8 V408Pixel(const uint8_t* p) {
  if (p == nullptr) return {1, 1, 1};
  return {Code1To254(p[1]), Code1To254(p[0]), Code1To254(p[2])};
}

// 8-bit ARGB through a coefficient set: each value 16.5 or 128.5 plus the
// products in single precision, truncated and limited to 1..254. The
// components are the raw bytes, or a gamma table's entries.
inline uint8_t ArgbValue(float offset, const float k[3], float r, float g, float b) {
  float t = offset + k[0] * r;
  t = t + k[1] * g;
  t = t + k[2] * b;
  return Code1To254(SaturateToInt16(TruncateToInt32(t)));
}

// The vector form's gamma table: 255 (i / 255)^g, the power in double
// precision; null when the exponent is exactly 1.0 (the raw values serve).
struct ArgbGammaTable {
  float entries[256];
  bool active = false;
  explicit ArgbGammaTable(double gamma) {
    active = GammaRequested(gamma);
    if (!active) return;
    for (int i = 0; i < 256; ++i) entries[i] = float(255.0 * std::pow(i / 255.0, gamma));
  }
  float operator()(uint8_t v) const { return active ? entries[v] : float(v); }
};

}  // namespace ulv
