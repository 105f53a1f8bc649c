#include "mxf_wrap/MWWrapJob.h"

#include <memory>
#include <set>
#include <vector>

#include "mxf/core/ZWFileStream.h"
#include "mxf_wrap/MWCorlenStream.h"
#include "mxf_wrap/MWEssenceCheck.h"
#include "mxf_wrap/MWEssenceSplitter.h"
#include "mxf_wrap/MWWavReader.h"
#include "mxf_writer/MMMedia.h"
#include "mxf_writer/MXFile.h"
#include "mxf_writer/MXMovieDesc.h"
#include "mxf_writer/MXSoundSamples.h"

namespace MXWrap {

using namespace MXF;

WrapStreams fileStreams() {
  return {
      [](const std::string& path) -> std::unique_ptr<MWInput> { return std::make_unique<MWFileInput>(path); },
      [](const std::string& path) -> std::unique_ptr<ZWIOBase> {
        return std::make_unique<JW::ZWFileStream>(path);
      }};
}

std::vector<MWFileTypeInfo> listFileTypes(const MXWriterTables& tables) {
  std::vector<MWFileTypeInfo> types;
  for (const MXFileTypeRow& row : tables.fileTypes.rows())
    types.push_back(describeFileType(tables, row.fileType));
  return types;
}

std::set<std::string> essenceKindsTaken(const MXWriterTables& tables) {
  std::set<std::string> kinds;
  for (const MWFileTypeInfo& t : listFileTypes(tables))
    if (!t.essenceKind.empty()) kinds.insert(t.essenceKind);
  return kinds;
}

std::string wrappingText(uint32_t wrappingKind) {
  switch (wrappingKind) {
    case kWrappingD10: return "D-10 content packages";
    case kWrappingFrame: return "frame-wrapped";
    case kWrappingOPAtomClip: return "clip-wrapped";
    default: return "not writable";
  }
}

std::string fileTypeLine(const MWFileTypeInfo& t) {
  std::string line = std::to_string(t.fileType) + "  " + t.family;
  if (const MXPictureCoding* pc = t.coding) {
    line += "  " + t.sampling() + " " + std::to_string(pc->componentDepth) + "-bit  " +
            std::to_string(pc->storedWidth) + "x" + std::to_string(t.storedLines()) + " stored, " +
            std::to_string(pc->displayWidth) + "x" + std::to_string(t.displayLines()) + " shown, " +
            (pc->frameLayout == 1 ? "separate fields" : "full frames") + "  ";
    if (pc->frameBytes == 0)
      line += "variable frame size";
    else
      line += (pc->headerBytes ? std::to_string(pc->headerBytes) + " + " : std::string()) +
              std::to_string(pc->frameBytes) + " bytes a frame";
  }
  line += "  " + (t.editRates.empty() ? std::string("any rate") : editRatesText(t.editRates, " "));
  line += "  " + (t.pattern().empty() ? "" : t.pattern() + " ") + wrappingText(t.wrappingKind);
  if (t.row && (t.row->flags & kFlagAS11Schemes))
    line += std::string(t.row->flags & kFlagUKDPP ? ", AS-11 UK DPP" : ", AS-11") +
            (t.takesParts() ? "" : " without parts track");
  if (t.row && t.row->partitionInterval)
    line += ", partition every " + std::to_string(t.row->partitionInterval) + " frames";
  // A type the writer could write but the wrap job has no essence for (the
  // JPEG 2000 types) says so, as a type it cannot write does.
  if (t.wrappingKind != kWrappingNone && t.essenceKind.empty()) line += "  (wrap takes no essence for it)";
  return line;
}

std::string fileTypeProblem(const MWFileTypeInfo& t) {
  const std::string type = "file type " + std::to_string(t.fileType);
  if (!t.row) return "unknown " + type;
  if (t.wrappingKind == kWrappingNone) return type + " cannot be written";
  if (!t.coding) return type + " has no picture coding";
  if (t.essenceKind.empty()) return "no essence splitter serves " + type;
  return "";
}

namespace {

std::unique_ptr<MWEssenceSplitter> openSplitter(const std::string& kind, MWInput& input,
                                                const MWFileTypeInfo& t) {
  if (kind == "2vuy" || kind == "v210")  // raw frames hold the whole raster
    return makeSplitter(kind, input, 0, t.coding->storedWidth, t.storedLines());
  return makeSplitter(kind, input, t.coding->frameBytes, 0, 0);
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

void checkFileType(const MWFileTypeInfo& t) {
  const std::string problem = fileTypeProblem(t);
  if (!problem.empty()) throw WrapError(0, problem);
}

void checkOptions(const WrapOptions& o, const MWFileTypeInfo& t, const MXWriterTables& tables) {
  checkFileType(t);
  const std::string type = "file type " + std::to_string(o.fileType);
  if (roundedRate(o.editRate) == 0) throw WrapError(0, "no edit rate");
  if (!t.allowsRate(o.editRate))
    throw WrapError(0, "edit rate " + editRateText(o.editRate) + ", " + type + " (" + t.family + ") takes " +
                           editRatesText(t.editRates, " or "));
  if (!o.wavPath.empty() && t.wrappingKind == kWrappingOPAtomClip)
    throw WrapError(0, type + " is OP-Atom, whose file holds the picture alone: it takes no sound");
  // Sound elements hold a frame's share of 48 kHz sound, known at the
  // broadcast rates only; at any other the elements would stay empty.
  if (!o.wavPath.empty() && MXF::soundSamplesPerFrame(o.editRate, -1) == 0)
    throw WrapError(0, "sound at edit rate " + editRateText(o.editRate) + ": sound is wrapped at " +
                           editRatesText(MXF::soundEditRates(), ", ", " or ") + " only");
  if (o.aspectRatio != 0 && o.aspectRatio != kAspect4x3 && o.aspectRatio != kAspect16x9)
    throw WrapError(0, "aspect ratio is neither 4:3 nor 16:9");
  if (!o.parts.empty() && !(t.row->flags & kFlagAS11Schemes))
    throw WrapError(0, type + " carries no AS-11 metadata for programme parts");
  if (!o.parts.empty() && !t.takesParts()) {
    std::vector<std::string> takers;
    for (const MWFileTypeInfo& other : listFileTypes(tables))
      if (other.takesParts()) takers.push_back(std::to_string(other.fileType));
    throw WrapError(0, type + " (" + t.family + ", " + wrappingText(t.wrappingKind) +
                           ") carries no parts track: --parts is for file types " +
                           joinedList(takers, ", ", " and "));
  }
}

// The first bytes of the essence file, as far as containerAtStart looks.
std::vector<uint8_t> headOf(const WrapOptions& o, const WrapStreams& streams) {
  std::vector<uint8_t> head(kContainerHeadBytes);
  readingFile(o.essencePath, [&] {
    const std::unique_ptr<MWInput> input = streams.openInput(o.essencePath);
    head.resize(input->read(head.data(), head.size()));
  });
  return head;
}

// The essence kinds as messages name them.
std::string kindText(const std::string& kind) {
  if (kind == "2vuy" || kind == "v210") return "raw " + kind;
  if (kind == "avci") return "AVC-Intra";
  if (kind == "mpeg2") return "MPEG-2";
  if (kind == "dif") return "DV (DIF)";
  if (kind == "corlen") return "Corlen stream";
  return kind;
}

// Whether a file that opens as `container` may hold essence of `kind`: a
// mediahost stream holds Corlen frames, an AVC elementary stream AVC-Intra.
bool containerHoldsKind(MWContainer container, const std::string& kind) {
  return (kind == "corlen" && container == MWContainer::kMediahostStream) ||
         (kind == "avci" && container == MWContainer::kAVCStream);
}

std::string essenceKindOf(const WrapOptions& o, const MWFileTypeInfo& t) {
  return o.essenceKind.empty() ? t.essenceKind : o.essenceKind;
}

// The first pass: reads the essence and checks its frames against the file
// type, the first `limit` of them (0: all); answers how many it read, at
// least one.
uint64_t checkFrames(const WrapOptions& o, const MWFileTypeInfo& t, const WrapStreams& streams,
                     uint64_t limit, uint32_t* aspect) {
  const std::string kind = essenceKindOf(o, t);
  MWEssenceCheck check = readingFile(o.essencePath, [&] { return MWEssenceCheck(t, kind, o.editRate); });
  // A file of another kind is named as what it is: raw frames are taken as
  // they come, so such a file is refused before it could be wrapped as
  // garbage; essence of a kind that has a form of its own is named so when its
  // first frame fails.
  const auto otherKind = [&](const std::string& container) {
    return WrapError(0, o.essencePath + " is " + container + ", not " + kindText(kind) + " essence");
  };
  if (kind == "2vuy" || kind == "v210") {
    const std::vector<uint8_t> head = headOf(o, streams);
    if (containerKindAtStart(head.data(), head.size()) != MWContainer::kNone)
      throw otherKind(containerAtStart(head.data(), head.size()));
  }
  uint64_t frames = 0;
  try {
    readingFile(o.essencePath, [&] {
      const std::unique_ptr<MWInput> input = streams.openInput(o.essencePath);
      auto split = openSplitter(kind, *input, t);
      if (const auto* corlen = dynamic_cast<const MWCorlenStreamSplitter*>(split.get()))
        check.checkCorlenStream(corlen->header());
      MWFrame f;
      while ((limit == 0 || frames < limit) && split->next(f)) {
        check.check(f);
        ++frames;
      }
    });
  } catch (const WrapError&) {
    if (frames == 0 && kind != "2vuy" && kind != "v210") {
      const std::vector<uint8_t> head = headOf(o, streams);
      const MWContainer container = containerKindAtStart(head.data(), head.size());
      if (container != MWContainer::kNone && !containerHoldsKind(container, kind))
        throw otherKind(containerAtStart(head.data(), head.size()));
    }
    throw;
  }
  if (frames == 0) throw WrapError(0, "no frames in " + o.essencePath);
  if (aspect) *aspect = check.aspectRatio();
  return frames;
}

void checkParts(const WrapOptions& o, uint64_t frames) {
  int64_t at = 0;
  for (const auto& [first, count] : o.parts) {
    const std::string part = "programme part " + std::to_string(first) + "+" + std::to_string(count);
    if (count < 1 || static_cast<uint64_t>(first) + static_cast<uint64_t>(count) > frames)
      throw WrapError(0, part + " lies beyond the " + std::to_string(frames) + " frames");
    if (first < at)
      throw WrapError(0, part + " starts before the part before it ends at frame " + std::to_string(at) +
                             " (parts go in order and do not overlap)");
    at = first + count;
  }
}

// The WAV file's sound must be what the file type's sound elements carry:
// 48 kHz, 16 or 24 bits (AES3 words), at most eight channels in D-10.
void checkSound(const MWWavReader& wav, const MWFileTypeInfo& t) {
  if (wav.sampleRate() != 48000)
    throw WrapError(wav.formatOffset() + 4, "WAV sound must be sampled at 48 kHz");
  const std::string type = "file type " + std::to_string(t.fileType) + " (" + t.family + ")";
  if (wav.bitsPerSample() != 16 && wav.bitsPerSample() != 24)
    throw WrapError(wav.formatOffset() + 14, std::to_string(wav.bitsPerSample()) + "-bit WAV sound, " + type +
                                                 " takes 16- or 24-bit samples");
  if (t.wrappingKind == kWrappingD10 && wav.channels() > 8)
    throw WrapError(wav.formatOffset() + 2,
                    std::to_string(wav.channels()) + " WAV channels, " + type + " takes at most 8");
}

}  // namespace

void checkEssenceStart(const WrapOptions& o, const MXWriterTables& tables, const WrapStreams& streams) {
  const MWFileTypeInfo t = describeFileType(tables, o.fileType);
  checkFileType(t);
  checkFrames(o, t, streams, 1, nullptr);
}

WrapResult runWrapJob(const WrapOptions& o, const MXWriterTables& tables, const WrapStreams& streams) {
  const MWFileTypeInfo t = describeFileType(tables, o.fileType);
  checkOptions(o, t, tables);
  const std::string kind = essenceKindOf(o, t);

  // First pass: check every frame against the file type and count them, so
  // that the header can give durations.
  uint32_t aspect = 0;
  const uint64_t frames = checkFrames(o, t, streams, 0, &aspect);
  checkParts(o, frames);

  std::unique_ptr<MWInput> wavInput;
  std::unique_ptr<MWWavReader> wav;
  if (!o.wavPath.empty()) {
    readingFile(o.wavPath, [&] {
      wavInput = streams.openInput(o.wavPath);
      wav = std::make_unique<MWWavReader>(*wavInput);
      checkSound(*wav, t);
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
  desc.getTrack(1)->addPictureMedia(source, duration,
                                    o.aspectRatio ? o.aspectRatio
                                    : aspect      ? aspect
                                                  : kAspect16x9);
  if (wav) {
    const int32_t track = desc.addTrack(kTrackSound, o.editRate);
    if (track < 0) throw WrapError(0, "file type takes no sound");
    desc.getTrack(track)->addSoundMedia(source, duration, wav->channels(), wav->bitsPerSample());
  }
  if (!o.parts.empty()) {
    const int32_t track = desc.addTrack(kTrackSegmentation, o.editRate);
    if (track < 0) throw WrapError(0, "file type takes no segmentation track");
    MMTrack& segments = *desc.getTrack(static_cast<size_t>(track));
    int64_t at = 0, programme = 0;
    for (const auto& [first, count] : o.parts) {
      if (first > at) segments.addGapMedia(first - at);
      segments.addSegmentMedia(count);
      at = first + count;
      programme += count;
    }
    if (duration > at) segments.addGapMedia(duration - at);
    // The parts' count and their length together, as the DPP fields say:
    // a file of parts whose programme lasts 0 frames contradicts itself.
    desc.setMetadata(kMetadataTotalNumberOfParts, new MXSimpleType(kMXUInt16, int64_t(o.parts.size())));
    desc.setMetadata(kMetadataTotalProgrammeDuration, new MXSimpleType(kMXLength, programme));
  }
  desc.setIdentification("", "mediahost", "");
  desc.setSourceUMID(source);

  const std::unique_ptr<ZWIOBase> out = streams.createOutput(o.outputPath);
  MXFile file(*out, desc);
  file.pushHeader();
  const std::unique_ptr<MWInput> input = streams.openInput(o.essencePath);
  auto split = readingFile(o.essencePath, [&] { return openSplitter(kind, *input, t); });
  MWFrame frame;
  std::vector<uint8_t> sound;
  WrapResult result;
  while (readingFile(o.essencePath, [&] { return split->next(frame); })) {
    // A D-10 picture lies within the constant frame size (the first pass
    // checked it); zero stuffing behind it past that size is the writer's own
    // padding, which it would refuse as a picture too large.
    if (kind == "mpeg2" && t.coding->frameBytes != 0 && frame.bytes.size() > t.coding->frameBytes)
      frame.bytes.resize(t.coding->frameBytes);
    ZWMemory blocks[2];
    blocks[0].setMemory(frame.bytes.data(), static_cast<int64_t>(frame.bytes.size()));
    size_t count = 1;
    if (wav) {
      sound.clear();
      // Sound the WAV file lacks is written as silence by the writer.
      const auto samples = static_cast<size_t>(file.getSoundSamplesForFrame(2, -1));
      readingFile(o.wavPath, [&] { wav->read(samples, sound); });
      blocks[1].setMemory(sound.data(), static_cast<int64_t>(sound.size()));
      count = 2;
      result.soundSampleFrames += samples;
    }
    file.pushFrame(blocks, count);
    ++result.frames;
  }
  if (wav) {
    // A data chunk of unknown size on an input of unknown size is counted to its end.
    while (wav->frameCount() == UINT64_MAX) {
      sound.clear();
      if (readingFile(o.wavPath, [&] { return wav->read(size_t(1) << 16, sound); }) == 0) break;
    }
    result.wavSampleFrames = wav->frameCount();
  }
  file.finalize();
  result.bytes = static_cast<uint64_t>(out->tell());
  return result;
}

}  // namespace MXWrap
