// SSE2 members of the kernel table: the inverse transforms on four 32-bit lanes,
// the residual adds on eight 16-bit lanes, and the two together.
#include <emmintrin.h>

#include "avci_decoder/core/AvciSliceDecoder.h"
#include "avci_decoder/core/internal/AvciDspMembers.h"

namespace avci {

namespace {

inline void Butterfly4(__m128i d0, __m128i d1, __m128i d2, __m128i d3, __m128i* f) {
  const __m128i e0 = _mm_add_epi32(d0, d2), e1 = _mm_sub_epi32(d0, d2);
  const __m128i e2 = _mm_sub_epi32(_mm_srai_epi32(d1, 1), d3), e3 = _mm_add_epi32(d1, _mm_srai_epi32(d3, 1));
  f[0] = _mm_add_epi32(e0, e3);
  f[1] = _mm_add_epi32(e1, e2);
  f[2] = _mm_sub_epi32(e1, e2);
  f[3] = _mm_sub_epi32(e0, e3);
}

inline void Transpose4(__m128i& a, __m128i& b, __m128i& c, __m128i& d) {
  const __m128i t0 = _mm_unpacklo_epi32(a, b), t1 = _mm_unpacklo_epi32(c, d);
  const __m128i t2 = _mm_unpackhi_epi32(a, b), t3 = _mm_unpackhi_epi32(c, d);
  a = _mm_unpacklo_epi64(t0, t1);
  b = _mm_unpackhi_epi64(t0, t1);
  c = _mm_unpacklo_epi64(t2, t3);
  d = _mm_unpackhi_epi64(t2, t3);
}

// The residual rows of a 4x4 block of transposed coefficients.
inline void Residual4x4(const int32_t* block, __m128i* rows) {
  const __m128i* p = reinterpret_cast<const __m128i*>(block);
  __m128i f[4], h[4];
  Butterfly4(_mm_loadu_si128(p), _mm_loadu_si128(p + 1), _mm_loadu_si128(p + 2), _mm_loadu_si128(p + 3), f);
  Transpose4(f[0], f[1], f[2], f[3]);
  // Every output of the vertical pass adds its first input once, unshifted:
  // the rounding constant added there reaches all of them.
  Butterfly4(_mm_add_epi32(f[0], _mm_set1_epi32(32)), f[1], f[2], f[3], h);
  for (int k = 0; k < 4; ++k) rows[k] = _mm_srai_epi32(h[k], 6);
}

void InverseTransform4x4Sse2(int32_t* block) {
  __m128i rows[4];
  Residual4x4(block, rows);
  __m128i* p = reinterpret_cast<__m128i*>(block);
  for (int k = 0; k < 4; ++k) _mm_storeu_si128(p + k, rows[k]);
}

// The 8-point butterfly, its even half first: d0, d4, d2 and d6 are done with
// (four sums live) before the odd half takes d1, d3, d5 and d7, so that the
// pass holds about twelve vectors at its widest.
inline void Butterfly8(const __m128i* d, __m128i* g) {
  const __m128i e0 = _mm_add_epi32(d[0], d[4]), e2 = _mm_sub_epi32(d[0], d[4]);
  const __m128i e4 = _mm_sub_epi32(_mm_srai_epi32(d[2], 1), d[6]);
  const __m128i e6 = _mm_add_epi32(d[2], _mm_srai_epi32(d[6], 1));
  const __m128i f0 = _mm_add_epi32(e0, e6), f6 = _mm_sub_epi32(e0, e6);
  const __m128i f2 = _mm_add_epi32(e2, e4), f4 = _mm_sub_epi32(e2, e4);
  const __m128i e1 = _mm_sub_epi32(_mm_sub_epi32(_mm_sub_epi32(d[5], d[3]), d[7]), _mm_srai_epi32(d[7], 1));
  const __m128i e3 = _mm_sub_epi32(_mm_sub_epi32(_mm_add_epi32(d[1], d[7]), d[3]), _mm_srai_epi32(d[3], 1));
  const __m128i e5 = _mm_add_epi32(_mm_add_epi32(_mm_sub_epi32(d[7], d[1]), d[5]), _mm_srai_epi32(d[5], 1));
  const __m128i e7 = _mm_add_epi32(_mm_add_epi32(_mm_add_epi32(d[3], d[5]), d[1]), _mm_srai_epi32(d[1], 1));
  const __m128i f1 = _mm_add_epi32(e1, _mm_srai_epi32(e7, 2)), f7 = _mm_sub_epi32(e7, _mm_srai_epi32(e1, 2));
  const __m128i f3 = _mm_add_epi32(e3, _mm_srai_epi32(e5, 2)), f5 = _mm_sub_epi32(_mm_srai_epi32(e3, 2), e5);
  g[0] = _mm_add_epi32(f0, f7);
  g[7] = _mm_sub_epi32(f0, f7);
  g[1] = _mm_add_epi32(f2, f5);
  g[6] = _mm_sub_epi32(f2, f5);
  g[2] = _mm_add_epi32(f4, f3);
  g[5] = _mm_sub_epi32(f4, f3);
  g[3] = _mm_add_epi32(f6, f1);
  g[4] = _mm_sub_epi32(f6, f1);
}

// The horizontal pass of four rows, from the block's columns (lanes the rows)
// to row vectors: rows[k] columns 0-3 and rows[4 + k] columns 4-7 of row k.
inline void Horizontal8(const __m128i* p, __m128i* rows) {
  __m128i d[8];
  for (int x = 0; x < 8; ++x) d[x] = _mm_loadu_si128(p + 2 * x);
  Butterfly8(d, rows);
  Transpose4(rows[0], rows[1], rows[2], rows[3]);
  Transpose4(rows[4], rows[5], rows[6], rows[7]);
}

// The vertical pass of one 4-column half (rows 0-7), rounded and shifted;
// Packed: saturated to 16 bits two rows a vector (out[j] rows 2j and 2j + 1).
template <bool Packed>
inline void Vertical8(__m128i* rows, __m128i* out) {
  // The rounding constant enters through the first input, as for 4x4.
  rows[0] = _mm_add_epi32(rows[0], _mm_set1_epi32(32));
  __m128i g[8];
  Butterfly8(rows, g);
  for (int k = 0; k < 8; ++k) g[k] = _mm_srai_epi32(g[k], 6);
  if constexpr (Packed) {
    for (int j = 0; j < 4; ++j) out[j] = _mm_packs_epi32(g[2 * j], g[2 * j + 1]);
  } else {
    for (int k = 0; k < 8; ++k) out[k] = g[k];
  }
}

// HiZero: rows 4-7 of the coefficients are all 0 (common where the picture is
// smooth vertically), so are their horizontal pass and rows 4-7 of the
// vertical pass's input, and the passes are built without them.
// Otherwise rows 4-7 go first, while the test's loads of them are still in
// registers, and the right half's rows (columns 4-7) wait in a stack array
// while the left half goes through the vertical pass: the sixteen vectors of
// the first pass do not fit the registers, and the spills the compiler made
// of them cost more than these eight stores and loads.
template <bool HiZero, bool Packed>
inline void Residual8x8Of(const __m128i* p, __m128i* left, __m128i* right) {
  __m128i rows[8], h[8];
  if constexpr (HiZero) {
    // Eight vectors of output: they fit the registers as they are.
    Horizontal8(p, h);
    for (int k = 0; k < 4; ++k) rows[k] = h[k];
    for (int k = 4; k < 8; ++k) rows[k] = _mm_setzero_si128();
    Vertical8<Packed>(rows, left);
    for (int k = 0; k < 4; ++k) rows[k] = h[4 + k];
    for (int k = 4; k < 8; ++k) rows[k] = _mm_setzero_si128();
    Vertical8<Packed>(rows, right);
  } else {
    alignas(16) int32_t staged[32];
    __m128i* stage = reinterpret_cast<__m128i*>(staged);
    Horizontal8(p + 1, h);
    for (int k = 0; k < 4; ++k) {
      rows[4 + k] = h[k];
      _mm_store_si128(stage + 4 + k, h[4 + k]);
    }
    Horizontal8(p, h);
    for (int k = 0; k < 4; ++k) {
      rows[k] = h[k];
      _mm_store_si128(stage + k, h[4 + k]);
    }
    Vertical8<Packed>(rows, left);
    for (int k = 0; k < 8; ++k) rows[k] = _mm_load_si128(stage + k);
    Vertical8<Packed>(rows, right);
  }
}

// The residual of an 8x8 block of transposed coefficients: columns 0-3 and
// 4-7 of rows 0-7, rounded and shifted (Packed: as Vertical8 packs them).
template <bool Packed>
inline void Residual8x8(const int32_t* block, __m128i* left, __m128i* right) {
  const __m128i* p = reinterpret_cast<const __m128i*>(block);
  __m128i any = _mm_loadu_si128(p + 1);
  for (int x = 1; x < 8; ++x) any = _mm_or_si128(any, _mm_loadu_si128(p + 2 * x + 1));
  if (_mm_movemask_epi8(_mm_cmpeq_epi32(any, _mm_setzero_si128())) == 0xFFFF) {
    Residual8x8Of<true, Packed>(p, left, right);
  } else {
    Residual8x8Of<false, Packed>(p, left, right);
  }
}

void InverseTransform8x8Sse2(int32_t* block) {
  __m128i left[8], right[8];
  Residual8x8<false>(block, left, right);
  __m128i* p = reinterpret_cast<__m128i*>(block);
  for (int k = 0; k < 8; ++k) {
    _mm_storeu_si128(p + 2 * k, left[k]);
    _mm_storeu_si128(p + 2 * k + 1, right[k]);
  }
}

// Each pair (a, b) of a row to (a + b, a - b).
inline __m128i PairButterfly(__m128i v) {
  const __m128i oddNegative = _mm_set_epi32(-1, 0, -1, 0);
  const __m128i a = _mm_shuffle_epi32(v, 0xA0), b = _mm_shuffle_epi32(v, 0xF5);
  return _mm_add_epi32(a, _mm_sub_epi32(_mm_xor_si128(b, oddNegative), oddNegative));
}

// f = A c B with the 2x4 array's rows as pairs: B (the pair butterfly) first,
// which the integer sums of A commute with, then A as sums of whole rows:
// rows 0 and 1 come out of (c0 + c2, c0 - c2) + (c1 + c3, c1 - c3), rows 3
// and 2 of their difference.
inline void ChromaDcTransform2x4(__m128i c01, __m128i c23, __m128i* f01, __m128i* f23) {
  const __m128i r01 = PairButterfly(c01), r23 = PairButterfly(c23);
  const __m128i s = _mm_add_epi32(r01, r23), d = _mm_sub_epi32(r01, r23);
  const __m128i lo = _mm_unpacklo_epi64(s, d), hi = _mm_unpackhi_epi64(s, d);
  *f01 = _mm_add_epi32(lo, hi);
  *f23 = _mm_shuffle_epi32(_mm_sub_epi32(lo, hi), 0x4E);
}

void InverseChromaDcTransform2x4Sse2(int32_t* dc) {
  __m128i* p = reinterpret_cast<__m128i*>(dc);
  __m128i f01, f23;
  ChromaDcTransform2x4(_mm_loadu_si128(p), _mm_loadu_si128(p + 1), &f01, &f23);
  _mm_storeu_si128(p, f01);
  _mm_storeu_si128(p + 1, f23);
}

// The placement of kChromaDc422Scan by shuffles of the levels l0-l3 (a) and
// l4-l7 (b): rows 0-1 of the array are l0, l2, l1, l5 and rows 2-3 l3, l6,
// l4, l7. Eight scalar stores read back as two vectors would make both
// loads wait for the stores to reach the cache.
inline void PlaceChromaDc422Sse2(const int32_t* levels, __m128i* c01, __m128i* c23) {
  const __m128 a = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(levels)));
  const __m128 b = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(levels + 4)));
  const __m128 w = _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 1, 3, 2));  // l2, l3, l5, l6
  *c01 = _mm_shuffle_epi32(_mm_castps_si128(_mm_shuffle_ps(a, w, _MM_SHUFFLE(2, 0, 1, 0))),
                           _MM_SHUFFLE(3, 1, 2, 0));
  *c23 = _mm_castps_si128(_mm_shuffle_ps(w, b, _MM_SHUFFLE(3, 0, 3, 1)));
}

