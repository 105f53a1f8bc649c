// mediahost decode: a mediahost stream decompressed through a decoder plug-in,
// a decompressor component or the decoder core into raw frames, a PNG
// snapshot and PSNR against a reference. Corlen frames are decoded a few at
// once, each by a decoder of its own, as many as keep every thread of the
// dispatch pool busy; frames are taken back, and written, in stream order.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "corlen/common/CorFrameFormat.h"
#include "corlen/decoder/CorDecoder.h"
#include "media_stream/MediaStream.h"
#include "mxf_wrap/MWPictureHeaders.h"
#include "platform/codexa/CodexaHost.h"
#include "platform/system/system.h"
#include "tools/mediahost/MediaCommands.h"
#include "tools/mediahost/MediaComponents.h"
#include "tools/mediahost/MediaCorlenFrames.h"
#include "tools/mediahost/MediaDecodeModes.h"
#include "tools/mediahost/MediaDecodeOutputs.h"
#include "tools/mediahost/MediaDecodePipeline.h"
#include "tools/mediahost/MediaFailure.h"
#include "tools/mediahost/MediaFiles.h"
#include "tools/mediahost/MediaOutput.h"
#include "tools/mediahost/MediaPixels.h"
#include "tools/mediahost/MediaPluginFrames.h"
#include "tools/mediahost/MediaPlugins.h"
#include "tools/mediahost/MediaStreamInput.h"

