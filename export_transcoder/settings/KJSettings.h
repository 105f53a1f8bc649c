// The transcoder plug-in's settings record: frame rate, output file type,
// picture format, aperture, sound layout and start timecode.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

// audioPacked holds a number when the settings sheet set it and the
// attribute's text when a settings string set it.
using KJPacked = std::variant<int64_t, std::string>;

struct KJSettings {
  int64_t videoFrameRate = 1638401;  // packed edit rate: numerator * 65536 + denominator (25/1)
  std::string videoFileType = "MEFT_D10_50Mbps_625_50i";
  std::string videoFormat = "SD";  // "SD", "720p", "1080i" or "1080p"
  int32_t videoAperture = 262147;  // packed like the rate: 4:3
  int32_t audioChannels = 8;
  int32_t audioResolution = 16;  // bits per sample
  KJPacked audioPacked = int64_t(1);
  std::string timecodeStart = "Auto";
  int32_t timecodeDropFrame = -1;  // 1 drop frame, 0 non drop frame, -1 automatic

  // audioPacked read as a boolean: a number is true when nonzero; a text when,
  // after leading white space, signs and zeros, its first character is 1-9,
  // Y, y, T or t.
  bool audioPackedBool() const;
  // audioPacked read as an integer: a text gives its leading decimal integer.
  int64_t audioPackedInteger() const;
  // audioPacked as the settings string writes it.
  std::string audioPackedText() const;

  // "FrameRate: %@, FileType: %@, Format: %@, Aperture: %@, Channels: %@,
  // Resolution: %@, Packed: %@".
  std::string description() const;

  bool operator==(const KJSettings&) const = default;
};
