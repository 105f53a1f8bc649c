// AVX2 members of the mode decision's Intra_8x8 kernels. The costs: two modes
// at a time, one in each 128-bit lane. Each mode's rows are gathered from the 6-bit record
// (the DC family is its value everywhere), both blocks go through one 8x8
// Walsh transform in natural order, and the source coefficients, put into
// that order once per block, are compared with both. The source transform:
// two blocks side by side, one in each lane.
#include <immintrin.h>

#include <cstring>

#include "avc_encoder/dsp/internal/AvcDspMembers.h"
#include "avc_encoder/dsp/x86/AvcLumaGather.h"
#include "avc_encoder/dsp/x86/AvcSimdSsse3.h"

namespace {

using namespace avci::simd;

// One natural-order butterfly stage over eight registers.
template <int Step>
[[gnu::always_inline]] inline void Stage(__m256i r[8]) {
#pragma GCC unroll 8
  for (int j = 0; j < 8; ++j) {
    if (j & Step) continue;
    const __m256i a = r[j], b = r[j + Step];
    r[j] = _mm256_add_epi16(a, b);
    r[j + Step] = _mm256_sub_epi16(a, b);
  }
}
// Natural-order Walsh-Hadamard over eight registers.
[[gnu::always_inline]] inline void Butterflies(__m256i r[8]) {
  Stage<1>(r);
  Stage<2>(r);
  Stage<4>(r);
}

// Transpose of the 8x8 block of 16-bit values in each lane of eight registers.
[[gnu::always_inline]] inline void Transpose(__m256i r[8]) {
  __m256i a[8], b[8];
#pragma GCC unroll 4
  for (int i = 0; i < 4; ++i) {
    a[2 * i] = _mm256_unpacklo_epi16(r[2 * i], r[2 * i + 1]);
    a[2 * i + 1] = _mm256_unpackhi_epi16(r[2 * i], r[2 * i + 1]);
  }
#pragma GCC unroll 2
  for (int i = 0; i < 2; ++i) {
    b[4 * i] = _mm256_unpacklo_epi32(a[4 * i], a[4 * i + 2]);
    b[4 * i + 1] = _mm256_unpackhi_epi32(a[4 * i], a[4 * i + 2]);
    b[4 * i + 2] = _mm256_unpacklo_epi32(a[4 * i + 1], a[4 * i + 3]);
    b[4 * i + 3] = _mm256_unpackhi_epi32(a[4 * i + 1], a[4 * i + 3]);
  }
#pragma GCC unroll 4
  for (int i = 0; i < 4; ++i) {
    r[2 * i] = _mm256_unpacklo_epi64(b[i], b[i + 4]);
    r[2 * i + 1] = _mm256_unpackhi_epi64(b[i], b[i + 4]);
  }
}

// Rows 2p, 2p + 1 of any mode as bytes.
[[gnu::always_inline]] inline void ModeRows(int mode, const uint8_t* record, __m128i rows[4]) {
  if (GatheredMode(mode)) {
    GatherRows(record, mode, rows);
    return;
  }
  int dc = 32;
  if (mode != kAvciLumaDcFixed) {
    // Left S[0..7] in bytes 0..7, top S[9..16] in bytes 8..15.
    const __m128i sums =
        _mm_sad_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(record)), _mm_setzero_si128());
    const int left = _mm_cvtsi128_si32(sums), top = _mm_extract_epi16(sums, 4);
    dc = mode == kAvciLumaDc      ? (left + top + 8) >> 4
         : mode == kAvciLumaDcTop ? (top + 4) >> 3
                                  : (left + 4) >> 3;
  }
  for (int p = 0; p < 4; ++p) rows[p] = _mm_set1_epi8(char(dc));
}

