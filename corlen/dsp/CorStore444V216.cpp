// Block-store kernels, full size only, for a 4:4:4 macroblock into 'v216':
// each pixel pair takes its even pixel's chroma; non-temporal stores.
#include "corlen/dsp/CorStore16Bit.h"

CorBlockStorePair CorStore444V216(CorKernelImpl impl) {
  return cor16::Pair<cor16::Format::kV216, 3>(false, true, impl);
}
