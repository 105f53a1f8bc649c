// Plain C++ members of the inverse transform family. They fix the arithmetic
// (widths, rounding, saturation) that the vector members reproduce bit for bit.
#include "corlen/dsp/CorInverseTransform.h"

#include <cmath>
#include <numbers>

#include "corlen/common/CorRoundingGuard.h"
#include "corlen/dsp/internal/CorDspMembers.h"
#include "corlen/dsp/internal/CorInverseTransformInternal.h"

namespace {

int16_t Sat16(int64_t v) { return int16_t(v < -32768 ? -32768 : (v > 32767 ? 32767 : v)); }
// Saturating sums are not associative: 30000 + 10000 - 10000 gives 22767, while 30000 + (10000 -
// 10000) gives 30000. The order of the steps in the column transforms is therefore part of the
// result.
int16_t AddS(int16_t a, int16_t b) { return Sat16(int32_t(a) + int32_t(b)); }
int16_t SubS(int16_t a, int16_t b) { return Sat16(int32_t(a) - int32_t(b)); }
// The shift rounds towards minus infinity, so MulHi(-1, 1) is -1 and not 0.
int16_t MulHi(int16_t a, int16_t b) { return int16_t((int32_t(a) * int32_t(b)) >> 16); }

// Low 16 bits of coefficient * factor as a signed value, halved.
int16_t Dequant(int16_t coefficient, uint16_t factor) {
  // The product wraps before it is halved: 300 * 200 = 60000 reads as -5536 and gives -2768.
  // Multiplying as unsigned keeps that wrap defined. The result lies in -16384..16383.
  return int16_t(int16_t(uint16_t(uint32_t(int32_t(coefficient)) * uint32_t(factor))) >> 1);
}

// The row sums are 32-bit: they wrap like the vector unit's 32-bit adds, then
// shift by 14 and saturate to 16 bits.
int16_t RowOut(int64_t sum) { return Sat16(int32_t(uint32_t(uint64_t(sum))) >> 14); }

// Splits the row into an even half a (x0, x2, x4, x6) and an odd half b, then gets mirrored
// outputs as a + b and a - b. R goes into a alone and so reaches each output once. The 64-bit sums
// are exact; the wrap to 32 bits happens only in RowOut.
void Row8(const int16_t* x, int16_t* y, const CorRowSetEntry& set) {
  const int16_t* W = kCorRowWeights[set.m];
  const int64_t R = set.R;
  const int64_t x0 = x[0], x1 = x[1], x2 = x[2], x3 = x[3], x4 = x[4], x5 = x[5], x6 = x[6], x7 = x[7];
  const int64_t a[4] = {
      W[4] * (x0 + x4) + W[2] * x2 + W[6] * x6 + R,
      W[4] * (x0 - x4) + W[6] * x2 - W[2] * x6 + R,
      W[4] * (x0 - x4) - W[6] * x2 + W[2] * x6 + R,
      W[4] * (x0 + x4) - W[2] * x2 - W[6] * x6 + R,
  };
  const int64_t b[4] = {
      W[1] * x1 + W[3] * x3 + W[5] * x5 + W[7] * x7,
      W[3] * x1 - W[7] * x3 - W[1] * x5 - W[5] * x7,
      W[5] * x1 - W[1] * x3 + W[7] * x5 + W[3] * x7,
      W[7] * x1 - W[5] * x3 + W[3] * x5 - W[1] * x7,
  };
  for (int i = 0; i < 4; ++i) {
    y[i] = RowOut(a[i] + b[i]);
    y[7 - i] = RowOut(a[i] - b[i]);
  }
}

// The four-point version needs only the weights at even indices of the same table, with the same
// sum and difference pairing.
void Row4(const int16_t* x, int16_t* y, const CorRowSetEntry& set) {
  const int16_t* W = kCorRowWeights[set.m];
  const int64_t R = set.R;
  const int64_t x0 = x[0], x1 = x[1], x2 = x[2], x3 = x[3];
  const int64_t a0 = W[4] * (x0 + x2) + R, a1 = W[4] * (x0 - x2) + R;
  const int64_t b0 = W[2] * x1 + W[6] * x3, b1 = W[6] * x1 - W[2] * x3;
  y[0] = RowOut(a0 + b0);
  y[1] = RowOut(a1 + b1);
  y[2] = RowOut(a1 - b1);
  y[3] = RowOut(a0 - b0);
}

// With two points one weight is enough, applied to the sum and the difference.
void Row2(const int16_t* x, int16_t* y, const CorRowSetEntry& set) {
  const int64_t W4 = kCorRowWeights[set.m][4];
  const int64_t x0 = x[0], x1 = x[1];
  y[0] = RowOut(W4 * (x0 + x1) + set.R);
  y[1] = RowOut(W4 * (x0 - x1) + set.R);
}

// 8-point column transform of r[0..7] (stride apart) into z[0..7].
void Col8(const int16_t* r, int stride, int16_t* z) {
  const int16_t r0 = r[0], r1 = r[stride], r2 = r[2 * stride], r3 = r[3 * stride];
  const int16_t r4 = r[4 * stride], r5 = r[5 * stride], r6 = r[6 * stride], r7 = r[7 * stride];
  // MulHi(v, c) + v multiplies by 1 + c / 65536, which lets a signed 16-bit constant express
  // factors above one half: c = -16384 turns 1000 into -250 + 1000 = 750. The lines without the
  // added v use the constant as a plain fraction.
  const int16_t tp35 = AddS(AddS(MulHi(r5, kCorColT3), r5), r3);
  const int16_t tm35 = SubS(r5, AddS(MulHi(r3, kCorColT3), r3));
  const int16_t tp17 = AddS(MulHi(r7, kCorColT1), r1);
  const int16_t tm17 = SubS(MulHi(r1, kCorColT1), r7);
  // The two middle odd terms come from the sum and difference of d1 and d2, each scaled by the
  // same constant. b0 and b3 need no such scaling.
  const int16_t d1 = SubS(tp17, tp35), d2 = SubS(tm17, tm35);
  const int16_t u = AddS(d1, d2), w = SubS(d1, d2);
  const int16_t b0 = AddS(tp17, tp35);
  const int16_t b1 = AddS(MulHi(u, kCorColC4), u);
  const int16_t b2 = AddS(MulHi(w, kCorColC4), w);
  const int16_t b3 = AddS(tm17, tm35);
  const int16_t tp26 = AddS(MulHi(r6, kCorColT2), r2);
  const int16_t tm26 = SubS(MulHi(r2, kCorColT2), r6);
  const int16_t tp04 = AddS(r0, r4), tm04 = SubS(r0, r4);
  const int16_t a0 = AddS(tp04, tp26), a3 = SubS(tp04, tp26);
  const int16_t a1 = AddS(tm04, tm26), a2 = SubS(tm04, tm26);
  // Even terms a and odd terms b combine into mirrored outputs: z[i] is the sum and z[7 - i] the
  // difference.
  z[0] = AddS(a0, b0);
  z[1] = AddS(a1, b1);
  z[2] = AddS(a2, b2);
  z[3] = AddS(a3, b3);
  z[4] = SubS(a3, b3);
  z[5] = SubS(a2, b2);
  z[6] = SubS(a1, b1);
  z[7] = SubS(a0, b0);
}

// Fixed-point member for a bw x bh block: dequantisation, row transform of every
// coefficient row, column transform of every column, final rounding.
template <int bw, int bh>
void FixedPointMember(const int16_t* coefficients, int16_t* samples, int32_t B, const uint16_t* factors) {
  // The output precision sets the final shift, and o is half of that step. A clamped precision of
  // 10 gives s = 4 and o = 8.
  const int s = 14 - CorClampPrecision(B);
  const int16_t o = int16_t(1 << (s - 1));
  // The row constants depend on the block height and, through rowSet[r], on the row. A row
  // transform is therefore tied to its position and cannot be reused for another row.
  const CorRowSetEntry* rowSet = bh == 8 ? kCorRowSetA : (bh == 4 ? kCorRowSetB : kCorRowSetC);

  int16_t rows[bw * bh];
  for (int r = 0; r < bh; ++r) {
    int16_t x[bw];
    // Coefficients are packed at the block width, but the factor table keeps a stride of 8. In a
    // 4-wide block the first coefficient of row 1 is number 4 and its factor number 8.
    for (int c = 0; c < bw; ++c) x[c] = Dequant(coefficients[r * bw + c], factors[r * 8 + c]);
    if constexpr (bw == 8) {
      Row8(x, rows + r * bw, rowSet[r]);
    } else if constexpr (bw == 4) {
      Row4(x, rows + r * bw, rowSet[r]);
    } else {
      Row2(x, rows + r * bw, rowSet[r]);
    }
  }

  for (int c = 0; c < bw; ++c) {
    const int16_t* r = rows + c;
    int16_t* out = samples + c;
    if constexpr (bh == 8) {
      int16_t z[8];
      Col8(r, bw, z);
      for (int y = 0; y < 8; ++y) {
        // Alternating offset: one less where row + column is odd.
        const int16_t offset = int16_t(o - ((c + y) & 1));
        // The offset is added with saturation before the shift, so z = 32767 with s = 4 gives 2047
        // rather than a negative sample.
        out[y * bw] = int16_t(AddS(z[y], offset) >> s);
      }
    } else if constexpr (bh == 4) {
      // r0 enters all four outputs with a plus sign, so adding the offset once here rounds each of
      // them.
      const int16_t r0 = AddS(r[0], o);
      const int16_t tp02 = AddS(r0, r[2 * bw]), tm02 = SubS(r0, r[2 * bw]);
      const int16_t p = AddS(MulHi(r[3 * bw], kCorColT2), r[bw]);
      const int16_t q = SubS(MulHi(r[bw], kCorColT2), r[3 * bw]);
      out[0] = int16_t(AddS(tp02, p) >> s);
      out[bw] = int16_t(AddS(tm02, q) >> s);
      out[2 * bw] = int16_t(SubS(tm02, q) >> s);
      out[3 * bw] = int16_t(SubS(tp02, p) >> s);
    } else {
      const int16_t r0 = AddS(r[0], o);
      out[0] = int16_t(AddS(r0, r[bw]) >> s);
      out[bw] = int16_t(SubS(r0, r[bw]) >> s);
    }
  }
}

// 2 x 2: 32-bit throughout with weight 4096.
void Member22(const int16_t* coefficients, int16_t* samples, int32_t B, const uint16_t* factors) {
  // The weight 4096 adds 12 bits to the usual 14, hence 26. At precision 10, s is 16 and a lone
  // x00 of 100 gives (409600 + 32768) >> 16 = 6 in all four samples. The halved inputs keep p + p1
  // within 2^28, so 32 bits hold the sums.
  const int s = 26 - CorClampPrecision(B);
  const int32_t o = 1 << (s - 1);
  const int32_t x00 = Dequant(coefficients[0], factors[0]), x01 = Dequant(coefficients[1], factors[1]);
  const int32_t x10 = Dequant(coefficients[2], factors[8]), x11 = Dequant(coefficients[3], factors[9]);
  const int32_t p = 4096 * (x00 + x01), q = 4096 * (x00 - x01);
  const int32_t p1 = 4096 * (x10 + x11), q1 = 4096 * (x10 - x11);
  samples[0] = Sat16((p + o + p1) >> s);
  samples[1] = Sat16((q + o + q1) >> s);
  samples[2] = Sat16((p + o - p1) >> s);
  samples[3] = Sat16((q + o - q1) >> s);
}

// Double-precision members: the full 32-bit product, the factor read as signed.
int32_t DequantWide(int16_t coefficient, uint16_t factor) {
  // Unlike Dequant nothing wraps: 300 * 200 gives 30000. A factor of 40000, however, counts as
  // -25536.
  return (int32_t(coefficient) * int32_t(int16_t(factor))) >> 1;
}

// One-time constants, one guard each. They are first read under the rounding
// guard, so they are computed with round-to-nearest whatever the caller set.
double ConstantK() {
  static const double K = [] {
    const double c4 = std::cos(std::numbers::pi / 4);
    // About 2.83. The grouping of the additions fixes the last bit, so it must not be rewritten as
    // 4 * c4.
    return c4 + ((c4 + c4) + c4);
  }();
  return K;
}

double ConstantS() {
  static const double S = [] {
    const double c1 = std::cos(std::numbers::pi / 16), c3 = std::cos(3 * std::numbers::pi / 16);
    const double c5 = std::cos(5 * std::numbers::pi / 16), c7 = std::cos(7 * std::numbers::pi / 16);
    // About 2.563, summed strictly from left to right for the same reason.
    return ((c1 + c3) + c5) + c7;
  }();
  return S;
}

// rint, then saturated to 16 bits: a value beyond the sample range keeps its
// sign instead of wrapping around.
int16_t RoundToSample(double v) {
  // Ties go to the even value under the guard, 2.5 to 2 and 3.5 to 4. The limits are tested while
  // still in double, because converting an out-of-range double to int16_t is undefined.
  const double r = std::rint(v);
  if (r < -32768.0) return -32768;
  if (r > 32767.0) return 32767;
  return int16_t(r);
}

void Member33(const int16_t* coefficients, int16_t* samples, int32_t B, const uint16_t* factors) {
  const CorRoundingGuard guard;
  // Inputs are read after the guard is in place so that no arithmetic can run
  // under the caller's rounding mode.
  const double x0 = DequantWide(coefficients[0], factors[0]);
  // The powers of two combine to 2^(precision - 14), matching the fixed-point shift: at precision
  // 10 the gain is 1/16 and x0 = 100 gives 6.25, stored as 6.
  const double gain = (std::ldexp(1.0, CorClampPrecision(B)) * 32.0) * std::ldexp(1.0, -19);
  samples[0] = RoundToSample(x0 * gain);
}

// Two samples side by side from the first two coefficients of a row. K * K is close to 8, so a is
// about 16 * x0, and at precision 10 the scale of 1/256 brings x0 = 100 back to 6.25 as in
// Member33.
void Member23(const int16_t* coefficients, int16_t* samples, int32_t B, const uint16_t* factors) {
  const CorRoundingGuard guard;
  const double K = ConstantK(), S = ConstantS();
  const int32_t x0 = DequantWide(coefficients[0], factors[0]);
  const int32_t x1 = DequantWide(coefficients[1], factors[1]);
  const double scale = std::ldexp(1.0, CorClampPrecision(B)) * std::ldexp(1.0, -18);
  const double a = ((double(x0) + double(x0)) * K) * K;
  const double b = S * ((double(x1) + double(x1)) * K);
  samples[0] = RoundToSample((a + b) * scale);
  samples[1] = RoundToSample((a - b) * scale);
}

// Two samples one above the other, so the second factor comes from the next table row, index 8. K
// is applied here after the sum and not to each term as in Member23; the two orders can round
// differently, so the bodies are not interchangeable.
void Member32(const int16_t* coefficients, int16_t* samples, int32_t B, const uint16_t* factors) {
  const CorRoundingGuard guard;
  const double K = ConstantK(), S = ConstantS();
  const int32_t x0 = DequantWide(coefficients[0], factors[0]);
  const int32_t x1 = DequantWide(coefficients[1], factors[8]);
  const double scale = std::ldexp(1.0, CorClampPrecision(B)) * std::ldexp(1.0, -18);
  const double u = double(x0) * K;
  const double t = S * double(x1);
  samples[0] = RoundToSample((((u + t) + (u + t)) * K) * scale);
  samples[1] = RoundToSample((((u - t) + (u - t)) * K) * scale);
}

}  // namespace

