// A model of what DC-only frames decode to, worked from the codec's rules: a
// block whose only coefficient is a DC c at quantiser scale q with flat weights
// dequantises to x = c·w·q/2 (w = 4 for flat weights); with x = 64k + 16 every inverse transform at 8-bit
// precision gives the sample k in every position, so each block of the picture
// shows one known value and the expected destination bytes follow from the
// macroblock geometry alone.
#pragma once

#include <cstdint>
#include <vector>

#include "corlen/testing/CorTestFrameWriter.h"

struct CorDcModel {
  uint32_t seed = 1;
  int32_t range = 140;  // |k| up to this, so the clamps of the stores are reached
  // Dequantisation weights at DC that the decoder will use (4 = flat): the
  // coefficients are chosen so that x = c·w·q/2 = 64k + 16.
  int32_t lumaWeight = 4;
  int32_t chromaWeight = 4;

  // The sample value of block b of a macroblock.
  int32_t value(int32_t picture, int32_t mbX, int32_t mbY, int32_t block) const {
    uint32_t x = seed * 0x9E3779B1u ^ uint32_t(picture) * 0x85EBCA77u ^ uint32_t(mbX) * 0xC2B2AE3Du ^
                 uint32_t(mbY) * 0x27D4EB2Fu ^ uint32_t(block) * 0x165667B1u;
    x ^= x >> 15;
    x *= 0x2C1B3C6Du;
    x ^= x >> 12;
    return int32_t(x % uint32_t(2 * range + 1)) - range;
  }
  // Slices alternate between quantiser indices 1 and 2.
  static int32_t quant(int32_t slice) { return 1 + (slice & 1); }

  // Fills the recipe's coefficient and quantiser callbacks.
  void install(CorTestFrameRecipe& recipe) const;

  // Expected destination: a buffer of dest height x rowBytes, `canary` where the
  // decoder must not write, expected bytes in the visible picture, and `care`
  // 0 where the decoder may write anything (macroblock padding past the width).
  struct Expected {
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> care;
  };
  Expected expect(const CorTestFrameRecipe& recipe, uint32_t mode, uint32_t format, int32_t destWidth,
                  int32_t destHeight, int64_t rowBytes, uint8_t canary) const;
};

// Index of the first byte where `actual` differs from what `expected` asks for,
// or -1.
inline int64_t CorFirstMismatch(const CorDcModel::Expected& expected, const std::vector<uint8_t>& actual) {
  if (actual.size() != expected.bytes.size()) return 0;
  for (size_t i = 0; i < actual.size(); ++i) {
    if (expected.care[i] && actual[i] != expected.bytes[i]) return int64_t(i);
  }
  return -1;
}
