// SSSE3 members of the transform and quantisation kernels. The 1-D transforms
// run across registers (one register per row or column of a block); the first
// stage of a forward transform runs down the columns in 16-bit lanes, a
// transpose brings the rows into registers, and the second stage runs in
// 16-bit lanes (pass 1) or 32-bit lanes (pass 2). The quantiser forms |c| M
// from 16-bit products, so multipliers stay below 32768 and magnitudes below
// 65536, as the coefficients of 10-bit residuals do.
#include <tmmintrin.h>

#include "avc_encoder/dsp/internal/AvcDspMembers.h"
#include "avc_encoder/dsp/x86/AvcSimdSsse3.h"

namespace {

using namespace avci::simd;

// Lane-width policy for Forward8 and Forward4, so that one butterfly serves both widths. These
// additions wrap, so a caller may pick this policy only where each sum fits 16 bits. The shifts
// are arithmetic and round down: sr1 of -3 is -2.
struct Ops16 {
  static __m128i add(__m128i a, __m128i b) { return _mm_add_epi16(a, b); }
  static __m128i sub(__m128i a, __m128i b) { return _mm_sub_epi16(a, b); }
  static __m128i sr1(__m128i a) { return _mm_srai_epi16(a, 1); }
  static __m128i sr2(__m128i a) { return _mm_srai_epi16(a, 2); }
};
struct Ops32 {
  static __m128i add(__m128i a, __m128i b) { return _mm_add_epi32(a, b); }
  static __m128i sub(__m128i a, __m128i b) { return _mm_sub_epi32(a, b); }
  static __m128i sr1(__m128i a) { return _mm_srai_epi32(a, 1); }
  static __m128i sr2(__m128i a) { return _mm_srai_epi32(a, 2); }
};

// One 1-D stage over independent lanes. Sums of mirrored inputs feed the even outputs and
// differences feed the odd ones. Eight inputs of 1 give X[0] = 8 and zeros elsewhere, so two
// stages scale a flat block by 64. All inputs are in temporaries before X is written.
template <class O>
inline void Forward8(const __m128i x[8], __m128i X[8]) {
  const __m128i s07 = O::add(x[0], x[7]), s16 = O::add(x[1], x[6]), s25 = O::add(x[2], x[5]),
                s34 = O::add(x[3], x[4]);
  const __m128i d07 = O::sub(x[0], x[7]), d16 = O::sub(x[1], x[6]), d25 = O::sub(x[2], x[5]),
                d34 = O::sub(x[3], x[4]);
  const __m128i a0 = O::add(s07, s34), a1 = O::add(s16, s25), a2 = O::sub(s07, s34), a3 = O::sub(s16, s25);
  // The factor 3/2 is formed as d + (d >> 1), which drops the half of an odd difference: 5 becomes
  // 7.
  const __m128i a4 = O::add(O::add(d16, d25), O::add(d07, O::sr1(d07)));
  const __m128i a5 = O::sub(O::sub(d07, d34), O::add(d25, O::sr1(d25)));
  const __m128i a6 = O::sub(O::add(d07, d34), O::add(d16, O::sr1(d16)));
  const __m128i a7 = O::add(O::sub(d16, d25), O::add(d34, O::sr1(d34)));
  X[0] = O::add(a0, a1);
  X[1] = O::add(a4, O::sr2(a7));
  X[2] = O::add(a2, O::sr1(a3));
  X[3] = O::add(a5, O::sr2(a6));
  X[4] = O::sub(a0, a1);
  X[5] = O::sub(a6, O::sr2(a5));
  X[6] = O::sub(O::sr1(a2), a3);
  X[7] = O::sub(O::sr2(a4), a7);
}

// Inputs 1, 2, 3, 4 give s03 = s12 = 5, d03 = -3, d12 = -1 and so the outputs 10, -7, 0, -1. The
// doublings are additions, so no bits are lost here.
template <class O>
inline void Forward4(const __m128i x[4], __m128i X[4]) {
  const __m128i s03 = O::add(x[0], x[3]), s12 = O::add(x[1], x[2]);
  const __m128i d03 = O::sub(x[0], x[3]), d12 = O::sub(x[1], x[2]);
  X[0] = O::add(s03, s12);
  X[1] = O::add(O::add(d03, d03), d12);
  X[2] = O::sub(s03, s12);
  X[3] = O::sub(d03, O::add(d12, d12));
}

// The e and f steps keep even and odd inputs apart until the end, where g[i] and g[7 - i] are the
// sum and difference of one pair. With d[0] = 64 alone every output is 64, so after two passes the
// (r + 32) >> 6 of AddResidual yields 1.
inline void Inverse8(const __m128i d[8], __m128i g[8]) {
  using O = Ops32;
  const __m128i e0 = O::add(d[0], d[4]);
  const __m128i e1 = O::sub(O::sub(O::sub(d[5], d[3]), d[7]), O::sr1(d[7]));
  const __m128i e2 = O::sub(d[0], d[4]);
  const __m128i e3 = O::sub(O::sub(O::add(d[1], d[7]), d[3]), O::sr1(d[3]));
  const __m128i e4 = O::sub(O::sr1(d[2]), d[6]);
  const __m128i e5 = O::add(O::add(O::sub(d[7], d[1]), d[5]), O::sr1(d[5]));
  const __m128i e6 = O::add(d[2], O::sr1(d[6]));
  const __m128i e7 = O::add(O::add(O::add(d[3], d[5]), d[1]), O::sr1(d[1]));
  const __m128i f0 = O::add(e0, e6), f1 = O::add(e1, O::sr2(e7)), f2 = O::add(e2, e4),
                f3 = O::add(e3, O::sr2(e5));
  const __m128i f4 = O::sub(e2, e4), f5 = O::sub(O::sr2(e3), e5), f6 = O::sub(e0, e6),
                f7 = O::sub(e7, O::sr2(e1));
  g[0] = O::add(f0, f7);
  g[1] = O::add(f2, f5);
  g[2] = O::add(f4, f3);
  g[3] = O::add(f6, f1);
  g[4] = O::sub(f6, f1);
  g[5] = O::sub(f4, f3);
  g[6] = O::sub(f2, f5);
  g[7] = O::sub(f0, f7);
}

// The shifts floor, so results are not exactly proportional: d[1] = 5 alone gives e3 = 5, e2 = 2
// and the outputs 5, 2, -2, -5.
inline void Inverse4(const __m128i d[4], __m128i h[4]) {
  using O = Ops32;
  const __m128i e0 = O::add(d[0], d[2]), e1 = O::sub(d[0], d[2]);
  const __m128i e2 = O::sub(O::sr1(d[1]), d[3]), e3 = O::add(d[1], O::sr1(d[3]));
  h[0] = O::add(e0, e3);
  h[1] = O::add(e1, e2);
  h[2] = O::sub(e1, e2);
  h[3] = O::sub(e0, e3);
}

// Sign extension of the low and high four 16-bit lanes to 32 bits.
inline __m128i Widen16Lo(__m128i v) { return _mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16); }
// Pairing a lane with itself puts the value in the upper half of a 32-bit lane, and the arithmetic
// shift brings it down with its sign.
inline __m128i Widen16Hi(__m128i v) { return _mm_srai_epi32(_mm_unpackhi_epi16(v, v), 16); }

