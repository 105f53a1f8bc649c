// CorVideoDecoder through the Codexa host: destination negotiation, decode
// modes, the frame path and its failures, against direct CorDecoder decodes.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "CorDcModel.h"
#include "CorPluginTestSupport.h"
#include "corlen/common/CorMemory.h"
#include "corlen/decoder/CorDecoder.h"
#include "corlen/dsp/CorUpscale.h"
#include "corlen/plugin/CorVideoDecoder.h"
#include "platform/codexa/CodexaHost.h"

namespace {

// Drives the decoder plug-in inside a CWDecoderHost and compares what it delivers with expected
// statuses, published attributes and pixels. The usual path is create, AskFor, startSession with a
// description, optional setProperty calls, then decodeFrame on a sample, after which the outcome
// is read from host.frames(). MakeStream supplies synthetic frames, and DirectDecode decodes the
// same bytes without the host to give the reference picture. The fixture compares the count of
// live objects before and after each test, so references made along the way have to be released.
constexpr FourCharCode kCrcn = CorFourCC("crcn");
constexpr FourCharCode kCr4h = CorFourCC("cr4h");

// Reaches the C++ object behind the host's handle so that tests can read fields such as upscaler
// and decodeMode. The pointer is borrowed and is used only while the host exists.
CorVideoDecoder* PluginOf(const CWDecoderHost& host) {
  return video_plugin::PluginObject<CorVideoDecoder>(host.object());
}

// A sample of one frame whose block buffer holds the bytes in extents cut at `cuts`.
QZSampleBufferRef MakeSample(const std::vector<uint8_t>& frame, const std::vector<size_t>& cuts = {},
                             int64_t samples = 1) {
  QZBlockBufferRef block = nullptr;
  QZBlockBufferCreateEmpty(nullptr, 0, 0, &block);
  size_t at = 0;
  // Cuts are ascending byte offsets into the frame, not lengths: {7, 100, 101} gives extents of 7,
  // 93 and 1 bytes before the tail. A cut below the previous one would wrap the unsigned
  // subtraction to a huge length.
  for (size_t cut : cuts) {
    QZBlockBufferAppendBytes(block, frame.data() + at, cut - at);
    at = cut;
  }
  // The tail after the last cut; with no cuts this single append carries the whole frame.
  QZBlockBufferAppendBytes(block, frame.data() + at, frame.size() - at);
  const size_t size = frame.size();
  QZSampleBufferRef sample = nullptr;
  QZSampleBufferCreate(nullptr, block, true, nullptr, nullptr, nullptr, samples, 0, nullptr, 1, &size,
                       &sample);
  // The sample holds the block from here on, so the caller has just the sample to release.
  BFRelease(block);
  return sample;
}

// The caller owns the description and has to release it, or the count in TearDown comes out too
// high.
QZVideoFormatDescriptionRef MakeDescription(int32_t width, int32_t height, FourCharCode type = kCrcn) {
  QZVideoFormatDescriptionRef d = nullptr;
  QZVideoFormatDescriptionCreate(nullptr, type, width, height, nullptr, &d);
  return d;
}

// The host asks for one pixel format (0: none) and optionally a width.
void AskFor(CWDecoderHost& host, uint32_t format, int32_t width = 0) {
  // A zero argument leaves its key out instead of storing 0, so the plug-in sees an absent key.
  // The tests call this between create and startSession, because the session start is where the
  // request is weighed.
  BFMutableDictionaryRef want = BFDictionaryCreateMutable(nullptr, 0);
  if (format) BFDictionarySetSInt32(want, kPWPixelBufferPixelFormatTypeKey, int32_t(format));
  if (width) BFDictionarySetSInt32(want, kPWPixelBufferWidthKey, width);
  host.setDestinationAttributes(want);
  BFRelease(want);
}

int32_t AttributeInt(const CWDecoderHost& host, BFStringRef key) {
  // The lookup leaves v alone when the key is absent, so -1 means "not published"; the
  // extended-pixels cases rely on that.
  int32_t v = -1;
  BFDictionaryGetSInt32(host.pixelBufferAttributes(), key, &v);
  return v;
}

// The recipe stays beside the bytes because DirectDecode takes the coded width from it.
struct Stream {
  CorTestFrameRecipe recipe;
  std::vector<uint8_t> frame;
};

// A fieldMode of 0 gives a progressive frame, while 1 and 2 give the two interlaced kinds.
Stream MakeStream(int32_t width, int32_t height, int32_t fieldMode = 0, uint32_t seed = 3) {
  Stream s;
  s.recipe.width = width;
  s.recipe.height = height;
  s.recipe.fieldMode = fieldMode;
  CorDcModel model;
  model.seed = seed;
  // Has to come before the build, since CorBuildTestFrame is handed nothing but the recipe.
  model.install(s.recipe);
  s.frame = CorBuildTestFrame(s.recipe);
  return s;
}

// Decodes the frame directly into rows of rowBytes, then crops to
// width x height pixels of bpp bytes.
std::vector<uint8_t> DirectDecode(const Stream& s, uint32_t format, uint32_t mode, int32_t width,
                                  int32_t height, int32_t bpp) {
  // Rows are rounded up to whole 16-pixel macroblocks so the decoder has room for the columns
  // beyond the picture: 72 pixels become 80, or 160 bytes in 2vuy. The rounding uses the coded
  // width even for a reduced mode, where the width argument serves only for the crop.
  const int64_t rowBytes = int64_t((s.recipe.width + 15) / 16 * 16) * bpp;
  std::vector<uint8_t> dest(size_t(rowBytes * height), 0);
  // The whole frame goes in as one segment with no successor, so a match with a plug-in decode of
  // split data also shows that the segment chain was followed correctly.
  CorDataSegment segment{s.frame.data(), s.frame.size(), nullptr};
  CorDestImage image;
  image.baseAddress = dest.data();
  image.bytesPerRow = rowBytes;
  image.pixelFormat = format;
  image.width = (s.recipe.width + 15) / 16 * 16;
  // The height is the number of output rows, not coded ones: a field or half-height decode of a
  // 32-row frame passes 16.
  image.height = height;
  CorDecoder decoder(1);
  uint8_t opaque = 0;
  // Success here is a result above zero, unlike the OSStatus calls of the host, where success is
  // 0.
  EXPECT_GT(decoder.decodeFrame(&segment, &image, mode, false, &opaque), 0);
  std::vector<uint8_t> out;
  // Keeps the first width * bpp bytes of each row and drops the rest, so for 72 pixels in 2vuy 144
  // of the 160 bytes remain.
  for (int32_t row = 0; row < height; ++row)
    out.insert(out.end(), dest.begin() + row * rowBytes, dest.begin() + row * rowBytes + width * bpp);
  return out;
}

// A session of 'crcn' frames of width x height into `format`; the caller
// releases the description it answers.
QZVideoFormatDescriptionRef StartCrcnSession(CWDecoderHost& host, uint32_t format, int32_t width,
                                             int32_t height) {
  // These checks are EXPECT and not ASSERT because a fatal gtest assertion can be used only in a
  // function that returns void. After a failure here the calling test therefore carries on.
  EXPECT_EQ(host.create(CorVideoDecoder_CreateInstance, kCrcn), 0);
  AskFor(host, format);
  QZVideoFormatDescriptionRef desc = MakeDescription(width, height);
  EXPECT_EQ(host.startSession(desc), 0);
  return desc;
}

std::vector<uint8_t> BufferPixels(PWPixelBufferRef buffer, int32_t) {
  // The base address may be used only while the buffer is locked, so the lock spans the whole copy
  // and is dropped before returning.
  PWPixelBufferLockBaseAddress(buffer, 0);
  const uint8_t* base = PWPixelBufferGetBaseAddress(buffer);
  const int64_t rowBytes = PWPixelBufferGetBytesPerRow(buffer);
  std::vector<uint8_t> out;
  // Copies just the bytes the format needs for the buffer's width and leaves out row padding. The
  // result is then laid out like that of DirectDecode, and the two vectors compare directly under
  // either row policy.
  for (int32_t row = 0; row < PWPixelBufferGetHeight(buffer); ++row)
    out.insert(
        out.end(), base + row * rowBytes,
        base + row * rowBytes +
            PWPixelFormatRowBytes(PWPixelBufferGetPixelFormatType(buffer), PWPixelBufferGetWidth(buffer)));
  PWPixelBufferUnlockBaseAddress(buffer, 0);
  return out;
}

class CorVideoDecoderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CorBuildDecoderFormatLists();
    live_ = BFLiveObjectCount();
  }
  // The allocation hook outlives a single test, so it is cleared here even if the body returned
  // early. Hosts are locals of the test body and are already destroyed when the count is taken. A
  // failed ASSERT skips the releases after it, so a leak report that follows one may be only its
  // consequence.
  void TearDown() override {
    CorSetAllocHookForTesting(nullptr);
    EXPECT_EQ(BFLiveObjectCount(), live_) << "objects leaked";
  }
  int64_t live_ = 0;
};

