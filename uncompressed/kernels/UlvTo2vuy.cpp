// Reference members of the conversions to 2vuy: 'r408', 'v408', 32-bit ARGB
// (vector and scalar forms), the 2vuy copy and v210. The chroma of a pair is
// its even pixel's; every output byte but the copy's lies in 1..254.
#include <cmath>
#include <cstring>

#include "uncompressed/kernels/internal/UlvTo2vuyRows.h"

namespace ulv {
namespace {

// Rows of pairs: pixel(p) gives one pixel's Y'CbCr (p null: a zero pixel).
template <class Pixel>
void StorePairRows(const uint8_t* source, uint8_t* destination, int32_t sourceRowBytes,
                   int32_t destinationRowBytes, int32_t endRow, int32_t startRow, const To2vuyRowPlan& plan,
                   int32_t bytesPerPixel, Pixel pixel) {
  // endRow is exclusive and precedes startRow in the parameter list. Both pointers address row 0,
  // and the row offsets are formed in 64 bits so that large images do not overflow.
  for (int32_t r = startRow; r < endRow; ++r) {
    const uint8_t* s = source + int64_t(r) * sourceRowBytes;
    uint8_t* d = destination + int64_t(r) * destinationRowBytes;
    for (int32_t k = 0; k < plan.fullPairs; ++k) {
      const Yuv8 p = pixel(s + 2 * k * bytesPerPixel);
      // Of the odd pixel only the luma is kept; its chroma is computed and dropped, with no
      // averaging across the pair.
      const Yuv8 q = pixel(s + (2 * k + 1) * bytesPerPixel);
      d[4 * k] = p.cb;
      d[4 * k + 1] = p.y;
      d[4 * k + 2] = p.cr;
      d[4 * k + 3] = q.y;
    }
    // An unpaired last pixel still fills a whole four-byte pair. The null argument makes the
    // callback supply a zero pixel, so nothing is read beyond the last source pixel.
    if (plan.halfPair) {
      const int32_t k = plan.fullPairs;
      const Yuv8 p = pixel(s + 2 * k * bytesPerPixel);
      const Yuv8 q = pixel(nullptr);
      d[4 * k] = p.cb;
      d[4 * k + 1] = p.y;
      d[4 * k + 2] = p.cr;
      d[4 * k + 3] = q.y;
    }
  }
}

// Pixel is a template argument, so each format gets its own instantiation, while vectorForm
// changes nothing but the gamma message.
template <Yuv8 (*Pixel)(const uint8_t*)>
int32_t YuvTo2vuy(const char* name, bool vectorForm, const uint8_t* source, uint8_t* destination,
                  int32_t sourceRowBytes, int32_t destinationRowBytes, int32_t endRow, int32_t startRow,
                  int32_t width, double gamma) {
  // Empty work is accepted before the row plan is made, so unsuitable row bytes cannot turn an
  // empty call into a refusal.
  if (width <= 0 || endRow <= startRow) return kUlvDone;
  const To2vuyRowPlan plan = PlanTo2vuyRows(name, 4, sourceRowBytes, destinationRowBytes, width);
  if (!plan.ok) return kUlvRefused;
  // A requested gamma only causes a message; the samples are converted without it. The test
  // follows the plan, so a refused call does not reach it.
  if (GammaRequested(gamma)) {
    if (vectorForm) {
      GammaIgnored(name);
    } else {
      std::fputs(kGammaIgnored2vuy, stderr);
    }
  }
  StorePairRows(source, destination, sourceRowBytes, destinationRowBytes, endRow, startRow, plan, 4, Pixel);
  return kUlvDone;
}

// This and the scalar member share R408Pixel and store the same bytes; they differ in the reported
// name and gamma message. The unnamed last parameter, where the ARGB members take bt709, is
// ignored.
int32_t r408To2vuyReference(const uint8_t* src, uint8_t* dst, int32_t srb, int32_t drb, int32_t end,
                            int32_t start, int32_t width, double gamma, int32_t) {
  return YuvTo2vuy<R408Pixel>("r408To2vuy", true, src, dst, srb, drb, end, start, width, gamma);
}
int32_t r408To2vuyScalar(const uint8_t* src, uint8_t* dst, int32_t srb, int32_t drb, int32_t end,
                         int32_t start, int32_t width, double gamma, int32_t) {
  return YuvTo2vuy<R408Pixel>("r408To2vuy_scalar", false, src, dst, srb, drb, end, start, width, gamma);
}
int32_t v408To2vuyReference(const uint8_t* src, uint8_t* dst, int32_t srb, int32_t drb, int32_t end,
                            int32_t start, int32_t width, double gamma, int32_t) {
  return YuvTo2vuy<V408Pixel>("v408To2vuy", true, src, dst, srb, drb, end, start, width, gamma);
}
int32_t v408To2vuyScalar(const uint8_t* src, uint8_t* dst, int32_t srb, int32_t drb, int32_t end,
                         int32_t start, int32_t width, double gamma, int32_t) {
  return YuvTo2vuy<V408Pixel>("v408To2vuy_scalar", false, src, dst, srb, drb, end, start, width, gamma);
}

// Vector form: the unrounded matrix over 255 on the raw (or gamma-table)
// components, offsets 16.5 and 128.5.
int32_t NormalARGBTo2vuyReference(const uint8_t* src, uint8_t* dst, int32_t srb, int32_t drb, int32_t end,
                                  int32_t start, int32_t width, double gamma, int32_t bt709) {
  if (width <= 0 || end <= start) return kUlvDone;
  const To2vuyRowPlan plan = PlanTo2vuyRows("NormalARGBTo2vuy", 4, srb, drb, width);
  if (!plan.ok) return kUlvRefused;
  const UlvCoefficients& k = bt709 ? kUlvArgbTo2vuyVector709 : kUlvArgbTo2vuyVector601;
  // Unlike the Y'CbCr members, this one applies gamma, through a table built once per call and
  // indexed by the component byte.
  const ArgbGammaTable table(gamma);
  StorePairRows(src, dst, srb, drb, end, start, plan, 4, [&](const uint8_t* p) {
    // Byte 0 of each pixel is skipped and bytes 1, 2 and 3 are R, G and B. The null test serves
    // the missing half of an odd pair. For BT.601 white without gamma, the luma weights give 219,
    // or 235.5 with the offset.
    const float r = p ? table(p[1]) : 0.0f, g = p ? table(p[2]) : 0.0f, b = p ? table(p[3]) : 0.0f;
    return Yuv8{ArgbValue(16.5f, k.y, r, g, b), ArgbValue(128.5f, k.cb, r, g, b),
                ArgbValue(128.5f, k.cr, r, g, b)};
  });
  return kUlvDone;
}

// Scalar form: the three-decimal 8-bit matrix on components normalised
// through a table of (i / 255)^g.
int32_t ARGBTo2vuyScalar(const uint8_t* src, uint8_t* dst, int32_t srb, int32_t drb, int32_t end,
                         int32_t start, int32_t width, double gamma, int32_t bt709) {
  if (width <= 0 || end <= start) return kUlvDone;
  const To2vuyRowPlan plan = PlanTo2vuyRows("ARGBTo2vuy_scalar", 4, srb, drb, width);
  if (!plan.ok) return kUlvRefused;
  const UlvCoefficients& k = bt709 ? kUlvArgbTo2vuyScalar709 : kUlvArgbTo2vuyScalar601;
  float normalised[256];
  // One entry per byte value means pow runs 256 times per call, not per component. Entry 128 is
  // 0.50196 for gamma 1 and 0.25197 for gamma 2.
  for (int i = 0; i < 256; ++i) normalised[i] = float(std::pow(i / 255.0, gamma));
  StorePairRows(src, dst, srb, drb, end, start, plan, 4, [&](const uint8_t* p) {
    const float r = p ? normalised[p[1]] : 0.0f, g = p ? normalised[p[2]] : 0.0f,
                b = p ? normalised[p[3]] : 0.0f;
    return Yuv8{ArgbValue(16.5f, k.y, r, g, b), ArgbValue(128.5f, k.cb, r, g, b),
                ArgbValue(128.5f, k.cr, r, g, b)};
  });
  return kUlvDone;
}

// The 2vuy copy: destination-row-bytes bytes of every row, unclamped.
int32_t TwovuyTo2vuyReference(const uint8_t* src, uint8_t* dst, int32_t srb, int32_t drb, int32_t end,
                              int32_t start, int32_t width, double gamma, int32_t) {
  // Each row copies drb bytes, so a larger drb would read past the source row. The width plays no
  // part in this member.
  if (drb > srb) {
    std::fputs("2vuyEncode -- destRowBytes > srcRowBytes. Not encoding data.\n", stderr);
    return kUlvRefused;
  }
  if (GammaRequested(gamma)) std::fputs(kGammaIgnored2vuy, stderr);
  // This must precede the copy, because a negative drb converted to size_t would become a huge
  // length.
  if (drb <= 0) return end > start ? kUlvRefused : kUlvDone;
  // The memmove permits overlap within a row. When src equals dst and drb is smaller, ascending
  // order also keeps unread rows intact: row r ends at (r + 1) * drb, no later than source row r +
  // 1 begins.
  for (int32_t r = start; r < end; ++r)
    std::memmove(dst + int64_t(r) * drb, src + int64_t(r) * srb, size_t(drb));
  return kUlvDone;
}

// v210 to 2vuy for the compressor: the upper eight bits of every sample,
// limited to 1..254; only the pairs within the width are stored.
int32_t v210To2vuyEncodeReference(const uint8_t* src, uint8_t* dst, int32_t srb, int32_t drb, int32_t end,
                                  int32_t start, int32_t width, double gamma, int32_t) {
  const int32_t checked = V210To2vuyEncodeChecks(src, dst, srb, drb, end, start, width, gamma);
  // Any result other than kUlvContinue is final, whether success or refusal, and is passed on
  // unchanged.
  if (checked != kUlvContinue) return checked;
  const int64_t pairBytes = PairRowBytes(width);
  for (int32_t r = start; r < end; ++r) {
    const uint8_t* s = src + int64_t(r) * srb;
    uint8_t* d = dst + int64_t(r) * drb;
    // A group unpacks to twelve samples already in 2vuy byte order, so sample i goes straight to
    // byte i.
    for (int64_t g = 0; g * 12 < pairBytes; ++g) {
      uint16_t samples[12];
      UnpackGroup(s + g * kGroupBytes, samples);
      // The last group may be partial: with pairBytes 16 the second group stores only four bytes,
      // leaving the rest of the destination row untouched.
      const int64_t n = pairBytes - g * 12 < 12 ? pairBytes - g * 12 : 12;
      // The shift truncates, so 940 and 943 both give 235. Codes 0..3 become 0 and are raised to
      // 1, and 1020..1023 become 255 and are lowered to 254.
      for (int64_t i = 0; i < n; ++i) d[g * 12 + i] = Code1To254(samples[i] >> 2);
    }
  }
  return kUlvDone;
}

}  // namespace

// The functions above have internal linkage, so callers outside reach them through these pointers.
// Other members of the table are left as they were.
void InitTo2vuy(UlvDsp* dsp) {
  dsp->r408To2vuy = r408To2vuyReference;
  dsp->r408To2vuy_scalar = r408To2vuyScalar;
  dsp->v408To2vuy = v408To2vuyReference;
  dsp->v408To2vuy_scalar = v408To2vuyScalar;
  dsp->NormalARGBTo2vuy = NormalARGBTo2vuyReference;
  dsp->ARGBTo2vuy_scalar = ARGBTo2vuyScalar;
  dsp->TwovuyTo2vuy = TwovuyTo2vuyReference;
  dsp->v210To2vuyEncode = v210To2vuyEncodeReference;
}

}  // namespace ulv
