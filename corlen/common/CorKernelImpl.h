// Process-wide choice between the vector kernels and their plain C++ reference
// members. Every kernel table consults it when a frame selects its kernels; the
// reference members write byte-identical output and serve as the oracle.
#pragma once

enum class CorKernelImpl : int { Vector = 0, Reference = 1 };

// Vector unless CorSetKernelImpl chose otherwise or the processor lacks the
// vector unit.
CorKernelImpl CorGetKernelImpl();
void CorSetKernelImpl(CorKernelImpl impl);
