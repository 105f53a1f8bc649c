// The Brondel bundle as a host loads it: manifest, module, dynamic symbol
// table, the decoder through the audio framework and through the component
// manager, and the display names of its strings table.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "aes3/core/ACStreamDescription.h"
#include "platform/basefold/Basefold.h"
#include "platform/servel/ServelBundle.h"
#include "platform/sonvale/Sonvale.h"
#include "test_support/BundleTestSupport.h"

namespace {

// BRONDEL_BUNDLE_DIR has to expand to a string literal, because it initialises a char array.
const char kBundle[] = BRONDEL_BUNDLE_DIR;

// Each test runs between two resets of both platforms, with stderr captured, and fails if it
// leaves an instance open on either one.
class BrondelBundleTest : public testing::Test {
 protected:
  void SetUp() override {
    SVResetForTesting();
    SNResetForTesting();
    testing::internal::CaptureStderr();
  }
  void TearDown() override {
    testing::internal::GetCapturedStderr();
    // The counts are read before the resets, so an instance that a test forgot to close shows up
    // as a failure of that test.
    EXPECT_EQ(SNCountInstances(), 0);
    EXPECT_EQ(SVCountOpenInstances(), 0);
    SNResetForTesting();
    SVResetForTesting();
  }
};

TEST_F(BrondelBundleTest, ModuleExportsExactlyTheDecoderEntryAndFactory) {
  const std::string module = std::string(kBundle) + "/Brondel.so";
  // Comparing whole sets makes an extra export fail just as a missing one does, so the encoder's
  // entries must stay hidden.
  EXPECT_EQ(ExportedSymbols(module),
            (std::set<std::string>{"OSK_AES3_DecoderEntry", "OSK_AES3_DecoderFactory"}));
  EXPECT_NE(ModuleRunPath(module).find("platform"), std::string::npos) << ModuleRunPath(module);
}

// Eight channels of 16-bit words, slot j of frame f carrying f * 8 + j - 100.
std::vector<uint8_t> Packet(uint32_t frames) {
  std::vector<uint8_t> bytes;
  for (uint32_t f = 0; f < frames; ++f)
    for (uint32_t j = 0; j < 8; ++j) {
      // The sample sits from bit 12 upwards and the slot number in the low bits. Frame 0, slot 3
      // carries -97, giving 0xFFF9F003, stored low byte first as 03 F0 F9 FF. Shifting as unsigned
      // keeps negative samples well defined.
      const uint32_t word = (uint32_t(int32_t(f * 8 + j) - 100) << 12) | j;
      for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(word >> (8 * i)));
    }
  return bytes;
}

TEST_F(BrondelBundleTest, DecodesThroughTheAudioFramework) {
  SNBundleRegistration registration;
  ASSERT_EQ(SNRegisterBundleComponents(kBundle, &registration), 0);
  EXPECT_EQ(registration.identifier, "com.varnel.sonvale.Brondel");
  ASSERT_EQ(registration.components.size(), 1u);
  const SNComponentDescription looking{SVFourCC("adec"), SVFourCC("aes3"), 0, 0, 0};
  SNComponent component = SNFindNextComponent(nullptr, &looking);
  ASSERT_NE(component, nullptr);
  SNComponentInstance d = nullptr;
  ASSERT_EQ(SNComponentInstanceNew(component, &d), 0);

  // The maker's name comes from the bundle's strings table.
  BFStringRef maker = nullptr;
  // The property is one 8-byte string reference, and the base codec refuses a size that differs
  // from the expected one.
  uint32_t size = 8;
  ASSERT_EQ(SNCodecGetProperty(d, ac::FourCC("lmak"), &size, &maker), 0);
  EXPECT_STREQ(BFStringGetCStringPtr(maker), "Varnel, Inc.");
  // The codec hands over a reference that the caller owns, hence the release.
  BFRelease(maker);

  ac::StreamDescription output;
  output.mFormatID = ac::kFormatLinearPCM;
  output.mFormatFlags = 12;
  output.mBitsPerChannel = 16;
  // The format has to be set before SNCodecInitialize, since an initialised codec refuses a new
  // one. The null formats passed there leave this one in force.
  ASSERT_EQ(SNCodecSetProperty(d, ac::FourCC("ofmt"), 40, &output), 0);
  ASSERT_EQ(SNCodecInitialize(d, nullptr, nullptr, nullptr, 0), 0);
  const std::vector<uint8_t> packet = Packet(1920);
  uint32_t bytes = uint32_t(packet.size()), packets = 1;
  ASSERT_EQ(SNCodecAppendInputData(d, packet.data(), &bytes, &packets, nullptr), 0);
  EXPECT_EQ(packets, 1u);
  std::vector<int16_t> pcm(1920 * 8);
  uint32_t status = 0;
  bytes = uint32_t(pcm.size() * 2), packets = 1;
  ASSERT_EQ(SNCodecProduceOutputPackets(d, pcm.data(), &bytes, &packets, nullptr, &status), 0);
  EXPECT_EQ(status, 2u);
  EXPECT_EQ(bytes, 1920u * 16);
  // The largest expected sample is 15359 - 100 = 15259, so the cast to int16_t never wraps.
  for (size_t i = 0; i < pcm.size(); ++i) ASSERT_EQ(pcm[i], int16_t(int32_t(i) - 100)) << i;
  EXPECT_EQ(SNComponentInstanceDispose(d), 0);
  SNUnregisterBundleComponents(&registration);
}

TEST_F(BrondelBundleTest, OpensThroughTheComponentManager) {
  SVBundleRegistration registration;
  ASSERT_EQ(SVRegisterBundleComponents(kBundle, &registration), 0);
  SVComponentInstance c = nullptr;
  ASSERT_EQ(SVOpenADefaultComponent(SVFourCC("adec"), SVFourCC("aes3"), &c), 0);
  // The entry answers the version from the codec object, so this also shows that opening stored
  // it.
  EXPECT_EQ(SVCallComponentVersion(c), 0x20000);
  uint32_t size = 0;
  EXPECT_EQ(SVCallComponentSelector(c, int16_t(1), ac::FourCC("ofm#"), &size, nullptr), 0);
  // Two output formats of 40 bytes each.
  EXPECT_EQ(size, 80u);
  EXPECT_EQ(SVCloseComponent(c), 0);
  SVUnregisterBundleComponents(&registration);
}

}  // namespace
