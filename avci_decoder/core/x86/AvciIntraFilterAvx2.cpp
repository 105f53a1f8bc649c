// AVX2-tier member of the 8x8 reference filter: the SSE2 member built again
// with VEX encoding (three-operand forms, fewer register copies).
#define AVCI_INTRA_FILTER_INIT AvciDspInitIntraFilterAvx2
#include "avci_decoder/core/x86/AvciIntraFilterSse2.cpp"
