// mediahost: the command-line host. It finds plug-in bundles, loads them with
// dlopen and drives them through their exported entry points as the platform
// would, on raw frame files and mediahost streams.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "media_stream/MediaStream.h"
#include "mxf/core/ZWError.h"
#include "mxf_wrap/MWFileInfo.h"
#include "mxf_wrap/MWInput.h"
#include "mxf_wrap/MWWrapJob.h"
#include "mxf_writer/MXSoundSamples.h"
#include "mxf_writer/MXWriterTables.h"
#include "platform/codexa/CodexaHost.h"
#include "tools/mediahost/MediaComponents.h"
#include "tools/mediahost/MediaPatterns.h"
#include "tools/mediahost/MediaPixels.h"
#include "tools/mediahost/MediaPlugins.h"
#include "tools/mediahost/MediaPng.h"

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

const char* const kUsage =
    "usage: mediahost <command> [options]\n"
    "commands:\n"
    "  list                                  bundles found, their entry points and codec types\n"
    "  pattern --name bars|ramp|zoneplate|noise|motion --pixfmt FMT --size WxH --frames N -o RAW\n"
    "  encode --codec TYPE -i RAW --pixfmt FMT --size WxH [--field progressive|tff|bff] -o OUT\n"
    "         [--via plugin|component]\n"
    "  decode -i IN --pixfmt FMT [--mode full|half|quarter] [--field both|top|bottom|single]\n"
    "         [-o RAW] [--png FILE] [--png-frame N] [--ref RAW] [--via plugin|component]\n"
    "  wrap --type N -i ESSENCE [--essence avci|mpeg2|dif|v210|2vuy|corlen] [--audio WAV]\n"
    "       [--start HH:MM:SS:FF] [--rate N/D] [--parts FIRST+COUNT,...] -o OUT.mxf\n"
    "  wrap --list-types                     file types with number, essence, raster and wrapping\n"
    "  mxf-info FILE                         partitions, packages, tracks, descriptors and index of an MXF "
    "file\n"
    "--via component drives the bundles' image codec components through the component manager\n"
    "  (full-size decodes of both fields only) instead of their plug-ins.\n"
    "options for every command: --plugin-path DIRS (else $MEDIAHOST_PLUGIN_PATH, else the build's\n"
    "  bundle folder), --json (machine-readable summary on standard output), --help\n";

struct Failure {
  std::string message;
  int status = kExitFailure;
};

[[noreturn]] void Fail(const std::string& message, int status = kExitFailure) {
  throw Failure{message, status};
}

// A failure in a file's data: "PATH: byte OFFSET: REASON".
[[noreturn]] void FailAt(const std::string& path, uint64_t offset, const std::string& reason) {
  Fail(path + ": byte " + std::to_string(offset) + ": " + reason);
}

struct Options {
  std::map<std::string, std::string> values;
  std::vector<std::string> flags;       // options without a value that were given
  std::vector<std::string> positional;  // arguments that are not options
  bool json = false;
  bool help = false;

  bool has(const std::string& flag) const {
    return std::find(flags.begin(), flags.end(), flag) != flags.end();
  }
  std::string get(const std::string& key, const std::string& fallback = "") const {
    auto it = values.find(key);
    return it == values.end() ? fallback : it->second;
  }
  std::string require(const std::string& key) const {
    auto it = values.find(key);
    if (it == values.end() || it->second.empty()) Fail("missing " + key + " (see --help)", kExitUsage);
    return it->second;
  }
  // The value of `key`, which must be one of `choices`; the first is the
  // default. `hint` follows the failure message.
  std::string choice(const std::string& key, const std::vector<std::string>& choices,
                     const std::string& hint = "") const {
    const std::string value = get(key, choices.front());
    if (std::find(choices.begin(), choices.end(), value) == choices.end())
      Fail("bad " + key + " '" + value + "'" + hint, kExitUsage);
    return value;
  }
};

// `known` options take a value, `flags` take none; with maxPositional,
// arguments not starting with '-' are collected.
Options ParseOptions(int argc, char** argv, int first, const std::vector<std::string>& known,
                     const std::vector<std::string>& flags, size_t maxPositional) {
  Options o;
  for (int i = first; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--json") {
      o.json = true;
    } else if (arg == "--help" || arg == "-h") {
      o.help = true;
    } else if (std::find(flags.begin(), flags.end(), arg) != flags.end()) {
      o.flags.push_back(arg);
    } else if (!arg.empty() && arg[0] != '-' && o.positional.size() < maxPositional) {
      o.positional.push_back(arg);
    } else if (std::find(known.begin(), known.end(), arg) != known.end() || arg == "--plugin-path") {
      if (i + 1 >= argc) Fail(arg + " needs a value", kExitUsage);
      o.values[arg] = argv[++i];
    } else {
      Fail("unknown option " + arg + " (see --help)", kExitUsage);
    }
  }
  return o;
}

void ParseSize(const std::string& text, int32_t* w, int32_t* h) {
  int width = 0, height = 0;
  char x = 0, extra = 0;
  if (std::sscanf(text.c_str(), "%d%c%d%c", &width, &x, &height, &extra) != 3 || x != 'x' || width <= 0 ||
      height <= 0 || width > kMediaStreamMaxDimension || height > kMediaStreamMaxDimension)
    Fail("bad --size '" + text + "' (expected WxH)", kExitUsage);
  *w = width;
  *h = height;
}

