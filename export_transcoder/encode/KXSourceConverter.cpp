#include "export_transcoder/encode/KXSourceConverter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr int32_t kBlackLuma = 64;
constexpr int32_t kNeutralChroma = 512;
// The 10-bit video range: 0-3 and 1020-1023 are reserved.
constexpr int32_t kLowest = 4;
constexpr int32_t kHighest = 1019;

// One row as 10-bit samples: a luma per pixel and a chroma pair per two
// pixels, over whole six-pixel groups.
struct Row {
  uint16_t y[KXSourceConverter::kMaxWidth];
  uint16_t cb[KXSourceConverter::kMaxWidth / 2];
  uint16_t cr[KXSourceConverter::kMaxWidth / 2];
};

uint32_t GroupsOf(uint32_t width) { return (width + 5) / 6; }

int32_t Clamp10(int64_t v) { return int32_t(std::clamp<int64_t>(v, kLowest, kHighest)); }

// floor((a + b) / 2) for signed values.
int64_t FloorHalf(int64_t sum) { return sum >= 0 ? sum / 2 : -((-sum + 1) / 2); }

float ReadFloat(const uint8_t* p) {
  float f;
  std::memcpy(&f, p, sizeof f);
  return f;
}

// trunc(v * 1023.0) of an 'r4fl' chroma, held to a finite range so that
// infinities and NaN convert safely (they end clamped).
int64_t ScaledChroma(float v) {
  const double d = double(v) * 1023.0;
  if (std::isnan(d)) return kNeutralChroma;
  return int64_t(std::trunc(std::clamp(d, -65536.0, 65536.0)));
}

// Luma trunc(Y * 1023.0 + 64.0) held to 4..1019: a sub-black luma stays
// black instead of wrapping to white, and whites clip at the top of the range.
int32_t LumaR4fl(float v) {
  const double d = double(v) * 1023.0 + 64.0;
  if (!(d >= kLowest)) return kLowest;  // NaN too
  if (d > kHighest) return kHighest;
  return int32_t(std::trunc(d));
}

// The pair's chroma from the two pixels' 10-bit values.
int32_t PairMean(int64_t a, int64_t b) { return Clamp10(FloorHalf(a + b)); }

struct ArgbYcc {
  int32_t y, cb, cr;
};

// Y, Cb and Cr in double precision rounded to single, raised to 16.0 when
// below, then to 10 bits (luma at most 940, chroma at most 960).
ArgbYcc ArgbToYcc(uint8_t r, uint8_t g, uint8_t b) {
  float y = float(0.18258 * r + 0.61423 * g + 0.062 * b + 16);
  float cb = float(-0.1006 * r - 0.3385 * g + 0.4392 * b + 128);
  float cr = float(0.4392 * r - 0.3989 * g - 0.0402 * b + 128);
  y = std::max(y, 16.0f);
  cb = std::max(cb, 16.0f);
  cr = std::max(cr, 16.0f);
  auto chroma = [](float c) { return c > 240.0f ? 960 : int32_t(std::trunc(c * 4)); };
  return {y > 235.0f ? 940 : int32_t(std::trunc(y * 4)), chroma(cb), chroma(cr)};
}

// Fills the row's samples from one source row; pixels at and beyond width
// are black.
void ReadRow(uint32_t pixelFormat, const uint8_t* src, uint32_t width, Row* row) {
  const uint32_t pixels = GroupsOf(width) * 6;
  std::fill(row->y + width, row->y + pixels, uint16_t(kBlackLuma));
  switch (pixelFormat) {
    case kKXPixel2vuy:
      for (uint32_t p = 0; p < (width + 1) / 2; ++p) {
        const uint8_t* s = src + 4 * p;
        row->cb[p] = uint16_t(s[0] * 4);
        row->y[2 * p] = uint16_t(s[1] * 4);
        row->cr[p] = uint16_t(s[2] * 4);
        if (2 * p + 1 < width) row->y[2 * p + 1] = uint16_t(s[3] * 4);
      }
      break;
    case kKXPixelR408: {
      // Chroma of a missing partner pixel is neutral (128).
      auto at = [&](uint32_t x, int k) { return x < width ? int32_t(src[4 * x + k]) : 128; };
      for (uint32_t x = 0; x < width; ++x)
        row->y[x] = uint16_t(std::min((src[4 * x + 1] + 16) * 4, kHighest));
      for (uint32_t p = 0; p < (width + 1) / 2; ++p) {
        row->cb[p] = uint16_t((at(2 * p, 2) + at(2 * p + 1, 2)) / 2 * 4);
        row->cr[p] = uint16_t((at(2 * p, 3) + at(2 * p + 1, 3)) / 2 * 4);
      }
      break;
    }
    case kKXPixelR4fl: {
      auto chroma = [&](uint32_t x, int k) {
        return x < width ? ScaledChroma(ReadFloat(src + 16 * x + 4 * k)) : int64_t(kNeutralChroma);
      };
      for (uint32_t x = 0; x < width; ++x) row->y[x] = uint16_t(LumaR4fl(ReadFloat(src + 16 * x + 4)));
      for (uint32_t p = 0; p < (width + 1) / 2; ++p) {
        row->cb[p] = uint16_t(PairMean(chroma(2 * p, 2), chroma(2 * p + 1, 2)));
        row->cr[p] = uint16_t(PairMean(chroma(2 * p, 3), chroma(2 * p + 1, 3)));
      }
      break;
    }
    case kKXPixel32ARGB:
      for (uint32_t p = 0; p < (width + 1) / 2; ++p) {
        ArgbYcc c[2] = {{kBlackLuma, kNeutralChroma, kNeutralChroma},
                        {kBlackLuma, kNeutralChroma, kNeutralChroma}};
        for (uint32_t k = 0; k < 2 && 2 * p + k < width; ++k) {
          const uint8_t* s = src + 4 * (2 * p + k);
          c[k] = ArgbToYcc(s[1], s[2], s[3]);
          row->y[2 * p + k] = uint16_t(c[k].y);
        }
        row->cb[p] = uint16_t((c[0].cb + c[1].cb) / 2);
        row->cr[p] = uint16_t((c[0].cr + c[1].cr) / 2);
      }
      break;
  }
  for (uint32_t p = (width + 1) / 2; p < pixels / 2; ++p) row->cb[p] = row->cr[p] = uint16_t(kNeutralChroma);
}

