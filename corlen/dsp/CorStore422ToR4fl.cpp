// Float block-store kernels, full size only, for a 4:2:2 macroblock into
// 'r4fl' (A, Y, Cb, Cr floats): luma (clamp(s, -4096, 4064) + 3584) / 8160,
// chroma (clamp(s, -4096, 4064) + 4096) / 8160, odd pixels the mean of their
// neighbours' chroma (pixel 15 keeps its pair's until the row pass); alpha
// copied, or 1.0; non-temporal stores. The unaligned slot holds an entry that
// hands the first six arguments to the unaligned member.
#include "corlen/dsp/CorStore16Bit.h"

CorBlockStorePair CorStore422ToR4fl(bool withAlpha, CorKernelImpl impl) {
  return cor16::Pair<cor16::Format::kR4fl, 2>(withAlpha, true, impl);
}
