// Block-store kernels, full size only, for a 4:2:2 macroblock into 'w216'
// intermediate rows (Cb, Y0, Cr, Y1 words, each (clamp(s, -508, 507) + 512) << 6);
// ordinary stores.
#include "corlen/dsp/CorStore16Bit.h"

CorBlockStorePair CorStore422ToW216(CorKernelImpl impl) {
  return cor16::Pair<cor16::Format::kW216, 2>(false, false, impl);
}
