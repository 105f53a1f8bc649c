// The AVC-Intra decoder plug-in through the Codexa host: codec types, session
// start, destination formats and upscaler choice, reduced resolution, and
// every frame emitted with its status, damaged or refused ones flagged.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "AvciGlueTestSupport.h"
#include "avci_decoder/output/AvciUpscale.h"
#include "avci_decoder/plugin/AVCIVideoDecoder.h"
#include "platform/codexa/CodexaHost.h"

namespace avci::testing {
namespace {

uint32_t Type(const char* s) { return avci::FourCC(s[0], s[1], s[2], s[3]); }

// Each test drives the plug-in through a CWDecoderHost: Start makes the decoder and the session,
// Decode sends one sample, and Plugin gives access to the decoder's own state. The count of live
// objects before and after a test must agree, so a reference that is not released fails the test
// even when the results are right.
class AVCIVideoDecoderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process-wide format lists are built before objects are counted.
    for (const char* t : {"ai12", "ai44", "Xfi8"}) {
      // Asking for each list once creates it, so that its objects are not taken for leaks of the
      // first test that uses them. One type is enough for each group of lists, the groups being
      // those in FormatListsByGroup.
      CWDecoderHost warm;
      ASSERT_EQ(warm.create(AVCIVideoDecoder_CreateInstance, Type(t)), 0);
      for (BFStringRef key : {kCWDecompressionPropertyKey_SupportedPixelFormatsOrderedByQuality,
                              kCWDecompressionPropertyKey_SupportedPixelFormatsOrderedByPerformance,
                              kCWDecompressionPropertyKey_PixelFormatsWithReducedResolutionSupport}) {
        BFTypeRef list = nullptr;
        warm.copyProperty(key, &list);
        // copyProperty hands over a reference, which the caller has to release.
        BFRelease(list);
      }
    }
    // Taken after the warm-up hosts are gone, so only the lists that live as long as the process
    // are in the starting count.
    live_ = BFLiveObjectCount();
  }
  void TearDown() override { EXPECT_EQ(BFLiveObjectCount(), live_) << "objects leaked"; }

  static AVCIVideoDecoder* Plugin(CWDecoderHost& host) {
    // The derived storage holds a pointer to the decoder, not the decoder itself, hence the extra
    // dereference.
    return *static_cast<AVCIVideoDecoder**>(QZBaseObjectGetDerivedStorage(host.object()));
  }
  // Starts a session of the type at the size, the host asking for `request`.
  static OSStatus Start(CWDecoderHost& host, const char* type, int32_t w, int32_t h,
                        BFDictionaryRef request = nullptr, int32_t fieldCount = 0,
                        BFStringRef detail = nullptr) {
    // The decoder is created only if the host has none. Calling Start twice on one host therefore
    // starts a second session on the same decoder, with the state it kept, and the type then
    // matters only for the description.
    if (host.object() == nullptr) {
      EXPECT_EQ(host.create(AVCIVideoDecoder_CreateInstance, Type(type)), 0);
    }
    host.setDestinationAttributes(request);
    // Start takes over the caller's reference, which is why tests can pass the result of
    // MakeDestinationRequest directly. The default request is null and comes through here as well.
    BFRelease(request);
    QZVideoFormatDescriptionRef d = MakeDescription(Type(type), w, h, fieldCount, detail);
    const OSStatus s = host.startSession(d);
    BFRelease(d);
    return s;
  }
  static OSStatus Decode(CWDecoderHost& host, const std::vector<uint8_t>& bytes, int pieces = 1,
                         int64_t samples = 1, uint32_t* flags = nullptr) {
    // The sample lives only for this call. With more than one piece the bytes are spread over a
    // block buffer that is not contiguous, and samples is the number of samples it claims to hold.
    QZSampleBufferRef sample = MakeSample(bytes, pieces, samples);
    const OSStatus s = host.decodeFrame(sample, 0, flags);
    BFRelease(sample);
    return s;
  }
  static int32_t AttributeInt(CWDecoderHost& host, BFStringRef key) {
    // The value stays 0 when the attributes do not supply the key.
    int32_t v = 0;
    BFDictionaryGetSInt32(host.pixelBufferAttributes(), key, &v);
    return v;
  }