// Whether the scaling of components a and b is exact in 32-bit lanes for
// values of 16 bits: scales of 15 bits (so that pmaddwd multiplies), the
// products with the rounding below 2^31. Each bound a power of two, so that
// the OR of both values (taken unsigned: a negative one fails) tests both.
inline bool ScalesIn32Bits(const ChromaDcScale& a, const ChromaDcScale& b) {
  return (uint64_t(a.scale) | uint64_t(b.scale)) < (1u << 15) &&
         (uint64_t(a.round) | uint64_t(b.round)) < (1u << 30) && (uint32_t(a.down) | uint32_t(b.down)) < 32;
}

// One component's 2x4 values: exact in 32-bit lanes when every transformed
// value fits 16 bits and ScalesIn32Bits; otherwise the 64-bit scaling of the
// reference member.
[[gnu::always_inline]] inline void ScaleChromaDc2x4Sse2(const int32_t* levels, int32_t* out,
                                                        const ChromaDcScale& s) {
  __m128i c01, c23, a, b;
  PlaceChromaDc422Sse2(levels, &c01, &c23);
  ChromaDcTransform2x4(c01, c23, &a, &b);
  if (ScalesIn32Bits(s, s)) {
    // v + 2^15 in [0, 2^16) for every lane: v is a 16-bit value.
    const __m128i bias = _mm_set1_epi32(0x8000);
    const __m128i high = _mm_srli_epi32(_mm_or_si128(_mm_add_epi32(a, bias), _mm_add_epi32(b, bias)), 16);
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(high, _mm_setzero_si128())) == 0xFFFF) {
      // Each lane's words (v, sign of v) times (scale, 0): v x scale.
      const __m128i factor = _mm_set1_epi32(int32_t(s.scale)), add = _mm_set1_epi32(int32_t(s.round));
      const __m128i shift = _mm_cvtsi32_si128(s.down);
      const __m128i upper = _mm_set1_epi32(kCoefficientLimit), lower = _mm_set1_epi32(-kCoefficientLimit);
      auto scaled = [&](__m128i v) {
        const __m128i x = _mm_sra_epi32(_mm_add_epi32(_mm_madd_epi16(v, factor), add), shift);
        const __m128i over = _mm_cmpgt_epi32(x, upper), under = _mm_cmpgt_epi32(lower, x);
        const __m128i y = _mm_or_si128(_mm_andnot_si128(over, x), _mm_and_si128(over, upper));
        return _mm_or_si128(_mm_andnot_si128(under, y), _mm_and_si128(under, lower));
      };
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), scaled(a));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4), scaled(b));
      return;
    }
  }
  alignas(16) int32_t dc[8];
  _mm_store_si128(reinterpret_cast<__m128i*>(dc), a);
  _mm_store_si128(reinterpret_cast<__m128i*>(dc + 4), b);
  for (int k = 0; k < 8; ++k) out[k] = ScaleChromaDcValue(dc[k], s.scale, s.round, s.down);
}

