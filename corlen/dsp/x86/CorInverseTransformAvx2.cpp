// AVX2 member of the inverse transform family: two 8x8 blocks at once, the
// first in the low 128-bit lane of every register and the second in the high
// one. Every instruction works within its lane, so each lane runs the SSE2
// member's steps exactly and the output equals it (and the plain C++ member)
// byte for byte. The rows are unrolled with their weights in both lanes as
// memory operands, and rows of zero coefficients at the end of both blocks
// are not transformed: their results are constants. The clearing member
// stores zeros over the rows it transforms (the others are 0 already).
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

// The row set's pair weights and rounding constant of every coefficient row,
// in both lanes, so that each is one aligned load (or a memory operand).
struct RowConstants {
  alignas(32) int16_t e02[16];
  alignas(32) int16_t e46[16];
  alignas(32) int16_t o13[16];
  alignas(32) int16_t o57[16];
  alignas(32) int32_t R[8];
};

consteval RowConstants MakeRowConstants(CorRowSetEntry set) {
  const CorRow8Weights& w = kCorRow8Weights[set.m];
  RowConstants c{};
  for (int i = 0; i < 16; ++i) {
    c.e02[i] = w.e02[i % 8];
    c.e46[i] = w.e46[i % 8];
    c.o13[i] = w.o13[i % 8];
    c.o57[i] = w.o57[i % 8];
  }
  for (int i = 0; i < 8; ++i) c.R[i] = set.R;
  return c;
}

inline __m256i Load(const void* p) { return _mm256_load_si256(static_cast<const __m256i*>(p)); }

inline __m256i Row8(__m256i x, const RowConstants& w) {
  // [x0 x2 x1 x3 x4 x6 x5 x7] per lane: one input pair per 32-bit lane.
  const __m256i t =
      _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(x, _MM_SHUFFLE(3, 1, 2, 0)), _MM_SHUFFLE(3, 1, 2, 0));
  const __m256i e02 = _mm256_shuffle_epi32(t, 0x00), o13 = _mm256_shuffle_epi32(t, 0x55);
  const __m256i e46 = _mm256_shuffle_epi32(t, 0xAA), o57 = _mm256_shuffle_epi32(t, 0xFF);
  const __m256i a = _mm256_add_epi32(
      _mm256_add_epi32(_mm256_madd_epi16(e02, Load(w.e02)), _mm256_madd_epi16(e46, Load(w.e46))), Load(w.R));
  const __m256i b =
      _mm256_add_epi32(_mm256_madd_epi16(o13, Load(w.o13)), _mm256_madd_epi16(o57, Load(w.o57)));
  const __m256i lo = _mm256_srai_epi32(_mm256_add_epi32(a, b), 14);  // y0 y1 y2 y3
  const __m256i hi = _mm256_srai_epi32(_mm256_sub_epi32(a, b), 14);  // y7 y6 y5 y4
  return _mm256_shufflehi_epi16(_mm256_packs_epi32(lo, hi), _MM_SHUFFLE(0, 1, 2, 3));
}

// The column constants and the rounding offsets' parity pattern (1 in the
// odd columns), each in all sixteen lanes.
enum Column { kT1, kT2, kT3, kC4, kOddColumns, kColumnConstants };
struct ColumnConstants {
  alignas(32) int16_t v[kColumnConstants][16];
};

consteval ColumnConstants MakeColumnConstants() {
  ColumnConstants c{};
  for (int i = 0; i < 16; ++i) {
    c.v[kT1][i] = kCorColT1;
    c.v[kT2][i] = kCorColT2;
    c.v[kT3][i] = kCorColT3;
    c.v[kC4][i] = kCorColC4;
    c.v[kOddColumns][i] = int16_t(i & 1);
  }
  return c;
}

struct Constants {
  RowConstants rows[8];
  ColumnConstants columns;
};

constexpr Constants kConstants = {
    {MakeRowConstants(kCorRowSetA[0]), MakeRowConstants(kCorRowSetA[1]), MakeRowConstants(kCorRowSetA[2]),
     MakeRowConstants(kCorRowSetA[3]), MakeRowConstants(kCorRowSetA[4]), MakeRowConstants(kCorRowSetA[5]),
     MakeRowConstants(kCorRowSetA[6]), MakeRowConstants(kCorRowSetA[7])},
    MakeColumnConstants()};

