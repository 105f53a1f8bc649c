// The Intra_8x8 and chroma prediction rules shared by the reference members of
// both passes, written once over the sample precision.
#pragma once

#include <algorithm>
#include <cstdint>

#include "avc_encoder/dsp/AvcIntraTypes.h"

namespace avci {

// 8-point Walsh functions in sequency order: kWalsh8[k][n] is +1 or -1.
inline constexpr int8_t kWalsh8[8][8] = {
    {1, 1, 1, 1, 1, 1, 1, 1},     {1, 1, 1, 1, -1, -1, -1, -1}, {1, 1, -1, -1, -1, -1, 1, 1},
    {1, 1, -1, -1, 1, 1, -1, -1}, {1, -1, -1, 1, 1, -1, -1, 1}, {1, -1, -1, 1, -1, 1, 1, -1},
    {1, -1, 1, -1, -1, 1, -1, 1}, {1, -1, 1, -1, 1, -1, 1, -1},
};
// 4-point Walsh functions in sequency order.
inline constexpr int8_t kWalsh4[4][4] = {{1, 1, 1, 1}, {1, 1, -1, -1}, {1, -1, -1, 1}, {1, -1, 1, -1}};

// S, D and A of a full-precision sample edge (D and A formed on the fly).
struct EdgeSequence {
  const uint16_t* e;
  int S(int k) const { return e[7 + k]; }
  int D(int k) const { return (S(k - 1) + 2 * S(k) + S(k + 1) + 2) >> 2; }
  int A(int j) const { return (S(j - 1) + S(j) + 1) >> 1; }
};

// S, D and A as a 6-bit edge record stores them.
struct RecordSequence {
  const uint8_t* b;
  int S(int k) const { return k <= 7 ? b[kAvciEdge6S + k] : b[kAvciEdge6Top + k - 9]; }
  int D(int k) const { return b[kAvciEdge6D + k]; }
  int A(int j) const { return b[kAvciEdge6A + j]; }
};

// Sample (x, y) of a directional Intra_8x8 mode (3..8) on the sequences.
template <class Seq>
constexpr int DirectionalSample(int mode, int x, int y, const Seq& q) {
  switch (mode) {
    case kAvciLumaDdl: return q.D(10 + x + y);
    case kAvciLumaDdr: return q.D(8 + x - y);
    case kAvciLumaVr: {
      const int z = 2 * x - y;
      if (z >= 0 && (z & 1) == 0) return q.A(9 + x - (y >> 1));
      if (z >= -1) return q.D(8 + x - (y >> 1));
      return q.D(9 + 2 * x - y);
    }
    case kAvciLumaHd: {
      const int z = 2 * y - x;
      if (z >= 0 && (z & 1) == 0) return q.A(8 - y + (x >> 1));
      if (z >= -1) return q.D(8 - y + (x >> 1));
      return q.D(7 + x - 2 * y);
    }
    case kAvciLumaVl: return (y & 1) == 0 ? q.A(10 + x + (y >> 1)) : q.D(10 + x + (y >> 1));
    default: {  // horizontal up
      const int z = x + 2 * y;
      if (z < 13) return (z & 1) == 0 ? q.A(7 - y - (x >> 1)) : q.D(6 - y - (x >> 1));
      return z == 13 ? q.D(0) : q.S(0);
    }
  }
}

// The value every sample of a DC-family mode takes (fixed: half the range).
template <class Seq>
inline int LumaDcValue(int mode, const Seq& q, int fixedValue) {
  int top = 0, left = 0;
  for (int i = 0; i < 8; ++i) {
    top += q.S(9 + i);
    left += q.S(i);
  }
  switch (mode) {
    case kAvciLumaDc: return (top + left + 8) >> 4;
    case kAvciLumaDcTop: return (top + 4) >> 3;
    case kAvciLumaDcLeft: return (left + 4) >> 3;
    default: return fixedValue;
  }
}

// One Intra_8x8 prediction block of any mode at a row pitch in samples.
template <typename T>
inline void PredictLuma8x8(int mode, T* dst, int pitch, const avciSampleEdge* edge, int fixedValue) {
  const EdgeSequence q{edge ? edge->e : nullptr};
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      int v;
      switch (mode) {
        case kAvciLumaV: v = q.S(9 + x); break;
        case kAvciLumaH: v = q.S(7 - y); break;
        case kAvciLumaDc:
        case kAvciLumaDcTop:
        case kAvciLumaDcLeft:
        case kAvciLumaDcFixed: v = edge ? LumaDcValue(mode, q, fixedValue) : fixedValue; break;
        default: v = DirectionalSample(mode, x, y, q); break;
      }
      dst[y * pitch + x] = T(v);
    }
  }
}

// The a, b and c of the chroma plane prediction (H.264 8.3.4.4) of one
// component, h rows (8 or 16). Edge is avciChromaEdge or avciChromaEdge16.
struct ChromaPlane {
  int a, b, c, yCF;
};
template <class Edge>
inline ChromaPlane ChromaPlaneParams(const Edge* e, int h) {
  const int yCF = h == 16 ? 4 : 0;
  auto top = [&](int x) { return int(e->at(x)); };  // x = -1 is the top-left sample
  auto left = [&](int y) { return y < 0 ? int(e->at(-1)) : int(e->at(8 + y)); };
  int H = 0, V = 0;
  for (int i = 0; i < 4; ++i) H += (i + 1) * (top(4 + i) - top(2 - i));
  for (int i = 0; i < 4 + yCF; ++i) V += (i + 1) * (left(4 + yCF + i) - left(2 + yCF - i));
  const int a = 16 * (left(h - 1) + top(7));
  const int b = (34 * H + 32) >> 6;
  const int c = h == 16 ? (5 * V + 32) >> 6 : (34 * V + 32) >> 6;
  return {a, b, c, yCF};
}

