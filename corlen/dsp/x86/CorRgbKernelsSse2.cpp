// SSE2 members of the RGB colour kernels: the block fetches ('32' ARGB,
// 'b64a', 'n302', 'R10k', 'r210' into 4:2:2 or 4:4:4 blocks) and the rows to
// 'v216' with filtered chroma ('32', 'b64a', 'R10k', 'r210'). Four pixels at
// a time through the same single-precision operations, in the same order, as
// the reference members, rounded to nearest and saturated as they are.
#include <emmintrin.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "corlen/dsp/CorBlockFetch.h"
#include "corlen/dsp/CorRgbKernels.h"
#include "corlen/dsp/internal/CorDspMembers.h"
#include "corlen/dsp/x86/CorFetchSse2.h"

namespace {

// R, G, B of four pixels as 32-bit lanes.
struct Lanes {
  __m128i r, g, b;
};

inline __m128i Swap16(__m128i x) { return _mm_or_si128(_mm_slli_epi16(x, 8), _mm_srli_epi16(x, 8)); }
inline __m128i Swap32(__m128i x) {
  x = _mm_or_si128(_mm_slli_epi32(x, 16), _mm_srli_epi32(x, 16));
  return Swap16(x);
}

// Ten-bit fields of 32-bit words: R at bit rShift, G 10 bits lower, B 10 more.
inline Lanes TenBitFields(__m128i w, int rShift) {
  const __m128i mask = _mm_set1_epi32(1023);
  return {_mm_and_si128(_mm_srl_epi32(w, _mm_cvtsi32_si128(rShift)), mask),
          _mm_and_si128(_mm_srl_epi32(w, _mm_cvtsi32_si128(rShift - 10)), mask),
          _mm_and_si128(_mm_srl_epi32(w, _mm_cvtsi32_si128(rShift - 20)), mask)};
}

struct ReadArgb {
  static constexpr int32_t kBytes = 4, kMax = 255;
  static Lanes four(const uint8_t* p) {
    const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i byte = _mm_set1_epi32(255);
    return {_mm_and_si128(_mm_srli_epi32(w, 8), byte), _mm_and_si128(_mm_srli_epi32(w, 16), byte),
            _mm_srli_epi32(w, 24)};
  }
};
struct ReadB64a {
  static constexpr int32_t kBytes = 8, kMax = 65535;
  static Lanes four(const uint8_t* p) {
    // A R G B of pixels 0-1 and 2-3, big-endian 16-bit words.
    const __m128i v0 = Swap16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    const __m128i v1 = Swap16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)));
    const __m128i t0 = _mm_unpacklo_epi16(v0, v1);  // a0 a2 r0 r2 g0 g2 b0 b2
    const __m128i t1 = _mm_unpackhi_epi16(v0, v1);  // a1 a3 r1 r3 g1 g3 b1 b3
    const __m128i ar = _mm_unpacklo_epi16(t0, t1);  // a0 a1 a2 a3 r0 r1 r2 r3
    const __m128i gb = _mm_unpackhi_epi16(t0, t1);  // g0 g1 g2 g3 b0 b1 b2 b3
    const __m128i zero = _mm_setzero_si128();
    return {_mm_unpackhi_epi16(ar, zero), _mm_unpacklo_epi16(gb, zero), _mm_unpackhi_epi16(gb, zero)};
  }
};
struct ReadN302 {
  static constexpr int32_t kBytes = 4, kMax = 1023;
  static Lanes four(const uint8_t* p) {
    return TenBitFields(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), 22);
  }
};
struct ReadR10k {
  static constexpr int32_t kBytes = 4, kMax = 1023;
  static Lanes four(const uint8_t* p) {
    return TenBitFields(Swap32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))), 22);
  }
};
struct ReadR210 {
  static constexpr int32_t kBytes = 4, kMax = 1023;
  static Lanes four(const uint8_t* p) {
    return TenBitFields(Swap32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))), 20);
  }
};

// The codes as floats, or their gamma table's values.
inline __m128 ToFloats(__m128i codes, const float* gamma) {
  if (!gamma) return _mm_cvtepi32_ps(codes);
  alignas(16) int32_t c[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(c), codes);
  return _mm_setr_ps(gamma[c[0]], gamma[c[1]], gamma[c[2]], gamma[c[3]]);
}

