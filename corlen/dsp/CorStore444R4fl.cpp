// The 'r4fl' pairs of 4:4:4 frames: the float writers, the unaligned one
// through an entry that hands on the first six arguments.
#include "corlen/dsp/CorBlockStore.h"

CorBlockStorePair CorStore444R4fl(bool withAlpha, CorKernelImpl impl) {
  return CorStore444ToR4fl(withAlpha, impl);
}
