// AVX2-tier members of the Intra4x4, Intra8x8 and Intra16x16 predictors and
// of the 8x8 reference filter: the SSE2 members built again with VEX encoding
// (three-operand forms, fewer register copies).
#define AVCI_INTRA_LUMA_INIT AvciDspInitIntraLumaAvx2
#include "avci_decoder/core/x86/AvciIntraLumaSse2.cpp"
