/*
 * Implements byte streams over a POSIX descriptor and over a vector in memory. File reads and
 * writes loop because one system call may transfer fewer bytes than asked. A read reports a
 * shortfall through its return value, while a write either completes or throws. The memory
 * stream's position is independent of its size and may lie past the end.
 */
#include "mxf/core/ZWFileStream.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "mxf/core/ZWError.h"

namespace JW {

namespace {
// Longest path accepted, in UTF-8 bytes.
constexpr size_t kMaxPathBytes = 511;
}  // namespace

ZWFileStream::ZWFileStream(const std::string& path)
    : ZWFileStream(path, O_WRONLY | O_CREAT | O_TRUNC, "ZW_FS_Const") {}

ZWFileStream::ZWFileStream(const std::string& path, int flags, const char* where) {
  // A path with an embedded NUL is refused because open() would stop at the NUL and act on a
  // different, shorter name. A path of 511 bytes passes, one of 512 does not.
  if (path.empty() || path.size() > kMaxPathBytes || path.find('\0') != std::string::npos) {
    throw ZW::ZWError(where, "Bad file path", int16_t(ENAMETOOLONG));
  }
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    // errno is saved before the message is built, since the string work may change it.
    int err = errno;
    throw ZW::ZWError(where, std::string("Can't open ") + path + ": " + std::strerror(err), int16_t(err));
  }
  fd_ = fd;
}

ZWFileStream::~ZWFileStream() {
  if (fd_ != -1) {
    ::close(fd_);
    fd_ = -1;
  }
}

int64_t ZWFileStream::tell() { return fd_ == -1 ? -1 : ::lseek(fd_, 0, SEEK_CUR); }
int64_t ZWFileStream::seek(int64_t offset) { return fd_ == -1 ? -1 : ::lseek(fd_, offset, SEEK_SET); }
int64_t ZWFileStream::seekRelative(int64_t delta) { return fd_ == -1 ? -1 : ::lseek(fd_, delta, SEEK_CUR); }
int64_t ZWFileStream::seekToEnd() { return fd_ == -1 ? -1 : ::lseek(fd_, 0, SEEK_END); }

uint8_t ZWFileStream::readByte(bool* failed) {
  uint8_t byte = 0;
  bool ok = fd_ != -1 && ::read(fd_, &byte, 1) == 1;
  if (failed) *failed = !ok;
  return ok ? byte : 0;
}

int64_t ZWFileStream::read(void* buffer, int64_t count) {
  if (fd_ == -1 || count < 0) return -1;
  auto* out = static_cast<uint8_t*>(buffer);
  int64_t done = 0;
  while (done < count) {
    ssize_t n = ::read(fd_, out + done, size_t(count - done));
    if (n < 0 && errno == EINTR) continue;
    // Bytes read before the error are still reported, so a failure midway looks like a short read;
    // -1 means that nothing was read.
    if (n < 0) return done > 0 ? done : -1;
    if (n == 0) break;
    done += n;
  }
  return done;
}

int64_t ZWFileStream::write(const void* buffer, int64_t count) {
  if (count < 0) throw ZW::ZWError("ZW_FS_w", "Negative write count", int16_t(EINVAL));
  if (fd_ == -1) throw ZW::ZWError("ZW_FS_w", "No file open", int16_t(EBADF));
  const auto* in = static_cast<const uint8_t*>(buffer);
  int64_t done = 0;
  while (done < count) {
    ssize_t n = ::write(fd_, in + done, size_t(count - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write that returns 0 sets no errno and would keep this loop running forever, so it is
      // reported as a full disk.
      int err = n < 0 ? errno : ENOSPC;
      throw ZW::ZWError("ZW_FS_w", std::string("Write failed: ") + std::strerror(err), int16_t(err));
    }
    done += n;
  }
  return done;
}

bool ZWFileStream::isEOF() {
  // The size is found by moving the descriptor to the end, so the position is saved here and
  // restored afterwards. Without a descriptor both values are -1 and the answer is true.
  int64_t here = tell();
  int64_t end = fd_ == -1 ? -1 : ::lseek(fd_, 0, SEEK_END);
  seek(here);
  return here >= end;
}

bool ZWFileStream::isGood() { return fd_ != -1 ? true : !isEOF(); }

ZWFileReadStream::ZWFileReadStream(const std::string& path) : ZWFileStream(path, O_RDONLY, "ZW_FRS_Const") {}

int64_t ZWFileReadStream::write(const void*, int64_t) {
  throw ZW::ZWError("ZW_FRS_w", "Stream is read-only", int16_t(EBADF));
}

int64_t ZWMemoryStream::seek(int64_t offset) {
  if (offset < 0) return -1;
  position_ = offset;
  return position_;
}

int64_t ZWMemoryStream::seekRelative(int64_t delta) {
  // Comparing with -position_ rejects a move to before the start without computing the sum first.
  // Moving past the end is allowed.
  if (delta < -position_) return -1;
  position_ += delta;
  return position_;
}

int64_t ZWMemoryStream::seekToEnd() {
  position_ = int64_t(bytes_.size());
  return position_;
}

uint8_t ZWMemoryStream::readByte(bool* failed) {
  bool ok = position_ < int64_t(bytes_.size());
  if (failed) *failed = !ok;
  return ok ? bytes_[size_t(position_++)] : 0;
}

int64_t ZWMemoryStream::read(void* buffer, int64_t count) {
  if (count < 0) return -1;
  int64_t available = int64_t(bytes_.size()) - position_;
  // Past the end available is negative and nothing is copied. With 10 bytes and position 8, a read
  // of 5 returns 2.
  int64_t n = available <= 0 ? 0 : (count < available ? count : available);
  if (n > 0) std::memcpy(buffer, bytes_.data() + position_, size_t(n));
  position_ += n;
  return n;
}

int64_t ZWMemoryStream::write(const void* buffer, int64_t count) {
  if (count < 0) throw ZW::ZWError("ZW_MS_w", "Negative write count", int16_t(EINVAL));
  if (count == 0) return 0;
  size_t end = size_t(position_) + size_t(count);
  // Growing fills any gap left by a seek with zeros: 4 bytes, a seek to 10 and a write of 2 give
  // 12 bytes, with 4 to 9 zero. Writes inside the buffer overwrite without shortening it.
  if (end > bytes_.size()) bytes_.resize(end);
  std::memcpy(bytes_.data() + position_, buffer, size_t(count));
  position_ = int64_t(end);
  return count;
}

}  // namespace JW