TEST_F(CorVideoDecoderTest, SupportedPropertiesAddTheFieldMode) {
  CWDecoderHost host;
  ASSERT_EQ(host.create(CorVideoDecoder_CreateInstance, kCrcn), 0);
  BFDictionaryRef dict = nullptr;
  ASSERT_EQ(host.copySupportedPropertyDictionary(&dict), 0);
  // The count is exact and includes the field mode, so adding or removing a supported property
  // means changing the 7.
  EXPECT_EQ(BFDictionaryGetCount(dict), 7);
  EXPECT_TRUE(BFDictionaryContainsKey(dict, kCWDecompressionPropertyKey_FieldMode));
  BFRelease(dict);
  BFStringRef description = host.copyDebugDescription();
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test; the address after 0x differs from run to run.
  EXPECT_EQ(std::string(BFStringGetCStringPtr(description)).rfind("<CorlenVideoDecoder 0x", 0), 0u);
  BFRelease(description);
}

TEST_F(CorVideoDecoderTest, FormatListsFollowTheFamily) {
  struct Case {
    FourCharCode type;
    BFStringRef key;
    std::vector<uint32_t> formats;
  };
  // Order matters as much as membership, since the lists are compared entry by entry. The two
  // families rank the same three reduced-resolution formats differently, and the 14 entries for
  // cr4h include N302, R10k and R210, which the crcn list of 11 lacks.
  const Case cases[] = {
      {kCrcn,
       kCWDecompressionPropertyKey_PixelFormatsWithReducedResolutionSupport,
       {kCorPixel2vuy, kCorPixelY408, kCorPixelR408}},
      {kCr4h,
       kCWDecompressionPropertyKey_PixelFormatsWithReducedResolutionSupport,
       {kCorPixelY408, kCorPixelR408, kCorPixel2vuy}},
      {kCrcn,
       kCWDecompressionPropertyKey_SupportedPixelFormatsOrderedByQuality,
       {kCorPixelV216, kCorPixelV210, kCorPixelY416, kCorPixelR4fl, kCorPixelB64a, kCorPixel2vuy,
        kCorPixelY408, kCorPixelR408, kCorPixelV408, kCorPixelARGB, kCorPixelBGRA}},
      {kCr4h,
       kCWDecompressionPropertyKey_SupportedPixelFormatsOrderedByPerformance,
       {kCorPixel2vuy, kCorPixelV210, kCorPixelV216, kCorPixelY408, kCorPixelV408, kCorPixelR408,
        kCorPixelY416, kCorPixelB64a, kCorPixelN302, kCorPixelR10k, kCorPixelR210, kCorPixelARGB,
        kCorPixelBGRA, kCorPixelR4fl}},
  };
  for (const Case& c : cases) {
    CWDecoderHost host;
    ASSERT_EQ(host.create(CorVideoDecoder_CreateInstance, c.type), 0);
    BFTypeRef value = nullptr;
    ASSERT_EQ(host.copyProperty(c.key, &value), 0);
    auto array = static_cast<BFArrayRef>(value);
    // Fatal on a mismatch, because the loop below indexes the array by the expected length and
    // would otherwise run past a shorter list.
    ASSERT_EQ(BFArrayGetCount(array), BFIndex(c.formats.size()));
    for (size_t i = 0; i < c.formats.size(); ++i) {
      int64_t code = 0;
      // Read at 64 bits and then narrowed to 32 unsigned, so a code stored as a negative 32-bit
      // number still compares equal bit for bit.
      BFNumberGetValue(static_cast<BFNumberRef>(BFArrayGetValueAtIndex(array, BFIndex(i))),
                       kBFNumberSInt64Type, &code);
      EXPECT_EQ(uint32_t(code), c.formats[i]) << i;
    }
    BFRelease(value);
  }
}

