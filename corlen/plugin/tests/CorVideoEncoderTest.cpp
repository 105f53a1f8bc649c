// CorVideoEncoder through the Codexa host: source negotiation, properties,
// per-frame parameters and encoded frames decoded back by the decoder plug-in.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "CorPluginTestSupport.h"
#include "corlen/plugin/CorVideoDecoder.h"
#include "corlen/plugin/CorVideoEncoder.h"
#include "platform/codexa/CodexaHost.h"

namespace {

// Drives the encoder plug-in the way a client would: a host object creates an instance for a codec
// type, starts a session, sets properties and submits images, then keeps what comes back in its
// list of frames. PluginOf reaches behind the host, so that tests can also read the plug-in's own
// fields and ask for its per-frame parameters. MakeSource and Psnr serve the round trip, where an
// encoded sample goes through the decoder plug-in and is compared with its source byte by byte.
// The fixture compares the number of live BF objects before and after, so a test must release
// whatever it creates.
constexpr FourCharCode kCrch = CorFourCC("crch");
constexpr FourCharCode kCrcn = CorFourCC("crcn");
constexpr FourCharCode kCrcs = CorFourCC("crcs");
constexpr FourCharCode kCrco = CorFourCC("crco");
constexpr FourCharCode kCr4h = CorFourCC("cr4h");
constexpr FourCharCode kCr4x = CorFourCC("cr4x");

// The pointer is borrowed from the host, so it must not outlive the host or be released.
CorVideoEncoder* PluginOf(const CWEncoderHost& host) {
  return video_plugin::PluginObject<CorVideoEncoder>(host.object());
}

// Keeps the order of the array, so comparing the result with a list checks the order of preference
// as well as the members. Reading 64 bits and narrowing gives the same 32-bit code whether the
// number was stored signed or unsigned.
std::vector<uint32_t> Codes(BFTypeRef array) {
  std::vector<uint32_t> out;
  for (BFIndex i = 0; i < BFArrayGetCount(static_cast<BFArrayRef>(array)); ++i) {
    int64_t v = 0;
    BFNumberGetValue(static_cast<BFNumberRef>(BFArrayGetValueAtIndex(static_cast<BFArrayRef>(array), i)),
                     kBFNumberSInt64Type, &v);
    out.push_back(uint32_t(v));
  }
  return out;
}

class CorVideoEncoderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The round trips go through the decoder plug-in.
    CorBuildDecoderFormatLists();
    // Counted after the format lists are built, so that whatever those lists keep alive belongs to
    // the baseline and does not look like a leak of the test.
    live_ = BFLiveObjectCount();
  }
  // Runs once the test body has returned and its local hosts are destroyed, so a difference here
  // comes from an object the test or the plug-in did not release.
  void TearDown() override { EXPECT_EQ(BFLiveObjectCount(), live_) << "objects leaked"; }
  int64_t live_ = 0;
};

// Creation accepts any code and the refusal comes from startSession. The plug-in's state has to
// follow the status: a refused session leaves it inactive and without an encoder. 'cr4x' is
// refused just like the made-up 'abcd', although the plug-in does have a name and property keys
// for it.
TEST_F(CorVideoEncoderTest, StartSessionJudgesTheCodecType) {
  struct Case {
    FourCharCode type;
    OSStatus status;
  };
  for (const Case c :
       {Case{kCr4x, kCWCouldNotCreateInstanceErr}, Case{CorFourCC("abcd"), kCWCouldNotCreateInstanceErr},
        Case{kCrco, 0}, Case{kCr4h, 0}}) {
    CWEncoderHost host;
    ASSERT_EQ(host.create(CorVideoEncoder_CreateInstance, c.type), 0);  // any type is made
    EXPECT_EQ(host.startSession(1920, 1080), c.status);
    EXPECT_EQ(PluginOf(host)->active, c.status == 0 ? 1 : 0);
    EXPECT_EQ(PluginOf(host)->encoder != nullptr, c.status == 0);
  }
}