void ScaleChromaDc2x4PairSse2(const int32_t* levels, int32_t* out, const ChromaDcScale* scales) {
  ScaleChromaDc2x4Sse2(levels, out, scales[0]);
  ScaleChromaDc2x4Sse2(levels + 8, out + 8, scales[1]);
}

// Clip1(pred + residual) of eight samples, the residual saturated to 16 bits.
inline __m128i AddClip(__m128i pred, __m128i residual, __m128i maxValue) {
  const __m128i sum = _mm_adds_epi16(pred, residual);
  return _mm_min_epi16(_mm_max_epi16(sum, _mm_setzero_si128()), maxValue);
}

// The same with the residual as two vectors of 32-bit values.
inline __m128i AddClip8(__m128i pred, __m128i r0, __m128i r1, __m128i maxValue) {
  return AddClip(pred, _mm_packs_epi32(r0, r1), maxValue);
}

void AddResidual4x4Sse2(uint16_t* samples, ptrdiff_t stride, const int32_t* residual, int bitDepth) {
  const __m128i maxValue = _mm_set1_epi16(int16_t((1 << bitDepth) - 1));
  for (int y = 0; y < 4; y += 2) {
    const __m128i pred =
        _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(samples + y * stride)),
                           _mm_loadl_epi64(reinterpret_cast<const __m128i*>(samples + (y + 1) * stride)));
    const __m128i v =
        AddClip8(pred, _mm_loadu_si128(reinterpret_cast<const __m128i*>(residual + 4 * y)),
                 _mm_loadu_si128(reinterpret_cast<const __m128i*>(residual + 4 * y + 4)), maxValue);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(samples + y * stride), v);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(samples + (y + 1) * stride), _mm_unpackhi_epi64(v, v));
  }
}