int32_t ParseCount(const std::string& text, const char* what) {
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end || v < 0 || v > 1000000)
    Fail(std::string("bad ") + what + " '" + text + "'", kExitUsage);
  return int32_t(v);
}

const MediaPixelFormat& PixelFormat(const std::string& name) {
  const MediaPixelFormat* f = MediaFindPixelFormat(name);
  if (!f) {
    std::string known;
    for (const MediaPixelFormat& k : MediaPixelFormats())
      known += std::string(known.empty() ? "" : ", ") + k.name;
    Fail("unknown pixel format '" + name + "' (known: " + known + ")", kExitUsage);
  }
  return *f;
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) Fail(path + ": cannot open the file");
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) Fail(path + ": read error");
  return bytes;
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  out.close();
  if (!out) Fail(path + ": cannot write the file");
}

// Frames per second, for a time that may be too short to measure.
double FramesPerSecond(double frames, double seconds) { return frames / std::max(seconds, 1e-9); }

// A one-line progress display on a terminal, for jobs longer than a second.
class Progress {
 public:
  explicit Progress(const char* verb)
      : verb_(verb), terminal_(isatty(STDERR_FILENO)), start_(std::chrono::steady_clock::now()) {}
  void update(int32_t done, int32_t total) {
    if (!terminal_ || seconds() < 1.0) return;
    std::fprintf(stderr, "\r%s: frame %d/%d, %.1f fps ", verb_, done, total,
                 FramesPerSecond(done, seconds()));
    shown_ = true;
  }
  void finish() {
    if (shown_) std::fprintf(stderr, "\n");
  }
  double seconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  }

 private:
  const char* verb_;
  const bool terminal_;  // standard error is a terminal (asked once, not at every frame)
  std::chrono::steady_clock::time_point start_;
  bool shown_ = false;
};