// The 4444 list holds the eleven formats of the 422 list plus the three 10-bit RGB ones (N302,
// R10k, R210), and it starts with 4:4:4 formats where the 422 list starts with 4:2:2. The order is
// part of the check, so moving an entry fails the test.
TEST_F(CorVideoEncoderTest, SourceFormatsPerFamily) {
  const std::vector<uint32_t> family422 = {kCorPixelV216, kCorPixelV210, kCorPixelY416, kCorPixelR4fl,
                                           kCorPixelB64a, kCorPixel2vuy, kCorPixelYuvs, kCorPixelY408,
                                           kCorPixelR408, kCorPixelV408, kCorPixelARGB};
  const std::vector<uint32_t> family4444 = {kCorPixelY416, kCorPixelR4fl, kCorPixelB64a, kCorPixelN302,
                                            kCorPixelR10k, kCorPixelR210, kCorPixelY408, kCorPixelR408,
                                            kCorPixelV408, kCorPixelARGB, kCorPixelV216, kCorPixelV210,
                                            kCorPixel2vuy, kCorPixelYuvs};
  struct Case {
    FourCharCode type;
    const std::vector<uint32_t>* formats;
  };
  for (const Case& c : {Case{kCrco, &family422}, Case{kCrch, &family422}, Case{kCr4h, &family4444}}) {
    CWEncoderHost host;
    ASSERT_EQ(host.create(CorVideoEncoder_CreateInstance, c.type), 0);
    ASSERT_EQ(host.startSession(720, 486), 0);
    // Read after startSession, because the width and height in the attributes repeat the size
    // given there.
    BFDictionaryRef attrs = host.sourcePixelBufferAttributes();
    EXPECT_EQ(Codes(BFDictionaryGetValue(attrs, kPWPixelBufferPixelFormatTypeKey)), *c.formats);
    int32_t w = 0, h = 0;
    EXPECT_TRUE(BFDictionaryGetSInt32(attrs, kPWPixelBufferWidthKey, &w));
    EXPECT_TRUE(BFDictionaryGetSInt32(attrs, kPWPixelBufferHeightKey, &h));
    EXPECT_EQ(w, 720);
    EXPECT_EQ(h, 486);
  }
}

// No session is started here: the format extensions and the property list depend on the codec type
// alone and are ready after creation. That is why 'cr4x' can be tested although its session would
// be refused.
TEST_F(CorVideoEncoderTest, ExtensionsAndSupportedKeys) {
  struct Case {
    FourCharCode type;
    const char* name;
    BFIndex keys;
  };
  const Case cases[] = {{kCr4h, "Varnel Corlen 4444", 9},      {kCr4x, "Varnel Corlen 4444 Zanto", 9},
                        {kCrch, "Varnel Corlen 422 Meldo", 7}, {kCrcn, "Varnel Corlen 422", 7},
                        {kCrco, "Varnel Corlen 422 Kesto", 7}, {kCrcs, "Varnel Corlen 422 Varo", 7}};
  for (const Case& c : cases) {
    CWEncoderHost host;
    ASSERT_EQ(host.create(CorVideoEncoder_CreateInstance, c.type), 0);
    BFDictionaryRef ext = PluginOf(host)->formatExtensions;
    EXPECT_STREQ(BFStringGetCStringPtr(static_cast<BFStringRef>(
                     BFDictionaryGetValue(ext, kQZFormatDescriptionExtension_FormatName))),
                 c.name);
    // Starts at -1 so that the expected 0 has to come from the dictionary and cannot be a
    // leftover.
    int32_t v = -1;
    EXPECT_TRUE(BFDictionaryGetSInt32(ext, kQZFormatDescriptionExtension_TemporalQuality, &v));
    EXPECT_EQ(v, 0);
    EXPECT_TRUE(BFDictionaryGetSInt32(ext, kQZFormatDescriptionExtension_SpatialQuality, &v));
    EXPECT_EQ(v, 1023);
    BFDictionaryRef keys = nullptr;
    ASSERT_EQ(host.copySupportedPropertyDictionary(&keys), 0);
    EXPECT_EQ(BFDictionaryGetCount(keys), c.keys);
    // The key count doubles as the family flag: the two 4444 types have nine keys, the 422 types
    // seven without the alpha mode.
    EXPECT_EQ(BFDictionaryContainsKey(keys, kCWCodecPropertyKey_AlphaMode), c.keys == 9);
    // The copy belongs to the caller; without this release the live count in TearDown would be
    // off.
    BFRelease(keys);
  }
  CWEncoderHost other;
  // An unknown type still gets an extensions dictionary, but with no name entry in it.
  ASSERT_EQ(other.create(CorVideoEncoder_CreateInstance, CorFourCC("abcd")), 0);
  EXPECT_EQ(BFDictionaryGetValue(PluginOf(other)->formatExtensions, kQZFormatDescriptionExtension_FormatName),
            nullptr);
}