void AddResidual8x8Sse2(uint16_t* samples, ptrdiff_t stride, const int32_t* residual, int bitDepth) {
  const __m128i maxValue = _mm_set1_epi16(int16_t((1 << bitDepth) - 1));
  for (int y = 0; y < 8; ++y) {
    __m128i* row = reinterpret_cast<__m128i*>(samples + y * stride);
    const __m128i v =
        AddClip8(_mm_loadu_si128(row), _mm_loadu_si128(reinterpret_cast<const __m128i*>(residual + 8 * y)),
                 _mm_loadu_si128(reinterpret_cast<const __m128i*>(residual + 8 * y + 4)), maxValue);
    _mm_storeu_si128(row, v);
  }
}

// The residual stays in registers from the transform to the add.
void InverseTransformAdd4x4Sse2(uint16_t* samples, ptrdiff_t stride, const int32_t* coefficients,
                                int bitDepth) {
  const __m128i maxValue = _mm_set1_epi16(int16_t((1 << bitDepth) - 1));
  __m128i rows[4];
  Residual4x4(coefficients, rows);
  for (int y = 0; y < 4; y += 2) {
    const __m128i pred =
        _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(samples + y * stride)),
                           _mm_loadl_epi64(reinterpret_cast<const __m128i*>(samples + (y + 1) * stride)));
    const __m128i v = AddClip8(pred, rows[y], rows[y + 1], maxValue);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(samples + y * stride), v);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(samples + (y + 1) * stride), _mm_unpackhi_epi64(v, v));
  }
}

