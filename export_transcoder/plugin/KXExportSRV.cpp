// The principal object: construction, settings, the adaptation of the
// settings to the job's source, split points, pixel type, status texts, the
// motion-graphics video-only check and the diagnostic log file.
#include "export_transcoder/plugin/KXExportSRV.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "export_transcoder/merge/KXExportMakeMXF.h"
#include "export_transcoder/settings/KXAutoSettings.h"
#include "export_transcoder/settings/KXSettingsString.h"
#include "export_transcoder/sheet/KXExportCtrl.h"
#include "platform/PlatformGuard.h"
#include "platform/groundel/GDText.h"
#include "platform/groundel/GDXML.h"

namespace {

int64_t PackedRate(int64_t numerator, int64_t denominator) { return numerator * 65536 + denominator; }

std::string PercentText(double percent, const char* what) {
  char buffer[96];
  std::snprintf(buffer, sizeof buffer, "%0.0f%% Done, %s", percent, what);
  return buffer;
}

}  // namespace

KXExportSRV::KXExportSRV(std::string bundlePath)
    : bundlePath_(std::move(bundlePath)),
      fileTypeDict_(&KXFileTypeTable::builtIn()),
      mxfSettings_(std::make_shared<KJSettings>()) {
  // A missing mapping or a missing "NVCodecs" entry leaves the codec list
  // empty; exportSettings then always answers the stored settings.
  codecList_ = KXMappingCodecs(bundlePath_);
}

void KXExportSRV::setSettings(kentrelPluginSettings& other) { setSettingsString(other.settingsString()); }

std::string KXExportSRV::settingsString() {
  return KXSettingsStringWrite(allowAutoSettings(), *mxfSettings());
}

void KXExportSRV::setSettingsString(const std::string& settings) {
  KXSettingsStringValues values = KXSettingsStringRead(settings);
  // Settings that no export takes (a frame rate or an aperture with a zero
  // part, whose output rate or pixel aspect would be infinite or not a
  // number; a negative channel count, or a sample size of no whole bytes,
  // which would come back as the output's sound layout): the string is
  // refused, and the defaults stand as they do for text that is no settings
  // string.
  const std::string problem =
      KXSettingsProblem(values.settings, fileTypeDict().find(values.settings.videoFileType));
  if (!problem.empty()) values = KXSettingsStringValues{};
  {
    std::lock_guard<std::mutex> guard(propertyGuard_);
    allowAutoSettings_ = values.allowAutoSettings;
    mxfSettings_ = std::make_shared<KJSettings>(std::move(values.settings));
  }
  if (!problem.empty()) reportError(problem);
}

GDDictionary KXExportSRV::settingsAttributes() {
  return KXSettingsAttributes(*exportSettings(), allowAutoSettings(), fileTypeDict());
}

std::string KXExportSRV::encoderName() { return GDBundleLocalizedString(bundlePath_, "MXF"); }

void KXExportSRV::editSettingsInWindow(FWWindow* window) {
  // The controller keeps itself alive while its sheet shows; this returns at once.
  std::make_shared<KXExportCtrl>(bundlePath())->entryEditIn_withObject(window, this);
}

std::shared_ptr<KJSettings> KXExportSRV::exportSettings() {
  const std::shared_ptr<KJSettings> stored = mxfSettings();
  const std::optional<GDDictionary> source = sourceAttributes();
  if (!source) return stored;
  // The copy is adapted; the stored settings are never changed here.
  std::optional<KJSettings> adapted = KXAdaptSettings(*stored, codecList(), *source);
  return adapted ? std::make_shared<KJSettings>(std::move(*adapted)) : stored;
}

std::optional<std::vector<uint32_t>> KXExportSRV::splitPointsForFrameStart_duration_serviceCount(
    uint32_t start, int32_t duration, int32_t serviceCount) {
  if (duration < 2 || serviceCount < 2) {
    std::lock_guard<std::mutex> guard(propertyGuard_);
    splitPointArray_.reset();
    return std::nullopt;
  }
  const KXFileTypeRow* row = fileTypeDict().find(mxfSettings()->videoFileType);
  const int64_t m = row ? row->minSegmentation : 0;
  const int64_t n = duration;
  if (m <= 0 || m > n) return std::nullopt;
  // The segment length: the even share rounded up to a multiple of the
  // shortest segment, and never shorter than one shortest segment (a share of
  // 0 frames, more services than frames, would never advance).
  const int64_t share = n / serviceCount;
  const int64_t length = std::max(m, (share + m - 1) / m * m);
  std::vector<uint32_t> points;
  for (int64_t k = 1; k * length < n; ++k) {
    if (n - k * length <= m) break;  // the tail would be too short; later points would be too
    points.push_back(uint32_t(start + uint64_t(k * length)));
  }
  std::lock_guard<std::mutex> guard(propertyGuard_);
  splitPointArray_ = points;
  return points;
}

bool KXExportSRV::supportsPixelType(uint32_t pixelFormat) {
  const KXFileTypeRow* row = fileTypeDict().find(exportSettings()->videoFileType);
  return row && row->sourceCodec == pixelFormat;
}

