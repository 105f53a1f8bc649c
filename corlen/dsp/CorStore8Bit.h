// The 8-bit block stores that share one shape: '2vuy', 'y408', 'r408' and
// 'v408' from 4:2:2 or 4:4:4 macroblocks at any of the ten level pairs. A row
// of a macroblock is gathered into per-pixel luma, chroma and alpha bytes and
// then interleaved in the format's byte order. The plain C++ member is the
// oracle of the SSE2 member and the routine of the byte-by-byte pairs.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "corlen/dsp/CorBlockStore.h"

#if defined(__SSE2__)
#include "corlen/dsp/CorStore422Sse2.h"
#endif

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

// Reference pair of a level pair (h, v) among the ten.
template <Format F, int Chroma, bool Alpha>
CorBlockStorePair ReferencePair(int32_t h, int32_t v) {
#define COR8_REF(H, V) \
  case H * 4 + V: return {&StoreRef<F, Chroma, H, V, Alpha>, &StoreRef<F, Chroma, H, V, Alpha>};
  // clang-format off
  switch (h * 4 + v) {
    COR8_REF(0, 0) COR8_REF(0, 1) COR8_REF(1, 0) COR8_REF(1, 1) COR8_REF(1, 2)
    COR8_REF(2, 1) COR8_REF(2, 2) COR8_REF(2, 3) COR8_REF(3, 2) COR8_REF(3, 3)
    default: return {nullptr, nullptr};
  }
  // clang-format on
#undef COR8_REF
}

#if defined(__SSE2__)

// 2 * (8 >> H) 16-bit samples of a row (left block, right block) in the low lanes.
template <int H>
inline __m128i LoadHalfRow(const int16_t* p) {
  if constexpr (H == 0) return cor422::Load(p);
  if constexpr (H == 1) return cor422::Load8(p);
  int32_t v;
  __builtin_memcpy(&v, p, 4);
  return _mm_cvtsi32_si128(v);
}
// Both halves of a row of 16 >> H samples as 16-bit lanes: lo (and hi at H = 0).
template <int H>
inline void LoadRow(const int16_t* left, const int16_t* right, __m128i* lo, __m128i* hi) {
  const __m128i a = LoadHalfRow<H>(left), b = LoadHalfRow<H>(right);
  if constexpr (H == 0) {
    *lo = a, *hi = b;
  } else if constexpr (H == 1) {
    *lo = _mm_unpacklo_epi64(a, b), *hi = _mm_setzero_si128();
  } else {
    *lo = _mm_unpacklo_epi32(a, b), *hi = _mm_setzero_si128();
  }
}

template <Format F>
inline __m128i ChromaBytes(__m128i a, __m128i b) {
  if constexpr (F == Format::k2vuy || F == Format::kV408) return cor422::CodesVideo(a, b);
  return cor422::CodesFull(a, b);
}
template <Format F>
inline __m128i LumaBytes(__m128i a, __m128i b) {
  if constexpr (F == Format::kR408) {
    // Full codes, then 16 lower with a floor at 0: clamp(s + 112, 0, 239).
    return _mm_subs_epu8(cor422::CodesFull(a, b), _mm_set1_epi8(16));
  }
  return ChromaBytes<F>(a, b);
}

// The 16 >> H alpha bytes of output row r (every (1 << H)-th byte of alpha row
// r << V), or the opaque value.
template <Format F, int H, int V, bool Alpha>
inline __m128i AlphaBytes(const uint8_t* alpha, uint32_t alphaRowBytes, int32_t r) {
  if (!Alpha || alpha == nullptr) return _mm_set1_epi8(char(kOpaque<F>));
  const uint8_t* row = alpha + size_t(r << V) * alphaRowBytes;
  if constexpr (H == 3) {
    return _mm_cvtsi32_si128(row[0] | (row[8] << 8));
  } else {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row));
    if constexpr (H == 0) {
      return a;
    } else if constexpr (H == 1) {
      const __m128i even = _mm_and_si128(a, _mm_set1_epi16(0x00FF));
      return _mm_packus_epi16(even, even);
    } else {
      const __m128i fourth = _mm_and_si128(a, _mm_set1_epi32(0xFF));
      const __m128i words = _mm_packs_epi32(fourth, fourth);
      return _mm_packus_epi16(words, words);
    }
  }
}

template <bool Aligned>
inline void StoreBytes(uint8_t* p, __m128i x, int bytes) {
  if (bytes == 16) {
    cor422::Store16<Aligned>(p, x);
  } else {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), x);
  }
}

