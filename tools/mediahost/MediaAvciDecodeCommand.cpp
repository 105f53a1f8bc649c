// mediahost decode of an AVC-Intra elementary stream (Annex B, as an encoder
// writes it): recognised by its content, split into access units at their
// delimiters by the wrap job's bounded splitter, the codec type taken from
// the coded size and scan of the first unit's sequence parameter set, every
// unit held to the fixed size of the stream's AVC-Intra class, and every
// frame decoded through the AVC-Intra decoder plug-in (Itarra) or its
// decompressor component (Itavel, --via component) into raw frames, a PNG
// snapshot and PSNR against a reference. The 1440- and 960-wide classes can
// be widened 4:3 on output (--widen): the decoders are asked for a
// destination 4/3 as wide, which their anamorphic upscalers fill. Several
// frames are decoded at once, each by a decoder of its own on a thread of its
// own, when one frame's slices are too few to keep every thread of the
// dispatch pool busy; the frames are taken back, and written, in stream order.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "mxf_wrap/MWEssenceCheck.h"
#include "mxf_wrap/MWEssenceSplitter.h"
#include "mxf_wrap/MWFileTypeInfo.h"
#include "mxf_wrap/MWPictureHeaders.h"
#include "mxf_writer/MXSoundSamples.h"
#include "platform/codexa/CodexaHost.h"
#include "platform/system/system.h"
#include "tools/mediahost/MediaCommands.h"
#include "tools/mediahost/MediaComponents.h"
#include "tools/mediahost/MediaDecodeOutputs.h"
#include "tools/mediahost/MediaDecodePipeline.h"
#include "tools/mediahost/MediaFailure.h"
#include "tools/mediahost/MediaFiles.h"
#include "tools/mediahost/MediaOutput.h"
#include "tools/mediahost/MediaPixels.h"
#include "tools/mediahost/MediaPluginFrames.h"
#include "tools/mediahost/MediaPlugins.h"

