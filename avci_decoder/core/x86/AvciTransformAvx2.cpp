// AVX2-tier members of the transforms and residual adds: the SSE2 members
// built again with VEX encoding (their three-operand forms need none of the
// register copies of the two-operand ones), and the 8x8 transforms on eight
// 32-bit lanes, a whole row or column of the block a vector.
#include <immintrin.h>

#include "avci_decoder/core/internal/AvciDspMembers.h"

namespace avci {

void AvciDspInitTransformSse2Vex(AvciDsp* dsp);

}  // namespace avci

#define AVCI_TRANSFORM_INIT AvciDspInitTransformSse2Vex
#include "avci_decoder/core/x86/AvciTransformSse2.cpp"

namespace avci {

namespace {

// The 8-point butterfly of 8.5.13 on eight lanes, its even half first.
inline void Butterfly8x8(const __m256i* d, __m256i* g) {
  const __m256i e0 = _mm256_add_epi32(d[0], d[4]), e2 = _mm256_sub_epi32(d[0], d[4]);
  const __m256i e4 = _mm256_sub_epi32(_mm256_srai_epi32(d[2], 1), d[6]);
  const __m256i e6 = _mm256_add_epi32(d[2], _mm256_srai_epi32(d[6], 1));
  const __m256i f0 = _mm256_add_epi32(e0, e6), f6 = _mm256_sub_epi32(e0, e6);
  const __m256i f2 = _mm256_add_epi32(e2, e4), f4 = _mm256_sub_epi32(e2, e4);
  const __m256i e1 =
      _mm256_sub_epi32(_mm256_sub_epi32(_mm256_sub_epi32(d[5], d[3]), d[7]), _mm256_srai_epi32(d[7], 1));
  const __m256i e3 =
      _mm256_sub_epi32(_mm256_sub_epi32(_mm256_add_epi32(d[1], d[7]), d[3]), _mm256_srai_epi32(d[3], 1));
  const __m256i e5 =
      _mm256_add_epi32(_mm256_add_epi32(_mm256_sub_epi32(d[7], d[1]), d[5]), _mm256_srai_epi32(d[5], 1));
  const __m256i e7 =
      _mm256_add_epi32(_mm256_add_epi32(_mm256_add_epi32(d[3], d[5]), d[1]), _mm256_srai_epi32(d[1], 1));
  const __m256i f1 = _mm256_add_epi32(e1, _mm256_srai_epi32(e7, 2));
  const __m256i f7 = _mm256_sub_epi32(e7, _mm256_srai_epi32(e1, 2));
  const __m256i f3 = _mm256_add_epi32(e3, _mm256_srai_epi32(e5, 2));
  const __m256i f5 = _mm256_sub_epi32(_mm256_srai_epi32(e3, 2), e5);
  g[0] = _mm256_add_epi32(f0, f7);
  g[7] = _mm256_sub_epi32(f0, f7);
  g[1] = _mm256_add_epi32(f2, f5);
  g[6] = _mm256_sub_epi32(f2, f5);
  g[2] = _mm256_add_epi32(f4, f3);
  g[5] = _mm256_sub_epi32(f4, f3);
  g[3] = _mm256_add_epi32(f6, f1);
  g[4] = _mm256_sub_epi32(f6, f1);
}

// v[k] lane j to v[j] lane k.
inline void Transpose8x8(__m256i* v) {
  __m256i t[8], u[8];
  for (int k = 0; k < 8; k += 2) {
    t[k] = _mm256_unpacklo_epi32(v[k], v[k + 1]);
    t[k + 1] = _mm256_unpackhi_epi32(v[k], v[k + 1]);
  }
  for (int k = 0; k < 8; k += 4) {
    u[k] = _mm256_unpacklo_epi64(t[k], t[k + 2]);
    u[k + 1] = _mm256_unpackhi_epi64(t[k], t[k + 2]);
    u[k + 2] = _mm256_unpacklo_epi64(t[k + 1], t[k + 3]);
    u[k + 3] = _mm256_unpackhi_epi64(t[k + 1], t[k + 3]);
  }
  for (int k = 0; k < 4; ++k) {
    v[k] = _mm256_permute2x128_si256(u[k], u[k + 4], 0x20);
    v[k + 4] = _mm256_permute2x128_si256(u[k], u[k + 4], 0x31);
  }
}

// The residual rows of an 8x8 block of transposed coefficients (vector x is
// column x, its lanes the rows): the horizontal pass on the columns as they
// are, one transpose, the vertical pass on the rows, rounded and shifted.
// The columns are loaded one by one into named vectors: a loop of loads into
// an array is turned into a copy of the block to the stack (a memcpy call)
// that the butterfly then reads back.
inline void Residual8x8Avx2(const int32_t* block, __m256i* rows) {
  auto column = [&](int x) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + 8 * x)); };
  const __m256i c[8] = {column(0), column(1), column(2), column(3),
                        column(4), column(5), column(6), column(7)};
  __m256i h[8];
  Butterfly8x8(c, h);
  Transpose8x8(h);
  // Every output of the vertical pass adds its first input once, unshifted:
  // the rounding constant added there reaches all of them.
  h[0] = _mm256_add_epi32(h[0], _mm256_set1_epi32(32));
  Butterfly8x8(h, rows);
  for (int y = 0; y < 8; ++y) rows[y] = _mm256_srai_epi32(rows[y], 6);
}

