#include "corlen/dsp/CorIntermediateRows.h"

#include <cstddef>
#include <cstring>

#include "corlen/common/CorRoundingGuard.h"
#include "corlen/dsp/CorRgb.h"
#include "corlen/dsp/CorStore444Rgb.h"

namespace {

inline uint16_t Word(const uint8_t* row, int32_t index) {
  uint16_t w;
  std::memcpy(&w, row + 2 * size_t(index), 2);
  return w;
}

// The twelve 10-bit codes of group g of a 'w216' row (Cb0 Y0 Cr0 Y1 Cb1 Y2 Cr1
// Y3 Cb2 Y4 Cr2 Y5), black past the width; only pairs inside the width are read.
void GroupCodes(const uint8_t* row, int32_t width, int32_t g, uint32_t codes[12]) {
  for (int32_t i = 0; i < 12; ++i) {
    const int32_t pair = 3 * g + i / 4, pixel = 2 * pair + (i % 4 == 3 ? 1 : 0);
    const bool luma = i % 2 == 1;
    if (pixel >= width) {
      codes[i] = luma ? 64 : 512;
    } else {
      codes[i] = Word(row, 4 * pair + i % 4) >> 6;
    }
  }
}

#if defined(__SSE2__)
// Pixels 2p to 2p + 3 of a 'v216' row, four lanes of single precision in the
// scalar order of operations: lanes 0 and 2 the even pixels with the pairs'
// chroma, lanes 1 and 3 the odd ones with the sum of their pair's and the next
// pair's chroma and the halved factors. Needs pairs p to p + 2 in the row.
template <corrgb::Format F, bool Alpha>
inline void ConvertFourPixels(const uint8_t* in, const uint8_t* alphaRow, uint8_t* out, int32_t p,
                              const corrgb::Factors& even, const corrgb::Factors& odd, int32_t M,
                              const uint8_t* table) {
  const __m128i words = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 8 * size_t(p)));
  const __m128i bias = _mm_setr_epi32(32768, 4096, 32768, 4096);
  const __m128 lo = _mm_cvtepi32_ps(_mm_sub_epi32(_mm_unpacklo_epi16(words, _mm_setzero_si128()), bias));
  const __m128 hi = _mm_cvtepi32_ps(_mm_sub_epi32(_mm_unpackhi_epi16(words, _mm_setzero_si128()), bias));
  const __m128 next = _mm_setr_ps(float(int32_t(Word(in, 4 * (p + 2))) - 32768),
                                  float(int32_t(Word(in, 4 * (p + 2) + 2)) - 32768), 0.0f, 0.0f);
  const __m128 y = _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1));
  const __m128 oddLanes = _mm_castsi128_ps(_mm_setr_epi32(0, -1, 0, -1));
  const auto chroma = [&](bool red) {
    const __m128 own = red ? _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 2, 2, 2))
                           : _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(0, 0, 0, 0));
    const __m128 nxt = red ? _mm_shuffle_ps(hi, next, _MM_SHUFFLE(1, 1, 2, 2))
                           : _mm_shuffle_ps(hi, next, _MM_SHUFFLE(0, 0, 0, 0));
    return _mm_or_ps(_mm_and_ps(oddLanes, _mm_add_ps(own, nxt)), _mm_andnot_ps(oddLanes, own));
  };
  const __m128 cb = chroma(false), cr = chroma(true);
  const auto pick = [](float e, float o) { return _mm_setr_ps(e, o, e, o); };
  const __m128 yl = _mm_mul_ps(y, _mm_set1_ps(even.luma));
  const __m128 R = _mm_add_ps(_mm_mul_ps(pick(even.rCr, odd.rCr), cr), yl);
  const __m128 G = _mm_add_ps(
      _mm_add_ps(_mm_mul_ps(pick(even.gCr, odd.gCr), cr), _mm_mul_ps(pick(even.gCb, odd.gCb), cb)), yl);
  const __m128 B = _mm_add_ps(_mm_mul_ps(pick(even.bCb, odd.bCb), cb), yl);
  const corrgb::Rgb4 rgb{corrgb::ClampLanes(R, M), corrgb::ClampLanes(G, M), corrgb::ClampLanes(B, M)};
  __m128i a = _mm_set1_epi32(F == corrgb::Format::kB64a ? 65535 : 255);
  if (Alpha && alphaRow) {
    if constexpr (F == corrgb::Format::kB64a) {
      a = _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(alphaRow + 4 * size_t(p))),
                             _mm_setzero_si128());
    } else {
      int32_t four;
      std::memcpy(&four, alphaRow + 2 * size_t(p), 4);
      a = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(four), _mm_setzero_si128()),
                             _mm_setzero_si128());
    }
  }
  corrgb::PutPixels<F, corsse::Store::Unaligned>(out + corrgb::kBytesPerPixel<F> * 2 * size_t(p), rgb, a,
                                                 table);
}
#endif

