// The audio codec framework stand-in: registration and lookup of audio
// components, instances made by factories, the codec calls through lookup,
// and the calls found by name.
#include <gtest/gtest.h>

#include "platform/sonvale/Sonvale.h"

namespace {

struct Fake {
  SNComponentPlugInInterface interface;
  int opens = 0, closes = 0, resets = 0;
  int32_t openStatus = 0;
};
Fake gFake;

int32_t FakeOpen(void* self, SNComponentInstance) {
  auto* f = static_cast<Fake*>(self);
  ++f->opens;
  return f->openStatus;
}
int32_t FakeClose(void* self) {
  ++static_cast<Fake*>(self)->closes;
  return 0;
}
int32_t FakeReset(void* self) {
  ++static_cast<Fake*>(self)->resets;
  return 0;
}
SNMethod FakeLookup(int16_t selector) {
  return selector == kSNCodecResetSelect ? reinterpret_cast<SNMethod>(&FakeReset) : nullptr;
}
SNComponentPlugInInterface* FakeFactory() {
  gFake.interface = {&FakeOpen, &FakeClose, &FakeLookup, nullptr};
  return &gFake.interface;
}
SNComponentPlugInInterface* NoFactory() { return nullptr; }

const SNComponentDescription kDecoder{SVFourCC("adec"), SVFourCC("aes3"), SVFourCC("vrnl"), 0, 0};

class SonvaleTest : public testing::Test {
 protected:
  void SetUp() override {
    SNResetForTesting();
    gFake = Fake{};
  }
  void TearDown() override { SNResetForTesting(); }
};

TEST_F(SonvaleTest, ComponentsInstancesAndCalls) {
  SNComponent c = SNRegisterComponent(kDecoder, "fake", FakeFactory);
  const SNComponentDescription other{SVFourCC("aenc"), 0, 0, 0, 0}, any{SVFourCC("adec"), 0, 0, 0, 0};
  EXPECT_EQ(SNFindNextComponent(nullptr, &other), nullptr);
  EXPECT_EQ(SNFindNextComponent(nullptr, &any), c);
  EXPECT_EQ(SNFindNextComponent(c, &any), nullptr);
  SNComponentDescription d;
  EXPECT_EQ(SNComponentGetDescription(c, &d), 0);
  EXPECT_EQ(d.componentSubType, SVFourCC("aes3"));

  SNComponentInstance i = nullptr;
  ASSERT_EQ(SNComponentInstanceNew(c, &i), 0);
  EXPECT_EQ(SNComponentInstanceGetComponent(i), c);
  EXPECT_EQ(SNCodecReset(i), 0);
  EXPECT_EQ(gFake.resets, 1);
  EXPECT_EQ(SNCodecUninitialize(i), -4);  // lookup gives nothing
  EXPECT_EQ(SNComponentInstanceDispose(i), 0);
  EXPECT_EQ(gFake.closes, 1);
  EXPECT_EQ(SNCodecReset(i), kSVParamErr);  // no longer open
  EXPECT_EQ(SNComponentInstanceGetComponent(i), nullptr);

  gFake.openStatus = -108;
  EXPECT_EQ(SNComponentInstanceNew(c, &i), -108);
  EXPECT_EQ(i, nullptr);
  EXPECT_EQ(SNCountInstances(), 0);
  SNUnregisterComponent(c);
  EXPECT_EQ(SNComponentInstanceNew(c, &i), kSVInvalidComponentErr);
  EXPECT_EQ(SNComponentInstanceNew(SNRegisterComponent(kDecoder, "none", NoFactory), &i), kSVMemFullErr);
}

TEST_F(SonvaleTest, CallsFoundByName) {
  for (const char* name :
       {"SVGetComponentInstanceStorage", "SVSetComponentInstanceStorage", "SVGetComponentInfo"})
    EXPECT_NE(SNFrameworkSymbol("Servel", name), nullptr) << name;
  for (const char* name : {"SNComponentInstanceGetComponent", "SNComponentGetDescription"})
    EXPECT_NE(SNFrameworkSymbol("Sonvale", name), nullptr) << name;
  EXPECT_EQ(SNFrameworkSymbol("Sonvale", "SVGetComponentInfo"), nullptr);
  EXPECT_EQ(SNFrameworkSymbol("Servel", "nothing"), nullptr);
  SNSetFrameworkLookupForTesting([](const char*, const char*) -> void* { return nullptr; });
  EXPECT_EQ(SNFrameworkSymbol("Servel", "SVGetComponentInfo"), nullptr);
  SNSetFrameworkLookupForTesting(nullptr);
  EXPECT_NE(SNFrameworkSymbol("Servel", "SVGetComponentInfo"), nullptr);
}

TEST_F(SonvaleTest, MissingBundleRegistersNothing) {
  SNBundleRegistration r;
  EXPECT_EQ(SNRegisterBundleComponents("/nonexistent/None.bundle", &r), kSVResourceNotFoundErr);
  EXPECT_TRUE(r.components.empty());
  EXPECT_EQ(SNFindNextComponent(nullptr, nullptr), nullptr);
}

}  // namespace
