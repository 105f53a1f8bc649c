// mediahost wrap: essence (with optional WAV sound) wrapped into an MXF file
// of a file type by the wrap job; wrap --list-types lists the file types.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "media_stream/MediaStream.h"
#include "mxf/core/ZWError.h"
#include "mxf_wrap/MWEssenceCheck.h"
#include "mxf_wrap/MWEssenceSplitter.h"
#include "mxf_wrap/MWInput.h"
#include "mxf_wrap/MWPictureHeaders.h"
#include "mxf_wrap/MWWrapJob.h"
#include "mxf_writer/MXSoundSamples.h"
#include "mxf_writer/MXWriterTables.h"
#include "tools/mediahost/MediaCommands.h"
#include "tools/mediahost/MediaFailure.h"
#include "tools/mediahost/MediaFiles.h"
#include "tools/mediahost/MediaOutput.h"

const char* const kMediaWrapUsage =
    "usage: mediahost wrap --type N -i ESSENCE [--essence avci|mpeg2|dif|2vuy|corlen] [--audio WAV]\n"
    "                      [--start HH:MM:SS:FF] [--rate N/D] [--aspect 4:3|16:9] [--parts FIRST+COUNT,...]\n"
    "                      -o OUT.mxf [--json]\n"
    "       mediahost wrap --list-types [--type N] [--json]\n"
    "Wraps essence (AVC-Intra access units, an MPEG-2 elementary stream, DIF frames, raw 2vuy frames,\n"
    "or a Corlen stream from `mediahost encode`) with optional 48 kHz WAV sound (16 or 24 bits) into an\n"
    "MXF file of file type N. The essence must be what the file type takes (raster, sampling, frame\n"
    "size, profile); nothing is written otherwise. No file type takes 10-bit uncompressed (v210)\n"
    "essence: --essence v210 is refused. --essence defaults to the kind the file type's\n"
    "picture coding calls for. --rate is the edit rate, one the file type is made for (default: a\n"
    "Corlen stream's header, or the rate an AVC-Intra stream declares when the file type takes it, else\n"
    "the file type's rate when it is made for one). --start is the start\n"
    "time code (a ';' before the frames for drop-frame counting at 29.97 or 59.94). --aspect sets the\n"
    "picture aspect ratio (default: what the essence declares, else 16:9). --parts marks programme\n"
    "parts, in frames from the first, on an AS-11 segmentation track (UK DPP file types that have\n"
    "one; --list-types marks the others 'without parts track'). OP-Atom file types take no --audio.\n"
    "The sound track is as long as the picture: sound beyond it is left out,\n"
    "sound short of it is padded with silence, and a note on standard error says so (in --json also\n"
    "\"sound_length\", in sample frames). --list-types prints every file type, or the one --type names.\n";

const MXF::MXWriterTables& MediaWriterTables() {
  static const MXF::MXWriterTables tables = MXF::MXWriterTables::makeWriterTables();
  return tables;
}

