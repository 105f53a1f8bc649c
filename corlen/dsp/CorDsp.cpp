/*
 * Builds the kernel table in layers: the plain C++ members go in first, and a later layer replaces
 * only the slots it sets. On x86 the vector tiers named both in the caller's mask and in the
 * processor's flags follow, lowest first, so the order of the calls decides which member stays. On
 * other targets the mask has no effect and the reference table stands.
 */
#include "corlen/dsp/CorDsp.h"

#include <atomic>

#include "corlen/dsp/internal/CorDspMembers.h"
#include "platform/system/system.h"

namespace {

// Without streaming stores, a release fence orders the row's stores.
void StoreFenceReference() { std::atomic_thread_fence(std::memory_order_release); }

}  // namespace

void CorDspInit(CorDsp* dsp, uint32_t cpuFlags) {
  *dsp = CorDsp{};
  CorDspInitInverseTransform(dsp);
  CorDspInitForwardTransform(dsp);
  CorDspInitStore8Bit(dsp);
  CorDspInitStore16Bit(dsp);
  CorDspInitStore444Rgb(dsp);
  dsp->storeFence = StoreFenceReference;
  CorDspInitIntermediateRows(dsp);
  CorDspInitUpscale(dsp);
  CorDspInitBlockFetch(dsp);
  CorDspInitRgbKernels(dsp);
  CorDspInitLevelCount(dsp);

#if defined(__x86_64__) || defined(__i386__)
  // A requested tier that the processor lacks drops out here, so a mask can lower the choice of
  // kernels but not raise it.
  const uint32_t flags = cpuFlags & sys::machineCpuFlags();
  if (flags & sys::kCpuFlagSSE2) {
    CorDspInitInverseTransformSse2(dsp);
    CorDspInitForwardTransformSse2(dsp);
    CorDspInitStore8BitSse2(dsp);
    CorDspInitStore422To2vuySse2(dsp);
    CorDspInitStore422ToY408Sse2(dsp);
    CorDspInitStore16BitSse2(dsp);
    CorDspInitStore444RgbSse2(dsp);
    CorDspInitStoreFenceSse2(dsp);
    CorDspInitIntermediateRowsSse2(dsp);
    CorDspInitUpscaleSse2(dsp);
    CorDspInitBlockFetchSse2(dsp);
    CorDspInitRgbKernelsSse2(dsp);
    CorDspInitLevelCountSse2(dsp);
  }
  // Higher tiers follow in order, each overwriting the slots it has members for.
  if (flags & sys::kCpuFlagSSSE3) CorDspInitLevelCountSsse3(dsp);
  if (flags & sys::kCpuFlagAVX2) {
    CorDspInitInverseTransformAvx2(dsp);
    CorDspInitIntermediateRowsAvx2(dsp);
  }
#else
  (void)cpuFlags;
#endif
}
