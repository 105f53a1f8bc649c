// SSSE3 member of the v210 line conversion: each 16-byte group of six pixels
// is split into its three 10-bit fields, clipped, and gathered into luma and
// chroma order with byte shuffles. Writes exactly what the reference writes.
#include <tmmintrin.h>

#include <cstdint>

#include "avc_encoder/dsp/internal/AvcDspMembers.h"

void avci_v210_line_SSSE3(uint16_t* y, uint16_t* cb, uint16_t* cr, const uint8_t* src, int32_t width) {
  const __m128i field = _mm_set1_epi32(1023), lo = _mm_set1_epi16(4), hi = _mm_set1_epi16(1019);
  // A = fields 0 and 1 of words 0..3: Cb0 Y1 Cr1 Y4 | Y0 Cb1 Y3 Cr2; B = field 2: Cr0 Y2 Cb2 Y5.
  // Luma Y0..Y5 = A4 A1 B1 A6 A3 B3; chroma Cb0 Cb1 Cb2 = A0 A5 B2, Cr0 Cr1 Cr2 = B0 A2 A7.
  const __m128i lumaA = _mm_setr_epi8(8, 9, 2, 3, -1, -1, 12, 13, 6, 7, -1, -1, -1, -1, -1, -1);
  const __m128i lumaB = _mm_setr_epi8(-1, -1, -1, -1, 2, 3, -1, -1, -1, -1, 6, 7, -1, -1, -1, -1);
  const __m128i chromaA = _mm_setr_epi8(0, 1, 10, 11, -1, -1, -1, -1, -1, -1, 4, 5, 14, 15, -1, -1);
  const __m128i chromaB = _mm_setr_epi8(-1, -1, -1, -1, 4, 5, -1, -1, 0, 1, -1, -1, -1, -1, -1, -1);
  int32_t x = 0;
  // A group's stores reach two luma samples and one chroma sample into the
  // next group, which the next group then writes.
  for (; x + 12 <= width; x += 6) {
    const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + (x / 6) * 16));
    const __m128i f0 = _mm_and_si128(w, field), f1 = _mm_and_si128(_mm_srli_epi32(w, 10), field);
    const __m128i f2 = _mm_and_si128(_mm_srli_epi32(w, 20), field);
    const __m128i A = _mm_min_epi16(_mm_max_epi16(_mm_packs_epi32(f0, f1), lo), hi);
    const __m128i B = _mm_min_epi16(_mm_max_epi16(_mm_packs_epi32(f2, f2), lo), hi);
    const __m128i luma = _mm_or_si128(_mm_shuffle_epi8(A, lumaA), _mm_shuffle_epi8(B, lumaB));
    const __m128i chroma = _mm_or_si128(_mm_shuffle_epi8(A, chromaA), _mm_shuffle_epi8(B, chromaB));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(y + x), luma);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(cb + x / 2), chroma);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(cr + x / 2), _mm_srli_si128(chroma, 8));
  }
  if (x < width) avci_v210_line_C(y + x, cb + x / 2, cr + x / 2, src + (x / 6) * 16, width - x);
}
