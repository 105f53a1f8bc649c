// Block fetches of the YCbCr and float source formats, the edge padding shared
// by every fetch, the 'v210' unpacking and the chroma low-pass.
#include "corlen/dsp/CorBlockFetch.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <type_traits>

#include "corlen/common/CorRoundingGuard.h"
#include "corlen/common/CorTypes.h"
#include "corlen/dsp/internal/CorDspMembers.h"

namespace {

// Saturates to the 16-bit range instead of wrapping. From16 needs this: code 65535 becomes 32767,
// plus 8 is 32775, held at 32767, and the shift gives 2047; a wrap would turn the brightest code
// negative.
inline int16_t Sat16(int32_t x) { return int16_t(std::min(32767, std::max(-32768, x))); }

// Working sample of a 16-bit code: (v - 32768 + 8) >> 4 with saturation.
inline int16_t From16(uint32_t v) { return int16_t(Sat16(int16_t(uint16_t(v - 32768)) + 8) >> 4); }

// Builds the value from single bytes, low byte first, so the row needs no 16-bit alignment.
inline uint16_t Load16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
// The memcpy lets a float be read from an address of any alignment.
inline float LoadFloat(const uint8_t* p) {
  float f;
  std::memcpy(&f, p, 4);
  return f;
}

// rint(4080 * v) - offset, clamped to -2048..2032; not-a-number and products
// outside the 32-bit range give -2048.
inline int16_t FromFloat(float v, int32_t offset) {
  // 4080 is 255 * 16, the scale the 8-bit readers use. With offset 2048, 0.0 gives -2048, 0.5
  // gives 2040 - 2048 = -8 and 1.0 gives 2032.
  const float p = 4080.0f * v;
  int32_t r;
  // Written as a negated range test because every comparison with not-a-number is false, so it
  // lands in this branch too. The test must come before the cast, since converting an out-of-range
  // float to int32_t is undefined.
  if (!(p >= -2147483648.0f && p < 2147483648.0f)) {
    r = INT32_MIN;
  } else {
    // nearbyint follows the current rounding mode, which is why FetchYCbCr holds a
    // CorRoundingGuard for this format.
    r = int32_t(std::nearbyint(p));
  }
  // The inner saturation must come first: INT32_MIN - offset would overflow, while -32768 - 2048
  // fits and is then held at -32768, which the clamp turns into -2048.
  const int32_t s = Sat16(int32_t(Sat16(r)) - offset);
  return int16_t(std::min(2032, std::max(-2048, s)));
}

// One pixel's working samples.
struct Sample {
  // All three are signed and centred on zero, in sixteenths of an 8-bit step: code 128 is 0 and
  // code 255 is 127 * 16 = 2032.
  int16_t y, cb, cr;
};

// Per-format readers: pixel x of a row.
struct Read2vuy {
  // Two pixels share four bytes, Cb Y0 Cr Y1. x >> 1 finds the pair and x & 1 its luma, so both
  // pixels of a pair return the same chroma. kBytes is the average per pixel, and kPacking tells
  // CorPadMacroblock what it may repeat.
  static constexpr int32_t kBytes = 2;
  static constexpr CorPixelPacking kPacking = CorPixelPacking::kHalfPairs;
  static Sample at(const uint8_t* row, int32_t x) {
    const uint8_t* p = row + (x >> 1) * 4;
    return {int16_t((p[1 + 2 * (x & 1)] - 128) * 16), int16_t((p[0] - 128) * 16), int16_t((p[2] - 128) * 16)};
  }
};
struct ReadYuvs {
  // The same pairs with luma first: Y0 Cb Y1 Cr.
  static constexpr int32_t kBytes = 2;
  static constexpr CorPixelPacking kPacking = CorPixelPacking::kHalfPairs;
  static Sample at(const uint8_t* row, int32_t x) {
    const uint8_t* p = row + (x >> 1) * 4;
    return {int16_t((p[2 * (x & 1)] - 128) * 16), int16_t((p[1] - 128) * 16), int16_t((p[3] - 128) * 16)};
  }
};
struct ReadV216 {
  // A pair takes eight bytes, four 16-bit samples in the order Cb Y0 Cr Y1. UnpackV210Reference
  // writes its output in this order.
  static constexpr int32_t kBytes = 4;
  static constexpr CorPixelPacking kPacking = CorPixelPacking::kWholePairs;
  static Sample at(const uint8_t* row, int32_t x) {
    const uint8_t* p = row + (x >> 1) * 8;
    return {From16(Load16(p + 2 + 4 * (x & 1))), From16(Load16(p)), From16(Load16(p + 4))};
  }
};
struct ReadY408 {
  // Byte 0 of each pixel is not read; Y, Cb and Cr follow it.
  static constexpr int32_t kBytes = 4;
  static constexpr CorPixelPacking kPacking = CorPixelPacking::kSingle;
  static Sample at(const uint8_t* row, int32_t x) {
    const uint8_t* p = row + x * 4;
    return {int16_t((p[1] - 128) * 16), int16_t((p[2] - 128) * 16), int16_t((p[3] - 128) * 16)};
  }
};
struct ReadR408 {
  static constexpr int32_t kBytes = 4;
  static constexpr CorPixelPacking kPacking = CorPixelPacking::kSingle;
  static Sample at(const uint8_t* row, int32_t x) {
    const uint8_t* p = row + x * 4;
    // Luma here sits 16 codes lower than in ReadY408, so 112 is subtracted: code 0 gives -1792, as
    // code 16 does there. Codes above 239 would exceed the 8-bit working range, hence the limit of
    // 127 before scaling.
    return {int16_t(std::min(p[1] - 112, 127) * 16), int16_t((p[2] - 128) * 16), int16_t((p[3] - 128) * 16)};
  }
};
struct ReadV408 {
  // The order is Cb Y Cr, and byte 3 is not read, so the chroma offsets 0 and 2 must agree with
  // those given to chromaLowPassV408.
  static constexpr int32_t kBytes = 4;
  static constexpr CorPixelPacking kPacking = CorPixelPacking::kSingle;
  static Sample at(const uint8_t* row, int32_t x) {
    const uint8_t* p = row + x * 4;
    return {int16_t((p[1] - 128) * 16), int16_t((p[0] - 128) * 16), int16_t((p[2] - 128) * 16)};
  }
};
struct ReadY416 {
  // Four 16-bit samples per pixel; the first is skipped, and Y, Cb and Cr follow at bytes 2, 4 and
  // 6.
  static constexpr int32_t kBytes = 8;
  static constexpr CorPixelPacking kPacking = CorPixelPacking::kSingle;
  static Sample at(const uint8_t* row, int32_t x) {
    const uint8_t* p = row + x * 8;
    return {From16(Load16(p + 2)), From16(Load16(p + 4)), From16(Load16(p + 6))};
  }
};
struct ReadR4fl {
  static constexpr int32_t kBytes = 16;
  static constexpr CorPixelPacking kPacking = CorPixelPacking::kSingle;
  static Sample at(const uint8_t* row, int32_t x) {
    const uint8_t* p = row + x * 16;
    // Luma takes the smaller offset 1792, so 0.0 becomes -1792, the value ReadR408 gives for code
    // 0. Chroma takes 2048, which puts its zero at 128/255. The float at byte 0 is not read.
    return {FromFloat(LoadFloat(p + 4), 1792), FromFloat(LoadFloat(p + 8), 2048),
            FromFloat(LoadFloat(p + 12), 2048)};
  }
};

}  // namespace

