// Writes the seed corpora of fuzz_aes3_decoder and fuzz_mediahost_aes3: a
// few packets of 8, 2 and 1 channels behind the choice bytes, and .aes3
// files holding them.
#include <cstdio>
#include <string>
#include <vector>

#include "aes3/core/AES3Packet.h"
#include "tools/mediahost/MediaAes3File.h"

namespace {

bool Write(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && written;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  int index = 0;
  for (uint32_t channels : {8u, 2u, 1u}) {
    const uint32_t frames = 64;
    std::vector<uint8_t> pcm(size_t(frames) * channels * 2), packets(frames * 32);
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = uint8_t(i * 37);
    ac::AES3EncodeFrames(pcm.data(), frames, channels, packets.data());
    // Choice bytes: 'aes3' at 48 kHz, 16 frames a packet, 16 bits, 16-bit output.
    std::vector<uint8_t> seed = {0x07, 15, 0, uint8_t(channels), 0, 0, uint8_t(channels), 0, 0, 0, 0, 2, 0,
                                 1,    0,  1};
    seed.insert(seed.end(), packets.begin(), packets.end());
    if (!Write(std::string(argv[1]) + "/seed-" + std::to_string(index), seed)) return 1;
    std::vector<uint8_t> file = MediaAes3Header(ac::AES3StreamDescription(channels, 16, 16), frames - 5);
    file.insert(file.end(), packets.begin(), packets.end());
    if (!Write(std::string(argv[2]) + "/seed-" + std::to_string(index++), file)) return 1;
  }
  return 0;
}
