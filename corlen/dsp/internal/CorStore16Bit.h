// The full-size block stores with 16-bit or float samples: 'w216' and 'v216'
// (4:2:2 pairs Cb, Y0, Cr, Y1), 'y416' (A, Y, Cb, Cr words) and 'r4fl' (A, Y,
// Cb, Cr floats), from 4:2:2 or 4:4:4 macroblocks. The plain C++ members are
// the oracle of the vector members.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "corlen/dsp/CorDsp.h"
#include "corlen/dsp/internal/CorStore8Bit.h"

namespace cor16 {

enum class Format { kW216, kV216, kY416, kR4fl };

// 'w216': 10-bit code 4..1019 in the top ten bits; 'v216'/'y416': 13-bit code
// in the top 13 bits.
template <Format F>
inline uint16_t Word(int32_t s) {
  if constexpr (F == Format::kW216) return uint16_t((std::clamp(s, -508, 507) + 512) << 6);
  return uint16_t((std::clamp(s, -4096, 4095) + 4096) << 3);
}

// 'r4fl': the single-precision value nearest to 1/8160.
inline float FloatScale() {
  const uint32_t bits = 0x39008081u;
  float k;
  std::memcpy(&k, &bits, 4);
  return k;
}
inline float LumaFloat(int32_t s) { return float(std::clamp(s, -4096, 4064) + 3584) * FloatScale(); }
inline float ChromaFloat(int32_t s) { return float(std::clamp(s, -4096, 4064) + 4096) * FloatScale(); }

template <typename T>
inline void Put(uint8_t* p, T v) {
  std::memcpy(p, &v, sizeof v);
}

template <Format F, int Chroma, bool Alpha>
void StoreRef(uint8_t* dst, const int16_t* blocks, int32_t dstRowBytes, int32_t rows, const uint8_t* alpha,
              uint32_t alphaRowBytes, int32_t, const uint8_t*) {
  const int32_t n = std::min(rows, 16);
  for (int32_t r = 0; r < n; ++r) {
    const cor8::RowSamples<Chroma, 0, 0> s(blocks, r);
    const uint8_t* alphaRow = Alpha && alpha ? alpha + size_t(r) * alphaRowBytes : nullptr;
    uint8_t* out = dst + ptrdiff_t(r) * dstRowBytes;
    for (int x = 0; x < 16; ++x) {
      if constexpr (F == Format::kW216 || F == Format::kV216) {
        if (x % 2 == 0) {
          Put(out + 4 * x, Word<F>(s.chroma(x, 0)));
          Put(out + 4 * x + 4, Word<F>(s.chroma(x, 1)));
        }
        Put(out + 8 * (x / 2) + 2 + 4 * (x % 2), Word<F>(s.y(x)));
      } else if constexpr (F == Format::kY416) {
        uint16_t a = 65535;
        if (alphaRow) std::memcpy(&a, alphaRow + 2 * x, 2);
        uint16_t c[2];
        for (int k = 0; k < 2; ++k) {
          c[k] = Word<F>(s.chroma(x, k));
          // 4:2:2: an odd pixel takes the rounded mean of its neighbours'
          // chroma; pixel 15 keeps its pair's until the row pass.
          if (Chroma == 2 && x % 2 == 1 && x < 15)
            c[k] = uint16_t((c[k] + Word<F>(s.chroma(x + 1, k)) + 1) >> 1);
        }
        Put(out + 8 * x, a);
        Put(out + 8 * x + 2, Word<F>(s.y(x)));
        Put(out + 8 * x + 4, c[0]);
        Put(out + 8 * x + 6, c[1]);
      } else {
        float a = 1.0f;
        if (alphaRow) std::memcpy(&a, alphaRow + 4 * x, 4);
        float c[2];
        for (int k = 0; k < 2; ++k) {
          c[k] = ChromaFloat(s.chroma(x, k));
          if (Chroma == 2 && x % 2 == 1 && x < 15) c[k] = (c[k] + ChromaFloat(s.chroma(x + 1, k))) * 0.5f;
        }
        Put(out + 16 * x, a);
        Put(out + 16 * x + 4, LumaFloat(s.y(x)));
        Put(out + 16 * x + 8, c[0]);
        Put(out + 16 * x + 12, c[1]);
      }
    }
  }
}

// The plan's entry for an unaligned float member: hands the first six
// arguments on, not the matrix code and the table.
template <CorBlockStoreKernel Writer>
void FloatEntry(uint8_t* dst, const int16_t* blocks, int32_t dstRowBytes, int32_t rows, const uint8_t* alpha,
                uint32_t alphaRowBytes, int32_t, const uint8_t*) {
  Writer(dst, blocks, dstRowBytes, rows, alpha, alphaRowBytes, 0, nullptr);
}

// The reference pair of a family: one routine in both members.
template <Format F, int Chroma, bool Alpha>
CorBlockStorePair RefPair() {
  return {&StoreRef<F, Chroma, Alpha>, &StoreRef<F, Chroma, Alpha>};
}

}  // namespace cor16
