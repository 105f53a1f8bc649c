// SSE2 members of the YCbCr block fetches: '2vuy' and 'v216' (4:2:2 sources)
// a row of 16 pixels at a time into the blocks; 'yuvs', 'y408', 'r408',
// 'v408', 'y416' and 'r4fl' eight pixels at a time, each row straight into
// the blocks; the 'v210' unpacking and the chroma low-pass of the 8-bit
// 4:4:4 formats.
#include <emmintrin.h>

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "corlen/dsp/CorBlockFetch.h"
#include "corlen/dsp/internal/CorDspMembers.h"
#include "corlen/dsp/x86/CorFetchSse2.h"

namespace {

using corfetch::StoreRow422;

// Cb0 Cr0 Cb1 Cr1 Cb2 Cr2 Cb3 Cr3 (16-bit lanes) to Cb0..3 Cr0..3.
inline __m128i SplitChroma(__m128i c) {
  c = _mm_shufflelo_epi16(c, _MM_SHUFFLE(3, 1, 2, 0));
  c = _mm_shufflehi_epi16(c, _MM_SHUFFLE(3, 1, 2, 0));
  return _mm_shuffle_epi32(c, _MM_SHUFFLE(3, 1, 2, 0));
}

void Convert2vuySse2(const uint8_t* base, int64_t stride, int16_t* out) {
  const __m128i lowBytes = _mm_set1_epi16(0x00FF), middle = _mm_set1_epi16(128);
  for (int32_t r = 0; r < 16; ++r) {
    const uint8_t* row = base + r * stride;
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 16));
    auto scale = [&](__m128i v) { return _mm_slli_epi16(_mm_sub_epi16(v, middle), 4); };
    const __m128i ta = SplitChroma(_mm_and_si128(a, lowBytes));
    const __m128i tb = SplitChroma(_mm_and_si128(b, lowBytes));
    StoreRow422(out, r, scale(_mm_srli_epi16(a, 8)), scale(_mm_srli_epi16(b, 8)),
                scale(_mm_unpacklo_epi64(ta, tb)), scale(_mm_unpackhi_epi64(ta, tb)));
  }
}

void ConvertV216Sse2(const uint8_t* base, int64_t stride, int16_t* out) {
  const __m128i flip = _mm_set1_epi16(int16_t(0x8000)), eight = _mm_set1_epi16(8);
  for (int32_t r = 0; r < 16; ++r) {
    const uint8_t* row = base + r * stride;
    __m128i q[4];
    for (int32_t i = 0; i < 4; ++i) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 16 * i));
      q[i] = _mm_srai_epi16(_mm_adds_epi16(_mm_xor_si128(v, flip), eight), 4);
    }
    auto odd = [](__m128i v) { return _mm_srai_epi32(v, 16); };
    auto even = [](__m128i v) { return _mm_srai_epi32(_mm_slli_epi32(v, 16), 16); };
    const __m128i y0 = _mm_packs_epi32(odd(q[0]), odd(q[1]));
    const __m128i y1 = _mm_packs_epi32(odd(q[2]), odd(q[3]));
    const __m128i ta = SplitChroma(_mm_packs_epi32(even(q[0]), even(q[1])));
    const __m128i tb = SplitChroma(_mm_packs_epi32(even(q[2]), even(q[3])));
    StoreRow422(out, r, y0, y1, _mm_unpacklo_epi64(ta, tb), _mm_unpackhi_epi64(ta, tb));
  }
}

template <void (*Convert)(const uint8_t*, int64_t, int16_t*), int32_t Bytes, CorPixelPacking Packing>
void FetchPairedSse2(const uint8_t* source, int16_t* out, int32_t rows, int32_t columns, int64_t rowBytes,
                     int32_t, const float*) {
  alignas(16) uint8_t local[16 * 16 * Bytes];
  if (CorPadMacroblock(source, rowBytes, rows, columns, Bytes, Packing, local)) {
    Convert(local, 16 * Bytes, out);
  } else {
    Convert(source, rowBytes, out);
  }
}

