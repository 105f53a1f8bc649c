/*
 * Converts between AES3 packets and interleaved PCM, with a decoder and an encoder over a shared
 * base that answers properties and initialises. The format setters check and complete the formats;
 * Initialize then lets the subclass settle the packet sizes through ApplyPacketFormat, compares
 * both sides and only then sizes the input buffer. After that ProduceOutputPackets counts the
 * whole packets held, converts them with the frame functions and consumes their bytes. The packet
 * and frame sizes in the two stored formats drive all of this arithmetic, so they must be settled
 * before data flows. Failures are thrown as codec error codes.
 */
#include "aes3/core/AES3Codec.h"

#include <cstdio>
#include <cstring>

namespace ac {
namespace {

// The longest packet, in 32-byte frames, that fits the largest input buffer. Bounding frames per
// packet by it also keeps the later multiplication by 32 within 32 bits.
constexpr uint32_t kMaxFramesPerPacket = ACSimpleCodec::kMaxInputBufferSize / kAES3BytesPerFrame;

// Copies bytes because a property buffer is untyped and may be unaligned. The caller must have
// checked the buffer's size first.
template <class T>
void Put(void* data, T value) {
  std::memcpy(data, &value, sizeof value);
}

// The size must match exactly: a larger buffer is refused just like a smaller one.
void RequireSize(uint32_t size, uint32_t expected) {
  if (size != expected) throw kAudioCodecBadPropertySizeError;
}

// Leaves mBytesPerFrame unset, since ApplyPacketFormat sets it to 32 before the input buffer is
// sized. The packet is 1920 frames, so 1920 x 32 = 61440 bytes.
StreamDescription AES3Format(uint32_t channels, uint32_t bits) {
  StreamDescription d;
  d.mSampleRate = kAES3SampleRate;
  d.mFormatID = kFormatAES3;
  d.mBytesPerPacket = kAES3BytesPerPacket;
  d.mFramesPerPacket = kAES3FramesPerPacket;
  d.mChannelsPerFrame = channels;
  d.mBitsPerChannel = bits;
  return d;
}

// Leaves the channel count and the frame and packet sizes for the caller to fill in.
StreamDescription PCMFormat(uint32_t flags, uint32_t bits) {
  StreamDescription d;
  d.mSampleRate = kAES3SampleRate;
  d.mFormatID = kFormatLinearPCM;
  d.mFormatFlags = flags;
  d.mBitsPerChannel = bits;
  return d;
}

constexpr uint32_t kInt16Flags = kFormatFlagIsSignedInteger | kFormatFlagIsPacked;  // 12
constexpr uint32_t kFloat32Flags = kFormatFlagIsFloat | kFormatFlagIsPacked;        // 9

// 1 to 8 channels (0: not given) carry sound in the eight slots.
void RequireSlots(uint32_t channels) {
  if (channels > kAES3Slots) throw kAudioCodecUnsupportedFormatError;
}

// A PCM frame of exactly channels x sample bytes (0: that size).
void FixPCMFrame(StreamDescription* d) {
  // The frame functions step through PCM by packed samples, so padding within a frame would shift
  // every later sample. With 6 channels of 16 bits the frame is 12 bytes: 0 becomes 12, and 16 is
  // refused.
  const uint32_t bytes = d->mChannelsPerFrame * (d->mBitsPerChannel / 8);
  if (d->mBytesPerFrame == 0) d->mBytesPerFrame = bytes;
  if (d->mBytesPerFrame != bytes) throw kAudioCodecUnsupportedFormatError;
}

}  // namespace

// ---- OSK_AES3_Codec ------------------------------------------------------------------------

void OSK_AES3_Codec::GetPropertyInfo(uint32_t property, uint32_t* size, bool* writable) {
  // These are 32-bit values that cannot be written. Either out pointer may be null when the caller
  // wants only the other answer.
  if (property == FourCC("pakb") || property == FourCC("pakd") || property == FourCC("vpk?") ||
      property == FourCC("pakf")) {
    if (size != nullptr) *size = 4;
    if (writable != nullptr) *writable = false;
    return;
  }
  ACSimpleCodec::GetPropertyInfo(property, size, writable);
}

void OSK_AES3_Codec::GetProperty(uint32_t property, uint32_t* size, void* data) {
  if (size == nullptr || data == nullptr) throw kAudioCodecParameterError;
  if (property == FourCC("pakb")) {
    // The real packet size of the input.
    RequireSize(*size, 4);
    Put(data, inputFormat().mBytesPerPacket);
  } else if (property == FourCC("pakd") || property == FourCC("vpk?")) {
    RequireSize(*size, 4);
    // Both properties answer zero whatever the current formats are.
    Put(data, uint32_t(0));
  } else if (property == FourCC("pakf")) {
    RequireSize(*size, 4);
    Put(data, inputFormat().mFramesPerPacket);
  } else if (property == FourCC("cisr")) {
    RequireSize(*size, 8);
    Put(data, inputFormat().mSampleRate);
  } else if (property == FourCC("cosr")) {
    RequireSize(*size, 8);
    Put(data, outputFormat().mSampleRate);
  } else if (property == FourCC("lfor")) {
    RequireSize(*size, 8);
    Put(data, copyName("Varnel AES3 Audio", false));
  } else {
    ACSimpleCodec::GetProperty(property, size, data);
  }
}

void OSK_AES3_Codec::SetProperty(uint32_t property, uint32_t size, const void* data) {
  static const uint32_t kReadOnly[] = {FourCC("acfi"), FourCC("aicl"), FourCC("aocl"), FourCC("cisr"),
                                       FourCC("cosr"), FourCC("icl "), FourCC("lmrc"), FourCC("ocl "),
                                       FourCC("pakb"), FourCC("pakf"), FourCC("vpk?")};
  // The list is searched before the base sees the call, so writing one of these fails as an
  // illegal operation whatever size or data came with it.
  for (uint32_t p : kReadOnly)
    if (p == property) throw kAudioCodecIllegalOperationError;
  ACSimpleCodec::SetProperty(property, size, data);
}

void OSK_AES3_Codec::Initialize(const StreamDescription* input, const StreamDescription* output, const void*,
                                uint32_t) {
  // A null format keeps the one already set. Input goes first because the decoder's input setter
  // rewrites the output's rate and channels, and its output setter fills missing values from the
  // input; the other order would let the input override an explicit output.
  if (input != nullptr) SetCurrentInputFormat(*input);
  if (output != nullptr) SetCurrentOutputFormat(*output);
  ApplyPacketFormat();
  const StreamDescription &in = inputFormat(), &out = outputFormat();
  // ApplyPacketFormat has just forced the AES3 side to 48 kHz, so equal rates mean the PCM side
  // must be 48 kHz too: 44100 is refused here, not resampled. Channel counts must agree because
  // the frame functions take a single count for both sides.
  if (in.mSampleRate != out.mSampleRate || in.mChannelsPerFrame != out.mChannelsPerFrame ||
      in.mChannelsPerFrame == 0 || in.mChannelsPerFrame > kAES3Slots)
    throw kAudioCodecUnsupportedFormatError;
  // Comes after ApplyPacketFormat, because the minimum size is computed from the frame and packet
  // fields settled there.
  SimpleInitialize(MinimumInputBufferSize());
}

// ---- OSK_AES3_Decoder ----------------------------------------------------------------------

OSK_AES3_Decoder::OSK_AES3_Decoder(void* instance, ACComponentHost* host)
    : OSK_AES3_Codec(instance, host, kInputBufferSize) {
  // The listed input leaves channels and bits at 0, while the current input starts as a complete
  // 8-channel, 16-bit format.
  AddInputFormat(AES3Format(0, 0));
  mutableInputFormat() = AES3Format(8, 16);
  AddOutputFormat(PCMFormat(kInt16Flags, 16));
  AddOutputFormat(PCMFormat(kFloat32Flags, 32));
  StreamDescription out = PCMFormat(kFloat32Flags, 32);
  out.mBytesPerPacket = kAES3BytesPerPacket;
  out.mFramesPerPacket = kAES3FramesPerPacket;
  // 8 channels x 4 bytes of float give 32, the same as an AES3 frame, which is why the AES3 packet
  // size also fits this PCM format.
  out.mBytesPerFrame = 32;
  out.mChannelsPerFrame = 8;
  mutableOutputFormat() = out;
}

void OSK_AES3_Decoder::GetProperty(uint32_t property, uint32_t* size, void* data) {
  if (property == FourCC("lnam")) {
    if (size == nullptr || data == nullptr) throw kAudioCodecParameterError;
    RequireSize(*size, 8);
    Put(data, copyName("Varnel AES3 Audio Decoder", false));
    return;
  }
  OSK_AES3_Codec::GetProperty(property, size, data);
}

// Changes both formats: a channel count or rate given here replaces the output's, and one left at
// 0 is taken from the output. The work is done on copies after the checks, so a refused format
// leaves both stored formats as they were.
void OSK_AES3_Decoder::SetCurrentInputFormat(const StreamDescription& format) {
  if (initialized()) throw kAudioCodecStateError;
  if (format.mFormatID != kFormatAES3 || (format.mBitsPerChannel != 16 && format.mBitsPerChannel != 24) ||
      format.mFramesPerPacket > kMaxFramesPerPacket)
    throw kAudioCodecUnsupportedFormatError;
  RequireSlots(format.mChannelsPerFrame);
  StreamDescription in = format;
  StreamDescription out = outputFormat();
  std::fprintf(DiagnosticStream(), "AES3_dec:PacketSize: %u\n", in.mFramesPerPacket);
  if (in.mChannelsPerFrame != 0) {
    out.mChannelsPerFrame = in.mChannelsPerFrame;
  } else {
    in.mChannelsPerFrame = out.mChannelsPerFrame;
  }
  if (in.mSampleRate != 0) {
    out.mSampleRate = in.mSampleRate;
  } else {
    in.mSampleRate = out.mSampleRate;
  }
  // The output frame follows its channel count.
  out.mBytesPerFrame = out.mChannelsPerFrame * (out.mBitsPerChannel / 8);
  mutableInputFormat() = in;
  mutableOutputFormat() = out;
}

void OSK_AES3_Decoder::SetCurrentOutputFormat(const StreamDescription& format) {
  if (initialized()) {
    std::fputs("Set decoder output format: not init\n", DiagnosticStream());
    throw kAudioCodecStateError;
  }
  // Flags are compared for equality, so any additional flag bit is refused. The frame functions
  // write only packed, interleaved samples in host order.
  const bool int16 = format.mFormatFlags == kInt16Flags && format.mBitsPerChannel == 16;
  const bool float32 = format.mFormatFlags == kFloat32Flags && format.mBitsPerChannel == 32;
  if (format.mFormatID != kFormatLinearPCM || !(int16 || float32)) throw kAudioCodecUnsupportedFormatError;
  RequireSlots(format.mChannelsPerFrame);
  StreamDescription out = format;
  // Missing values must be filled in before FixPCMFrame, which multiplies by the channel count.
  // With 2 channels taken from the input and 16 bits, the frame becomes 4 bytes.
  if (out.mSampleRate == 0) out.mSampleRate = inputFormat().mSampleRate;
  if (out.mChannelsPerFrame == 0) out.mChannelsPerFrame = inputFormat().mChannelsPerFrame;
  FixPCMFrame(&out);
  mutableOutputFormat() = out;
}

// Frames per packet is the one packet field kept from the input format; the sizes on both sides
// derive from it. With 1920 frames and 2-channel 16-bit output, an input packet is 61440 bytes and
// an output packet 1920 x 4 = 7680.
void OSK_AES3_Decoder::ApplyPacketFormat() {
  StreamDescription& in = mutableInputFormat();
  in.mSampleRate = kAES3SampleRate;
  in.mFormatID = kFormatAES3;
  in.mFormatFlags = 0;
  in.mBytesPerFrame = kAES3BytesPerFrame;
  in.mBytesPerPacket = in.mFramesPerPacket * kAES3BytesPerFrame;
  StreamDescription& out = mutableOutputFormat();
  out.mFramesPerPacket = in.mFramesPerPacket;
  out.mBytesPerPacket = out.mFramesPerPacket * out.mBytesPerFrame;
}

// Decodes as many whole packets as are both requested and held. On entry *packets is the request
// and *byteSize the room in data; on return they tell what was produced.
uint32_t OSK_AES3_Decoder::ProduceOutputPackets(void* data, uint32_t* byteSize, uint32_t* packets,
                                                StreamPacketDescription*) {
  if (!initialized()) {
    std::fputs("ProduceOutputPackets: not initialised\n", DiagnosticStream());
    throw kAudioCodecStateError;
  }
  if (data == nullptr || byteSize == nullptr || packets == nullptr) throw kAudioCodecParameterError;
  const StreamDescription &in = inputFormat(), &out = outputFormat();
  const uint32_t packetBytes = in.mBytesPerPacket;
  // Rounds down, so the bytes of an incomplete packet stay buffered until more input completes it.
  const uint32_t held = GetUsedInputBufferByteSize() / packetBytes;
  uint32_t produced = *packets;
  uint32_t status = kProduceSuccess;
  if (held < produced) {
    produced = held;
    *packets = held;
    status = kProduceNeedsMoreInput;
  }
  if (produced > 0) {
    const uint64_t frames = uint64_t(produced) * out.mFramesPerPacket;
    const uint64_t size = frames * out.mBytesPerFrame;
    // Checked before anything is decoded or consumed, so the input is still held if the caller's
    // buffer is too small.
    if (*byteSize < size) throw kAudioCodecNotEnoughBufferSpaceError;
    *byteSize = uint32_t(size);
    uint32_t count = produced * packetBytes;
    const uint8_t* source = GetInputBytes(&count);
    // The output width decides first: 16-bit output takes the upper 16 bits of the sample even
    // from 24-bit words. The input width matters only for float, where it selects the divisor.
    const AES3Output form = out.mBitsPerChannel == 16  ? AES3Output::kInt16
                            : in.mBitsPerChannel == 24 ? AES3Output::kFloat32From24
                                                       : AES3Output::kFloat32From16;
    AES3DecodeFrames(source, size_t(frames), in.mChannelsPerFrame, form, static_cast<uint8_t*>(data));
    // Consumed only after decoding, because source refers to the buffered input.
    ConsumeInputData(count);
  } else {
    std::fputs("No packets\n", DiagnosticStream());
    *byteSize = 0;
  }
  // More is reported only when the request was met in full and another whole packet is waiting.
  if (status == kProduceSuccess && GetUsedInputBufferByteSize() >= packetBytes)
    status = kProduceSuccessHasMore;
  return status;
}

// ---- OSK_AES3_Encoder ----------------------------------------------------------------------

OSK_AES3_Encoder::OSK_AES3_Encoder(void* instance, ACComponentHost* host)
    : OSK_AES3_Codec(instance, host, kInputBufferSize) {
  StreamDescription in = PCMFormat(kInt16Flags, 16);
  // On the PCM side a packet is a single frame, so bytes per packet and bytes per frame are equal:
  // 8 channels x 2 bytes = 16.
  in.mFramesPerPacket = 1;
  AddInputFormat(in);
  in.mChannelsPerFrame = 8;
  in.mBytesPerFrame = in.mBytesPerPacket = 16;
  mutableInputFormat() = in;
  AddOutputFormat(AES3Format(8, 0));
  mutableOutputFormat() = AES3Format(8, 0);
}

// The sizes must match those GetProperty insists on: two doubles take 16 bytes, two 32-bit counts
// take 8.
void OSK_AES3_Encoder::GetPropertyInfo(uint32_t property, uint32_t* size, bool* writable) {
  uint32_t s = 0;
  if (property == FourCC("aisr") || property == FourCC("aosr")) {
    s = 16;
  } else if (property == FourCC("cmnc") || property == FourCC("prim")) {
    s = 8;
  } else if (property == FourCC("pad0")) {
    s = 4;
  } else {
    OSK_AES3_Codec::GetPropertyInfo(property, size, writable);
    return;
  }
  if (size != nullptr) *size = s;
  if (writable != nullptr) *writable = false;
}

void OSK_AES3_Encoder::GetProperty(uint32_t property, uint32_t* size, void* data) {
  if (size == nullptr || data == nullptr) throw kAudioCodecParameterError;
  if (property == FourCC("aisr") || property == FourCC("aosr")) {
    RequireSize(*size, 16);
    // Both ends of the range are 48 kHz, so a single rate is offered.
    const double range[2] = {kAES3SampleRate, kAES3SampleRate};
    std::memcpy(data, range, sizeof range);
  } else if (property == FourCC("cmnc")) {
    RequireSize(*size, 8);
    std::memcpy(data, channelCounts_, sizeof channelCounts_);
  } else if (property == FourCC("lnam")) {
    RequireSize(*size, 8);
    Put(data, copyName("Varnel AES3 Encoder", false));
  } else if (property == FourCC("pad0")) {
    RequireSize(*size, 4);
    // Stays 0 until ProduceOutputPackets has padded the last packet.
    Put(data, padFrames_);
  } else if (property == FourCC("prim")) {
    RequireSize(*size, 8);
    Put(data, uint64_t(0));
  } else {
    OSK_AES3_Codec::GetProperty(property, size, data);
  }
}

void OSK_AES3_Encoder::SetProperty(uint32_t property, uint32_t size, const void* data) {
  if (property == FourCC("aisr") || property == FourCC("aosr") || property == FourCC("pad0") ||
      property == FourCC("prim"))
    throw kAudioCodecIllegalOperationError;
  OSK_AES3_Codec::SetProperty(property, size, data);
}

void OSK_AES3_Encoder::SetCurrentInputFormat(const StreamDescription& format) {
  if (format.mFormatID != kFormatLinearPCM || format.mFormatFlags != kInt16Flags ||
      format.mBitsPerChannel != 16 || format.mChannelsPerFrame == 0 || format.mFramesPerPacket > 1)
    throw kAudioCodecUnsupportedFormatError;
  RequireSlots(format.mChannelsPerFrame);
  StreamDescription in = format;
  FixPCMFrame(&in);
  // Zero frames per packet was let through above and becomes 1 here; the packet size must then
  // equal the frame size.
  in.mFramesPerPacket = 1;
  if (in.mBytesPerPacket == 0) in.mBytesPerPacket = in.mBytesPerFrame;
  if (in.mBytesPerPacket != in.mBytesPerFrame) throw kAudioCodecUnsupportedFormatError;
  ACBaseCodec::SetCurrentInputFormat(in);
}

void OSK_AES3_Encoder::SetCurrentOutputFormat(const StreamDescription& format) {
  if (format.mFormatID != kFormatAES3) {
    std::fputs("NV_AES3_Encoder::SetCurrentOutputFormat: only support NV AES3 for output\n",
               DiagnosticStream());
    throw kAudioCodecUnsupportedFormatError;
  }
  // Zero frames would make packetInputBytes 0, and ProduceOutputPackets divides by it.
  if (format.mFramesPerPacket == 0 || format.mFramesPerPacket > kMaxFramesPerPacket ||
      format.mChannelsPerFrame == 0)
    throw kAudioCodecUnsupportedFormatError;
  RequireSlots(format.mChannelsPerFrame);
  ACBaseCodec::SetCurrentOutputFormat(format);
}

void OSK_AES3_Encoder::ApplyPacketFormat() {
  StreamDescription& out = mutableOutputFormat();
  out.mSampleRate = kAES3SampleRate;
  out.mFormatID = kFormatAES3;
  out.mFormatFlags = 0;
  out.mBytesPerFrame = kAES3BytesPerFrame;
  out.mBytesPerPacket = out.mFramesPerPacket * kAES3BytesPerFrame;
}

void OSK_AES3_Encoder::AppendInputData(const void* data, uint32_t* byteSize, uint32_t* packets,
                                       const StreamPacketDescription* descriptions) {
  if (packets == nullptr) throw kAudioCodecParameterError;
  // Set afresh on each call, so a later append with packets withdraws the end mark.
  endOfInput_ = *packets == 0;
  if (endOfInput_) {
    // This path does not reach the base call, so the state is checked here.
    if (!initialized()) throw kAudioCodecStateError;
    if (byteSize != nullptr) *byteSize = 0;
    return;
  }
  OSK_AES3_Codec::AppendInputData(data, byteSize, packets, descriptions);
}

uint32_t OSK_AES3_Encoder::ProduceOutputPackets(void* data, uint32_t* byteSize, uint32_t* packets,
                                                StreamPacketDescription*) {
  if (!initialized()) throw kAudioCodecStateError;
  if (data == nullptr || byteSize == nullptr || packets == nullptr) throw kAudioCodecParameterError;
  const StreamDescription &in = inputFormat(), &out = outputFormat();
  // One output packet takes its frames per packet of PCM frames.
  const uint32_t packetBytes = packetInputBytes();
  const uint32_t held = GetUsedInputBufferByteSize() / packetBytes;
  uint32_t produced = *packets;
  uint32_t status = kProduceSuccess;
  if (held < produced) {
    status = kProduceNeedsMoreInput;
    produced = held;
    if (held == 0 && endOfInput_ && !padded_) {
      // The end of the input: fill the last packet with silence.
      const uint32_t frames = GetUsedInputBufferByteSize() / in.mBytesPerFrame;
      // Cannot go below zero, because held is 0 and so less than one packet is buffered. With
      // 1920-frame packets and 500 frames left, 1420 frames of silence are needed.
      uint32_t pad = out.mFramesPerPacket - frames;
      AppendZeros(&pad);
      padFrames_ = pad;
      padded_ = true;
      // AppendZeros gets pad by pointer and may change it, so the buffer is measured again before
      // a packet is promised.
      if (GetUsedInputBufferByteSize() >= packetBytes) produced = 1;
    }
    *packets = produced;
  }
  if (produced > 0) {
    const uint64_t size = uint64_t(produced) * out.mFramesPerPacket * kAES3BytesPerFrame;
    if (*byteSize < size) throw kAudioCodecNotEnoughBufferSpaceError;
    *byteSize = uint32_t(size);
    uint32_t count = produced * packetBytes;
    const uint8_t* source = GetInputBytes(&count);
    AES3EncodeFrames(source, size_t(produced) * out.mFramesPerPacket, out.mChannelsPerFrame,
                     static_cast<uint8_t*>(data));
    ConsumeInputData(count);
  } else {
    *byteSize = 0;
  }
  if (status == kProduceSuccess && GetUsedInputBufferByteSize() >= packetBytes)
    status = kProduceSuccessHasMore;
  return status;
}

}  // namespace ac
