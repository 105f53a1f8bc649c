// SSE2 members of the chroma intra predictors of 4:2:0 and 4:2:2 (DC,
// horizontal, vertical, plane): whole rows of 8 Cb/Cr pairs at a time.
#include <emmintrin.h>

#include "avci_decoder/core/internal/AvciDspMembers.h"
#include "avci_decoder/core/internal/AvciIntraChroma.h"

namespace avci {

namespace {

__m128i* Row(uint16_t* out, ptrdiff_t strideBytes, int y) {
  return reinterpret_cast<__m128i*>(reinterpret_cast<uint8_t*>(out) + y * strideBytes);
}

// Four pairs of one Cb and one Cr value.
__m128i Pairs(int cb, int cr) { return _mm_set1_epi32(int32_t(uint32_t(cb) | uint32_t(cr) << 16)); }

// Sums of four pairs (Cb and Cr apart) on 32-bit lanes: (Cb sum, Cr sum) in
// lanes 0 and 1 for the pairs at p, in lanes 2 and 3 for the pairs at q.
inline __m128i PairSums(const uint16_t* p, const uint16_t* q) {
  const __m128i zero = _mm_setzero_si128();
  auto sum = [&](const uint16_t* at) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const __m128i s = _mm_add_epi32(_mm_unpacklo_epi16(v, zero), _mm_unpackhi_epi16(v, zero));
    return _mm_add_epi32(s, _mm_shuffle_epi32(s, 0x4E));
  };
  return _mm_unpacklo_epi64(sum(p), sum(q));
}

// The low 64 bits from lo, the high ones from hi.
inline __m128i Halves(__m128i lo, __m128i hi) {
  return _mm_castpd_si128(_mm_move_sd(_mm_castsi128_pd(hi), _mm_castsi128_pd(lo)));
}

// A row of blocks at a time on 32-bit lanes (Cb and Cr of the left block, of
// the right one): the sums above (the same for every row), the sums to the
// left (the row's, twice), and of the three averages the one each block's
// position and the availability take (ChromaDcValue): with both neighbours,
// the first row's right block and the other rows' left blocks average one
// side alone; with one of them, every block averages that side.
void ChromaDcSse2(const uint16_t* top, const uint16_t* left, uint16_t* out, ptrdiff_t s, int is422,
                  unsigned flags, int bd) {
  const int rows = is422 ? 16 : 8;
  const bool hasLeft = flags & 1, hasTop = flags & 2;
  const __m128i sumT = PairSums(top, top + 8);
  const __m128i two = _mm_set1_epi32(2), four = _mm_set1_epi32(4);
  const __m128i avgT = _mm_srai_epi32(_mm_add_epi32(sumT, two), 2);
  for (int yO = 0; yO < rows; yO += 4) {
    const __m128i sumL = PairSums(left + 2 * yO, left + 2 * yO);
    __m128i dc;
    if (hasTop && hasLeft) {
      const __m128i both = _mm_srai_epi32(_mm_add_epi32(_mm_add_epi32(sumT, sumL), four), 3);
      dc = yO == 0 ? Halves(both, avgT) : Halves(_mm_srai_epi32(_mm_add_epi32(sumL, two), 2), both);
    } else if (hasLeft) {
      dc = _mm_srai_epi32(_mm_add_epi32(sumL, two), 2);
    } else if (hasTop) {
      dc = avgT;
    } else {
      dc = _mm_set1_epi32(1 << (bd - 1));
    }
    // Each block's Cb and Cr values into one 32-bit pair (lanes 0 and 2).
    const __m128i pairs = _mm_or_si128(dc, _mm_srli_epi64(dc, 16));
    const __m128i v0 = _mm_shuffle_epi32(pairs, 0x00), v1 = _mm_shuffle_epi32(pairs, 0xAA);
    for (int y = 0; y < 4; ++y) {
      _mm_storeu_si128(Row(out, s, yO + y), v0);
      _mm_storeu_si128(Row(out, s, yO + y) + 1, v1);
    }
  }
}

void ChromaHorizontalSse2(const uint16_t*, const uint16_t* left, uint16_t* out, ptrdiff_t s, int is422,
                          unsigned, int) {
  const int rows = is422 ? 16 : 8;
  for (int y = 0; y < rows; ++y) {
    const __m128i v = Pairs(left[2 * y], left[2 * y + 1]);
    _mm_storeu_si128(Row(out, s, y), v);
    _mm_storeu_si128(Row(out, s, y) + 1, v);
  }
}

void ChromaVerticalSse2(const uint16_t* top, const uint16_t*, uint16_t* out, ptrdiff_t s, int is422, unsigned,
                        int) {
  const int rows = is422 ? 16 : 8;
  const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top));
  const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top + 8));
  for (int y = 0; y < rows; ++y) {
    _mm_storeu_si128(Row(out, s, y), a);
    _mm_storeu_si128(Row(out, s, y) + 1, b);
  }
}

// The plane on four 32-bit lanes of pairs (Cb, Cr, Cb, Cr): a row's four
// vectors start from a + b (x - 3) + c (-3 - yCF) + 16 and step by c a row;
// the signed saturation of the pack keeps the clip to 0 and the maximum exact.
void ChromaPlaneSse2(const uint16_t* top, const uint16_t* left, uint16_t* out, ptrdiff_t s, int is422,
                     unsigned, int bd) {
  const int rows = is422 ? 16 : 8, yCF = is422 ? 4 : 0;
  const ChromaPlaneParams cb(top, left, 0, is422), cr(top, left, 1, is422);
  const __m128i b = _mm_setr_epi32(cb.b, cr.b, cb.b, cr.b), step = _mm_setr_epi32(cb.c, cr.c, cb.c, cr.c);
  const __m128i start = _mm_setr_epi32(cb.a + cb.c * (-3 - yCF) + 16, cr.a + cr.c * (-3 - yCF) + 16,
                                       cb.a + cb.c * (-3 - yCF) + 16, cr.a + cr.c * (-3 - yCF) + 16);
  // Lanes of pairs x and x + 1 for x = 0, 2, 4, 6: (x - 3) b added to the start.
  const __m128i twoB = _mm_add_epi32(b, b);
  __m128i v[4];
  v[0] = _mm_add_epi32(start, _mm_sub_epi32(_mm_setr_epi32(0, 0, cb.b, cr.b), _mm_add_epi32(twoB, b)));
  for (int k = 1; k < 4; ++k) v[k] = _mm_add_epi32(v[k - 1], twoB);
  const __m128i maxValue = _mm_set1_epi16(int16_t((1 << bd) - 1));
  for (int y = 0; y < rows; ++y) {
    for (int half = 0; half < 2; ++half) {
      const __m128i packed =
          _mm_packs_epi32(_mm_srai_epi32(v[2 * half], 5), _mm_srai_epi32(v[2 * half + 1], 5));
      _mm_storeu_si128(Row(out, s, y) + half,
                       _mm_min_epi16(_mm_max_epi16(packed, _mm_setzero_si128()), maxValue));
    }
    for (int k = 0; k < 4; ++k) v[k] = _mm_add_epi32(v[k], step);
  }
}

}  // namespace

void AvciDspInitIntraChromaSse2(AvciDsp* dsp) {
  dsp->intraChroma[0] = ChromaDcSse2;
  dsp->intraChroma[1] = ChromaHorizontalSse2;
  dsp->intraChroma[2] = ChromaVerticalSse2;
  dsp->intraChroma[3] = ChromaPlaneSse2;
}

}  // namespace avci
