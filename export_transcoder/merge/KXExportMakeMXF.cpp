#include "export_transcoder/merge/KXExportMakeMXF.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "export_transcoder/merge/KXSegmentFile.h"
#include "mxf/core/MXKey.h"
#include "mxf/core/MXTimecode.h"
#include "mxf/core/ZWError.h"
#include "mxf/core/ZWFileStream.h"
#include "mxf/core/ZWMemory.h"
#include "mxf_writer/MXFile.h"
#include "mxf_writer/MXFileTypeTable.h"
#include "mxf_writer/MXMovieDesc.h"
#include "mxf_writer/MXSoundSamples.h"
#include "mxf_writer/MXWriterTables.h"
#include "platform/groundel/GDText.h"

namespace {

constexpr uint8_t kMaterialTypeUMID = 13;
constexpr int32_t kMaxChannels = 64;
constexpr const char* kNotStarted = "MXF merge not started";

const MXF::MXWriterTables& writerTables() {
  static const MXF::MXWriterTables tables = MXF::MXWriterTables::makeWriterTables();
  return tables;
}

// D-10 files, as the MXF writer wraps them: one sound element of eight AES3 channels.
bool isD10(const KXFileTypeRow* row) {
  return row && MXF::MXFileTypeTable::wrappingKind(uint32_t(row->fileType)) == MXF::kWrappingD10;
}
constexpr int32_t kD10Channels = 8;

// Whether all channels go into one sound track: packed sound, and D-10
// files, whose one sound element carries every channel.
bool oneSoundTrack(const KJSettings& settings, const KXFileTypeRow* row) {
  return settings.audioPackedBool() || isD10(row);
}

bool equalsIgnoringCase(const std::string& a, const char* b) {
  const size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// A field of "HH:MM:SS:FF": digits only, at least one. Large values saturate.
bool parseTimecodeField(const std::string& text, uint32_t& value) {
  if (text.empty()) return false;
  uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = std::min<uint64_t>(v * 10 + uint64_t(c - '0'), 1u << 20);
  }
  value = uint32_t(v);
  return true;
}

// The fields of a timecode text. The separator before the frames is ";" in
// the drop-frame form the settings sheet writes; both separators are taken.
std::vector<std::string> splitTimecodeFields(const std::string& text) {
  std::vector<std::string> parts(1);
  for (char c : text) {
    if (c == ':' || c == ';')
      parts.emplace_back();
    else
      parts.back() += c;
  }
  return parts;
}

// An attribute's value; a null value when the dictionary lacks it.
const GDValue& attribute(const GDDictionary& attributes, const char* key) {
  static const GDValue none;
  const auto found = attributes.find(key);
  return found == attributes.end() ? none : found->second;
}

// The nearest whole number of a rate, 0 for one that makes no sense.
int16_t nearestRate(double rate) {
  if (!(rate > 0.0 && rate < 1000.0)) return 0;
  return int16_t(std::lround(rate));
}

// The writer's error chain, printed by the MXF library's printer into the
// platform's log (a host keeps its standard error for its own messages).
void printWriterError(const ZW::ZWError& error) {
  char* text = nullptr;
  size_t size = 0;
  std::FILE* out = open_memstream(&text, &size);
  if (!out) return error.print();
  error.print(out);
  std::fclose(out);
  const std::string lines(text, size);
  std::free(text);
  for (size_t at = 0; at < lines.size();) {
    const size_t end = std::min(lines.find('\n', at), lines.size());
    GDLog(lines.substr(at, end - at));
    at = end + 1;
  }
}

[[noreturn]] void reportWriterError(KXMergeClient& client, const ZW::ZWError& error) {
  printWriterError(error);
  // The chain with its location codes goes to the log; the user reads its cause.
  client.reportError("Writing MXF file failed: " + error.reason());
}

// The output file and the writer over it. Unless finished, it is removed
// when the object goes, so an unfinalised file is never left behind.
class MergeOutput {
 public:
  explicit MergeOutput(std::string path) : path_(std::move(path)) {}
  ~MergeOutput() { abandon(); }
  MergeOutput(const MergeOutput&) = delete;
  MergeOutput& operator=(const MergeOutput&) = delete;

