/*
 * Counts 48 kHz sound samples per video frame from a table of five-frame cadences and sums them
 * into positions. A rate missing from the table yields 0, except that kRate48k has one sample per
 * edit unit.
 */
#include "mxf_writer/MXSoundSamples.h"

namespace MXF {

namespace {

// The samples of each frame of a five-frame sequence at a rate.
struct SoundCadence {
  uint32_t editRate;
  uint32_t samples[5];
};

constexpr SoundCadence kCadences[] = {
    {kRate23_98, {2002, 2002, 2002, 2002, 2002}}, {kRate24, {2000, 2000, 2000, 2000, 2000}},
    {kRate25, {1920, 1920, 1920, 1920, 1920}},    {kRate29_97, {1602, 1601, 1602, 1601, 1602}},
    {kRate30, {1600, 1600, 1600, 1600, 1600}},    {kRate50, {960, 960, 960, 960, 960}},
    {kRate59_94, {801, 801, 800, 801, 801}},      {kRate60, {800, 800, 800, 800, 800}},
};

}  // namespace

uint32_t soundSamplesPerFrame(uint32_t editRate, int64_t n) {
  const int64_t phase = n < 0 ? 0 : n % 5;
  for (const SoundCadence& c : kCadences)
    if (c.editRate == editRate) return c.samples[phase];
  return 0;
}

std::vector<uint32_t> soundEditRates() {
  std::vector<uint32_t> rates;
  for (const SoundCadence& c : kCadences) rates.push_back(c.editRate);
  return rates;
}

uint64_t soundSamplesToPosition(uint32_t editRate, int64_t n) {
  if (n <= 0) return 0;
  // Every rate repeats after five frames.
  uint64_t cycle = 0, partial = 0;
  // One pass sums both the full cycle and the frames left over. At 29.97, n = 7 gives 8008 for one
  // cycle plus 1602 + 1601, so 11211.
  for (int64_t f = 0; f < 5; ++f) {
    if (f < n % 5) partial += soundSamplesPerFrame(editRate, f);
    cycle += soundSamplesPerFrame(editRate, f);
  }
  return cycle * uint64_t(n / 5) + partial;
}

// Gives the largest count of the rate's cadence, not an average.
uint32_t soundSamplesPerEditUnit(uint32_t editRate) {
  switch (editRate) {
    case kRate29_97: return 1602;
    case kRate59_94: return 801;
    case kRate48k: return 1;
    default: return soundSamplesPerFrame(editRate, 0);
  }
}

}  // namespace MXF
