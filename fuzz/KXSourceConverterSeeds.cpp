// Writes the seed corpus of fuzz_keldane_source_converter: small pictures of
// every source format at exact size, a 1280-wide row, and one a byte short.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

bool WriteSeed(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && written;
}

// Parameters, then rowBytes x (height - 1) + rowLength bytes of pixels.
std::vector<uint8_t> Seed(uint8_t format, uint32_t width, uint8_t height, uint32_t rowBytes,
                          uint32_t rowLength, bool shortByOne) {
  std::vector<uint8_t> s = {format,
                            uint8_t(width),
                            uint8_t(width >> 8),
                            height,
                            uint8_t(rowBytes),
                            uint8_t(rowBytes >> 8),
                            uint8_t(rowBytes >> 16),
                            0};
  const size_t pixels = size_t(rowBytes) * (height - 1) + rowLength - (shortByOne ? 1 : 0);
  for (size_t i = 0; i < pixels; ++i) s.push_back(uint8_t(i * 37 + 11));
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::string folder = argv[1];
  const std::vector<std::vector<uint8_t>> seeds = {
      Seed(0, 6, 2, 16, 12, false),                                             // '2vuy'
      Seed(1, 6, 2, 24, 24, false),                                             // 'r408'
      Seed(2, 6, 1, 96, 96, false),                                             // 'r4fl'
      Seed(3, 7, 2, 28, 28, false),                                             // ARGB, a partial last group
      Seed(0, 1280, 1, 2560, 2560, false), Seed(1, 1280, 2, 5120, 5120, true),  // a byte short
  };
  for (size_t i = 0; i < seeds.size(); ++i)
    if (!WriteSeed(folder + "/seed-" + std::to_string(i), seeds[i])) return 1;
  return 0;
}
