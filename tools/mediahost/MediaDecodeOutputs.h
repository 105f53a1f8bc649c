// What a decode writes and compares beside its frames, for both decode
// commands: the raw output (-o), the PNG of one frame (--png, --png-frame)
// and the reference the frames are measured against (--ref).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tools/mediahost/MediaFiles.h"
#include "tools/mediahost/MediaOptions.h"
#include "tools/mediahost/MediaPixels.h"
#include "tools/mediahost/MediaReference.h"

class MediaDecodeOutputs {
 public:
  // Fails (usage) when a file is asked for of a pixel format whose bit layout
  // mediahost does not know.
  static void checkFormat(const MediaDecodeFiles& files, const MediaPixelFormat& format);
  // Opens the files asked for (none may be `input` or the reference);
  // sourceHeight is the coded picture's, which the --png keeps the colour
  // matrix of at every decode size.
  MediaDecodeOutputs(const MediaDecodeFiles& files, const MediaPixelFormat& format, const std::string& input,
                     int32_t sourceHeight);

  // Decoded frame `index` (0 first).
  void take(int32_t index, const uint8_t* frame, size_t size, int32_t width, int32_t height);
  // After `frames` frames: fails when the --png frame never came or the
  // reference holds other frames; otherwise commits the files.
  void finish(const std::string& input, int32_t frames, int32_t width, int32_t height);
  // The PSNR of each component against the reference (empty without one).
  std::vector<std::pair<std::string, double>> psnr() const { return meter_.psnr(); }

 private:
  const MediaDecodeFiles& files_;
  const MediaPixelFormat& format_;
  std::optional<MediaOutputFile> raw_, png_;
  std::optional<MediaReference> ref_;
  MediaPsnrMeter meter_;
  int32_t sourceHeight_;
  bool pngWritten_ = false;
};
