// The plug-in templates through their class records, with small test plug-ins
// that record what the templates ask of them.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/codexa/CodexaHost.h"
#include "video_plugin_base/VideoPluginClass.h"

namespace {

constexpr FourCharCode kTestType = 0x74657374;  // "test"

// The three code sets differ in order or length, so a template that mixed up two lists would fail
// the element by element comparison later on: quality starts with 1, performance with 3, and the
// reduced list holds a single 2.
const uint32_t kByQuality[] = {1, 2, 3};
const uint32_t kByPerformance[] = {3, 2, 1};
const uint32_t kReduced[] = {2};
// Not const, because a list keeps the array built from its codes in its own array member. The
// lists and their arrays are shared by the tests of the process and are not released between them.
PixelFormatList gByQuality = PIXEL_FORMAT_LIST(kByQuality);
PixelFormatList gByPerformance = PIXEL_FORMAT_LIST(kByPerformance);
PixelFormatList gReduced = PIXEL_FORMAT_LIST(kReduced);

// Passes itself to the base as the template argument, so the class records can create it and reach
// its kClassName. The overrides are kept minimal; what the tests check is the behaviour around
// them.
class TestDecoder : public VideoDecoderBase<TestDecoder> {
 public:
  static constexpr const char* kClassName = "TestVideoDecoder";
  explicit TestDecoder(FourCharCode type) : VideoDecoderBase(type) {}
  // Keeps the session for decodeFrame and raises active, which is 0 after construction and goes
  // back to 0 on invalidate.
  OSStatus startSession(CWDecoderSessionRef s, QZVideoFormatDescriptionRef) override {
    session = s;
    active = 1;
    return 0;
  }
  // Finishes the frame within the call, on the session kept by startSession, so a session has to
  // be started first.
  OSStatus decodeFrame(CWDecoderFrameRef frame, QZSampleBufferRef, uint32_t, uint32_t*) override {
    return CWDecoderSessionEmitDecodedFrame(session, frame, 0, 0, nullptr);
  }
  // Writes down the output size as it stands at the moment of the call. The text therefore shows
  // whether the template stored the requested size before asking for a choice, as in "choose
  // 960x540".
  void chooseReducedResolution() override {
    calls.push_back("choose " + std::to_string(outputWidth) + "x" + std::to_string(outputHeight));
  }
  // Shares the calls vector with chooseReducedResolution, so the order of the two is recorded as
  // well as their arguments.
  OSStatus setDestinationPixelBufferAttributes(uint32_t pixelFormat) override {
    calls.push_back("attributes " + std::to_string(pixelFormat));
    return attributesStatus;
  }
  // These three hand out the list's shared array without adding a retain. The template must copy
  // it for the host and leave the shared one alone, or a later reader would find it gone.
  BFArrayRef copyPixelFormatsByQuality() override { return PixelFormatListGetArray(&gByQuality); }
  BFArrayRef copyPixelFormatsByPerformance() override { return PixelFormatListGetArray(&gByPerformance); }
  BFArrayRef copyPixelFormatsWithReducedResolution() override { return PixelFormatListGetArray(&gReduced); }

