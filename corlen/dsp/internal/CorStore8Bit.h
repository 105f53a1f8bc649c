// The 8-bit block stores that share one shape: '2vuy', 'y408', 'r408' and
// 'v408' from 4:2:2 or 4:4:4 macroblocks at any of the ten level pairs. A row
// of a macroblock is gathered into per-pixel luma, chroma and alpha bytes and
// then interleaved in the format's byte order. These plain C++ members are the
// oracle of the vector members and the routines of the byte-by-byte pairs.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "corlen/dsp/CorDsp.h"

namespace cor8 {

enum class Format { k2vuy, kY408, kR408, kV408 };

// Byte of a luma or chroma sample s (centred on 128) in a format.
template <Format F>
inline uint8_t LumaCode(int32_t s) {
  if constexpr (F == Format::k2vuy || F == Format::kV408) return uint8_t(std::clamp(s + 128, 1, 254));
  if constexpr (F == Format::kR408) return uint8_t(std::clamp(s + 112, 0, 239));
  return uint8_t(std::clamp(s + 128, 0, 255));
}
template <Format F>
inline uint8_t ChromaCode(int32_t s) {
  if constexpr (F == Format::k2vuy || F == Format::kV408) return uint8_t(std::clamp(s + 128, 1, 254));
  return uint8_t(std::clamp(s + 128, 0, 255));
}
template <Format F>
constexpr uint8_t kOpaque = F == Format::kV408 ? 235 : 255;

// Where the samples of output row r lie: luma of pixel x, and the chroma of
// pixel x (4:2:2: the pair's sample; 4:4:4: the pixel's own).
template <int Chroma, int H, int V>
struct RowSamples {
  static constexpr int bw = 8 >> H, bh = 8 >> V, bs = bw * bh;
  const int16_t* luma;  // left luma block at row q; the right one is bs further
  const int16_t* cb;    // left (or only) Cb block at row q
  RowSamples(const int16_t* blocks, int32_t r) {
    const int t = r / bh, q = r % bh;
    luma = blocks + 2 * t * bs + q * bw;
    cb = blocks + (4 + 2 * t) * bs + q * bw;
  }
  int16_t y(int x) const { return luma[(x / bw) * bs + x % bw]; }
  int16_t chroma(int x, int component) const {
    if constexpr (Chroma == 2) return cb[component * bs + x / 2];
    return cb[(x / bw) * 4 * bs + component * bs + x % bw];
  }
};

template <Format F, int Chroma, int H, int V, bool Alpha>
void StoreRef(uint8_t* dst, const int16_t* blocks, int32_t dstRowBytes, int32_t rows, const uint8_t* alpha,
              uint32_t alphaRowBytes, int32_t, const uint8_t*) {
  constexpr int W = 16 >> H;
  const int32_t n = std::min(rows, 16 >> V);  // never past the blocks
  for (int32_t r = 0; r < n; ++r) {
    const RowSamples<Chroma, H, V> s(blocks, r);
    const uint8_t* alphaRow = Alpha && alpha ? alpha + size_t(r << V) * alphaRowBytes : nullptr;
    uint8_t* out = dst + ptrdiff_t(r) * dstRowBytes;
    for (int x = 0; x < W; ++x) {
      const uint8_t a = alphaRow ? alphaRow[x << H] : kOpaque<F>;
      const uint8_t y = LumaCode<F>(s.y(x));
      const uint8_t cb = ChromaCode<F>(s.chroma(x, 0)), cr = ChromaCode<F>(s.chroma(x, 1));
      uint8_t* p = out + 4 * x;
      if constexpr (F == Format::k2vuy) {
        p = out + 2 * x;
        if (x % 2 == 0) {
          p[0] = cb;
          p[1] = y;
          p[2] = cr;
        } else {
          p[1] = y;
        }
      } else if constexpr (F == Format::kV408) {
        p[0] = cb, p[1] = y, p[2] = cr, p[3] = a;
      } else {
        p[0] = a, p[1] = y, p[2] = cb, p[3] = cr;
      }
    }
  }
}

// Fills the ten level-pair slots of a family with its reference members (one
// routine in both members of a pair).
template <Format F, int Chroma, bool Alpha>
void FillReference(CorBlockStorePair (&pairs)[kCorLevelPairs]) {
  [&]<size_t... I>(std::index_sequence<I...>) {
    ((pairs[I] = {&StoreRef<F, Chroma, kCorLevelPairList[I].h, kCorLevelPairList[I].v, Alpha>,
                  &StoreRef<F, Chroma, kCorLevelPairList[I].h, kCorLevelPairList[I].v, Alpha>}),
     ...);
  }
  (std::make_index_sequence<kCorLevelPairs>{});
}

}  // namespace cor8
