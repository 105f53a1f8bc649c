/*
 * Keeps queued bytes in a circular array and hands them out as one contiguous block. append
 * advances the write position, read moves neither position, and consume zeroes and drops bytes at
 * the read position. A pointer obtained from read goes stale once reallocate or release replaces
 * the array.
 */
#include "aes3/core/ACRingBuffer.h"

#include <algorithm>
#include <cstring>

namespace ac {

void ACRingBuffer::reallocate(uint32_t requested) {
  bytes_.clear();
  bytes_.shrink_to_fit();
  capacity_ = read_ = write_ = 0;
  bytes_.assign(2 * size_t(requested) + kSlack, 0);
  capacity_ = size_t(requested) + kSlack;
}

void ACRingBuffer::release() {
  bytes_.clear();
  bytes_.shrink_to_fit();
  capacity_ = read_ = write_ = 0;
}

uint32_t ACRingBuffer::used() const {
  // Equal positions mean empty: at most S bytes are held, 64 fewer than the capacity, so a full
  // buffer never looks empty.
  return uint32_t(write_ >= read_ ? write_ - read_ : write_ + capacity_ - read_);
}

void ACRingBuffer::append(const uint8_t* data, uint32_t n) {
  if (n == 0 || n > available()) return;
  auto put = [&](size_t at, size_t from, size_t count) {
    if (data != nullptr) {
      std::memcpy(bytes_.data() + at, data + from, count);
    } else {
      std::memset(bytes_.data() + at, 0, count);
    }
  };
  if (write_ + n < capacity_) {
    put(write_, 0, n);
    write_ += n;
  } else {
    const size_t first = capacity_ - write_;
    put(write_, 0, first);
    put(0, first, n - first);
    write_ = n - first;
  }
}

const uint8_t* ACRingBuffer::read(uint32_t* count) {
  *count = std::min(*count, used());
  // With S = 100 and C = 164, reading 30 bytes at 150 copies the 16 wrapped bytes to offset 164.
  if (read_ + *count > capacity_)
    std::memcpy(bytes_.data() + capacity_, bytes_.data(), read_ + *count - capacity_);
  return bytes_.data() + read_;
}

bool ACRingBuffer::consume(uint32_t n) {
  if (used() < n) return false;
  const size_t first = std::min(size_t(n), capacity_ - read_);
  std::memset(bytes_.data() + read_, 0, first);
  std::memset(bytes_.data(), 0, n - first);
  read_ = capacity_ == 0 ? 0 : (read_ + n) % capacity_;
  return true;
}

void ACRingBuffer::clear() {
  if (!bytes_.empty()) std::memset(bytes_.data(), 0, capacity_);
  read_ = write_ = 0;
}

}  // namespace ac