// 8-point column transforms. Upper: rows 4 to 7 of the row results are 0, so
// every step that adds, subtracts or multiplies one of them is left out (a
// saturating add of 0 gives its other operand, a multiply-high of 0 gives 0).
template <bool Upper>
inline void Col8(const __m256i* r, __m256i* z, const ColumnConstants& k) {
  const __m256i T1 = Load(k.v[kT1]), T2 = Load(k.v[kT2]);
  const __m256i T3 = Load(k.v[kT3]), C4 = Load(k.v[kC4]);
  __m256i tp35, tm35, tp17, tm17, tp26, tm26, tp04, tm04;
  if constexpr (Upper) {
    tp35 = r[3];
    tm35 = _mm256_subs_epi16(_mm256_setzero_si256(), _mm256_adds_epi16(_mm256_mulhi_epi16(r[3], T3), r[3]));
    tp17 = r[1];
    tm17 = _mm256_mulhi_epi16(r[1], T1);
    tp26 = r[2];
    tm26 = _mm256_mulhi_epi16(r[2], T2);
    tp04 = tm04 = r[0];
  } else {
    tp35 = _mm256_adds_epi16(_mm256_adds_epi16(_mm256_mulhi_epi16(r[5], T3), r[5]), r[3]);
    tm35 = _mm256_subs_epi16(r[5], _mm256_adds_epi16(_mm256_mulhi_epi16(r[3], T3), r[3]));
    tp17 = _mm256_adds_epi16(_mm256_mulhi_epi16(r[7], T1), r[1]);
    tm17 = _mm256_subs_epi16(_mm256_mulhi_epi16(r[1], T1), r[7]);
    tp26 = _mm256_adds_epi16(_mm256_mulhi_epi16(r[6], T2), r[2]);
    tm26 = _mm256_subs_epi16(_mm256_mulhi_epi16(r[2], T2), r[6]);
    tp04 = _mm256_adds_epi16(r[0], r[4]);
    tm04 = _mm256_subs_epi16(r[0], r[4]);
  }
  const __m256i d1 = _mm256_subs_epi16(tp17, tp35), d2 = _mm256_subs_epi16(tm17, tm35);
  const __m256i u = _mm256_adds_epi16(d1, d2), w = _mm256_subs_epi16(d1, d2);
  const __m256i b0 = _mm256_adds_epi16(tp17, tp35);
  const __m256i b1 = _mm256_adds_epi16(_mm256_mulhi_epi16(u, C4), u);
  const __m256i b2 = _mm256_adds_epi16(_mm256_mulhi_epi16(w, C4), w);
  const __m256i b3 = _mm256_adds_epi16(tm17, tm35);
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

// The row transform of dequantised coefficient row r with its row set's
// weights and rounding constant; for a row of zero coefficients (r at or past
// n) the rounding constant shifted, 0 or 1 in every column.
template <int r, int n>
inline __m256i RowOf(const __m256i* x, const Constants& k) {
  if constexpr (r < n) {
    return Row8(x[r], k.rows[r]);
  } else {
    static_assert(kCorRowSetA[r].R >> 14 <= 1, "a zero row transforms to 0 or 1");
    return _mm256_set1_epi16(int16_t(kCorRowSetA[r].R >> 14));
  }
}

// Two 8 x 8 blocks whose coefficient rows from n on are all 0 (n 1, 4 or 8):
// the row transforms of those rows are constants, and from row 3 on 0, which
// the column transforms leave out (Col8<true>) when n is 4 or less. Inlined
// into each member, so that the coefficient rows stay in registers.
template <int n>
inline __attribute__((always_inline)) void PairRows(const __m256i* coefficients, const uint16_t* factors,
                                                    int16_t* samples, int32_t B, const Constants& k) {
  __m256i x[8], rows[8];
#pragma GCC unroll 8
  for (int r = 0; r < n; ++r) {
    x[r] = _mm256_srai_epi16(_mm256_mullo_epi16(coefficients[r], Both(factors + 8 * r)), 1);
  }
  rows[0] = RowOf<0, n>(x, k);
  rows[1] = RowOf<1, n>(x, k);
  rows[2] = RowOf<2, n>(x, k);
  rows[3] = RowOf<3, n>(x, k);
  if constexpr (n > 4) {
    rows[4] = RowOf<4, n>(x, k);
    rows[5] = RowOf<5, n>(x, k);
    rows[6] = RowOf<6, n>(x, k);
    rows[7] = RowOf<7, n>(x, k);
  }
  __m256i z[8];
  Col8<(n <= 4)>(rows, z, k.columns);
  const int s = 14 - CorClampPrecision(B);
  const __m256i o = _mm256_set1_epi16(int16_t(1 << (s - 1)));
  const __m256i even = _mm256_sub_epi16(o, Load(k.columns.v[kOddColumns]));
  const __m256i odd =
      _mm256_add_epi16(_mm256_sub_epi16(o, _mm256_set1_epi16(1)), Load(k.columns.v[kOddColumns]));
  const __m128i count = _mm_cvtsi32_si128(s);
#pragma GCC unroll 8
  for (int y = 0; y < 8; ++y) {
    const __m256i v = _mm256_sra_epi16(_mm256_adds_epi16(z[y], (y & 1) ? odd : even), count);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(samples + 8 * y), _mm256_castsi256_si128(v));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(samples + 64 + 8 * y), _mm256_extracti128_si256(v, 1));
  }
}