// Quantises eight coefficients (two registers of 32-bit lanes) into 16-bit
// levels with the table's multipliers and the offsets >> offsetShift.
inline __m128i QuantiseCoefficients(__m128i c0, __m128i c1, const uint32_t* M, const uint32_t* offsets,
                                    int offsetShift, int shift) {
  // Quantising works on magnitudes, so rounding is symmetric about zero. The signs return from c0
  // and c1 at the end, where _mm_sign_epi32 also forces a level of 0 for a coefficient of 0,
  // whatever the offset. The final pack saturates to 16 bits.
  const __m128i a = Low16Of32(_mm_abs_epi32(c0), _mm_abs_epi32(c1));
  const __m128i f0 = _mm_srli_epi32(Load(offsets), offsetShift),
                f1 = _mm_srli_epi32(Load(offsets + 4), offsetShift);
  __m128i m0, m1;
  QuantiseMagnitudes(a, Table16(M), f0, f1, _mm_cvtsi32_si128(shift), m0, m1);
  return _mm_packs_epi32(_mm_sign_epi32(m0, c0), _mm_sign_epi32(m1, c1));
}

// Dequantises eight levels: (l D + 2^(k - 1 - q6)) >> (k - q6), or (l D) << (q6 - k).
inline void DequantiseLevels(__m128i levels, const uint32_t* D, int q6, int k, int32_t* out) {
  const __m128i d = Table16(D);
  // The low and high product halves interleave into full signed 32-bit products, which is why the
  // multiplier must be positive as a signed 16-bit value.
  const __m128i lo = _mm_mullo_epi16(levels, d), hi = _mm_mulhi_epi16(levels, d);
  __m128i p0 = _mm_unpacklo_epi16(lo, hi), p1 = _mm_unpackhi_epi16(lo, hi);
  // The split keeps both shift counts non-negative. With k = 6, l = 3 and D = 20 the product is
  // 60: q6 = 4 gives (60 + 2) >> 2 = 15, q6 = 6 leaves 60, and q6 = 7 gives 120.
  if (q6 >= k) {
    const __m128i count = _mm_cvtsi32_si128(q6 - k);
    p0 = _mm_sll_epi32(p0, count);
    p1 = _mm_sll_epi32(p1, count);
  } else {
    const __m128i round = _mm_set1_epi32(1 << (k - 1 - q6)), count = _mm_cvtsi32_si128(k - q6);
    p0 = _mm_sra_epi32(_mm_add_epi32(p0, round), count);
    p1 = _mm_sra_epi32(_mm_add_epi32(p1, round), count);
  }
  Store(out, p0);
  Store(out + 4, p1);
}

