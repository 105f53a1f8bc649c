// The 4:4:4 writers into 'R10k', full size only, with non-temporal stores,
// and the pair that the selection installs for them.
#include "corlen/dsp/CorStore444Rgb.h"

CorBlockStorePair CorStore444R10k(CorKernelImpl impl) {
  return corrgb::Pair444<corrgb::Format::kR10k>(false, impl);
}
