// Pass 2 per macroblock: loading (source samples, neighbour modes, the chroma
// predictor, what the neighbours contribute to the entropy coder's contexts,
// the reconstructed neighbour samples from the line buffers) and the
// prediction, transform, quantisation and reconstruction that a decoder
// repeats from the written levels. The line buffers carry the reconstruction
// from macroblock to macroblock inside a slice.
#pragma once

#include <cstdint>

#include "avc_encoder/intra/AvcFrameContext.h"

// chroma_qp_index_offset of a format: 4 for Class 50, 3 for the 1088-line
// 4:2:2 formats, 4 for the 720-line ones, -4 for the 2160-line ones.
int avciChromaQpOffset(uint32_t height, bool class50);
// QPc of H.264 8.5.8 for 10-bit samples: qPI = Clip3(-12, 51, QP + offset),
// then Table 8-15 for qPI >= 0.
int avciChromaQp(int qp, int offset);

// Sets mbAddress, mbX, lumaX, lumaY, chromaY and fieldMb of a macroblock, as
// pass 1 places it (field macroblocks of a pair read every second line).
void avciPlaceMacroblock(avciSliceContext* slice, uint32_t address);

void loadPass2Macroblock(avciSliceContext* slice);
void encodePass2Macroblock(avciSliceContext* slice, int8_t qp);

// The predicted Intra_8x8 mode of block b from the mode grid (DC when either
// neighbour is unavailable).
int avciPredictedLumaMode(const avciPass2Work& work, int block);

// Line buffers: after a macroblock (frame macroblocks) or after the bottom
// macroblock of a pair (the pair's lines 30 and 31, its right column and the
// corners); both also copy the reconstruction to the frame's reconstruction
// picture when one is set. Keeps the top macroblock of a pair for its bottom.
void storeMacroblockLines(avciSliceContext* slice);
void keepPairTop(avciSliceContext* slice);
void storePairLines(avciSliceContext* slice);
