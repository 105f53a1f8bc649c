// Kernel tables for tests: the reference members only, and the best members
// this machine has (every tier it supports, whatever the host's mask).
#pragma once

#include "corlen/dsp/CorDsp.h"
#include "platform/system/system.h"

namespace cortest {

inline const CorDsp& ReferenceDsp() {
  static const CorDsp dsp = [] {
    CorDsp d;
    CorDspInit(&d, sys::kCpuFlagsNone);
    return d;
  }();
  return dsp;
}

inline const CorDsp& VectorDsp() {
  static const CorDsp dsp = [] {
    CorDsp d;
    CorDspInit(&d, sys::kCpuFlagsAll);
    return d;
  }();
  return dsp;
}

}  // namespace cortest