// Vector member for H <= 2: one row at a time, all of it in registers.
template <Format F, int Chroma, int H, int V, bool Alpha, bool Aligned>
void StoreVec(uint8_t* dst, const int16_t* blocks, int32_t dstRowBytes, int32_t rows, const uint8_t* alpha,
              uint32_t alphaRowBytes, int32_t, const uint8_t*) {
  using S = RowSamples<Chroma, H, V>;
  constexpr int W = 16 >> H;
  const int32_t n = std::min(rows, 16 >> V);
  for (int32_t r = 0; r < n; ++r) {
    const S s(blocks, r);
    __m128i lo, hi;
    LoadRow<H>(s.luma, s.luma + S::bs, &lo, &hi);
    const __m128i y = LumaBytes<F>(lo, hi);  // W luma bytes
    __m128i cb, cr;                          // W chroma bytes each
    if constexpr (Chroma == 2) {
      // One sample per pair: codes of Cb and Cr, each byte doubled.
      const __m128i c = ChromaBytes<F>(LoadHalfRow<H>(s.cb), LoadHalfRow<H>(s.cb + S::bs));
      cb = _mm_unpacklo_epi8(c, c);
      cr = _mm_unpacklo_epi8(_mm_srli_si128(c, 8), _mm_srli_si128(c, 8));
    } else {
      LoadRow<H>(s.cb, s.cb + 4 * S::bs, &lo, &hi);
      cb = ChromaBytes<F>(lo, hi);
      LoadRow<H>(s.cb + S::bs, s.cb + 5 * S::bs, &lo, &hi);
      cr = ChromaBytes<F>(lo, hi);
    }
    uint8_t* out = dst + ptrdiff_t(r) * dstRowBytes;
    if constexpr (F == Format::k2vuy) {
      // The pair takes its even pixel's chroma (4:2:2 already has one per pair).
      const __m128i mask = _mm_set1_epi16(0x00FF);
      const __m128i cbcr = _mm_or_si128(_mm_and_si128(cb, mask), _mm_slli_epi16(cr, 8));
      StoreBytes<Aligned>(out, _mm_unpacklo_epi8(cbcr, y), std::min(16, 2 * W));
      if constexpr (W == 16) cor422::Store16<Aligned>(out + 16, _mm_unpackhi_epi8(cbcr, y));
    } else {
      const __m128i a = AlphaBytes<F, H, V, Alpha>(alpha, alphaRowBytes, r);
      __m128i first, second;  // byte pairs of each pixel, pixels 0-7
      if constexpr (F == Format::kV408) {
        first = _mm_unpacklo_epi8(cb, y), second = _mm_unpacklo_epi8(cr, a);
      } else {
        first = _mm_unpacklo_epi8(a, y), second = _mm_unpacklo_epi8(cb, cr);
      }
      cor422::Store16<Aligned>(out, _mm_unpacklo_epi16(first, second));
      if constexpr (W >= 8) cor422::Store16<Aligned>(out + 16, _mm_unpackhi_epi16(first, second));
      if constexpr (W == 16) {
        if constexpr (F == Format::kV408) {
          first = _mm_unpackhi_epi8(cb, y), second = _mm_unpackhi_epi8(cr, a);
        } else {
          first = _mm_unpackhi_epi8(a, y), second = _mm_unpackhi_epi8(cb, cr);
        }
        cor422::Store16<Aligned>(out + 32, _mm_unpacklo_epi16(first, second));
        cor422::Store16<Aligned>(out + 48, _mm_unpackhi_epi16(first, second));
      }
    }
  }
}

// Vector pair of a level pair; null where the pair stores byte by byte.
template <Format F, int Chroma, bool Alpha>
CorBlockStorePair VectorPair(int32_t h, int32_t v) {
  // '2vuy' rows of 8 bytes (h = 2) are one routine in both slots.
#define COR8_VEC(H, V)                                                                             \
  case H * 4 + V:                                                                                  \
    if constexpr (F == Format::k2vuy && H == 2) {                                                  \
      return {&StoreVec<F, Chroma, H, V, Alpha, false>, &StoreVec<F, Chroma, H, V, Alpha, false>}; \
    } else {                                                                                       \
      return {&StoreVec<F, Chroma, H, V, Alpha, false>, &StoreVec<F, Chroma, H, V, Alpha, true>};  \
    }
  // clang-format off
  switch (h * 4 + v) {
    COR8_VEC(0, 0) COR8_VEC(0, 1) COR8_VEC(1, 0) COR8_VEC(1, 1) COR8_VEC(1, 2)
    COR8_VEC(2, 1) COR8_VEC(2, 2)
    default: return {nullptr, nullptr};
  }
  // clang-format on
#undef COR8_VEC
}

#endif

// The family's pair for (h, v) and the chosen implementation; full-size
// families pass fullSizeOnly.
template <Format F, int Chroma>
CorBlockStorePair Lookup(int32_t h, int32_t v, bool withAlpha, CorKernelImpl impl,
                         bool fullSizeOnly = false) {
  if (h < 0 || h > 3 || v < 0 || v > 3) return {nullptr, nullptr};
  if (fullSizeOnly && (h != 0 || v != 0)) return {nullptr, nullptr};
#if defined(__SSE2__)
  if (impl == CorKernelImpl::Vector) {
    const CorBlockStorePair vector =
        withAlpha ? VectorPair<F, Chroma, true>(h, v) : VectorPair<F, Chroma, false>(h, v);
    if (vector.unaligned != nullptr) return vector;
  }
#endif
  return withAlpha ? ReferencePair<F, Chroma, true>(h, v) : ReferencePair<F, Chroma, false>(h, v);
}

}  // namespace cor8
