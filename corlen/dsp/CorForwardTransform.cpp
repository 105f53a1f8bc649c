#include "corlen/dsp/CorForwardTransform.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr int16_t kT1 = 13036;
constexpr int16_t kT2 = 27146;
constexpr int16_t kT3 = -21746;
constexpr int16_t kC4 = 23170;

// Multiplier index of each row of the second pass.
constexpr int32_t kRowMultiplier[8] = {4, 1, 2, 3, 4, 3, 2, 1};
// Rounding term of coefficient u = 0 of each row (2^17 everywhere else).
constexpr int32_t kRowRoundingDc[8] = {131072, 330955, 216699, 28439, 131072, 79581, 216699, 149153};

// Row weights K[v][u][x], indexed by the row v (through its multiplier).
struct RowWeights {
  alignas(16) int16_t k[8][8][4];
  RowWeights() {
    const double pi = 3.14159265358979323846;
    for (int v = 0; v < 8; ++v) {
      const int m = kRowMultiplier[v];
      for (int u = 0; u < 8; ++u) {
        const double cu = u == 0 ? std::cos(pi / 4) : 1.0;
        for (int x = 0; x < 4; ++x) {
          k[v][u][x] = int16_t(
              std::lround(32768.0 * std::cos(m * pi / 16) * cu * std::cos(u * (2 * x + 1) * pi / 16)));
        }
      }
      if (m == 4) {
        const int16_t dc[4] = {16384, 16385, 16384, 16383};
        const int16_t four[4] = {16384, -16385, -16384, 16383};
        for (int x = 0; x < 4; ++x) {
          k[v][0][x] = dc[x];
          k[v][4][x] = four[x];
        }
      }
    }
  }
};

const RowWeights& Weights() {
  static const RowWeights weights;
  return weights;
}

inline int16_t Sat(int32_t x) { return int16_t(std::min(32767, std::max(-32768, x))); }
inline int16_t AddS(int16_t a, int16_t b) { return Sat(int32_t(a) + b); }
inline int16_t SubS(int16_t a, int16_t b) { return Sat(int32_t(a) - b); }
inline int16_t MulHi(int16_t a, int16_t b) { return int16_t((int32_t(a) * b) >> 16); }

// True (and the output written) for a block whose samples all equal the first.
bool FlatBlock(const int16_t* in, int16_t* out) {
  const int16_t a = in[0];
  for (int i = 1; i < 64; ++i)
    if (in[i] != a) return false;
  std::fill(out, out + 64, int16_t(0));
  out[0] = int16_t(4 * a);
  return true;
}

void ForwardDCTReference(const int16_t* in, int16_t* out) {
  if (FlatBlock(in, out)) return;
  int16_t z[64];
  for (int x = 0; x < 8; ++x) {
    const int16_t* R = in + x;
    const int16_t s07 = AddS(R[0], R[56]), d07 = SubS(R[0], R[56]);
    const int16_t s16 = AddS(R[8], R[48]), d16 = SubS(R[8], R[48]);
    const int16_t s25 = AddS(R[16], R[40]), d25 = SubS(R[16], R[40]);
    const int16_t s34 = AddS(R[24], R[32]), d34 = SubS(R[24], R[32]);
    const int16_t e = int16_t(uint16_t(d16) << 1), f = int16_t(uint16_t(d25) << 1);
    const int16_t m1 = MulHi(SubS(e, f), kC4), m2 = MulHi(AddS(e, f), kC4);
    const int16_t a0 = AddS(s07, s34), a1 = SubS(s07, s34);
    const int16_t b0 = AddS(s16, s25), b1 = SubS(s16, s25);
    const int16_t p = AddS(d07, m2), q = SubS(d07, m2);
    const int16_t r = AddS(d34, m1), t = SubS(d34, m1);
    z[0 + x] = AddS(a0, b0);
    z[32 + x] = SubS(a0, b0);
    z[16 + x] = AddS(MulHi(b1, kT2), a1);
    z[48 + x] = SubS(MulHi(a1, kT2), b1);
    z[8 + x] = AddS(MulHi(r, kT1), p);
    z[56 + x] = SubS(MulHi(p, kT1), r);
    z[24 + x] = SubS(q, AddS(MulHi(t, kT3), t));
    z[40 + x] = AddS(AddS(MulHi(q, kT3), q), t);
  }
  const RowWeights& w = Weights();
  for (int v = 0; v < 8; ++v) {
    const int16_t* Z = z + 8 * v;
    int16_t a[4], b[4];
    for (int x = 0; x < 4; ++x) {
      a[x] = AddS(Z[x], Z[7 - x]);
      b[x] = SubS(Z[x], Z[7 - x]);
    }
    for (int u = 0; u < 8; ++u) {
      const int16_t* g = (u & 1) ? b : a;
      // 32-bit wrap-around arithmetic, as the vector unit's.
      uint32_t acc = uint32_t(u == 0 ? kRowRoundingDc[v] : 131072);
      for (int x = 0; x < 4; ++x) acc += uint32_t(int32_t(g[x]) * w.k[v][u][x]);
      out[8 * v + u] = Sat(int32_t(acc) >> 18);
    }
  }
}