// The session itself starts normally; the refusal comes with each frame. The host learns of it
// twice, through the return value and through a frame record that carries the same status and no
// sample.
TEST_F(CorVideoEncoderTest, TenBitRgbWithA422ProfileIsRefused) {
  CWEncoderHost host;
  ASSERT_EQ(host.create(CorVideoEncoder_CreateInstance, kCrch), 0);
  ASSERT_EQ(host.startSession(64, 32), 0);
  for (uint32_t format : {kCorPixelR210, kCorPixelR10k, kCorPixelN302}) {
    PWPixelBufferRef image = nullptr;
    ASSERT_EQ(PWPixelBufferCreate(nullptr, 64, 32, format, 0, false, &image), 0);
    // A non-zero value, so that a word cleared or replaced on the way to the host would show.
    uint32_t flags = 0x40;
    EXPECT_EQ(host.encodeFrame(image, QZTimeMake(0, 25), QZTimeMake(1, 25), nullptr, &flags),
              kCWPixelTransferNotSupportedErr);
    // Records add up over the loop, so back() picks the one made by the call just above.
    EXPECT_EQ(host.frames().back().status, kCWPixelTransferNotSupportedErr);
    EXPECT_EQ(host.frames().back().sample, nullptr);
    EXPECT_EQ(host.frames().back().infoFlags, 0x40u);  // passed on unchanged
    BFRelease(image);
  }
  host.clearFrames();
}

// The height matches the session and '2vuy' is an accepted source, so the width alone, 32 against
// 64, must cause the refusal. As with a refused format, a record without a sample still reaches
// the host.
TEST_F(CorVideoEncoderTest, SmallerImageThanTheSessionIsRefused) {
  CWEncoderHost host;
  ASSERT_EQ(host.create(CorVideoEncoder_CreateInstance, kCrch), 0);
  ASSERT_EQ(host.startSession(64, 32), 0);
  PWPixelBufferRef image = nullptr;
  ASSERT_EQ(PWPixelBufferCreate(nullptr, 32, 32, kCorPixel2vuy, 0, true, &image), 0);
  EXPECT_EQ(host.encodeFrame(image, QZTimeMake(0, 25), QZTimeMake(1, 25)), kCWParameterErr);
  EXPECT_EQ(host.frames().back().sample, nullptr);
  host.clearFrames();
  BFRelease(image);
}

