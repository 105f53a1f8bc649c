// Block-store kernels for a 4:4:4 macroblock into 'y408' (A, Y, Cb, Cr per
// pixel): codes clamp(s + 128, 0, 255), every pixel with its own chroma; alpha
// point-sampled from the full-resolution plane, or 255.
#include "corlen/dsp/CorStore8Bit.h"

CorBlockStorePair CorStore444ToY408(int32_t h, int32_t v, bool withAlpha, CorKernelImpl impl) {
  return cor8::Lookup<cor8::Format::kY408, 3>(h, v, withAlpha, impl);
}