namespace {

// A Corlen stream's header gives the edit rate unless --rate does (then they
// must agree); the wrap job checks the rest of it against the file type.
uint32_t CorlenStreamRate(const std::string& path, uint32_t rate) {
  const std::vector<uint8_t> head = MediaReadHead(path, 0xFFFF);
  MediaStreamHeader header;
  size_t headerSize = 0, errorOffset = 0;
  std::string error;
  if (!MediaStreamParseHeader(head.data(), head.size(), &header, &headerSize, &error, &errorOffset)) {
    // A file of another kind is named as what it is, as the wrap job names it.
    const std::string container = MXWrap::containerAtStart(head.data(), head.size());
    if (!container.empty()) MediaFail(path + " is " + container + ", not Corlen stream essence");
    MediaFailAt(path, errorOffset, error);
  }
  if (header.rateNumerator > 0xFFFF || header.rateDenominator > 0xFFFF)
    MediaFailAt(path, 24,
                "frame rate " + std::to_string(header.rateNumerator) + "/" +
                    std::to_string(header.rateDenominator) + " is no edit rate");
  const uint32_t streamRate = MXF::packEditRate(header.rateNumerator, header.rateDenominator);
  if (rate && rate != streamRate)
    MediaFail("--rate differs from the stream's " + std::to_string(header.rateNumerator) + "/" +
                  std::to_string(header.rateDenominator),
              kMediaExitUsage);
  return streamRate;
}

// The frame rate an AVC-Intra stream's first sequence parameter set declares
// (its timing information), as an edit rate; 0 when it declares none. Its
// first access unit opens with the parameter sets. A rate no edit rate holds
// (120000/1001) is no rate any file type takes: refused as such, not asked
// for with --rate, which could not give it either.
uint32_t AvciStreamRate(const std::string& path, const MXWrap::MWFileTypeInfo& type) {
  const std::vector<uint8_t> head = MediaReadHead(path, 0x10000);
  const MXWrap::MWAVCAccessUnit unit = MXWrap::scanAVCAccessUnit(head.data(), head.size());
  const MXWrap::MWAVCSequence& s = unit.sequence;
  if (!unit.hasSequence || s.frameRateNumerator == 0) return 0;
  if (s.frameRateNumerator > 0xFFFF || s.frameRateDenominator > 0xFFFF)
    MediaFail(path + ": the stream's frame rate " + std::to_string(s.frameRateNumerator) + "/" +
                  std::to_string(s.frameRateDenominator) + " is no edit rate a file type takes",
              kMediaExitUsage);
  const uint32_t rate = MXF::packEditRate(s.frameRateNumerator, s.frameRateDenominator);
  if (!type.allowsRate(rate))
    MediaFail(path + ": the stream's frame rate " + MXWrap::editRateText(rate) + " is not one file type " +
                  std::to_string(type.fileType) + " (" + type.family + ") takes (" +
                  MXWrap::editRatesText(type.editRates, " or ") + ")",
              kMediaExitUsage);
  return rate;
}

std::string JsonRaster(uint32_t width, uint32_t height) {
  return "{\"width\":" + std::to_string(width) + ",\"height\":" + std::to_string(height) + "}";
}

std::string JsonFileType(const MXWrap::MWFileTypeInfo& t) {
  std::string rates;
  for (uint32_t rate : t.editRates)
    rates += (rates.empty() ? "" : ",") + MediaJsonString(MXWrap::editRateText(rate));
  std::string out = "{\"type\":" + std::to_string(t.fileType) + ",\"family\":" + MediaJsonString(t.family) +
                    ",\"essence\":" + MediaJsonString(t.essenceKind);
  if (const MXF::MXPictureCoding* pc = t.coding) {
    out += ",\"header_bytes\":" + std::to_string(pc->headerBytes) +
           ",\"frame_bytes\":" + std::to_string(pc->frameBytes) +
           ",\"bit_depth\":" + std::to_string(pc->componentDepth) +
           ",\"sampling\":" + MediaJsonString(t.sampling()) +
           ",\"stored\":" + JsonRaster(pc->storedWidth, t.storedLines()) +
           ",\"display\":" + JsonRaster(pc->displayWidth, t.displayLines()) +
           ",\"frame_layout\":" + MediaJsonString(pc->frameLayout == 1 ? "separate fields" : "full frame");
  }
  const uint32_t flags = t.row ? t.row->flags : 0;
  out += ",\"edit_rates\":[" + rates + "]" +
         ",\"partition_interval\":" + std::to_string(t.row ? t.row->partitionInterval : 0) +
         ",\"pattern\":" + MediaJsonString(t.pattern()) +
         ",\"wrapping\":" + MediaJsonString(MXWrap::wrappingText(t.wrappingKind)) +
         ",\"as11\":" + ((flags & MXF::kFlagAS11Schemes) ? "true" : "false") +
         ",\"uk_dpp\":" + ((flags & MXF::kFlagUKDPP) ? "true" : "false") +
         ",\"parts\":" + (t.takesParts() ? "true" : "false") + "}";
  return out;
}

// Every file type, or the one --type names.
int ListTypes(const MediaOptions& o) {
  MediaRefuseOptionsBesides(o, "--list-types", {"--type"});
  std::vector<MXWrap::MWFileTypeInfo> types = MXWrap::listFileTypes(MediaWriterTables());
  if (o.values.count("--type")) {
    const uint32_t type = uint32_t(MediaParseCount(o.require("--type"), "--type"));
    std::erase_if(types, [&](const MXWrap::MWFileTypeInfo& t) { return t.fileType != type; });
    if (types.empty()) {
      const std::string problem =
          MXWrap::fileTypeProblem(MXWrap::describeFileType(MediaWriterTables(), type));
      MediaFail((problem.empty() ? "file type " + std::to_string(type) + " is not listed" : problem) +
                    " (see wrap --list-types)",
                kMediaExitUsage);
    }
  }
  if (o.json) {
    std::string out = "{\"command\":\"wrap\",\"types\":[";
    for (size_t i = 0; i < types.size(); ++i) out += (i ? "," : "") + JsonFileType(types[i]);
    std::printf("%s]}\n", out.c_str());
  } else {
    for (const MXWrap::MWFileTypeInfo& t : types) std::printf("%s\n", MXWrap::fileTypeLine(t).c_str());
  }
  return 0;
}

// A failure of the wrap job: at the file and offset of the input where it was
// found, else the reason alone; `named` gives the text as the user sees it.
[[noreturn]] void FailWith(const MXWrap::WrapError& e,
                           const std::function<std::string(const std::string&)>& named = {}) {
  const std::string reason = named ? named(e.reason()) : e.reason();
  if (e.file().empty()) MediaFail(reason);
  MediaFailAt(e.file(), e.offset(), reason);
}

// The wrap job's options from the command's; `kind` is the essence kind used.
MXWrap::WrapOptions ReadWrapOptions(const MediaOptions& o, std::string* kind) {
  MXWrap::WrapOptions w;
  w.fileType = uint32_t(MediaParseCount(o.require("--type"), "--type"));
  w.essencePath = o.require("-i");
  w.outputPath = o.require("-o");
  // "" (the default): the kind the file type's picture coding calls for.
  w.essenceKind = o.choice("--essence", {"", "avci", "mpeg2", "dif", "v210", "2vuy", "corlen"},
                           " (avci, mpeg2, dif, 2vuy or corlen)");
  // A kind the job knows but no file type takes (v210: the uncompressed types
  // hold 8-bit 2vuy frames) is refused as such, before any file is read.
  if (!w.essenceKind.empty() && !MXWrap::essenceKindsTaken(MediaWriterTables()).count(w.essenceKind))
    MediaFail("--essence " + w.essenceKind + ": no file type takes " + w.essenceKind +
                  " essence (see wrap --list-types)",
              kMediaExitUsage);
  w.wavPath = o.get("--audio");
  // A file type the job cannot write (one the table does not have) is a
  // usage error, as a bad --type is.
  const MXWrap::MWFileTypeInfo type = MXWrap::describeFileType(MediaWriterTables(), w.fileType);
  const std::string problem = MXWrap::fileTypeProblem(type);
  if (!problem.empty()) MediaFail(problem + " (see wrap --list-types)", kMediaExitUsage);
  // The job reads its inputs twice: a pipe is refused before anything is made.
  MediaCheckSeekable(w.essencePath);
  if (!w.wavPath.empty()) MediaCheckSeekable(w.wavPath);
  MediaRefuseOutputIsInput(w.outputPath, {w.essencePath, w.wavPath});
  *kind = w.essenceKind.empty() ? type.essenceKind : w.essenceKind;
  uint32_t rate = o.values.count("--rate") ? MediaParseRate(o.get("--rate")) : 0;
  if (*kind == "corlen") rate = CorlenStreamRate(w.essencePath, rate);
  // An AVC-Intra stream that declares its rate is wrapped at it when the file
  // type takes it (the essence check refuses a --rate that differs).
  if (*kind == "avci" && !rate) rate = AvciStreamRate(w.essencePath, type);
  // A file type made for one edit rate takes it without --rate.
  if (!rate) rate = type.soleEditRate();
  if (!rate) {
    // Essence the job would refuse (none, or not of the kind) is refused as
    // such before --rate is asked for.
    try {
      MXWrap::checkEssenceStart(w, MediaWriterTables());
    } catch (const MXWrap::WrapError& e) {
      FailWith(e);
    }
    MediaFail(type.editRates.empty()
                  ? std::string("missing --rate (see --help)")
                  : "missing --rate: file type " + std::to_string(w.fileType) + " (" + type.family +
                        ") takes " + MXWrap::editRatesText(type.editRates, " or "),
              kMediaExitUsage);
  }
  w.editRate = rate;
  if (o.values.count("--start")) w.startFrame = MediaParseTimecode(o.get("--start"), rate, &w.dropFrame);
  if (o.values.count("--parts")) w.parts = MediaParseParts(o.get("--parts"));
  const std::string aspect = o.choice("--aspect", {"", "4:3", "16:9"}, " (4:3 or 16:9)");
  w.aspectRatio = aspect == "4:3" ? MXWrap::kAspect4x3 : aspect == "16:9" ? MXWrap::kAspect16x9 : 0;
  return w;
}

// Runs the job on a temporary file beside the output, which replaces the
// output only when the job has written it whole.
MXWrap::WrapResult RunWrapJob(MXWrap::WrapOptions w) {
  // The MXF writer opens the file by name.
  MediaOutputFile output(w.outputPath, {w.essencePath, w.wavPath}, MediaOutputFile::Writer::kOpensByName);
  output.requireSeekable("an MXF file");
  const std::string target = w.outputPath;
  w.outputPath = output.writingPath();
  // Messages name the output, not its temporary file.
  const auto named = [&](const std::string& text) { return output.naming(text); };
  MXWrap::WrapResult result;
  try {
    result = MXWrap::runWrapJob(w, MediaWriterTables());
  } catch (MXWrap::WrapError& e) {
    if (e.file() == w.outputPath) e.setFile(target);
    FailWith(e, named);
  } catch (const ZW::ZWError& e) {
    MediaFail(target + ": " + named(e.reason()));
  }
  output.commit();
  return result;
}

}  // namespace

