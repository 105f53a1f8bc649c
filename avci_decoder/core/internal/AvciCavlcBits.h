// The bit reader of CAVLC slice data, copied into locals for a whole
// macroblock so that it stays in registers: a 64-bit window that a refill
// without a branch tops up to at least 56 bits, once before each group of
// codes that fits in that many. Loads of 8 bytes are made from the data up to
// its last 8 bytes and from a zero-padded copy of the tail after that, so that
// no byte past the data is read; bits past the end read as zeros.
#pragma once

#include <cstdint>
#include <cstring>

#include "avci_decoder/core/AvciBitReader.h"

namespace avci {

// The zero-padded copy of a reader's last bytes.
struct CavlcTail {
  alignas(8) uint8_t bytes[32] = {};
};

struct CavlcBits {
  uint64_t cache = 0;             // the next bits, left-aligned; the top `avail` are loaded
  int64_t avail = 0;              // 0 to 63
  const uint8_t* next = nullptr;  // the next byte to load (an address, so that a load needs no add)
  const uint8_t* data = nullptr;
  const uint8_t* tail = nullptr;    // the bytes from `direct` on, then zeros
  const uint8_t* direct = nullptr;  // 8-byte loads from data are made below this address
};

[[gnu::always_inline]] inline void RefillBits(CavlcBits& b) {
  const uint8_t* p = b.next;
  if (p >= b.direct) [[unlikely]] {
    const int64_t over = p - b.direct;
    p = b.tail + (over < 24 ? over : 24);
  }
  uint64_t w;
  std::memcpy(&w, p, 8);
  b.cache |= __builtin_bswap64(w) >> b.avail;
  b.next += (63 - b.avail) >> 3;
  b.avail |= 56;
}

[[gnu::always_inline]] inline uint32_t PeekBits32(const CavlcBits& b) { return uint32_t(b.cache >> 32); }

// The next n bits (1 to 32) by one shift of the window (a 32-bit peek shifted
// again costs two shifts and a copy).
[[gnu::always_inline]] inline uint32_t PeekBits(const CavlcBits& b, uint32_t n) {
  return uint32_t(b.cache >> (64 - n));
}

// n up to avail; unsigned, so that it widens to the 64-bit count for free.
[[gnu::always_inline]] inline void SkipBits(CavlcBits& b, uint32_t n) {
  b.cache <<= n;
  b.avail -= n;
}

// n from 1 to 32, with at least n bits loaded.
[[gnu::always_inline]] inline uint32_t TakeBits(CavlcBits& b, uint32_t n) {
  const uint32_t v = uint32_t(b.cache >> (64 - n));
  SkipBits(b, n);
  return v;
}

// n from 1 to 32, refilling first.
[[gnu::always_inline]] inline uint32_t ReadBits(CavlcBits& b, int n) {
  RefillBits(b);
  return TakeBits(b, n);
}

inline int64_t BitPosition(const CavlcBits& b) { return 8 * (b.next - b.data) - b.avail; }

// The window at bit `pos` of the data of `r` (its start and end), with the
// tail copied into `tail`.
inline CavlcBits StartCavlcBits(const BitReader& r, CavlcTail& tail, int64_t pos) {
  CavlcBits b;
  const int64_t length = r.end - r.start;
  const int64_t direct = length > 7 ? length - 7 : 0;
  b.data = r.start;
  b.direct = r.start + direct;
  std::memset(tail.bytes, 0, sizeof tail.bytes);
  if (length > direct) std::memcpy(tail.bytes, r.start + direct, size_t(length - direct));
  b.tail = tail.bytes;
  b.next = b.data + (pos >> 3);
  RefillBits(b);
  SkipBits(b, int(pos & 7));
  return b;
}

// The same window moved to bit `pos` (the tail already copied).
inline void SeekCavlcBits(CavlcBits& b, int64_t pos) {
  b.cache = 0;
  b.avail = 0;
  b.next = b.data + (pos >> 3);
  RefillBits(b);
  SkipBits(b, int(pos & 7));
}

}  // namespace avci