TEST_F(CorVideoDecoderTest, TwoSamplesAreDroppedWithoutABuffer) {
  const Stream s = MakeStream(64, 32);
  CWDecoderHost host;
  QZVideoFormatDescriptionRef desc = StartCrcnSession(host, kCorPixel2vuy, 64, 32);
  struct Case {
    const char* name;
    int64_t samples;
    size_t keep;  // bytes of the frame in the block buffer
  };
  // Each case has one fault: the first carries complete data but claims two samples, the second
  // claims one sample but is a byte short.
  for (const Case& c : {Case{"two samples", 2, s.frame.size()}, Case{"short data", 1, s.frame.size() - 1}}) {
    SCOPED_TRACE(c.name);
    // Both cases share one session, so earlier deliveries are removed to make frames()[0] the
    // current one.
    host.clearFrames();
    QZBlockBufferRef block = nullptr;
    QZBlockBufferCreateEmpty(nullptr, 0, 0, &block);
    QZBlockBufferAppendBytes(block, s.frame.data(), c.keep);
    // The declared size is that of the full frame even when the block holds fewer bytes; that
    // disagreement is what the short-data case is about.
    const size_t size = s.frame.size();
    QZSampleBufferRef sample = nullptr;
    QZSampleBufferCreate(nullptr, block, true, nullptr, nullptr, nullptr, c.samples, 0, nullptr, 1, &size,
                         &sample);
    uint32_t flags = 0;
    EXPECT_EQ(host.decodeFrame(sample, 0, &flags), kCWVideoDecoderBadDataErr);
    // A dropped frame is still delivered once. The error has to show in the return value, in the
    // delivered status and in both sets of flags, with no buffer attached.
    ASSERT_EQ(host.frames().size(), 1u);
    EXPECT_EQ(host.frames()[0].status, kCWVideoDecoderBadDataErr);
    EXPECT_EQ(host.frames()[0].infoFlags & kCWDecoderInfo_FrameDropped, kCWDecoderInfo_FrameDropped);
    EXPECT_EQ(host.frames()[0].buffer, nullptr);
    EXPECT_EQ(flags & kCWDecoderInfo_FrameDropped, kCWDecoderInfo_FrameDropped);
    BFRelease(sample);
    BFRelease(block);
  }
  host.clearFrames();
  BFRelease(desc);
}

TEST_F(CorVideoDecoderTest, SegmentChainPointsIntoTheBlockBuffer) {
  const Stream s = MakeStream(64, 32);
  QZSampleBufferRef sample = MakeSample(s.frame, {7, 100, 101});
  QZBlockBufferRef block = QZSampleBufferGetDataBuffer(sample);
  std::vector<CorDataSegment> chain;
  ASSERT_EQ(CorBuildSegmentChain(block, s.frame.size(), &chain), 0);
  ASSERT_EQ(chain.size(), 4u);
  // Running offsets of the four extents made by the cuts at 7, 100 and 101.
  const size_t starts[] = {0, 7, 100, 101};
  uint64_t total = 0;
  for (size_t i = 0; i < chain.size(); ++i) {
    uint8_t* extent = nullptr;
    QZBlockBufferGetDataPointer(block, starts[i], nullptr, nullptr, &extent);
    EXPECT_EQ(chain[i].data, extent);  // no copy
    // The links point into the vector's own storage, so the chain holds only as long as the vector
    // is neither grown nor copied elsewhere.
    EXPECT_EQ(chain[i].next, i + 1 < chain.size() ? &chain[i + 1] : nullptr);
    total += chain[i].length;
  }
  EXPECT_EQ(total, s.frame.size());
  // A sample shorter than the data stops the chain at its size.
  ASSERT_EQ(CorBuildSegmentChain(block, 50, &chain), 0);
  // The first extent gives 7 bytes and the second is clipped to 43, which makes 50. Getting 2
  // entries in a vector that held 4 also shows that the builder replaces the old contents.
  ASSERT_EQ(chain.size(), 2u);
  EXPECT_EQ(chain[1].length, 43u);
  BFRelease(sample);
}

// One full-size decode: the raster and field mode of the stream, the format asked for, the host's
// row policy and the offsets at which the data is split.
struct OutputCase {
  const char* name;
  int32_t width, height, fieldMode;
  uint32_t format;
  int32_t bpp;
  PWRowPolicy policy;
  std::vector<size_t> cuts;
};

