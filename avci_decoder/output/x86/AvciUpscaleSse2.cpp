#include "avci_decoder/output/AvciOutputKernels.h"
