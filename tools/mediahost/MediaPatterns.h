// Generated test pictures that look like real material.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/mediahost/MediaPixels.h"

// Pattern names: bars, ramp, zoneplate, noise, motion.
const std::vector<std::string>& MediaPatternNames();
// Frame `index` of a pattern (false for an unknown name).
bool MediaMakePattern(const std::string& name, int32_t width, int32_t height, int32_t index,
                      MediaPicture* out);