TEST_F(CorVideoDecoderTest, OutputEqualsDirectDecode) {
  const OutputCase cases[] = {
      {"2vuy padded rows, split data", 64, 32, 0, kCorPixel2vuy, 2, kPWRowPolicyPadded, {5, 40, 41}},
      {"y408 interlaced", 64, 34, 1, kCorPixelY408, 4, kPWRowPolicyPadded, {}},
      {"2vuy odd width, tight rows (scratch)", 72, 30, 0, kCorPixel2vuy, 2, kPWRowPolicyTight, {100}},
      {"y408 odd width, tight rows (scratch)", 40, 16, 2, kCorPixelY408, 4, kPWRowPolicyTight, {}},
      {"2vuy odd width, extended pixels", 72, 30, 0, kCorPixel2vuy, 2, kPWRowPolicyPadded, {}},
  };
  for (const OutputCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Stream s = MakeStream(c.width, c.height, c.fieldMode);
    CWDecoderHost host;
    ASSERT_EQ(host.create(CorVideoDecoder_CreateInstance, kCrcn), 0);
    AskFor(host, c.format);
    host.setRowPolicy(c.policy);
    QZVideoFormatDescriptionRef desc = MakeDescription(c.width, c.height);
    ASSERT_EQ(host.startSession(desc), 0);
    // Confirms that the pool took the requested format; otherwise the pixel comparison below would
    // read the buffer under the wrong layout.
    EXPECT_EQ(PluginOf(host)->poolPixelFormat, c.format);
    QZSampleBufferRef sample = MakeSample(s.frame, c.cuts);
    ASSERT_EQ(host.decodeFrame(sample), 0);
    ASSERT_EQ(host.frames().size(), 1u);
    const CWDecodedFrame& out = host.frames()[0];
    EXPECT_EQ(out.status, 0);
    EXPECT_EQ(out.infoFlags & kCWDecoderInfo_FrameDropped, 0u);
    ASSERT_NE(out.buffer, nullptr);
    // Checked before BufferPixels takes a lock of its own, so the count reflects only what the
    // plug-in left behind.
    EXPECT_EQ(PWPixelBufferGetLockCount(out.buffer), 0);
    // Mode 1 is the full-size decode, used for progressive and interlaced streams alike.
    EXPECT_EQ(BufferPixels(out.buffer, c.bpp), DirectDecode(s, c.format, 1, c.width, c.height, c.bpp));
    // Both tight cases have widths off the 16-pixel grid. A tight 2vuy row of 72 pixels has 144
    // bytes while whole macroblocks need 160, so the decode goes through the scratch block; padded
    // rows leave room to decode in place.
    EXPECT_EQ(c.policy == kPWRowPolicyTight, PluginOf(host)->scratch != nullptr);
    // A 4:2:2 frame carries no alpha: the buffer says it is opaque.
    PWAttachmentMode mode = kPWAttachmentMode_ShouldNotPropagate;
    EXPECT_EQ(PWBufferGetAttachment(out.buffer, kQZSampleBufferAlphaIsFullyOpaque, &mode), kBFBooleanTrue);
    // The variable was set to the opposite mode beforehand, so this also proves that the lookup
    // wrote it.
    EXPECT_EQ(mode, kPWAttachmentMode_ShouldPropagate);
    host.clearFrames();
    BFRelease(sample);
    BFRelease(desc);
  }
}

TEST_F(CorVideoDecoderTest, ExtendedPixelsForWidthsOffTheMacroblockGrid) {
  struct Case {
    int32_t width;
    uint32_t format;
    int32_t expected;  // -1: not published
  };
  // The expected value is the distance to the next multiple of 16: 1916 to 1920 is 4, 72 to 80 is
  // 8, and 1920 needs none. For v210 the key is withheld although 1916 is off the grid.
  const Case cases[] = {{1916, kCorPixel2vuy, 4},
                        {1916, kCorPixelY416, 4},
                        {1916, kCorPixelV210, -1},
                        {1920, kCorPixel2vuy, -1},
                        {72, kCorPixelY408, 8}};
  for (const Case& c : cases) {
    CWDecoderHost host;
    ASSERT_EQ(host.create(CorVideoDecoder_CreateInstance, kCrcn), 0);
    // No session is started here. The fields the attribute code reads are filled in by hand, the
    // session among them, so that one step runs alone; coded and output widths are equal, which
    // leaves out scaling and reduction.
    PluginOf(host)->session = host.session();
    PluginOf(host)->codedWidth = PluginOf(host)->outputWidth = c.width;
    PluginOf(host)->outputHeight = 16;
    ASSERT_EQ(PluginOf(host)->setDestinationPixelBufferAttributes(c.format), 0);
    EXPECT_EQ(AttributeInt(host, kPWPixelBufferExtendedPixelsRightKey), c.expected) << c.width;
    EXPECT_EQ(AttributeInt(host, kPWPixelBufferPixelFormatTypeKey), int32_t(c.format));
  }
}

// A null routine means that no upscaler is expected, and bufferWidth is then the coded width and
// not the requested one.
struct UpscaleCase {
  const char* name;
  int32_t codedWidth, requestedWidth;
  std::vector<uint32_t> asked;  // empty: no format key; one: a number; more: an array
  CorUpscaleRoutine routine;
  uint32_t poolFormat;
  int32_t bufferWidth;
};