TEST_F(CorVideoEncoderTest, AlphaProperties) {
  CWEncoderHost host;
  ASSERT_EQ(host.create(CorVideoEncoder_CreateInstance, kCr4h), 0);
  // Only 257 is taken; 259 and 255 are numbers of the right type with refused values. The test
  // owns all three until the loop at its end.
  BFNumberRef modes[] = {BFNumberCreateSInt32(nullptr, 257), BFNumberCreateSInt32(nullptr, 259),
                         BFNumberCreateSInt32(nullptr, 255)};
  CorVideoEncoder* plugin = PluginOf(host);
  // Cleared by hand, so that a 1 seen afterwards must have been set by the property call and not
  // by creation.
  plugin->alphaDescriptionStale = 0;
  EXPECT_EQ(host.setProperty(kCWCodecPropertyKey_AlphaMode, modes[0]), 0);
  EXPECT_EQ(plugin->alphaMode, 257);
  EXPECT_EQ(plugin->alphaDescriptionStale, 1);
  plugin->alphaDescriptionStale = 0;
  EXPECT_EQ(host.setProperty(kCWCodecPropertyKey_AlphaMode, modes[0]), 0);  // unchanged: not stale
  EXPECT_EQ(plugin->alphaDescriptionStale, 0);
  EXPECT_EQ(host.setProperty(kCWCodecPropertyKey_AlphaMode, modes[1]), kCWParameterErr);
  EXPECT_EQ(host.setProperty(kCWCodecPropertyKey_AlphaMode, modes[2]), kCWParameterErr);
  // The text reads 257, but a string is refused because a number is wanted.
  EXPECT_EQ(host.setProperty(kCWCodecPropertyKey_AlphaMode, BFSTR("257")), kCWParameterErr);
  BFTypeRef value = nullptr;
  // The alpha mode can be set but not read back: copying it reports an unsupported property even
  // after a successful set.
  EXPECT_EQ(host.copyProperty(kCWCodecPropertyKey_AlphaMode, &value), kCWPropertyNotSupportedErr);
  ASSERT_EQ(host.copyProperty(kCWCodecPropertyKey_PreserveAlphaChannel, &value), 0);
  // Nothing has set this property yet, so true is its default. Booleans are shared constants,
  // which is why comparing pointers is enough.
  EXPECT_EQ(value, kBFBooleanTrue);
  EXPECT_EQ(host.setProperty(kCWCodecPropertyKey_PreserveAlphaChannel, kBFBooleanFalse), 0);
  ASSERT_EQ(host.copyProperty(kCWCodecPropertyKey_PreserveAlphaChannel, &value), 0);
  EXPECT_EQ(value, kBFBooleanFalse);
  // Null is an error here, not a way back to the default.
  EXPECT_EQ(host.setProperty(kCWCodecPropertyKey_PreserveAlphaChannel, nullptr), kCWParameterErr);

  CWEncoderHost narrow;
  ASSERT_EQ(narrow.create(CorVideoEncoder_CreateInstance, kCrcn), 0);
  // A 422 type does not know the key at all, hence a different error from the one a bad value gets
  // on a 4444 type.
  EXPECT_EQ(narrow.setProperty(kCWCodecPropertyKey_AlphaMode, modes[0]), kCWPropertyNotSupportedErr);
  // Preserve alpha is answered on every profile, but only the 4444 family codes alpha.
  EXPECT_EQ(narrow.setProperty(kCWCodecPropertyKey_PreserveAlphaChannel, kBFBooleanTrue), 0);
  // Neither host has a session; encodeParams is asked directly, and the frame size passed in plays
  // no part in what is checked. The narrow host yields 0 because of its profile although the
  // property is true, the other because the property is false.
  EXPECT_EQ(PluginOf(narrow)->encodeParams(kCorPixelARGB, 1 << 20).preserveAlpha, 0);
  EXPECT_EQ(PluginOf(host)->encodeParams(kCorPixelARGB, 1 << 20).preserveAlpha, 0);  // set false above
  for (BFNumberRef n : modes) BFRelease(n);
}

// One row of the table: the codec type, source and properties to set, then the five parameter
// values expected from them. A null string or a zero field count means that the property is not
// set.
struct ParamsCase {
  const char* name;
  FourCharCode type;
  uint32_t source;
  int32_t height;
  int32_t fieldCount;
  BFStringRef fieldDetail, primaries, transfer, matrix;
  int32_t fieldMode, chroma, primariesCode, transferCode, matrixCode;
};

