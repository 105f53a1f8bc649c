// The frame of the conversions to v210 shared by the reference and the
// vector members: source pixels to 10-bit samples, six pixels a group, and
// the filler pixels of a row's last group.
#pragma once

#include <cmath>
#include <cstdint>

#include "uncompressed/kernels/UlvMatrices.h"
#include "uncompressed/kernels/internal/UlvKernelSupport.h"

namespace ulv {

struct Yuv10 {
  int32_t y, cb, cr;
};

// How a row's last group is completed beyond the width.
struct V210Filler {
  int32_t readablePixels;  // pixels read from the source (the width, or the width rounded up to whole pairs)
  bool repeatLast;         // missing pixels repeat the row's last pixel; else they are `zero`
  Yuv10 zero;
};

const char kGammaIgnoredV210Encode[] =
    "v210Encode: gamma conversion requested where not supported. Ignoring gamma conversion request.\n";

// The message a conversion that cannot apply gamma prints when asked to:
// its own named one (vector forms), the codec's (scalar 2vuy form), or none.
enum class GammaNotice { kNone, kNamed, kV210Encode };

// The checks every conversion to v210 makes before a row is touched, in
// order: source rows of sourceBytes, destination rows of whole groups, then
// the gamma notice.
inline bool Tov210Checks(const char* name, GammaNotice notice, int64_t sourceBytes, int32_t sourceRowBytes,
                         int32_t destinationRowBytes, int32_t width, double gamma) {
  if (!SourceStrideFits(name, sourceBytes, sourceRowBytes, width) ||
      !DestinationStrideFits(name, V210RowBytes(width), destinationRowBytes, width))
    return false;
  if (GammaRequested(gamma)) {
    if (notice == GammaNotice::kNamed) GammaIgnored(name);
    if (notice == GammaNotice::kV210Encode) std::fputs(kGammaIgnoredV210Encode, stderr);
  }
  return true;
}

// Writes rows start .. end - 1 as v210 groups; pixel(row, x) gives source
// pixel x of a row (x < filler.readablePixels).
template <class Pixel>
void StoreV210Rows(const uint8_t* source, uint8_t* destination, int32_t sourceRowBytes,
                   int32_t destinationRowBytes, int32_t endRow, int32_t startRow, int32_t width,
                   const V210Filler& filler, Pixel pixel) {
  const int64_t groups = GroupCount(width);
  for (int32_t r = startRow; r < endRow; ++r) {
    const uint8_t* s = source + int64_t(r) * sourceRowBytes;
    uint8_t* d = destination + int64_t(r) * destinationRowBytes;
    for (int64_t g = 0; g < groups; ++g) {
      Yuv10 p[6];
      for (int i = 0; i < 6; ++i) {
        const int64_t x = g * 6 + i;
        if (x < filler.readablePixels) {
          p[i] = pixel(s, int32_t(x));
        } else {
          p[i] = filler.repeatLast ? pixel(s, width - 1) : filler.zero;
        }
      }
      uint16_t samples[12];
      for (int k = 0; k < 3; ++k) {
        samples[kCbAt[k]] = uint16_t(p[2 * k].cb);
        samples[kCrAt[k]] = uint16_t(p[2 * k].cr);
      }
      for (int i = 0; i < 6; ++i) samples[kLumaAt[i]] = uint16_t(p[i].y);
      PackGroup(d + g * kGroupBytes, samples);
    }
  }
}

// ---- Source pixels ------------------------------------------------------------------

inline Yuv10 TwovuyPixel10(const uint8_t* row, int32_t x) {
  const uint8_t* pair = row + 4 * (x / 2);
  return {Code8To10(pair[1 + 2 * (x & 1)]), Code8To10(pair[0]), Code8To10(pair[2])};
}
inline Yuv10 R408Pixel10(const uint8_t* row, int32_t x) {
  const uint8_t* p = row + 4 * x;
  return {Code8To10(p[1] + 16 > 255 ? 255 : p[1] + 16), Code8To10(p[2]), Code8To10(p[3])};
}
inline Yuv10 V408Pixel10(const uint8_t* row, int32_t x) {
  const uint8_t* p = row + 4 * x;
  return {Code8To10(p[1]), Code8To10(p[0]), Code8To10(p[2])};
}

// 'r4fl' (A, Y, Cb, Cr floats in host order): the vector form rounds half
// up, the scalar form truncates the product and then adds the luma offset.
inline float LoadFloat(const uint8_t* p) {
  float v;
  std::memcpy(&v, p, 4);
  return v;
}
inline int32_t R4flVectorSample(float v, float offset) {
  return Clamp10(SaturateToInt16(TruncateToInt32(v * 1020.0f + offset)));
}
inline Yuv10 R4flPixel10Vector(const uint8_t* row, int32_t x) {
  const uint8_t* p = row + 16 * x;
  return {R4flVectorSample(LoadFloat(p + 4), 64.5f), R4flVectorSample(LoadFloat(p + 8), 0.5f),
          R4flVectorSample(LoadFloat(p + 12), 0.5f)};
}
inline int32_t R4flScalarSample(float v, int32_t offset) {
  const int32_t t = TruncateToInt32(v * 1020.0f);
  if (t == INT32_MIN) return 4;
  const int64_t s = int64_t(t) + offset;
  return s < 4 ? 4 : s > 1019 ? 1019 : int32_t(s);
}
inline Yuv10 R4flPixel10Scalar(const uint8_t* row, int32_t x) {
  const uint8_t* p = row + 16 * x;
  return {R4flScalarSample(LoadFloat(p + 4), 64), R4flScalarSample(LoadFloat(p + 8), 0),
          R4flScalarSample(LoadFloat(p + 12), 0)};
}

// RGB through a coefficient set: the sums in single precision, offset first.
inline float RgbSum(float offset, const float k[3], float r, float g, float b) {
  float t = offset + k[0] * r;
  t = t + k[1] * g;
  return t + k[2] * b;
}
// The vector forms' limits: truncation, saturation to 16 bits, then 4..1019.
inline int32_t VectorLimit(float t) { return Clamp10(SaturateToInt16(TruncateToInt32(t))); }
// The scalar forms' limits: 4..1019 in floating point (NaN gives 4), then truncation.
inline int32_t ScalarLimit(float t) { return int32_t(t > 1019.0f ? 1019.0f : t >= 4.0f ? t : 4.0f); }

// The vector forms' coefficient sets: the v210 set over 255 (8-bit) or
// 65535 (16-bit).
struct ScaledCoefficients {
  float y[3], cb[3], cr[3];
  ScaledCoefficients(const UlvCoefficients& k, float divisor) {
    for (int i = 0; i < 3; ++i) {
      y[i] = k.y[i] / divisor;
      cb[i] = k.cb[i] / divisor;
      cr[i] = k.cr[i] / divisor;
    }
  }
};

}  // namespace ulv
