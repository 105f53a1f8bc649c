// SSE2 members of the intermediate-row converters: whole 'v210' groups from
// 'w216' rows (ordinary and streaming stores), and two 'v216' pixel pairs at a time into the RGB formats; the
// rest of each row goes through the plain code.
#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "corlen/dsp/internal/CorDspMembers.h"
#include "corlen/dsp/internal/CorV216Rows.h"
#include "corlen/dsp/x86/CorRgbSse2.h"

namespace {

using corrows::Word;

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

// Two pairs at a time while the pair after them is real.
template <corrgb::Format F, bool Alpha>
int32_t ConvertPairs(const uint8_t* in, const uint8_t* alphaRow, uint8_t* out, int32_t width,
                     const corrgb::Factors& even, const corrgb::Factors& odd, int32_t M,
                     const uint8_t* table) {
  int32_t p = 0;
  for (; 2 * p + 5 <= width; p += 2) ConvertFourPixels<F, Alpha>(in, alphaRow, out, p, even, odd, M, table);
  return p;
}

// One whole group: the twelve codes of six pixels (24 bytes of 'w216') as the
// four 'v210' words, each three codes at bits 0, 10 and 20; a streaming store
// needs a 16-byte aligned `out`.
template <bool Stream>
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
  if constexpr (Stream) {
    _mm_stream_si128(reinterpret_cast<__m128i*>(out), words);
  } else {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), words);
  }
}

int32_t PackWholeGroups(const uint8_t* in, uint8_t* out, int32_t width) {
  int32_t g = 0;
  for (; 6 * g + 6 <= width; ++g) PackGroup<false>(in + 24 * size_t(g), out + 16 * size_t(g));
  return g;
}

// The same with non-temporal stores on a 16-byte aligned row, fenced before
// the plain code completes the row: rows written once and not read back soon
// (a 'v210' destination) go to memory without first being read into the cache.
int32_t StreamWholeGroups(const uint8_t* in, uint8_t* out, int32_t width) {
  if (reinterpret_cast<uintptr_t>(out) % 16 != 0) return PackWholeGroups(in, out, width);
  int32_t g = 0;
  for (; 6 * g + 6 <= width; ++g) PackGroup<true>(in + 24 * size_t(g), out + 16 * size_t(g));
  _mm_sfence();
  return g;
}

template <corrgb::Format F, bool Alpha>
constexpr CorV216ToRgbKernel kConvert = corrows::ConvertV216<F, Alpha, ConvertPairs<F, Alpha>>;

}  // namespace

void CorDspInitIntermediateRowsSse2(CorDsp* dsp) {
  using corrgb::Format;
  dsp->packV210[0] = corrows::PackV210<PackWholeGroups>;
  dsp->packV210[1] = corrows::PackV210<StreamWholeGroups>;
  dsp->v216ToN302 = kConvert<Format::kN302, false>;
  dsp->v216ToR10k = kConvert<Format::kR10k, false>;
  dsp->v216ToR210 = kConvert<Format::kR210, false>;
  dsp->v216ToB64a[0] = kConvert<Format::kB64a, false>;
  dsp->v216ToB64a[1] = kConvert<Format::kB64a, true>;
  dsp->v216ToARGB[0] = kConvert<Format::kARGB, false>;
  dsp->v216ToARGB[1] = kConvert<Format::kARGB, true>;
  dsp->v216ToBGRA[0] = kConvert<Format::kBGRA, false>;
  dsp->v216ToBGRA[1] = kConvert<Format::kBGRA, true>;
}