namespace {

// What decode was asked to do.
struct DecodeRequest {
  std::string input;
  const MediaPixelFormat* format = nullptr;
  int32_t mode = 1;  // decode mode 1..11
  MediaDecodePath path = MediaDecodePath::kPlugin;
  bool viaChosen = false;  // --via given: no falling back to another path
  bool fellBack = false;   // no plug-in for the codec type: its component is tried
  MediaDecodeFiles files;  // -o, --png with --png-frame, --ref
  bool widen = false;      // --widen: the plug-in widens the frames (widenBy / widenOf)
  int32_t widenBy = 1, widenOf = 1;
};

std::string ModeText(int32_t mode) {
  return "decode mode " + std::to_string(mode) + " (" + MediaDecodeModeName(mode) + ")";
}

// The decode mode of --mode and --field, or of --decode-mode.
int32_t ReadMode(const MediaOptions& o) {
  const std::string mode = o.choice("--mode", {"full", "half", "quarter"});
  const std::string field = o.choice("--field", {"both", "top", "bottom", "single"});
  if (o.values.count("--decode-mode")) {
    if (o.values.count("--mode") || o.values.count("--field"))
      MediaFail("--decode-mode takes the place of --mode and --field", kMediaExitUsage);
    const int32_t n = MediaParseCount(o.get("--decode-mode"), "--decode-mode");
    if (n < 1 || n > 11)
      MediaFail("bad --decode-mode '" + o.get("--decode-mode") + "' (1 to 11)", kMediaExitUsage);
    return n;
  }
  // A decoder takes a field or a reduced size, not both: each sets the mode.
  if (mode != "full" && field != "both")
    MediaFail(
        "--mode " + mode + " and --field " + field + " cannot be combined (a decoder takes one or the other)",
        kMediaExitUsage);
  if (mode == "half") return 6;
  if (mode == "quarter") return 9;
  if (field == "top") return 3;
  if (field == "bottom") return 4;
  if (field == "single") return 5;
  return 1;
}

std::string ModeList(MediaDecodePath path) {
  std::string list;
  for (int32_t m : MediaDecodeModesOf(path)) list += (list.empty() ? "" : ", ") + std::to_string(m);
  return list;
}

DecodeRequest ReadRequest(const MediaOptions& o) {
  DecodeRequest r;
  r.input = o.require("-i");
  r.format = &MediaParsePixelFormat(o.require("--pixfmt"));
  r.mode = ReadMode(o);
  r.widen = o.has("--widen");
  const std::string via = o.choice("--via", {"plugin", "component", "core"}, " (plugin, component or core)");
  r.viaChosen = o.values.count("--via") != 0;
  if (r.viaChosen) {
    r.path = via == "core"        ? MediaDecodePath::kCore
             : via == "component" ? MediaDecodePath::kComponent
                                  : MediaDecodePath::kPlugin;
  } else {
    // The first path that offers the mode.
    for (MediaDecodePath p :
         {MediaDecodePath::kPlugin, MediaDecodePath::kComponent, MediaDecodePath::kCore}) {
      r.path = p;
      if (MediaDecodePathOffers(p, r.mode)) break;
    }
  }
  if (!MediaDecodePathOffers(r.path, r.mode))
    MediaFail(std::string("--via ") + MediaDecodePathName(r.path) + " does not offer " + ModeText(r.mode) +
                  " (it offers modes " + ModeList(r.path) + ")",
              kMediaExitUsage);
  r.files = MediaReadDecodeFiles(o);
  return r;
}

// --widen of a mediahost stream: the Corlen decoder plug-in widens frames up
// to 1440 wide by 4:3 (a width a multiple of 3), up to 1280 by 3:2.
void ChooseWidening(DecodeRequest& r, const MediaStreamHeader& header) {
  const int64_t w = header.width;
  if (!MediaIsCorlenType(header.codecType))
    MediaFail(
        "--widen widens the 1440- and 960-wide AVC-Intra classes and Corlen streams; it does not apply to '" +
            MediaFourCCString(header.codecType) + "' streams",
        kMediaExitUsage);
  if (r.path != MediaDecodePath::kPlugin)
    MediaFail(std::string("--widen widens Corlen frames through the decoder plug-in, not --via ") +
                  MediaDecodePathName(r.path),
              kMediaExitUsage);
  if (w <= 1440 && w % 3 == 0) {
    r.widenBy = 4;
    r.widenOf = 3;
  } else if (w <= 1280 && w % 2 == 0) {
    r.widenBy = 3;
    r.widenOf = 2;
  } else {
    MediaFail("--widen: a " + std::to_string(w) +
                  "-wide Corlen stream is not widened (4:3 up to 1440 wide, a multiple of 3; 3:2 up to 1280, "
                  "even)",
              kMediaExitUsage);
  }
}

// A coded frame and the input offset of its length field.
struct CodedFrame {
  std::vector<uint8_t> data;
  uint64_t offset = 0;
};

// A decoded frame in tight rows of the pixel format: its own bytes (kept from
// one frame to the next), or the decoder's pixel buffer when that has tight
// rows itself, valid until the next frame is decoded.
using DecodedFrame = MediaDecodedFrame;

// Decompresses the frames of a stream through the decoder plug-in of its codec
// type, its decompressor component (whose registry the caller holds) or the
// decoder core.
class FrameDecoder {
 public:
  // bundles: those of the plug-in path, found once by the caller (none for the core).
  FrameDecoder(const DecodeRequest& request, const MediaStreamHeader& header,
               const std::vector<MediaBundle>& bundles)
      : r_(request), header_(header), codecText_(MediaFourCCString(header.codecType)) {
    MediaDecodeModeSize(r_.mode, header_.width, header_.height, &width_, &height_);
    if (width_ <= 0 || height_ <= 0)
      MediaFail(r_.input + ": " + ModeText(r_.mode) + " leaves nothing of a " +
                std::to_string(header_.width) + "x" + std::to_string(header_.height) + " picture");
    decodedWidth_ = width_;
    width_ = width_ * r_.widenBy / r_.widenOf;
    switch (r_.path) {
      case MediaDecodePath::kPlugin: openPlugin(bundles); break;
      case MediaDecodePath::kComponent: openComponent(bundles); break;
      case MediaDecodePath::kCore: openCore(); break;
    }
  }

  const std::string& codecText() const { return codecText_; }

