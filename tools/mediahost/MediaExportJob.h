// The job object mediahost hands a transcoder plug-in: frames read from a raw
// frame file, sound read from a WAV file, and the start time code given on the
// command line. One source serves several jobs, each a window of frames whose
// frame 0 is the window's first frame (one job per segment of an export).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/groundel/GDValue.h"
#include "platform/transcoder_host/Kentrel.h"

// The files an export reads. Fails (MediaFailure) when a file cannot be read
// or is not what it must be; nothing is read past a file's end.
class MediaExportSource {
 public:
  struct Sound {
    std::string path;
    uint32_t channels = 0, bits = 0;  // of the WAV
    uint64_t frames = 0;              // sample frames in the WAV
  };

  // The raw file must hold whole frames of rowBytes x height bytes.
  MediaExportSource(const std::string& rawPath, uint32_t pixelType, int32_t width, int32_t height,
                    int64_t rowBytes);
  ~MediaExportSource();
  MediaExportSource(const MediaExportSource&) = delete;
  MediaExportSource& operator=(const MediaExportSource&) = delete;

  // Reads the WAV's format; its samples are read as jobs ask for them. Only
  // 48 kHz PCM is taken.
  void openSound(const std::string& wavPath);
  const std::optional<Sound>& sound() const { return sound_; }

  const std::string& rawPath() const { return rawPath_; }
  int64_t frameCount() const { return frameCount_; }
  uint32_t pixelType() const { return pixelType_; }
  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  int64_t rowBytes() const { return rowBytes_; }
  int64_t frameBytes() const { return rowBytes_ * height_; }

  // Frame n of the file into `out` (resized to frameBytes()).
  void readFrame(int64_t n, std::vector<uint8_t>* out) const;
  // `count` sample frames from sample frame `start` of the WAV in its own
  // layout; fewer at the end of its data.
  std::vector<uint8_t> readSound(int64_t start, int64_t count) const;

 private:
  std::string rawPath_;
  int rawFd_ = -1;
  uint32_t pixelType_;
  int32_t width_, height_;
  int64_t rowBytes_;
  int64_t frameCount_ = 0;
  std::optional<Sound> sound_;
  int wavFd_ = -1;
  uint64_t wavDataOffset_ = 0;
  uint32_t wavBlockAlign_ = 0;
};

// What the jobs deliver of the sound: the layout the plug-in asked for in its
// output attributes, and how many sample frames the export's clip has.
struct MediaExportSoundFormat {
  uint32_t channels = 0, bits = 0;
  int64_t clipSamples = 0;  // silence is delivered past the WAV's end up to here
  int64_t firstSample = 0;  // the clip's sample frame that is the job's sample 0
};

// A job over frames [first, first + count) of the source.
class MediaExportJob : public kentrelJob {
 public:
  struct StartTimecode {
    std::optional<int64_t> frameNumber;  // none: the source has no time code ("Auto")
    double rate = 25.0;
    bool dropFrame = false;
  };

  MediaExportJob(const MediaExportSource& source, int64_t first, int64_t count, MediaExportSoundFormat sound,
                 StartTimecode start);

  void requestFrame(int64_t n) override;
  GDDictionary getFrame(int64_t n) override;
  void releaseFrame(int64_t n) override;
  GDData decodeAudioAtStart_count(int64_t start, int64_t* count) override;
  GDDictionary decodingAttributes() override;
  GDDictionary startTimeCodeForMedia() override;

  // Frames handed out and not yet released (a plug-in must release them all).
  size_t framesHeld() const;

 private:
  const MediaExportSource& source_;
  const int64_t first_, count_;
  const MediaExportSoundFormat sound_;
  const StartTimecode start_;
  mutable std::mutex mutex_;
  std::map<int64_t, std::unique_ptr<std::vector<uint8_t>>> frames_;
};

// The file URL text of a path ("file://" and the absolute path, with the
// characters a URL cannot carry percent-encoded).
std::string MediaFileURL(const std::string& path);