  std::vector<std::string> calls;
  // What setDestinationPixelBufferAttributes answers; a test sets it to a nonzero value to see the
  // error travel back to the host.
  OSStatus attributesStatus = 0;
};

class TestEncoder : public VideoEncoderBase<TestEncoder> {
 public:
  static constexpr const char* kClassName = "TestVideoEncoder";
  explicit TestEncoder(FourCharCode type) : VideoEncoderBase(type) {}
  OSStatus startSession(CWEncoderSessionRef s, QZVideoDimensions d, BFAllocatorRef) override {
    session = s;
    width = d.width;
    height = d.height;
    return 0;
  }
  // Reads *flags and passes the value on to the emit call, so flags must not be null here.
  OSStatus encodeFrame(CWEncoderFrameRef frame, PWImageBufferRef, QZTime, QZTime, BFDictionaryRef,
                       uint32_t* flags) override {
    return CWEncoderSessionEmitEncodedFrame(session, frame, 0, *flags, nullptr);
  }
};

using DecoderRecords = VideoDecoderClassRecords<TestDecoder>;
using EncoderRecords = VideoEncoderClassRecords<TestEncoder>;

// Overloaded on the host type, so both kinds of test read alike. The plug-in is borrowed from the
// host's object: no test deletes it, and the pointer must not be used once that object is gone.
TestDecoder* PluginOf(const CWDecoderHost& host) {
  return video_plugin::PluginObject<TestDecoder>(host.object());
}
TestEncoder* PluginOf(const CWEncoderHost& host) {
  return video_plugin::PluginObject<TestEncoder>(host.object());
}

class TemplateTest : public ::testing::Test {
 protected:
  // Without these calls, the first test to read a list would create an array that outlives it, and
  // TearDown would report that array as a leak.
  void SetUp() override {
    // The process-wide lists are built before the count is taken.
    PixelFormatListGetArray(&gByQuality);
    PixelFormatListGetArray(&gByPerformance);
    PixelFormatListGetArray(&gReduced);
    live_ = BFLiveObjectCount();
  }
  // GoogleTest calls this after the test body has returned, so hosts declared in the body are
  // already destroyed. The counts must match exactly: an object released once too often fails here
  // just as a forgotten one does.
  void TearDown() override { EXPECT_EQ(BFLiveObjectCount(), live_) << "objects leaked"; }
  int64_t live_ = 0;
};

TEST_F(TemplateTest, RecordsHaveTheFrameworkLayout) {
  // Members of the packed records are read by value (they are not 8-byte aligned).
  const PluginBaseClass& base = DecoderRecords::Base::record;
  // EXPECT_EQ takes its arguments by reference, and a reference must not be bound to a misaligned
  // member. Hence the local copies, here and for the other two records.
  const int32_t version = base.version;
  const size_t storage = base.derivedStorageSize;
  // Function pointers are cast to plain data pointers so that they can be compared with nullptr
  // and printed on failure.
  const void* equal = reinterpret_cast<const void*>(base.equal);
  const void* barrier = reinterpret_cast<const void*>(base.notificationBarrier);
  const void* protocols = base.protocolTable;
  EXPECT_EQ(version, 1);
  EXPECT_EQ(storage, 8u);
  EXPECT_EQ(equal, nullptr);
  EXPECT_EQ(barrier, nullptr);
  EXPECT_EQ(protocols, nullptr);
  const PluginDecoderClass& decoder = DecoderRecords::decoderClass;
  const int32_t decoderVersion = decoder.version;
  const void* setProperties = decoder.setProperties;
  const void* serializable = decoder.copySerializableProperties;
  const void* finishDelayed = decoder.finishDelayedFrames;
  EXPECT_EQ(decoderVersion, 2);
  EXPECT_EQ(setProperties, nullptr);
  EXPECT_EQ(serializable, nullptr);
  EXPECT_EQ(finishDelayed, nullptr);
  const int32_t encoderVersion = EncoderRecords::encoderClass.version;
  EXPECT_EQ(encoderVersion, 1);
  for (int i = 0; i < 6; ++i) {
    const void* later = EncoderRecords::encoderClass.later[i];
    EXPECT_EQ(later, nullptr);
  }
  EXPECT_EQ(DecoderRecords::vtable.reserved, nullptr);
  EXPECT_EQ(DecoderRecords::vtable.baseClass, &DecoderRecords::Base::record);
  EXPECT_EQ(DecoderRecords::vtable.derivedClass, &DecoderRecords::decoderClass);
  // Packed: the version is followed directly by the 8-byte members.
  EXPECT_EQ(offsetof(PluginBaseClass, derivedStorageSize), 4u);
  EXPECT_EQ(offsetof(PluginDecoderClass, startSession), 4u);
  EXPECT_EQ(offsetof(PluginEncoderClass, startSession), 4u);
  // The version takes 4 bytes and eight 8-byte members follow it, so protocolTable starts at 4 +
  // 64 = 68. With natural alignment the version would be padded to 8 bytes and each later offset
  // would move by 4.
  EXPECT_EQ(offsetof(PluginBaseClass, protocolTable), 4u + 8 * 8);
  // Six 8-byte members lie between the version and this one: 4 + 48 = 52.
  EXPECT_EQ(offsetof(PluginDecoderClass, finishDelayedFrames), 4u + 6 * 8);
}

// One way for the creation of the underlying object to go wrong, and the status the factory has to
// turn it into.
struct FactoryCase {
  const char* name;
  QZDerivedObjectFault fault;
  OSStatus expected;
};

TEST_F(TemplateTest, FactoryFailures) {
  // The expected status depends on how creation fails. An error status gives the create-failed
  // error, with or without an object; a creation that reports no error but leaves no object, or
  // one without storage, gives the could-not-create-instance error.
  const FactoryCase cases[] = {
      {"create answers an error with an object", kQZDerivedObjectFaultStatus,
       kQZDerivedObjectCreateFailedErr},
      {"create answers an error", kQZDerivedObjectFaultStatusNoObject, kQZDerivedObjectCreateFailedErr},
      {"create answers no object", kQZDerivedObjectFaultNoObject, kCWCouldNotCreateInstanceErr},
      {"object without storage", kQZDerivedObjectFaultNoStorage, kCWCouldNotCreateInstanceErr},
  };
  for (const FactoryCase& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool decoder : {true, false}) {
      // Set anew before each creation, so that the decoder factory and the encoder factory both
      // meet the same fault.
      QZDerivedObjectInjectFault(c.fault);
      // Starts as a non-null dummy, so the null check below proves that the factory cleared the
      // result itself. The dummy is not dereferenced.
      void* out = reinterpret_cast<void*>(1);
      const OSStatus status = decoder ? DecoderRecords::createInstance(
                                            kTestType, nullptr, reinterpret_cast<CWVideoDecoderRef*>(&out))
                                      : EncoderRecords::createInstance(
                                            kTestType, nullptr, reinterpret_cast<CWVideoEncoderRef*>(&out));
      EXPECT_EQ(status, c.expected);
      EXPECT_EQ(out, nullptr);
      // Checked per case rather than left to TearDown, so that a leak is pinned to its fault. It
      // matters most in the first case, where an object comes along with the error and has to be
      // released.
      EXPECT_EQ(BFLiveObjectCount(), live_);
    }
  }
  EXPECT_EQ(DecoderRecords::createInstance(kTestType, nullptr, nullptr), kCWParameterErr);
  EXPECT_EQ(EncoderRecords::createInstance(kTestType, nullptr, nullptr), kCWParameterErr);
  EXPECT_EQ(BFLiveObjectCount(), live_);
}

