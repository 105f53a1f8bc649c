// The AES3 packet and word as the system's AES3 sound follows them. A packet
// is frames of eight 32-bit little-endian words, one a channel slot 0 to 7;
// a word holds the slot number in bits 0-2, a 24-bit two's complement sample
// with its most significant bit at bit 27 (a 16-bit sample in bits 12-27),
// and copies of the sign in bits 28-31 (not interpreted by readers).
#pragma once

#include <cstddef>
#include <cstdint>

#include "aes3/core/ACStreamDescription.h"

namespace ac {

constexpr uint32_t kAES3Slots = 8;
constexpr uint32_t kAES3BytesPerFrame = 32;
constexpr uint32_t kAES3FramesPerPacket = 1920;
constexpr uint32_t kAES3BytesPerPacket = kAES3FramesPerPacket * kAES3BytesPerFrame;
constexpr double kAES3SampleRate = 48000.0;

// AES3 sound of `channels` channels of `bits` bits in packets of
// `framesPerPacket` frames of 32 bytes, at 48 kHz.
inline StreamDescription AES3StreamDescription(uint32_t channels, uint32_t bits,
                                               uint32_t framesPerPacket = kAES3FramesPerPacket) {
  StreamDescription d;
  d.mSampleRate = kAES3SampleRate;
  d.mFormatID = kFormatAES3;
  d.mFramesPerPacket = framesPerPacket;
  d.mBytesPerPacket = framesPerPacket * kAES3BytesPerFrame;
  d.mBytesPerFrame = kAES3BytesPerFrame;
  d.mChannelsPerFrame = channels;
  d.mBitsPerChannel = bits;
  return d;
}

struct AES3Word {
  uint32_t value = 0;

  uint32_t slot() const { return value & 7; }
  // Bits 4-27 as a signed 24-bit sample; bits 12-27 as a signed 16-bit one.
  int32_t sample24() const { return int32_t(value << 4) >> 8; }
  int16_t sample16() const { return int16_t(uint16_t(value >> 12)); }
  // A 16-bit sample on a slot: the sample sign-extended times 4096, so that
  // bits 28-31 repeat its sign.
  static AES3Word FromSample16(uint32_t slot, int16_t sample) {
    return AES3Word{uint32_t(int32_t(sample) * 4096) | (slot & 7)};
  }
  static AES3Word Load(const uint8_t* p) {
    return AES3Word{uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24)};
  }
  void store(uint8_t* p) const {
    p[0] = uint8_t(value);
    p[1] = uint8_t(value >> 8);
    p[2] = uint8_t(value >> 16);
    p[3] = uint8_t(value >> 24);
  }
};

// What a decoder writes: 16-bit integers, or 32-bit floats from 16-bit or
// from 24-bit words (the sample over 32767 or 8388607).
enum class AES3Output { kInt16, kFloat32From16, kFloat32From24 };

// Frames of packets to PCM: for each frame, one sample of each slot below
// channels (at most 8), interleaved in host order. The slot numbers of the
// words are not checked.
void AES3DecodeFrames(const uint8_t* packets, size_t frames, uint32_t channels, AES3Output output,
                      uint8_t* pcm);

// Interleaved 16-bit PCM (host order) of channels (at most 8) to frames of
// eight words; the slots at or above channels carry their number only.
void AES3EncodeFrames(const uint8_t* pcm, size_t frames, uint32_t channels, uint8_t* packets);

}  // namespace ac
