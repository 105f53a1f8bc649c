// What mediahost checks of a Corlen frame before it hands the frame to a
// decoder: that its header gives the stream's raster, and that it is long
// enough for the slice tables of that raster, so that a damaged stream cannot
// make a decoder lay out (and a host allocate) a picture its bytes cannot hold.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Whether the codec type is one of the six Corlen types.
bool MediaIsCorlenType(uint32_t codecType);

// Empty when the frame fits the stream's raster; otherwise the reason.
std::string MediaCorlenFrameProblem(const uint8_t* frame, size_t size, int32_t width, int32_t height);
