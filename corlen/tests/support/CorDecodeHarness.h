// Decoding helpers for tests: destinations with canaries and guard pages.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "corlen/core/CorDecoder.h"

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
inline CorDecodeRun CorRunDecode(CorDecoder& decoder, const std::vector<uint8_t>& frame,
                                 uint32_t format, uint32_t mode, int32_t width, int32_t height,
                                 int64_t rowBytes, uint8_t canary = 0xA5, size_t offset = 0,
                                 const std::vector<size_t>& cuts = {}) {
  // Negative row distances (refused by the decoder) get a buffer of |rowBytes|.
  const size_t bytes = size_t(rowBytes < 0 ? -rowBytes : rowBytes) * size_t(height);
  std::vector<uint8_t> storage(bytes + offset + 16, canary);
  auto* aligned = reinterpret_cast<uint8_t*>(
      (reinterpret_cast<uintptr_t>(storage.data()) + 15) & ~uintptr_t(15));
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
  run.result = decoder.decodeFrame(&pieces[0], &dest, mode, false, &run.opaque);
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