namespace {

struct Request {
  std::string input;
  const MediaPixelFormat* format = nullptr;
  bool half = false;       // half width and half height
  bool component = false;  // through the decompressor component
  bool widen = false;      // 4:3 widening of the 1440- and 960-wide classes
  MediaDecodeFiles files;  // -o, --png with --png-frame, --ref
};

// --widen asks for what the decoders widen: the layouts of their upscalers
// ('2vuy', 'v216', 'r408'), and at half size only what the plug-in decodes
// there ('2vuy', 'r408'). The component widens pictures decoded 960 to 1440
// wide only, which no half-size picture of a widened class is.
void CheckWiden(const Request& r) {
  if (r.half && r.component)
    MediaFail(
        "--widen --mode half: the decompressor component widens pictures decoded 960 to 1440 wide, and "
        "a half-size picture of a 1440- or 960-wide class is narrower (the plug-in widens it: leave out "
        "--via component)",
        kMediaExitUsage);
  const std::vector<std::string> formats =
      r.half ? std::vector<std::string>{"2vuy", "r408"} : std::vector<std::string>{"2vuy", "v216", "r408"};
  if (std::find(formats.begin(), formats.end(), r.format->name) != formats.end()) return;
  MediaFail(std::string("--widen: the AVC-Intra ") +
                (r.component ? "decompressor component" : "decoder plug-in") + " widens" +
                (r.half ? " at half size" : "") + " into " + MXWrap::joinedList(formats, ", ", " and ") +
                ", not " + r.format->name,
            kMediaExitUsage);
}

Request ReadRequest(const MediaOptions& o) {
  Request r;
  r.input = o.require("-i");
  r.format = &MediaParsePixelFormat(o.require("--pixfmt"));
  const std::string mode = o.choice("--mode", {"full", "half", "quarter"});
  if (mode == "quarter")
    MediaFail(
        "the AVC-Intra decoders decode at full size or at half width and height (--mode half), not at "
        "quarter size",
        kMediaExitUsage);
  r.half = mode == "half";
  if (o.values.count("--field") || o.values.count("--decode-mode"))
    MediaFail("the AVC-Intra decoders decode whole frames: --field and --decode-mode do not apply",
              kMediaExitUsage);
  const std::string via =
      o.choice("--via", {"plugin", "component"}, " (plugin or component for AVC-Intra streams)");
  r.component = via == "component";
  r.widen = o.has("--widen");
  if (r.widen) CheckWiden(r);
  r.files = MediaReadDecodeFiles(o);
  return r;
}

// The rasters of the AVC-Intra codec types and the sample format of each
// row's own types.
struct RasterRow {
  uint32_t width, height;
  bool interlaced;
  uint32_t chromaFormat;
  const char* type;
  char rate50, rate5994;  // the last character of each rate family (0: none)
};
constexpr RasterRow kRasterRows[] = {
    {1920, 1080, false, 2, "ai12", '2', '3'}, {1920, 1080, true, 2, "ai15", '5', '6'},
    {1280, 720, false, 2, "ai1p", 'q', 'p'},  {1440, 1080, false, 1, "ai52", '2', '3'},
    {1440, 1080, true, 1, "ai55", '5', '6'},  {960, 720, false, 1, "ai5p", 'q', 'p'},
    {2048, 1080, false, 2, "aivx", 0, 0},     {3840, 2160, false, 2, "aivx", 0, 0},
    {4096, 1080, false, 2, "aivx", 0, 0},     {4096, 2160, false, 2, "aivx", 0, 0}};

// The codec type of a stream's first sequence parameter set, by its coded
// raster (the height may be given in whole macroblock rows, 1088 for 1080) and
// sample format. The 10-bit classes (4:2:2 at 1920x1080 and 1280x720, 4:2:0
// at 1440x1080 and 960x720) are named as the importer names the class's
// pictures: 'ai', the class (5 for Class 50, 1 for 100, 2 for 200), then the
// raster and rate family: 1080p '2' (25) or '3' (29.97), 1080i '5' (50) or
// '6' (59.94), 720p 'q' (50) or 'p' (59.94). `classes` are the classes the
// stream's units fit; unless they are one, the raster's first type of the
// decoder's table. The other types take the raster from the format
// description, whatever the class and rate: 'aivx' for the progressive 10-bit
// 4:2:2 2K, QFHD and 4K rasters, 'xfi8' for 8-bit 4:2:2, 'xf4a' and 'ai44'
// for progressive 10- and 12-bit 4:4:4, at any 4:2:2 raster. 0 for any other
// stream: a decoder of another sample format would decode it to wrong
// samples, or not at all.
uint32_t CodecTypeOf(const MXWrap::MWAVCSequence& s, const std::vector<MXWrap::MWFileTypeInfo>& classes,
                     int32_t* codedWidth, int32_t* codedHeight) {
  const bool interlaced = !s.frameMBsOnly;
  const uint32_t unit = interlaced ? 32 : 16;
  for (const RasterRow& r : kRasterRows) {
    if (r.width != s.width || r.interlaced != interlaced ||
        (r.height + unit - 1) / unit != (s.height + unit - 1) / unit)
      continue;
    std::string type;
    if (s.chromaFormat == r.chromaFormat && s.bitDepth == 10) {
      type = r.type;
    } else if (r.chromaFormat == 2 && s.chromaFormat == 2 && s.bitDepth == 8) {
      type = "xfi8";
    } else if (r.chromaFormat == 2 && !interlaced && s.chromaFormat == 3 &&
               (s.bitDepth == 10 || s.bitDepth == 12)) {
      type = s.bitDepth == 10 ? "xf4a" : "ai44";
    } else {
      continue;
    }
    *codedWidth = int32_t(r.width);
    *codedHeight = int32_t(r.height);
    if (type == r.type && classes.size() == 1 && !classes[0].editRates.empty()) {
      const std::string& family = classes[0].family;
      const char digit = family == "AVC-Intra 50"    ? '5'
                         : family == "AVC-Intra 100" ? '1'
                         : family == "AVC-Intra 200" ? '2'
                                                     : 0;
      const bool ntsc = std::any_of(classes[0].editRates.begin(), classes[0].editRates.end(),
                                    [](uint32_t rate) { return MXF::editRateDenominator(rate) == 1001; });
      if (digit != 0 && r.rate50 != 0) {
        type[2] = digit;
        type[3] = ntsc ? r.rate5994 : r.rate50;
      }
    }
    uint32_t code = 0;
    MediaParseFourCC(type, &code);
    return code;
  }
  return 0;
}

// The input decode opened and looked into, read by the splitter from where
// the look left it.
class OpenedInput : public MXWrap::MWInput {
 public:
  explicit OpenedInput(std::unique_ptr<MediaInputFile> file) : file_(std::move(file)) {}
  size_t read(uint8_t* dst, size_t n) override { return file_->readSome(dst, n); }
  std::optional<uint64_t> size() const override {
    return file_->hasSize() ? std::optional<uint64_t>(file_->size()) : std::nullopt;
  }