std::string JsonString(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    if (uint8_t(c) < 32) {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
      out += buffer;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// A JSON array of strings.
std::string JsonStrings(const std::vector<std::string>& strings) {
  std::string out = "[";
  for (size_t i = 0; i < strings.size(); ++i) out += (i ? "," : "") + JsonString(strings[i]);
  return out + "]";
}

std::string JsonNumber(double v) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.6g", std::isfinite(v) ? v : 0.0);
  return buffer;
}

std::string StatusText(OSStatus status) {
  switch (status) {
    case kCWParameterErr: return "bad argument (-12902)";
    case kCWAllocationFailedErr: return "allocation failed (-12904)";
    case kCWPixelTransferNotSupportedErr: return "source pixel format not allowed for the profile (-12905)";
    case kCWCouldNotCreateInstanceErr: return "refused (-12907)";
    case kCWVideoDecoderBadDataErr: return "bad frame data (-12909)";
    case kCWVideoDecoderMalfunctionErr: return "decode failed (-12911)";
    case kCWVideoEncoderMalfunctionErr: return "encode failed (-12912)";
    case kSVCantOpenHandlerErr: return "refused (-2005)";
    case kSVInvalidComponentErr: return "no such component (-2010)";
    case kHVCodecErr: return "codec failed (-8960)";
    case kHVCodecBadDataErr: return "bad frame data (-8969)";
    case kHVCodecConditionErr: return "source pixel format or position not allowed for the profile (-8972)";
  }
  return "status " + std::to_string(status);
}

// Whether --via is "component" rather than "plugin" (the default).
bool ViaComponent(const Options& o) {
  return o.choice("--via", {"plugin", "component"}, " (plugin or component)") == "component";
}

// --- list -----------------------------------------------------------------------

int List(const Options& o) {
  const std::vector<std::string> path = MediaPluginPath(o.get("--plugin-path"));
  const std::vector<MediaBundle> bundles = MediaFindBundles(path);
  if (o.json) {
    std::string out = "{\"bundles\":[";
    for (size_t i = 0; i < bundles.size(); ++i) {
      const MediaBundle& b = bundles[i];
      out += std::string(i ? "," : "") + "{\"path\":" + JsonString(b.path) +
             ",\"identifier\":" + JsonString(b.identifier) + ",\"version\":" + JsonString(b.version) +
             ",\"loaded\":" + (b.loadError.empty() ? "true" : "false") + ",\"plugins\":[";
      for (size_t k = 0; k < b.plugins.size(); ++k) {
        const MediaPlugin& p = b.plugins[k];
        out += std::string(k ? "," : "") + "{\"type\":" + JsonString(p.type) +
               ",\"entry_point\":" + JsonString(p.entryPoint) +
               ",\"exported\":" + (p.factory ? "true" : "false") +
               ",\"codec_types\":" + JsonStrings(p.codecTypes) + "}";
      }
      out += "]}";
    }
    std::printf("%s]}\n", out.c_str());
    return 0;
  }
  std::string folders;
  for (const std::string& f : path) folders += (folders.empty() ? "" : ":") + f;
  std::printf("plug-in path: %s\n", folders.c_str());
  for (const MediaBundle& b : bundles) {
    std::printf("%s  %s %s%s\n", b.path.c_str(), b.identifier.c_str(), b.version.c_str(),
                b.loadError.empty() ? "" : ("  (not loaded: " + b.loadError + ")").c_str());
    for (const MediaPlugin& p : b.plugins) {
      std::string types;
      for (const std::string& t : p.codecTypes) types += (types.empty() ? "" : " ") + t;
      std::printf("  %-8s %-32s %-9s %s\n", p.type.c_str(), p.entryPoint.c_str(),
                  p.factory ? "exported" : "MISSING", types.c_str());
    }
  }
  std::printf("%zu bundle%s\n", bundles.size(), bundles.size() == 1 ? "" : "s");
  return 0;
}

// --- pattern --------------------------------------------------------------------

int Pattern(const Options& o) {
  const std::string name = o.require("--name");
  const MediaPixelFormat& format = PixelFormat(o.require("--pixfmt"));
  int32_t w, h;
  ParseSize(o.require("--size"), &w, &h);
  const int32_t frames = ParseCount(o.get("--frames", "1"), "--frames");
  const std::string out = o.require("-o");
  Progress progress("pattern");
  std::vector<uint8_t> bytes;
  for (int32_t i = 0; i < frames; ++i) {
    MediaPicture picture;
    if (!MediaMakePattern(name, w, h, i, &picture)) Fail("unknown pattern '" + name + "'", kExitUsage);
    const std::vector<uint8_t> frame = MediaPack(format, picture);
    bytes.insert(bytes.end(), frame.begin(), frame.end());
    progress.update(i + 1, frames);
  }
  WriteFile(out, bytes);
  progress.finish();
  const double seconds = progress.seconds();
  if (o.json) {
    std::printf("{\"command\":\"pattern\",\"frames\":%d,\"bytes\":%zu,\"seconds\":%s,\"fps\":%s}\n", frames,
                bytes.size(), JsonNumber(seconds).c_str(),
                JsonNumber(FramesPerSecond(frames, seconds)).c_str());
  } else {
    std::printf("pattern %s: %d frames of %dx%d %s, %zu bytes -> %s\n", name.c_str(), frames, w, h,
                format.name, bytes.size(), out.c_str());
  }
  return 0;
}

// --- encode ---------------------------------------------------------------------

int Encode(const Options& o) {
  uint32_t codec = 0;
  const std::string codecText = o.require("--codec");
  if (!MediaParseFourCC(codecText, &codec))
    Fail("bad --codec '" + codecText + "' (four characters)", kExitUsage);
  const std::string input = o.require("-i");
  const MediaPixelFormat& format = PixelFormat(o.require("--pixfmt"));
  int32_t w, h;
  ParseSize(o.require("--size"), &w, &h);
  const std::string out = o.require("-o");
  const std::string field = o.choice("--field", {"progressive", "tff", "bff"});
  const bool viaComponent = ViaComponent(o);

  const std::vector<uint8_t> raw = ReadFile(input);
  const int64_t frameBytes = MediaFrameBytes(format.code, w, h);
  if (raw.empty() || raw.size() % size_t(frameBytes) != 0)
    FailAt(input, raw.size() / size_t(frameBytes) * size_t(frameBytes),
           "not a whole number of " + std::to_string(w) + "x" + std::to_string(h) + " " + format.name +
               " frames");
  const int32_t frames = int32_t(raw.size() / size_t(frameBytes));

  const std::vector<MediaBundle> bundles = MediaFindBundles(MediaPluginPath(o.get("--plugin-path")));
  const int32_t fieldMode = field == "tff" ? 1 : field == "bff" ? 2 : 0;
  std::unique_ptr<MediaComponentRegistry> registry;
  MediaComponentEncoder component;
  CWEncoderHost host;
  if (viaComponent) {
    registry = std::make_unique<MediaComponentRegistry>(bundles);
    if (int32_t s = component.open(codec, fieldMode))
      Fail("no compressor component for codec type '" + codecText + "' on the plug-in path (" +
           StatusText(s) + ")");
  } else {
    auto factory = reinterpret_cast<CWVideoEncoderFactory>(MediaFindFactory(bundles, "encoder", codec));
    if (!factory) Fail("no encoder plug-in for codec type '" + codecText + "' on the plug-in path");
    if (OSStatus s = host.create(factory, codec))
      Fail("the encoder plug-in could not be made: " + StatusText(s));
    if (OSStatus s = host.startSession(w, h))
      Fail("codec type '" + codecText + "' refused by the encoder: " + StatusText(s));
    if (field != "progressive") {
      BFNumberRef two = BFNumberCreateSInt32(nullptr, 2);
      host.setProperty(kCWCompressionPropertyKey_FieldCount, two);
      BFRelease(two);
      host.setProperty(kCWCompressionPropertyKey_FieldDetail,
                       field == "bff" ? kPWImageBufferFieldDetailSpatialFirstLineLate
                                      : kPWImageBufferFieldDetailSpatialFirstLineEarly);
    }
  }
  MediaStreamHeader header;
  header.codecType = codec;
  header.width = w;
  header.height = h;
  header.fieldMode = fieldMode;
  std::vector<uint8_t> stream = MediaStreamWriteHeader(header);
  const int64_t rowBytes = MediaRowBytes(format.code, w);
  Progress progress("encode");
  for (int32_t i = 0; i < frames; ++i) {
    const uint8_t* source = raw.data() + size_t(i) * size_t(frameBytes);
    std::vector<uint8_t> bytes;
    if (viaComponent) {
      const int32_t status = component.encode(source, rowBytes, format.code, w, h, &bytes);
      if (status)
        FailAt(input, uint64_t(i) * uint64_t(frameBytes),
               "frame " + std::to_string(i) + ": the compressor refused it: " + StatusText(status));
    } else {
      PWPixelBufferRef image = nullptr;
      if (PWPixelBufferCreate(nullptr, w, h, format.code, 0, false, &image))
        Fail("no memory for a source frame");
      PWPixelBufferLockBaseAddress(image, 0);
      for (int32_t row = 0; row < h; ++row)
        std::memcpy(PWPixelBufferGetBaseAddress(image) + row * PWPixelBufferGetBytesPerRow(image),
                    source + size_t(row) * size_t(rowBytes), size_t(rowBytes));
      PWPixelBufferUnlockBaseAddress(image, 0);
      const OSStatus status = host.encodeFrame(image, QZTimeMake(i, 25), QZTimeMake(1, 25));
      BFRelease(image);
      // A plug-in that reports success without emitting a frame is refused too.
      if (status || host.frames().empty() || !host.frames().back().sample)
        FailAt(input, uint64_t(i) * uint64_t(frameBytes),
               "frame " + std::to_string(i) + ": the encoder refused it: " + StatusText(status));
      const CWEncodedFrame& emitted = host.frames().back();
      const size_t size = QZSampleBufferGetSampleSize(emitted.sample, 0);
      bytes.resize(size);
      QZBlockBufferCopyDataBytes(QZSampleBufferGetDataBuffer(emitted.sample), 0, size, bytes.data());
      host.clearFrames();
    }
    MediaStreamAppendFrame(&stream, bytes.data(), uint32_t(bytes.size()));
    progress.update(i + 1, frames);
  }
  WriteFile(out, stream);
  progress.finish();
  const double seconds = progress.seconds();
  const size_t payload = stream.size() - kMediaStreamHeaderSize - 4 * size_t(frames);
  if (o.json) {
    std::printf(
        "{\"command\":\"encode\",\"codec\":%s,\"frames\":%d,\"bytes\":%zu,\"bytes_per_frame\":%s,\"seconds\":"
        "%s,"
        "\"fps\":%s}\n",
        JsonString(codecText).c_str(), frames, payload, JsonNumber(double(payload) / frames).c_str(),
        JsonNumber(seconds).c_str(), JsonNumber(FramesPerSecond(frames, seconds)).c_str());
  } else {
    std::printf("encoded %d frames of %dx%d %s as '%s': %zu bytes (%.0f a frame) in %.3f s, %.1f fps -> %s\n",
                frames, w, h, format.name, codecText.c_str(), payload, double(payload) / frames, seconds,
                FramesPerSecond(frames, seconds), out.c_str());
  }
  return 0;
}

// --- decode ---------------------------------------------------------------------

int Decode(const Options& o) {
  const std::string input = o.require("-i");
  const MediaPixelFormat& format = PixelFormat(o.require("--pixfmt"));
  const std::string mode = o.choice("--mode", {"full", "half", "quarter"});
  const std::string field = o.choice("--field", {"both", "top", "bottom", "single"});
  const bool viaComponent = ViaComponent(o);
  if (viaComponent && (mode != "full" || field != "both"))
    Fail("--via component decodes at full size with both fields", kExitUsage);
  const int32_t pngFrame = ParseCount(o.get("--png-frame", "0"), "--png-frame");

  const std::vector<uint8_t> file = ReadFile(input);
  MediaStreamReader reader;
  if (!reader.parse(file.data(), file.size())) FailAt(input, reader.errorOffset, reader.error);
  const MediaStreamHeader& header = reader.header;
  const std::string codecText = MediaFourCCString(header.codecType);

  const std::vector<MediaBundle> bundles = MediaFindBundles(MediaPluginPath(o.get("--plugin-path")));
  std::unique_ptr<MediaComponentRegistry> registry;
  MediaComponentDecoder component;
  CWDecoderHost host;
  if (viaComponent) {
    registry = std::make_unique<MediaComponentRegistry>(bundles);
    if (int32_t s = component.open(header.codecType))
      Fail(input + ": no decompressor component for codec type '" + codecText + "' on the plug-in path (" +
           StatusText(s) + ")");
  } else {
    auto factory =
        reinterpret_cast<CWVideoDecoderFactory>(MediaFindFactory(bundles, "decoder", header.codecType));
    if (!factory) Fail(input + ": no decoder plug-in for codec type '" + codecText + "' on the plug-in path");
    if (OSStatus s = host.create(factory, header.codecType))
      Fail("the decoder plug-in could not be made: " + StatusText(s));
    BFMutableDictionaryRef want = BFDictionaryCreateMutable(nullptr, 0);
    BFDictionarySetSInt32(want, kPWPixelBufferPixelFormatTypeKey, int32_t(format.code));
    host.setDestinationAttributes(want);
    BFRelease(want);
    QZVideoFormatDescriptionRef description = nullptr;
    QZVideoFormatDescriptionCreate(nullptr, header.codecType, header.width, header.height, nullptr,
                                   &description);
    const OSStatus started = host.startSession(description);
    BFRelease(description);
    if (started) Fail(input + ": the decoder refused the stream: " + StatusText(started));
    if (field != "both") {
      BFStringRef value = field == "top"      ? kCWDecompressionProperty_FieldMode_TopFieldOnly
                          : field == "bottom" ? kCWDecompressionProperty_FieldMode_BottomFieldOnly
                                              : kCWDecompressionProperty_FieldMode_SingleField;
      if (OSStatus s = host.setProperty(kCWDecompressionPropertyKey_FieldMode, value))
        Fail("field mode refused: " + StatusText(s));
    }
    if (mode != "full") {
      const int32_t divisor = mode == "half" ? 2 : 4;
      BFMutableDictionaryRef size = BFDictionaryCreateMutable(nullptr, 0);
      BFDictionarySetSInt32(size, kCWDecompressionResolutionKey_Width, header.width / divisor);
      BFDictionarySetSInt32(size, kCWDecompressionResolutionKey_Height, header.height / divisor);
      const OSStatus s = host.setProperty(kCWDecompressionPropertyKey_ReducedResolutionDecode, size);
      BFRelease(size);
      if (s) Fail("reduced resolution refused: " + StatusText(s));
    }
  }

  std::vector<uint8_t> ref;
  const std::string refPath = o.get("--ref");
  if (!refPath.empty()) ref = ReadFile(refPath);
  std::vector<uint8_t> rawOut;
  // Per component: the squared error summed over the frames compared with
  // --ref, and the name, peak and samples a frame of the last one compared.
  struct ComponentError {
    std::string name;
    double peak = 0;
    size_t samples = 0;
    double squaredError = 0;
  };
  std::vector<ComponentError> errors;
  size_t framesCompared = 0;
  int32_t outWidth = 0, outHeight = 0;
  bool pngWritten = false;
  const std::string png = o.get("--png");
  const std::string outPath = o.get("-o");
  size_t compressedBytes = 0;
  Progress progress("decode");
  // Decoding time alone: the comparison with --ref, the PNG and the output
  // file are not counted in the frames per second.
  double decodeSeconds = 0;
  const int32_t frames = int32_t(reader.frames.size());
  std::vector<uint8_t> frame;  // the decoded frame, its memory kept from one frame to the next
  for (int32_t i = 0; i < frames; ++i) {
    const MediaStreamFrame& f = reader.frames[size_t(i)];
    const auto decodeStart = std::chrono::steady_clock::now();
    compressedBytes += f.size;
    if (viaComponent) {
      outWidth = header.width;
      outHeight = header.height;
      const int32_t status = component.decode(file.data() + f.offset, f.size, outWidth, outHeight,
                                              format.code, MediaRowBytes(format.code, outWidth), &frame);
      if (status == kHVCodecUnimplementedErr)
        Fail(std::string("the decompressor does not offer pixel format ") + format.name + " for '" +
             codecText + "'");
      if (status) FailAt(input, f.offset - 4, "frame " + std::to_string(i) + ": " + StatusText(status));
    } else {
      QZBlockBufferRef block = nullptr;
      QZBlockBufferCreateEmpty(nullptr, 0, 0, &block);
      QZBlockBufferAppendBytes(block, file.data() + f.offset, f.size);
      const size_t size = f.size;
      QZSampleBufferRef sample = nullptr;
      QZSampleBufferCreate(nullptr, block, true, nullptr, nullptr, nullptr, 1, 0, nullptr, 1, &size, &sample);
      BFRelease(block);
      const OSStatus status = host.decodeFrame(sample);
      BFRelease(sample);
      if (status) FailAt(input, f.offset - 4, "frame " + std::to_string(i) + ": " + StatusText(status));
      if (host.frames().empty() || !host.frames().back().buffer)
        FailAt(input, f.offset - 4, "frame " + std::to_string(i) + ": the decoder emitted no frame");
      PWPixelBufferRef buffer = host.frames().back().buffer;
      if (PWPixelBufferGetPixelFormatType(buffer) != format.code)
        Fail(std::string("the decoder does not offer pixel format ") + format.name + " for '" + codecText +
             "'");
      outWidth = PWPixelBufferGetWidth(buffer);
      outHeight = PWPixelBufferGetHeight(buffer);
      const int64_t rowBytes = MediaRowBytes(format.code, outWidth);
      frame.resize(size_t(rowBytes * outHeight));
      PWPixelBufferLockBaseAddress(buffer, 0);
      for (int32_t row = 0; row < outHeight; ++row)
        std::memcpy(frame.data() + size_t(row) * size_t(rowBytes),
                    PWPixelBufferGetBaseAddress(buffer) + row * PWPixelBufferGetBytesPerRow(buffer),
                    size_t(rowBytes));
      PWPixelBufferUnlockBaseAddress(buffer, 0);
      host.clearFrames();
    }
    decodeSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - decodeStart).count();

    if (!ref.empty()) {
      const size_t at = size_t(i) * frame.size();
      if (ref.size() < at + frame.size())
        FailAt(refPath, ref.size(),
               "the reference holds fewer " + std::to_string(outWidth) + "x" + std::to_string(outHeight) +
                   " frames than the stream");
      const auto a = MediaUnpack(format, frame.data(), outWidth, outHeight);
      const auto b = MediaUnpack(format, ref.data() + at, outWidth, outHeight);
      errors.resize(a.size());
      for (size_t k = 0; k < a.size(); ++k) {
        ComponentError& e = errors[k];
        e.name = a[k].name;
        e.peak = a[k].peak;
        e.samples = a[k].samples.size();
        for (size_t s = 0; s < a[k].samples.size(); ++s) {
          const double d = a[k].samples[s] - b[k].samples[s];
          e.squaredError += d * d;
        }
      }
      framesCompared += 1;
    }
    if (!png.empty() && i == pngFrame) {
      std::string error;
      if (!MediaWritePng(png, MediaToRgb8(format, frame.data(), outWidth, outHeight), outWidth, outHeight,
                         &error))
        Fail(png + ": " + error);
      pngWritten = true;
    }
    if (!outPath.empty()) rawOut.insert(rawOut.end(), frame.begin(), frame.end());
    progress.update(i + 1, frames);
  }
  if (!png.empty() && !pngWritten) Fail(input + ": no frame " + std::to_string(pngFrame) + " for --png");
  if (!outPath.empty()) WriteFile(outPath, rawOut);
  progress.finish();

  const double seconds = decodeSeconds;
  std::vector<std::pair<std::string, double>> components;
  if (framesCompared) {
    // PSNR per component over all frames: the mean squared error of every sample.
    for (const ComponentError& e : errors) {
      const double mse = e.squaredError / (double(e.samples) * double(framesCompared));
      components.emplace_back(e.name, mse > 0 ? 10 * std::log10(e.peak * e.peak / mse) : 99.0);
    }
  }
  if (o.json) {
    std::string out =
        "{\"command\":\"decode\",\"codec\":" + JsonString(codecText) +
        ",\"frames\":" + std::to_string(frames) + ",\"bytes\":" + std::to_string(compressedBytes) +
        ",\"width\":" + std::to_string(outWidth) + ",\"height\":" + std::to_string(outHeight) +
        ",\"seconds\":" + JsonNumber(seconds) + ",\"fps\":" + JsonNumber(FramesPerSecond(frames, seconds));
    if (!components.empty()) {
      out += ",\"psnr\":{";
      for (size_t k = 0; k < components.size(); ++k)
        out += std::string(k ? "," : "") + JsonString(components[k].first) + ":" +
               JsonNumber(components[k].second);
      out += "}";
      if (!format.rgb) out += ",\"psnr_y\":" + JsonNumber(components[0].second);
    }
    std::printf("%s}\n", out.c_str());
  } else {
    std::printf("decoded %d frames of '%s' to %dx%d %s: %zu bytes in %.3f s, %.1f fps", frames,
                codecText.c_str(), outWidth, outHeight, format.name, compressedBytes, seconds,
                FramesPerSecond(frames, seconds));
    for (const auto& [name, value] : components) std::printf(", PSNR %s %.2f dB", name.c_str(), value);
    std::printf("\n");
  }
  return 0;
}

