// The uncompressed 4:2:2 codec's kernel table: every row conversion the
// compressor registers (to '2vuy' and to 'v210', each in its vector form and
// its scalar form), every decoder the decompressor draws with, and the two
// blits of the private stretch-blit service. UlvDspInit fills it once per
// component instance from a CPU-flags mask: the plain C++ reference members
// first, then every vector tier the mask and the processor allow overwrites
// the slots it has members for.
//
// The vector form and the scalar form of a conversion are two kernels, each
// in its own slot, because they round differently; a slot's reference member
// computes exactly what its SSE2 member computes, so that mask 0 gives the
// same bytes as every tier. Which form a component uses follows the system's
// "hw.optional.sse2" answer, which the host's mask limits too (see
// v210encode).
//
// Every kernel answers kUlvDone, or kUlvRefused when it refused its arguments
// (a stride too small for the width, the same source and destination, a
// source step that is not a multiple of 16); a kernel that refuses writes
// nothing and prints why on the standard error stream.
#pragma once

#include <cstdint>

constexpr int32_t kUlvDone = 0;
constexpr int32_t kUlvRefused = 1;
constexpr int32_t kUlvNoMemory = -108;

// ---- Kernel signatures ------------------------------------------------------------

// A row conversion of the compressor: rows startRow .. endRow - 1 of width
// pixels, row r read at source + r * sourceRowBytes and written at
// destination + r * destinationRowBytes. gamma 1.0 means none; bt709 nonzero
// selects the BT.709 coefficients (RGB sources only).
using UlvRowConversion = int32_t (*)(const uint8_t* source, uint8_t* destination, int32_t sourceRowBytes,
                                     int32_t destinationRowBytes, int32_t endRow, int32_t startRow,
                                     int32_t width, double gamma, int32_t bt709);

// A decoder: rows startRow .. endRow - 1, row r read at source + r *
// sourceStep (twice the row bytes reads every second row) and written at
// destination + r * destinationRowBytes; width in source pixels.
using UlvDecodeRows = int32_t (*)(const uint8_t* source, uint8_t* destination, int32_t sourceStep,
                                  int32_t destinationRowBytes, int32_t endRow, int32_t startRow,
                                  int32_t width);

// v210 to 2vuy with its own argument order: rowCount rows from the first.
using UlvV210To2vuyRows = int32_t (*)(const uint8_t* source, int32_t sourceStep, uint8_t* destination,
                                      int32_t destinationRowBytes, int32_t width, int32_t rowCount);

// v210 to 2vuy through a luma table (256 bytes, or null) and, when
// bt709To601 is nonzero, the BT.709 to BT.601 conversion.
using UlvV210To2vuyAdjusted = int32_t (*)(const uint8_t* source, uint8_t* destination, int32_t sourceStep,
                                          int32_t destinationRowBytes, int32_t endRow, int32_t startRow,
                                          int32_t width, const uint8_t* lumaTable, int32_t bt709To601);

// v210 to 'b64a' with a gamma exponent and the 10-bit inverse matrix of
// BT.709 (bt709 nonzero) or BT.601.
using UlvV210ToRGB16 = int32_t (*)(const uint8_t* source, uint8_t* destination, int32_t sourceStep,
                                   int32_t destinationRowBytes, int32_t endRow, int32_t startRow,
                                   int32_t width, double gamma, int32_t bt709);

// BT.709 2vuy to BT.601 2vuy over byteCount bytes.
using UlvMemcpy709To601 = int32_t (*)(uint8_t* destination, const uint8_t* source, int32_t byteCount);

// Points and rectangles of the blits.
struct UlvPoint {
  float h = 0, v = 0;
};
struct UlvRect {
  int32_t x = 0, y = 0, width = 0, height = 0;
};

// Scales and composites a rectangle of a 2vuy image into another (see
// UlvStretchBlit.cpp). The upper-left points are adjusted in place. Answers
// 0, or -108 when its working record cannot be made. The caller guarantees
// that the source bounds lie inside the source image and the destination
// clip inside the destination image.
using UlvStretchBlit = int32_t (*)(const uint8_t* sourceBase, int32_t sourceRowBytes,
                                   const UlvRect* sourceBounds, UlvPoint* sourceUL, const UlvPoint* sourceLR,
                                   uint8_t* destinationBase, int32_t destinationRowBytes,
                                   const UlvRect* destinationClip, UlvPoint* destinationUL,
                                   const UlvPoint* destinationLR, uint32_t flags, float opacity);

// Enlarges a v210 image two times in each direction by pixel replication.
using UlvDoubleSize = int32_t (*)(const uint8_t* source, int32_t sourceRowBytes, const UlvRect* sourceRect,
                                  uint8_t* destination, int32_t destinationRowBytes,
                                  const UlvRect* destinationRect);

// ---- The table ------------------------------------------------------------------

// Every member is a function pointer, so that the kernel check can walk the
// slots. Names are the routines' own; "_scalar" marks the scalar form of a
// conversion whose vector form has the plain name.
struct UlvDsp {
  // Conversions to '2vuy' (compressor of codec type '2vuy').
  UlvRowConversion r408To2vuy;
  UlvRowConversion r408To2vuy_scalar;
  UlvRowConversion v408To2vuy;
  UlvRowConversion v408To2vuy_scalar;
  UlvRowConversion NormalARGBTo2vuy;
  UlvRowConversion ARGBTo2vuy_scalar;
  UlvRowConversion TwovuyTo2vuy;      // one form for both
  UlvRowConversion v210To2vuyEncode;  // one form for both

  // Conversions to 'v210' (compressor of codec type 'v210').
  UlvRowConversion r4flTov210;
  UlvRowConversion r4flTov210_scalar;
  UlvRowConversion TwovuyTov210;
  UlvRowConversion TwovuyTov210_scalar;
  UlvRowConversion r408Tov210;
  UlvRowConversion r408Tov210_scalar;
  UlvRowConversion v408Tov210;
  UlvRowConversion v408Tov210_scalar;
  UlvRowConversion NormalARGBTov210;
  UlvRowConversion ARGBTov210_scalar;
  UlvRowConversion B64ATov210;
  UlvRowConversion B64ATov210_scalar;
  UlvRowConversion v210Tov210;  // one form for both

  // Decoders of v210 and 2vuy frames (decompressor).
  UlvV210To2vuyRows v210To2vuy_scalar;
  UlvV210To2vuyAdjusted v210To2vuyAdjusted_scalar;
  UlvDecodeRows v210Tor408_scalar;
  UlvV210ToRGB16 v210ToRGB16_scalar;
  UlvDecodeRows v210ToR4fl_scalar;
  UlvDecodeRows v210To2vuyHalf;
  UlvDecodeRows v210Tor408Half;
  UlvDecodeRows TwovuyTo2vuyHalf;
  UlvDecodeRows TwovuyTor408Half;
  UlvDecodeRows TwovuyTor408;
  UlvDecodeRows TwovuyTor408Frame;
  UlvMemcpy709To601 memcpy2vuy709to2vuy601;
  UlvDecodeRows memcpy2vuy709to2vuy601Frame;

  // The blits of the private stretch-blit service.
  UlvStretchBlit StretchBlitSubSampled;
  UlvDoubleSize v210DoubleSize;
};

// Fills the table: reference members, then the vector tiers in
// cpuFlags & sys::machineCpuFlags().
void UlvDspInit(UlvDsp* dsp, uint32_t cpuFlags);