// Field mode stays 0 unless the field count is 2; then "first line late" gives 2, while "first
// line early" or no detail gives 1. The chroma format is 3 only when a 4444 type meets a source
// that is not 4:2:2, so 'cr4h' with 'v216' still codes 2.
TEST_F(CorVideoEncoderTest, PropertiesMapToFrameParameters) {
  // A colour code of 2 means the property was left unset. For RGB sources the matrix does not stay
  // at 2, since the encoder converts the pixels itself: 1 at 720 rows, 6 at 486, and a request for
  // the 240M matrix is passed over in favour of 6.
  const ParamsCase cases[] = {
      {"defaults", kCrcn, kCorPixel2vuy, 1080, 0, nullptr, nullptr, nullptr, nullptr, 0, 2, 2, 2, 2},
      {"two fields without detail", kCrcn, kCorPixel2vuy, 1080, 2, nullptr, nullptr, nullptr, nullptr, 1, 2,
       2, 2, 2},
      {"two fields, first line late", kCrcn, kCorPixelV210, 1080, 2,
       kPWImageBufferFieldDetailSpatialFirstLineLate, nullptr, nullptr, nullptr, 2, 2, 2, 2, 2},
      {"two fields, first line early", kCrcn, kCorPixelV210, 1080, 2,
       kPWImageBufferFieldDetailSpatialFirstLineEarly, nullptr, nullptr, nullptr, 1, 2, 2, 2, 2},
      {"one field count", kCrcn, kCorPixelV210, 1080, 1, kPWImageBufferFieldDetailSpatialFirstLineLate,
       nullptr, nullptr, nullptr, 0, 2, 2, 2, 2},
      {"709 everywhere", kCrch, kCorPixelV210, 1080, 0, nullptr, kPWImageBufferColorPrimaries_ITU_R_709_2,
       kPWImageBufferTransferFunction_ITU_R_709_2, kPWImageBufferYCbCrMatrix_ITU_R_709_2, 0, 2, 1, 1, 1},
      {"EBU, 240M, 601", kCrch, kCorPixelV210, 576, 0, nullptr, kPWImageBufferColorPrimaries_EBU_3213,
       kPWImageBufferTransferFunction_SMPTE_240M_1995, kPWImageBufferYCbCrMatrix_ITU_R_601_4, 0, 2, 5, 7, 6},
      {"SMPTE-C, 240M matrix", kCrch, kCorPixelV210, 576, 0, nullptr, kPWImageBufferColorPrimaries_SMPTE_C,
       nullptr, kPWImageBufferYCbCrMatrix_SMPTE_240M_1995, 0, 2, 6, 2, 7},
      {"ARGB at 720 rows", kCrch, kCorPixelARGB, 720, 0, nullptr, nullptr, nullptr, nullptr, 0, 2, 2, 2, 1},
      {"ARGB at 486 rows", kCrch, kCorPixelARGB, 486, 0, nullptr, nullptr, nullptr, nullptr, 0, 2, 2, 2, 6},
      {"RGB ignores 240M", kCr4h, kCorPixelB64a, 486, 0, nullptr, nullptr, nullptr,
       kPWImageBufferYCbCrMatrix_SMPTE_240M_1995, 0, 3, 2, 2, 6},
      {"4444 from 4:2:2 source", kCr4h, kCorPixelV216, 1080, 0, nullptr, nullptr, nullptr, nullptr, 0, 2, 2,
       2, 2},
      {"4444 from y416", kCr4h, kCorPixelY416, 1080, 0, nullptr, nullptr, nullptr, nullptr, 0, 3, 2, 2, 2},
  };
  for (const ParamsCase& c : cases) {
    SCOPED_TRACE(c.name);
    CWEncoderHost host;
    ASSERT_EQ(host.create(CorVideoEncoder_CreateInstance, c.type), 0);
    ASSERT_EQ(host.startSession(1280, c.height), 0);
    // Skipping the call for zero tests the default, which is not the same as setting a count of 0.
    if (c.fieldCount) {
      BFNumberRef n = BFNumberCreateSInt32(nullptr, c.fieldCount);
      EXPECT_EQ(host.setProperty(kCWCompressionPropertyKey_FieldCount, n), 0);
      BFRelease(n);
    }
    if (c.fieldDetail) {
      EXPECT_EQ(host.setProperty(kCWCompressionPropertyKey_FieldDetail, c.fieldDetail), 0);
    }
    if (c.primaries) {
      EXPECT_EQ(host.setProperty(kCWCompressionPropertyKey_ColorPrimaries, c.primaries), 0);
    }
    if (c.transfer) {
      EXPECT_EQ(host.setProperty(kCWCompressionPropertyKey_TransferFunction, c.transfer), 0);
    }
    if (c.matrix) {
      EXPECT_EQ(host.setProperty(kCWCompressionPropertyKey_YCbCrMatrix, c.matrix), 0);
    }
    // The limit depends on the source too, so the same format has to go into both calls.
    const int32_t max = CorMaxFrameSize(c.type, 1280 * c.height, c.source);
    const CorEncodeParams p = PluginOf(host)->encodeParams(c.source, max);
    int32_t q = 0, m = 0;
    CorProfileQuantParams(c.type, &q, &m);
    EXPECT_EQ(p.rateControlMode, 4);
    EXPECT_EQ(p.quantIndex, q);
    EXPECT_EQ(p.matrixIndex, m);
    EXPECT_EQ(p.maxFrameBytes, max);
    // Integer arithmetic rounds down: a limit of 688128 gives a target of 611669. CorParamsFor in
    // the encode harness uses the same ratio.
    EXPECT_EQ(p.targetFrameBytes, max * 8 / 9);
    EXPECT_EQ(p.fieldMode, c.fieldMode);
    EXPECT_EQ(p.chromaFormat, c.chroma);
    EXPECT_EQ(p.colourPrimaries, c.primariesCode);
    EXPECT_EQ(p.transferFunction, c.transferCode);
    EXPECT_EQ(p.yCbCrMatrix, c.matrixCode);
  }
}

