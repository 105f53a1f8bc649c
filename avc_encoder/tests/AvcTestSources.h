// Source pictures as a caller hands them to the encoder: a 4:2:2 picture of
// 10-bit planes packed as v210, planar 8-bit (Y, Cb, Cr) or 8-bit UYVY.
#pragma once

#include <cstdint>
#include <vector>

#include "AvcTestPictures.h"

namespace avctest {

inline void PutWord(uint8_t* p, uint32_t a, uint32_t b, uint32_t c) {
  const uint32_t w = (a & 1023) | (b & 1023) << 10 | (c & 1023) << 20;
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(w >> (8 * i));
}

// 4:2:2 planes (chroma width/2 x height) to v210 lines of ceil(W/48) x 128 bytes.
inline std::vector<uint8_t> PackV210(const Picture& p) {
  const size_t stride = size_t(p.width + 47) / 48 * 128;
  std::vector<uint8_t> out(stride * size_t(p.height), 0);
  auto Y = [&](int y, int x) -> uint32_t { return x < p.width ? p.y[size_t(y) * p.width + x] : 0; };
  auto U = [&](int y, int x) -> uint32_t {
    return 2 * x < p.width ? p.cb[size_t(y) * (p.width / 2) + x] : 0;
  };
  auto V = [&](int y, int x) -> uint32_t {
    return 2 * x < p.width ? p.cr[size_t(y) * (p.width / 2) + x] : 0;
  };
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; x += 6) {
      uint8_t* g = out.data() + stride * size_t(y) + size_t(x / 6) * 16;
      const int c = x / 2;
      PutWord(g, U(y, c), Y(y, x), V(y, c));
      PutWord(g + 4, Y(y, x + 1), U(y, c + 1), Y(y, x + 2));
      PutWord(g + 8, V(y, c + 1), Y(y, x + 3), U(y, c + 2));
      PutWord(g + 12, Y(y, x + 4), V(y, c + 2), Y(y, x + 5));
    }
  return out;
}

inline uint8_t To8(uint16_t v) { return uint8_t(v >> 2); }

inline std::vector<uint8_t> PackYV16(const Picture& p) {
  std::vector<uint8_t> out;
  for (uint16_t v : p.y) out.push_back(To8(v));
  for (uint16_t v : p.cb) out.push_back(To8(v));
  for (uint16_t v : p.cr) out.push_back(To8(v));
  return out;
}

inline std::vector<uint8_t> PackUYVY(const Picture& p) {
  std::vector<uint8_t> out;
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width / 2; ++x) {
      const size_t c = size_t(y) * (p.width / 2) + x, l = size_t(y) * p.width + 2 * x;
      out.insert(out.end(), {To8(p.cb[c]), To8(p.y[l]), To8(p.cr[c]), To8(p.y[l + 1])});
    }
  return out;
}

}  // namespace avctest
