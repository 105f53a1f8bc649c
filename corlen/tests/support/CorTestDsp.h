// Kernel tables for tests: the reference members only, and the best members
// this machine has (every tier it supports, whatever the host's mask).
#pragma once

#include "corlen/dsp/CorDsp.h"
#include "platform/system/system.h"

namespace cortest {

inline CorDsp MakeDsp(uint32_t cpuFlags) {
  CorDsp dsp;
  CorDspInit(&dsp, cpuFlags);
  return dsp;
}

inline const CorDsp& ReferenceDsp() {
  static const CorDsp dsp = MakeDsp(sys::kCpuFlagsNone);
  return dsp;
}

inline const CorDsp& VectorDsp() {
  static const CorDsp dsp = MakeDsp(sys::kCpuFlagsAll);
  return dsp;
}

}  // namespace cortest