 private:
  std::unique_ptr<MediaInputFile> file_;
};

// The access units of the stream, read and split one at a time: at their
// delimiters, or by the sizes of a track's samples.
class AccessUnits {
 public:
  AccessUnits(std::unique_ptr<MediaInputFile> input, const std::vector<uint64_t>* sizes)
      : path_(input->path()), file_(std::move(input)), sizes_(sizes) {
    if (sizes_) return;
    try {
      splitter_ = std::make_unique<MXWrap::MWAVCIntraSplitter>(file_);
    } catch (const MXWrap::WrapError& e) {
      MediaFail(path_ + ": " + e.reason());
    }
  }
  // The next unit; false at the end. Fails with its offset when damaged.
  bool next(MXWrap::MWFrame* unit) {
    if (sizes_) return nextOfSize(unit);
    try {
      return splitter_->next(*unit);
    } catch (const MXWrap::WrapError& e) {
      MediaFailAt(path_, e.offset(), e.reason());
    }
  }

 private:
  bool nextOfSize(MXWrap::MWFrame* unit) {
    if (index_ == sizes_->size()) return false;
    const uint64_t size = (*sizes_)[index_++];
    if (size == 0 || size > MXWrap::kMaxCodedFrameBytes)
      MediaFailAt(path_, offset_,
                  "a sample of " + std::to_string(size) + " bytes is no AVC-Intra access unit");
    unit->bytes.resize(size_t(size));
    size_t got = 0;
    while (got < size) {
      const size_t n = file_.read(unit->bytes.data() + got, size_t(size) - got);
      if (n == 0) MediaFailAt(path_, offset_, "incomplete AVC-Intra access unit at the end of the input");
      got += n;
    }
    unit->offset = offset_;
    offset_ += size;
    return true;
  }