TEST_F(CorVideoDecoderTest, UpscalerChoice) {
  // A 4:3 widening is taken up to 1440 coded pixels and a 3:2 one up to 1280, so 1440 to 1920
  // qualifies while 1920 to 2560 and 1440 to 2160 do not. In the array case v210 has no routine,
  // and 2vuy wins over y408 because it ranks higher by quality, not because of its place in the
  // request.
  const UpscaleCase cases[] = {
      {"4:3 but wider than 1440", 1920, 2560, {kCorPixel2vuy}, nullptr, kCorPixel2vuy, 1920},
      {"1440 to 1920 in 2vuy", 1440, 1920, {kCorPixel2vuy}, CorUpscale43_2vuy, kCorPixel2vuy, 1920},
      {"1280 to 1920", 1280, 1920, {kCorPixel2vuy}, CorUpscale32_2vuy, kCorPixel2vuy, 1920},
      {"3:2 but wider than 1280", 1440, 2160, {kCorPixel2vuy}, nullptr, kCorPixel2vuy, 1440},
      {"no format asked", 1440, 1920, {}, CorUpscale43_v216, kCorPixelV216, 1920},
      {"array: first by quality with a routine",
       1440,
       1920,
       {kCorPixelV210, kCorPixelY408, kCorPixel2vuy},
       CorUpscale43_2vuy,
       kCorPixel2vuy,
       1920},
      {"array without a routine", 1440, 1920, {kCorPixelV210, kCorPixelR4fl}, nullptr, kCorPixelV210, 1440},
      {"number without a routine", 1440, 1920, {kCorPixelV210}, nullptr, kCorPixelV210, 1440},
  };
  for (const UpscaleCase& c : cases) {
    SCOPED_TRACE(c.name);
    CWDecoderHost host;
    ASSERT_EQ(host.create(CorVideoDecoder_CreateInstance, kCrcn), 0);
    BFMutableDictionaryRef want = BFDictionaryCreateMutable(nullptr, 0);
    BFDictionarySetSInt32(want, kPWPixelBufferWidthKey, c.requestedWidth);
    if (c.asked.size() == 1)
      BFDictionarySetSInt32(want, kPWPixelBufferPixelFormatTypeKey, int32_t(c.asked[0]));
    if (c.asked.size() > 1) {
      BFMutableArrayRef list = BFArrayCreateMutable(nullptr, 0);
      for (uint32_t f : c.asked) {
        BFNumberRef n = BFNumberCreateSInt32(nullptr, int32_t(f));
        BFArrayAppendValue(list, n);
        BFRelease(n);
      }
      BFDictionarySetValue(want, kPWPixelBufferPixelFormatTypeKey, list);
      BFRelease(list);
    }
    host.setDestinationAttributes(want);
    BFRelease(want);
    QZVideoFormatDescriptionRef desc = MakeDescription(c.codedWidth, 16);
    ASSERT_EQ(host.startSession(desc), 0);
    CorVideoDecoder* plugin = PluginOf(host);
    EXPECT_EQ(plugin->upscaler, c.routine);
    // The request is remembered even when no routine fits and the buffers stay at the coded width.
    EXPECT_EQ(plugin->requestedWidth, c.requestedWidth);
    EXPECT_EQ(AttributeInt(host, kPWPixelBufferWidthKey), c.bufferWidth);
    EXPECT_EQ(plugin->poolPixelFormat, c.poolFormat);
    if (!c.routine) {
      // No upscaler: the attributes offer the by-quality list.
      BFTypeRef offered =
          BFDictionaryGetValue(host.pixelBufferAttributes(), kPWPixelBufferPixelFormatTypeKey);
      // The list is the one kept for the life of the process, so it is not released here in spite
      // of the copy in the method's name.
      EXPECT_TRUE(BFEqual(offered, plugin->copyPixelFormatsByQuality()));
    }
    BFRelease(desc);
  }
}

struct TierCase {
  const char* name;
  uint32_t pool;
  int32_t askWidth, askHeight;
  int32_t mode, outWidth, outHeight;
};

TEST_F(CorVideoDecoderTest, ReducedResolutionChoosesTheMode) {
  // Width and height are reduced separately: 1920x1080 asked down to 480x270 is a quarter each way
  // and gives mode 9, 960x540 gives 6, 960x270 gives 8, and 1920x540 gives 2. Mode 1 is full size.
  const TierCase cases[] = {
      {"quarter, 2vuy", kCorPixel2vuy, 480, 270, 9, 480, 270},
      {"quarter, v210 stays full", kCorPixelV210, 480, 270, 1, 1920, 1080},
      {"half, y408", kCorPixelY408, 960, 540, 6, 960, 540},
      {"half width quarter height, r408", kCorPixelR408, 960, 270, 8, 960, 270},
      {"half height", kCorPixel2vuy, 1920, 540, 2, 1920, 540},
      {"full", kCorPixel2vuy, 1920, 1080, 1, 1920, 1080},
  };
  for (const TierCase& c : cases) {
    SCOPED_TRACE(c.name);
    CWDecoderHost host;
    ASSERT_EQ(host.create(CorVideoDecoder_CreateInstance, kCrcn), 0);
    AskFor(host, c.pool);
    QZVideoFormatDescriptionRef desc = MakeDescription(1920, 1080);
    ASSERT_EQ(host.startSession(desc), 0);
    BFTypeRef tiers = nullptr;
    ASSERT_EQ(host.copyProperty(kCWDecompressionPropertyKey_SuggestedQualityOfServiceTiers, &tiers), 0);
    // Among the pools in this table only v210 is missing from the crcn reduced-resolution list, so
    // it offers a single tier where the others offer five.
    const bool reduces = c.pool != kCorPixelV210;
    EXPECT_EQ(BFArrayGetCount(static_cast<BFArrayRef>(tiers)), reduces ? 5 : 1);
    BFRelease(tiers);
    BFMutableDictionaryRef ask = BFDictionaryCreateMutable(nullptr, 0);
    BFDictionarySetSInt32(ask, kCWDecompressionResolutionKey_Width, c.askWidth);
    BFDictionarySetSInt32(ask, kCWDecompressionResolutionKey_Height, c.askHeight);
    // Succeeds for v210 too: a request the format cannot meet leaves the decode at full size and
    // is not an error. A host learns the real size from the attributes checked below.
    EXPECT_EQ(host.setProperty(kCWDecompressionPropertyKey_ReducedResolutionDecode, ask), 0);
    BFRelease(ask);
    CorVideoDecoder* plugin = PluginOf(host);
    EXPECT_EQ(plugin->decodeMode, c.mode);
    EXPECT_EQ(plugin->outputWidth, c.outWidth);
    EXPECT_EQ(plugin->outputHeight, c.outHeight);
    // The published attributes have to follow the new output size, as they describe the buffers
    // the host supplies.
    EXPECT_EQ(AttributeInt(host, kPWPixelBufferWidthKey), c.outWidth);
    EXPECT_EQ(AttributeInt(host, kPWPixelBufferHeightKey), c.outHeight);
    BFRelease(desc);
  }
}

