// Which codec types are Corlen's (their frames are checked with
// CorFrameProblem before a decoder gets them).
#pragma once

#include <cstdint>

// Whether the codec type is one of the six Corlen types.
bool MediaIsCorlenType(uint32_t codecType);