  int64_t live_ = 0;
};

TEST_F(AVCIVideoDecoderTest, CodecTypesFixTheCodedSizeAndScan) {
  struct Row {
    const char* type;
    // A size of 0x0 means that the type leaves the size open until a session starts. Field mode 0
    // is progressive and 3 is interlaced; -1 means that the type does not settle the scan, as with
    // 'xfi8', where the field count of the description does.
    int32_t width, height, fieldMode;
  };
  const Row rows[] = {
      {"ai12", 1920, 1080, 0}, {"ai13", 1920, 1080, 0}, {"ai22", 1920, 1080, 0}, {"ai23", 1920, 1080, 0},
      {"ai15", 1920, 1080, 3}, {"ai16", 1920, 1080, 3}, {"ai25", 1920, 1080, 3}, {"ai26", 1920, 1080, 3},
      {"ai1p", 1280, 720, 0},  {"ai1q", 1280, 720, 0},  {"ai2p", 1280, 720, 0},  {"ai2q", 1280, 720, 0},
      {"ai52", 1440, 1080, 0}, {"ai53", 1440, 1080, 0}, {"ai55", 1440, 1080, 3}, {"ai56", 1440, 1080, 3},
      {"ai5p", 960, 720, 0},   {"ai5q", 960, 720, 0},   {"ai42", 0, 0, 0},       {"ai44", 0, 0, 0},
      {"aivx", 0, 0, 0},       {"xf4a", 0, 0, 0},       {"xf4c", 0, 0, 0},       {"xfi8", 0, 0, -1},
      {"xfia", 0, 0, -1},      {"Xfi8", 0, 0, -1},      {"avc1", 0, 0, -1}};
  for (const Row& r : rows) {
    CWDecoderHost host;
    ASSERT_EQ(host.create(AVCIVideoDecoder_CreateInstance, Type(r.type)), 0)
        << "the factory takes every type";
    const AVCIVideoDecoder* p = Plugin(host);
    EXPECT_EQ(p->codedWidth, r.width) << r.type;
    EXPECT_EQ(p->codedHeight, r.height) << r.type;
    EXPECT_EQ(p->fieldMode, r.fieldMode) << r.type;
    EXPECT_EQ(p->scaleMode, 1);
    EXPECT_EQ(p->upscaler, nullptr);
  }
  // The factory takes every codec type but does not accept null for its remaining arguments.
  EXPECT_EQ(AVCIVideoDecoder_CreateInstance(Type("ai12"), nullptr, nullptr), kCWParameterErr);
}

