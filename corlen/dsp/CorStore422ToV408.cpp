// Block-store kernels, full size only, for a 4:2:2 macroblock into 'v408'
// (Cb, Y, Cr, A per pixel): codes clamp(s + 128, 1, 254), chroma replicated
// over the pair; alpha copied unchanged, or 235.
#include "corlen/dsp/CorStore8Bit.h"

CorBlockStorePair CorStore422ToV408(bool withAlpha, CorKernelImpl impl) {
  return cor8::Lookup<cor8::Format::kV408, 2>(0, 0, withAlpha, impl, true);
}
