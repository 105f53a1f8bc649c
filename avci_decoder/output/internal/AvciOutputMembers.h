// The fill functions behind AvciOutputKernelsInitReference: each reference
// file sets the slots of its members.
#pragma once

#include "avci_decoder/output/AvciOutputKernels.h"

namespace avci::out {

void InitFinishingReference(AvciOutputKernels* kernels);
void InitUpscaleReference(AvciOutputKernels* kernels);

}  // namespace avci::out
