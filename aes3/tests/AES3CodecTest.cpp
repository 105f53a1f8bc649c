// The AES3 codec objects: the word layout both ways, packet counts and
// statuses, format checks, properties, and encode/decode round trips.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "AES3TestSupport.h"
#include "aes3/core/AES3Codec.h"

namespace {

using ac::FourCC;
using ac::OSK_AES3_Decoder;
using ac::OSK_AES3_Encoder;
using ac::StreamDescription;
using aes3test::Aes3;
using aes3test::Pcm;
using aes3test::Thrown;

// Format flags: 12 is signed (4) and packed (8), 9 is float (1) and packed (8).
constexpr uint32_t kInt16 = 12, kFloat32 = 9;

class AES3Codec : public testing::Test {
 protected:
  // Every test runs with stderr captured, since the codecs print messages as they refuse calls.
  void SetUp() override { testing::internal::CaptureStderr(); }
  void TearDown() override { err_ = testing::internal::GetCapturedStderr(); }
  // Returns what was printed since the last call and starts a new capture. The restart is required
  // because TearDown ends a capture and expects one to be open. Calling it without using the
  // result discards earlier messages, so that the next comparison sees just one call's output.
  std::string stderrSoFar() {
    std::string s = testing::internal::GetCapturedStderr();
    testing::internal::CaptureStderr();
    return s;
  }

