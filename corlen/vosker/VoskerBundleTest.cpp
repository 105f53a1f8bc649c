// The Vosker bundle as a host loads it: manifest, module, dynamic symbol
// table, and frames through the exported factories.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "CorDcModel.h"
#include "corlen/encoder/CorEncoder.h"
#include "platform/codexa/CodexaHost.h"
#include "test_support/BundleTestSupport.h"

namespace {

// Loads the built bundle afresh for each test and checks that the test gives back every object it
// made. Tests reach the plug-ins through the two factory pointers found with dlsym, as a host
// would, and not through linked symbols.
class VoskerBundleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    opened_ = OpenedBundle(VOSKER_BUNDLE_DIR);
    bundle_ = opened_.bundle();
    ASSERT_NE(bundle_, nullptr) << VOSKER_BUNDLE_DIR;
    modulePath_ = opened_.modulePath();
    ASSERT_FALSE(modulePath_.empty());
    // RTLD_NOW resolves the module's undefined functions at load, so a missing one fails here with
    // a dlerror text and not in the middle of a decode. RTLD_LOCAL keeps the module's symbols from
    // resolving references elsewhere in the process.
    module_ = dlopen(modulePath_.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module_, nullptr) << dlerror();
    // A failed lookup gives null and is not checked here; ExportsExactlyTheTwoFactories asserts
    // both pointers.
    decoderFactory_ =
        reinterpret_cast<CWVideoDecoderFactory>(dlsym(module_, "CorVideoDecoder_CreateInstance"));
    encoderFactory_ =
        reinterpret_cast<CWVideoEncoderFactory>(dlsym(module_, "CorVideoEncoder_CreateInstance"));
    // The module's process-wide format lists are built before the count is taken.
    for (FourCharCode type : {CorFourCC("crcn"), CorFourCC("cr4h")}) {
      // This host goes away at the end of each pass, so its objects are gone before the live count
      // is read and only the lists kept by the module add to the baseline.
      CWDecoderHost warm;
      ASSERT_EQ(warm.create(decoderFactory_, type), 0);
      for (BFStringRef key : {kCWDecompressionPropertyKey_SupportedPixelFormatsOrderedByQuality,
                              kCWDecompressionPropertyKey_SupportedPixelFormatsOrderedByPerformance,
                              kCWDecompressionPropertyKey_PixelFormatsWithReducedResolutionSupport}) {
        BFTypeRef list = nullptr;
        // The copy hands over a reference, which is released at once. The list itself is expected
        // to live on inside the module.
        warm.copyProperty(key, &list);
        BFRelease(list);
      }
    }
    // The baseline includes whatever opened_ holds. That stays balanced because gtest destroys the
    // fixture, and opened_ with it, after TearDown().
    live_ = BFLiveObjectCount();
  }
  // Hosts that are locals of a test body are already destroyed here. What remains above the
  // baseline is a reference that the test, a host or the module failed to release.
  void TearDown() override {
    EXPECT_EQ(BFLiveObjectCount(), live_) << "objects leaked";
    // The module stays loaded: its process-wide format lists live as long as the process.
  }
  OpenedBundle opened_;
  BFBundleRef bundle_ = nullptr;  // borrowed from opened_
  std::string modulePath_;
  void* module_ = nullptr;
  CWVideoDecoderFactory decoderFactory_ = nullptr;
  CWVideoEncoderFactory encoderFactory_ = nullptr;
  // Object count at the end of SetUp(), compared again in TearDown().
  int64_t live_ = 0;
};

TEST_F(VoskerBundleTest, ManifestNamesTheModuleAndItsPlugIns) {
  EXPECT_STREQ(BFStringGetCStringPtr(BFBundleGetIdentifier(bundle_)), "com.varnel.codexa.Vosker");
  auto plugins =
      static_cast<BFArrayRef>(BFBundleGetValueForInfoDictionaryKey(bundle_, BFSTR("CodexaPlugIns")));
  // Asserted, not expected, because the loop below reads exactly two entries. Collecting them in a
  // set leaves their order in the manifest open.
  ASSERT_EQ(BFArrayGetCount(plugins), 2);
  std::set<std::string> entries;
  for (BFIndex i = 0; i < 2; ++i) {
    auto plugin = static_cast<BFDictionaryRef>(BFArrayGetValueAtIndex(plugins, i));
    entries.insert(
        BFStringGetCStringPtr(static_cast<BFStringRef>(BFDictionaryGetValue(plugin, BFSTR("EntryPoint")))));
  }
  EXPECT_EQ(entries,
            (std::set<std::string>{"CorVideoDecoder_CreateInstance", "CorVideoEncoder_CreateInstance"}));
}