// Builds the padded 16x16 copy of a macroblock in `local` (16 rows of
// 16 * bytesPerPixel bytes); returns false (nothing copied) when the
// macroblock is whole and can be read in place. The padding repeats the last
// pixel, or for paired formats the last pair (see CorPixelPacking).
bool CorPadMacroblock(const uint8_t* source, int64_t rowBytes, int32_t rows, int32_t columns,
                      int32_t bytesPerPixel, CorPixelPacking packing, uint8_t* local) {
  // Past this point rows and columns must be at least 1, as rows - 1 picks the row to repeat, and
  // columns at most 16, as copyBytes has to fit one line of local.
  if (rows >= 16 && columns >= 16) return false;
  const bool odd = (columns & 1) != 0;
  const int32_t lineBytes = 16 * bytesPerPixel;
  const int32_t copyBytes = columns * bytesPerPixel;
  for (int32_t r = 0; r < 16; ++r) {
    const uint8_t* src = source + int64_t(std::min(r, rows - 1)) * rowBytes;
    uint8_t* dst = local + r * lineBytes;
    std::memcpy(dst, src, size_t(copyBytes));
    int32_t filled = copyBytes;
    // Example with 5 columns of 4 bytes: 20 bytes are copied, ending in the last pair's Cb and Y.
    // Bytes 20 and 21 then take the pair's Cr from the source, which must therefore be readable
    // two bytes past the last pixel, and bytes 22 and 23 repeat the luma from bytes 18 and 19.
    // That makes 6 whole pixels.
    if (packing == CorPixelPacking::kWholePairs && odd) {
      // The odd pixel of the last pair: the pair's Cr beside the even pixel's luma.
      std::memcpy(dst + filled, src + filled, size_t(bytesPerPixel / 2));
      std::memcpy(dst + filled + bytesPerPixel / 2, dst + filled - bytesPerPixel / 2,
                  size_t(bytesPerPixel / 2));
      filled += bytesPerPixel;
    }
    if (columns < 16) {
      // Repeating a whole pair keeps chroma and luma bytes in their places. An odd row of half
      // pairs repeats only the bytes of its last pixel.
      const bool wholePair =
          packing == CorPixelPacking::kWholePairs || (packing == CorPixelPacking::kHalfPairs && !odd);
      const int32_t unit = wholePair ? 2 * bytesPerPixel : bytesPerPixel;
      // Computed after filled has grown, so for whole pairs it points at the completed pair. It
      // stays fixed while the loop copies forward, so source and target never overlap.
      const uint8_t* last = dst + filled - unit;
      for (int32_t at = filled; at < lineBytes; at += unit)
        std::memcpy(dst + at, last, size_t(std::min(unit, lineBytes - at)));
    }
  }
  return true;
}