void InverseTransformAdd8x8Sse2(uint16_t* samples, ptrdiff_t stride, const int32_t* coefficients,
                                int bitDepth) {
  const __m128i maxValue = _mm_set1_epi16(int16_t((1 << bitDepth) - 1));
  __m128i left[4], right[4];
  Residual8x8<true>(coefficients, left, right);
  // Row 2j is the low halves of left[j] and right[j], row 2j + 1 the high
  // ones: the same saturated residual as packing a row's two halves.
  for (int y = 0; y < 8; ++y) {
    __m128i* row = reinterpret_cast<__m128i*>(samples + y * stride);
    const __m128i res = (y & 1) ? _mm_unpackhi_epi64(left[y / 2], right[y / 2])
                                : _mm_unpacklo_epi64(left[y / 2], right[y / 2]);
    _mm_storeu_si128(row, AddClip(_mm_loadu_si128(row), res, maxValue));
  }
}

// One row: four Cb and four Cr residuals at a time, interleaved into pairs.
void AddResidualChromaSse2(uint16_t* samples, const int32_t* cb, const int32_t* cr, int rows, int bitDepth) {
  const __m128i maxValue = _mm_set1_epi16(int16_t((1 << bitDepth) - 1));
  for (int y = 0; y < rows; ++y) {
    const int at = 32 * (y / 4) + 4 * (y % 4);
    __m128i* row = reinterpret_cast<__m128i*>(samples + 16 * y);
    for (int half = 0; half < 2; ++half) {
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cb + at + 16 * half));
      const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cr + at + 16 * half));
      _mm_storeu_si128(row + half, AddClip8(_mm_loadu_si128(row + half), _mm_unpacklo_epi32(b, r),
                                            _mm_unpackhi_epi32(b, r), maxValue));
    }
  }
}