  aes3test::FakeHost host_;
  std::string err_;
};

// A decoder of one-frame packets (32 bytes) holding the frames given.
void Feed(OSK_AES3_Decoder* d, const std::vector<uint8_t>& packets, uint32_t count) {
  // The append writes the accepted counts back, so it gets local copies. A failed ASSERT here
  // leaves only Feed, not the test that called it.
  uint32_t bytes = uint32_t(packets.size()), n = count;
  d->AppendInputData(packets.data(), &bytes, &n, nullptr);
  ASSERT_EQ(n, count);
}

TEST_F(AES3Codec, WordTableDecodesToIntegerAndFloat) {
  struct Case {
    uint32_t word, bits;
    int16_t int16;
    float float32;
  };
  // The sample sits in bits 4 to 27 of the word, and the top four bits are ignored: 0x08000000 and
  // 0xF8000000 both give -32768. A 16-bit sample takes bits 12 to 27, so 0x00001000 is 1. To get
  // 16 bits from 24 the low 8 are dropped, which turns 0x00000010 into 0. Floats are divided by
  // the largest positive value, so the most negative sample lands just below -1.
  const Case cases[] = {
      {0x07FFF000, 16, 32767, 1.0f},
      {0x08000000, 16, -32768, -32768.0f / 32767.0f},
      {0xF8000000, 16, -32768, -32768.0f / 32767.0f},
      {0x00001000, 16, 1, 1.0f / 32767.0f},
      {0xFFFFF000, 16, -1, -1.0f / 32767.0f},
      {0x08000000, 24, -32768, -8388608.0f / 8388607.0f},
      {0x07FFFFF0, 24, 32767, 1.0f},
      {0x00000010, 24, 0, 1.0f / 8388607.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.word << " " << std::dec << c.bits);
    for (uint32_t outBits : {16u, 32u}) {
      // A new decoder is needed for each output format, as formats cannot be changed once it is
      // initialised.
      OSK_AES3_Decoder d(nullptr, &host_);
      const StreamDescription in = Aes3(1, c.bits, 1);
      const StreamDescription out = Pcm(outBits == 16 ? kInt16 : kFloat32, outBits, 1);
      ASSERT_EQ(Thrown([&] { d.Initialize(&in, &out, nullptr, 0); }), 0);
      std::vector<uint8_t> frame;
      aes3test::PutWord(&frame, c.word | 0);  // slot 0
      // The other seven slots carry a sample of -1, so decoding the wrong slot gives a wrong value
      // in every row except the one that expects -1 itself.
      for (uint32_t j = 1; j < 8; ++j) aes3test::PutWord(&frame, 0x7FFFFFF0 | j);
      Feed(&d, frame, 1);
      // Four bytes are enough for either format; the size that comes back is 2 or 4.
      uint8_t pcm[4] = {};
      uint32_t bytes = sizeof pcm, packets = 1;
      EXPECT_EQ(d.ProduceOutputPackets(pcm, &bytes, &packets, nullptr), ac::kProduceSuccess);
      EXPECT_EQ(bytes, outBits / 8);
      if (outBits == 16) {
        int16_t s;
        std::memcpy(&s, pcm, 2);
        EXPECT_EQ(s, c.int16);
      } else {
        float f;
        std::memcpy(&f, pcm, 4);
        EXPECT_FLOAT_EQ(f, c.float32);
      }
    }
  }
}

TEST_F(AES3Codec, EncoderWritesTheWordOfEachSlot) {
  OSK_AES3_Encoder e(nullptr, &host_);
  // With one frame per packet, a packet is eight 4-byte words, 32 bytes. The input stays at the
  // encoder's default of eight 16-bit samples, so the 16 bytes below are one input packet.
  StreamDescription out = Aes3(8, 0, 1);
  ASSERT_EQ(Thrown([&] { e.Initialize(nullptr, &out, nullptr, 0); }), 0);
  const int16_t samples[8] = {0, 1, -1, 32767, -32768, 0x1234, -2, 7};
  uint32_t bytes = sizeof samples, packets = 1;
  e.AppendInputData(samples, &bytes, &packets, nullptr);
  std::vector<uint8_t> packet(32);
  bytes = 32, packets = 1;
  EXPECT_EQ(e.ProduceOutputPackets(packet.data(), &bytes, &packets, nullptr), ac::kProduceSuccess);
  EXPECT_EQ(bytes, 32u);
  // Each word is the sample shifted left by 12, sign-extended into the top four bits, with the
  // slot number in the lowest bits. For example, 0x1234 in slot 5 becomes 0x01234005, and -32768
  // in slot 4 becomes 0xF8000004.
  const uint32_t words[8] = {0x00000000, 0x00001001, 0xFFFFF002, 0x07FFF003,
                             0xF8000004, 0x01234005, 0xFFFFE006, 0x00007007};
  for (uint32_t j = 0; j < 8; ++j) EXPECT_EQ(aes3test::WordAt(packet, j), words[j]) << j;
  // -1 on slot 2 as stored.
  EXPECT_EQ(std::vector<uint8_t>(packet.begin() + 8, packet.begin() + 12),
            (std::vector<uint8_t>{2, 0xF0, 0xFF, 0xFF}));
}

TEST_F(AES3Codec, TwoChannelsWriteTwoSamplesAFrameAndSkipTheOtherWords) {
  OSK_AES3_Decoder d(nullptr, &host_);
  // The coded frame still has eight words when only two channels are described.
  const StreamDescription in = Aes3(2, 16, 1), out = Pcm(kInt16, 16, 2);
  ASSERT_EQ(Thrown([&] { d.Initialize(&in, &out, nullptr, 0); }), 0);
  std::vector<uint8_t> frames;
  // Frame 0 carries 1 to 8 and frame 1 carries 101 to 108, so each output sample shows which frame
  // and slot it came from.
  for (int f = 0; f < 2; ++f)
    for (uint32_t j = 0; j < 8; ++j) aes3test::PutWord(&frames, (uint32_t(100 * f + j + 1) << 12) | j);
  Feed(&d, frames, 2);
  // The buffer is twice as large as needed: 2 frames of 2 channels of 2 bytes take 8 of its 16
  // bytes. The filler shows that nothing is written past them.
  std::vector<int16_t> pcm(8, 0x5A5A);
  uint32_t bytes = 16, packets = 2;
  d.ProduceOutputPackets(pcm.data(), &bytes, &packets, nullptr);
  EXPECT_EQ(bytes, 8u);
  EXPECT_EQ(pcm, (std::vector<int16_t>{1, 2, 101, 102, 0x5A5A, 0x5A5A, 0x5A5A, 0x5A5A}));
}

TEST_F(AES3Codec, PacketCountsAndStatuses) {
  struct Case {
    uint32_t held, asked, produced, status;
  };
  // Getting fewer packets than asked for reports that more input is needed, even when some were
  // produced. When the request is met, the status depends on whether input is left: 3 held and 1
  // asked has more, 1 and 1 does not. Asking for none succeeds.
  const Case cases[] = {
      {2, 4, 2, ac::kProduceNeedsMoreInput}, {3, 1, 1, ac::kProduceSuccessHasMore},
      {1, 1, 1, ac::kProduceSuccess},        {0, 1, 0, ac::kProduceNeedsMoreInput},
      {0, 0, 0, ac::kProduceSuccess},        {2, 1, 1, ac::kProduceSuccessHasMore},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.held << " held, " << c.asked << " asked");
    OSK_AES3_Decoder d(nullptr, &host_);
    const StreamDescription in = Aes3(8, 16, 1), out = Pcm(kInt16, 16, 8);
    ASSERT_EQ(Thrown([&] { d.Initialize(&in, &out, nullptr, 0); }), 0);
    // A decoder of one-frame packets takes its output frames per packet from them.
    EXPECT_EQ(d.outputFormat().mFramesPerPacket, 1u);
    if (c.held > 0) Feed(&d, std::vector<uint8_t>(32 * c.held, 0), c.held);
    // Room for eight frames of 16 bytes, more than any row asks for, so the output size is not
    // what limits the count.
    std::vector<uint8_t> pcm(16 * 8);
    uint32_t bytes = uint32_t(pcm.size()), packets = c.asked;
    stderrSoFar();
    EXPECT_EQ(d.ProduceOutputPackets(pcm.data(), &bytes, &packets, nullptr), c.status);
    EXPECT_EQ(packets, c.produced);
    EXPECT_EQ(bytes, 16 * c.produced);
    // Input is used up only for the packets produced: with 3 held and 1 produced, 64 bytes stay.
    EXPECT_EQ(d.GetUsedInputBufferByteSize(), 32 * (c.held - c.produced));
    // The message depends on producing nothing, so it is also printed when no packets were asked
    // for and the status is success.
    if (c.produced == 0) {
      EXPECT_EQ(stderrSoFar(), "No packets\n");
    }
  }
}

