/*
 * Walks an Annex B sample one NAL unit at a time and turns each payload into the bytes a bit
 * reader reads. FindNextNalUnit moves the cursor and records where the escape bytes fall.
 * BuildRbsp and PeekRbspBytes replay that record over the payload, so both need the pointer and
 * the segments of the same call.
 */
#include "avci_decoder/core/AvciNalUnits.h"

#include <bit>
#include <cstring>

namespace avci {

namespace {

// The top bit of every zero byte of x, exactly (no false hits from borrows).
inline uint64_t ZeroBytes(uint64_t x) {
  // Adding 0x7F to the low seven bits sets a byte's top bit unless they are all zero, and 0x7F +
  // 0x7F = 0xFE cannot carry into the next byte.
  constexpr uint64_t low7 = 0x7F7F7F7F7F7F7F7Full;
  return ~(((x & low7) + low7) | x | low7);
}

// The first byte of a hit mask, in memory order.
inline int32_t FirstMarkedByte(uint64_t mask) {
  if constexpr (std::endian::native == std::endian::little) return int32_t(std::countr_zero(mask) >> 3);
  return int32_t(std::countl_zero(mask) >> 3);
}

uint8_t ByteAt(const uint8_t* p, int32_t i, int32_t size) { return i < size ? p[i] : 0; }

}  // namespace

// Lone zeros, frequent in slice data, are passed over 16 bytes at a time.
int32_t FindZeroPairReference(const uint8_t* p, int32_t i, int32_t size) {
  // The last load reaches byte i + 16, hence 17 bytes must remain; each of the 16 positions tested
  // then has its successor inside the data.
  while (i + 17 <= size) {
    uint64_t a, a1, b, b1;
    std::memcpy(&a, p + i, 8);
    std::memcpy(&a1, p + i + 1, 8);
    std::memcpy(&b, p + i + 8, 8);
    std::memcpy(&b1, p + i + 9, 8);
    const uint64_t first = ZeroBytes(a) & ZeroBytes(a1), second = ZeroBytes(b) & ZeroBytes(b1);
    if (first) return i + FirstMarkedByte(first);
    if (second) return i + 8 + FirstMarkedByte(second);
    i += 16;
  }
  for (; i < size; ++i)
    if (p[i] == 0 && (i + 1 >= size || p[i + 1] == 0)) return i;
  return size;
}

const uint8_t* FindNextNalUnit(NalCursor& cursor, EscapeSegments& segments, ZeroPairSearch search) {
  segments.clear();
  const uint8_t* p = cursor.next;
  const int32_t size = cursor.left;
  if (p == nullptr || size <= 1 || p[0] != 0 || p[1] != 0) return nullptr;
  int32_t i = 2;
  while (i + 4 <= size) {
    uint32_t w;
    std::memcpy(&w, p + i, 4);
    if (w != 0) break;
    i += 4;
  }
  while (i < size && p[i] == 0) ++i;
  if (size - i < 2 || p[i] != 0x01) return nullptr;
  const int32_t header = i + 1;
  int32_t segStart = header;
  int32_t pos = header + 1;
  for (;;) {
    pos = search(p, pos, size);
    if (pos >= size) break;
    const uint8_t b1 = ByteAt(p, pos + 1, size), b2 = ByteAt(p, pos + 2, size);
    // ByteAt gives zeros past the end, so a lone zero in the last byte also ends the unit here.
    if (b1 == 0 && b2 <= 0x01) break;
    if (b1 == 0 && b2 == 0x03) {
      // For 00 00 01 65 88 00 00 03 01 the header is at 3 and the pair at 5, which gives 5 - 3 + 2
      // = 4 bytes (65 88 00 00); the final byte becomes a second entry of 1.
      segments.push_back(pos - segStart + 2);
      pos += 3;
      int32_t k = 0;
      while (pos + 2 < size + 0 && p[pos] == 0 && p[pos + 1] == 0 && p[pos + 2] == 0x03) {
        ++k;
        pos += 3;
      }
      if (k > 0) segments.push_back(-2 * k);
      segStart = pos;
      continue;
    }
    // A zero pair followed by a byte above 3: not a boundary. Zeros that run
    // to the end of the sample end the NAL unit.
    int32_t z = pos;
    while (z < size && p[z] == 0) ++z;
    if (z >= size) break;
    pos += 1;
  }
  if (pos > size) pos = size;
  if (pos - segStart > 0) segments.push_back(pos - segStart);
  cursor.next = p + pos;
  cursor.left = size - pos;
  return p + header;
}

const uint8_t* BuildRbsp(RbspBuffer& rbsp, const uint8_t* payload, EscapeSegments& segments) {
  // Dropping the zeros of a trailing negative entry can leave a single entry, which needs no copy.
  if (!segments.empty() && segments.back() < 0) segments.pop_back();
  if (segments.size() <= 1) {
    const uint32_t n = segments.empty() ? 0 : uint32_t(segments[0]);
    rbsp.size = n;
    InitBitReader(rbsp.reader, payload, n);
    return payload + n;
  }
  size_t total = 0;
  for (int32_t e : segments) total += size_t(e < 0 ? -e : e);
  // The eight extra bytes are counted neither in rbsp.size nor for the reader. A later call may
  // reallocate the copy, which invalidates the pointer returned here.
  rbsp.copy.resize(total + 8);
  uint8_t* out = rbsp.copy.data();
  const uint8_t* in = payload;
  for (int32_t e : segments) {
    if (e > 0) {
      std::memcpy(out, in, size_t(e));
      out += e;
      in += e + 1;
    } else {
      const int32_t k = -e / 2;
      std::memset(out, 0, size_t(2 * k));
      out += 2 * k;
      in += 3 * k;
    }
  }
  rbsp.size = uint32_t(total);
  InitBitReader(rbsp.reader, rbsp.copy.data(), total);
  return rbsp.copy.data() + total;
}

void PeekRbspBytes(const uint8_t* payload, const EscapeSegments& segments, uint8_t* out, int n) {
  int filled = 0;
  const uint8_t* in = payload;
  for (size_t s = 0; s < segments.size() && filled < n; ++s) {
    const int32_t e = segments[s];
    if (e > 0) {
      const int take = e < n - filled ? e : n - filled;
      std::memcpy(out + filled, in, size_t(take));
      filled += take;
      in += e + 1;
    } else {
      const int32_t k = -e / 2;
      const int take = 2 * k < n - filled ? 2 * k : n - filled;
      std::memset(out + filled, 0, size_t(take));
      filled += take;
      in += 3 * k;
    }
  }
  if (filled < n) std::memset(out + filled, 0, size_t(n - filled));
}

}  // namespace avci
