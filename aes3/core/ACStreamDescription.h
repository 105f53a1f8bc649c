// The audio codec classes' formats: the 40-byte stream description, packet
// descriptions, the format flags, the statuses the codecs report, and the
// matching and ordering of the lists of supported formats.
#pragma once

#include <cstdint>
#include <vector>

namespace ac {

constexpr uint32_t FourCC(const char (&s)[5]) {
  return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) | (uint32_t(uint8_t(s[2])) << 8) |
         uint32_t(uint8_t(s[3]));
}

struct StreamDescription {
  double mSampleRate = 0;
  uint32_t mFormatID = 0;
  uint32_t mFormatFlags = 0;
  uint32_t mBytesPerPacket = 0;
  uint32_t mFramesPerPacket = 0;
  uint32_t mBytesPerFrame = 0;
  uint32_t mChannelsPerFrame = 0;
  uint32_t mBitsPerChannel = 0;
  uint32_t mReserved = 0;
};
static_assert(sizeof(StreamDescription) == 40, "a stream description is 40 bytes");

struct StreamPacketDescription {
  int64_t mStartOffset = 0;
  uint32_t mVariableFramesInPacket = 0;
  uint32_t mDataByteSize = 0;
};

constexpr uint32_t kFormatLinearPCM = FourCC("lpcm");
constexpr uint32_t kFormatAES3 = FourCC("aes3");

constexpr uint32_t kFormatFlagIsFloat = 1;
constexpr uint32_t kFormatFlagIsBigEndian = 2;
constexpr uint32_t kFormatFlagIsSignedInteger = 4;
constexpr uint32_t kFormatFlagIsPacked = 8;
constexpr uint32_t kFormatFlagIsAlignedHigh = 0x10;
constexpr uint32_t kFormatFlagIsNonInterleaved = 0x20;
constexpr uint32_t kFormatFlagIsNonMixable = 0x40;
constexpr uint32_t kFormatFlagsFractionShift = 7;  // bits 7-12: fractional bits of fixed point
constexpr uint32_t kFormatFlagsFractionMask = 0x1F80;

// Statuses, most of them four-character codes.
constexpr int32_t kAudioCodecStateError = int32_t(FourCC("!stt"));
constexpr int32_t kAudioCodecUnsupportedFormatError = int32_t(FourCC("!dat"));
constexpr int32_t kAudioCodecBadPropertySizeError = int32_t(FourCC("!siz"));
constexpr int32_t kAudioCodecUnknownPropertyError = int32_t(FourCC("who?"));
constexpr int32_t kAudioCodecIllegalOperationError = int32_t(FourCC("nope"));
constexpr int32_t kAudioCodecNotEnoughBufferSpaceError = int32_t(FourCC("!buf"));
constexpr int32_t kAudioCodecUnspecifiedError = int32_t(FourCC("what"));
constexpr int32_t kAudioCodecMemoryError = -108;
constexpr int32_t kAudioCodecParameterError = -50;
constexpr int32_t kAudioCodecUnimplementedError = -4;
constexpr int32_t kAudioCodecFailure = -1;
constexpr int32_t kAudioCodecBadSelector = int32_t(0x80008002u);

// Two descriptions match when every field pair matches, a zero field matching
// anything; 'lpcm' flags are compared without the bits that do not change
// the samples' meaning (bit 31, aligned-high of packed descriptions, signed
// of floats, big-endian of packed samples of 8 bits or fewer, non-interleaved
// of one channel).
bool DescriptionsMatch(const StreamDescription& a, const StreamDescription& b);
// The order of supported-format lists: 'lpcm' first, other codes by value;
// among 'lpcm' mixable before non-mixable and integer before float; then
// bits per channel, sample rate and channels ascending, zero fields not
// ordering. True when a goes before b.
bool DescriptionOrder(const StreamDescription& a, const StreamDescription& b);
// Adds a format in order, unless a matching one is in the list already.
void AddFormat(std::vector<StreamDescription>* list, const StreamDescription& format);

}  // namespace ac
