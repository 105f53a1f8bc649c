// Plain C++ members of the forward transform and the quantiser: the oracle of
// the vector members.
#include "corlen/dsp/CorForwardTransform.h"

#include <algorithm>
#include <cmath>

#include "corlen/dsp/internal/CorDspMembers.h"
#include "corlen/dsp/internal/CorForwardTransformInternal.h"

namespace corfwd {

RowWeights::RowWeights() {
  const double pi = 3.14159265358979323846;
  for (int v = 0; v < 8; ++v) {
    const int m = kRowMultiplier[v];
    for (int u = 0; u < 8; ++u) {
      const double cu = u == 0 ? std::cos(pi / 4) : 1.0;
      for (int x = 0; x < 4; ++x) {
        k[v][u][x] =
            int16_t(std::lround(32768.0 * std::cos(m * pi / 16) * cu * std::cos(u * (2 * x + 1) * pi / 16)));
      }
    }
    // The formula gives exactly 16384 or -16384 for these entries; the tables move some by one,
    // while the four DC weights still sum to 65536.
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

const RowWeights& Weights() {
  static const RowWeights weights;
  return weights;
}

}  // namespace corfwd

namespace {

using namespace corfwd;

inline int16_t Sat(int32_t x) { return int16_t(std::min(32767, std::max(-32768, x))); }
inline int16_t AddS(int16_t a, int16_t b) { return Sat(int32_t(a) + b); }
inline int16_t SubS(int16_t a, int16_t b) { return Sat(int32_t(a) - b); }
// The shift rounds down, not toward zero: MulHi(-1, 1) is -1.
inline int16_t MulHi(int16_t a, int16_t b) { return int16_t((int32_t(a) * b) >> 16); }

// True (and the output written) for a block whose samples all equal the first.
bool FlatBlock(const int16_t* in, int16_t* out) {
  // Copied before the fill, since out may be the same block as in.
  const int16_t a = in[0];
  for (int i = 1; i < 64; ++i)
    if (in[i] != a) return false;
  std::fill(out, out + 64, int16_t(0));
  out[0] = int16_t(4 * a);
  return true;
}

// Columns go first, by butterflies into z, then each row of z is multiplied by its weights;
// writing out only in the second pass keeps in-place use correct.
void ForwardDCTReference(const int16_t* in, int16_t* out) {
  if (FlatBlock(in, out)) return;
  int16_t z[64];
  for (int x = 0; x < 8; ++x) {
    const int16_t* R = in + x;
    const int16_t s07 = AddS(R[0], R[56]), d07 = SubS(R[0], R[56]);
    const int16_t s16 = AddS(R[8], R[48]), d16 = SubS(R[8], R[48]);
    const int16_t s25 = AddS(R[16], R[40]), d25 = SubS(R[16], R[40]);
    const int16_t s34 = AddS(R[24], R[32]), d34 = SubS(R[24], R[32]);
    // Doubling makes up for MulHi dividing by 65536, so kC4 acts as kC4 / 32768. The shift is done
    // unsigned and wraps, unlike the saturating sums around it.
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
    // Adding t (or q below) back gives a factor of 1 + kT3 / 65536, more than a signed 16-bit
    // multiplier can reach through MulHi alone.
    z[24 + x] = SubS(q, AddS(MulHi(t, kT3), t));
    z[40 + x] = AddS(AddS(MulHi(q, kT3), q), t);
  }
  const RowWeights& w = Weights();
  for (int v = 0; v < 8; ++v) {
    const int16_t* Z = z + 8 * v;
    int16_t a[4], b[4];
    for (int x = 0; x < 4; ++x) {
      // Even-frequency cosines mirror about the row's centre and odd ones change sign, so four
      // sums or four differences with four weights replace eight products.
      a[x] = AddS(Z[x], Z[7 - x]);
      b[x] = SubS(Z[x], Z[7 - x]);
    }
    for (int u = 0; u < 8; ++u) {
      const int16_t* g = (u & 1) ? b : a;
      // 32-bit wrap-around arithmetic, as the vector unit's.
      uint32_t acc = uint32_t(u == 0 ? kRowRoundingDc[v] : 131072);
      for (int x = 0; x < 4; ++x) acc += uint32_t(int32_t(g[x]) * w.k[v][u][x]);
      // With 131072, half of the divisor 262144, added first, this rounds to nearest: a sum of
      // 400000 gives 531072 >> 18 = 2.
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
    // Rounds the product up, so that halving it rounds to nearest with exact halves going down.
    // For reciprocal 4096, c = -10 gives 327680, t = 5, magnitude 2; c = -11 gives 360448, t = 6,
    // magnitude 3 and word 7.
    const uint32_t t = (product >> 16) + ((product & 0xFFFF) != 0);
    const uint32_t magnitude = t >> 1;
    // A negative coefficient that quantises to zero gets word 0, without a sign bit.
    words[k] = uint16_t(2 * magnitude + (c < 0 && magnitude > 0 ? 1 : 0));
  }
}

}  // namespace

void CorDspInitForwardTransform(CorDsp* dsp) {
  dsp->forwardDCT = ForwardDCTReference;
  dsp->quantise = QuantiseReference;
}