TEST_F(AVCIVideoDecoderTest, FormatListsByGroup) {
  struct Row {
    const char* type;
    std::vector<uint32_t> quality, performance, reduced;
  };
  const uint32_t v216 = kPixelV216, v210 = kPixelV210, two = kPixel2vuy, r4fl = kPixelR4fl, r408 = kPixelR408,
                 y416 = kPixelY416;
  // In each row the quality and performance lists hold the same formats in a different order. The
  // 4:4:4 types offer 'y416' in place of 'r4fl'. The reduced list is the same for all of them,
  // even for 'Xfi8', which otherwise offers '2vuy' alone.
  const Row rows[] = {{"ai12", {v216, v210, two, r4fl, r408}, {two, v216, r408, v210, r4fl}, {two, r408}},
                      {"ai42", {v216, v210, two, r4fl, r408}, {two, v216, r408, v210, r4fl}, {two, r408}},
                      {"xfi8", {v216, v210, two, r4fl, r408}, {two, v216, r408, v210, r4fl}, {two, r408}},
                      {"ai44", {y416, v216, v210, two, r408}, {two, v216, r408, y416, v210}, {two, r408}},
                      {"xf4c", {y416, v216, v210, two, r408}, {two, v216, r408, y416, v210}, {two, r408}},
                      {"Xfi8", {two}, {two}, {two, r408}}};
  // Turns a list of numbers back into format codes. They are stored as signed 32-bit values, so
  // the cast restores codes whose top bit is set.
  auto codes = [](BFTypeRef list) {
    std::vector<uint32_t> out;
    for (BFIndex i = 0; i < BFArrayGetCount(static_cast<BFArrayRef>(list)); ++i) {
      int32_t v = 0;
      BFNumberGetValue(static_cast<BFNumberRef>(BFArrayGetValueAtIndex(static_cast<BFArrayRef>(list), i)),
                       kBFNumberSInt32Type, &v);
      out.push_back(uint32_t(v));
    }
    return out;
  };
  for (const Row& r : rows) {
    CWDecoderHost host;
    ASSERT_EQ(host.create(AVCIVideoDecoder_CreateInstance, Type(r.type)), 0);
    // Each key is paired with a pointer to the row's expected list; the row outlives the loop, so
    // the pointers stay valid.
    const std::pair<BFStringRef, const std::vector<uint32_t>*> keys[] = {
        {kCWDecompressionPropertyKey_SupportedPixelFormatsOrderedByQuality, &r.quality},
        {kCWDecompressionPropertyKey_SupportedPixelFormatsOrderedByPerformance, &r.performance},
        {kCWDecompressionPropertyKey_PixelFormatsWithReducedResolutionSupport, &r.reduced}};
    for (const auto& [key, want] : keys) {
      BFTypeRef list = nullptr;
      ASSERT_EQ(host.copyProperty(key, &list), 0);
      EXPECT_EQ(codes(list), *want) << r.type;
      BFRelease(list);
    }
  }
}

TEST_F(AVCIVideoDecoderTest, SessionStartStatuses) {
  {
    CWDecoderHost host;
    // 'ai12' fixes 1920x1080, so a description 1440 wide contradicts the type and the session does
    // not become active.
    EXPECT_EQ(Start(host, "ai12", 1440, 1080), kCWCouldNotCreateInstanceErr);
    EXPECT_EQ(Plugin(host)->active, 0);
  }
  {
    CWDecoderHost host;
    // 'aivx' has no size of its own and takes 1440x1080 from the first description. It then keeps
    // it: the second session on the same decoder is refused because 1920 no longer agrees.
    EXPECT_EQ(Start(host, "aivx", 1440, 1080), 0);
    EXPECT_EQ(Plugin(host)->codedWidth, 1440);
    EXPECT_EQ(Plugin(host)->active, 1);
    EXPECT_EQ(Start(host, "aivx", 1920, 1080), kCWCouldNotCreateInstanceErr);
  }
  {
    // 'xfi8': progressive without field extensions, interlaced with two fields.
    CWDecoderHost host;
    EXPECT_EQ(Start(host, "xfi8", 1920, 1080), 0);
    // In H.264 this flag is 1 when the sequence has frame pictures only, so 1 stands for
    // progressive and 0 for interlaced.
    EXPECT_EQ(Plugin(host)->decoderContext.sps.frame_mbs_only_flag, 1);
    EXPECT_EQ(Start(host, "xfi8", 1920, 1080, nullptr, 2), 0);
    EXPECT_EQ(Plugin(host)->decoderContext.sps.frame_mbs_only_flag, 0);
    EXPECT_EQ(Plugin(host)->decoderContext.outputWriter->mbaffFlag, 1) << "the writer follows the session";
  }
  {
    CWDecoderHost host;
    // 720 lines cannot be interlaced, so two fields make the set-up fail although the size by
    // itself is a valid one.
    EXPECT_EQ(Start(host, "xfi8", 1280, 720, nullptr, 2, kPWImageBufferFieldDetailSpatialFirstLineEarly),
              kCWVideoDecoderMalfunctionErr);
    EXPECT_EQ(Plugin(host)->active, 0);
  }
  {
    // A size no AVC-Intra class has.
    CWDecoderHost host;
    // An open type has no fixed size to disagree with, so the failure comes later than the one for
    // 'ai12' above and has a different status.
    EXPECT_EQ(Start(host, "aivx", 1000, 500), kCWVideoDecoderMalfunctionErr);
  }
}

