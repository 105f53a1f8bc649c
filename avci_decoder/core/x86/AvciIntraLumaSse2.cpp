// SSE2 members of the kernel table: the Intra4x4, Intra8x8 and Intra16x16
// predictors on eight 16-bit lanes (the 16x16 plane on 32-bit lanes), the
// 8x8 reference filter, and the 8x8 predictors that filter their own
// neighbours (the DC one keeping the filtered samples in registers). Every
// directional mode reads its samples from the neighbours' two-tap and
// three-tap filtered values along the edge, so each predictor filters the
// edge once, a vector at a time, and takes its rows as windows of those
// vectors: a + c stays within 16 bits for samples of up to 14 bits, and
// (a + b + 1) >> 1 is the unsigned average.
// The corner sample is read as the clauses read it: top[-1] where a mode reads
// p[-1, -1] as part of the row above, left[-1] where it reads it as part of
// the column (the two are equal in the decoder, not in the kernel's contract).
#include <emmintrin.h>

#include <utility>

#include "avci_decoder/core/internal/AvciDspMembers.h"
#include "avci_decoder/core/internal/AvciIntraLumaDc.h"

namespace avci {

namespace {

// (a + 2b + c + 2) >> 2 as the rounded average of b and (a + c) >> 1: the
// two agree whether a + c is even or odd.
inline __m128i Filter3(__m128i a, __m128i b, __m128i c) {
  return _mm_avg_epu16(b, _mm_srli_epi16(_mm_add_epi16(a, c), 1));
}

inline __m128i Filter2(__m128i a, __m128i b) { return _mm_avg_epu16(a, b); }

// Lanes S to S + 7 of the 16 lanes lo then hi.
template <int S>
inline __m128i Window(__m128i lo, __m128i hi) {
  if constexpr (S == 0) {
    return lo;
  } else if constexpr (S == 8) {
    return hi;
  } else {
    return _mm_or_si128(_mm_srli_si128(lo, 2 * S), _mm_slli_si128(hi, 16 - 2 * S));
  }
}

inline __m128i Load8(const uint16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline __m128i Load4(const uint16_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }

inline uint16_t* RowOf(uint16_t* out, ptrdiff_t strideBytes, int y) {
  return reinterpret_cast<uint16_t*>(reinterpret_cast<uint8_t*>(out) + y * strideBytes);
}
inline void Store8(uint16_t* out, ptrdiff_t s, int y, __m128i v) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(RowOf(out, s, y)), v);
}
inline void Store4(uint16_t* out, ptrdiff_t s, int y, __m128i v) {
  _mm_storel_epi64(reinterpret_cast<__m128i*>(RowOf(out, s, y)), v);
}

// Rows first, first + rowStep, ... (Rows of them) of an 8x8 block from the
// windows Start, Start + Step, ... of lo then hi.
template <int Start, int Step, int... K>
inline void StoreWindows(uint16_t* out, ptrdiff_t s, int first, int rowStep, __m128i lo, __m128i hi,
                         std::integer_sequence<int, K...>) {
  (Store8(out, s, first + rowStep * K, Window<Start + Step * K>(lo, hi)), ...);
}
template <int Start, int Step, int Rows>
inline void StoreWindows(uint16_t* out, ptrdiff_t s, int first, int rowStep, __m128i lo, __m128i hi) {
  StoreWindows<Start, Step>(out, s, first, rowStep, lo, hi, std::make_integer_sequence<int, Rows>());
}

template <int N>
inline void StoreRow(uint16_t* out, ptrdiff_t s, int y, __m128i v) {
  if constexpr (N == 8) {
    Store8(out, s, y, v);
  } else {
    Store4(out, s, y, v);
  }
}

// [L3, L2, L1, L0] from the left column's first four samples.
inline __m128i Reverse4(__m128i v) { return _mm_shufflelo_epi16(v, _MM_SHUFFLE(0, 1, 2, 3)); }
inline __m128i Reverse8(__m128i v) {
  const __m128i halves =
      _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, _MM_SHUFFLE(0, 1, 2, 3)), _MM_SHUFFLE(0, 1, 2, 3));
  return _mm_shuffle_epi32(halves, _MM_SHUFFLE(1, 0, 3, 2));
}

