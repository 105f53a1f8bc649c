// The taps of the Class 50 3:4 horizontal reduction: three phases of 21 taps,
// each phase summing to 2048 (removed by a shift of 11). Phase 0 is
// symmetric about tap 10; phase 2 is phase 1 reversed.
#pragma once

#include <cstdint>

inline constexpr int16_t kAvciHFilterTaps[3][21] = {
    {1, 2, -10, 12, 13, -61, 74, 30, -268, 529, 1404, 529, -268, 30, 74, -61, 13, 12, -10, 2, 1},
    {0, 3, -6, -1, 26, -46, 8, 111, -228, 123, 1282, 957, -157, -102, 120, -43, -15, 24, -9, -1, 2},
    {2, -1, -9, 24, -15, -43, 120, -102, -157, 957, 1282, 123, -228, 111, 8, -46, 26, -1, -6, 3, 0},
};
