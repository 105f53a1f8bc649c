// mediahost decode: a mediahost stream decompressed through a decoder plug-in
// or a decompressor component into raw frames, a PNG snapshot and PSNR
// against a reference.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "media_stream/MediaStream.h"
#include "platform/codexa/CodexaHost.h"
#include "tools/mediahost/MediaCommands.h"
#include "tools/mediahost/MediaComponents.h"
#include "tools/mediahost/MediaFailure.h"
#include "tools/mediahost/MediaFiles.h"
#include "tools/mediahost/MediaOutput.h"
#include "tools/mediahost/MediaPixels.h"
#include "tools/mediahost/MediaPlugins.h"
#include "tools/mediahost/MediaPng.h"

namespace {

// What decode was asked to do.
struct DecodeRequest {
  std::string input;
  const MediaPixelFormat* format = nullptr;
  std::string mode;   // full, half or quarter
  std::string field;  // both, top, bottom or single
  bool viaComponent = false;
  int32_t pngFrame = 0;
  std::string png, refPath, outPath;  // empty when not asked for
};

DecodeRequest ReadRequest(const MediaOptions& o) {
  DecodeRequest r;
  r.input = o.require("-i");
  r.format = &MediaParsePixelFormat(o.require("--pixfmt"));
  r.mode = o.choice("--mode", {"full", "half", "quarter"});
  r.field = o.choice("--field", {"both", "top", "bottom", "single"});
  r.viaComponent = MediaViaComponent(o);
  if (r.viaComponent && (r.mode != "full" || r.field != "both"))
    MediaFail("--via component decodes at full size with both fields", kMediaExitUsage);
  r.pngFrame = MediaParseCount(o.get("--png-frame", "0"), "--png-frame");
  r.png = o.get("--png");
  r.refPath = o.get("--ref");
  r.outPath = o.get("-o");
  return r;
}

// A decoded frame in tight rows of the pixel format; its memory is kept from
// one frame to the next.
struct DecodedFrame {
  std::vector<uint8_t> bytes;
  int32_t width = 0, height = 0;
};

// Decompresses the frames of a stream through the decoder plug-in of its codec
// type or, with --via component, its decompressor component.
class FrameDecoder {
 public:
  FrameDecoder(const DecodeRequest& request, const MediaStreamHeader& header, const MediaOptions& o)
      : r_(request),
        header_(header),
        codecText_(MediaFourCCString(header.codecType)),
        bundles_(MediaFindBundles(MediaPluginPath(o.get("--plugin-path")))) {
    if (r_.viaComponent) {
      openComponent();
    } else {
      openPlugin();
    }
  }

  const std::string& codecText() const { return codecText_; }

  // Frame `index` of the stream, held in `data` at `f`.
  void decode(const uint8_t* data, const MediaStreamFrame& f, int32_t index, DecodedFrame* out) {
    if (r_.viaComponent) {
      decodeWithComponent(data, f, index, out);
    } else {
      decodeWithPlugin(data, f, index, out);
    }
  }

 private:
  void openComponent() {
    registry_ = std::make_unique<MediaComponentRegistry>(bundles_);
    if (int32_t s = component_.open(header_.codecType))
      MediaFail(r_.input + ": no decompressor component for codec type '" + codecText_ +
                "' on the plug-in path (" + MediaStatusText(s) + ")");
  }

  void openPlugin() {
    auto factory =
        reinterpret_cast<CWVideoDecoderFactory>(MediaFindFactory(bundles_, "decoder", header_.codecType));
    if (!factory)
      MediaFail(r_.input + ": no decoder plug-in for codec type '" + codecText_ + "' on the plug-in path");
    if (OSStatus s = host_.create(factory, header_.codecType))
      MediaFail("the decoder plug-in could not be made: " + MediaStatusText(s));
    BFMutableDictionaryRef want = BFDictionaryCreateMutable(nullptr, 0);
    BFDictionarySetSInt32(want, kPWPixelBufferPixelFormatTypeKey, int32_t(r_.format->code));
    host_.setDestinationAttributes(want);
    BFRelease(want);
    QZVideoFormatDescriptionRef description = nullptr;
    QZVideoFormatDescriptionCreate(nullptr, header_.codecType, header_.width, header_.height, nullptr,
                                   &description);
    const OSStatus started = host_.startSession(description);
    BFRelease(description);
    if (started) MediaFail(r_.input + ": the decoder refused the stream: " + MediaStatusText(started));
    if (r_.field != "both") setFieldMode();
    if (r_.mode != "full") setReducedResolution();
  }

