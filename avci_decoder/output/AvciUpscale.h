// The anamorphic upscalers: every row of a '2vuy', 'v216' or 'r408' picture
// widened in place by 4/3 (960 to 1280, 1440 to 1920 pixels), each channel
// through one 3-phase 16-tap filter in units of 1/32768. The decoder's kernel
// table (the job's kernels) supplies the filter.
#pragma once

#include <cstdint>

#include "avci_decoder/output/AvciOutputWriter.h"

namespace avci {

// Phases for the output positions 0.75, 1.5 and 2.25 source samples after a
// group's first sample s[i]; tap t multiplies s[i - 8 + t]. Each sums to 32768.
extern const int16_t kAnamorphicTaps[3][16];

// Samples a channel of a row may have; a longer row is widened over its first
// that many samples.
constexpr int32_t kUpscaleMaxSamples = 1920;

void AnamorphicUpscale2vuy(const UpscaleJob* job);
void AnamorphicUpscaleV216(const UpscaleJob* job);
void AnamorphicUpscaleR408(const UpscaleJob* job);

// The bytes of a destination row an upscaler writes for a source width (0 for
// another format).
int64_t UpscaledRowBytes(uint32_t pixelFormat, int32_t sourceWidth);

}  // namespace avci
