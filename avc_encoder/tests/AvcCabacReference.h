// Test-side references of H.264 9.3: a bit-serial arithmetic encoder (9.3.4:
// PutBit, RenormE, EncodeDecision, EncodeBypass, EncodeTerminate and
// EncodeFlush, one bit at a time) and the arithmetic decoder (9.3.1.2,
// 9.3.3.2) that the read-back tests use.
#pragma once

#include <cstdint>
#include <vector>

#include "avc_encoder/intra/AvcArithmeticCoder.h"

namespace avctest {

class BitSerialEncoder {
 public:
  std::vector<int> bits;
  uint32_t low = 0, range = 510;
  int outstanding = 0;
  bool firstBitFlag = true;

  void putBit(int b) {
    if (firstBitFlag)
      firstBitFlag = false;
    else
      bits.push_back(b);
    for (; outstanding > 0; --outstanding) bits.push_back(1 - b);
  }
  void renorm() {
    while (range < 256) {
      if (low < 256) {
        putBit(0);
      } else if (low >= 512) {
        low -= 512;
        putBit(1);
      } else {
        low -= 256;
        ++outstanding;
      }
      range <<= 1;
      low <<= 1;
    }
  }
  void decision(int bin, uint8_t* ctx) {
    const uint32_t lps = rLPS_table_64x4[ctx[0]][(range >> 6) & 3];
    range -= lps;
    if (bin != ctx[1]) {
      low += range;
      range = lps;
      if (ctx[0] == 0) ctx[1] = uint8_t(1 - ctx[1]);
      ctx[0] = AC_next_state_LPS_64[ctx[0]];
    } else if (ctx[0] < 62) {
      ++ctx[0];
    }
    renorm();
  }
  void bypass(int bin) {
    low <<= 1;
    if (bin) low += range;
    if (low >= 1024) {
      putBit(1);
      low -= 1024;
    } else if (low < 512) {
      putBit(0);
    } else {
      low -= 512;
      ++outstanding;
    }
  }
  // EncodeTerminate; a 1 is followed by EncodeFlush (the stop bit included).
  void terminate(int bin) {
    range -= 2;
    if (bin) {
      low += range;
      range = 2;
      renorm();
      putBit((low >> 9) & 1);
      bits.push_back((low >> 8) & 1);
      bits.push_back(1);
    } else {
      renorm();
    }
  }
  // Bytes of the bits with zero bits up to the byte boundary.
  std::vector<uint8_t> bytes() const {
    std::vector<uint8_t> out((bits.size() + 7) / 8, 0);
    for (size_t i = 0; i < bits.size(); ++i)
      if (bits[i]) out[i / 8] |= uint8_t(0x80 >> (i % 8));
    return out;
  }
};

class ArithmeticDecoder {
 public:
  ArithmeticDecoder(const uint8_t* data, size_t bytes, size_t bitOffset = 0)
      : data_(data), bits_(bytes * 8), pos_(bitOffset) {
    start();
  }
  void start() {
    range_ = 510;
    offset_ = 0;
    for (int i = 0; i < 9; ++i) offset_ = (offset_ << 1) | bit();
  }
  int decision(uint8_t* ctx) {
    const uint32_t lps = rLPS_table_64x4[ctx[0]][(range_ >> 6) & 3];
    range_ -= lps;
    int bin;
    if (offset_ >= range_) {
      bin = 1 - ctx[1];
      offset_ -= range_;
      range_ = lps;
      if (ctx[0] == 0) ctx[1] = uint8_t(1 - ctx[1]);
      ctx[0] = AC_next_state_LPS_64[ctx[0]];
    } else {
      bin = ctx[1];
      if (ctx[0] < 62) ++ctx[0];
    }
    while (range_ < 256) {
      range_ <<= 1;
      offset_ = (offset_ << 1) | bit();
    }
    return bin;
  }
  int bypass() {
    offset_ = (offset_ << 1) | bit();
    if (offset_ >= range_) {
      offset_ -= range_;
      return 1;
    }
    return 0;
  }
  int terminate() {
    range_ -= 2;
    if (offset_ >= range_) return 1;
    while (range_ < 256) {
      range_ <<= 1;
      offset_ = (offset_ << 1) | bit();
    }
    return 0;
  }
  // After a terminating 1 before PCM samples: the decoder's bit position is
  // the byte-aligned start of the samples (9.3.1.2: the last bit read is the
  // stop bit, the bits up to the boundary are alignment).
  size_t position() const { return pos_; }
  void seek(size_t bit) { pos_ = bit; }
  uint32_t raw(int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = (v << 1) | bit();
    return v;
  }
  bool overrun() const { return pos_ > bits_ + 16; }

 private:
  uint32_t bit() {
    const uint32_t b = pos_ < bits_ ? (data_[pos_ >> 3] >> (7 - (pos_ & 7))) & 1 : 0;
    ++pos_;
    return b;
  }
  const uint8_t* data_;
  size_t bits_, pos_;
  uint32_t range_ = 510, offset_ = 0;
};

}  // namespace avctest
