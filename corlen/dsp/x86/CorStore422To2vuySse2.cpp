// SSE2 members of the 4:2:2 '2vuy' block stores (Cb, Y0, Cr, Y1 per pixel
// pair, every code clamp(s + 128, 1, 254)) for the level pairs with h <= 2;
// the smaller pairs keep the reference members of the 8-bit family.
#include <emmintrin.h>

#include <algorithm>
#include <cstddef>

#include "corlen/dsp/internal/CorDspMembers.h"
#include "corlen/dsp/x86/CorStore422Sse2.h"

namespace {

using namespace cor422;

// Codes clamped to the 1..254 range of 2vuy.
constexpr CodesFunction Codes = CodesVideo;

// h = 0: a row is 16 luma and 8 chroma pairs, 32 bytes.
template <int V, bool Aligned>
void Store2vuyH0(uint8_t* dst, const int16_t* blocks, int32_t dstRowBytes, int32_t rows, const uint8_t*,
                 uint32_t, int32_t, const uint8_t*) {
  const int32_t n = std::min(rows, 16 >> V);
  for (int32_t r = 0; r < n; ++r) {
    const RowCodes c = RowH0<Codes, V>(blocks, r);
    uint8_t* out = dst + ptrdiff_t(r) * dstRowBytes;
    Store16<Aligned>(out, _mm_unpacklo_epi8(c.cbcr, c.y));
    Store16<Aligned>(out + 16, _mm_unpackhi_epi8(c.cbcr, c.y));
  }
}

// h = 1: a row is 8 luma and 4 chroma pairs, 16 bytes.
template <int V, bool Aligned>
void Store2vuyH1(uint8_t* dst, const int16_t* blocks, int32_t dstRowBytes, int32_t rows, const uint8_t*,
                 uint32_t, int32_t, const uint8_t*) {
  const int32_t n = std::min(rows, 16 >> V);
  for (int32_t r = 0; r < n; ++r) {
    const RowCodes c = RowH1<Codes, V>(blocks, r);
    Store16<Aligned>(dst + ptrdiff_t(r) * dstRowBytes, _mm_unpacklo_epi8(c.cbcr, c.y));
  }
}

// Stores rows first .. first+3 (those below n) of a four-row group, 8 bytes each.
inline void StoreFourRows(uint8_t* dst, int32_t dstRowBytes, int32_t first, int32_t n, RowCodes g) {
  const __m128i rows01 = _mm_unpacklo_epi8(g.cbcr, g.y);
  const __m128i rows23 = _mm_unpackhi_epi8(g.cbcr, g.y);
  const __m128i row[4] = {rows01, _mm_srli_si128(rows01, 8), rows23, _mm_srli_si128(rows23, 8)};
  for (int32_t i = 0; i < 4 && first + i < n; ++i) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + ptrdiff_t(first + i) * dstRowBytes), row[i]);
  }
}

void Store2vuy21(uint8_t* dst, const int16_t* blocks, int32_t dstRowBytes, int32_t rows, const uint8_t*,
                 uint32_t, int32_t, const uint8_t*) {
  const int32_t n = std::min(rows, 8);
  if (n <= 0) return;
  StoreFourRows(dst, dstRowBytes, 0, n, HalfOf2x4<Codes>(blocks, blocks + 8, blocks + 32, blocks + 40));
  if (n > 4)
    StoreFourRows(dst, dstRowBytes, 4, n,
                  HalfOf2x4<Codes>(blocks + 16, blocks + 24, blocks + 48, blocks + 56));
}

void Store2vuy22(uint8_t* dst, const int16_t* blocks, int32_t dstRowBytes, int32_t rows, const uint8_t*,
                 uint32_t, int32_t, const uint8_t*) {
  const int32_t n = std::min(rows, 4);
  if (n <= 0) return;
  StoreFourRows(dst, dstRowBytes, 0, n, Macroblock2x2<Codes>(blocks));
}

}  // namespace

void CorDspInitStore422To2vuySse2(CorDsp* dsp) {
  CorBlockStorePair* pairs = dsp->store422To2vuy;
  pairs[CorLevelPairIndex(0, 0)] = {&Store2vuyH0<0, false>, &Store2vuyH0<0, true>};
  pairs[CorLevelPairIndex(0, 1)] = {&Store2vuyH0<1, false>, &Store2vuyH0<1, true>};
  pairs[CorLevelPairIndex(1, 0)] = {&Store2vuyH1<0, false>, &Store2vuyH1<0, true>};
  pairs[CorLevelPairIndex(1, 1)] = {&Store2vuyH1<1, false>, &Store2vuyH1<1, true>};
  pairs[CorLevelPairIndex(1, 2)] = {&Store2vuyH1<2, false>, &Store2vuyH1<2, true>};
  // 8-byte rows: one routine serves both members.
  pairs[CorLevelPairIndex(2, 1)] = {&Store2vuy21, &Store2vuy21};
  pairs[CorLevelPairIndex(2, 2)] = {&Store2vuy22, &Store2vuy22};
}
