// The Ambrel bundle as a host loads it: manifest, module, dynamic symbol
// table, resources, and a frame encoded and decoded through the component
// manager.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "corlen/testing/CorEncodeHarness.h"
#include "platform/basefold/Basefold.h"
#include "platform/halvern/Halvern.h"
#include "platform/servel/ServelBundle.h"
#include "test_support/BundleTestSupport.h"

namespace {

// AMBREL_BUNDLE_DIR comes from the build and has to expand to a string literal, since it
// initializes a char array.
const char kBundle[] = AMBREL_BUNDLE_DIR;

// A missing key and a value of another type both give an empty string, so the type check guards
// the cast and a bad manifest shows up as a failed comparison.
std::string infoString(BFBundleRef bundle, const char* key) {
  BFTypeRef v = BFBundleGetValueForInfoDictionaryKey(bundle, BFStringMakeConstant(key));
  return v != nullptr && BFGetTypeID(v) == kBFStringTypeID
             ? BFStringGetCStringPtr(static_cast<BFStringRef>(v))
             : "";
}

class AmbrelBundleTest : public testing::Test {
 protected:
  // The reset comes first so that each test starts with the base image decompressor as the one
  // registered component; MissingBundleRegistersNothing counts on that.
  void SetUp() override {
    SVResetForTesting();
    HVRegisterBaseImageDecompressor();
  }
  void TearDown() override {
    // Both counts are read before the reset, while they still reflect the test body. A test
    // therefore has to close each instance it opens and dispose of each handle it receives.
    EXPECT_EQ(SVCountOpenInstances(), 0);
    EXPECT_EQ(SVCountLiveHandles(), 0);
    SVResetForTesting();
  }
};

TEST_F(AmbrelBundleTest, ManifestNamesTheBundleAndItsComponents) {
  const OpenedBundle opened(kBundle);
  BFBundleRef bundle = opened.bundle();
  ASSERT_NE(bundle, nullptr) << kBundle;
  EXPECT_EQ(infoString(bundle, "BFBundleIdentifier"), "com.varnel.halvern.Ambrel");
  EXPECT_EQ(infoString(bundle, "BFBundleVersion"), "2.1.7");
  EXPECT_EQ(infoString(bundle, "BFHumanReadableCopyright"), "Copyright Varnel. All rights reserved.");
  std::vector<SVBundleComponent> components;
  ASSERT_EQ(SVReadBundleComponents(BFBundleGetInfoDictionary(bundle), &components), 0);
  std::set<std::string> listed;
  for (const SVBundleComponent& c : components) {
    const OSType t = c.description.componentType, s = c.description.componentSubType;
    // Unpacks the two four-character codes from the most significant byte down, giving names such
    // as "imco/crch". The ten bytes are four, a slash, four and the terminating zero that insert()
    // needs.
    const char name[10] = {char(t >> 24), char(t >> 16), char(t >> 8), char(t), '/',
                           char(s >> 24), char(s >> 16), char(s >> 8), char(s), 0};
    listed.insert(name);
    EXPECT_EQ(c.description.componentManufacturer, SVFourCC("vrnl"));
    EXPECT_EQ(c.entryPoint, t == kHVCompressorComponentType ? "CorCompressorComponentDispatch"
                                                            : "CorDecompressorComponentDispatch");
  }
  // Five compressors and six decompressors: cr4x is listed for decoding only.
  const std::set<std::string> expected = {"imco/crch", "imco/crcn", "imco/crcs", "imco/crco",
                                          "imco/cr4h", "imdc/crch", "imdc/crcn", "imdc/crcs",
                                          "imdc/crco", "imdc/cr4h", "imdc/cr4x"};
  EXPECT_EQ(listed, expected);
  // The set folds duplicates together, so the size of the vector is compared as well; a component
  // listed twice would pass the set comparison alone.
  EXPECT_EQ(components.size(), expected.size());
}

TEST_F(AmbrelBundleTest, ModuleExportsExactlyTheTwoDispatchFunctions) {
  const OpenedBundle opened(kBundle);
  ASSERT_NE(opened.bundle(), nullptr);
  const std::string path = opened.modulePath();
  // Equality of the whole set makes an additional exported symbol fail just as a missing dispatch
  // function does.
  EXPECT_EQ(ExportedSymbols(path),
            (std::set<std::string>{"CorCompressorComponentDispatch", "CorDecompressorComponentDispatch"}));
  // The platform library is found through the module's RUNPATH.
  EXPECT_NE(ModuleRunPath(path).find("platform"), std::string::npos) << ModuleRunPath(path);
}

TEST_F(AmbrelBundleTest, RegistersEveryComponentWithTheBundleResources) {
  SVBundleRegistration bundle;
  ASSERT_EQ(SVRegisterBundleComponents(kBundle, &bundle), 0);
  EXPECT_EQ(bundle.identifier, "com.varnel.halvern.Ambrel");
  EXPECT_EQ(bundle.components.size(), 11u);
  // The zero subtype leaves the match open, so one description counts the compressors of this
  // manufacturer: 5 of the 11 components.
  const SVComponentDescription compressors{kHVCompressorComponentType, 0, SVFourCC("vrnl"), 0, 0};
  EXPECT_EQ(SVCountComponents(&compressors), 5);
  for (int16_t id = 257; id <= 262; ++id) {
    const std::vector<uint8_t>* info = bundle.resources->find(SVFourCC("cdci"), id);
    // Has to be an ASSERT, because the next line dereferences the pointer.
    ASSERT_NE(info, nullptr) << id;
    EXPECT_GE(info->size(), sizeof(HVCodecInfo));
  }
  SVComponentInstance c = nullptr;
  ASSERT_EQ(SVOpenADefaultComponent(kHVCompressorComponentType, SVFourCC("cr4h"), &c), 0);
  HVCodecInfo info;
  EXPECT_EQ(SVCallComponentSelector(c, kHVImageCodecGetCodecInfoSelect, &info), 0);
  EXPECT_GT(info.typeName[0], 0);
  // The settings text comes from the bundle's string list.
  SVHandle text = nullptr;
  EXPECT_EQ(SVCallComponentSelector(c, kHVImageCodecGetSettingsAsTextSelect, &text), 0);
  EXPECT_GT(SVGetHandleSize(text), 0u);
  // The caller owns the returned handle; without this call TearDown would count it as live.
  SVDisposeHandle(text);
  EXPECT_EQ(SVCloseComponent(c), 0);
  // Unregistering follows the closing of the instance, and the count of 0 below shows that it took
  // the compressors out again.
  SVUnregisterBundleComponents(&bundle);
  EXPECT_EQ(SVCountComponents(&compressors), 0);
}

TEST_F(AmbrelBundleTest, MissingBundleRegistersNothing) {
  SVBundleRegistration bundle;
  EXPECT_EQ(SVRegisterBundleComponents(std::string(kBundle) + ".absent", &bundle), kSVResourceNotFoundErr);
  // A null description counts every registered component.
  EXPECT_EQ(SVCountComponents(nullptr), 1);  // the base decompressor only
}

// One frame through the bundle's compressor and decompressor; the decoded
// picture equals the Corlen decoder's for the same frame and is close to the
// source.
TEST_F(AmbrelBundleTest, EncodeAndDecodeThroughTheComponentManager) {
  SVBundleRegistration bundle;
  ASSERT_EQ(SVRegisterBundleComponents(kBundle, &bundle), 0);
  const int32_t w = 96, h = 32;
  const CorPicture picture = CorMakePicture(CorContent::Texture, w, h);
  CorSourceWithTruth source = CorMakeAnySource(picture, kCorPixel2vuy);

  SVComponentInstance c = nullptr;
  ASSERT_EQ(SVOpenADefaultComponent(kHVCompressorComponentType, SVFourCC("crcn"), &c), 0);
  HVPixMap map;
  map.baseAddr = source.source.bytes.data();
  map.rowBytes = int32_t(source.source.image.bytesPerRow);
  // The order is top, left, bottom, right, so the height precedes the width. With 96 by 32 samples
  // a swap would change the picture's shape.
  map.bounds = {0, 0, int16_t(h), int16_t(w)};
  map.pixelFormat = kHVPixel2vuy;
  map.gammaLevel = -1;
  HVImageDescription desc;
  desc.cType = SVFourCC("crcn");
  desc.width = int16_t(w);
  desc.height = int16_t(h);
  HVCodecCapabilities caps;
  HVCompressParams params;
  params.imageDescription = &desc;
  params.sourcePixMap = &map;
  params.capabilities = &caps;
  ASSERT_EQ(SVCallComponentSelector(c, kHVImageCodecPreCompressSelect, &params), 0);
  int32_t needed = 0;
  // Asks for the worst-case size first, because the output buffer must exist before the band is
  // compressed.
  ASSERT_EQ(SVCallComponentSelector(c, kHVImageCodecGetMaxCompressionSizeSelect, &map, &map.bounds,
                                    int16_t(24), uint32_t(1023), &needed),
            0);
  std::vector<uint8_t> frame(static_cast<size_t>(needed));
  params.data = frame.data();
  params.bufferSize = needed;
  ASSERT_EQ(SVCallComponentSelector(c, kHVImageCodecBandCompressSelect, &params), 0);
  ASSERT_GT(params.dataSize, 0);
  // Cuts the buffer from the worst-case size to the bytes actually written. The decompressor's
  // bufferSize and the reference decode below both take their length from this vector.
  frame.resize(size_t(params.dataSize));
  EXPECT_EQ(SVCloseComponent(c), 0);

  SVComponentInstance d = nullptr;
  ASSERT_EQ(SVOpenADefaultComponent(kHVDecompressorComponentType, SVFourCC("crcn"), &d), 0);
  // Two bytes per pixel, 96 * 2 * 32 = 6144 in all. The 0xA5 fill makes bytes the decompressor
  // leaves unwritten stand out against the reference.
  std::vector<uint8_t> pixels(size_t(w) * 2 * h, 0xA5);
  HVPixMap dest;
  dest.baseAddr = pixels.data();
  dest.rowBytes = w * 2;
  dest.bounds = map.bounds;
  dest.pixelFormat = kHVPixel2vuy;
  HVCodecCapabilities dcaps;
  HVDecompressParams dparams;
  // The description used for compression is handed on, so both components work from the same one.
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
  // Runs only after both instances are closed; the reference decode below calls the decoder
  // directly and needs no registration.
  SVUnregisterBundleComponents(&bundle);

  int64_t rowBytes = 0;
  int32_t result = -1;
  const std::vector<uint8_t> reference = CorDecodeTo(frame, kCorPixel2vuy, w, h, &rowBytes, &result);
  ASSERT_EQ(result, int32_t(frame.size()));  // the decoder answers the frame size
  // Equal strides of 192 bytes, without padding, are what let the flat comparison below match
  // pixel to pixel.
  ASSERT_EQ(rowBytes, w * 2);
  EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), reference.begin()));
  // Matching the reference proves only that two decodes agree. Comparing with the source picture
  // also catches a frame that was encoded wrongly but decodes consistently.
  const CorPsnr psnr = CorPsnr2vuy(picture, pixels, w * 2, false);
  EXPECT_GT(psnr.luma, 38.0);
  EXPECT_GT(psnr.chroma, 38.0);
}

}  // namespace