  std::string path_;
  OpenedInput file_;
  std::unique_ptr<MXWrap::MWAVCIntraSplitter> splitter_;
  const std::vector<uint64_t>* sizes_;
  size_t index_ = 0;
  uint64_t offset_ = 0;
};

// The 10-bit sequence a track's class type and raster stand for: the scan
// and chroma format of the raster row whose rate letters the type ends in
// (progressive 4:2:2 for a type of no row).
MXWrap::MWAVCSequence TrackSequence(const MediaAvciTrack& track) {
  const std::string type = MediaFourCCString(track.codecType);
  MXWrap::MWAVCSequence s;
  s.intraProfile = true;
  s.chromaFormat = 2;
  s.bitDepth = 10;
  s.width = uint32_t(track.width);
  s.height = uint32_t(track.height);
  for (const RasterRow& r : kRasterRows)
    if (r.width == s.width && r.rate50 != 0 && (type.back() == r.rate50 || type.back() == r.rate5994)) {
      s.frameMBsOnly = !r.interlaced;
      s.chromaFormat = r.chromaFormat;
      break;
    }
  return s;
}

using Frame = MediaDecodedFrame;

// One decoder of a stream: the plug-in of the codec type through the Codexa
// host, or its decompressor component through the component manager (whose
// registry the caller holds).
class Decoder {
 public:
  Decoder(const Request& r, uint32_t codecType, int32_t codedWidth, int32_t codedHeight, bool interlaced,
          const std::vector<MediaBundle>& bundles)
      : r_(r), type_(codecType), codedWidth_(codedWidth), codedHeight_(codedHeight), interlaced_(interlaced) {
    // The size decoded, and the one delivered: 4/3 as wide when widened.
    decodedWidth_ = r.half ? codedWidth / 2 : codedWidth;
    width_ = r.widen ? decodedWidth_ * 4 / 3 : decodedWidth_;
    height_ = r.half ? codedHeight / 2 : codedHeight;
    if (r.component) {
      if (int32_t s = component_.open(type_)) {
        const std::string unusable = MediaUnusableOffers(bundles, {"imdc"}, type_);
        MediaFail(r.input + ": no decompressor component for codec type '" + text() +
                  "' on the plug-in path" + (unusable.empty() ? " (" + MediaStatusText(s) + ")" : unusable));
      }
      return;
    }
    auto factory = reinterpret_cast<CWVideoDecoderFactory>(MediaFindFactory(bundles, "decoder", type_));
    if (!factory)
      MediaFail(r.input + ": no decoder plug-in for codec type '" + text() + "' on the plug-in path" +
                MediaUnusableOffers(bundles, {"decoder"}, type_));
    if (OSStatus s = host_.create(factory, type_))
      MediaFail("the decoder plug-in could not be made: " + MediaStatusText(s));
    BFMutableDictionaryRef want = BFDictionaryCreateMutable(nullptr, 0);
    BFDictionarySetSInt32(want, kPWPixelBufferPixelFormatTypeKey, int32_t(r.format->code));
    // The plug-in widens when the destination asked for is 4/3 of the coded width.
    if (r.widen) BFDictionarySetSInt32(want, kPWPixelBufferWidthKey, codedWidth * 4 / 3);
    host_.setDestinationAttributes(want);
    BFRelease(want);
    // Two fields for an interlaced stream: the types whose scan the codec type
    // does not fix ('xfi8') take it from the description.
    BFMutableDictionaryRef extensions = BFDictionaryCreateMutable(nullptr, 0);
    if (interlaced) BFDictionarySetSInt32(extensions, kPWImageBufferFieldCountKey, 2);
    QZVideoFormatDescriptionRef description = nullptr;
    QZVideoFormatDescriptionCreate(nullptr, type_, codedWidth, codedHeight, extensions, &description);
    BFRelease(extensions);
    const OSStatus started = host_.startSession(description);
    BFRelease(description);
    if (started) MediaFail(r.input + ": the decoder refused the stream: " + MediaStatusText(started));
    if (r.half) {
      BFMutableDictionaryRef size = BFDictionaryCreateMutable(nullptr, 0);
      BFDictionarySetSInt32(size, kCWDecompressionResolutionKey_Width, decodedWidth_);
      BFDictionarySetSInt32(size, kCWDecompressionResolutionKey_Height, height_);
      const OSStatus s = host_.setProperty(kCWDecompressionPropertyKey_ReducedResolutionDecode, size);
      BFRelease(size);
      if (s) MediaFail("reduced resolution refused: " + MediaStatusText(s));
    }
    // A plug-in that chose no upscaler asks for buffers of the decoded width:
    // its frames would not be the size asked for.
    int32_t buffers = 0;
    if (r.widen && (!BFDictionaryGetSInt32(host_.pixelBufferAttributes(), kPWPixelBufferWidthKey, &buffers) ||
                    buffers != width_))
      MediaFail("the decoder plug-in did not widen '" + text() + "' to " + sizeText(width_, height_) +
                " (it asks for buffers " + std::to_string(buffers) + " wide)");
  }

  std::string text() const { return MediaFourCCString(type_); }

  void decode(const MXWrap::MWFrame& unit, int32_t index, Frame* out) {
    out->width = width_;
    out->height = height_;
    if (r_.component) {
      MediaComponentRequest request;
      request.codedWidth = codedWidth_;
      request.codedHeight = codedHeight_;
      request.width = width_;
      request.height = height_;
      request.pixelFormat = r_.format->code;
      request.rowBytes = MediaRowBytes(r_.format->code, width_);
      // Two fields, the top one first.
      if (interlaced_) request.fields = 2, request.fieldDetail = 9;
      const int32_t status =
          component_.decode(unit.bytes.data(), uint32_t(unit.bytes.size()), request, &out->bytes);
      if (status == kHVCodecUnimplementedErr) notOffered("decompressor");
      if (status == kMediaComponentOtherSize) notOffered("decompressor", how());
      if (status) failAt(unit, index, damaged(status));
      return;
    }
    reader_.release(host_, out);
    QZBlockBufferRef block = nullptr;
    QZBlockBufferCreateEmpty(nullptr, 0, 0, &block);
    QZBlockBufferAppendBytes(block, unit.bytes.data(), unit.bytes.size());
    const size_t size = unit.bytes.size();
    QZSampleBufferRef sample = nullptr;
    QZSampleBufferCreate(nullptr, block, true, nullptr, nullptr, nullptr, 1, 0, nullptr, 1, &size, &sample);
    BFRelease(block);
    const OSStatus status = host_.decodeFrame(sample);
    BFRelease(sample);
    PWPixelBufferRef buffer = host_.frames().empty() ? nullptr : host_.frames().back().buffer;
    if (buffer && PWPixelBufferGetPixelFormatType(buffer) != r_.format->code) notOffered("decoder plug-in");
    if (status) failAt(unit, index, damaged(status));
    if (!buffer) failAt(unit, index, "the decoder emitted no frame");
    if (PWPixelBufferGetWidth(buffer) != width_ || PWPixelBufferGetHeight(buffer) != height_)
      notOffered("decoder plug-in", how());
    reader_.read(host_, buffer, MediaRowBytes(r_.format->code, width_), out);
  }

