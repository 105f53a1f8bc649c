// The AVC-Intra decompressor component through the component manager, with
// the base image decompressor running the bands: the selector table, gamma,
// chunk size, preflight, begin and draw band, attachments, and the same
// picture as the plug-in's.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "AvciGlueTestSupport.h"
#include "avci_decoder/component/AVCIComponentResources.h"
#include "avci_decoder/component/AVCIDecompressor.h"
#include "avci_decoder/output/AvciUpscale.h"
#include "avci_decoder/plugin/AVCIVideoDecoder.h"
#include "component_base/testing/ComponentTableCheck.h"
#include "platform/codexa/CodexaHost.h"

namespace avci::testing {
namespace {

// Each test gets a freshly reset component manager with the base decompressor registered, opens
// instances through Open, calls them by selector, and looks at the component object behind an
// instance through Object. TearDown then proves that closing the instances gives back what the
// calls made.
class AVCIDecompressorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SVResetForTesting();
    HVRegisterBaseImageDecompressor();
    resources_ = AVCIMakeComponentResources();
  }
  void TearDown() override {
    // Instances are closed before the counts are taken, so an instance or handle still counted
    // here is one that closing failed to give back.
    for (SVComponentInstance i : open_) SVCloseComponent(i);
    EXPECT_EQ(SVCountOpenInstances(), 0);
    EXPECT_EQ(SVCountLiveHandles(), 0);
    SVResetForTesting();
  }

  // Registers the component again on each call, with the subtype asked for and the shared
  // resources_, then opens it. An opened instance is remembered in open_ for TearDown, so tests do
  // not close what they open; a failed open is reported and returns null.
  SVComponentInstance Open(OSType subtype) {
    SVComponent c = SVRegisterComponent({kHVDecompressorComponentType, subtype, SVFourCC("vrnl"), 0, 0},
                                        AVCIDecompressorComponentDispatch, resources_);
    SVComponentInstance i = nullptr;
    EXPECT_EQ(SVOpenComponent(c, &i), 0);
    if (i) open_.push_back(i);
    return i;
  }
  // The instance storage is the AVCIDecompressor itself, so a test can read the state a selector
  // call left behind without going through another selector.
  static AVCIDecompressor* Object(SVComponentInstance i) {
    return static_cast<AVCIDecompressor*>(SVGetComponentInstanceStorage(i));
  }

  std::shared_ptr<SVResourceTable> resources_;
  std::vector<SVComponentInstance> open_;
};

// One preflight: what the host asks for and what the component answers.
struct Preflight {
  int32_t status;
  int32_t width, height;  // requested buffer size
  int32_t flags;
  int32_t scaleMode;
  Upscaler upscaler;
};

// Sends one pre-decompress call with no frame data, so nothing is decoded. The handle that comes
// back in offered is not disposed of here; TearDown still expects no live handles, so closing the
// instance has to release it.
Preflight RunPreflight(SVComponentInstance i, OSType type, int16_t w, int16_t h, OSType format, int16_t dw,
                       int16_t dh, uint32_t accuracy) {
  HVImageDescription desc;
  desc.cType = type;
  desc.width = w;
  desc.height = h;
  HVPixMap map;
  map.pixelFormat = format;
  // The rectangle lists its bottom before its right edge, so the height goes in ahead of the
  // width.
  map.bounds = {0, 0, dh, dw};
  HVCodecCapabilities caps;
  SVHandle offered = nullptr;
  HVDecompressParams p;
  p.imageDescription = &desc;
  p.destinationPixMap = &map;
  p.destinationRect = map.bounds;
  p.accuracy = accuracy;
  p.capabilities = &caps;
  p.wantedDestinationPixelTypes = &offered;
  const int32_t status = SVCallComponentSelector(i, kHVImageCodecPreDecompressSelect, &p);
  // The scale mode and the upscaler are not part of the call's parameters. They are read from the
  // instance after the call, which is where a later band call finds them.
  const AVCIDecompressor* o = static_cast<AVCIDecompressor*>(SVGetComponentInstanceStorage(i));
  return {status, p.requestedBufferWidth, p.requestedBufferHeight, caps.flags, o->scaleMode, o->upscaler};
}

