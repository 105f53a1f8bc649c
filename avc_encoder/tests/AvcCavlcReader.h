// A test-side reader of the CAVLC syntax the encoder writes (H.264 7.3.4,
// 7.3.5 and 9.2): slice header, I_NxN macroblocks with the 8x8 transform,
// I_PCM, and residual_block_cavlc with nC from the blocks it has read itself.
// The code tables are matched bit by bit against every code of the table;
// the tables themselves are checked to be prefix-free and complete elsewhere.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "avc_encoder/intra/AvcCodingTables.h"

namespace avctest {

class BitReader {
 public:
  BitReader(const uint8_t* data, size_t bytes) : data_(data), bits_(bytes * 8) {}
  uint32_t bit() {
    if (pos_ >= bits_) {
      overrun_ = true;
      return 0;
    }
    const uint32_t b = (data_[pos_ >> 3] >> (7 - (pos_ & 7))) & 1;
    ++pos_;
    return b;
  }
  uint32_t bits(int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = (v << 1) | bit();
    return v;
  }
  uint32_t ue() {
    int zeros = 0;
    while (bit() == 0 && zeros < 32 && !overrun_) ++zeros;
    return (1u << zeros) - 1 + bits(zeros);
  }
  int32_t se() {
    const uint32_t k = ue();
    return k & 1 ? int32_t((k + 1) / 2) : -int32_t(k / 2);
  }
  size_t position() const { return pos_; }
  bool overrun() const { return overrun_; }
  // Matches the next bits against a code of the given length and value.
  bool peekEquals(int length, uint32_t value) const {
    if (pos_ + size_t(length) > bits_) return false;
    uint32_t v = 0;
    for (int i = 0; i < length; ++i) {
      const size_t p = pos_ + size_t(i);
      v = (v << 1) | ((data_[p >> 3] >> (7 - (p & 7))) & 1);
    }
    return v == value;
  }
  void skip(int n) { pos_ += size_t(n); }
  bool byteAligned() const { return pos_ % 8 == 0; }

 private:
  const uint8_t* data_;
  size_t bits_, pos_ = 0;
  bool overrun_ = false;
};

// Emulation prevention removed from a NAL unit's payload (after the header byte).
inline std::vector<uint8_t> Unescape(const uint8_t* nal, size_t bytes) {
  std::vector<uint8_t> out;
  int zeros = 0;
  for (size_t i = 0; i < bytes; ++i) {
    if (zeros == 2 && nal[i] == 3) {
      zeros = 0;
      continue;
    }
    out.push_back(nal[i]);
    zeros = nal[i] == 0 ? zeros + 1 : 0;
  }
  return out;
}

// The NAL units of an Annex B byte stream: {offset of the header byte, size}.
inline std::vector<std::pair<size_t, size_t>> NalUnits(const std::vector<uint8_t>& s) {
  std::vector<std::pair<size_t, size_t>> units;
  size_t i = 0, start = 0;
  bool open = false;
  while (i + 3 <= s.size()) {
    if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1) {
      if (open) {
        size_t end = i;
        while (end > start && s[end - 1] == 0) --end;
        units.push_back({start, end - start});
      }
      start = i + 3;
      open = true;
      i += 3;
      continue;
    }
    ++i;
  }
  if (open) {
    size_t end = s.size();
    while (end > start && s[end - 1] == 0) --end;
    units.push_back({start, end - start});
  }
  return units;
}

// residual_block_cavlc: coefficients in coding order; answers TotalCoeff, or
// -1 when no code matches.
inline int ReadResidualBlock(BitReader& r, int nC, int maxNumCoeff, int16_t* out) {
  for (int i = 0; i < maxNumCoeff; ++i) out[i] = 0;
  int total = -1, t1 = -1;
  if (nC >= 8) {
    const uint32_t v = r.bits(6);
    if (v == 3) return 0;
    total = int(v >> 2) + 1;
    t1 = int(v & 3);
  } else {
    for (int o = 0; o < 4 && total < 0; ++o)
      for (int c = 0; c <= (nC == -2 ? 8 : 16) && total < 0; ++c) {
        const avciVlc v = nC == -2 ? kAvciCoeffTokenChromaDc422[o][c]
                                   : kAvciCoeffToken[nC < 2   ? 0
                                                     : nC < 4 ? 1
                                                              : 2][o][c];
        if (v.length && r.peekEquals(v.length, v.value)) {
          r.skip(v.length);
          total = c;
          t1 = o;
        }
      }
    if (total < 0) return -1;
  }
  if (total == 0) return 0;
  int levels[16];
  int suffixLength = total > 10 && t1 < 3 ? 1 : 0;
  for (int i = 0; i < total; ++i) {
    if (i < t1) {
      levels[i] = r.bit() ? -1 : 1;
      continue;
    }
    int prefix = 0;
    while (r.bit() == 0 && prefix < 40) ++prefix;
    const int suffixSize = prefix == 14 && suffixLength == 0 ? 4 : prefix >= 15 ? prefix - 3 : suffixLength;
    int levelCode = (std::min(15, prefix) << suffixLength) + int(suffixSize ? r.bits(suffixSize) : 0);
    if (prefix >= 15 && suffixLength == 0) levelCode += 15;
    if (prefix >= 16) levelCode += (1 << (prefix - 3)) - 4096;
    if (i == t1 && t1 < 3) levelCode += 2;
    levels[i] = levelCode % 2 == 0 ? (levelCode + 2) >> 1 : (-levelCode - 1) >> 1;
    if (suffixLength == 0) suffixLength = 1;
    if (std::abs(levels[i]) > (3 << (suffixLength - 1)) && suffixLength < 6) ++suffixLength;
  }
  int zerosLeft = 0;
  if (total < maxNumCoeff) {
    zerosLeft = -1;
    for (int z = 0; z < 16 && zerosLeft < 0; ++z) {
      const avciVlc v = nC == -2 ? (total < 8 && z < 8 ? kAvciTotalZerosChromaDc422[total][z] : avciVlc{0, 0})
                                 : kAvciTotalZeros4x4[total][z];
      if (v.length && r.peekEquals(v.length, v.value)) {
        r.skip(v.length);
        zerosLeft = z;
      }
    }
    if (zerosLeft < 0) return -1;
  }
  int runs[16];
  for (int i = 0; i < total - 1; ++i) {
    runs[i] = 0;
    if (zerosLeft > 0) {
      int run = -1;
      for (int k = 0; k < 15 && run < 0; ++k) {
        const avciVlc v = kAvciRunBefore[zerosLeft < 7 ? zerosLeft : 7][k];
        if (v.length && r.peekEquals(v.length, v.value)) {
          r.skip(v.length);
          run = k;
        }
      }
      if (run < 0) return -1;
      runs[i] = run;
      zerosLeft -= run;
    }
  }
  runs[total - 1] = zerosLeft;
  int pos = -1;
  for (int i = total - 1; i >= 0; --i) {
    pos += runs[i] + 1;
    if (pos >= maxNumCoeff) return -1;
    out[pos] = int16_t(levels[i]);
  }
  return total;
}

}  // namespace avctest