void PutWord(uint8_t* d, uint32_t a, uint32_t b, uint32_t c) {
  const uint32_t w = (a & 0x3FF) | (b & 0x3FF) << 10 | (c & 0x3FF) << 20;
  d[0] = uint8_t(w);
  d[1] = uint8_t(w >> 8);
  d[2] = uint8_t(w >> 16);
  d[3] = uint8_t(w >> 24);
}

void PackRow(const Row& row, uint32_t groups, uint8_t* d) {
  for (uint32_t g = 0; g < groups; ++g, d += 16) {
    const uint16_t* y = row.y + 6 * g;
    const uint16_t* cb = row.cb + 3 * g;
    const uint16_t* cr = row.cr + 3 * g;
    PutWord(d, cb[0], y[0], cr[0]);
    PutWord(d + 4, y[1], cb[1], y[2]);
    PutWord(d + 8, cr[1], y[3], cb[2]);
    PutWord(d + 12, y[4], cr[2], y[5]);
  }
}

}  // namespace

bool KXSourceConverter::takes(uint32_t pixelFormat) { return sourceRowLength(pixelFormat, 1) != 0; }

uint64_t KXSourceConverter::sourceRowLength(uint32_t pixelFormat, uint32_t width) {
  switch (pixelFormat) {
    case kKXPixel32ARGB:
    case kKXPixelR408: return uint64_t(width) * 4;
    case kKXPixel2vuy: return (uint64_t(width) + 1) / 2 * 4;
    case kKXPixelR4fl: return uint64_t(width) * 16;
    default: return 0;
  }
}

uint64_t KXSourceConverter::sourceBytesNeeded(uint32_t pixelFormat, uint32_t rowBytes, uint32_t width,
                                              uint32_t height) {
  if (height == 0) return 0;
  return uint64_t(rowBytes) * (height - 1) + sourceRowLength(pixelFormat, width);
}

uint32_t KXSourceConverter::v210Stride(uint32_t width) { return width == 1280 ? 3456 : 5120; }

uint32_t KXSourceConverter::v210RowBytesWritten(uint32_t width) { return GroupsOf(width) * 16; }

bool KXSourceConverter::convert(const void* source, uint64_t sourceBytes, uint32_t rowBytes,
                                uint32_t pixelFormat, uint32_t width, uint32_t height, uint8_t* destination,
                                uint64_t destinationBytes) const {
  if (!takes(pixelFormat) || !source || !destination || width == 0 || width > kMaxWidth) return false;
  if (rowBytes < sourceRowLength(pixelFormat, width)) return false;
  if (sourceBytes < sourceBytesNeeded(pixelFormat, rowBytes, width, height)) return false;
  const uint32_t stride = v210Stride(width);
  if (height > 0 && destinationBytes < uint64_t(stride) * (height - 1) + v210RowBytesWritten(width))
    return false;
  const auto* src = static_cast<const uint8_t*>(source);
  Row row;
  for (uint32_t line = 0; line < height; ++line) {
    ReadRow(pixelFormat, src + uint64_t(rowBytes) * line, width, &row);
    PackRow(row, GroupsOf(width), destination + uint64_t(stride) * line);
  }
  return true;
}