// Eight pixels' working samples, 16-bit lanes (4:2:2 sources: the chroma of
// the even lanes counts).
struct Samples8 {
  __m128i y, cb, cr;
};

// (v - 128) * 16 of 8-bit codes in 16-bit lanes.
inline __m128i From8(__m128i v) { return _mm_slli_epi16(_mm_sub_epi16(v, _mm_set1_epi16(128)), 4); }

// (v - 32768 + 8) >> 4 of 16-bit codes, saturated as the reference does.
inline __m128i From16(__m128i v) {
  return _mm_srai_epi16(_mm_adds_epi16(_mm_xor_si128(v, _mm_set1_epi16(int16_t(0x8000))), _mm_set1_epi16(8)),
                        4);
}

inline __m128i Load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// Bytes 1, 2 and 3 (or the ones a reader names) of eight 32-bit pixels as
// 16-bit lanes.
template <int A, int B, int C>
inline void BytesOf(const uint8_t* p, __m128i* a, __m128i* b, __m128i* c) {
  const __m128i w0 = Load(p), w1 = Load(p + 16), byte = _mm_set1_epi32(255);
  auto field = [&](int index) {
    const __m128i s = _mm_cvtsi32_si128(8 * index);
    return _mm_packs_epi32(_mm_and_si128(_mm_srl_epi32(w0, s), byte),
                           _mm_and_si128(_mm_srl_epi32(w1, s), byte));
  };
  *a = field(A);
  *b = field(B);
  *c = field(C);
}

