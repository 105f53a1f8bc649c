// KXExportSRV: the principal object of the transcoder plug-in. The
// application creates one per encoder configuration and drives a job through
// the three host protocols: settings, split points, one transcode call per
// segment (video, sound, or both in one pass), progress and status polled
// from other threads, cancel, and the final merge into one MXF file.
//
// Its code lives in several files: KXExportSRV.cpp (construction, settings,
// split points, status, the video-only check), KXExportSRVState.cpp (job
// state shared with the transcode code), KXExportVideo.cpp (video transcode
// and segment files), KXExportAudio.cpp (sound transcode and the audio buffer
// file) and KXExportMerge.cpp (the merge call).
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "export_transcoder/merge/KXSegmentFile.h"
#include "export_transcoder/settings/KJSettings.h"
#include "export_transcoder/settings/KXFileTypeTable.h"
#include "platform/groundel/GDValue.h"
#include "platform/transcoder_host/Kentrel.h"

class KXExportMakeMXF;

// One index entry of an open segment file: where a frame's coded bytes begin
// and how many there are (the record the merger reads back).
using KXCacheIndexEntry = KXSegmentIndexEntry;

class KXExportSRV : public kentrelPlugin {
 public:
  // bundlePath: the plug-in bundle's folder (resources, string tables, info
  // dictionary); empty for an object without a bundle (no mapping, the
  // built-in texts).
  explicit KXExportSRV(std::string bundlePath = {});
  ~KXExportSRV() override;
  KXExportSRV(const KXExportSRV&) = delete;
  KXExportSRV& operator=(const KXExportSRV&) = delete;

  // --- kentrelPluginEncoder
  void setSettings(kentrelPluginSettings& other) override;
  std::optional<std::vector<uint32_t>> splitPointsForFrameStart_duration_serviceCount(
      uint32_t start, int32_t duration, int32_t serviceCount) override;
  bool supportsPixelType(uint32_t pixelFormat) override;
  void runAVTranscodeFor_start_duration_toFile(kentrelJob& job, int32_t start, int32_t duration,
                                               const std::string& path) override;
  void runAudioTranscodeFor_start_duration_toFile(kentrelJob& job, int32_t start, int32_t duration,
                                                  const std::string& path) override;
  void runVideoTranscodeFor_start_duration_toFile(kentrelJob& job, int32_t start, int32_t duration,
                                                  const std::string& path) override;
  void mergeSegments_andAudio_toFile(const std::vector<std::string>& segments, const std::string& audioPath,
                                     const std::string& path) override;
  void setAnnotations(const GDValue&) override {}
  void setChapters(const GDValue&) override {}
  double percentDone() override;
  double percentLostOnPause() override { return percentDone(); }
  void cancelForPause(bool pause) override;
  std::string statusMessage() override;
  std::string errorMessage() override;

  // --- kentrelPluginSettings
  std::string encoderName() override;
  std::string settingsString() override;
  std::string settingsDescription() override;
  // Reads a settings string. One whose frame rate, sound layout or aperture
  // the merge would refuse leaves the defaults and is reported
  // (KXSettingsProblem).
  void setSettingsString(const std::string& settings) override;
  void editSettingsInWindow(FWWindow* window) override;
  GDDictionary settingsAttributes() override;

  // --- kentrelPluginSettingsOptional
  void setJobSourceAttributes(const GDDictionary& attributes) override;

  // --- The plug-in's own code
  // The settings adapted to the job's source: the stored settings object
  // itself or an adapted copy; the stored settings are never changed.
  std::shared_ptr<KJSettings> exportSettings();
  // Under mLock: sets the progress and answers the cancel flag.
  bool getCancelSetPercent(double percent);
  bool checkVideoOnlyIfCallByQuessel(kentrelJob& job);
  void writeLogfile_fileName(const std::string& message, const std::string& fileName);
  double videoCodecPercent() const { return 80.0; }

