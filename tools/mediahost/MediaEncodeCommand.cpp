// mediahost encode: a raw file of frames compressed through an encoder plug-in
// or a compressor component into a mediahost stream.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "media_stream/MediaStream.h"
#include "mxf_writer/MXSoundSamples.h"
#include "platform/codexa/CodexaHost.h"
#include "platform/servel/Servel.h"
#include "tools/mediahost/MediaCommands.h"
#include "tools/mediahost/MediaComponents.h"
#include "tools/mediahost/MediaCompressorSettings.h"
#include "tools/mediahost/MediaCorlenFrames.h"
#include "tools/mediahost/MediaFailure.h"
#include "tools/mediahost/MediaFiles.h"
#include "tools/mediahost/MediaOutput.h"
#include "tools/mediahost/MediaPixels.h"
#include "tools/mediahost/MediaPlugins.h"

namespace {

// What encode was asked to do.
struct EncodeRequest {
  std::string codecText;
  uint32_t codec = 0;
  std::string input;
  const MediaPixelFormat* format = nullptr;
  int32_t width = 0, height = 0;
  std::string output;
  std::string field;  // progressive, tff or bff
  bool fieldGiven = false;
  bool viaComponent = false;
  bool viaChosen = false;  // --via given: no falling back to the other path
  int32_t fieldMode = 0;   // of the stream header: 0 progressive, 1 top field first, 2 bottom field first
  uint32_t rateNumerator = 25, rateDenominator = 1;  // of the stream header (--rate)
  int64_t frameBytes = 0;
  MediaCompressorChoices settings;  // of the compressor component
};

EncodeRequest ReadRequest(const MediaOptions& o) {
  EncodeRequest r;
  r.codecText = o.require("--codec");
  if (!MediaParseFourCC(r.codecText, &r.codec))
    MediaFail("bad --codec '" + r.codecText + "' (four characters)", kMediaExitUsage);
  r.input = o.require("-i");
  r.format = &MediaParsePixelFormat(o.require("--pixfmt"));
  MediaParseSize(o.require("--size"), &r.width, &r.height);
  r.output = o.require("-o");
  r.field = o.choice("--field", {"progressive", "tff", "bff"});
  r.fieldGiven = o.values.count("--field") != 0;
  r.viaComponent = MediaViaComponent(o);
  r.viaChosen = !o.get("--via").empty();
  r.settings = MediaReadCompressorChoices(o, r.codec, r.codecText);
  // The compressor's settings are the component's own: they choose the
  // component path, and the plug-in path cannot take them.
  if (!r.settings.firstGiven.empty()) {
    if (r.viaChosen && !r.viaComponent)
      MediaFail(r.settings.firstGiven + " is a setting of the compressor component: give --via component (" +
                    "or no --via); the encoder plug-in has no such setting",
                kMediaExitUsage);
    r.viaComponent = true;
  }
  r.fieldMode = r.field == "tff" ? 1 : r.field == "bff" ? 2 : 0;
  // The stream header carries the frame rate, which a wrap takes as its edit
  // rate; it has no format code or time code.
  if (o.values.count("--format") || o.values.count("--start"))
    MediaFail("--format and --start are for --codec avci: a '" + r.codecText +
                  "' stream has no format code or time code (give --start to wrap)",
              kMediaExitUsage);
  if (o.values.count("--rate")) {
    const uint32_t rate = MediaParseRate(o.get("--rate"));
    r.rateNumerator = MXF::editRateNumerator(rate);
    r.rateDenominator = MXF::editRateDenominator(rate);
  }
  r.frameBytes = MediaFrameBytes(r.format->code, r.width, r.height);
  return r;
}

// `size`: where the whole frames end; 0 for an input without any bytes.
[[noreturn]] void NotWholeFrames(const EncodeRequest& r, uint64_t size) {
  if (size == 0) MediaFailNoFrame(r.input);
  const uint64_t frameBytes = uint64_t(r.frameBytes);
  MediaFailAt(r.input, size / frameBytes * frameBytes,
              "not a whole number of " + std::to_string(r.width) + "x" + std::to_string(r.height) + " " +
                  r.format->name + " frames");
}

constexpr uint32_t k2vuy = uint32_t('2') << 24 | uint32_t('v') << 16 | uint32_t('u') << 8 | uint32_t('y');

// Completes the last pair of an odd-width '2vuy' row (Cb and Y of the last
// pixel are there): its Cr is the nearest one the row holds, that of the
// pair before (neutral 128 in a row of one pixel), and its second luma
// repeats the last pixel's, as extending the picture by its edge column.
void CompleteLastPair(uint8_t* row, int32_t width) {
  uint8_t* pair = row + 2 * int64_t(width - 1);
  pair[2] = width > 1 ? pair[-2] : 128;
  pair[3] = pair[1];
}

// Compresses frames through the encoder plug-in of the codec type or, with
// --via component, its compressor component.
class FrameEncoder {
 public:
  FrameEncoder(const EncodeRequest& request, const MediaOptions& o)
      : r_(request),
        bundles_(MediaFindBundles(MediaPluginPath(o.get("--plugin-path")))),
        viaComponent_(r_.viaComponent) {
    // A codec type that only a compressor component offers (the uncompressed
    // formats) is encoded through it unless --via asks otherwise.
    if (!viaComponent_ && !r_.viaChosen && !MediaFindFactory(bundles_, "encoder", r_.codec)) {
      registry_ = std::make_unique<MediaComponentRegistry>(bundles_);
      if (int32_t s = component_.open(r_.codec)) {
        if (s == kSVInvalidComponentErr) notOffered("encoder plug-in", {"encoder", "imco"});
        MediaFail("the compressor component for codec type '" + r_.codecText +
                  "' could not be opened: " + MediaStatusText(s));
      }
      viaComponent_ = true;
    } else if (viaComponent_) {
      openComponent();
    } else {
      openPlugin();
    }
  }