 private:
  [[noreturn]] void failAt(const MXWrap::MWFrame& unit, int32_t index, const std::string& reason) const {
    MediaFailAt(r_.input, unit.offset, "frame " + std::to_string(index) + ": " + reason);
  }
  // The decoders answer a frame they could not decode wholly (its slices
  // damaged or cut short), or not exactly (slices that ask for the loop
  // filter), with a failure status.
  static std::string damaged(int32_t status) {
    return "damaged or truncated frame data, or slices that ask for the loop filter, which the AVC-Intra "
           "decoders do not apply (" +
           MediaStatusText(status) + ")";
  }
  [[noreturn]] void notOffered(const char* who, const std::string& size = "") const {
    MediaFail(std::string("the ") + who + " does not offer pixel format " + r_.format->name + size +
              " for '" + text() + "'");
  }
  // The size asked for, as notOffered() names it.
  std::string how() const {
    return std::string(r_.half ? " at half size" : "") +
           (r_.widen ? " widened to " + sizeText(width_, height_) : std::string());
  }
  static std::string sizeText(int32_t width, int32_t height) {
    return std::to_string(width) + "x" + std::to_string(height);
  }

  const Request& r_;
  uint32_t type_;
  int32_t codedWidth_, codedHeight_;
  bool interlaced_;
  int32_t decodedWidth_ = 0, width_ = 0, height_ = 0;
  MediaComponentDecoder component_;
  CWDecoderHost host_;
  MediaPluginFrameReader reader_;  // after host_: gives its buffer back first
};

std::string RasterText(const MXWrap::MWAVCSequence& s) {
  static const char* const chroma[] = {"4:0:0", "4:2:0", "4:2:2", "4:4:4"};
  return std::to_string(s.width) + "x" + std::to_string(s.height) +
         (s.frameMBsOnly ? " progressive " : " interlaced ") + chroma[s.chromaFormat & 3];
}

// The raster and the sample depth.
std::string SampleFormatText(const MXWrap::MWAVCSequence& s) {
  return RasterText(s) + " " + std::to_string(s.bitDepth) + "-bit";
}

// The access-unit size of the stream's AVC-Intra class, by the wrap job's
// rule: a class codes every frame at one fixed size, so a unit of another
// size was cut short or grown. The first unit picks the class among those its
// sequence parameter set may belong to (Class 100 and 200 share rasters, and
// a set without timing fits both rate families), and a stream does not change
// class part way; a first unit that fits none is told every size it could
// have had. A stream whose set is of no class (another profile or raster) has
// units of any size.
class UnitSizes {
 public:
  UnitSizes(const MXWrap::MWAVCAccessUnit& first, size_t firstSize)
      : classes_(MXWrap::avcIntraClassesOf(MediaWriterTables(), first.sequence)) {
    if (const MXWrap::MWFileTypeInfo* c = MXWrap::avcIntraClassOfUnit(classes_, first, firstSize))
      classes_ = {*c};
  }
  // The classes of the sequence; the one whose size the first unit has, when one has it.
  const std::vector<MXWrap::MWFileTypeInfo>& classes() const { return classes_; }
  // Empty when the unit has the class's size, else why it has not.
  std::string misfit(const MXWrap::MWAVCAccessUnit& unit, size_t size) const {
    if (classes_.empty()) return "";
    std::string text = MXWrap::avcIntraUnitMisfit(classes_.front(), unit, size);
    if (text.empty()) return text;
    for (const MXWrap::MWFileTypeInfo& c : classes_)
      text += ", " + c.family + " takes " + MXWrap::avcIntraUnitSizes(c);
    return text;
  }

