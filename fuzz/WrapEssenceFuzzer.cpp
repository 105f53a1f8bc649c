// Feeds arbitrary bytes to one of the wrap job's readers of outside data (the
// essence splitters and the WAV reader), chosen at build time by
// WRAP_FUZZ_KIND, and to the look at the first bytes of raw essence. Any
// WrapError is an accepted outcome; anything else is not.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "mxf_wrap/MWEssenceSplitter.h"
#include "mxf_wrap/MWWavReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string kind = WRAP_FUZZ_KIND;
  (void)MXWrap::containerAtStart(data, size);
  MXWrap::MWMemoryInput in(data, size);
  try {
    if (kind == "wav") {
      MXWrap::MWWavReader wav(in);
      std::vector<uint8_t> out;
      while (wav.read(1602, out) > 0) out.clear();
      return 0;
    }
    // DIF frames of 12000 bytes (a DV frame's first DIF sequences) keep runs short.
    auto split = MXWrap::makeSplitter(kind, in, 12000, 0, 0);
    MXWrap::MWFrame frame;
    uint64_t end = 0;
    while (split->next(frame)) {
      if (frame.offset < end || frame.offset + frame.bytes.size() > size) __builtin_trap();
      end = frame.offset + frame.bytes.size();
    }
  } catch (const MXWrap::WrapError&) {
  }
  return 0;
}