// Checks the table first as plain data, then by calls: a selector is either handled by the
// component, refused, or passed on to the delegate, and the can-do answers follow the same split.
TEST_F(AVCIDecompressorTest, SelectorTableAsData) {
  const std::vector<int16_t> handled = ComponentCheckTableLayouts(AVCIDecompressor::kSelectorTable);
  const std::vector<int16_t> expected = {-4,    -3,    -2,    -1,    0x00,  0x28,  0x29, 0x36,
                                         0x200, 0x201, 0x202, 0x203, 0x204, 0x205, 0x206};
  EXPECT_EQ(handled, expected);
  EXPECT_EQ(AVCIDecompressor::kSelectorTable.ranges[0].count, 67);
  EXPECT_EQ(AVCIDecompressor::kSelectorTable.ranges[1].count, 0);
  EXPECT_EQ(AVCIDecompressor::kSelectorTable.ranges[2].count, 16);
  SVComponentInstance i = Open(SVFourCC("ai12"));
  HVBaseDecompressorState* base = HVBaseDecompressorStateOf(Object(i)->delegate);
  ASSERT_NE(base, nullptr);
  // The delegate is given a recognisable answer for four selectors, 1000 plus the selector. A
  // result of 1061 for 0x3D or 991 for -9 therefore shows that the call reached the base
  // decompressor unchanged.
  for (int16_t s : {int16_t(-9), int16_t(0x3D), int16_t(0x300), int16_t(0x207)})
    base->answers.push_back({s, 1000 + s});
  EXPECT_EQ(SVCallComponentSelector(i, -9), 1000 - 9) << "below -8: the base decompressor";
  // These four selectors are answered with an error and are not passed on, unlike -9 just below
  // them. The cast is needed because 0x80008002 does not fit a positive int32_t.
  for (int16_t s : {-8, -7, -6, -5}) EXPECT_EQ(SVCallComponentSelector(i, s), int32_t(0x80008002)) << s;
  EXPECT_EQ(SVCallComponentVersion(i), 0x20200);
  EXPECT_EQ(SVCallComponentSelector(i, 0x3D), 1000 + 0x3D);
  EXPECT_EQ(SVCallComponentSelector(i, 0x300), 1000 + 0x300);
  EXPECT_EQ(SVCallComponentSelector(i, 0x207), 1000 + 0x207);
  // 0x204 is in the component's own table. 0x3D and 0x3E are not, so the delegate decides: it was
  // given an answer for 0x3D and none for 0x3E.
  EXPECT_EQ(SVCallComponentCanDo(i, 0x204), 1);
  EXPECT_EQ(SVCallComponentCanDo(i, 0x3D), 1) << "the base decompressor's answer";
  EXPECT_EQ(SVCallComponentCanDo(i, 0x3E), 0) << "the base decompressor's answer";
  HVCodecInfo info;
  ASSERT_EQ(SVCallComponentSelector(i, kHVImageCodecGetCodecInfoSelect, &info), 0);
  // The name is a Pascal string: its first byte is the length, 9 here, and the characters start at
  // index 1.
  EXPECT_EQ(std::string(info.typeName + 1, size_t(info.typeName[0])), "AVC-Intra");
  EXPECT_EQ(Object(i)->codecInfoID, 257);
}