  // Frame `index` of the stream.
  void decode(const CodedFrame& frame, int32_t index, DecodedFrame* out) {
    const std::vector<uint8_t>& data = frame.data;
    const uint64_t offset = frame.offset;
    switch (r_.path) {
      case MediaDecodePath::kPlugin: decodeWithPlugin(data, offset, index, out); break;
      case MediaDecodePath::kComponent: decodeWithComponent(data, offset, index, out); break;
      case MediaDecodePath::kCore: decodeWithCore(data, offset, index, out); break;
    }
  }

 private:
  void openComponent(const std::vector<MediaBundle>& bundles) {
    if (int32_t s = component_.open(header_.codecType)) {
      if (r_.fellBack)
        MediaFail(r_.input + ": no decoder plug-in for codec type '" + codecText_ + "' on the plug-in path" +
                  MediaUnusableOffers(bundles, {"decoder", "imdc"}, header_.codecType));
      const std::string unusable = MediaUnusableOffers(bundles, {"imdc"}, header_.codecType);
      MediaFail(r_.input + ": no decompressor component for codec type '" + codecText_ +
                "' on the plug-in path" + (unusable.empty() ? " (" + MediaStatusText(s) + ")" : unusable));
    }
  }

  void openPlugin(const std::vector<MediaBundle>& bundles) {
    auto factory =
        reinterpret_cast<CWVideoDecoderFactory>(MediaFindFactory(bundles, "decoder", header_.codecType));
    if (!factory)
      MediaFail(r_.input + ": no decoder plug-in for codec type '" + codecText_ + "' on the plug-in path" +
                MediaUnusableOffers(bundles, {"decoder"}, header_.codecType));
    if (OSStatus s = host_.create(factory, header_.codecType))
      MediaFail("the decoder plug-in could not be made: " + MediaStatusText(s));
    BFMutableDictionaryRef want = BFDictionaryCreateMutable(nullptr, 0);
    BFDictionarySetSInt32(want, kPWPixelBufferPixelFormatTypeKey, int32_t(r_.format->code));
    // A destination wider than the frames by the ratio asks the plug-in to widen them.
    const int32_t widened = header_.width * r_.widenBy / r_.widenOf;
    if (r_.widen) BFDictionarySetSInt32(want, kPWPixelBufferWidthKey, widened);
    host_.setDestinationAttributes(want);
    BFRelease(want);
    QZVideoFormatDescriptionRef description = nullptr;
    QZVideoFormatDescriptionCreate(nullptr, header_.codecType, header_.width, header_.height, nullptr,
                                   &description);
    const OSStatus started = host_.startSession(description);
    BFRelease(description);
    if (started) MediaFail(r_.input + ": the decoder refused the stream: " + MediaStatusText(started));
    int32_t buffers = 0;
    if (r_.widen &&
        (!BFDictionaryGetSInt32(host_.pixelBufferAttributes(), kPWPixelBufferWidthKey, &buffers) ||
         buffers != widened))
      MediaFail("the decoder plug-in does not widen '" + codecText_ + "' frames into " + r_.format->name,
                kMediaExitUsage);
    if (r_.mode >= 3 && r_.mode <= 5) setFieldMode();
    if (r_.mode == 2 || r_.mode >= 6) setReducedResolution();
  }

  void openCore() {
    if (!MediaIsCorlenType(header_.codecType))
      MediaFail(r_.input + ": the decoder core decodes Corlen streams only, not '" + codecText_ + "'");
    core_ = std::make_unique<CorDecoder>(0);
  }

  void setFieldMode() {
    BFStringRef value = r_.mode == 3   ? kCWDecompressionProperty_FieldMode_TopFieldOnly
                        : r_.mode == 4 ? kCWDecompressionProperty_FieldMode_BottomFieldOnly
                                       : kCWDecompressionProperty_FieldMode_SingleField;
    if (OSStatus s = host_.setProperty(kCWDecompressionPropertyKey_FieldMode, value))
      MediaFail("field mode refused: " + MediaStatusText(s));
  }

