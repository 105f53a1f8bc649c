// The 4:4:4 writers into 'n302', full size only, with non-temporal stores,
// and the pair that the selection installs for them.
#include "corlen/dsp/CorStore444Rgb.h"

CorBlockStorePair CorStore444N302(CorKernelImpl impl) {
  return corrgb::Pair444<corrgb::Format::kN302>(false, impl);
}