TEST_F(AVCIDecompressorTest, GammaChunkSizeAndCapabilities) {
  SVComponentInstance i = Open(SVFourCC("ai5p"));
  int32_t canMatch = -1;
  // The same two levels are asked for in both orders. The one with 0x238E4 second can be matched,
  // the reverse cannot, and both calls still return 0: the answer is in canMatch, not in the
  // status.
  EXPECT_EQ(SVCallComponentSelector(i, kHVImageCodecRequestGammaLevelSelect, SVFixed(0x23333),
                                    SVFixed(0x238E4), &canMatch),
            0);
  EXPECT_EQ(canMatch, 1);
  EXPECT_EQ(SVCallComponentSelector(i, kHVImageCodecRequestGammaLevelSelect, SVFixed(0x238E4),
                                    SVFixed(0x23333), &canMatch),
            0);
  EXPECT_EQ(canMatch, 0);
  // The result pointer may be null; the call then still succeeds. A first level of 0 is accepted
  // as well.
  EXPECT_EQ(SVCallComponentSelector(i, kHVImageCodecRequestGammaLevelSelect, SVFixed(0), SVFixed(0x238E4),
                                    static_cast<int32_t*>(nullptr)),
            0);
  SVFixed gamma = 0;
  EXPECT_EQ(SVCallComponentSelector(i, kHVImageCodecGetSourceDataGammaLevelSelect, &gamma), 0);
  EXPECT_EQ(gamma, 0x238E4);
  for (const char* subtype : {"ai5p", "ai5q", "ai12", "ai55"}) {
    // SVFourCC takes a reference to an array of five characters, while the loop variable is a
    // plain pointer. The cast holds because each literal has four letters and a terminator.
    SVComponentInstance c = Open(SVFourCC(*reinterpret_cast<const char(*)[5]>(subtype)));
    int32_t chunk = 0, alignment = 0;
    // The description is null, so the chunk size can come only from the subtype the instance was
    // opened with.
    EXPECT_EQ(SVCallComponentSelector(c, kHVImageCodecGetPreferredChunkSizeAndAlignmentSelect,
                                      static_cast<HVImageDescription*>(nullptr), SVFixed(0), uint32_t(0),
                                      &chunk, &alignment),
              0);
    // The last letter of the subtype separates the cases: 'ai12' gets 4 MiB chunks, while 'ai5p',
    // 'ai5q' and 'ai55' get 2 MiB.
    EXPECT_EQ(chunk, subtype[3] == '2' ? 0x400000 : 0x200000) << subtype;
    EXPECT_EQ(alignment, 512);
  }
  HVSubCodecCapabilities caps;
  EXPECT_EQ(SVCallComponentSelector(i, kHVImageCodecInitializeSelect, &caps), 0);
  EXPECT_EQ(caps.decompressRecordSize, 16);
  EXPECT_EQ(caps.canAsync, 1);
  EXPECT_EQ(caps.reservedFlag19, 1);
}

