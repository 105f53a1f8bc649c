// mediahost encode --codec avci: raw 'v210' or '2vuy' frames coded by the
// AVC encoder library into an AVC-Intra elementary stream (Annex B: the
// parameter-set block in front of the first access unit, then every access
// unit of the format's fixed coded size, each led by its delimiter). The
// encoder library is no deliverable of its own, so this command links and
// drives it directly.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "avc_encoder/library/AvcEncoder.h"
#include "mxf_writer/MXSoundSamples.h"
#include "tools/mediahost/MediaCommands.h"
#include "tools/mediahost/MediaCompressorSettings.h"
#include "tools/mediahost/MediaFailure.h"
#include "tools/mediahost/MediaFiles.h"
#include "tools/mediahost/MediaOutput.h"
#include "tools/mediahost/MediaPixels.h"

namespace {

// The AVC-Intra output file type names and their format codes.
struct NamedFormat {
  const char* name;
  uint32_t code;
};
constexpr NamedFormat kNames[] = {
    {"MEFT_KX_AVC_I_50_720_2398p", 10},   {"MEFT_KX_AVC_I_50_720_25p", 13},
    {"MEFT_KX_AVC_I_50_720_2997p", 11},   {"MEFT_KX_AVC_I_50_720_50p", 9},
    {"MEFT_KX_AVC_I_50_720_5994p", 8},    {"MEFT_KX_AVC_I_50_1080_2398p", 5},
    {"MEFT_KX_AVC_I_50_1080_25p", 4},     {"MEFT_KX_AVC_I_50_1080_2997p", 3},
    {"MEFT_KX_AVC_I_50_1080_50i", 2},     {"MEFT_KX_AVC_I_50_1080_5994i", 1},
    {"MEFT_KX_AVC_I_100_720_2398p", 42},  {"MEFT_KX_AVC_I_100_720_25p", 45},
    {"MEFT_KX_AVC_I_100_720_2997p", 43},  {"MEFT_KX_AVC_I_100_720_50p", 41},
    {"MEFT_KX_AVC_I_100_720_5994p", 40},  {"MEFT_KX_AVC_I_100_1080_2398p", 37},
    {"MEFT_KX_AVC_I_100_1080_25p", 36},   {"MEFT_KX_AVC_I_100_1080_2997p", 35},
    {"MEFT_KX_AVC_I_100_1080_50i", 34},   {"MEFT_KX_AVC_I_100_1080_5994i", 33},
    {"MEFT_KX_AVC_I_200_720_2398p", 74},  {"MEFT_KX_AVC_I_200_720_25p", 77},
    {"MEFT_KX_AVC_I_200_720_2997p", 75},  {"MEFT_KX_AVC_I_200_720_50p", 73},
    {"MEFT_KX_AVC_I_200_720_5994p", 72},  {"MEFT_KX_AVC_I_200_1080_50i", 66},
    {"MEFT_KX_AVC_I_200_1080_5994i", 65}, {"MEFT_KX_AVC_I_200_1080_2398p", 69},
    {"MEFT_KX_AVC_I_200_1080_25p", 68},   {"MEFT_KX_AVC_I_200_1080_2997p", 67},
};

// Raster and picture rate of a format code's index (the code without its class bits).
struct Raster {
  int32_t width, height;  // of the source at full width
  bool interlaced;
  uint32_t rateNumerator, rateDenominator;  // frames per second
  const char* text;
};
bool RasterOf(uint32_t code, Raster* r) {
  static const Raster kIndex[29] = {
      {},
      {1920, 1080, true, 30000, 1001, "1080i 59.94"},
      {1920, 1080, true, 25, 1, "1080i 50"},
      {1920, 1080, false, 30000, 1001, "1080p 29.97"},
      {1920, 1080, false, 25, 1, "1080p 25"},
      {1920, 1080, false, 24000, 1001, "1080p 23.98"},
      {1920, 1080, false, 60000, 1001, "1080p 59.94"},
      {1920, 1080, false, 50, 1, "1080p 50"},
      {1280, 720, false, 60000, 1001, "720p 59.94"},
      {1280, 720, false, 50, 1, "720p 50"},
      {1280, 720, false, 24000, 1001, "720p 23.98"},
      {1280, 720, false, 30000, 1001, "720p 29.97"},
      {1280, 720, false, 120000, 1001, "720p 119.88"},
      {1280, 720, false, 25, 1, "720p 25"},
      {1280, 720, false, 100, 1, "720p 100"},
      {},
      {3840, 2160, false, 30000, 1001, "QFHD 29.97"},
      {3840, 2160, false, 24000, 1001, "QFHD 23.98"},
      {3840, 2160, false, 25, 1, "QFHD 25"},
      {},
      {3840, 2160, false, 60000, 1001, "QFHD 59.94"},
      {3840, 2160, false, 50, 1, "QFHD 50"},
      {4096, 2160, false, 60000, 1001, "4K 59.94"},
      {4096, 2160, false, 50, 1, "4K 50"},
      {},
      {},
      {4096, 2160, false, 24000, 1001, "4K 23.98"},
      {4096, 2160, false, 30000, 1001, "4K 29.97"},
      {4096, 2160, false, 25, 1, "4K 25"},
  };
  if (avcuCodedFrameSize(code) == 0) return false;
  *r = kIndex[code & 31];
  return r->width != 0;
}

const char* ClassName(uint32_t code) {
  return (code & 0x60) == 0 ? "50" : (code & 0x60) == 0x20 ? "100" : "200";
}

// The format code of --format: a name of the table or a code the encoder opens.
uint32_t ParseFormat(const std::string& text) {
  for (const NamedFormat& n : kNames)
    if (text == n.name) return n.code;
  uint32_t code = 0;
  bool digits = !text.empty() && text.size() <= 3;
  for (char c : text) digits = digits && c >= '0' && c <= '9';
  if (digits) code = uint32_t(std::stoul(text));
  if (!digits || avcuCodedFrameSize(code) == 0)
    MediaFail(
        "unknown AVC-Intra --format '" + text + "' (a file type name or format code; see mediahost list)",
        kMediaExitUsage);
  return code;
}

// Whether --rate (N/D or N) is the fraction num/den. Its terms may be wider
// than a packed edit rate holds: 119.88 is 120000/1001.
bool SameRate(const std::string& text, uint32_t num, uint32_t den) {
  uint32_t n = 0, d = 0;
  MediaParseRateTerms(text, &n, &d);
  return uint64_t(n) * den == uint64_t(num) * d;
}

// --start HH:MM:SS:FF (';' or '.' before FF: drop frame) as the 14 timecode bytes.
std::vector<uint8_t> ParseStart(const std::string& t, const Raster& r) {
  const bool shape =
      t.size() == 11 && t[2] == ':' && t[5] == ':' && (t[8] == ':' || t[8] == ';' || t[8] == '.');
  int v[4] = {};
  bool digits = shape;
  for (int i = 0; i < 4 && shape; ++i) {
    const char a = t[size_t(3 * i)], b = t[size_t(3 * i + 1)];
    digits = digits && a >= '0' && a <= '9' && b >= '0' && b <= '9';
    v[i] = (a - '0') * 10 + (b - '0');
  }
  if (!digits) MediaFail("bad --start '" + t + "' (HH:MM:SS:FF)", kMediaExitUsage);
  // The ranges and the drop-frame rules as wrap applies them: drop frame only
  // at 29.97 and 59.94, and no label that drop-frame counting skips.
  // A packed rate holds 16 bits a term: 120000/1001 is checked as 120/1,
  // whose ranges are its own (and which has no drop frame either).
  const uint32_t fps = (r.rateNumerator + r.rateDenominator - 1) / r.rateDenominator;
  const uint32_t packed = r.rateNumerator > 0xFFFF ? MXF::packEditRate(fps, 1)
                                                   : MXF::packEditRate(r.rateNumerator, r.rateDenominator);
  bool dropFrame = false;
  MediaParseTimecode(t, packed, &dropFrame);
  const uint8_t drop = dropFrame ? 1 : 0;
  // The stream's time code counts at 24, 25 or 30 and steps once per two
  // pictures at 50 and 60, once per four at 100 and 120: the picture count
  // of --start becomes a count in that base, and one between two steps
  // (which the stream could not name) is refused.
  const uint32_t base = fps % 25 == 0 ? 25 : fps % 30 == 0 ? 30 : 24;
  const int step = fps > base ? int(fps / base) : 1;
  if (v[3] % step != 0)
    MediaFail("--start '" + t + "': at " + std::to_string(fps) +
                  " pictures a second the stream's time code counts " + std::to_string(base) +
                  " a second, one per " + std::to_string(step) +
                  " pictures, so the frames must be a multiple of " + std::to_string(step),
              kMediaExitUsage);
  v[3] /= step;
  return {0,
          drop,
          uint8_t(v[3] / 10),
          uint8_t(v[3] % 10),
          0,
          uint8_t(v[2] / 10),
          uint8_t(v[2] % 10),
          0,
          uint8_t(v[1] / 10),
          uint8_t(v[1] % 10),
          0,
          0,
          uint8_t(v[0] / 10),
          uint8_t(v[0] % 10)};
}

// An encoder for the whole command, closed on every way out.
struct OpenEncoder {
  avcuEncoderContext* handle = nullptr;
  ~OpenEncoder() {
    if (handle) avcuCloseEncoder(handle);
  }
};

}  // namespace

