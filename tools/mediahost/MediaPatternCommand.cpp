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

int MediaPatternCommand(const MediaOptions& o) {
  const std::string name = o.require("--name");
  const MediaPixelFormat& format = MediaParsePixelFormat(o.require("--pixfmt"));
  int32_t w, h;
  MediaParseSize(o.require("--size"), &w, &h);
  const int32_t frames = MediaParseCount(o.get("--frames", "1"), "--frames");
  const std::string out = o.require("-o");
  MediaProgress progress("pattern");
  std::vector<uint8_t> bytes;
  for (int32_t i = 0; i < frames; ++i) {
    MediaPicture picture;
    if (!MediaMakePattern(name, w, h, i, &picture))
      MediaFail("unknown pattern '" + name + "'", kMediaExitUsage);
    const std::vector<uint8_t> frame = MediaPack(format, picture);
    bytes.insert(bytes.end(), frame.begin(), frame.end());
    progress.update(i + 1, frames);
  }
  MediaWriteFile(out, bytes);
  progress.finish();
  const double seconds = progress.seconds();
  if (o.json) {
    std::printf("{\"command\":\"pattern\",\"frames\":%d,\"bytes\":%zu,\"seconds\":%s,\"fps\":%s}\n", frames,
                bytes.size(), MediaJsonNumber(seconds).c_str(),
                MediaJsonNumber(MediaFramesPerSecond(frames, seconds)).c_str());
  } else {
    std::printf("pattern %s: %d frames of %dx%d %s, %zu bytes -> %s\n", name.c_str(), frames, w, h,
                format.name, bytes.size(), out.c_str());
  }
  return 0;
}
