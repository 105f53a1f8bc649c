// Block-store kernels, full size only, for a 4:4:4 macroblock into 'w216'
// intermediate rows: each pixel pair takes its even pixel's chroma; ordinary
// stores.
#include "corlen/dsp/CorStore16Bit.h"

CorBlockStorePair CorStore444W216(CorKernelImpl impl) {
  return cor16::Pair<cor16::Format::kW216, 3>(false, false, impl);
}