TEST_F(CorVideoEncoderTest, MaximumFrameSizes) {
  // Worked from the profile table: base sizes by pixel count, then the profile ratio.
  EXPECT_EQ(CorMaxFrameSize(kCrcn, 1920 * 1080, kCorPixelV210), 688128);
  EXPECT_EQ(CorMaxFrameSize(kCr4x, 1920 * 1080, kCorPixelBGRA), 2322432);
  EXPECT_EQ(CorMaxFrameSize(kCrch, 4096 * 2160, kCorPixelV210), 4423680);
  EXPECT_EQ(CorMaxFrameSize(kCr4h, 1920 * 1080, kCorPixel2vuy), 1032192);
  // 294912 * 13 / 63 is 60854 in integers, and clearing the low twelve bits leaves 57344. The
  // other sizes above are whole multiples of 4096 as well.
  EXPECT_EQ(CorMaxFrameSize(kCrco, 720 * 486, kCorPixel2vuy), (294912 * 13 / 63) & ~0xFFF);
}

// --- Encoded frames -----------------------------------------------------------

// A soft picture: horizontal and vertical ramps with a gentle wave.
PWPixelBufferRef MakeSource(uint32_t format, int32_t w, int32_t h, bool translucent = false) {
  // The caller receives the one reference and must release it.
  PWPixelBufferRef image = nullptr;
  PWPixelBufferCreate(nullptr, w, h, format, 0, false, &image);
  PWPixelBufferLockBaseAddress(image, 0);
  for (int32_t y = 0; y < h; ++y) {
    // The row distance is asked for, as a buffer may pad its rows beyond the pixels.
    uint8_t* line = PWPixelBufferGetBaseAddress(image) + y * PWPixelBufferGetBytesPerRow(image);
    for (int32_t x = 0; x < w; ++x) {
      // Stays between 30 and 199, so the cast cannot wrap and the value lies inside video range.
      const uint8_t luma = uint8_t(40 + (x * 150) / w + int(10 * std::sin(y * 0.2)));
      if (format == kCorPixel2vuy) {
        // Even columns write Cb and odd ones Cr, which gives the byte order Cb Y Cr Y. Cb falls
        // from 128 along the row and Cr rises from 128 down the picture.
        line[2 * x] = uint8_t(x % 2 ? 128 + (y * 40) / h : 128 - (x * 40) / w);
        line[2 * x + 1] = luma;
      } else {  // 32-bit ARGB
        // The ramp starts at 0 and stops short of 255: at width 64 the last column holds 63 * 255
        // / 64 = 251. A translucent image thus has no fully opaque pixel.
        line[4 * x] = translucent ? uint8_t(x * 255 / w) : 255;
        line[4 * x + 1] = luma;
        line[4 * x + 2] = uint8_t(255 - luma);
        line[4 * x + 3] = uint8_t((y * 255) / h);
      }
    }
  }
  PWPixelBufferUnlockBaseAddress(image, 0);
  return image;
}