  // The field order of the frames, for the stream header.
  int32_t fieldMode() const { return fieldMode_; }
  // The compressor's settings after the frames: its text, its record and the
  // image description extensions it wrote; none off the Corlen component path.
  bool hasSettings() const { return viaComponent_ && MediaIsCorlenType(r_.codec); }
  void settings(std::vector<std::string>* text, std::vector<uint8_t>* record) const {
    if (int32_t s = component_.settingsText(text))
      MediaFail("the compressor component gave no settings text: " + MediaStatusText(s));
    if (int32_t s = component_.saveSettings(record))
      MediaFail("the compressor component gave no settings record: " + MediaStatusText(s));
  }
  const HVImageDescription& description() const { return component_.description(); }

  // Frame `index` of the raw file, compressed.
  std::vector<uint8_t> encode(const uint8_t* source, int32_t index) {
    std::vector<uint8_t> bytes;
    if (viaComponent_) {
      encodeWithComponent(source, index, &bytes);
    } else {
      encodeWithPlugin(source, index, &bytes);
    }
    return bytes;
  }

 private:
  // A codec type that nothing on the plug-in path encodes (this way) is a
  // usage error: `mediahost list` shows the codec types each bundle offers.
  // One that a bundle offers but cannot serve (not loaded, its entry point
  // not exported) is a fault of that bundle, named, status 1.
  [[noreturn]] void notOffered(const char* what, const std::vector<std::string>& kinds) const {
    const std::string unusable = MediaUnusableOffers(bundles_, kinds, r_.codec);
    if (!unusable.empty())
      MediaFail(std::string("no usable ") + what + " for codec type '" + r_.codecText + "'" + unusable);
    MediaFail(std::string("no ") + what + " for codec type '" + r_.codecText +
                  "' on the plug-in path (see mediahost list)",
              kMediaExitUsage);
  }

