// Writes the seed corpus of the 'NVdh' fuzz target: references with blocks at
// one distance and with a table of block starts, and reads at their edges,
// synchronous and with a completion (finished or cancelled).
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "mxf_import/movie/VHMovieBuilder.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s CORPUS_DIR\n", argv[0]);
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  std::filesystem::create_directories(dir);
  struct Seed {
    uint64_t offset;
    uint32_t read;  // the size, with the completion and cancel bits
    uint64_t base;
    uint32_t block;
    uint8_t channels, bytes;
    std::vector<uint64_t> starts;
  };
  const Seed seeds[] = {{0, 1920 * 6, 0, 32 * 1920 + 24, 2, 3, {}},
                        {1000 * 4, 400, 24, 32 * 1000 + 24, 2, 2, {}},
                        {6000, 4 * 24, 0, 0, 8, 3, {24, 24 + 32 * 500 + 24, 60000}},
                        {0, 0, 0, 512, 1, 2, {}},
                        {1000 * 4, 0x80000000u | 400, 24, 32 * 1000 + 24, 2, 2, {}},
                        {6000, 0xC0000000u | 4 * 24, 0, 0, 8, 3, {24, 24 + 32 * 500 + 24, 60000}}};
  int index = 0;
  for (const Seed& s : seeds) {
    MXImport::NVdhReferenceHeader h{};
    std::memcpy(h.essenceBase, &s.base, 8);
    h.blockSize = s.block;
    h.channelCount = s.channels;
    h.bytesPerSample = s.bytes;
    std::vector<uint8_t> out(12 + sizeof h);
    std::memcpy(out.data(), &s.offset, 8);
    std::memcpy(out.data() + 8, &s.read, 4);
    std::memcpy(out.data() + 12, &h, sizeof h);
    if (!s.starts.empty()) {
      const uint32_t count = uint32_t(s.starts.size());
      out.insert(out.end(), reinterpret_cast<const uint8_t*>(&count),
                 reinterpret_cast<const uint8_t*>(&count) + 4);
      for (uint64_t v : s.starts) {
        out.insert(out.end(), reinterpret_cast<const uint8_t*>(&v), reinterpret_cast<const uint8_t*>(&v) + 8);
      }
    }
    std::ofstream f(dir / ("seed" + std::to_string(index++)), std::ios::binary);
    f.write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
  }
  return 0;
}