TEST_F(CorVideoDecoderTest, FieldModesSetTheOutputRows) {
  struct Case {
    BFStringRef value;
    int32_t height, mode, rows;
  };
  // An odd height gives its extra row to the top field: 1081 rows split into 541 for the top and
  // 540 for the bottom. A single field counts like the bottom one, and both fields return to mode
  // 1 with all rows.
  const Case cases[] = {
      {kCWDecompressionProperty_FieldMode_TopFieldOnly, 1080, 3, 540},
      {kCWDecompressionProperty_FieldMode_TopFieldOnly, 1081, 3, 541},
      {kCWDecompressionProperty_FieldMode_BottomFieldOnly, 1081, 4, 540},
      {kCWDecompressionProperty_FieldMode_SingleField, 1081, 5, 540},
      {kCWDecompressionProperty_FieldMode_BothFields, 1081, 1, 1081},
  };
  for (const Case& c : cases) {
    CWDecoderHost host;
    ASSERT_EQ(host.create(CorVideoDecoder_CreateInstance, kCrcn), 0);
    // Setting a field mode works even with v210, which has no reduced decodes; a refusal can come
    // later, when a progressive frame arrives, as FieldModeDecodes shows.
    AskFor(host, kCorPixelV210);
    QZVideoFormatDescriptionRef desc = MakeDescription(1920, c.height);
    ASSERT_EQ(host.startSession(desc), 0);
    EXPECT_EQ(host.setProperty(kCWDecompressionPropertyKey_FieldMode, c.value), 0);
    EXPECT_EQ(PluginOf(host)->decodeMode, c.mode);
    EXPECT_EQ(PluginOf(host)->outputHeight, c.rows);
    EXPECT_EQ(AttributeInt(host, kPWPixelBufferHeightKey), c.rows);
    // A value outside the four known ones is answered with a parameter error.
    EXPECT_EQ(host.setProperty(kCWDecompressionPropertyKey_FieldMode, BFSTR("Other")), kCWParameterErr);
    BFRelease(desc);
  }
}

// For a refused decode only the status counts; bpp and directMode are 0 there because no reference
// picture is made.
struct FieldDecodeCase {
  const char* name;
  int32_t fieldMode;  // of the stream
  uint32_t format;
  int32_t bpp;
  BFStringRef field;
  OSStatus status;
  uint32_t directMode;  // the decode the output must equal
};

TEST_F(CorVideoDecoderTest, FieldModeDecodes) {
  const FieldDecodeCase cases[] = {
      {"interlaced top field, y408", 1, kCorPixelY408, 4, kCWDecompressionProperty_FieldMode_TopFieldOnly, 0,
       3},
      {"interlaced bottom field, 2vuy", 2, kCorPixel2vuy, 2,
       kCWDecompressionProperty_FieldMode_BottomFieldOnly, 0, 4},
      // A field mode on a progressive stream is a half-height decode.
      {"progressive top field, 2vuy", 0, kCorPixel2vuy, 2, kCWDecompressionProperty_FieldMode_TopFieldOnly, 0,
       2},
      {"progressive single field, y408", 0, kCorPixelY408, 4, kCWDecompressionProperty_FieldMode_SingleField,
       0, 2},
      // ... which the full-size-only formats cannot take.
      {"progressive top field, v210", 0, kCorPixelV210, 0, kCWDecompressionProperty_FieldMode_TopFieldOnly,
       kCWParameterErr, 0},
      {"progressive bottom field, b64a", 0, kCorPixelB64a, 0,
       kCWDecompressionProperty_FieldMode_BottomFieldOnly, kCWParameterErr, 0},
  };
  for (const FieldDecodeCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Stream s = MakeStream(64, 32, c.fieldMode);
    CWDecoderHost host;
    ASSERT_EQ(host.create(CorVideoDecoder_CreateInstance, kCrcn), 0);
    AskFor(host, c.format);
    QZVideoFormatDescriptionRef desc = MakeDescription(64, 32);
    ASSERT_EQ(host.startSession(desc), 0);
    // Accepted in the refused cases as well, since the description says nothing about interlacing
    // and the plug-in learns of it only from the frame.
    ASSERT_EQ(host.setProperty(kCWDecompressionPropertyKey_FieldMode, c.field), 0);
    QZSampleBufferRef sample = MakeSample(s.frame);
    EXPECT_EQ(host.decodeFrame(sample), c.status);
    ASSERT_EQ(host.frames().size(), 1u);
    const CWDecodedFrame& out = host.frames()[0];
    if (c.status == 0) {
      // Of 32 coded rows, 16 come out, either as one field (mode 3 or 4) or as the half-height
      // decode (mode 2).
      EXPECT_EQ(BufferPixels(out.buffer, c.bpp), DirectDecode(s, c.format, c.directMode, 64, 16, c.bpp));
    } else {
      // Unlike a bad-data frame, this one arrives with a buffer as well as the dropped flag,
      // because the refusal comes after the buffer was obtained.
      EXPECT_EQ(out.infoFlags & kCWDecoderInfo_FrameDropped, kCWDecoderInfo_FrameDropped);
      // The refused buffer is untouched (the pool hands out zeroed buffers).
      ASSERT_NE(out.buffer, nullptr);
      const int32_t bpp = c.format == kCorPixelB64a ? 8 : 4;
      const auto pixels = BufferPixels(out.buffer, bpp);
      EXPECT_EQ(pixels, std::vector<uint8_t>(pixels.size(), 0));
    }
    host.clearFrames();
    BFRelease(sample);
    BFRelease(desc);
  }
}

