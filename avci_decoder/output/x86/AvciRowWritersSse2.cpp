// SSE2 members of the row writers: 16 pixels of a row in 128-bit lanes,
// saturating packs for the 8-bit formats, unaligned 16-byte stores (the
// addresses the glue hands over are aligned, the kernel check's are not);
// and the seam smoothing's line filters of '2vuy' and 'v216', 16 bytes a step.
#include <emmintrin.h>

#include <algorithm>

#include "avci_decoder/output/AvciOutputKernels.h"
#include "avci_decoder/output/internal/AvciChromaLines.h"
#include "avci_decoder/output/internal/AvciPlanarRows.h"

namespace avci {

using namespace out;

namespace {

inline __m128i Load(const uint16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void Store(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// The destination lines of the next block along the row (which starts
// `blockBytes` after this block's row at p), asked for while this block's row
// is written: a block's rows lie one or more frame lines apart, so each row is
// a stream of its own that the processor's prefetchers do not follow, and the
// next block comes a macroblock's decoding later, time enough for its lines
// to arrive. Changes no byte; a hint never faults (so the address past the
// last block of a line is as harmless).
template <int blockBytes>
inline void PrefetchNextBlock(const uint8_t* p) {
  for (int offset = 0; offset < blockBytes; offset += 64)
    _mm_prefetch(reinterpret_cast<const char*>(p + blockBytes + offset), _MM_HINT_T0);
}

// 16 samples of a row: two vectors of 8.
struct Row16 {
  __m128i lo, hi;
};
inline Row16 LoadRow(const uint16_t* p) { return {Load(p), Load(p + 8)}; }

inline __m128i Clamp1To254(__m128i bytes) {
  return _mm_min_epu8(_mm_max_epu8(bytes, _mm_set1_epi8(1)), _mm_set1_epi8(char(254)));
}
inline __m128i Shr(__m128i v, int n) { return _mm_srli_epi16(v, n); }
inline __m128i Round10To8(__m128i v) { return _mm_srli_epi16(_mm_add_epi16(v, _mm_set1_epi16(2)), 2); }

// '2vuy' bytes of 16 chroma values (Cb Cr of 8 pairs) and 16 luma values, all
// already 8-bit: two stores.
inline void Store2vuy(uint8_t* d, __m128i chroma8, __m128i luma8) {
  Store(d, _mm_unpacklo_epi8(chroma8, luma8));
  Store(d + 16, _mm_unpackhi_epi8(chroma8, luma8));
}

// 'v216' words of 16 chroma and 16 luma words: four stores.
inline void StoreV216(uint8_t* d, const Row16& c, const Row16& y) {
  Store(d, _mm_unpacklo_epi16(c.lo, y.lo));
  Store(d + 16, _mm_unpackhi_epi16(c.lo, y.lo));
  Store(d + 32, _mm_unpacklo_epi16(c.hi, y.hi));
  Store(d + 48, _mm_unpackhi_epi16(c.hi, y.hi));
}

// ---- 4:2:2 ----

template <int kShift, bool kRound>
void Full422To2vuy(const MbRowOutput* b) {
  ForFullRows(*b, 2, [&](uint8_t* d, int r) {
    const Row16 y = LoadRow(b->luma + 16 * r), c = LoadRow(b->chroma + 16 * r);
    auto conv = [](__m128i v) { return kRound ? Round10To8(v) : Shr(v, kShift); };
    Store2vuy(d, Clamp1To254(_mm_packus_epi16(conv(c.lo), conv(c.hi))),
              Clamp1To254(_mm_packus_epi16(conv(y.lo), conv(y.hi))));
    PrefetchNextBlock<32>(d);
  });
}

void Write422To2vuyFull8Sse2(const MbRowOutput* b) { Full422To2vuy<0, false>(b); }
void Write422To2vuyFull10Sse2(const MbRowOutput* b) { Full422To2vuy<2, false>(b); }

// Quarter size: luma samples 0, 2, ..., 14 and chroma pairs 0, 2, 4, 6.
template <bool kRound>
void Quarter422To2vuy(const MbRowOutput* b) {
  const __m128i even = _mm_set1_epi32(0xFFFF);
  ForQuarterRows(*b, 2, [&](uint8_t* d, int r, int) {
    const Row16 y = LoadRow(b->luma + 16 * r), c = LoadRow(b->chroma + 16 * r);
    auto conv = [](__m128i v) { return kRound ? Round10To8(v) : v; };
    const __m128i luma = _mm_packs_epi32(_mm_and_si128(y.lo, even), _mm_and_si128(y.hi, even));
    const __m128i pairs = _mm_unpacklo_epi64(_mm_shuffle_epi32(c.lo, _MM_SHUFFLE(3, 1, 2, 0)),
                                             _mm_shuffle_epi32(c.hi, _MM_SHUFFLE(3, 1, 2, 0)));
    const __m128i luma8 = Clamp1To254(_mm_packus_epi16(conv(luma), conv(luma)));
    const __m128i chroma8 = Clamp1To254(_mm_packus_epi16(conv(pairs), conv(pairs)));
    Store(d, _mm_unpacklo_epi8(chroma8, luma8));
  });
}

void Write422To2vuyQuarter8Sse2(const MbRowOutput* b) { Quarter422To2vuy<false>(b); }
void Write422To2vuyQuarter10Sse2(const MbRowOutput* b) { Quarter422To2vuy<true>(b); }

// Whether every row of a block starts on a cache line: the picture, its rows
// and the block's column all multiples of 64 bytes.
inline bool RowsOnLines(const MbRowOutput* b, int bytesPerPixel) {
  return ((reinterpret_cast<uintptr_t>(b->pixels) | uintptr_t(b->rowBytes) |
           uintptr_t(b->x) * uintptr_t(bytesPerPixel)) &
          63) == 0;
}

// 'v216' words as StoreV216 stores them, past the caches (the 4:2:0 writers'
// lines that start on cache lines): the 64 bytes are one whole line, which
// goes to memory without being read first (a cached store fetches the line it
// writes). The frame decoder fences them through fenceStreams as each chunk
// ends: a fence a block costs more than the streaming saves.
inline void StreamV216(uint8_t* d, const Row16& c, const Row16& y) {
  auto put = [](uint8_t* p, __m128i v) { _mm_stream_si128(reinterpret_cast<__m128i*>(p), v); };
  put(d, _mm_unpacklo_epi16(c.lo, y.lo));
  put(d + 16, _mm_unpackhi_epi16(c.lo, y.lo));
  put(d + 32, _mm_unpacklo_epi16(c.hi, y.hi));
  put(d + 48, _mm_unpackhi_epi16(c.hi, y.hi));
}

template <int kShift>
void Full422ToV216(const MbRowOutput* b) {
  auto shifted = [](const uint16_t* p) {
    const Row16 v = LoadRow(p);
    return Row16{_mm_slli_epi16(v.lo, kShift), _mm_slli_epi16(v.hi, kShift)};
  };
  // Cached stores, also into the scratch picture of 'v210' and 'b64a': its
  // packing or conversion reads it as soon as the frame is written, and
  // finds much of it still in the caches; streamed, every line of it came
  // back from memory (a third more time to write and pack a frame).
  ForFullRows(*b, 4, [&](uint8_t* d, int r) {
    StoreV216(d, shifted(b->chroma + 16 * r), shifted(b->luma + 16 * r));
    PrefetchNextBlock<64>(d);
  });
}

void Write422ToV216Full8Sse2(const MbRowOutput* b) { Full422ToV216<8>(b); }
void Write422ToV216Full10Sse2(const MbRowOutput* b) { Full422ToV216<6>(b); }

// 'r408' pixels A Y' Cb Cr from 16 luma bytes (black level off) and 16
// chroma bytes (8 pairs), each pair on two pixels: four stores.
inline void StoreR408(uint8_t* d, __m128i luma8, __m128i chroma8) {
  const __m128i alpha = _mm_set1_epi8(char(255));
  const __m128i ayLo = _mm_unpacklo_epi8(alpha, luma8), ayHi = _mm_unpackhi_epi8(alpha, luma8);
  const __m128i ccLo = _mm_unpacklo_epi16(chroma8, chroma8), ccHi = _mm_unpackhi_epi16(chroma8, chroma8);
  Store(d, _mm_unpacklo_epi16(ayLo, ccLo));
  Store(d + 16, _mm_unpackhi_epi16(ayLo, ccLo));
  Store(d + 32, _mm_unpacklo_epi16(ayHi, ccHi));
  Store(d + 48, _mm_unpackhi_epi16(ayHi, ccHi));
}

template <bool kTen>
void Full422ToR408(const MbRowOutput* b) {
  const __m128i black = _mm_set1_epi8(16);
  ForFullRows(*b, 4, [&](uint8_t* d, int r) {
    const Row16 y = LoadRow(b->luma + 16 * r), c = LoadRow(b->chroma + 16 * r);
    auto conv = [](__m128i v) { return kTen ? Round10To8(v) : v; };
    StoreR408(d, _mm_subs_epu8(_mm_packus_epi16(conv(y.lo), conv(y.hi)), black),
              _mm_packus_epi16(conv(c.lo), conv(c.hi)));
    PrefetchNextBlock<64>(d);
  });
}

void Write422ToR408Full8Sse2(const MbRowOutput* b) { Full422ToR408<false>(b); }
void Write422ToR408Full10Sse2(const MbRowOutput* b) { Full422ToR408<true>(b); }

// 'y416' pixels A Y Cb Cr of 8 luma words and the 4 chroma pairs they share.
inline void StoreY416Half(uint8_t* d, __m128i y, __m128i c) {
  const __m128i alpha = _mm_set1_epi16(-1);
  const __m128i ayLo = _mm_unpacklo_epi16(alpha, y), ayHi = _mm_unpackhi_epi16(alpha, y);
  const __m128i ccLo = _mm_unpacklo_epi32(c, c), ccHi = _mm_unpackhi_epi32(c, c);
  Store(d, _mm_unpacklo_epi32(ayLo, ccLo));
  Store(d + 16, _mm_unpackhi_epi32(ayLo, ccLo));
  Store(d + 32, _mm_unpacklo_epi32(ayHi, ccHi));
  Store(d + 48, _mm_unpackhi_epi32(ayHi, ccHi));
}

template <int kShift>
void Full422ToY416(const MbRowOutput* b) {
  ForFullRows(*b, 8, [&](uint8_t* d, int r) {
    const Row16 y = LoadRow(b->luma + 16 * r), c = LoadRow(b->chroma + 16 * r);
    StoreY416Half(d, _mm_slli_epi16(y.lo, kShift), _mm_slli_epi16(c.lo, kShift));
    StoreY416Half(d + 64, _mm_slli_epi16(y.hi, kShift), _mm_slli_epi16(c.hi, kShift));
    PrefetchNextBlock<128>(d);
  });
}

void Write422ToY416Full8Sse2(const MbRowOutput* b) { Full422ToY416<8>(b); }
void Write422ToY416Full10Sse2(const MbRowOutput* b) { Full422ToY416<6>(b); }

// ---- 4:2:0 ----

// S = wa a + wb b of a chroma line, 16 values.
inline Row16 Interpolate(const ChromaLine& l) {
  const __m128i wa = _mm_set1_epi16(int16_t(l.wa)), wb = _mm_set1_epi16(int16_t(l.wb));
  const Row16 a = LoadRow(l.a), b = LoadRow(l.b);
  return {_mm_add_epi16(_mm_mullo_epi16(a.lo, wa), _mm_mullo_epi16(b.lo, wb)),
          _mm_add_epi16(_mm_mullo_epi16(a.hi, wa), _mm_mullo_epi16(b.hi, wb))};
}

// '2vuy': chroma (S + 16) >> 5, luma rounded from 10 bits, both clamped.
void Put420To2vuy(uint8_t* d, const uint16_t* luma, const ChromaLine& line) {
  const Row16 S = Interpolate(line), y = LoadRow(luma);
  const __m128i r16 = _mm_set1_epi16(16);
  const __m128i c8 = _mm_packus_epi16(_mm_srli_epi16(_mm_add_epi16(S.lo, r16), 5),
                                      _mm_srli_epi16(_mm_add_epi16(S.hi, r16), 5));
  Store2vuy(d, Clamp1To254(c8), Clamp1To254(_mm_packus_epi16(Round10To8(y.lo), Round10To8(y.hi))));
  PrefetchNextBlock<32>(d);
}

// 'v216': chroma ((S + 4) >> 3) << 6, luma << 6; kStream: a line that starts
// on a cache line, streamed.
template <bool kStream>
void Put420ToV216(uint8_t* d, const uint16_t* luma, const ChromaLine& line) {
  const Row16 S = Interpolate(line), y = LoadRow(luma);
  const __m128i r4 = _mm_set1_epi16(4);
  auto chroma = [&](__m128i v) { return _mm_slli_epi16(_mm_srli_epi16(_mm_add_epi16(v, r4), 3), 6); };
  const Row16 c = {chroma(S.lo), chroma(S.hi)}, l = {_mm_slli_epi16(y.lo, 6), _mm_slli_epi16(y.hi, 6)};
  if (kStream) {
    StreamV216(d, c, l);
  } else {
    StoreV216(d, c, l);
    PrefetchNextBlock<64>(d);
  }
}

// The 4:2:0 'v216' lines of a block (of an MBAFF pair or of a progressive
// picture), streamed when they all start on a cache line (the scratch
// picture of 'v210' and 'b64a' destinations).
template <bool kMbaff, bool kStream>
void ForV216Lines(const MbRowOutput* b) {
  if (kMbaff) {
    ForMbaffLines(*b, 4, Put420ToV216<kStream>);
  } else {
    ForProgressiveLines(*b, 4, Put420ToV216<kStream>);
  }
}

template <bool kMbaff>
void Write420ToV216Sse2(const MbRowOutput* b) {
  if (RowsOnLines(b, 4)) {
    ForV216Lines<kMbaff, true>(b);
    return;
  }
  ForV216Lines<kMbaff, false>(b);
}

void Write420To2vuyFullSse2(const MbRowOutput* b) { ForProgressiveLines(*b, 2, Put420To2vuy); }
void Write420To2vuyFullMbaffSse2(const MbRowOutput* b) { ForMbaffLines(*b, 2, Put420To2vuy); }
void Write420ToV216FullSse2(const MbRowOutput* b) { Write420ToV216Sse2<false>(b); }
void Write420ToV216FullMbaffSse2(const MbRowOutput* b) { Write420ToV216Sse2<true>(b); }

// The planar picture: the rows of a block inside the planes' columns that
// fall inside the planes, luma in two 16-byte copies, Cb Cr pairs split into
// their planes by word interleaves; any other block through the reference
// member.
void WritePlanarLumaSse2(const PlanarPicture16& p, const MbRowOutput& b, int rows) {
  // The lines of a block's rows are evenly spaced: one frame line apart, or
  // two for field rows.
  uint8_t* dst = reinterpret_cast<uint8_t*>(p.planes[0] + PlanarLine(b, 0) * p.stride[0] + b.x);
  const ptrdiff_t step = (p.stride[0] << b.fieldRows) * 2;
  const uint16_t* src = b.luma;
  for (int r = 0; r < rows; ++r, dst += step, src += 16) {
    const Row16 row = LoadRow(src);
    Store(dst, row.lo);
    Store(dst + 16, row.hi);
    PrefetchNextBlock<32>(dst);
  }
}

template <bool HalfHeight>
void WritePlanarChromaSse2(const PlanarPicture16& p, const MbRowOutput& b, int rows) {
  const int cx = b.x / 2;
  // Full height: the block's own line spacing; half height (4:2:0): chroma
  // lines in order, every second one for a field block.
  const int first = HalfHeight ? PlanarHalfLine(b, 0) : PlanarLine(b, 0);
  const int spacing = HalfHeight ? (b.fieldRows ? 2 : 1) : (1 << b.fieldRows);
  uint8_t* dstCb = reinterpret_cast<uint8_t*>(p.planes[1] + first * p.stride[1] + cx);
  uint8_t* dstCr = reinterpret_cast<uint8_t*>(p.planes[2] + first * p.stride[2] + cx);
  const ptrdiff_t stepCb = p.stride[1] * spacing * 2, stepCr = p.stride[2] * spacing * 2;
  const uint16_t* src = b.chroma;
  for (int r = 0; r < rows; ++r, dstCb += stepCb, dstCr += stepCr, src += 16) {
    // Three rounds of interleaving the two halves' words take the 16 words
    // back to Cb 0-7 and Cr 0-7.
    const Row16 pairs = LoadRow(src);
    const __m128i w0 = _mm_unpacklo_epi16(pairs.lo, pairs.hi), w1 = _mm_unpackhi_epi16(pairs.lo, pairs.hi);
    const __m128i w2 = _mm_unpacklo_epi16(w0, w1), w3 = _mm_unpackhi_epi16(w0, w1);
    Store(dstCb, _mm_unpacklo_epi16(w2, w3));
    Store(dstCr, _mm_unpackhi_epi16(w2, w3));
    PrefetchNextBlock<16>(dstCb);
    PrefetchNextBlock<16>(dstCr);
  }
}

// 4:2:0 (8 chroma rows at half height) or 4:2:2 (16 at full height).
template <bool HalfHeight>
void WritePlanarSse2(const MbRowOutput* b) {
  const auto& p = *reinterpret_cast<const PlanarPicture16*>(b->pixels);
  const int rows = HalfHeight ? 8 : 16;
  if (PlanarBlockInside(p, 0, *b) && PlanarChromaInside(p, *b, rows, HalfHeight)) {
    WritePlanarLumaSse2(p, *b, 16);
    WritePlanarChromaSse2<HalfHeight>(p, *b, rows);
    return;
  }
  const int cx = b->x / 2;
  if (b->y >= 0 && b->x >= 0 && b->x + 16 <= p.width[0] && cx + 8 <= p.width[1] && p.width[1] == p.width[2] &&
      p.height[1] == p.height[2]) {
    // The block's last rows fall past the planes' last line or its row count
    // (the bottom of a picture whose coded height is past its height): the
    // rows before them, as the reference member writes them.
    const int count = std::clamp(b->rowCount, 0, 16);
    int luma = 0, chroma = 0;
    while (luma < count && PlanarLine(*b, luma) < p.height[0]) ++luma;
    const int chromaCount = HalfHeight ? (count + 1) / 2 : count;
    while (chroma < chromaCount &&
           (HalfHeight ? PlanarHalfLine(*b, chroma) : PlanarLine(*b, chroma)) < p.height[1])
      ++chroma;
    WritePlanarLumaSse2(p, *b, luma);
    WritePlanarChromaSse2<HalfHeight>(p, *b, chroma);
    return;
  }
  const AvciOutputKernels& ref = AvciReferenceOutputKernels();
  (HalfHeight ? ref.writePlanar420 : ref.writePlanar422)(b);
}

// ---- Seam smoothing: the chroma of two lines re-filtered in place ----

// '2vuy': the chroma bytes (byte 0 of every 16-bit word) as 16-bit values,
// (w U + w' L + 4) >> 3 each, which stays below 256; the luma bytes kept.
void SeamLines2vuySse2(uint8_t* first, uint8_t* second, int32_t width, int32_t w1, int32_t w2, int32_t w3,
                       int32_t w4) {
  const int64_t bytes = int64_t((width + 7) / 8) * 16;
  const __m128i low = _mm_set1_epi16(0x00FF), high = _mm_set1_epi16(int16_t(0xFF00)),
                rounding = _mm_set1_epi16(4);
  const __m128i a = _mm_set1_epi16(int16_t(w1)), b = _mm_set1_epi16(int16_t(w2)),
                c = _mm_set1_epi16(int16_t(w3)), d = _mm_set1_epi16(int16_t(w4));
  for (int64_t i = 0; i < bytes; i += 16) {
    const __m128i u = _mm_loadu_si128(reinterpret_cast<const __m128i*>(first + i));
    const __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i*>(second + i));
    const __m128i U = _mm_and_si128(u, low), L = _mm_and_si128(l, low);
    const __m128i f = _mm_srli_epi16(
        _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(U, a), _mm_mullo_epi16(L, b)), rounding), 3);
    const __m128i g = _mm_srli_epi16(
        _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(U, c), _mm_mullo_epi16(L, d)), rounding), 3);
    Store(first + i, _mm_or_si128(_mm_and_si128(u, high), f));
    Store(second + i, _mm_or_si128(_mm_and_si128(l, high), g));
  }
}

