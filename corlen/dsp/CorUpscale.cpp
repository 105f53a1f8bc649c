/*
 * Widens rows horizontally by 4:3 or 3:2, one channel at a time. For each row, Upscale uses Split
 * to copy every channel into a padded plane of 16-bit samples, then WidenPlane filters each plane
 * and writes the results back interleaved. A constexpr Layout tells both steps where a channel's
 * samples lie, so one template serves all pixel formats. The filter is a function pointer from a
 * CorDsp table: the named routines build a table per call, while CorUpscaleRows uses the caller's.
 */
#include "corlen/dsp/CorUpscale.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "corlen/dsp/internal/CorDspMembers.h"
#include "platform/system/system.h"

namespace {

constexpr int32_t kPad = 8;  // copies of the end samples on each side
// 1920 + 16 = 1936 samples, so the four planes in Upscale take 15488 bytes of stack.
constexpr int32_t kPlaneSamples = kCorUpscaleMaxWidth + 2 * kPad;

// Coefficients of the phases, taps r - 8 to r + 7, in units of 1/32768.
alignas(16) constexpr int16_t kPhases43[3][16] = {
    {0, 0, 0, 0, 89, -454, 1305, -3193, 9352, 29317, -5130, 2052, -798, 228, 0, 0},
    {0, 0, 0, 0, 0, 211, -861, 2322, -5679, 20391, 20391, -5679, 2322, -861, 211, 0},
    {0, 0, 0, 0, 0, 0, 228, -798, 2052, -5130, 29317, 9352, -3193, 1305, -454, 89}};
// Output k lies at source position 2k/3, and these rows also sum to 32768.
alignas(16) constexpr int16_t kPhases32[2][16] = {
    {0, 0, 0, -129, 454, -1082, 2242, -4639, 13233, 26976, -6139, 2834, -1392, 622, -212, 0},
    {0, 0, 0, 0, -212, 622, -1392, 2834, -6139, 26976, 13233, -4639, 2242, -1082, 454, -129}};

// Where a channel lies in a row: byte offset of sample 0, bytes between
// samples, samples per pixel pair divisor, 16-bit (big-endian or host order).
struct Channel {
  int32_t offset, step, divisor;
  bool wide, bigEndian;
};
struct Layout {
  int32_t channels;
  Channel ch[4];
};

// Chroma has half the samples of luma, and each channel is grouped by itself. At 4:3 a width of 6
// gives 8 luma and 4 samples of each chroma, so both fill whole groups when the width is a
// multiple of 6 (of 4 at 3:2).
constexpr Layout k2vuy = {3, {{1, 2, 1, false, false}, {0, 4, 2, false, false}, {2, 4, 2, false, false}}};
constexpr Layout kV216 = {3, {{2, 4, 1, true, false}, {0, 8, 2, true, false}, {4, 8, 2, true, false}}};
constexpr Layout kQuad8 = {
    4, {{0, 4, 1, false, false}, {1, 4, 1, false, false}, {2, 4, 1, false, false}, {3, 4, 1, false, false}}};
constexpr Layout kB64a = {
    4, {{0, 8, 1, true, true}, {2, 8, 1, true, true}, {4, 8, 1, true, true}, {6, 8, 1, true, true}}};
constexpr Layout kY416 = {
    4, {{0, 8, 1, true, false}, {2, 8, 1, true, false}, {4, 8, 1, true, false}, {6, 8, 1, true, false}}};

inline int16_t ReadSample(const uint8_t* p, const Channel& c) {
  if (!c.wide) return int16_t(*p);
  uint16_t w;
  std::memcpy(&w, p, 2);
  if (c.bigEndian) w = __builtin_bswap16(w);
  // Flipping the top bit subtracts 32768, so that 0..65535 fits int16_t: 0 becomes -32768 and
  // 0x8000 becomes 0. Bytes keep their values 0..255.
  return int16_t(w ^ 0x8000);
}

inline void WriteSample(uint8_t* p, const Channel& c, int32_t value) {
  if (!c.wide) {
    *p = uint8_t(std::clamp(value, 0, 255));
    return;
  }
  // The negative taps can overshoot the sample range, so the value is clamped before the 32768
  // taken off in ReadSample is added back.
  uint16_t w = uint16_t(std::clamp(value, -32768, 32767) + 32768);
  if (c.bigEndian) w = __builtin_bswap16(w);
  std::memcpy(p, &w, 2);
}

// Fills plane[kPad .. kPad + n) from the row and repeats the ends.
void Split(const uint8_t* row, const Channel& c, int32_t n, int16_t* plane) {
  for (int32_t i = 0; i < n; ++i) plane[kPad + i] = ReadSample(row + c.offset + size_t(i) * c.step, c);
  for (int32_t i = 0; i < kPad; ++i) {
    plane[i] = plane[kPad];
    plane[kPad + n + i] = plane[kPad + n - 1];
  }
}

// One filtered output: sum of the 16 taps about s (the group's first sample),
// rounded and shifted by 15.
inline int32_t FilterRef(const int16_t* s, const int16_t* taps) {
  // 32 bits suffice: the largest sum of absolute taps in a phase is 59954, and 59954 * 32768 is
  // about 1.96e9, below 2^31.
  int32_t sum = 0;
  for (int i = 0; i < 16; ++i) sum += int32_t(taps[i]) * s[i - 8];
  return (sum + 16384) >> 15;
}

using FilterFunction = CorUpscaleFilter;

// Widens one plane of n samples: groups of In source samples give Out outputs.
template <int In, int Out>
void WidenPlane(const int16_t* plane, int32_t n, uint8_t* row, const Channel& c, const int16_t (*phases)[16],
                FilterFunction filter) {
  // Samples left over after the last whole group yield no output of their own, though the taps of
  // that group still read them.
  const int32_t groups = n / In;
  for (int32_t j = 0; j < groups; ++j) {
    // The taps reach s[-8] to s[7], so the first group starts reading at plane[0] and the last one
    // stays inside the right padding.
    const int16_t* s = plane + kPad + In * j;
    for (int k = 0; k < Out; ++k) {
      const int32_t value = k == 0 ? s[0] : filter(s, phases[k - 1]);
      // Output 0 of a group is the source sample itself.
      WriteSample(row + c.offset + size_t(Out * j + k) * c.step, c, value);
    }
  }
}

template <const Layout& L, int In, int Out>
void Upscale(const CorUpscaleJob* job, FilterFunction filter) {
  const int32_t width = job->srcWidth;
  // The width check protects the fixed-size planes; a rejected job writes nothing.
  if (job->rows <= 0 || width <= 0 || width > kCorUpscaleMaxWidth) return;
  const int16_t(*phases)[16] = In == 3 ? kPhases43 : kPhases32;
  int16_t planes[4][kPlaneSamples];
  for (int32_t i = 0; i < job->rows; ++i) {
    const uint8_t* src = job->srcRows + ptrdiff_t(i) * job->srcRowBytes;
    uint8_t* dst = job->dstRows + ptrdiff_t(i) * job->dstRowBytes;
    int32_t n[4];
    for (int32_t c = 0; c < L.channels; ++c) {
      n[c] = width / L.ch[c].divisor;
      // The row must be in the planes before any output is written, because writes run ahead of
      // the source: at 4:3, output 4 comes from sample 3. This lets a row be widened over itself.
      // Rows go in order, so an output row must not cover a source row still to be read.
      if (n[c] > 0) Split(src, L.ch[c], n[c], planes[c]);
    }
    for (int32_t c = 0; c < L.channels; ++c) {
      if (n[c] > 0) WidenPlane<In, Out>(planes[c], n[c], dst, L.ch[c], phases, filter);
    }
  }
}

}  // namespace

