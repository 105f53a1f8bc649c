// mediahost export: raw frames and WAV sound exported to an MXF file through a
// transcoder plug-in (Keldane), driven as the transcoding application drives
// it: settings, the job's source attributes, split points, one video
// transcode per segment into a segment file, the sound into an audio buffer
// file, then the merge into the output. export --list-types prints the
// plug-in's file types.
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "export_transcoder/settings/KXAutoSettings.h"
#include "export_transcoder/settings/KXFileTypeTable.h"
#include "export_transcoder/settings/KXSettingsString.h"
#include "mxf_writer/MXSoundSamples.h"
#include "platform/groundel/GDText.h"
#include "platform/groundel/GDValue.h"
#include "platform/halvern/HalvernCompressionSession.h"
#include "platform/transcoder_host/Kentrel.h"
#include "tools/mediahost/MediaCommands.h"
#include "tools/mediahost/MediaExportJob.h"
#include "tools/mediahost/MediaExportSettings.h"
#include "tools/mediahost/MediaFailure.h"
#include "tools/mediahost/MediaFiles.h"
#include "tools/mediahost/MediaOutput.h"
#include "tools/mediahost/MediaPixels.h"
#include "tools/mediahost/MediaPlugins.h"

const char* const kMediaExportUsage =
    "usage: mediahost export --plugin Keldane (--settings STRING | --file-type NAME) -i RAW --pixfmt FMT\n"
    "                        --size WxH --rate N/D [--field progressive|tff|bff] [--audio WAV]\n"
    "                        [--segments K] [--start HH:MM:SS:FF|Auto] [--compressor copy|checksum] -o "
    "OUT.mxf "
    "[--json]\n"
    "       mediahost export --plugin Keldane --list-types [--file-type NAME] [--json]\n"
    "Exports the raw frames of RAW (pixel format FMT, WxH, frame rate N/D) with the 48 kHz sound of WAV\n"
    "(16 or 24 bits) into one MXF file through the transcoder plug-in, as the transcoding application\n"
    "does: it gives the plug-in its settings (a settings string, or one made for file type NAME with the\n"
    "rate, the WAV's channels and sample size and --start), the source's attributes, asks for the split\n"
    "points of K services, transcodes each segment's video into a segment file and the sound into an audio\n"
    "buffer file beside OUT, and has the plug-in merge them into OUT (which replaces OUT only when whole;\n"
    "the temporary files are removed however the command ends). The sound is as long as the picture: sound\n"
    "beyond it is left out, sound short of it is padded with silence, and a note on standard error says\n"
    "so (in --json also \"sound_length\", in sample frames). A note also names the WAV's channels that\n"
    "settings of fewer channels leave out (in --json \"sound_channels\"). The size, field order and rate\n"
    "must be the file type's, the pixel format one it takes ('r4fl', '2vuy', 'r408' or 32 for AVC-Intra,\n"
    "'2vuy' for the others). When the plug-in offers no split points (a clip shorter than its shortest\n"
    "segment), the clip is cut into K equal parts.\n"
    "A settings string with allowAutoSettings=\"1\" has the plug-in adapt its file type to the source\n"
    "first (the source's rate and format in the settings' compression and bit rate, where its mapping\n"
    "offers one); the source is then checked against the file type written, which the summary names\n"
    "with the settings' own (in --json \"file_type\" and \"settings_file_type\"). Without --field the\n"
    "frames are taken in the settings' file type's field order: give --field tff for an interlaced 1080\n"
    "source under progressive settings, --field progressive for a progressive one under interlaced.\n"
    "--start sets the start time code (';' before the\n"
    "frames for drop frame at 29.97 and 59.94); Auto (the default) takes the source's, 00:00:00:00.\n"
    "A settings string whose timecodeStart is not Auto sets the start itself; a --start naming\n"
    "another label is refused, as is one of the other drop-frame mode than the settings'\n"
    "timecodeDropFrame of 0 or 1, which sets the mode at 29.97 and 59.94.\n"
    "--compressor registers one of the platform's test compressors for the file type's codec, so a\n"
    "file type coded through a compression session runs without a real compressor: copy (the picture's\n"
    "rows, an uncompressed '2vuy' frame) or checksum (12 bytes: the frame's time stamp and a checksum of\n"
    "the picture, padded by the MXF writer to a D-10 or DV frame).\n"
    "--list-types prints the plug-in's file types, or the one --file-type names: name, description, MXF\n"
    "file type, raster, field order and codec.\n";