TEST_F(AVCIDecompressorTest, PreflightTable) {
  // One instance serves all the rows, whatever codec type a row's description names. Each
  // preflight must therefore replace what the one before it left: the upscaler set by the first
  // row has to be null again after the second.
  SVComponentInstance i = Open(SVFourCC("ai52"));
  const OSType ai52 = SVFourCC("ai52"), ai12 = SVFourCC("ai12"), ai5p = SVFourCC("ai5p");
  struct Row {
    OSType type;
    int16_t w, h;
    OSType format;
    int16_t dw, dh;
    uint32_t accuracy;
    Preflight want;
  };
  const int32_t bits = kHVCodecRequestsBufferSizeFlags;
  // Scale mode 1 is full size and 3 is quarter size, half in each direction. Widening is by 4/3:
  // 1440 becomes 1920, and 1920 at quarter size is 960, which becomes 1280. The rows 1443 to 1924
  // and 957 to 1276 are exact 4/3 ratios too, so the width bound alone turns them down. The size
  // flags are expected just where the requested buffer differs from the coded size.
  const Row rows[] = {
      // 1440 drawn 1920 wide: widened into '2vuy', not into 'b64a'.
      {ai52, 1440, 1080, kPixel2vuy, 1920, 1080, 1024, {0, 1920, 1080, bits, 1, AnamorphicUpscale2vuy}},
      {ai52, 1440, 1080, kPixelB64a, 1920, 1080, 1024, {0, 1440, 1080, 0, 1, nullptr}},
      // Low accuracy: quarter size, then the widening of the halved width.
      {ai12, 1920, 1080, kPixel2vuy, 1280, 540, 256, {0, 1280, 540, bits, 3, AnamorphicUpscale2vuy}},
      {ai12, 1920, 1080, kPixelR408, 960, 540, 1024, {0, 960, 540, bits, 3, nullptr}},
      // Never quarter size for 'v210', whatever the accuracy or rectangle.
      {ai12, 1920, 1080, kPixelV210, 960, 540, 100, {0, 1920, 1080, 0, 1, nullptr}},
      {ai12, 1920, 1080, kPixelV216, 960, 540, 100, {0, 1920, 1080, 0, 1, nullptr}},
      {ai12, 1920, 1080, kPixelR4fl, 960, 540, 100, {0, 1920, 1080, 0, 1, nullptr}},
      {ai5p, 960, 720, kPixelV216, 1280, 720, 1024, {0, 1280, 720, bits, 1, AnamorphicUpscaleV216}},
      {ai5p, 960, 720, kPixelR4fl, 1280, 720, 1024, {0, 960, 720, 0, 1, nullptr}},
      {ai5p, 960, 720, SVFourCC("BGRA"), 1280, 720, 1024, {0, 1280, 720, bits, 1, AnamorphicUpscaleR408}},
      // The width bounds of the widening, both inclusive: 957 and 1443 are out.
      {SVFourCC("aivx"), 1443, 1080, kPixel2vuy, 1924, 1080, 1024, {0, 1443, 1080, 0, 1, nullptr}},
      {SVFourCC("aivx"), 957, 720, kPixel2vuy, 1276, 720, 1024, {0, 957, 720, 0, 1, nullptr}},
      {ai12, 1920, 1080, kPixel2vuy, 1920, 1080, 1024, {0, 1920, 1080, 0, 1, nullptr}},
  };
  for (const Row& r : rows) {
    const Preflight got = RunPreflight(i, r.type, r.w, r.h, r.format, r.dw, r.dh, r.accuracy);
    const std::string what = std::to_string(r.w) + "x" + std::to_string(r.h) + " into " +
                             std::to_string(r.dw) + "x" + std::to_string(r.dh) + " accuracy " +
                             std::to_string(r.accuracy);
    EXPECT_EQ(got.status, r.want.status) << what;
    EXPECT_EQ(got.width, r.want.width) << what;
    EXPECT_EQ(got.height, r.want.height) << what;
    // The component may report other capability flags as well; the mask keeps this check to those
    // that request a buffer size.
    EXPECT_EQ(got.flags & bits, r.want.flags) << what;
    EXPECT_EQ(got.scaleMode, r.want.scaleMode) << what;
    EXPECT_EQ(got.upscaler, r.want.upscaler) << what;
  }
  // The offered formats, the same for every codec type.
  HVImageDescription desc;
  desc.cType = ai12;
  desc.width = 1920;
  desc.height = 1080;
  HVPixMap map;
  map.pixelFormat = kPixel2vuy;
  HVCodecCapabilities caps;
  SVHandle offered = nullptr;
  HVDecompressParams p;
  p.imageDescription = &desc;
  p.destinationPixMap = &map;
  p.capabilities = &caps;
  p.wantedDestinationPixelTypes = &offered;
  ASSERT_EQ(SVCallComponentSelector(i, kHVImageCodecPreflightSelect, &p), 0);
  // Seven codes of four bytes: six formats and a closing zero.
  ASSERT_EQ(SVGetHandleSize(offered), 28u);
  std::vector<OSType> list(7);
  std::memcpy(list.data(), SVHandleData(offered), 28);
  EXPECT_EQ(list,
            (std::vector<OSType>{kPixel2vuy, kPixelV210, kPixelV216, kPixelR408, kPixelR4fl, kPixelB64a, 0}));
  // The handle cannot be made: the memory manager's error, nothing offered.
  SVComponentInstance j = Open(ai12);
  // The second instance is opened before the failure is switched on, so the failure falls on the
  // list and not on the opening. It has to be a new instance, since the first one has already been
  // through a preflight that made its list.
  SVFailHandleAllocationsAfterForTesting(0, 1);
  SVHandle none = nullptr;
  p.wantedDestinationPixelTypes = &none;
  EXPECT_EQ(SVCallComponentSelector(j, kHVImageCodecPreflightSelect, &p), -108);
  EXPECT_EQ(none, nullptr);
  SVFailHandleAllocationsAfterForTesting(0, 0);
  // The failed attempt leaves nothing behind that blocks the instance, so the same parameters work
  // once memory can be had again.
  EXPECT_EQ(SVCallComponentSelector(j, kHVImageCodecPreflightSelect, &p), 0) << "the next preflight makes it";
  EXPECT_NE(none, nullptr);
}

// A decompression through the base decompressor: preflight then one band.
struct Drawn {
  // The preflight's status if that failed, otherwise the band's.
  int32_t status;
  // The rows with their padding, starting at the aligned base; bytes that were not drawn are 0.
  std::vector<uint8_t> pixels;
};