// (r + 32) >> 6 of eight residuals, added to eight 10-bit prediction samples.
inline __m128i AddResidual(__m128i r0, __m128i r1, __m128i pred) {
  const __m128i round = _mm_set1_epi32(32);
  // The pack and the add both saturate, so an extreme residual stays on its own side and clips to
  // 0 or 1023. With wrapping arithmetic a large positive value could turn negative and clip to the
  // wrong end.
  const __m128i residual = _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(r0, round), 6),
                                           _mm_srai_epi32(_mm_add_epi32(r1, round), 6));
  return _mm_min_epi16(_mm_max_epi16(_mm_adds_epi16(pred, residual), _mm_setzero_si128()),
                       _mm_set1_epi16(1023));
}

// First sample of chroma block b (Cb blocks first, two blocks a block row).
inline int ChromaBlockOffset(int b, int is422) {
  // Both components lie in one buffer eight samples wide, Cr after the 8 or 16 rows of Cb. For
  // is422 and b = 11, comp is 1 and inComp is 3, giving (16 + 4) * 8 + 4 = 164.
  const int perComponent = is422 ? 8 : 4;
  const int comp = b / perComponent, inComp = b % perComponent;
  return (comp * (is422 ? 16 : 8) + 4 * (inComp / 2)) * 8 + 4 * (inComp % 2);
}

// Reads exactly eight bytes and zero-extends them, so the difference of two such registers lies in
// -255..255.
inline __m128i LoadBytes8(const uint8_t* p) {
  return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), _mm_setzero_si128());
}

