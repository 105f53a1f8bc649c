// The Ulvane bundle as a host loads it: manifest, module, dynamic symbol
// table, resources, and a frame compressed to v210 and decompressed back
// through the component manager.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "platform/basefold/Basefold.h"
#include "platform/halvern/Halvern.h"
#include "platform/servel/ServelBundle.h"
#include "test_support/BundleTestSupport.h"

namespace {

// Checks the built bundle in the ULVANE_BUNDLE_DIR directory from the outside in: the component
// entries in its info dictionary, the symbols its module exports, the resources that come with
// registration, and a real encode and decode. The fixture resets the component manager around each
// test, and its teardown requires that no instance or handle is left. Tests that call components
// therefore register the bundle first, close the instances they open and unregister last. The
// round trip hands one image description and one frame buffer from the compressor to the
// decompressor.
const char kBundle[] = ULVANE_BUNDLE_DIR;

class UlvaneBundleTest : public testing::Test {
 protected:
  // The base image decompressor is registered after the reset, so the reset cannot discard it.
  void SetUp() override {
    SVResetForTesting();
    HVRegisterBaseImageDecompressor();
  }
  // The counts are read before the reset, which could otherwise hide a leak. A failed ASSERT
  // leaves the test body early, skipping its closes, so extra failures may then appear here.
  void TearDown() override {
    EXPECT_EQ(SVCountOpenInstances(), 0);
    EXPECT_EQ(SVCountLiveHandles(), 0);
    SVResetForTesting();
  }
};

TEST_F(UlvaneBundleTest, ManifestListsBothComponentsForBothCodecTypes) {
  const OpenedBundle opened(kBundle);
  BFBundleRef bundle = opened.bundle();
  ASSERT_NE(bundle, nullptr) << kBundle;
  EXPECT_STREQ(BFStringGetCStringPtr(BFBundleGetIdentifier(bundle)), "com.varnel.halvern.Ulvane");
  std::vector<SVBundleComponent> components;
  ASSERT_EQ(SVReadBundleComponents(BFBundleGetInfoDictionary(bundle), &components), 0);
  std::set<std::string> listed;
  for (const SVBundleComponent& c : components) {
    const OSType t = c.description.componentType, s = c.description.componentSubType;
    // Each code is unpacked from its high byte down, so type imco with subtype 2vuy is listed as
    // "imco/2vuy".
    listed.insert(std::string{char(t >> 24), char(t >> 16), char(t >> 8), char(t), '/', char(s >> 24),
                              char(s >> 16), char(s >> 8), char(s)});
    EXPECT_EQ(c.entryPoint, t == kHVCompressorComponentType ? "v210encodeComponentDispatch"
                                                            : "v210decodeComponentDispatch");
  }
  // A set ignores order and duplicates; the number of components is checked by the registration
  // test.
  EXPECT_EQ(listed, (std::set<std::string>{"imco/v210", "imco/2vuy", "imdc/v210", "imdc/2vuy"}));
}

TEST_F(UlvaneBundleTest, ModuleExportsExactlyTheTwoDispatchEntries) {
  const std::string path = OpenedBundle(kBundle).modulePath();
  // Set equality makes an extra exported symbol fail just as a missing one does.
  EXPECT_EQ(ExportedSymbols(path),
            (std::set<std::string>{"v210decodeComponentDispatch", "v210encodeComponentDispatch"}));
  EXPECT_NE(ModuleRunPath(path).find("platform"), std::string::npos) << ModuleRunPath(path);
}

TEST_F(UlvaneBundleTest, RegistersTheComponentsWithTheirCodecInformation) {
  SVBundleRegistration bundle;
  ASSERT_EQ(SVRegisterBundleComponents(kBundle, &bundle), 0);
  EXPECT_EQ(bundle.components.size(), 4u);
  for (int16_t id = 2003; id <= 2006; ++id) {
    const std::vector<uint8_t>* info = bundle.resources->find(SVFourCC("cdci"), id);
    ASSERT_NE(info, nullptr) << id;
    EXPECT_EQ(info->size(), sizeof(HVCodecInfo));
  }
  for (OSType type : {kHVCompressorComponentType, kHVDecompressorComponentType}) {
    SVComponentInstance c = nullptr;
    ASSERT_EQ(SVOpenADefaultComponent(type, SVFourCC("v210"), &c), 0);
    HVCodecInfo info;
    EXPECT_EQ(SVCallComponentSelector(c, kHVImageCodecGetCodecInfoSelect, &info), 0);
    EXPECT_GT(info.typeName[0], 0);
    EXPECT_EQ(SVCloseComponent(c), 0);
  }
  SVUnregisterBundleComponents(&bundle);
}

TEST_F(UlvaneBundleTest, EncodeAndDecodeThroughTheComponentManager) {
  SVBundleRegistration bundle;
  ASSERT_EQ(SVRegisterBundleComponents(kBundle, &bundle), 0);
  const int32_t w = 64, h = 4;
  std::vector<uint8_t> source(size_t(2 * w) * h);
  // The values run from 1 to 254 (1, 14, 27 and so on, wrapping from 248 to 7), so the samples
  // avoid 0 and 255, which 8-bit video reserves for sync codes.
  for (size_t i = 0; i < source.size(); ++i) source[i] = uint8_t(1 + (i * 13) % 254);

  SVComponentInstance c = nullptr;
  ASSERT_EQ(SVOpenADefaultComponent(kHVCompressorComponentType, SVFourCC("v210"), &c), 0);
  HVPixMap map;
  map.baseAddr = source.data();
  map.rowBytes = 2 * w;
  map.bounds = {0, 0, int16_t(h), int16_t(w)};
  map.pixelFormat = kHVPixel2vuy;
  map.gammaLevel = -1;
  HVImageDescription desc;
  desc.cType = SVFourCC("v210");
  desc.width = int16_t(w);
  desc.height = int16_t(h);
  HVCodecCapabilities caps;
  HVCompressParams params;
  params.imageDescription = &desc;
  params.sourcePixMap = &map;
  params.capabilities = &caps;
  // This call comes before the frame buffer is set; it settles the source format, which must be
  // the one the map already holds.
  ASSERT_EQ(SVCallComponentSelector(c, kHVImageCodecPreCompressSelect, &params), 0);
  EXPECT_EQ(params.wantedSourcePixelType, kHVPixel2vuy);
  // v210 packs 6 pixels into 16 bytes, so 64 pixels need 11 groups or 176 bytes, padded to 256;
  // four rows make 1024 bytes.
  std::vector<uint8_t> frame(size_t(256) * h);  // rows of two 128-byte blocks
  params.data = frame.data();
  params.bufferSize = int32_t(frame.size());
  ASSERT_EQ(SVCallComponentSelector(c, kHVImageCodecBandCompressSelect, &params), 0);
  EXPECT_EQ(params.dataSize, 256 * h);
  EXPECT_EQ(SVCloseComponent(c), 0);

  SVComponentInstance d = nullptr;
  ASSERT_EQ(SVOpenADefaultComponent(kHVDecompressorComponentType, SVFourCC("v210"), &d), 0);
  // A constant fill cannot equal the varied source, so an untouched destination fails the final
  // comparison.
  std::vector<uint8_t> pixels(source.size(), 0xA5);
  HVPixMap dest;
  dest.baseAddr = pixels.data();
  dest.rowBytes = 2 * w;
  dest.bounds = map.bounds;
  dest.pixelFormat = kHVPixel2vuy;
  HVCodecCapabilities dcaps;
  HVDecompressParams dparams;
  dparams.imageDescription = &desc;
  dparams.data = frame.data();
  dparams.bufferSize = int32_t(frame.size());
  dparams.destinationPixMap = &dest;
  dparams.destinationRect = dest.bounds;
  dparams.accuracy = 1024;
  dparams.capabilities = &dcaps;
  ASSERT_EQ(SVCallComponentSelector(d, kHVImageCodecPreDecompressSelect, &dparams), 0);
  ASSERT_EQ(SVCallComponentSelector(d, kHVImageCodecBandDecompressSelect, &dparams), 0);
  EXPECT_EQ(SVCloseComponent(d), 0);
  SVUnregisterBundleComponents(&bundle);
  // Byte equality is a fair demand because v210 keeps 10 bits per sample, enough to hold 8-bit
  // samples without loss.
  EXPECT_EQ(pixels, source);
}

}  // namespace
