// SSSE3 members of the Intra_8x8 kernels of both passes: the 6-bit Walsh-domain
// costs, the 8-bit and 10-bit predictors and the source Walsh transform.
// Directional blocks are gathered from a byte record (S, D, A in the layout of
// avciEdge6Record) with byte shuffles; the 10-bit predictors gather the low
// and high bytes of their record separately.
#include <tmmintrin.h>

#include "avc_encoder/dsp/internal/AvcDspMembers.h"
#include "avc_encoder/dsp/internal/AvcIntraPredict.h"
#include "avc_encoder/dsp/x86/AvcLumaGather.h"
#include "avc_encoder/dsp/x86/AvcSimdSsse3.h"

namespace {

using namespace avci::simd;

// 1-D Walsh transform of eight bytes, in sequency order, as 16-bit lanes.
inline __m128i Walsh8Bytes(__m128i bytes) {
  // Only the low eight bytes take part. With 6-bit samples no lane exceeds 8 x 63 = 504 in
  // magnitude, so 16 bits hold every stage.
  __m128i v = _mm_unpacklo_epi8(bytes, _mm_setzero_si128());
  v = ButterflyLanes16(v, 1);
  v = ButterflyLanes16(v, 2);
  v = ButterflyLanes16(v, 4);
  return LanesToSequency8(v);
}

// Sum of |d| with the lowest bit of each 16-bit difference cleared.
inline int32_t CostAgainst(const avciLumaWalshBlock* source, const __m128i P[8]) {
  // The mask is applied to the signed difference before the absolute value, so odd values move
  // down, not towards zero: 3 becomes 2 and counts 2, while -3 becomes -4 and counts 4. Swapping
  // the two steps would change the costs.
  const __m128i keep = _mm_set1_epi16(int16_t(0xFFFE));
  __m128i acc = _mm_setzero_si128();
  for (int u = 0; u < 8; ++u) {
    const __m128i d = _mm_and_si128(_mm_sub_epi16(Load(source->c + 8 * u), P[u]), keep);
    // The 16-bit accumulator relies on 6-bit samples: a difference is then at most 64 x 63 = 4032,
    // and eight of them reach 32256, still positive for the signed multiply-add below.
    acc = _mm_add_epi16(acc, _mm_abs_epi16(d));
  }
  return Sum32(_mm_madd_epi16(acc, _mm_set1_epi16(1)));
}

// Sum of eight bytes at p.
inline int SumBytes8(const uint8_t* p) {
  return _mm_cvtsi128_si32(
      _mm_sad_epu8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), _mm_setzero_si128()));
}

// Builds the prediction's Walsh spectrum in P, in the layout of the source block (register =
// horizontal sequency, lane = vertical sequency), then compares the two. Flat, vertical and
// horizontal predictions have coefficients in one lane or one register only, so a 1-D transform or
// a single value replaces the 8x8 transform. The fixed DC mode does not read the edge.
template <int Mode>
int32_t LumaCost(const avciLumaWalshBlock* source, const avciEdge6Record* edge) {
  __m128i P[8];
  for (int u = 0; u < 8; ++u) P[u] = _mm_setzero_si128();
  if (Mode == kAvciLumaDcFixed) {
    P[0] = _mm_cvtsi32_si128(64 * 32);
  } else if (Mode == kAvciLumaV) {
    alignas(16) int16_t w[8];
    Store(w, _mm_slli_epi16(Walsh8Bytes(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(edge->b + 8))), 3));
    // Equal rows leave only vertical sequency 0, so coefficient u goes to lane 0 of P[u], scaled
    // by the 8 rows. The unsigned cast keeps lane 1 zero: -8 must enter as 0x0000FFF8, as sign
    // extension would put -1 in lane 1.
    for (int u = 0; u < 8; ++u) P[u] = _mm_cvtsi32_si128(uint16_t(w[u]));
  } else if (Mode == kAvciLumaH) {
    // The record holds the left column from bottom to top, so byte 7 belongs to row 0. Without the
    // reversal the odd vertical coefficients would have the wrong sign.
    const __m128i reversed =
        _mm_shuffle_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(edge->b)),
                         _mm_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, -1, -1, -1, -1, -1, -1, -1, -1));
    P[0] = _mm_slli_epi16(Walsh8Bytes(reversed), 3);
  } else if (Mode == kAvciLumaDc || Mode == kAvciLumaDcTop || Mode == kAvciLumaDcLeft) {
    // For example, left = 80 and top = 240 give (320 + 8) >> 4 = 20 for the two-sided mean and
    // (240 + 4) >> 3 = 30 for the top one. A flat block of 20 has the single coefficient 64 x 20 =
    // 1280.
    const int left = SumBytes8(edge->b), top = SumBytes8(edge->b + 8);
    const int dc = Mode == kAvciLumaDc      ? (left + top + 8) >> 4
                   : Mode == kAvciLumaDcTop ? (top + 4) >> 3
                                            : (left + 4) >> 3;
    P[0] = _mm_cvtsi32_si128(64 * dc);
  } else {
    __m128i pairs[4], rows[8];
    GatherRows(edge->b, Mode, pairs);
    for (int p = 0; p < 4; ++p) {
      rows[2 * p] = _mm_unpacklo_epi8(pairs[p], _mm_setzero_si128());
      rows[2 * p + 1] = _mm_unpackhi_epi8(pairs[p], _mm_setzero_si128());
    }
    Walsh8x8(rows, P);
  }
  return CostAgainst(source, P);
}

