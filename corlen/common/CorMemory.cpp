/*
 * Allocates through a replaceable hook and builds zeroed, line-aligned records on top, each
 * keeping its block's address just before itself so that it can be freed.
 */
#include "corlen/common/CorMemory.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/system/system.h"

namespace {
std::atomic<CorAllocHook> gAllocHook{nullptr};
}

void* CorAlloc(size_t bytes) {
  CorAllocHook hook = gAllocHook.load(std::memory_order_acquire);
  return hook ? hook(bytes) : std::malloc(bytes);
}

// Does not go through the hook, so a hook must return blocks that std::free accepts.
void CorFree(void* block) { std::free(block); }

size_t CorCacheLineSize() {
  static const size_t line = [] {
    int64_t value = sys::cacheLineSize();
    // Alignment needs a power of two of at least the stored pointer's size.
    if (value < 16 || (value & (value - 1)) != 0) value = 256;
    return size_t(value);
  }();
  return line;
}

void* CorAllocAligned(size_t bytes) {
  const size_t line = CorCacheLineSize();
  // Keeps the rounding and the extra line below from overflowing.
  if (bytes > SIZE_MAX - 2 * line) return nullptr;
  const size_t total = (bytes + line - 1) / line * line + line;
  auto* block = static_cast<uint8_t*>(CorAlloc(total));
  if (!block) return nullptr;
  const uintptr_t start = reinterpret_cast<uintptr_t>(block);
  // Picks the first boundary strictly after the block's start, leaving room for the pointer. With
  // 64-byte lines, a block at 0x1010 puts the record at 0x1040.
  uint8_t* record = block + (((start + line) & ~uintptr_t(line - 1)) - start);
  std::memcpy(record - sizeof(void*), &block, sizeof(void*));
  std::memset(record, 0, bytes);
  return record;
}

void CorFreeAligned(void* record) {
  if (!record) return;
  void* block;
  std::memcpy(&block, static_cast<uint8_t*>(record) - sizeof(void*), sizeof(void*));
  CorFree(block);
}

void CorSetAllocHookForTesting(CorAllocHook hook) { gAllocHook.store(hook, std::memory_order_release); }