// Forward 4x4 of two blocks side by side (lanes 0..3 and 4..7 of the four
// column-transformed rows), second stage in 16-bit lanes: for each block the
// 16 coefficients in column-by-column order, as two registers.
inline void Forward4x4Pair16(const __m128i V[4], __m128i out[2][2]) {
  // Each turn transposes one block into two registers of two columns and does the butterfly inside
  // them, with the second pair swapped so that x0 meets x3 and x1 meets x2.
  for (int half = 0; half < 2; ++half) {
    const __m128i A = half ? _mm_unpackhi_epi16(V[0], V[1]) : _mm_unpacklo_epi16(V[0], V[1]);
    const __m128i B = half ? _mm_unpackhi_epi16(V[2], V[3]) : _mm_unpacklo_epi16(V[2], V[3]);
    const __m128i x01 = _mm_unpacklo_epi32(A, B);  // [x0 | x1], lanes v
    const __m128i x32 = _mm_shuffle_epi32(_mm_unpackhi_epi32(A, B), _MM_SHUFFLE(1, 0, 3, 2));  // [x3 | x2]
    const __m128i s = _mm_add_epi16(x01, x32), d = _mm_sub_epi16(x01, x32);  // [s03 | s12], [d03 | d12]
    const __m128i sw = _mm_shuffle_epi32(s, _MM_SHUFFLE(1, 0, 3, 2)),
                  dw = _mm_shuffle_epi32(d, _MM_SHUFFLE(1, 0, 3, 2));
    // Only the low halves of these sums hold wanted outputs, the high halves being by-products of
    // the swap. The two registers end up as [X0 | X1] and [X2 | X3].
    out[half][0] = _mm_unpacklo_epi64(_mm_add_epi16(s, sw), _mm_add_epi16(_mm_add_epi16(d, d), dw));
    out[half][1] = _mm_unpacklo_epi64(_mm_sub_epi16(s, sw), _mm_sub_epi16(d, _mm_add_epi16(dw, dw)));
  }
}

}  // namespace

// Returns 1 when all 64 levels are zero, else 0. src advances 16 samples a row and pred 32. When
// the residual is entirely zero the function leaves early with work untouched, so a caller may
// rely on work only after a return of 0.
int pass2_sub_dct_quant_and_dequant_8x8_SSSE3(int32_t* work, const uint16_t* src, const uint16_t* pred,
                                              int16_t* levels, int q6, const uint32_t* table8x8,
                                              const uint32_t* offsets) {
  __m128i r[8], any = _mm_setzero_si128();
  for (int y = 0; y < 8; ++y) {
    r[y] = _mm_sub_epi16(Load(src + 16 * y), Load(pred + 32 * y));
    any = _mm_or_si128(any, r[y]);
  }
  if (_mm_movemask_epi8(_mm_cmpeq_epi16(any, _mm_setzero_si128())) == 0xFFFF) {
    for (int i = 0; i < 64; i += 8) Store(levels + i, _mm_setzero_si128());
    return 1;
  }
  __m128i V[8];
  Forward8<Ops16>(r, V);
  Transpose8x8_16(V);  // V[x], lanes v
  __m128i lo[8], hi[8], Xlo[8], Xhi[8];
  for (int x = 0; x < 8; ++x) {
    // The second stage needs 32 bits: a flat residual of 1023 reaches 64 * 1023 = 65472, beyond a
    // signed 16-bit lane, while the first stage peaks at 8 * 1023 = 8184.
    lo[x] = Widen16Lo(V[x]);
    hi[x] = Widen16Hi(V[x]);
  }
  Forward8<Ops32>(lo, Xlo);
  Forward8<Ops32>(hi, Xhi);
  __m128i nonZero = _mm_setzero_si128();
  for (int u = 0; u < 8; ++u) {
    // The first 64 table entries are the quantiser multipliers and the next 64 the dequantiser's,
    // both indexed 8 * u + v like levels and work.
    const __m128i l = QuantiseCoefficients(Xlo[u], Xhi[u], table8x8 + 8 * u, offsets + 8 * u, 0, 16 + q6);
    Store(levels + 8 * u, l);
    nonZero = _mm_or_si128(nonZero, l);
    DequantiseLevels(l, table8x8 + 64 + 8 * u, q6, 6, work + 8 * u);
  }
  return _mm_movemask_epi8(_mm_cmpeq_epi16(nonZero, _mm_setzero_si128())) == 0xFFFF ? 1 : 0;
}