  void openComponent() {
    registry_ = std::make_unique<MediaComponentRegistry>(bundles_);
    if (int32_t s = component_.open(r_.codec)) {
      if (s == kSVInvalidComponentErr) notOffered("compressor component", {"imco"});
      MediaFail("the compressor component for codec type '" + r_.codecText +
                "' could not be opened: " + MediaStatusText(s));
    }
    if (!MediaIsCorlenType(r_.codec)) return;
    // As a host applies them: the saved record first, then each choice.
    const MediaCompressorChoices& c = r_.settings;
    if (!c.record.empty()) settingRefused("--settings-record", component_.restoreSettings(c.record));
    // A progressive --field is set only over a record that may say otherwise.
    if (r_.fieldMode != 0 || (!c.record.empty() && r_.fieldGiven))
      settingRefused("--field", component_.setFieldMode(r_.fieldMode));
    if (c.chromaFilter) {
      const uint8_t on = *c.chromaFilter ? 1 : 0;
      settingRefused("--chroma-filter", component_.setSetting("filt", 1, &on));
    }
    if (c.gammaCode) settingRefused("--gamma", component_.setSetting("gamm", 1, &*c.gammaCode));
    if (c.color) {
      // 'nclc': the tag, then the three codes, host order.
      uint8_t value[10];
      const OSType tag = SVFourCC("nclc");
      std::memcpy(value, &tag, 4);
      std::memcpy(value + 4, &c.color->primaries, 2);
      std::memcpy(value + 6, &c.color->transferFunction, 2);
      std::memcpy(value + 8, &c.color->matrix, 2);
      settingRefused("--color", component_.setSetting("nclc", 10, value));
    }
    if (c.aspect) {
      const int32_t value[2] = {c.aspect->horizontal, c.aspect->vertical};
      settingRefused("--pixel-aspect", component_.setSetting("pasp", 8, value));
    }
    if (c.alpha) {
      const uint8_t on = *c.alpha ? 1 : 0;
      settingRefused("--alpha", component_.setSetting("alph", 1, &on));
    }
    if (c.sourceGamma) component_.setSourceGamma(*c.sourceGamma);
    // The stream header says what the frames are, whichever setting decided it.
    if (int32_t s = component_.fieldMode(&fieldMode_))
      MediaFail("the compressor component gave no field information: " + MediaStatusText(s));
  }

  void settingRefused(const std::string& option, int32_t status) const {
    if (status != 0)
      MediaFail(option + " refused by the compressor component: " + MediaStatusText(status), kMediaExitUsage);
  }

  void openPlugin() {
    auto factory = reinterpret_cast<CWVideoEncoderFactory>(MediaFindFactory(bundles_, "encoder", r_.codec));
    if (!factory) notOffered("encoder plug-in", {"encoder"});
    if (OSStatus s = host_.create(factory, r_.codec))
      MediaFail("the encoder plug-in could not be made: " + MediaStatusText(s));
    if (OSStatus s = host_.startSession(r_.width, r_.height))
      MediaFail("codec type '" + r_.codecText + "' refused by the encoder: " + MediaStatusText(s));
    if (r_.field != "progressive") {
      BFNumberRef two = BFNumberCreateSInt32(nullptr, 2);
      host_.setProperty(kCWCompressionPropertyKey_FieldCount, two);
      BFRelease(two);
      host_.setProperty(kCWCompressionPropertyKey_FieldDetail,
                        r_.field == "bff" ? kPWImageBufferFieldDetailSpatialFirstLineLate
                                          : kPWImageBufferFieldDetailSpatialFirstLineEarly);
    }
  }

  // A failure at frame `index` of the raw file.
  [[noreturn]] void failAtFrame(int32_t index, const std::string& reason) const {
    MediaFailAt(r_.input, uint64_t(index) * uint64_t(r_.frameBytes),
                "frame " + std::to_string(index) + ": " + reason);
  }