// A level halves its dimension: pair (h, v) gets a block 8 >> h wide and 8 >> v high, so (0, 1) is
// 8 x 4. The pair members are built on the same 8 x 8 member as slot (0, 0).
void CorDspInitInverseTransform(CorDsp* dsp) {
  CorInverseTransform* members = dsp->inverseTransform;
  members[CorLevelPairIndex(0, 0)] = &FixedPointMember<8, 8>;
  members[CorLevelPairIndex(0, 1)] = &FixedPointMember<8, 4>;
  members[CorLevelPairIndex(1, 0)] = &FixedPointMember<4, 8>;
  members[CorLevelPairIndex(1, 1)] = &FixedPointMember<4, 4>;
  members[CorLevelPairIndex(1, 2)] = &FixedPointMember<4, 2>;
  members[CorLevelPairIndex(2, 1)] = &FixedPointMember<2, 4>;
  members[CorLevelPairIndex(2, 2)] = &Member22;
  members[CorLevelPairIndex(2, 3)] = &Member23;
  members[CorLevelPairIndex(3, 2)] = &Member32;
  members[CorLevelPairIndex(3, 3)] = &Member33;
  dsp->inverseTransform88Pair = &CorTwoBlocks88<FixedPointMember<8, 8>>;
  dsp->inverseTransform88PairClear = &CorPairThenClear<CorTwoBlocks88<FixedPointMember<8, 8>>>;
}

// Pairs without a member have a negative index, which must be caught before the table is read.
// Callers have to handle the null result.
CorInverseTransform CorSelectInverseTransform(const CorDsp& dsp, int32_t h, int32_t v) {
  const int32_t i = CorLevelPairIndex(h, v);
  return i < 0 ? nullptr : dsp.inverseTransform[i];
}
