// The Corlen compressor's settings as encode --via component takes them from
// the command line: a saved settings record to restore, and the choices a
// host's settings dialog and properties offer (chroma filter, gamma handling,
// colour codes, pixel aspect, alpha), plus the source's gamma level that a
// host's pixel map carries. Each is checked here, before anything is written.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/mediahost/MediaOptions.h"

// The options of this kind, the one that saves the record last: none of them
// can be honoured by the encoder plug-in.
extern const std::vector<std::string> kMediaCompressorSettingOptions;

struct MediaCompressorChoices {
  std::string recordPath;              // --settings-record
  std::vector<uint8_t> record;         // its bytes, checked
  std::string savePath;                // --save-settings-record
  std::optional<bool> chromaFilter;    // --chroma-filter on|off
  std::optional<uint8_t> gammaCode;    // --gamma correct (1) | keep (2)
  std::optional<int32_t> sourceGamma;  // --source-gamma, 16.16
  struct Color {
    uint16_t primaries, transferFunction, matrix;
  };
  std::optional<Color> color;  // --color P,T,M
  struct Aspect {
    int32_t horizontal, vertical;
  };
  std::optional<Aspect> aspect;  // --pixel-aspect H:V
  std::optional<bool> alpha;     // --alpha on|off

  // The first setting option given (in the order above), empty when none was.
  std::string firstGiven;
};

// The setting options of `o` for codec type `codecType` (its text for
// messages), read and checked; fails with a usage error (status 2) naming
// the option for a bad value, an option the codec type does not take or a
// settings record that cannot be one. The record file is read here.
MediaCompressorChoices MediaReadCompressorChoices(const MediaOptions& o, uint32_t codecType,
                                                  const std::string& codecText);

// Why `record` cannot be a settings record of the compressor (empty when it
// can): a 30-byte 'cort' or a 28-byte older 'cors' record, big-endian or with
// every field in little-endian order (the tag's bytes reversed), its colour
// tag 'nclc', codes that fit the frame header's bytes, field count 1 or 2 and
// detail 0, 9 or 14, flags of 0 or 1, positive spacings when the pixel aspect
// is set, and (in a 'cort' record) alpha state 0, 1 or 255 and gamma code 1
// or 2.
std::string MediaSettingsRecordProblem(const std::vector<uint8_t>& record);