  // Opens the file and writes the header partition; raises ZWError.
  void open(const MXF::MXMovieDesc& desc) {
    stream_ = std::make_unique<JW::ZWFileStream>(path_);
    created_ = true;
    file_ = std::make_unique<MXF::MXFile>(*stream_, desc);
    file_->pushHeader();
  }
  MXF::MXFile& file() { return *file_; }
  // Finalizes and closes the file; raises ZWError.
  void finish() {
    file_->finalize();
    file_.reset();
    stream_.reset();
    created_ = false;
  }
  void abandon() {
    file_.reset();
    stream_.reset();
    if (created_) std::remove(path_.c_str());
    created_ = false;
  }

 private:
  std::string path_;
  std::unique_ptr<JW::ZWFileStream> stream_;
  std::unique_ptr<MXF::MXFile> file_;
  bool created_ = false;
};

}  // namespace

struct KXExportMakeMXF::State {
  uint64_t duration = 0;
  uint32_t audioPackSize = 0;  // the last header value read (not used for the merge)
  std::vector<std::unique_ptr<KXSegmentReader>> videoIndexes;
  size_t currentVideoIndex = 0;
  std::unique_ptr<KXAudioBufferReader> audioFileHdl;

  uint32_t packedRate = 0;
  uint32_t audioChannelCount = 0;
  uint32_t audioSampleSize = 0;
  bool audioPacked_B = false;  // all channels in one block: packed sound, or a D-10 file
  uint32_t soundBlocks = 0;    // 1 when packed, else one block per channel

  // The in-line merge's objects.
  std::shared_ptr<KXMergeClient> client;
  std::unique_ptr<MergeOutput> myFileInterLeave;  // the writer and its stream
  std::vector<ZWMemory> myEssenceDataInterLeave;  // block 0 the picture, then the sound
  std::string failure;                            // the error text of a failed push

  std::vector<uint8_t> frameData;

  // Takes the sound layout and the rate from the settings.
  void configure(const KJSettings& settings, KXMergeClient& c) {
    packedRate = uint32_t(settings.videoFrameRate);
    if (const std::string problem = KXSettingsProblem(settings, c.fileTypeRow(settings.videoFileType));
        !problem.empty())
      c.reportError(problem);
    const int32_t bits = settings.audioResolution;
    audioChannelCount = uint32_t(settings.audioChannels);
    audioSampleSize = bits > 0 ? uint32_t(bits) / 8 : 0;
    if (audioChannelCount > 0 && MXF::soundSamplesPerFrame(packedRate, 0) == 0)
      c.reportError("Unsupported frame rate for sound");
    audioPacked_B = oneSoundTrack(settings, c.fileTypeRow(settings.videoFileType));
    soundBlocks = audioChannelCount == 0 ? 0 : audioPacked_B ? 1 : audioChannelCount;
    myEssenceDataInterLeave = std::vector<ZWMemory>(1 + soundBlocks);
  }

  // Fills the sound blocks of one frame of n samples per channel from the
  // interleaved sound (what it lacks is silence).
  void _putFrameDataTo_soundData_withSampleCount(const uint8_t* sound, size_t soundBytes, uint32_t n) {
    if (soundBlocks == 0) return;
    const size_t size = audioSampleSize;
    if (soundBlocks == 1) {
      const size_t bytes = size_t(audioChannelCount) * n * size;
      myEssenceDataInterLeave[1].newMemory(int64_t(bytes));
      const size_t copied = std::min(bytes, soundBytes);
      if (copied) std::memcpy(myEssenceDataInterLeave[1].getBuffer(), sound, copied);
      std::memset(myEssenceDataInterLeave[1].getBuffer() + copied, 0, bytes - copied);
      return;
    }
    for (uint32_t c = 0; c < audioChannelCount; ++c) {
      ZWMemory& block = myEssenceDataInterLeave[1 + c];
      block.newMemory(int64_t(size * n));
      uint8_t* out = block.getBuffer();
      for (uint32_t j = 0; j < n; ++j) {
        const size_t from = (size_t(j) * audioChannelCount + c) * size;
        const size_t have = from < soundBytes ? std::min(size, soundBytes - from) : 0;
        if (have) std::memcpy(out + size_t(j) * size, sound + from, have);
        std::memset(out + size_t(j) * size + have, 0, size - have);
      }
    }
  }

