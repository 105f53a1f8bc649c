// Pass 1 detection: for every macroblock of a slice its neighbours, the field
// or frame coding of an interlaced pair, the Intra_8x8 mode of each 8x8 block,
// the chroma mode, the activity counted into the slice's histogram and the
// adaptive-quantisation offset. It works open-loop on the source planes reduced
// to 8 bits (6 bits for the mode costs and the field/frame test).
#pragma once

#include <cstdint>

#include "avc_encoder/intra/AvcFrameContext.h"

// Slice functions: every macroblock of the slice's range, in address order
// (pair by pair for macroblock pairs).
void pass1_detect_one_slice_NOMBAFF(avciSliceContext* slice, int sliceIndex);
void pass1_detect_one_slice_MBAFF(avciSliceContext* slice, int sliceIndex);

// Availability and neighbour addresses of the current macroblock.
void pass1_set_mb_neighbours(avciSliceContext* slice, int fieldFlag);
// The current macroblock's 8-bit source and neighbours (luma only when asked
// for), candidate lists and neighbour context bytes.
void pass1_load_mb(avciSliceContext* slice, bool luma = true);
// Modes, prediction, activity and QP offset of the current macroblock; answers the offset.
int8_t pass1_decide_mb(avciSliceContext* slice);
// The filtered 8-bit reference samples of 8x8 block 0..3 under an availability byte.
void pass1_build_8x8_edges(avciSliceContext* slice, int block, avciSampleEdge* edge, uint8_t availability);

// The field/frame test of the pair at pair column x, pair row y: true when it
// is coded as two field macroblocks.
bool pass1_is_field_pair(const uint16_t* luma, uint32_t stride, uint32_t pairX, uint32_t pairY);

// The adaptive-quantisation offset of an activity bin.
int8_t pass1_aq_offset(const avciAqParameters* aq, int bin);

// Layout of the neighbour context bytes (avciSliceContext::neighbourContext):
// luma 4x4 columns' top neighbours [0..3] and rows' left neighbours [4..7];
// chroma Cb columns' top [8..9] and rows' left [10..13], Cr [14..15] and
// [16..19]; chroma DC top and left of Cb [20..21] and Cr [22..23]. The CAVLC
// formats hold 0 for a position in an available macroblock and 255 otherwise;
// Class 50 holds the neighbours' coded-block flags, 1 where none is available.
enum : int {
  kAvciContextLumaTop = 0,
  kAvciContextLumaLeft = 4,
  kAvciContextCbTop = 8,
  kAvciContextCbLeft = 10,
  kAvciContextCrTop = 14,
  kAvciContextCrLeft = 16,
  kAvciContextDc = 20,
  kAvciContextBytes = 24,
};
