/*
 * Reports the kernel choice: a value stored by the setter wins, and while none is stored each call
 * asks the processor for SSE2.
 */
#include "corlen/common/CorKernelImpl.h"

#include <atomic>

#include "platform/system/system.h"

namespace {
std::atomic<int> gKernelImpl{-1};
}

CorKernelImpl CorGetKernelImpl() {
  int impl = gKernelImpl.load(std::memory_order_relaxed);
  if (impl < 0) {
    impl = sys::cpuHasSSE2() ? int(CorKernelImpl::Vector) : int(CorKernelImpl::Reference);
  }
  return CorKernelImpl(impl);
}

void CorSetKernelImpl(CorKernelImpl impl) { gKernelImpl.store(int(impl), std::memory_order_relaxed); }
