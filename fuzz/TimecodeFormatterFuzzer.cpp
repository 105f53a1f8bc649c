// Fuzz target: the start timecode formatter's checks of typed and finished
// text. The first byte chooses the rounded timecode (1 to 64 from its low 6
// bits), drop frame and "Auto"; the rest is the text.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "export_transcoder/timecode_formatter/QVTimecodeFormatter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  QVTimecodeFormatter formatter((data[0] & 0x3F) + 1, (data[0] & 0x40) != 0, (data[0] & 0x80) != 0);
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

  // A correction is at most 11 characters and stands when checked again.
  std::string corrected;
  if (!formatter.isPartialTextValid_newEditingText_errorDescription(text, &corrected, nullptr)) {
    std::string again;
    if (corrected.size() > 11 || corrected == text ||
        !formatter.isPartialTextValid_newEditingText_errorDescription(corrected, &again, nullptr))
      std::abort();
  }
  // A valid finished text is the value, and stands while typed.
  GDValue value;
  std::string error;
  if (formatter.getObjectValue_forText_errorDescription(&value, text, &error)) {
    std::string proposed;
    if (value.string() != "Auto" &&
        (value.string() != text ||
         !formatter.isPartialTextValid_newEditingText_errorDescription(text, &proposed, nullptr)))
      std::abort();
  } else if (error.empty()) {
    std::abort();
  }
  return 0;
}
