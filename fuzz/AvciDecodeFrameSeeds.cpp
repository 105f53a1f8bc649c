// Writes the seed corpus of the AVC-Intra DecodeFrame fuzz target: access units
// of the test-side CAVLC and CABAC writers for each fuzz session.
#include <cstdio>
#include <fstream>
#include <string>

#include "AvciDecodeFrameFuzzer.h"
#include "avci_decoder/testing/AvciTestStreamWriter.h"

// Builds three test pictures for each session and writes each to its own file, behind a byte
// holding the session's index. The fuzz target reduces that byte modulo the session count, so each
// stream meets the session whose size and chroma format it was built with.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s CORPUS_DIR\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  int written = 0;
  for (int i = 0; i < kAvciFuzzSessionCount; ++i) {
    const AvciFuzzSession& s = kAvciFuzzSessions[i];
    for (int variant = 0; variant < 3; ++variant) {
      avci::testing::TestStreamConfig c;
      c.widthMbs = s.width / 16;
      // An interlaced map unit spans two macroblock rows, 32 lines, so 960x64 gives 2.
      c.heightMapUnits = s.interlaced ? s.height / 32 : s.height / 16;
      c.chromaFormat = s.chromaFormat;
      c.cabac = s.chromaFormat == 1;
      c.mbaff = s.interlaced;
      c.fieldPictures = s.interlaced && variant == 2;
      c.writeParameterSets = s.width == 960 && s.height == 720 ? true : s.width == 1280;
      c.seed = uint32_t(10 * i + variant);
      c.codedBlockPercent = 15;  // small seeds keep the fuzzer fast
      c.maxLevel = 4;
      const int units = c.widthMbs * c.heightMapUnits;
      // Variant 1 splits the picture into three slices: 64x48 has 4 * 3 = 12 units, so they start
      // at 0, 4 and 6.
      c.sliceStarts = variant == 1 ? std::vector<int>{0, units / 3, units / 2} : std::vector<int>{0};
      const auto pic = avci::testing::BuildTestPicture(c);
      std::ofstream out(dir + "/seed-" + std::to_string(i) + "-" + std::to_string(variant), std::ios::binary);
      const char prefix = char(i);
      out.write(&prefix, 1);
      out.write(reinterpret_cast<const char*>(pic.stream.data()), std::streamsize(pic.stream.size()));
      if (!out) return 1;
      ++written;
    }
  }
  return written > 0 ? 0 : 1;
}
