// Writes the seed corpus of the Corlen decoder fuzz target: small frames of
// every field mode, chroma format and header layout, with several destinations.
#include <cstdio>
#include <fstream>
#include <random>
#include <string>

#include "CorDecodeFrameFuzzer.h"
#include "corlen/testing/CorTestFrameWriter.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s CORPUS_DIR\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  int index = 0;
  std::mt19937 rng(1);
  for (int32_t fieldMode : {0, 1, 2}) {
    for (int32_t chroma : {2, 3}) {
      for (bool second : {false, true}) {
        CorTestFrameSpec spec;
        spec.width = 40 + 8 * index % 48;
        spec.height = 24 + 4 * index % 40;
        spec.fieldMode = fieldMode;
        spec.chromaFormat = chroma;
        spec.secondLayout = second;
        spec.hasLumaMatrix = !second && (index & 1);
        for (auto& w : spec.lumaMatrix) w = uint8_t(4 + rng() % 20);
        spec.coefficients = [&rng](int32_t, int32_t, int32_t, int32_t, int16_t* c) {
          for (int k = 0; k < 64; ++k) c[k] = (rng() % 4 == 0) ? int16_t(int(rng() % 201) - 100) : 0;
        };
        const auto frame = CorBuildTestFrame(spec);
        for (uint8_t mode : {uint8_t(1), uint8_t(2), uint8_t(6), uint8_t(9), uint8_t(11)}) {
          const CorFuzzPrefix prefix{uint8_t(index % 3), mode, uint8_t(rng()), uint8_t(index)};
          std::ofstream out(dir + "/seed-" + std::to_string(index) + "-" + std::to_string(mode),
                            std::ios::binary);
          out.write(reinterpret_cast<const char*>(&prefix), sizeof(prefix));
          out.write(reinterpret_cast<const char*>(frame.data()), std::streamsize(frame.size()));
        }
        ++index;
      }
    }
  }
  return 0;
}