// The Part's cases: a 1440-wide session asking for 1920 pixels.
TEST_F(AVCIVideoDecoderTest, UpscalerChoice) {
  struct Row {
    const char* type;
    int32_t width, height;
    int32_t requested;
    std::vector<uint32_t> formats;
    // The two 'v210' rows differ only in this flag and must come out the same.
    bool list;
    Upscaler upscaler;
    uint32_t pool;
    int32_t bufferWidth;
  };
  // Widening is by 4/3, 1440 to 1920 and 960 to 1280. With no format named, the head of the
  // quality list, 'v216', is used. Of 'r408' and '2vuy' the decoder takes '2vuy', following its
  // own order and not that of the request. 'v210' has no upscaler and keeps 1440, and a 1920-wide
  // picture is not widened although 2560 is 4/3 of it.
  const Row rows[] = {
      {"ai52", 1440, 1080, 1920, {}, false, AnamorphicUpscaleV216, kPixelV216, 1920},
      {"ai52", 1440, 1080, 1920, {kPixel2vuy}, false, AnamorphicUpscale2vuy, kPixel2vuy, 1920},
      {"ai52", 1440, 1080, 1920, {kPixelV210}, false, nullptr, kPixelV210, 1440},
      {"ai52", 1440, 1080, 1920, {kPixelV210}, true, nullptr, kPixelV210, 1440},
      {"ai52", 1440, 1080, 1920, {kPixelR408, kPixel2vuy}, true, AnamorphicUpscale2vuy, kPixel2vuy, 1920},
      {"ai5p", 960, 720, 1280, {kPixelR408}, false, AnamorphicUpscaleR408, kPixelR408, 1280},
      {"ai12", 1920, 1080, 2560, {kPixel2vuy}, false, nullptr, kPixel2vuy, 1920},
  };
  for (const Row& r : rows) {
    CWDecoderHost host;
    ASSERT_EQ(Start(host, r.type, r.width, r.height, MakeDestinationRequest(r.requested, r.formats, r.list)),
              0);
    const AVCIVideoDecoder* p = Plugin(host);
    EXPECT_EQ(p->upscaler, r.upscaler) << r.type << " asking " << r.requested;
    EXPECT_EQ(p->poolPixelFormat, r.pool) << r.type << " asking " << r.requested;
    EXPECT_EQ(AttributeInt(host, kPWPixelBufferWidthKey), r.bufferWidth);
    // Without an upscaler the whole quality list is offered.
    const BFTypeRef offered =
        BFDictionaryGetValue(host.pixelBufferAttributes(), kPWPixelBufferPixelFormatTypeKey);
    // With an upscaler the host is offered a single format, since the upscaler works for that one
    // alone; without it the attribute is an array. The comparison of the two conditions checks
    // both directions.
    EXPECT_EQ(BFGetTypeID(offered) == kBFArrayTypeID, r.upscaler == nullptr);
  }
}