void InverseTransform8x8Avx2(int32_t* block) {
  __m256i rows[8];
  Residual8x8Avx2(block, rows);
  for (int y = 0; y < 8; ++y) _mm256_storeu_si256(reinterpret_cast<__m256i*>(block + 8 * y), rows[y]);
}

// Two rows at a time: the pack of rows y and y + 1 holds their columns 0-3
// in its low lane and 4-7 in its high one, which the permute puts in order.
void InverseTransformAdd8x8Avx2(uint16_t* samples, ptrdiff_t stride, const int32_t* coefficients,
                                int bitDepth) {
  const __m256i maxValue = _mm256_set1_epi16(int16_t((1 << bitDepth) - 1));
  __m256i rows[8];
  Residual8x8Avx2(coefficients, rows);
  for (int y = 0; y < 8; y += 2) {
    uint16_t* row0 = samples + y * stride;
    uint16_t* row1 = row0 + stride;
    const __m256i res = _mm256_permute4x64_epi64(_mm256_packs_epi32(rows[y], rows[y + 1]), 0xD8);
    const __m256i pred = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row0))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(row1)), 1);
    const __m256i sum = _mm256_adds_epi16(pred, res);
    const __m256i v = _mm256_min_epi16(_mm256_max_epi16(sum, _mm256_setzero_si256()), maxValue);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row0), _mm256_castsi256_si128(v));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row1), _mm256_extracti128_si256(v, 1));
  }
}

// The 4-point butterfly of 8.5.12 on eight lanes: each 128-bit half its own block.
inline void Butterfly4x8(__m256i d0, __m256i d1, __m256i d2, __m256i d3, __m256i* f) {
  const __m256i e0 = _mm256_add_epi32(d0, d2), e1 = _mm256_sub_epi32(d0, d2);
  const __m256i e2 = _mm256_sub_epi32(_mm256_srai_epi32(d1, 1), d3);
  const __m256i e3 = _mm256_add_epi32(d1, _mm256_srai_epi32(d3, 1));
  f[0] = _mm256_add_epi32(e0, e3);
  f[1] = _mm256_add_epi32(e1, e2);
  f[2] = _mm256_sub_epi32(e1, e2);
  f[3] = _mm256_sub_epi32(e0, e3);
}

// Transpose4 in each 128-bit half.
inline void Transpose4x2(__m256i& a, __m256i& b, __m256i& c, __m256i& d) {
  const __m256i t0 = _mm256_unpacklo_epi32(a, b), t1 = _mm256_unpacklo_epi32(c, d);
  const __m256i t2 = _mm256_unpackhi_epi32(a, b), t3 = _mm256_unpackhi_epi32(c, d);
  a = _mm256_unpacklo_epi64(t0, t1);
  b = _mm256_unpackhi_epi64(t0, t1);
  c = _mm256_unpacklo_epi64(t2, t3);
  d = _mm256_unpackhi_epi64(t2, t3);
}

