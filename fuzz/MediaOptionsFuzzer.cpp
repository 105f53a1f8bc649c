// Fuzz target: mediahost's parsers of option values (--size, --rate, --start,
// --parts) over arbitrary text. The first byte chooses the parser (modulo 4)
// and, for --start, the edit rate (its quarter modulo 4); a refusal is a usage failure, and every value
// accepted lies in its documented range.
#include <cstdint>
#include <string>

#include "mxf_writer/MXSoundSamples.h"
#include "tools/mediahost/MediaFailure.h"
#include "tools/mediahost/MediaOptions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t choice = data[0];
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  try {
    switch (choice % 4) {
      case 0: {
        int32_t w = 0, h = 0;
        MediaParseSize(text, &w, &h);
        if (w < 1 || h < 1 || w > 16384 || h > 16384) __builtin_trap();
        break;
      }
      case 1: {
        const uint32_t rate = MediaParseRate(text);
        if (MXF::editRateNumerator(rate) == 0 || MXF::editRateDenominator(rate) == 0) __builtin_trap();
        break;
      }
      case 2: {
        static const uint32_t rates[] = {MXF::packEditRate(25, 1), MXF::packEditRate(30000, 1001),
                                         MXF::packEditRate(60000, 1001), MXF::packEditRate(24, 1)};
        bool drop = false;
        const int64_t frame = MediaParseTimecode(text, rates[(choice / 4) % 4], &drop);
        if (frame < 0 || frame >= int64_t(24) * 3600 * 60) __builtin_trap();
        break;
      }
      default: {
        for (const auto& [first, count] : MediaParseParts(text))
          if (first < 0 || count <= 0) __builtin_trap();
        break;
      }
    }
  } catch (const MediaFailure& failure) {
    if (failure.status != kMediaExitUsage || failure.message.empty()) __builtin_trap();
  }
  return 0;
}
