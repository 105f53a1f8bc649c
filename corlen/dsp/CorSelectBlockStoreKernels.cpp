// Per-frame choice of the block-store kernels: the store format (with the
// 'w216' and 'v216' intermediates), the bytes of a stored macroblock row, the
// kernel pair and whether it streams its stores.
#include "corlen/dsp/CorBlockStore.h"

#include "corlen/common/CorPixelFormat.h"

int32_t CorStoreFormatBytesPerPixel(uint32_t format) { return CorPixelFormatOf(format).bytesPerPixel; }

namespace {

struct Choice {
  CorBlockStorePair pair{nullptr, nullptr};
  uint32_t streaming = 0;
};

Choice Choose422(const CorDsp& dsp, uint32_t storeFormat, const CorBlockStorePlan& plan, int32_t h, int32_t v,
                 bool alpha) {
  const bool fullSize = h == 0 && v == 0;
  switch (storeFormat) {
    case kCorPixel2vuy: return {CorStore422To2vuy(dsp, h, v), 0};
    case kCorPixelY408: return {CorStore422ToY408(dsp, h, v, alpha), 0};
    case kCorPixelR408: return {CorStore422ToR408(dsp, h, v, alpha), 0};
    default: break;
  }
  if (!fullSize) return {};
  switch (storeFormat) {
    case kCorPixelV408: return {CorStore422ToV408(dsp, alpha), 0};
    case kCorPixelW216: return {CorStore422ToW216(dsp), 0};
    case kCorPixelV216: {
      // Streaming stores only when nothing reads the rows again at once: not
      // for an upscaler, not for the intermediate of an RGB destination.
      const bool streaming = plan.writesDestination && plan.destImage->upscaler == nullptr;
      return {CorStore422ToV216(dsp, streaming), streaming ? 1u : 0u};
    }
    case kCorPixelY416: return {CorStore422ToY416(dsp, alpha), 1};
    case kCorPixelR4fl: return {CorStore422ToR4fl(dsp, alpha), 1};
    default: return {};
  }
}

Choice Choose444(const CorDsp& dsp, uint32_t storeFormat, int32_t h, int32_t v, bool alpha) {
  const bool fullSize = h == 0 && v == 0;
  switch (storeFormat) {
    case kCorPixel2vuy: return {CorStore444To2vuy(dsp, h, v), 0};
    case kCorPixelY408: return {CorStore444ToY408(dsp, h, v, alpha), 0};
    case kCorPixelR408: return {CorStore444R408(dsp, h, v, alpha), 0};
    default: break;
  }
  if (!fullSize) return {};
  switch (storeFormat) {
    case kCorPixelV408: return {CorStore444V408(dsp, alpha), 0};
    case kCorPixelW216: return {CorStore444W216(dsp), 0};
    case kCorPixelV216: return {CorStore444V216(dsp), 1};
    case kCorPixelY416: return {CorStore444Y416(dsp, alpha), 1};
    case kCorPixelR4fl: return {CorStore444R4fl(dsp, alpha), 1};
    case kCorPixelARGB: return {CorStore444Argb32(dsp, alpha), 1};
    case kCorPixelBGRA: return {CorStore444Bgra(dsp, alpha), 1};
    case kCorPixelN302: return {CorStore444N302(dsp), 1};
    case kCorPixelR10k: return {CorStore444R10k(dsp), 1};
    case kCorPixelR210: return {CorStore444R210(dsp), 1};
    case kCorPixelB64a: return {CorStore444B64a(dsp, alpha), 1};
    default: return {};
  }
}

}  // namespace

void CorSelectBlockStoreKernels(CorBlockStorePlan* plan, const CorDsp& dsp, const CorDestImage* dest,
                                uint32_t chromaFormat, int32_t h, int32_t v, bool hasAlpha) {
  if (plan == nullptr) return;
  const uint32_t destFormat = dest != nullptr ? dest->pixelFormat : 0;
  *plan = CorBlockStorePlan{};
  plan->destImage = dest;
  plan->dsp = &dsp;
  plan->chromaFormat = chromaFormat;
  plan->hasAlpha = hasAlpha ? 1 : 0;
  plan->writesDestination = 1;
  plan->storeFormat = destFormat;

  // 'v210' through 'w216' rows, the RGB formats of 4:2:2 frames through 'v216'.
  const CorPixelFormatInfo& info = CorPixelFormatOf(destFormat);
  const uint32_t intermediate = chromaFormat == 2 ? info.intermediate422 : info.intermediate444;
  if (intermediate != 0) {
    plan->storeFormat = intermediate;
    plan->writesDestination = 0;
  }

  // Levels outside 0..3 have no macroblock size and no kernels.
  if (h < 0 || h > 3 || v < 0 || v > 3) return;
  plan->macroblockBytes = CorStoreFormatBytesPerPixel(plan->storeFormat) * (16 >> h);

  // Nothing converts 'v216' rows into 'l302', so 'l302' has no kernel in
  // either chroma format: the decode is refused instead of leaving the
  // destination unwritten.
  if (dest == nullptr || destFormat == kCorPixelL302) return;

  Choice choice;
  if (chromaFormat == 2) {
    choice = Choose422(dsp, plan->storeFormat, *plan, h, v, hasAlpha);
  } else if (chromaFormat == 3) {
    choice = Choose444(dsp, plan->storeFormat, h, v, hasAlpha);
  } else {
    return;
  }
  plan->storeUnaligned = choice.pair.unaligned;
  plan->storeAligned = choice.pair.aligned;
  plan->streamingStores = choice.streaming;
}