TEST_F(AES3Codec, OutputBufferTooSmallAndUninitialisedCalls) {
  OSK_AES3_Decoder d(nullptr, &host_);
  uint8_t pcm[16];
  uint32_t bytes = sizeof pcm, packets = 1;
  stderrSoFar();
  EXPECT_EQ(Thrown([&] { d.ProduceOutputPackets(pcm, &bytes, &packets, nullptr); }),
            ac::kAudioCodecStateError);
  EXPECT_EQ(stderrSoFar(), "ProduceOutputPackets: not initialised\n");
  const StreamDescription in = Aes3(8, 16, 1), out = Pcm(kInt16, 16, 8);
  d.Initialize(&in, &out, nullptr, 0);
  Feed(&d, std::vector<uint8_t>(32, 0), 1);
  // One frame of eight 16-bit samples needs 16 bytes, so this is one short.
  bytes = 15;
  EXPECT_EQ(Thrown([&] { d.ProduceOutputPackets(pcm, &bytes, &packets, nullptr); }),
            ac::kAudioCodecNotEnoughBufferSpaceError);
  // The refused call consumed no input, so the caller can repeat it with a larger buffer.
  EXPECT_EQ(d.GetUsedInputBufferByteSize(), 32u);
  stderrSoFar();
  // The decoder is initialised by now, and its format may not be changed in that state, not even
  // to the same one.
  EXPECT_EQ(Thrown([&] { d.SetCurrentOutputFormat(out); }), ac::kAudioCodecStateError);
  EXPECT_EQ(stderrSoFar(), "Set decoder output format: not init\n");
}

