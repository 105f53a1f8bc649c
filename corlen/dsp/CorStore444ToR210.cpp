// The 4:4:4 writers into 'r210', full size only, with non-temporal stores,
// and the pair that the selection installs for them.
#include "corlen/dsp/CorStore444Rgb.h"

CorBlockStorePair CorStore444R210(CorKernelImpl impl) {
  return corrgb::Pair444<corrgb::Format::kR210>(false, impl);
}
