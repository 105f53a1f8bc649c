// Reference members of the source kernels: one line of a v210, 8-bit planar or
// 8-bit UYVY picture into 16-bit planes, the 3:4 horizontal reduction of
// Class 50 lines, and the 4:2:2 to 4:2:0 recovery and filter over eight
// columns of a chroma plane.
#include <algorithm>
#include <cstdlib>

#include "avc_encoder/dsp/internal/AvcDspMembers.h"
#include "avc_encoder/dsp/internal/AvcSourceFilters.h"

namespace {

// Keeps samples out of 0..3 and 1020..1023, the codes that 10-bit digital video interfaces reserve
// for timing references.
uint16_t Clip10(uint32_t v) { return uint16_t(std::clamp<uint32_t>(v, 4, 1019)); }
// Scales 8 bits to 10 by 4 before clipping: 128 becomes 512, 0 is raised to 4, and 255 gives 1020,
// which is lowered to 1019.
uint16_t Clip8(uint8_t v) { return Clip10(4u * v); }

// Assembles a little-endian word byte by byte, so the result depends neither on the host's byte
// order nor on the alignment of p.
uint32_t Word(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Field f (0..2) of a v210 word.
uint32_t Field(uint32_t word, int f) { return (word >> (10 * f)) & 1023; }

}  // namespace

void avci_v210_line_C(uint16_t* y, uint16_t* cb, uint16_t* cr, const uint8_t* src, int32_t width) {
  // Each 16 bytes hold six pixels: Cb0 Y0 Cr0 | Y1 Cb1 Y2 | Cr1 Y3 Cb2 | Y4 Cr2 Y5.
  for (int32_t x = 0; x < width; x += 6) {
    // Whole 16-byte groups are read even when the line ends inside one. A width of 1280 is 213
    // groups plus two pixels, so the last pass starts at byte 3408 and still reads all 16 bytes;
    // the source line must extend that far.
    const uint8_t* g = src + (x / 6) * 16;
    uint32_t s[12];
    for (int w = 0; w < 4; ++w)
      for (int f = 0; f < 3; ++f) s[3 * w + f] = Field(Word(g + 4 * w), f);
    static constexpr int kY[6] = {1, 3, 5, 7, 9, 11}, kCb[3] = {0, 4, 8}, kCr[3] = {2, 6, 10};
    // The width tests limit the writes, not the reads: with 1280 pixels the last group stores luma
    // 1278 and 1279 and one chroma pair at 639.
    for (int i = 0; i < 6 && x + i < width; ++i) y[x + i] = Clip10(s[kY[i]]);
    for (int i = 0; i < 3 && x + 2 * i < width; ++i) {
      cb[x / 2 + i] = Clip10(s[kCb[i]]);
      cr[x / 2 + i] = Clip10(s[kCr[i]]);
    }
  }
}

void avci_planar8_line_C(uint16_t* y, uint16_t* cb, uint16_t* cr, const uint8_t* srcY, const uint8_t* srcCb,
                         const uint8_t* srcCr, int32_t width) {
  for (int32_t x = 0; x < width; ++x) y[x] = Clip8(srcY[x]);
  for (int32_t x = 0; x < width / 2; ++x) {
    cb[x] = Clip8(srcCb[x]);
    cr[x] = Clip8(srcCr[x]);
  }
}

void avci_uyvy8_line_C(uint16_t* y, uint16_t* cb, uint16_t* cr, const uint8_t* src, int32_t width) {
  // Works in pixel pairs of four bytes, Cb Y0 Cr Y1, so width is expected to be even.
  for (int32_t x = 0; x < width / 2; ++x) {
    cb[x] = Clip8(src[4 * x]);
    y[2 * x] = Clip8(src[4 * x + 1]);
    cr[x] = Clip8(src[4 * x + 2]);
    y[2 * x + 1] = Clip8(src[4 * x + 3]);
  }
}

namespace {

template <bool kChroma>
void HFilterLine(uint16_t* dst, const uint16_t* src, int32_t inWidth) {
  // Four input samples give three outputs, so 1920 becomes 1440. For chroma, inWidth is the chroma
  // line's own width: 960 becomes 720.
  const int32_t outWidth = 3 * inWidth / 4;
  for (int32_t j = 0; j < outWidth; ++j) dst[j] = avciHFilterOutput(src, inWidth, j, kChroma);
}

}  // namespace

void avci_hfilter_luma_C(uint16_t* dst, const uint16_t* src, int32_t inWidth) {
  HFilterLine<false>(dst, src, inWidth);
}
void avci_hfilter_chroma_C(uint16_t* dst, const uint16_t* src, int32_t inWidth) {
  HFilterLine<true>(dst, src, inWidth);
}

namespace {

// The fixed-point divisions of the recovery, on the magnitude.
int32_t DivBy(int32_t v, int32_t m) {
  // Multiplies by m / 4096 and rounds: m = 585 stands for 1/7, 819 for 1/5 and 682 for 1/6. For v
  // = 70 and m = 585, 40950 >> 10 is 39, and (39 + 2) >> 2 is 10. Working on the magnitude makes
  // -70 give exactly -10.
  const int32_t r = (((std::abs(v) * m) >> 10) + 2) >> 2;
  return v < 0 ? -r : r;
}
int32_t ClampC(int32_t v) { return std::clamp(v, -512, 511); }
// Removes the chroma offset of 512, so the recovery and the filters compute on values centred on
// zero; Put adds it back and clamps to 10 bits.
int32_t At(const uint16_t* p, int32_t stride, int32_t line, int x) {
  return int32_t(p[line * stride + x]) - 512;
}
void Put(uint16_t* p, int32_t stride, int32_t line, int x, int32_t v) {
  p[line * stride + x] = uint16_t(std::clamp(v + 512, 0, 1023));
}
int32_t Round16(int32_t S) {
  // Divides by 16 to the nearest, with halves going towards zero: 8 gives 0, 9 gives 1, and -8 and
  // -9 mirror them.
  const int32_t R = (std::abs(S) + 7) >> 4;
  return S < 0 ? -R : R;
}

}  // namespace

// 1080 lines as two fields: T[j] = line 2j, B[j] = line 2j + 1; output line 2k
// is top-field line k, 2k + 1 bottom-field line k.
int32_t avci_recover_1080_C(uint16_t* dst, int32_t dstStride, const uint16_t* src, int32_t srcStride) {
  // Tests whether the 4:2:2 chroma was interpolated from 4:2:0 and undoes it, field by field. Ft
  // and Fb hold the last recovered line of each field, seeded from its first line. A return of 0
  // means some sample did not fit, and dst is then only partly written.
  constexpr int kCols = 8;
  int32_t Ft[kCols], Fb[kCols];
  auto T = [&](int j, int x) { return At(src, srcStride, 2 * j, x); };
  auto B = [&](int j, int x) { return At(src, srcStride, 2 * j + 1, x); };
  for (int x = 0; x < kCols; ++x) {
    Ft[x] = T(0, x);
    Fb[x] = B(0, x);
    Put(dst, dstStride, 0, x, Ft[x]);
    Put(dst, dstStride, 1, x, Fb[x]);
  }
  for (int k = 0; k < 269; ++k) {
    // The test fits T[2k+1] = (5 F + 3 F') / 8 and T[2k+2] = (F + 7 F') / 8, F and F' being
    // successive recovered lines. With F = 0 and F' = 80 these are 30 and 70, and 3 * 70 / 7 gives
    // back 30. It must run before Ft is replaced, as it needs the older line.
    for (int x = 0; x < kCols; ++x)
      if (std::abs(T(2 * k + 1, x) - ClampC(DivBy(4 * Ft[x] + 3 * T(2 * k + 2, x), 585))) > 2) return 0;
    for (int x = 0; x < kCols; ++x) {
      // Solves the second relation for the new line: (8 * 70 - 0) / 7 = 80.
      Ft[x] = ClampC(DivBy(8 * T(2 * k + 2, x) - Ft[x], 585));
      Put(dst, dstStride, 2 * k + 2, x, Ft[x]);
    }
    for (int x = 0; x < kCols; ++x)
      if (std::abs(B(2 * k + 1, x) - ClampC(DivBy(4 * Fb[x] + B(2 * k + 2, x), 819))) > 2) return 0;
    for (int x = 0; x < kCols; ++x) {
      // The bottom field uses mirrored weights, (7 F + F') / 8 and (3 F + 5 F') / 8, hence the
      // factor 3 and the division by 5.
      Fb[x] = ClampC(DivBy(8 * B(2 * k + 2, x) - 3 * Fb[x], 819));
      Put(dst, dstStride, 2 * k + 3, x, Fb[x]);
    }
  }
  for (int x = 0; x < kCols; ++x) {
    if (std::abs(T(539, x) - ClampC(DivBy(4 * Ft[x] + 3 * T(539, x), 585))) > 2) return 0;
    if (std::abs(B(539, x) - ClampC(DivBy(4 * Fb[x] + B(539, x), 819))) > 2) return 0;
  }
  return 1;
}

int32_t avci_recover_720_C(uint16_t* dst, int32_t dstStride, const uint16_t* src, int32_t srcStride) {
  constexpr int kCols = 8;
  int32_t F[kCols];
  auto L = [&](int j, int x) { return At(src, srcStride, j, x); };
  for (int x = 0; x < kCols; ++x) {
    F[x] = L(0, x);
    Put(dst, dstStride, 0, x, F[x]);
  }
  for (int k = 0; k < 359; ++k) {
    // Progressive counterpart with weights (3 F + F') / 4 and (F + 3 F') / 4, hence the division
    // by 6. Again the test precedes the update of F.
    for (int x = 0; x < kCols; ++x)
      if (std::abs(L(2 * k + 1, x) - ClampC(DivBy(4 * F[x] + 2 * L(2 * k + 2, x), 682))) > 2) return 0;
    for (int x = 0; x < kCols; ++x) {
      F[x] = ClampC(DivBy(8 * L(2 * k + 2, x) - 2 * F[x], 682));
      Put(dst, dstStride, k + 1, x, F[x]);
    }
  }
  for (int x = 0; x < kCols; ++x)
    if (std::abs(L(719, x) - ClampC(DivBy(4 * F[x] + 2 * L(719, x), 682))) > 2) return 0;
  return 1;
}

void avci_filter_1080_C(uint16_t* dst, int32_t dstStride, const uint16_t* src, int32_t srcStride) {
  for (int x = 0; x < 8; ++x) {
    // Field line j of parity f, the nearest one outside 0..539.
    auto F = [&](int f, int j) { return At(src, srcStride, 2 * std::clamp(j, 0, 539) + f, x); };
    for (int k = 0; k < 270; ++k) {
      const int32_t top = 3 * F(0, 2 * k - 1) + 7 * F(0, 2 * k) + 5 * F(0, 2 * k + 1) + F(0, 2 * k + 2);
      const int32_t bottom = F(1, 2 * k - 1) + 5 * F(1, 2 * k) + 7 * F(1, 2 * k + 1) + 3 * F(1, 2 * k + 2);
      Put(dst, dstStride, 2 * k, x, Round16(top));
      Put(dst, dstStride, 2 * k + 1, x, Round16(bottom));
    }
  }
}

void avci_filter_720_C(uint16_t* dst, int32_t dstStride, const uint16_t* src, int32_t srcStride) {
  for (int x = 0; x < 8; ++x) {
    auto L = [&](int j) { return At(src, srcStride, std::clamp(j, 0, 719), x); };
    for (int k = 0; k < 360; ++k)
      Put(dst, dstStride, k, x,
          Round16(2 * L(2 * k - 1) + 6 * L(2 * k) + 6 * L(2 * k + 1) + 2 * L(2 * k + 2)));
  }
}
