/*
 * Converts between frames of eight slot words and interleaved PCM, keeping no state between calls.
 * Decoding advances the PCM pointer by each sample written, while encoding advances it by a whole
 * source frame; the caller must provide buffers large enough for the frames requested.
 */
#include "aes3/core/AES3Packet.h"

#include <cstring>

namespace ac {

void AES3DecodeFrames(const uint8_t* packets, size_t frames, uint32_t channels, AES3Output output,
                      uint8_t* pcm) {
  if (channels > kAES3Slots) channels = kAES3Slots;
  for (size_t f = 0; f < frames; ++f) {
    const uint8_t* frame = packets + f * kAES3BytesPerFrame;
    for (uint32_t j = 0; j < channels; ++j) {
      const AES3Word word = AES3Word::Load(frame + 4 * j);
      switch (output) {
        case AES3Output::kInt16: {
          const int16_t s = word.sample16();
          std::memcpy(pcm, &s, 2);
          pcm += 2;
          break;
        }
        case AES3Output::kFloat32From16: {
          // Dividing by the largest positive sample makes 32767 exactly 1.0, while -32768 lands
          // slightly below -1.0.
          const float s = float(word.sample16()) / 32767.0f;
          std::memcpy(pcm, &s, 4);
          pcm += 4;
          break;
        }
        case AES3Output::kFloat32From24: {
          const float s = float(word.sample24()) / 8388607.0f;
          std::memcpy(pcm, &s, 4);
          pcm += 4;
          break;
        }
      }
    }
  }
}

void AES3EncodeFrames(const uint8_t* pcm, size_t frames, uint32_t channels, uint8_t* packets) {
  const uint32_t carried = channels > kAES3Slots ? kAES3Slots : channels;
  for (size_t f = 0; f < frames; ++f) {
    uint8_t* frame = packets + f * kAES3BytesPerFrame;
    for (uint32_t j = 0; j < kAES3Slots; ++j) {
      int16_t s = 0;
      if (j < carried) std::memcpy(&s, pcm + 2 * j, 2);
      (j < carried ? AES3Word::FromSample16(j, s) : AES3Word{j}).store(frame + 4 * j);
    }
    // Steps over all source channels, even those beyond the eight carried, so the next frame
    // starts at its first sample.
    pcm += 2 * size_t(channels);
  }
}

}  // namespace ac
