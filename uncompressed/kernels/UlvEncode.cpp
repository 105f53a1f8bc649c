// Reference members of the conversions to v210: 'r4fl', '2vuy', 'r408',
// 'v408', 32-bit ARGB and 'b64a' in their vector and scalar forms, and the
// v210 row copy. Chroma is point-sampled from the even pixel of each pair;
// every sample written but the copy's lies in 4..1019.
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "uncompressed/kernels/internal/UlvV210Rows.h"

namespace ulv {
namespace {

// These are the pixels handed to the row writer as filler, needed because a v210 group takes six
// pixels whatever the width. They match what an all-zero source pixel becomes: here 0 is raised to
// the lowest permitted code, 4.
constexpr Yuv10 kZero8Bit{4, 4, 4};
// In r408 a luma of 0 stands for black, so the zero pixel has luma 64 while its chroma is still
// raised to 4.
constexpr Yuv10 kZeroR408{64, 4, 4};
constexpr Yuv10 kZeroR4fl{64, 4, 4};
constexpr Yuv10 kBlack{64, 512, 512};

// Shared body of the r4fl, 2vuy, r408 and v408 conversions; they differ in the pixel function,
// bytes per pixel, filler and messages. Gamma goes to the argument check alone and never reaches
// the pixel function, so it cannot alter a sample.
template <class Pixel>
int32_t YuvTov210(const char* name, GammaNotice notice, int32_t bytesPerPixel, bool wholePairs, Yuv10 zero,
                  const uint8_t* src, uint8_t* dst, int32_t srb, int32_t drb, int32_t end, int32_t start,
                  int32_t width, double gamma, Pixel pixel) {
  if (width <= 0 || end <= start) return kUlvDone;
  // A 2vuy pair shares its chroma across 4 bytes, so an odd width must be rounded up to have the
  // last pair complete. Width 7 makes 8 pixels readable and requires 16 source bytes per row. The
  // other formats carry chroma in every pixel and need no rounding.
  const int32_t readable = wholePairs ? (width + 1) & ~1 : width;
  if (!Tov210Checks(name, notice, int64_t(bytesPerPixel) * readable, srb, drb, width, gamma))
    return kUlvRefused;
  StoreV210Rows(src, dst, srb, drb, end, start, width, V210Filler{readable, false, zero}, pixel);
  return kUlvDone;
}

// The unnamed last argument is the BT.709 choice, which has no use here because the source is
// already luma and chroma. It stays in the signature so that the function fits the table's slot
// type.
int32_t r4flTov210Reference(const uint8_t* src, uint8_t* dst, int32_t srb, int32_t drb, int32_t end,
                            int32_t start, int32_t width, double gamma, int32_t) {
  return YuvTov210("r4flTov210", GammaNotice::kNamed, 16, false, kZeroR4fl, src, dst, srb, drb, end, start,
                   width, gamma, R4flPixel10Vector);
}
// For r4fl the two forms use different pixel functions, so their output may differ. The 2vuy, r408
// and v408 pairs below share one pixel function and vary only in the name and gamma notice they
// report.
int32_t r4flTov210Scalar(const uint8_t* src, uint8_t* dst, int32_t srb, int32_t drb, int32_t end,
                         int32_t start, int32_t width, double gamma, int32_t) {
  return YuvTov210("r4flTov210_scalar", GammaNotice::kNone, 16, false, kZeroR4fl, src, dst, srb, drb, end,
                   start, width, gamma, R4flPixel10Scalar);
}
int32_t TwovuyTov210Reference(const uint8_t* src, uint8_t* dst, int32_t srb, int32_t drb, int32_t end,
                              int32_t start, int32_t width, double gamma, int32_t) {
  return YuvTov210("TwovuyTov210", GammaNotice::kNamed, 2, true, kZero8Bit, src, dst, srb, drb, end, start,
                   width, gamma, TwovuyPixel10);
}
int32_t TwovuyTov210Scalar(const uint8_t* src, uint8_t* dst, int32_t srb, int32_t drb, int32_t end,
                           int32_t start, int32_t width, double gamma, int32_t) {
  return YuvTov210("TwovuyTov210_scalar", GammaNotice::kV210Encode, 2, true, kZero8Bit, src, dst, srb, drb,
                   end, start, width, gamma, TwovuyPixel10);
}
int32_t r408Tov210Reference(const uint8_t* src, uint8_t* dst, int32_t srb, int32_t drb, int32_t end,
                            int32_t start, int32_t width, double gamma, int32_t) {
  return YuvTov210("r408Tov210", GammaNotice::kNamed, 4, false, kZeroR408, src, dst, srb, drb, end, start,
                   width, gamma, R408Pixel10);
}
int32_t r408Tov210Scalar(const uint8_t* src, uint8_t* dst, int32_t srb, int32_t drb, int32_t end,
                         int32_t start, int32_t width, double gamma, int32_t) {
  return YuvTov210("r408Tov210_scalar", GammaNotice::kNone, 4, false, kZeroR408, src, dst, srb, drb, end,
                   start, width, gamma, R408Pixel10);
}
int32_t v408Tov210Reference(const uint8_t* src, uint8_t* dst, int32_t srb, int32_t drb, int32_t end,
                            int32_t start, int32_t width, double gamma, int32_t) {
  return YuvTov210("v408Tov210", GammaNotice::kNamed, 4, false, kZero8Bit, src, dst, srb, drb, end, start,
                   width, gamma, V408Pixel10);
}
int32_t v408Tov210Scalar(const uint8_t* src, uint8_t* dst, int32_t srb, int32_t drb, int32_t end,
                         int32_t start, int32_t width, double gamma, int32_t) {
  return YuvTov210("v408Tov210_scalar", GammaNotice::kNone, 4, false, kZero8Bit, src, dst, srb, drb, end,
                   start, width, gamma, V408Pixel10);
}

// 8-bit ARGB, vector form: the raw components (or 255 c^g) times the set
// over 255, offsets 64.5 and 512.5; filler pixels are black.
int32_t NormalARGBTov210Reference(const uint8_t* src, uint8_t* dst, int32_t srb, int32_t drb, int32_t end,
                                  int32_t start, int32_t width, double gamma, int32_t bt709) {
  if (width <= 0 || end <= start) return kUlvDone;
  if (!Tov210Checks("NormalARGBTov210", GammaNotice::kNone, 4 * int64_t(width), srb, drb, width, gamma))
    return kUlvRefused;
  // Dividing the coefficients by 255 once lets the loop multiply raw byte values without
  // normalising each component.
  const ScaledCoefficients k(bt709 ? kUlvRgbToV210Set709 : kUlvRgbToV210Set601, 255.0f);
  const bool useTable = GammaRequested(gamma);
  float table[256];
  // Table values stay on the 0..255 scale, because the coefficients already contain the division.
  // With gamma 2.0, byte 128 becomes about 64.25. Without gamma the table is left unset, so each
  // lookup must stay behind useTable.
  if (useTable)
    for (int i = 0; i < 256; ++i) table[i] = float(std::pow(i / 255.0, gamma) * 255.0);
  StoreV210Rows(src, dst, srb, drb, end, start, width, V210Filler{width, false, kBlack},
                [&](const uint8_t* row, int32_t x) {
                  // Byte 0 of the pixel is alpha and is ignored.
                  const uint8_t* p = row + 4 * x;
                  const float r = useTable ? table[p[1]] : float(p[1]);
                  const float g = useTable ? table[p[2]] : float(p[2]);
                  const float b = useTable ? table[p[3]] : float(p[3]);
                  return Yuv10{VectorLimit(RgbSum(64.5f, k.y, r, g, b)),
                               VectorLimit(RgbSum(512.5f, k.cb, r, g, b)),
                               VectorLimit(RgbSum(512.5f, k.cr, r, g, b))};
                });
  return kUlvDone;
}

// 8-bit ARGB, scalar form: components normalised by 0.003921569 through a
// table of c^g, offsets 64 and 512; missing pixels repeat the last one.
int32_t ARGBTov210Scalar(const uint8_t* src, uint8_t* dst, int32_t srb, int32_t drb, int32_t end,
                         int32_t start, int32_t width, double gamma, int32_t bt709) {
  if (width <= 0 || end <= start) return kUlvDone;
  if (!Tov210Checks("ARGBTov210_scalar", GammaNotice::kNone, 4 * int64_t(width), srb, drb, width, gamma))
    return kUlvRefused;
  const UlvCoefficients& k = bt709 ? kUlvRgbToV210Set709 : kUlvRgbToV210Set601;
  float table[256];
  // Built even when no gamma is requested, since it also brings bytes to the 0..1 scale the
  // unscaled coefficients expect; an exponent of 1.0 leaves just that normalisation.
  for (int i = 0; i < 256; ++i) table[i] = float(std::pow(double(float(i) * 0.003921569f), gamma));
  // The true flag selects repetition of the last pixel, so the black value passed beside it is not
  // what fills the group. At width 8, the four missing pixels of the second group repeat pixel 7.
  StoreV210Rows(src, dst, srb, drb, end, start, width, V210Filler{width, true, kBlack},
                [&](const uint8_t* row, int32_t x) {
                  const uint8_t* p = row + 4 * x;
                  const float r = table[p[1]], g = table[p[2]], b = table[p[3]];
                  return Yuv10{ScalarLimit(RgbSum(64.0f, k.y, r, g, b)),
                               ScalarLimit(RgbSum(512.0f, k.cb, r, g, b)),
                               ScalarLimit(RgbSum(512.0f, k.cr, r, g, b))};
                });
  return kUlvDone;
}

// 'b64a' (A, R, G, B 16-bit big-endian), vector form: the raw components
// (or 65535 c^g from a table of every value) times the set over 65535.
int32_t B64ATov210Reference(const uint8_t* src, uint8_t* dst, int32_t srb, int32_t drb, int32_t end,
                            int32_t start, int32_t width, double gamma, int32_t bt709) {
  if (width <= 0 || end <= start) return kUlvDone;
  if (!Tov210Checks("B64ATov210", GammaNotice::kNone, 8 * int64_t(width), srb, drb, width, gamma))
    return kUlvRefused;
  const ScaledCoefficients k(bt709 ? kUlvRgbToV210Set709 : kUlvRgbToV210Set601, 65535.0f);
  std::unique_ptr<float[]> table;
  if (GammaRequested(gamma)) {
    // One float for each 16-bit value comes to 256 KB, hence the heap. The non-throwing form lets
    // a failed allocation be handled here: the conversion carries on without gamma and still
    // answers kUlvDone.
    table.reset(new (std::nothrow) float[65536]);
    if (table) {
      for (int i = 0; i < 65536; ++i) table[size_t(i)] = float(std::pow(i / 65535.0, gamma) * 65535.0);
    } else {
      std::fprintf(stderr,
                   "%s: Unable to allocate gamma correction lookup table; ignoring correction request\n",
                   "B64ATov210");
    }
  }
  // A null pointer now stands for both "no gamma requested" and "no table available", and the
  // pixel function tests just this.
  const float* t = table.get();
  StoreV210Rows(src, dst, srb, drb, end, start, width, V210Filler{width, false, kBlack},
                [&](const uint8_t* row, int32_t x) {
                  const uint8_t* p = row + 8 * x;
                  // Components are assembled from big-endian bytes, skipping the 2-byte alpha.
                  // Every 16-bit value has its own table entry, so the lookup needs neither a
                  // limit nor interpolation.
                  const uint16_t rv = LoadBE16(p + 2), gv = LoadBE16(p + 4), bv = LoadBE16(p + 6);
                  const float r = t ? t[rv] : float(rv), g = t ? t[gv] : float(gv), b = t ? t[bv] : float(bv);
                  return Yuv10{VectorLimit(RgbSum(64.5f, k.y, r, g, b)),
                               VectorLimit(RgbSum(512.5f, k.cb, r, g, b)),
                               VectorLimit(RgbSum(512.5f, k.cr, r, g, b))};
                });
  return kUlvDone;
}

// 'b64a', scalar form: components normalised by 1/65535 and raised with a
// power call; luma offset 64.5, chroma 512.
int32_t B64ATov210Scalar(const uint8_t* src, uint8_t* dst, int32_t srb, int32_t drb, int32_t end,
                         int32_t start, int32_t width, double gamma, int32_t bt709) {
  if (width <= 0 || end <= start) return kUlvDone;
  if (!Tov210Checks("B64ATov210_scalar", GammaNotice::kNone, 8 * int64_t(width), srb, drb, width, gamma))
    return kUlvRefused;
  const UlvCoefficients& k = bt709 ? kUlvRgbToV210Set709 : kUlvRgbToV210Set601;
  const bool raise = GammaRequested(gamma);
  const float scale = 1.0f / 65535.0f;
  // Without gamma the power call is skipped; with it, three calls are made for each pixel
  // converted. Gamma 2.0 turns 32768 into roughly 0.25.
  auto component = [&](uint16_t v) {
    const float c = float(v) * scale;
    return raise ? float(std::pow(double(c), gamma)) : c;
  };
  StoreV210Rows(src, dst, srb, drb, end, start, width, V210Filler{width, false, kBlack},
                [&](const uint8_t* row, int32_t x) {
                  const uint8_t* p = row + 8 * x;
                  const float r = component(LoadBE16(p + 2)), g = component(LoadBE16(p + 4)),
                              b = component(LoadBE16(p + 6));
                  return Yuv10{ScalarLimit(RgbSum(64.5f, k.y, r, g, b)),
                               ScalarLimit(RgbSum(512.0f, k.cb, r, g, b)),
                               ScalarLimit(RgbSum(512.0f, k.cr, r, g, b))};
                });
  return kUlvDone;
}

// The v210 row copy: destination-row-bytes bytes of every row.
int32_t v210Tov210Reference(const uint8_t* src, uint8_t* dst, int32_t srb, int32_t drb, int32_t end,
                            int32_t start, int32_t width, double gamma, int32_t) {
  // Each row copies as many bytes as the destination stride, so a longer destination row would
  // read beyond the source row. The test comes first and refuses even an empty row range.
  if (drb > srb) {
    std::fputs("v210Encode -- destRowBytes > srcRowBytes. Not encoding data.\n", stderr);
    return kUlvRefused;
  }
  if (GammaRequested(gamma)) std::fputs(kGammaIgnoredV210Encode, stderr);
  // Needed before the copy, where a negative stride turned into size_t would become an enormous
  // length. With no rows to copy it is harmless and answers kUlvDone.
  if (drb <= 0) return end > start ? kUlvRefused : kUlvDone;
  // Width plays no part: whole rows are copied, padding included, and samples keep their codes
  // without being limited to 4..1019.
  for (int32_t r = start; r < end; ++r)
    std::memmove(dst + int64_t(r) * drb, src + int64_t(r) * srb, size_t(drb));
  return kUlvDone;
}

}  // namespace

// Like InitDecode, this must precede its SSE2 counterpart, which replaces members in the same
// table. Plain names take the vector form's arithmetic and the _scalar names the scalar form's, so
// swapping two of them would compile but change the output.
void InitEncode(UlvDsp* dsp) {
  dsp->r4flTov210 = r4flTov210Reference;
  dsp->r4flTov210_scalar = r4flTov210Scalar;
  dsp->TwovuyTov210 = TwovuyTov210Reference;
  dsp->TwovuyTov210_scalar = TwovuyTov210Scalar;
  dsp->r408Tov210 = r408Tov210Reference;
  dsp->r408Tov210_scalar = r408Tov210Scalar;
  dsp->v408Tov210 = v408Tov210Reference;
  dsp->v408Tov210_scalar = v408Tov210Scalar;
  dsp->NormalARGBTov210 = NormalARGBTov210Reference;
  dsp->ARGBTov210_scalar = ARGBTov210Scalar;
  dsp->B64ATov210 = B64ATov210Reference;
  dsp->B64ATov210_scalar = B64ATov210Scalar;
  dsp->v210Tov210 = v210Tov210Reference;
}

}  // namespace ulv
