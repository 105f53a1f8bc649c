// SSE2 members of the coefficient coders' kernels. The nonzero masks: 16
// words a compare and a byte mask. The level count: eight levels at a time in
// 16-bit lanes.
// The codebook of each run and level comes from the previous one by
// comparisons, its code length from the codebook rule: a Rice code of
// (u >> r) + 1 + r bits while u >> r is at most k, else an exponential code
// of 2 * bitlength(u - ((k + 1) << r) + (1 << e)) - e + k bits.
#include <emmintrin.h>

#include <cstring>

#include "corlen/common/CorEntropyTables.h"
#include "corlen/dsp/internal/CorDspMembers.h"

static_assert(kCorLevelThresholds[0] == 0, "every level is above the first threshold");

namespace {

inline __m128i Select(__m128i a, __m128i b, __m128i useB) {
  return _mm_or_si128(_mm_andnot_si128(useB, a), _mm_and_si128(useB, b));
}

// Bit length of each lane (1 to 16; lanes are not 0), from the exponent of
// the lane as a float.
inline __m128i BitLength(__m128i x) {
  const __m128i zero = _mm_setzero_si128(), bias = _mm_set1_epi32(126);
  const __m128 low = _mm_cvtepi32_ps(_mm_unpacklo_epi16(x, zero));
  const __m128 high = _mm_cvtepi32_ps(_mm_unpackhi_epi16(x, zero));
  const __m128i l = _mm_sub_epi32(_mm_srli_epi32(_mm_castps_si128(low), 23), bias);
  const __m128i h = _mm_sub_epi32(_mm_srli_epi32(_mm_castps_si128(high), 23), bias);
  return _mm_packs_epi32(l, h);
}

// Code length of u under the codebook of each lane, and in *code the code's
// value: r1, r2 mark r >= 1 and r >= 2, e2, e3 mark e >= 2 and e >= 3 (e is 1
// to 3), k the Rice part's largest quotient.
inline __attribute__((always_inline)) __m128i CodeLength(__m128i u, __m128i r1, __m128i r2, __m128i e2,
                                                         __m128i e3, __m128i k, __m128i* code) {
  const __m128i one = _mm_set1_epi16(1);
  __m128i q = Select(u, _mm_srli_epi16(u, 1), r1);
  q = Select(q, _mm_srli_epi16(u, 2), r2);
  const __m128i r = _mm_sub_epi16(_mm_setzero_si128(), _mm_add_epi16(r1, r2));
  const __m128i rice = _mm_add_epi16(_mm_add_epi16(q, one), r);
  __m128i base = _mm_add_epi16(k, one);  // (k + 1) << r
  base = _mm_add_epi16(base, _mm_and_si128(base, r1));
  base = _mm_add_epi16(base, _mm_and_si128(base, r2));
  __m128i power = _mm_set1_epi16(2);  // 1 << e
  power = _mm_add_epi16(power, _mm_and_si128(power, e2));
  power = _mm_add_epi16(power, _mm_and_si128(power, e3));
  const __m128i x = _mm_add_epi16(_mm_sub_epi16(u, base), power);
  const __m128i e = _mm_sub_epi16(_mm_sub_epi16(one, e2), e3);
  const __m128i exponential = _mm_add_epi16(_mm_sub_epi16(_mm_slli_epi16(BitLength(x), 1), e), k);
  const __m128i isExponential = _mm_cmpgt_epi16(q, k);
  // The Rice code: a one, then the low r bits of u.
  const __m128i lowBits = _mm_add_epi16(_mm_and_si128(r1, one), _mm_and_si128(r2, _mm_set1_epi16(2)));
  *code = Select(_mm_or_si128(_mm_add_epi16(lowBits, one), _mm_and_si128(u, lowBits)), x, isExponential);
  return Select(rice, exponential, isExponential);
}

inline uint32_t SumLanes(__m128i v) {
  v = _mm_madd_epi16(v, _mm_set1_epi16(1));
  v = _mm_add_epi32(v, _mm_srli_si128(v, 8));
  v = _mm_add_epi32(v, _mm_srli_si128(v, 4));
  return uint32_t(_mm_cvtsi128_si32(v));
}

void NonzeroMasksSse2(const uint16_t* words, int32_t groups, uint64_t* masks) {
  const __m128i one = _mm_set1_epi16(1), zero = _mm_setzero_si128();
  for (int32_t g = 0; g < groups; ++g, words += 64) {
    const __m128i* w = reinterpret_cast<const __m128i*>(words);
    uint64_t zeros = 0;
    for (int32_t j = 0; j < 4; ++j) {
      // Words 0 and 1 saturate to 0.
      const __m128i a = _mm_cmpeq_epi16(_mm_subs_epu16(_mm_loadu_si128(w + 2 * j), one), zero);
      const __m128i b = _mm_cmpeq_epi16(_mm_subs_epu16(_mm_loadu_si128(w + 2 * j + 1), one), zero);
      zeros |= uint64_t(uint32_t(_mm_movemask_epi8(_mm_packs_epi16(a, b)))) << (16 * j);
    }
    masks[g] = ~zeros;
  }
}

// Measures the levels into totals and, when Codes, stores their codes (see
// CorLevelCodesKernel).
template <bool Codes>
void MeasureLevels(const uint16_t* positions, const uint16_t* words, int32_t count, int32_t first,
                   uint16_t* codes, CorLevelTotals* totals) {
  CorLevelTotals t{};
  const __m128i one = _mm_set1_epi16(1), lanes = _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7);
  // The two positions and the word before the first level: a run of 4 and a
  // magnitude of 2 choose the first codebooks.
  __m128i previousPositions = _mm_setr_epi16(0, 0, 0, 0, 0, 0, int16_t(first - 6), int16_t(first - 1));
  __m128i previousWords = _mm_setr_epi16(0, 0, 0, 0, 0, 0, 0, 4);
  int32_t i = 0;
  while (i < count) {
    // Sums of 16-bit lanes, added up every 256 steps (a lane gains at most 51
    // bits a step).
    __m128i runSum = _mm_setzero_si128(), acSum = _mm_setzero_si128();
    __m128i above1 = runSum, above4 = runSum, above13 = runSum, above40 = runSum, above121 = runSum,
            above364 = runSum, above1093 = runSum;
    for (int32_t step = 0; step < 256 && i < count; ++step, i += 8) {
      __m128i p, w;
      if (count - i >= 8) {
        p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(positions + i));
        w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(words + i));
      } else {
        alignas(16) uint16_t tailPositions[8] = {}, tailWords[8] = {};
        std::memcpy(tailPositions, positions + i, size_t(count - i) * 2);
        std::memcpy(tailWords, words + i, size_t(count - i) * 2);
        p = _mm_load_si128(reinterpret_cast<const __m128i*>(tailPositions));
        w = _mm_load_si128(reinterpret_cast<const __m128i*>(tailWords));
      }
      const __m128i valid = _mm_cmpgt_epi16(_mm_set1_epi16(int16_t(count - i < 8 ? count - i : 8)), lanes);
      const __m128i p1 = _mm_or_si128(_mm_slli_si128(p, 2), _mm_srli_si128(previousPositions, 14));
      const __m128i p2 = _mm_or_si128(_mm_slli_si128(p, 4), _mm_srli_si128(previousPositions, 12));
      const __m128i w1 = _mm_or_si128(_mm_slli_si128(w, 2), _mm_srli_si128(previousWords, 14));
      previousPositions = p;
      previousWords = w;

