// Plain C++ members of the coefficient coders' kernels: the nonzero masks,
// the collection of the levels they mark, and the level count and codes, each level's run and level codes
// measured by the codebook rule one level after the other. The oracles of the vector members.
#include <algorithm>

#include "corlen/common/CorEntropyTables.h"
#include "corlen/dsp/internal/CorDspMembers.h"

namespace {

void NonzeroMasksReference(const uint16_t* words, int32_t groups, uint64_t* masks) {
  for (int32_t g = 0; g < groups; ++g, words += 64) {
    uint64_t mask = 0;
    for (int32_t j = 0; j < 64; ++j) mask |= uint64_t(words[j] >= 2 ? 1 : 0) << j;
    masks[g] = mask;
  }
}

int32_t CollectLevelsReference(const uint16_t* words, const uint64_t* masks, int32_t groups,
                               uint16_t* positions, uint16_t* levelWords) {
  int32_t count = 0;
  for (int32_t g = 0; g < groups; ++g) {
    for (uint64_t mask = masks[g]; mask; mask &= mask - 1) {
      const int32_t p = 64 * g + __builtin_ctzll(mask);
      positions[count] = uint16_t(p);
      levelWords[count] = words[p];
      ++count;
    }
  }
  return count;
}

// Measures the levels into totals and, when codes is not null, stores their
// codes there (see CorLevelCodesKernel).
void MeasureLevels(const uint16_t* positions, const uint16_t* words, int32_t count, int32_t first,
                   uint16_t* codes, CorLevelTotals* totals) {
  const CorEntropyTables& tables = CorGetEntropyTables();
  CorLevelTotals t{};
  int32_t last = first - 1, previousRun = 4, previousMagnitude = 2;
  for (int32_t i = 0; i < count; ++i) {
    const int32_t run = int32_t(positions[i]) - last - 1;
    const int32_t magnitude = words[i] >> 1;
    uint64_t runCode = 0, levelCode = 0;
    const int32_t runLength = CorCodeByRule(kCorCodebooks[tables.runCodebook[std::min(previousRun, 2047)]],
                                            uint64_t(run), &runCode);
    const int32_t levelLength =
        CorCodeByRule(kCorCodebooks[tables.levelCodebook[std::min(previousMagnitude, 16383)]],
                      uint64_t(magnitude - 1), &levelCode);
    if (codes) {
      codes[4 * i] = uint16_t(runCode);
      codes[4 * i + 1] = uint16_t(runLength);
      codes[4 * i + 2] = uint16_t(levelCode);
      codes[4 * i + 3] = uint16_t(levelLength);
    }
    t.runBits += uint32_t(runLength);
    t.acBits += uint32_t(runLength + levelLength + 1);
    for (int32_t j = 0; j < 8; ++j) t.levelCount[j] += magnitude > kCorLevelThresholds[j] ? 1 : 0;
    last = positions[i];
    previousRun = run;
    previousMagnitude = magnitude;
  }
  *totals = t;
}

void CountLevelsReference(const uint16_t* positions, const uint16_t* words, int32_t count, int32_t first,
                          CorLevelTotals* totals) {
  MeasureLevels(positions, words, count, first, nullptr, totals);
}

void LevelCodesReference(const uint16_t* positions, const uint16_t* words, int32_t count, int32_t first,
                         uint16_t* codes, CorLevelTotals* totals) {
  MeasureLevels(positions, words, count, first, codes, totals);
}

}  // namespace

void CorDspInitLevelCount(CorDsp* dsp) {
  dsp->nonzeroMasks = NonzeroMasksReference;
  dsp->collectLevels = CollectLevelsReference;
  dsp->countLevels = CountLevelsReference;
  dsp->levelCodes = LevelCodesReference;
}
