// 16-byte aligned blocks: every buffer of the encoder is one, because its
// kernels load and store 128-bit units.
#pragma once

#include <cstddef>

// A 16-byte aligned block of at least size bytes, or null when it cannot be had.
void* avcAlignedAlloc(size_t size);
// Frees a block of avcAlignedAlloc (null does nothing).
void avcAlignedFree(void* block);
