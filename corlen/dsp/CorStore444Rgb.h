// The 4:4:4 RGB writers, full size only: a macroblock of 13-bit YCbCr samples
// converted in single precision to 'n302', 'R10k', 'r210', 'b64a', 32-bit ARGB
// or 'BGRA'. Every pixel has its own chroma. The members keep the uniform
// block-store argument list; the 10-bit and 'b64a' members never read the
// output table, the opaque members never read alpha.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "corlen/common/CorRoundingGuard.h"
#include "corlen/dsp/CorBlockStore.h"
#include "corlen/dsp/CorRgb.h"
#include "corlen/dsp/CorStore8Bit.h"

#if defined(__SSE2__)
#include "corlen/dsp/CorStoreSse2.h"
#endif

namespace corrgb {

// Turns one macroblock of YCbCr samples into packed RGB pixels and hands callers the function
// pointers that do it. Pair444 picks a writer from format, alpha flag and implementation. Either
// writer derives its constants once through Setup, then takes each row through the same stages:
// samples to float, matrix to R, G, B, clamp to 0..M, pack. The scalar writer goes pixel by pixel,
// the SSE2 one four pixels at a time, returning to the scalar PutPixel when an output table is in
// use. Both evaluate the matrix sums in the same order, so a change to one belongs in the other.
template <Format F>
constexpr bool kTakesTable = F == Format::kARGB || F == Format::kBGRA;

// The table a writer uses (ARGB and 'BGRA' only), the output scale and the
// factors of the matrix code.
template <Format F>
struct Setup {
  // Declaration order matters: M is computed from table and k from M, and members are initialised
  // in the order they are declared.
  const uint8_t* table;
  int32_t M;
  Factors k;
  Setup(int32_t matrixCode, const uint8_t* outputTable)
      : table(kTakesTable<F> ? outputTable : nullptr),
        M(Scale<F>(table != nullptr)),
        k(MakeFactors(matrixCode, M, 7008, 7168)) {}
};

template <Format F, bool Alpha>
inline uint32_t AlphaOf(const uint8_t* alphaRow, int x) {
  // 'b64a' reads its alpha plane as 16-bit words in native byte order, two bytes per pixel; the
  // other formats read one byte per pixel. A null row gives the opaque value. The memcpy avoids
  // assuming that the plane is aligned to two bytes.
  if constexpr (F == Format::kB64a) {
    if (!Alpha || !alphaRow) return 65535;
    uint16_t a;
    std::memcpy(&a, alphaRow + 2 * x, 2);
    return a;
  } else {
    return Alpha && alphaRow ? alphaRow[x] : 255u;
  }
}

template <Format F, bool Alpha>
void Store444Ref(uint8_t* dst, const int16_t* blocks, int32_t dstRowBytes, int32_t rows, const uint8_t* alpha,
                 uint32_t alphaRowBytes, int32_t matrixCode, const uint8_t* outputTable) {
  const int32_t n = std::min(rows, 16);
  // A zero or negative row count leaves before the rounding guard and the setup are built.
  if (n <= 0) return;
  CorRoundingGuard rounding;
  const Setup<F> c(matrixCode, outputTable);
  for (int32_t r = 0; r < n; ++r) {
    const cor8::RowSamples<3, 0, 0> s(blocks, r);
    const uint8_t* alphaRow = Alpha && alpha ? alpha + size_t(r) * alphaRowBytes : nullptr;
    uint8_t* out = dst + ptrdiff_t(r) * dstRowBytes;
    for (int x = 0; x < 16; ++x) {
      // The sum is cut back to 16 bits so that it wraps just as _mm_add_epi16 does in ToFloats.
      const float y = c.k.luma * float(int16_t(s.y(x) + 3584));
      const float cb = float(s.chroma(x, 0)), cr = float(s.chroma(x, 1));
      const float R = c.k.rCr * cr + y;
      // Float addition is not associative: Convert adds the G terms in this same order, and
      // regrouping one side could change the last bit.
      const float G = (c.k.gCb * cb + y) + c.k.gCr * cr;
      const float B = y + c.k.bCb * cb;
      PutPixel<F>(out + kBytesPerPixel<F> * x, AlphaOf<F, Alpha>(alphaRow, x), Clamp(R, c.M), Clamp(G, c.M),
                  Clamp(B, c.M), c.table);
    }
  }
}

#if defined(__SSE2__)

using corsse::Store;

// Four 16-bit samples (low lanes) as floats; `bias` added first in 16 bits.
inline __m128 ToFloats(__m128i s, __m128i bias) {
  s = _mm_add_epi16(s, bias);
  // Doubling each word puts the sample in the upper half of a 32-bit lane; the arithmetic shift
  // then brings it down with its sign, so -100 stays -100.
  return _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(s, s), 16));
}

