// The initial quantiser: the QP whose estimated bits come nearest to 95 % of
// the slice budget on the bits-against-QP curve of pass 1, no lower than the
// Class 50 bin limit allows, with a safety margin for pictures that look
// unusual (bits gathered in one band, a letterbox, a flat or shallow curve).
#include <algorithm>
#include <cstring>

#include "avc_encoder/intra/AvcPass1Estimate.h"

namespace {

constexpr int kLowQp[12] = {3, 4, 5, 6, 7, 7, 8, 9, 10, 10, 11, 12};

// The curve of a class array at integer QPs P[0]..51, linear between points.
int64_t Curve(const int64_t* C, const int8_t* P, int K, int q) {
  for (int j = 0; j < K; ++j) {
    if (q == P[j]) return C[j];
    if (j > 0 && q > P[j - 1] && q < P[j]) return C[j] + (C[j - 1] - C[j]) * (P[j] - q) / (P[j] - P[j - 1]);
  }
  return C[K - 1];
}

// The search from QP 51 down and the choice between q and q + 1.
int Choose(const int64_t* C, const int8_t* P, int K, int64_t target, bool takeUpper) {
  int q = 51;
  while (Curve(C, P, K, q) < target && q > P[0]) --q;
  const int64_t here = Curve(C, P, K, q);
  if (here < target) return q;
  if (q < 51) {
    const int64_t above = Curve(C, P, K, q + 1);
    if (above <= target && here - target < target - above) return q;
  }
  return std::clamp(takeUpper ? q + 1 : q, -12, 51);
}

// The class curves of bits (smoothed) and bins with the header allowance.
struct Curves {
  int K;
  const int8_t* P;
  int64_t S[12], bins[12];
};
Curves CurvesOf(const avciFrameContext* f) {
  Curves c{};
  c.K = f->class50 ? kAvciCabacClasses : kAvciCavlcClasses;
  c.P = f->class50 ? pass1_qp_map_CABAC : pass1_qp_map_CAVLC;
  const int K = c.K;
  const int64_t q = int64_t(f->macroblockCount) / (20 * K);
  // The slices combined; the bins of all slices as well, since the bin
  // target is a per-picture count of each class.
  int64_t S[12] = {};
  for (int k = 0; k < K; ++k) {
    for (int s = 0; s < f->sliceCount; ++s) {
      S[k] += f->bitSamples[20 + 12 * s + k];
      if (f->class50) c.bins[k] += f->binSamples[20 + 12 * s + k];
    }
    S[k] += 400 * q;
    c.bins[k] += 80 * q;
  }
  for (int k = 0; k < K; ++k) {
    const int64_t before = S[k > 0 ? k - 1 : 0], after = S[k < K - 1 ? k + 1 : K - 1];
    c.S[k] = (before + 2 * S[k] + after + 2) >> 2;
  }
  return c;
}

}  // namespace

int avciInitialQpMargin(int qp, bool band, bool flat, bool slope, double upperShare) {
  if (!band && !flat && !slope && upperShare < 0.95) {
    if (qp >= 0 && qp < 12) qp = kLowQp[qp];
  } else {
    qp += 3;
  }
  return std::clamp(qp, 0, 51);
}

int64_t avciEstimatedSliceBits(const avciFrameContext* f, int qp) {
  const Curves c = CurvesOf(f);
  return int64_t(c.K) * Curve(c.S, c.P, c.K, std::clamp(qp, int(c.P[0]), 51));
}

int pass1_calc_intial_qp(avciFrameContext* f) {
  const bool cabac = f->class50;
  Curves c = CurvesOf(f);
  const int K = c.K;
  const int8_t* P = c.P;
  int64_t* S = c.S;
  int64_t* bins = c.bins;
  const int64_t q = int64_t(f->macroblockCount) / (20 * K);
  int64_t B = 0, bands[20];
  for (int b = 0; b < 20; ++b) {
    bands[b] = f->bitSamples[b] + 20 * K * q;
    B += bands[b];
  }

  bool band = false;
  int64_t upper = 0;
  for (int b = 0; b < 20; ++b) {
    if (B > 0 && double(bands[b]) >= 0.33 * double(B)) band = true;
    if (b < 18) upper += bands[b];
  }
  const double f17 = B > 0 ? double(upper) / double(B) : 1.0;

  const int32_t target = int32_t((int32_t(f->sliceBudget * 760u) / 100) / K);
  int qp = Choose(S, P, K, target, !cabac);
  if (cabac) qp = std::max(qp, Choose(bins, P, K, int64_t(f->binTarget), true));
  if (qp < 1) qp = 0;

  // Slope of the curve around the chosen QP.
  bool flat = qp == 51, slope = false;
  if (!flat) {
    int i1 = 0;
    while (i1 < K && P[i1] <= qp) ++i1;
    const int i0 = i1 == 0 ? 0 : i1 - 1;
    int m = 1;
    float drop = 0;
    for (; i0 + m < K; ++m) {
      drop = S[i0] > 0 ? float(double(S[i0] - S[i0 + m]) * 100.0 / double(S[i0])) : 0.0f;
      if (drop > 0) break;
    }
    if (i0 + m >= K || !(drop > 0)) {
      flat = true;
    } else {
      const int span = i1 + m < K && i1 < K - 1 ? P[i1 + m] - P[i1] : P[K - 1] - P[K - 2];
      slope = drop / float(span) < 3.0f;
    }
  }

  qp = avciInitialQpMargin(qp, band, flat, slope, f17);
  std::memset(f->bitSamples, 0, sizeof f->bitSamples);
  if (cabac) std::memset(f->binSamples, 0, sizeof f->binSamples);
  return qp;
}