const char* const kWrapUsage =
    "usage: mediahost wrap --type N -i ESSENCE [--essence avci|mpeg2|dif|v210|2vuy|corlen] [--audio WAV]\n"
    "                      [--start HH:MM:SS:FF] [--rate N/D] [--parts FIRST+COUNT,...] -o OUT.mxf [--json]\n"
    "       mediahost wrap --list-types [--json]\n"
    "Wraps essence (AVC-Intra access units, an MPEG-2 elementary stream, DIF frames, raw v210 or 2vuy\n"
    "frames, or a Corlen stream from `mediahost encode`) with optional 48 kHz WAV sound into an MXF file\n"
    "of file type N. --essence defaults to the kind the file type's picture coding calls for. --rate is\n"
    "the edit rate (a Corlen stream's header gives it). --start is the start time code (a ';' before\n"
    "the frames for drop-frame counting at 29.97 or 59.94). --parts marks programme parts, in frames\n"
    "from the first, on an AS-11 segmentation track (UK DPP file types only). --list-types prints every\n"
    "file type.\n";

const char* const kMxfInfoUsage =
    "usage: mediahost mxf-info FILE [--json]\n"
    "Lists the partitions, random index pack, primer, packages, tracks, descriptors and index segments\n"
    "of an MXF file in file order.\n";