  // The plug-in chooses the mode from the size asked for.
  void setReducedResolution() {
    BFMutableDictionaryRef size = BFDictionaryCreateMutable(nullptr, 0);
    // The plug-in's sizes are of the coded frames, before any widening.
    BFDictionarySetSInt32(size, kCWDecompressionResolutionKey_Width, decodedWidth_);
    BFDictionarySetSInt32(size, kCWDecompressionResolutionKey_Height, height_);
    const OSStatus s = host_.setProperty(kCWDecompressionPropertyKey_ReducedResolutionDecode, size);
    BFRelease(size);
    if (s) MediaFail("reduced resolution refused: " + MediaStatusText(s));
  }

  // A frame's failure at its length field.
  [[noreturn]] void failAt(uint64_t offset, int32_t index, const std::string& reason) const {
    MediaFailAt(r_.input, offset, "frame " + std::to_string(index) + ": " + reason);
  }

  [[noreturn]] void formatNotOffered(const char* who) const {
    MediaFail(std::string("the ") + who + " does not offer pixel format " + r_.format->name + " for '" +
              codecText_ + "'");
  }

  [[noreturn]] void sizeNotOffered(const char* who, int32_t width, int32_t height,
                                   const std::string& hint = "") const {
    MediaFail(
        std::string("the ") + who + " does not offer " + ModeText(r_.mode) + " in " + r_.format->name +
        " for '" + codecText_ + "'" +
        (width > 0 ? " (it decodes " + std::to_string(width) + "x" + std::to_string(height) + ")" : "") +
        hint);
  }

  // The uncompressed decompressors halve a frame only at the lowest accuracy,
  // and only one of even width and height.
  std::string halfSizeHint() const {
    if (r_.mode != 6 || MediaIsCorlenType(header_.codecType) || header_.width % 2 || header_.height % 2)
      return "";
    return ": it halves '" + codecText_ + "' frames at the lowest accuracy alone (--decode-mode 7)";
  }

  void decodeWithComponent(const std::vector<uint8_t>& data, uint64_t offset, int32_t index,
                           DecodedFrame* out) {
    MediaComponentRequest request;
    request.codedWidth = header_.width;
    request.codedHeight = header_.height;
    request.width = out->width = width_;
    request.height = out->height = height_;
    // The lowest accuracy asks for mode 7 at half size.
    request.accuracy = r_.mode == 7 ? 100 : 1024;
    request.singleField = r_.mode == 2;
    request.pixelFormat = r_.format->code;
    request.rowBytes = MediaRowBytes(r_.format->code, width_);
    const int32_t status = component_.decode(data.data(), uint32_t(data.size()), request, &out->bytes);
    if (status == kHVCodecUnimplementedErr) formatNotOffered("decompressor");
    if (status == kMediaComponentOtherSize) sizeNotOffered("decompressor", 0, 0, halfSizeHint());
    if (status == kHVCodecConditionErr && !MediaIsCorlenType(header_.codecType))
      failAt(offset, index, uncompressedRefusal(data.size()) + " (-8972)");
    if (status) failAt(offset, index, MediaStatusText(status));
  }

  // Why an uncompressed decompressor refused a frame of `size` bytes: one
  // frame takes rows of the same size, at least a whole row of the raster
  // and a multiple of 4 bytes ('2vuy') or 128 ('v210').
  std::string uncompressedRefusal(size_t size) const {
    const bool v210 = header_.codecType == kHVPixelV210;
    const int64_t multiple = v210 ? 128 : 4;
    const int64_t least = MediaComponentRowBytes(header_.codecType, header_.width);
    const int64_t rows = header_.height, rowBytes = rows > 0 ? int64_t(size) / rows : 0;
    if (rows > 0 && rowBytes * rows == int64_t(size) && rowBytes % multiple == 0 && rowBytes >= least)
      return "the '" + codecText_ + "' decompressor refused it";
    return "its " + std::to_string(size) + " bytes do not fit the stream header's " +
           std::to_string(header_.width) + "x" + std::to_string(header_.height) + " raster: a '" +
           codecText_ + "' frame of it is " + std::to_string(rows) +
           " rows of the same size, each at least " + std::to_string(least) + " bytes and a multiple of " +
           std::to_string(multiple);
  }