// The byte record of a full-precision edge: S, D[0..31] and A[0..31] split
// into low bytes (lo) and high bytes (hi, only when wide).
inline void EdgeRecord(const avciSampleEdge* edge, uint8_t* lo, uint8_t* hi, bool wide) {
  // Filtering is done on whole 16-bit samples, and only the results are split into bytes, so
  // carries between the halves are kept. The loads touch e[6] to e[39], all of which must be
  // readable.
  const uint16_t* e = edge->e;
  const __m128i low = _mm_set1_epi16(0xFF);
  auto put = [&](int at, __m128i v) {
    // Masking first keeps the unsigned pack from saturating samples above 255. The upper half of
    // the packed register is filler that the 8-byte store drops.
    _mm_storel_epi64(reinterpret_cast<__m128i*>(lo + at), _mm_packus_epi16(_mm_and_si128(v, low), v));
    if (wide)
      _mm_storel_epi64(reinterpret_cast<__m128i*>(hi + at), _mm_packus_epi16(_mm_srli_epi16(v, 8), v));
  };
  put(kAvciEdge6S, Load(e + 7));
  put(kAvciEdge6Top, Load(e + 16));
  lo[16] = hi[16] = 0;  // D[-1], never read
  const __m128i two = _mm_set1_epi16(2);
  for (int k = 0; k < 32; k += 8) {
    // Each D is (a + 2b + c + 2) >> 2. Neighbours 255, 256, 257 give 1026 >> 2 = 256, stored as
    // low byte 0 and high byte 1.
    const __m128i a = Load(e + 6 + k), b = Load(e + 7 + k), c = Load(e + 8 + k);
    put(kAvciEdge6D + k,
        _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(a, c), _mm_add_epi16(_mm_add_epi16(b, b), two)), 2));
  }
  for (int j = 0; j < 32; j += 8) put(kAvciEdge6A + j, _mm_avg_epu16(Load(e + 6 + j), Load(e + 7 + j)));
}

inline int EdgeDcValue(int mode, const avciSampleEdge* edge, int fixedValue) {
  if (mode == kAvciLumaDcFixed) return fixedValue;
  const __m128i ones = _mm_set1_epi16(1);
  const int left = Sum32(_mm_madd_epi16(Load(edge->e + 7), ones));
  const int top = Sum32(_mm_madd_epi16(Load(edge->e + 16), ones));
  return mode == kAvciLumaDc      ? (left + top + 8) >> 4
         : mode == kAvciLumaDcTop ? (top + 4) >> 3
                                  : (left + 4) >> 3;
}

