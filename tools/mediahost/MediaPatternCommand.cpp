// mediahost pattern: frames of a generated test picture as a raw file.
#include <cstdio>
#include <string>
#include <vector>

#include "tools/mediahost/MediaCommands.h"
#include "tools/mediahost/MediaFailure.h"
#include "tools/mediahost/MediaFiles.h"
#include "tools/mediahost/MediaOutput.h"
#include "tools/mediahost/MediaPatterns.h"
#include "tools/mediahost/MediaPixels.h"

// Renders a test pattern frame by frame, packs each frame into the chosen raw layout and writes
// the frames back to back to the -o file, then prints a summary. Options are checked first, and a
// throwaway 1x1 frame tests the pattern name, so a usage error comes before the output object is
// created.
int MediaPatternCommand(const MediaOptions& o) {
  const std::string name = o.require("--name");
  const MediaPixelFormat& format = MediaParsePixelFormat(o.require("--pixfmt"));
  int32_t w, h;
  MediaParseSize(o.require("--size"), &w, &h);
  const int32_t frames = MediaParseCount(o.get("--frames", "1"), "--frames");
  if (frames == 0) MediaFail("--frames 0: a pattern is at least one frame", kMediaExitUsage);
  const std::string out = o.require("-o");
  if (!format.layoutKnown)
    MediaFail(std::string("pixel format ") + format.name +
                  " has no bit layout mediahost knows: it cannot be generated",
              kMediaExitUsage);
  MediaPicture picture;
  if (!MediaMakePattern(name, 1, 1, 0, &picture))
    MediaFail("unknown pattern '" + name + "'", kMediaExitUsage);
  // One frame at a time: memory stays that of a frame whatever the count.
  MediaOutputFile output(out, {});
  MediaProgress progress("pattern");
  for (int32_t i = 0; i < frames; ++i) {
    // The frame number moves the zone plate, the noise and the disc; bars and ramp come out the
    // same for each i. The buffers are refilled in place, growing once from the 1x1 trial.
    MediaMakePattern(name, w, h, i, &picture);
    output.write(MediaPack(format, picture));
    progress.update(i + 1, frames);
  }
  output.commit();
  const uint64_t bytes = output.size();
  progress.finish();
  // Read after the commit, so the time and the rate cover writing as well as making the frames.
  const double seconds = progress.seconds();
  if (o.json) {
    std::printf("{\"command\":\"pattern\",\"frames\":%d,\"bytes\":%llu,\"seconds\":%s,\"fps\":%s}\n", frames,
                static_cast<unsigned long long>(bytes), MediaJsonNumber(seconds).c_str(),
                MediaJsonNumber(MediaFramesPerSecond(frames, seconds)).c_str());
  } else {
    std::printf("pattern %s: %d frames of %dx%d %s, %llu bytes -> %s\n", name.c_str(), frames, w, h,
                format.name, static_cast<unsigned long long>(bytes), out.c_str());
  }
  return 0;
}
