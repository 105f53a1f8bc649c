/*
 * Measures decoded frames against a raw reference file: each compare() reads the next frame's
 * bytes, unpacks both frames and adds their squared error to the meter. Calls must follow stream
 * order, as the file is read front to back, and finish() comes last, failing if bytes are left
 * over.
 */
#include "tools/mediahost/MediaReference.h"

#include "tools/mediahost/MediaFailure.h"

namespace {

std::string Raster(int32_t width, int32_t height) {
  return std::to_string(width) + "x" + std::to_string(height);
}

}  // namespace

void MediaReference::compare(const MediaPixelFormat& format, const uint8_t* frame, size_t bytes,
                             int32_t width, int32_t height, MediaPsnrMeter* meter) {
  // Kept for the message of finish(), which is not given the format.
  formatName_ = format.name;
  bytes_.resize(bytes);
  if (file_.readSome(bytes_.data(), bytes_.size()) != bytes_.size())
    MediaFailAt(file_.path(), file_.position(),
                "the reference holds fewer " + Raster(width, height) + " " + formatName_ +
                    " frames than the stream (another raster, another pixel format or fewer frames)");
  MediaUnpackInto(format, frame, width, height, &decoded_);
  MediaUnpackInto(format, bytes_.data(), width, height, &reference_);
  meter->add(decoded_, reference_);
}

void MediaReference::finish(int32_t frames, int32_t width, int32_t height) {
  if (!file_.atEnd())
    MediaFailAt(file_.path(), file_.position(),
                "the reference holds more than the stream's " + std::to_string(frames) + " " +
                    Raster(width, height) + " " + formatName_ +
                    " frames (another raster, another pixel format or more frames)");
}