// 'v216': the Cb and Cr words (the even words), each term (w s) >> 3 taken as
// the high half of s times w << 13, the sum's low 6 bits cleared; the luma
// words kept.
void SeamLinesV216Sse2(uint8_t* first, uint8_t* second, int32_t width, int32_t w1, int32_t w2, int32_t w3,
                       int32_t w4) {
  const int64_t bytes = int64_t((width + 3) / 4) * 16;
  const __m128i chroma = _mm_set1_epi32(0xFFC0), luma = _mm_set1_epi32(int32_t(0xFFFF0000u));
  auto weight = [](int32_t w) { return _mm_set1_epi16(int16_t(uint16_t(w * 8192))); };
  const __m128i a = weight(w1), b = weight(w2), c = weight(w3), d = weight(w4);
  for (int64_t i = 0; i < bytes; i += 16) {
    const __m128i u = _mm_loadu_si128(reinterpret_cast<const __m128i*>(first + i));
    const __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i*>(second + i));
    const __m128i f = _mm_add_epi16(_mm_mulhi_epu16(u, a), _mm_mulhi_epu16(l, b));
    const __m128i g = _mm_add_epi16(_mm_mulhi_epu16(u, c), _mm_mulhi_epu16(l, d));
    Store(first + i, _mm_or_si128(_mm_and_si128(u, luma), _mm_and_si128(f, chroma)));
    Store(second + i, _mm_or_si128(_mm_and_si128(l, luma), _mm_and_si128(g, chroma)));
  }
}