void CorDspInitUpscale(CorDsp* dsp) { dsp->upscaleFilter = FilterRef; }

#define COR_UPSCALER(Name, L, In, Out)           \
  void Name(const CorUpscaleJob* job) {          \
    CorDsp dsp;                                  \
    CorDspInit(&dsp, sys::cpuFlags());           \
    Upscale<L, In, Out>(job, dsp.upscaleFilter); \
  }
COR_UPSCALER(CorUpscale43_2vuy, k2vuy, 3, 4)
COR_UPSCALER(CorUpscale43_v216, kV216, 3, 4)
COR_UPSCALER(CorUpscale43_Quad8, kQuad8, 3, 4)
COR_UPSCALER(CorUpscale43_b64a, kB64a, 3, 4)
COR_UPSCALER(CorUpscale43_y416, kY416, 3, 4)
COR_UPSCALER(CorUpscale32_2vuy, k2vuy, 2, 3)
COR_UPSCALER(CorUpscale32_v216, kV216, 2, 3)
COR_UPSCALER(CorUpscale32_Quad8, kQuad8, 2, 3)
COR_UPSCALER(CorUpscale32_b64a, kB64a, 2, 3)
COR_UPSCALER(CorUpscale32_y416, kY416, 2, 3)
#undef COR_UPSCALER