  void decodeWithPlugin(const std::vector<uint8_t>& data, uint64_t offset, int32_t index, DecodedFrame* out) {
    reader_.release(host_, out);
    QZBlockBufferRef block = nullptr;
    QZBlockBufferCreateEmpty(nullptr, 0, 0, &block);
    QZBlockBufferAppendBytes(block, data.data(), data.size());
    const size_t size = data.size();
    QZSampleBufferRef sample = nullptr;
    QZSampleBufferCreate(nullptr, block, true, nullptr, nullptr, nullptr, 1, 0, nullptr, 1, &size, &sample);
    BFRelease(block);
    const OSStatus status = host_.decodeFrame(sample);
    BFRelease(sample);
    // The plug-in decodes a field of a progressive frame at half height, as
    // decode mode 2, and refuses the formats that have no such size.
    if (status == kCWParameterErr && r_.mode >= 3 && r_.mode <= 5 && header_.fieldMode == 0)
      MediaFail("the decoder plug-in does not offer " + ModeText(r_.mode) + " in " + r_.format->name +
                " for '" + codecText_ +
                "' frames that are progressive: it decodes a field of one at half height, as " + ModeText(2) +
                ", which it does not offer in " + r_.format->name);
    if (status) failAt(offset, index, MediaStatusText(status));
    if (host_.frames().empty() || !host_.frames().back().buffer)
      failAt(offset, index, "the decoder emitted no frame");
    PWPixelBufferRef buffer = host_.frames().back().buffer;
    if (PWPixelBufferGetPixelFormatType(buffer) != r_.format->code) formatNotOffered("decoder");
    out->width = PWPixelBufferGetWidth(buffer);
    out->height = PWPixelBufferGetHeight(buffer);
    // A plug-in that cannot reduce the format decodes at another size.
    if (out->width != width_ || out->height != height_)
      sizeNotOffered("decoder plug-in", out->width, out->height);
    const int64_t rowBytes = MediaRowBytes(r_.format->code, out->width);
    reader_.read(host_, buffer, rowBytes, out);
  }

