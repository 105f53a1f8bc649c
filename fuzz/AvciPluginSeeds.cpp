// Writes the seed corpus of the AVC-Intra decoder plug-in fuzz target: access
// units of the test-side writers for each session, behind prefixes choosing
// formats and sizes.
#include <cstdio>
#include <fstream>
#include <string>

#include "AvciPluginFuzzer.h"
#include "avci_decoder/testing/AvciTestStreamWriter.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s CORPUS_DIR\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  int written = 0;
  for (int i = 0; i < kAvciPluginSessionCount; ++i) {
    const AvciPluginSession& s = kAvciPluginSessions[i];
    avci::testing::TestStreamConfig c;
    c.widthMbs = s.width / 16;
    c.heightMapUnits = s.interlaced ? (s.height + 31) / 32 : (s.height + 15) / 16;
    c.chromaFormat = s.chromaFormat;
    c.cabac = s.chromaFormat == 1;
    c.mbaff = s.interlaced;
    c.bitDepth = std::string(s.type) == "xfi8" ? 8 : 10;
    c.accessUnitDelimiter = true;
    c.seed = uint32_t(30 + i);
    c.codedBlockPercent = 10;  // small seeds keep the fuzzer fast
    c.maxLevel = 3;
    const int units = c.widthMbs * c.heightMapUnits;
    c.sliceStarts = {0, units / 2};
    const auto pic = avci::testing::BuildTestPicture(c);
    for (int variant = 0; variant < 3; ++variant) {
      const AvciPluginPrefix prefix{uint8_t(i), uint8_t(variant * 2 + i), uint8_t(variant), uint8_t(variant)};
      std::ofstream out(dir + "/seed-" + std::to_string(i) + "-" + std::to_string(variant), std::ios::binary);
      out.write(reinterpret_cast<const char*>(&prefix), sizeof(prefix));
      out.write(reinterpret_cast<const char*>(pic.stream.data()), std::streamsize(pic.stream.size()));
      if (!out) return 1;
      ++written;
    }
  }
  return written > 0 ? 0 : 1;
}