template <int N>
void PredVerticalSse2(unsigned, const uint16_t* top, const uint16_t*, uint16_t* out, ptrdiff_t s, int) {
  const __m128i v = N == 8 ? Load8(top) : Load4(top);
  for (int y = 0; y < N; ++y) StoreRow<N>(out, s, y, v);
}

template <int N>
void PredHorizontalSse2(unsigned, const uint16_t*, const uint16_t* left, uint16_t* out, ptrdiff_t s, int) {
  for (int y = 0; y < N; ++y) StoreRow<N>(out, s, y, _mm_set1_epi16(int16_t(left[y])));
}

template <int N>
void PredDcSse2(unsigned flags, const uint16_t* top, const uint16_t* left, uint16_t* out, ptrdiff_t s,
                int bd) {
  const __m128i d = _mm_set1_epi16(int16_t(LumaDcValue<N>(flags, top, left, bd)));
  for (int y = 0; y < N; ++y) StoreRow<N>(out, s, y, d);
}

// ---- 4x4 ----------------------------------------------------------------------------

// The edge E = [L3, L2, L1, L0, corner, T0, T1, T2] (E[8] = T3) and its
// neighbours E[k - 1] (lane 0 unused) and E[k + 1].
struct Edge4 {
  __m128i prev, e, next;
  Edge4(const uint16_t* top, const uint16_t* left, int corner) {
    e = _mm_unpacklo_epi64(Reverse4(Load4(left)), _mm_insert_epi16(Load4(top - 1), corner, 0));
    prev = _mm_slli_si128(e, 2);
    next = _mm_insert_epi16(_mm_srli_si128(e, 2), top[3], 7);
  }
};

void PredDiagonalDownLeft4Sse2(unsigned, const uint16_t* top, const uint16_t*, uint16_t* out, ptrdiff_t s,
                               int) {
  const __m128i t = Load8(top);
  const __m128i t1 = _mm_insert_epi16(_mm_srli_si128(t, 2), top[7], 7);
  const __m128i t2 = _mm_insert_epi16(_mm_srli_si128(t, 4), top[7], 6);
  const __m128i d = Filter3(t, t1, t2);  // lane k: row y, column x with x + y = k
  Store4(out, s, 0, d);
  Store4(out, s, 1, _mm_srli_si128(d, 2));
  Store4(out, s, 2, _mm_srli_si128(d, 4));
  Store4(out, s, 3, _mm_srli_si128(d, 6));
}

void PredDiagonalDownRight4Sse2(unsigned, const uint16_t* top, const uint16_t* left, uint16_t* out,
                                ptrdiff_t s, int) {
  // Row y is lanes 4 - y to 7 - y: those centred on the left column and their
  // corner neighbour with left[-1], from the corner on with top[-1].
  const Edge4 l(top, left, left[-1]), t(top, left, top[-1]);
  const __m128i f = _mm_castpd_si128(_mm_move_sd(_mm_castsi128_pd(Filter3(t.prev, t.e, t.next)),
                                                 _mm_castsi128_pd(Filter3(l.prev, l.e, l.next))));
  Store4(out, s, 0, _mm_srli_si128(f, 8));
  Store4(out, s, 1, _mm_srli_si128(f, 6));
  Store4(out, s, 2, _mm_srli_si128(f, 4));
  Store4(out, s, 3, _mm_srli_si128(f, 2));
}