// The entries kept of two blocks side by side (block 2j in the low half, 2j +
// 1 in the high one) by their two AC bits: the first vectors' (entry 0, the
// DC value, comes in separately), then the others'.
alignas(32) constexpr int32_t kChromaPairAcMasks[4][2][8] = {
    {{0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0}},
    {{0, -1, -1, -1, 0, 0, 0, 0}, {-1, -1, -1, -1, 0, 0, 0, 0}},
    {{0, 0, 0, 0, 0, -1, -1, -1}, {0, 0, 0, 0, -1, -1, -1, -1}},
    {{0, -1, -1, -1, 0, -1, -1, -1}, {-1, -1, -1, -1, -1, -1, -1, -1}}};

// Two DC values (at dc[0] and dc[1]) into lanes 0 and 4, the other lanes 0.
inline __m256i ChromaPairDc(const int32_t* dc) {
  const __m256i v = _mm256_castsi128_si256(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(dc)));
  return _mm256_permutevar8x32_epi32(v, _mm256_setr_epi32(0, 2, 2, 2, 1, 2, 2, 2));
}

// Blocks 2j and 2j + 1 of both components (the SSE2 member's block pair
// TransformAddChromaBlock, one block a half): each output row is the 16
// samples of both blocks' row.
[[gnu::always_inline]] inline void TransformAddChromaPairAvx2(uint16_t* samples, const int32_t* cb,
                                                              const int32_t* cr, const int32_t* dc,
                                                              unsigned acCb, unsigned acCr, __m256i round,
                                                              __m256i maxValue) {
  auto horizontal = [&](const int32_t* block, const int32_t* blockDc, unsigned ac, __m256i* f) {
    const __m256i* mask = reinterpret_cast<const __m256i*>(kChromaPairAcMasks[ac]);
    const __m256i keepFirst = _mm256_load_si256(mask), keep = _mm256_load_si256(mask + 1);
    auto load = [&](int i) {
      const __m128i* p = reinterpret_cast<const __m128i*>(block + 4 * i);
      return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(p)), _mm_loadu_si128(p + 4), 1);
    };
    const __m256i first = _mm256_or_si256(_mm256_and_si256(load(0), keepFirst), ChromaPairDc(blockDc));
    Butterfly4x8(first, _mm256_and_si256(load(1), keep), _mm256_and_si256(load(2), keep),
                 _mm256_and_si256(load(3), keep), f);
  };
  __m256i b[4], r[4];
  horizontal(cb, dc, acCb, b);
  horizontal(cr, dc + 8, acCr, r);
  Transpose4x2(b[0], r[0], b[1], r[1]);
  Transpose4x2(b[2], r[2], b[3], r[3]);
  __m256i lo[4], hi[4];
  Butterfly4x8(_mm256_add_epi32(b[0], round), r[0], b[1], r[1], lo);
  Butterfly4x8(_mm256_add_epi32(b[2], round), r[2], b[3], r[3], hi);
  for (int y = 0; y < 4; ++y) {
    __m256i* row = reinterpret_cast<__m256i*>(samples + 16 * y);
    const __m256i res = _mm256_packs_epi32(_mm256_srai_epi32(lo[y], 6), _mm256_srai_epi32(hi[y], 6));
    const __m256i sum = _mm256_adds_epi16(_mm256_loadu_si256(row), res);
    _mm256_storeu_si256(row, _mm256_min_epi16(_mm256_max_epi16(sum, _mm256_setzero_si256()), maxValue));
  }
}

// Blocks 2j and 2j + 1 of both components without AC coefficients.
[[gnu::always_inline]] inline void AddChromaDcPairAvx2(uint16_t* samples, const int32_t* dc, __m128i round,
                                                       __m256i maxValue) {
  const __m128i v = _mm_unpacklo_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(dc)),
                                       _mm_loadl_epi64(reinterpret_cast<const __m128i*>(dc + 8)));
  const __m128i res = _mm_srai_epi32(_mm_add_epi32(v, round), 6);
  const __m256i pairs = _mm256_permutevar8x32_epi32(_mm256_castsi128_si256(_mm_packs_epi32(res, res)),
                                                    _mm256_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1));
  for (int y = 0; y < 4; ++y) {
    __m256i* row = reinterpret_cast<__m256i*>(samples + 16 * y);
    const __m256i sum = _mm256_adds_epi16(_mm256_loadu_si256(row), pairs);
    _mm256_storeu_si256(row, _mm256_min_epi16(_mm256_max_epi16(sum, _mm256_setzero_si256()), maxValue));
  }
}