// Writes a macroblock's blocks from per-pixel samples: luma 4 blocks, then the
// chroma blocks (4:2:2: the even pixels' chroma; 4:4:4: every pixel's).
void CorStoreMacroblockBlocks(const int16_t (*y)[16], const int16_t (*cb)[16], const int16_t (*cr)[16],
                              bool full444, int16_t* out) {
  for (int32_t b = 0; b < 4; ++b) {
    // Luma blocks go left to right, then down: block 1 starts at row 0, column 8 and block 2 at
    // row 8, column 0.
    const int32_t r0 = (b >> 1) * 8, c0 = (b & 1) * 8;
    for (int32_t r = 0; r < 8; ++r)
      for (int32_t c = 0; c < 8; ++c) out[b * 64 + r * 8 + c] = y[r0 + r][c0 + c];
  }
  // out receives 8 blocks (512 samples) for 4:2:2 and 12 blocks (768 samples) for 4:4:4.
  const int32_t halves = full444 ? 2 : 1;
  for (int32_t h = 0; h < halves; ++h) {
    // Chroma runs down each half before moving right: blocks 4 to 7 are Cb top, Cr top, Cb bottom
    // and Cr bottom of the left half, and 8 to 11 the same for the right half.
    int16_t* base = out + (4 + 4 * h) * 64;
    for (int32_t v = 0; v < 2; ++v) {
      int16_t* bCb = base + (2 * v) * 64;
      int16_t* bCr = base + (2 * v + 1) * 64;
      for (int32_t r = 0; r < 8; ++r) {
        for (int32_t c = 0; c < 8; ++c) {
          // In 4:2:2 the chroma of odd columns is dropped here. CorChromaLowPass writes its
          // filtered values to the even columns, so it has to run on the rows before the fetch to
          // have an effect.
          const int32_t x = full444 ? 8 * h + c : 2 * c;
          bCb[r * 8 + c] = cb[8 * v + r][x];
          bCr[r * 8 + c] = cr[8 * v + r][x];
        }
      }
    }
  }
}