TEST_F(AES3Codec, FormatsThatAreRefused) {
  struct Case {
    const char* what;
    StreamDescription in, out;
  };
  StreamDescription smallFrame = Pcm(kInt16, 16, 8);
  // Eight channels of 16 bits need 16 bytes a frame.
  smallFrame.mBytesPerFrame = 2;  // a frame smaller than its channels
  StreamDescription otherRate = Pcm(kInt16, 16, 8);
  otherRate.mSampleRate = 44100;
  // Most rows have one description that is refused for itself, such as 20-bit AES3. In the last
  // row it is the pair that fails, since the rates of input and output have to agree.
  const Case cases[] = {
      {"20-bit AES3", Aes3(8, 20), Pcm(kInt16, 16, 8)},
      {"lpcm input", Pcm(kInt16, 16, 8), Pcm(kInt16, 16, 8)},
      {"nine channels", Aes3(9, 16), Pcm(kInt16, 16, 8)},
      {"unsigned output", Aes3(8, 16), Pcm(8, 16, 8)},
      {"24-bit integer output", Aes3(8, 24), Pcm(kInt16, 24, 8)},
      {"output frame smaller than its channels", Aes3(8, 16), smallFrame},
      {"nine output channels", Aes3(8, 16), Pcm(kFloat32, 32, 9)},
      {"rates differ", Aes3(8, 16), otherRate},
  };
  for (const Case& c : cases) {
    OSK_AES3_Decoder d(nullptr, &host_);
    EXPECT_EQ(Thrown([&] { d.Initialize(&c.in, &c.out, nullptr, 0); }), ac::kAudioCodecUnsupportedFormatError)
        << c.what;
    // A refused Initialize must leave the decoder uninitialised.
    EXPECT_FALSE(d.initialized()) << c.what;
  }
  OSK_AES3_Encoder e(nullptr, &host_);
  // Drops the messages printed by the decoders above, so that only the encoder's own line is
  // compared.
  stderrSoFar();
  const StreamDescription pcm = Pcm(kInt16, 16, 8);
  EXPECT_EQ(Thrown([&] { e.SetCurrentOutputFormat(pcm); }), ac::kAudioCodecUnsupportedFormatError);
  EXPECT_EQ(stderrSoFar(), "NV_AES3_Encoder::SetCurrentOutputFormat: only support NV AES3 for output\n");
  const StreamDescription floats = Pcm(kFloat32, 32, 8);
  EXPECT_EQ(Thrown([&] { e.SetCurrentInputFormat(floats); }), ac::kAudioCodecUnsupportedFormatError);
  // The output keeps its eight-channel default, so the mismatch comes up when Initialize compares
  // the two sides.
  const StreamDescription four = Pcm(kInt16, 16, 4);
  EXPECT_EQ(Thrown([&] { e.Initialize(&four, nullptr, nullptr, 0); }), ac::kAudioCodecUnsupportedFormatError)
      << "four channels in, eight out";
}

TEST_F(AES3Codec, DefaultDecoderHoldsAWholePacketAndReportsItsSize) {
  OSK_AES3_Decoder d(nullptr, &host_);
  stderrSoFar();
  ASSERT_EQ(Thrown([&] { d.Initialize(nullptr, nullptr, nullptr, 0); }), 0);
  // 1920 frames of eight 4-byte words make 61440 bytes.
  EXPECT_EQ(d.inputFormat().mBytesPerPacket, 61440u);
  // The input buffer must hold at least one whole packet, or the append below would accept none.
  EXPECT_GE(d.GetInputBufferByteSize(), 61440u);
  uint32_t value = 0, size = 4;
  d.GetProperty(FourCC("pakb"), &size, &value);
  EXPECT_EQ(value, 61440u);
  d.GetProperty(FourCC("pakf"), &size, &value);
  EXPECT_EQ(value, 1920u);
  std::vector<uint8_t> packet(61440);
  uint32_t bytes = uint32_t(packet.size()), packets = 1;
  d.AppendInputData(packet.data(), &bytes, &packets, nullptr);
  EXPECT_EQ(packets, 1u);
  // The filler shows that every sample is written. The default output is 32-bit float, so the PCM
  // takes as many bytes as the coded packet.
  std::vector<float> pcm(1920 * 8, 5.0f);
  bytes = uint32_t(pcm.size() * 4), packets = 1;
  EXPECT_EQ(d.ProduceOutputPackets(pcm.data(), &bytes, &packets, nullptr), ac::kProduceSuccess);
  EXPECT_EQ(bytes, 61440u);
  // All words of the packet are zero, slot numbers included, and they decode to silence.
  EXPECT_EQ(pcm, std::vector<float>(pcm.size(), 0.0f));
}