int MediaWrapCommand(const MediaOptions& o) {
  if (o.has("--list-types")) return ListTypes(o);
  std::string kind;
  const MXWrap::WrapOptions w = ReadWrapOptions(o, &kind);
  const auto start = std::chrono::steady_clock::now();
  const MXWrap::WrapResult result = RunWrapJob(w);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const MediaSoundFit fit{result.wavSampleFrames, result.soundSampleFrames};
  if (o.json) {
    const std::string soundLength = w.wavPath.empty() ? "" : MediaJsonSoundFit(fit) + ",";
    std::printf(
        "{\"command\":\"wrap\",\"type\":%u,\"essence\":%s,\"frames\":%llu,\"bytes\":%llu,\"start\":%lld,"
        "%s\"seconds\":%s,\"fps\":%s}\n",
        w.fileType, MediaJsonString(kind).c_str(), static_cast<unsigned long long>(result.frames),
        static_cast<unsigned long long>(result.bytes), static_cast<long long>(w.startFrame),
        soundLength.c_str(), MediaJsonNumber(seconds).c_str(),
        MediaJsonNumber(MediaFramesPerSecond(double(result.frames), seconds)).c_str());
  } else {
    std::printf("wrapped %llu frames of %s essence into %s (file type %u): %llu bytes in %.3f s\n",
                static_cast<unsigned long long>(result.frames), kind.c_str(), w.outputPath.c_str(),
                w.fileType, static_cast<unsigned long long>(result.bytes), seconds);
  }
  if (!w.wavPath.empty()) MediaNoteSoundFit(fit, w.outputPath);
  return 0;
}
