// Feeds arbitrary bytes to the readers of the transcoder plug-in's
// intermediate files: as a segment file (header, index, every frame with
// the sound behind it) and as an audio buffer file.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "export_transcoder/merge/KXSegmentFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const size_t soundBytes = size > 0 ? data[size - 1] : 0;
  try {
    KXSegmentReader reader(KXMemorySource(data, size));
    std::vector<uint8_t> frame;
    for (const KXSegmentIndexEntry& e : reader.index()) {
      const uint32_t coded = reader.readNextFrame(frame, soundBytes);
      // A frame is its index entry's bytes and exactly the sound asked for.
      if (coded != e.size || frame.size() != size_t(coded) + soundBytes) __builtin_trap();
    }
  } catch (const KXSegmentFileError&) {
  }
  try {
    KXAudioBufferReader audio(KXMemorySource(data, size));
    std::vector<uint8_t> sound;
    for (int i = 0; i < 4; ++i) audio.readSound(sound, soundBytes + 1);
    if (sound.size() != 4 * (soundBytes + 1)) __builtin_trap();
  } catch (const KXSegmentFileError&) {
  }
  return 0;
}