template <int Blocks>
void TransformAddChromaPairsAvx2(uint16_t* samples, const int32_t* cb, const int32_t* cr, const int32_t* dc,
                                 unsigned acCb, unsigned acCr, int bitDepth) {
  const __m256i maxValue = _mm256_set1_epi16(int16_t((1 << bitDepth) - 1));
  const __m256i round = _mm256_set1_epi32(32);
  const unsigned ac = acCb | acCr;
#pragma GCC unroll 4
  for (int k = 0; k < Blocks; k += 2) {
    uint16_t* at = samples + 32 * k;
    if ((ac >> k) & 3) {
      TransformAddChromaPairAvx2(at, cb + 16 * k, cr + 16 * k, dc + k, (acCb >> k) & 3, (acCr >> k) & 3,
                                 round, maxValue);
    } else {
      AddChromaDcPairAvx2(at, dc + k, _mm256_castsi256_si128(round), maxValue);
    }
  }
}

void InverseTransformAddChromaAvx2(uint16_t* samples, const int32_t* cb, const int32_t* cr, const int32_t* dc,
                                   unsigned acCb, unsigned acCr, int rows, int bitDepth) {
  if (rows == 16) {
    TransformAddChromaPairsAvx2<8>(samples, cb, cr, dc, acCb, acCr, bitDepth);
  } else {
    TransformAddChromaPairsAvx2<4>(samples, cb, cr, dc, acCb, acCr, bitDepth);
  }
}

// Four blocks' Cb and Cr residuals a step (two block rows), a row of both
// blocks of a block row a vector.
void AddResidualChromaDcAvx2(uint16_t* samples, const int32_t* dc, int rows, int bitDepth) {
  const __m256i maxValue = _mm256_set1_epi16(int16_t((1 << bitDepth) - 1));
  const __m128i round = _mm_set1_epi32(32);
  for (int first = 0; first < rows / 2; first += 4) {
    auto residual = [&](const int32_t* p) {
      return _mm_srai_epi32(_mm_add_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), round), 6);
    };
    const __m128i cb = residual(dc + first), cr = residual(dc + 8 + first);
    const __m256i pairs =
        _mm256_castsi128_si256(_mm_packs_epi32(_mm_unpacklo_epi32(cb, cr), _mm_unpackhi_epi32(cb, cr)));
    const __m256i blockRow[2] = {
        _mm256_permutevar8x32_epi32(pairs, _mm256_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1)),
        _mm256_permutevar8x32_epi32(pairs, _mm256_setr_epi32(2, 2, 2, 2, 3, 3, 3, 3))};
    for (int y = 0; y < 8; ++y) {
      __m256i* row = reinterpret_cast<__m256i*>(samples + 16 * (2 * first + y));
      const __m256i sum = _mm256_adds_epi16(_mm256_loadu_si256(row), blockRow[y >> 2]);
      _mm256_storeu_si256(row, _mm256_min_epi16(_mm256_max_epi16(sum, _mm256_setzero_si256()), maxValue));
    }
  }
}

