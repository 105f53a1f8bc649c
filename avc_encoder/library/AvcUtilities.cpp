/*
 * Provides stateless number helpers, a three-plane sample buffer and tests on a record's second
 * field. The planes share one allocation: allocatePlaneBuffer points cb and cr into the block at
 * base, so freePlaneBuffer releases base alone. The structure tests all read their field through
 * StructureCode.
 */
#include "avc_encoder/library/AvcUtilities.h"

#include <cstring>

#include "avc_encoder/common/AvcMemory.h"

int32_t encMax(int32_t a, int32_t b) { return a > b ? a : b; }
int32_t encMin(int32_t a, int32_t b) { return a < b ? a : b; }
// Negates in unsigned arithmetic, because negating INT32_MIN as a signed value would overflow.
int32_t encAbs(int32_t value) { return value < 0 ? int32_t(0u - uint32_t(value)) : value; }
int32_t encClip(int32_t low, int32_t high, int32_t value) {
  return value < low ? low : (high < value ? high : value);
}
// 0xFFFF counts as -1, so the larger of 0xFFFF and 1 is 1.
int32_t urc_int16_max(int32_t a, int32_t b) {
  const int16_t x = int16_t(uint32_t(a) & 0xFFFF), y = int16_t(uint32_t(b) & 0xFFFF);
  return x > y ? x : y;
}
int32_t urc_int16_min(int32_t a, int32_t b) {
  const int16_t x = int16_t(uint32_t(a) & 0xFFFF), y = int16_t(uint32_t(b) & 0xFFFF);
  return x < y ? x : y;
}
uint32_t urc_uint_max(uint32_t a, uint32_t b) { return a > b ? a : b; }
uint32_t urc_uint_min(uint32_t a, uint32_t b) { return a < b ? a : b; }
double urc_d_max(double a, double b) { return b > a ? b : a; }
double urc_d_clip(double low, double high, double value) {
  return low > value ? low : (high < value ? high : value);
}

int allocatePlaneBuffer(uint32_t width, uint32_t height, uint32_t chromaFormat, avcuPlaneBuffer* buffer) {
  const uint8_t format = uint8_t(chromaFormat & 0xFF);
  if (format < 1 || format > 3) return 0;
  if (width >= 65536 || height >= 65536) return 12;
  // 64-bit products, since 3 x 65535 x 65535 samples do not fit in 32 bits.
  const uint64_t w = width, h = height, luma = w * h;
  const uint64_t cw = format == 3 ? w : w / 2, ch = format == 1 ? h / 2 : h;
  const uint64_t samples = format == 3 ? 3 * luma : format == 2 ? 2 * luma : luma + luma / 2;
  void* block = avcAlignedAlloc(size_t(2 * samples));
  if (!block) return 12;
  buffer->base = static_cast<uint16_t*>(block);
  // Offsets count samples, not bytes: 1920 x 1080 in 4:2:2 puts cb at 2073600 and cr another 960 x
  // 1080 = 1036800 further on.
  buffer->cb = buffer->base + luma;
  buffer->cr = buffer->cb + cw * ch;
  buffer->widths[0] = width;
  buffer->widths[1] = buffer->widths[2] = uint32_t(cw);
  buffer->heights[0] = height;
  buffer->heights[1] = buffer->heights[2] = uint32_t(ch);
  return 0;
}

int freePlaneBuffer(avcuPlaneBuffer* buffer) {
  if (buffer->base) avcAlignedFree(buffer->base);
  buffer->base = buffer->cb = buffer->cr = nullptr;
  std::memset(buffer->widths, 0, sizeof buffer->widths);
  return 0;
}

namespace {
uint32_t StructureCode(const void* record) {
  uint32_t fields[2];
  // The copy asks for no alignment or particular record type, just 8 readable bytes.
  std::memcpy(fields, record, sizeof fields);
  return fields[1];
}
}  // namespace

int structureCodeIs1(const void* r) { return StructureCode(r) == 1; }
int structureCodeIs0Or3(const void* r) { return StructureCode(r) == 0 || StructureCode(r) == 3; }
int structureCodeIs3Or4(const void* r) { return StructureCode(r) == 3 || StructureCode(r) == 4; }
int structureCodeIsNot2Or4(const void* r) { return StructureCode(r) != 2 && StructureCode(r) != 4; }
