// The horizontal 4:3 and 3:2 upscalers the plug-ins hand to the decoder, and
// the routine that serves a destination pixel format.
#pragma once

#include <cstdint>

#include "corlen/core/CorTypes.h"

void CorUpscale43_2vuy(const CorUpscaleJob* job);
void CorUpscale32_2vuy(const CorUpscaleJob* job);
void CorUpscale43_v216(const CorUpscaleJob* job);
void CorUpscale32_v216(const CorUpscaleJob* job);
void CorUpscale43_Quad8(const CorUpscaleJob* job);  // 32, BGRA, r408, v408, y408
void CorUpscale32_Quad8(const CorUpscaleJob* job);
void CorUpscale43_b64a(const CorUpscaleJob* job);
void CorUpscale32_b64a(const CorUpscaleJob* job);
void CorUpscale43_y416(const CorUpscaleJob* job);
void CorUpscale32_y416(const CorUpscaleJob* job);

// The routine for a destination format and ratio (4:3 or 3:2); null for a
// format without one.
CorUpscaleRoutine CorUpscalerFor(uint32_t pixelFormat, bool fourThirds);