namespace {

// An empty type that lets the integer formats share the declaration in FetchYCbCr without touching
// the rounding mode.
struct NoRoundingGuard {};

// Pads the macroblock if it is cut off by the picture edge, reads all 256 pixels through Reader,
// then splits them into blocks. The two unnamed parameters are unused and keep the signature equal
// to that of the other fetches in the table.
template <typename Reader, bool Full444>
void FetchYCbCr(const uint8_t* source, int16_t* out, int32_t rows, int32_t columns, int64_t rowBytes, int32_t,
                const float*) {
  // Only the float format rounds.
  std::conditional_t<std::is_same_v<Reader, ReadR4fl>, CorRoundingGuard, NoRoundingGuard> rounding;
  (void)rounding;
  // Sized for the widest reader, ReadR4fl with 16 bytes per pixel.
  alignas(16) uint8_t local[16 * 16 * 16];
  const uint8_t* base = source;
  int64_t stride = rowBytes;
  if (CorPadMacroblock(source, rowBytes, rows, columns, Reader::kBytes, Reader::kPacking, local)) {
    base = local;
    // The padded copy is tightly packed, so the source's row distance no longer applies.
    stride = 16 * Reader::kBytes;
  }
  int16_t y[16][16], cb[16][16], cr[16][16];
  for (int32_t r = 0; r < 16; ++r) {
    const uint8_t* row = base + r * stride;
    for (int32_t x = 0; x < 16; ++x) {
      const Sample s = Reader::at(row, x);
      y[r][x] = s.y;
      cb[r][x] = s.cb;
      cr[r][x] = s.cr;
    }
  }
  CorStoreMacroblockBlocks(y, cb, cr, Full444, out);
}

// The low-pass of one component: `offset` bytes into pixels of `pixelBytes`.
template <typename T>
void LowPassInteger(uint8_t* rows, int32_t width, int32_t rowCount, int64_t rowBytes, int32_t pixelBytes,
                    int32_t offset) {
  auto at = [&](uint8_t* row, int32_t x) -> T* {
    return reinterpret_cast<T*>(row + x * pixelBytes + offset);
  };
  for (int32_t r = 0; r < rowCount; ++r) {
    uint8_t* row = rows + r * rowBytes;
    // Filters in place with weights 1, 2, 1. Only even pixels are written and their neighbours are
    // odd, so every input is still the original value. Chroma 100, 120, 140 gives (100 + 200 + 120
    // + 2) >> 2 = 105 at pixel 0, where the missing left neighbour is replaced by the pixel
    // itself.
    for (int32_t x = 0; x + 1 < width; x += 2) {
      T v, left, right;
      std::memcpy(&v, at(row, x), sizeof(T));
      std::memcpy(&right, at(row, x + 1), sizeof(T));
      if (x > 0)
        std::memcpy(&left, at(row, x - 1), sizeof(T));
      else
        left = v;
      // The sum is formed in 32 bits, since four 16-bit samples reach 262140; adding 2 rounds to
      // nearest.
      const T result = T((uint32_t(left) + 2u * v + right + 2u) >> 2);
      std::memcpy(at(row, x), &result, sizeof(T));
    }
    // The last pixel of an odd width has no right neighbour and stands in for it, giving weights 1
    // and 3: 120 and 140 yield (120 + 420 + 2) >> 2 = 135. A width of 1 is left as it is.
    if ((width & 1) && width > 1) {
      const int32_t x = width - 1;
      T v, left;
      std::memcpy(&v, at(row, x), sizeof(T));
      std::memcpy(&left, at(row, x - 1), sizeof(T));
      const T result = T((uint32_t(left) + 3u * v + 2u) >> 2);
      std::memcpy(at(row, x), &result, sizeof(T));
    }
  }
}

// The float counterpart of LowPassInteger, with the same weights and edge handling but no rounding
// term or clamping.
void LowPassFloat(uint8_t* rows, int32_t width, int32_t rowCount, int64_t rowBytes, int32_t offset) {
  for (int32_t r = 0; r < rowCount; ++r) {
    uint8_t* row = rows + r * rowBytes;
    auto load = [&](int32_t x) { return double(LoadFloat(row + x * 16 + offset)); };
    auto store = [&](int32_t x, double v) {
      const float f = float(v);
      std::memcpy(row + x * 16 + offset, &f, 4);
    };
    for (int32_t x = 0; x + 1 < width; x += 2) {
      const double c = load(x);
      const double left = x > 0 ? load(x - 1) : c;
      // Floating-point addition is not associative, so regrouping this sum can change the last
      // bits of the result.
      store(x, (((left + load(x + 1)) + c) + c) * 0.25);
    }
    if ((width & 1) && width > 1) {
      const int32_t x = width - 1;
      store(x, (load(x - 1) + 3.0 * load(x)) * 0.25);
    }
  }
}

}  // namespace