TEST_F(AES3Codec, PropertiesOfDecoderAndEncoder) {
  OSK_AES3_Decoder d(nullptr, &host_);
  uint8_t buffer[64];
  // The property takes 8 bytes, so a size of 4 is refused.
  uint32_t size = 4;
  EXPECT_EQ(Thrown([&] { d.GetProperty(FourCC("cmnc"), &size, buffer); }),
            ac::kAudioCodecBadPropertySizeError);
  size = 8;
  EXPECT_EQ(Thrown([&] { d.GetProperty(FourCC("xxxx"), &size, buffer); }),
            ac::kAudioCodecUnknownPropertyError);
  // The property cisr has no entry in GetPropertyInfo, although GetProperty answers it just below.
  EXPECT_EQ(Thrown([&] { d.GetPropertyInfo(FourCC("cisr"), &size, nullptr); }),
            ac::kAudioCodecUnknownPropertyError);
  double rate = 0;
  size = 8;
  d.GetProperty(FourCC("cisr"), &size, &rate);
  EXPECT_EQ(rate, 48000.0);
  uint64_t name = 0;
  // The decoder gets these strings through the host, which records them, so the order of the three
  // reads has to match the expected list. The third read returns 3.
  d.GetProperty(FourCC("lnam"), &size, &name);
  d.GetProperty(FourCC("lfor"), &size, &name);
  d.GetProperty(FourCC("lmak"), &size, &name);
  EXPECT_EQ(host_.names,
            (std::vector<std::string>{"Varnel AES3 Audio Decoder", "Varnel AES3 Audio", "L:Varnel, Inc."}));
  EXPECT_EQ(name, 3u);
  uint32_t version = d.Version();
  EXPECT_EQ(version, 0x20000u);
  // These codes are known but not writable, unlike the unknown code after them. The rate cisr
  // takes 8 bytes, yet a write with size 4 gets the illegal-operation error, so writability is
  // decided before the size.
  for (const char* p : {"pakb", "pakf", "vpk?", "cisr", "cosr", "lmrc", "acfi", "icl ", "init", "ubuf"})
    EXPECT_EQ(Thrown([&] { d.SetProperty(aes3test::Code(p), 4, buffer); }),
              ac::kAudioCodecIllegalOperationError)
        << p;
  EXPECT_EQ(Thrown([&] { d.SetProperty(FourCC("xxxx"), 4, buffer); }), ac::kAudioCodecUnknownPropertyError);
  // Formats only while uninitialised.
  const StreamDescription in = Aes3(8, 16);
  // One byte short of a 40-byte description, tried while formats may still be set so that the size
  // is the cause. After Initialize the right size is refused as well, with another error.
  EXPECT_EQ(Thrown([&] { d.SetProperty(FourCC("ifmt"), 39, &in); }), ac::kAudioCodecBadPropertySizeError);
  stderrSoFar();
  d.Initialize(nullptr, nullptr, nullptr, 0);
  EXPECT_EQ(Thrown([&] { d.SetProperty(FourCC("ifmt"), 40, &in); }), ac::kAudioCodecIllegalOperationError);
  size = 4;
  uint32_t init = 0;
  d.GetProperty(FourCC("init"), &size, &init);
  EXPECT_EQ(init, 1u);

  OSK_AES3_Encoder e(nullptr, &host_);
  uint32_t counts[2] = {};
  size = 8;
  e.GetProperty(FourCC("cmnc"), &size, counts);
  EXPECT_EQ(counts[0], 4u);
  EXPECT_EQ(counts[1], 8u);
  // The range is two doubles, hence 16 bytes. Both ends are 48000, the one rate the encoder takes.
  double range[2] = {};
  size = 16;
  e.GetProperty(FourCC("aisr"), &size, range);
  EXPECT_EQ(range[0], 48000.0);
  EXPECT_EQ(range[1], 48000.0);
  // Starts as true so that the call has to clear it.
  bool writable = true;
  e.GetPropertyInfo(FourCC("pad0"), &size, &writable);
  EXPECT_EQ(size, 4u);
  EXPECT_FALSE(writable);
  for (const char* p : {"aisr", "aosr", "pad0", "prim"})
    EXPECT_EQ(Thrown([&] { e.SetProperty(aes3test::Code(p), 4, buffer); }),
              ac::kAudioCodecIllegalOperationError)
        << p;
  // The encoder's default input is a frame of eight 16-bit samples.
  EXPECT_EQ(e.inputFormat().mBytesPerFrame, 16u);
  EXPECT_EQ(e.inputFormat().mBytesPerPacket, 16u);
}