void PredVerticalRight4Sse2(unsigned, const uint16_t* top, const uint16_t* left, uint16_t* out, ptrdiff_t s,
                            int) {
  const Edge4 g(top, left, top[-1]);
  const __m128i row0 = _mm_srli_si128(Filter2(g.e, g.next), 8);
  // Row 1 starts with the three-tap value centred on left[-1].
  const __m128i row1 = _mm_insert_epi16(_mm_srli_si128(Filter3(g.prev, g.e, g.next), 8),
                                        (left[0] + 2 * left[-1] + top[0] + 2) >> 2, 0);
  // Rows 2 and 3: the rows two above moved right by one, the three-tap value
  // of the left column (centred on L0, then L1) in front.
  const __m128i l = Load4(left);
  const __m128i gl = Filter3(Load4(left - 1), l, _mm_srli_si128(l, 2));
  Store4(out, s, 0, row0);
  Store4(out, s, 1, row1);
  Store4(out, s, 2, _mm_insert_epi16(_mm_slli_si128(row0, 2), _mm_extract_epi16(gl, 0), 0));
  Store4(out, s, 3, _mm_insert_epi16(_mm_slli_si128(row1, 2), _mm_extract_epi16(gl, 1), 0));
}

void PredHorizontalDown4Sse2(unsigned, const uint16_t* top, const uint16_t* left, uint16_t* out, ptrdiff_t s,
                             int) {
  const Edge4 g(top, left, left[-1]), t(top, left, top[-1]);
  const __m128i f2 = Filter2(g.e, g.next), f3 = Filter3(g.prev, g.e, g.next);
  // I[2j] = f2[j], I[2j + 1] = f3[j + 1], then I[8 + m] = f3[5 + m] (those with
  // top[-1]); row y is I[6 - 2y] on.
  const __m128i lo = _mm_unpacklo_epi16(f2, _mm_srli_si128(f3, 2));
  Store4(out, s, 0, Window<6>(lo, _mm_srli_si128(Filter3(t.prev, t.e, t.next), 10)));
  Store4(out, s, 1, _mm_srli_si128(lo, 8));
  Store4(out, s, 2, _mm_srli_si128(lo, 4));
  Store4(out, s, 3, lo);
}

void PredVerticalLeft4Sse2(unsigned, const uint16_t* top, const uint16_t*, uint16_t* out, ptrdiff_t s, int) {
  const __m128i t = Load8(top);
  const __m128i t1 = _mm_srli_si128(t, 2), t2 = _mm_srli_si128(t, 4);
  const __m128i a2 = Filter2(t, t1), a3 = Filter3(t, t1, t2);
  Store4(out, s, 0, a2);
  Store4(out, s, 1, a3);
  Store4(out, s, 2, _mm_srli_si128(a2, 2));
  Store4(out, s, 3, _mm_srli_si128(a3, 2));
}

void PredHorizontalUp4Sse2(unsigned, const uint16_t*, const uint16_t* left, uint16_t* out, ptrdiff_t s, int) {
  const __m128i l = Load4(left);
  const __m128i l1 = _mm_shufflelo_epi16(l, _MM_SHUFFLE(3, 3, 2, 1));
  const __m128i l2 = _mm_shufflelo_epi16(l, _MM_SHUFFLE(3, 3, 3, 2));
  // J[2i] = (L[i] + L[i + 1] + 1) >> 1, J[2i + 1] the three-tap value centred
  // on L[i + 1], the column extended by its last sample; row y is J[2y] on.
  const __m128i j = _mm_unpacklo_epi16(Filter2(l, l1), Filter3(l, l1, l2));
  Store4(out, s, 0, j);
  Store4(out, s, 1, _mm_srli_si128(j, 4));
  Store4(out, s, 2, _mm_srli_si128(j, 8));
  Store4(out, s, 3, Window<6>(j, _mm_set1_epi16(int16_t(left[3]))));
}

// ---- 8x8 ----------------------------------------------------------------------------

// The 8x8 predictors load the filtered edge at top, top + 8 and left, as the
// reference filter stores it, so that each load finds its data in one store;
// the runs at other offsets are made from those by shifts.
inline __m128i Load8From(const uint16_t* p, int before) {
  return _mm_insert_epi16(_mm_slli_si128(Load8(p), 2), before, 0);
}