// The entries of a block kept by a component without (row 0) and with (row
// 1) AC coefficients: the first vector's then the others'.
alignas(16) constexpr int32_t kChromaAcMasks[2][8] = {{0, 0, 0, 0, 0, 0, 0, 0},
                                                      {0, -1, -1, -1, -1, -1, -1, -1}};

// The horizontal passes of both blocks, then their columns interleaved by the
// transposes: after the transpose of (Cb column 0, Cr column 0, Cb column 1,
// Cr column 1) vector y is row y's pairs 0 and 1, the lanes the vertical pass
// then works on, so that each output row is one pack of two vectors.
// The DC value goes in by lane 0 of the first vector, the entries of a
// component without AC coefficients are masked to 0: no store into the block
// that the loads would wait for, no branch on the AC bits.
[[gnu::always_inline]] inline void TransformAddChromaBlock(uint16_t* samples, const int32_t* cb,
                                                           const int32_t* cr, int32_t dcCb, int32_t dcCr,
                                                           unsigned acCb, unsigned acCr, __m128i round,
                                                           __m128i maxValue) {
  auto horizontal = [&](const int32_t* block, int32_t dc, unsigned hasAc, __m128i* f) {
    const __m128i* p = reinterpret_cast<const __m128i*>(block);
    const __m128i* mask = reinterpret_cast<const __m128i*>(kChromaAcMasks[hasAc]);
    const __m128i keepFirst = _mm_load_si128(mask), keep = _mm_load_si128(mask + 1);
    const __m128i first = _mm_or_si128(_mm_and_si128(_mm_loadu_si128(p), keepFirst), _mm_cvtsi32_si128(dc));
    Butterfly4(first, _mm_and_si128(_mm_loadu_si128(p + 1), keep),
               _mm_and_si128(_mm_loadu_si128(p + 2), keep), _mm_and_si128(_mm_loadu_si128(p + 3), keep), f);
  };
  __m128i b[4], r[4];
  horizontal(cb, dcCb, acCb, b);
  horizontal(cr, dcCr, acCr, r);
  Transpose4(b[0], r[0], b[1], r[1]);
  Transpose4(b[2], r[2], b[3], r[3]);
  // Pairs 0-1 of rows 0-3 are b[0], r[0], b[1], r[1]; pairs 2-3 b[2], r[2],
  // b[3], r[3]. The rounding constant enters through row 0, as for 4x4.
  __m128i lo[4], hi[4];
  Butterfly4(_mm_add_epi32(b[0], round), r[0], b[1], r[1], lo);
  Butterfly4(_mm_add_epi32(b[2], round), r[2], b[3], r[3], hi);
  for (int y = 0; y < 4; ++y) {
    __m128i* row = reinterpret_cast<__m128i*>(samples + 16 * y);
    _mm_storeu_si128(
        row, AddClip8(_mm_loadu_si128(row), _mm_srai_epi32(lo[y], 6), _mm_srai_epi32(hi[y], 6), maxValue));
  }
}

// A Cb and Cr block without AC coefficients: each residual is its DC value
// alone, (dc + 32) >> 6 saturated to 16 bits, as the transform gives it.
[[gnu::always_inline]] inline void AddChromaDcPair(uint16_t* samples, int32_t dcCb, int32_t dcCr,
                                                   __m128i round, __m128i maxValue) {
  const __m128i v = _mm_unpacklo_epi32(_mm_cvtsi32_si128(dcCb), _mm_cvtsi32_si128(dcCr));
  const __m128i res = _mm_srai_epi32(_mm_add_epi32(v, round), 6);
  const __m128i pairs = _mm_shuffle_epi32(_mm_packs_epi32(res, res), 0x00);
  for (int y = 0; y < 4; ++y) {
    __m128i* row = reinterpret_cast<__m128i*>(samples + 16 * y);
    _mm_storeu_si128(row, AddClip(_mm_loadu_si128(row), pairs, maxValue));
  }
}