namespace {

const char* const kPluginName = "Keldane";

void RequireKeldane(const MediaOptions& o) {
  const std::string name = o.require("--plugin");
  if (name != kPluginName)
    MediaFail("unknown transcoder plug-in '" + name + "' (mediahost knows Keldane)", kMediaExitUsage);
}

const KXFileTypeRow& FindRow(const std::string& name) {
  const KXFileTypeRow* row = KXFileTypeTable::builtIn().find(name);
  if (!row) MediaFail("unknown file type '" + name + "' (see export --list-types)", kMediaExitUsage);
  return *row;
}

// Every file type of the plug-in, or the one --file-type names.
int ListTypes(const MediaOptions& o) {
  MediaRefuseOptionsBesides(o, "--list-types", {"--plugin", "--file-type"});
  std::vector<KXFileTypeRow> rows = KXFileTypeTable::builtIn().rows();
  if (o.values.count("--file-type")) {
    rows = {FindRow(o.require("--file-type"))};
  }
  if (o.json) {
    std::string out = "{\"command\":\"export\",\"plugin\":\"Keldane\",\"types\":[";
    for (size_t i = 0; i < rows.size(); ++i) {
      const KXFileTypeRow& r = rows[i];
      out += std::string(i ? "," : "") + "{\"name\":" + MediaJsonString(r.name) +
             ",\"description\":" + MediaJsonString(r.description) +
             ",\"file_type\":" + std::to_string(r.fileType) + ",\"width\":" + std::to_string(r.width) +
             ",\"height\":" + std::to_string(r.hight) +
             ",\"field_order\":" + MediaJsonString(MediaExportRowField(r)) +
             ",\"codec\":" + MediaJsonString(MediaExportCodecText(r.codec)) +
             ",\"avc_intra\":" + (KXIsAvcIntra(r) ? "true" : "false") + "}";
    }
    std::printf("%s]}\n", out.c_str());
    return 0;
  }
  for (const KXFileTypeRow& r : rows) {
    std::printf("%-32s %-52s type %2d  %4dx%-4d %-11s %s\n", r.name.c_str(), r.description.c_str(),
                r.fileType, r.width, r.hight, MediaExportRowField(r).c_str(),
                MediaExportCodecText(r.codec).c_str());
  }
  std::printf("%zu file types\n", rows.size());
  return 0;
}

std::string RateText(uint32_t rate) {
  return std::to_string(MXF::editRateNumerator(rate)) + "/" + std::to_string(MXF::editRateDenominator(rate));
}

// The plug-in's principal object, made by the bundle's factory.
struct LoadedPlugin {
  std::string bundlePath;
  std::unique_ptr<kentrelPlugin> object;
};

LoadedPlugin LoadKeldane(const MediaOptions& o) {
  const std::vector<MediaBundle> bundles = MediaFindBundles(MediaPluginPath(o.get("--plugin-path")));
  for (const MediaBundle& b : bundles) {
    const size_t slash = b.path.rfind('/');
    if (b.path.substr(slash == std::string::npos ? 0 : slash + 1) != std::string(kPluginName) + ".bundle")
      continue;
    if (!b.loadError.empty()) MediaFail(b.path + ": not loaded: " + b.loadError);
    if (!b.transcoderFactory)
      MediaFail(b.path + ": the module exports no " +
                (b.principalClass.empty() ? std::string("principal class factory")
                                          : b.principalClass + "_CreateInstance"));
    const auto factory = reinterpret_cast<kentrelPluginFactory>(b.transcoderFactory);
    LoadedPlugin plugin{b.path, nullptr};
    plugin.object.reset(factory(b.path.c_str()));
    if (!plugin.object) MediaFail(b.path + ": the plug-in's factory made no object");
    return plugin;
  }
  MediaFail("no Keldane.bundle on the plug-in path (see --plugin-path)");
}

// Polls the plug-in's progress and status text from a thread of its own while
// the export runs, as the application does (five times a second, and at each
// new step); shows them on a terminal.
class ExportProgress {
 public:
  explicit ExportProgress(kentrelPlugin& plugin)
      : plugin_(plugin), terminal_(isatty(STDERR_FILENO)), start_(std::chrono::steady_clock::now()) {
    thread_ = std::thread([this] { run(); });
  }
  ~ExportProgress() { stop(); }
  ExportProgress(const ExportProgress&) = delete;
  ExportProgress& operator=(const ExportProgress&) = delete;

