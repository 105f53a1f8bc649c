// Writes the seed corpus of fuzz_mediahost_stream: streams of real Corlen
// frames, progressive and interlaced, and a header-only stream.
#include <cstdio>
#include <string>
#include <vector>

#include "corlen/testing/CorTestFrameWriter.h"
#include "media_stream/MediaStream.h"

// Builds each stream in memory, header first and then its frames, and writes it to seed-0, seed-1
// and so on in the given folder, stopping with 1 at the first file that fails.
int main(int argc, char** argv) {
  if (argc != 2) return 2;
  struct Seed {
    int32_t width, height, fieldMode, frames;
  };
  // The last entry has zero frames, so the frame loop is skipped and the stream stays a bare
  // header.
  const Seed seeds[] = {{64, 32, 0, 2}, {72, 34, 1, 1}, {16, 16, 0, 0}};
  int index = 0;
  for (const Seed& s : seeds) {
    MediaStreamHeader header;
    header.codecType = 0x6372636E;
    header.width = s.width;
    header.height = s.height;
    header.fieldMode = s.fieldMode;
    std::vector<uint8_t> stream = MediaStreamWriteHeader(header);
    for (int32_t i = 0; i < s.frames; ++i) {
      CorTestFrameRecipe recipe;
      recipe.width = s.width;
      recipe.height = s.height;
      recipe.fieldMode = s.fieldMode;
      const std::vector<uint8_t> frame = CorBuildTestFrame(recipe);
      MediaStreamAppendFrame(&stream, frame.data(), uint32_t(frame.size()));
    }
    const std::string path = std::string(argv[1]) + "/seed-" + std::to_string(index++);
    FILE* file = std::fopen(path.c_str(), "wb");
    // Closing is checked too, since buffered bytes may fail to reach the disk only then.
    if (!file || std::fwrite(stream.data(), 1, stream.size(), file) != stream.size() ||
        std::fclose(file) != 0)
      return 1;
  }
  return 0;
}