// The edge E[0..7] = [L7 .. L0] and E[8..15] = [corner, T0 .. T6], with the
// three-tap values f3[k] of E[k - 1], E[k], E[k + 1] for k = 0 to 15 (lane 0
// of lo unused) and the two-tap ones f2[k] of E[k], E[k + 1] for k = 0 to 7.
struct Edge8 {
  __m128i lo, hi;      // E
  __m128i f3lo, f3hi;  // f3[0..7], f3[8..15]
  Edge8(const uint16_t* top, const uint16_t* left, int corner) {
    lo = Reverse8(Load8(left));
    const __m128i t = Load8(top);  // E[9..16]
    hi = _mm_insert_epi16(_mm_slli_si128(t, 2), corner, 0);
    f3lo = Filter3(_mm_slli_si128(lo, 2), lo, Window<1>(lo, hi));
    f3hi = Filter3(Window<7>(lo, hi), hi, t);
  }
  __m128i f2lo() const { return Filter2(lo, Window<1>(lo, hi)); }
};

void PredDiagonalDownLeft8Sse2(unsigned, const uint16_t* top, const uint16_t*, uint16_t* out, ptrdiff_t s,
                               int) {
  const __m128i t0 = Load8(top), t1 = Load8(top + 8);
  const int last = top[15];
  const __m128i b = _mm_insert_epi16(_mm_srli_si128(t1, 2), last, 7);
  const __m128i c = _mm_insert_epi16(_mm_insert_epi16(_mm_srli_si128(t1, 4), last, 6), last, 7);
  const __m128i lo = Filter3(t0, Window<1>(t0, t1), Window<2>(t0, t1));  // lane k: x + y = k
  StoreWindows<0, 1, 8>(out, s, 0, 1, lo, Filter3(t1, b, c));
}

void PredDiagonalDownRight8Sse2(unsigned, const uint16_t* top, const uint16_t* left, uint16_t* out,
                                ptrdiff_t s, int) {
  // Row y is f3[8 - y] on: f3[0..7] with left[-1], from the corner on with top[-1].
  const Edge8 l(top, left, left[-1]), t(top, left, top[-1]);
  StoreWindows<8, -1, 8>(out, s, 0, 1, l.f3lo, t.f3hi);
}

void PredVerticalRight8Sse2(unsigned, const uint16_t* top, const uint16_t* left, uint16_t* out, ptrdiff_t s,
                            int) {
  const __m128i t = Load8(top), c = _mm_insert_epi16(_mm_slli_si128(t, 2), top[-1], 0);
  __m128i even = Filter2(c, t);  // f2[8..15]
  // f3[8..15], the first centred on left[-1].
  __m128i odd = _mm_insert_epi16(Filter3(_mm_insert_epi16(_mm_slli_si128(c, 2), left[0], 0), c, t),
                                 (left[0] + 2 * left[-1] + top[0] + 2) >> 2, 0);
  // Each further row is the row two above moved right by one, with the
  // three-tap value of the left column centred on L0, L1, ... in front.
  const __m128i l = Load8(left);
  const __m128i gl = Filter3(Load8From(left, left[-1]), l, _mm_srli_si128(l, 2));
  alignas(16) uint16_t g[8];
  _mm_store_si128(reinterpret_cast<__m128i*>(g), gl);
  Store8(out, s, 0, even);
  Store8(out, s, 1, odd);
  for (int y = 2; y < 8; y += 2) {
    even = _mm_insert_epi16(_mm_slli_si128(even, 2), g[y - 2], 0);
    odd = _mm_insert_epi16(_mm_slli_si128(odd, 2), g[y - 1], 0);
    Store8(out, s, y, even);
    Store8(out, s, y + 1, odd);
  }
}

