// Helpers for block-store kernel tests: a block buffer of twelve blocks, a
// full-resolution alpha plane, canary-filled destinations at any alignment and
// stride, and the kernel tables of the tests.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "CorTestDsp.h"
#include "corlen/dsp/CorBlockStore.h"

namespace cortest {

struct alignas(16) Blocks {
  std::array<int16_t, 12 * 64> s{};
  // Sample (row i, column j) of block k at level (h, v).
  int16_t& at(int k, int i, int j, int h = 0, int v = 0) {
    const int bw = 8 >> h, bh = 8 >> v;
    return s[size_t(k * bw * bh + i * bw + j)];
  }
};

// Full-resolution alpha of one macroblock: 16 rows of kAlphaRowBytes bytes
// (room for 16 floats a row).
constexpr uint32_t kAlphaRowBytes = 80;
struct alignas(16) AlphaPlane {
  std::array<uint8_t, 16 * kAlphaRowBytes> a{};
  uint8_t* row(int r) { return a.data() + size_t(r) * kAlphaRowBytes; }
};

inline void FillRandom(Blocks& b, std::mt19937& rng, int nearRange = 140) {
  std::uniform_int_distribution<int> pick(0, 3), near(-nearRange, nearRange), any(-32768, 32767);
  for (auto& s : b.s) s = int16_t(pick(rng) == 0 ? any(rng) : near(rng));
}

inline void FillRandom(AlphaPlane& p, std::mt19937& rng) {
  std::uniform_int_distribution<int> byte(0, 255);
  for (auto& a : p.a) a = uint8_t(byte(rng));
}

// Room for rowsMax rows of rowBytes (either sign) with 64 canary bytes on each
// side; dst is 16-byte aligned plus offset.
struct Dest {
  std::vector<uint8_t> storage;
  size_t dstIndex = 0;
  uint8_t* dst = nullptr;

  Dest(int mbBytes, int rowsMax, int32_t rowBytes, int offset, uint8_t canary) {
    const size_t step = size_t(std::abs(rowBytes));
    const size_t span = step * size_t(rowsMax - 1) + size_t(mbBytes);
    storage.assign(64 + 16 + 16 + span + 64, canary);
    const uintptr_t start = reinterpret_cast<uintptr_t>(storage.data()) + 64;
    const size_t top = size_t(((start + 15) & ~uintptr_t(15)) - reinterpret_cast<uintptr_t>(storage.data())) +
                       size_t(offset);
    dstIndex = rowBytes < 0 ? top + step * size_t(rowsMax - 1) : top;
    dst = storage.data() + dstIndex;
  }
  // Byte i of row r of the macroblock.
  uint8_t at(int32_t rowBytes, int r, int i) const {
    return storage[size_t(ptrdiff_t(dstIndex) + ptrdiff_t(r) * rowBytes + i)];
  }
};

}  // namespace cortest
