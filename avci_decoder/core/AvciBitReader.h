// The RBSP bit reader: a 64-bit window refilled 32 bits at a time, with
// Exp-Golomb codes. Bits past the end of the data read as zeros and are counted
// in `overrun` (saturating at 63).
#pragma once

#include <cstdint>
#include <cstring>

namespace avci {

struct BitReader {
  uint64_t cache = 0;  // the next bits, left-aligned: the top 32 always, `count` more below
  int32_t count = 0;   // 0 to 31
  const uint8_t* next = nullptr;
  const uint8_t* wordEnd = nullptr;  // whole 4-byte loads are made before this
  const uint8_t* end = nullptr;
  int32_t overrun = 0;  // zero bits supplied past `end`, at most 63
  const uint8_t* start = nullptr;
};

inline uint32_t LoadReaderWord(BitReader& r) {
  if (r.next < r.wordEnd) {
    uint32_t w;
    std::memcpy(&w, r.next, 4);
    r.next += 4;
    return __builtin_bswap32(w);
  }
  const int64_t left = r.end - r.next;
  uint32_t w = 0;
  for (int i = 0; i < 4; ++i) w = (w << 8) | (i < left ? r.next[i] : 0u);
  const int64_t taken = left < 4 ? (left > 0 ? left : 0) : 4;
  r.next += taken;
  const int32_t missing = int32_t(8 * (4 - taken));
  r.overrun = r.overrun + missing > 63 ? 63 : r.overrun + missing;
  return w;
}

inline void InitBitReader(BitReader& r, const uint8_t* data, size_t length) {
  r.start = data;
  r.next = data;
  r.end = data + length;
  r.wordEnd = data + (length & ~size_t(3));
  r.overrun = 0;
  r.cache = uint64_t(LoadReaderWord(r)) << 32;
  r.count = 0;
}

// The next 32 bits, most significant first.
inline uint32_t PeekBits32(const BitReader& r) { return uint32_t(r.cache >> 32); }

inline void SkipBits(BitReader& r, int n) {  // n from 0 to 32
  r.cache = n >= 64 ? 0 : r.cache << n;
  r.count -= n;
  if (r.count < 0) {
    r.cache |= uint64_t(LoadReaderWord(r)) << (-r.count);
    r.count += 32;
  }
}

inline uint32_t ReadBits(BitReader& r, int n) {  // n from 1 to 32
  const uint32_t v = uint32_t(r.cache >> (64 - n));
  SkipBits(r, n);
  return v;
}

// Bits consumed from the start of the data (past-end zeros included).
inline int64_t BitPosition(const BitReader& r) {
  return 8 * int64_t(r.next - r.start) + (r.overrun >= 63 ? 1 << 20 : r.overrun) - 32 - r.count;
}

// Positions the reader `pos` bits into its data, in the state reading that
// many bits from the start leaves it in.
inline void SeekBitReader(BitReader& r, int64_t pos) {
  const int64_t length = r.end - r.start;
  const int64_t loaded = 32 * ((pos + 63) / 32);  // bits loaded so far: the top 32, then `count` more
  const int64_t bytes = loaded / 8 < length ? loaded / 8 : length;
  r.next = r.start + bytes;
  r.overrun = int32_t(loaded - 8 * bytes > 63 ? 63 : loaded - 8 * bytes);
  r.count = int32_t(loaded - 32 - pos);
  // Bits pos to loaded - 1, left-aligned: nine bytes from pos / 8 cover them.
  const int64_t first = pos >> 3;
  const int shift = int(pos & 7);
  uint64_t window = 0;
  for (int64_t i = first; i < first + 8; ++i) window = (window << 8) | (i < length ? r.start[i] : 0u);
  uint64_t cache = window << shift;
  if (shift > 0 && first + 8 < length) cache |= uint64_t(r.start[first + 8]) >> (8 - shift);
  r.cache = cache & ~(~uint64_t(0) >> (32 + r.count));
}

// ue(v). Codes of up to 31 bits are read in one step; longer codes are read in
// pieces, and a value that does not fit 32 bits (33 or more leading zeros)
// answers 0xFFFFFFFF.
inline uint32_t ReadUe(BitReader& r) {
  const uint32_t w = PeekBits32(r);
  if (w >= 0x00010000u) {
    const int z = __builtin_clz(w);
    const int len = 2 * z + 1;
    const uint32_t v = (w >> (32 - len)) - 1;
    SkipBits(r, len);
    return v;
  }
  int z = 0;
  while (z < 33 && (PeekBits32(r) >> 31) == 0) {
    const uint32_t p = PeekBits32(r);
    const int run = p == 0 ? 32 : __builtin_clz(p);
    const int step = z + run > 33 ? 33 - z : run;
    SkipBits(r, step);
    z += step;
  }
  if (z >= 32) return 0xFFFFFFFFu;
  SkipBits(r, 1);
  uint64_t v = 1;
  int left = z;
  while (left > 0) {
    const int n = left > 16 ? 16 : left;
    v = (v << n) | ReadBits(r, n);
    left -= n;
  }
  v -= 1;
  return v > 0xFFFFFFFEull ? 0xFFFFFFFFu : uint32_t(v);
}

// se(v): (k + 1) / 2 for odd k, -k / 2 for even k.
inline int32_t ReadSe(BitReader& r) {
  const uint32_t k = ReadUe(r);
  if (k == 0xFFFFFFFFu) return INT32_MIN;
  return (k & 1) ? int32_t((k >> 1) + 1) : -int32_t(k >> 1);
}

}  // namespace avci
