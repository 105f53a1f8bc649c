// What the video and the sound transcode share: status texts, the job's
// frames checked against the file type, bounded sound reads from the job's
// decoder, and the cache file that a failed call must not leave behind.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "export_transcoder/plugin/KXExportSRV.h"

class KXEncodeWorkerPool;

// Error texts of the transcode calls.
inline constexpr const char* kKXMissingCodec = "Missing Codec";
inline constexpr const char* kKXCompressionSetupError = "Compression Setup Error: %d";
inline constexpr const char* kKXCompressingFrameError = "Compressing frame error: %d";
inline constexpr const char* kKXCompleteSessionError = "Complete compression session failed with error: %d";
inline constexpr const char* kKXCreateVideoFilesError = "Creating video and audio buffer files failed";
inline constexpr const char* kKXCreateAudioFileError = "Creating audio only buffer file failed";
inline constexpr const char* kKXUnsupportedSoundRate = "Audio transcode failed: unsupported frame rate";
inline constexpr const char* kKXSoundDecoderStalled =
    "Audio transcode failed: the decoder delivered no samples";
// What the transcode calls of a build without the video transcode report.
inline constexpr const char* kKXUnsupported = "unsupported";

// Statuses of frames that cannot be had (carried by kKXCompressingFrameError).
inline constexpr int32_t kKXFrameMissing = -6661;     // the job gave no frame
inline constexpr int32_t kKXFrameTooSmall = -6681;    // fewer rows or shorter rows than the file type
inline constexpr int32_t kKXFrameNotEncoded = -8960;  // a session delivered fewer frames than it was given

// The largest sound of one frame: samples of frame 0 x channels x bits / 8
// (0 at a rate outside the sound table).
uint32_t KXAudioPackSize(const KJSettings& settings);
// One sample of every channel: bits x channels / 8.
uint32_t KXBytesPerSampleFrame(const KJSettings& settings);

// Makes the worker pool of an AVC-Intra transcode call for a file-type name.
// By default the pool of the suite's AVC-Intra encoders; tests give pools of
// other frame encoders. An empty maker restores the default.
using KXPoolMaker = std::function<std::unique_ptr<KXEncodeWorkerPool>(const std::string& fileTypeName)>;
void KXSetPoolMaker(KXPoolMaker maker);

// format with its one %d replaced by value.
std::string KXStatusText(const char* format, int64_t value);

// One frame of the job, held until destruction. Checked against the file
// type: at least its rows of at least its width in the frame's pixel format,
// within the bytes the job says are readable.
class KXJobFrame {
 public:
  KXJobFrame(kentrelJob& job, int64_t n, const KXFileTypeRow& row);
  ~KXJobFrame();
  KXJobFrame(const KXJobFrame&) = delete;
  KXJobFrame& operator=(const KXJobFrame&) = delete;

  // 0, kKXFrameMissing or kKXFrameTooSmall.
  int32_t status() const { return status_; }
  const uint8_t* base() const { return base_; }
  int64_t rowBytes() const { return rowBytes_; }
  uint32_t pixelType() const { return pixelType_; }
  int64_t dataSize() const { return dataSize_; }
  // rowBytes x the file type's height: what the encoders read.
  int64_t pictureBytes() const { return rowBytes_ * height_; }
  void release();

 private:
  kentrelJob& job_;
  int64_t n_;
  bool held_ = false;
  int32_t status_ = 0;
  const uint8_t* base_ = nullptr;
  int64_t rowBytes_ = 0;
  int32_t height_ = 0;
  uint32_t pixelType_ = 0;
  int64_t dataSize_ = 0;
};

// Appends the sound of sample frames position .. position + count - 1 to out,
// asking the decoder again for what a call left out; every piece is cut to
// the bytes the decoder really returned. Returns the sample frames read: less
// than count when a call delivered nothing.
int64_t KXDecodeSound(kentrelJob& job, int64_t position, int64_t count, uint32_t bytesPerSampleFrame,
                      GDData& out);

// The principal object's cache file for one call. When the call created it
// and does not keep it (keep()), the destructor closes it and removes the
// file; a file opened by an earlier call is closed. Either way
// cacheFileHandle is reset.
class KXCacheFileScope {
 public:
  explicit KXCacheFileScope(KXExportSRV& srv) : srv_(srv) {}
  ~KXCacheFileScope();
  KXCacheFileScope(const KXCacheFileScope&) = delete;
  KXCacheFileScope& operator=(const KXCacheFileScope&) = delete;

  // Creates an empty file at path as cacheFileHandle; false when it fails.
  bool create(const std::string& path);
  bool createdHere() const { return !path_.empty(); }
  // The call succeeded: the file stays (open or closed as the call left it).
  void keep() { kept_ = true; }
  // Writes all bytes at the current position; false when it fails.
  bool write(const void* bytes, size_t count);
  // Writes count zero bytes.
  bool writeZeros(uint64_t count);
  // Closes cacheFileHandle; false when the data could not be flushed.
  bool close();

 private:
  KXExportSRV& srv_;
  std::string path_;
  bool kept_ = false;
};
