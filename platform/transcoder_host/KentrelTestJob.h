// A synthetic job for driving a transcoder plug-in without the application:
// generated frames in '2vuy', 'r408', 'r4fl' or 32-bit ARGB, each in a buffer
// of exactly rowBytes x height bytes (so an over-read is caught), and tagged
// PCM sound in which every sample of every channel is known, delivered in the
// chunk sizes a test asks for, up to a stall.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/transcoder_host/Kentrel.h"

class KentrelTestJob : public kentrelJob {
 public:
  struct FrameShape {
    int64_t rowBytes = 0;
    int32_t height = 0;
  };
  struct Config {
    uint32_t pixelType = 0x32767579;  // '2vuy'
    int32_t width = 16;
    int32_t height = 8;
    int64_t rowBytes = 0;                       // 0: the format's row without padding
    int64_t frames = 10;                        // frames 0 .. frames - 1 exist
    std::map<int64_t, FrameShape> frameShapes;  // frames with another row length or height
    std::set<int64_t> missingFrames;            // getFrame answers an empty dictionary
    // Sound: interleaved sample frames of channels x bytesPerSample bytes.
    int32_t channels = 2;
    int32_t bytesPerSample = 2;
    int64_t soundSamples = -1;          // sample frames the decoder has; -1: as many as asked
    std::vector<int64_t> chunkPattern;  // most sample frames one call delivers, cycled; empty: as asked
    int64_t stallAt = -1;               // from this sample position on nothing is delivered; -1: never
    std::string sourceFileURL = "file:///tmp/keldane-test-source.mov";
    GDDictionary startTimecode;  // default: frameNumber 0, rate 25.0, isDropFrame false
  };

  explicit KentrelTestJob(Config config);
  ~KentrelTestJob() override;

  void requestFrame(int64_t n) override;
  GDDictionary getFrame(int64_t n) override;
  void releaseFrame(int64_t n) override;
  GDData decodeAudioAtStart_count(int64_t start, int64_t* count) override;
  GDDictionary decodingAttributes() override;
  GDDictionary startTimeCodeForMedia() override;

  const Config& config() const { return config_; }
  // The bytes of frame n as getFrame hands them out (rowBytes x height).
  std::vector<uint8_t> framePixels(int64_t n) const;
  // Frame n's rows without their padding: width pixels a row, the frame's height.
  std::vector<uint8_t> framePicture(int64_t n) const;
  FrameShape frameShape(int64_t n) const;
  // The sound the decoder holds for sample frames start .. start + count - 1.
  GDData expectedSound(int64_t start, int64_t count) const;
  // The little-endian tag of one sample.
  static uint32_t sampleTag(int64_t position, int32_t channel);

  // Frames handed out and not yet released; frames handed out in all.
  int64_t outstandingFrames() const;
  int64_t framesGotten() const;
  // Each decode call: the position and the count asked for.
  std::vector<std::pair<int64_t, int64_t>> audioCalls() const;
  // Runs inside getFrame(n) before the frame is made (a test cancels from it).
  std::function<void(int64_t)> onGetFrame;
  // Runs at the start of each decode call with its position.
  std::function<void(int64_t)> onDecodeAudio;

 private:
  Config config_;
  mutable std::mutex mutex_;
  std::map<int64_t, std::unique_ptr<uint8_t[]>> frames_;
  int64_t gotten_ = 0;
  std::vector<std::pair<int64_t, int64_t>> audioCalls_;
};
