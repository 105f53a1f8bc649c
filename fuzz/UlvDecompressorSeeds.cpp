// Writes the seed corpus of fuzz_ulv_decompressor: whole frames of both codec
// types, with the choice bytes for full and halved '2vuy' and 'r408'
// destinations and the frame's own data size.
#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  struct Seed {
    uint8_t codecAndFormat;
    int32_t width, height;
    uint8_t shape;
    size_t frameBytes;
  };
  // v210 rows are whole 128-byte blocks of 48 pixels; 2vuy rows 2 bytes a pixel.
  const Seed seeds[] = {{0x00, 48, 4, 0, 128 * 4},
                        {0x02, 96, 8, 1, 256 * 8},
                        {0x01, 16, 4, 0, 32 * 4},
                        {0x03, 32, 6, 1, 64 * 6}};
  int index = 0;
  for (const Seed& s : seeds) {
    std::vector<uint8_t> bytes = {
        s.codecAndFormat, uint8_t(s.width - 1), 0, uint8_t(s.height), s.shape, 0, 0, 1, 0, 0};
    for (size_t i = 0; i < s.frameBytes; ++i) bytes.push_back(uint8_t(16 + i * 7 % 200));
    const std::string path = std::string(argv[1]) + "/seed-" + std::to_string(index++);
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return 1;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    if (std::fclose(file) != 0 || !written) return 1;
  }
  return 0;
}
