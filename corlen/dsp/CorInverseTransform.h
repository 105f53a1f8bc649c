// The ten inverse transforms, one per pair of reduction levels (h, v), each
// delivering centred samples at output precision B (signature: CorDsp.h).
#pragma once

#include <cstdint>

#include "corlen/dsp/CorDsp.h"

// The table's member for (h, v), or null for a pair decoding never uses.
CorInverseTransform CorSelectInverseTransform(const CorDsp& dsp, int32_t h, int32_t v);
