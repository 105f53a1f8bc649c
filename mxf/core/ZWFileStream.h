// File streams over POSIX descriptors, and an in-memory stream.
//
// Opening failures and failed or short writes raise ZW::ZWError carrying the
// errno, so a write that did not reach the disk is never taken for success.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mxf/core/ZWIOBase.h"

namespace JW {

// Writes a new file: created (mode 0666, the umask decides) or truncated.
class ZWFileStream : public ZWIOBase {
 public:
  explicit ZWFileStream(const std::string& path);
  ~ZWFileStream() override;
  ZWFileStream(const ZWFileStream&) = delete;
  ZWFileStream& operator=(const ZWFileStream&) = delete;

  int64_t tell() override;
  int64_t seek(int64_t offset) override;
  int64_t seekRelative(int64_t delta) override;
  int64_t seekToEnd() override;
  uint8_t readByte(bool* failed) override;
  int64_t read(void* buffer, int64_t count) override;
  int64_t write(const void* buffer, int64_t count) override;
  bool isEOF() override;
  bool isGood() override;

 protected:
  ZWFileStream(const std::string& path, int flags, const char* where);
  int fd_ = -1;
};

// Reads an existing file; writing raises an error.
class ZWFileReadStream : public ZWFileStream {
 public:
  explicit ZWFileReadStream(const std::string& path);
  int64_t write(const void* buffer, int64_t count) override;
};

// A growable byte buffer with a position, for building and parsing in memory.
class ZWMemoryStream : public ZWIOBase {
 public:
  ZWMemoryStream() = default;
  explicit ZWMemoryStream(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}

  int64_t tell() override { return position_; }
  int64_t seek(int64_t offset) override;
  int64_t seekRelative(int64_t delta) override;
  int64_t seekToEnd() override;
  uint8_t readByte(bool* failed) override;
  int64_t read(void* buffer, int64_t count) override;
  int64_t write(const void* buffer, int64_t count) override;
  bool isEOF() override { return position_ >= int64_t(bytes_.size()); }
  bool isGood() override { return true; }

  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
  int64_t position_ = 0;
};

}  // namespace JW
