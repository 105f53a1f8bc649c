// SSSE3 member of the 'v210' packing: the twelve samples of a group of six
// pixels gathered by byte shuffles into three vectors of 32-bit lanes (the
// first, second and third sample of each output word), shifted into place.
// Built again by the AVX2 file, it packs two groups a step in the two
// 128-bit halves of 256-bit vectors.
#include <immintrin.h>

#include <algorithm>
#include <cstring>

#include "avci_decoder/output/AvciOutputKernels.h"

namespace avci {

namespace {

// Lane k takes sample 3k (first), 3k + 1 (second), 3k + 2 (third) of the
// group's s0..s7 (A) and s4..s11 (B); -1 bytes are zero.
#define AVCI_V210_FIRST_A 0, 1, -1, -1, 6, 7, -1, -1, 12, 13, -1, -1, -1, -1, -1, -1
#define AVCI_V210_FIRST_B -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 10, 11, -1, -1
#define AVCI_V210_SECOND_A 2, 3, -1, -1, 8, 9, -1, -1, 14, 15, -1, -1, -1, -1, -1, -1
#define AVCI_V210_SECOND_B -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 12, 13, -1, -1
#define AVCI_V210_THIRD_A 4, 5, -1, -1, 10, 11, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1
#define AVCI_V210_THIRD_B -1, -1, -1, -1, -1, -1, -1, -1, 8, 9, -1, -1, 14, 15, -1, -1

// The output words of one group: s0..s7 in `a`, s4..s11 in `b`.
inline __m128i PackGroup(__m128i a, __m128i b) {
  const __m128i firstA = _mm_setr_epi8(AVCI_V210_FIRST_A), firstB = _mm_setr_epi8(AVCI_V210_FIRST_B);
  const __m128i secondA = _mm_setr_epi8(AVCI_V210_SECOND_A), secondB = _mm_setr_epi8(AVCI_V210_SECOND_B);
  const __m128i thirdA = _mm_setr_epi8(AVCI_V210_THIRD_A), thirdB = _mm_setr_epi8(AVCI_V210_THIRD_B);
  const __m128i first = _mm_or_si128(_mm_shuffle_epi8(a, firstA), _mm_shuffle_epi8(b, firstB));
  const __m128i second = _mm_or_si128(_mm_shuffle_epi8(a, secondA), _mm_shuffle_epi8(b, secondB));
  const __m128i third = _mm_or_si128(_mm_shuffle_epi8(a, thirdA), _mm_shuffle_epi8(b, thirdB));
  return _mm_or_si128(_mm_or_si128(_mm_srli_epi32(first, 6), _mm_slli_epi32(second, 4)),
                      _mm_slli_epi32(third, 14));
}

#ifdef __AVX2__
// Two groups at once, one in each 128-bit half: the halves as PackGroup's
// `a` and `b` of group g (low) and g + 1 (high), whose samples start 24
// bytes apart.
inline __m256i PackGroupPair(const uint8_t* p) {
  auto halves = [](const uint8_t* low) {
    return _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(low))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(low + 24)), 1);
  };
  const __m256i a = halves(p), b = halves(p + 8);
  const __m256i firstA = _mm256_setr_epi8(AVCI_V210_FIRST_A, AVCI_V210_FIRST_A);
  const __m256i firstB = _mm256_setr_epi8(AVCI_V210_FIRST_B, AVCI_V210_FIRST_B);
  const __m256i secondA = _mm256_setr_epi8(AVCI_V210_SECOND_A, AVCI_V210_SECOND_A);
  const __m256i secondB = _mm256_setr_epi8(AVCI_V210_SECOND_B, AVCI_V210_SECOND_B);
  const __m256i thirdA = _mm256_setr_epi8(AVCI_V210_THIRD_A, AVCI_V210_THIRD_A);
  const __m256i thirdB = _mm256_setr_epi8(AVCI_V210_THIRD_B, AVCI_V210_THIRD_B);
  const __m256i first = _mm256_or_si256(_mm256_shuffle_epi8(a, firstA), _mm256_shuffle_epi8(b, firstB));
  const __m256i second = _mm256_or_si256(_mm256_shuffle_epi8(a, secondA), _mm256_shuffle_epi8(b, secondB));
  const __m256i third = _mm256_or_si256(_mm256_shuffle_epi8(a, thirdA), _mm256_shuffle_epi8(b, thirdB));
  return _mm256_or_si256(_mm256_or_si256(_mm256_srli_epi32(first, 6), _mm256_slli_epi32(second, 4)),
                         _mm256_slli_epi32(third, 14));
}
#endif

