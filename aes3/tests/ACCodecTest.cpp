// The audio codec classes: the input ring buffer, the base properties, the
// matching and order of format lists, OQMutex and the process-wide kind.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "AES3TestSupport.h"
#include "aes3/core/ACCodec.h"

namespace {

using ac::FourCC;
using ac::StreamDescription;
using aes3test::Thrown;

// A simple codec of fixed-size input packets, for the buffer's cases.
class PacketCodec : public ac::ACSimpleCodec {
 public:
  // The packet size goes straight into the input format because Initialize below ignores the
  // descriptions passed to it. AppendInputData counts in packets of this size, so 512 bytes with
  // 32-byte packets hold 16.
  PacketCodec(uint32_t bufferSize, uint32_t packetBytes) : ACSimpleCodec(nullptr, nullptr, bufferSize) {
    mutableInputFormat().mBytesPerPacket = packetBytes;
  }
  // Takes none of its arguments into account, so the tests can pass nulls. The call itself is
  // still needed: appending before it throws the state error.
  void Initialize(const StreamDescription*, const StreamDescription*, const void*, uint32_t) override {
    SimpleInitialize(0);
  }
  // Produces nothing; the tests take the input out with read and consume instead.
  uint32_t ProduceOutputPackets(void*, uint32_t*, uint32_t*, ac::StreamPacketDescription*) override {
    return 0;
  }
  // GetInputBytes takes count by address and lowers it to the bytes held, so the copy has to use
  // count after the call. With 512 bytes held, read(1000) gives 512. Nothing is consumed.
  std::vector<uint8_t> read(uint32_t count) {
    const uint8_t* p = GetInputBytes(&count);
    return std::vector<uint8_t>(p, p + count);
  }
  void consume(uint32_t n) { ConsumeInputData(n); }
};

// Values count up from first and wrap at 256, so Bytes(320, 100) reaches 0 again at index 156.
std::vector<uint8_t> Bytes(size_t n, uint8_t first) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = uint8_t(first + i);
  return v;
}

TEST(ACRingBuffer, AppendAcceptsWholePacketsThatFit) {
  PacketCodec c(512, 32);
  c.Initialize(nullptr, nullptr, nullptr, 0);
  const std::vector<uint8_t> data = Bytes(640, 0);
  // Both counts are in and out: 20 packets of 32 bytes are offered, and 16 packets or 512 bytes
  // come back as accepted. The caller has to offer the rest again.
  uint32_t bytes = 640, packets = 20;
  c.AppendInputData(data.data(), &bytes, &packets, nullptr);
  EXPECT_EQ(packets, 16u);
  EXPECT_EQ(bytes, 512u);
  EXPECT_EQ(c.GetUsedInputBufferByteSize(), 512u);
  // A full buffer is no error; the append just reports that it took nothing.
  bytes = 32, packets = 1;
  c.AppendInputData(data.data(), &bytes, &packets, nullptr);
  EXPECT_EQ(packets, 0u);
  EXPECT_EQ(bytes, 0u);
}

TEST(ACRingBuffer, ShortByteSizeAppendsNothing) {
  PacketCodec c(512, 32);
  c.Initialize(nullptr, nullptr, nullptr, 0);
  const std::vector<uint8_t> data = Bytes(96, 0);
  // Three packets of 32 bytes need 96, so 95 is one byte short. The whole append is refused,
  // without keeping the two packets that would fit.
  uint32_t bytes = 95, packets = 3;
  EXPECT_EQ(Thrown([&] { c.AppendInputData(data.data(), &bytes, &packets, nullptr); }),
            ac::kAudioCodecStateError);
  EXPECT_EQ(c.GetUsedInputBufferByteSize(), 0u);
  PacketCodec uninitialised(512, 32);
  // Both failures give the same code, so the size goes back to the full 96 bytes to leave the
  // absent Initialize as the cause.
  bytes = 96;
  EXPECT_EQ(Thrown([&] { uninitialised.AppendInputData(data.data(), &bytes, &packets, nullptr); }),
            ac::kAudioCodecStateError);
}