// Both components' 2x4 values at once, Cb in the low 128 bits and Cr in the
// high: each half is the SSE2 member's one component, as the shuffles, the
// pair butterfly and the row sums keep to their halves; the scaling takes
// each half's own factor, rounding and shift.
void ScaleChromaDc2x4PairAvx2(const int32_t* levels, int32_t* out, const ChromaDcScale* scales) {
  auto load = [&](int at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(levels + at)); };
  const __m256 a = _mm256_castsi256_ps(_mm256_inserti128_si256(_mm256_castsi128_si256(load(0)), load(8), 1));
  const __m256 b = _mm256_castsi256_ps(_mm256_inserti128_si256(_mm256_castsi128_si256(load(4)), load(12), 1));
  // Rows 0-1 of each array l0, l2, l1, l5 and rows 2-3 l3, l6, l4, l7.
  const __m256 w = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 1, 3, 2));  // l2, l3, l5, l6
  const __m256i c01 = _mm256_shuffle_epi32(
      _mm256_castps_si256(_mm256_shuffle_ps(a, w, _MM_SHUFFLE(2, 0, 1, 0))), _MM_SHUFFLE(3, 1, 2, 0));
  const __m256i c23 = _mm256_castps_si256(_mm256_shuffle_ps(w, b, _MM_SHUFFLE(3, 0, 3, 1)));
  // Each pair (x, y) of a row to (x + y, x - y), then the sums of whole rows.
  const __m256i sign = _mm256_setr_epi32(1, -1, 1, -1, 1, -1, 1, -1);
  auto pairs = [&](__m256i v) {
    return _mm256_add_epi32(_mm256_shuffle_epi32(v, 0xA0),
                            _mm256_sign_epi32(_mm256_shuffle_epi32(v, 0xF5), sign));
  };
  const __m256i r01 = pairs(c01), r23 = pairs(c23);
  const __m256i sum = _mm256_add_epi32(r01, r23), diff = _mm256_sub_epi32(r01, r23);
  const __m256i lo = _mm256_unpacklo_epi64(sum, diff), hi = _mm256_unpackhi_epi64(sum, diff);
  const __m256i f01 = _mm256_add_epi32(lo, hi);
  const __m256i f23 = _mm256_shuffle_epi32(_mm256_sub_epi32(lo, hi), 0x4E);
  const ChromaDcScale &cb = scales[0], &cr = scales[1];
  if (ScalesIn32Bits(cb, cr)) {
    // v + 2^15 in [0, 2^16) for every lane: v is a 16-bit value.
    const __m256i bias = _mm256_set1_epi32(0x8000);
    const __m256i high =
        _mm256_srli_epi32(_mm256_or_si256(_mm256_add_epi32(f01, bias), _mm256_add_epi32(f23, bias)), 16);
    if (_mm256_testz_si256(high, high)) {
      auto halves = [](int32_t cbValue, int32_t crValue) {
        return _mm256_set_m128i(_mm_set1_epi32(crValue), _mm_set1_epi32(cbValue));
      };
      // Each lane's words (v, sign of v) times (scale, 0): v x scale.
      const __m256i factor = halves(int32_t(cb.scale), int32_t(cr.scale));
      const __m256i add = halves(int32_t(cb.round), int32_t(cr.round));
      const __m256i shift = halves(cb.down, cr.down);
      const __m256i upper = _mm256_set1_epi32(kCoefficientLimit),
                    lower = _mm256_set1_epi32(-kCoefficientLimit);
      auto scaled = [&](__m256i v) {
        const __m256i x = _mm256_srav_epi32(_mm256_add_epi32(_mm256_madd_epi16(v, factor), add), shift);
        return _mm256_min_epi32(_mm256_max_epi32(x, lower), upper);
      };
      const __m256i x01 = scaled(f01), x23 = scaled(f23);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_permute2x128_si256(x01, x23, 0x20));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 8), _mm256_permute2x128_si256(x01, x23, 0x31));
      return;
    }
  }
  // The 64-bit scaling of the reference member.
  alignas(32) int32_t dc[16];
  _mm256_store_si256(reinterpret_cast<__m256i*>(dc), _mm256_permute2x128_si256(f01, f23, 0x20));
  _mm256_store_si256(reinterpret_cast<__m256i*>(dc + 8), _mm256_permute2x128_si256(f01, f23, 0x31));
  for (int k = 0; k < 8; ++k) out[k] = ScaleChromaDcValue(dc[k], cb.scale, cb.round, cb.down);
  for (int k = 8; k < 16; ++k) out[k] = ScaleChromaDcValue(dc[k], cr.scale, cr.round, cr.down);
}

}  // namespace

void AvciDspInitTransformAvx2(AvciDsp* dsp) {
  AvciDspInitTransformSse2Vex(dsp);
  dsp->inverseTransform8x8 = InverseTransform8x8Avx2;
  dsp->inverseTransformAdd8x8 = InverseTransformAdd8x8Avx2;
  dsp->inverseTransformAddChroma = InverseTransformAddChromaAvx2;
  dsp->addResidualChromaDc = AddResidualChromaDcAvx2;
  dsp->scaleChromaDc2x4Pair = ScaleChromaDc2x4PairAvx2;
}

}  // namespace avci