  // Opens every segment and reads its index; duration becomes the sum of
  // their frames. Raises KXSegmentFileError.
  void _analyzeVideoFiles_encoder(const std::vector<std::string>& segments) {
    videoIndexes.clear();
    duration = 0;
    for (const std::string& segment : segments) {
      auto reader =
          std::make_unique<KXSegmentReader>(KXOpenFileSource(segment, "Opening video segment failed"));
      audioPackSize = reader->header().audioPackSize;
      duration += reader->index().size();
      videoIndexes.push_back(std::move(reader));
    }
    currentVideoIndex = 0;
  }

  // Opens the audio buffer file and checks its header. Raises KXSegmentFileError.
  void _analyzeAudioFileWithSettings_encoder(const std::string& path) {
    audioFileHdl =
        std::make_unique<KXAudioBufferReader>(KXOpenFileSource(path, "Opening audio buffer file failed"));
    audioPackSize = audioFileHdl->header().audioPackSize;
  }

  // The coded bytes of frame i followed by its sound, into frameData;
  // returns the coded size.
  uint32_t _getNextFrameData_frameNumber_frameRate(int64_t i, uint32_t rate) {
    while (currentVideoIndex < videoIndexes.size() && videoIndexes[currentVideoIndex]->atEnd())
      ++currentVideoIndex;  // a segment without frames has nothing to give
    if (currentVideoIndex >= videoIndexes.size()) throw KXSegmentFileError("Reading video segment failed");
    const size_t soundBytes =
        size_t(getSoundSamplesPerFrame_atFrameRate(i, rate)) * audioChannelCount * audioSampleSize;
    KXSegmentReader& segment = *videoIndexes[currentVideoIndex];
    if (audioFileHdl) {
      const uint32_t s = segment.readNextFrame(frameData, 0);
      audioFileHdl->readSound(frameData, soundBytes);
      return s;
    }
    return segment.readNextFrame(frameData, soundBytes);
  }

  void push(MXF::MXFile& file, const uint8_t* frame, uint32_t size, const uint8_t* sound, size_t soundBytes,
            int64_t frameNumber) {
    myEssenceDataInterLeave[0].setMemory(const_cast<uint8_t*>(frame), size);
    const int32_t n = file.getSoundSamplesForFrame(2, frameNumber);
    _putFrameDataTo_soundData_withSampleCount(sound, soundBytes, uint32_t(std::max(n, 0)));
    file.pushFrame(myEssenceDataInterLeave.data(), myEssenceDataInterLeave.size());
  }

  void releaseInline() {
    myFileInterLeave.reset();
    myEssenceDataInterLeave.clear();
    client.reset();
  }
};

KXExportMakeMXF::KXExportMakeMXF() : state_(std::make_unique<State>()) {}
KXExportMakeMXF::~KXExportMakeMXF() = default;

std::unique_ptr<KXExportMakeMXF> KXExportMakeMXF::makeMXF() {
  return std::unique_ptr<KXExportMakeMXF>(new KXExportMakeMXF());
}

uint32_t KXExportMakeMXF::getSoundSamplesPerFrame_atFrameRate(int64_t f, uint32_t packedRate) {
  return MXF::soundSamplesPerFrame(packedRate, f);
}

uint64_t KXExportMakeMXF::getSoundSamplesToPosition_atFrameRate(int64_t n, uint32_t packedRate) {
  return MXF::soundSamplesToPosition(packedRate, n);
}

std::string KXApertureProblem(const KJSettings& settings) {
  const auto aperture = uint32_t(settings.videoAperture);
  if (MXF::editRateNumerator(aperture) == 0 || MXF::editRateDenominator(aperture) == 0)
    return "Unsupported aperture: " + std::to_string(settings.videoAperture);
  return "";
}

