// Small services of the encoder library: integer and floating-point minimum,
// maximum and clipping, planar buffers of 16-bit samples, and the tests of a
// record's structure code.
#pragma once

#include <cstdint>

int32_t encMax(int32_t a, int32_t b);
int32_t encMin(int32_t a, int32_t b);
// The most negative value is returned unchanged.
int32_t encAbs(int32_t value);
// low when value < low, else the smaller of high and value.
int32_t encClip(int32_t low, int32_t high, int32_t value);
// Compare the low 16 bits as signed 16-bit numbers; the result sign-extended.
int32_t urc_int16_max(int32_t a, int32_t b);
int32_t urc_int16_min(int32_t a, int32_t b);
uint32_t urc_uint_max(uint32_t a, uint32_t b);
uint32_t urc_uint_min(uint32_t a, uint32_t b);
// b when b > a, else a.
double urc_d_max(double a, double b);
// low when low > value, else the smaller of high and value.
double urc_d_clip(double low, double high, double value);

// A picture of three 16-bit planes in one 16-byte aligned block.
struct avcuPlaneBuffer {
  uint16_t* base;  // the block, also the Y plane
  uint16_t* cb;
  uint16_t* cr;
  uint32_t widths[3];   // Y, Cb, Cr in samples
  uint32_t heights[3];  // Y, Cb, Cr in lines
};

// Chroma format codes: 1 = 4:2:0, 2 = 4:2:2, 3 = 4:4:4 (low byte of the argument).
// Answers 0, or 12 when the block cannot be had or a dimension is 65536 or
// more (the halved sizes are kept as 16-bit values); another format leaves the
// record unchanged and answers 0.
int allocatePlaneBuffer(uint32_t width, uint32_t height, uint32_t chromaFormat, avcuPlaneBuffer* buffer);
// Frees the block (when the base is set), clears the pointers and the widths; 0.
int freePlaneBuffer(avcuPlaneBuffer* buffer);

// Tests of the structure code, the second 32-bit field of the record.
int structureCodeIs1(const void* record);
int structureCodeIs0Or3(const void* record);
int structureCodeIs3Or4(const void* record);
int structureCodeIsNot2Or4(const void* record);