void FenceStreamsSse2() { _mm_sfence(); }

}  // namespace

void AvciOutputKernelsInitRowWritersSse2(AvciOutputKernels* k) {
  k->fenceStreams = FenceStreamsSse2;
  k->seamLines2vuy = SeamLines2vuySse2;
  k->seamLinesV216 = SeamLinesV216Sse2;
  k->writePlanar420 = WritePlanarSse2<true>;
  k->writePlanar422 = WritePlanarSse2<false>;
  k->write422To2vuyFull8 = Write422To2vuyFull8Sse2;
  k->write422To2vuyFull10 = Write422To2vuyFull10Sse2;
  k->write422To2vuyQuarter8 = Write422To2vuyQuarter8Sse2;
  k->write422To2vuyQuarter10 = Write422To2vuyQuarter10Sse2;
  k->write422ToV216Full8 = Write422ToV216Full8Sse2;
  k->write422ToV216Full10 = Write422ToV216Full10Sse2;
  k->write422ToR408Full8 = Write422ToR408Full8Sse2;
  k->write422ToR408Full10 = Write422ToR408Full10Sse2;
  k->write422ToY416Full8 = Write422ToY416Full8Sse2;
  k->write422ToY416Full10 = Write422ToY416Full10Sse2;
  k->write420To2vuyFull = Write420To2vuyFullSse2;
  k->write420To2vuyFullMbaff = Write420To2vuyFullMbaffSse2;
  k->write420ToV216Full = Write420ToV216FullSse2;
  k->write420ToV216FullMbaff = Write420ToV216FullMbaffSse2;
}

}  // namespace avci
