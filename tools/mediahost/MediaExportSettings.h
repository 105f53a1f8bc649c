// What mediahost export knows of the transcoder plug-in's file types: the
// frame rate a file-type name stands for, the source a row takes, the job's
// source attributes and the settings string made from command-line options.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "export_transcoder/settings/KJSettings.h"
#include "export_transcoder/settings/KXFileTypeTable.h"
#include "platform/groundel/GDValue.h"

// The frame rate (packed edit rate) of a file type, from the rate its name
// ends in: "_2997p" is 30000/1001 frames a second, "_5994i" and "_50i" are
// field rates (30000/1001 and 25 frames), "_25i" and "_2997i" frame rates.
// None for a name without one.
std::optional<uint32_t> MediaExportRowRate(const KXFileTypeRow& row);

// The row's video format text: "SD", "720p", "1080i" or "1080p".
std::string MediaExportRowFormat(const KXFileTypeRow& row);

// "progressive", "tff" (upper field first) or "bff", as --field names them.
std::string MediaExportRowField(const KXFileTypeRow& row);

// The pixel formats a row takes from the job: what the plug-in's own encoder
// converts for AVC-Intra rows, the row's source format for the others.
std::vector<uint32_t> MediaExportRowPixelFormats(const KXFileTypeRow& row);

// The codec as text: a four-character code in quotes, else its number.
std::string MediaExportCodecText(uint32_t codec);

// The display aperture (packed like a rate) a row is made with: 16:9 for HD,
// 4:3 for SD.
uint32_t MediaExportRowAperture(const KXFileTypeRow& row);

// The settings for a file type: its rate, format and aperture, the sound's
// channels and sample size (packed in one track), and the start: "Auto", or
// HH:MM:SS:FF (':' throughout) with dropFrame 1 or 0 saying how it counts.
KJSettings MediaExportSettingsFor(const KXFileTypeRow& row, uint32_t rate, uint32_t channels, uint32_t bits,
                                  const std::string& timecodeStart, int32_t dropFrame);

// The job's source attributes the plug-in adapts its settings to.
GDDictionary MediaExportSourceAttributes(uint32_t rate, int32_t width, int32_t height,
                                         const std::string& field, uint32_t aperture);
