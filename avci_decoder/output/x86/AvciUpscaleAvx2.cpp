// AVX2-tier members of the 4:3 upscaler and its '2vuy' split and merge: the
// SSE2 members built again with VEX encoding (three-operand forms, no
// register copies between the multiply-adds and the reductions).
#define AVCI_UPSCALE_INIT AvciOutputKernelsInitUpscaleAvx2
#include "avci_decoder/output/x86/AvciUpscaleSse2.cpp"
