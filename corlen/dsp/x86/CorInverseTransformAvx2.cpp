// AVX2 member of the inverse transform family: two 8x8 blocks at once, the
// first in the low 128-bit lane of every register and the second in the high
// one. Every instruction works within its lane, so each lane runs the SSE2
// member's steps exactly and the output equals it (and the plain C++ member)
// byte for byte.
#include <immintrin.h>

#include "corlen/dsp/internal/CorDspMembers.h"
#include "corlen/dsp/internal/CorInverseTransformInternal.h"

namespace {

// Row r of the first block in the low lane, of the second in the high lane.
inline __m256i LoadRowPair(const int16_t* first, int r) {
  const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(first + 8 * r));
  const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(first + 64 + 8 * r));
  return _mm256_inserti128_si256(_mm256_castsi128_si256(a), b, 1);
}

// The same 16 bytes in both lanes.
inline __m256i Both(const void* p) {
  return _mm256_broadcastsi128_si256(_mm_loadu_si128(static_cast<const __m128i*>(p)));
}

inline __m256i Row8(__m256i x, const CorRow8Weights& w, int32_t R) {
  // [x0 x2 x1 x3 x4 x6 x5 x7] per lane: one input pair per 32-bit lane.
  const __m256i t =
      _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(x, _MM_SHUFFLE(3, 1, 2, 0)), _MM_SHUFFLE(3, 1, 2, 0));
  const __m256i e02 = _mm256_shuffle_epi32(t, 0x00), o13 = _mm256_shuffle_epi32(t, 0x55);
  const __m256i e46 = _mm256_shuffle_epi32(t, 0xAA), o57 = _mm256_shuffle_epi32(t, 0xFF);
  const __m256i a = _mm256_add_epi32(
      _mm256_add_epi32(_mm256_madd_epi16(e02, Both(w.e02)), _mm256_madd_epi16(e46, Both(w.e46))),
      _mm256_set1_epi32(R));
  const __m256i b =
      _mm256_add_epi32(_mm256_madd_epi16(o13, Both(w.o13)), _mm256_madd_epi16(o57, Both(w.o57)));
  const __m256i lo = _mm256_srai_epi32(_mm256_add_epi32(a, b), 14);  // y0 y1 y2 y3
  const __m256i hi = _mm256_srai_epi32(_mm256_sub_epi32(a, b), 14);  // y7 y6 y5 y4
  return _mm256_shufflehi_epi16(_mm256_packs_epi32(lo, hi), _MM_SHUFFLE(0, 1, 2, 3));
}

inline void Col8(const __m256i* r, __m256i* z) {
  const __m256i T1 = _mm256_set1_epi16(kCorColT1), T2 = _mm256_set1_epi16(kCorColT2);
  const __m256i T3 = _mm256_set1_epi16(kCorColT3), C4 = _mm256_set1_epi16(kCorColC4);
  const __m256i tp35 = _mm256_adds_epi16(_mm256_adds_epi16(_mm256_mulhi_epi16(r[5], T3), r[5]), r[3]);
  const __m256i tm35 = _mm256_subs_epi16(r[5], _mm256_adds_epi16(_mm256_mulhi_epi16(r[3], T3), r[3]));
  const __m256i tp17 = _mm256_adds_epi16(_mm256_mulhi_epi16(r[7], T1), r[1]);
  const __m256i tm17 = _mm256_subs_epi16(_mm256_mulhi_epi16(r[1], T1), r[7]);
  const __m256i d1 = _mm256_subs_epi16(tp17, tp35), d2 = _mm256_subs_epi16(tm17, tm35);
  const __m256i u = _mm256_adds_epi16(d1, d2), w = _mm256_subs_epi16(d1, d2);
  const __m256i b0 = _mm256_adds_epi16(tp17, tp35);
  const __m256i b1 = _mm256_adds_epi16(_mm256_mulhi_epi16(u, C4), u);
  const __m256i b2 = _mm256_adds_epi16(_mm256_mulhi_epi16(w, C4), w);
  const __m256i b3 = _mm256_adds_epi16(tm17, tm35);
  const __m256i tp26 = _mm256_adds_epi16(_mm256_mulhi_epi16(r[6], T2), r[2]);
  const __m256i tm26 = _mm256_subs_epi16(_mm256_mulhi_epi16(r[2], T2), r[6]);
  const __m256i tp04 = _mm256_adds_epi16(r[0], r[4]), tm04 = _mm256_subs_epi16(r[0], r[4]);
  const __m256i a0 = _mm256_adds_epi16(tp04, tp26), a3 = _mm256_subs_epi16(tp04, tp26);
  const __m256i a1 = _mm256_adds_epi16(tm04, tm26), a2 = _mm256_subs_epi16(tm04, tm26);
  z[0] = _mm256_adds_epi16(a0, b0);
  z[1] = _mm256_adds_epi16(a1, b1);
  z[2] = _mm256_adds_epi16(a2, b2);
  z[3] = _mm256_adds_epi16(a3, b3);
  z[4] = _mm256_subs_epi16(a3, b3);
  z[5] = _mm256_subs_epi16(a2, b2);
  z[6] = _mm256_subs_epi16(a1, b1);
  z[7] = _mm256_subs_epi16(a0, b0);
}

// Two 8 x 8 blocks: dequantised rows, row transforms, column transforms, then
// the rounding that alternates with the parity of row plus column and the shift.
void Pair88(const int16_t* coefficients, int16_t* samples, int32_t B, const uint16_t* factors) {
  __m256i rows[8];
  for (int r = 0; r < 8; ++r) {
    const __m256i x =
        _mm256_srai_epi16(_mm256_mullo_epi16(LoadRowPair(coefficients, r), Both(factors + 8 * r)), 1);
    rows[r] = Row8(x, kCorRow8Weights[kCorRowSetA[r].m], kCorRowSetA[r].R);
  }
  __m256i z[8];
  Col8(rows, z);
  const int s = 14 - CorClampPrecision(B);
  const __m256i o = _mm256_set1_epi16(int16_t(1 << (s - 1)));
  const __m256i even = _mm256_sub_epi16(o, _mm256_setr_epi16(0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1));
  const __m256i odd = _mm256_sub_epi16(o, _mm256_setr_epi16(1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0));
  const __m128i count = _mm_cvtsi32_si128(s);
  for (int y = 0; y < 8; ++y) {
    const __m256i v = _mm256_sra_epi16(_mm256_adds_epi16(z[y], (y & 1) ? odd : even), count);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(samples + 8 * y), _mm256_castsi256_si128(v));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(samples + 64 + 8 * y), _mm256_extracti128_si256(v, 1));
  }
}

}  // namespace

void CorDspInitInverseTransformAvx2(CorDsp* dsp) { dsp->inverseTransform88Pair = &Pair88; }