TEST(ACRingBuffer, WrapsAroundAndReadsAContiguousCopy) {
  // Capacity 512 + 64: 16 packets, drop 10, add 10 more (the write wraps).
  PacketCodec c(512, 32);
  c.Initialize(nullptr, nullptr, nullptr, 0);
  const std::vector<uint8_t> first = Bytes(512, 0), second = Bytes(320, 100);
  uint32_t bytes = 512, packets = 16;
  c.AppendInputData(first.data(), &bytes, &packets, nullptr);
  // Drops ten packets and leaves 192 bytes. The second write then starts at offset 512 of 576: 64
  // bytes go before the end and 256 at the start.
  c.consume(320);
  bytes = 320, packets = 10;
  c.AppendInputData(second.data(), &bytes, &packets, nullptr);
  ASSERT_EQ(packets, 10u);
  EXPECT_EQ(c.GetUsedInputBufferByteSize(), 512u);
  // The 192 bytes left of the first block come before the 320 of the second, 512 in all, and must
  // read as one run despite the wrap.
  std::vector<uint8_t> expected(first.begin() + 320, first.end());
  expected.insert(expected.end(), second.begin(), second.end());
  EXPECT_EQ(c.read(1000), expected);  // clamped to what is held
  // Consuming need not stop at a packet boundary: 200 is not a multiple of 32, and 312 bytes
  // remain.
  c.consume(200);
  EXPECT_EQ(c.read(312), std::vector<uint8_t>(expected.begin() + 200, expected.end()));
  // Unlike a read, a consume is not clamped: 313 bytes with 312 held is an error.
  EXPECT_EQ(Thrown([&] { c.consume(313); }), ac::kAudioCodecUnspecifiedError);
  c.Reset();
  EXPECT_EQ(c.GetUsedInputBufferByteSize(), 0u);
}

TEST(ACRingBuffer, BufferSizesAreBounded) {
  PacketCodec c(512, 32);
  // 0x80000000 is above the accepted range and 0 is below it. The value fine is used with a size
  // of 2 to show that a wrong property size has its own error.
  const uint32_t huge = 0x80000000u, none = 0, fine = 4096;
  EXPECT_EQ(Thrown([&] { c.SetProperty(FourCC("tbuf"), 4, &huge); }), ac::kAudioCodecParameterError);
  EXPECT_EQ(Thrown([&] { c.SetProperty(FourCC("tbuf"), 4, &none); }), ac::kAudioCodecParameterError);
  EXPECT_EQ(Thrown([&] { c.SetProperty(FourCC("tbuf"), 2, &fine); }), ac::kAudioCodecBadPropertySizeError);
  c.SetProperty(FourCC("tbuf"), 4, &fine);
  uint32_t value = 0, size = 4;
  c.GetProperty(FourCC("tbuf"), &size, &value);
  EXPECT_EQ(value, 4096u);
  // Settable while initialised too; the buffer is emptied.
  c.Initialize(nullptr, nullptr, nullptr, 0);
  const std::vector<uint8_t> data = Bytes(64, 0);
  uint32_t bytes = 64, packets = 2;
  c.AppendInputData(data.data(), &bytes, &packets, nullptr);
  // Setting the size it already has still drops the 64 bytes held.
  c.SetProperty(FourCC("tbuf"), 4, &fine);
  EXPECT_EQ(c.GetUsedInputBufferByteSize(), 0u);
  c.Uninitialize();
  // After Uninitialize a read throws; it does not return an empty result.
  EXPECT_EQ(Thrown([&] { c.read(1); }), ac::kAudioCodecStateError);
}