  [[noreturn]] void refused(int32_t index, const char* who, int32_t status) const {
    failAtFrame(index, std::string("the ") + who + " refused it: " + MediaStatusText(status));
  }

  // The uncompressed compressors refuse a source pixel format they have no
  // conversion for, and a frame their conversion does not take, with one
  // status: the format the compressor asked for tells them apart.
  [[noreturn]] void conditionNotMet(int32_t index) const {
    const uint32_t wanted = component_.wantedSourceFormat();
    const std::string compressor = "the '" + r_.codecText + "' compressor";
    std::string reason;
    if (wanted != 0 && wanted != r_.format->code) {
      reason = compressor + " does not take " + r_.format->name + " sources: it asks for " +
               (wanted == kHVPixel32ARGB ? std::string("32-bit ARGB (32)") : MediaFourCCString(wanted)) +
               " in their place";
    } else {
      reason = compressor + " does not take this " + std::to_string(r_.width) + "x" +
               std::to_string(r_.height) + " " + r_.format->name + " frame";
    }
    failAtFrame(index, reason + " (-8972)");
  }

  void encodeWithComponent(const uint8_t* source, int32_t index, std::vector<uint8_t>* bytes) {
    const int64_t rowBytes = MediaRowBytes(r_.format->code, r_.width);
    const int64_t padded = MediaComponentRowBytes(r_.format->code, r_.width);
    if (padded != rowBytes) {
      // Zeroed once: each frame overwrites the rows and leaves their padding as it is.
      if (padded_.size() != size_t(padded) * size_t(r_.height))
        padded_.assign(size_t(padded) * size_t(r_.height), 0);
      for (int32_t row = 0; row < r_.height; ++row) {
        uint8_t* line = padded_.data() + size_t(row) * size_t(padded);
        std::memcpy(line, source + size_t(row) * size_t(rowBytes), size_t(rowBytes));
        if (r_.format->code == k2vuy) CompleteLastPair(line, r_.width);
      }
      source = padded_.data();
    }
    const int32_t status = component_.encode(source, padded, r_.format->code, r_.width, r_.height, bytes);
    if (status == kHVCodecConditionErr && !MediaIsCorlenType(r_.codec)) conditionNotMet(index);
    if (status) refused(index, "compressor", status);
  }

  void encodeWithPlugin(const uint8_t* source, int32_t index, std::vector<uint8_t>* bytes) {
    const int64_t rowBytes = MediaRowBytes(r_.format->code, r_.width);
    PWPixelBufferRef image = nullptr;
    if (PWPixelBufferCreate(nullptr, r_.width, r_.height, r_.format->code, 0, false, &image))
      MediaFail("no memory for a source frame");
    PWPixelBufferLockBaseAddress(image, 0);
    for (int32_t row = 0; row < r_.height; ++row)
      std::memcpy(PWPixelBufferGetBaseAddress(image) + row * PWPixelBufferGetBytesPerRow(image),
                  source + size_t(row) * size_t(rowBytes), size_t(rowBytes));
    PWPixelBufferUnlockBaseAddress(image, 0);
    const OSStatus status = host_.encodeFrame(image, QZTimeMake(index, 25), QZTimeMake(1, 25));
    BFRelease(image);
    // A plug-in that reports success without emitting a frame is refused too.
    if (status || host_.frames().empty() || !host_.frames().back().sample) refused(index, "encoder", status);
    const CWEncodedFrame& emitted = host_.frames().back();
    const size_t size = QZSampleBufferGetSampleSize(emitted.sample, 0);
    bytes->resize(size);
    QZBlockBufferCopyDataBytes(QZSampleBufferGetDataBuffer(emitted.sample), 0, size, bytes->data());
    host_.clearFrames();
  }

