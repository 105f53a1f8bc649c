// Writing and reading the settings string, and the output attributes.
#include "export_transcoder/settings/KXSettingsString.h"

#include <optional>

#include "platform/groundel/GDText.h"
#include "platform/groundel/GDXML.h"

// Turns the settings record into a one-element XML string and back, and derives the output
// attributes from the record. Writing and reading share attribute names, so a renamed attribute
// must change in both or its value falls back to the default on reading. Reading starts from a
// default record and overwrites the fields whose attributes it meets. The output attributes are
// worked out from the record together with the file-type table, which supplies the picture size
// that the record itself does not hold.
std::string KXSettingsStringWrite(bool allowAutoSettings, const KJSettings& s) {
  auto attribute = [](const char* name, const std::string& value) {
    return std::string(" ") + name + "=\"" + GDXMLEscape(value) + "\"";
  };
  return "<KxExportSetting" + attribute("allowAutoSettings", allowAutoSettings ? "1" : "0") +
         attribute("videoFrameRate", std::to_string(s.videoFrameRate)) +
         attribute("videoFileType", s.videoFileType) + attribute("videoFormat", s.videoFormat) +
         attribute("videoAperture", std::to_string(s.videoAperture)) +
         attribute("audioChannels", std::to_string(s.audioChannels)) +
         attribute("audioResolution", std::to_string(s.audioResolution)) +
         attribute("audioPacked", s.audioPackedText()) + attribute("timecodeStart", s.timecodeStart) +
         attribute("timecodeDropFrame", std::to_string(s.timecodeDropFrame)) + "></KxExportSetting>";
}

namespace {

// The element of a settings string, as it is or after one pass of unescaping.
std::optional<GDXMLElement> SettingsElement(std::string_view text) {
  std::optional<GDXMLElement> element = GDXMLElementParse(text);
  // The plain parse comes first because a valid string may hold escapes in its values; unescaping
  // &quot; there would end the attribute early.
  if (!element && text.find('&') != std::string_view::npos) element = GDXMLElementParse(GDXMLUnescape(text));
  return element;
}

}  // namespace

bool KXSettingsStringIsElement(std::string_view text) { return SettingsElement(text).has_value(); }

KXSettingsStringValues KXSettingsStringRead(std::string_view text) {
  KXSettingsStringValues values;
  const std::optional<GDXMLElement> element = SettingsElement(text);
  if (!element) return values;
  KJSettings& s = values.settings;
  // Unknown attributes are passed over, and a missing one leaves the default in place.
  for (const auto& [name, value] : element->attributes) {
    if (name == "allowAutoSettings") {
      values.allowAutoSettings = GDScanInteger64(value) != 0;
    } else if (name == "videoFrameRate") {
      // Read as 64 bits, since 60000/1001 packs to 3932161001.
      s.videoFrameRate = GDScanInteger64(value);
    } else if (name == "videoFileType") {
      s.videoFileType = value;
    } else if (name == "videoFormat") {
      s.videoFormat = value;
    } else if (name == "timecodeStart") {
      s.timecodeStart = value;
    } else if (name == "videoAperture") {
      s.videoAperture = GDScanInteger32(value);
    } else if (name == "audioChannels") {
      s.audioChannels = GDScanInteger32(value);
    } else if (name == "audioResolution") {
      s.audioResolution = GDScanInteger32(value);
    } else if (name == "timecodeDropFrame") {
      s.timecodeDropFrame = GDScanInteger32(value);
    } else if (name == "audioPacked") {
      // Kept as text, so the record compares unequal to one that holds the number 1, though both
      // read as 1.
      s.audioPacked = value;
    }
  }
  return values;
}

GDDictionary KXSettingsAttributes(const KJSettings& s, bool allowAutoSettings, const KXFileTypeTable& table) {
  // Works in double so that 30000 / 1001 keeps its fraction; 1638401 splits into 25 and 1.
  auto upper = [](int64_t packed) { return double((uint64_t(packed) >> 16) & 0xFFFF); };
  auto lower = [](int64_t packed) { return double(uint64_t(packed) & 0xFFFF); };
  GDDictionary a;
  a["file-extension"] = "mxf";
  a["allowsSegmentation"] = false;
  a["video-enabled"] = true;
  a["frame-rate"] = upper(s.videoFrameRate) / lower(s.videoFrameRate);
  if (const KXFileTypeRow* row = table.find(s.videoFileType)) {
    a["width"] = row->width;
    a["height"] = row->hight;
    // Coded width over the width that square pixels would need: with the defaults, 720 / (4 * 576
    // / 3) = 0.9375.
    a["pixel-aspect"] =
        double(row->width) / (upper(s.videoAperture) * double(row->hight) / lower(s.videoAperture));
    a["field-order"] = row->fieldOrder;
    a["color-space"] = row->color;
  }
  a["audio-enabled"] = true;
  a["audio-sample-rate"] = 48000.0;
  // The constant's low 16 bits are zero and take the channel count: 8 channels give 9633800.
  a["audio-channel-layout"] = int32_t(uint32_t(s.audioChannels) | 9633792u);
  a["audio-sample-size"] = s.audioResolution;
  a["audio-sample-float"] = false;
  a["auto-width"] = int32_t(allowAutoSettings ? -100 : 0);
  a["auto-height"] = int32_t(allowAutoSettings ? -100 : 0);
  // A double, like "frame-rate", while the width and height markers are 32-bit integers.
  a["auto-rate"] = allowAutoSettings ? -100.0 : 0.0;
  return a;
}