// Runs a whole picture through the component as a single band. The optional arguments add a 'fiel'
// extension to the description, a pixel buffer to receive attachments, and a data procedure. The
// memory drawn into is owned here, so a refused frame can be inspected as well as a good one.
Drawn DrawFrame(SVComponentInstance i, OSType type, int16_t w, int16_t h, const std::vector<uint8_t>& frame,
                OSType format, int16_t dw, int16_t dh, int32_t rowBytes, const uint8_t* fiel = nullptr,
                PWPixelBufferRef buffer = nullptr, bool dataProc = false) {
  HVImageDescription desc;
  desc.cType = type;
  desc.width = w;
  desc.height = h;
  if (fiel)
    TRQImageDescriptionSetProperty(&desc, kHVImageDescriptionPropertyClass, SVFourCC("fiel"), 2, fiel);
  Drawn d;
  // The 32 spare bytes leave room to move the base up to a 16-byte boundary, which takes 15 at
  // most.
  d.pixels.assign(size_t(rowBytes) * size_t(dh) + 32, 0);
  // An address 8 past a boundary gives (16 - 8) % 16 = 8 bytes to skip. One already on a boundary
  // gives 16 % 16 = 0, which is what the outer remainder is for. With the base aligned, rowBytes
  // alone decides whether a destination is unaligned.
  uint8_t* base = d.pixels.data() + (16 - reinterpret_cast<uintptr_t>(d.pixels.data()) % 16) % 16;
  HVPixMap map;
  map.baseAddr = base;
  map.rowBytes = rowBytes;
  map.bounds = {0, 0, dh, dw};
  map.pixelFormat = format;
  HVCodecCapabilities caps;
  HVDecompressParams p;
  p.imageDescription = &desc;
  p.data = frame.data();
  p.bufferSize = int32_t(frame.size());
  p.destinationPixMap = &map;
  p.destinationRect = map.bounds;
  p.accuracy = 1024;
  p.capabilities = &caps;
  p.destinationPixelBuffer = buffer;
  if (dataProc) p.dataProcRecord.proc = [](void**, int32_t, void*) { return int32_t(0); };
  d.status = SVCallComponentSelector(i, kHVImageCodecPreDecompressSelect, &p);
  // The band call reuses the same parameters, so whatever the preflight stored in them is still
  // there. It is skipped after a failed preflight, whose status is then the one returned.
  if (d.status == 0) d.status = SVCallComponentSelector(i, kHVImageCodecBandDecompressSelect, &p);
  // The new vector is filled before it replaces d.pixels, so base still points to live memory
  // while it is being copied.
  d.pixels = std::vector<uint8_t>(base, base + size_t(rowBytes) * size_t(dh));
  return d;
}

// The two blocks use separate instances because the first one ends with an instance that no longer
// decodes. The second goes through several refusals and must still draw a correct picture at the
// end.
TEST_F(AVCIDecompressorTest, BandStatuses) {
  // The raster gives width, height, interlaced, chroma and CABAC; chroma 2 is 4:2:2 and 1 is
  // 4:2:0.
  const TestPicture& pic = ClassPicture({1280, 720, false, 2, false});
  const uint8_t interlaced[2] = {2, 9};
  {
    SVComponentInstance i = Open(SVFourCC("ai1p"));
    EXPECT_EQ(DrawFrame(i, SVFourCC("ai1p"), 1280, 720, pic.stream, kPixel2vuy, 1280, 720, 2560, nullptr,
                        nullptr, true)
                  .status,
              kHVCodecUnimplementedErr);
    // A 720-line stream cannot be interlaced; afterwards no frame decodes.
    EXPECT_EQ(
        DrawFrame(i, SVFourCC("ai1p"), 1280, 720, pic.stream, kPixel2vuy, 1280, 720, 2560, interlaced).status,
        kHVCodecConditionErr);
    // The failed set-up leaves the slice workers in place but no output writer. The next call with
    // the same description does not repeat the condition error: it returns kHVCodecErr and leaves
    // the destination at zero.
    EXPECT_NE(Object(i)->sliceWorkers, nullptr);
    EXPECT_EQ(Object(i)->decoderContext.outputWriter, nullptr);
    const Drawn again =
        DrawFrame(i, SVFourCC("ai1p"), 1280, 720, pic.stream, kPixel2vuy, 1280, 720, 2560, interlaced);
    EXPECT_EQ(again.status, kHVCodecErr);
    for (uint8_t b : again.pixels) ASSERT_EQ(b, 0) << "nothing decoded";
  }
  {
    // Rows of 7688 bytes are refused.
    SVComponentInstance i = Open(SVFourCC("ai1p"));
    // A 'v216' row of 1280 pixels needs 1280 * 4 = 5120 bytes, so 7688 is long enough. It is
    // refused because it is 480 * 16 + 8, not a multiple of 16.
    EXPECT_EQ(DrawFrame(i, SVFourCC("ai1p"), 1280, 720, pic.stream, kPixelV216, 1280, 720, 7688).status,
              kHVCodecErr);
    // A damaged frame is reported.
    const std::vector<uint8_t> cut(pic.stream.begin(), pic.stream.begin() + long(pic.stream.size() / 3));
    EXPECT_EQ(DrawFrame(i, SVFourCC("ai1p"), 1280, 720, cut, kPixelV216, 1280, 720, 5120).status,
              kHVCodecBadDataErr);
    // Slices that ask for the loop filter, which is not applied, are reported.
    ClassRaster filtered{1280, 720, false, 2, false};
    // In H.264 this slice field says how far the filter is disabled, so 0 means that the filter is
    // on.
    filtered.deblockingIdc = 0;
    EXPECT_EQ(
        DrawFrame(i, SVFourCC("ai1p"), 1280, 720, ClassPicture(filtered).stream, kPixelV216, 1280, 720, 5120)
            .status,
        kHVCodecBadDataErr);
    // The count is of slices, not of frames: this single picture has three that ask for the
    // filter.
    EXPECT_EQ(Object(i)->lastReport.deblockingSlices, 3);
    // 'BGRA' has no writer: refused.
    EXPECT_EQ(DrawFrame(i, SVFourCC("ai1p"), 1280, 720, pic.stream, SVFourCC("BGRA"), 1280, 720, 5120).status,
              kHVCodecErr);
    // The same instance as in the refusals above, so none of them may leave it unable to decode.
    const Drawn good = DrawFrame(i, SVFourCC("ai1p"), 1280, 720, pic.stream, kPixelV216, 1280, 720, 5120);
    EXPECT_EQ(good.status, 0);
    EXPECT_EQ(good.pixels, PlanesAsV216(pic, 1280, 720));
  }
}

