/*
 * Clears the kernel table, fills it with the plain C++ members and, on x86, lets SSE2 members
 * replace them afterwards; reversing that order would lose the vector kernels.
 */
#include "uncompressed/kernels/UlvDsp.h"

#include "platform/system/system.h"
#include "uncompressed/kernels/internal/UlvKernelSupport.h"

void UlvDspInit(UlvDsp* dsp, uint32_t cpuFlags) {
  *dsp = UlvDsp{};
  ulv::InitTo2vuy(dsp);
  ulv::InitEncode(dsp);
  ulv::InitDecode(dsp);
  ulv::InitBlits(dsp);
#if defined(__x86_64__) || defined(__i386__)
  const uint32_t flags = cpuFlags & sys::machineCpuFlags();
  if (flags & sys::kCpuFlagSSE2) {
    ulv::InitTo2vuySse2(dsp);
    ulv::InitEncodeSse2(dsp);
    ulv::InitDecodeSse2(dsp);
  }
#else
  (void)cpuFlags;
#endif
}