  void setFieldMode() {
    BFStringRef value = r_.field == "top"      ? kCWDecompressionProperty_FieldMode_TopFieldOnly
                        : r_.field == "bottom" ? kCWDecompressionProperty_FieldMode_BottomFieldOnly
                                               : kCWDecompressionProperty_FieldMode_SingleField;
    if (OSStatus s = host_.setProperty(kCWDecompressionPropertyKey_FieldMode, value))
      MediaFail("field mode refused: " + MediaStatusText(s));
  }

  void setReducedResolution() {
    const int32_t divisor = r_.mode == "half" ? 2 : 4;
    BFMutableDictionaryRef size = BFDictionaryCreateMutable(nullptr, 0);
    BFDictionarySetSInt32(size, kCWDecompressionResolutionKey_Width, header_.width / divisor);
    BFDictionarySetSInt32(size, kCWDecompressionResolutionKey_Height, header_.height / divisor);
    const OSStatus s = host_.setProperty(kCWDecompressionPropertyKey_ReducedResolutionDecode, size);
    BFRelease(size);
    if (s) MediaFail("reduced resolution refused: " + MediaStatusText(s));
  }

  // A frame's failure at its length field.
  [[noreturn]] void failAt(const MediaStreamFrame& f, int32_t index, const std::string& reason) const {
    MediaFailAt(r_.input, f.offset - 4, "frame " + std::to_string(index) + ": " + reason);
  }

  [[noreturn]] void formatNotOffered(const char* who) const {
    MediaFail(std::string("the ") + who + " does not offer pixel format " + r_.format->name + " for '" +
              codecText_ + "'");
  }

  void decodeWithComponent(const uint8_t* data, const MediaStreamFrame& f, int32_t index, DecodedFrame* out) {
    out->width = header_.width;
    out->height = header_.height;
    const int32_t status =
        component_.decode(data + f.offset, f.size, out->width, out->height, r_.format->code,
                          MediaRowBytes(r_.format->code, out->width), &out->bytes);
    if (status == kHVCodecUnimplementedErr) formatNotOffered("decompressor");
    if (status) failAt(f, index, MediaStatusText(status));
  }

  void decodeWithPlugin(const uint8_t* data, const MediaStreamFrame& f, int32_t index, DecodedFrame* out) {
    QZBlockBufferRef block = nullptr;
    QZBlockBufferCreateEmpty(nullptr, 0, 0, &block);
    QZBlockBufferAppendBytes(block, data + f.offset, f.size);
    const size_t size = f.size;
    QZSampleBufferRef sample = nullptr;
    QZSampleBufferCreate(nullptr, block, true, nullptr, nullptr, nullptr, 1, 0, nullptr, 1, &size, &sample);
    BFRelease(block);
    const OSStatus status = host_.decodeFrame(sample);
    BFRelease(sample);
    if (status) failAt(f, index, MediaStatusText(status));
    if (host_.frames().empty() || !host_.frames().back().buffer)
      failAt(f, index, "the decoder emitted no frame");
    PWPixelBufferRef buffer = host_.frames().back().buffer;
    if (PWPixelBufferGetPixelFormatType(buffer) != r_.format->code) formatNotOffered("decoder");
    out->width = PWPixelBufferGetWidth(buffer);
    out->height = PWPixelBufferGetHeight(buffer);
    const int64_t rowBytes = MediaRowBytes(r_.format->code, out->width);
    out->bytes.resize(size_t(rowBytes * out->height));
    PWPixelBufferLockBaseAddress(buffer, 0);
    for (int32_t row = 0; row < out->height; ++row)
      std::memcpy(out->bytes.data() + size_t(row) * size_t(rowBytes),
                  PWPixelBufferGetBaseAddress(buffer) + row * PWPixelBufferGetBytesPerRow(buffer),
                  size_t(rowBytes));
    PWPixelBufferUnlockBaseAddress(buffer, 0);
    host_.clearFrames();
  }