template <corrgb::Format F, bool Alpha>
void ConvertV216(const uint8_t* src, int32_t srcRowBytes, const uint8_t* alpha, uint32_t alphaRowBytes,
                 uint8_t* dst, int32_t dstRowBytes, int32_t width, int32_t rows, int32_t matrixCode,
                 const uint8_t* outputTable) {
  using namespace corrgb;
  if (width <= 0 || rows <= 0) return;
  const bool vector = CorGetKernelImpl() == CorKernelImpl::Vector;
  CorRoundingGuard rounding;
  const uint8_t* table = (F == Format::kARGB || F == Format::kBGRA) ? outputTable : nullptr;
  const int32_t M = Scale<F>(table != nullptr);
  const Factors even = MakeFactors(matrixCode, M, 56064, 57344);
  const Factors odd = MakeFactors(matrixCode, M, 56064, 2 * 57344);
  const float L = even.luma;
  constexpr int bpp = kBytesPerPixel<F>;
  for (int32_t r = 0; r < rows; ++r) {
    const uint8_t* in = src + ptrdiff_t(r) * srcRowBytes;
    const uint8_t* alphaRow = Alpha && alpha ? alpha + size_t(r) * alphaRowBytes : nullptr;
    uint8_t* out = dst + ptrdiff_t(r) * dstRowBytes;
    int32_t p = 0;
#if defined(__SSE2__)
    // Two pairs at a time while the pair after them is real.
    if (vector) {
      for (; 2 * p + 5 <= width; p += 2)
        ConvertFourPixels<F, Alpha>(in, alphaRow, out, p, even, odd, M, table);
    }
#endif
    (void)vector;
    for (; 2 * p < width; ++p) {
      const int32_t left = width - 2 * p;
      const int32_t q = left >= 3 ? p + 1 : p;  // the next pair, or the last pair itself
      const float cb = float(int32_t(Word(in, 4 * p)) - 32768),
                  cr = float(int32_t(Word(in, 4 * p + 2)) - 32768);
      const float cbn = float(int32_t(Word(in, 4 * q)) - 32768),
                  crn = float(int32_t(Word(in, 4 * q + 2)) - 32768);
      const float y0 = float(int32_t(Word(in, 4 * p + 1)) - 4096),
                  y1 = float(int32_t(Word(in, 4 * p + 3)) - 4096);
      for (int k = 0; k < (left >= 2 ? 2 : 1); ++k) {
        const Factors& f = k == 0 ? even : odd;
        const float c_r = k == 0 ? cr : cr + crn, c_b = k == 0 ? cb : cb + cbn;
        const float yl = (k == 0 ? y0 : y1) * L;
        const float R = f.rCr * c_r + yl;
        const float G = (f.gCr * c_r + f.gCb * c_b) + yl;
        const float B = f.bCb * c_b + yl;
        const int32_t x = 2 * p + k;
        uint32_t a = F == Format::kB64a ? 65535 : 255;
        if (alphaRow) {
          if constexpr (F == Format::kB64a) {
            uint16_t a16;
            std::memcpy(&a16, alphaRow + 2 * size_t(x), 2);
            a = a16;
          } else {
            a = alphaRow[x];
          }
        }
        PutPixel<F>(out + bpp * size_t(x), a, Clamp(R, M), Clamp(G, M), Clamp(B, M), table);
      }
    }
  }
}

#if defined(__SSE2__)
// One whole group: the twelve codes of six pixels (24 bytes of 'w216') as the
// four 'v210' words, each three codes at bits 0, 10 and 20.
inline void PackGroup(const uint8_t* in, uint8_t* out) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i w0 = _mm_srli_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in)), 6);
  const __m128i w1 = _mm_srli_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + 16)), 6);
  const __m128 lo = _mm_castsi128_ps(_mm_unpacklo_epi16(w0, zero));    // codes 0-3
  const __m128 hi = _mm_castsi128_ps(_mm_unpackhi_epi16(w0, zero));    // codes 4-7
  const __m128 tail = _mm_castsi128_ps(_mm_unpacklo_epi16(w1, zero));  // codes 8-11
  // First, second and third code of each word: 0 3 6 9, 1 4 7 10, 2 5 8 11.
  const __m128 a =
      _mm_shuffle_ps(lo, _mm_shuffle_ps(hi, tail, _MM_SHUFFLE(1, 1, 2, 2)), _MM_SHUFFLE(2, 0, 3, 0));
  const __m128 b = _mm_shuffle_ps(_mm_shuffle_ps(lo, hi, _MM_SHUFFLE(0, 0, 1, 1)),
                                  _mm_shuffle_ps(hi, tail, _MM_SHUFFLE(2, 2, 3, 3)), _MM_SHUFFLE(2, 0, 2, 0));
  const __m128 c =
      _mm_shuffle_ps(_mm_shuffle_ps(lo, hi, _MM_SHUFFLE(1, 1, 2, 2)),
                     _mm_shuffle_ps(tail, tail, _MM_SHUFFLE(3, 3, 0, 0)), _MM_SHUFFLE(2, 0, 2, 0));
  const __m128i words = _mm_or_si128(
      _mm_castps_si128(a),
      _mm_or_si128(_mm_slli_epi32(_mm_castps_si128(b), 10), _mm_slli_epi32(_mm_castps_si128(c), 20)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), words);
}
#endif