TEST_F(TemplateTest, FactoryKeepsAnyCodecTypeAndDescribesItself) {
  CWDecoderHost host;
  // A type other than kTestType shows that the factory does not filter by codec type but passes it
  // on to the plug-in's constructor.
  ASSERT_EQ(host.create(DecoderRecords::createInstance, 0x7A7A7A7Au), 0);
  TestDecoder* plugin = PluginOf(host);
  ASSERT_NE(plugin, nullptr);
  EXPECT_EQ(plugin->codecType, 0x7A7A7A7Au);
  EXPECT_EQ(plugin->active, 0);
  BFStringRef description = host.copyDebugDescription();
  char expected[64];
  // The text is built from kClassName and the address of the host's object, not that of the
  // plug-in behind it.
  std::snprintf(expected, sizeof expected, "<TestVideoDecoder %p>", static_cast<void*>(host.object()));
  EXPECT_STREQ(BFStringGetCStringPtr(description), expected);
  BFRelease(description);
}

TEST_F(TemplateTest, FinalizedObjectsAnswerNoPluginToEveryCallback) {
  {
    CWDecoderHost host;
    ASSERT_EQ(host.create(DecoderRecords::createInstance, kTestType), 0);
    host.finalize();
    BFTypeRef value = nullptr;
    BFDictionaryRef dict = nullptr;
    QZVideoFormatDescriptionRef desc = nullptr;
    ASSERT_EQ(QZVideoFormatDescriptionCreate(nullptr, kTestType, 16, 16, nullptr, &desc), 0);
    QZBlockBufferRef block = nullptr;
    QZBlockBufferCreateEmpty(nullptr, 0, 0, &block);
    QZSampleBufferRef sample = nullptr;
    QZSampleBufferCreate(nullptr, block, true, nullptr, nullptr, desc, 0, 0, nullptr, 0, nullptr, &sample);
    // A braced list is evaluated from left to right, so invalidate runs first and the others
    // follow it on the finalized object. The outputs need no release, since none of these calls
    // may succeed.
    const OSStatus answers[] = {
        host.invalidate(),
        host.copyProperty(kCWDecompressionPropertyKey_FieldMode, &value),
        host.setProperty(kCWDecompressionPropertyKey_FieldMode,
                         kCWDecompressionProperty_FieldMode_BothFields),
        host.startSession(desc),
        host.decodeFrame(sample),
        host.copySupportedPropertyDictionary(&dict),
    };
    for (OSStatus answer : answers) EXPECT_EQ(answer, kCWCouldNotFindVideoDecoderErr);
    // This callback answers a bool and cannot carry the error, so a missing plug-in shows as a
    // refusal. A null description is accepted even then.
    EXPECT_FALSE(host.canAcceptFormatDescription(desc));
    EXPECT_TRUE(host.canAcceptFormatDescription(nullptr));
    host.finalize();  // a second finalize simply returns
    for (BFTypeRef o : {BFTypeRef(sample), BFTypeRef(block), BFTypeRef(desc)}) BFRelease(o);
  }
  {
    CWEncoderHost host;
    ASSERT_EQ(host.create(EncoderRecords::createInstance, kTestType), 0);
    host.finalize();
    BFTypeRef value = nullptr;
    BFDictionaryRef dict = nullptr;
    PWPixelBufferRef image = nullptr;
    ASSERT_EQ(PWPixelBufferCreate(nullptr, 16, 16, 32, 0, false, &image), 0);
    const OSStatus answers[] = {
        host.invalidate(),
        host.copyProperty(kCWCompressionPropertyKey_FieldCount, &value),
        host.setProperty(kCWCompressionPropertyKey_FieldCount, kBFBooleanTrue),
        host.startSession(16, 16),
        host.encodeFrame(image, kQZTimeInvalid, kQZTimeInvalid),
        host.completeFrames(kQZTimeInvalid),
        host.copySupportedPropertyDictionary(&dict),
    };
    for (OSStatus answer : answers) EXPECT_EQ(answer, kCWCouldNotFindVideoEncoderErr);
    BFRelease(image);
  }
}