  const DecodeRequest& r_;
  const MediaStreamHeader& header_;
  const std::string codecText_;
  const std::vector<MediaBundle> bundles_;
  std::unique_ptr<MediaComponentRegistry> registry_;  // with --via component
  MediaComponentDecoder component_;
  CWDecoderHost host_;
};

// Adds frame `index` against the same frame of the --ref file.
void CompareWithReference(const DecodeRequest& r, const std::vector<uint8_t>& ref, int32_t index,
                          const DecodedFrame& frame, MediaPsnrMeter* meter) {
  const size_t at = size_t(index) * frame.bytes.size();
  if (ref.size() < at + frame.bytes.size())
    MediaFailAt(r.refPath, ref.size(),
                "the reference holds fewer " + std::to_string(frame.width) + "x" +
                    std::to_string(frame.height) + " frames than the stream");
  meter->add(MediaUnpack(*r.format, frame.bytes.data(), frame.width, frame.height),
             MediaUnpack(*r.format, ref.data() + at, frame.width, frame.height));
}

void WriteSnapshot(const DecodeRequest& r, const DecodedFrame& frame) {
  std::string error;
  if (!MediaWritePng(r.png, MediaToRgb8(*r.format, frame.bytes.data(), frame.width, frame.height),
                     frame.width, frame.height, &error))
    MediaFail(r.png + ": " + error);
}

// What the summary reports.
struct DecodeSummary {
  int32_t frames = 0;
  size_t compressedBytes = 0;
  int32_t width = 0, height = 0;  // of the last frame decoded
  // Decoding time alone: the comparison with --ref, the PNG and the output
  // file are not counted in the frames per second.
  double seconds = 0;
  std::vector<std::pair<std::string, double>> psnr;  // per component, with --ref
};

void PrintSummary(const MediaOptions& o, const DecodeRequest& r, const std::string& codecText,
                  const DecodeSummary& s) {
  const double fps = MediaFramesPerSecond(s.frames, s.seconds);
  if (o.json) {
    std::string out = "{\"command\":\"decode\",\"codec\":" + MediaJsonString(codecText) +
                      ",\"frames\":" + std::to_string(s.frames) +
                      ",\"bytes\":" + std::to_string(s.compressedBytes) +
                      ",\"width\":" + std::to_string(s.width) + ",\"height\":" + std::to_string(s.height) +
                      ",\"seconds\":" + MediaJsonNumber(s.seconds) + ",\"fps\":" + MediaJsonNumber(fps);
    if (!s.psnr.empty()) {
      out += ",\"psnr\":{";
      for (size_t k = 0; k < s.psnr.size(); ++k)
        out += std::string(k ? "," : "") + MediaJsonString(s.psnr[k].first) + ":" +
               MediaJsonNumber(s.psnr[k].second);
      out += "}";
      if (!r.format->rgb) out += ",\"psnr_y\":" + MediaJsonNumber(s.psnr[0].second);
    }
    std::printf("%s}\n", out.c_str());
  } else {
    std::printf("decoded %d frames of '%s' to %dx%d %s: %zu bytes in %.3f s, %.1f fps", s.frames,
                codecText.c_str(), s.width, s.height, r.format->name, s.compressedBytes, s.seconds, fps);
    for (const auto& [name, value] : s.psnr) std::printf(", PSNR %s %.2f dB", name.c_str(), value);
    std::printf("\n");
  }
}

}  // namespace

int MediaDecodeCommand(const MediaOptions& o) {
  const DecodeRequest r = ReadRequest(o);
  const std::vector<uint8_t> file = MediaReadFile(r.input);
  MediaStreamReader reader;
  if (!reader.parse(file.data(), file.size())) MediaFailAt(r.input, reader.errorOffset, reader.error);
  FrameDecoder decoder(r, reader.header, o);
  const std::vector<uint8_t> ref = r.refPath.empty() ? std::vector<uint8_t>() : MediaReadFile(r.refPath);

  DecodeSummary summary;
  summary.frames = int32_t(reader.frames.size());
  MediaPsnrMeter meter;
  DecodedFrame frame;
  std::vector<uint8_t> rawOut;
  bool pngWritten = false;
  MediaProgress progress("decode");
  for (int32_t i = 0; i < summary.frames; ++i) {
    const MediaStreamFrame& f = reader.frames[size_t(i)];
    const auto decodeStart = std::chrono::steady_clock::now();
    summary.compressedBytes += f.size;
    decoder.decode(file.data(), f, i, &frame);
    summary.seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - decodeStart).count();
    summary.width = frame.width;
    summary.height = frame.height;

    if (!ref.empty()) CompareWithReference(r, ref, i, frame, &meter);
    if (!r.png.empty() && i == r.pngFrame) {
      WriteSnapshot(r, frame);
      pngWritten = true;
    }
    if (!r.outPath.empty()) rawOut.insert(rawOut.end(), frame.bytes.begin(), frame.bytes.end());
    progress.update(i + 1, summary.frames);
  }
  if (!r.png.empty() && !pngWritten)
    MediaFail(r.input + ": no frame " + std::to_string(r.pngFrame) + " for --png");
  if (!r.outPath.empty()) MediaWriteFile(r.outPath, rawOut);
  progress.finish();
  summary.psnr = meter.psnr();
  PrintSummary(o, r, decoder.codecText(), summary);
  return 0;
}
