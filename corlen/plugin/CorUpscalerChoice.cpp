// The upscaler routine that serves each destination pixel format.
#include "corlen/plugin/CorUpscalers.h"

// Picks one upscaler routine from a pixel format and a ratio: true gives the 4:3 variant, false
// the 3:2 one. Five formats share the Quad8 pair, and an unlisted code gives null, which
// startSession takes as no upscaling.
CorUpscaleRoutine CorUpscalerFor(uint32_t format, bool fourThirds) {
  switch (format) {
    case kCorPixel2vuy: return fourThirds ? CorUpscale43_2vuy : CorUpscale32_2vuy;
    case kCorPixelV216: return fourThirds ? CorUpscale43_v216 : CorUpscale32_v216;
    case kCorPixelARGB:
    case kCorPixelBGRA:
    case kCorPixelR408:
    case kCorPixelV408:
    case kCorPixelY408: return fourThirds ? CorUpscale43_Quad8 : CorUpscale32_Quad8;
    case kCorPixelB64a: return fourThirds ? CorUpscale43_b64a : CorUpscale32_b64a;
    case kCorPixelY416: return fourThirds ? CorUpscale43_y416 : CorUpscale32_y416;
  }
  return nullptr;
}