struct ReadYuvs8 {
  static constexpr int32_t kBytes = 2;
  static constexpr CorPixelPacking kPacking = CorPixelPacking::kHalfPairs;
  // Y0 Cb Y1 Cr per pair: luma in the low bytes, Cb above the even pixels'
  // luma and Cr above the odd ones'.
  static Samples8 at(const uint8_t* p) {
    const __m128i w = Load(p), low = _mm_set1_epi16(0x00FF);
    const __m128i high = _mm_srli_epi16(w, 8);
    return {From8(_mm_and_si128(w, low)), From8(high), From8(_mm_srli_si128(high, 2))};
  }
};
// 8-bit Y, Cb and Cr at bytes Y, Cb and Cr of 4-byte pixels ('y408', 'v408').
template <int Y, int Cb, int Cr>
struct ReadBytes8 {
  static constexpr int32_t kBytes = 4;
  static constexpr CorPixelPacking kPacking = CorPixelPacking::kSingle;
  static Samples8 at(const uint8_t* p) {
    __m128i y, cb, cr;
    BytesOf<Y, Cb, Cr>(p, &y, &cb, &cr);
    return {From8(y), From8(cb), From8(cr)};
  }
};
using ReadY408x8 = ReadBytes8<1, 2, 3>;
using ReadV408x8 = ReadBytes8<1, 0, 2>;
struct ReadR408x8 {
  static constexpr int32_t kBytes = 4;
  static constexpr CorPixelPacking kPacking = CorPixelPacking::kSingle;
  // Luma min(Y - 112, 127) * 16.
  static Samples8 at(const uint8_t* p) {
    __m128i y, cb, cr;
    BytesOf<1, 2, 3>(p, &y, &cb, &cr);
    const __m128i luma = _mm_min_epi16(_mm_sub_epi16(y, _mm_set1_epi16(112)), _mm_set1_epi16(127));
    return {_mm_slli_epi16(luma, 4), From8(cb), From8(cr)};
  }
};
struct ReadY416x8 {
  static constexpr int32_t kBytes = 8;
  static constexpr CorPixelPacking kPacking = CorPixelPacking::kSingle;
  // A Y Cb Cr, little-endian 16-bit words, two pixels a load.
  static Samples8 at(const uint8_t* p) {
    auto split = [](__m128i q0, __m128i q1, __m128i* ay, __m128i* c) {
      const __m128i t0 = _mm_unpacklo_epi16(q0, q1), t1 = _mm_unpackhi_epi16(q0, q1);
      *ay = _mm_unpacklo_epi16(t0, t1);  // a0 a1 a2 a3 y0 y1 y2 y3
      *c = _mm_unpackhi_epi16(t0, t1);   // cb0..3 cr0..3
    };
    __m128i ay0, c0, ay1, c1;
    split(Load(p), Load(p + 16), &ay0, &c0);
    split(Load(p + 32), Load(p + 48), &ay1, &c1);
    return {From16(_mm_unpackhi_epi64(ay0, ay1)), From16(_mm_unpacklo_epi64(c0, c1)),
            From16(_mm_unpackhi_epi64(c0, c1))};
  }
};
struct ReadR4fl8 {
  static constexpr int32_t kBytes = 16;
  static constexpr CorPixelPacking kPacking = CorPixelPacking::kSingle;
  // rint(4080 * v) saturated to 16 bits, less the offset with saturation,
  // clamped to -2048..2032; out-of-range products convert to INT32_MIN as in
  // the reference.
  static __m128i Samples(__m128 v0, __m128 v1, int16_t offset) {
    const __m128 scale = _mm_set1_ps(4080.0f);
    const __m128i packed =
        _mm_packs_epi32(_mm_cvtps_epi32(_mm_mul_ps(scale, v0)), _mm_cvtps_epi32(_mm_mul_ps(scale, v1)));
    const __m128i s = _mm_subs_epi16(packed, _mm_set1_epi16(offset));
    return _mm_min_epi16(_mm_max_epi16(s, _mm_set1_epi16(-2048)), _mm_set1_epi16(2032));
  }
  static Samples8 at(const uint8_t* p) {
    __m128 y[2], cb[2], cr[2];
    for (int h = 0; h < 2; ++h) {
      __m128 a = _mm_loadu_ps(reinterpret_cast<const float*>(p + 64 * h));
      __m128 b = _mm_loadu_ps(reinterpret_cast<const float*>(p + 64 * h + 16));
      __m128 c = _mm_loadu_ps(reinterpret_cast<const float*>(p + 64 * h + 32));
      __m128 d = _mm_loadu_ps(reinterpret_cast<const float*>(p + 64 * h + 48));
      _MM_TRANSPOSE4_PS(a, b, c, d);  // a: alpha, b: Y, c: Cb, d: Cr of four pixels
      y[h] = b;
      cb[h] = c;
      cr[h] = d;
    }
    return {Samples(y[0], y[1], 1792), Samples(cb[0], cb[1], 2048), Samples(cr[0], cr[1], 2048)};
  }
};

struct NoRounding {};

template <typename Reader, bool Full444>
void FetchEightSse2(const uint8_t* source, int16_t* out, int32_t rows, int32_t columns, int64_t rowBytes,
                    int32_t, const float*) {
  // Only the float format rounds.
  std::conditional_t<std::is_same_v<Reader, ReadR4fl8>, corfetch::NearestRounding, NoRounding> rounding;
  (void)rounding;
  alignas(16) uint8_t local[16 * 16 * 16];
  const uint8_t* base = source;
  int64_t stride = rowBytes;
  if (CorPadMacroblock(source, rowBytes, rows, columns, Reader::kBytes, Reader::kPacking, local)) {
    base = local;
    stride = 16 * Reader::kBytes;
  }
  for (int32_t r = 0; r < 16; ++r) {
    const uint8_t* row = base + r * stride;
    const Samples8 left = Reader::at(row), right = Reader::at(row + 8 * Reader::kBytes);
    if constexpr (Full444) {
      corfetch::StoreRow444(out, r, left.y, right.y, left.cb, right.cb, left.cr, right.cr);
    } else {
      StoreRow422(out, r, left.y, right.y, corfetch::EvenLanes(left.cb, right.cb),
                  corfetch::EvenLanes(left.cr, right.cr));
    }
  }
}