// The converter with alpha when there is an alpha plane, else the opaque one.
template <corrgb::Format F>
void ConvertRows(const uint8_t* src, int32_t srcRowBytes, const uint8_t* alpha, uint32_t alphaRowBytes,
                 uint8_t* dst, int32_t dstRowBytes, int32_t width, int32_t rows, int32_t matrixCode,
                 const uint8_t* outputTable) {
  if (alpha) {
    ConvertV216<F, true>(src, srcRowBytes, alpha, alphaRowBytes, dst, dstRowBytes, width, rows, matrixCode,
                         outputTable);
  } else {
    ConvertV216<F, false>(src, srcRowBytes, nullptr, 0, dst, dstRowBytes, width, rows, matrixCode,
                          outputTable);
  }
}

}  // namespace

void CorPackV210(const uint8_t* src, int32_t srcRowBytes, uint8_t* dst, int32_t dstRowBytes, int32_t width,
                 int32_t rows) {
  if (width <= 0 || rows <= 0) return;
  const int32_t groups = (width + 5) / 6;
  if (dstRowBytes < 16 * groups) return;
  const bool vector = CorGetKernelImpl() == CorKernelImpl::Vector;
  for (int32_t r = 0; r < rows; ++r) {
    const uint8_t* in = src + ptrdiff_t(r) * srcRowBytes;
    uint8_t* out = dst + ptrdiff_t(r) * dstRowBytes;
    int32_t g = 0;
#if defined(__SSE2__)
    if (vector) {
      for (; 6 * g + 6 <= width; ++g) PackGroup(in + 24 * size_t(g), out + 16 * size_t(g));
    }
#endif
    (void)vector;
    for (; g < groups; ++g) {
      uint32_t c[12];
      GroupCodes(in, width, g, c);
      for (int k = 0; k < 4; ++k) {
        const uint32_t word = c[3 * k] | (c[3 * k + 1] << 10) | (c[3 * k + 2] << 20);
        const uint8_t bytes[4] = {uint8_t(word), uint8_t(word >> 8), uint8_t(word >> 16),
                                  uint8_t(word >> 24)};
        std::memcpy(out + 16 * size_t(g) + 4 * size_t(k), bytes, 4);
      }
    }
  }
}

#define COR_V216_CONVERTER(Name, Fmt)                                                                        \
  void CorConvertV216To##Name(const uint8_t* src, int32_t srcRowBytes, uint8_t* dst, int32_t dstRowBytes,    \
                              int32_t width, int32_t rows, int32_t matrixCode, const uint8_t* outputTable) { \
    ConvertV216<corrgb::Format::Fmt, false>(src, srcRowBytes, nullptr, 0, dst, dstRowBytes, width, rows,     \
                                            matrixCode, outputTable);                                        \
  }
#define COR_V216_ALPHA_CONVERTER(Name, Fmt)                                                                 \
  void CorConvertV216To##Name(const uint8_t* src, int32_t srcRowBytes, const uint8_t* alpha,                \
                              uint32_t alphaRowBytes, uint8_t* dst, int32_t dstRowBytes, int32_t width,     \
                              int32_t rows, int32_t matrixCode, const uint8_t* outputTable) {               \
    ConvertV216<corrgb::Format::Fmt, true>(src, srcRowBytes, alpha, alphaRowBytes, dst, dstRowBytes, width, \
                                           rows, matrixCode, outputTable);                                  \
  }
COR_V216_CONVERTER(N302, kN302)
COR_V216_CONVERTER(R10k, kR10k)
COR_V216_CONVERTER(R210, kR210)
COR_V216_CONVERTER(B64a, kB64a)
COR_V216_CONVERTER(ARGB, kARGB)
COR_V216_CONVERTER(BGRA, kBGRA)
COR_V216_ALPHA_CONVERTER(B64a, kB64a)
COR_V216_ALPHA_CONVERTER(ARGB, kARGB)
COR_V216_ALPHA_CONVERTER(BGRA, kBGRA)
#undef COR_V216_CONVERTER
#undef COR_V216_ALPHA_CONVERTER

