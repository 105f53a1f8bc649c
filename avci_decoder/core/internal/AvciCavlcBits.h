// The bit reader of CAVLC slice data, copied into locals for a whole
// macroblock so that it stays in registers: a 64-bit window that a refill
// without a branch tops up to at least 56 bits, once before each group of
// codes that fits in that many. The window reads a copy of the data followed
// by zeros (kCavlcPadding bytes), so that every refill is one plain 8-byte
// load; bits past the end read as zeros and no byte past the data is read.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "avci_decoder/core/AvciBitReader.h"

namespace avci {

// The zeros after the copy of the data. A macroblock starts at or before the
// end of the data (the slice loop stops at the stop bit) and reads at most
// about 7.5 KB: at most 51 blocks (4:4:4 Intra 16x16) of at most 145 bytes
// each (16 levels of up to 60 bits, the token, total_zeros and 15 runs),
// its header, or 1153 bytes of PCM samples of 12 bits; a seek lands at most
// 128 bytes past the end. The refills' loads then stay inside the padding.
constexpr size_t kCavlcPadding = 8192 + 256;

// The copy of the data a window reads, with kCavlcPadding zeros after it.
struct CavlcData {
  std::vector<uint8_t> bytes;
};

struct CavlcBits {
  uint64_t cache = 0;             // the next bits, left-aligned; the top `avail` are loaded
  int64_t avail = 0;              // 0 to 63
  const uint8_t* next = nullptr;  // the next byte to load (an address, so that a load needs no add)
  const uint8_t* data = nullptr;
  const uint8_t* end = nullptr;  // the end of the data, zeros after it
};

// The window after a part of the slice data read out of line (the paths the
// common streams never take), and what that part read. The window goes in and
// out by value, so that the caller's copy stays in registers.
struct CavlcOutOfLine {
  CavlcBits bits;
  uint32_t value;
};

[[gnu::always_inline]] inline void RefillBits(CavlcBits& b) {
  uint64_t w;
  std::memcpy(&w, b.next, 8);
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

// The same window moved to bit `pos`; positions more than 128 bytes past the
// end (a reader's saturated overrun) are taken as 128 bytes past it, which
// reads as zeros as well.
inline void SeekCavlcBits(CavlcBits& b, int64_t pos) {
  const int64_t last = 8 * (b.end - b.data) + 1024;
  if (pos > last) pos = last;
  b.cache = 0;
  b.avail = 0;
  b.next = b.data + (pos >> 3);
  RefillBits(b);
  SkipBits(b, int(pos & 7));
}

// The window at bit `pos` of the data of `r` (its start and end), over a copy
// of the data in `copy`.
inline CavlcBits StartCavlcBits(const BitReader& r, CavlcData& copy, int64_t pos) {
  const size_t length = size_t(r.end - r.start);
  if (copy.bytes.size() < length + kCavlcPadding) copy.bytes.resize(length + kCavlcPadding);
  uint8_t* bytes = copy.bytes.data();
  if (length) std::memcpy(bytes, r.start, length);
  std::memset(bytes + length, 0, kCavlcPadding);
  CavlcBits b;
  b.data = bytes;
  b.end = bytes + length;
  SeekCavlcBits(b, pos);
  return b;
}

}  // namespace avci
