/*
 * Feeds bytes from memory or a stdio file into a sliding window, and builds the error text that
 * carries a byte offset. A scanner asks fill() for the bytes it needs, looks at them through
 * data(), then drops them with take() or skip(). Only fill() pulls from the source; it may move or
 * reallocate the buffer, so a pointer from data() must not be kept across it. Once a read comes
 * back short, the window asks the source no more.
 */
#include "mxf_wrap/MWInput.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

namespace MXWrap {

WrapError::WrapError(uint64_t offset, const std::string& reason)
    : std::runtime_error("at byte " + std::to_string(offset) + ": " + reason),
      offset_(offset),
      reason_(reason) {}

size_t MWMemoryInput::read(uint8_t* dst, size_t n) {
  const size_t k = std::min(n, size_ - pos_);
  if (k) std::memcpy(dst, data_ + pos_, k);
  pos_ += k;
  return k;
}

MWFileInput::MWFileInput(const std::string& path) : file_(std::fopen(path.c_str(), "rb")) {
  if (!file_) throw WrapError(0, "cannot open " + path + ": " + std::strerror(errno));
  std::error_code error;
  if (std::filesystem::is_regular_file(path, error)) {
    const uintmax_t bytes = std::filesystem::file_size(path, error);
    if (!error) size_ = uint64_t(bytes);
  }
}

MWFileInput::~MWFileInput() {
  if (file_) std::fclose(file_);
}

size_t MWFileInput::read(uint8_t* dst, size_t n) {
  size_t total = 0;
  while (total < n) {
    const size_t k = std::fread(dst + total, 1, n - total, file_);
    total += k;
    // A short fread is retried; only a zero count ends the loop, so a short return means the input
    // ended.
    if (k == 0) {
      if (std::ferror(file_)) throw WrapError(pos_ + total, "read error");
      break;
    }
  }
  pos_ += total;
  return total;
}

bool MWScanBuffer::fill(size_t n) {
  constexpr size_t kChunk = 1 << 16;
  // Growth per read is capped, so a size field that claims more than the
  // input holds costs no more memory than the input itself.
  constexpr size_t kMaxStep = size_t(4) << 20;
  while (size() < n && !eof_) {
    // Drop consumed bytes before growing, so the window stays one frame long.
    if (begin_ > 0 && begin_ >= buf_.size() / 2) {
      buf_.erase(buf_.begin(), buf_.begin() + static_cast<ptrdiff_t>(begin_));
      base_ += begin_;
      begin_ = 0;
    }
    // On an empty window fill(100) asks for 64 KiB, and fill(10 MiB) for 4, 4 and 2 MiB.
    const size_t want = std::min(std::max(kChunk, n - size()), kMaxStep);
    const size_t old = buf_.size();
    buf_.resize(old + want);
    const size_t got = input_.read(buf_.data() + old, want);
    buf_.resize(old + got);
    if (got < want) eof_ = true;
  }
  return size() >= n;
}

void MWScanBuffer::take(size_t n, std::vector<uint8_t>& out) {
  n = std::min(n, size());
  out.assign(data(), data() + n);
  skip(n);
}

}  // namespace MXWrap