std::string KXFrameRateProblem(const KJSettings& settings) {
  // Two 16-bit parts make at most 32 bits; a number beyond would be taken as
  // its low 32 bits everywhere, another rate than the one it reads as.
  if (settings.videoFrameRate < 0 || settings.videoFrameRate > int64_t(UINT32_MAX))
    return "Unsupported frame rate: " + std::to_string(settings.videoFrameRate) + " (no packed rate)";
  const auto rate = uint32_t(settings.videoFrameRate);
  const uint32_t numerator = MXF::editRateNumerator(rate), denominator = MXF::editRateDenominator(rate);
  // The rounded rate is the time code's, a signed 16-bit count of frames.
  if (numerator != 0 && denominator != 0 && KXRoundedRate(rate) > 0) return "";
  return "Unsupported frame rate: " + std::to_string(settings.videoFrameRate) + " (" +
         std::to_string(numerator) + "/" + std::to_string(denominator) + ")";
}

std::string KXSoundSettingsProblem(const KJSettings& settings, const KXFileTypeRow* row) {
  const int32_t channels = settings.audioChannels, bits = settings.audioResolution;
  if (channels < 0 || channels > kMaxChannels)
    return "Unsupported audio channel count: " + std::to_string(channels);
  // The element has no room for more: the channels past eight would be
  // lost while the descriptor counted them.
  if (isD10(row) && channels > kD10Channels)
    return "Unsupported audio channel count for D-10: " + std::to_string(channels) + " (at most " +
           std::to_string(kD10Channels) + ")";
  if (channels > 0 && (bits <= 0 || bits > 32 || bits % 8 != 0))
    return "Unsupported audio resolution: " + std::to_string(bits);
  return "";
}

std::string KXSettingsProblem(const KJSettings& settings, const KXFileTypeRow* row) {
  std::string problem = KXFrameRateProblem(settings);
  if (problem.empty()) problem = KXSoundSettingsProblem(settings, row);
  if (problem.empty()) problem = KXApertureProblem(settings);
  return problem;
}

int16_t KXRoundedRate(uint32_t packedRate) {
  const uint32_t numerator = MXF::editRateNumerator(packedRate),
                 denominator = MXF::editRateDenominator(packedRate);
  if (denominator == 0) return 0;
  return int16_t((numerator + denominator - 1) / denominator);
}

bool KXIsDropFrame(const KJSettings& settings, const GDDictionary& timecodeAttributes) {
  const uint32_t rate = uint32_t(settings.videoFrameRate);
  if (rate != MXF::kRate29_97 && rate != MXF::kRate59_94) return false;
  if (settings.timecodeDropFrame > 0) return true;
  if (settings.timecodeDropFrame == 0) return false;
  const GDValue& source = attribute(timecodeAttributes, "isDropFrame");
  return source.isNull() || source.boolValue();
}

int64_t KXStartFrameCount(const KJSettings& settings, const GDDictionary& timecodeAttributes) {
  const uint32_t rate = uint32_t(settings.videoFrameRate);
  const int16_t rounded = KXRoundedRate(rate);
  const uint8_t drop = KXIsDropFrame(settings, timecodeAttributes) ? 1 : 0;
  if (rounded <= 0) return 0;
  if (!equalsIgnoringCase(settings.timecodeStart, "Auto")) {
    const std::vector<std::string> parts = splitTimecodeFields(settings.timecodeStart);
    uint32_t v[4];
    if (parts.size() != 4) return 0;
    for (size_t i = 0; i < 4; ++i)
      if (!parseTimecodeField(parts[i], v[i])) return 0;
    const uint32_t hours = v[0] % 24;
    const uint32_t minutes = std::min(v[1], 59u), seconds = std::min(v[2], 59u);
    const uint32_t frames = std::min(v[3], uint32_t(rounded - 1));
    return MXF::frameCountFromTimecode(MXF::packTimecode(hours, minutes, seconds, frames), rounded, drop);
  }
  const GDValue& frameNumber = attribute(timecodeAttributes, "frameNumber");
  if (frameNumber.isNull()) return 0;
  uint32_t tc = MXF::timecodeFromFrameCount(frameNumber.integerValue(),
                                            nearestRate(attribute(timecodeAttributes, "rate").doubleValue()),
                                            attribute(timecodeAttributes, "isDropFrame").boolValue() ? 1 : 0);
  const int64_t offset = attribute(timecodeAttributes, "startOffset").integerValue();
  if (offset != 0) {
    const uint32_t denominator = MXF::editRateDenominator(rate);
    const int16_t r = nearestRate(double(MXF::editRateNumerator(rate)) / double(denominator));
    tc = MXF::timecodeFromFrameCount(MXF::frameCountFromTimecode(tc, r, drop) + offset, r, drop);
  }
  return MXF::frameCountFromTimecode(tc, rounded, drop);
}

