// What the reference and vector members share: v210 groups, byte clamps,
// the stride checks with their messages, and the initialisers of the table's
// parts.
#pragma once

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "uncompressed/kernels/UlvDsp.h"

namespace ulv {

// ---- v210 groups ------------------------------------------------------------

// Six pixels in four little-endian 32-bit words, three 10-bit samples a word
// in bits 0-9, 10-19 and 20-29. The twelve samples of a group in word order
// are Cb0 Y0 Cr0 Y1 Cb1 Y2 Cr1 Y3 Cb2 Y4 Cr2 Y5: the order of the 2vuy bytes
// of the same six pixels.
constexpr int32_t kGroupPixels = 6;
constexpr int32_t kGroupBytes = 16;

inline uint32_t LoadLE32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline void StoreLE32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}
inline uint16_t LoadBE16(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }
inline void StoreBE16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v >> 8);
  p[1] = uint8_t(v);
}

// The twelve samples of the group at p, in word order.
inline void UnpackGroup(const uint8_t* p, uint16_t s[12]) {
  for (int w = 0; w < 4; ++w) {
    const uint32_t word = LoadLE32(p + 4 * w);
    s[3 * w] = uint16_t(word & 0x3FF);
    s[3 * w + 1] = uint16_t((word >> 10) & 0x3FF);
    s[3 * w + 2] = uint16_t((word >> 20) & 0x3FF);
  }
}
inline void PackGroup(uint8_t* p, const uint16_t s[12]) {
  for (int w = 0; w < 4; ++w) {
    StoreLE32(p + 4 * w, uint32_t(s[3 * w] & 0x3FF) | (uint32_t(s[3 * w + 1] & 0x3FF) << 10) |
                             (uint32_t(s[3 * w + 2] & 0x3FF) << 20));
  }
}

// Sample positions in a group's word order: luma of pixel i, Cb and Cr of pair k.
constexpr int kLumaAt[6] = {1, 3, 5, 7, 9, 11};
constexpr int kCbAt[3] = {0, 4, 8};
constexpr int kCrAt[3] = {2, 6, 10};

inline int64_t GroupCount(int32_t width) { return (int64_t(width) + 5) / 6; }
inline int64_t V210RowBytes(int32_t width) { return GroupCount(width) * kGroupBytes; }
// Bytes of width 2vuy pixels rounded up to whole pairs.
inline int64_t PairRowBytes(int32_t width) { return (int64_t(width) + 1) / 2 * 4; }

// ---- Clamps ---------------------------------------------------------------------

inline uint8_t Clamp8(int32_t v, int32_t lo, int32_t hi) { return uint8_t(v < lo ? lo : v > hi ? hi : v); }
// An 8-bit code limited to 1..254.
inline uint8_t Code1To254(int32_t v) { return Clamp8(v, 1, 254); }
// 8-bit code to 10-bit: 4v with 0 -> 4 and 255 -> 1016.
inline uint16_t Code8To10(int32_t v) { return uint16_t(4 * int32_t(Code1To254(v))); }
inline int32_t Clamp10(int32_t v) { return v < 4 ? 4 : v > 1019 ? 1019 : v; }

// Truncation toward zero as the processor's packed conversion does it: a
// value outside the range of a 32-bit integer, and NaN, give INT32_MIN.
inline int32_t TruncateToInt32(float v) {
  return v > -2147483648.0f && v < 2147483648.0f ? int32_t(v) : INT32_MIN;
}
inline int32_t SaturateToInt16(int32_t v) { return v < -32768 ? -32768 : v > 32767 ? 32767 : v; }

// ---- Checks and messages ------------------------------------------------------------

inline bool GammaRequested(double gamma) { return !(gamma == 1.0); }

// The stride checks of the vector forms: the source must hold sourceBytes a
// row and the destination destinationBytes; the message names the routine.
inline bool SourceStrideFits(const char* name, int64_t sourceBytes, int32_t sourceRowBytes, int32_t width) {
  if (sourceBytes <= sourceRowBytes) return true;
  std::fprintf(stderr, "%s: Source row byte stride (%ld) too small for source width (%ld)\n", name,
               long(sourceRowBytes), long(width));
  return false;
}
inline bool DestinationStrideFits(const char* name, int64_t destinationBytes, int32_t destinationRowBytes,
                                  int32_t width) {
  if (destinationBytes <= destinationRowBytes) return true;
  std::fprintf(stderr, "%s: Destination row byte stride (%ld) too small for source width (%ld)\n", name,
               long(destinationRowBytes), long(width));
  return false;
}

inline void GammaIgnored(const char* name) {
  std::fprintf(stderr, "%s: Gamma correction requested where not supported; ignoring request.\n", name);
}

// The checks of the v210 readers that refuse the same address or a step
// that is not a multiple of 16.
inline bool V210SourceUsable(const uint8_t* source, const uint8_t* destination, int32_t sourceStep) {
  if (source == destination) {
    std::fputs("v210Decode - baseAddr must not be same as srcAddr. Skipping Decompress.\n", stderr);
    return false;
  }
  if (sourceStep % 16 != 0) {
    std::fputs("v210Decode -- srcRowBytes must be a multiple of 16! Skipping Decompress.\n", stderr);
    return false;
  }
  return true;
}
inline bool TwovuySourceUsable(const uint8_t* source, const uint8_t* destination) {
  if (source != destination) return true;
  std::fputs("2vuyDecode - baseAddr must not be same as srcAddr. Not doing Decode.\n", stderr);
  return false;
}

// A decoder's rows start .. end - 1 read rowBytesRead bytes at each step and
// write rowBytesWritten at each destination row: both strides must hold them.
inline bool RowsFit(int64_t rowBytesRead, int32_t sourceStep, int64_t rowBytesWritten,
                    int32_t destinationRowBytes) {
  return sourceStep >= 0 && destinationRowBytes >= 0 && rowBytesRead <= sourceStep &&
         rowBytesWritten <= destinationRowBytes;
}

// ---- The table's parts ---------------------------------------------------------------

void InitTo2vuy(UlvDsp* dsp);
void InitEncode(UlvDsp* dsp);
void InitDecode(UlvDsp* dsp);
void InitBlits(UlvDsp* dsp);
#if defined(__x86_64__) || defined(__i386__)
void InitTo2vuySse2(UlvDsp* dsp);
void InitEncodeSse2(UlvDsp* dsp);
void InitDecodeSse2(UlvDsp* dsp);
#endif

}  // namespace ulv
