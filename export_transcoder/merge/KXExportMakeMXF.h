// KXExportMakeMXF: the merger. It turns a job's segment files and its audio
// buffer file into one MXF file through the MXF writer, or, for the one-pass
// transcode, takes coded frames with their sound one by one (mergeInit,
// mergePush..., mergeFinalize).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "export_transcoder/settings/KJSettings.h"
#include "platform/groundel/GDValue.h"

class KXExportSRV;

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

  // The one-pass merge: frames pushed strictly in display order.
  void mergeInit_settings_toFile_duration(KXExportSRV& encoder, const KJSettings& settings,
                                          const std::string& path, uint32_t duration);
  // audio: the frame's interleaved sound (null or short: completed with zeros).
  void mergePushAVC_audioData_videoFrameSize(const uint8_t* frame, const GDData* audio, uint32_t size);
  void mergePush_audioData_videoFrameSize(const uint8_t* frame, const GDData* audio, uint32_t size);
  void mergeFinalize();

  // Samples of 48 kHz sound in frame f / before frame n (the plug-in's table).
  static uint32_t getSoundSamplesPerFrame_atFrameRate(int64_t f, uint32_t packedRate);
  static uint64_t getSoundSamplesToPosition_atFrameRate(int64_t n, uint32_t packedRate);

 private:
  KXExportMakeMXF();
  struct State;
  std::unique_ptr<State> state_;
};
