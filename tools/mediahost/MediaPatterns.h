// Generated test pictures that look like real material.
#pragma once

#include <cstdint>
#include <string>

#include "tools/mediahost/MediaPixels.h"

// Frame `index` of a pattern: bars, ramp, zoneplate, noise or motion (false
// for an unknown name).
bool MediaMakePattern(const std::string& name, int32_t width, int32_t height, int32_t index,
                      MediaPicture* out);
