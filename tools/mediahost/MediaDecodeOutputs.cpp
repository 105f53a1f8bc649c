/*
 * Passes each decoded frame to whichever of three optional sinks were asked for: a raw file, a PNG
 * of one chosen frame and a comparison with a reference. Construction opens the sinks, take()
 * feeds them frame by frame, and finish() runs the closing checks before it commits the output
 * files.
 */
#include "tools/mediahost/MediaDecodeOutputs.h"

#include "tools/mediahost/MediaFailure.h"
#include "tools/mediahost/MediaPng.h"

void MediaDecodeOutputs::checkFormat(const MediaDecodeFiles& files, const MediaPixelFormat& format) {
  // An unknown layout is accepted when none of the three files is asked for.
  if (!format.layoutKnown && (!files.outPath.empty() || !files.png.empty() || !files.refPath.empty()))
    MediaFail(std::string("pixel format ") + format.name +
                  " has no bit layout mediahost knows: it cannot be written, shown or compared",
              kMediaExitUsage);
}

// Files and format are kept by reference, so both must outlive this object.
MediaDecodeOutputs::MediaDecodeOutputs(const MediaDecodeFiles& files, const MediaPixelFormat& format,
                                       const std::string& input, int32_t sourceHeight)
    : files_(files), format_(format), sourceHeight_(sourceHeight) {
  if (!files.outPath.empty()) raw_.emplace(files.outPath, std::vector<std::string>{input, files.refPath});
  if (!files.png.empty()) png_.emplace(files.png, std::vector<std::string>{input, files.refPath});
  if (!files.refPath.empty()) ref_.emplace(files.refPath);
}

void MediaDecodeOutputs::take(int32_t index, const uint8_t* frame, size_t size, int32_t width,
                              int32_t height) {
  if (ref_) ref_->compare(format_, frame, size, width, height, &meter_);
  // Matched against the caller's index, not a count kept here; finish() relies on the flag set
  // below.
  if (png_ && index == files_.pngFrame) {
    MediaWritePng(&*png_, MediaToRgb8(format_, frame, width, height, sourceHeight_), width, height);
    pngWritten_ = true;
  }
  if (raw_) raw_->write(frame, size);
}

void MediaDecodeOutputs::finish(const std::string& input, int32_t frames, int32_t width, int32_t height) {
  // Checked before either commit, so a missing frame leaves both outputs uncommitted: asking for
  // frame 5 of 3 reports "3 frames (0 to 2)".
  if (png_ && !pngWritten_)
    MediaFail(
        input + ": no frame " + std::to_string(files_.pngFrame) + " for --png: the stream has " +
            (frames == 1 ? std::string("1 frame (0)")
                         : std::to_string(frames) + " frames (0 to " + std::to_string(frames - 1) + ")"),
        kMediaExitUsage);
  if (ref_) ref_->finish(frames, width, height);
  if (raw_) raw_->commit();
  if (png_) png_->commit();
}
