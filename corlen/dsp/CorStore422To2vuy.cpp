// Block-store kernels for a 4:2:2 macroblock into '2vuy' (Cb, Y0, Cr, Y1 per
// pixel pair): every code is clamp(s + 128, 1, 254), so 0 and 255 never occur.
#include <algorithm>
#include <cstddef>

#include "corlen/dsp/CorBlockStore.h"
#include "corlen/dsp/CorStore8Bit.h"

#if defined(__SSE2__)
#include "corlen/dsp/CorStore422Sse2.h"
#endif

namespace {

#if defined(__SSE2__)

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

CorBlockStorePair VectorPair(int32_t h, int32_t v) {
  switch (h * 4 + v) {
    case 0 * 4 + 0: return {&Store2vuyH0<0, false>, &Store2vuyH0<0, true>};
    case 0 * 4 + 1: return {&Store2vuyH0<1, false>, &Store2vuyH0<1, true>};
    case 1 * 4 + 0: return {&Store2vuyH1<0, false>, &Store2vuyH1<0, true>};
    case 1 * 4 + 1: return {&Store2vuyH1<1, false>, &Store2vuyH1<1, true>};
    case 1 * 4 + 2: return {&Store2vuyH1<2, false>, &Store2vuyH1<2, true>};
    // 8-byte rows: one routine serves both members.
    case 2 * 4 + 1: return {&Store2vuy21, &Store2vuy21};
    case 2 * 4 + 2: return {&Store2vuy22, &Store2vuy22};
    default: return {nullptr, nullptr};
  }
}
#endif

}  // namespace

CorBlockStorePair CorStore422To2vuy(int32_t h, int32_t v, CorKernelImpl impl) {
  if (h < 0 || h > 3 || v < 0 || v > 3) return {nullptr, nullptr};
#if defined(__SSE2__)
  if (impl == CorKernelImpl::Vector) {
    const CorBlockStorePair vector = VectorPair(h, v);
    if (vector.unaligned != nullptr) return vector;
  }
#endif
  // The plain C++ members, the oracle of the vector ones and the one routine of
  // the pairs stored byte by byte, are those of the 8-bit family.
  return cor8::ReferencePair<cor8::Format::k2vuy, 2, false>(h, v);
}
