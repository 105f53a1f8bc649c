// The reference members of the kernel table, for the vector tiers to fall back on.
#pragma once

#include "avci_decoder/core/AvciDsp.h"

namespace avci {

void FillReferenceDsp(AvciDsp& dsp);
// Vector tiers: each overwrites the slots it has.
void FillSse2Dsp(AvciDsp& dsp);

}  // namespace avci