// Packs groups [first, end) of a row; kStream stores them past the caches
// (16-byte aligned; two groups a step from a 32-byte aligned start).
template <bool kStream>
inline void PackGroups(const uint8_t* in, uint8_t* out, int32_t first, int32_t end) {
  int32_t g = first;
#ifdef __AVX2__
  if (!kStream || (reinterpret_cast<uintptr_t>(out + 16 * size_t(g)) & 31) == 0) {
    for (; g + 2 <= end; g += 2) {
      const __m256i v = PackGroupPair(in + 24 * size_t(g));
      auto* d = reinterpret_cast<__m256i*>(out + 16 * size_t(g));
      if (kStream) {
        _mm256_stream_si256(d, v);
      } else {
        _mm256_storeu_si256(d, v);
      }
    }
  }
#endif
  for (; g < end; ++g) {
    const uint8_t* p = in + 24 * size_t(g);
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8));
    auto* d = reinterpret_cast<__m128i*>(out + 16 * size_t(g));
    if (kStream) {
      _mm_stream_si128(d, PackGroup(a, b));
    } else {
      _mm_storeu_si128(d, PackGroup(a, b));
    }
  }
}

// The groups of a row that fill whole cache lines go to memory past the
// caches, without the line being read first: the packed picture is larger
// than the caches and the frame's reader comes after it is done. The partial
// lines at either end (of a row that does not start on a line) are stored as
// usual, so that no line is streamed in pieces.
void PackV210RowsSsse3(const uint8_t* source, size_t sourceRowBytes, uint8_t* destination,
                       size_t destinationRowBytes, int32_t width, int32_t rows) {
  const int32_t whole = width / 6, groups = (width + 5) / 6;
  for (int32_t r = 0; r < rows; ++r) {
    const uint8_t* in = source + size_t(r) * sourceRowBytes;
    uint8_t* out = destination + size_t(r) * destinationRowBytes;
    const uintptr_t start = reinterpret_cast<uintptr_t>(out);
    int32_t lineFirst = whole, lineEnd = whole;
    if (start % 16 == 0) {
      lineFirst = std::min<int32_t>(whole, int32_t(((start + 63) / 64 * 64 - start) / 16));
      lineEnd =
          std::max<int32_t>(lineFirst, int32_t(((start + 16 * uintptr_t(whole)) / 64 * 64 - start) / 16));
    }
    PackGroups<false>(in, out, 0, lineFirst);
    PackGroups<true>(in, out, lineFirst, lineEnd);
    PackGroups<false>(in, out, lineEnd, whole);
    if (groups > whole) {
      // The last group's missing pixels are black.
      uint16_t last[12];
      for (int t = 0; t < 12; ++t) last[t] = uint16_t(t & 1 ? 64 << 6 : 512 << 6);
      std::memcpy(last, in + 24 * size_t(whole), size_t(width - 6 * whole) * 4);
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(last));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(last + 4));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * size_t(whole)), PackGroup(a, b));
    }
  }
  // The streamed lines ordered before every later store, so that whoever
  // learns that the rows are packed sees them.
  _mm_sfence();
}

}  // namespace

// The Avx2 file builds this one again under its own fill function.
#ifndef AVCI_PACK_V210_INIT
#define AVCI_PACK_V210_INIT AvciOutputKernelsInitPackV210Ssse3
#endif
void AVCI_PACK_V210_INIT(AvciOutputKernels* k) { k->packV210 = PackV210RowsSsse3; }

}  // namespace avci
