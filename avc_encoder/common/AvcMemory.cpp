/*
 * Allocates and frees blocks aligned to 16 bytes; a zero-size request still gets 16 bytes.
 */
#include "avc_encoder/common/AvcMemory.h"

#include <new>

void* avcAlignedAlloc(size_t size) {
  return ::operator new(size == 0 ? 16 : size, std::align_val_t(16), std::nothrow);
}

void avcAlignedFree(void* block) {
  if (block) ::operator delete(block, std::align_val_t(16));
}