void PredHorizontalDown8Sse2(unsigned, const uint16_t* top, const uint16_t* left, uint16_t* out, ptrdiff_t s,
                             int) {
  const Edge8 g(top, left, left[-1]);
  // I[2j] = f2[j], I[2j + 1] = f3[j + 1] for j = 0 to 7 (with left[-1]), then
  // I[16 + m] = f3[9 + m] (with top[-1]); row y is I[14 - 2y] on.
  const __m128i f3from1 = Window<1>(g.f3lo, g.f3hi);
  const __m128i f2 = g.f2lo();
  const __m128i i0 = _mm_unpacklo_epi16(f2, f3from1), i1 = _mm_unpackhi_epi16(f2, f3from1);
  const __m128i t = Load8(top);
  const __m128i i2 = Filter3(Load8From(top, top[-1]), t, Window<1>(t, Load8(top + 8)));  // f3[9..16]
  StoreWindows<6, -2, 4>(out, s, 0, 1, i1, i2);
  StoreWindows<6, -2, 4>(out, s, 4, 1, i0, i1);
}

void PredVerticalLeft8Sse2(unsigned, const uint16_t* top, const uint16_t*, uint16_t* out, ptrdiff_t s, int) {
  const __m128i t0 = Load8(top), u = Load8(top + 8), t1 = Window<1>(t0, u), t2 = Window<2>(t0, u);
  const __m128i u1 = _mm_srli_si128(u, 2), u2 = _mm_srli_si128(u, 4);
  // Lanes 0 to 2 of the high halves are all the rows read of them.
  const __m128i a2lo = Filter2(t0, t1), a2hi = Filter2(u, u1);
  const __m128i a3lo = Filter3(t0, t1, t2), a3hi = Filter3(u, u1, u2);
  StoreWindows<0, 1, 4>(out, s, 0, 2, a2lo, a2hi);
  StoreWindows<0, 1, 4>(out, s, 1, 2, a3lo, a3hi);
}

void PredHorizontalUp8Sse2(unsigned, const uint16_t*, const uint16_t* left, uint16_t* out, ptrdiff_t s, int) {
  const __m128i l = Load8(left);
  const int last = left[7];
  const __m128i l1 = _mm_insert_epi16(_mm_srli_si128(l, 2), last, 7);
  const __m128i l2 = _mm_insert_epi16(_mm_insert_epi16(_mm_srli_si128(l, 4), last, 6), last, 7);
  const __m128i f2 = Filter2(l, l1), f3 = Filter3(l, l1, l2);
  // J[2i] and J[2i + 1] as for 4x4, J from 16 on the last sample; row y is
  // J[2y] on.
  const __m128i j0 = _mm_unpacklo_epi16(f2, f3), j1 = _mm_unpackhi_epi16(f2, f3);
  StoreWindows<0, 2, 4>(out, s, 0, 1, j0, j1);
  StoreWindows<0, 2, 4>(out, s, 4, 1, j1, _mm_set1_epi16(int16_t(last)));
}

// ---- 8x8 reference filter ----------------------------------------------------------

// The lanes of cur moved down by one, the last lane repeated: each sample's
// right neighbour, the row's last sample standing in for the one past it.
inline __m128i NextOf(__m128i cur, int last) { return _mm_insert_epi16(_mm_srli_si128(cur, 2), last, 7); }

// The filtered top samples 0 to 7: two loads, at the corner and at top[7],
// the rest by shifts, as the caller has just stored the array and loads that
// straddle its stores would wait for them to reach the cache.
inline __m128i FilteredTopLo(const uint16_t* top, bool hasCorner, __m128i a, __m128i b) {
  __m128i prev = a;
  if (!hasCorner) prev = _mm_insert_epi16(prev, top[0], 0);
  return Filter3(prev, Window<1>(a, b), Window<2>(a, b));
}

// The filtered left samples 0 to 7, loaded in halves, as the caller may have
// stored the column four samples a store. The corner is the top array's (the
// left array's element -1 is not read).
inline __m128i FilteredLeft(const uint16_t* top, const uint16_t* left, bool hasCorner) {
  const __m128i cur = _mm_unpacklo_epi64(Load4(left), Load4(left + 4));
  const __m128i prev = _mm_insert_epi16(_mm_slli_si128(cur, 2), hasCorner ? top[-1] : left[0], 0);
  return Filter3(prev, cur, NextOf(cur, left[7]));
}