 private:
  std::vector<MXWrap::MWFileTypeInfo> classes_;
};

// The decoders of an interlaced stream lay out and smooth frame pictures as
// MBAFF pairs (their sessions' sets say mb_adaptive_frame_field_flag 1), so
// they refuse a frame picture whose set leaves MBAFF out; field pictures
// decode whatever the set says. `sequence` is the set in effect for the unit:
// the latest the stream carried, none before its first.
void CheckMbaff(const std::string& input, const MXWrap::MWFrame& unit, int32_t index,
                const MXWrap::MWAVCAccessUnit& scan, const MXWrap::MWAVCSequence* sequence,
                const std::string& type) {
  if (!sequence || sequence->frameMBsOnly || sequence->mbAdaptiveFrameField ||
      MXWrap::avcFirstSliceFieldPicture(unit.bytes.data(), scan, *sequence) != 0)
    return;
  MediaFailAt(input, unit.offset,
              "frame " + std::to_string(index) +
                  ": a frame picture coded without MBAFF (its sequence parameter set has "
                  "mb_adaptive_frame_field_flag 0) in a stream of " +
                  SampleFormatText(*sequence) + " ('" + type +
                  "') frames, which the AVC-Intra decoders decode as MBAFF frames or field pairs only");
}

// A later unit's sequence parameter set must describe the raster the
// decoder was set up for, and every unit must have the class's size and be
// a picture the decoders take. `sequence` is the set in effect (see CheckMbaff).
// Answers the unit's scan.
MXWrap::MWAVCAccessUnit CheckUnit(const std::string& input, const MXWrap::MWFrame& unit, int32_t index,
                                  const MXWrap::MWAVCSequence& first, const std::string& type,
                                  const UnitSizes& sizes, std::optional<MXWrap::MWAVCSequence>* sequence) {
  const std::string frame = "frame " + std::to_string(index) + ": ";
  const MXWrap::MWAVCAccessUnit scan = MXWrap::scanAVCAccessUnit(unit.bytes.data(), unit.bytes.size());
  if (scan.badSequence) MediaFailAt(input, unit.offset, frame + "damaged sequence parameter set");
  if (scan.hasSequence) {
    const MXWrap::MWAVCSequence& s = scan.sequence;
    if (s.width != first.width || s.height != first.height || s.frameMBsOnly != first.frameMBsOnly ||
        s.chromaFormat != first.chromaFormat || s.bitDepth != first.bitDepth)
      MediaFailAt(input, unit.offset,
                  frame + "a " + SampleFormatText(s) + " frame in a stream of " + SampleFormatText(first) +
                      " ('" + type + "') frames");
    *sequence = s;
  }
  const std::string misfit = sizes.misfit(scan, unit.bytes.size());
  if (!misfit.empty()) MediaFailAt(input, unit.offset, frame + misfit);
  CheckMbaff(input, unit, index, scan, *sequence ? &**sequence : nullptr, type);
  return scan;
}

// With several decoders taking the frames in turn, in-band parameter sets
// reach only the decoder of their own frame. A decoder takes the sets that
// stand before a unit's first slice: a sequence parameter set, and a picture
// parameter set only behind a sequence parameter set of the same unit (it is
// read against that set; one without is left alone). The stream's sets are
// followed here as one decoder takes them, and a unit whose own sets do not
// leave a decoder with them is given them again just before its first slice
// (where its own sets have been read): the picture set taken last behind the
// sequence set it was read against, then a sequence set taken after them. So
// every frame decodes with the sets one decoder would have by then, whatever
// the processor count. A unit's sets and the start of its slice data are
// taken from its scan, which has walked the unit already.
class LatestParameterSets {
 public:
  explicit LatestParameterSets(bool severalDecoders) : severalDecoders_(severalDecoders) {}
  void apply(MXWrap::MWFrame& unit, const MXWrap::MWAVCAccessUnit& scan) {
    if (!severalDecoders_) return;
    std::vector<uint8_t>& b = unit.bytes;
    std::vector<uint8_t> unitSequence;  // the unit's sequence set taken last
    bool own = false;                   // the unit's own sets leave a decoder with the latest
    for (const MXWrap::MWAVCAccessUnit::ParameterSet& set : scan.leadingSets) {
      const auto at = b.begin() + std::ptrdiff_t(set.start), next = b.begin() + std::ptrdiff_t(set.end);
      if (set.type == 7) {
        unitSequence.assign(at, next);
        sequence_ = unitSequence;
        sequenceAfterPicture_ = true;
        own = false;
      } else if (!unitSequence.empty()) {
        picture_ = unitSequence;
        picture_.insert(picture_.end(), at, next);
        sequenceAfterPicture_ = false;
        own = true;
      }
    }
    if (own || scan.sliceDataStart >= b.size()) return;  // no slice: nothing is decoded
    std::vector<uint8_t> sets = picture_;
    if (sequenceAfterPicture_) sets.insert(sets.end(), sequence_.begin(), sequence_.end());
    b.insert(b.begin() + std::ptrdiff_t(scan.sliceDataStart), sets.begin(), sets.end());
  }