TEST_F(AES3Codec, SupportedFormatListsInTheirOrder) {
  OSK_AES3_Decoder d(nullptr, &host_);
  StreamDescription list[3];
  // There is room for three descriptions of 40 bytes; two are returned, and size is lowered to the
  // 80 bytes written.
  uint32_t size = sizeof list;
  uint32_t infoSize = 0;
  d.GetPropertyInfo(FourCC("ofm#"), &infoSize, nullptr);
  EXPECT_EQ(infoSize, 80u);
  d.GetProperty(FourCC("ofm#"), &size, list);
  ASSERT_EQ(size, 80u);
  EXPECT_EQ(list[0].mFormatFlags, kInt16);
  EXPECT_EQ(list[0].mBitsPerChannel, 16u);
  EXPECT_EQ(list[1].mFormatFlags, kFloat32);
  EXPECT_EQ(list[1].mBitsPerChannel, 32u);
  // Only whole descriptions are written, so 60 bytes yield 40 and the remaining 20 are not used.
  size = 60;  // room for one whole description
  d.GetProperty(FourCC("of4i"), &size, list);
  EXPECT_EQ(size, 40u);
  size = 40;
  d.GetProperty(FourCC("ifm#"), &size, list);
  EXPECT_EQ(list[0].mFormatID, FourCC("aes3"));
  EXPECT_EQ(list[0].mBytesPerPacket, 61440u);
}

// 8-channel 16-bit PCM through the encoder and back through the decoder,
// several packets with a padded last one.
TEST_F(AES3Codec, DecodeOfEncodeGivesThePcmBack) {
  // 6460 frames: three full packets and a fourth with 700 frames.
  const uint32_t frames = 3 * 1920 + 700;
  std::vector<int16_t> pcm(size_t(frames) * 8);
  // Spreads the values over the whole 16-bit range, so lost, repeated or swapped samples would
  // show up in the comparison.
  for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = int16_t(uint32_t(i * 2654435761u) >> 16);

  OSK_AES3_Encoder e(nullptr, &host_);
  ASSERT_EQ(Thrown([&] { e.Initialize(nullptr, nullptr, nullptr, 0); }), 0);
  std::vector<uint8_t> coded;
  size_t fed = 0;
  bool ended = false;
  std::vector<uint8_t> packet(61440);
  // The limit keeps the test from running forever should the encoder never come to an end.
  for (int guard = 0; guard < 100; ++guard) {
    if (fed < frames) {
      uint32_t n = uint32_t(std::min<size_t>(frames - fed, 1000)), bytes = n * 16;
      e.AppendInputData(pcm.data() + fed * 8, &bytes, &n, nullptr);
      // The append may take fewer frames than offered, so progress follows the count it returns,
      // not the count asked for.
      fed += n;
    } else if (!ended) {
      // An append of zero packets tells the encoder that the input has ended. It is sent once,
      // after all frames were accepted, and lets the encoder pad the last packet.
      uint32_t n = 0, bytes = 0;
      e.AppendInputData(pcm.data(), &bytes, &n, nullptr);
      ended = true;
    }
    uint32_t bytes = uint32_t(packet.size()), n = 1;
    e.ProduceOutputPackets(packet.data(), &bytes, &n, nullptr);
    coded.insert(coded.end(), packet.begin(), packet.begin() + bytes);
    // Before the end is signalled, no packet just means that more input is needed, as after the
    // first 1000 frames. Only afterwards does it mean that all is written.
    if (ended && n == 0) break;
  }
  ASSERT_EQ(coded.size(), 4u * 61440);
  uint32_t pad = 0, size = 4;
  e.GetProperty(FourCC("pad0"), &size, &pad);
  EXPECT_EQ(pad, 1920u - 700u);

  OSK_AES3_Decoder d(nullptr, &host_);
  // The decoder's default output is float, so 16-bit PCM has to be asked for to compare with the
  // source.
  const StreamDescription out = Pcm(kInt16, 16, 8);
  ASSERT_EQ(Thrown([&] { d.Initialize(nullptr, &out, nullptr, 0); }), 0);
  std::vector<int16_t> decoded;
  std::vector<int16_t> chunk(1920 * 8);
  // Each packet is decoded before the next is appended, so one packet's worth of input space is
  // enough.
  for (size_t at = 0; at < coded.size(); at += 61440) {
    uint32_t bytes = 61440, n = 1;
    d.AppendInputData(coded.data() + at, &bytes, &n, nullptr);
    ASSERT_EQ(n, 1u);
    bytes = uint32_t(chunk.size() * 2), n = 1;
    d.ProduceOutputPackets(chunk.data(), &bytes, &n, nullptr);
    ASSERT_EQ(n, 1u);
    decoded.insert(decoded.end(), chunk.begin(), chunk.end());
  }
  ASSERT_EQ(decoded.size(), size_t(4 * 1920 * 8));
  // The decoded PCM is 7680 frames long and the source 6460, so the comparison covers the source's
  // length and the 1220 padding frames are checked for silence after it.
  EXPECT_TRUE(std::equal(pcm.begin(), pcm.end(), decoded.begin()));
  EXPECT_TRUE(
      std::all_of(decoded.begin() + long(pcm.size()), decoded.end(), [](int16_t s) { return s == 0; }));
}

