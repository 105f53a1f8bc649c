// Block-store kernels for a 4:2:2 macroblock into 'r408' (A, Y, Cb, Cr per
// pixel): luma clamp(s + 112, 0, 239) so that video black is 0, chroma
// clamp(s + 128, 0, 255) replicated over the pair; alpha point-sampled, or 255.
#include "corlen/dsp/CorStore8Bit.h"

CorBlockStorePair CorStore422ToR408(int32_t h, int32_t v, bool withAlpha, CorKernelImpl impl) {
  return cor8::Lookup<cor8::Format::kR408, 2>(h, v, withAlpha, impl);
}