TEST_F(TemplateTest, NullArgumentsAreBadArguments) {
  CWDecoderHost host;
  ASSERT_EQ(host.create(DecoderRecords::createInstance, kTestType), 0);
  QZVideoFormatDescriptionRef desc = nullptr;
  ASSERT_EQ(QZVideoFormatDescriptionCreate(nullptr, kTestType, 16, 16, nullptr, &desc), 0);
  // The Raw calls let the test choose each argument. These three leave out one at a time, so a
  // check missing for any of them shows up by itself.
  EXPECT_EQ(host.startSessionRaw(nullptr, host.session(), desc), kCWParameterErr);
  EXPECT_EQ(host.startSessionRaw(host.decoder(), nullptr, desc), kCWParameterErr);
  EXPECT_EQ(host.startSessionRaw(host.decoder(), host.session(), nullptr), kCWParameterErr);
  EXPECT_EQ(host.decodeFrameRaw(host.decoder(), nullptr, nullptr, nullptr), kCWParameterErr);
  EXPECT_EQ(host.copySupportedPropertyDictionaryRaw(host.decoder(), nullptr), kCWParameterErr);
  EXPECT_EQ(host.copyProperty(nullptr, nullptr), kCWParameterErr);
  // This key can be set, as the reduced resolution test shows, so the answer here is due to the
  // null value and not to the key.
  EXPECT_EQ(host.setProperty(kCWDecompressionPropertyKey_ReducedResolutionDecode, nullptr), kCWParameterErr);
  EXPECT_TRUE(host.canAcceptFormatDescription(desc));
  BFRelease(desc);

  CWEncoderHost encoder;
  ASSERT_EQ(encoder.create(EncoderRecords::createInstance, kTestType), 0);
  EXPECT_EQ(encoder.startSessionRaw(encoder.encoder(), nullptr, {16, 16}, nullptr), kCWParameterErr);
  EXPECT_EQ(encoder.encodeFrameRaw(encoder.encoder(), nullptr, nullptr), kCWParameterErr);
}