const MXF::MXWriterTables& WriterTables() {
  static const MXF::MXWriterTables tables = MXF::MXWriterTables::makeWriterTables();
  return tables;
}

// "N/D" or "N", both in 1..65535: the edit rate packed as the writer takes it.
uint32_t ParseRate(const std::string& text) {
  unsigned num = 0, den = 1;
  char slash = 0, extra = 0;
  const int n = std::sscanf(text.c_str(), "%u%c%u%c", &num, &slash, &den, &extra);
  if ((n != 1 && !(n == 3 && slash == '/')) || text[0] == '-' || num == 0 || den == 0 || num > 0xFFFF ||
      den > 0xFFFF)
    Fail("bad --rate '" + text + "' (expected N/D)", kExitUsage);
  return MXF::packEditRate(num, den);
}

// HH:MM:SS:FF as a frame count at the edit rate rounded up to whole frames
// per second; ';' or '.' before FF selects drop-frame counting (two frame
// numbers per minute at 29.97, four at 59.94, except every tenth minute).
int64_t ParseTimecode(const std::string& text, uint32_t editRate, bool* drop) {
  const uint32_t num = MXF::editRateNumerator(editRate), den = MXF::editRateDenominator(editRate);
  const int64_t fps = (num + den - 1) / den;
  int h = 0, m = 0, sec = 0, ff = 0;
  char c1 = 0, c2 = 0, c3 = 0, extra = 0;
  if (std::sscanf(text.c_str(), "%d%c%d%c%d%c%d%c", &h, &c1, &m, &c2, &sec, &c3, &ff, &extra) != 7 ||
      c1 != ':' || c2 != ':' || (c3 != ':' && c3 != ';' && c3 != '.') || h < 0 || h > 23 || m < 0 || m > 59 ||
      sec < 0 || sec > 59 || ff < 0 || ff >= fps)
    Fail("bad --start '" + text + "' (expected HH:MM:SS:FF within the rate)", kExitUsage);
  *drop = c3 != ':';
  int64_t count = ((int64_t(h) * 60 + m) * 60 + sec) * fps + ff;
  if (*drop) {
    if (den != 1001 || (fps != 30 && fps != 60))
      Fail("drop-frame --start needs a rate of 30000/1001 or 60000/1001", kExitUsage);
    const int64_t dropped = fps / 15, minutes = int64_t(h) * 60 + m;
    if (sec == 0 && m % 10 != 0 && ff < dropped)
      Fail("--start '" + text + "' is skipped in drop-frame counting", kExitUsage);
    count -= dropped * (minutes - minutes / 10);
  }
  return count;
}