// The macroblock's blocks in one call, unrolled: the constants once, each
// block's place and AC bits at fixed offsets and shifts. A block pair of
// which neither has AC coefficients (most of them where the chroma is
// coarsely quantised) adds its DC values without the transform.
template <int Blocks>
void TransformAddChromaBlocks(uint16_t* samples, const int32_t* cb, const int32_t* cr, const int32_t* dc,
                              unsigned acCb, unsigned acCr, int bitDepth) {
  const __m128i maxValue = _mm_set1_epi16(int16_t((1 << bitDepth) - 1));
  const __m128i round = _mm_set1_epi32(32);
  const unsigned ac = acCb | acCr;
#pragma GCC unroll 8
  for (int k = 0; k < Blocks; ++k) {
    uint16_t* at = samples + 64 * (k >> 1) + 8 * (k & 1);
    if ((ac >> k) & 1) {
      TransformAddChromaBlock(at, cb + 16 * k, cr + 16 * k, dc[k], dc[8 + k], (acCb >> k) & 1,
                              (acCr >> k) & 1, round, maxValue);
    } else {
      AddChromaDcPair(at, dc[k], dc[8 + k], round, maxValue);
    }
  }
}

void InverseTransformAddChromaSse2(uint16_t* samples, const int32_t* cb, const int32_t* cr, const int32_t* dc,
                                   unsigned acCb, unsigned acCr, int rows, int bitDepth) {
  if (rows == 16) {
    TransformAddChromaBlocks<8>(samples, cb, cr, dc, acCb, acCr, bitDepth);
  } else {
    TransformAddChromaBlocks<4>(samples, cb, cr, dc, acCb, acCr, bitDepth);
  }
}

// Four blocks' Cb and Cr residuals a step (two block rows), each block's pair
// spread over its four pairs of a row.
void AddResidualChromaDcSse2(uint16_t* samples, const int32_t* dc, int rows, int bitDepth) {
  const __m128i maxValue = _mm_set1_epi16(int16_t((1 << bitDepth) - 1));
  const __m128i round = _mm_set1_epi32(32);
  for (int first = 0; first < rows / 2; first += 4) {
    auto residual = [&](const int32_t* p) {
      return _mm_srai_epi32(_mm_add_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), round), 6);
    };
    const __m128i cb = residual(dc + first), cr = residual(dc + 8 + first);
    const __m128i pairs = _mm_packs_epi32(_mm_unpacklo_epi32(cb, cr), _mm_unpackhi_epi32(cb, cr));
    const __m128i block[4] = {_mm_shuffle_epi32(pairs, 0x00), _mm_shuffle_epi32(pairs, 0x55),
                              _mm_shuffle_epi32(pairs, 0xAA), _mm_shuffle_epi32(pairs, 0xFF)};
    for (int y = 0; y < 8; ++y) {
      __m128i* row = reinterpret_cast<__m128i*>(samples + 16 * (2 * first + y));
      const int b = 2 * (y >> 2);
      for (int half = 0; half < 2; ++half) {
        _mm_storeu_si128(row + half, AddClip(_mm_loadu_si128(row + half), block[b + half], maxValue));
      }
    }
  }
}

}  // namespace

// The Avx2 file builds this one again under its own fill function.
#ifndef AVCI_TRANSFORM_INIT
#define AVCI_TRANSFORM_INIT AvciDspInitTransformSse2
#endif
void AVCI_TRANSFORM_INIT(AvciDsp* dsp) {
  dsp->inverseTransform4x4 = InverseTransform4x4Sse2;
  dsp->inverseTransform8x8 = InverseTransform8x8Sse2;
  dsp->inverseChromaDcTransform2x4 = InverseChromaDcTransform2x4Sse2;
  dsp->scaleChromaDc2x4Pair = ScaleChromaDc2x4PairSse2;
  dsp->inverseTransformAdd4x4 = InverseTransformAdd4x4Sse2;
  dsp->inverseTransformAdd8x8 = InverseTransformAdd8x8Sse2;
  dsp->addResidual4x4 = AddResidual4x4Sse2;
  dsp->addResidual8x8 = AddResidual8x8Sse2;
  dsp->addResidualChroma = AddResidualChromaSse2;
  dsp->addResidualChromaDc = AddResidualChromaDcSse2;
  dsp->inverseTransformAddChroma = InverseTransformAddChromaSse2;
}

}  // namespace avci
