// The settings record's readings of audioPacked and its description.
#include "export_transcoder/settings/KJSettings.h"

#include <cctype>

#include "platform/groundel/GDText.h"

// Reads audioPacked, which holds either a number or text, as a truth value, an integer or text,
// and builds a one-line summary of the settings. A stored number is used directly; only text needs
// parsing.
bool KJSettings::audioPackedBool() const {
  if (auto* number = std::get_if<int64_t>(&audioPacked)) return *number != 0;
  const std::string& text = std::get<std::string>(audioPacked);
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  while (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  while (i < text.size() && text[i] == '0') ++i;
  // Empty text, blanks, a lone sign and plain zeros such as "-00" all end here.
  if (i == text.size()) return false;
  // This one character decides and the rest is ignored: " +007" stops at 7 and is true, "yes" is
  // true, "no" and "0.5" are false.
  const char c = text[i];
  return (c >= '1' && c <= '9') || c == 'Y' || c == 'y' || c == 'T' || c == 't';
}

int64_t KJSettings::audioPackedInteger() const {
  if (auto* number = std::get_if<int64_t>(&audioPacked)) return *number;
  return GDScanInteger64(std::get<std::string>(audioPacked));
}

std::string KJSettings::audioPackedText() const {
  if (auto* number = std::get_if<int64_t>(&audioPacked)) return std::to_string(*number);
  return std::get<std::string>(audioPacked);
}

std::string KJSettings::description() const {
  return "FrameRate: " + std::to_string(videoFrameRate) + ", FileType: " + videoFileType +
         ", Format: " + videoFormat + ", Aperture: " + std::to_string(videoAperture) +
         ", Channels: " + std::to_string(audioChannels) + ", Resolution: " + std::to_string(audioResolution) +
         ", Packed: " + audioPackedText();
}