// R, G, B of four pixels rounded to integers and clamped to 0..M (as 32-bit lanes).
struct Rgb4 {
  __m128i r, g, b;
};

inline __m128i ClampLanes(__m128 x, int32_t M) {
  // Rounds by the current MXCSR mode, which is why the caller holds the rounding guard around the
  // loop.
  const __m128i i = _mm_cvtps_epi32(x);
  // SSE2 has no unsigned 32-to-16 pack, so the range is shifted down, saturated as signed and
  // shifted back. 70000 becomes 37232, saturates to 32767 and ends as 65535; -5 becomes -32773,
  // saturates to -32768 and ends as 0.
  if (M == 65535) {
    // Saturate about 32768: 0..65535 as unsigned words, widened again.
    const __m128i w = _mm_xor_si128(_mm_packs_epi32(_mm_sub_epi32(i, _mm_set1_epi32(32768)), i),
                                    _mm_set1_epi16(short(0x8000)));
    return _mm_unpacklo_epi16(w, _mm_setzero_si128());
  }
  // Here M must fit a signed word. The pack saturates first, so with M = 1023 a value of 40000
  // becomes 32767 and then 1023.
  __m128i w = _mm_packs_epi32(i, i);
  w = _mm_min_epi16(_mm_max_epi16(w, _mm_setzero_si128()), _mm_set1_epi16(short(M)));
  return _mm_unpacklo_epi16(w, _mm_setzero_si128());
}

inline Rgb4 Convert(__m128 y, __m128 cb, __m128 cr, const Factors& k, int32_t M) {
  const __m128 yl = _mm_mul_ps(_mm_set1_ps(k.luma), y);
  const __m128 R = _mm_add_ps(_mm_mul_ps(_mm_set1_ps(k.rCr), cr), yl);
  const __m128 G =
      _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(k.gCb), cb), yl), _mm_mul_ps(_mm_set1_ps(k.gCr), cr));
  const __m128 B = _mm_add_ps(yl, _mm_mul_ps(_mm_set1_ps(k.bCb), cb));
  return {ClampLanes(R, M), ClampLanes(G, M), ClampLanes(B, M)};
}

// Reverses the bytes of each 32-bit lane, halves first and then the bytes within them: 0x11223344,
// 0x33441122, 0x44332211.
inline __m128i Swap32(__m128i x) {
  x = _mm_or_si128(_mm_slli_epi32(x, 16), _mm_srli_epi32(x, 16));
  return _mm_or_si128(_mm_slli_epi16(x, 8), _mm_srli_epi16(x, 8));
}
inline __m128i Swap16(__m128i x) { return _mm_or_si128(_mm_slli_epi16(x, 8), _mm_srli_epi16(x, 8)); }

// Writes four pixels (16 bytes, or 32 for 'b64a'); `a` holds their alpha as
// 32-bit lanes.
template <Format F, Store K>
inline void PutPixels(uint8_t* p, const Rgb4& c, __m128i a, const uint8_t* table) {
  if constexpr (kTakesTable<F>) {
    // Table lookups have no SSE2 form, so the lanes are spilled and written one pixel at a time;
    // the store kind K plays no part on this path.
    if (table) {
      alignas(16) int32_t r[4], g[4], b[4], al[4];
      _mm_store_si128(reinterpret_cast<__m128i*>(r), c.r);
      _mm_store_si128(reinterpret_cast<__m128i*>(g), c.g);
      _mm_store_si128(reinterpret_cast<__m128i*>(b), c.b);
      _mm_store_si128(reinterpret_cast<__m128i*>(al), a);
      for (int i = 0; i < 4; ++i) PutPixel<F>(p + 4 * i, uint32_t(al[i]), r[i], g[i], b[i], table);
      return;
    }
  }
  if constexpr (F == Format::kARGB) {
    // Lanes are little-endian, so the lowest byte comes first in memory: A, R, G, B. The clamp to
    // M keeps a component out of its neighbour's bits.
    corsse::Put<K>(p, _mm_or_si128(_mm_or_si128(a, _mm_slli_epi32(c.r, 8)),
                                   _mm_or_si128(_mm_slli_epi32(c.g, 16), _mm_slli_epi32(c.b, 24))));
  } else if constexpr (F == Format::kBGRA) {
    corsse::Put<K>(p, _mm_or_si128(_mm_or_si128(c.b, _mm_slli_epi32(c.g, 8)),
                                   _mm_or_si128(_mm_slli_epi32(c.r, 16), _mm_slli_epi32(a, 24))));
  } else if constexpr (F == Format::kB64a) {
    const __m128i ar = _mm_or_si128(a, _mm_slli_epi32(c.r, 16));
    const __m128i gb = _mm_or_si128(c.g, _mm_slli_epi32(c.b, 16));
    // Interleaving the A-R and G-B lanes gives the words A, R, G, B of pixels 0 and 1, and the
    // high half those of 2 and 3; the swap makes each word big-endian.
    corsse::Put<K>(p, Swap16(_mm_unpacklo_epi32(ar, gb)));
    corsse::Put<K>(p + 16, Swap16(_mm_unpackhi_epi32(ar, gb)));
  } else {
    // R sits in bits 22..31, G in 12..21, B in 2..11. 'n302' keeps this word as it is. For R =
    // 1023 alone, 'R10k' stores the bytes FF C0 00 00, and 'r210', moved down two bits first, 3F
    // F0 00 00.
    __m128i word =
        _mm_or_si128(_mm_or_si128(_mm_slli_epi32(c.r, 22), _mm_slli_epi32(c.g, 12)), _mm_slli_epi32(c.b, 2));
    if constexpr (F == Format::kR10k) word = Swap32(word);
    if constexpr (F == Format::kR210) word = Swap32(_mm_srli_epi32(word, 2));
    corsse::Put<K>(p, word);
  }
}

