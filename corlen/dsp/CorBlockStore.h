// Block-store kernels: the contract they share, the per-frame plan and the
// selection of the kernel pair for a destination.
#pragma once

#include <cstdint>

#include "corlen/common/CorKernelImpl.h"
#include "corlen/common/CorTypes.h"

// Stores one decoded macroblock. blocks: the macroblock's 8 (4:2:2) or 12
// (4:4:4) blocks back to back, 16-byte aligned. rows <= 16 >> v; 0 or less
// stores nothing. alpha: the macroblock's top-left alpha sample or null.
using CorBlockStoreKernel = void (*)(uint8_t* dst, const int16_t* blocks, int32_t dstRowBytes, int32_t rows,
                                     const uint8_t* alpha, uint32_t alphaRowBytes, int32_t matrixCode,
                                     const uint8_t* outputTable);

struct CorBlockStorePlan {
  const CorDestImage* destImage;
  uint32_t chromaFormat;
  uint8_t hasAlpha;
  uint8_t writesDestination;
  uint32_t storeFormat;
  int32_t macroblockBytes;
  CorBlockStoreKernel storeUnaligned;
  CorBlockStoreKernel storeAligned;
  uint32_t streamingStores;
};

// Bytes per pixel of a store format (0 for a format outside the table).
int32_t CorStoreFormatBytesPerPixel(uint32_t format);

void CorSelectBlockStoreKernels(CorBlockStorePlan* plan, const CorDestImage* dest, uint32_t chromaFormat,
                                int32_t h, int32_t v, bool hasAlpha, CorKernelImpl impl);
inline void CorSelectBlockStoreKernels(CorBlockStorePlan* plan, const CorDestImage* dest,
                                       uint32_t chromaFormat, int32_t h, int32_t v, bool hasAlpha) {
  CorSelectBlockStoreKernels(plan, dest, chromaFormat, h, v, hasAlpha, CorGetKernelImpl());
}

// One member pair of a family.
struct CorBlockStorePair {
  CorBlockStoreKernel unaligned;
  CorBlockStoreKernel aligned;
};

// Family lookups by level pair (null pair where the family has no member).
CorBlockStorePair CorStore422To2vuy(int32_t h, int32_t v, CorKernelImpl impl);
CorBlockStorePair CorStore422ToY408(int32_t h, int32_t v, bool withAlpha, CorKernelImpl impl);
CorBlockStorePair CorStore422ToR408(int32_t h, int32_t v, bool withAlpha, CorKernelImpl impl);
CorBlockStorePair CorStore422ToV408(bool withAlpha, CorKernelImpl impl);
CorBlockStorePair CorStore422ToW216(CorKernelImpl impl);
// streaming: non-temporal stores (a 'v216' destination without an upscaler).
CorBlockStorePair CorStore422ToV216(bool streaming, CorKernelImpl impl);
CorBlockStorePair CorStore422ToY416(bool withAlpha, CorKernelImpl impl);
CorBlockStorePair CorStore422ToR4fl(bool withAlpha, CorKernelImpl impl);
CorBlockStorePair CorStore444To2vuy(int32_t h, int32_t v, CorKernelImpl impl);
CorBlockStorePair CorStore444ToY408(int32_t h, int32_t v, bool withAlpha, CorKernelImpl impl);
CorBlockStorePair CorStore444R408(int32_t h, int32_t v, bool withAlpha, CorKernelImpl impl);
CorBlockStorePair CorStore444V408(bool withAlpha, CorKernelImpl impl);
CorBlockStorePair CorStore444W216(CorKernelImpl impl);
CorBlockStorePair CorStore444V216(CorKernelImpl impl);
CorBlockStorePair CorStore444Y416(bool withAlpha, CorKernelImpl impl);
// The float writers of 4:4:4 frames, and the pair the selection installs.
CorBlockStorePair CorStore444ToR4fl(bool withAlpha, CorKernelImpl impl);
CorBlockStorePair CorStore444R4fl(bool withAlpha, CorKernelImpl impl);
// The 4:4:4 RGB pairs: the writers take the uniform argument list; only the
// ARGB and 'BGRA' members read the output table.
CorBlockStorePair CorStore444Argb32(bool withAlpha, CorKernelImpl impl);
CorBlockStorePair CorStore444Bgra(bool withAlpha, CorKernelImpl impl);
CorBlockStorePair CorStore444N302(CorKernelImpl impl);
CorBlockStorePair CorStore444R10k(CorKernelImpl impl);
CorBlockStorePair CorStore444R210(CorKernelImpl impl);
CorBlockStorePair CorStore444B64a(bool withAlpha, CorKernelImpl impl);
