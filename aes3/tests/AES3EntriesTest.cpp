// The AES3 codec's glue: the component entry through the component manager,
// the plug-in factory through the audio framework, the platform calls found
// by name, and the statuses every failure comes back as.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "AES3TestSupport.h"
#include "aes3/codec/AES3Entries.h"
#include "platform/sonvale/Sonvale.h"

namespace {

using ac::FourCC;
using aes3test::Aes3;
using aes3test::Pcm;

// Both descriptions share the subtype aes3 and differ only in the first code, so each has to be
// registered with the entry or factory of its own kind.
const SVComponentDescription kDecoder{SVFourCC("adec"), SVFourCC("aes3"), SVFourCC("vrnl"), 0, 0};
const SVComponentDescription kEncoder{SVFourCC("aenc"), SVFourCC("aes3"), SVFourCC("vrnl"), 0, 0};

// Gives each test empty platform registries and no remembered platform calls, and fails any test
// that leaves an instance of either platform API open.
class AES3Entries : public testing::Test {
 protected:
  void SetUp() override {
    SVResetForTesting();
    SNResetForTesting();
    // Looked-up calls are remembered across instances, so without this a lookup replaced by one
    // test could go unused or leak into the next.
    AES3ForgetPlatformCallsForTesting();
    // Googletest allows one stderr capture at a time, so TearDown has to end this one; the
    // captured text is dropped.
    testing::internal::CaptureStderr();
  }
  void TearDown() override {
    testing::internal::GetCapturedStderr();
    // Both counts are read before the resets, so that an instance the test forgot is still there
    // to be counted.
    EXPECT_EQ(SVCountOpenInstances(), 0);
    EXPECT_EQ(SNCountInstances(), 0);
    SVResetForTesting();
    SNResetForTesting();
    AES3ForgetPlatformCallsForTesting();
  }
};

// One 8-channel 16-bit frame a packet, slot j carrying j + 1.
std::vector<uint8_t> Frames(uint32_t count) {
  // The running sample number sits from bit 12 up and the slot number in the low bits: frame 1,
  // slot 2 gives 11, hence the word 0x0000B002. A frame is 8 words or 32 bytes, so three frames
  // make 96 bytes.
  std::vector<uint8_t> bytes;
  for (uint32_t f = 0; f < count; ++f)
    for (uint32_t j = 0; j < 8; ++j) aes3test::PutWord(&bytes, ((f * 8 + j + 1) << 12) | j);
  return bytes;
}

// Drives one decoder through numbered selectors in the order a host would: query, initialise with
// 4, append with 6, produce with 7, then 5 and 8. Later checks depend on the state left by earlier
// ones.
TEST_F(AES3Entries, ComponentManagerRoute) {
  SVComponent component = SVRegisterComponent(kDecoder, OSK_AES3_DecoderEntry, nullptr);
  SVComponentInstance c = nullptr;
  ASSERT_EQ(SVOpenComponent(component, &c), 0);
  EXPECT_EQ(SVCallComponentVersion(c), 0x20000);
  // Four negative selectors and 1 to 8 are supported; the next loop probes just outside both
  // ranges and the gap at 0.
  for (int16_t s : {-4, -3, -2, -1, 1, 4, 8}) EXPECT_EQ(SVCallComponentCanDo(c, s), 1) << s;
  for (int16_t s : {-6, -5, 0, 9}) EXPECT_EQ(SVCallComponentCanDo(c, s), 0) << s;
  for (int16_t s : {0, 9, 100}) EXPECT_EQ(SVCallComponentSelector(c, s), ac::kAudioCodecBadSelector) << s;

  // Properties: sizes, missing pointers, errors as statuses.
  uint32_t size = 0;
  // Starts at 7 so that the 1 expected below can only have been written by the call.
  uint8_t writable = 7;
  EXPECT_EQ(SVCallComponentSelector(c, int16_t(1), FourCC("ifmt"), &size, &writable), 0);
  EXPECT_EQ(size, 40u);
  EXPECT_EQ(writable, 1);
  // Both outputs of the property query are optional.
  EXPECT_EQ(SVCallComponentSelector(c, int16_t(1), FourCC("ifmt"), nullptr, nullptr), 0);
  uint32_t values[2];
  size = 4;
  EXPECT_EQ(SVCallComponentSelector(c, int16_t(2), FourCC("cmnc"), &size, values),
            ac::kAudioCodecBadPropertySizeError);
  EXPECT_EQ(SVCallComponentSelector(c, int16_t(2), FourCC("cmnc"), &size, nullptr),
            ac::kAudioCodecParameterError);
  EXPECT_EQ(SVCallComponentSelector(c, int16_t(3), FourCC("tbuf"), uint32_t(4), nullptr),
            ac::kAudioCodecParameterError);

  // A whole decode of three one-frame packets.
  const ac::StreamDescription in = Aes3(8, 16, 1), out = Pcm(12, 16, 8);
  // Eight 16-bit channels in and out, one frame a packet, with no extra configuration: a decoded
  // frame takes 16 bytes.
  EXPECT_EQ(SVCallComponentSelector(c, int16_t(4), &in, &out, nullptr, uint32_t(0)), 0);
  const std::vector<uint8_t> packets = Frames(3);
  uint32_t bytes = uint32_t(packets.size()), count = 3;
  EXPECT_EQ(SVCallComponentSelector(c, int16_t(6), packets.data(), &bytes, &count, nullptr), 0);
  EXPECT_EQ(count, 3u);
  // A missing packet count appends nothing.
  bytes = 32;
  EXPECT_EQ(SVCallComponentSelector(c, int16_t(6), packets.data(), &bytes, nullptr, nullptr), 0);
  // The byte count comes back as the amount consumed: 32 bytes were offered and none taken.
  EXPECT_EQ(bytes, 0u);
  std::vector<int16_t> pcm(24);
  uint32_t status = 0;
  // Three frames of eight 2-byte samples are 48 bytes, exactly the 24 entries of pcm.
  bytes = 48, count = 3;
  EXPECT_EQ(SVCallComponentSelector(c, int16_t(7), pcm.data(), &bytes, &count, nullptr, &status), 0);
  EXPECT_EQ(status, ac::kProduceSuccess);
  // Sample i belongs to frame i / 8, slot i % 8, where Frames stored i + 1, so this checks both
  // frame order and slot order.
  for (int i = 0; i < 24; ++i) EXPECT_EQ(pcm[size_t(i)], i + 1);
  // The status pointer is required, while the null packet descriptions before it were accepted in
  // the successful call above.
  EXPECT_EQ(SVCallComponentSelector(c, int16_t(7), pcm.data(), &bytes, &count, nullptr, nullptr),
            ac::kAudioCodecParameterError);
  // The size matches the 40 bytes reported earlier, so the refusal is about the moment: the input
  // format cannot be set while the codec is initialised.
  EXPECT_EQ(SVCallComponentSelector(c, int16_t(3), FourCC("ifmt"), uint32_t(40), &in),
            ac::kAudioCodecIllegalOperationError);
  EXPECT_EQ(SVCallComponentSelector(c, int16_t(5)), 0);
  EXPECT_EQ(SVCallComponentSelector(c, int16_t(8)), 0);
  bytes = 48, count = 1;
  // After selectors 5 and 8 the codec no longer produces, even with a buffer large enough for a
  // frame.
  EXPECT_EQ(SVCallComponentSelector(c, int16_t(7), pcm.data(), &bytes, &count, nullptr, &status),
            ac::kAudioCodecStateError);
  EXPECT_EQ(SVCloseComponent(c), 0);
}

// Without the storage call the object could never be reached again: the
// open fails and leaves nothing behind.
TEST_F(AES3Entries, EntryWithoutTheStorageCallFailsToOpen) {
  // Every name is answered with null, so the entry cannot find the storage call. TearDown then
  // confirms that the failed open left no instance.
  SNSetFrameworkLookupForTesting([](const char*, const char*) -> void* { return nullptr; });
  SVComponent component = SVRegisterComponent(kDecoder, OSK_AES3_DecoderEntry, nullptr);
  SVComponentInstance c = nullptr;
  EXPECT_EQ(SVOpenComponent(component, &c), kSVCantOpenHandlerErr);
  EXPECT_EQ(c, nullptr);
}

// This adapter and the next take untyped handles and cast them back to the platform's types, so
// that the lookup below can hand out their addresses.
void* InstanceGetComponent(void* instance) {
  return SNComponentInstanceGetComponent(static_cast<SNComponentInstance>(instance));
}
int32_t ComponentGetDescription(void* component, SNComponentDescription* description) {
  return SNComponentGetDescription(static_cast<SNComponent>(component), description);
}

// Covers the plug-in factory twice: through registered instances, with the lookups logged, and by
// calling the factory directly to inspect its method table.
TEST_F(AES3Entries, AudioComponentRoute) {
  std::vector<std::string> looked;
  // The lambda holds looked by reference, so it must not be called after this test body returns.
  SNSetFrameworkLookupForTesting([&looked](const char* framework, const char* name) -> void* {
    looked.push_back(std::string(framework) + ":" + name);
    if (std::string(name) == "SNComponentInstanceGetComponent")
      return reinterpret_cast<void*>(&InstanceGetComponent);
    if (std::string(name) == "SNComponentGetDescription")
      return reinterpret_cast<void*>(&ComponentGetDescription);
    return nullptr;
  });
  SNComponent component = SNRegisterComponent(kDecoder, "AES3", OSK_AES3_DecoderFactory);
  SNComponentInstance d = nullptr, second = nullptr;
  ASSERT_EQ(SNComponentInstanceNew(component, &d), 0);
  // The second instance exists to prove the lookups are not repeated: the log must hold two
  // entries, not four.
  ASSERT_EQ(SNComponentInstanceNew(component, &second), 0);
  // The audio component's description was asked for at construction; the
  // calls were looked up once.
  EXPECT_EQ(looked, (std::vector<std::string>{"Sonvale:SNComponentInstanceGetComponent",
                                              "Sonvale:SNComponentGetDescription"}));
  EXPECT_EQ(SNComponentInstanceDispose(second), 0);

  SNComponentPlugInInterface* plugIn = OSK_AES3_DecoderFactory();
  ASSERT_NE(plugIn, nullptr);
  // Outside 1 to 8 the table answers null, even for -1, which the component manager route does
  // support.
  for (int16_t s : {0, 9, -1}) EXPECT_EQ(plugIn->Lookup(s), nullptr) << s;
  for (int16_t s = 1; s <= 8; ++s) EXPECT_NE(plugIn->Lookup(s), nullptr) << s;
  // A null component instance is accepted by Open. Close follows at once and the object is not
  // used again.
  EXPECT_EQ(plugIn->Open(plugIn, nullptr), 0);
  EXPECT_EQ(plugIn->Close(plugIn), 0);

  uint32_t size = 0;
  uint8_t writable = 0;
  EXPECT_EQ(SNCodecGetPropertyInfo(d, FourCC("tbuf"), &size, &writable), 0);
  EXPECT_EQ(size, 4u);
  EXPECT_EQ(writable, 1);
  EXPECT_EQ(SNCodecGetPropertyInfo(d, FourCC("xxxx"), nullptr, nullptr), ac::kAudioCodecUnknownPropertyError);
  const ac::StreamDescription in = Aes3(2, 16, 1), out = Pcm(9, 32, 2);
  // The casts rely on ac::StreamDescription and SNStreamDescription having the same memory layout.
  EXPECT_EQ(SNCodecInitialize(d, reinterpret_cast<const SNStreamDescription*>(&in),
                              reinterpret_cast<const SNStreamDescription*>(&out), nullptr, 0),
            0);
  const std::vector<uint8_t> packets = Frames(2);
  // Packets keep all eight slots although only two channels are decoded, so two frames are still
  // 64 bytes.
  uint32_t bytes = 64, count = 2;
  EXPECT_EQ(SNCodecAppendInputData(d, packets.data(), &bytes, &count, nullptr), 0);
  std::vector<float> pcm(4);
  uint32_t status = 0;
  // Four packets are asked for but only two frames were appended, so the count comes back as 2
  // with a status asking for more input.
  bytes = 16, count = 4;
  EXPECT_EQ(SNCodecProduceOutputPackets(d, pcm.data(), &bytes, &count, nullptr, &status), 0);
  EXPECT_EQ(status, ac::kProduceNeedsMoreInput);
  EXPECT_EQ(count, 2u);
  // Slots 0 and 1 of each frame are kept: 1 and 2, then 9 and 10, each divided by 32767 for float
  // output.
  EXPECT_EQ(pcm, (std::vector<float>{1 / 32767.0f, 2 / 32767.0f, 9 / 32767.0f, 10 / 32767.0f}));
  bytes = 4, count = 1;
  EXPECT_EQ(SNCodecProduceOutputPackets(d, pcm.data(), &bytes, &count, nullptr, nullptr),
            ac::kAudioCodecParameterError);
  EXPECT_EQ(SNComponentInstanceDispose(d), 0);
}

TEST_F(AES3Entries, DisplayNamesComeFromTheStrings) {
  SNComponent component = SNRegisterComponent(kDecoder, "AES3", OSK_AES3_DecoderFactory);
  SNComponentInstance d = nullptr;
  ASSERT_EQ(SNComponentInstanceNew(component, &d), 0);
  for (const auto& [property, text] : std::vector<std::pair<const char*, const char*>>{
           {"lnam", "Varnel AES3 Audio Decoder"}, {"lfor", "Varnel AES3 Audio"}, {"lmak", "Varnel, Inc."}}) {
    BFStringRef name = nullptr;
    // The property value is a string reference, so the buffer is the 8 bytes of a pointer.
    uint32_t size = 8;
    ASSERT_EQ(SNCodecGetProperty(d, aes3test::Code(property), &size, &name), 0) << property;
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(BFStringGetCStringPtr(name), text) << property;
    // The caller owns the returned name and has to release it.
    BFRelease(name);
  }
  EXPECT_EQ(SNComponentInstanceDispose(d), 0);
}

TEST_F(AES3Entries, EncoderEntriesEncode) {
  SNComponent component = SNRegisterComponent(kEncoder, "AES3 encoder", OSK_AES3_EncoderFactory);
  SNComponentInstance e = nullptr;
  ASSERT_EQ(SNComponentInstanceNew(component, &e), 0);
  // Null formats are accepted; the defaults then take the 16-byte frame of eight 16-bit samples
  // appended below.
  EXPECT_EQ(SNCodecInitialize(e, nullptr, nullptr, nullptr, 0), 0);
  std::vector<int16_t> pcm(8, -1);
  uint32_t bytes = 16, count = 1;
  EXPECT_EQ(SNCodecAppendInputData(e, pcm.data(), &bytes, &count, nullptr), 0);
  // An append of zero packets follows the single frame, and a whole packet is then expected from
  // that one frame.
  count = 0;
  EXPECT_EQ(SNCodecAppendInputData(e, pcm.data(), &bytes, &count, nullptr), 0);
  // 61440 bytes are 1920 frames of 8 slots of 4 bytes.
  std::vector<uint8_t> packet(61440);
  uint32_t status = 0;
  bytes = 61440, count = 1;
  EXPECT_EQ(SNCodecProduceOutputPackets(e, packet.data(), &bytes, &count, nullptr, &status), 0);
  EXPECT_EQ(count, 1u);
  // Word 2 is frame 0, slot 2: the sample -1 fills the upper bits with ones above the slot number.
  // Word 10 is slot 2 of frame 1, past the input, so only the slot number remains.
  EXPECT_EQ(aes3test::WordAt(packet, 2), 0xFFFFF002u);
  EXPECT_EQ(aes3test::WordAt(packet, 10), 2u);  // padding
  EXPECT_EQ(SNComponentInstanceDispose(e), 0);

  SVComponent manager = SVRegisterComponent(kEncoder, OSK_AES3_EncoderEntry, nullptr);
  SVComponentInstance c = nullptr;
  ASSERT_EQ(SVOpenComponent(manager, &c), 0);
  EXPECT_EQ(SVCallComponentVersion(c), 0x20000);
  EXPECT_EQ(SVCloseComponent(c), 0);
}

}  // namespace
