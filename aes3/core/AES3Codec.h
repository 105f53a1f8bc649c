// The AES3 codec: OSK_AES3_Codec with what decoder and encoder share (the
// packet properties, the format check at Initialize), the decoder from AES3
// packets to 16-bit integer or 32-bit float PCM, and the encoder from 16-bit
// PCM to AES3 packets, padding the last packet with silence.
//
// Formats are checked so that no frame reaches past its eight words or past
// the caller's buffer: 1 to 8 channels, and PCM frames of exactly channels x
// sample bytes. The input buffer holds at least one packet once initialised.
#pragma once

#include <cstdint>

#include "aes3/core/ACCodec.h"
#include "aes3/core/AES3Packet.h"

namespace ac {

class OSK_AES3_Codec : public ACSimpleCodec {
 public:
  using ACSimpleCodec::ACSimpleCodec;

  void GetPropertyInfo(uint32_t property, uint32_t* size, bool* writable) override;
  void GetProperty(uint32_t property, uint32_t* size, void* data) override;
  void SetProperty(uint32_t property, uint32_t size, const void* data) override;
  void Initialize(const StreamDescription* input, const StreamDescription* output, const void* cookie,
                  uint32_t cookieSize) override;
  void Uninitialize() override { ACSimpleCodec::Uninitialize(); }
  void Reset() override { ACSimpleCodec::Reset(); }

  // Fixes the AES3 side's packet fields from its frames per packet.
  virtual void ApplyPacketFormat() = 0;

 protected:
  // The bytes the input buffer must hold at least (one packet).
  virtual uint32_t MinimumInputBufferSize() const = 0;
};

class OSK_AES3_Decoder : public OSK_AES3_Codec {
 public:
  static constexpr uint32_t kInputBufferSize = 512;

  OSK_AES3_Decoder(void* instance, ACComponentHost* host);

  uint32_t Version() override { return 0x20000; }
  void GetProperty(uint32_t property, uint32_t* size, void* data) override;
  uint32_t ProduceOutputPackets(void* data, uint32_t* byteSize, uint32_t* packets,
                                StreamPacketDescription* descriptions) override;
  void SetCurrentInputFormat(const StreamDescription& format) override;
  void SetCurrentOutputFormat(const StreamDescription& format) override;
  void ApplyPacketFormat() override;

 protected:
  uint32_t MinimumInputBufferSize() const override { return inputFormat().mBytesPerPacket; }
};

class OSK_AES3_Encoder : public OSK_AES3_Codec {
 public:
  static constexpr uint32_t kInputBufferSize = 61440;

  OSK_AES3_Encoder(void* instance, ACComponentHost* host);

  uint32_t Version() override { return 0x20000; }
  void GetPropertyInfo(uint32_t property, uint32_t* size, bool* writable) override;
  void GetProperty(uint32_t property, uint32_t* size, void* data) override;
  void SetProperty(uint32_t property, uint32_t size, const void* data) override;
  // A packet count of 0 signals the end of the input.
  void AppendInputData(const void* data, uint32_t* byteSize, uint32_t* packets,
                       const StreamPacketDescription* descriptions) override;
  uint32_t ProduceOutputPackets(void* data, uint32_t* byteSize, uint32_t* packets,
                                StreamPacketDescription* descriptions) override;
  void SetCurrentInputFormat(const StreamDescription& format) override;
  void SetCurrentOutputFormat(const StreamDescription& format) override;
  void ApplyPacketFormat() override;

  // Zero PCM frames appended to fill the last packet.
  uint32_t paddingFrames() const { return padFrames_; }

 protected:
  uint32_t MinimumInputBufferSize() const override { return packetInputBytes(); }

 private:
  // The PCM bytes of one output packet.
  uint32_t packetInputBytes() const { return outputFormat().mFramesPerPacket * inputFormat().mBytesPerFrame; }

  uint32_t channelCounts_[2] = {4, 8};
  bool endOfInput_ = false;
  bool padded_ = false;
  uint32_t padFrames_ = 0;
};

}  // namespace ac