void MediaListAvciFormats(bool json, std::string* out) {
  for (size_t i = 0; i < sizeof kNames / sizeof kNames[0]; ++i) {
    const NamedFormat& n = kNames[i];
    if (json) {
      *out += std::string(i ? "," : "") + "{\"name\":" + MediaJsonString(n.name) +
              ",\"code\":" + std::to_string(n.code) + "}";
    } else {
      *out += std::string("  ") + n.name + "  " + std::to_string(n.code) + "\n";
    }
  }
  if (!json) {
    std::string codes;
    for (uint32_t c = 1; c < 96; ++c) {
      Raster r;
      if (RasterOf(c, &r))
        codes += "  " + std::to_string(c) + "  Class " + ClassName(c) + " " + r.text + "\n";
    }
    *out += "avci format codes (--format CODE):\n" + codes;
  }
}

int MediaAvciEncode(const MediaOptions& o) {
  // Everything is checked before the output is made.
  if (o.values.count("--via"))
    MediaFail(
        "--codec avci encodes through the encoder library mediahost links, not a bundle: --via does not "
        "apply",
        kMediaExitUsage);
  for (const std::string& option : kMediaCompressorSettingOptions)
    if (o.values.count(option))
      MediaFail(option + " is a setting of the Corlen compressor: the AVC-Intra encoder has no such setting",
                kMediaExitUsage);
  const uint32_t code = ParseFormat(o.require("--format"));
  Raster r;
  RasterOf(code, &r);
  const std::string input = o.require("-i");
  const std::string output = o.require("-o");
  const MediaPixelFormat& pixels = MediaParsePixelFormat(o.require("--pixfmt"));
  uint32_t flags;
  if (std::strcmp(pixels.name, "v210") == 0) {
    flags = kAvcuPixelV210;
  } else if (std::strcmp(pixels.name, "2vuy") == 0) {
    flags = kAvcuPixelUYVY;
  } else {
    MediaFail(std::string("--pixfmt ") + pixels.name + " is not an AVC-Intra source (v210 or 2vuy)",
              kMediaExitUsage);
  }
  int32_t width = 0, height = 0;
  MediaParseSize(o.require("--size"), &width, &height);
  const bool class50 = (code & 0x60) == 0;
  const bool codedWidth = class50 && height == r.height && width == r.width * 3 / 4;
  if (height != r.height || (width != r.width && !codedWidth))
    MediaFail("--size " + std::to_string(width) + "x" + std::to_string(height) + " does not fit format " +
                  std::to_string(code) + " (Class " + ClassName(code) + " " + r.text + ": " +
                  std::to_string(r.width) + "x" + std::to_string(r.height) +
                  (class50 ? " or " + std::to_string(r.width * 3 / 4) + "x" + std::to_string(r.height) : "") +
                  ")",
              kMediaExitUsage);
  if (codedWidth) flags |= kAvcuCodedWidthSource;
  const std::string field =
      o.choice("--field", {"", "progressive", "tff", "bff"}, " (progressive, tff or bff)");
  if (r.interlaced ? (field == "progressive" || field == "bff") : (field == "tff" || field == "bff"))
    MediaFail("--field " + field + " does not fit format " + std::to_string(code) + " (" + r.text + ", " +
                  (r.interlaced ? "top field first" : "progressive") + ")",
              kMediaExitUsage);
  if (o.values.count("--rate") && !SameRate(o.get("--rate"), r.rateNumerator, r.rateDenominator))
    MediaFail("--rate " + o.get("--rate") + " does not fit format " + std::to_string(code) + " (" + r.text +
                  ": " + std::to_string(r.rateNumerator) + "/" + std::to_string(r.rateDenominator) + ")",
              kMediaExitUsage);
  std::vector<uint8_t> start;
  if (o.values.count("--start")) start = ParseStart(o.get("--start"), r);
  const int64_t frameBytes = MediaFrameBytes(pixels.code, width, height);

  MediaRefuseOutputIsInput(output, {input});
  MediaInputFile raw(input);
  if (raw.hasSize() && raw.size() == 0) MediaFailNoFrame(input);
  if (raw.hasSize() && raw.size() % uint64_t(frameBytes) != 0)
    MediaFailAt(input, raw.size() / uint64_t(frameBytes) * uint64_t(frameBytes),
                "not a whole number of " + std::to_string(width) + "x" + std::to_string(height) + " " +
                    pixels.name + " frames");

  OpenEncoder enc;
  const avcuOpenParams params{0, code};
  if (const uint32_t status = avcuOpenEncoder(&params, &enc.handle))
    MediaFail("the AVC-Intra encoder could not be opened for format " + std::to_string(code) + " (result " +
              std::to_string(status) + ")");
  if (!start.empty()) {
    avcuSetTC(enc.handle, start.data());
    avcuSetVITC(enc.handle, start.data());
  }
  MediaOutputFile out(output, {input});
  const uint32_t codedSize = avcuCodedFrameSize(code);
  std::vector<uint8_t> source(static_cast<size_t>(frameBytes)), coded(static_cast<size_t>(codedSize) + 512);
  // The encoder reads v210 lines of whole 48-pixel groups (128 bytes); a
  // raw file's lines end with the last 6-pixel group, so widths that are no
  // multiple of 48 (1280, 4096) are copied into the encoder's line stride.
  const size_t hostRow = size_t(MediaRowBytes(pixels.code, width));
  const size_t encoderRow = (flags & 0xFF) == kAvcuPixelV210 ? size_t(width + 47) / 48 * 128 : hostRow;
  std::vector<uint8_t> lines(encoderRow != hostRow ? encoderRow * size_t(height) : 0, 0);
  MediaProgress progress("encode");
  const int32_t total = raw.hasSize() ? int32_t(raw.size() / uint64_t(frameBytes)) : 0;
  uint64_t bytes = 0;
  int32_t frames = 0;
  for (;;) {
    const size_t got = raw.readSome(source.data(), source.size());
    if (got == 0) break;
    if (got != source.size())
      MediaFailAt(input, uint64_t(frames) * uint64_t(frameBytes),
                  "not a whole number of " + std::to_string(width) + "x" + std::to_string(height) + " " +
                      pixels.name + " frames");
    const uint8_t* picture = source.data();
    if (!lines.empty()) {
      for (int32_t y = 0; y < height; ++y)
        std::memcpy(lines.data() + encoderRow * size_t(y), source.data() + hostRow * size_t(y), hostRow);
      picture = lines.data();
    }
    const avcuStreamInput in{enc.handle, picture, flags};
    avcuStreamOutput result{coded.data(), 0, 0, 0, 0};
    if (const uint32_t status = avcuEncodeStream(&in, &result); status != kAvcuOk || result.bytesWritten == 0)
      MediaFailAt(
          input, uint64_t(frames) * uint64_t(frameBytes),
          "frame " + std::to_string(frames) + " could not be coded (result " + std::to_string(status) + ")");
    out.write(coded.data(), result.bytesWritten);
    bytes += result.bytesWritten;
    ++frames;
    progress.update(frames, total);
  }
  if (frames == 0) MediaFailNoFrame(input);
  out.commit();
  progress.finish();
  const double seconds = progress.seconds();
  if (o.json) {
    std::printf(
        "{\"command\":\"encode\",\"codec\":\"avci\",\"format\":%u,\"frames\":%d,\"bytes\":%llu,"
        "\"bytes_per_frame\":%s,\"seconds\":%s,\"fps\":%s}\n",
        code, frames, static_cast<unsigned long long>(bytes), MediaJsonNumber(double(bytes) / frames).c_str(),
        MediaJsonNumber(seconds).c_str(), MediaJsonNumber(MediaFramesPerSecond(frames, seconds)).c_str());
  } else {
    std::printf(
        "encoded %d frames of %dx%d %s as AVC-Intra Class %s %s (format %u): %llu bytes (%.0f a frame) in "
        "%.3f s, %.1f fps -> %s\n",
        frames, width, height, pixels.name, ClassName(code), r.text, code,
        static_cast<unsigned long long>(bytes), double(bytes) / frames, seconds,
        MediaFramesPerSecond(frames, seconds), output.c_str());
  }
  return 0;
}
