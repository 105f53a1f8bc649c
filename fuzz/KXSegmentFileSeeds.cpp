// Writes the seed corpus of fuzz_kx_segment_file: segment files of none, one
// and three frames (one with sound pads), an audio buffer file, and damaged
// variants.
#include <cstdio>
#include <string>
#include <vector>

#include "export_transcoder/merge/KXSegmentFile.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes segment(const std::vector<uint32_t>& sizes, uint32_t pad) {
  std::vector<Bytes> frames;
  for (uint32_t k = 0; k < sizes.size(); ++k) frames.emplace_back(sizes[k], uint8_t(0x40 + k));
  return KXMakeSegmentFile(frames, pad);
}

bool save(const std::string& path, const Bytes& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && written;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  std::vector<Bytes> seeds = {segment({}, 0), segment({24}, 0), segment({10, 31, 7}, 12)};
  const auto audioHeader = KXEncodeFileHeader({1, 2, 16, 0});
  Bytes audio(audioHeader.begin(), audioHeader.end());
  audio.resize(audio.size() + 40, 0x11);
  seeds.push_back(audio);
  Bytes damaged = seeds[2];
  damaged[12] = 0x7F;  // an index longer than the file
  seeds.push_back(damaged);
  damaged = seeds[2];
  damaged[16 + 8] = 0x01;  // a frame past the end
  seeds.push_back(damaged);
  for (size_t i = 0; i < seeds.size(); ++i)
    if (!save(std::string(argv[1]) + "/seed-" + std::to_string(i), seeds[i])) return 1;
  return 0;
}
