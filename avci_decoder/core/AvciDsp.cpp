#include "avci_decoder/core/AvciDsp.h"

#include "avci_decoder/core/internal/AvciDspReference.h"
#include "platform/system/system.h"

namespace avci {

void InitAvciDsp(AvciDsp& dsp, uint32_t cpuMask) {
  FillReferenceDsp(dsp);
#if defined(__x86_64__) || defined(__i386__)
  if ((cpuMask & kAvciCpuSse2) && sys::cpuHasSSE2()) FillSse2Dsp(dsp);
#endif
}

}  // namespace avci