// Takes work in the 8 * u + v order left by the forward function and updates pred in place. The
// horizontal pass has to stay first: the shifts inside Inverse8 drop bits, so swapping the passes
// can change the samples.
void pass2_add8x8_idct_SSSE3(uint16_t* pred, const int32_t* work) {
  __m128i dlo[8], dhi[8], glo[8], ghi[8];
  for (int u = 0; u < 8; ++u) {
    dlo[u] = Load(work + 8 * u);
    dhi[u] = Load(work + 8 * u + 4);
  }
  Inverse8(dlo, glo);  // horizontal pass: glo[x] lanes v 0..3
  Inverse8(dhi, ghi);  //                  ghi[x] lanes v 4..7
  // Registers per v with lanes x: blo[v] lanes x 0..3, bhi[v] lanes x 4..7.
  __m128i blo[8], bhi[8];
  // An 8x8 transpose of 32-bit lanes done as four 4x4 quarters. The low bit of q selects x 0..3 or
  // 4..7, and q >= 2 selects v 4..7; for example q = 2 turns ghi[0..3] into blo[4..7].
  for (int q = 0; q < 4; ++q) {
    __m128i* src = q == 0 ? glo : q == 1 ? glo + 4 : q == 2 ? ghi : ghi + 4;
    __m128i a = src[0], b = src[1], c = src[2], d = src[3];
    Transpose4x4_32(a, b, c, d);
    __m128i* dst = (q & 1) ? bhi : blo;
    const int v0 = q < 2 ? 0 : 4;
    dst[v0] = a;
    dst[v0 + 1] = b;
    dst[v0 + 2] = c;
    dst[v0 + 3] = d;
  }
  __m128i rlo[8], rhi[8];
  Inverse8(blo, rlo);
  Inverse8(bhi, rhi);
  for (int y = 0; y < 8; ++y) Store(pred + 32 * y, AddResidual(rlo[y], rhi[y], Load(pred + 32 * y)));
}

// Transforms two horizontally adjacent blocks per turn, since one 8-sample row covers both. Each
// block's unquantised DC is copied to dc because pass2_quant_and_dequant_4x4_SSSE3 later
// overwrites work.
void pass2_sub4x4_dct_SSSE3(int32_t* work, const uint16_t* src, const uint16_t* pred, int32_t* dc,
                            int is422) {
  const int blocks = is422 ? 16 : 8;
  for (int b = 0; b < blocks; b += 2) {
    const int o = ChromaBlockOffset(b, is422);
    __m128i r[4], V[4];
    for (int y = 0; y < 4; ++y) r[y] = _mm_sub_epi16(Load(src + o + 8 * y), Load(pred + o + 8 * y));
    Forward4<Ops16>(r, V);
    for (int half = 0; half < 2; ++half) {
      __m128i x[4], X[4];
      // Widened for the same reason as in the 8x8 case: the 4x4 gain reaches 36, and 36 * 1023 =
      // 36828 does not fit a signed 16-bit lane.
      for (int v = 0; v < 4; ++v) x[v] = half ? Widen16Hi(V[v]) : Widen16Lo(V[v]);
      Transpose4x4_32(x[0], x[1], x[2], x[3]);
      Forward4<Ops32>(x, X);
      int32_t* out = work + 16 * (b + half);
      for (int u = 0; u < 4; ++u) Store(out + 4 * u, X[u]);
      dc[b + half] = out[0];
    }
  }
}

// Replaces the coefficients in work by their dequantised values, eight at a time. Index 0 is
// treated like the rest, but pass2_add4x4_idct_SSSE3 ignores that result and takes the DC from its
// own argument.
void pass2_quant_and_dequant_4x4_SSSE3(int32_t* work, int16_t* levels, int q6, const uint32_t* table4x4,
                                       const uint32_t* offsets, int is422) {
  const int blocks = is422 ? 16 : 8;
  for (int b = 0; b < blocks; ++b) {
    for (int h = 0; h < 16; h += 8) {
      int32_t* c = work + 16 * b + h;
      const __m128i l = QuantiseCoefficients(Load(c), Load(c + 4), table4x4 + h, offsets + h, 0, 15 + q6);
      Store(levels + 16 * b + h, l);
      DequantiseLevels(l, table4x4 + 16 + h, q6, 4, c);
    }
  }
}

