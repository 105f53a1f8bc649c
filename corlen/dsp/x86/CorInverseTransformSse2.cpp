// SSE2 members of the inverse transform family for the four largest blocks.
// Row transforms multiply-accumulate 16-bit pairs into 32-bit sums, column
// transforms work on eight (or four) columns at once with 16-bit saturating
// arithmetic and multiply-high. The output equals the plain C++ members byte
// for byte. Loads and stores are unaligned so that any 2-byte aligned buffer
// works; on aligned buffers they cost the same as aligned accesses.
#include <emmintrin.h>

#include "corlen/dsp/internal/CorDspMembers.h"
#include "corlen/dsp/internal/CorInverseTransformInternal.h"

namespace {

// Pair weights for two 4-point rows held in one register: (x0, x2) gives a0, a1
// and (x1, x3) gives b0, b1 for the first row, then the same for the second.
struct Row4PairWeights {
  alignas(16) int16_t e02[8];
  alignas(16) int16_t o13[8];
  alignas(16) int32_t R[4];
};

constexpr Row4PairWeights MakeRow4PairWeights(CorRowSetEntry first, CorRowSetEntry second) {
  const int16_t* W = kCorRowWeights[first.m];
  const int16_t* V = kCorRowWeights[second.m];
  auto n = [](int16_t w) { return int16_t(-w); };
  return Row4PairWeights{
      {W[4], W[4], W[4], n(W[4]), V[4], V[4], V[4], n(V[4])},
      {W[2], W[6], W[6], n(W[2]), V[2], V[6], V[6], n(V[2])},
      {first.R, first.R, second.R, second.R},
  };
}

constexpr Row4PairWeights kRow4PairsA[4] = {
    MakeRow4PairWeights(kCorRowSetA[0], kCorRowSetA[1]), MakeRow4PairWeights(kCorRowSetA[2], kCorRowSetA[3]),
    MakeRow4PairWeights(kCorRowSetA[4], kCorRowSetA[5]), MakeRow4PairWeights(kCorRowSetA[6], kCorRowSetA[7])};
constexpr Row4PairWeights kRow4PairsB[2] = {MakeRow4PairWeights(kCorRowSetB[0], kCorRowSetB[1]),
                                            MakeRow4PairWeights(kCorRowSetB[2], kCorRowSetB[3])};

inline __m128i Load(const int16_t* p) { return _mm_load_si128(reinterpret_cast<const __m128i*>(p)); }
inline __m128i Load(const int32_t* p) { return _mm_load_si128(reinterpret_cast<const __m128i*>(p)); }
inline __m128i LoadU(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
inline __m128i LoadLow(const void* p) { return _mm_loadl_epi64(static_cast<const __m128i*>(p)); }
inline void StoreU(int16_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// Low 16 bits of coefficient * factor, halved.
inline __m128i Dequant(__m128i coefficients, __m128i factors) {
  return _mm_srai_epi16(_mm_mullo_epi16(coefficients, factors), 1);
}

// Factors of two 4-wide coefficient rows r and r + 1.
inline __m128i Factors4x2(const uint16_t* factors, int r) {
  return _mm_unpacklo_epi64(LoadLow(factors + 8 * r), LoadLow(factors + 8 * (r + 1)));
}

inline __m128i Row8(__m128i x, const CorRow8Weights& w, int32_t R) {
  // [x0 x2 x1 x3 x4 x6 x5 x7]: one input pair per 32-bit lane.
  const __m128i t =
      _mm_shufflehi_epi16(_mm_shufflelo_epi16(x, _MM_SHUFFLE(3, 1, 2, 0)), _MM_SHUFFLE(3, 1, 2, 0));
  const __m128i e02 = _mm_shuffle_epi32(t, 0x00), o13 = _mm_shuffle_epi32(t, 0x55);
  const __m128i e46 = _mm_shuffle_epi32(t, 0xAA), o57 = _mm_shuffle_epi32(t, 0xFF);
  const __m128i a = _mm_add_epi32(
      _mm_add_epi32(_mm_madd_epi16(e02, Load(w.e02)), _mm_madd_epi16(e46, Load(w.e46))), _mm_set1_epi32(R));
  const __m128i b = _mm_add_epi32(_mm_madd_epi16(o13, Load(w.o13)), _mm_madd_epi16(o57, Load(w.o57)));
  const __m128i lo = _mm_srai_epi32(_mm_add_epi32(a, b), 14);  // y0 y1 y2 y3
  const __m128i hi = _mm_srai_epi32(_mm_sub_epi32(a, b), 14);  // y7 y6 y5 y4
  return _mm_shufflehi_epi16(_mm_packs_epi32(lo, hi), _MM_SHUFFLE(0, 1, 2, 3));
}

// Two 4-point rows [row r | row r + 1] in, the same layout out.
inline __m128i Row4Pair(__m128i x, const Row4PairWeights& w) {
  // [x0 x2 x1 x3 | x0' x2' x1' x3']
  const __m128i t =
      _mm_shufflehi_epi16(_mm_shufflelo_epi16(x, _MM_SHUFFLE(3, 1, 2, 0)), _MM_SHUFFLE(3, 1, 2, 0));
  const __m128i e = _mm_shuffle_epi32(t, _MM_SHUFFLE(2, 2, 0, 0));
  const __m128i o = _mm_shuffle_epi32(t, _MM_SHUFFLE(3, 3, 1, 1));
  const __m128i a = _mm_add_epi32(_mm_madd_epi16(e, Load(w.e02)), Load(w.R));  // a0 a1 a0' a1'
  const __m128i b = _mm_madd_epi16(o, Load(w.o13));                            // b0 b1 b0' b1'
  const __m128i s1 = _mm_srai_epi32(_mm_add_epi32(a, b), 14);                  // y0 y1 y0' y1'
  const __m128i s2 = _mm_srai_epi32(_mm_sub_epi32(a, b), 14);                  // y3 y2 y3' y2'
  const __m128i y = _mm_packs_epi32(_mm_unpacklo_epi64(s1, s2), _mm_unpackhi_epi64(s1, s2));
  return _mm_shufflehi_epi16(_mm_shufflelo_epi16(y, _MM_SHUFFLE(2, 3, 1, 0)), _MM_SHUFFLE(2, 3, 1, 0));
}

inline void Col8(const __m128i* r, __m128i* z) {
  const __m128i T1 = _mm_set1_epi16(kCorColT1), T2 = _mm_set1_epi16(kCorColT2);
  const __m128i T3 = _mm_set1_epi16(kCorColT3), C4 = _mm_set1_epi16(kCorColC4);
  const __m128i tp35 = _mm_adds_epi16(_mm_adds_epi16(_mm_mulhi_epi16(r[5], T3), r[5]), r[3]);
  const __m128i tm35 = _mm_subs_epi16(r[5], _mm_adds_epi16(_mm_mulhi_epi16(r[3], T3), r[3]));
  const __m128i tp17 = _mm_adds_epi16(_mm_mulhi_epi16(r[7], T1), r[1]);
  const __m128i tm17 = _mm_subs_epi16(_mm_mulhi_epi16(r[1], T1), r[7]);
  const __m128i d1 = _mm_subs_epi16(tp17, tp35), d2 = _mm_subs_epi16(tm17, tm35);
  const __m128i u = _mm_adds_epi16(d1, d2), w = _mm_subs_epi16(d1, d2);
  const __m128i b0 = _mm_adds_epi16(tp17, tp35);
  const __m128i b1 = _mm_adds_epi16(_mm_mulhi_epi16(u, C4), u);
  const __m128i b2 = _mm_adds_epi16(_mm_mulhi_epi16(w, C4), w);
  const __m128i b3 = _mm_adds_epi16(tm17, tm35);
  const __m128i tp26 = _mm_adds_epi16(_mm_mulhi_epi16(r[6], T2), r[2]);
  const __m128i tm26 = _mm_subs_epi16(_mm_mulhi_epi16(r[2], T2), r[6]);
  const __m128i tp04 = _mm_adds_epi16(r[0], r[4]), tm04 = _mm_subs_epi16(r[0], r[4]);
  const __m128i a0 = _mm_adds_epi16(tp04, tp26), a3 = _mm_subs_epi16(tp04, tp26);
  const __m128i a1 = _mm_adds_epi16(tm04, tm26), a2 = _mm_subs_epi16(tm04, tm26);
  z[0] = _mm_adds_epi16(a0, b0);
  z[1] = _mm_adds_epi16(a1, b1);
  z[2] = _mm_adds_epi16(a2, b2);
  z[3] = _mm_adds_epi16(a3, b3);
  z[4] = _mm_subs_epi16(a3, b3);
  z[5] = _mm_subs_epi16(a2, b2);
  z[6] = _mm_subs_epi16(a1, b1);
  z[7] = _mm_subs_epi16(a0, b0);
}

// Rounding of the 8-point column results: offset o, one less where the row
// and column numbers add up to an odd number; then the shift by s.
inline void RoundAlternating(__m128i* z, int32_t B) {
  const int s = 14 - CorClampPrecision(B);
  const __m128i o = _mm_set1_epi16(int16_t(1 << (s - 1)));
  const __m128i even = _mm_sub_epi16(o, _mm_setr_epi16(0, 1, 0, 1, 0, 1, 0, 1));
  const __m128i odd = _mm_sub_epi16(o, _mm_setr_epi16(1, 0, 1, 0, 1, 0, 1, 0));
  const __m128i count = _mm_cvtsi32_si128(s);
  for (int y = 0; y < 8; ++y) z[y] = _mm_sra_epi16(_mm_adds_epi16(z[y], (y & 1) ? odd : even), count);
}

// 4-point column transform with the offset folded into r0; shifted results.
inline void Col4(const __m128i* r, __m128i* out, int32_t B) {
  const int s = 14 - CorClampPrecision(B);
  const __m128i count = _mm_cvtsi32_si128(s);
  const __m128i T2 = _mm_set1_epi16(kCorColT2);
  const __m128i r0 = _mm_adds_epi16(r[0], _mm_set1_epi16(int16_t(1 << (s - 1))));
  const __m128i tp02 = _mm_adds_epi16(r0, r[2]), tm02 = _mm_subs_epi16(r0, r[2]);
  const __m128i p = _mm_adds_epi16(_mm_mulhi_epi16(r[3], T2), r[1]);
  const __m128i q = _mm_subs_epi16(_mm_mulhi_epi16(r[1], T2), r[3]);
  out[0] = _mm_sra_epi16(_mm_adds_epi16(tp02, p), count);
  out[1] = _mm_sra_epi16(_mm_adds_epi16(tm02, q), count);
  out[2] = _mm_sra_epi16(_mm_subs_epi16(tm02, q), count);
  out[3] = _mm_sra_epi16(_mm_subs_epi16(tp02, p), count);
}

// 8 x 8
void Vector88(const int16_t* coefficients, int16_t* samples, int32_t B, const uint16_t* factors) {
  __m128i rows[8];
  for (int r = 0; r < 8; ++r) {
    const __m128i x = Dequant(LoadU(coefficients + 8 * r), LoadU(factors + 8 * r));
    rows[r] = Row8(x, kCorRow8Weights[kCorRowSetA[r].m], kCorRowSetA[r].R);
  }
  __m128i z[8];
  Col8(rows, z);
  RoundAlternating(z, B);
  for (int y = 0; y < 8; ++y) StoreU(samples + 8 * y, z[y]);
}

// 8 columns x 4 rows
void Vector84(const int16_t* coefficients, int16_t* samples, int32_t B, const uint16_t* factors) {
  __m128i rows[4];
  for (int r = 0; r < 4; ++r) {
    const __m128i x = Dequant(LoadU(coefficients + 8 * r), LoadU(factors + 8 * r));
    rows[r] = Row8(x, kCorRow8Weights[kCorRowSetB[r].m], kCorRowSetB[r].R);
  }
  __m128i out[4];
  Col4(rows, out, B);
  for (int y = 0; y < 4; ++y) StoreU(samples + 8 * y, out[y]);
}

// 4 columns x 8 rows: rows two to a register, columns in the low four lanes.
void Vector48(const int16_t* coefficients, int16_t* samples, int32_t B, const uint16_t* factors) {
  __m128i rows[8];
  for (int p = 0; p < 4; ++p) {
    const __m128i x = Dequant(LoadU(coefficients + 8 * p), Factors4x2(factors, 2 * p));
    const __m128i y = Row4Pair(x, kRow4PairsA[p]);
    rows[2 * p] = y;
    rows[2 * p + 1] = _mm_srli_si128(y, 8);
  }
  __m128i z[8];
  Col8(rows, z);
  RoundAlternating(z, B);
  for (int y = 0; y < 8; y += 2) StoreU(samples + 4 * y, _mm_unpacklo_epi64(z[y], z[y + 1]));
}

// 4 x 4
void Vector44(const int16_t* coefficients, int16_t* samples, int32_t B, const uint16_t* factors) {
  __m128i rows[4];
  for (int p = 0; p < 2; ++p) {
    const __m128i x = Dequant(LoadU(coefficients + 8 * p), Factors4x2(factors, 2 * p));
    const __m128i y = Row4Pair(x, kRow4PairsB[p]);
    rows[2 * p] = y;
    rows[2 * p + 1] = _mm_srli_si128(y, 8);
  }
  __m128i out[4];
  Col4(rows, out, B);
  StoreU(samples, _mm_unpacklo_epi64(out[0], out[1]));
  StoreU(samples + 8, _mm_unpacklo_epi64(out[2], out[3]));
}

}  // namespace

void CorDspInitInverseTransformSse2(CorDsp* dsp) {
  dsp->inverseTransform88Pair = &CorTwoBlocks88<Vector88>;
  dsp->inverseTransform88PairClear = &CorPairThenClear<CorTwoBlocks88<Vector88>>;
  dsp->inverseTransform[CorLevelPairIndex(0, 0)] = &Vector88;
  dsp->inverseTransform[CorLevelPairIndex(0, 1)] = &Vector84;
  dsp->inverseTransform[CorLevelPairIndex(1, 0)] = &Vector48;
  dsp->inverseTransform[CorLevelPairIndex(1, 1)] = &Vector44;
}
