// Horizontal 4:3 and 3:2 upscalers: each widens the rows of a job in place
// with 16-tap filters, one sample plane per channel, the row ends repeated.
// Source rows of at most kCorUpscaleMaxWidth pixels; wider rows are left as
// they are.
#pragma once

#include <cstdint>

#include "corlen/common/CorTypes.h"
#include "corlen/dsp/CorDsp.h"

constexpr int32_t kCorUpscaleMaxWidth = 1920;

// The routines a destination names in CorDestImage::upscaler. Called directly,
// a routine filters with a table of the process's CPU flags (sys::cpuFlags());
// a decoder runs them through CorUpscaleRows with its own table.

void CorUpscale43_2vuy(const CorUpscaleJob* job);
void CorUpscale43_v216(const CorUpscaleJob* job);
void CorUpscale43_Quad8(
    const CorUpscaleJob* job);  // any four-byte layout: ARGB, 'BGRA', 'r408', 'v408', 'y408'
void CorUpscale43_b64a(const CorUpscaleJob* job);
void CorUpscale43_y416(const CorUpscaleJob* job);
void CorUpscale32_2vuy(const CorUpscaleJob* job);
void CorUpscale32_v216(const CorUpscaleJob* job);
void CorUpscale32_Quad8(const CorUpscaleJob* job);
void CorUpscale32_b64a(const CorUpscaleJob* job);
void CorUpscale32_y416(const CorUpscaleJob* job);

// Runs one of the routines above with the filter of a table, any other routine
// as it is (nothing for null).
void CorUpscaleRows(const CorDsp& dsp, const CorUpscaleJob* job, CorUpscaleRoutine routine);

// Splits one 'b64a' or 'y416' row of `pixels` pixels into four planes of
// working samples (value - 32768), with 8 copies of the end samples before and
// after: each plane needs room for pixels + 16 samples.
void CorSplitRowB64a(const uint8_t* row, int32_t pixels, int16_t* planes[4]);
void CorSplitRowY416(const uint8_t* row, int32_t pixels, int16_t* planes[4]);

// Widening ratio of a routine as numerator / denominator: 4/3 or 3/2 for the
// routines above, 4/3 for any other routine. planeLimited: one of the routines
// above, which widen rows of at most kCorUpscaleMaxWidth pixels.
struct CorUpscaleRatio {
  int32_t numerator, denominator;
  bool planeLimited;
};
CorUpscaleRatio CorUpscaleRatioOf(CorUpscaleRoutine routine);

// The routine that serves a destination pixel format at 4:3 or 3:2; null for a
// format without one.
CorUpscaleRoutine CorUpscalerFor(uint32_t pixelFormat, bool fourThirds);
