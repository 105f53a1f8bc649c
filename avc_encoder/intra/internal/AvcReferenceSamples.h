// The Intra_8x8 reference sample filter of H.264 8.3.2.2.1 and the layouts it
// fills, shared by detection and the pass 2 predictors.
#pragma once

#include <cstdint>

#include "avc_encoder/dsp/AvcIntraTypes.h"

namespace avci {

// S[k] at S[k + 1] for k = -1..25, from the unfiltered neighbours of one 8x8
// block: top[x + 1] = p[x, -1] for x = -1..15, left[y] = p[-1, y]; availability
// bits 1 top, 2 left, 4 top-left, 8 top-right. A missing top-right row takes
// p[7, -1]; samples of missing neighbours are 0.
inline void FilterReferenceSamples(const int top[17], const int left[8], uint8_t availability, int S[27]) {
  const bool T = availability & 1, L = availability & 2, D = availability & 4, C = availability & 8;
  int t[17];
  for (int i = 0; i < 17; ++i) t[i] = top[i];
  if (T && !C)
    for (int x = 8; x < 16; ++x) t[x + 1] = t[8];
  auto at = [&](int k) -> int& { return S[k + 1]; };
  // What is not available is 0.
  if (T) {
    at(9) = D ? (t[0] + 2 * t[1] + t[2] + 2) >> 2 : (3 * t[1] + t[2] + 2) >> 2;
    for (int x = 1; x < 15; ++x) at(9 + x) = (t[x] + 2 * t[x + 1] + t[x + 2] + 2) >> 2;
    at(24) = (t[15] + 3 * t[16] + 2) >> 2;
  } else {
    for (int k = 9; k <= 24; ++k) at(k) = 0;
  }
  at(8) = 0;
  if (!L)
    for (int k = 0; k <= 7; ++k) at(k) = 0;
  if (D) {
    if (T && L)
      at(8) = (t[1] + 2 * t[0] + left[0] + 2) >> 2;
    else if (T)
      at(8) = (3 * t[0] + t[1] + 2) >> 2;
    else if (L)
      at(8) = (3 * t[0] + left[0] + 2) >> 2;
    else
      at(8) = t[0];
  }
  if (L) {
    at(7) = D ? (t[0] + 2 * left[0] + left[1] + 2) >> 2 : (3 * left[0] + left[1] + 2) >> 2;
    for (int y = 1; y < 7; ++y) at(7 - y) = (left[y - 1] + 2 * left[y] + left[y + 1] + 2) >> 2;
    at(0) = (left[6] + 3 * left[7] + 2) >> 2;
  }
  at(-1) = at(0);
  at(25) = at(24);
}

// The sample edge layout: element 7 + k holds S[k].
inline void ToSampleEdge(const int S[27], avciSampleEdge* edge) {
  for (int i = 0; i < 6; ++i) edge->e[i] = 0;
  for (int k = -1; k <= 25; ++k) edge->e[7 + k] = uint16_t(S[k + 1]);
  for (int i = 33; i < 40; ++i) edge->e[i] = 0;
}

// The 6-bit record: S, D[-1..24] and A[0..25] of 6-bit values.
inline void ToEdge6Record(const int S[27], avciEdge6Record* record) {
  auto s = [&](int k) { return S[k + 1]; };
  for (int i = 0; i < 80; ++i) record->b[i] = 0;
  for (int k = 0; k < 8; ++k) record->b[kAvciEdge6S + k] = uint8_t(s(k));
  for (int k = 0; k < 8; ++k) record->b[kAvciEdge6Top + k] = uint8_t(s(9 + k));
  record->b[16] = uint8_t(s(0));
  for (int k = 0; k <= 24; ++k)
    record->b[kAvciEdge6D + k] = uint8_t((s(k - 1) + 2 * s(k) + s(k + 1) + 2) >> 2);
  for (int j = 0; j <= 25; ++j) record->b[kAvciEdge6A + j] = uint8_t((s(j - 1) + s(j) + 1) >> 1);
}

}  // namespace avci
