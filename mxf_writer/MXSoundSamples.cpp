#include "mxf_writer/MXSoundSamples.h"

namespace MXF {

uint32_t soundSamplesPerFrame(uint32_t editRate, int64_t n) {
  static const uint32_t k2997[5] = {1602, 1601, 1602, 1601, 1602};
  static const uint32_t k5994[5] = {801, 801, 800, 801, 801};
  const int64_t phase = n < 0 ? 0 : n % 5;
  switch (editRate) {
    case kRate24: return 2000;
    case kRate25: return 1920;
    case kRate30: return 1600;
    case kRate50: return 960;
    case kRate60: return 800;
    case kRate23_98: return 2002;
    case kRate29_97: return k2997[phase];
    case kRate59_94: return k5994[phase];
    default: return 0;
  }
}

uint64_t soundSamplesToPosition(uint32_t editRate, int64_t n) {
  if (n <= 0) return 0;
  // Every rate repeats after five frames.
  uint64_t cycle = 0, partial = 0;
  for (int64_t f = 0; f < 5; ++f) {
    if (f < n % 5) partial += soundSamplesPerFrame(editRate, f);
    cycle += soundSamplesPerFrame(editRate, f);
  }
  return cycle * uint64_t(n / 5) + partial;
}

uint32_t soundSamplesPerEditUnit(uint32_t editRate) {
  switch (editRate) {
    case kRate29_97: return 1602;
    case kRate59_94: return 801;
    case kRate48k: return 1;
    default: return soundSamplesPerFrame(editRate, 0);
  }
}

}  // namespace MXF
