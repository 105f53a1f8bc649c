// SSE2 members of the YCbCr block fetches: '2vuy' and 'v216' (4:2:2 sources)
// a row of 16 pixels at a time into the blocks; 'yuvs', 'y408', 'r408',
// 'v408', 'y416' and 'r4fl' eight pixels at a time into per-pixel samples
// that the shared block store arranges.
#include <emmintrin.h>

#include <cstdint>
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

template <void (*Convert)(const uint8_t*, int64_t, int16_t*), int32_t Bytes>
void FetchPairedSse2(const uint8_t* source, int16_t* out, int32_t rows, int32_t columns, int64_t rowBytes,
                     int32_t, const float*) {
  alignas(16) uint8_t local[16 * 16 * Bytes];
  if (CorPadMacroblock(source, rowBytes, rows, columns, Bytes, true, local)) {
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
  static constexpr bool kPaired = true;
  // Y0 Cb Y1 Cr per pair: luma in the low bytes, Cb above the even pixels'
  // luma and Cr above the odd ones'.
  static Samples8 at(const uint8_t* p) {
    const __m128i w = Load(p), low = _mm_set1_epi16(0x00FF);
    const __m128i high = _mm_srli_epi16(w, 8);
    return {From8(_mm_and_si128(w, low)), From8(high), From8(_mm_srli_si128(high, 2))};
  }
};
struct ReadY408x8 {
  static constexpr int32_t kBytes = 4;
  static constexpr bool kPaired = false;
  static Samples8 at(const uint8_t* p) {
    __m128i y, cb, cr;
    BytesOf<1, 2, 3>(p, &y, &cb, &cr);
    return {From8(y), From8(cb), From8(cr)};
  }
};
struct ReadR408x8 {
  static constexpr int32_t kBytes = 4;
  static constexpr bool kPaired = false;
  // Luma min(Y - 112, 127) * 16.
  static Samples8 at(const uint8_t* p) {
    __m128i y, cb, cr;
    BytesOf<1, 2, 3>(p, &y, &cb, &cr);
    const __m128i luma = _mm_min_epi16(_mm_sub_epi16(y, _mm_set1_epi16(112)), _mm_set1_epi16(127));
    return {_mm_slli_epi16(luma, 4), From8(cb), From8(cr)};
  }
};
struct ReadV408x8 {
  static constexpr int32_t kBytes = 4;
  static constexpr bool kPaired = false;
  static Samples8 at(const uint8_t* p) {
    __m128i y, cb, cr;
    BytesOf<1, 0, 2>(p, &y, &cb, &cr);
    return {From8(y), From8(cb), From8(cr)};
  }
};
struct ReadY416x8 {
  static constexpr int32_t kBytes = 8;
  static constexpr bool kPaired = false;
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
  static constexpr bool kPaired = false;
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
  if (CorPadMacroblock(source, rowBytes, rows, columns, Reader::kBytes, Reader::kPaired, local)) {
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

}  // namespace

void CorDspInitBlockFetchSse2(CorDsp* dsp) {
  dsp->fetch422From2vuy = FetchPairedSse2<Convert2vuySse2, 2>;
  dsp->fetch422FromV216 = FetchPairedSse2<ConvertV216Sse2, 4>;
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
}