void QuantiseReference(const int16_t* coefficients, uint16_t* words, const int16_t* reciprocals) {
  for (int k = 0; k < 64; ++k) {
    const int32_t c = coefficients[k];
    const uint32_t r2 = uint32_t(std::min(2 * int32_t(reciprocals[k]), 32767));
    const uint32_t c4 = uint32_t(4 * (c < 0 ? -c : c)) & 0xFFFF;
    const uint32_t product = c4 * r2;
    const uint32_t t = (product >> 16) + ((product & 0xFFFF) != 0);
    const uint32_t magnitude = t >> 1;
    words[k] = uint16_t(2 * magnitude + (c < 0 && magnitude > 0 ? 1 : 0));
  }
}

#if defined(__SSE2__)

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
  alignas(16) int16_t k[8][4][8];
  alignas(16) int32_t rounding[8][8];  // [u][v]
  LaneWeights() {
    const RowWeights& w = Weights();
    for (int u = 0; u < 8; ++u)
      for (int x = 0; x < 4; ++x)
        for (int v = 0; v < 8; ++v) k[u][x][v] = w.k[v][u][x];
    for (int u = 0; u < 8; ++u)
      for (int v = 0; v < 8; ++v) rounding[u][v] = u == 0 ? kRowRoundingDc[v] : 131072;
  }
};

const LaneWeights& VectorWeights() {
  static const LaneWeights weights;
  return weights;
}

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
  Z[3] = _mm_subs_epi16(q, _mm_adds_epi16(_mm_mulhi_epi16(t, T3), t));
  Z[5] = _mm_adds_epi16(_mm_adds_epi16(_mm_mulhi_epi16(q, T3), q), t);

  // Lane v of column vector x holds Z_v[x].
  Transpose8x8(Z);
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

void QuantiseSse2(const int16_t* coefficients, uint16_t* words, const int16_t* reciprocals) {
  const __m128i one = _mm_set1_epi16(1);
  const __m128i zero = _mm_setzero_si128();
  for (int k = 0; k < 64; k += 8) {
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(coefficients + k));
    const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(reciprocals + k));
    const __m128i r2 = _mm_adds_epi16(r, r);
    const __m128i negative = _mm_cmplt_epi16(c, zero);
    const __m128i magnitudeIn = _mm_sub_epi16(_mm_xor_si128(c, negative), negative);
    const __m128i c4 = _mm_slli_epi16(magnitudeIn, 2);
    const __m128i high = _mm_mulhi_epu16(c4, r2);
    const __m128i low = _mm_mullo_epi16(c4, r2);
    const __m128i roundUp = _mm_andnot_si128(_mm_cmpeq_epi16(low, zero), one);
    const __m128i t = _mm_add_epi16(high, roundUp);
    const __m128i magnitude = _mm_srli_epi16(t, 1);
    const __m128i sign = _mm_and_si128(_mm_andnot_si128(_mm_cmpeq_epi16(magnitude, zero), negative), one);
    const __m128i word = _mm_or_si128(_mm_slli_epi16(magnitude, 1), sign);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(words + k), word);
  }
}

#endif

}  // namespace

CorForwardDCTFunction CorSelectForwardDCT(CorKernelImpl impl) {
#if defined(__SSE2__)
  if (impl == CorKernelImpl::Vector) return ForwardDCTSse2;
#endif
  return ForwardDCTReference;
}

CorQuantiseFunction CorSelectQuantise(CorKernelImpl impl) {
#if defined(__SSE2__)
  if (impl == CorKernelImpl::Vector) return QuantiseSse2;
#endif
  return QuantiseReference;
}
