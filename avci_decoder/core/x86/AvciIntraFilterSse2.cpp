// The SSE2 member of the 8x8 reference filter: the top row (16 samples) and
// the left column (8) each filtered as whole vectors of 16-bit sums, which
// hold a + c for samples of up to 14 bits.
#include <emmintrin.h>

#include "avci_decoder/core/internal/AvciDspMembers.h"

namespace avci {

namespace {

__m128i Load(const uint16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
void Store(uint16_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// Lanes S to S + 7 of the 16 lanes lo then hi.
template <int S>
__m128i Window(__m128i lo, __m128i hi) {
  return _mm_or_si128(_mm_srli_si128(lo, 2 * S), _mm_slli_si128(hi, 16 - 2 * S));
}

// (prev + 2 cur + next + 2) >> 2 in every lane, as the rounded average of
// cur and (prev + next) >> 1: the two agree whether prev + next is even or odd.
__m128i Smooth(__m128i prev, __m128i cur, __m128i next) {
  return _mm_avg_epu16(cur, _mm_srli_epi16(_mm_add_epi16(prev, next), 1));
}

// The lanes of cur moved down by one, the last lane repeated: each sample's
// right neighbour, the row's last sample standing in for the one past it.
__m128i NextOf(__m128i cur, int last) { return _mm_insert_epi16(_mm_srli_si128(cur, 2), last, 7); }

void FilterReference8x8Sse2(unsigned flags, const uint16_t* top, const uint16_t* left, uint16_t* topOut,
                            uint16_t* leftOut, int bitDepth) {
  const int mid = 1 << (bitDepth - 1);
  const bool hasLeft = flags & 1, hasTop = flags & 2, hasCorner = flags & 8;
  const int corner = top[-1];
  if (hasTop) {
    // Two loads, at the corner and at top[7], the rest by shifts: the caller
    // has just stored the array, and loads that straddle its stores would
    // wait for them to reach the cache.
    const __m128i a = Load(top - 1), b = Load(top + 7);  // top[-1..6], top[7..14]
    const __m128i last = _mm_cvtsi32_si128(top[15]);
    const __m128i lo = Window<1>(a, b), hi = Window<1>(b, last);
    __m128i prevLo = a;
    if (!hasCorner) prevLo = _mm_insert_epi16(prevLo, top[0], 0);
    Store(topOut, Smooth(prevLo, lo, Window<2>(a, b)));
    Store(topOut + 8, Smooth(b, hi, NextOf(hi, top[15])));
  } else {
    Store(topOut, _mm_set1_epi16(int16_t(mid)));
    Store(topOut + 8, _mm_set1_epi16(int16_t(mid)));
  }
  if (hasLeft) {
    // In halves, as the caller may have stored the column four samples a store.
    const __m128i cur = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(left)),
                                           _mm_loadl_epi64(reinterpret_cast<const __m128i*>(left + 4)));
    // The corner is the top array's (the left array's element -1 is not read).
    const __m128i prev = _mm_insert_epi16(_mm_slli_si128(cur, 2), hasCorner ? corner : left[0], 0);
    Store(leftOut, Smooth(prev, cur, NextOf(cur, left[7])));
  } else {
    Store(leftOut, _mm_set1_epi16(int16_t(mid)));
  }
  int c = mid;
  if (hasCorner) {
    if (hasTop && hasLeft) {
      c = (top[0] + 2 * corner + left[0] + 2) >> 2;
    } else if (hasTop) {
      c = (3 * corner + top[0] + 2) >> 2;
    } else if (hasLeft) {
      c = (3 * corner + left[0] + 2) >> 2;
    }
  }
  topOut[-1] = uint16_t(c);
  leftOut[-1] = uint16_t(c);
}

}  // namespace

// The Avx2 file builds this one again under its own fill function.
#ifndef AVCI_INTRA_FILTER_INIT
#define AVCI_INTRA_FILTER_INIT AvciDspInitIntraFilterSse2
#endif
void AVCI_INTRA_FILTER_INIT(AvciDsp* dsp) { dsp->filterReference8x8 = FilterReference8x8Sse2; }

}  // namespace avci
