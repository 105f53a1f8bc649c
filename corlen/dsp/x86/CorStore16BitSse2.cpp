// SSE2 members of the full-size 16-bit and float block stores ('w216',
// 'v216', 'y416', 'r4fl'): ordinary 16-byte stores, or non-temporal ones
// (8 bytes at a time for any alignment, 16 for aligned rows).
#include <emmintrin.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "corlen/dsp/internal/CorDspMembers.h"
#include "corlen/dsp/internal/CorStore16Bit.h"
#include "corlen/dsp/x86/CorStoreSse2.h"

namespace {

using namespace cor16;

using corsse::Store;

// Eight samples to words of the format.
template <Format F>
inline __m128i Words(__m128i s) {
  if constexpr (F == Format::kW216) {
    s = _mm_min_epi16(_mm_max_epi16(s, _mm_set1_epi16(-508)), _mm_set1_epi16(507));
    return _mm_xor_si128(_mm_slli_epi16(s, 6), _mm_set1_epi16(short(0x8000)));
  } else {
    s = _mm_min_epi16(_mm_max_epi16(s, _mm_set1_epi16(-4096)), _mm_set1_epi16(4095));
    return _mm_xor_si128(_mm_slli_epi16(s, 3), _mm_set1_epi16(short(0x8000)));
  }
}

// The even lanes of two vectors of samples (pixels 0-7 and 8-15): the chroma
// that a 4:2:2 pair takes from its left pixel.
inline __m128i EvenLanes(__m128i a, __m128i b) {
  const __m128i ea = _mm_srai_epi32(_mm_slli_epi32(a, 16), 16);
  const __m128i eb = _mm_srai_epi32(_mm_slli_epi32(b, 16), 16);
  return _mm_packs_epi32(ea, eb);
}

// 'w216' and 'v216': 16 luma and 8 chroma pairs a row, 64 bytes.
template <Format F, int Chroma, Store K>
inline void StorePairRow(uint8_t* out, const int16_t* blocks, int32_t r) {
  const cor8::RowSamples<Chroma, 0, 0> s(blocks, r);
  const __m128i y0 = Words<F>(corsse::Load(s.luma)), y1 = Words<F>(corsse::Load(s.luma + 64));
  __m128i cb, cr;
  if constexpr (Chroma == 2) {
    cb = Words<F>(corsse::Load(s.cb)), cr = Words<F>(corsse::Load(s.cb + 64));
  } else {
    cb = Words<F>(EvenLanes(corsse::Load(s.cb), corsse::Load(s.cb + 256)));
    cr = Words<F>(EvenLanes(corsse::Load(s.cb + 64), corsse::Load(s.cb + 320)));
  }
  const __m128i c0 = _mm_unpacklo_epi16(cb, cr), c1 = _mm_unpackhi_epi16(cb, cr);
  corsse::Put<K>(out, _mm_unpacklo_epi16(c0, y0));
  corsse::Put<K>(out + 16, _mm_unpackhi_epi16(c0, y0));
  corsse::Put<K>(out + 32, _mm_unpacklo_epi16(c1, y1));
  corsse::Put<K>(out + 48, _mm_unpackhi_epi16(c1, y1));
}

// A whole macroblock's 16 rows unrolled, so that every row's samples lie at
// constant offsets in the blocks; fewer rows one at a time.
template <Format F, int Chroma, Store K>
void StorePairs(uint8_t* dst, const int16_t* blocks, int32_t dstRowBytes, int32_t rows, const uint8_t*,
                uint32_t, int32_t, const uint8_t*) {
  if (rows >= 16) {
#pragma GCC unroll 16
    for (int32_t r = 0; r < 16; ++r) StorePairRow<F, Chroma, K>(dst + ptrdiff_t(r) * dstRowBytes, blocks, r);
    return;
  }
  for (int32_t r = 0; r < rows; ++r) StorePairRow<F, Chroma, K>(dst + ptrdiff_t(r) * dstRowBytes, blocks, r);
}

// 4:2:2 chroma of pixels 0-7 and 8-15 from the eight words of a row: even
// pixels the pair's word, odd pixels the rounded mean with the next pair's
// (pixel 15 keeps its pair's).
inline void InterpolateWords(__m128i c, __m128i* lo, __m128i* hi) {
  const __m128i next = _mm_insert_epi16(_mm_srli_si128(c, 2), _mm_extract_epi16(c, 7), 7);
  const __m128i odd = _mm_avg_epu16(c, next);
  *lo = _mm_unpacklo_epi16(c, odd);
  *hi = _mm_unpackhi_epi16(c, odd);
}

// 'y416': 16 pixels of four words, 128 bytes a row.
template <int Chroma, bool Alpha, Store K>
void StoreY416(uint8_t* dst, const int16_t* blocks, int32_t dstRowBytes, int32_t rows, const uint8_t* alpha,
               uint32_t alphaRowBytes, int32_t, const uint8_t*) {
  constexpr Format F = Format::kY416;
  const int32_t n = std::min(rows, 16);
  for (int32_t r = 0; r < n; ++r) {
    const cor8::RowSamples<Chroma, 0, 0> s(blocks, r);
    __m128i y[2] = {Words<F>(corsse::Load(s.luma)), Words<F>(corsse::Load(s.luma + 64))};
    __m128i cb[2], cr[2], a[2];
    if constexpr (Chroma == 2) {
      InterpolateWords(Words<F>(corsse::Load(s.cb)), &cb[0], &cb[1]);
      InterpolateWords(Words<F>(corsse::Load(s.cb + 64)), &cr[0], &cr[1]);
    } else {
      cb[0] = Words<F>(corsse::Load(s.cb)), cb[1] = Words<F>(corsse::Load(s.cb + 256));
      cr[0] = Words<F>(corsse::Load(s.cb + 64)), cr[1] = Words<F>(corsse::Load(s.cb + 320));
    }
    if (Alpha && alpha) {
      const uint8_t* row = alpha + size_t(r) * alphaRowBytes;
      a[0] = corsse::LoadU(row), a[1] = corsse::LoadU(row + 16);
    } else {
      a[0] = a[1] = _mm_set1_epi16(-1);
    }
    uint8_t* out = dst + ptrdiff_t(r) * dstRowBytes;
    for (int half = 0; half < 2; ++half) {
      const __m128i ay0 = _mm_unpacklo_epi16(a[half], y[half]), ay1 = _mm_unpackhi_epi16(a[half], y[half]);
      const __m128i c0 = _mm_unpacklo_epi16(cb[half], cr[half]), c1 = _mm_unpackhi_epi16(cb[half], cr[half]);
      uint8_t* p = out + 64 * half;
      corsse::Put<K>(p, _mm_unpacklo_epi32(ay0, c0));
      corsse::Put<K>(p + 16, _mm_unpackhi_epi32(ay0, c0));
      corsse::Put<K>(p + 32, _mm_unpacklo_epi32(ay1, c1));
      corsse::Put<K>(p + 48, _mm_unpackhi_epi32(ay1, c1));
    }
  }
}

// Four 16-bit samples (low lanes) clamped to -4096..4064 plus an offset, as floats times k.
inline __m128 Floats(__m128i s4, __m128i offset, __m128 k) {
  s4 = _mm_min_epi16(_mm_max_epi16(s4, _mm_set1_epi16(-4096)), _mm_set1_epi16(4064));
  const __m128i wide = _mm_srai_epi32(_mm_unpacklo_epi16(s4, s4), 16);
  return _mm_mul_ps(_mm_cvtepi32_ps(_mm_add_epi32(wide, offset)), k);
}

// 'r4fl': 16 pixels of four floats, 256 bytes a row. The members read the
// first six kernel arguments (the opaque ones the first four).
template <int Chroma, bool Alpha, Store K>
void StoreR4fl(uint8_t* dst, const int16_t* blocks, int32_t dstRowBytes, int32_t rows, const uint8_t* alpha,
               uint32_t alphaRowBytes, int32_t, const uint8_t*) {
  const __m128 k = _mm_set1_ps(FloatScale());
  const __m128i lumaOffset = _mm_set1_epi32(3584), chromaOffset = _mm_set1_epi32(4096);
  const int32_t n = std::min(rows, 16);
  for (int32_t r = 0; r < n; ++r) {
    const cor8::RowSamples<Chroma, 0, 0> s(blocks, r);
    __m128 c[2][4];  // Cb, Cr of pixels 4i..4i+3
    if constexpr (Chroma == 2) {
      for (int comp = 0; comp < 2; ++comp) {
        const __m128i w = corsse::Load(s.cb + 64 * comp);
        const __m128 e0 = Floats(w, chromaOffset, k), e1 = Floats(_mm_srli_si128(w, 8), chromaOffset, k);
        // The next sample of each: C1 C2 C3 C4 and C5 C6 C7 C7, so that pixel 15
        // keeps C7 ((C7 + C7) * 0.5 is exact).
        const __m128 c3c4 = _mm_shuffle_ps(e0, e1, _MM_SHUFFLE(0, 0, 3, 3));
        const __m128 next0 = _mm_shuffle_ps(e0, c3c4, _MM_SHUFFLE(2, 0, 2, 1));
        const __m128 next1 = _mm_shuffle_ps(e1, e1, _MM_SHUFFLE(3, 3, 2, 1));
        const __m128 half = _mm_set1_ps(0.5f);
        const __m128 odd0 = _mm_mul_ps(_mm_add_ps(e0, next0), half);
        const __m128 odd1 = _mm_mul_ps(_mm_add_ps(e1, next1), half);
        c[comp][0] = _mm_unpacklo_ps(e0, odd0);
        c[comp][1] = _mm_unpackhi_ps(e0, odd0);
        c[comp][2] = _mm_unpacklo_ps(e1, odd1);
        c[comp][3] = _mm_unpackhi_ps(e1, odd1);
      }
    } else {
      for (int comp = 0; comp < 2; ++comp) {
        const __m128i left = corsse::Load(s.cb + 64 * comp), right = corsse::Load(s.cb + 256 + 64 * comp);
        c[comp][0] = Floats(left, chromaOffset, k);
        c[comp][1] = Floats(_mm_srli_si128(left, 8), chromaOffset, k);
        c[comp][2] = Floats(right, chromaOffset, k);
        c[comp][3] = Floats(_mm_srli_si128(right, 8), chromaOffset, k);
      }
    }
    const __m128i yl = corsse::Load(s.luma), yr = corsse::Load(s.luma + 64);
    const __m128 y[4] = {Floats(yl, lumaOffset, k), Floats(_mm_srli_si128(yl, 8), lumaOffset, k),
                         Floats(yr, lumaOffset, k), Floats(_mm_srli_si128(yr, 8), lumaOffset, k)};
    const uint8_t* alphaRow = Alpha && alpha ? alpha + size_t(r) * alphaRowBytes : nullptr;
    uint8_t* out = dst + ptrdiff_t(r) * dstRowBytes;
    for (int i = 0; i < 4; ++i) {
      __m128 a =
          alphaRow ? _mm_loadu_ps(reinterpret_cast<const float*>(alphaRow) + 4 * i) : _mm_set1_ps(1.0f);
      __m128 yy = y[i], cb = c[0][i], cr = c[1][i];
      _MM_TRANSPOSE4_PS(a, yy, cb, cr);
      uint8_t* p = out + 64 * i;
      corsse::Put<K>(p, _mm_castps_si128(a));
      corsse::Put<K>(p + 16, _mm_castps_si128(yy));
      corsse::Put<K>(p + 32, _mm_castps_si128(cb));
      corsse::Put<K>(p + 48, _mm_castps_si128(cr));
    }
  }
}

template <Format F, int Chroma, bool Alpha, Store Unaligned, Store Aligned>
CorBlockStorePair VecPair() {
  if constexpr (F == Format::kW216 || F == Format::kV216) {
    return {&StorePairs<F, Chroma, Unaligned>, &StorePairs<F, Chroma, Aligned>};
  } else if constexpr (F == Format::kY416) {
    return {&StoreY416<Chroma, Alpha, Unaligned>, &StoreY416<Chroma, Alpha, Aligned>};
  } else {
    return {&FloatEntry<&StoreR4fl<Chroma, Alpha, Unaligned>>, &StoreR4fl<Chroma, Alpha, Aligned>};
  }
}

// The ordinary and the streaming pair of a family.
template <Format F, int Chroma, bool Alpha>
CorBlockStorePair Ordinary() {
  return VecPair<F, Chroma, Alpha, Store::Unaligned, Store::Aligned>();
}
template <Format F, int Chroma, bool Alpha>
CorBlockStorePair Streaming() {
  return VecPair<F, Chroma, Alpha, Store::Stream8, Store::Stream16>();
}

}  // namespace

void CorDspInitStore16BitSse2(CorDsp* dsp) {
  dsp->store422ToW216 = Ordinary<Format::kW216, 2, false>();
  dsp->store422ToV216[0] = Ordinary<Format::kV216, 2, false>();
  dsp->store422ToV216[1] = Streaming<Format::kV216, 2, false>();
  dsp->store422ToY416[0] = Streaming<Format::kY416, 2, false>();
  dsp->store422ToY416[1] = Streaming<Format::kY416, 2, true>();
  dsp->store422ToR4fl[0] = Streaming<Format::kR4fl, 2, false>();
  dsp->store422ToR4fl[1] = Streaming<Format::kR4fl, 2, true>();
  dsp->store444ToW216 = Ordinary<Format::kW216, 3, false>();
  dsp->store444ToV216 = Streaming<Format::kV216, 3, false>();
  dsp->store444ToY416[0] = Streaming<Format::kY416, 3, false>();
  dsp->store444ToY416[1] = Streaming<Format::kY416, 3, true>();
  dsp->store444ToR4fl[0] = Streaming<Format::kR4fl, 3, false>();
  dsp->store444ToR4fl[1] = Streaming<Format::kR4fl, 3, true>();
}
