// Test-side bit writer: fixed-length and Exp-Golomb codes (clause 9.1), RBSP
// trailing bits, and NAL units in an Annex B byte stream with
// emulation-prevention bytes (clause 7.4.1).
#pragma once

#include <cstdint>
#include <vector>

namespace avci::testing {

class TestBitWriter {
 public:
  void u(int n, uint32_t v) {
    for (int i = n - 1; i >= 0; --i) bit((v >> i) & 1);
  }
  void bit(uint32_t b) {
    cur_ = uint8_t((cur_ << 1) | (b & 1));
    if (++fill_ == 8) {
      bytes_.push_back(cur_);
      cur_ = 0;
      fill_ = 0;
    }
  }
  void ue(uint32_t v) {
    const uint64_t x = uint64_t(v) + 1;
    int len = 0;
    while ((x >> len) > 1) ++len;
    for (int i = 0; i < len; ++i) bit(0);
    for (int i = len; i >= 0; --i) bit(uint32_t(x >> i) & 1);
  }
  void se(int32_t v) { ue(v > 0 ? uint32_t(2 * int64_t(v) - 1) : uint32_t(-2 * int64_t(v))); }
  bool aligned() const { return fill_ == 0; }
  void alignWith(uint32_t b) {
    while (fill_ != 0) bit(b);
  }
  void trailing() {
    bit(1);
    alignWith(0);
  }
  size_t bitCount() const { return bytes_.size() * 8 + size_t(fill_); }
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
  uint8_t cur_ = 0;
  int fill_ = 0;
};

// Start code, NAL header byte, payload with 0x03 inserted after every two zero
// bytes that a byte of 3 or less follows (and after a final pair of zeros).
inline void AppendNalUnit(std::vector<uint8_t>& out, int nalRefIdc, int type,
                          const std::vector<uint8_t>& rbsp, bool longStartCode = true) {
  if (longStartCode) out.push_back(0);
  out.push_back(0);
  out.push_back(0);
  out.push_back(1);
  out.push_back(uint8_t((nalRefIdc << 5) | type));
  int zeros = 0;
  for (uint8_t b : rbsp) {
    if (zeros >= 2 && b <= 3) {
      out.push_back(3);
      zeros = 0;
    }
    out.push_back(b);
    zeros = b == 0 ? zeros + 1 : 0;
  }
  if (zeros >= 2) out.push_back(3);
}

}  // namespace avci::testing
