/*
 * Builds a kernel table in layers: plain members fill it first, then on x86 each vector tier that
 * both the caller's mask and the processor allow overwrites its slots, so where tiers overlap the
 * last call wins.
 */
#include "avci_decoder/core/AvciDsp.h"

#include "avci_decoder/core/internal/AvciDspMembers.h"
#include "platform/system/system.h"

namespace avci {

void InitAvciDsp(AvciDsp* dsp, uint32_t cpuFlags) {
  *dsp = AvciDsp{};
  AvciDspInitReference(dsp);
  AvciOutputKernelsInitReference(&dsp->output);
#if defined(__x86_64__) || defined(__i386__)
  // The mask can only take tiers away: a bit the processor lacks is cleared here.
  const uint32_t flags = cpuFlags & sys::machineCpuFlags();
  if (flags & sys::kCpuFlagSSE2) {
    AvciDspInitTransformSse2(dsp);
    AvciDspInitIntraChromaSse2(dsp);
    AvciDspInitIntraLumaSse2(dsp);
    AvciDspInitNalScanSse2(dsp);
    AvciOutputKernelsInitRowWritersSse2(&dsp->output);
    AvciOutputKernelsInitUpscaleSse2(&dsp->output);
  }
  if (flags & sys::kCpuFlagSSSE3) AvciOutputKernelsInitPackV210Ssse3(&dsp->output);
  // Higher tiers follow in order, each overwriting the slots it has members
  // for.
  if (flags & sys::kCpuFlagAVX2) {
    AvciDspInitNalScanAvx2(dsp);
    AvciDspInitTransformAvx2(dsp);
    AvciDspInitIntraLumaAvx2(dsp);
    AvciOutputKernelsInitPackV210Avx2(&dsp->output);
    AvciOutputKernelsInitUpscaleAvx2(&dsp->output);
  }
#else
  (void)cpuFlags;
#endif
}

}  // namespace avci
