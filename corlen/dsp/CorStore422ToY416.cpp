// Block-store kernels, full size only, for a 4:2:2 macroblock into 'y416' (A,
// Y, Cb, Cr words): odd pixels take the rounded mean of their neighbours'
// chroma; pixel 15 keeps its pair's chroma until the row pass finishes it.
// Alpha copied, or 65535; non-temporal stores.
#include "corlen/dsp/CorStore16Bit.h"

CorBlockStorePair CorStore422ToY416(bool withAlpha, CorKernelImpl impl) {
  return cor16::Pair<cor16::Format::kY416, 2>(withAlpha, true, impl);
}
