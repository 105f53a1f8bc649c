// Block-store kernels, full size only, for a 4:4:4 macroblock into 'y416' (A,
// Y, Cb, Cr words, each (clamp(s, -4096, 4095) + 4096) << 3); alpha copied, or
// 65535; non-temporal stores.
#include "corlen/dsp/CorStore16Bit.h"

CorBlockStorePair CorStore444Y416(bool withAlpha, CorKernelImpl impl) {
  return cor16::Pair<cor16::Format::kY416, 3>(withAlpha, true, impl);
}
