// Float block-store kernels, full size only, for a 4:4:4 macroblock into
// 'r4fl' (A, Y, Cb, Cr floats, every pixel with its own chroma); alpha copied,
// or 1.0; non-temporal stores. The unaligned slot holds an entry that hands the
// first six arguments to the unaligned member.
#include "corlen/dsp/CorStore16Bit.h"

CorBlockStorePair CorStore444ToR4fl(bool withAlpha, CorKernelImpl impl) {
  return cor16::Pair<cor16::Format::kR4fl, 3>(withAlpha, true, impl);
}
