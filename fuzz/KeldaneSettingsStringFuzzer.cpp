// Fuzz target: the transcoder plug-in's settings-string reader, and writing
// back what it read: the written string reads back to the same values, so it
// writes the same string again (audioPacked read from a string is a text, so
// the written forms are compared).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "export_transcoder/settings/KXSettingsString.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const KXSettingsStringValues read =
      KXSettingsStringRead(std::string_view(reinterpret_cast<const char*>(data), size));
  const std::string written = KXSettingsStringWrite(read.allowAutoSettings, read.settings);
  const KXSettingsStringValues again = KXSettingsStringRead(written);
  if (KXSettingsStringWrite(again.allowAutoSettings, again.settings) != written) std::abort();
  (void)KXSettingsAttributes(read.settings, read.allowAutoSettings, KXFileTypeTable::builtIn());
  return 0;
}