TEST_F(VoskerBundleTest, ExportsExactlyTheTwoFactories) {
  EXPECT_EQ(ExportedSymbols(modulePath_),
            (std::set<std::string>{"CorVideoDecoder_CreateInstance", "CorVideoEncoder_CreateInstance"}));
  EXPECT_NE(decoderFactory_, nullptr);
  EXPECT_NE(encoderFactory_, nullptr);
  // An internal function of the linked libraries must not be found by name, which shows that the
  // export list is in force at run time as well as in the file's symbol table.
  EXPECT_EQ(dlsym(module_, "CorBuildSegmentChain"), nullptr);
}

TEST_F(VoskerBundleTest, DecodesThroughTheExportedFactory) {
  CorTestFrameRecipe recipe;
  recipe.width = 64;
  recipe.height = 32;
  CorDcModel model;
  // The model is installed in the recipe before the frame is built and the expected pixels are
  // computed, so both come from the same content. The 128 below is the row size, 64 pixels of 2
  // bytes.
  model.install(recipe);
  const std::vector<uint8_t> frame = CorBuildTestFrame(recipe);
  const CorDcModel::Expected expected = model.expect(recipe, 1, kCorPixel2vuy, 64, 32, 128, 0);

  CWDecoderHost host;
  ASSERT_EQ(host.create(decoderFactory_, CorFourCC("crcn")), 0);
  // Asks for 2vuy output, the format the model's expectation is written in. The attributes are set
  // before the session starts.
  BFMutableDictionaryRef want = BFDictionaryCreateMutable(nullptr, 0);
  BFDictionarySetSInt32(want, kPWPixelBufferPixelFormatTypeKey, int32_t(kCorPixel2vuy));
  host.setDestinationAttributes(want);
  BFRelease(want);
  QZVideoFormatDescriptionRef desc = nullptr;
  QZVideoFormatDescriptionCreate(nullptr, CorFourCC("crcn"), 64, 32, nullptr, &desc);
  ASSERT_EQ(host.startSession(desc), 0);
  QZBlockBufferRef block = nullptr;
  QZBlockBufferCreateEmpty(nullptr, 0, 0, &block);
  QZBlockBufferAppendBytes(block, frame.data(), frame.size());
  // The sample buffer carries one sample, whose size is that of the whole frame.
  const size_t size = frame.size();
  QZSampleBufferRef sample = nullptr;
  QZSampleBufferCreate(nullptr, block, true, nullptr, nullptr, desc, 1, 0, nullptr, 1, &size, &sample);
  ASSERT_EQ(host.decodeFrame(sample), 0);
  // Borrowed from the host's frame list, so it is used only before clearFrames() below.
  PWPixelBufferRef buffer = host.frames().at(0).buffer;
  PWPixelBufferLockBaseAddress(buffer, 0);
  std::vector<uint8_t> pixels;
  // Rows are copied one at a time because the buffer's row size may exceed the 128 bytes of
  // pixels; the padding would otherwise shift every later row against the expectation.
  for (int32_t row = 0; row < 32; ++row) {
    const uint8_t* line = PWPixelBufferGetBaseAddress(buffer) + row * PWPixelBufferGetBytesPerRow(buffer);
    pixels.insert(pixels.end(), line, line + 128);
  }
  PWPixelBufferUnlockBaseAddress(buffer, 0);
  EXPECT_EQ(CorFirstMismatch(expected, pixels), -1);
  host.clearFrames();
  // The test created these three itself. Leaving one out would fail the count in TearDown().
  for (BFTypeRef o : {BFTypeRef(sample), BFTypeRef(block), BFTypeRef(desc)}) BFRelease(o);
}

