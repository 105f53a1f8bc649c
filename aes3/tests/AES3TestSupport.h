// Test helpers of the AES3 codec: a host that answers a subtype and names,
// descriptions of the codec's formats, packets built word by word, and the
// calls of a whole decode or encode through a codec object.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "aes3/core/AES3Codec.h"

namespace aes3test {

using ac::FourCC;
using ac::StreamDescription;

// Names come back as indexes into a table of the texts asked for.
class FakeHost : public ac::ACComponentHost {
 public:
  uint32_t componentSubType(void*, int32_t kind) override {
    kinds.push_back(kind);
    return FourCC("aes3");
  }
  uint64_t copyName(const char* text, bool localised) override {
    names.push_back((localised ? "L:" : "") + std::string(text));
    return names.size();
  }
  std::vector<int32_t> kinds;
  std::vector<std::string> names;
};

// The four-character code of a text of four characters.
inline uint32_t Code(const char* s) {
  return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) | (uint32_t(uint8_t(s[2])) << 8) |
         uint32_t(uint8_t(s[3]));
}

inline StreamDescription Aes3(uint32_t channels, uint32_t bits, uint32_t framesPerPacket = 1920) {
  return ac::AES3StreamDescription(channels, bits, framesPerPacket);
}

inline StreamDescription Pcm(uint32_t flags, uint32_t bits, uint32_t channels) {
  StreamDescription d;
  d.mSampleRate = 48000;
  d.mFormatID = FourCC("lpcm");
  d.mFormatFlags = flags;
  d.mFramesPerPacket = 1;
  d.mBytesPerFrame = d.mBytesPerPacket = channels * bits / 8;
  d.mChannelsPerFrame = channels;
  d.mBitsPerChannel = bits;
  return d;
}

inline void PutWord(std::vector<uint8_t>* bytes, uint32_t word) {
  for (int i = 0; i < 4; ++i) bytes->push_back(uint8_t(word >> (8 * i)));
}

inline uint32_t WordAt(const std::vector<uint8_t>& bytes, size_t index) {
  uint32_t w = 0;
  std::memcpy(&w, bytes.data() + 4 * index, 4);
  return w;
}

// The status a call throws, or 0.
inline int32_t Thrown(const std::function<void()>& call) {
  try {
    call();
  } catch (int32_t status) {
    return status;
  }
  return 0;
}

}  // namespace aes3test
