#include "avci_decoder/output/AvciOutputKernels.h"
namespace avci {
void AvciOutputKernelsInitSse2(AvciOutputKernels*) {}
}  // namespace avci
