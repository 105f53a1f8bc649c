#include "avci_decoder/output/AvciOutputKernels.h"
namespace avci {
void AvciOutputKernelsInitSsse3(AvciOutputKernels*) {}
}  // namespace avci