  // The core writes whole macroblocks of the padded width; its rows go
  // through a buffer wide enough for them.
  void decodeWithCore(const std::vector<uint8_t>& data, uint64_t offset, int32_t index, DecodedFrame* out) {
    out->width = width_;
    out->height = height_;
    const int32_t paddedWidth = (header_.width + 15) / 16 * 16;
    const int32_t reducedWidth = paddedWidth / std::max(1, header_.width / std::max(1, width_));
    const int64_t tight = MediaRowBytes(r_.format->code, width_);
    const int64_t rowBytes =
        (std::max({tight, MediaRowBytes(r_.format->code, reducedWidth), int64_t(16 * reducedWidth)}) + 63) /
        64 * 64;
    // Kept from frame to frame: every frame writes the same rows again.
    const size_t scratchBytes = size_t(rowBytes) * size_t(height_) + 64;
    if (scratch_.size() < scratchBytes) scratch_.resize(scratchBytes);
    CorDestImage dest;
    dest.baseAddress =
        reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(scratch_.data()) + 63) & ~uintptr_t(63));
    dest.bytesPerRow = rowBytes;
    dest.pixelFormat = r_.format->code;
    dest.width = width_;
    dest.height = height_;
    const CorDataSegment segment{data.data(), data.size(), nullptr};
    const int32_t result = core_->decodeFrame(&segment, &dest, uint32_t(r_.mode), false, nullptr);
    if (result == kCorNoStoreKernels) sizeNotOffered("decoder core", 0, 0);
    if (result == kCorRefusedFrame)
      failAt(offset, index, "bad frame data (the decoder core refused the frame)");
    // The core takes a field of interlaced frames only: a progressive frame
    // is the reason then, not the format.
    if (result == kCorRefusedArgument && r_.mode >= 3 && r_.mode <= 5 && header_.fieldMode == 0)
      failAt(offset, index,
             "the decoder core refused " + ModeText(r_.mode) +
                 ": it takes a field of interlaced frames, and the stream is progressive");
    if (result == kCorRefusedArgument)
      failAt(offset, index, "the decoder core refused " + ModeText(r_.mode) + " in " + r_.format->name);
    if (result < 0) failAt(offset, index, "decode failed (" + std::to_string(result) + ")");
    out->bytes.resize(size_t(tight) * size_t(height_));
    for (int32_t row = 0; row < height_; ++row)
      std::memcpy(out->bytes.data() + size_t(row) * size_t(tight), dest.baseAddress + row * rowBytes,
                  size_t(tight));
  }

  const DecodeRequest& r_;
  const MediaStreamHeader& header_;
  const std::string codecText_;
  int32_t width_ = 0, height_ = 0;  // the size the mode gives, widened
  int32_t decodedWidth_ = 0;        // the width the mode gives the coded frames, before widening
  MediaComponentDecoder component_;
  CWDecoderHost host_;
  std::unique_ptr<CorDecoder> core_;  // with --via core
  std::vector<uint8_t> scratch_;
  MediaPluginFrameReader reader_;  // after host_: gives its buffer back first
};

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
    std::string out =
        "{\"command\":\"decode\",\"codec\":" + MediaJsonString(codecText) +
        ",\"frames\":" + std::to_string(s.frames) + ",\"bytes\":" + std::to_string(s.compressedBytes) +
        ",\"width\":" + std::to_string(s.width) + ",\"height\":" + std::to_string(s.height) +
        ",\"mode\":" + std::to_string(r.mode) + ",\"via\":" + MediaJsonString(MediaDecodePathName(r.path)) +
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
    std::printf("decoded %d frames of '%s' to %dx%d %s (%s, %s): %zu bytes in %.3f s, %.1f fps", s.frames,
                codecText.c_str(), s.width, s.height, r.format->name, ModeText(r.mode).c_str(),
                MediaDecodePathName(r.path), s.compressedBytes, s.seconds, fps);
    for (const auto& [name, value] : s.psnr) std::printf(", PSNR %s %.2f dB", name.c_str(), value);
    std::printf("\n");
  }
}

using DecodePipeline = MediaDecodePipeline<FrameDecoder, CodedFrame, DecodedFrame>;

// A Corlen decoder splits one frame across every thread of the dispatch pool
// but leaves some of them idle at the frame's start and end, where its slices
// run out: three frames in flight keep the pool busy (two fall short of it).
int32_t CorlenFramesInFlight() { return std::clamp(sys::processorCount() / 4, 1, 3); }

}  // namespace