TEST_F(TemplateTest, SupportedPropertiesHoldExactlyTheTemplateKeys) {
  CWDecoderHost host;
  ASSERT_EQ(host.create(DecoderRecords::createInstance, kTestType), 0);
  BFDictionaryRef dict = nullptr;
  ASSERT_EQ(host.copySupportedPropertyDictionary(&dict), 0);
  EXPECT_EQ(dict, PluginOf(host)->supportedProperties);
  // One reference belongs to the plug-in and one to the caller. The host gets the plug-in's own
  // dictionary with an added retain, not a copy, so the release further down must give back just
  // that one.
  EXPECT_EQ(BFGetRetainCount(dict), 2);
  const BFStringRef keys[] = {
      kCWDecompressionPropertyKey_ReducedResolutionDecode,
      kCWDecompressionPropertyKey_SuggestedQualityOfServiceTiers,
      kCWDecompressionPropertyKey_ContentHasInterframeDependencies,
      kCWDecompressionPropertyKey_SupportedPixelFormatsOrderedByQuality,
      kCWDecompressionPropertyKey_SupportedPixelFormatsOrderedByPerformance,
      kCWDecompressionPropertyKey_PixelFormatsWithReducedResolutionSupport,
  };
  // The count and the loop work together: six entries in total and six different keys found leave
  // no room for an extra key.
  EXPECT_EQ(BFDictionaryGetCount(dict), 6);
  for (BFStringRef key : keys) {
    BFTypeRef description = BFDictionaryGetValue(dict, key);
    ASSERT_EQ(BFGetTypeID(description), kBFDictionaryTypeID) << BFStringGetCStringPtr(key);
    EXPECT_EQ(BFDictionaryGetCount(static_cast<BFDictionaryRef>(description)), 0);
  }
  BFRelease(dict);

  CWEncoderHost encoder;
  ASSERT_EQ(encoder.create(EncoderRecords::createInstance, kTestType), 0);
  ASSERT_EQ(encoder.copySupportedPropertyDictionary(&dict), 0);
  EXPECT_EQ(BFDictionaryGetCount(dict), 0);  // the encoder template adds none
  BFRelease(dict);
  // The template's extensions start with the vendor.
  BFDictionaryRef ext = PluginOf(encoder)->formatExtensions;
  EXPECT_EQ(BFDictionaryGetCount(ext), 1);
  EXPECT_TRUE(BFEqual(BFDictionaryGetValue(ext, kQZFormatDescriptionExtension_Vendor),
                      kQZFormatDescriptionVendor_Varnel));
}

// The failure is injected before create because the constructor builds the dictionary. Creation
// still succeeds; the loss surfaces when the host asks for the supported properties.
TEST_F(TemplateTest, MissingSupportedDictionaryAnswersAllocationFailure) {
  BFInjectCreationFailure(kBFDictionaryTypeID, 0);  // the constructor's dictionary
  CWDecoderHost host;
  ASSERT_EQ(host.create(DecoderRecords::createInstance, kTestType), 0);
  BFDictionaryRef dict = nullptr;
  EXPECT_EQ(host.copySupportedPropertyDictionary(&dict), kCWAllocationFailedErr);
  EXPECT_EQ(dict, nullptr);
}

TEST_F(TemplateTest, ReadOnlyAndUnknownDecoderKeys) {
  CWDecoderHost host;
  ASSERT_EQ(host.create(DecoderRecords::createInstance, kTestType), 0);
  const BFStringRef readOnly[] = {
      kCWDecompressionPropertyKey_SuggestedQualityOfServiceTiers,
      kCWDecompressionPropertyKey_SupportedPixelFormatsOrderedByQuality,
      kCWDecompressionPropertyKey_SupportedPixelFormatsOrderedByPerformance,
      kCWDecompressionPropertyKey_PixelFormatsWithReducedResolutionSupport,
      kCWDecompressionPropertyKey_ContentHasInterframeDependencies,
  };
  // The value is a valid object, so the refusal comes from the key. A known but read-only key must
  // answer differently from an unknown one.
  for (BFStringRef key : readOnly) EXPECT_EQ(host.setProperty(key, kBFBooleanTrue), kCWPropertyReadOnlyErr);
  EXPECT_EQ(host.setProperty(BFSTR("Unknown"), kBFBooleanTrue), kCWPropertyNotSupportedErr);
  BFTypeRef value = nullptr;
  EXPECT_EQ(host.copyProperty(BFSTR("Unknown"), &value), kCWPropertyNotSupportedErr);
  ASSERT_EQ(host.copyProperty(kCWDecompressionPropertyKey_ContentHasInterframeDependencies, &value), 0);
  EXPECT_EQ(value, kBFBooleanFalse);
  // No tiers yet.
  value = reinterpret_cast<BFTypeRef>(1);
  // The value starts as a non-null dummy, so the null check below shows that a failed copy clears
  // the output.
  EXPECT_EQ(host.copyProperty(kCWDecompressionPropertyKey_SuggestedQualityOfServiceTiers, &value),
            kCWVideoDecoderMalfunctionErr);
  EXPECT_EQ(value, nullptr);
}

