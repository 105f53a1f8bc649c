// Packing of a timecode record into the four timecode bytes that a picture's
// SEI carries (frames, seconds, minutes, hours as BCD under the record's flag
// bits), used by both encoder kinds.
#pragma once

#include <cstdint>

#include "avc_encoder/common/AvcEncodingParameters.h"

// Writes the four bytes and answers 0; for a rate code other than 2, 3, 4 and
// 8 writes only the flag bits and answers 1.
int Calc_TimeCode(const avcuTimecodeRecord* record, uint8_t out[4]);