// A later image description of another size sets the decoder up again.
TEST_F(AVCIDecompressorTest, AnotherStreamOnTheSameInstance) {
  const TestPicture& small = ClassPicture({960, 720, false, 1, true});
  const TestPicture& big = ClassPicture({1280, 720, false, 2, false});
  // The instance is opened as 'ai5p' and later given an 'ai1p' description: the size, the chroma
  // format and the entropy coding all change between the two frames, and the description has to
  // win over the subtype.
  SVComponentInstance i = Open(SVFourCC("ai5p"));
  ASSERT_EQ(DrawFrame(i, SVFourCC("ai5p"), 960, 720, small.stream, kPixel2vuy, 960, 720, 1920).status, 0);
  const Drawn second = DrawFrame(i, SVFourCC("ai1p"), 1280, 720, big.stream, kPixelV216, 1280, 720, 5120);
  ASSERT_EQ(second.status, 0);
  EXPECT_EQ(second.pixels, PlanesAsV216(big, 1280, 720));
  EXPECT_EQ(Object(i)->decoderContext.outputWriter->codedWidth, 1280);
}

// The rows are shared by two loops: those with no field count or a count of 1 run on a 720-line
// picture, and those with a count of 2 on an interlaced 1080-line one.
TEST_F(AVCIDecompressorTest, AttachmentsOfTheFieldsAndTheChroma) {
  const TestPicture& pic = ClassPicture({1280, 720, false, 2, false});
  struct Row {
    bool hasFiel;
    uint8_t fiel[2];
    int32_t count;       // 0: no field count attached
    BFStringRef detail;  // none attached when null
  };
  // The first 'fiel' byte is the field count and the second the field order. Among the orders
  // tried, 9 and 14 have a matching detail attachment, while 1 and 6 attach the count without a
  // detail.
  const Row rows[] = {{false, {0, 0}, 0, nullptr},
                      {true, {1, 0}, 1, nullptr},
                      {true, {2, 9}, 2, kPWImageBufferFieldDetailSpatialFirstLineEarly},
                      {true, {2, 14}, 2, kPWImageBufferFieldDetailSpatialFirstLineLate},
                      {true, {2, 1}, 2, nullptr},
                      {true, {2, 6}, 2, nullptr}};
  for (const Row& r : rows) {
    if (r.count == 2) continue;  // 720 lines cannot be interlaced: the fields of 1080 below
    SVComponentInstance i = Open(SVFourCC("ai1p"));
    PWPixelBufferRef buffer = nullptr;
    // The picture itself is drawn into DrawFrame's own memory; this buffer is passed along to
    // carry the attachments.
    ASSERT_EQ(PWPixelBufferCreate(nullptr, 1280, 720, kPixelV216, 0, true, &buffer), 0);
    const Drawn d = DrawFrame(i, SVFourCC("ai1p"), 1280, 720, pic.stream, kPixelV216, 1280, 720, 5120,
                              r.hasFiel ? r.fiel : nullptr, buffer);
    EXPECT_EQ(d.status, 0);
    BFTypeRef count = PWBufferGetAttachment(buffer, kPWImageBufferFieldCountKey, nullptr);
    if (r.count == 0) {
      EXPECT_EQ(count, nullptr);
    } else {
      int32_t v = 0;
      BFNumberGetValue(static_cast<BFNumberRef>(count), kBFNumberSInt32Type, &v);
      EXPECT_EQ(v, r.count);
    }
    EXPECT_EQ(PWBufferGetAttachment(buffer, kPWImageBufferFieldDetailKey, nullptr), nullptr);
    // Starts as the opposite of the expected value, so a mode that is never written fails the
    // check.
    PWAttachmentMode mode = kPWAttachmentMode_ShouldNotPropagate;
    EXPECT_TRUE(BFEqual(PWBufferGetAttachment(buffer, kPWImageBufferChromaSubsamplingKey, &mode),
                        kPWImageBufferChromaSubsampling_422));
    EXPECT_EQ(mode, kPWAttachmentMode_ShouldPropagate);
    EXPECT_TRUE(BFEqual(PWBufferGetAttachment(buffer, kPWImageBufferChromaLocationTopFieldKey, nullptr),
                        kPWImageBufferChromaLocation_Left));
    EXPECT_TRUE(BFEqual(PWBufferGetAttachment(buffer, kPWImageBufferChromaLocationBottomFieldKey, nullptr),
                        kPWImageBufferChromaLocation_Left));
    BFRelease(buffer);
  }
  const TestPicture& fields = ClassPicture({1920, 1080, true, 2, false});
  for (const Row& r : rows) {
    if (r.count != 2) continue;
    SVComponentInstance i = Open(SVFourCC("ai15"));
    PWPixelBufferRef buffer = nullptr;
    ASSERT_EQ(PWPixelBufferCreate(nullptr, 1920, 1080, kPixel2vuy, 0, true, &buffer), 0);
    const Drawn d = DrawFrame(i, SVFourCC("ai15"), 1920, 1080, fields.stream, kPixel2vuy, 1920, 1080, 3840,
                              r.fiel, buffer);
    EXPECT_EQ(d.status, 0);
    int32_t v = 0;
    BFNumberGetValue(
        static_cast<BFNumberRef>(PWBufferGetAttachment(buffer, kPWImageBufferFieldCountKey, nullptr)),
        kBFNumberSInt32Type, &v);
    EXPECT_EQ(v, 2);
    BFTypeRef detail = PWBufferGetAttachment(buffer, kPWImageBufferFieldDetailKey, nullptr);
    if (r.detail) {
      EXPECT_TRUE(BFEqual(detail, r.detail));
    } else {
      EXPECT_EQ(detail, nullptr) << "field mode 3 attaches no detail";
    }
    // Order 9 gives field mode 1, 14 gives 2, and the remaining rows, 1 and 6, give 3.
    EXPECT_EQ(Object(i)->fieldMode, r.fiel[1] == 9 ? 1 : r.fiel[1] == 14 ? 2 : 3);
    BFRelease(buffer);
  }
  // An unaligned destination gets no attachments and nothing decoded.
  SVComponentInstance i = Open(SVFourCC("ai1p"));
  PWPixelBufferRef buffer = nullptr;
  ASSERT_EQ(PWPixelBufferCreate(nullptr, 1280, 720, kPixelV216, 0, true, &buffer), 0);
  EXPECT_EQ(
      DrawFrame(i, SVFourCC("ai1p"), 1280, 720, pic.stream, kPixelV216, 1280, 720, 5128, nullptr, buffer)
          .status,
      kHVCodecErr);
  // 5128 is 8 bytes more than a full row and not a multiple of 16. The missing chroma attachment
  // shows that the refusal comes before anything is attached.
  EXPECT_EQ(PWBufferGetAttachment(buffer, kPWImageBufferChromaSubsamplingKey, nullptr), nullptr);
  BFRelease(buffer);
}