// The top field of an odd-height progressive frame has one row more than the
// half-height decode that stands for it: that row repeats the one above, in
// every frame, rather than staying as the buffer came.
TEST_F(CorVideoDecoderTest, TopFieldOfAnOddHeightProgressiveFrameFillsItsLastRow) {
  const Stream s = MakeStream(64, 33);
  CWDecoderHost host;
  QZVideoFormatDescriptionRef desc = StartCrcnSession(host, kCorPixel2vuy, 64, 33);
  ASSERT_EQ(host.setProperty(kCWDecompressionPropertyKey_FieldMode,
                             kCWDecompressionProperty_FieldMode_TopFieldOnly),
            0);
  // The top field of 33 rows has 17, while the half-height decode used as reference gives 16.
  ASSERT_EQ(AttributeInt(host, kPWPixelBufferHeightKey), 17);
  QZSampleBufferRef sample = MakeSample(s.frame);
  ASSERT_EQ(host.decodeFrame(sample), 0);
  ASSERT_EQ(host.frames().size(), 1u);
  const std::vector<uint8_t> got = BufferPixels(host.frames()[0].buffer, 2);
  std::vector<uint8_t> want = DirectDecode(s, kCorPixel2vuy, 2, 64, 16, 2);
  // Copied out first because inserting a range of a vector into that same vector is not allowed:
  // the insertion may move the elements being read.
  const std::vector<uint8_t> lastRow(want.end() - 64 * 2, want.end());
  want.insert(want.end(), lastRow.begin(), lastRow.end());
  EXPECT_EQ(got, want);
  BFRelease(sample);
  BFRelease(desc);
}

TEST_F(CorVideoDecoderTest, ReducedDecodeWithUpscalerFillsWholeRows) {
  // 48 coded pixels shown 64 wide; a half-size decode gives 24 pixels widened to 32.
  const Stream s = MakeStream(48, 32);
  CWDecoderHost host;
  ASSERT_EQ(host.create(CorVideoDecoder_CreateInstance, kCrcn), 0);
  AskFor(host, kCorPixel2vuy, 64);
  QZVideoFormatDescriptionRef desc = MakeDescription(48, 32);
  ASSERT_EQ(host.startSession(desc), 0);
  // 48 to 64 is 4:3 and within the 1440 limit, so the upscaler is chosen; the size request below
  // then has to work together with it.
  ASSERT_EQ(PluginOf(host)->upscaler, CorUpscale43_2vuy);
  EXPECT_EQ(AttributeInt(host, kPWPixelBufferWidthKey), 64);
  BFMutableDictionaryRef ask = BFDictionaryCreateMutable(nullptr, 0);
  BFDictionarySetSInt32(ask, kCWDecompressionResolutionKey_Width, 24);
  BFDictionarySetSInt32(ask, kCWDecompressionResolutionKey_Height, 16);
  ASSERT_EQ(host.setProperty(kCWDecompressionPropertyKey_ReducedResolutionDecode, ask), 0);
  BFRelease(ask);
  EXPECT_EQ(PluginOf(host)->decodeMode, 6);
  // The buffers are as wide as the widened reduced picture, not the full request.
  EXPECT_EQ(AttributeInt(host, kPWPixelBufferWidthKey), 32);
  EXPECT_EQ(AttributeInt(host, kPWPixelBufferHeightKey), 16);
  QZSampleBufferRef sample = MakeSample(s.frame);
  ASSERT_EQ(host.decodeFrame(sample), 0);
  PWPixelBufferRef buffer = host.frames()[0].buffer;
  EXPECT_EQ(PWPixelBufferGetWidth(buffer), 32);
  // Each row is the decoded 24-pixel row widened by the 4:3 routine to the
  // whole 32 pixels of the buffer.
  const auto reduced = DirectDecode(s, kCorPixel2vuy, 6, 24, 16, 2);
  std::vector<uint8_t> expected(size_t(16) * 64, 0);
  for (int32_t row = 0; row < 16; ++row) {
    // Puts each 48-byte row of 24 pixels at the left of a 64-byte row, leaving space for the 8
    // pixels that widening adds.
    std::memcpy(&expected[size_t(row) * 64], &reduced[size_t(row) * 48], 48);
  }
  // Source and destination are the same rows with the same 64-byte stride, so the routine widens
  // 24 pixels to 32 in place.
  const CorUpscaleJob job{expected.data(), 24, 64, expected.data(), 32, 64, 16};
  CorUpscale43_2vuy(&job);
  const auto shown = BufferPixels(buffer, 2);
  for (int32_t row = 0; row < 16; ++row) {
    EXPECT_EQ(0, std::memcmp(&shown[size_t(row) * 64], &expected[size_t(row) * 64], 64)) << "row " << row;
  }
  host.clearFrames();
  BFRelease(sample);
  BFRelease(desc);
}

