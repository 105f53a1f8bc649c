// KXSourceConverter: turns a source picture of the application ('r4fl',
// 32-bit ARGB, '2vuy' or 'r408') into the v210 picture the AVC-Intra encoder
// reads. v210 packs six pixels into four little-endian 32-bit words of 10-bit
// samples:
//   word 0: Cb0, Y0, Cr0   word 1: Y1, Cb1, Y2
//   word 2: Cr1, Y3, Cb2   word 3: Y4, Cr2, Y5
// (bits 0-9, 10-19, 20-29; Cb0/Cr0 belong to pixels 0 and 1, Cb1/Cr1 to
// pixels 2 and 3, Cb2/Cr2 to pixels 4 and 5).
#pragma once

#include <cstdint>

constexpr uint32_t KXFourCC(const char (&c)[5]) {
  return uint32_t(uint8_t(c[0])) << 24 | uint32_t(uint8_t(c[1])) << 16 | uint32_t(uint8_t(c[2])) << 8 |
         uint32_t(uint8_t(c[3]));
}

// The source pixel formats the converter takes.
constexpr uint32_t kKXPixel32ARGB = 32;              // bytes A, R, G, B
constexpr uint32_t kKXPixel2vuy = KXFourCC("2vuy");  // bytes Cb, Y0, Cr, Y1 per two pixels
constexpr uint32_t kKXPixelR408 = KXFourCC("r408");  // bytes A, Y - 16, Cb, Cr
constexpr uint32_t kKXPixelR4fl = KXFourCC("r4fl");  // floats A, Y, Cb, Cr

class KXSourceConverter {
 public:
  // The widest picture a v210 row of the converter holds.
  static constexpr uint32_t kMaxWidth = 1920;

  static bool takes(uint32_t pixelFormat);
  // Bytes of one source row of the given width that the conversion reads
  // (0 for a format it does not take).
  static uint64_t sourceRowLength(uint32_t pixelFormat, uint32_t width);
  // Bytes a whole source picture must hold: every row but the last at
  // rowBytes, the last one only as far as it is read.
  static uint64_t sourceBytesNeeded(uint32_t pixelFormat, uint32_t rowBytes, uint32_t width, uint32_t height);
  // The v210 row stride the encoder reads: 3456 bytes for 1280-wide pictures,
  // 5120 otherwise.
  static uint32_t v210Stride(uint32_t width);
  // Bytes of one converted row that are written: 16 per six-pixel group.
  static uint32_t v210RowBytesWritten(uint32_t width);

  // Converts height rows of width pixels (source rows rowBytes apart) into
  // destination rows of v210Stride(width). Pixels of the last group that lie
  // beyond the width are coded as black. False, and nothing written, when the
  // format is not taken, the width is 0 or above kMaxWidth, a row is shorter
  // than the width, the source holds fewer than sourceBytesNeeded bytes or
  // the destination fewer than the converted picture.
  bool convert(const void* source, uint64_t sourceBytes, uint32_t rowBytes, uint32_t pixelFormat,
               uint32_t width, uint32_t height, uint8_t* destination, uint64_t destinationBytes) const;
};
