// AVX2-tier member of the 'v210' packing: the SSSE3 member built again with
// VEX encoding, two groups a step in 256-bit vectors.
#define AVCI_PACK_V210_INIT AvciOutputKernelsInitPackV210Avx2
#include "avci_decoder/output/x86/AvciPackV210Ssse3.cpp"