// 'v210' rows to 'v216' order: each 32-bit word's three 10-bit fields as
// 16-bit samples (<< 6), four words (six pixels) at a time. A group is
// stored as two overlapping 16-byte stores, 4 bytes past its end, so the
// row's last group (or two) goes through the byte-exact tail below.
inline __m128i ThreeOfFour(__m128i ab, __m128i c) {
  // [A0 B0 C0 0 A1 B1 C1 0] to [A0 B0 C0 A1 B1 C1 0 0] in 16-bit lanes.
  const __m128i v = _mm_unpacklo_epi32(ab, c);
  const __m128i low = _mm_and_si128(v, _mm_set_epi32(0, 0, 0x0000FFFF, -1));
  return _mm_or_si128(low, _mm_slli_si128(_mm_srli_si128(v, 8), 6));
}

void UnpackV210Sse2(const uint8_t* source, int64_t sourceRowBytes, uint8_t* dest, int64_t destRowBytes,
                    int32_t width, int32_t rows) {
  if (width <= 0 || sourceRowBytes < CorV210RowBytes(width)) return;
  // Whole pairs, as the reference writes them.
  const int32_t pairWidth = width + (width & 1);
  const __m128i mask = _mm_set1_epi32(1023);
  for (int32_t r = 0; r < rows; ++r) {
    const uint8_t* src = source + r * sourceRowBytes;
    uint8_t* dst = dest + r * destRowBytes;
    int32_t x = 0;
    for (; x + 12 <= pairWidth; x += 6, src += 16) {
      const __m128i w = Load(src);
      const __m128i a = _mm_slli_epi32(_mm_and_si128(w, mask), 6);
      const __m128i b = _mm_slli_epi32(_mm_and_si128(_mm_srli_epi32(w, 10), mask), 6);
      const __m128i c = _mm_slli_epi32(_mm_and_si128(_mm_srli_epi32(w, 20), mask), 6);
      const __m128i ab = _mm_or_si128(a, _mm_slli_epi32(b, 16));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x * 4), ThreeOfFour(ab, c));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x * 4 + 12),
                       ThreeOfFour(_mm_srli_si128(ab, 8), _mm_srli_si128(c, 8)));
    }
    for (; x < pairWidth; x += 6, src += 16) {
      uint16_t group[12];
      for (int32_t w = 0; w < 4; ++w) {
        uint32_t word;
        std::memcpy(&word, src + 4 * w, 4);
        for (int32_t k = 0; k < 3; ++k) group[3 * w + k] = uint16_t(((word >> (10 * k)) & 1023) << 6);
      }
      const int32_t pixels = pairWidth - x < 6 ? pairWidth - x : 6;
      std::memcpy(dst + x * 4, group, size_t(pixels) * 4);
    }
  }
}

// The 1-2-1 low-pass of the chroma of the even pixels of 4:4:4 rows, in
// place, one 16-byte piece at a time: (left + 2 * centre + right + 2) >> 2,
// the first pixel its own left neighbour. Only even pixels change and their
// neighbours are odd, so each piece is read once and its left neighbour
// comes from the previous piece as it was read. A last even pixel without a
// right neighbour, or a piece that would reach past the row, goes through
// the scalar tail.
template <typename T>
inline void LowPassScalar(uint8_t* row, int32_t x, int32_t width, int32_t pixelBytes, int32_t offset) {
  auto load = [&](int32_t at) {
    T v;
    std::memcpy(&v, row + at * pixelBytes + offset, sizeof(T));
    return uint32_t(v);
  };
  const uint32_t v = load(x), left = x > 0 ? load(x - 1) : v;
  const T result = x + 1 < width ? T((left + 2u * v + load(x + 1) + 2u) >> 2) : T((left + 3u * v + 2u) >> 2);
  std::memcpy(row + x * pixelBytes + offset, &result, sizeof(T));
}

