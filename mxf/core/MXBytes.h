// Big-endian helpers used throughout the MXF code.
#pragma once

#include <cstdint>

namespace MXF {

// Takes 0 to 8 bytes; none gives 0, and beyond 8 the first ones are shifted out.
inline uint64_t readBE(const uint8_t* p, int bytes) {
  uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v = v << 8 | p[i];
  return v;
}
// Fills from the last byte backwards; higher bits that do not fit are dropped.
inline void writeBE(uint8_t* p, uint64_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) {
    p[i] = uint8_t(v);
    v >>= 8;
  }
}
inline uint16_t readBE16(const uint8_t* p) { return uint16_t(readBE(p, 2)); }
inline uint32_t readBE32(const uint8_t* p) { return uint32_t(readBE(p, 4)); }
inline uint64_t readBE64(const uint8_t* p) { return readBE(p, 8); }

}  // namespace MXF
