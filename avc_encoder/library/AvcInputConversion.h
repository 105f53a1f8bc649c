// The source stages of an AVC-Intra frame, each run by the frame driver as
// one band job per worker: conversion of the caller's picture (v210, planar
// 8-bit 4:2:2, 8-bit UYVY) into the 16-bit picture work area, and for
// Class 50 the 3:4 horizontal reduction of luma and chroma and the 4:2:2 to
// 4:2:0 conversion (recovery of interpolated 4:2:0 chroma, or a fixed
// vertical filter). Every function takes a worker's slice context (geometry,
// source, work pointer and kernel table), the item index, the item count and
// the full-width flag (the source has the raster's full width: 1920 or 1280
// for Class 50).
#pragma once

#include <cstdint>

#include "avc_encoder/intra/AvcFrameContext.h"

// The share of N units that item i of n takes: q + 1 units when i < r, else
// q, from q x i + min(i, r), with q = N / n and r = N mod n.
struct avciBand {
  int32_t first;
  int32_t count;
};
avciBand avciBandSplit(int32_t units, int32_t items, int32_t item);

// Source pixel formats (the low byte of the input flags).
enum : uint8_t { kAvciSourceV210 = 0, kAvciSourceYV16 = 1, kAvciSourceUYVY = 2 };

// Bytes of one source line and of one source picture of a pixel format at the
// width and lines the format's geometry takes for a slice context.
uint32_t avciSourceLineBytes(uint8_t pixelFormat, uint32_t width);
struct avciSourceGeometry {
  uint32_t width;  // source width in pixels
  uint32_t lines;  // picture lines
};
avciSourceGeometry avciSourceGeometryOf(uint32_t codedWidth, uint32_t codedHeight, bool class50,
                                        bool fullWidth);
uint64_t avciSourcePictureBytes(uint8_t pixelFormat, avciSourceGeometry g);

// Conversion of one band of source lines (job kind 0). YV16 is planar Y, then
// the Cb plane, then the Cr plane, each without line padding.
void UYVY_V210ToYUV_SSE2(avciSliceContext* s, int item, int count, int fullWidth);
void YV16ToYUV_SSE2(avciSliceContext* s, int item, int count, int fullWidth);
void UYVY_8bitToYUV_SSE2(avciSliceContext* s, int item, int count, int fullWidth);

// Class 50 3:4 reduction of the full-width luma (job kind 1) and of the 4:2:0
// chroma, Cb then Cr (job kind 2).
void HFilterY_SSSE3(avciSliceContext* s, int item, int count, int fullWidth);
void HFilterC_SSSE3(avciSliceContext* s, int item, int count, int fullWidth);

// Class 50 4:2:2 to 4:2:0 over the item's column strips of both chroma planes:
// the recovery (job kind 3; writes the item's band flag, 1 when every check
// passed) and the filter (job kind 4), for 1088 coded lines (two fields) and
// for 720.
void Dub1080i_422To420_SSSE3(avciSliceContext* s, int item, int count, int fullWidth);
void Pic1080i_422To420_SSSE3(avciSliceContext* s, int item, int count, int fullWidth);
void Dub720p_422To420_SSSE3(avciSliceContext* s, int item, int count, int fullWidth);
void Pic720p_422To420_SSSE3(avciSliceContext* s, int item, int count, int fullWidth);

// The four conversions above, for AllocateAFrame.
avciChromaConversions avciClass50Conversions();