// Compares raw bytes, so both images must share one format and size; the dimensions are taken from
// the first. Row padding is left out of the sum.
double Psnr(PWPixelBufferRef a, PWPixelBufferRef b, int32_t bytesPerPixel) {
  PWPixelBufferLockBaseAddress(a, 0);
  PWPixelBufferLockBaseAddress(b, 0);
  double error = 0;
  const int32_t w = PWPixelBufferGetWidth(a), h = PWPixelBufferGetHeight(a);
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* p = PWPixelBufferGetBaseAddress(a) + y * PWPixelBufferGetBytesPerRow(a);
    const uint8_t* q = PWPixelBufferGetBaseAddress(b) + y * PWPixelBufferGetBytesPerRow(b);
    for (int32_t i = 0; i < w * bytesPerPixel; ++i) error += double(p[i] - q[i]) * double(p[i] - q[i]);
  }
  PWPixelBufferUnlockBaseAddress(a, 0);
  PWPixelBufferUnlockBaseAddress(b, 0);
  const double mse = error / (double(w) * h * bytesPerPixel);
  // Equal images would divide by zero, so they score a fixed 99. A mean squared error of 1 scores
  // about 48.1 dB.
  return mse > 0 ? 10 * std::log10(255.0 * 255.0 / mse) : 99.0;
}

TEST_F(CorVideoEncoderTest, EveryProfileRoundTripsThroughTheDecoderPlugIn) {
  struct Case {
    FourCharCode type;
    // Lowest PSNR accepted, in dB. 44 allows a mean squared error of about 2.6, and 32 one of
    // about 41.
    double floor;
  };
  for (const Case c : {Case{kCrch, 44}, Case{kCrcn, 42}, Case{kCrcs, 38}, Case{kCrco, 32}, Case{kCr4h, 44}}) {
    SCOPED_TRACE(c.type);
    PWPixelBufferRef source = MakeSource(kCorPixel2vuy, 128, 64);
    CWEncoderHost encoder;
    ASSERT_EQ(encoder.create(CorVideoEncoder_CreateInstance, c.type), 0);
    ASSERT_EQ(encoder.startSession(128, 64), 0);
    ASSERT_EQ(encoder.encodeFrame(source, QZTimeMake(0, 25), QZTimeMake(1, 25)), 0);
    QZSampleBufferRef sample = encoder.frames().at(0).sample;
    ASSERT_NE(sample, nullptr);
    EXPECT_LE(QZSampleBufferGetSampleSize(sample, 0),
              size_t(CorMaxFrameSize(c.type, 128 * 64, kCorPixel2vuy)));
    CWDecoderHost decoder;
    ASSERT_EQ(decoder.create(CorVideoDecoder_CreateInstance, c.type), 0);
    BFMutableDictionaryRef want = BFDictionaryCreateMutable(nullptr, 0);
    // Asking for the source's own format lets Psnr compare bytes without a conversion in between.
    BFDictionarySetSInt32(want, kPWPixelBufferPixelFormatTypeKey, int32_t(kCorPixel2vuy));
    decoder.setDestinationAttributes(want);
    BFRelease(want);
    // The session starts from the description the encoder attached to its sample, so that
    // description is tested along with the frame.
    ASSERT_EQ(decoder.startSession(QZSampleBufferGetFormatDescription(sample)), 0);
    ASSERT_EQ(decoder.decodeFrame(sample), 0);
    EXPECT_GT(Psnr(source, decoder.frames().at(0).buffer, 2), c.floor);
    decoder.clearFrames();
    encoder.clearFrames();
    BFRelease(source);
  }
}

