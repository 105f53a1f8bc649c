// The transcoding application's side of an encoder plug-in: the job object
// the application hands to the transcode calls, and the three protocols an
// encoder plug-in's principal object adopts. Paths stand for the file URLs of
// the application's calls.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/groundel/GDValue.h"

class FWWindow;

// The job: the application's media decoder for one transcode.
class kentrelJob {
 public:
  virtual ~kentrelJob() = default;
  // Asks for frame n ahead of getFrame.
  virtual void requestFrame(int64_t n) = 0;
  // Frame n: "baseAddress" (the pixels' address as an integer), "rowBytes",
  // "pixelType" (four-character code), "width", "height" and "dataSize"
  // (bytes readable from the base address). The pixels stay valid until
  // releaseFrame(n). An empty dictionary when the frame cannot be had.
  virtual GDDictionary getFrame(int64_t n) = 0;
  virtual void releaseFrame(int64_t n) = 0;
  // Interleaved PCM sample frames from sample position start; *count asks for
  // that many and is lowered to what was delivered.
  virtual GDData decodeAudioAtStart_count(int64_t start, int64_t* count) = 0;
  // "sourceFileURL": the source's file URL text.
  virtual GDDictionary decodingAttributes() = 0;
  // "frameNumber", "rate" (double) and "isDropFrame" of the source's start.
  virtual GDDictionary startTimeCodeForMedia() = 0;
};

class kentrelPluginSettings {
 public:
  virtual ~kentrelPluginSettings() = default;
  virtual std::string encoderName() = 0;
  virtual std::string settingsString() = 0;
  virtual std::string settingsDescription() = 0;
  virtual void setSettingsString(const std::string& settings) = 0;
  virtual void editSettingsInWindow(FWWindow* window) = 0;
  virtual GDDictionary settingsAttributes() = 0;
};

class kentrelPluginSettingsOptional {
 public:
  virtual ~kentrelPluginSettingsOptional() = default;
  virtual void setJobSourceAttributes(const GDDictionary& attributes) = 0;
};

// Failures of the transcode and merge calls raise GDException; the text is
// then also answered by errorMessage().
class kentrelPluginEncoder {
 public:
  virtual ~kentrelPluginEncoder() = default;
  virtual void setSettings(kentrelPluginSettings& other) = 0;
  // No value: no split points.
  virtual std::optional<std::vector<uint32_t>> splitPointsForFrameStart_duration_serviceCount(
      uint32_t start, int32_t duration, int32_t serviceCount) = 0;
  virtual bool supportsPixelType(uint32_t pixelFormat) = 0;
  virtual void runAVTranscodeFor_start_duration_toFile(kentrelJob& job, int32_t start, int32_t duration,
                                                       const std::string& path) = 0;
  virtual void runAudioTranscodeFor_start_duration_toFile(kentrelJob& job, int32_t start, int32_t duration,
                                                          const std::string& path) = 0;
  virtual void runVideoTranscodeFor_start_duration_toFile(kentrelJob& job, int32_t start, int32_t duration,
                                                          const std::string& path) = 0;
  // audioPath empty: no audio file.
  virtual void mergeSegments_andAudio_toFile(const std::vector<std::string>& segments,
                                             const std::string& audioPath, const std::string& path) = 0;
  virtual void setAnnotations(const GDValue& annotations) = 0;
  virtual void setChapters(const GDValue& chapters) = 0;
  virtual double percentDone() = 0;
  virtual double percentLostOnPause() = 0;
  virtual void cancelForPause(bool pause) = 0;
  virtual std::string statusMessage() = 0;
  virtual std::string errorMessage() = 0;
};

// What a plug-in bundle's factory returns: one principal object that adopts
// all three protocols. Destroy it with delete through this type.
class kentrelPlugin : public kentrelPluginEncoder,
                      public kentrelPluginSettings,
                      public kentrelPluginSettingsOptional {
 public:
  ~kentrelPlugin() override = default;
};

// The factory a transcoder plug-in bundle exports, with C linkage, under the
// name "<PrincipalClass>_CreateInstance". bundlePath is the bundle's folder,
// from which the plug-in reads its resources.
using kentrelPluginFactory = kentrelPlugin* (*)(const char* bundlePath);