  // Job state at the start of every transcode call: the job's decoding
  // attributes and its start timecode with "startOffset" = start, stored
  // under mLock together with a cleared cancel flag and error text.
  void storeJobState(kentrelJob& job, int32_t start);
  // Under mLock: sets the error text; then raises GDException with it.
  [[noreturn]] void reportError(const std::string& text);
  // Reports the sound layout of the settings that the merge would refuse
  // (KXSoundSettingsProblem), before any sound is decoded.
  void refuseUnsupportedSound(const KJSettings& settings);
  // The same for the picture's aperture (KXApertureProblem), before any frame is encoded.
  void refuseUnsupportedPicture(const KJSettings& settings);

  // Properties (read and written whole under their own guard).
  std::shared_ptr<KJSettings> mxfSettings() const;
  void setMxfSettings(std::shared_ptr<KJSettings> settings);
  bool allowAutoSettings() const;
  void setAllowAutoSettings(bool allow);
  const KXFileTypeTable& fileTypeDict() const { return *fileTypeDict_; }
  GDArray codecList() const;
  std::optional<std::vector<uint32_t>> splitPointArray() const;
  GDDictionary decodingAttributes() const;
  GDDictionary timecodeAttributes() const;
  std::optional<GDDictionary> sourceAttributes() const;
  std::string errorStr() const;
  void setErrorStr(const std::string& text);  // under mLock
  void setInternPercentDone(double percent);  // under mLock
  bool cancel();                              // under mLock
  const std::string& bundlePath() const { return bundlePath_; }

  std::mutex& lock() { return mLock; }
  std::mutex& lockEncodeAudio() { return mLockEncodeAudio; }

  // Scratch state of the transcode code, used on the transcode thread (and
  // audioForFrames under mLockEncodeAudio).
  uint32_t audioPackSize = 0;
  // Also read by statusMessage on the host's polling threads.
  std::atomic<bool> videoOnly = false;
  std::atomic<bool> audioOnly = false;
  std::FILE* cacheFileHandle = nullptr;  // owned; closed at destruction
  std::optional<std::vector<KXCacheIndexEntry>> cacheIndex;
  std::map<int64_t, GDData> audioForFrames;
  std::unique_ptr<KXExportMakeMXF> myNewMXF;

  // Samples of 48 kHz sound in frame f / before frame n at a packed rate.
  static uint32_t _getSoundSamplesPerFrame_atFrameRate(int64_t f, uint32_t packedRate);
  static uint64_t _getSoundSamplesToPosition_atFrameRate(int64_t n, uint32_t packedRate);

  // The transcode steps (KXExportVideo.cpp, KXExportAudio.cpp).
  void _runVideoTranscodeFor_settings_start_duration_toFile(kentrelJob& job, const KJSettings& settings,
                                                            int64_t start, int64_t duration,
                                                            const std::string& path);
  void _runAudioTranscodeFor_settings_start_duration_toFile(kentrelJob& job, const KJSettings& settings,
                                                            int64_t start, int64_t duration,
                                                            const std::string& path);
  void readAudioOnlyOneFrame_numFrames_editRate_decoder_audioBytesPerSample(int64_t frame, int64_t frames,
                                                                            uint32_t packedRate,
                                                                            kentrelJob& job,
                                                                            uint32_t bytesPerSampleFrame);
  // The sound of at most one frame from frame on: frame itself when frames
  // is above it, none otherwise. Nothing in the plug-in calls it.
  void readAudio_numFrames_editRate_decoder_audioBytesPerSample(int64_t frame, int64_t frames,
                                                                uint32_t packedRate, kentrelJob& job,
                                                                uint32_t bytesPerSampleFrame);

 private:
  std::string bundlePath_;
  const KXFileTypeTable* fileTypeDict_;

  mutable std::mutex propertyGuard_;  // the atomic properties below
  bool allowAutoSettings_ = true;
  std::shared_ptr<KJSettings> mxfSettings_;
  std::optional<std::vector<uint32_t>> splitPointArray_;
  GDDictionary decodingAttributes_;
  GDDictionary timecodeAttributes_;
  std::optional<GDDictionary> sourceAttributes_;
  std::string errorStr_;
  GDArray codecList_;

  std::mutex mLock;             // job state: progress, cancel, error text
  std::mutex mLockEncodeAudio;  // sound reads from the job and audioForFrames
  double internPercentDone_ = 0.0;
  bool cancel_ = false;
};
