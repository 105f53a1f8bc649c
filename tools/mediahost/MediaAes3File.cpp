/*
 * Builds and parses the fixed header in front of a run of AES3 packets. Numbers go through a pair
 * of little-endian helpers, so the bytes don't depend on the machine's own order, and the sample
 * rate travels as the bit pattern of its double. The reader checks the description before it
 * divides by the packet size, then checks the payload length and the frame count against each
 * other. The result is filled in after the last check, so a refused file leaves it untouched.
 */
#include "tools/mediahost/MediaAes3File.h"

#include <cstring>

namespace {

constexpr char kMagic[8] = {'M', 'H', 'A', 'E', 'S', '3', '\r', '\n'};

void PutLE(std::vector<uint8_t>* out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out->push_back(uint8_t(value >> (8 * i)));
}

uint64_t GetLE(const uint8_t* p, int bytes) {
  uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

bool Fail(const std::string& why, uint64_t at, std::string* reason, uint64_t* offset) {
  if (reason != nullptr) *reason = why;
  if (offset != nullptr) *offset = at;
  return false;
}

}  // namespace

std::vector<uint8_t> MediaAes3Header(const ac::StreamDescription& d, uint64_t frames) {
  std::vector<uint8_t> out(kMagic, kMagic + 8);
  uint64_t rate;
  std::memcpy(&rate, &d.mSampleRate, 8);
  PutLE(&out, rate, 8);
  for (uint32_t field : {d.mFormatID, d.mFormatFlags, d.mBytesPerPacket, d.mFramesPerPacket, d.mBytesPerFrame,
                         d.mChannelsPerFrame, d.mBitsPerChannel, d.mReserved})
    PutLE(&out, field, 4);
  PutLE(&out, frames, 8);
  return out;
}

bool MediaReadAes3(const uint8_t* bytes, size_t size, MediaAes3File* file, std::string* reason,
                   uint64_t* offset) {
  if (size < kMediaAes3HeaderBytes) return Fail("truncated .aes3 header", size, reason, offset);
  if (std::memcmp(bytes, kMagic, 8) != 0) return Fail("not an .aes3 file", 0, reason, offset);
  ac::StreamDescription d;
  const uint64_t rate = GetLE(bytes + 8, 8);
  std::memcpy(&d.mSampleRate, &rate, 8);
  uint32_t* fields[8] = {&d.mFormatID,      &d.mFormatFlags,      &d.mBytesPerPacket, &d.mFramesPerPacket,
                         &d.mBytesPerFrame, &d.mChannelsPerFrame, &d.mBitsPerChannel, &d.mReserved};
  for (int i = 0; i < 8; ++i) *fields[i] = uint32_t(GetLE(bytes + 16 + 4 * i, 4));
  if (d.mFormatID != ac::kFormatAES3) return Fail("the packets are not 'aes3'", 12, reason, offset);
  // Written as a negated equality so that a NaN rate is refused as well.
  if (!(d.mSampleRate == 48000.0)) return Fail("sample rate other than 48000 Hz", 8, reason, offset);
  if (d.mFramesPerPacket == 0 || d.mFramesPerPacket > (1u << 20) || d.mBytesPerFrame != 32 ||
      d.mBytesPerPacket != d.mFramesPerPacket * 32)
    return Fail("packet layout other than frames of 32 bytes", 24, reason, offset);
  if (d.mChannelsPerFrame == 0 || d.mChannelsPerFrame > 8)
    return Fail("channel count outside 1..8", 36, reason, offset);
  if (d.mBitsPerChannel != 16 && d.mBitsPerChannel != 24)
    return Fail("bits per channel other than 16 or 24", 40, reason, offset);
  const uint64_t frames = GetLE(bytes + 48, 8);
  const uint64_t payload = size - kMediaAes3HeaderBytes;
  // The offset given is where the incomplete packet starts. With 1920-frame packets of 61440
  // bytes, a payload of 100000 bytes reports 56 + 61440 = 61496.
  if (payload % d.mBytesPerPacket != 0)
    return Fail("truncated AES3 packet",
                kMediaAes3HeaderBytes + payload / d.mBytesPerPacket * d.mBytesPerPacket, reason, offset);
  const uint64_t packets = payload / d.mBytesPerPacket;
  // The last packet must carry at least one announced frame. Two packets of 1920 allow 1921 to
  // 3840 frames; no packets go with 0 frames.
  if (frames > packets * d.mFramesPerPacket || frames + d.mFramesPerPacket <= packets * d.mFramesPerPacket)
    return Fail("frame count does not match the packets", 48, reason, offset);
  file->description = d;
  file->frames = frames;
  // Points into the caller's buffer, which must outlive `file`.
  file->packets = bytes + kMediaAes3HeaderBytes;
  file->packetCount = packets;
  return true;
}