TEST(ACBaseCodec, PropertyTable) {
  PacketCodec c(512, 32);
  struct Case {
    const char* property;
    uint32_t size;
    bool writable;
  };
  // The sizes are in bytes. The list ifm# has size 0 here because PacketCodec adds no formats, and
  // kuki is writable even though its size is 0.
  const Case cases[] = {{"cmnc", 8, false}, {"lmak", 8, false}, {"lnam", 8, false}, {"prim", 8, false},
                        {"ifmt", 40, true}, {"ofmt", 40, true}, {"init", 4, false}, {"lmrc", 4, false},
                        {"mnip", 4, false}, {"mnop", 4, false}, {"pakd", 4, false}, {"prmm", 4, false},
                        {"tbuf", 4, true},  {"ubuf", 4, false}, {"kuki", 0, true},  {"ifm#", 0, false}};
  for (const Case& k : cases) {
    // Both outputs start with values that no row expects, so a call that leaves them untouched
    // fails the checks.
    uint32_t size = 99;
    bool writable = !k.writable;
    c.GetPropertyInfo(aes3test::Code(k.property), &size, &writable);
    EXPECT_EQ(size, k.size) << k.property;
    EXPECT_EQ(writable, k.writable) << k.property;
  }
  uint32_t values[2] = {}, size = 8;
  c.GetProperty(FourCC("cmnc"), &size, values);
  EXPECT_EQ(values[0], 1u);
  EXPECT_EQ(values[1], 2u);
  size = 4;
  c.GetProperty(FourCC("prmm"), &size, values);
  EXPECT_EQ(values[0], 2u);
  // A known but read-only property and an unknown code give different errors.
  EXPECT_EQ(Thrown([&] { c.SetProperty(FourCC("cmnc"), 8, values); }), ac::kAudioCodecIllegalOperationError);
  EXPECT_EQ(Thrown([&] { c.SetProperty(FourCC("zzzz"), 8, values); }), ac::kAudioCodecUnknownPropertyError);
  // The base answers no 'lfor' of its own.
  size = 8;
  EXPECT_EQ(Thrown([&] { c.GetProperty(FourCC("lfor"), &size, values); }),
            ac::kAudioCodecUnknownPropertyError);
}

// Only the fields given here are set; the packet and frame sizes keep their defaults. Passing 0
// for a field makes it match anything.
StreamDescription Lpcm(uint32_t flags, uint32_t bits, uint32_t channels = 2, double rate = 48000) {
  StreamDescription d;
  d.mFormatID = FourCC("lpcm");
  d.mFormatFlags = flags;
  d.mBitsPerChannel = bits;
  d.mChannelsPerFrame = channels;
  d.mSampleRate = rate;
  return d;
}

TEST(FormatLists, Matching) {
  struct Case {
    const char* what;
    StreamDescription a, b;
    bool match;
  };
  StreamDescription aes3;
  aes3.mFormatID = FourCC("aes3");
  // The flags are 1 float, 2 big-endian, 4 signed, 8 packed, 0x10 aligned high and 0x20
  // non-interleaved, so 12 is a packed signed integer and 9 a packed float. A differing flag is
  // ignored where it cannot change the layout: byte order in 8-bit samples, or interleaving with
  // one channel.
  const Case cases[] = {
      {"same", Lpcm(12, 16), Lpcm(12, 16), true},
      {"zero fields match anything", Lpcm(12, 16), Lpcm(0, 0, 0, 0), true},
      {"bits differ", Lpcm(12, 16), Lpcm(12, 24), false},
      {"bit 31", Lpcm(12 | 0x80000000u, 16), Lpcm(12, 16), true},
      {"aligned high of packed", Lpcm(12 | 0x10, 16), Lpcm(12, 16), true},
      {"aligned high, one unpacked", Lpcm(4 | 0x10, 24), Lpcm(12, 24), false},
      {"signed of floats", Lpcm(9 | 4, 32), Lpcm(9, 32), true},
      {"big-endian of packed 8-bit", Lpcm(8 | 2, 8), Lpcm(8, 8), true},
      {"big-endian of 16-bit", Lpcm(12 | 2, 16), Lpcm(12, 16), false},
      {"non-interleaved of mono", Lpcm(12 | 0x20, 16, 1), Lpcm(12, 16, 1), true},
      {"non-interleaved of stereo", Lpcm(12 | 0x20, 16, 2), Lpcm(12, 16, 2), false},
      {"codes differ", Lpcm(12, 16), aes3, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ac::DescriptionsMatch(c.a, c.b), c.match) << c.what;
    // The match has to be symmetric, also when just one side has the zero fields or the extra
    // flag.
    EXPECT_EQ(ac::DescriptionsMatch(c.b, c.a), c.match) << c.what;
  }
}

