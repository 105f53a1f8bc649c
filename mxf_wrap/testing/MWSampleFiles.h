// Small MXF files written by the MXF writer, for the mxf-info tests and the
// fuzz seed corpus.
#pragma once

#include <cstdint>
#include <vector>

namespace MXWrap::Testing {

// A file of the given type with `frames` synthetic frames (small variable-size
// pictures where the type allows) and one stereo 24-bit sound track.
std::vector<std::uint8_t> makeSampleMXF(std::uint32_t fileType, int frames);

}  // namespace MXWrap::Testing