void FilterReference8x8Sse2(unsigned flags, const uint16_t* top, const uint16_t* left, uint16_t* topOut,
                            uint16_t* leftOut, int bitDepth) {
  const int mid = 1 << (bitDepth - 1);
  const bool hasLeft = flags & 1, hasTop = flags & 2, hasCorner = flags & 8;
  const int corner = top[-1];
  if (hasTop) {
    const __m128i a = Load8(top - 1), b = Load8(top + 7);  // top[-1..6], top[7..14]
    const __m128i hi = Window<1>(b, _mm_cvtsi32_si128(top[15]));
    Store8(topOut, 0, 0, FilteredTopLo(top, hasCorner, a, b));
    Store8(topOut + 8, 0, 0, Filter3(b, hi, NextOf(hi, top[15])));
  } else {
    Store8(topOut, 0, 0, _mm_set1_epi16(int16_t(mid)));
    Store8(topOut + 8, 0, 0, _mm_set1_epi16(int16_t(mid)));
  }
  if (hasLeft) {
    Store8(leftOut, 0, 0, FilteredLeft(top, left, hasCorner));
  } else {
    Store8(leftOut, 0, 0, _mm_set1_epi16(int16_t(mid)));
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

// ---- 8x8 from unfiltered neighbours -------------------------------------------------

template <LumaPredictor Predict>
void PredUnfiltered8Sse2(unsigned flags, const uint16_t* top, const uint16_t* left, uint16_t* out,
                         ptrdiff_t s, int bd) {
  alignas(16) uint16_t ft[1 + 16], fl[1 + 8];
  FilterReference8x8Sse2(flags, top, left, ft + 1, fl + 1, bd);
  Predict(flags, ft + 1, fl + 1, out, s, bd);
}

// DC: the filtered samples it averages (top and left 0 to 7) made and summed
// in registers; of up to 14 bits, a top and a left sample sum within 16 bits
// unsigned before the lanes are widened.
void PredDcUnfiltered8Sse2(unsigned flags, const uint16_t* top, const uint16_t* left, uint16_t* out,
                           ptrdiff_t s, int bd) {
  const bool hasLeft = flags & 1, hasTop = flags & 2, hasCorner = flags & 8;
  int dc = 1 << (bd - 1);
  if (hasLeft || hasTop) {
    __m128i sum = _mm_setzero_si128();
    if (hasTop) sum = FilteredTopLo(top, hasCorner, Load8(top - 1), Load8(top + 7));
    if (hasLeft) sum = _mm_add_epi16(sum, FilteredLeft(top, left, hasCorner));
    sum = _mm_add_epi32(_mm_and_si128(sum, _mm_set1_epi32(0xFFFF)), _mm_srli_epi32(sum, 16));
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(1, 0, 3, 2)));
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(2, 3, 0, 1)));
    const int shift = hasLeft && hasTop ? 4 : 3;
    dc = (_mm_cvtsi128_si32(sum) + (1 << (shift - 1))) >> shift;
  }
  const __m128i d = _mm_set1_epi16(int16_t(dc));
  for (int y = 0; y < 8; ++y) Store8(out, s, y, d);
}

// ---- 16x16 ----------------------------------------------------------------------------

// Rows of two vectors: the vertical and horizontal ones and the DC value.
void Store16(uint16_t* out, ptrdiff_t s, int y, __m128i v) {
  Store8(out, s, y, v);
  Store8(out + 8, s, y, v);
}

void PredVertical16Sse2(unsigned, const uint16_t* top, const uint16_t*, uint16_t* out, ptrdiff_t s, int) {
  const __m128i lo = Load8(top), hi = Load8(top + 8);
  for (int y = 0; y < 16; ++y) {
    Store8(out, s, y, lo);
    Store8(out + 8, s, y, hi);
  }
}

void PredHorizontal16Sse2(unsigned, const uint16_t*, const uint16_t* left, uint16_t* out, ptrdiff_t s, int) {
  for (int y = 0; y < 16; ++y) Store16(out, s, y, _mm_set1_epi16(int16_t(left[y])));
}