TEST_F(CorVideoEncoderTest, TranslucentFrameSwitchesToTheAlphaDescription) {
  CWEncoderHost host;
  ASSERT_EQ(host.create(CorVideoEncoder_CreateInstance, kCr4h), 0);
  ASSERT_EQ(host.startSession(64, 32), 0);
  BFNumberRef mode = BFNumberCreateSInt32(nullptr, 257);
  ASSERT_EQ(host.setProperty(kCWCodecPropertyKey_AlphaMode, mode), 0);
  BFRelease(mode);
  PWPixelBufferRef opaque = MakeSource(kCorPixelARGB, 64, 32, false);
  PWPixelBufferRef translucent = MakeSource(kCorPixelARGB, 64, 32, true);
  // The order carries the test: two opaque frames must share one description object, the
  // translucent one must bring a new one, and the last opaque frame shows that there is no switch
  // back.
  for (PWPixelBufferRef image : {opaque, opaque, translucent, opaque})
    ASSERT_EQ(host.encodeFrame(image, QZTimeMake(0, 25), QZTimeMake(1, 25)), 0);
  const auto& frames = host.frames();
  QZFormatDescriptionRef base = QZSampleBufferGetFormatDescription(frames[0].sample);
  EXPECT_EQ(QZSampleBufferGetFormatDescription(frames[1].sample), base);
  QZFormatDescriptionRef alpha = QZSampleBufferGetFormatDescription(frames[2].sample);
  EXPECT_NE(alpha, base);
  EXPECT_EQ(QZSampleBufferGetFormatDescription(frames[3].sample), alpha);  // kept for later opaque frames
  EXPECT_EQ(QZFormatDescriptionGetExtension(base, kQZFormatDescriptionExtension_Depth), nullptr);
  int32_t depth = 0;
  EXPECT_TRUE(BFDictionaryGetSInt32(QZFormatDescriptionGetExtensions(alpha),
                                    kQZFormatDescriptionExtension_Depth, &depth));
  EXPECT_EQ(depth, 32);
  auto atoms = static_cast<BFDictionaryRef>(
      QZFormatDescriptionGetExtension(alpha, kQZFormatDescriptionExtension_SampleDescriptionExtensionAtoms));
  auto almo = static_cast<BFDataRef>(BFDictionaryGetValue(atoms, BFSTR("almo")));
  // An ASSERT, since the next check reads four bytes from the data.
  ASSERT_EQ(BFDataGetLength(almo), 4);
  // The alpha mode set above, 257 or 0x0101, shows up in the last two bytes.
  EXPECT_EQ(std::vector<uint8_t>(BFDataGetBytePtr(almo), BFDataGetBytePtr(almo) + 4),
            (std::vector<uint8_t>{0x00, 0x00, 0x01, 0x01}));
  // The descriptions and the atom data were borrowed from the samples and not retained, so the
  // frames may go only after the last check on them.
  host.clearFrames();
  BFRelease(opaque);
  BFRelease(translucent);
}

}  // namespace
