// The 512-byte parameter-set block of an AVC-Intra format: access unit
// delimiter, sequence parameter set and picture parameter set as Annex B NAL
// units with emulation prevention, padded with zero bytes.
#pragma once

#include <cstdint>

constexpr int kAvciParameterSetBlockBytes = 512;

// Fills the block for the format code and answers 0; a code that names no
// AVC-Intra format leaves it all zero.
int buildAvciParameterSetBlock(uint8_t* block, uint32_t formatCode);