 private:
  bool severalDecoders_;
  std::vector<uint8_t> picture_;   // a picture set behind the sequence set it was read against
  std::vector<uint8_t> sequence_;  // the sequence set taken last
  bool sequenceAfterPicture_ = false;
};

// The slice NAL units of an access unit (types 1 and 5 behind a start code).
int32_t SliceCount(const std::vector<uint8_t>& unit) {
  int32_t slices = 0;
  for (size_t i = 0; i + 3 < unit.size(); ++i) {
    if (unit[i] != 0 || unit[i + 1] != 0 || unit[i + 2] != 1) continue;
    const int type = unit[i + 3] & 31;
    slices += type == 1 || type == 5;
    i += 2;
  }
  return slices;
}

// A frame's slices are its only parallel work: frames in flight give every
// thread of the dispatch pool three slices to choose from (one frame when a
// frame's slices alone do that), at most 8: with two, threads waited for the
// reading thread and the slowest slices of the frames before.
int32_t FramesInFlight(int32_t slicesPerFrame) {
  const int32_t slices = std::max(slicesPerFrame, 1);
  return std::clamp((3 * sys::processorCount() + slices - 1) / slices, 1, 8);
}

using DecodePipeline = MediaDecodePipeline<Decoder, MXWrap::MWFrame, Frame>;

}  // namespace

