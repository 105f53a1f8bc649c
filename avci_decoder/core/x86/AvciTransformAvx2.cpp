// AVX2-tier members of the transforms and residual adds: the SSE2 members
// built again with VEX encoding. The 128-bit operations are the same, but
// their three-operand forms need none of the register copies of the two-operand
// ones (about a quarter of the 8x8 transform-add's instructions).
#define AVCI_TRANSFORM_INIT AvciDspInitTransformAvx2
#include "avci_decoder/core/x86/AvciTransformSse2.cpp"