  // A new step is shown at once.
  void step(const std::string& text) {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      step_ = text;
      changed_ = true;
    }
    wake_.notify_all();
  }
  void stop() {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      if (stopped_) return;
      stopped_ = true;
    }
    wake_.notify_all();
    thread_.join();
    if (shown_) std::fprintf(stderr, "\n");
  }
  double seconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  }

 private:
  void run() {
    std::unique_lock<std::mutex> hold(mutex_);
    while (!stopped_) {
      const std::string step = step_;
      hold.unlock();
      const double percent = plugin_.percentDone();
      const std::string status = plugin_.statusMessage();
      if (terminal_) {
        std::fprintf(stderr, "\rexport: %s: %.0f%% (%s)   ", step.c_str(), percent, status.c_str());
        shown_ = true;
      }
      hold.lock();
      wake_.wait_for(hold, std::chrono::milliseconds(200), [this] { return stopped_ || changed_; });
      changed_ = false;
    }
  }

  kentrelPlugin& plugin_;
  const bool terminal_;
  const std::chrono::steady_clock::time_point start_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::string step_ = "starting";
  bool stopped_ = false;
  bool changed_ = false;  // the step changed since the last poll
  bool shown_ = false;    // written by the thread, read after the join
  std::thread thread_;
};

// The plug-in's log lines, kept for the summary instead of going to standard
// error (where a failure is one line), while the collector lives.
class PluginLog {
 public:
  PluginLog() {
    GDSetLogHandler([this](const std::string& line) {
      std::lock_guard<std::mutex> hold(mutex_);
      lines_.push_back(line);
    });
  }
  ~PluginLog() { GDSetLogHandler({}); }
  PluginLog(const PluginLog&) = delete;
  PluginLog& operator=(const PluginLog&) = delete;
  std::vector<std::string> lines() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return lines_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

// "Auto" in any case: a start taken from the source's time code.
bool IsAuto(const std::string& text) {
  std::string lower = text;
  for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
  return lower == "auto";
}

// Everything the export is given, checked before any file is made.
struct ExportPlan {
  const KXFileTypeRow* row = nullptr;
  std::string settings;
  const MediaPixelFormat* format = nullptr;
  int32_t width = 0, height = 0;
  uint32_t rate = 0;
  std::string field;
  std::string rawPath, wavPath, outPath;
  int32_t segments = 1;
  MediaExportJob::StartTimecode start;
  std::string startGiven;  // --start as given, "Auto" in any case read as "Auto"
  std::string startText;   // HH:MM:SS:FF, ':' throughout
  std::string compressor;  // "", or the platform's test compressor to register
};

// The source against the file type: its raster, field order, rate and pixel
// format. why follows a refusal: how the file type came from the settings.
void CheckAgainstRow(const ExportPlan& p, const std::string& why = "") {
  const KXFileTypeRow& r = *p.row;
  if (p.width != r.width || p.height != r.hight)
    MediaFail(r.name + " takes " + std::to_string(r.width) + "x" + std::to_string(r.hight) + " frames, not " +
                  std::to_string(p.width) + "x" + std::to_string(p.height) + why,
              kMediaExitUsage);
  if (p.field != MediaExportRowField(r))
    MediaFail(r.name + " takes " + MediaExportRowField(r) + " frames, not " + p.field + why, kMediaExitUsage);
  const std::optional<uint32_t> rate = MediaExportRowRate(r);
  if (rate && *rate != p.rate)
    MediaFail(r.name + " runs at " + RateText(*rate) + " frames a second, not " + RateText(p.rate) + why,
              kMediaExitUsage);
  bool taken = false;
  std::string names;
  for (uint32_t code : MediaExportRowPixelFormats(r)) {
    taken = taken || code == p.format->code;
    for (const MediaPixelFormat& f : MediaPixelFormats())
      if (f.code == code) names += (names.empty() ? "" : ", ") + std::string(f.name);
  }
  if (!taken)
    MediaFail(r.name + " takes pixel format " + names + ", not " + p.format->name + why, kMediaExitUsage);
}

// --compressor serves the file types coded through a compression session.
void CheckCompressor(const ExportPlan& p) {
  if (!p.compressor.empty() && KXIsAvcIntra(*p.row))
    MediaFail("--compressor " + p.compressor + ": " + p.row->name +
                  " is coded by the plug-in itself, not by a compressor",
              kMediaExitUsage);
}

ExportPlan ReadPlan(const MediaOptions& o) {
  ExportPlan p;
  const bool bySettings = o.values.count("--settings") != 0, byType = o.values.count("--file-type") != 0;
  if (bySettings == byType) MediaFail("give one of --settings and --file-type (see --help)", kMediaExitUsage);
  p.format = &MediaParsePixelFormat(o.require("--pixfmt"));
  MediaParseSize(o.require("--size"), &p.width, &p.height);
  p.rate = MediaParseRate(o.require("--rate"));
  p.rawPath = o.require("-i");
  p.outPath = o.require("-o");
  p.wavPath = o.get("--audio");
  p.segments = MediaParseCount(o.get("--segments", "1"), "--segments");
  if (p.segments < 1) MediaFail("bad --segments '0' (one or more)", kMediaExitUsage);
  p.compressor = o.choice("--compressor", {"", "copy", "checksum"}, " (copy or checksum)");
  // The plug-in takes "Auto" in any case, as --start does.
  std::string start = o.get("--start", "Auto");
  if (IsAuto(start)) start = "Auto";
  p.startGiven = start;
  p.start.rate = double(MXF::editRateNumerator(p.rate)) / MXF::editRateDenominator(p.rate);
  if (start != "Auto") {
    p.start.frameNumber = MediaParseTimecode(start, p.rate, &p.start.dropFrame);
    p.startText = start;
    for (char& c : p.startText)
      if (c == ';' || c == '.') c = ':';
  }
  if (bySettings) {
    p.settings = o.require("--settings");
    // The plug-in reads any other text as its defaults (a D-10 625 file).
    if (!KXSettingsStringIsElement(p.settings))
      MediaFail(
          "--settings '" + p.settings + "' is no settings string (an XML element: <KxExportSetting ... />)",
          kMediaExitUsage);
  } else {
    p.row = &FindRow(o.require("--file-type"));
  }
  p.field = o.choice("--field", {p.row ? MediaExportRowField(*p.row) : "", "progressive", "tff", "bff"},
                     " (progressive, tff or bff)");
  return p;
}

// The export's settings may carry fewer sound channels than the WAV has (a
// settings string of its own), or none: the channels past them are left out
// of the file, which the user is told in one note on standard error.
void NoteChannelsLeftOut(uint32_t wavChannels, uint32_t fileChannels, const std::string& output) {
  if (fileChannels >= wavChannels) return;
  std::string text = "the export's settings carry no sound; the WAV's sound is left out of " + output;
  if (fileChannels > 0) {
    const uint32_t first = fileChannels + 1;
    text = "the export's settings carry " + std::to_string(fileChannels) + " sound channel" +
           (fileChannels == 1 ? "" : "s") + "; the WAV's " +
           (first == wavChannels
                ? "channel " + std::to_string(first) + " is"
                : "channels " + std::to_string(first) + " to " + std::to_string(wavChannels) + " are") +
           " left out of " + output;
  }
  MediaNote(text);
}

// The numbers of a time code label, whatever separates them.
std::vector<unsigned long> LabelFields(const std::string& text) {
  std::vector<unsigned long> fields;
  std::string digits;
  for (char c : text + ":") {
    if (c >= '0' && c <= '9') {
      digits += c;
    } else {
      fields.push_back(digits.empty() || digits.size() > 9 ? ~0ul : std::stoul(digits));
      digits.clear();
    }
  }
  return fields;
}

// A settings string's own timecodeStart is the file's start whatever the
// source's time code says, so a --start naming another label would go
// unused: the contradiction is refused rather than settled behind the user.
void CheckStartAgainstSettings(const std::string& given, const std::string& fromSettings) {
  if (IsAuto(given) || IsAuto(fromSettings) || LabelFields(given) == LabelFields(fromSettings)) return;
  MediaFail(
      "--start " + given + " contradicts the settings' timecodeStart \"" + fromSettings +
          "\", which the plug-in takes as the start: give one of them (timecodeStart=\"Auto\" takes --start)",
      kMediaExitUsage);
}

// A settings string's timecodeDropFrame of 0 or 1 sets the file's drop-frame
// mode at 29.97 and 59.94 whatever the source's time code says, so a --start
// of the other mode would come out under its label in the settings' mode.
void CheckDropFrameAgainstSettings(const std::string& given, const ExportPlan& p, int32_t fromSettings) {
  if (!p.start.frameNumber || fromSettings < 0 || (p.rate != MXF::kRate29_97 && p.rate != MXF::kRate59_94))
    return;
  const bool drop = fromSettings > 0;
  if (drop == p.start.dropFrame) return;
  MediaFail("--start " + given + " is " + (p.start.dropFrame ? "drop" : "non-drop") +
                " frame, and the settings' timecodeDropFrame " + std::to_string(fromSettings) +
                " makes the file's time code " + (drop ? "drop" : "non-drop") +
                " frame: give one of them (timecodeDropFrame=\"-1\" takes --start's)",
            kMediaExitUsage);
}

// The settings string for --file-type: the row, the rate, the WAV's layout and the start.
std::string SettingsFor(const ExportPlan& p, const MediaExportSource& source) {
  uint32_t channels = 8, bits = 16;  // without a WAV: silence in the plug-in's default layout
  if (source.sound()) {
    channels = source.sound()->channels;
    bits = source.sound()->bits;
  }
  const bool timed = p.start.frameNumber.has_value();
  return KXSettingsStringWrite(
      false, MediaExportSettingsFor(*p.row, p.rate, channels, bits, timed ? p.startText : "Auto",
                                    timed ? (p.start.dropFrame ? 1 : 0) : -1));
}

// The first frames of the segments.
std::vector<int64_t> SegmentStarts(kentrelPlugin& plugin, int64_t frames, int32_t services,
                                   std::vector<uint32_t>* splitPoints) {
  std::vector<int64_t> starts = {0};
  if (services < 2) return starts;
  const std::optional<std::vector<uint32_t>> points =
      plugin.splitPointsForFrameStart_duration_serviceCount(0, int32_t(frames), services);
  if (points && !points->empty()) {
    for (uint32_t point : *points) {
      if (int64_t(point) > starts.back() && int64_t(point) < frames) starts.push_back(point);
    }
    *splitPoints = *points;
    return starts;
  }
  // No split points from the plug-in: K equal parts (fewer for a shorter clip).
  const int64_t parts = std::min<int64_t>(services, frames);
  for (int64_t k = 1; k < parts; ++k) starts.push_back(frames * k / parts);
  return starts;
}

// Runs a call of the plug-in; its exception becomes the command's one-line failure.
template <typename Call>
void PluginCall(kentrelPlugin& plugin, Call call) {
  try {
    call();
  } catch (const GDException& e) {
    const std::string reason = e.reason().empty() ? plugin.errorMessage() : e.reason();
    MediaFail(std::string(kPluginName) + ": " + MediaOneLine(reason));
  } catch (const MediaFailure&) {
    throw;  // the job's own failure (a file that cannot be read)
  } catch (const std::exception& e) {
    MediaFail(std::string(kPluginName) + ": " + MediaOneLine(e.what()));
  }
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

int MediaExportCommand(const MediaOptions& o) {
  RequireKeldane(o);
  if (o.has("--list-types")) return ListTypes(o);
  ExportPlan plan = ReadPlan(o);
  if (plan.row) {
    CheckAgainstRow(plan);
    CheckCompressor(plan);
  }
  const MediaPixelFormat& format = *plan.format;
  MediaExportSource source(plan.rawPath, format.code, plan.width, plan.height,
                           MediaRowBytes(format.code, plan.width));
  if (!plan.wavPath.empty()) source.openSound(plan.wavPath);
  // The output is checked before the plug-in is loaded: it must be no input
  // and no directory.
  const std::vector<std::string> inputs = {plan.rawPath, plan.wavPath};
  MediaRefuseOutputIsInput(plan.outPath, inputs);
  std::error_code kindError;
  const std::filesystem::file_status kind = std::filesystem::status(plan.outPath, kindError);
  if (std::filesystem::is_directory(kind)) MediaFail(plan.outPath + ": cannot write a file over a directory");
  // The MXF writer goes back to finish what it wrote, and the segment files
  // are made beside the output: a device or a pipe cannot be the output.
  if (std::filesystem::exists(kind) && !std::filesystem::is_regular_file(kind))
    MediaFail(plan.outPath + ": an export is written to a regular file", kMediaExitUsage);
  if (source.frameCount() > std::numeric_limits<int32_t>::max())
    MediaFail(plan.rawPath + ": more frames than a transcode call takes", kMediaExitUsage);

  PluginLog log;
  LoadedPlugin loaded = LoadKeldane(o);
  kentrelPlugin& plugin = *loaded.object;
  uint32_t aperture = 0;
  bool autoSettings = false;
  std::optional<GDDictionary> described;  // the source as the adaptation was told of it
  std::string settingsType;               // the settings' own file type, before any adaptation
  if (plan.row) {
    PluginCall(plugin, [&] { plugin.setSettingsString(SettingsFor(plan, source)); });
    aperture = MediaExportRowAperture(*plan.row);
    settingsType = plan.row->name;
  } else {
    // The settings as the plug-in took them, read back from its own settings string.
    KXSettingsStringValues stored;
    PluginCall(plugin, [&] {
      plugin.setSettingsString(plan.settings);
      stored = KXSettingsStringRead(plugin.settingsString());
    });
    autoSettings = stored.allowAutoSettings;
    KJSettings settings = stored.settings;
    const KXFileTypeRow& storedRow = FindRow(settings.videoFileType);
    settingsType = storedRow.name;
    plan.row = &storedRow;
    CheckStartAgainstSettings(plan.startGiven, settings.timecodeStart);
    // Without --field the frames are taken as in the file type's field order.
    const bool fieldGiven = o.values.count("--field") != 0;
    if (!fieldGiven) plan.field = MediaExportRowField(storedRow);
    // The source is described with the settings' aperture.
    aperture = uint32_t(settings.videoAperture);
    std::string why;
    if (autoSettings) {
      // The plug-in adapts the settings to the source it is told of; the
      // source is checked against what it will write. The interface answers
      // the adapted settings' attributes but not their file type, which the
      // plug-in's own adaptation over its bundle's mapping gives (checked
      // against those attributes below).
      described = MediaExportSourceAttributes(plan.rate, plan.width, plan.height, plan.field, aperture);
      const std::optional<KJSettings> adapted =
          KXAdaptSettings(settings, KXMappingCodecs(loaded.bundlePath), *described);
      if (adapted) {
        settings = *adapted;
        plan.row = &FindRow(settings.videoFileType);
        if (!fieldGiven) plan.field = MediaExportRowField(*plan.row);
        if (plan.row != &storedRow)
          why = " (auto settings chose it for the source over " + storedRow.name + ")";
      } else {
        why = " (auto settings found no file type of the settings' compression and bit rate for a " +
              std::to_string(plan.width) + "x" + std::to_string(plan.height) +
              (fieldGiven ? " " + plan.field : "") + " source at " + RateText(plan.rate) + ")";
      }
    }
    CheckAgainstRow(plan, why);
    const int64_t given =
        int64_t(MXF::editRateNumerator(plan.rate)) * 65536 + MXF::editRateDenominator(plan.rate);
    if (settings.videoFrameRate != given) {
      // The settings' packed number, read as a rate where it is one.
      const int64_t v = settings.videoFrameRate;
      const bool packed = v > 0 && v <= int64_t(UINT32_MAX) && (v & 0xFFFF) != 0;
      MediaFail("the settings' frame rate " + (packed ? RateText(uint32_t(v)) + " (" : std::string()) +
                    std::to_string(v) + (packed ? ")" : "") + " is not --rate " + RateText(plan.rate) + " (" +
                    std::to_string(given) + ")" + why,
                kMediaExitUsage);
    }
    CheckDropFrameAgainstSettings(plan.startGiven, plan, settings.timecodeDropFrame);
  }
  const KXFileTypeRow& row = *plan.row;
  if (!plan.compressor.empty()) {
    CheckCompressor(plan);
    TRQFakeCompressor compressor;
    compressor.output = plan.compressor == "copy" ? TRQFakeCompressor::kCopy : TRQFakeCompressor::kChecksum;
    TRQRegisterFakeCompressor(row.codec, compressor);
  }
  PluginCall(plugin, [&] {
    plugin.setJobSourceAttributes(
        described ? *described
                  : MediaExportSourceAttributes(plan.rate, plan.width, plan.height, plan.field, aperture));
  });

  // The sound the jobs deliver: the layout of the plug-in's output attributes.
  GDDictionary attributes;
  PluginCall(plugin, [&] { attributes = plugin.settingsAttributes(); });
  // What the plug-in will write: the raster, field order and rate of the file
  // type the export was checked against.
  const double rate = double(MXF::editRateNumerator(plan.rate)) / MXF::editRateDenominator(plan.rate);
  bool takesSource = false;
  PluginCall(plugin, [&] { takesSource = plugin.supportsPixelType(row.sourceCodec); });
  if (attributes["width"].integerValue(-1) != row.width ||
      attributes["height"].integerValue(-1) != row.hight ||
      attributes["field-order"].integerValue(-1) != row.fieldOrder ||
      attributes["frame-rate"].doubleValue(0.0) != rate || !takesSource)
    MediaFail(std::string(kPluginName) +
              " adapted the settings to another raster, field order, rate or kind than " + row.name + "'s");
  const int64_t frames = source.frameCount();
  MediaExportSoundFormat sound;
  sound.channels = uint32_t(attributes["audio-channel-layout"].integerValue() & 0xFFFF);
  sound.bits = uint32_t(attributes["audio-sample-size"].integerValue());
  sound.clipSamples = int64_t(MXF::soundSamplesToPosition(plan.rate, frames));

  ExportProgress progress(plugin);
  std::vector<uint32_t> splitPoints;
  std::vector<int64_t> starts;
  PluginCall(plugin, [&] { starts = SegmentStarts(plugin, frames, plan.segments, &splitPoints); });

  // The plug-in opens the output, its segment files and its audio buffer
  // file by name.
  constexpr auto kByName = MediaOutputFile::Writer::kOpensByName;
  MediaOutputFile output(plan.outPath, inputs, kByName);
  output.requireSeekable("an MXF file");
  // Segment files and the audio buffer file: temporary files beside the
  // output, removed when the export ends, however it ends.
  std::vector<std::unique_ptr<MediaOutputFile>> temporaries;
  std::vector<std::string> segmentPaths;
  for (size_t k = 0; k < starts.size(); ++k) {
    const int64_t first = starts[k], count = (k + 1 < starts.size() ? starts[k + 1] : frames) - first;
    temporaries.push_back(std::make_unique<MediaOutputFile>(plan.outPath + ".segment" + std::to_string(k + 1),
                                                            std::vector<std::string>{}, kByName));
    segmentPaths.push_back(temporaries.back()->writingPath());
    MediaExportSoundFormat segmentSound = sound;
    segmentSound.firstSample = int64_t(MXF::soundSamplesToPosition(plan.rate, first));
    MediaExportJob job(source, first, count, segmentSound, plan.start);
    progress.step("video of segment " + std::to_string(k + 1) + "/" + std::to_string(starts.size()));
    PluginCall(plugin, [&] {
      plugin.runVideoTranscodeFor_start_duration_toFile(job, int32_t(first), int32_t(count),
                                                        segmentPaths.back());
    });
  }
  std::string audioPath;
  if (sound.channels > 0 && sound.bits > 0) {
    temporaries.push_back(
        std::make_unique<MediaOutputFile>(plan.outPath + ".audio", std::vector<std::string>{}, kByName));
    audioPath = temporaries.back()->writingPath();
    MediaExportJob job(source, 0, frames, sound, plan.start);
    progress.step("sound");
    PluginCall(plugin, [&] {
      plugin.runAudioTranscodeFor_start_duration_toFile(job, 0, int32_t(frames), audioPath);
    });
  }
  progress.step("merge");
  PluginCall(plugin,
             [&] { plugin.mergeSegments_andAudio_toFile(segmentPaths, audioPath, output.writingPath()); });
  std::string error = plugin.errorMessage();
  if (!error.empty()) {
    // The plug-in's message names the files it was given.
    error = output.naming(MediaOneLine(error));
    for (const auto& t : temporaries) error = t->naming(error);
    MediaFail(std::string(kPluginName) + ": " + error);
  }
  std::error_code sizeError;
  const uintmax_t bytes = std::filesystem::file_size(output.writingPath(), sizeError);
  if (sizeError || bytes == 0)
    MediaFail(std::string(kPluginName) + " wrote no MXF file (" + BaseName(plan.outPath) + ")");
  output.commit();
  progress.stop();
  const double seconds = progress.seconds();
  // The WAV's sound against the clip's: the jobs cut it to the clip and pad it
  // with silence up to it.
  const bool wavExported = source.sound() && !audioPath.empty();
  const MediaSoundFit fit{wavExported ? source.sound()->frames : 0, uint64_t(sound.clipSamples)};

  if (o.json) {
    std::string points;
    for (uint32_t p : splitPoints) points += (points.empty() ? "" : ",") + std::to_string(p);
    std::string soundLength = wavExported ? MediaJsonSoundFit(fit) + "," : "";
    if (source.sound())
      soundLength += "\"sound_channels\":{\"wav\":" + std::to_string(source.sound()->channels) +
                     ",\"file\":" + std::to_string(audioPath.empty() ? 0 : sound.channels) + "},";
    std::printf(
        "{\"command\":\"export\",\"plugin\":\"Keldane\",\"file_type\":%s,\"settings_file_type\":%s,"
        "\"auto_settings\":%s,\"rate\":%s,\"frames\":%lld,\"segments\":%zu,"
        "\"split_points\":[%s],\"sound\":%s,%s\"bytes\":%llu,\"seconds\":%s,\"fps\":%s,\"log\":%s}\n",
        MediaJsonString(row.name).c_str(), MediaJsonString(settingsType).c_str(),
        autoSettings ? "true" : "false", MediaJsonString(RateText(plan.rate)).c_str(),
        static_cast<long long>(frames), starts.size(), points.c_str(), audioPath.empty() ? "false" : "true",
        soundLength.c_str(), static_cast<unsigned long long>(bytes), MediaJsonNumber(seconds).c_str(),
        MediaJsonNumber(MediaFramesPerSecond(double(frames), seconds)).c_str(),
        MediaJsonStrings(log.lines()).c_str());
  } else {
    for (const std::string& line : log.lines()) std::printf("plug-in log: %s\n", line.c_str());
    // With auto settings, the file type and rate written and the settings' own.
    const std::string written =
        autoSettings ? row.name + " at " + RateText(plan.rate) + ", auto settings from " + settingsType
                     : row.name;
    std::printf("exported %lld frames in %zu segment%s into %s (%s): %llu bytes in %.3f s\n",
                static_cast<long long>(frames), starts.size(), starts.size() == 1 ? "" : "s",
                plan.outPath.c_str(), written.c_str(), static_cast<unsigned long long>(bytes), seconds);
  }
  if (starts.size() < size_t(plan.segments))
    MediaNote(std::to_string(plan.segments) + " segments asked for, " + std::to_string(starts.size()) +
              " made: " +
              (splitPoints.empty() ? "a clip of " + std::to_string(frames) + " frames makes at most as many"
                                   : "the plug-in's split points give no more"));
  if (wavExported) MediaNoteSoundFit(fit, plan.outPath);
  if (source.sound())
    NoteChannelsLeftOut(source.sound()->channels, audioPath.empty() ? 0 : sound.channels, plan.outPath);
  return 0;
}