TEST_F(AES3Codec, EncoderAtTheEndOfAnEmptyInputProducesOneSilentPacket) {
  OSK_AES3_Encoder e(nullptr, &host_);
  ASSERT_EQ(Thrown([&] { e.Initialize(nullptr, nullptr, nullptr, 0); }), 0);
  // The filler makes any byte the encoder leaves unwritten fail the word check below.
  std::vector<uint8_t> packet(61440, 0xEE);
  uint32_t bytes = uint32_t(packet.size()), n = 1;
  // The end not signalled yet: nothing.
  EXPECT_EQ(e.ProduceOutputPackets(packet.data(), &bytes, &n, nullptr), ac::kProduceNeedsMoreInput);
  EXPECT_EQ(n, 0u);
  uint32_t zero = 0, noBytes = 0;
  // With a count of zero this marks the end of the input, although none was ever given.
  e.AppendInputData(packet.data(), &noBytes, &zero, nullptr);
  bytes = uint32_t(packet.size()), n = 1;
  // The status asks for more input even though a packet was produced, so a caller has to go by the
  // packet count.
  EXPECT_EQ(e.ProduceOutputPackets(packet.data(), &bytes, &n, nullptr), ac::kProduceNeedsMoreInput);
  EXPECT_EQ(n, 1u);
  EXPECT_EQ(bytes, 61440u);
  // A silent packet is not all zero bytes: each word still carries its slot number.
  for (size_t w = 0; w < 1920 * 8; ++w) ASSERT_EQ(aes3test::WordAt(packet, w), w % 8) << w;
  // Padded once only.
  bytes = uint32_t(packet.size()), n = 1;
  EXPECT_EQ(e.ProduceOutputPackets(packet.data(), &bytes, &n, nullptr), ac::kProduceNeedsMoreInput);
  EXPECT_EQ(n, 0u);
}

// Two packets asked from two packets' worth of frames take frames 0-1919 and
// 1920-3839.
TEST_F(AES3Codec, EncoderPacketsTakeConsecutiveFrames) {
  OSK_AES3_Encoder e(nullptr, &host_);
  const StreamDescription in = Pcm(kInt16, 16, 1);
  StreamDescription out = Aes3(1, 0);
  ASSERT_EQ(Thrown([&] { e.Initialize(&in, &out, nullptr, 0); }), 0);
  std::vector<int16_t> pcm(3840);
  // Each sample equals its frame number; the largest, 3839, fits in 16 bits.
  for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = int16_t(i);
  // Mono 16-bit input has packets of one 2-byte frame, so 3840 of them are 7680 bytes.
  uint32_t bytes = 7680, n = 3840;
  e.AppendInputData(pcm.data(), &bytes, &n, nullptr);
  ASSERT_EQ(n, 3840u);
  // A frame keeps its eight words with one channel too, so each packet still takes 61440 bytes.
  std::vector<uint8_t> packets(2 * 61440);
  bytes = uint32_t(packets.size()), n = 2;
  EXPECT_EQ(e.ProduceOutputPackets(packets.data(), &bytes, &n, nullptr), ac::kProduceSuccess);
  EXPECT_EQ(n, 2u);
  // Word 8 * f is slot 0 of frame f, where the slot number adds nothing, so it is the frame number
  // shifted by 12. Frames 1919 and 1920 lie on the two sides of the packet boundary: a second
  // packet that started over would show 0 at 1920.
  for (uint32_t f : {0u, 1u, 1919u, 1920u, 3839u}) EXPECT_EQ(aes3test::WordAt(packets, 8 * f), f << 12) << f;
  EXPECT_EQ(e.GetUsedInputBufferByteSize(), 0u);
}

}  // namespace
