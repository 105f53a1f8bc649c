// Feeds arbitrary bytes to the compressor's settings-record reader. A record
// that reads must write back and read again to the same settings.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "corlen/component/CorCompressorSettings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CorCompressorSettings settings;
  if (CorReadSettingsRecord(data, size, &settings) != 0) return 0;
  uint8_t record[kCorSettingsRecordSize];
  CorWriteSettingsRecord(settings, record);
  CorCompressorSettings again;
  again.alphaState = settings.alphaState;
  if (CorReadSettingsRecord(record, sizeof(record), &again) != 0 || !(again == settings)) std::abort();
  return 0;
}