void CorSelectSourceConversion(CorSourceConversion* conversion, const CorDsp& dsp, uint32_t f,
                               int32_t chromaFormat, int32_t matrixCode, const float* gammaTable) {
  // Stays null when the format has no fetch for this chroma format, and is stored that way, so
  // callers must check blockFetch before using it.
  CorBlockFetch fetch = nullptr;
  if (chromaFormat == 2) {
    switch (f) {
      case kCorPixel2vuy: fetch = dsp.fetch422From2vuy; break;
      case kCorPixelYuvs: fetch = dsp.fetch422FromYuvs; break;
      case kCorPixelV216: fetch = dsp.fetch422FromV216; break;
      case kCorPixelY408: fetch = dsp.fetch422FromY408; break;
      case kCorPixelR408: fetch = dsp.fetch422FromR408; break;
      case kCorPixelV408: fetch = dsp.fetch422FromV408; break;
      case kCorPixelY416: fetch = dsp.fetch422FromY416; break;
      case kCorPixelR4fl: fetch = dsp.fetch422FromR4fl; break;
      case kCorPixelARGB: fetch = dsp.fetch422FromARGB; break;
      case kCorPixelB64a: fetch = dsp.fetch422FromB64a; break;
      default: break;
    }
  } else if (chromaFormat == 3) {
    // The paired formats 2vuy, yuvs and v216 have no 4:4:4 entry, while N302, R10k and R210 appear
    // only here.
    switch (f) {
      case kCorPixelY408: fetch = dsp.fetch444FromY408; break;
      case kCorPixelR408: fetch = dsp.fetch444FromR408; break;
      case kCorPixelV408: fetch = dsp.fetch444FromV408; break;
      case kCorPixelY416: fetch = dsp.fetch444FromY416; break;
      case kCorPixelR4fl: fetch = dsp.fetch444FromR4fl; break;
      case kCorPixelARGB: fetch = dsp.fetch444FromARGB; break;
      case kCorPixelB64a: fetch = dsp.fetch444FromB64a; break;
      case kCorPixelN302: fetch = dsp.fetch444FromN302; break;
      case kCorPixelR10k: fetch = dsp.fetch444FromR10k; break;
      case kCorPixelR210: fetch = dsp.fetch444FromR210; break;
      default: break;
    }
  }
  conversion->blockFetch = fetch;
  conversion->matrixCode = matrixCode;
  conversion->gammaTable = gammaTable;
}

// Six pixels fill 16 bytes and a partial group counts as whole: width 7 gives 16 * (12 / 6) = 32.
// This is the least a row needs, without any extra row alignment.
int64_t CorV210RowBytes(int32_t width) { return 16 * ((int64_t(width) + 5) / 6); }

namespace {

void UnpackV210Reference(const uint8_t* source, int64_t sourceRowBytes, uint8_t* dest, int64_t destRowBytes,
                         int32_t width, int32_t rows) {
  // A row distance too small for the width, including a negative one, leaves dest unwritten and
  // reports nothing.
  if (width <= 0 || sourceRowBytes < CorV210RowBytes(width)) return;
  // Whole pairs: the Cr of an odd width's last pixel is in its group.
  const int32_t pairWidth = width + (width & 1);
  // Rounding up to a pair never needs another group, because groups hold an even 6 pixels. Each
  // dest row must have room for pairWidth * 4 bytes, so width 7 writes 32.
  for (int32_t r = 0; r < rows; ++r) {
    const uint8_t* src = source + r * sourceRowBytes;
    uint8_t* dst = dest + r * destRowBytes;
    for (int32_t x = 0; x < pairWidth; x += 6, src += 16) {
      uint16_t group[12];
      for (int32_t w = 0; w < 4; ++w) {
        const uint32_t word = uint32_t(src[4 * w]) | uint32_t(src[4 * w + 1]) << 8 |
                              uint32_t(src[4 * w + 2]) << 16 | uint32_t(src[4 * w + 3]) << 24;
        // Three 10-bit samples per word, lowest bits first, moved to the top of 16 bits: 512
        // becomes 32768, which From16 maps to 0.
        for (int32_t k = 0; k < 3; ++k) group[3 * w + k] = uint16_t(((word >> (10 * k)) & 1023) << 6);
      }
      // A group is always read whole, but only the pixels still wanted are written: for pairWidth
      // 8 the second group stores 2 pixels, 8 bytes.
      const int32_t pixels = std::min(6, pairWidth - x);
      std::memcpy(dst + x * 4, group, size_t(pixels) * 4);
    }
  }
}

// First and Second are the byte offsets of the two chroma components within a pixel. Each gets its
// own pass, and the other samples stay untouched.
template <typename T, int32_t PixelBytes, int32_t First, int32_t Second>
void LowPassIntegerRows(uint8_t* rows, int32_t width, int32_t rowCount, int64_t rowBytes) {
  if (rowCount < 1 || width < 1) return;
  LowPassInteger<T>(rows, width, rowCount, rowBytes, PixelBytes, First);
  LowPassInteger<T>(rows, width, rowCount, rowBytes, PixelBytes, Second);
}

void LowPassFloatRows(uint8_t* rows, int32_t width, int32_t rowCount, int64_t rowBytes) {
  if (rowCount < 1 || width < 1) return;
  // 8 and 12 are the Cb and Cr offsets that ReadR4fl uses.
  LowPassFloat(rows, width, rowCount, rowBytes, 8);
  LowPassFloat(rows, width, rowCount, rowBytes, 12);
}

}  // namespace