// "FIRST+COUNT[,FIRST+COUNT...]": programme parts in frames.
std::vector<std::pair<int64_t, int64_t>> ParseParts(const std::string& text) {
  std::vector<std::pair<int64_t, int64_t>> parts;
  const char* p = text.c_str();
  const auto number = [&](int64_t* v) {
    if (*p < '0' || *p > '9') return false;
    char* end = nullptr;
    const long long n = std::strtoll(p, &end, 10);
    if (n > 1000000000) return false;
    *v = n;
    p = end;
    return true;
  };
  do {
    int64_t first = 0, count = 0;
    if (!number(&first) || *p++ != '+' || !number(&count) || count == 0 || (*p && *p != ','))
      Fail("bad --parts '" + text + "' (expected FIRST+COUNT[,FIRST+COUNT...] in frames)", kExitUsage);
    parts.emplace_back(first, count);
  } while (*p && *p++ == ',');
  return parts;
}

void CheckReadable(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) Fail(path + ": cannot open the file");
}

// A Corlen stream's header: its raster must be the file type's, and it gives
// the edit rate unless --rate does (then they must agree).
uint32_t CheckCorlenStream(const std::string& path, uint32_t fileType, uint32_t rate) {
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> head(0xFFFF);
  in.read(reinterpret_cast<char*>(head.data()), std::streamsize(head.size()));
  head.resize(size_t(in.gcount()));
  MediaStreamHeader header;
  size_t headerSize = 0, errorOffset = 0;
  std::string error;
  if (!MediaStreamParseHeader(head.data(), head.size(), &header, &headerSize, &error, &errorOffset))
    FailAt(path, errorOffset, error);
  const MXF::MXWriterTables& tables = WriterTables();
  if (const MXF::MXPictureCoding* pc =
          tables.fileTypes.find(fileType)
              ? tables.pictureCodings.find(tables.fileTypes.getPictureCodingRow(fileType))
              : nullptr) {
    const uint32_t lines = pc->frameLayout == 1 ? 2 * pc->displayHeight : pc->displayHeight;
    if (uint32_t(header.width) != pc->displayWidth || uint32_t(header.height) != lines)
      FailAt(path, 12,
             "the stream is " + std::to_string(header.width) + "x" + std::to_string(header.height) +
                 ", file type " + std::to_string(fileType) + " is " + std::to_string(pc->displayWidth) + "x" +
                 std::to_string(lines));
  }
  if (header.rateNumerator > 0xFFFF || header.rateDenominator > 0xFFFF)
    FailAt(path, 24,
           "frame rate " + std::to_string(header.rateNumerator) + "/" +
               std::to_string(header.rateDenominator) + " is no edit rate");
  const uint32_t streamRate = MXF::packEditRate(header.rateNumerator, header.rateDenominator);
  if (rate && rate != streamRate)
    Fail("--rate differs from the stream's " + std::to_string(header.rateNumerator) + "/" +
             std::to_string(header.rateDenominator),
         kExitUsage);
  return streamRate;
}