  const EncodeRequest& r_;
  const std::vector<MediaBundle> bundles_;
  bool viaComponent_;
  int32_t fieldMode_ = r_.fieldMode;
  std::vector<uint8_t> padded_;                       // a source frame with padded rows
  std::unique_ptr<MediaComponentRegistry> registry_;  // with --via component
  MediaComponentEncoder component_;
  CWEncoderHost host_;
};

// What the compressor component reports of its settings after the frames.
struct SettingsReport {
  bool present = false;
  std::vector<std::string> text;  // the settings text, a string a line
  std::vector<uint8_t> record;    // the settings record
  std::string extensionsText, extensionsJson;
};

// The image description extensions a Corlen compressor writes: pixel aspect,
// colour codes, fields and the source's gamma.
void DescribeExtensions(const HVImageDescription& d, SettingsReport* report) {
  const OSType idsc = SVFourCC("idsc");
  std::string text, json;
  auto add = [&](const std::string& name, const std::string& t, const std::string& j) {
    text += (text.empty() ? "" : "; ") + name + " " + t;
    json += (json.empty() ? "\"" : ",\"") + name + "\":" + j;
  };
  uint32_t used = 0;
  int32_t aspect[2];
  if (TRQImageDescriptionGetProperty(&d, idsc, SVFourCC("pasp"), sizeof(aspect), aspect, &used) == 0)
    add("pasp", std::to_string(aspect[0]) + ":" + std::to_string(aspect[1]),
        "[" + std::to_string(aspect[0]) + "," + std::to_string(aspect[1]) + "]");
  uint8_t color[10];
  if (TRQImageDescriptionGetProperty(&d, idsc, SVFourCC("nclc"), sizeof(color), color, &used) == 0) {
    uint16_t codes[3];
    std::memcpy(codes, color + 4, sizeof(codes));
    const std::string list =
        std::to_string(codes[0]) + "," + std::to_string(codes[1]) + "," + std::to_string(codes[2]);
    add("nclc", list, "[" + list + "]");
  }
  uint8_t field[2];
  if (TRQImageDescriptionGetProperty(&d, idsc, SVFourCC("fiel"), sizeof(field), field, &used) == 0) {
    const std::string list = std::to_string(field[0]) + "," + std::to_string(field[1]);
    add("fiel", list, "[" + list + "]");
  }
  SVFixed gamma = 0;
  if (TRQImageDescriptionGetProperty(&d, idsc, SVFourCC("gama"), sizeof(gamma), &gamma, &used) == 0) {
    char value[32];
    std::snprintf(value, sizeof(value), "%.4g", SVFix2X(gamma));
    add("gama", value, MediaJsonNumber(SVFix2X(gamma)));
  }
  report->extensionsText = text;
  report->extensionsJson = "{" + json + "}";
}

void PrintSummary(const MediaOptions& o, const EncodeRequest& r, int32_t frames, size_t payload,
                  double seconds, const SettingsReport& settings) {
  if (o.json) {
    std::string extra;
    if (settings.present) {
      std::string hex;
      for (uint8_t b : settings.record) {
        char two[3];
        std::snprintf(two, sizeof(two), "%02x", b);
        hex += two;
      }
      extra = ",\"settings\":{\"text\":" + MediaJsonStrings(settings.text) + ",\"record\":\"" + hex +
              "\",\"description\":" + settings.extensionsJson + "}";
    }
    std::printf(
        "{\"command\":\"encode\",\"codec\":%s,\"frames\":%d,\"bytes\":%zu,\"bytes_per_frame\":%s,\"seconds\":"
        "%s,"
        "\"fps\":%s%s}\n",
        MediaJsonString(r.codecText).c_str(), frames, payload,
        MediaJsonNumber(double(payload) / frames).c_str(), MediaJsonNumber(seconds).c_str(),
        MediaJsonNumber(MediaFramesPerSecond(frames, seconds)).c_str(), extra.c_str());
  } else {
    std::printf("encoded %d frames of %dx%d %s as '%s': %zu bytes (%.0f a frame) in %.3f s, %.1f fps -> %s\n",
                frames, r.width, r.height, r.format->name, r.codecText.c_str(), payload,
                double(payload) / frames, seconds, MediaFramesPerSecond(frames, seconds), r.output.c_str());
    if (settings.present) {
      std::string text;
      for (const std::string& line : settings.text) text += (text.empty() ? "" : " | ") + line;
      std::printf("  settings: %s\n", text.c_str());
      if (!settings.extensionsText.empty())
        std::printf("  image description: %s\n", settings.extensionsText.c_str());
    }
  }
}

}  // namespace

