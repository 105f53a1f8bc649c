// mediahost wrap: essence (with optional WAV sound) wrapped into an MXF file
// of a file type by the wrap job; wrap --list-types lists the file types.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "media_stream/MediaStream.h"
#include "mxf/core/ZWError.h"
#include "mxf_wrap/MWInput.h"
#include "mxf_wrap/MWWrapJob.h"
#include "mxf_writer/MXSoundSamples.h"
#include "mxf_writer/MXWriterTables.h"
#include "tools/mediahost/MediaCommands.h"
#include "tools/mediahost/MediaFailure.h"
#include "tools/mediahost/MediaFiles.h"
#include "tools/mediahost/MediaOutput.h"

const char* const kMediaWrapUsage =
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

namespace {

const MXF::MXWriterTables& WriterTables() {
  static const MXF::MXWriterTables tables = MXF::MXWriterTables::makeWriterTables();
  return tables;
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
    MediaFailAt(path, errorOffset, error);
  const MXF::MXWriterTables& tables = WriterTables();
  if (const MXF::MXPictureCoding* pc =
          tables.fileTypes.find(fileType)
              ? tables.pictureCodings.find(tables.fileTypes.getPictureCodingRow(fileType))
              : nullptr) {
    const uint32_t lines = pc->frameLayout == 1 ? 2 * pc->displayHeight : pc->displayHeight;
    if (uint32_t(header.width) != pc->displayWidth || uint32_t(header.height) != lines)
      MediaFailAt(path, 12,
                  "the stream is " + std::to_string(header.width) + "x" + std::to_string(header.height) +
                      ", file type " + std::to_string(fileType) + " is " + std::to_string(pc->displayWidth) +
                      "x" + std::to_string(lines));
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

int ListTypes(const MediaOptions& o) {
  const std::vector<std::string> lines = MXWrap::listFileTypes(WriterTables());
  if (o.json) {
    std::printf("{\"command\":\"wrap\",\"types\":%s}\n", MediaJsonStrings(lines).c_str());
  } else {
    for (const std::string& line : lines) std::printf("%s\n", line.c_str());
  }
  return 0;
}

// The wrap job's options from the command's; `kind` is the essence kind used.
MXWrap::WrapOptions ReadWrapOptions(const MediaOptions& o, std::string* kind) {
  MXWrap::WrapOptions w;
  w.fileType = uint32_t(MediaParseCount(o.require("--type"), "--type"));
  w.essencePath = o.require("-i");
  w.outputPath = o.require("-o");
  // "" (the default): the kind the file type's picture coding calls for.
  w.essenceKind = o.choice("--essence", {"", "avci", "mpeg2", "dif", "v210", "2vuy", "corlen"},
                           " (avci, mpeg2, dif, v210, 2vuy or corlen)");
  w.wavPath = o.get("--audio");
  // The job reads its inputs twice: a pipe is refused before anything is made.
  MediaCheckSeekable(w.essencePath);
  if (!w.wavPath.empty()) MediaCheckSeekable(w.wavPath);
  MediaRefuseOutputIsInput(w.outputPath, {w.essencePath, w.wavPath});
  const MXF::MXWriterTables& tables = WriterTables();
  *kind = w.essenceKind.empty() ? MXWrap::essenceKindForFileType(tables, w.fileType) : w.essenceKind;
  uint32_t rate = o.values.count("--rate") ? MediaParseRate(o.get("--rate")) : 0;
  if (*kind == "corlen") rate = CheckCorlenStream(w.essencePath, w.fileType, rate);
  if (!rate && tables.fileTypes.find(w.fileType)) MediaFail("missing --rate (see --help)", kMediaExitUsage);
  w.editRate = rate;
  if (o.values.count("--start")) w.startFrame = MediaParseTimecode(o.get("--start"), rate, &w.dropFrame);
  if (o.values.count("--parts")) w.parts = MediaParseParts(o.get("--parts"));
  return w;
}

// The message of an MXF writer failure: its innermost cause (the system's
// reason for a failed write), not the writer's location codes.
std::string WriterFailure(const ZW::ZWError& e) {
  const ZW::ZWError* inner = &e;
  std::string message = e.getMessage() ? *e.getMessage() : "";
  for (const ZW::ZWError* c = e.getCause(); c; c = c->getCause()) {
    inner = c;
    if (c->getMessage()) message = *c->getMessage();
  }
  if (!message.empty()) return message;
  const int16_t error = e.getErrorNumber(0);
  return error > 0 ? std::strerror(error) : "the MXF writer failed (" + inner->getWhere() + ")";
}

// Runs the job on a temporary file beside the output, which replaces the
// output only when the job has written it whole.
MXWrap::WrapResult RunWrapJob(MXWrap::WrapOptions w) {
  MediaOutputFile output(w.outputPath, {w.essencePath, w.wavPath});
  output.closeForOtherWriter();
  const std::string target = w.outputPath;
  w.outputPath = output.writingPath();
  // Messages name the output, not its temporary file.
  const auto named = [&](std::string text) {
    for (size_t at = text.find(w.outputPath); at != std::string::npos; at = text.find(w.outputPath, at))
      text.replace(at, w.outputPath.size(), target), at += target.size();
    return text;
  };
  MXWrap::WrapResult result;
  try {
    result = MXWrap::runWrapJob(w, WriterTables());
  } catch (const MXWrap::WrapError& e) {
    if (e.file().empty()) MediaFail(named(e.reason()));
    MediaFailAt(e.file() == w.outputPath ? target : e.file(), e.offset(), named(e.reason()));
  } catch (const ZW::ZWError& e) {
    MediaFail(target + ": " + named(WriterFailure(e)));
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
  if (o.json) {
    std::printf(
        "{\"command\":\"wrap\",\"type\":%u,\"essence\":%s,\"frames\":%llu,\"bytes\":%llu,\"start\":%lld,"
        "\"seconds\":%s,\"fps\":%s}\n",
        w.fileType, MediaJsonString(kind).c_str(), static_cast<unsigned long long>(result.frames),
        static_cast<unsigned long long>(result.bytes), static_cast<long long>(w.startFrame),
        MediaJsonNumber(seconds).c_str(),
        MediaJsonNumber(MediaFramesPerSecond(double(result.frames), seconds)).c_str());
  } else {
    std::printf("wrapped %llu frames of %s essence into %s (file type %u): %llu bytes in %.3f s\n",
                static_cast<unsigned long long>(result.frames), kind.c_str(), w.outputPath.c_str(),
                w.fileType, static_cast<unsigned long long>(result.bytes), seconds);
  }
  return 0;
}
