// Block-store kernels, full size only, for a 4:2:2 macroblock into 'v216'
// (Cb, Y0, Cr, Y1 words, each (clamp(s, -4096, 4095) + 4096) << 3). The
// streaming pair writes with non-temporal stores; the ordinary pair serves rows
// that are read again at once (upscaler, RGB conversion).
#include "corlen/dsp/CorStore16Bit.h"

CorBlockStorePair CorStore422ToV216(bool streaming, CorKernelImpl impl) {
  return cor16::Pair<cor16::Format::kV216, 2>(false, streaming, impl);
}
