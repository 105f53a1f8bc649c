// SSE2 members of the forward transform (both passes on eight columns or
// rows at once, 32-bit sums of the row pass) and of the quantiser.
#include <emmintrin.h>

#include "corlen/dsp/internal/CorDspMembers.h"
#include "corlen/dsp/internal/CorForwardTransformInternal.h"

namespace {

using namespace corfwd;

// Transposes in place by interleaving 16-bit, then 32-bit, then 64-bit units, so that r[i] ends up
// with lane i of the eight inputs in order. The forward transform runs it before the row pass and
// again after it.
inline void Transpose8x8(__m128i r[8]) {
  const __m128i t0 = _mm_unpacklo_epi16(r[0], r[1]), t1 = _mm_unpackhi_epi16(r[0], r[1]);
  const __m128i t2 = _mm_unpacklo_epi16(r[2], r[3]), t3 = _mm_unpackhi_epi16(r[2], r[3]);
  const __m128i t4 = _mm_unpacklo_epi16(r[4], r[5]), t5 = _mm_unpackhi_epi16(r[4], r[5]);
  const __m128i t6 = _mm_unpacklo_epi16(r[6], r[7]), t7 = _mm_unpackhi_epi16(r[6], r[7]);
  const __m128i u0 = _mm_unpacklo_epi32(t0, t2), u1 = _mm_unpackhi_epi32(t0, t2);
  const __m128i u2 = _mm_unpacklo_epi32(t1, t3), u3 = _mm_unpackhi_epi32(t1, t3);
  const __m128i u4 = _mm_unpacklo_epi32(t4, t6), u5 = _mm_unpackhi_epi32(t4, t6);
  const __m128i u6 = _mm_unpacklo_epi32(t5, t7), u7 = _mm_unpackhi_epi32(t5, t7);
  r[0] = _mm_unpacklo_epi64(u0, u4);
  r[1] = _mm_unpackhi_epi64(u0, u4);
  r[2] = _mm_unpacklo_epi64(u1, u5);
  r[3] = _mm_unpackhi_epi64(u1, u5);
  r[4] = _mm_unpacklo_epi64(u2, u6);
  r[5] = _mm_unpackhi_epi64(u2, u6);
  r[6] = _mm_unpacklo_epi64(u3, u7);
  r[7] = _mm_unpackhi_epi64(u3, u7);
}

// Row weights regrouped for the vector row pass: for output u and input x,
// the weight of every row v in lane v.
struct LaneWeights {
  // The 16-byte alignment is required, because the row pass reads both tables with aligned loads,
  // including the one at rounding[u] + 4.
  alignas(16) int16_t k[8][4][8];
  alignas(16) int32_t rounding[8][8];  // [u][v]
  LaneWeights() {
    const RowWeights& w = Weights();
    for (int u = 0; u < 8; ++u)
      for (int x = 0; x < 4; ++x)
        for (int v = 0; v < 8; ++v) k[u][x][v] = w.k[v][u][x];
    // 131072 is half of 2^18, so the later shift by 18 rounds to nearest with halves going up:
    // 393216 (1.5) gives 2 and -393216 gives -1. Output 0 takes a constant per row instead.
    for (int u = 0; u < 8; ++u)
      for (int v = 0; v < 8; ++v) rounding[u][v] = u == 0 ? kRowRoundingDc[v] : 131072;
  }
};

const LaneWeights& VectorWeights() {
  // Built on the first call; C++ makes that initialisation happen once even when several threads
  // arrive together.
  static const LaneWeights weights;
  return weights;
}

// Column pass, transpose, row pass, transpose. All 64 samples are in registers before the first
// store, so `in` and `out` may be the same block.
void ForwardDCTSse2(const int16_t* in, int16_t* out) {
  const __m128i* src = reinterpret_cast<const __m128i*>(in);
  __m128i R[8];
  for (int i = 0; i < 8; ++i) R[i] = _mm_loadu_si128(src + i);
  {
    // Flat block: every row equals a broadcast of the first sample.
    const __m128i first = _mm_set1_epi16(in[0]);
    __m128i same = _mm_cmpeq_epi16(R[0], first);
    for (int i = 1; i < 8; ++i) same = _mm_and_si128(same, _mm_cmpeq_epi16(R[i], first));
    if (_mm_movemask_epi8(same) == 0xFFFF) {
      // Computed before the zeros are stored, which would overwrite in[0] when the block is
      // transformed in place.
      const int16_t dc = int16_t(4 * in[0]);
      __m128i* dst = reinterpret_cast<__m128i*>(out);
      for (int i = 0; i < 8; ++i) _mm_storeu_si128(dst + i, _mm_setzero_si128());
      out[0] = dc;
      return;
    }
  }
  const __m128i T1 = _mm_set1_epi16(kT1), T2 = _mm_set1_epi16(kT2), T3 = _mm_set1_epi16(kT3);
  const __m128i C4 = _mm_set1_epi16(kC4);
  const __m128i s07 = _mm_adds_epi16(R[0], R[7]), d07 = _mm_subs_epi16(R[0], R[7]);
  const __m128i s16 = _mm_adds_epi16(R[1], R[6]), d16 = _mm_subs_epi16(R[1], R[6]);
  const __m128i s25 = _mm_adds_epi16(R[2], R[5]), d25 = _mm_subs_epi16(R[2], R[5]);
  const __m128i s34 = _mm_adds_epi16(R[3], R[4]), d34 = _mm_subs_epi16(R[3], R[4]);
  // Doubling makes up for one of the 16 bits that multiply-high drops. This shift wraps where the
  // neighbouring sums saturate, so both differences must stay within -16384 to 16383.
  const __m128i e = _mm_slli_epi16(d16, 1), f = _mm_slli_epi16(d25, 1);
  const __m128i m1 = _mm_mulhi_epi16(_mm_subs_epi16(e, f), C4);
  const __m128i m2 = _mm_mulhi_epi16(_mm_adds_epi16(e, f), C4);
  const __m128i a0 = _mm_adds_epi16(s07, s34), a1 = _mm_subs_epi16(s07, s34);
  const __m128i b0 = _mm_adds_epi16(s16, s25), b1 = _mm_subs_epi16(s16, s25);
  const __m128i p = _mm_adds_epi16(d07, m2), q = _mm_subs_epi16(d07, m2);
  const __m128i r = _mm_adds_epi16(d34, m1), t = _mm_subs_epi16(d34, m1);
  __m128i Z[8];
  Z[0] = _mm_adds_epi16(a0, b0);
  Z[4] = _mm_subs_epi16(a0, b0);
  Z[2] = _mm_adds_epi16(_mm_mulhi_epi16(b1, T2), a1);
  Z[6] = _mm_subs_epi16(_mm_mulhi_epi16(a1, T2), b1);
  Z[1] = _mm_adds_epi16(_mm_mulhi_epi16(r, T1), p);
  Z[7] = _mm_subs_epi16(_mm_mulhi_epi16(p, T1), r);
  // A signed 16-bit constant in a multiply-high only reaches factors below one half in size;
  // adding the operand back makes the factor 1 + kT3 / 65536.
  Z[3] = _mm_subs_epi16(q, _mm_adds_epi16(_mm_mulhi_epi16(t, T3), t));
  Z[5] = _mm_adds_epi16(_mm_adds_epi16(_mm_mulhi_epi16(q, T3), q), t);

  // Lane v of column vector x holds Z_v[x].
  Transpose8x8(Z);
  // Folding mirrored columns leaves four products per output instead of eight: even outputs use
  // the sums, odd ones the differences.
  __m128i A[4], B[4];
  for (int x = 0; x < 4; ++x) {
    A[x] = _mm_adds_epi16(Z[x], Z[7 - x]);
    B[x] = _mm_subs_epi16(Z[x], Z[7 - x]);
  }
  const LaneWeights& w = VectorWeights();
  __m128i O[8];  // lane v of O[u]: coefficient 8 * v + u
  for (int u = 0; u < 8; ++u) {
    const __m128i* g = (u & 1) ? B : A;
    __m128i lo = _mm_load_si128(reinterpret_cast<const __m128i*>(w.rounding[u]));
    __m128i hi = _mm_load_si128(reinterpret_cast<const __m128i*>(w.rounding[u] + 4));
    for (int x = 0; x < 4; ++x) {
      const __m128i k = _mm_load_si128(reinterpret_cast<const __m128i*>(w.k[u][x]));
      // Interleaving the low and high product halves rebuilds full 32-bit products: 300 * 200
      // gives low 0xEA60 and high 0, joined to 60000. Rows 0-3 collect in `lo` and rows 4-7 in
      // `hi`, matching the two halves of rounding[u].
      const __m128i pl = _mm_mullo_epi16(g[x], k), ph = _mm_mulhi_epi16(g[x], k);
      lo = _mm_add_epi32(lo, _mm_unpacklo_epi16(pl, ph));
      hi = _mm_add_epi32(hi, _mm_unpackhi_epi16(pl, ph));
    }
    O[u] = _mm_packs_epi32(_mm_srai_epi32(lo, 18), _mm_srai_epi32(hi, 18));
  }
  Transpose8x8(O);
  __m128i* dst = reinterpret_cast<__m128i*>(out);
  for (int v = 0; v < 8; ++v) _mm_storeu_si128(dst + v, O[v]);
}

// Each word is the magnitude shifted left by one with the sign in bit 0. The magnitude is |c| * r
// / 16384 rounded to nearest, halves downwards. For c = -7 and r = 4096, 28 * 8192 has high half 3
// and a nonzero low half, so t is 4, the magnitude 2 and the word 5.
void QuantiseSse2(const int16_t* coefficients, uint16_t* words, const int16_t* reciprocals) {
  const __m128i one = _mm_set1_epi16(1);
  const __m128i zero = _mm_setzero_si128();
  for (int k = 0; k < 64; k += 8) {
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(coefficients + k));
    const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(reciprocals + k));
    // Saturation matters at r = 16384: 32767 still quantises 1 to 1, since 4 * 32767 has high half
    // 1, which rounds up to 2 and halves to 1.
    const __m128i r2 = _mm_adds_epi16(r, r);
    const __m128i negative = _mm_cmplt_epi16(c, zero);
    const __m128i magnitudeIn = _mm_sub_epi16(_mm_xor_si128(c, negative), negative);
    // Read as unsigned from here on, so magnitudes up to 16383 fit; larger ones would lose their
    // top bits.
    const __m128i c4 = _mm_slli_epi16(magnitudeIn, 2);
    const __m128i high = _mm_mulhi_epu16(c4, r2);
    const __m128i low = _mm_mullo_epi16(c4, r2);
    const __m128i roundUp = _mm_andnot_si128(_mm_cmpeq_epi16(low, zero), one);
    const __m128i t = _mm_add_epi16(high, roundUp);
    const __m128i magnitude = _mm_srli_epi16(t, 1);
    // A negative input that quantises to 0 drops its sign, so zero has the single code 0.
    const __m128i sign = _mm_and_si128(_mm_andnot_si128(_mm_cmpeq_epi16(magnitude, zero), negative), one);
    const __m128i word = _mm_or_si128(_mm_slli_epi16(magnitude, 1), sign);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(words + k), word);
  }
}

}  // namespace

// Sets just these two entries and leaves the rest of the table as it was.
void CorDspInitForwardTransformSse2(CorDsp* dsp) {
  dsp->forwardDCT = ForwardDCTSse2;
  dsp->quantise = QuantiseSse2;
}
