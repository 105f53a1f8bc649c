// KXExportMakeMXF: the merger. It turns a job's segment files and its audio
// buffer file into one MXF file through the MXF writer, or, for the one-pass
// transcode, takes coded frames with their sound one by one (mergeInit,
// mergePush..., mergeFinalize).
//
// Every failure (a damaged or foreign segment or audio buffer file, a writer
// error, an unsupported setting) sets the principal object's error text and
// raises GDException; the output file is then removed. A file is only kept
// when it holds every frame its header announces: a cancelled merge removes
// its output, and so does a merger destroyed before a successful
// mergeFinalize.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "export_transcoder/settings/KJSettings.h"
#include "export_transcoder/settings/KXFileTypeTable.h"
#include "platform/groundel/GDValue.h"

class KXExportSRV;

namespace MXF {
class MXMovieDesc;
}

// What the merger uses of the principal object.
class KXMergeClient {
 public:
  virtual ~KXMergeClient() = default;
  // The file-type row of a file-type name; null when the table lacks it.
  virtual const KXFileTypeRow* fileTypeRow(const std::string& name) const = 0;
  // The job's start timecode attributes ("frameNumber", "rate",
  // "isDropFrame", "startOffset").
  virtual GDDictionary timecodeAttributes() const = 0;
  virtual double videoCodecPercent() const = 0;
  // Sets the progress; true when the job is cancelled.
  virtual bool getCancelSetPercent(double percent) = 0;
  virtual bool isCancelled() const = 0;
  // Sets the error text under the principal object's lock.
  virtual void setErrorStr(const std::string& text) = 0;
  // Sets the error text, then raises GDException with it.
  [[noreturn]] void reportError(const std::string& text) {
    setErrorStr(text);
    throw GDException(kGDGenericException, text);
  }
  // The plug-in bundle's "BFBundleVersion" text.
  virtual std::string bundleVersion() const = 0;
};

class KXExportMakeMXF {
 public:
  static std::unique_ptr<KXExportMakeMXF> makeMXF();
  ~KXExportMakeMXF();

  // The whole merge: segment files in order, the audio buffer file (empty
  // path: none), into the MXF file at path. Progress and cancel through
  // encoder.getCancelSetPercent; errors through encoder.reportError.
  void mergeVideoFiles_audioFile_encoder_settings_toFile(const std::vector<std::string>& segments,
                                                         const std::string& audioPath, KXExportSRV& encoder,
                                                         const KJSettings& settings, const std::string& path);
  void mergeVideoFiles_audioFile_encoder_settings_toFile(const std::vector<std::string>& segments,
                                                         const std::string& audioPath, KXMergeClient& client,
                                                         const KJSettings& settings, const std::string& path);

  // The one-pass merge: frames pushed strictly in display order. The merger
  // keeps the client until mergeFinalize.
  void mergeInit_settings_toFile_duration(KXExportSRV& encoder, const KJSettings& settings,
                                          const std::string& path, uint32_t duration);
  void mergeInit_settings_toFile_duration(std::shared_ptr<KXMergeClient> client, const KJSettings& settings,
                                          const std::string& path, uint32_t duration);
  // audio: the frame's interleaved sound (null or short: completed with zeros).
  void mergePushAVC_audioData_videoFrameSize(const uint8_t* frame, const GDData* audio, uint32_t size);
  void mergePush_audioData_videoFrameSize(const uint8_t* frame, const GDData* audio, uint32_t size);
  // Finishes the file. After a failed push it removes the file and raises
  // the error again instead. With fewer frames pushed than announced the
  // file is removed: quietly when the job was cancelled, else with an error.
  void mergeFinalize();

  // Samples of 48 kHz sound in frame f / before frame n (the plug-in's table).
  static uint32_t getSoundSamplesPerFrame_atFrameRate(int64_t f, uint32_t packedRate);
  static uint64_t getSoundSamplesToPosition_atFrameRate(int64_t n, uint32_t packedRate);

  // The movie description of d frames for the settings: timecode, picture
  // and sound tracks, identification, fresh material and source UMIDs.
  static std::unique_ptr<MXF::MXMovieDesc> _getEdlWithDuration_settings_encoder(int64_t d,
                                                                                const KJSettings& settings,
                                                                                KXMergeClient& client);
  // Essence blocks of one frame: the picture, then the sound blocks.
  uint32_t essenceBlockCount() const;
  // Frames of the merge in progress (the sum of the segments' counts).
  uint64_t duration() const;

 private:
  KXExportMakeMXF();
  struct State;
  std::unique_ptr<State> state_;
};

// The start timecode of the settings as a frame count (the description's
// timecode start): timecodeStart "HH:MM:SS:FF" (digits only) or "Auto" (the
// job's timecode attributes).
int64_t KXStartFrameCount(const KJSettings& settings, const GDDictionary& timecodeAttributes);
// Whether the timecode is drop frame: only at 30000/1001 and 60000/1001.
bool KXIsDropFrame(const KJSettings& settings, const GDDictionary& timecodeAttributes);
// numerator / denominator of a packed rate, rounded up (0 for a zero denominator).
int16_t KXRoundedRate(uint32_t packedRate);
// "Unsupported aperture: N" when the settings' aperture has no width or no
// height (the file's aspect ratio would be 0:0 or N:0), else empty. The
// video transcodes refuse it before they encode, as the merge does.
std::string KXApertureProblem(const KJSettings& settings);
// "Unsupported frame rate: N (n/d)" when the settings' frame rate has a zero
// numerator or denominator (no frames, or infinitely many, a second) or
// rounds up past 32767 frames a second, "Unsupported frame rate: N (no packed
// rate)" when the number is negative or above 32 bits, else empty. The merge
// refuses it, and so does a settings string that gives it.
std::string KXFrameRateProblem(const KJSettings& settings);
// What the merge would refuse in the settings' sound, else empty: a channel
// count outside 0 to 64 (or above 8 for a D-10 file type, row), or a sample
// size the element cannot hold (whole bytes from 8 to 32 bits). The sound
// transcodes refuse it before they decode, as the merge does.
std::string KXSoundSettingsProblem(const KJSettings& settings, const KXFileTypeRow* row);
// The first of the three problems above in the settings (frame rate, sound,
// aperture), else empty: what the merge refuses, and what a settings string
// that gives it is refused for as it is read.
std::string KXSettingsProblem(const KJSettings& settings, const KXFileTypeRow* row);