// Fills the table with the reference versions; the bool argument selects 4:4:4 block output. The
// ARGB, b64a, N302, R10k and R210 fetches that CorSelectSourceConversion can pick are not set by
// this function.
void CorDspInitBlockFetch(CorDsp* dsp) {
  dsp->fetch422From2vuy = FetchYCbCr<Read2vuy, false>;
  dsp->fetch422FromYuvs = FetchYCbCr<ReadYuvs, false>;
  dsp->fetch422FromV216 = FetchYCbCr<ReadV216, false>;
  dsp->fetch422FromY408 = FetchYCbCr<ReadY408, false>;
  dsp->fetch422FromR408 = FetchYCbCr<ReadR408, false>;
  dsp->fetch422FromV408 = FetchYCbCr<ReadV408, false>;
  dsp->fetch422FromY416 = FetchYCbCr<ReadY416, false>;
  dsp->fetch422FromR4fl = FetchYCbCr<ReadR4fl, false>;
  dsp->fetch444FromY408 = FetchYCbCr<ReadY408, true>;
  dsp->fetch444FromR408 = FetchYCbCr<ReadR408, true>;
  dsp->fetch444FromV408 = FetchYCbCr<ReadV408, true>;
  dsp->fetch444FromY416 = FetchYCbCr<ReadY416, true>;
  dsp->fetch444FromR4fl = FetchYCbCr<ReadR4fl, true>;
  dsp->unpackV210 = UnpackV210Reference;
  // The offsets must match the readers: 2 and 3 are Cb and Cr in both ReadY408 and ReadR408, which
  // is why CorChromaLowPass uses this one kernel for both.
  dsp->chromaLowPassY408 = LowPassIntegerRows<uint8_t, 4, 2, 3>;
  dsp->chromaLowPassV408 = LowPassIntegerRows<uint8_t, 4, 0, 2>;
  dsp->chromaLowPassY416 = LowPassIntegerRows<uint16_t, 8, 4, 6>;
  dsp->chromaLowPassR4fl = LowPassFloatRows;
}

void CorUnpackV210(const CorDsp& dsp, const uint8_t* source, int64_t sourceRowBytes, uint8_t* dest,
                   int64_t destRowBytes, int32_t width, int32_t rows) {
  dsp.unpackV210(source, sourceRowBytes, dest, destRowBytes, width, rows);
}

bool CorChromaLowPass(const CorDsp& dsp, uint32_t f, uint8_t* rows, int32_t width, int32_t rowCount,
                      int64_t rowBytes) {
  // Empty input counts as done before the format is looked at, so even a format without a low-pass
  // returns true here.
  if (rowCount < 1 || width < 1) return true;
  CorChromaLowPassKernel lowPass = nullptr;
  switch (f) {
    case kCorPixelY408:
    case kCorPixelR408: lowPass = dsp.chromaLowPassY408; break;
    case kCorPixelV408: lowPass = dsp.chromaLowPassV408; break;
    case kCorPixelY416: lowPass = dsp.chromaLowPassY416; break;
    case kCorPixelR4fl: lowPass = dsp.chromaLowPassR4fl; break;
    // False means the rows were not changed because the format has no low-pass, as with the paired
    // formats, which already carry one chroma sample per pair.
    default: return false;
  }
  lowPass(rows, width, rowCount, rowBytes);
  return true;
}