// (a * r + b * g) + c * b, as the reference members compute it.
inline __m128 Dot(float a, float b, float c, __m128 r, __m128 g, __m128 bl) {
  return _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(a), r), _mm_mul_ps(_mm_set1_ps(b), g)),
                    _mm_mul_ps(_mm_set1_ps(c), bl));
}

template <int32_t Max, CorRgbScale Scale = CorRgbScale::Block>
const CorRgbMatrix& Matrix(int32_t matrixCode) {
  static const CorRgbMatrix sets[3] = {CorRgbMatrixFor(1, Scale, Max), CorRgbMatrixFor(9, Scale, Max),
                                       CorRgbMatrixFor(6, Scale, Max)};
  return sets[matrixCode == 1 ? 0 : matrixCode == 9 ? 1 : 2];
}

// 16 rows of 16 pixels to 8 or 12 blocks, stored row by row. Rounding to
// nearest and the 16-bit saturation are the conversion's and the pack's own;
// values out of the 32-bit range become INT32_MIN as in the reference.
template <typename Reader, bool Full444>
void RgbBlockSse2(const uint8_t* source, int64_t rowBytes, int16_t* out, int32_t matrixCode,
                  const float* gamma) {
  corfetch::NearestRounding rounding;
  const CorRgbMatrix& m = Matrix<Reader::kMax>(matrixCode);
  const __m128i lumaOffset = _mm_set1_epi16(1792);
  for (int32_t r = 0; r < 16; ++r) {
    const uint8_t* row = source + r * rowBytes;
    __m128i y[2], cb[2], cr[2];  // the left and the right eight pixels
    for (int32_t half = 0; half < 2; ++half) {
      __m128i yi[2], cbi[2], cri[2];
      for (int32_t k = 0; k < 2; ++k) {
        const Lanes c = Reader::four(row + (8 * half + 4 * k) * Reader::kBytes);
        const __m128 R = ToFloats(c.r, gamma), G = ToFloats(c.g, gamma), B = ToFloats(c.b, gamma);
        yi[k] = _mm_cvtps_epi32(Dot(m.yr, m.yg, m.yb, R, G, B));
        cbi[k] = _mm_cvtps_epi32(Dot(m.cbr, m.cbg, m.cbb, R, G, B));
        cri[k] = _mm_cvtps_epi32(Dot(m.crr, m.crg, m.crb, R, G, B));
      }
      y[half] = _mm_sub_epi16(_mm_packs_epi32(yi[0], yi[1]), lumaOffset);
      cb[half] = _mm_packs_epi32(cbi[0], cbi[1]);
      cr[half] = _mm_packs_epi32(cri[0], cri[1]);
    }
    if constexpr (Full444) {
      corfetch::StoreRow444(out, r, y[0], y[1], cb[0], cb[1], cr[0], cr[1]);
    } else {
      corfetch::StoreRow422(out, r, y[0], y[1], corfetch::EvenLanes(cb[0], cb[1]),
                            corfetch::EvenLanes(cr[0], cr[1]));
    }
  }
}

template <typename Reader, bool Full444>
void FetchRgbSse2(const uint8_t* source, int16_t* out, int32_t rows, int32_t columns, int64_t rowBytes,
                  int32_t matrixCode, const float* gamma) {
  alignas(16) uint8_t local[16 * 16 * 8];
  if (CorPadMacroblock(source, rowBytes, rows, columns, Reader::kBytes, CorPixelPacking::kSingle, local)) {
    RgbBlockSse2<Reader, Full444>(local, 16 * Reader::kBytes, out, matrixCode, gamma);
  } else {
    RgbBlockSse2<Reader, Full444>(source, rowBytes, out, matrixCode, gamma);
  }
}

