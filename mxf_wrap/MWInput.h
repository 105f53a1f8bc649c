// Byte sources for the essence splitters and the WAV reader, and the error
// they raise for damaged input.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace MXWrap {

// Damaged or unusable input: the reason and the byte offset in the input
// where it was found.
class WrapError : public std::runtime_error {
 public:
  WrapError(uint64_t offset, const std::string& reason);
  uint64_t offset() const { return offset_; }
  const std::string& reason() const { return reason_; }
  // The input file the offset refers to; empty for an unusable option, or
  // for a reason that names the file itself.
  const std::string& file() const { return file_; }
  void setFile(const std::string& file) { file_ = file; }

 private:
  uint64_t offset_;
  std::string reason_;
  std::string file_;
};

// A sequential byte source. read() returns fewer bytes than asked only at the
// end of the input.
class MWInput {
 public:
  virtual ~MWInput() = default;
  virtual size_t read(uint8_t* dst, size_t n) = 0;
  // Bytes in the whole input, when it is known before reading to the end.
  virtual std::optional<uint64_t> size() const { return std::nullopt; }
};

class MWMemoryInput : public MWInput {
 public:
  MWMemoryInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  explicit MWMemoryInput(const std::vector<uint8_t>& v) : MWMemoryInput(v.data(), v.size()) {}
  size_t read(uint8_t* dst, size_t n) override;
  std::optional<uint64_t> size() const override { return size_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

class MWFileInput : public MWInput {
 public:
  // Throws WrapError when the file cannot be opened.
  explicit MWFileInput(const std::string& path);
  ~MWFileInput() override;
  MWFileInput(const MWFileInput&) = delete;
  MWFileInput& operator=(const MWFileInput&) = delete;
  size_t read(uint8_t* dst, size_t n) override;
  // The size of a regular file; none for a pipe or a device.
  std::optional<uint64_t> size() const override { return size_; }

 private:
  std::FILE* file_ = nullptr;
  uint64_t pos_ = 0;
  std::optional<uint64_t> size_;
};

// A window over an input that the splitters scan: bytes from the start of the
// current frame up to what has been read so far.
class MWScanBuffer {
 public:
  explicit MWScanBuffer(MWInput& input) : input_(input) {}

  const uint8_t* data() const { return buf_.data() + begin_; }
  size_t size() const { return buf_.size() - begin_; }
  // Input offset of data()[0].
  uint64_t offset() const { return base_ + begin_; }

  // Reads until at least n bytes are held or the input ends; true when n are held.
  bool fill(size_t n);
  // Hands out the first n bytes held and drops them from the window.
  void take(size_t n, std::vector<uint8_t>& out);
  // Drops the first n bytes held from the window.
  void skip(size_t n) { begin_ += std::min(n, size()); }

 private:
  MWInput& input_;
  std::vector<uint8_t> buf_;
  size_t begin_ = 0;
  uint64_t base_ = 0;
  bool eof_ = false;
};

}  // namespace MXWrap
