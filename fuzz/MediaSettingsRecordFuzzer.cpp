// Fuzz target: mediahost's check of a --settings-record file over arbitrary
// bytes. A record it accepts must be one the compressor reads, with every
// field in the range the check promises.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "corlen/component/CorCompressorSettings.h"
#include "tools/mediahost/MediaCompressorSettings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> record(data, data + size);
  if (!MediaSettingsRecordProblem(record).empty()) return 0;
  CorCompressorSettings s;
  if (CorReadSettingsRecord(data, size, &s) != 0) std::abort();
  const bool fields = (s.fieldCount == 1 || s.fieldCount == 2) &&
                      (s.fieldDetail == 0 || s.fieldDetail == 9 || s.fieldDetail == 14);
  const bool codes =
      s.colorTag == kCorColorTag && s.primaries <= 255 && s.transferFunction <= 255 && s.matrix <= 255;
  const bool aspect = !s.aspectSet || (s.aspectHorizontal > 0 && s.aspectVertical > 0);
  if (!fields || !codes || !aspect || s.chromaFilter > 1 || (s.gammaCode != 1 && s.gammaCode != 2))
    std::abort();
  return 0;
}
