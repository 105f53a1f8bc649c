// Decoding helpers for tests: destinations with canaries and guard pages.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "corlen/decoder/CorDecoder.h"

// A writable buffer whose last byte is followed by an inaccessible page, so
// that a write one byte past it faults.
class CorGuardedBuffer {
 public:
  explicit CorGuardedBuffer(size_t bytes) : bytes_(bytes) {
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    mapped_ = (bytes + page - 1) / page * page + page;
    base_ = static_cast<uint8_t*>(
        mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    mprotect(base_ + mapped_ - page, page, PROT_NONE);
    data_ = base_ + mapped_ - page - bytes;
  }
  ~CorGuardedBuffer() { munmap(base_, mapped_); }
  CorGuardedBuffer(const CorGuardedBuffer&) = delete;
  CorGuardedBuffer& operator=(const CorGuardedBuffer&) = delete;
  uint8_t* data() { return data_; }
  size_t size() const { return bytes_; }

 private:
  size_t bytes_, mapped_;
  uint8_t* base_;
  uint8_t* data_;
};

struct CorDecodeRun {
  int32_t result = 0;
  uint8_t opaque = 0xEE;
  std::vector<uint8_t> pixels;  // rowBytes x height, as the destination held them
};

// Decodes into a canary-filled destination of height rows of rowBytes bytes,
// whose base lies `offset` bytes into a 16-byte aligned allocation.
inline CorDecodeRun CorRunDecode(CorDecoder& decoder, const std::vector<uint8_t>& frame, uint32_t format,
                                 uint32_t mode, int32_t width, int32_t height, int64_t rowBytes,
                                 uint8_t canary = 0xA5, size_t offset = 0,
                                 const std::vector<size_t>& cuts = {}, bool skipAlpha = false) {
  // Negative row distances (refused by the decoder) get a buffer of |rowBytes|.
  const size_t bytes = size_t(rowBytes < 0 ? -rowBytes : rowBytes) * size_t(height);
  std::vector<uint8_t> storage(bytes + offset + 16, canary);
  auto* aligned =
      reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(storage.data()) + 15) & ~uintptr_t(15));
  CorDestImage dest;
  dest.baseAddress = aligned + offset;
  dest.bytesPerRow = rowBytes;
  dest.pixelFormat = format;
  dest.width = width;
  dest.height = height;
  // The frame as pieces cut at the given offsets.
  std::vector<CorDataSegment> pieces;
  size_t start = 0;
  for (size_t cut : cuts) {
    pieces.push_back({frame.data() + start, cut - start, nullptr});
    start = cut;
  }
  pieces.push_back({frame.data() + start, frame.size() - start, nullptr});
  for (size_t i = 0; i + 1 < pieces.size(); ++i) pieces[i].next = &pieces[i + 1];
  CorDecodeRun run;
  run.result = decoder.decodeFrame(&pieces[0], &dest, mode, skipAlpha, &run.opaque);
  run.pixels.assign(dest.baseAddress, dest.baseAddress + bytes);
  return run;
}

// Reduction levels of a decode mode (h, v before the field adjustment).
inline void CorModeLevels(uint32_t mode, int32_t* h, int32_t* v) {
  static const int32_t levels[12][2] = {{0, 0}, {0, 0}, {0, 1}, {0, 1}, {0, 1}, {0, 1},
                                        {1, 1}, {1, 1}, {1, 2}, {2, 2}, {2, 3}, {3, 3}};
  *h = levels[mode][0];
  *v = levels[mode][1];
}

// The alpha sample a destination format holds for a source alpha sample of
// 8 or 16 bits: 8-bit formats ('ARGB', 'BGRA', 'r408', 'y408'), 'v408' video
// range, 16-bit formats ('b64a', 'y416') and 'r4fl' floats; -1 for formats
// without alpha.
inline double CorAlphaForDest(uint32_t format, int32_t bits, uint32_t value) {
  const uint64_t v = value;
  switch (format) {
    case kCorPixelARGB:
    case kCorPixelBGRA:
    case kCorPixelR408:
    case kCorPixelY408: return bits == 8 ? double(v) : double((v * 65281 + (1u << 23)) >> 24);
    case kCorPixelV408:
      return bits == 8 ? std::floor(double(v) * 219 / 255 + 0.5) + 16
                       : double(((v * 56065 + (1u << 23)) >> 24) + 16);
    case kCorPixelB64a:
    case kCorPixelY416: return bits == 8 ? double(v * 257) : double(v);
    case kCorPixelR4fl: return float(double(v) * (bits == 8 ? 1.0 / 255 : 1.0 / 65535));
    default: return -1;
  }
}

// The alpha of pixel x of a destination row, in the format's sample type; -1
// for formats without alpha.
inline double CorDestAlpha(uint32_t format, const uint8_t* row, int32_t x) {
  switch (format) {
    case kCorPixelARGB:
    case kCorPixelR408:
    case kCorPixelY408: return row[4 * x];
    case kCorPixelBGRA:
    case kCorPixelV408: return row[4 * x + 3];
    case kCorPixelB64a: return row[8 * x] << 8 | row[8 * x + 1];
    case kCorPixelY416: return row[8 * x] | row[8 * x + 1] << 8;
    case kCorPixelR4fl: {
      float f;
      std::memcpy(&f, row + 16 * x, 4);
      return f;
    }
    default: return -1;
  }
}