// The eight rows of a mode as 16-bit lanes.
template <int Mode, bool Wide>
inline void PredictRows(const avciSampleEdge* edge, int fixedValue, __m128i rows[8]) {
  if (Mode == kAvciLumaV) {
    for (int y = 0; y < 8; ++y) rows[y] = Load(edge->e + 16);
  } else if (Mode == kAvciLumaH) {
    // Row 0 takes e[14] and row 7 takes e[7], the same bottom-to-top order as in the byte record.
    for (int y = 0; y < 8; ++y) rows[y] = _mm_set1_epi16(int16_t(edge->e[14 - y]));
  } else if (Mode == kAvciLumaDc || Mode == kAvciLumaDcTop || Mode == kAvciLumaDcLeft ||
             Mode == kAvciLumaDcFixed) {
    const __m128i v = _mm_set1_epi16(int16_t(EdgeDcValue(Mode, edge, fixedValue)));
    for (int y = 0; y < 8; ++y) rows[y] = v;
  } else {
    // Eighty bytes are the five 16-byte units that the gather may load. When Wide is false, hi is
    // left almost entirely unset and must not be gathered; zero stands in for it below.
    alignas(16) uint8_t lo[80], hi[80];
    EdgeRecord(edge, lo, hi, Wide);
    __m128i pl[4], ph[4];
    GatherRows(lo, Mode, pl);
    if (Wide) GatherRows(hi, Mode, ph);
    for (int p = 0; p < 4; ++p) {
      const __m128i h = Wide ? ph[p] : _mm_setzero_si128();
      // Interleaving puts each high byte above its low byte: 0x42 and 0x03 become 0x0342 = 834.
      rows[2 * p] = _mm_unpacklo_epi8(pl[p], h);
      rows[2 * p + 1] = _mm_unpackhi_epi8(pl[p], h);
    }
  }
}

template <int Mode>
void LumaPredict8(uint8_t* dst, const avciSampleEdge* edge) {
  __m128i rows[8];
  // The fixed DC is 128 here and 512 in the 10-bit predictor, the middle of each range. Output
  // rows are 16 bytes apart.
  PredictRows<Mode, false>(edge, 128, rows);
  for (int y = 0; y < 8; ++y)
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + 16 * y), _mm_packus_epi16(rows[y], rows[y]));
}

template <int Mode>
void LumaPredict16(uint16_t* dst, const avciSampleEdge* edge) {
  __m128i rows[8];
  PredictRows<Mode, true>(edge, 512, rows);
  // Rows are 32 samples apart, which is 64 bytes, because dst counts 16-bit elements.
  for (int y = 0; y < 8; ++y) Store(dst + 32 * y, rows[y]);
}

}  // namespace

// Each use defines three functions for one mode: the 6-bit cost, the 8-bit predictor and the
// 10-bit predictor. The mode is a template argument, so its branch is settled at compile time.
#define AVCI_LUMA_MEMBERS(mode, Mode)                                                                    \
  int32_t pass1_predict_8x8_##mode##_6bit_SSSE3(const avciLumaWalshBlock* s, const avciEdge6Record* e) { \
    return LumaCost<Mode>(s, e);                                                                         \
  }                                                                                                      \
  void pass1_predict_8x8_##mode##_8bit_SSSE3(uint8_t* d, const avciSampleEdge* e) {                      \
    LumaPredict8<Mode>(d, e);                                                                            \
  }                                                                                                      \
  void pass2_predict_8x8_##mode##_SSSE3(uint16_t* d, const avciSampleEdge* e) { LumaPredict16<Mode>(d, e); }
AVCI_LUMA_MEMBERS(v, kAvciLumaV)
AVCI_LUMA_MEMBERS(h, kAvciLumaH)
AVCI_LUMA_MEMBERS(dc, kAvciLumaDc)
AVCI_LUMA_MEMBERS(ddl, kAvciLumaDdl)
AVCI_LUMA_MEMBERS(ddr, kAvciLumaDdr)
AVCI_LUMA_MEMBERS(vr, kAvciLumaVr)
AVCI_LUMA_MEMBERS(hd, kAvciLumaHd)
AVCI_LUMA_MEMBERS(vl, kAvciLumaVl)
AVCI_LUMA_MEMBERS(hu, kAvciLumaHu)
AVCI_LUMA_MEMBERS(dc_top, kAvciLumaDcTop)
AVCI_LUMA_MEMBERS(dc_left, kAvciLumaDcLeft)
AVCI_LUMA_MEMBERS(dc_512, kAvciLumaDcFixed)
#undef AVCI_LUMA_MEMBERS
AVCI_LUMA_COSTS_MEMBER(SSSE3)
AVCI_LUMA_WALSH_PAIR_MEMBER(SSSE3)

void pass1_luma_walsh_8x8_SSSE3(avciLumaWalshBlock* out, const uint8_t* src) {
  // The shift by 2 brings 8-bit source samples to the 6-bit scale of the edge record (255 becomes
  // 63), so that source and prediction coefficients can be subtracted directly.
  __m128i rows[8], P[8];
  for (int y = 0; y < 8; ++y)
    rows[y] =
        _mm_srli_epi16(_mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + 32 * y)),
                                         _mm_setzero_si128()),
                       2);
  Walsh8x8(rows, P);
  for (int u = 0; u < 8; ++u) Store(out->c + 8 * u, P[u]);
}