std::unique_ptr<MXF::MXMovieDesc> KXExportMakeMXF::_getEdlWithDuration_settings_encoder(
    int64_t d, const KJSettings& settings, KXMergeClient& client) {
  MXF::MXKey material(MXF::kMXUMID), source(MXF::kMXUMID);
  material.generateUMID(kMaterialTypeUMID);
  source.generateUMID(kMaterialTypeUMID);

  const KXFileTypeRow* row = client.fileTypeRow(settings.videoFileType);
  if (!row) client.reportError("Unknown file type " + settings.videoFileType);
  const uint32_t fileType = uint32_t(row->fileType);
  if (!writerTables().fileTypes.find(fileType))
    client.reportError("Unknown MXF file type " + std::to_string(row->fileType));
  auto desc = std::make_unique<MXF::MXMovieDesc>(writerTables(), fileType, material);

  const uint32_t rate = uint32_t(settings.videoFrameRate);
  const int32_t channels = settings.audioChannels;
  const int32_t timecodeTrack = desc->addTrack(MXF::kTrackTimecode, rate);
  const int32_t pictureTrack = desc->addTrack(MXF::kTrackPicture, rate);
  if (timecodeTrack < 0 || pictureTrack < 0)
    client.reportError("Unknown MXF file type " + std::to_string(row->fileType));
  std::vector<int32_t> soundTracks;
  if (channels > 0) {
    const bool one = oneSoundTrack(settings, row);
    for (int32_t c = 0; c < (one ? 1 : channels); ++c)
      soundTracks.push_back(desc->addTrack(MXF::kTrackSound, rate));
  }

  const GDDictionary attributes = client.timecodeAttributes();
  const uint8_t drop = KXIsDropFrame(settings, attributes) ? 1 : 0;
  const int16_t rounded = KXRoundedRate(rate);
  const int64_t start = KXStartFrameCount(settings, attributes);
  desc->getTrack(size_t(timecodeTrack))->addTimecodeMedia(d, start, uint16_t(rounded), drop);
  desc->getTrack(size_t(pictureTrack))->addPictureMedia(source, d, uint32_t(settings.videoAperture));
  const uint32_t bits = uint32_t(settings.audioResolution);
  for (int32_t t : soundTracks) {
    if (t < 0) continue;
    desc->getTrack(size_t(t))->addSoundMedia(source, d, soundTracks.size() == 1 ? uint32_t(channels) : 1u,
                                             bits);
  }
  const std::string version = client.bundleVersion();
  desc->setIdentification("Varnel Inc.", "Keldane", version.c_str());
  desc->setSourceUMID(source);
  return desc;
}

void KXExportMakeMXF::mergeVideoFiles_audioFile_encoder_settings_toFile(
    const std::vector<std::string>& segments, const std::string& audioPath, KXMergeClient& client,
    const KJSettings& settings, const std::string& path) {
  State& s = *state_;
  s.releaseInline();
  s.configure(settings, client);
  try {
    s._analyzeVideoFiles_encoder(segments);
    s.audioFileHdl.reset();
    if (!audioPath.empty()) s._analyzeAudioFileWithSettings_encoder(audioPath);
  } catch (const KXSegmentFileError& e) {
    client.reportError(e.what());
  }

  std::unique_ptr<MXF::MXMovieDesc> desc =
      _getEdlWithDuration_settings_encoder(int64_t(s.duration), settings, client);
  MergeOutput output(path);
  try {
    output.open(*desc);
    desc.reset();  // the writer keeps its own copy
    GDLog("<Keldane> mergeVideoFiles");
    const double v = client.videoCodecPercent(), h = (100.0 - v) * 0.5;
    bool cancelled = false;
    for (uint64_t i = 0; i < s.duration && !cancelled; ++i) {
      const uint32_t size = s._getNextFrameData_frameNumber_frameRate(int64_t(i), s.packedRate);
      s.push(output.file(), s.frameData.data(), size, s.frameData.data() + size, s.frameData.size() - size,
             int64_t(i));
      if (i % 25 == 0) cancelled = client.getCancelSetPercent(v + double(i) * h / double(s.duration) + h);
    }
    // A cancelled merge has no whole file to give: its header would announce
    // frames the file does not hold.
    if (cancelled)
      output.abandon();
    else
      output.finish();
  } catch (const ZW::ZWError& e) {
    output.abandon();
    reportWriterError(client, e);
  } catch (const KXSegmentFileError& e) {
    output.abandon();
    client.reportError(e.what());
  }
  s.myEssenceDataInterLeave.clear();
  s.videoIndexes.clear();
  s.audioFileHdl.reset();
}

