// The end of every pass 2: the slices' NAL units are assembled behind the
// picture's header area, Class 50 pictures get the cabac_zero_words that the
// bin limit of H.264 7.4.2.10 asks for, the picture is padded with zero bytes
// to its fixed size, and the fill of the slice budget is judged, so that the
// frame driver codes the picture again at another QP when it must. After an
// accepted picture the adaptive-quantisation control of the next one is
// derived from this one's activity histograms.
#pragma once

#include <cstdint>

#include "avc_encoder/intra/AvcFrameContext.h"

// Results of pass2_terminate_frame: bit 0 too big, bit 1 too small, bit 2 far off.
enum : int {
  kAvciFrameAccepted = 0,
  kAvciFrameTooBig = 1,
  kAvciFrameFillsLittle = 2,
  kAvciFrameFarTooBig = 5,
  kAvciFrameFillsVeryLittle = 6,
};

// Assembles the picture into output (codedFrameSize bytes behind the
// parameter-set block when there is one: pictureCount 0 or parameterSets 1).
// allowLower permits results 2 and 6; it counts as 0 at QP 3. Result 5 leaves
// the output untouched; result 1 may leave it partly written.
int pass2_terminate_frame(avciFrameContext* frame, uint8_t* output, uint8_t qp, uint32_t allowLower,
                          uint64_t pictureCount, int parameterSets);

// The cabac_zero_words of a Class 50 picture: how many 3-byte entries the bin
// count asks for behind `used` bytes of slice NAL units (negative needs give 0).
int32_t avciCabacZeroWords(int64_t bins, uint32_t macroblockCount, uint32_t sliceCount, int64_t used);

// base, width and maxOffset of aqParameters from the summed histograms and
// the QP of the picture just coded (the frame context's qp).
void update_aqc_avci(avciFrameContext* frame);