      // Runs, by the codebook the previous run chooses.
      const __m128i run = _mm_sub_epi16(_mm_sub_epi16(p, p1), one);
      const __m128i previousRun = _mm_sub_epi16(_mm_sub_epi16(p1, p2), one);
      const __m128i runR1 = _mm_cmpgt_epi16(previousRun, _mm_set1_epi16(4));
      const __m128i runR2 = _mm_cmpgt_epi16(previousRun, _mm_set1_epi16(14));
      const __m128i runK =
          _mm_sub_epi16(_mm_setzero_si128(),
                        _mm_add_epi16(_mm_add_epi16(_mm_cmpgt_epi16(_mm_set1_epi16(2), previousRun),
                                                    _mm_cmpgt_epi16(_mm_set1_epi16(4), previousRun)),
                                      _mm_and_si128(runR1, _mm_cmpgt_epi16(_mm_set1_epi16(9), previousRun))));
      __m128i runCode, levelCode;
      const __m128i runLength = CodeLength(run, runR1, runR2, runR1, runR2, runK, &runCode);

      // Levels, by the codebook the previous magnitude chooses.
      const __m128i magnitude = _mm_srli_epi16(w, 1);
      const __m128i previousMagnitude = _mm_srli_epi16(w1, 1);
      const __m128i levelR1 = _mm_cmpgt_epi16(previousMagnitude, _mm_set1_epi16(4));
      const __m128i levelR2 = _mm_cmpgt_epi16(previousMagnitude, _mm_set1_epi16(8));
      const __m128i is1 = _mm_cmpeq_epi16(previousMagnitude, one);
      const __m128i is2 = _mm_cmpeq_epi16(previousMagnitude, _mm_set1_epi16(2));
      const __m128i is3 = _mm_cmpeq_epi16(previousMagnitude, _mm_set1_epi16(3));
      const __m128i levelK =
          _mm_sub_epi16(_mm_setzero_si128(),
                        _mm_add_epi16(_mm_add_epi16(is1, is1), _mm_add_epi16(is2, _mm_add_epi16(is3, is3))));
      const __m128i levelLength = CodeLength(_mm_sub_epi16(magnitude, one), levelR1, levelR2,
                                             _mm_or_si128(levelR1, is1), levelR2, levelK, &levelCode);
      if constexpr (Codes) {
        // Four words a level: run code, run length, level code, level length.
        const __m128i runLow = _mm_unpacklo_epi16(runCode, runLength);
        const __m128i runHigh = _mm_unpackhi_epi16(runCode, runLength);
        const __m128i levelLow = _mm_unpacklo_epi16(levelCode, levelLength);
        const __m128i levelHigh = _mm_unpackhi_epi16(levelCode, levelLength);
        alignas(16) uint16_t group[32];
        __m128i* out = reinterpret_cast<__m128i*>(count - i >= 8 ? codes + 4 * i : group);
        _mm_storeu_si128(out, _mm_unpacklo_epi32(runLow, levelLow));
        _mm_storeu_si128(out + 1, _mm_unpackhi_epi32(runLow, levelLow));
        _mm_storeu_si128(out + 2, _mm_unpacklo_epi32(runHigh, levelHigh));
        _mm_storeu_si128(out + 3, _mm_unpackhi_epi32(runHigh, levelHigh));
        if (count - i < 8) std::memcpy(codes + 4 * i, group, size_t(count - i) * 8);
      }