void KXExportMakeMXF::mergeInit_settings_toFile_duration(std::shared_ptr<KXMergeClient> client,
                                                         const KJSettings& settings, const std::string& path,
                                                         uint32_t duration) {
  State& s = *state_;
  s.releaseInline();
  s.failure.clear();
  s.duration = duration;
  s.client = std::move(client);
  KXMergeClient& c = *s.client;
  s.configure(settings, c);
  std::unique_ptr<MXF::MXMovieDesc> desc = _getEdlWithDuration_settings_encoder(duration, settings, c);
  s.myFileInterLeave = std::make_unique<MergeOutput>(path);
  try {
    s.myFileInterLeave->open(*desc);
  } catch (const ZW::ZWError& e) {
    s.myFileInterLeave.reset();
    reportWriterError(c, e);
  }
}

void KXExportMakeMXF::mergePushAVC_audioData_videoFrameSize(const uint8_t* frame, const GDData* audio,
                                                            uint32_t size) {
  State& s = *state_;
  if (!s.myFileInterLeave || !s.client) throw GDException(kGDGenericException, kNotStarted);
  KXMergeClient& c = *s.client;
  if (!s.failure.empty()) c.reportError(s.failure);
  if (!frame && size > 0) {
    s.failure = "No coded frame to merge";
    c.reportError(s.failure);
  }
  if (s.myFileInterLeave->file().getFrameCount() >= int64_t(s.duration)) {
    s.failure = "More frames than the MXF file announces";
    c.reportError(s.failure);
  }
  try {
    s.push(s.myFileInterLeave->file(), frame, size, audio ? audio->data() : nullptr,
           audio ? audio->size() : 0, -1);
  } catch (const ZW::ZWError& e) {
    printWriterError(e);
    s.failure = "Writing MXF file failed: " + e.reason();
    c.reportError(s.failure);
  }
}

void KXExportMakeMXF::mergePush_audioData_videoFrameSize(const uint8_t* frame, const GDData* audio,
                                                         uint32_t size) {
  mergePushAVC_audioData_videoFrameSize(frame, audio, size);
}

void KXExportMakeMXF::mergeFinalize() {
  State& s = *state_;
  if (!s.myFileInterLeave || !s.client) throw GDException(kGDGenericException, kNotStarted);
  std::shared_ptr<KXMergeClient> client = s.client;
  if (!s.failure.empty()) {
    s.releaseInline();  // removes the unfinished file
    client->reportError(s.failure);
  }
  const int64_t pushed = s.myFileInterLeave->file().getFrameCount();
  if (pushed < int64_t(s.duration)) {
    s.releaseInline();  // a file short of its announced frames is not kept
    if (client->isCancelled()) return;
    client->reportError("MXF file ended after " + std::to_string(pushed) + " of " +
                        std::to_string(s.duration) + " frames");
  }
  try {
    s.myFileInterLeave->finish();
  } catch (const ZW::ZWError& e) {
    s.releaseInline();
    reportWriterError(*client, e);
  }
  s.releaseInline();
}

uint32_t KXExportMakeMXF::essenceBlockCount() const {
  return uint32_t(state_->myEssenceDataInterLeave.size());
}

uint64_t KXExportMakeMXF::duration() const { return state_->duration; }
