#include "mxf_wrap/MWWrapJob.h"

#include <memory>
#include <vector>

#include "mxf/core/ZWFileStream.h"
#include "mxf_wrap/MWEssenceSplitter.h"
#include "mxf_wrap/MWWavReader.h"
#include "mxf_writer/MMMedia.h"
#include "mxf_writer/MXFile.h"
#include "mxf_writer/MXMovieDesc.h"
#include "mxf_writer/MXSoundSamples.h"

namespace MXWrap {

using namespace MXF;

std::string essenceKindForFileType(const MXWriterTables& tables, uint32_t fileType) {
  const uint32_t row = tables.fileTypes.getPictureCodingRow(fileType);
  if (row < 6) return "mpeg2";   // D-10 I frames
  if (row < 16) return "dif";    // DV, DVCPRO 50, DVCPRO HD
  if (row < 21) return "2vuy";   // uncompressed 8-bit 4:2:2
  if (row < 39) return "avci";   // AVC-Intra
  if (row < 56) return "mpeg2";  // long GOP
  if (row >= 102 && row < 110) return "corlen";
  return "";
}

std::vector<std::string> listFileTypes(const MXWriterTables& tables) {
  std::vector<std::string> lines;
  for (const MXFileTypeRow& row : tables.fileTypes.rows()) {
    const uint32_t r = row.pictureCodingRow;
    const char* essence = r < 6     ? "D-10"
                          : r < 12  ? "DV"
                          : r < 16  ? "DVCPRO HD"
                          : r < 21  ? "uncompressed 2vuy"
                          : r < 39  ? "AVC-Intra"
                          : r < 56  ? "MPEG-2 long GOP"
                          : r < 102 ? "JPEG 2000"
                                    : "Corlen";
    const MXPictureCoding* pc = tables.pictureCodings.find(r);
    std::string line = std::to_string(row.fileType) + "  " + essence;
    if (pc) {
      const uint32_t height = pc->frameLayout == 1 ? 2 * pc->displayHeight : pc->displayHeight;
      line += "  " + std::to_string(pc->displayWidth) + "x" + std::to_string(height) +
              (pc->frameLayout == 1 ? " interlaced" : " progressive");
    }
    const uint32_t kind = MXFileTypeTable::wrappingKind(row.fileType);
    line += kind == kWrappingD10          ? "  D-10 content packages"
            : kind == kWrappingFrame      ? "  frame-wrapped"
            : kind == kWrappingOPAtomClip ? "  OP-Atom"
                                          : "  not writable";
    if (row.flags & kFlagUKDPP) line += ", AS-11 UK DPP";
    if (row.partitionInterval)
      line += ", partition every " + std::to_string(row.partitionInterval) + " frames";
    lines.push_back(line);
  }
  return lines;
}

namespace {

std::unique_ptr<MWEssenceSplitter> openSplitter(const std::string& kind, MWInput& input,
                                                const MXPictureCoding& pc) {
  if (kind == "2vuy" || kind == "v210") {
    // Raw frames hold the whole raster: both fields of a separated-field coding.
    const uint32_t lines = pc.frameLayout == 1 ? 2 * pc.storedHeight : pc.storedHeight;
    return makeSplitter(kind, input, 0, pc.storedWidth, lines);
  }
  return makeSplitter(kind, input, pc.frameBytes, 0, 0);
}

// Runs fn, naming `path` in the WrapError it may throw.
template <class Fn>
auto readingFile(const std::string& path, Fn fn) -> decltype(fn()) {
  try {
    return fn();
  } catch (WrapError& e) {
    e.setFile(path);
    throw;
  }
}

uint16_t roundedRate(uint32_t editRate) {
  const uint32_t num = editRateNumerator(editRate), den = editRateDenominator(editRate);
  return static_cast<uint16_t>(den ? (num + den - 1) / den : 0);
}

}  // namespace

WrapResult runWrapJob(const WrapOptions& o, const MXWriterTables& tables) {
  if (!tables.fileTypes.find(o.fileType))
    throw WrapError(0, "unknown file type " + std::to_string(o.fileType));
  if (MXFileTypeTable::wrappingKind(o.fileType) == kWrappingNone)
    throw WrapError(0, "file type " + std::to_string(o.fileType) + " cannot be written");
  const MXPictureCoding* pc = tables.pictureCodings.find(tables.fileTypes.getPictureCodingRow(o.fileType));
  if (!pc) throw WrapError(0, "file type has no picture coding");
  const std::string kind = o.essenceKind.empty() ? essenceKindForFileType(tables, o.fileType) : o.essenceKind;
  if (kind.empty()) throw WrapError(0, "no essence splitter serves file type " + std::to_string(o.fileType));
  if (roundedRate(o.editRate) == 0) throw WrapError(0, "no edit rate");

  // First pass: count the frames, so that the header can give durations.
  uint64_t frames = 0;
  readingFile(o.essencePath, [&] {
    MWFileInput input(o.essencePath);
    auto split = openSplitter(kind, input, *pc);
    MWFrame f;
    while (split->next(f)) ++frames;
  });
  if (frames == 0) throw WrapError(0, "no frames in " + o.essencePath);
  if (!o.parts.empty()) {
    if (!(tables.fileTypes.getFlags(o.fileType) & kFlagAS11Schemes))
      throw WrapError(
          0, "file type " + std::to_string(o.fileType) + " carries no AS-11 metadata for programme parts");
    int64_t at = 0;
    for (const auto& [first, count] : o.parts) {
      if (first < at || count < 1 || static_cast<uint64_t>(first) + static_cast<uint64_t>(count) > frames)
        throw WrapError(0, "programme part " + std::to_string(first) + "+" + std::to_string(count) +
                               " overlaps another or lies beyond the " + std::to_string(frames) + " frames");
      at = first + count;
    }
  }

  std::unique_ptr<MWFileInput> wavInput;
  std::unique_ptr<MWWavReader> wav;
  if (!o.wavPath.empty()) {
    readingFile(o.wavPath, [&] {
      wavInput = std::make_unique<MWFileInput>(o.wavPath);
      wav = std::make_unique<MWWavReader>(*wavInput);
      if (wav->sampleRate() != 48000) throw WrapError(0, "WAV sound must be sampled at 48 kHz");
    });
  }

  uint64_t n[4] = {0x060a2b3401010105ull, 0x01010f2013000000ull, 0, 0};
  MXKey material(kMXUMID, n), source(kMXUMID, n);
  material.generateUMID(0x0d);
  source.generateUMID(0x0f);
  MXMovieDesc desc(tables, o.fileType, material);
  const auto duration = static_cast<int64_t>(frames);
  desc.addTrack(kTrackTimecode, o.editRate);
  desc.addTrack(kTrackPicture, o.editRate);
  desc.getTrack(0)->addTimecodeMedia(duration, o.startFrame, roundedRate(o.editRate), o.dropFrame ? 1 : 0);
  desc.getTrack(1)->addPictureMedia(source, duration, 0x100009);
  if (wav) {
    const int32_t t = desc.addTrack(kTrackSound, o.editRate);
    if (t < 0) throw WrapError(0, "file type takes no sound");
    desc.getTrack(t)->addSoundMedia(source, duration, wav->channels(), wav->bitsPerSample());
  }
  if (!o.parts.empty()) {
    const int32_t t = desc.addTrack(kTrackSegmentation, o.editRate);
    if (t < 0) throw WrapError(0, "file type takes no segmentation track");
    MMTrack& segments = *desc.getTrack(static_cast<size_t>(t));
    int64_t at = 0;
    for (const auto& [first, count] : o.parts) {
      if (first > at) segments.addGapMedia(first - at);
      segments.addSegmentMedia(count);
      at = first + count;
    }
    if (duration > at) segments.addGapMedia(duration - at);
  }
  desc.setIdentification("", "mediahost", "");
  desc.setSourceUMID(source);

  JW::ZWFileStream out(o.outputPath);
  MXFile file(out, desc);
  file.pushHeader();
  MWFileInput input(o.essencePath);
  auto split = readingFile(o.essencePath, [&] { return openSplitter(kind, input, *pc); });
  MWFrame frame;
  std::vector<uint8_t> sound;
  WrapResult result;
  while (readingFile(o.essencePath, [&] { return split->next(frame); })) {
    ZWMemory blocks[2];
    blocks[0].setMemory(frame.bytes.data(), static_cast<int64_t>(frame.bytes.size()));
    size_t count = 1;
    if (wav) {
      sound.clear();
      // Sound the WAV file lacks is written as silence by the writer.
      readingFile(o.wavPath,
                  [&] { wav->read(static_cast<size_t>(file.getSoundSamplesForFrame(2, -1)), sound); });
      blocks[1].setMemory(sound.data(), static_cast<int64_t>(sound.size()));
      count = 2;
    }
    file.pushFrame(blocks, count);
    ++result.frames;
  }
  file.finalize();
  result.bytes = static_cast<uint64_t>(out.tell());
  return result;
}

}  // namespace MXWrap