int MediaAvciDecodeCommand(const MediaOptions& o, std::unique_ptr<MediaInputFile> input,
                           const MediaAvciTrack* track) {
  const Request r = ReadRequest(o);
  MediaDecodeOutputs::checkFormat(r.files, *r.format);
  AccessUnits units(std::move(input), track ? &track->sampleSizes : nullptr);
  MXWrap::MWFrame unit;
  if (!units.next(&unit)) MediaFail(r.input + ": no access unit");
  MXWrap::MWAVCAccessUnit first = MXWrap::scanAVCAccessUnit(unit.bytes.data(), unit.bytes.size());
  if (!first.hasSequence) {
    if (first.badSequence) MediaFailAt(r.input, unit.offset, "damaged sequence parameter set");
    if (!track)
      MediaFailAt(r.input, unit.offset,
                  "the first access unit carries no sequence parameter set (its size is unknown)");
    first.sequence = TrackSequence(*track);
  }
  const bool interlaced = !first.sequence.frameMBsOnly;
  const UnitSizes sizes(first, unit.bytes.size());
  int32_t codedWidth = 0, codedHeight = 0;
  uint32_t type = CodecTypeOf(first.sequence, sizes.classes(), &codedWidth, &codedHeight);
  // Samples without sets decode as the track's type says.
  if (track && !first.hasSequence && type != 0) type = track->codecType;
  if (type == 0)
    MediaFailAt(r.input, unit.offset,
                "no AVC-Intra codec type for a " + SampleFormatText(first.sequence) + " raster");
  // The decoders write 4:4:4 pictures at half size into '2vuy' alone: both
  // take 'r408' at half size as well (the plug-in lists it among its
  // reduced-resolution formats), then fail every frame as if it were damaged.
  if (r.half && first.sequence.chromaFormat == 3 && std::string(r.format->name) != "2vuy")
    MediaFail(std::string("the ") + (r.component ? "decompressor" : "decoder plug-in") +
              " does not offer pixel format " + r.format->name + " at half size for 4:4:4 '" +
              MediaFourCCString(type) + "' frames (2vuy only)");
  if (r.widen && codedWidth != 1440 && codedWidth != 960)
    MediaFail(r.input + ": --widen widens the 1440- and 960-wide classes 4:3; '" + MediaFourCCString(type) +
                  "' frames are " + std::to_string(codedWidth) + "x" + std::to_string(codedHeight) +
                  " (full width already)",
              kMediaExitUsage);

  if (const std::string misfit = sizes.misfit(first, unit.bytes.size()); !misfit.empty())
    MediaFailAt(r.input, unit.offset, "frame 0: " + misfit);
  // The set in effect for each unit, as the decoders take the stream's sets.
  std::optional<MXWrap::MWAVCSequence> sequence;
  if (first.hasSequence) sequence = first.sequence;
  CheckMbaff(r.input, unit, 0, first, sequence ? &*sequence : nullptr, MediaFourCCString(type));

  MediaDecodeOutputs outputs(r.files, *r.format, r.input, int32_t(first.sequence.height));
  const std::vector<MediaBundle> bundles = MediaFindBundles(MediaPluginPath(o.get("--plugin-path")));
  std::optional<MediaComponentRegistry> registry;
  if (r.component) registry.emplace(bundles);
  std::vector<std::unique_ptr<Decoder>> decoders;
  for (int32_t k = FramesInFlight(SliceCount(unit.bytes)); k > 0; --k)
    decoders.push_back(std::make_unique<Decoder>(r, type, codedWidth, codedHeight, interlaced, bundles));
  const std::string typeText = decoders.front()->text();

  MediaProgress progress("decode");
  int32_t frames = 0, width = 0, height = 0;
  size_t bytes = 0;
  const DecodePipeline::Take take = [&](const Frame& frame) {
    width = frame.width;
    height = frame.height;
    outputs.take(frames, frame.data(), frame.size(), frame.width, frame.height);
    ++frames;
    progress.update(frames, 0);
  };
  LatestParameterSets sets(decoders.size() > 1);
  DecodePipeline pipeline(std::move(decoders));
  // A unit that cannot be read or does not fit fails after the frames before it.
  bytes += unit.bytes.size();
  sets.apply(unit, first);
  pipeline.decodeAll(
      std::move(unit),
      [&](MXWrap::MWFrame* next, int32_t index) {
        if (!units.next(next)) return false;
        const MXWrap::MWAVCAccessUnit scan =
            CheckUnit(r.input, *next, index, first.sequence, typeText, sizes, &sequence);
        bytes += next->bytes.size();
        sets.apply(*next, scan);
        return true;
      },
      take);
  const double seconds = pipeline.busySeconds();
  outputs.finish(r.input, frames, width, height);
  progress.finish();

  const std::vector<std::pair<std::string, double>> psnr = outputs.psnr();
  const double fps = MediaFramesPerSecond(frames, seconds);
  const char* via = r.component ? "component" : "plugin";
  if (o.json) {
    std::string out = "{\"command\":\"decode\",\"codec\":" + MediaJsonString(typeText) +
                      ",\"frames\":" + std::to_string(frames) + ",\"bytes\":" + std::to_string(bytes) +
                      ",\"width\":" + std::to_string(width) + ",\"height\":" + std::to_string(height) +
                      ",\"mode\":" + MediaJsonString(r.half ? "half" : "full") +
                      ",\"widened\":" + (r.widen ? "true" : "false") + ",\"via\":" + MediaJsonString(via) +
                      ",\"seconds\":" + MediaJsonNumber(seconds) + ",\"fps\":" + MediaJsonNumber(fps);
    if (!psnr.empty()) {
      out += ",\"psnr\":{";
      for (size_t k = 0; k < psnr.size(); ++k)
        out += std::string(k ? "," : "") + MediaJsonString(psnr[k].first) + ":" +
               MediaJsonNumber(psnr[k].second);
      out += "}";
      if (!r.format->rgb) out += ",\"psnr_y\":" + MediaJsonNumber(psnr[0].second);
    }
    std::printf("%s}\n", out.c_str());
  } else {
    const std::string size =
        std::string(r.half ? "half size" : "full size") +
        (r.widen ? ", widened 4:3 from " + std::to_string(r.half ? codedWidth / 2 : codedWidth) + " wide"
                 : std::string());
    std::printf("decoded %d frames of '%s' to %dx%d %s (%s, %s): %zu bytes in %.3f s, %.1f fps", frames,
                typeText.c_str(), width, height, r.format->name, size.c_str(), via, bytes, seconds, fps);
    for (const auto& [name, value] : psnr) std::printf(", PSNR %s %.2f dB", name.c_str(), value);
    std::printf("\n");
  }
  return 0;
}
