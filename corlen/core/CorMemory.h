// Allocation helpers of the Corlen core: the C allocator behind a hook that
// tests use to inject failures, and cache-line aligned records.
#pragma once

#include <cstddef>

// Returns null on failure.
void* CorAlloc(size_t bytes);
void CorFree(void* block);

// A record aligned to the cache line: a block of (bytes rounded up to whole
// lines) + one line, the record at the first line boundary at least 8 bytes
// into it, the block's start stored in the 8 bytes before the record. Null on
// failure. The contents are zeroed.
void* CorAllocAligned(size_t bytes);
void CorFreeAligned(void* record);

// The process's cache-line size (the system value, 256 when unavailable).
size_t CorCacheLineSize();

// Test hook: replaces the allocator (null restores malloc).
using CorAllocHook = void* (*)(size_t bytes);
void CorSetAllocHookForTesting(CorAllocHook hook);