// 8-bit components at byte offsets First and Second of 4-byte pixels; a
// piece is four pixels, of which the first and third change.
template <int32_t First, int32_t Second>
void LowPass8Sse2(uint8_t* rows, int32_t width, int32_t rowCount, int64_t rowBytes) {
  if (rowCount < 1 || width < 1) return;
  alignas(16) uint8_t maskBytes[16] = {};
  maskBytes[First] = maskBytes[Second] = maskBytes[8 + First] = maskBytes[8 + Second] = 0xFF;
  const __m128i mask = _mm_load_si128(reinterpret_cast<const __m128i*>(maskBytes));
  const __m128i zero = _mm_setzero_si128(), two = _mm_set1_epi16(2);
  auto filter = [&](__m128i l, __m128i c, __m128i n) {
    return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(l, n), _mm_add_epi16(_mm_add_epi16(c, c), two)), 2);
  };
  for (int32_t r = 0; r < rowCount; ++r) {
    uint8_t* row = rows + r * rowBytes;
    int32_t x = 0;
    __m128i previous = zero;  // the piece before, as read
    for (; x + 4 <= width; x += 4) {
      uint8_t* at = row + 4 * x;
      const __m128i centre = Load(at);
      if (x == 0) previous = _mm_slli_si128(centre, 12);  // pixel 0 is its own left
      const __m128i left = _mm_or_si128(_mm_slli_si128(centre, 4), _mm_srli_si128(previous, 12));
      const __m128i right = _mm_srli_si128(centre, 4);
      const __m128i low = filter(_mm_unpacklo_epi8(left, zero), _mm_unpacklo_epi8(centre, zero),
                                 _mm_unpacklo_epi8(right, zero));
      const __m128i high = filter(_mm_unpackhi_epi8(left, zero), _mm_unpackhi_epi8(centre, zero),
                                  _mm_unpackhi_epi8(right, zero));
      const __m128i filtered = _mm_packus_epi16(low, high);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(at),
                       _mm_or_si128(_mm_andnot_si128(mask, centre), _mm_and_si128(mask, filtered)));
      previous = centre;
    }
    for (; x < width; x += 2) {
      LowPassScalar<uint8_t>(row, x, width, 4, First);
      LowPassScalar<uint8_t>(row, x, width, 4, Second);
    }
  }
}

}  // namespace

void CorDspInitBlockFetchSse2(CorDsp* dsp) {
  dsp->fetch422From2vuy = FetchPairedSse2<Convert2vuySse2, 2, CorPixelPacking::kHalfPairs>;
  dsp->fetch422FromV216 = FetchPairedSse2<ConvertV216Sse2, 4, CorPixelPacking::kWholePairs>;
  dsp->fetch422FromYuvs = FetchEightSse2<ReadYuvs8, false>;
  dsp->fetch422FromY408 = FetchEightSse2<ReadY408x8, false>;
  dsp->fetch422FromR408 = FetchEightSse2<ReadR408x8, false>;
  dsp->fetch422FromV408 = FetchEightSse2<ReadV408x8, false>;
  dsp->fetch422FromY416 = FetchEightSse2<ReadY416x8, false>;
  dsp->fetch422FromR4fl = FetchEightSse2<ReadR4fl8, false>;
  dsp->fetch444FromY408 = FetchEightSse2<ReadY408x8, true>;
  dsp->fetch444FromR408 = FetchEightSse2<ReadR408x8, true>;
  dsp->fetch444FromV408 = FetchEightSse2<ReadV408x8, true>;
  dsp->fetch444FromY416 = FetchEightSse2<ReadY416x8, true>;
  dsp->fetch444FromR4fl = FetchEightSse2<ReadR4fl8, true>;
  dsp->unpackV210 = UnpackV210Sse2;
  dsp->chromaLowPassY408 = LowPass8Sse2<2, 3>;
  dsp->chromaLowPassV408 = LowPass8Sse2<0, 2>;
}
