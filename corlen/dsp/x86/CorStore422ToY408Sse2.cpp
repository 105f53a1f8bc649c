// SSE2 members of the 4:2:2 'y408' block stores (A, Y, Cb, Cr per pixel,
// every code clamp(s + 128, 0, 255), alpha point-sampled or 255) for the level
// pairs with h <= 2; the smaller pairs keep the reference members of the 8-bit
// family.
#include <emmintrin.h>

#include <algorithm>
#include <cstddef>

#include "corlen/dsp/internal/CorDspMembers.h"
#include "corlen/dsp/x86/CorStore422Sse2.h"
#include "corlen/dsp/x86/CorStore8BitSse2.h"

namespace {

using namespace cor422;

// Being a constant expression, this can be passed as the template argument of RowH0, RowH1,
// HalfOf2x4 and Macroblock2x2. Samples saturate before the offset: 200 becomes 127 and then code
// 255, and -300 becomes -128 and then code 0.
constexpr CodesFunction Codes = CodesFull;

// The 16 >> H alpha bytes of output row r, every (1 << H)-th byte of alpha row
// r << V, in the low bytes; 255s for the opaque members or a missing plane.
template <int H, int V, bool Alpha>
inline __m128i AlphaRow(const uint8_t* alpha, uint32_t alphaRowBytes, int32_t r) {
  return cor8::AlphaBytes<cor8::Format::kY408, H, V, Alpha>(alpha, alphaRowBytes, r);
}

// h = 0: a row is 16 pixels, 64 bytes.
template <int V, bool Alpha, bool Aligned>
void StoreY408H0(uint8_t* dst, const int16_t* blocks, int32_t dstRowBytes, int32_t rows, const uint8_t* alpha,
                 uint32_t alphaRowBytes, int32_t, const uint8_t*) {
  // A macroblock holds only 16 >> V rows at this level, so a larger count is cut to that; zero or
  // negative counts store nothing.
  const int32_t n = std::min(rows, 16 >> V);
  for (int32_t r = 0; r < n; ++r) {
    const RowCodes c = RowH0<Codes, V>(blocks, r);
    // Each Cb Cr pair is doubled as one 16-bit unit (Cb0 Cr0 Cb0 Cr0 Cb1 Cr1 ...), so both pixels
    // of a pair get the same chroma, with no interpolation.
    const __m128i chroma0 = _mm_unpacklo_epi16(c.cbcr, c.cbcr);  // pixels 0-7
    const __m128i chroma1 = _mm_unpackhi_epi16(c.cbcr, c.cbcr);  // pixels 8-15
    const __m128i a = AlphaRow<0, V, Alpha>(alpha, alphaRowBytes, r);
    // Alpha must be the first operand: it lands in the lower byte of each A Y word, and the 16-bit
    // unpacks below then put Cb Cr after it, giving A, Y, Cb, Cr in memory.
    const __m128i ay0 = _mm_unpacklo_epi8(a, c.y);
    const __m128i ay1 = _mm_unpackhi_epi8(a, c.y);
    uint8_t* out = dst + ptrdiff_t(r) * dstRowBytes;
    // With Aligned set, these stores fault unless dst and dstRowBytes are both multiples of 16.
    Store16<Aligned>(out, _mm_unpacklo_epi16(ay0, chroma0));
    Store16<Aligned>(out + 16, _mm_unpackhi_epi16(ay0, chroma0));
    Store16<Aligned>(out + 32, _mm_unpacklo_epi16(ay1, chroma1));
    Store16<Aligned>(out + 48, _mm_unpackhi_epi16(ay1, chroma1));
  }
}

// h = 1: a row is 8 pixels, 32 bytes.
template <int V, bool Alpha, bool Aligned>
void StoreY408H1(uint8_t* dst, const int16_t* blocks, int32_t dstRowBytes, int32_t rows, const uint8_t* alpha,
                 uint32_t alphaRowBytes, int32_t, const uint8_t*) {
  const int32_t n = std::min(rows, 16 >> V);
  for (int32_t r = 0; r < n; ++r) {
    const RowCodes c = RowH1<Codes, V>(blocks, r);
    const __m128i chroma = _mm_unpacklo_epi16(c.cbcr, c.cbcr);
    // Bytes 8-15 of c.y hold chroma codes here, not luma. The low unpack reads only bytes 0-7, so
    // they never reach the output.
    const __m128i ay = _mm_unpacklo_epi8(AlphaRow<1, V, Alpha>(alpha, alphaRowBytes, r), c.y);
    uint8_t* out = dst + ptrdiff_t(r) * dstRowBytes;
    Store16<Aligned>(out, _mm_unpacklo_epi16(ay, chroma));
    Store16<Aligned>(out + 16, _mm_unpackhi_epi16(ay, chroma));
  }
}

// Stores rows first .. first+3 (those below n) of a four-row group, 16 bytes each.
template <int V, bool Alpha, bool Aligned>
inline void StoreFourRows(uint8_t* dst, int32_t dstRowBytes, int32_t first, int32_t n, RowCodes g,
                          const uint8_t* alpha, uint32_t alphaRowBytes) {
  // Alpha is fetched only for rows that will be stored, so the plane is not read past row n - 1 of
  // the output. The zeros merely fill lanes that the store loop skips.
  __m128i a[4];
  for (int32_t i = 0; i < 4; ++i) {
    a[i] = first + i < n ? AlphaRow<2, V, Alpha>(alpha, alphaRowBytes, first + i) : _mm_setzero_si128();
  }
  // Joins the four alpha bytes of each row in row order, matching the layout of g.y: bytes 0-3 are
  // the first row, bytes 12-15 the last.
  const __m128i alpha4 = _mm_unpacklo_epi64(_mm_unpacklo_epi32(a[0], a[1]), _mm_unpacklo_epi32(a[2], a[3]));
  const __m128i ay01 = _mm_unpacklo_epi8(alpha4, g.y), ay23 = _mm_unpackhi_epi8(alpha4, g.y);
  const __m128i chroma01 = _mm_unpacklo_epi16(g.cbcr, g.cbcr), chroma23 = _mm_unpackhi_epi16(g.cbcr, g.cbcr);
  const __m128i row[4] = {_mm_unpacklo_epi16(ay01, chroma01), _mm_unpackhi_epi16(ay01, chroma01),
                          _mm_unpacklo_epi16(ay23, chroma23), _mm_unpackhi_epi16(ay23, chroma23)};
  // With first = 4 and n = 6, for example, only rows 4 and 5 are written.
  for (int32_t i = 0; i < 4 && first + i < n; ++i) {
    Store16<Aligned>(dst + ptrdiff_t(first + i) * dstRowBytes, row[i]);
  }
}

// Level (2, 1) is 4 pixels by 8 rows. The four luma blocks of 8 samples come first, at 0 to 24,
// then Cb and Cr of the upper half at 32 and 40, and those of the lower half at 48 and 56.
template <bool Alpha, bool Aligned>
void StoreY408L21(uint8_t* dst, const int16_t* blocks, int32_t dstRowBytes, int32_t rows,
                  const uint8_t* alpha, uint32_t alphaRowBytes, int32_t, const uint8_t*) {
  const int32_t n = std::min(rows, 8);
  if (n <= 0) return;
  StoreFourRows<1, Alpha, Aligned>(dst, dstRowBytes, 0, n,
                                   HalfOf2x4<Codes>(blocks, blocks + 8, blocks + 32, blocks + 40), alpha,
                                   alphaRowBytes);
  // With four rows or fewer, the lower blocks are not even loaded.
  if (n > 4) {
    StoreFourRows<1, Alpha, Aligned>(dst, dstRowBytes, 4, n,
                                     HalfOf2x4<Codes>(blocks + 16, blocks + 24, blocks + 48, blocks + 56),
                                     alpha, alphaRowBytes);
  }
}

// Level (2, 2) is 4 pixels by 4 rows, a single group. With V = 2, output row 3 takes its alpha
// from bytes 0, 4, 8 and 12 of alpha row 12.
template <bool Alpha, bool Aligned>
void StoreY408L22(uint8_t* dst, const int16_t* blocks, int32_t dstRowBytes, int32_t rows,
                  const uint8_t* alpha, uint32_t alphaRowBytes, int32_t, const uint8_t*) {
  const int32_t n = std::min(rows, 4);
  if (n <= 0) return;
  StoreFourRows<2, Alpha, Aligned>(dst, dstRowBytes, 0, n, Macroblock2x2<Codes>(blocks), alpha,
                                   alphaRowBytes);
}

// Overwrites only the pairs listed; the other entries keep what the table already held, so the
// reference members have to be installed before this runs. In each pair the first member accepts
// rows of any alignment and the second needs 16-byte alignment.
template <bool Alpha>
void FillVector(CorBlockStorePair* pairs) {
  pairs[CorLevelPairIndex(0, 0)] = {&StoreY408H0<0, Alpha, false>, &StoreY408H0<0, Alpha, true>};
  pairs[CorLevelPairIndex(0, 1)] = {&StoreY408H0<1, Alpha, false>, &StoreY408H0<1, Alpha, true>};
  pairs[CorLevelPairIndex(1, 0)] = {&StoreY408H1<0, Alpha, false>, &StoreY408H1<0, Alpha, true>};
  pairs[CorLevelPairIndex(1, 1)] = {&StoreY408H1<1, Alpha, false>, &StoreY408H1<1, Alpha, true>};
  pairs[CorLevelPairIndex(1, 2)] = {&StoreY408H1<2, Alpha, false>, &StoreY408H1<2, Alpha, true>};
  // Rows are 16 bytes even at h = 2, so aligned and unaligned members still differ here.
  pairs[CorLevelPairIndex(2, 1)] = {&StoreY408L21<Alpha, false>, &StoreY408L21<Alpha, true>};
  pairs[CorLevelPairIndex(2, 2)] = {&StoreY408L22<Alpha, false>, &StoreY408L22<Alpha, true>};
}

}  // namespace

void CorDspInitStore422ToY408Sse2(CorDsp* dsp) {
  FillVector<false>(dsp->store422ToY408[0]);
  FillVector<true>(dsp->store422ToY408[1]);
}
