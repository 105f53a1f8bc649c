// A read-only byte stream over bytes in memory, for the importer's tests,
// benchmark and fuzz targets: reads answer the whole count or nothing, as the
// data handler stream does.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "mxf/core/ZWIOBase.h"

namespace MXImport::Testing {

class MXMemoryStream : public ZWIOBase {
 public:
  MXMemoryStream(const uint8_t* data, size_t size) : data_(data), size_(size), held_(size) {}
  explicit MXMemoryStream(const std::vector<uint8_t>& bytes) : MXMemoryStream(bytes.data(), bytes.size()) {}
  // The bytes followed by zeros up to `size`: a large file without its bulk.
  MXMemoryStream(const std::vector<uint8_t>& bytes, uint64_t size)
      : data_(bytes.data()), size_(size), held_(std::min<uint64_t>(bytes.size(), size)) {}

  int64_t tell() override { return pos_; }
  int64_t seek(int64_t offset) override { return pos_ = offset < 0 ? 0 : offset; }
  int64_t seekRelative(int64_t delta) override { return seek(pos_ + delta); }
  int64_t seekToEnd() override { return pos_ = int64_t(size_); }
  uint8_t readByte(bool* failed) override {
    uint8_t b = 0;
    *failed = read(&b, 1) != 1;
    return b;
  }
  int64_t read(void* buffer, int64_t count) override {
    if (count < 0 || pos_ < 0 || uint64_t(pos_) > size_ || uint64_t(count) > size_ - uint64_t(pos_)) return 0;
    if (count > 0) {
      const uint64_t from = uint64_t(pos_), end = from + uint64_t(count);
      const uint64_t held = from < held_ ? std::min(end, held_) - from : 0;
      if (held) std::memcpy(buffer, data_ + from, size_t(held));
      std::memset(static_cast<uint8_t*>(buffer) + held, 0, size_t(uint64_t(count) - held));
    }
    pos_ += count;
    return count;
  }
  int64_t write(const void*, int64_t) override { return 0; }
  bool isEOF() override { return uint64_t(pos_) >= size_; }
  bool isGood() override { return !isEOF(); }

 private:
  const uint8_t* data_;
  uint64_t size_;
  uint64_t held_;  // bytes of data_; the rest of size_ reads as zeros
  int64_t pos_ = 0;
};

}  // namespace MXImport::Testing