TEST(FormatLists, AddingKeepsOrderAndDropsMatches) {
  StreamDescription aes3, aac;
  aes3.mFormatID = FourCC("aes3");
  aac.mFormatID = FourCC("aac ");
  std::vector<StreamDescription> list;
  for (const StreamDescription& d :
       {aes3, Lpcm(9, 32), Lpcm(12, 24), Lpcm(12 | 0x40, 16), aac, Lpcm(12, 16, 2, 96000),
        Lpcm(12, 16, 2, 44100), Lpcm(12, 16, 1, 44100), Lpcm(12 | 0x10, 16, 1, 44100)})
    ac::AddFormat(&list, d);
  // Nine formats go in and eight stay: the last one differs from the 44100 Hz mono entry by the
  // aligned-high flag, which means nothing for packed samples, so the earlier entry is kept. PCM
  // comes first, with integers before floats and 0x40 last; among the plain 16-bit integers the
  // lower rate, then fewer channels, lead.
  const std::vector<std::tuple<uint32_t, uint32_t, uint32_t, double, uint32_t>> expected = {
      {FourCC("lpcm"), 12, 16, 44100, 1}, {FourCC("lpcm"), 12, 16, 44100, 2},
      {FourCC("lpcm"), 12, 16, 96000, 2}, {FourCC("lpcm"), 12, 24, 48000, 2},
      {FourCC("lpcm"), 9, 32, 48000, 2},  {FourCC("lpcm"), 12 | 0x40, 16, 48000, 2},
      {FourCC("aac "), 0, 0, 0, 0},       {FourCC("aes3"), 0, 0, 0, 0}};
  ASSERT_EQ(list.size(), expected.size());
  for (size_t i = 0; i < list.size(); ++i) {
    const auto& [code, flags, bits, rate, channels] = expected[i];
    EXPECT_EQ(list[i].mFormatID, code) << i;
    EXPECT_EQ(list[i].mFormatFlags, flags) << i;
    EXPECT_EQ(list[i].mBitsPerChannel, bits) << i;
    EXPECT_EQ(list[i].mSampleRate, rate) << i;
    EXPECT_EQ(list[i].mChannelsPerFrame, channels) << i;
  }
}

TEST(OQMutex, OwnerTracking) {
  ac::OQMutex m("test");
  EXPECT_TRUE(m.IsFree());
  EXPECT_TRUE(m.Lock());
  EXPECT_FALSE(m.Lock());  // held already: stays locked once
  EXPECT_TRUE(m.IsOwnedByCurrentThread());
  bool acquired = true;
  // The result says whether the thread holds the mutex after the call, and acquired whether this
  // call took it. An owner gets true and false, another thread false twice, and a free mutex gives
  // true twice.
  EXPECT_TRUE(m.Try(&acquired));
  EXPECT_FALSE(acquired);
  bool otherGot = true, otherAcquired = true;
  // Joining at once makes it safe to read the captured results on the main thread.
  std::thread([&] { otherGot = m.Try(&otherAcquired); }).join();
  EXPECT_FALSE(otherGot);
  EXPECT_FALSE(otherAcquired);
  {
    ac::OQMutex::Unlocker unlocker(m);
    EXPECT_TRUE(m.IsFree());
    std::thread([&] {
      otherGot = m.Try(&otherAcquired);
      // The thread must give the mutex back before it ends, since the Unlocker takes it again for
      // the main thread when the scope closes.
      m.Unlock();
    }).join();
    EXPECT_TRUE(otherGot);
    EXPECT_TRUE(otherAcquired);
  }
  EXPECT_TRUE(m.IsOwnedByCurrentThread());
  // One Unlock is enough after two calls of Lock, because locks are not counted.
  m.Unlock();
  EXPECT_TRUE(m.IsFree());
  m.Unlock();  // not held: nothing
  EXPECT_TRUE(m.IsFree());
}

}  // namespace