TEST_F(TemplateTest, PixelFormatArraysAreBuiltOnceAndCopied) {
  CWDecoderHost host;
  ASSERT_EQ(host.create(DecoderRecords::createInstance, kTestType), 0);
  BFArrayRef staticArray = PixelFormatListGetArray(&gByQuality);
  // The arrays were already built in SetUp, so this count must still hold after the loop has
  // released the copies it was given.
  const int64_t afterFirstBuild = BFLiveObjectCount();
  struct Case {
    BFStringRef key;
    PixelFormatList* list;
  };
  for (const Case& c :
       {Case{kCWDecompressionPropertyKey_SupportedPixelFormatsOrderedByQuality, &gByQuality},
        Case{kCWDecompressionPropertyKey_SupportedPixelFormatsOrderedByPerformance, &gByPerformance},
        Case{kCWDecompressionPropertyKey_PixelFormatsWithReducedResolutionSupport, &gReduced}}) {
    BFTypeRef first = nullptr, second = nullptr;
    ASSERT_EQ(host.copyProperty(c.key, &first), 0);
    ASSERT_EQ(host.copyProperty(c.key, &second), 0);
    // Two reads give equal but separate arrays, and neither is the list's own. The host can
    // release what it gets without touching the shared array.
    EXPECT_NE(first, second);
    EXPECT_NE(first, c.list->array);
    EXPECT_TRUE(BFEqual(first, second));
    ASSERT_EQ(BFArrayGetCount(static_cast<BFArrayRef>(first)), c.list->count);
    for (int32_t i = 0; i < c.list->count; ++i) {
      int32_t code = 0;
      ASSERT_TRUE(BFNumberGetValue(
          static_cast<BFNumberRef>(BFArrayGetValueAtIndex(static_cast<BFArrayRef>(first), i)),
          kBFNumberSInt32Type, &code));
      // The codes are unsigned but travel as signed 32-bit numbers; casting back compares the same
      // bits.
      EXPECT_EQ(uint32_t(code), c.list->codes[i]);
    }
    BFRelease(first);
    BFRelease(second);
  }
  EXPECT_EQ(PixelFormatListGetArray(&gByQuality), staticArray);
  EXPECT_EQ(BFLiveObjectCount(), afterFirstBuild);
}