// RGB rows to 'v216' rows: per four pixels Cb Y Cr Y Cb Y Cr Y, the chroma of
// pixels 0 and 2 filtered 1-2-1 with their neighbours (pixel -1 is pixel 0,
// pixels past the row repeat its last one), each value saturated to 16 bits
// and offset by 32768. The 10-bit formats take no gamma table.
template <typename Reader, bool UsesGamma>
void RowsToV216Sse2(const uint8_t* source, int64_t sourceRowBytes, uint8_t* dest, int64_t destRowBytes,
                    int32_t width, int32_t rowCount, int32_t matrixCode, const float* gammaTable) {
  if (rowCount < 1 || width < 1) return;
  const float* gamma = UsesGamma ? gammaTable : nullptr;
  corfetch::NearestRounding rounding;
  const CorRgbMatrix& m = Matrix<Reader::kMax, CorRgbScale::V216>(matrixCode);
  const __m128 lumaOffset = _mm_set1_ps(28672.0f);
  const __m128i flip = _mm_set1_epi16(int16_t(0x8000));
  for (int32_t r = 0; r < rowCount; ++r) {
    const uint8_t* src = source + r * sourceRowBytes;
    uint8_t* dst = dest + r * destRowBytes;
    __m128 previous = _mm_setzero_ps();  // Cb, Cr of the pixel before the group
    for (int32_t x = 0; x < width; x += 4) {
      const uint8_t* pixels = src + int64_t(x) * Reader::kBytes;
      alignas(16) uint8_t padded[4 * Reader::kBytes];
      if (x + 4 > width) {
        for (int32_t k = 0; k < 4; ++k)
          std::memcpy(padded + k * Reader::kBytes, src + int64_t(std::min(x + k, width - 1)) * Reader::kBytes,
                      Reader::kBytes);
        pixels = padded;
      }
      const Lanes c = Reader::four(pixels);
      const __m128 R = ToFloats(c.r, gamma), G = ToFloats(c.g, gamma), B = ToFloats(c.b, gamma);
      const __m128 cb = Dot(m.cbr, m.cbg, m.cbb, R, G, B);
      const __m128 cr = Dot(m.crr, m.crg, m.crb, R, G, B);
      const __m128 y = Dot(m.yr, m.yg, m.yb, R, G, B);
      const __m128 t = _mm_unpacklo_ps(cb, cr);  // cb0 cr0 cb1 cr1
      const __m128 u = _mm_unpackhi_ps(cb, cr);  // cb2 cr2 cb3 cr3
      if (x == 0) previous = t;
      const __m128 centre = _mm_movelh_ps(t, u);                                  // cb0 cr0 cb2 cr2
      const __m128 inner = _mm_movehl_ps(t, t);                                   // cb1 cr1 cb1 cr1
      const __m128 outer = _mm_shuffle_ps(previous, u, _MM_SHUFFLE(3, 2, 1, 0));  // prev, cb3 cr3
      const __m128 chroma = _mm_add_ps(_mm_add_ps(centre, centre), _mm_add_ps(inner, outer));
      previous = _mm_movehl_ps(u, u);
      const __m128i ci = _mm_cvtps_epi32(chroma), yi = _mm_cvtps_epi32(_mm_sub_ps(y, lumaOffset));
      const __m128i codes =
          _mm_xor_si128(_mm_packs_epi32(_mm_unpacklo_epi32(ci, yi), _mm_unpackhi_epi32(ci, yi)), flip);
      if (width - x >= 3)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x * 4), codes);
      else
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + x * 4), codes);
    }
  }
}

}  // namespace

void CorDspInitRgbKernelsSse2(CorDsp* dsp) {
  dsp->fetch422FromARGB = FetchRgbSse2<ReadArgb, false>;
  dsp->fetch422FromB64a = FetchRgbSse2<ReadB64a, false>;
  dsp->fetch444FromARGB = FetchRgbSse2<ReadArgb, true>;
  dsp->fetch444FromB64a = FetchRgbSse2<ReadB64a, true>;
  dsp->fetch444FromN302 = FetchRgbSse2<ReadN302, true>;
  dsp->fetch444FromR10k = FetchRgbSse2<ReadR10k, true>;
  dsp->fetch444FromR210 = FetchRgbSse2<ReadR210, true>;
  dsp->rowsToV216FromARGB = RowsToV216Sse2<ReadArgb, true>;
  dsp->rowsToV216FromB64a = RowsToV216Sse2<ReadB64a, true>;
  dsp->rowsToV216FromR10k = RowsToV216Sse2<ReadR10k, false>;
  dsp->rowsToV216FromR210 = RowsToV216Sse2<ReadR210, false>;
}