template <Format F, bool Alpha, Store K>
void Store444Vec(uint8_t* dst, const int16_t* blocks, int32_t dstRowBytes, int32_t rows, const uint8_t* alpha,
                 uint32_t alphaRowBytes, int32_t matrixCode, const uint8_t* outputTable) {
  const int32_t n = std::min(rows, 16);
  if (n <= 0) return;
  CorRoundingGuard rounding;
  const Setup<F> c(matrixCode, outputTable);
  const __m128i lumaBias = _mm_set1_epi16(3584), none = _mm_setzero_si128();
  const __m128i opaque = _mm_set1_epi32(F == Format::kB64a ? 65535 : 255);
  for (int32_t r = 0; r < n; ++r) {
    const cor8::RowSamples<3, 0, 0> s(blocks, r);
    const uint8_t* alphaRow = Alpha && alpha ? alpha + size_t(r) * alphaRowBytes : nullptr;
    uint8_t* out = dst + ptrdiff_t(r) * dstRowBytes;
    for (int g = 0; g < 4; ++g) {
      // Each half of the row lies in its own 8x8 block: the right luma block is 64 samples on, the
      // right chroma 256, and Cr follows Cb by 64. Group 3 (pixels 12..15) thus reads luma + 68,
      // cb + 260 and Cr at cb + 324.
      const int half = g / 2, col = (g % 2) * 4;
      const int16_t* cb = s.cb + half * 256 + col;
      const __m128i y4 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s.luma + half * 64 + col));
      const Rgb4 rgb = Convert(
          ToFloats(y4, lumaBias), ToFloats(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(cb)), none),
          ToFloats(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(cb + 64)), none), c.k, c.M);
      __m128i a = opaque;
      if (alphaRow) {
        if constexpr (F == Format::kB64a) {
          a = _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(alphaRow + 8 * g)), none);
        } else {
          int32_t four;
          // Copies exactly four alpha bytes, so the last group does not read past the row's 16.
          std::memcpy(&four, alphaRow + 4 * g, 4);
          a = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(four), none), none);
        }
      }
      PutPixels<F, K>(out + 4 * kBytesPerPixel<F> * g, rgb, a, c.table);
    }
  }
}

#endif

template <Format F, bool Alpha>
CorBlockStorePair Pair444(CorKernelImpl impl) {
#if defined(__SSE2__)
  if (impl == CorKernelImpl::Vector) {
    // The first slot is the unaligned member, the second the aligned one.
    return {&Store444Vec<F, Alpha, Store::Stream8>, &Store444Vec<F, Alpha, Store::Stream16>};
  }
#endif
  // Also reached when Vector is asked for in a build without SSE2; one routine then fills both
  // slots.
  return {&Store444Ref<F, Alpha>, &Store444Ref<F, Alpha>};
}

template <Format F>
CorBlockStorePair Pair444(bool withAlpha, CorKernelImpl impl) {
  // Turns the run-time flag into a template argument, so the opaque writers are compiled without
  // alpha reads.
  return withAlpha ? Pair444<F, true>(impl) : Pair444<F, false>(impl);
}

}  // namespace corrgb
