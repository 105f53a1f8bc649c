// The settings string: the settings record and the automatic-settings flag as
// one XML element, KxExportSetting, with one attribute per setting; and the
// output attributes the application asks for.
#pragma once

#include <string>
#include <string_view>

#include "export_transcoder/settings/KJSettings.h"
#include "export_transcoder/settings/KXFileTypeTable.h"
#include "platform/groundel/GDValue.h"

// "<KxExportSetting allowAutoSettings=".." videoFrameRate=".." ...></KxExportSetting>"
// with the ten values in that order: numbers in decimal, the flag as 1 or 0,
// texts as they are with &, <, >, " and ' escaped.
std::string KXSettingsStringWrite(bool allowAutoSettings, const KJSettings& settings);

struct KXSettingsStringValues {
  bool allowAutoSettings = false;
  KJSettings settings;
};

// Reads a settings string: the defaults with automatic settings off, then
// each known attribute of the element (whatever its name) replaces its
// field. Text that is no XML gives the defaults. A settings string that
// arrives escaped as a whole (&lt;KxExportSetting ... &quot;1&quot;&gt;) is
// detected by failing to parse and read after one pass of unescaping.
KXSettingsStringValues KXSettingsStringRead(std::string_view text);

// Whether the text is a settings string at all: an XML element, as it is or
// escaped as a whole. Other text reads as the defaults.
bool KXSettingsStringIsElement(std::string_view text);

// The output attributes of settings s: file extension, segmentation, picture
// (width, height, pixel aspect, field order and colour only when the table
// has s's file type), sound and the automatic-settings markers.
GDDictionary KXSettingsAttributes(const KJSettings& s, bool allowAutoSettings, const KXFileTypeTable& table);
