// The automatic settings: the settings adapted to a job's source through the
// codec entries of the bundle's mapping. The plug-in adapts its settings with
// it, and a host that cannot ask the plug-in for the adapted file type's name
// learns it the same way.
#pragma once

#include <optional>
#include <string>

#include "export_transcoder/settings/KJSettings.h"
#include "platform/groundel/GDValue.h"

// The codec entries ("NVCodecs") of the mapping in the bundle's resources;
// none when the file or the entry is missing.
GDArray KXMappingCodecs(const std::string& bundlePath);

// The settings adapted to the source attributes ("frame-rate", "height",
// "field-order", "pixel-aspect"): the file type of the same compression and
// bit rate for the source's rate and format, with the source's rate and, for
// SD, its aperture. None when the source fits no codec entry; the stored
// settings then stand.
std::optional<KJSettings> KXAdaptSettings(const KJSettings& stored, const GDArray& codecs,
                                          const GDDictionary& source);
