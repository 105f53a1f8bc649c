// Seam smoothing, 'v210' packing and 'b64a' conversion: the walks over the
// picture and the reference members of their row kernels.
#include "avci_decoder/output/AvciFrameFinishing.h"

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <cstring>

#include "avci_decoder/output/internal/AvciOutputMembers.h"
#include "avci_decoder/output/internal/AvciPixelStores.h"

namespace avci {

using namespace out;

namespace {

// ---- Seam line filters: chroma samples of the layout, in its units ----

// 8-bit chroma: `count` bytes from `start` of every `step`-byte group.
void SeamLines8(uint8_t* first, uint8_t* second, int32_t width, int32_t pixelsPerUnit, int32_t unitBytes,
                int32_t step, int32_t start, int32_t count, int32_t w1, int32_t w2, int32_t w3, int32_t w4) {
  // Rows are filtered in whole units, so up to a unit's worth of bytes past the last pixel is read
  // and written. A '2vuy' row of 1918 pixels gives 240 units of 16 bytes, 3840 bytes or 1920
  // pixels, and both rows must have that room.
  const int64_t bytes = int64_t((width + pixelsPerUnit - 1) / pixelsPerUnit) * unitBytes;
  for (int64_t g = 0; g < bytes; g += step) {
    for (int64_t i = g + start; i < g + start + count; ++i) {
      // Both samples are read before either is stored, because the second line's result needs the
      // unfiltered U.
      const int32_t U = first[i], L = second[i];
      // The weights from the seam walks add up to 8, so the result stays within a byte, and the 4
      // rounds halves up. With 6:2 and 2:6, U = 100 and L = 200 become 1004 >> 3 = 125 and 1404 >>
      // 3 = 175.
      first[i] = uint8_t((w1 * U + w2 * L + 4) >> 3);
      second[i] = uint8_t((w3 * U + w4 * L + 4) >> 3);
    }
  }
}

void SeamLines2vuy(uint8_t* first, uint8_t* second, int32_t width, int32_t w1, int32_t w2, int32_t w3,
                   int32_t w4) {
  SeamLines8(first, second, width, 8, 16, 2, 0, 1, w1, w2, w3, w4);  // byte 0 of every 16-bit word
}

void SeamLinesR408(uint8_t* first, uint8_t* second, int32_t width, int32_t w1, int32_t w2, int32_t w3,
                   int32_t w4) {
  SeamLines8(first, second, width, 8, 32, 4, 2, 2, w1, w2, w3, w4);  // bytes 2 and 3 of each pixel
}

uint16_t Load16(const uint8_t* p) {
  // The copy through memcpy allows a row address that is not aligned to two bytes.
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

// 'v216': the Cb and Cr words of every pixel pair, each term truncated as a
// 16-bit fraction, the sum's low 6 bits cleared.
void SeamLinesV216(uint8_t* first, uint8_t* second, int32_t width, int32_t w1, int32_t w2, int32_t w3,
                   int32_t w4) {
  const int64_t bytes = int64_t((width + 3) / 4) * 16;
  // w * 8192 / 65536 is w / 8. The product is unsigned because 7 * 8192 * 65535 would overflow a
  // signed 32-bit value but fits an unsigned one.
  auto term = [](int32_t w, uint32_t s) { return (uint32_t(w) * 8192u * s) >> 16; };
  // The step of 4 bytes lands on the chroma word of each pair of words; the luma word at offset 2
  // is never touched.
  for (int64_t i = 0; i < bytes; i += 4) {
    const uint32_t U = Load16(first + i), L = Load16(second + i);
    // Samples with clear low bits are multiples of 64, so each term is exact and two equal lines
    // come out unchanged. Otherwise the mask rounds down: U = 32768 and L = 32832 at 6:2 give
    // 24576 + 8208 = 32784, stored as 32768.
    Store16(first + i, (term(w1, U) + term(w2, L)) & ~63u);
    Store16(second + i, (term(w3, U) + term(w4, L)) & ~63u);
  }
}

// 'y416': Cb and Cr of each pixel as 10-bit values, stored back on top.
void SeamLinesY416(uint8_t* first, uint8_t* second, int32_t width, int32_t w1, int32_t w2, int32_t w3,
                   int32_t w4) {
  const int64_t bytes = int64_t((width + 3) / 4) * 32;
  for (int64_t g = 0; g < bytes; g += 8) {
    for (int64_t i = g + 4; i < g + 8; i += 2) {
      // Dropping to 10 bits keeps the weighted result at 1023 or less, so shifting it back up by 6
      // still fits the 16-bit word.
      const int32_t U = Load16(first + i) >> 6, L = Load16(second + i) >> 6;
      Store16(first + i, uint32_t((w1 * U + w2 * L + 4) >> 3) << 6);
      Store16(second + i, uint32_t((w3 * U + w4 * L + 4) >> 3) << 6);
    }
  }
}

// 'r4fl': Cb and Cr of each pixel in single precision.
void SeamLinesR4fl(uint8_t* first, uint8_t* second, int32_t width, int32_t w1, int32_t w2, int32_t w3,
                   int32_t w4) {
  const int64_t bytes = int64_t((width + 1) / 2) * 32;
  // Eighths are exact in single precision, so the weights carry no error of their own. Unlike the
  // integer layouts, the results are neither rounded to a step nor clamped.
  const float a = float(w1) * 0.125f, b = float(w2) * 0.125f, c = float(w3) * 0.125f, d = float(w4) * 0.125f;
  for (int64_t g = 0; g < bytes; g += 16) {
    for (int64_t i = g + 8; i < g + 16; i += 4) {
      float U, L;
      std::memcpy(&U, first + i, 4);
      std::memcpy(&L, second + i, 4);
      StoreFloat(first + i, a * U + b * L);
      StoreFloat(second + i, c * U + d * L);
    }
  }
}

// ---- 'v210' packing ----

void Store32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

// The samples of a group of six pixels: those past the row's end are black.
void GroupSamples(const uint8_t* row, int32_t width, int32_t group, uint32_t s[12]) {
  const int64_t samples = 2 * int64_t(width);
  for (int t = 0; t < 12; ++t) {
    const int64_t index = 12 * int64_t(group) + t;
    // Even positions are chroma and get the neutral 512, odd ones are luma and get 64. At width 8,
    // group 1 covers samples 12 to 23 of 16, so four are read and eight are filled in.
    s[t] = index < samples ? Load16(row + 2 * index) : (t & 1 ? 64u << 6 : 512u << 6);
  }
}

void PackV210RowsReference(const uint8_t* source, size_t sourceRowBytes, uint8_t* destination,
                           size_t destinationRowBytes, int32_t width, int32_t rows) {
  const int32_t groups = (width + 5) / 6;
  for (int32_t r = 0; r < rows; ++r) {
    const uint8_t* in = source + size_t(r) * sourceRowBytes;
    uint8_t* out = destination + size_t(r) * destinationRowBytes;
    for (int32_t g = 0; g < groups; ++g) {
      uint32_t s[12];
      GroupSamples(in, width, g, s);
      // Each word takes three samples, at bits 0, 10 and 20. The shifts by 4 and 14 rely on the
      // low 6 bits of every source sample being clear, since stray bits would spill into the field
      // below. A black Cb, Y, Cr triple gives 0x20010200.
      for (int k = 0; k < 4; ++k)
        Store32(out + 16 * g + 4 * k, (s[3 * k] >> 6) | (s[3 * k + 1] << 4) | (s[3 * k + 2] << 14));
    }
  }
}

// ---- 'b64a' conversion ----

void StoreBig16(uint8_t* p, int32_t v) {
  p[0] = uint8_t(v >> 8);
  p[1] = uint8_t(v);
}

// nearbyint follows the thread's rounding mode, which W216ToB64A sets to nearest, so ties go to
// the even value. Clamping comes before the integer conversion to keep that conversion in range.
int32_t RoundAndClamp(float v) { return int32_t(std::clamp(std::nearbyint(v), 0.0f, 65535.0f)); }

// Video-range 10-bit Y'CbCr (16-bit words) to full-range 16-bit RGB, BT.709.
constexpr float kGainY = 1.1689320f;
constexpr float kCrToR = 1.7997440f, kCrToG = 0.5349910f, kCbToG = 0.2140816f, kCbToB = 2.1206534f;
// Half of each gain above, for use with the sum of two neighbouring chroma samples: one
// multiplication then both averages and scales.
constexpr float kCrToRHalf = 0.8998720f, kCrToGHalf = 0.2674955f, kCbToGHalf = 0.1070408f,
                kCbToBHalf = 1.0603267f;

void PutB64a(uint8_t* d, float y, float cb, float cr, float toR, float toGr, float toGb, float toB) {
  // Luma arrives with its black offset already removed. Video white, 940 << 6 = 60160, arrives as
  // 56064 and scales to about 65535.004, which rounds to full white.
  const float g = kGainY * y;
  StoreBig16(d, 65535);
  StoreBig16(d + 2, RoundAndClamp(g + toR * cr));
  StoreBig16(d + 4, RoundAndClamp(g - toGr * cr - toGb * cb));
  StoreBig16(d + 6, RoundAndClamp(g + toB * cb));
}

// Reads whole pixel pairs: ((width + 1) / 2) * 8 bytes of each source row.
void W216ToB64aRowsReference(const uint8_t* source, size_t sourceRowBytes, uint8_t* destination,
                             size_t destinationRowBytes, int32_t width, int32_t rows) {
  const int32_t pairs = (width + 1) / 2;
  for (int32_t r = 0; r < rows; ++r) {
    const uint8_t* in = source + size_t(r) * sourceRowBytes;
    uint8_t* out = destination + size_t(r) * destinationRowBytes;
    for (int32_t k = 0; k < pairs; ++k) {
      const uint8_t* p = in + 8 * k;
      // The last pair has no right neighbour, so it stands in for its own: the sum is then twice
      // its chroma, and the half gains give back that same chroma.
      const uint8_t* next = k + 1 < pairs ? p + 8 : p;
      const float cb = float(int32_t(Load16(p)) - 32768), cr = float(int32_t(Load16(p + 4)) - 32768);
      const float y0 = float(int32_t(Load16(p + 2)) - 4096), y1 = float(int32_t(Load16(p + 6)) - 4096);
      const float cbSum = cb + float(int32_t(Load16(next)) - 32768);
      const float crSum = cr + float(int32_t(Load16(next + 4)) - 32768);
      PutB64a(out + 16 * k, y0, cb, cr, kCrToR, kCrToG, kCbToG, kCbToB);
      // At an odd width the last pair's second pixel is read but not written, which keeps the
      // output within width * 8 bytes.
      if (2 * k + 1 < width)
        PutB64a(out + 16 * k + 8, y1, cbSum, crSum, kCrToRHalf, kCrToGHalf, kCbToGHalf, kCbToBHalf);
    }
  }
}

// ---- Seam walks ----

SeamLineFilter FilterOf(const AvciOutputKernels& k, uint32_t format) {
  // 'v210' and 'b64a' get no filter here, because their chroma is smoothed earlier, in the 16-bit
  // scratch picture.
  switch (format) {
    case kPixel2vuy: return k.seamLines2vuy;
    case kPixelV216:
    case kPixelW216: return k.seamLinesV216;
    case kPixelR408: return k.seamLinesR408;
    case kPixelY416: return k.seamLinesY416;
    case kPixelR4fl: return k.seamLinesR4fl;
    default: return nullptr;
  }
}

}  // namespace

void SmoothChromaSeams(const AvciOutputKernels& kernels, uint32_t pixelFormat, bool mbaff, uint8_t* base,
                       size_t rowBytes, int32_t width, int32_t height) {
  SmoothChromaSeamsOfLines(kernels, pixelFormat, mbaff, base, rowBytes, width, height, 0, height);
}

void SmoothChromaSeamsOfLines(const AvciOutputKernels& kernels, uint32_t pixelFormat, bool mbaff,
                              uint8_t* base, size_t rowBytes, int32_t width, int32_t height,
                              int32_t firstLine, int32_t endLine) {
  const SeamLineFilter filter = FilterOf(kernels, pixelFormat);
  if (filter == nullptr || base == nullptr || width <= 0) return;
  auto line = [&](int32_t n) { return base + size_t(n) * rowBytes; };
  const int32_t step = mbaff ? 32 : 16;
  const int32_t first = std::max(step, (std::max(firstLine, 0) + step - 1) / step * step);
  const int32_t end = std::min(endLine, height);
  if (!mbaff) {
    for (int32_t B = first; B < end; B += 16) filter(line(B - 1), line(B), width, 6, 2, 2, 6);
    return;
  }
  for (int32_t B = first; B < end; B += 32) {
    // The first call works on odd lines and the second on even ones, so their order does not
    // matter. The test covers a picture that ends right after line B, where only the even lines
    // have a partner. Together they reach from B - 2 to B + 1.
    if (B + 1 < height) filter(line(B - 1), line(B + 1), width, 7, 1, 3, 5);
    filter(line(B - 2), line(B), width, 5, 3, 1, 7);
  }
}

PackedRows W216Tov210(const AvciOutputKernels& kernels, const uint8_t* source, size_t sourceRowBytes,
                      uint8_t* destination, size_t destinationRowBytes, int32_t width, int32_t height) {
  PackedRows packed;
  // The row size is set ahead of the checks, so a call refused for short destination rows still
  // reports the size it needs, with rows left at 0. A width of 1280 needs 214 groups, 3424 bytes.
  packed.rowBytes = int64_t((width + 5) / 6) * 16;
  if (width <= 0 || height <= 0 || destinationRowBytes < size_t(packed.rowBytes)) return packed;
  kernels.packV210(source, sourceRowBytes, destination, destinationRowBytes, width, height);
  packed.rows = height;
  return packed;
}

void W216ToB64A(const AvciOutputKernels& kernels, const uint8_t* source, size_t sourceRowBytes,
                uint8_t* destination, size_t destinationRowBytes, int32_t width, int32_t height) {
  if (width <= 0 || height <= 0 || destinationRowBytes < size_t(width) * 8) return;
  // The rounding mode belongs to the calling thread, which may be a pool thread, so it is put back
  // for whatever runs there next.
  const int mode = std::fegetround();
  std::fesetround(FE_TONEAREST);
  kernels.w216ToB64a(source, sourceRowBytes, destination, destinationRowBytes, width, height);
  std::fesetround(mode);
}

namespace out {

// Fills the seven finishing slots only. AvciOutputKernelsInitReference calls it while building the
// full table, before a vector tier may replace entries.
void InitFinishingReference(AvciOutputKernels* k) {
  k->seamLines2vuy = SeamLines2vuy;
  k->seamLinesV216 = SeamLinesV216;
  k->seamLinesR408 = SeamLinesR408;
  k->seamLinesY416 = SeamLinesY416;
  k->seamLinesR4fl = SeamLinesR4fl;
  k->packV210 = PackV210RowsReference;
  k->w216ToB64a = W216ToB64aRowsReference;
}

}  // namespace out

}  // namespace avci