void PredDc16Sse2(unsigned flags, const uint16_t* top, const uint16_t* left, uint16_t* out, ptrdiff_t s,
                  int bd) {
  const __m128i d = _mm_set1_epi16(int16_t(LumaDcValue<16>(flags, top, left, bd)));
  for (int y = 0; y < 16; ++y) Store16(out, s, y, d);
}

// The plane on four vectors of four 32-bit lanes (columns 0-15), which start
// from a + b (x - 7) - 7 c + 16 and step by c a row; the signed saturation of
// the pack keeps the clip to 0 and the maximum exact.
void PredPlane16Sse2(unsigned, const uint16_t* top, const uint16_t* left, uint16_t* out, ptrdiff_t s,
                     int bd) {
  const Luma16PlaneParams p(top, left);
  const int32_t start = p.a - 7 * p.b - 7 * p.c + 16;
  const __m128i fourB = _mm_set1_epi32(4 * p.b), step = _mm_set1_epi32(p.c);
  __m128i v[4];
  v[0] = _mm_setr_epi32(start, start + p.b, start + 2 * p.b, start + 3 * p.b);
  for (int k = 1; k < 4; ++k) v[k] = _mm_add_epi32(v[k - 1], fourB);
  const __m128i maxValue = _mm_set1_epi16(int16_t((1 << bd) - 1));
  for (int y = 0; y < 16; ++y) {
    for (int half = 0; half < 2; ++half) {
      const __m128i packed =
          _mm_packs_epi32(_mm_srai_epi32(v[2 * half], 5), _mm_srai_epi32(v[2 * half + 1], 5));
      Store8(out + 8 * half, s, y, _mm_min_epi16(_mm_max_epi16(packed, _mm_setzero_si128()), maxValue));
    }
    for (int k = 0; k < 4; ++k) v[k] = _mm_add_epi32(v[k], step);
  }
}

// The 8x8 members in mode order, and the same behind the reference filter
// (the DC one filtering in registers instead).
template <LumaPredictor... Modes>
struct Modes8x8 {
  static constexpr LumaPredictor filtered[9] = {Modes...};
  static constexpr LumaPredictor unfiltered[9] = {PredUnfiltered8Sse2<Modes>...};
};
using Sse2Modes8x8 = Modes8x8<PredVerticalSse2<8>, PredHorizontalSse2<8>, PredDcSse2<8>,
                              PredDiagonalDownLeft8Sse2, PredDiagonalDownRight8Sse2, PredVerticalRight8Sse2,
                              PredHorizontalDown8Sse2, PredVerticalLeft8Sse2, PredHorizontalUp8Sse2>;
constexpr int kDcMode = 2;

}  // namespace

// The Avx2 file builds this one again under its own fill function.
#ifndef AVCI_INTRA_LUMA_INIT
#define AVCI_INTRA_LUMA_INIT AvciDspInitIntraLumaSse2
#endif
void AVCI_INTRA_LUMA_INIT(AvciDsp* dsp) {
  const LumaPredictor modes4x4[9] = {
      PredVerticalSse2<4>,       PredHorizontalSse2<4>,      PredDcSse2<4>,
      PredDiagonalDownLeft4Sse2, PredDiagonalDownRight4Sse2, PredVerticalRight4Sse2,
      PredHorizontalDown4Sse2,   PredVerticalLeft4Sse2,      PredHorizontalUp4Sse2};
  dsp->filterReference8x8 = FilterReference8x8Sse2;
  dsp->intra16x16[0] = PredVertical16Sse2;
  dsp->intra16x16[1] = PredHorizontal16Sse2;
  dsp->intra16x16[2] = PredDc16Sse2;
  dsp->intra16x16[3] = PredPlane16Sse2;
  for (int m = 0; m < 9; ++m) {
    dsp->intra4x4[m] = modes4x4[m];
    dsp->intra8x8[m] = Sse2Modes8x8::filtered[m];
    dsp->intra8x8Unfiltered[m] = Sse2Modes8x8::unfiltered[m];
  }
  dsp->intra8x8Unfiltered[kDcMode] = PredDcUnfiltered8Sse2;
}

}  // namespace avci