void KXExportSRV::runVideoTranscodeFor_start_duration_toFile(kentrelJob& job, int32_t start, int32_t duration,
                                                             const std::string& path) {
  const std::shared_ptr<KJSettings> settings = exportSettings();
  storeJobState(job, start);
  _runVideoTranscodeFor_settings_start_duration_toFile(job, *settings, start, duration < 0 ? 1 : duration,
                                                       path);
}

std::string KXExportSRV::statusMessage() {
  const double p = percentDone();
  constexpr const char* kVideo = "encoding Video Frames";
  constexpr const char* kAudio = "encoding Audio Samples";
  if (p >= 100.0) return "Encoding done";
  if (videoOnly) return PercentText(p, kVideo);
  if (audioOnly) return PercentText(p, kAudio);
  const double v = videoCodecPercent();
  if (p >= 0.0 && p < v) return PercentText(p, kVideo);
  if (p < v + (100.0 - v) * 0.5) return PercentText(p, kAudio);
  return PercentText(p, "wrapping MXF");
}

std::string KXExportSRV::settingsDescription() {
  const std::shared_ptr<KJSettings> s = mxfSettings();
  const KXFileTypeRow* row = fileTypeDict().find(s->videoFileType);
  const std::string typeText = row ? row->description : s->videoFileType;
  std::string text = allowAutoSettings() ? "Auto settings with " + typeText + "\n" : typeText + "\n";
  struct RateLine {
    int64_t packed;
    const char* line;
  };
  const RateLine rates[] = {
      {PackedRate(24, 1), "\tFrame Rate: 24 fps\n"},
      {PackedRate(25, 1), "\tFrame Rate: 25 fps\n"},
      {PackedRate(30, 1), "\tFrame Rate: 30 fps\n"},
      {PackedRate(50, 1), "\tFrame Rate: 50 fps\n"},
      {PackedRate(60, 1), "\tFrame Rate: 60 fps\n"},
      {PackedRate(24000, 1001), "\tFrame Rate: 23.98 fps\n"},
      {PackedRate(30000, 1001), "\tFrame Rate: 29.97 fps\n"},
      {PackedRate(60000, 1001), "\tFrame Rate: 59.94 fps\n"},
  };
  for (const RateLine& r : rates)
    if (s->videoFrameRate == r.packed) text += r.line;
  if (s->videoAperture != 0) {
    const uint32_t aperture = uint32_t(s->videoAperture);
    text +=
        "\tAperture: " + std::to_string(aperture >> 16) + " : " + std::to_string(aperture & 0xFFFF) + "\n";
  }
  text += "\tAudio: " + std::to_string(s->audioChannels) + " Channels, " +
          std::to_string(s->audioResolution) + " Bit, " +
          (s->audioPackedBool() ? "multi track\n" : "mono tracks\n");
  text += "\tStart Timecode: " + s->timecodeStart + ", ";
  text += s->timecodeDropFrame < 0    ? "Auto Drop Frame\n"
          : s->timecodeDropFrame == 0 ? "Non Drop Frame\n"
                                      : "Drop Frame\n";
  return text;
}

bool KXExportSRV::checkVideoOnlyIfCallByQuessel(kentrelJob& job) {
  GDDictionary attributes = job.decodingAttributes();
  const std::string url = GDValue(attributes)["sourceFileURL"].string();
  {
    std::lock_guard<std::mutex> guard(propertyGuard_);
    decodingAttributes_ = std::move(attributes);
  }
  if (url.find(".qsel") == std::string::npos) return false;
  const std::optional<std::string> path = GDFileURLPath(url);
  if (path && path->empty()) return true;
  std::vector<uint8_t> bytes;
  if (!path || !PlatformReadRegularFile(*path, &bytes)) {
    GDLog("<Keldane> checkVideoOnlyIfCallByQuessel(xmlContent): cannot read " + url);
    return false;
  }
  std::string error;
  const std::optional<GDXMLDocument> document = GDXMLDocument::parse(
      std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), &error);
  if (!document) {
    GDLog("<Keldane> checkVideoOnlyIfCallByQuessel(xmlDOM): " + error);
    return false;
  }
  const std::optional<std::vector<std::string>> tracks =
      document->nodesForXPath("//scene/audioTracks", &error);
  if (!tracks) {
    GDLog("<Keldane> checkVideoOnlyIfCallByQuessel(itemNodes): " + error);
    return false;
  }
  return (tracks->empty() ? std::string("0") : tracks->back()) == "0";
}

void KXExportSRV::writeLogfile_fileName(const std::string& message, const std::string& fileName) {
  if (message.empty()) return;
  const std::string line = GDLocalDateText(std::time(nullptr), "dd MM yyyy HH:mm:ss") + "\t" + message + "\n";
  const std::string path = GDHomeDirectory() + "/Documents/" + fileName;
  // Append mode creates the file when it is missing and writes at its end.
  if (std::FILE* file = std::fopen(path.c_str(), "ab")) {
    std::fwrite(line.data(), 1, line.size(), file);
    std::fclose(file);
  }
}