int MediaEncodeCommand(const MediaOptions& o) {
  if (o.get("--codec") == "avci") return MediaAvciEncode(o);
  const EncodeRequest r = ReadRequest(o);
  MediaRefuseOutputIsInput(r.output, {r.input});
  MediaInputFile raw(r.input);
  // A file's size is known at once; a pipe's when it ends.
  if (raw.hasSize() && (raw.size() == 0 || raw.size() % uint64_t(r.frameBytes) != 0))
    NotWholeFrames(r, raw.size());
  const std::string& savePath = r.settings.savePath;
  if (!savePath.empty()) {
    if (savePath == r.output) MediaFail("-o and --save-settings-record name the same file", kMediaExitUsage);
    MediaRefuseOutputIsInput(savePath, {r.input, r.output});
  }
  MediaOutputFile output(r.output, {r.input});
  std::unique_ptr<MediaOutputFile> saved;
  if (!savePath.empty())
    saved = std::make_unique<MediaOutputFile>(savePath, std::vector<std::string>{r.input});
  FrameEncoder encoder(r, o);

  MediaStreamHeader header;
  header.codecType = r.codec;
  header.width = r.width;
  header.height = r.height;
  header.fieldMode = encoder.fieldMode();
  header.rateNumerator = r.rateNumerator;
  header.rateDenominator = r.rateDenominator;
  output.write(MediaStreamWriteHeader(header));
  MediaProgress progress("encode");
  const int32_t total = raw.hasSize() ? int32_t(raw.size() / uint64_t(r.frameBytes)) : 0;
  std::vector<uint8_t> source(size_t(r.frameBytes));
  size_t payload = 0;
  int32_t frames = 0;
  for (;;) {
    const size_t got = raw.readSome(source.data(), source.size());
    if (got == 0) break;
    if (got != source.size()) NotWholeFrames(r, raw.position());
    const std::vector<uint8_t> bytes = encoder.encode(source.data(), frames);
    // The frame's 32-bit big-endian length, then its bytes.
    const uint32_t size = uint32_t(bytes.size());
    const uint8_t length[4] = {uint8_t(size >> 24), uint8_t(size >> 16), uint8_t(size >> 8), uint8_t(size)};
    output.write(length, 4);
    output.write(bytes);
    payload += bytes.size();
    ++frames;
    progress.update(frames, total);
  }
  if (frames == 0) NotWholeFrames(r, 0);
  SettingsReport settings;
  if (encoder.hasSettings()) {
    settings.present = true;
    encoder.settings(&settings.text, &settings.record);
    DescribeExtensions(encoder.description(), &settings);
  }
  if (saved) saved->write(settings.record);
  output.commit();
  if (saved) saved->commit();
  progress.finish();
  PrintSummary(o, r, frames, payload, progress.seconds(), settings);
  // The stream's header holds the field order and each frame's header the
  // colour codes; the pixel aspect and a kept gamma have no place in it.
  std::string lost;
  int count = 0;
  for (const char* tag : {"pasp", "gama"})
    if (settings.extensionsText.find(tag) != std::string::npos)
      lost += std::string(count++ ? " and '" : "'") + tag + "'";
  if (count)
    MediaNote("a mediahost stream has no image description: " + r.output + " does not keep the " + lost +
              (count > 1 ? " extensions" : " extension"));
  return 0;
}