// The DC value of each 4x4 block (dc[r][bx]) of a DC-family chroma mode
// (H.264 8.3.4.1 to 8.3.4.3); the fixed variant reads no edge.
template <class Edge>
inline void ChromaDcValues(int mode, const Edge* e, int h, int fixedValue, int dc[4][2]) {
  for (int r = 0; r < h / 4; ++r) {
    for (int bx = 0; bx < 2; ++bx) {
      if (mode == kAvciChromaDcFixed) {
        dc[r][bx] = fixedValue;
        continue;
      }
      int sumTop = 0, sumLeft = 0;
      for (int i = 0; i < 4; ++i) {
        sumTop += e->at(4 * bx + i);
        sumLeft += e->at(8 + 4 * r + i);
      }
      if (mode == kAvciChromaDcTop || (mode == kAvciChromaDc && bx == 1 && r == 0))
        dc[r][bx] = (sumTop + 2) >> 2;
      else if (mode == kAvciChromaDcLeft || (mode == kAvciChromaDc && bx == 0 && r > 0))
        dc[r][bx] = (sumLeft + 2) >> 2;
      else
        dc[r][bx] = (sumTop + sumLeft + 4) >> 3;
    }
  }
}

// Chroma prediction of H.264 8.3.4 for both components, h rows of 8 samples
// each, Cb then Cr.
template <typename T, class Edge>
inline void PredictChroma(int mode, int h, T* dst, const Edge* cb, const Edge* cr, int bitDepth) {
  const int maxValue = (1 << bitDepth) - 1;
  for (int comp = 0; comp < 2; ++comp) {
    const Edge* e = comp == 0 ? cb : cr;
    T* out = dst + comp * h * 8;
    if (mode == kAvciChromaPlane) {
      const ChromaPlane p = ChromaPlaneParams(e, h);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < 8; ++x)
          out[y * 8 + x] =
              T(std::clamp((p.a + p.b * (x - 3) + p.c * (y - 3 - p.yCF) + 16) >> 5, 0, maxValue));
    } else if (mode == kAvciChromaH || mode == kAvciChromaV) {
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < 8; ++x) out[y * 8 + x] = T(mode == kAvciChromaH ? e->at(8 + y) : e->at(x));
    } else {
      int dc[4][2];
      ChromaDcValues(mode, e, h, 1 << (bitDepth - 1), dc);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < 8; ++x) out[y * 8 + x] = T(dc[y / 4][x / 4]);
    }
  }
}

// The coefficients of a chroma mode's prediction in the halved Walsh layout of
// avciChromaWalshBlocks, written down from the edges without building the
// prediction; the plane mode is approximated.
template <typename T>
inline void ChromaModeCoefficients(int mode, int h, T* P, const avciChromaEdge* cb,
                                   const avciChromaEdge* cr) {
  for (int comp = 0; comp < 2; ++comp) {
    T* g = P + comp * h * 8;
    const avciChromaEdge* e = comp == 0 ? cb : cr;
    if (mode == kAvciChromaPlane) {
      const ChromaPlane p = ChromaPlaneParams(e, h);
      for (int r = 0; r < h / 4; ++r) {
        for (int bx = 0; bx < 2; ++bx) {
          const int q = p.a + 16 + p.b * (4 * bx - 3) + p.c * (4 * r - 3 - p.yCF);
          g[(4 * r) * 8 + 4 * bx] =
              T(std::clamp((std::max(q, 0) >> 2) + ((3 * p.b) >> 3) + ((3 * p.c) >> 3), 0, 2047));
          g[(4 * r) * 8 + 4 * bx + 1] = T((-p.b) >> 2);
          g[(4 * r) * 8 + 4 * bx + 3] = T((-p.b) >> 3);
          g[(4 * r + 1) * 8 + 4 * bx] = T((-p.c) >> 2);
          g[(4 * r + 3) * 8 + 4 * bx] = T((-p.c) >> 3);
        }
      }
    } else if (mode == kAvciChromaH) {
      for (int r = 0; r < h / 4; ++r) {
        for (int k = 0; k < 4; ++k) {
          int sum = 0;
          for (int y = 0; y < 4; ++y) sum += kWalsh4[k][y] * e->at(8 + 4 * r + y);
          g[(4 * r + k) * 8] = g[(4 * r + k) * 8 + 4] = T(2 * sum);
        }
      }
    } else if (mode == kAvciChromaV) {
      for (int bx = 0; bx < 2; ++bx) {
        for (int j = 0; j < 4; ++j) {
          int sum = 0;
          for (int x = 0; x < 4; ++x) sum += kWalsh4[j][x] * e->at(4 * bx + x);
          for (int r = 0; r < h / 4; ++r) g[(4 * r) * 8 + 4 * bx + j] = T(2 * sum);
        }
      }
    } else {
      int dc[4][2];
      ChromaDcValues(mode, e, h, 128, dc);
      for (int r = 0; r < h / 4; ++r)
        for (int bx = 0; bx < 2; ++bx) g[(4 * r) * 8 + 4 * bx] = T(8 * dc[r][bx]);
    }
  }
}

}  // namespace avci