TEST_F(AVCIVideoDecoderTest, TiersAndReducedResolution) {
  auto tiers = [](CWDecoderHost& host) {
    BFTypeRef t = nullptr;
    host.copyProperty(kCWDecompressionPropertyKey_SuggestedQualityOfServiceTiers, &t);
    // -1 tells a missing list from an empty one.
    const BFIndex n = t ? BFArrayGetCount(static_cast<BFArrayRef>(t)) : -1;
    BFRelease(t);
    return n;
  };
  auto reduce = [](CWDecoderHost& host, int32_t w, int32_t h) {
    BFMutableDictionaryRef size = BFDictionaryCreateMutable(nullptr, 0);
    BFDictionarySetSInt32(size, kCWDecompressionResolutionKey_Width, w);
    BFDictionarySetSInt32(size, kCWDecompressionResolutionKey_Height, h);
    const OSStatus s = host.setProperty(kCWDecompressionPropertyKey_ReducedResolutionDecode, size);
    BFRelease(size);
    return s;
  };
  {
    CWDecoderHost host;
    ASSERT_EQ(Start(host, "ai12", 1920, 1080, MakeDestinationRequest(0, {kPixel2vuy})), 0);
    EXPECT_EQ(tiers(host), 2);
    // 961 is one pixel more than half of 1920, so a quarter-size picture would be too small and
    // full size is kept. 960x540 is exactly half in each direction and switches. Both requests
    // return 0, so the scale mode has to be read to tell them apart.
    ASSERT_EQ(reduce(host, 961, 540), 0);
    EXPECT_EQ(Plugin(host)->scaleMode, 1);
    ASSERT_EQ(reduce(host, 960, 540), 0);
    EXPECT_EQ(Plugin(host)->scaleMode, 3);
    EXPECT_EQ(Plugin(host)->outputWidth, 960);
    EXPECT_EQ(AttributeInt(host, kPWPixelBufferHeightKey), 540);
  }
  {
    CWDecoderHost host;
    ASSERT_EQ(Start(host, "ai12", 1920, 1080, MakeDestinationRequest(0, {kPixelV210})), 0);
    EXPECT_EQ(tiers(host), 1);
    // The request is accepted, but 'v210' is not among the formats with reduced resolution, so the
    // output stays at full size. That is also why one tier is suggested here and two for '2vuy'.
    ASSERT_EQ(reduce(host, 960, 540), 0);
    EXPECT_EQ(Plugin(host)->scaleMode, 1);
    EXPECT_EQ(Plugin(host)->outputWidth, 1920);
  }
  {
    // Quarter size with the 4:3 widening: the buffers are 4/3 of the
    // quarter-size width.
    CWDecoderHost host;
    ASSERT_EQ(Start(host, "ai52", 1440, 1080, MakeDestinationRequest(1920, {kPixel2vuy})), 0);
    ASSERT_EQ(reduce(host, 720, 540), 0);
    EXPECT_EQ(Plugin(host)->scaleMode, 3);
    // The width is halved first and widened afterwards: 1440 / 2 = 720, and 720 * 4 / 3 = 960.
    EXPECT_EQ(AttributeInt(host, kPWPixelBufferWidthKey), 960);
  }
}

TEST_F(AVCIVideoDecoderTest, FramesDecodeIntoTheSessionsFormat) {
  const ClassRaster raster{1280, 720, false, 2, false};
  const TestPicture& pic = ClassPicture(raster);
  const std::vector<uint8_t> expected = PlanesAsV216(pic, 1280, 720);
  // The same picture is sent contiguous and in three pieces, and both must give the same bytes.
  for (int pieces : {1, 3}) {
    CWDecoderHost host;
    ASSERT_EQ(Start(host, "ai1p", 1280, 720, MakeDestinationRequest(0, {kPixelV216})), 0);
    uint32_t flags = 0;
    ASSERT_EQ(Decode(host, pic.stream, pieces, 1, &flags), 0);
    EXPECT_EQ(flags, 0u);
    ASSERT_EQ(host.frames().size(), 1u);
    const CWDecodedFrame& f = host.frames()[0];
    EXPECT_EQ(f.status, 0);
    ASSERT_NE(f.buffer, nullptr);
    // The decoder locks the buffer to write into it; a count of 0 shows that every lock was undone
    // by the time the frame is out.
    EXPECT_EQ(PWPixelBufferGetLockCount(f.buffer), 0);
    EXPECT_EQ(BufferRows(f.buffer, 1280 * 4), expected) << pieces << " pieces";
    EXPECT_TRUE(Plugin(host)->lastReport.exact());
  }
}

// The luma samples of 'v216' rows, at 10 bits.
std::vector<uint16_t> LumaOfV216(const std::vector<uint8_t>& rows) {
  std::vector<uint16_t> luma;
  // A 'v216' row repeats Cb, Y, Cr, Y as little-endian 16-bit values, so luma starts at byte 2 and
  // comes every 4 bytes. The 10-bit sample sits in the top bits: bytes 0x00 0x80 make 0x8000, and
  // shifting right by 6 gives 512.
  for (size_t i = 2; i + 2 <= rows.size(); i += 4)
    luma.push_back(uint16_t((rows[i] | rows[i + 1] << 8) >> 6));
  return luma;
}

