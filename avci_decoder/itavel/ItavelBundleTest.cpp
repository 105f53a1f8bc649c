// The Itavel bundle as a host loads it: manifest, module, dynamic symbol
// table, resources, and a frame decoded through the component manager.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "AvciGlueTestSupport.h"
#include "platform/halvern/Halvern.h"
#include "platform/servel/ServelBundle.h"
#include "test_support/BundleTestSupport.h"

namespace avci::testing {
namespace {

const char kBundle[] = ITAVEL_BUNDLE_DIR;

// Component registrations outlast a single test, so each one starts from a reset registry with the
// base decompressor in place, and has to close and unregister what it opened.
class ItavelBundleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SVResetForTesting();
    HVRegisterBaseImageDecompressor();
  }
  void TearDown() override {
    // The counts come before the reset, while anything the test left behind can still be seen. A
    // failed ASSERT skips the test's own cleanup, so these may then fail as a consequence.
    EXPECT_EQ(SVCountOpenInstances(), 0);
    EXPECT_EQ(SVCountLiveHandles(), 0);
    SVResetForTesting();
  }
};

TEST_F(ItavelBundleTest, RegistersTheDecompressorOfEveryCodecType) {
  SVBundleRegistration bundle;
  ASSERT_EQ(SVRegisterBundleComponents(kBundle, &bundle), 0);
  EXPECT_EQ(bundle.identifier, "com.varnel.halvern.Itavel");
  // The zero subtype matches any codec type. Equality with the bundle's component count thus also
  // shows that it registers nothing but decompressors of this manufacturer.
  const SVComponentDescription ours{kHVDecompressorComponentType, 0, SVFourCC("vrnl"), 0, 0};
  const int32_t count = SVCountComponents(&ours);
  EXPECT_EQ(size_t(count), bundle.components.size());
  for (const char* t :
       {"ai12", "ai15", "ai1p", "ai52", "ai55", "ai5p", "ai5q", "ai44", "xf4c", "xfi8", "Xfi8"}) {
    // SVFourCC wants an array of five chars, but the loop variable is a plain pointer, hence the
    // cast. It holds only for entries of exactly four letters and their terminator.
    const SVComponentDescription one{kHVDecompressorComponentType,
                                     SVFourCC(*reinterpret_cast<const char(*)[5]>(t)), SVFourCC("vrnl"), 0,
                                     0};
    EXPECT_EQ(SVCountComponents(&one), 1) << t;
  }
  const std::vector<uint8_t>* info = bundle.resources->find(SVFourCC("cdci"), 257);
  ASSERT_NE(info, nullptr);
  // The resource may be longer than the fixed structure, so only a minimum is tested. It is read
  // before the bundle is unregistered.
  EXPECT_GE(info->size(), sizeof(HVCodecInfo));
  SVUnregisterBundleComponents(&bundle);
  EXPECT_EQ(SVCountComponents(&ours), 0);
}

TEST_F(ItavelBundleTest, ModuleExportsExactlyTheDispatchEntry) {
  const std::string path = OpenedBundle(kBundle).modulePath();
  EXPECT_EQ(ExportedSymbols(path), (std::set<std::string>{"AVCIDecompressorComponentDispatch"}));
  EXPECT_NE(ModuleRunPath(path).find("platform"), std::string::npos) << ModuleRunPath(path);
}

TEST_F(ItavelBundleTest, DecodesThroughTheComponentManager) {
  SVBundleRegistration bundle;
  ASSERT_EQ(SVRegisterBundleComponents(kBundle, &bundle), 0);
  const TestPicture& pic = ClassPicture({1280, 720, false, 2, false});
  SVComponentInstance d = nullptr;
  ASSERT_EQ(SVOpenADefaultComponent(kHVDecompressorComponentType, SVFourCC("ai1p"), &d), 0);
  HVCodecInfo codec;
  ASSERT_EQ(SVCallComponentSelector(d, kHVImageCodecGetCodecInfoSelect, &codec), 0);
  // The name is a Pascal string: its first byte is the length, here 9, and the text starts at
  // index 1.
  EXPECT_EQ(std::string(codec.typeName + 1, size_t(codec.typeName[0])), "AVC-Intra");
  EXPECT_EQ(SVCallComponentVersion(d), 0x20200);
  std::vector<uint8_t> pixels(1280 * 4 * 720 + 16);
  // Moves the start up to a 16-byte boundary, by at most 15 bytes, which the 16 spare ones cover:
  // an address ending in 8 moves by 8, an aligned one by 0. Rows of 5120 bytes keep that
  // alignment.
  uint8_t* base = pixels.data() + (16 - reinterpret_cast<uintptr_t>(pixels.data()) % 16) % 16;
  HVImageDescription desc;
  desc.cType = SVFourCC("ai1p");
  desc.width = 1280;
  desc.height = 720;
  HVPixMap map;
  map.baseAddr = base;
  map.rowBytes = 1280 * 4;
  // The order is top, left, bottom, right, so the height precedes the width.
  map.bounds = {0, 0, 720, 1280};
  map.pixelFormat = kHVPixelV216;
  HVCodecCapabilities caps;
  HVDecompressParams p;
  p.imageDescription = &desc;
  p.data = pic.stream.data();
  p.bufferSize = int32_t(pic.stream.size());
  p.destinationPixMap = &map;
  p.destinationRect = map.bounds;
  p.accuracy = 1024;
  p.capabilities = &caps;
  // Both calls take the same parameter block, which points at the locals above; they must stay
  // alive until the band call has returned.
  ASSERT_EQ(SVCallComponentSelector(d, kHVImageCodecPreDecompressSelect, &p), 0);
  ASSERT_EQ(SVCallComponentSelector(d, kHVImageCodecBandDecompressSelect, &p), 0);
  EXPECT_EQ(std::vector<uint8_t>(base, base + 1280 * 4 * 720), PlanesAsV216(pic, 1280, 720));
  EXPECT_EQ(SVCloseComponent(d), 0);
  SVUnregisterBundleComponents(&bundle);
}

}  // namespace
}  // namespace avci::testing