int MediaDecodeCommand(const MediaOptions& o) {
  const std::string input = o.require("-i");
  if (MediaIsMxfFile(input)) return MediaMxfDecodeCommand(o);
  if (o.values.count("--track"))
    MediaFail("--track picks the picture track of an MXF file; " + input + " is not one", kMediaExitUsage);
  // The input is read first: one that cannot be read or is no stream (a
  // directory, an empty file) fails with its own error, not with the refusal
  // of an option that depends on what it is (--widen). It is opened once and
  // told by its first bytes: the decode it chooses reads them again, so that
  // a pipe serves as well as a file.
  auto file = std::make_unique<MediaInputFile>(input);
  const std::vector<uint8_t> head = file->peek(64);
  if (head.empty()) MediaFailAt(input, 0, "the file is empty");
  if (MXWrap::startsWithAccessUnitDelimiter(head.data(), head.size()))
    return MediaAvciDecodeCommand(o, std::move(file));
  // An AVC-Intra stream whose first delimiter is missing or damaged (or
  // comes after zero bytes) is named as what it is, not as a damaged
  // mediahost stream.
  if (MXWrap::startsWithNalUnit(head.data(), head.size()))
    MediaFailAt(input, 0, "AVC-Intra essence does not start with an access-unit delimiter");
  MediaStreamInput stream(std::move(file));
  DecodeRequest r = ReadRequest(o);
  const MediaStreamHeader& header = stream.header();
  if (r.widen) ChooseWidening(r, header);
  std::vector<MediaBundle> bundles;
  if (r.path != MediaDecodePath::kCore) bundles = MediaFindBundles(MediaPluginPath(o.get("--plugin-path")));
  // A codec type that only a decompressor component offers (the uncompressed
  // formats) is decoded through it unless --via asks otherwise.
  if (!r.viaChosen && r.path == MediaDecodePath::kPlugin &&
      !MediaFindFactory(bundles, "decoder", header.codecType)) {
    if (MediaDecodePathOffers(MediaDecodePath::kComponent, r.mode)) {
      r.path = MediaDecodePath::kComponent;
      r.fellBack = true;
    } else if (MediaFindDecompressor(bundles, header.codecType)) {
      // A mode the component does not take is named as such, not as a missing plug-in.
      MediaFail(r.input + ": '" + MediaFourCCString(header.codecType) +
                "' frames decode through a decompressor component alone (no decoder plug-in offers them), "
                "which does not offer " +
                ModeText(r.mode) + " (it offers modes " + ModeList(MediaDecodePath::kComponent) + ")");
    }
  }
  MediaDecodeOutputs::checkFormat(r.files, *r.format);
  MediaDecodeOutputs outputs(r.files, *r.format, r.input, header.height);

  CodedFrame coded;
  if (!stream.next(&coded.data)) MediaFail(r.input + ": no frames (the stream holds a header only)");
  coded.offset = stream.frameOffset();
  const bool corlen = MediaIsCorlenType(header.codecType);
  // Frames are checked before a decoder is made for the stream's raster.
  const CorStreamFormat format{header.codecType, header.width, header.height, header.fieldMode};
  auto check = [&](const CodedFrame& frame, int32_t index) {
    if (!corlen) return;
    const std::string problem = CorFrameProblem(frame.data.data(), frame.data.size(), format);
    if (!problem.empty())
      MediaFailAt(r.input, frame.offset, "frame " + std::to_string(index) + ": " + problem);
  };
  check(coded, 0);
  std::optional<MediaComponentRegistry> registry;
  if (r.path == MediaDecodePath::kComponent) registry.emplace(bundles);
  std::vector<std::unique_ptr<FrameDecoder>> decoders;
  for (int32_t k = corlen ? CorlenFramesInFlight() : 1; k > 0; --k)
    decoders.push_back(std::make_unique<FrameDecoder>(r, header, bundles));
  const std::string codecText = decoders.front()->codecText();

  DecodeSummary summary;
  MediaProgress progress("decode");
  const DecodePipeline::Take take = [&](const DecodedFrame& frame) {
    summary.width = frame.width;
    summary.height = frame.height;
    outputs.take(summary.frames, frame.data(), frame.size(), frame.width, frame.height);
    ++summary.frames;
    progress.update(summary.frames, 0);
  };
  DecodePipeline pipeline(std::move(decoders));
  // A frame that cannot be read or does not fit fails after the frames before it.
  summary.compressedBytes += coded.data.size();
  pipeline.decodeAll(
      std::move(coded),
      [&](CodedFrame* next, int32_t index) {
        if (!stream.next(&next->data)) return false;
        next->offset = stream.frameOffset();
        check(*next, index);
        summary.compressedBytes += next->data.size();
        return true;
      },
      take);
  summary.seconds = pipeline.busySeconds();
  outputs.finish(r.input, summary.frames, summary.width, summary.height);
  progress.finish();
  summary.psnr = outputs.psnr();
  PrintSummary(o, r, codecText, summary);
  return 0;
}
