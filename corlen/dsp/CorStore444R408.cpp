// Block-store kernels for a 4:4:4 macroblock into 'r408' (A, Y, Cb, Cr per
// pixel): luma clamp(s + 112, 0, 239), chroma clamp(s + 128, 0, 255), every
// pixel with its own chroma; alpha point-sampled, or 255.
#include "corlen/dsp/CorStore8Bit.h"

CorBlockStorePair CorStore444R408(int32_t h, int32_t v, bool withAlpha, CorKernelImpl impl) {
  return cor8::Lookup<cor8::Format::kR408, 3>(h, v, withAlpha, impl);
}
