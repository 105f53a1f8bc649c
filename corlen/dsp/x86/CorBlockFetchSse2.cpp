// SSE2 members of the '2vuy' and 'v216' block fetches of 4:2:2 sources: a
// row of 16 pixels at a time.
#include <emmintrin.h>

#include <cstdint>

#include "corlen/dsp/CorBlockFetch.h"
#include "corlen/dsp/internal/CorDspMembers.h"

namespace {

// Cb0 Cr0 Cb1 Cr1 Cb2 Cr2 Cb3 Cr3 (16-bit lanes) to Cb0..3 Cr0..3.
inline __m128i SplitChroma(__m128i c) {
  c = _mm_shufflelo_epi16(c, _MM_SHUFFLE(3, 1, 2, 0));
  c = _mm_shufflehi_epi16(c, _MM_SHUFFLE(3, 1, 2, 0));
  return _mm_shuffle_epi32(c, _MM_SHUFFLE(3, 1, 2, 0));
}

// Stores one row r of luma (16 samples) and chroma (8 of each) into the blocks.
inline void StoreRow422(int16_t* out, int32_t r, __m128i y0, __m128i y1, __m128i cb, __m128i cr) {
  const int32_t half = r >> 3, line = (r & 7) * 8;
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + (2 * half) * 64 + line), y0);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + (2 * half + 1) * 64 + line), y1);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + (4 + 2 * half) * 64 + line), cb);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + (5 + 2 * half) * 64 + line), cr);
}

void Convert2vuySse2(const uint8_t* base, int64_t stride, int16_t* out) {
  const __m128i lowBytes = _mm_set1_epi16(0x00FF), middle = _mm_set1_epi16(128);
  for (int32_t r = 0; r < 16; ++r) {
    const uint8_t* row = base + r * stride;
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 16));
    auto scale = [&](__m128i v) { return _mm_slli_epi16(_mm_sub_epi16(v, middle), 4); };
    const __m128i ta = SplitChroma(_mm_and_si128(a, lowBytes));
    const __m128i tb = SplitChroma(_mm_and_si128(b, lowBytes));
    StoreRow422(out, r, scale(_mm_srli_epi16(a, 8)), scale(_mm_srli_epi16(b, 8)),
                scale(_mm_unpacklo_epi64(ta, tb)), scale(_mm_unpackhi_epi64(ta, tb)));
  }
}

void ConvertV216Sse2(const uint8_t* base, int64_t stride, int16_t* out) {
  const __m128i flip = _mm_set1_epi16(int16_t(0x8000)), eight = _mm_set1_epi16(8);
  for (int32_t r = 0; r < 16; ++r) {
    const uint8_t* row = base + r * stride;
    __m128i q[4];
    for (int32_t i = 0; i < 4; ++i) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 16 * i));
      q[i] = _mm_srai_epi16(_mm_adds_epi16(_mm_xor_si128(v, flip), eight), 4);
    }
    auto odd = [](__m128i v) { return _mm_srai_epi32(v, 16); };
    auto even = [](__m128i v) { return _mm_srai_epi32(_mm_slli_epi32(v, 16), 16); };
    const __m128i y0 = _mm_packs_epi32(odd(q[0]), odd(q[1]));
    const __m128i y1 = _mm_packs_epi32(odd(q[2]), odd(q[3]));
    const __m128i ta = SplitChroma(_mm_packs_epi32(even(q[0]), even(q[1])));
    const __m128i tb = SplitChroma(_mm_packs_epi32(even(q[2]), even(q[3])));
    StoreRow422(out, r, y0, y1, _mm_unpacklo_epi64(ta, tb), _mm_unpackhi_epi64(ta, tb));
  }
}

template <void (*Convert)(const uint8_t*, int64_t, int16_t*), int32_t Bytes>
void FetchPairedSse2(const uint8_t* source, int16_t* out, int32_t rows, int32_t columns, int64_t rowBytes,
                     int32_t, const float*) {
  alignas(16) uint8_t local[16 * 16 * Bytes];
  if (CorPadMacroblock(source, rowBytes, rows, columns, Bytes, true, local)) {
    Convert(local, 16 * Bytes, out);
  } else {
    Convert(source, rowBytes, out);
  }
}

}  // namespace

void CorDspInitBlockFetchSse2(CorDsp* dsp) {
  dsp->fetch422From2vuy = FetchPairedSse2<Convert2vuySse2, 2>;
  dsp->fetch422FromV216 = FetchPairedSse2<ConvertV216Sse2, 4>;
}