// Costs of modes a (low lane) and b (high lane): the sum of |d| with the
// lowest bit of each 16-bit difference cleared.
[[gnu::always_inline]] inline void PairCosts(const __m256i source[8], const uint8_t* record, int a, int b,
                                             int32_t* costA, int32_t* costB) {
  __m128i rowsA[4], rowsB[4];
  ModeRows(a, record, rowsA);
  ModeRows(b, record, rowsB);
  __m256i r[8];
#pragma GCC unroll 4
  for (int p = 0; p < 4; ++p) {
    const __m256i pair = _mm256_inserti128_si256(_mm256_castsi128_si256(rowsA[p]), rowsB[p], 1);
    r[2 * p] = _mm256_unpacklo_epi8(pair, _mm256_setzero_si256());
    r[2 * p + 1] = _mm256_unpackhi_epi8(pair, _mm256_setzero_si256());
  }
  Butterflies(r);  // vertical: r[h] holds vertical natural index h, lanes x
  Transpose(r);    // r[x] lanes h
  Butterflies(r);  // horizontal: r[k] holds horizontal natural index k, lanes h
  const __m256i keep = _mm256_set1_epi16(int16_t(0xFFFE));
  __m256i acc = _mm256_setzero_si256();
#pragma GCC unroll 8
  for (int k = 0; k < 8; ++k)
    acc = _mm256_add_epi16(acc, _mm256_abs_epi16(_mm256_and_si256(_mm256_sub_epi16(source[k], r[k]), keep)));
  __m256i sums = _mm256_madd_epi16(acc, _mm256_set1_epi16(1));
  sums = _mm256_hadd_epi32(sums, sums);
  sums = _mm256_hadd_epi32(sums, sums);
  *costA = _mm256_cvtsi256_si32(sums);
  *costB = _mm256_extract_epi32(sums, 4);
}

}  // namespace

void pass1_luma_costs_AVX2(const avciLumaWalshBlock* s, const avciEdge6Record* e, const uint8_t* modes,
                           int count, int32_t* costs) {
  // The source in the transform's natural order on both axes, in both lanes:
  // sequency row u is natural row kSequency8[u], and natural lane n takes
  // sequency lane j where kSequency8[j] = n.
  const __m128i toNatural = _mm_setr_epi8(0, 1, 14, 15, 6, 7, 8, 9, 2, 3, 12, 13, 4, 5, 10, 11);
  __m256i source[8];
  for (int u = 0; u < 8; ++u)
    source[kSequency8[u]] = _mm256_broadcastsi128_si256(_mm_shuffle_epi8(Load(s->c + 8 * u), toNatural));
  const uint8_t* record = e ? e->b : nullptr;
  // The list of a block with every neighbour, the usual one, with its modes
  // known here.
  static constexpr uint8_t kEveryNeighbour[8] = {kAvciLumaV,   kAvciLumaH,  kAvciLumaDc, kAvciLumaDdl,
                                                 kAvciLumaDdr, kAvciLumaVr, kAvciLumaHd, kAvciLumaHu};
  if (count == 8 && std::memcmp(modes, kEveryNeighbour, 8) == 0) {
    PairCosts(source, record, kAvciLumaV, kAvciLumaH, &costs[0], &costs[1]);
    PairCosts(source, record, kAvciLumaDc, kAvciLumaDdl, &costs[2], &costs[3]);
    PairCosts(source, record, kAvciLumaDdr, kAvciLumaVr, &costs[4], &costs[5]);
    PairCosts(source, record, kAvciLumaHd, kAvciLumaHu, &costs[6], &costs[7]);
    return;
  }
  int i = 0;
  for (; i + 1 < count; i += 2) PairCosts(source, record, modes[i], modes[i + 1], &costs[i], &costs[i + 1]);
  if (i < count) {
    int32_t unused;
    PairCosts(source, record, modes[i], kAvciLumaDcFixed, &costs[i], &unused);
  }
}

void pass1_luma_walsh_pair_AVX2(avciLumaWalshBlock* out, const uint8_t* src) {
  __m256i r[8];
#pragma GCC unroll 8
  for (int y = 0; y < 8; ++y) r[y] = _mm256_srli_epi16(_mm256_cvtepu8_epi16(Load(src + 32 * y)), 2);
  Butterflies(r);  // vertical: r[h] holds vertical natural index h, lanes x
  Transpose(r);    // r[x] lanes h
  Butterflies(r);  // horizontal: r[k] holds horizontal natural index k, lanes h
  // Sequency order on both axes: registers by horizontal, lanes by vertical.
  const __m256i toSequency =
      _mm256_broadcastsi128_si256(_mm_setr_epi8(0, 1, 8, 9, 12, 13, 4, 5, 6, 7, 14, 15, 10, 11, 2, 3));
#pragma GCC unroll 8
  for (int u = 0; u < 8; ++u) {
    const __m256i v = _mm256_shuffle_epi8(r[kSequency8[u]], toSequency);
    Store(out[0].c + 8 * u, _mm256_castsi256_si128(v));
    Store(out[1].c + 8 * u, _mm256_extracti128_si256(v, 1));
  }
}
