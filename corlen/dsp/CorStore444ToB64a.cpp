// The 4:4:4 writers into 'b64a', full size only, with non-temporal stores,
// and the pair that the selection installs for them.
#include "corlen/dsp/CorStore444Rgb.h"

CorBlockStorePair CorStore444B64a(bool withAlpha, CorKernelImpl impl) {
  return corrgb::Pair444<corrgb::Format::kB64a>(withAlpha, impl);
}
