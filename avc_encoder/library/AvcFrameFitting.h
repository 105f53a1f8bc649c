// The fitting loop of an AVC-Intra frame: after the first pass 2, the frame is
// coded again at a higher QP while it does not fit its budget, and once at a
// lower QP (into the scratch frame, so that the attempt that fits is kept)
// while it fills the budget too little, until it fits. The steps of the loop
// (the pass 1 estimate, a pass 2 with its termination) are the caller's, so
// that the frame driver and the test driver share it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "avc_encoder/intra/AvcFrameContext.h"

struct avciFitSteps {
  void* context;
  // Pass 1 estimation over every slice, then the initial QP.
  int (*estimate)(void* context);
  // Pass 2 of every slice at qp, then the frame termination into target.
  int (*code)(void* context, uint8_t* target, int qp, uint32_t allowLower);
  // Optional: the next attempt goes to the scratch frame; the output keeps
  // the one before (lowered), which is then the picture again (restored).
  void (*lowered)(void* context);
  void (*restored)(void* context);
};

struct avciFitState {
  int qp;                  // the QP of the attempt in the output
  bool pass1Made;          // the estimate ran for this frame
  bool lowerAllowed;       // the next attempt may report room to lower
  int raises = 0;          // QP increases
  int lowerings = 0;       // QP decreases
  bool atMaximum = false;  // the frame did not fit at QP 51
  int result = 0;          // the termination's result of the attempt in the output
};

// Runs the loop from the first attempt's result r with the state of that
// attempt; headerBytes is the parameter-set block (when present) and the
// header area, frameBytes the whole frame. The frame context's QP is set as
// the loop ends.
void avciFitFrame(const avciFitSteps& steps, avciFrameContext* frame, uint8_t* output, uint8_t* scratch,
                  size_t headerBytes, size_t frameBytes, int r, avciFitState* state);
