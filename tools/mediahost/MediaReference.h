// The --ref file of decode: raw frames of the output's pixel format, read
// frame by frame alongside the stream and compared by PSNR. A reference that
// runs out before the stream, or holds more than the stream's frames (another
// raster, another pixel format, or more frames), is refused: its PSNR would
// compare other pixels.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/mediahost/MediaFiles.h"
#include "tools/mediahost/MediaPixels.h"

class MediaReference {
 public:
  explicit MediaReference(const std::string& path) : file_(path) {}

  // Adds one decoded frame against the reference's next frame.
  void compare(const MediaPixelFormat& format, const uint8_t* frame, size_t bytes, int32_t width,
               int32_t height, MediaPsnrMeter* meter);
  // After the stream's last frame: fails when the reference holds more.
  void finish(int32_t frames, int32_t width, int32_t height);

 private:
  MediaInputFile file_;
  std::vector<uint8_t> bytes_;
  std::vector<MediaPlane> decoded_, reference_;  // kept from frame to frame
  std::string formatName_;                       // of the frames compared
};
