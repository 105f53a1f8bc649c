// Block-store kernels: the per-frame plan, its selection from a kernel table
// for a destination, and the families' lookups in a table.
#pragma once

#include <cstdint>

#include "corlen/common/CorTypes.h"
#include "corlen/dsp/CorDsp.h"

struct CorBlockStorePlan {
  const CorDestImage* destImage;
  const CorDsp* dsp;  // the table the kernels came from; the row converters come from it too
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

// Chooses the store format (with the 'w216' and 'v216' intermediates), the
// bytes of a stored macroblock row, the kernel pair from the table and whether
// it streams its stores.
void CorSelectBlockStoreKernels(CorBlockStorePlan* plan, const CorDsp& dsp, const CorDestImage* dest,
                                uint32_t chromaFormat, int32_t h, int32_t v, bool hasAlpha);

// Family lookups in a table by level pair (a null pair where the family has no
// member).
CorBlockStorePair CorStore422To2vuy(const CorDsp& dsp, int32_t h, int32_t v);
CorBlockStorePair CorStore422ToY408(const CorDsp& dsp, int32_t h, int32_t v, bool withAlpha);
CorBlockStorePair CorStore422ToR408(const CorDsp& dsp, int32_t h, int32_t v, bool withAlpha);
CorBlockStorePair CorStore422ToV408(const CorDsp& dsp, bool withAlpha);
CorBlockStorePair CorStore422ToW216(const CorDsp& dsp);
// streaming: non-temporal stores (a 'v216' destination without an upscaler).
CorBlockStorePair CorStore422ToV216(const CorDsp& dsp, bool streaming);
CorBlockStorePair CorStore422ToY416(const CorDsp& dsp, bool withAlpha);
CorBlockStorePair CorStore422ToR4fl(const CorDsp& dsp, bool withAlpha);
CorBlockStorePair CorStore444To2vuy(const CorDsp& dsp, int32_t h, int32_t v);
CorBlockStorePair CorStore444ToY408(const CorDsp& dsp, int32_t h, int32_t v, bool withAlpha);
CorBlockStorePair CorStore444R408(const CorDsp& dsp, int32_t h, int32_t v, bool withAlpha);
CorBlockStorePair CorStore444V408(const CorDsp& dsp, bool withAlpha);
CorBlockStorePair CorStore444W216(const CorDsp& dsp);
CorBlockStorePair CorStore444V216(const CorDsp& dsp);
CorBlockStorePair CorStore444Y416(const CorDsp& dsp, bool withAlpha);
// The float writers of 4:4:4 frames (both names give the pair the selection
// installs; the unaligned member hands the first six arguments on).
CorBlockStorePair CorStore444ToR4fl(const CorDsp& dsp, bool withAlpha);
CorBlockStorePair CorStore444R4fl(const CorDsp& dsp, bool withAlpha);
// The 4:4:4 RGB pairs: the writers take the uniform argument list; only the
// ARGB and 'BGRA' members read the output table.
CorBlockStorePair CorStore444Argb32(const CorDsp& dsp, bool withAlpha);
CorBlockStorePair CorStore444Bgra(const CorDsp& dsp, bool withAlpha);
CorBlockStorePair CorStore444N302(const CorDsp& dsp);
CorBlockStorePair CorStore444R10k(const CorDsp& dsp);
CorBlockStorePair CorStore444R210(const CorDsp& dsp);
CorBlockStorePair CorStore444B64a(const CorDsp& dsp, bool withAlpha);