// Clears coefficient rows 0 to n - 1 of both blocks (n 1, 4 or 8).
template <int n>
inline void ClearRows(int16_t* coefficients) {
  if constexpr (n == 1) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(coefficients), _mm_setzero_si128());
    _mm_storeu_si128(reinterpret_cast<__m128i*>(coefficients + 64), _mm_setzero_si128());
  } else {
#pragma GCC unroll 8
    for (int i = 0; i < n / 2; ++i) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(coefficients + 16 * i), _mm256_setzero_si256());
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(coefficients + 64 + 16 * i), _mm256_setzero_si256());
    }
  }
}

// Two 8 x 8 blocks: dequantised rows, row transforms, column transforms, then
// the rounding that alternates with the parity of row plus column and the
// shift. Coefficient rows that are 0 in both blocks from row 4 or row 1 on
// (the high frequencies of smooth or coarsely quantised pictures) take the
// shorter paths, which give the same samples. With `clear`, the coefficient
// rows before those are cleared once loaded, so that all 128 are 0 after.
template <bool Clear>
inline __attribute__((always_inline)) void Pair88Of(const int16_t* coefficients, int16_t* samples, int32_t B,
                                                    const uint16_t* factors, int16_t* clear) {
  // The constants through a pointer the compiler cannot see into, so that they
  // are loaded as they are laid out instead of built up from immediates.
  const Constants* k = &kConstants;
  asm("" : "+r"(k));
  __m256i c[8];
#pragma GCC unroll 8
  for (int r = 0; r < 8; ++r) c[r] = LoadRowPair(coefficients, r);
  const __m256i upper = _mm256_or_si256(_mm256_or_si256(c[4], c[5]), _mm256_or_si256(c[6], c[7]));
  if (!_mm256_testz_si256(upper, upper)) {
    if constexpr (Clear) ClearRows<8>(clear);
    PairRows<8>(c, factors, samples, B, *k);
    return;
  }
  const __m256i middle = _mm256_or_si256(_mm256_or_si256(c[1], c[2]), c[3]);
  if (!_mm256_testz_si256(middle, middle)) {
    if constexpr (Clear) ClearRows<4>(clear);
    PairRows<4>(c, factors, samples, B, *k);
  } else {
    if constexpr (Clear) ClearRows<1>(clear);
    PairRows<1>(c, factors, samples, B, *k);
  }
}

void Pair88(const int16_t* coefficients, int16_t* samples, int32_t B, const uint16_t* factors) {
  Pair88Of<false>(coefficients, samples, B, factors, nullptr);
}

void Pair88Clear(int16_t* coefficients, int16_t* samples, int32_t B, const uint16_t* factors) {
  Pair88Of<true>(coefficients, samples, B, factors, coefficients);
}

}  // namespace

void CorDspInitInverseTransformAvx2(CorDsp* dsp) {
  dsp->inverseTransform88Pair = &Pair88;
  dsp->inverseTransform88PairClear = &Pair88Clear;
}
