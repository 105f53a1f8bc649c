// Fuzz target: the mediahost stream reader over arbitrary bytes. Every frame
// it accepts must lie inside the input.
#include <cstdint>
#include <cstdlib>

#include "media_stream/MediaStream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MediaStreamReader reader;
  if (reader.parse(data, size)) {
    for (const MediaStreamFrame& f : reader.frames) {
      if (f.offset > size || f.size > size - f.offset) std::abort();
    }
  } else if (reader.errorOffset > size || reader.error.empty()) {
    std::abort();
  }
  return 0;
}