void CorCompleteLastPixelChroma(uint32_t format, uint8_t* dst, int32_t dstRowBytes, int32_t width,
                                int32_t rows) {
  if (width <= 0 || rows <= 0) return;
  const int32_t n = (width - 1) / 16;
  for (int32_t r = 0; r < rows; ++r) {
    uint8_t* row = dst + ptrdiff_t(r) * dstRowBytes;
    if (format == kCorPixelY416) {
      const auto chroma = [row](int32_t pixel, int k) { return row + 8 * size_t(pixel) + 4 + 2 * k; };
      for (int32_t i = 1; i <= n; ++i) {
        const int32_t p = 16 * i - 1;
        for (int k = 0; k < 2; ++k) {
          uint16_t a, b;
          std::memcpy(&a, chroma(p - 1, k), 2);
          std::memcpy(&b, chroma(p + 1, k), 2);
          const uint16_t mean = uint16_t((uint32_t(a) + b + 1) >> 1);
          std::memcpy(chroma(p, k), &mean, 2);
        }
      }
      // The row's last pixel, when it ends a macroblock, repeats its left neighbour's chroma.
      if (width % 16 == 0) std::memmove(chroma(width - 1, 0), chroma(width - 2, 0), 4);
    } else if (format == kCorPixelR4fl) {
      const auto chroma = [row](int32_t pixel, int k) { return row + 16 * size_t(pixel) + 8 + 4 * k; };
      for (int32_t i = 1; i <= n; ++i) {
        const int32_t p = 16 * i - 1;
        for (int k = 0; k < 2; ++k) {
          float a, b;
          std::memcpy(&a, chroma(p - 1, k), 4);
          std::memcpy(&b, chroma(p + 1, k), 4);
          const float mean = (a + b) * 0.5f;
          std::memcpy(chroma(p, k), &mean, 4);
        }
      }
    }
  }
}

void CorConvertIntermediateRows(const CorBlockStorePlan* plan, const uint8_t* intermediate,
                                int32_t intermediateRowBytes, const uint8_t* alpha, uint32_t alphaRowBytes,
                                uint8_t* destRow, int32_t destRowBytes, int32_t width, int32_t rows,
                                int32_t matrixCode, const uint8_t* outputTable) {
  const CorDestImage* dest = plan->destImage;
  const uint32_t format = dest ? dest->pixelFormat : 0;
  if (!plan->writesDestination && intermediate != nullptr) {
    const uint8_t* a = plan->hasAlpha ? alpha : nullptr;
    const uint8_t* s = intermediate;
    const int32_t sb = intermediateRowBytes;
    using corrgb::Format;
    switch (format) {
      case kCorPixelV210: CorPackV210(s, sb, destRow, destRowBytes, width, rows); break;
      case kCorPixelN302:
        ConvertRows<Format::kN302>(s, sb, nullptr, 0, destRow, destRowBytes, width, rows, matrixCode,
                                   outputTable);
        break;
      case kCorPixelR10k:
        ConvertRows<Format::kR10k>(s, sb, nullptr, 0, destRow, destRowBytes, width, rows, matrixCode,
                                   outputTable);
        break;
      case kCorPixelR210:
        ConvertRows<Format::kR210>(s, sb, nullptr, 0, destRow, destRowBytes, width, rows, matrixCode,
                                   outputTable);
        break;
      case kCorPixelB64a:
        ConvertRows<Format::kB64a>(s, sb, a, alphaRowBytes, destRow, destRowBytes, width, rows, matrixCode,
                                   outputTable);
        break;
      case kCorPixelARGB:
        ConvertRows<Format::kARGB>(s, sb, a, alphaRowBytes, destRow, destRowBytes, width, rows, matrixCode,
                                   outputTable);
        break;
      case kCorPixelBGRA:
        ConvertRows<Format::kBGRA>(s, sb, a, alphaRowBytes, destRow, destRowBytes, width, rows, matrixCode,
                                   outputTable);
        break;
      default: break;  // no converter: the selection refuses such destinations
    }
  }
  if (plan->chromaFormat == 2 && (format == kCorPixelY416 || format == kCorPixelR4fl)) {
    CorCompleteLastPixelChroma(format, destRow, destRowBytes, width, rows);
  }
  if (dest && dest->upscaler) {
    const CorUpscaleJob job{destRow, width, destRowBytes, destRow, dest->width, destRowBytes, rows};
    dest->upscaler(&job);
  }
}