// Field pictures land field by field on alternate frame lines, never as two
// stacked half pictures, whether the sequence's set has MBAFF or not (it has no
// effect on field pictures): in 4:2:2 the frame is the writer's, in 4:2:0
// its luma is, and the chroma is that of the same fields in an MBAFF sequence.
TEST_F(AVCIVideoDecoderTest, FieldPicturesAreInterleavedIntoFrameLines) {
  struct Case {
    const char* type;
    int width, chroma;
    bool cabac;
  };
  for (const Case& k : {Case{"ai15", 1920, 2, false}, Case{"ai55", 1440, 1, true}}) {
    std::vector<uint8_t> withMbaff;
    // The MBAFF stream has to come first, because its rows are what the other one is compared
    // with.
    for (const bool mbaff : {true, false}) {
      ClassRaster raster{k.width, 1080, true, k.chroma, k.cabac};
      raster.fieldPictures = true;
      raster.mbaff = mbaff;
      const TestPicture& pic = ClassPicture(raster);
      CWDecoderHost host;
      ASSERT_EQ(Start(host, k.type, k.width, 1080, MakeDestinationRequest(0, {kPixelV216})), 0);
      ASSERT_EQ(Decode(host, pic.stream), 0) << k.type << " mbaff " << mbaff;
      EXPECT_TRUE(Plugin(host)->lastReport.exact()) << k.type << " mbaff " << mbaff;
      const std::vector<uint8_t> rows = BufferRows(host.frames().back().buffer, k.width * 4);
      if (k.chroma == 2) {
        EXPECT_EQ(rows, PlanesAsV216(pic, k.width, 1080)) << k.type << " mbaff " << mbaff;
      } else {
        // Only the first 1080 rows of the plane are compared. Chroma is left out for 4:2:0, where
        // the 'v216' output has more chroma rows than the stream and so cannot equal the planes
        // directly.
        const std::vector<uint16_t> luma(pic.planes[0].begin(), pic.planes[0].begin() + k.width * 1080);
        EXPECT_EQ(LumaOfV216(rows), luma) << k.type << " mbaff " << mbaff;
      }
      if (mbaff) {
        withMbaff = rows;
      } else {
        EXPECT_EQ(rows, withMbaff) << k.type;
      }
    }
  }
}

// The decoder applies no loop filter: a picture whose slices ask for it is
// not the stream's picture, and goes out flagged with what was decoded.
TEST_F(AVCIVideoDecoderTest, LoopFilteredFramesAreEmittedFlagged) {
  ClassRaster raster{1280, 720, false, 2, false};
  const TestPicture& plain = ClassPicture(raster);
  // 0 switches the filter on for the slices; everything else about the raster stays the same. The
  // plain picture is still used at the end, so its reference has to survive this second
  // ClassPicture call.
  raster.deblockingIdc = 0;
  const TestPicture& filtered = ClassPicture(raster);
  CWDecoderHost host;
  ASSERT_EQ(Start(host, "ai1p", 1280, 720, MakeDestinationRequest(0, {kPixelV216})), 0);
  uint32_t flags = 0;
  EXPECT_EQ(Decode(host, filtered.stream, 1, 1, &flags), kCWVideoDecoderMalfunctionErr);
  EXPECT_EQ(flags, kCWDecoderInfo_FrameDropped);
  const CWDecodedFrame& f = host.frames().back();
  EXPECT_EQ(f.status, kCWVideoDecoderMalfunctionErr);
  ASSERT_NE(f.buffer, nullptr);
  EXPECT_EQ(BufferRows(f.buffer, 1280 * 4), PlanesAsV216(filtered, 1280, 720));  // unfiltered
  // The slices themselves decoded without error. The frame is flagged because of the filter count
  // alone, so failed() on its own does not say whether a frame is good.
  EXPECT_FALSE(Plugin(host)->lastReport.failed());
  EXPECT_EQ(Plugin(host)->lastReport.deblockingSlices, 3);
  // The same picture without the filter decodes.
  EXPECT_EQ(Decode(host, plain.stream), 0);
}