void CorUpscaleRows(const CorDsp& dsp, const CorUpscaleJob* job, CorUpscaleRoutine routine) {
  const FilterFunction f = dsp.upscaleFilter;
  struct Entry {
    CorUpscaleRoutine routine;
    void (*run)(const CorUpscaleJob*, FilterFunction);
  };
  // Maps each public routine to the template behind it, so that the caller's filter is used and no
  // table is rebuilt. A new routine needs an entry here, or it runs with its own table.
  static const Entry kEntries[] = {
      {CorUpscale43_2vuy, Upscale<k2vuy, 3, 4>},   {CorUpscale43_v216, Upscale<kV216, 3, 4>},
      {CorUpscale43_Quad8, Upscale<kQuad8, 3, 4>}, {CorUpscale43_b64a, Upscale<kB64a, 3, 4>},
      {CorUpscale43_y416, Upscale<kY416, 3, 4>},   {CorUpscale32_2vuy, Upscale<k2vuy, 2, 3>},
      {CorUpscale32_v216, Upscale<kV216, 2, 3>},   {CorUpscale32_Quad8, Upscale<kQuad8, 2, 3>},
      {CorUpscale32_b64a, Upscale<kB64a, 2, 3>},   {CorUpscale32_y416, Upscale<kY416, 2, 3>}};
  for (const Entry& e : kEntries) {
    if (e.routine == routine) {
      e.run(job, f);
      return;
    }
  }
  if (routine) routine(job);
}

// Unlike Upscale, this checks no maximum width, so the plane sizes rest on the caller.
void CorSplitRowB64a(const uint8_t* row, int32_t pixels, int16_t* planes[4]) {
  if (pixels <= 0) return;
  for (int32_t c = 0; c < 4; ++c) Split(row, kB64a.ch[c], pixels, planes[c]);
}

void CorSplitRowY416(const uint8_t* row, int32_t pixels, int16_t* planes[4]) {
  if (pixels <= 0) return;
  for (int32_t c = 0; c < 4; ++c) Split(row, kY416.ch[c], pixels, planes[c]);
}

CorUpscaleRatio CorUpscaleRatioOf(CorUpscaleRoutine routine) {
  if (routine == CorUpscale32_2vuy || routine == CorUpscale32_v216 || routine == CorUpscale32_Quad8 ||
      routine == CorUpscale32_b64a || routine == CorUpscale32_y416) {
    return {3, 2, true};
  }
  const bool ours = routine == CorUpscale43_2vuy || routine == CorUpscale43_v216 ||
                    routine == CorUpscale43_Quad8 || routine == CorUpscale43_b64a ||
                    routine == CorUpscale43_y416;
  return {4, 3, ours};
}

CorUpscaleRoutine CorUpscalerFor(uint32_t format, bool fourThirds) {
  switch (format) {
    case kCorPixel2vuy: return fourThirds ? CorUpscale43_2vuy : CorUpscale32_2vuy;
    case kCorPixelV216: return fourThirds ? CorUpscale43_v216 : CorUpscale32_v216;
    // These formats can share a routine because it filters all four bytes alike, alpha included,
    // whatever their order.
    case kCorPixelARGB:
    case kCorPixelBGRA:
    case kCorPixelR408:
    case kCorPixelV408:
    case kCorPixelY408: return fourThirds ? CorUpscale43_Quad8 : CorUpscale32_Quad8;
    case kCorPixelB64a: return fourThirds ? CorUpscale43_b64a : CorUpscale32_b64a;
    case kCorPixelY416: return fourThirds ? CorUpscale43_y416 : CorUpscale32_y416;
    default: return nullptr;
  }
}