TEST_F(VoskerBundleTest, EncoderSessionThroughTheExportedFactory) {
  struct Case {
    FourCharCode type;
    OSStatus start;
  };
  // Creating an encoder succeeds for both types; the unsupported 'cr4x' is turned down later, when
  // its session starts.
  for (const Case c : {Case{CorFourCC("crch"), 0}, Case{CorFourCC("cr4x"), kCWCouldNotCreateInstanceErr}}) {
    CWEncoderHost host;
    ASSERT_EQ(host.create(encoderFactory_, c.type), 0);
    EXPECT_EQ(host.startSession(64, 32), c.start) << c.type;
  }
  // A 10-bit RGB source is refused by a 4:2:2 profile before any encoding.
  CWEncoderHost host;
  ASSERT_EQ(host.create(encoderFactory_, CorFourCC("crch")), 0);
  ASSERT_EQ(host.startSession(64, 32), 0);
  PWPixelBufferRef image = nullptr;
  ASSERT_EQ(PWPixelBufferCreate(nullptr, 64, 32, kCorPixelR210, 0, false, &image), 0);
  EXPECT_EQ(host.encodeFrame(image, QZTimeMake(0, 25), QZTimeMake(1, 25)), kCWPixelTransferNotSupportedErr);
  // A refused frame is still delivered: the host receives one entry with a null sample, so a
  // caller counting frames does not wait for one that will not come.
  ASSERT_EQ(host.frames().size(), 1u);
  EXPECT_EQ(host.frames()[0].sample, nullptr);
  host.clearFrames();
  BFRelease(image);
}

TEST_F(VoskerBundleTest, EncodesAndDecodesThroughTheExportedFactories) {
  // A smooth ramp in 2vuy, encoded as 'crch' and decoded back.
  const int32_t w = 64, h = 32;
  PWPixelBufferRef source = nullptr;
  ASSERT_EQ(PWPixelBufferCreate(nullptr, w, h, kCorPixel2vuy, 0, false, &source), 0);
  PWPixelBufferLockBaseAddress(source, 0);
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* line = PWPixelBufferGetBaseAddress(source) + y * PWPixelBufferGetBytesPerRow(source);
    for (int32_t x = 0; x < w; ++x) {
      // Even pixels carry the first chroma sample and odd ones the second, as 2vuy shares them
      // between two pixels. With y up to 31 chroma stays within 97 to 159, and luma runs from 16
      // to 205, so nothing wraps in a byte.
      line[2 * x] = uint8_t(x % 2 ? 128 + y : 128 - y);
      line[2 * x + 1] = uint8_t(16 + 3 * x);
    }
  }
  PWPixelBufferUnlockBaseAddress(source, 0);
  CWEncoderHost encoder;
  ASSERT_EQ(encoder.create(encoderFactory_, CorFourCC("crch")), 0);
  ASSERT_EQ(encoder.startSession(w, h), 0);
  ASSERT_EQ(encoder.encodeFrame(source, QZTimeMake(0, 25), QZTimeMake(1, 25)), 0);
  // Borrowed from the encoder's frame list. The decoder reads it below, so encoder.clearFrames()
  // has to wait until decoding is done.
  QZSampleBufferRef sample = encoder.frames().at(0).sample;
  ASSERT_NE(sample, nullptr);

  CWDecoderHost decoder;
  ASSERT_EQ(decoder.create(decoderFactory_, CorFourCC("crch")), 0);
  BFMutableDictionaryRef want = BFDictionaryCreateMutable(nullptr, 0);
  BFDictionarySetSInt32(want, kPWPixelBufferPixelFormatTypeKey, int32_t(kCorPixel2vuy));
  decoder.setDestinationAttributes(want);
  BFRelease(want);
  // The decoder is started from the description the encoder attached, so the round trip tests that
  // description along with the coded data.
  ASSERT_EQ(decoder.startSession(QZSampleBufferGetFormatDescription(sample)), 0);
  ASSERT_EQ(decoder.decodeFrame(sample), 0);
  PWPixelBufferRef out = decoder.frames().at(0).buffer;
  PWPixelBufferLockBaseAddress(source, 0);
  PWPixelBufferLockBaseAddress(out, 0);
  double error = 0;
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* a = PWPixelBufferGetBaseAddress(source) + y * PWPixelBufferGetBytesPerRow(source);
    const uint8_t* b = PWPixelBufferGetBaseAddress(out) + y * PWPixelBufferGetBytesPerRow(out);
    // Covers the 2 * w pixel bytes of a row, luma and chroma alike, and leaves out any row
    // padding.
    for (int32_t i = 0; i < 2 * w; ++i) error += double(a[i] - b[i]) * double(a[i] - b[i]);
  }
  PWPixelBufferUnlockBaseAddress(out, 0);
  PWPixelBufferUnlockBaseAddress(source, 0);
  const double mse = error / (2.0 * w * h);
  // Peak signal-to-noise ratio in dB. More than 40 dB means a mean squared error below 255 * 255 /
  // 10000, about 6.5. Identical pictures would divide by zero and count as 99.
  EXPECT_GT(mse > 0 ? 10 * std::log10(255.0 * 255.0 / mse) : 99.0, 40.0);
  decoder.clearFrames();
  encoder.clearFrames();
  BFRelease(source);
}

}  // namespace