TEST_F(CorVideoDecoderTest, DamagedFramesFailCleanly) {
  const Stream s = MakeStream(64, 32);
  struct Case {
    const char* name;
    std::vector<uint8_t> frame;
    OSStatus status;
  };
  std::vector<uint8_t> shortSize = s.frame;
  // The first four bytes are the frame's size, high byte first, so 0, 0, 0, 20 declares 20 bytes
  // while the data stays complete.
  shortSize[0] = shortSize[1] = shortSize[2] = 0;
  shortSize[3] = 20;  // declared size of 20 bytes
  std::vector<uint8_t> noise(600);
  uint32_t x = 12345;
  // A fixed seed and wrapping unsigned arithmetic give the same bytes on each run, so a failure
  // can be repeated.
  for (uint8_t& b : noise) b = uint8_t((x = x * 1103515245u + 12345u) >> 24);
  noise[0] = noise[1] = 0;
  // 600 splits into 2 and 88 (2 * 256 + 88), which equals the real length, so the size check alone
  // cannot turn this frame away.
  noise[2] = 600 >> 8;
  noise[3] = 600 & 255;  // a plausible size word over random bytes
  // The size word still declares the full frame. MakeSample gives the sample a size of 100, so
  // sample and block agree and only the frame's own header contradicts them.
  std::vector<uint8_t> truncated(s.frame.begin(), s.frame.begin() + 100);
  const Case cases[] = {
      {"declared size 20", shortSize, kCWVideoDecoderBadDataErr},
      {"truncated", truncated, kCWVideoDecoderBadDataErr},
      {"random bytes", noise, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CWDecoderHost host;
    ASSERT_EQ(host.create(CorVideoDecoder_CreateInstance, kCrcn), 0);
    AskFor(host, kCorPixel2vuy);
    QZVideoFormatDescriptionRef desc = MakeDescription(64, 32);
    ASSERT_EQ(host.startSession(desc), 0);
    QZSampleBufferRef sample = MakeSample(c.frame);
    const OSStatus status = host.decodeFrame(sample);
    EXPECT_NE(status, 0);
    EXPECT_EQ(host.frames()[0].status, status);
    EXPECT_EQ(host.frames()[0].infoFlags & kCWDecoderInfo_FrameDropped, kCWDecoderInfo_FrameDropped);
    // A 0 in the table means that no particular error is demanded; the decode must still fail, as
    // checked above.
    if (c.status) {
      EXPECT_EQ(status, c.status);
    }
    host.clearFrames();
    BFRelease(sample);
    BFRelease(desc);
  }
}

// A frame whose header gives another raster than the session's is dropped
// with the bad-data status and no buffer, smaller or larger, in either
// direction; the session's own raster still decodes.
TEST_F(CorVideoDecoderTest, FramesOfAnotherRasterAreRefused) {
  struct Case {
    int32_t width, height;
    OSStatus status;
  };
  // The session stays at 64x32 while the frame varies in one dimension at a time; the last case
  // matches and guards against a check that refuses everything.
  for (const Case c :
       {Case{64, 16, kCWVideoDecoderBadDataErr}, Case{64, 48, kCWVideoDecoderBadDataErr},
        Case{48, 32, kCWVideoDecoderBadDataErr}, Case{80, 32, kCWVideoDecoderBadDataErr}, Case{64, 32, 0}}) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    const Stream s = MakeStream(c.width, c.height);
    CWDecoderHost host;
    ASSERT_EQ(host.create(CorVideoDecoder_CreateInstance, kCrcn), 0);
    AskFor(host, kCorPixel2vuy);
    QZVideoFormatDescriptionRef desc = MakeDescription(64, 32);
    ASSERT_EQ(host.startSession(desc), 0);
    QZSampleBufferRef sample = MakeSample(s.frame);
    uint32_t flags = 0;
    EXPECT_EQ(host.decodeFrame(sample, 0, &flags), c.status);
    ASSERT_EQ(host.frames().size(), 1u);
    EXPECT_EQ(host.frames()[0].status, c.status);
    // The buffer is expected to be null exactly when the frame is refused.
    EXPECT_EQ(host.frames()[0].buffer == nullptr, c.status != 0);
    EXPECT_EQ((flags & kCWDecoderInfo_FrameDropped) != 0, c.status != 0);
    host.clearFrames();
    BFRelease(sample);
    BFRelease(desc);
  }
}

TEST_F(CorVideoDecoderTest, PoolAndAllocationFailuresReachTheCaller) {
  // 72 is off the 16-pixel grid, so with tight rows the second half of the test needs the scratch
  // block.
  const Stream s = MakeStream(72, 16);
  {
    CWDecoderHost host;
    ASSERT_EQ(host.create(CorVideoDecoder_CreateInstance, kCrcn), 0);
    AskFor(host, kCorPixel2vuy);
    // Armed before the session starts, so the failure hits the creation of the pool; the session
    // must then stay inactive.
    host.injectPoolFailure(0);
    QZVideoFormatDescriptionRef desc = MakeDescription(72, 16);
    EXPECT_EQ(host.startSession(desc), kPWReturnPoolAllocationFailed);
    EXPECT_EQ(PluginOf(host)->active, 0);
    BFRelease(desc);
  }
  {
    CWDecoderHost host;
    ASSERT_EQ(host.create(CorVideoDecoder_CreateInstance, kCrcn), 0);
    AskFor(host, kCorPixel2vuy);
    host.setRowPolicy(kPWRowPolicyTight);
    QZVideoFormatDescriptionRef desc = MakeDescription(72, 16);
    ASSERT_EQ(host.startSession(desc), 0);
    QZSampleBufferRef sample = MakeSample(s.frame);
    // Armed once the session is running, so this time the failure hits the request for a frame
    // buffer. It strikes once: the decodes below get past the pool.
    host.injectPoolFailure(0);
    EXPECT_EQ(host.decodeFrame(sample), kPWReturnPoolAllocationFailed);
    EXPECT_EQ(host.frames().back().buffer, nullptr);
    // The scratch block cannot be had.
    CorSetAllocHookForTesting([](size_t) -> void* { return nullptr; });
    // No frame has decoded yet in this session, so there is no scratch block from an earlier one
    // to fall back on.
    EXPECT_EQ(host.decodeFrame(sample), kCWAllocationFailedErr);
    CorSetAllocHookForTesting(nullptr);
    EXPECT_EQ(host.frames().back().status, kCWAllocationFailedErr);
    // The same session and sample decode normally once memory is available, so neither failure
    // leaves the plug-in in a state that blocks later frames.
    EXPECT_EQ(host.decodeFrame(sample), 0);
    host.clearFrames();
    BFRelease(sample);
    BFRelease(desc);
  }
}

}  // namespace
