// The header of a compressed stream outside MXF, as `mediahost encode` writes
// it and `mediahost decode` and `mediahost wrap` read it. The frames follow
// the header one after another; a Corlen frame carries its own size in its
// first four bytes.
//
// Layout, every field big-endian:
//   0  4  magic "MHST"
//   4  4  header bytes (32; a reader skips any bytes past the fields it knows)
//   8  4  codec type (four-character code)
//  12  4  width
//  16  4  height
//  20  4  field mode: 0 progressive, 1 top field first, 2 bottom field first
//  24  4  frame rate numerator
//  28  4  frame rate denominator
#pragma once

#include <cstddef>
#include <cstdint>

namespace MediaHost {

inline constexpr std::uint32_t kStreamMagic = 0x4D485354;  // "MHST"
inline constexpr std::uint32_t kStreamHeaderBytes = 32;
inline constexpr std::uint32_t kStreamMaxHeaderBytes = 4096;

struct StreamHeader {
  std::uint32_t headerBytes = kStreamHeaderBytes;
  std::uint32_t codecType = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t fieldMode = 0;
  std::uint32_t rateNumerator = 0;
  std::uint32_t rateDenominator = 0;
};

inline void storeBE32(std::uint8_t* p, std::uint32_t v) {
  p[0] = std::uint8_t(v >> 24);
  p[1] = std::uint8_t(v >> 16);
  p[2] = std::uint8_t(v >> 8);
  p[3] = std::uint8_t(v);
}

inline std::uint32_t loadBE32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

// Writes the 32 header bytes.
inline void writeStreamHeader(const StreamHeader& h, std::uint8_t out[kStreamHeaderBytes]) {
  const std::uint32_t fields[8] = {kStreamMagic, kStreamHeaderBytes, h.codecType, h.width,
                                   h.height, h.fieldMode, h.rateNumerator, h.rateDenominator};
  for (int i = 0; i < 8; ++i) storeBE32(out + 4 * i, fields[i]);
}

enum class StreamHeaderStatus { Ok, Short, BadMagic, BadHeaderSize, BadRaster, BadFieldMode, BadRate };

// Reads the header from the first `size` bytes; the stream's frames start at
// out.headerBytes.
inline StreamHeaderStatus readStreamHeader(const std::uint8_t* data, std::size_t size, StreamHeader& out) {
  if (size < kStreamHeaderBytes) return StreamHeaderStatus::Short;
  if (loadBE32(data) != kStreamMagic) return StreamHeaderStatus::BadMagic;
  out.headerBytes = loadBE32(data + 4);
  if (out.headerBytes < kStreamHeaderBytes || out.headerBytes > kStreamMaxHeaderBytes)
    return StreamHeaderStatus::BadHeaderSize;
  out.codecType = loadBE32(data + 8);
  out.width = loadBE32(data + 12);
  out.height = loadBE32(data + 16);
  out.fieldMode = loadBE32(data + 20);
  out.rateNumerator = loadBE32(data + 24);
  out.rateDenominator = loadBE32(data + 28);
  if (out.width == 0 || out.height == 0 || out.width > 65535 || out.height > 65535)
    return StreamHeaderStatus::BadRaster;
  if (out.fieldMode > 2) return StreamHeaderStatus::BadFieldMode;
  if (out.rateNumerator == 0 || out.rateDenominator == 0) return StreamHeaderStatus::BadRate;
  return StreamHeaderStatus::Ok;
}

}  // namespace MediaHost