// Every block checks two things: the status given to the caller, and the frame the host received
// for it. Whether that frame has a buffer depends on how far decoding got before it stopped.
TEST_F(AVCIVideoDecoderTest, FramesThatCannotBeDecodedAreEmittedFlagged) {
  const TestPicture& pic = ClassPicture({1280, 720, false, 2, false});
  struct Result {
    OSStatus status;
    uint32_t flags;
    bool buffer;
  };
  // Copies the values out of the newest frame, so a result stays usable after further frames are
  // added.
  auto last = [](CWDecoderHost& host) {
    const CWDecodedFrame& f = host.frames().back();
    return Result{f.status, f.infoFlags, f.buffer != nullptr};
  };
  {
    // Before a session: nothing to decode with.
    CWDecoderHost host;
    ASSERT_EQ(host.create(AVCIVideoDecoder_CreateInstance, Type("ai1p")), 0);
    EXPECT_EQ(Decode(host, pic.stream), kCWVideoDecoderMalfunctionErr);
  }
  {
    CWDecoderHost host;
    ASSERT_EQ(Start(host, "ai1p", 1280, 720, MakeDestinationRequest(0, {kPixel2vuy})), 0);
    // Two samples.
    EXPECT_EQ(Decode(host, pic.stream, 1, 2), kCWVideoDecoderBadDataErr);
    Result r = last(host);
    EXPECT_EQ(r.flags & kCWDecoderInfo_FrameDropped, kCWDecoderInfo_FrameDropped);
    // The sample count is checked before a buffer is taken, so this frame goes out without one.
    EXPECT_FALSE(r.buffer);
    // Damaged data: the stream cut in half.
    const std::vector<uint8_t> cut(pic.stream.begin(), pic.stream.begin() + long(pic.stream.size() / 2));
    // The word starts with an unrelated bit set. Ending at 0x102 shows that the dropped bit, 2, is
    // added to what the caller had there and does not overwrite it.
    uint32_t flags = 0x100;
    EXPECT_EQ(Decode(host, cut, 1, 1, &flags), kCWVideoDecoderMalfunctionErr);
    EXPECT_EQ(flags, 0x102u);
    r = last(host);
    EXPECT_TRUE(r.buffer);
    EXPECT_TRUE(Plugin(host)->lastReport.failed());
    // No slice at all.
    EXPECT_EQ(Decode(host, {0, 0, 0, 1, 9, 0x10}), kCWVideoDecoderMalfunctionErr);
    // The contiguous copy of a sample in pieces cannot be made.
    QZSampleBufferRef pieces = MakeSample(pic.stream, 3);
    // The failure is switched on after the sample has been made, and -1 switches it off again.
    // This is also why the host is called directly: Decode would build its sample while creation
    // is failing.
    BFInjectCreationFailure(kQZBlockBufferTypeID, 0);
    EXPECT_EQ(host.decodeFrame(pieces), kQZBlockBufferAllocationFailedErr);
    BFInjectCreationFailure(kQZBlockBufferTypeID, -1);
    BFRelease(pieces);
    r = last(host);
    EXPECT_FALSE(r.buffer);
    EXPECT_EQ(r.flags, kCWDecoderInfo_FrameDropped);
    // The pixel buffer cannot be locked: it goes out with the frame, and
    // what was never locked is not unlocked.
    const int64_t unbalanced = PWUnbalancedUnlockCount();
    // The failure is in force for this one decode; -1 ends it before the later cases need a lock.
    PWInjectLockFailure(0);
    EXPECT_EQ(Decode(host, pic.stream), kPWReturnInvalidArgument);
    PWInjectLockFailure(-1);
    r = last(host);
    EXPECT_TRUE(r.buffer);
    EXPECT_EQ(r.flags, kCWDecoderInfo_FrameDropped);
    EXPECT_EQ(PWUnbalancedUnlockCount(), unbalanced);
    // A pool that hands out buffers of another format than the session
    // settled on.
    BFMutableDictionaryRef attributes =
        BFDictionaryCreateMutableCopy(nullptr, 0, host.pixelBufferAttributes());
    BFDictionarySetSInt32(attributes, kPWPixelBufferPixelFormatTypeKey, int32_t(kPixelR408));
    // This changes the pool behind the decoder's back: the session settled on '2vuy' and now
    // receives 'r408' buffers. It is the last case of the block because the session stays altered.
    CWDecoderSessionSetPixelBufferAttributes(host.session(), attributes);
    BFRelease(attributes);
    EXPECT_EQ(Decode(host, pic.stream), kCWVideoDecoderMalfunctionErr);
    EXPECT_TRUE(last(host).buffer);
  }
  {
    // Rows not a multiple of 16 bytes.
    CWDecoderHost host;
    // The policy is set before the session starts, so that the session's buffers are made with it.
    host.setRowPolicy(kPWRowPolicyUnaligned);
    ASSERT_EQ(Start(host, "ai1p", 1280, 720, MakeDestinationRequest(0, {kPixel2vuy})), 0);
    EXPECT_EQ(Decode(host, pic.stream), kCWVideoDecoderMalfunctionErr);
    EXPECT_EQ(last(host).flags, kCWDecoderInfo_FrameDropped);
  }
  {
    // Quarter size kept from a '2vuy' session into a 'v210' one.
    CWDecoderHost host;
    ASSERT_EQ(Start(host, "ai1p", 1280, 720, MakeDestinationRequest(0, {kPixel2vuy})), 0);
    BFMutableDictionaryRef size = BFDictionaryCreateMutable(nullptr, 0);
    BFDictionarySetSInt32(size, kCWDecompressionResolutionKey_Width, 640);
    BFDictionarySetSInt32(size, kCWDecompressionResolutionKey_Height, 360);
    ASSERT_EQ(host.setProperty(kCWDecompressionPropertyKey_ReducedResolutionDecode, size), 0);
    BFRelease(size);
    ASSERT_EQ(Plugin(host)->scaleMode, 3);
    // The second Start reuses the decoder, and scale mode 3 survives from the first session.
    // 'v210' has no quarter size, but the session still starts; the frame is where the combination
    // is refused.
    ASSERT_EQ(Start(host, "ai1p", 1280, 720, MakeDestinationRequest(0, {kPixelV210}, true)), 0);
    EXPECT_EQ(Decode(host, pic.stream), kCWParameterErr);
    EXPECT_EQ(last(host).flags, kCWDecoderInfo_FrameDropped);
  }
  {
    // 4:4:4 'r408' at quarter size has no writer: refused, not written.
    CWDecoderHost host;
    ASSERT_EQ(Start(host, "ai44", 1920, 1080, MakeDestinationRequest(0, {kPixelR408})), 0);
    BFMutableDictionaryRef size = BFDictionaryCreateMutable(nullptr, 0);
    BFDictionarySetSInt32(size, kCWDecompressionResolutionKey_Width, 960);
    BFDictionarySetSInt32(size, kCWDecompressionResolutionKey_Height, 540);
    // 'r408' is on the reduced-resolution list of 'ai44', so the property is accepted. The missing
    // writer shows up only with the frame, which still carries its buffer.
    ASSERT_EQ(host.setProperty(kCWDecompressionPropertyKey_ReducedResolutionDecode, size), 0);
    BFRelease(size);
    EXPECT_EQ(Decode(host, pic.stream), kCWVideoDecoderMalfunctionErr);
    EXPECT_TRUE(last(host).buffer);
  }
}

TEST_F(AVCIVideoDecoderTest, DebugDescriptionNamesTheClass) {
  CWDecoderHost host;
  ASSERT_EQ(host.create(AVCIVideoDecoder_CreateInstance, Type("ai12")), 0);
  BFStringRef d = host.copyDebugDescription();
  // The text is copied into a std::string before the release, because the character pointer
  // belongs to the string object.
  const std::string text = BFStringGetCStringPtr(d);
  BFRelease(d);
  // rfind with a start position of 0 can match only at the beginning, so this tests for a prefix.
  // The address after 0x differs from run to run and is left unchecked.
  EXPECT_EQ(text.rfind("<AVCIVideoDecoder 0x", 0), 0u) << text;
  EXPECT_EQ(text.back(), '>');
}

}  // namespace
}  // namespace avci::testing
