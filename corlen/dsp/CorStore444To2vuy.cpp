// Block-store kernels for a 4:4:4 macroblock into '2vuy' (Cb, Y0, Cr, Y1 per
// pixel pair): codes clamp(s + 128, 1, 254); each pair takes the chroma of its
// even pixel, the odd pixel's chroma is dropped.
#include "corlen/dsp/CorStore8Bit.h"

CorBlockStorePair CorStore444To2vuy(int32_t h, int32_t v, CorKernelImpl impl) {
  return cor8::Lookup<cor8::Format::k2vuy, 3>(h, v, false, impl);
}