TEST_F(TemplateTest, ReducedResolutionRequestThenChoiceThenAttributes) {
  CWDecoderHost host;
  ASSERT_EQ(host.create(DecoderRecords::createInstance, kTestType), 0);
  TestDecoder* plugin = PluginOf(host);
  plugin->outputWidth = 1920;
  plugin->outputHeight = 1080;
  // An arbitrary marker that has to come back as "attributes 77", which shows which format the
  // template passes on.
  plugin->poolPixelFormat = 77;
  struct Case {
    const char* name;
    // unreadableHeight stores the height as the string "540" instead of a number. It must count as
    // absent, leaving the height at 1080.
    bool width, height, unreadableHeight;
    const char* choice;
  };
  const Case cases[] = {
      {"both", true, true, false, "choose 960x540"},
      {"no height", true, false, false, "choose 960x1080"},
      {"unreadable height", true, true, true, "choose 960x1080"},
      {"neither", false, false, false, "choose 1920x1080"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each request overwrites the output size. Without the reset, "no height" would start from the
    // 960x540 left by "both" and record 960x540 instead of 960x1080.
    plugin->outputWidth = 1920;
    plugin->outputHeight = 1080;
    plugin->calls.clear();
    BFMutableDictionaryRef request = BFDictionaryCreateMutable(nullptr, 0);
    if (c.width) BFDictionarySetSInt32(request, kCWDecompressionResolutionKey_Width, 960);
    if (c.height && !c.unreadableHeight)
      BFDictionarySetSInt32(request, kCWDecompressionResolutionKey_Height, 540);
    if (c.unreadableHeight) BFDictionarySetValue(request, kCWDecompressionResolutionKey_Height, BFSTR("540"));
    EXPECT_EQ(host.setProperty(kCWDecompressionPropertyKey_ReducedResolutionDecode, request), 0);
    BFRelease(request);
    // Comparing whole vectors checks the order and also that each method was called exactly once.
    EXPECT_EQ(plugin->calls, (std::vector<std::string>{c.choice, "attributes 77"}));
  }
  plugin->attributesStatus = -5;
  BFMutableDictionaryRef request = BFDictionaryCreateMutable(nullptr, 0);
  // The empty request changes no size, and the plug-in's own status reaches the host unaltered.
  // The size read back below is still 1920x1080 despite the error.
  EXPECT_EQ(host.setProperty(kCWDecompressionPropertyKey_ReducedResolutionDecode, request), -5);
  BFRelease(request);
  BFTypeRef value = nullptr;
  ASSERT_EQ(host.copyProperty(kCWDecompressionPropertyKey_ReducedResolutionDecode, &value), 0);
  int32_t w = 0, h = 0;
  EXPECT_TRUE(
      BFDictionaryGetSInt32(static_cast<BFDictionaryRef>(value), kCWDecompressionResolutionKey_Width, &w));
  EXPECT_TRUE(
      BFDictionaryGetSInt32(static_cast<BFDictionaryRef>(value), kCWDecompressionResolutionKey_Height, &h));
  EXPECT_EQ(w, 1920);
  EXPECT_EQ(h, 1080);
  BFRelease(value);
}

TEST_F(TemplateTest, InvalidateAndFinalizeDefaults) {
  CWDecoderHost host;
  ASSERT_EQ(host.create(DecoderRecords::createInstance, kTestType), 0);
  QZVideoFormatDescriptionRef desc = nullptr;
  ASSERT_EQ(QZVideoFormatDescriptionCreate(nullptr, kTestType, 16, 16, nullptr, &desc), 0);
  ASSERT_EQ(host.startSession(desc), 0);
  TestDecoder* plugin = PluginOf(host);
  // The plug-in gets a reference of its own, because finalize will release it. That makes the
  // count 2; invalidate must leave it there, and finalize brings it down to 1.
  plugin->formatDescription = static_cast<QZFormatDescriptionRef>(BFRetain(desc));
  EXPECT_EQ(plugin->active, 1);
  EXPECT_EQ(host.invalidate(), 0);
  EXPECT_EQ(plugin->active, 0);
  EXPECT_EQ(BFGetRetainCount(desc), 2);
  // Called on the plug-in directly and not through the host, so the plug-in still exists and its
  // cleared fields can be read.
  plugin->finalize();
  EXPECT_EQ(plugin->formatDescription, nullptr);
  EXPECT_EQ(plugin->session, nullptr);
  EXPECT_EQ(BFGetRetainCount(desc), 1);
  BFRelease(desc);
}

struct EncoderPropertyCase {
  const char* name;
  BFStringRef key;
  BFTypeRef value;  // what is set
  OSStatus setAnswer;
};

TEST_F(TemplateTest, EncoderPropertyRules) {
  CWEncoderHost host;
  ASSERT_EQ(host.create(EncoderRecords::createInstance, kTestType), 0);
  TestEncoder* plugin = PluginOf(host);
  BFNumberRef two = BFNumberCreateSInt32(nullptr, 2);
  const double half = 1.5;
  BFNumberRef fraction = BFNumberCreate(nullptr, kBFNumberFloat64Type, &half);
  // The cases run in order on one plug-in. The refused string follows a good field count, so
  // fieldCount must still be 2 afterwards; the refused 1.5 is no whole number and comes before the
  // good frame count.
  const EncoderPropertyCase cases[] = {
      {"field count", kCWCompressionPropertyKey_FieldCount, two, 0},
      {"field count not a number", kCWCompressionPropertyKey_FieldCount, BFSTR("2"), kCWParameterErr},
      {"frame count fraction", kCWCompressionPropertyKey_SourceFrameCount, fraction, kCWParameterErr},
      {"frame count", kCWCompressionPropertyKey_SourceFrameCount, two, 0},
      {"field detail", kCWCompressionPropertyKey_FieldDetail, kPWImageBufferFieldDetailSpatialFirstLineLate,
       0},
      {"primaries", kCWCompressionPropertyKey_ColorPrimaries, kPWImageBufferColorPrimaries_EBU_3213, 0},
      {"unknown", BFSTR("Unknown"), two, kCWPropertyNotSupportedErr},
  };
  for (const EncoderPropertyCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(host.setProperty(c.key, c.value), c.setAnswer);
  }
  EXPECT_EQ(plugin->fieldCount, 2);
  EXPECT_EQ(plugin->sourceFrameCount, 2);
  BFTypeRef value = nullptr;
  ASSERT_EQ(host.copyProperty(kCWCompressionPropertyKey_FieldCount, &value), 0);
  EXPECT_TRUE(BFEqual(value, two));
  BFRelease(value);
  ASSERT_EQ(host.copyProperty(kCWCompressionPropertyKey_FieldDetail, &value), 0);
  EXPECT_TRUE(BFEqual(value, kPWImageBufferFieldDetailSpatialFirstLineLate));
  BFRelease(value);
  value = reinterpret_cast<BFTypeRef>(1);
  // An unset encoder property is a success with a null value, unlike the decoder's missing tiers,
  // which answer an error.
  ASSERT_EQ(host.copyProperty(kCWCompressionPropertyKey_TransferFunction, &value), 0);
  EXPECT_EQ(value, nullptr);

  // Pixel aspect: unset answers null; half a pair is refused and resets both.
  ASSERT_EQ(host.copyProperty(kCWCompressionPropertyKey_PixelAspectRatio, &value), 0);
  EXPECT_EQ(value, nullptr);
  BFMutableDictionaryRef aspect = BFDictionaryCreateMutable(nullptr, 0);
  BFDictionarySetSInt32(aspect, kPWImageBufferPixelAspectRatioHorizontalSpacingKey, 10);
  // Only the horizontal spacing of 10 is present. Reading 0 afterwards shows that the refused half
  // was not kept.
  EXPECT_EQ(host.setProperty(kCWCompressionPropertyKey_PixelAspectRatio, aspect), kCWParameterErr);
  EXPECT_EQ(plugin->pixelAspectHorizontal, 0);
  // Adding the vertical spacing to the same dictionary completes the pair 10:11, which is now
  // accepted and reads back as an equal dictionary.
  BFDictionarySetSInt32(aspect, kPWImageBufferPixelAspectRatioVerticalSpacingKey, 11);
  EXPECT_EQ(host.setProperty(kCWCompressionPropertyKey_PixelAspectRatio, aspect), 0);
  ASSERT_EQ(host.copyProperty(kCWCompressionPropertyKey_PixelAspectRatio, &value), 0);
  EXPECT_TRUE(BFEqual(value, aspect));
  BFRelease(value);
  BFRelease(aspect);
  EXPECT_EQ(host.setProperty(kCWCompressionPropertyKey_YCbCrMatrix, nullptr), kCWParameterErr);
  EXPECT_EQ(host.completeFrames(kQZTimeInvalid), 0);
  BFRelease(two);
  BFRelease(fraction);
}

TEST_F(TemplateTest, EncoderFinalizeReleasesTheBlockAllocator) {
  CWEncoderHost host;
  ASSERT_EQ(host.create(EncoderRecords::createInstance, kTestType), 0);
  BFAllocatorRef allocator = BFAllocatorCreate();
  TestEncoder* plugin = PluginOf(host);
  // finalize releases this field, so it needs its own retain: the count goes from 1 to 2 here and
  // back to 1, which leaves the test's reference for the last release.
  plugin->blockAllocator = static_cast<BFAllocatorRef>(BFRetain(allocator));
  // Width and height differ so that swapped dimensions would be noticed.
  ASSERT_EQ(host.startSession(64, 32), 0);
  EXPECT_EQ(plugin->width, 64);
  EXPECT_EQ(plugin->height, 32);
  plugin->finalize();
  EXPECT_EQ(plugin->blockAllocator, nullptr);
  EXPECT_EQ(plugin->session, nullptr);
  EXPECT_EQ(BFGetRetainCount(allocator), 1);
  BFRelease(allocator);
}

}  // namespace