// For one stream and destination format, the component and the plug-in give
// the same bytes: full size, quarter size and widened.
TEST_F(AVCIDecompressorTest, SameBytesAsThePlugIn) {
  struct Case {
    const char* type;
    ClassRaster raster;
    OSType format;
    int32_t width, height;  // of the destination
    // Used on the plug-in side alone, which is told to reduce through a property. The component
    // finds quarter size by itself from the destination, such as 640x360 for a 1280x720 picture.
    bool quarter;
  };
  const Case cases[] = {
      {"ai52", {1440, 1080, false, 1, true}, kPixel2vuy, 1920, 1080, false},
      {"ai1p", {1280, 720, false, 2, false}, kPixelV210, 1280, 720, false},
      {"ai1p", {1280, 720, false, 2, false}, kPixelR408, 640, 360, true},
      {"ai55", {1440, 1080, true, 1, true}, kPixelR4fl, 1440, 1080, false},
      // Field pairs of a sequence whose set leaves MBAFF out.
      {"ai55", {1440, 1080, true, 1, true, true, 10, 1, false}, kPixel2vuy, 1440, 1080, false},
      {"ai15", {1920, 1080, true, 2, false, true, 10, 1, false}, kPixelV210, 1920, 1080, false},
  };
  for (const Case& c : cases) {
    const TestPicture& pic = ClassPicture(c.raster);
    const OSType type = avci::FourCC(c.type[0], c.type[1], c.type[2], c.type[3]);
    // Rounds the row up to a multiple of 16, as the component requires: 3840 stays 3840, while
    // 3841 would become 3856.
    const int64_t rowBytes = (OutputRowBytes(c.format, c.width) + 15) / 16 * 16;
    // The component.
    SVComponentInstance i = Open(type);
    const uint8_t fiel[2] = {2, 9};
    const Drawn d = DrawFrame(i, type, int16_t(c.raster.width), int16_t(c.raster.height), pic.stream,
                              c.format, int16_t(c.width), int16_t(c.height), int32_t(rowBytes),
                              c.raster.interlaced ? fiel : nullptr);
    ASSERT_EQ(d.status, 0) << c.type;
    // The plug-in.
    CWDecoderHost host;
    ASSERT_EQ(host.create(AVCIVideoDecoder_CreateInstance, type), 0);
    // A width is requested only when the case widens: 1440 * 4 / 3 is 1920, the destination width
    // of the first case. The others pass 0, which asks for no particular width.
    BFDictionaryRef request =
        MakeDestinationRequest(c.width == c.raster.width * 4 / 3 ? c.width : 0, {c.format});
    host.setDestinationAttributes(request);
    BFRelease(request);
    QZVideoFormatDescriptionRef desc = MakeDescription(type, c.raster.width, c.raster.height);
    ASSERT_EQ(host.startSession(desc), 0);
    BFRelease(desc);
    if (c.quarter) {
      BFMutableDictionaryRef size = BFDictionaryCreateMutable(nullptr, 0);
      BFDictionarySetSInt32(size, kCWDecompressionResolutionKey_Width, c.width);
      BFDictionarySetSInt32(size, kCWDecompressionResolutionKey_Height, c.height);
      ASSERT_EQ(host.setProperty(kCWDecompressionPropertyKey_ReducedResolutionDecode, size), 0);
      BFRelease(size);
    }
    QZSampleBufferRef sample = MakeSample(pic.stream);
    ASSERT_EQ(host.decodeFrame(sample), 0) << c.type;
    BFRelease(sample);
    const std::vector<uint8_t> fromPlugin =
        BufferRows(host.frames().back().buffer, OutputRowBytes(c.format, c.width));
    std::vector<uint8_t> fromComponent;
    const size_t tight = size_t(OutputRowBytes(c.format, c.width));
    // The component's rows may have padding that the plug-in's rows, as read by BufferRows, do
    // not. Copying the used bytes of each row lets the two vectors be compared directly.
    for (int32_t y = 0; y < c.height; ++y)
      fromComponent.insert(fromComponent.end(), d.pixels.begin() + long(size_t(y) * size_t(rowBytes)),
                           d.pixels.begin() + long(size_t(y) * size_t(rowBytes) + tight));
    EXPECT_EQ(fromComponent, fromPlugin) << c.type;
  }
}

}  // namespace
}  // namespace avci::testing
