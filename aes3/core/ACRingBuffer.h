// The input ring buffer of the simple audio codecs. For a requested size S
// the capacity is C = S + 64 bytes and the allocation 2S + 64: a read whose
// range wraps at C gets the wrapped head copied behind C, so that it is
// contiguous. Sizes are bounded (kMaxRequest) and computed in 64 bits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ac {

class ACRingBuffer {
 public:
  static constexpr uint32_t kSlack = 64;
  static constexpr uint32_t kMaxRequest = 64u << 20;

  // A new, cleared array for S bytes; the old contents are gone. S must be
  // 1 .. kMaxRequest (the caller checks). Throws std::bad_alloc.
  void reallocate(uint32_t requested);
  void release();
  bool allocated() const { return !bytes_.empty(); }
  // S, and the bytes held.
  uint32_t size() const { return capacity_ > kSlack ? uint32_t(capacity_ - kSlack) : 0; }
  uint32_t used() const;
  uint32_t available() const { return size() - used(); }
  // Appends n <= available() bytes (zeros when data is null).
  void append(const uint8_t* data, uint32_t n);
  // The held bytes from the read position, count clamped to used(), contiguous.
  const uint8_t* read(uint32_t* count);
  // Clears and drops n bytes from the read position; false when fewer are held.
  bool consume(uint32_t n);
  // Clears the capacity and empties the buffer.
  void clear();

 private:
  std::vector<uint8_t> bytes_;
  size_t capacity_ = 0, read_ = 0, write_ = 0;
};

}  // namespace ac
