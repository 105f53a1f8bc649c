// Test-side helpers shared by the AVC encoder tests: the kernel tables under
// every CPU mask the machine allows, and a seeded random source.
#pragma once

#include <random>
#include <string>
#include <vector>

#include "avc_encoder/dsp/AvcDsp.h"
#include "platform/system/system.h"

namespace avctest {

struct NamedTable {
  std::string name;
  AvcDsp dsp;
};

// The reference table first, then one table per vector mask the CPU allows.
inline std::vector<NamedTable> AllTables() {
  std::vector<NamedTable> tables;
  const std::pair<const char*, uint32_t> masks[] = {{"reference", sys::kCpuFlagsNone},
                                                    {"sse2", sys::kCpuFlagSSE2},
                                                    {"ssse3", sys::kCpuFlagSSE2 | sys::kCpuFlagSSSE3}};
  for (const auto& [name, mask] : masks) {
    if ((mask & sys::machineCpuFlags()) != mask) continue;
    NamedTable t{name, {}};
    avcDspInit(&t.dsp, mask);
    tables.push_back(t);
  }
  return tables;
}

class Random {
 public:
  explicit Random(uint32_t seed) : rng_(seed) {}
  int operator()(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

 private:
  std::mt19937 rng_;
};

}  // namespace avctest
