// AVX2 members of the 'w216' to 'v210' packer: two whole groups a step, one
// group in each 128-bit lane, the last group of a row through the plain code.
// Each group's twelve codes are gathered by one byte shuffle per lane into the
// pairs (first, second code of each word), which one multiply-add joins, and
// the third codes, shifted into place: nine vector operations for two groups.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "corlen/dsp/internal/CorDspMembers.h"
#include "corlen/dsp/internal/CorV216Rows.h"

namespace {

// From the codes 0-7 of a group (bytes 0-15): codes 0 1, 3 4 as 32-bit pairs,
// then codes 2 and 5 alone. From the codes 4-11 (bytes 8-23): codes 6 7, 9 10,
// then 8 and 11.
constexpr char kZ = char(0x80);
#define COR_FIRST_HALF 0, 1, 2, 3, 6, 7, 8, 9, 4, 5, kZ, kZ, 10, 11, kZ, kZ
#define COR_SECOND_HALF 4, 5, 6, 7, 10, 11, 12, 13, 8, 9, kZ, kZ, 14, 15, kZ, kZ

// The four 'v210' words of a group from the shuffled halves: pairs joined as
// first + (second << 10), third code << 20.
template <typename V>
inline V Words(V first, V second);

template <>
inline __m256i Words(__m256i first, __m256i second) {
  const __m256i pairs = _mm256_unpacklo_epi64(first, second), thirds = _mm256_unpackhi_epi64(first, second);
  return _mm256_or_si256(_mm256_madd_epi16(pairs, _mm256_set1_epi32(1 << 26 | 1)),
                         _mm256_slli_epi32(thirds, 20));
}

template <>
inline __m128i Words(__m128i first, __m128i second) {
  const __m128i pairs = _mm_unpacklo_epi64(first, second), thirds = _mm_unpackhi_epi64(first, second);
  return _mm_or_si128(_mm_madd_epi16(pairs, _mm_set1_epi32(1 << 26 | 1)), _mm_slli_epi32(thirds, 20));
}

// Group g and g + 1 (in: group g's first byte) to 32 bytes of 'v210'.
inline __m256i TwoGroups(const uint8_t* in) {
  const __m256i first = _mm256_setr_epi8(COR_FIRST_HALF, COR_FIRST_HALF);
  const __m256i second = _mm256_setr_epi8(COR_SECOND_HALF, COR_SECOND_HALF);
  const auto load = [in](size_t a, size_t b) {
    return _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + a))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + b)), 1);
  };
  const __m256i low = _mm256_srli_epi16(load(0, 24), 6), high = _mm256_srli_epi16(load(8, 32), 6);
  return Words(_mm256_shuffle_epi8(low, first), _mm256_shuffle_epi8(high, second));
}

inline __m128i OneGroup(const uint8_t* in) {
  const __m128i first = _mm_setr_epi8(COR_FIRST_HALF), second = _mm_setr_epi8(COR_SECOND_HALF);
  const __m128i low = _mm_srli_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in)), 6);
  const __m128i high = _mm_srli_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 8)), 6);
  return Words(_mm_shuffle_epi8(low, first), _mm_shuffle_epi8(high, second));
}

#undef COR_FIRST_HALF
#undef COR_SECOND_HALF

int32_t PackWholeGroups(const uint8_t* in, uint8_t* out, int32_t width) {
  const int32_t groups = width / 6;
  int32_t g = 0;
  for (; g + 2 <= groups; g += 2) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 16 * size_t(g)), TwoGroups(in + 24 * size_t(g)));
  }
  if (g < groups) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * size_t(g)), OneGroup(in + 24 * size_t(g)));
    ++g;
  }
  return g;
}

// Non-temporal stores on a 16-byte aligned row (a first group alone when the
// row is not 32-byte aligned), fenced before the plain code completes the row.
int32_t StreamWholeGroups(const uint8_t* in, uint8_t* out, int32_t width) {
  if (reinterpret_cast<uintptr_t>(out) % 16 != 0) return PackWholeGroups(in, out, width);
  const int32_t groups = width / 6;
  int32_t g = 0;
  if (groups > 0 && reinterpret_cast<uintptr_t>(out) % 32 != 0) {
    _mm_stream_si128(reinterpret_cast<__m128i*>(out), OneGroup(in));
    g = 1;
  }
  for (; g + 2 <= groups; g += 2) {
    _mm256_stream_si256(reinterpret_cast<__m256i*>(out + 16 * size_t(g)), TwoGroups(in + 24 * size_t(g)));
  }
  if (g < groups) {
    _mm_stream_si128(reinterpret_cast<__m128i*>(out + 16 * size_t(g)), OneGroup(in + 24 * size_t(g)));
    ++g;
  }
  _mm_sfence();
  return g;
}

}  // namespace

void CorDspInitIntermediateRowsAvx2(CorDsp* dsp) {
  dsp->packV210[0] = corrows::PackV210<PackWholeGroups>;
  dsp->packV210[1] = corrows::PackV210<StreamWholeGroups>;
}
