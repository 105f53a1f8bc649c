// Allocation helpers of the Corlen core: the C allocator behind a hook that
// tests use to inject failures, and cache-line aligned records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

// Returns null on failure.
void* CorAlloc(size_t bytes);
void CorFree(void* block);

// A record aligned to the cache line: a block of (bytes rounded up to whole
// lines) + one line, the record at the first line boundary at least 8 bytes
// into it, the block's start stored in the 8 bytes before the record. Null on
// failure. The contents are zeroed.
void* CorAllocAligned(size_t bytes);
void CorFreeAligned(void* record);

// A cache-line aligned buffer that grows on demand and keeps its storage
// across uses. The new block is allocated before the old one is freed; throws
// std::bad_alloc when it cannot be.
struct CorScratch {
  uint8_t* data = nullptr;
  size_t capacity = 0;

  uint8_t* reserve(size_t bytes) {
    if (bytes > capacity) {
      void* grown = CorAllocAligned(bytes);
      if (!grown) throw std::bad_alloc();
      CorFreeAligned(data);
      data = static_cast<uint8_t*>(grown);
      capacity = bytes;
    }
    return data;
  }
  ~CorScratch() { CorFreeAligned(data); }
};

// The process's cache-line size (the system value, 256 when unavailable).
size_t CorCacheLineSize();

// Test hook: replaces the allocator (null restores malloc).
using CorAllocHook = void* (*)(size_t bytes);
void CorSetAllocHookForTesting(CorAllocHook hook);