      runSum = _mm_add_epi16(runSum, _mm_and_si128(runLength, valid));
      acSum = _mm_add_epi16(acSum,
                            _mm_and_si128(_mm_add_epi16(_mm_add_epi16(runLength, levelLength), one), valid));
      // Every level is above 0; the lanes past the end hold magnitude 0.
      above1 = _mm_sub_epi16(above1, _mm_cmpgt_epi16(magnitude, _mm_set1_epi16(kCorLevelThresholds[1])));
      above4 = _mm_sub_epi16(above4, _mm_cmpgt_epi16(magnitude, _mm_set1_epi16(kCorLevelThresholds[2])));
      above13 = _mm_sub_epi16(above13, _mm_cmpgt_epi16(magnitude, _mm_set1_epi16(kCorLevelThresholds[3])));
      above40 = _mm_sub_epi16(above40, _mm_cmpgt_epi16(magnitude, _mm_set1_epi16(kCorLevelThresholds[4])));
      above121 = _mm_sub_epi16(above121, _mm_cmpgt_epi16(magnitude, _mm_set1_epi16(kCorLevelThresholds[5])));
      above364 = _mm_sub_epi16(above364, _mm_cmpgt_epi16(magnitude, _mm_set1_epi16(kCorLevelThresholds[6])));
      above1093 =
          _mm_sub_epi16(above1093, _mm_cmpgt_epi16(magnitude, _mm_set1_epi16(kCorLevelThresholds[7])));
    }
    t.runBits += SumLanes(runSum);
    t.acBits += SumLanes(acSum);
    t.levelCount[1] += SumLanes(above1);
    t.levelCount[2] += SumLanes(above4);
    t.levelCount[3] += SumLanes(above13);
    t.levelCount[4] += SumLanes(above40);
    t.levelCount[5] += SumLanes(above121);
    t.levelCount[6] += SumLanes(above364);
    t.levelCount[7] += SumLanes(above1093);
  }
  t.levelCount[0] = uint32_t(count > 0 ? count : 0);
  *totals = t;
}

void CountLevelsSse2(const uint16_t* positions, const uint16_t* words, int32_t count, int32_t first,
                     CorLevelTotals* totals) {
  MeasureLevels<false>(positions, words, count, first, nullptr, totals);
}

void LevelCodesSse2(const uint16_t* positions, const uint16_t* words, int32_t count, int32_t first,
                    uint16_t* codes, CorLevelTotals* totals) {
  MeasureLevels<true>(positions, words, count, first, codes, totals);
}

}  // namespace

void CorDspInitLevelCountSse2(CorDsp* dsp) {
  dsp->nonzeroMasks = NonzeroMasksSse2;
  dsp->countLevels = CountLevelsSse2;
  dsp->levelCodes = LevelCodesSse2;
}
