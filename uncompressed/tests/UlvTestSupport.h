// Test helpers of the uncompressed codec: the kernel table, v210 groups from
// their samples, and rows that end at an inaccessible page.
#pragma once

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "uncompressed/kernels/UlvDsp.h"

namespace ulvtest {

// The table of the reference members, and the one of every tier this machine has.
inline const UlvDsp& Reference() {
  static const UlvDsp dsp = [] {
    UlvDsp d;
    UlvDspInit(&d, 0);
    return d;
  }();
  return dsp;
}
inline const UlvDsp& Machine() {
  static const UlvDsp dsp = [] {
    UlvDsp d;
    UlvDspInit(&d, ~0u);
    return d;
  }();
  return dsp;
}

// A group's four little-endian words from its twelve samples in word order
// (Cb0 Y0 Cr0 Y1 Cb1 Y2 Cr1 Y3 Cb2 Y4 Cr2 Y5).
inline std::vector<uint8_t> GroupBytes(const std::vector<uint16_t>& s) {
  std::vector<uint8_t> bytes(16);
  for (int w = 0; w < 4; ++w) {
    const uint32_t word =
        uint32_t(s[3 * w]) | (uint32_t(s[3 * w + 1]) << 10) | (uint32_t(s[3 * w + 2]) << 20);
    for (int b = 0; b < 4; ++b) bytes[size_t(4 * w + b)] = uint8_t(word >> (8 * b));
  }
  return bytes;
}
inline uint32_t WordAt(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
// Sample i (word order) of a v210 row.
inline uint16_t SampleOf(const uint8_t* row, int i) {
  return uint16_t((WordAt(row + (i / 12) * 16 + ((i % 12) / 3) * 4) >> (10 * ((i % 12) % 3))) & 0x3FF);
}

// Bytes whose end touches an inaccessible page: any read or write past them faults.
class EndGuarded {
 public:
  explicit EndGuarded(size_t bytes) : bytes_(bytes) {
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    total_ = (bytes + page - 1) / page * page + page;
    void* base = mmap(nullptr, total_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    base_ = static_cast<uint8_t*>(base);
    mprotect(base_ + total_ - page, page, PROT_NONE);
    data_ = base_ + total_ - page - bytes;
  }
  ~EndGuarded() { munmap(base_, total_); }
  EndGuarded(const EndGuarded&) = delete;
  EndGuarded& operator=(const EndGuarded&) = delete;
  uint8_t* data() { return data_; }
  size_t size() const { return bytes_; }

 private:
  uint8_t* base_ = nullptr;
  uint8_t* data_ = nullptr;
  size_t bytes_ = 0, total_ = 0;
};

inline std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  for (uint8_t& b : v) b = uint8_t(rng());
  return v;
}

// Runs f with standard error captured; returns what it printed.
template <class F>
std::string Stderr(F f) {
  testing::internal::CaptureStderr();
  f();
  return testing::internal::GetCapturedStderr();
}

}  // namespace ulvtest
