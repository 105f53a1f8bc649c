// Writes the seed corpus of the alpha decoder fuzz target: alpha of generated
// slices coded by the encoders, for both sample types and every slice shape.
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "CorAlphaDecodeFuzzer.h"
#include "corlen/common/CorAlpha.h"
#include "corlen/common/CorTypes.h"
#include "corlen/encoder/internal/CorAlphaEncoder.h"

// Generates alpha samples for each type, width and row count, encodes them, and writes the result
// behind the two-byte prefix that tells the fuzz target how to decode it. One fixed-seed generator
// runs through all slices, so changing the loop order changes the files' content.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s CORPUS_DIR\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  std::mt19937 rng(3);
  int index = 0;
  for (int32_t type : {1, 2}) {
    for (int32_t log2w = 0; log2w < 4; ++log2w) {
      for (int32_t rows : {1, 7, 16}) {
        const int32_t span = 16 << log2w;
        // The row counts also come in threes, so only one-row slices are narrowed: 11 of 16
        // columns, for example, with the other 5 passed to the encoder separately.
        const int32_t width = index % 3 == 0 ? span - 5 : span;
        const int32_t step = type == 1 ? 4 : 8;
        std::vector<uint8_t> src(size_t(width * rows * step));
        uint32_t v = 0xFFFF;
        for (size_t i = 0; i < src.size(); i += size_t(step)) {
          // A value lasts about six samples on average, so the data has runs as well as changes.
          if (rng() % 6 == 0) v = rng();
          src[i] = uint8_t(v);
          src[i + 1] = uint8_t(v >> 8);
        }
        CorAlphaEncoderInfo enc;
        CorSelectAlphaEncoder(&enc, true, type == 1 ? kCorPixelY408 : kCorPixelY416);
        std::vector<uint8_t> coded(size_t(256 * enc.allowance) << log2w);
        uint32_t opaque;
        const uint32_t n = enc.encode(src.data(), width * step, coded.data(), uint32_t(coded.size()), width,
                                      span - width, rows, &opaque, 0);
        // Index 11 gives 0x06 and 0xF3: type 1, format index 3, 128 columns, 16 rows.
        const CorAlphaFuzzPrefix prefix{uint8_t((type - 1) | ((index % 8) << 1)),
                                        uint8_t(log2w | ((rows - 1) << 4))};
        std::ofstream out(dir + "/seed-" + std::to_string(index++), std::ios::binary);
        out.write(reinterpret_cast<const char*>(&prefix), sizeof(prefix));
        out.write(reinterpret_cast<const char*>(coded.data()), std::streamsize(n));
      }
    }
  }
  return 0;
}
