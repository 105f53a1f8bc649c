// A buffer whose last byte sits just before an inaccessible page, so that any
// write past its end faults at once.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

namespace avctest {

class GuardPageBuffer {
 public:
  explicit GuardPageBuffer(size_t bytes) : bytes_(bytes) {
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    span_ = (bytes + page - 1) / page * page + page;
    void* base = mmap(nullptr, span_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    base_ = base == MAP_FAILED ? nullptr : static_cast<uint8_t*>(base);
    if (base_) mprotect(base_ + span_ - page, page, PROT_NONE);
  }
  ~GuardPageBuffer() {
    if (base_) munmap(base_, span_);
  }
  GuardPageBuffer(const GuardPageBuffer&) = delete;
  GuardPageBuffer& operator=(const GuardPageBuffer&) = delete;
  uint8_t* data() const { return base_ ? base_ + span_ - size_t(sysconf(_SC_PAGESIZE)) - bytes_ : nullptr; }
  size_t size() const { return bytes_; }

 private:
  uint8_t* base_ = nullptr;
  size_t bytes_, span_ = 0;
};

}  // namespace avctest
