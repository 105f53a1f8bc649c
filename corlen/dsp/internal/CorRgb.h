// YCbCr to RGB for the RGB destinations: the single-precision factors of a
// matrix code and output scale, the clamps, and the pixel packings of 'n302',
// 'R10k', 'r210', 'b64a', 32-bit ARGB and 'BGRA'.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace corrgb {

// Factors for an output scale M: luma M / lumaRange, chroma k * M / chromaRange
// (ranges 7008 and 7168 for 13-bit samples, eight times that for 'v216' words).
struct Factors {
  float luma, rCr, gCr, gCb, bCb;
};

inline Factors MakeFactors(int32_t matrixCode, double M, double lumaRange, double chromaRange) {
  double kr = 0.299, kb = 0.114;
  if (matrixCode == 1) kr = 0.2126, kb = 0.0722;
  if (matrixCode == 9) kr = 0.2627, kb = 0.0593;
  const double kg = 1.0 - kr - kb;
  const auto scaled = [&](double k) { return float(k * M / chromaRange); };
  return {float(M / lumaRange), scaled(2.0 * (1.0 - kr)), scaled(-2.0 * kr * (1.0 - kr) / kg),
          scaled(-2.0 * kb * (1.0 - kb) / kg), scaled(2.0 * (1.0 - kb))};
}

enum class Format { kN302, kR10k, kR210, kB64a, kARGB, kBGRA };

template <Format F>
constexpr int32_t kBytesPerPixel = F == Format::kB64a ? 8 : 4;

// The formats whose writers read the output table.
template <Format F>
constexpr bool kTakesTable = F == Format::kARGB || F == Format::kBGRA;

// Largest output code of a format (with an output table: 4095 for ARGB and BGRA).
template <Format F>
inline int32_t Scale(bool table) {
  if constexpr (F == Format::kB64a) return 65535;
  if constexpr (F == Format::kARGB || F == Format::kBGRA) return table ? 4095 : 255;
  return 1023;
}

// Float to integer with the thread's rounding (round to nearest, ties to even,
// under the callers' guard) and the format's clamp.
inline int32_t Clamp(float x, int32_t M) {
  const int32_t i = int32_t(std::nearbyint(x));
  return std::clamp(i, 0, M);
}

inline uint32_t Swap32(uint32_t x) { return __builtin_bswap32(x); }
inline uint16_t Swap16(uint16_t x) { return __builtin_bswap16(x); }

// Writes one pixel; a, r, g, b already clamped (alpha 8 or 16 bits as the
// format takes it); with a table, r, g and b are indices into it.
template <Format F>
inline void PutPixel(uint8_t* p, uint32_t a, int32_t r, int32_t g, int32_t b, const uint8_t* table) {
  if constexpr (F == Format::kARGB || F == Format::kBGRA) {
    if (table) r = table[r], g = table[g], b = table[b];
    if constexpr (F == Format::kARGB) {
      p[0] = uint8_t(a), p[1] = uint8_t(r), p[2] = uint8_t(g), p[3] = uint8_t(b);
    } else {
      p[0] = uint8_t(b), p[1] = uint8_t(g), p[2] = uint8_t(r), p[3] = uint8_t(a);
    }
  } else if constexpr (F == Format::kB64a) {
    const uint16_t w[4] = {Swap16(uint16_t(a)), Swap16(uint16_t(r)), Swap16(uint16_t(g)),
                           Swap16(uint16_t(b))};
    std::memcpy(p, w, 8);
  } else {
    uint32_t word = (uint32_t(r) << 22) | (uint32_t(g) << 12) | (uint32_t(b) << 2);
    if constexpr (F == Format::kR10k) word = Swap32(word);
    if constexpr (F == Format::kR210) word = Swap32(word >> 2);
    std::memcpy(p, &word, 4);
  }
}

}  // namespace corrgb