int WrapListTypes(const Options& o) {
  const std::vector<std::string> lines = MXWrap::listFileTypes(WriterTables());
  if (o.json) {
    std::printf("{\"command\":\"wrap\",\"types\":%s}\n", JsonStrings(lines).c_str());
  } else {
    for (const std::string& line : lines) std::printf("%s\n", line.c_str());
  }
  return 0;
}

int Wrap(const Options& o) {
  if (o.has("--list-types")) return WrapListTypes(o);
  MXWrap::WrapOptions w;
  w.fileType = uint32_t(ParseCount(o.require("--type"), "--type"));
  w.essencePath = o.require("-i");
  w.outputPath = o.require("-o");
  // "" (the default): the kind the file type's picture coding calls for.
  w.essenceKind = o.choice("--essence", {"", "avci", "mpeg2", "dif", "v210", "2vuy", "corlen"},
                           " (avci, mpeg2, dif, v210, 2vuy or corlen)");
  w.wavPath = o.get("--audio");
  CheckReadable(w.essencePath);
  if (!w.wavPath.empty()) CheckReadable(w.wavPath);
  const MXF::MXWriterTables& tables = WriterTables();
  const std::string kind =
      w.essenceKind.empty() ? MXWrap::essenceKindForFileType(tables, w.fileType) : w.essenceKind;
  uint32_t rate = o.values.count("--rate") ? ParseRate(o.get("--rate")) : 0;
  if (kind == "corlen") rate = CheckCorlenStream(w.essencePath, w.fileType, rate);
  if (!rate && tables.fileTypes.find(w.fileType)) Fail("missing --rate (see --help)", kExitUsage);
  w.editRate = rate;
  if (o.values.count("--start")) w.startFrame = ParseTimecode(o.get("--start"), rate, &w.dropFrame);
  if (o.values.count("--parts")) w.parts = ParseParts(o.get("--parts"));

  const auto start = std::chrono::steady_clock::now();
  MXWrap::WrapResult result;
  try {
    result = MXWrap::runWrapJob(w, tables);
  } catch (const MXWrap::WrapError& e) {
    if (e.file().empty()) Fail(e.reason());
    FailAt(e.file(), e.offset(), e.reason());
  } catch (const ZW::ZWError& e) {
    Fail(w.outputPath + ": " + (e.getMessage() ? *e.getMessage() + " (" + e.getWhere() + ")" : e.getWhere()));
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (o.json) {
    std::printf(
        "{\"command\":\"wrap\",\"type\":%u,\"essence\":%s,\"frames\":%llu,\"bytes\":%llu,\"start\":%lld,"
        "\"seconds\":%s,\"fps\":%s}\n",
        w.fileType, JsonString(kind).c_str(), static_cast<unsigned long long>(result.frames),
        static_cast<unsigned long long>(result.bytes), static_cast<long long>(w.startFrame),
        JsonNumber(seconds).c_str(), JsonNumber(FramesPerSecond(double(result.frames), seconds)).c_str());
  } else {
    std::printf("wrapped %llu frames of %s essence into %s (file type %u): %llu bytes in %.3f s\n",
                static_cast<unsigned long long>(result.frames), kind.c_str(), w.outputPath.c_str(),
                w.fileType, static_cast<unsigned long long>(result.bytes), seconds);
  }
  return 0;
}

int MxfInfo(const Options& o) {
  const std::string path = o.positional.empty() ? o.require("-i") : o.positional[0];
  const std::vector<uint8_t> bytes = ReadFile(path);
  std::vector<std::string> lines;
  try {
    lines = MXWrap::describeMXF(bytes.data(), bytes.size());
  } catch (const MXWrap::WrapError& e) {
    FailAt(path, e.offset(), e.reason());
  } catch (const ZW::ZWError& e) {
    Fail(path + ": damaged file (" + e.getWhere() + ")");
  }
  if (o.json) {
    std::printf("{\"command\":\"mxf-info\",\"file\":%s,\"bytes\":%zu,\"lines\":%s}\n",
                JsonString(path).c_str(), bytes.size(), JsonStrings(lines).c_str());
  } else {
    for (const std::string& line : lines) std::printf("%s\n", line.c_str());
  }
  return 0;
}

// A command: the options it takes and its usage text for --help.
struct Command {
  const char* name;
  std::vector<std::string> values;  // options with a value
  std::vector<std::string> flags;   // options without one
  size_t maxPositional;
  const char* usage;
  int (*run)(const Options&);
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h") {
    std::fputs(kUsage, argc < 2 ? stderr : stdout);
    return argc < 2 ? kExitUsage : 0;
  }
  const std::string command = argv[1];
  try {
    const Command commands[] = {
        {"list", {}, {}, 0, "usage: mediahost list [--plugin-path DIRS] [--json]\n", List},
        {"pattern", {"--name", "--pixfmt", "--size", "--frames", "-o"}, {}, 0, kUsage, Pattern},
        {"encode", {"--codec", "-i", "--pixfmt", "--size", "--field", "-o", "--via"}, {}, 0, kUsage, Encode},
        {"decode",
         {"-i", "--pixfmt", "--mode", "--field", "-o", "--png", "--png-frame", "--ref", "--via"},
         {},
         0,
         kUsage,
         Decode},
        {"wrap",
         {"--type", "-i", "--essence", "--audio", "--start", "--rate", "--parts", "-o"},
         {"--list-types"},
         0,
         kWrapUsage,
         Wrap},
        {"mxf-info", {"-i"}, {}, 1, kMxfInfoUsage, MxfInfo},
    };
    for (const Command& c : commands) {
      if (command != c.name) continue;
      const Options o = ParseOptions(argc, argv, 2, c.values, c.flags, c.maxPositional);
      if (o.help) return std::fputs(c.usage, stdout), 0;
      return c.run(o);
    }
    Fail("unknown command '" + command + "' (see --help)", kExitUsage);
  } catch (const Failure& failure) {
    std::fprintf(stderr, "mediahost: %s\n", failure.message.c_str());
    return failure.status;
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "mediahost: out of memory\n");
    return kExitFailure;
  }
}
