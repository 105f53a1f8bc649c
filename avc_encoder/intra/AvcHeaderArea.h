// The fixed header area at the start of every coded AVC-Intra picture: an
// access unit delimiter (or an empty filler NAL unit when the parameter-set
// block, which carries the delimiter, stands in front), the SEI with the two
// timecodes and the encoder identification pack in a 512-byte block, and the
// SEI that reserves the ancillary-data area, then zero bytes.
#pragma once

#include <cstdint>

#include "avc_encoder/intra/AvcFrameContext.h"

// 9216 bytes for the 1080-line and 2160-line formats, 5120 for the 720-line ones.
int avciHeaderAreaBytes(uint32_t height);

// Writes the area at output, or 512 bytes into it when the picture number is 0
// or parameterSets is 1. countNibble goes into the high four bits of the pack's
// flag byte. Answers the area's length.
int output_aud_and_sei(const avciFrameContext* frame, uint8_t* output, uint8_t countNibble,
                       const uint8_t timecode1[4], const uint8_t timecode2[4], uint64_t pictureNumber,
                       int parameterSets);

// ORs the recoding results into the identification pack of the area found by
// the same rule: the QP increases (mod 16) into the high four bits of the
// pack's count byte, and lower-QP (bit 3), pass-1-ran (bit 2) and QP-limit
// (bit 1) into its flag byte. The layout (normal or 2160-line) is read from
// the block itself.
void update_enc_id_pack(uint8_t* output, int pass1Ran, uint32_t qpIncreases, int lowerQp, int qpLimit,
                        uint64_t pictureNumber, int parameterSets);