void pass2_add4x4_idct_SSSE3(uint16_t* pred, const int32_t* work, const int32_t* dc, int is422) {
  const int blocks = is422 ? 16 : 8;
  const __m128i notLane0 = _mm_setr_epi32(0, -1, -1, -1);
  for (int b = 0; b < blocks; ++b) {
    __m128i d[4], g[4];
    for (int u = 0; u < 4; ++u) d[u] = Load(work + 16 * b + 4 * u);
    // Lane 0 of the first register is the DC. It is masked out and replaced by dc[b], which must
    // already be scaled like the dequantised coefficients around it.
    d[0] = _mm_or_si128(_mm_and_si128(d[0], notLane0), _mm_cvtsi32_si128(dc[b]));
    Inverse4(d, g);  // g[x] lanes v
    Transpose4x4_32(g[0], g[1], g[2], g[3]);
    __m128i rows[4];
    Inverse4(g, rows);
    uint16_t* p = pred + ChromaBlockOffset(b, is422);
    // Only four samples are loaded and stored per row, so the block to the right is not disturbed.
    // Passing rows[y] twice merely fills the unused upper half.
    for (int y = 0; y < 4; ++y) {
      const __m128i before = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 8 * y));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(p + 8 * y), AddResidual(rows[y], rows[y], before));
    }
  }
}

// Handles the four 8x8 blocks of a 16x16 area, with src 32 bytes a row and pred 16. Both stages
// can stay in 16 bits because 8-bit residuals reach at most 64 * 255 = 16320.
void pass1_sub8x8_dct_SSSE3(int16_t* coeffs, const uint8_t* src, const uint8_t* pred) {
  for (int b = 0; b < 4; ++b) {
    const int bx = 8 * (b & 1), by = 8 * (b >> 1);
    __m128i r[8], V[8], X[8];
    for (int y = 0; y < 8; ++y)
      r[y] = _mm_sub_epi16(LoadBytes8(src + (by + y) * 32 + bx), LoadBytes8(pred + (by + y) * 16 + bx));
    Forward8<Ops16>(r, V);
    Transpose8x8_16(V);
    Forward8<Ops16>(V, X);
    for (int u = 0; u < 8; ++u) Store(coeffs + 64 * b + 8 * u, X[u]);
  }
}

// Quantises in place. Coefficients of 8-bit samples are a quarter the size of 10-bit ones, so the
// shift is two less than in pass 2 and the offsets are divided by 4 to match. At q6 = 0 an offset
// of 16384 is a quarter step in both: 16384 / 65536 and 4096 / 16384.
void pass1_quant_8x8_SSSE3(int16_t* coeffs, int q6, const uint32_t* table8x8, const uint32_t* offsets) {
  for (int b = 0; b < 4; ++b) {
    for (int u = 0; u < 8; ++u) {
      int16_t* c = coeffs + 64 * b + 8 * u;
      const __m128i v = Load(c);
      Store(c,
            QuantiseCoefficients(Widen16Lo(v), Widen16Hi(v), table8x8 + 8 * u, offsets + 8 * u, 2, 14 + q6));
    }
  }
}

void pass1_sub4x4_dct_and_quant_SSSE3(int16_t* levels, const uint8_t* src, const uint8_t* pred, int16_t* dc,
                                      int q6, const uint32_t* table4x4, const uint32_t* offsets, int is422) {
  const int blocks = is422 ? 16 : 8;
  for (int b = 0; b < blocks; b += 2) {
    const int o = ChromaBlockOffset(b, is422);
    __m128i r[4], V[4], out[2][2];
    for (int y = 0; y < 4; ++y)
      r[y] = _mm_sub_epi16(LoadBytes8(src + o + 8 * y), LoadBytes8(pred + o + 8 * y));
    Forward4<Ops16>(r, V);
    Forward4x4Pair16(V, out);
    for (int half = 0; half < 2; ++half) {
      // The DC is saved before quantisation. _mm_extract_epi16 returns a zero-extended value, so
      // the cast is what restores a negative sign.
      dc[b + half] = int16_t(_mm_extract_epi16(out[half][0], 0));
      for (int h = 0; h < 2; ++h) {
        const __m128i v = out[half][h];
        Store(
            levels + 16 * (b + half) + 8 * h,
            QuantiseCoefficients(Widen16Lo(v), Widen16Hi(v), table4x4 + 8 * h, offsets + 8 * h, 2, 13 + q6));
      }
    }
  }
}
