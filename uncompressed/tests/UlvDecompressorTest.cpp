// v210decode through the component manager: its selector table and
// delegation, the frame size checks of begin band, preflight's decode modes,
// gamma negotiation, drawing into destinations that are too small, and the
// private stretch blit.
#include <cmath>

#include "UlvComponentTestSupport.h"
#include "UlvTestSupport.h"
#include "component_base/testing/ComponentTableCheck.h"

namespace {

using ulvtest::k2vuy;
using ulvtest::kV210;
using ulvtest::Stderr;

// Adds nothing to ComponentsTest; the name groups the tests. Tests here open an instance with
// decompressor(codec), drive it by selector as a host would, and read its private state through
// decoderOf() to check what a call left behind.
class UlvDecompressor : public ulvtest::ComponentsTest {};

TEST_F(UlvDecompressor, SelectorTableMatchesTheLayouts) {
  // The comparison covers order as well as content: negative selectors first, then ascending. A
  // selector added to or dropped from kSelectorTable fails here until this list is changed with
  // it.
  const std::vector<int16_t> handled = ComponentCheckTableLayouts(v210decode::kSelectorTable);
  EXPECT_EQ(handled, (std::vector<int16_t>{-6, -4, -3, -2, -1, 0x00, 0x10, 0x28, 0x29, 0x36, 0x100, 0x200,
                                           0x201, 0x202, 0x203, 0x204, 0x205, 0x206}));
}

TEST_F(UlvDecompressor, AnswersItsSelectorsAndDelegatesTheRest) {
  // Four kinds of selector follow: answered by the decoder, refused, passed to the delegate, and
  // answered by both. The two CanDo entries 0x05 and 0x06 are absent from the decoder's own table,
  // so their 1 shows that the question itself is delegated too.
  SVComponentInstance d = decompressor(kV210);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(SVCallComponentVersion(d), 0x30202);
  EXPECT_EQ(SVCallComponentSelector(d, int16_t(-5)), kSVBadComponentSelector);
  struct CanDo {
    int16_t selector;
    int32_t answer;
  };
  // Its own entries; the delegate's answer for the rest (the base
  // decompressor serves 0x05 and 0x06).
  for (const CanDo& c : {CanDo{-6, 1}, CanDo{-5, 0}, CanDo{0x00, 1}, CanDo{0x100, 1}, CanDo{0x203, 1},
                         CanDo{0x05, 1}, CanDo{0x06, 1}, CanDo{0x07, 0}, CanDo{0x101, 0}, CanDo{0x30A, 0}})
    EXPECT_EQ(SVCallComponentCanDo(d, c.selector), c.answer) << c.selector;
  // An unknown selector reaches the base decompressor.
  HVBaseDecompressorState* base = HVBaseDecompressorStateOf(decoderOf(d)->delegate);
  // The next checks go through this pointer, so the test stops here if the delegate is not the
  // base decompressor.
  ASSERT_NE(base, nullptr);
  // Plants an answer for a selector the decoder has no entry for. Getting 77 back through d, with
  // 0x11 as the last selector the base recorded, shows both that the call arrived there and that
  // its result came back unchanged.
  base->answers.push_back({0x11, 77});
  EXPECT_EQ(SVCallComponentSelector(d, int16_t(0x11)), 77);
  EXPECT_EQ(base->receivedSelectors.back(), 0x11);
  // The target is kept and passed on.
  EXPECT_EQ(SVCallComponentSelector(d, kSVComponentTargetSelect, d), kSVNoErr);
  // The target has to be held at both levels: the decoder keeps it in targetInstance, and the
  // delegate must have been told as well.
  EXPECT_EQ(decoderOf(d)->targetInstance, d);
  EXPECT_EQ(base->target, d);
  // Both start at zero, so the values checked below can only have been written by the call.
  int32_t chunk = 0, alignment = 0;
  EXPECT_EQ(SVCallComponentSelector(d, kHVImageCodecGetPreferredChunkSizeAndAlignmentSelect, nullptr, 0, 0u,
                                    &chunk, &alignment),
            kSVNoErr);
  EXPECT_EQ(chunk, 0x800000);
  EXPECT_EQ(alignment, 512);
  HVCodecInfo info;
  EXPECT_EQ(SVCallComponentSelector(d, kHVImageCodecGetCodecInfoSelect, &info), kSVNoErr);
  EXPECT_GT(info.typeName[0], 0);
  HVImageDescription other;
  other.cType = k2vuy;
  // Starts at 1 because the expected answer is 0; a call that returned without writing would
  // otherwise pass. The description differs from the opened codec in its type, k2vuy against
  // kV210.
  uint8_t equivalent = 1;
  EXPECT_EQ(SVCallComponentSelector(d, kHVImageCodecIsImageDescriptionEquivalentSelect, &other, &equivalent),
            0);
  EXPECT_EQ(equivalent, 0);
  // The pixel format 'v210' is described to the framework.
  HVPixelFormatDescription v210;
  ASSERT_TRUE(HVFindPixelFormat(kV210, &v210));
  // 20 counts sample bits, two 10-bit samples a pixel in 4:2:2. Storage takes slightly more, since
  // a group of 6 pixels fills 16 bytes, or 128 bits. The gamma level below is 16.16 fixed point:
  // 0x23333 / 65536 is about 2.2.
  EXPECT_EQ(v210.bitsPerPixel[0], 20);
  EXPECT_EQ(v210.defaultGammaLevel, 0x23333);
}

TEST_F(UlvDecompressor, OpenFailsWithoutItsCodecInformation) {
  // Clears the registrations, then puts back the base decompressor and the decoder but no codec
  // information. With the base present, a missing delegate cannot be the cause of the failure.
  SVResetForTesting();
  HVRegisterBaseImageDecompressor();
  SVRegisterComponent({kHVDecompressorComponentType, kV210, SVFourCC("vrnl"), 0, 0},
                      v210decodeComponentDispatch, nullptr);
  SVComponentInstance d = nullptr;
  EXPECT_EQ(SVOpenADefaultComponent(kHVDecompressorComponentType, kV210, &d), kSVResourceNotFoundErr);
  // A failed open must leave nothing behind, and that includes any delegate opened on the way.
  EXPECT_EQ(SVCountOpenInstances(), 0);
}

// The argument block of a begin band or draw band call, with the image description and pixel map
// that params refers to.
struct BandCall {
  HVImageDescription desc;
  HVPixMap destination;
  HVDecompressParams params;
  HVDecompressRecord record;
};

// Sets up a frame drawn at its own size into 2vuy. Rectangles are written top, left, bottom,
// right, hence {0, 0, h, w}. The record's baseAddr, rowBytes and codecData and the params'
// bufferSize are not set here, so a test that goes on to draw must fill them in first, as the last
// part of ReducedSizesAreNeverDrawnAtFullWidth does.
BandCall MakeBand(OSType codec, int32_t w, int32_t h, int32_t dataSize) {
  BandCall b;
  b.desc.cType = codec;
  b.desc.width = int16_t(w);
  b.desc.height = int16_t(h);
  b.desc.dataSize = dataSize;
  b.destination.pixelFormat = k2vuy;
  b.destination.bounds = {0, 0, int16_t(h), int16_t(w)};
  b.params.imageDescription = &b.desc;
  b.params.destinationPixMap = &b.destination;
  b.params.destinationRect = b.destination.bounds;
  return b;
}

TEST_F(UlvDecompressor, BeginBandChecksTheFrameSize) {
  struct Row {
    OSType codec;
    int32_t w, h, dataSize, status;
    const char* message;  // expected on standard error ("" none)
  };
  // Row bytes are the data size divided by the height. For 1920 pixels v210 needs 1920 / 48 * 128
  // = 5120, which passes; 5000 is 39 * 128 + 8 and is refused. Seven bytes too many no longer
  // divide by 1080, and a height of 0 must be caught before any division. For 2vuy the unit is 4
  // bytes, one pixel pair: 3842 leaves 2 over, 3840 passes. A size of 0 means unknown and is
  // accepted with a warning.
  const Row rows[] = {
      {kV210, 1920, 1080, 1080 * 5120, kSVNoErr, ""},
      {kV210, 1920, 1080, 1080 * 5000, kHVCodecConditionErr,
       "v210Decode: supplied rowbytes is not a multiple of 128 bytes (5000, width=1920, "
       "totalSize=5400000)\n"},
      {kV210, 1920, 1080, 0, kSVNoErr,
       "v210/2vuyDecode: Unknown datasize in ImageDescription. We'll trust the writer did the right "
       "thing.\n"},
      {kV210, 1920, 1080, 1080 * 5120 + 7, kHVCodecConditionErr, "does not divide evenly by height!"},
      {kV210, 1920, 0, 5120, kHVCodecConditionErr, "invalid buffersize in the image description"},
      {k2vuy, 1920, 1080, 1080 * 3842, kHVCodecConditionErr,
       "2vuyDecode: supplied rowbytes is not a multiple of 4 (3842, width=1920, totalSize=4149360)\n"},
      {k2vuy, 1920, 1080, 1080 * 3840, kSVNoErr, ""},
  };
  for (const Row& r : rows) {
    // A new instance for each row, so that a refusal in one cannot influence the next.
    SVComponentInstance d = decompressor(r.codec);
    BandCall b = MakeBand(r.codec, r.w, r.h, r.dataSize);
    int32_t status = 0;
    const std::string err = Stderr([&] {
      status = SVCallComponentSelector(d, kHVImageCodecBeginBandSelect, &b.params, &b.record, int32_t(0));
    });
    EXPECT_EQ(status, r.status) << r.w << "x" << r.h << " " << r.dataSize;
    // An empty message demands complete silence on standard error; any other text only has to
    // occur somewhere in the output.
    if (*r.message) {
      EXPECT_NE(err.find(r.message), std::string::npos) << err;
    } else {
      EXPECT_EQ(err, "");
    }
    // Every refusal ends in this same line, whatever the specific message before it, so it is
    // checked apart from the table.
    if (r.status != kSVNoErr) {
      EXPECT_NE(err.find("Returning codecConditionErr.\n"), std::string::npos) << err;
    }
  }
}

// Rows are read only as far as the bytes the host handed over reach: without
// a data size in the image description the frame is trusted that far and no
// further, and a declared data size never reaches past them either (none
// handed over: nothing drawn).
TEST_F(UlvDecompressor, DataIsBoundedByTheSuppliedBytes) {
  // 48 pixels are exactly 8 groups of 16 bytes, so a row is 128 bytes with no padding and the
  // whole frame is 512.
  const int32_t w = 48, h = 4, whole = 128 * h;
  struct Case {
    int32_t dataSize, supplied;
    OSType format;
    int32_t bytesPerPixel;
    bool drawn;
  };
  // The first case lacks a single byte (511 of 512) and is refused. In the fifth the declared size
  // is right but only 384 bytes were supplied, three rows of four. The smaller of the two sizes
  // decides, and a partial frame is not drawn in part.
  const Case cases[] = {
      {0, whole - 1, k2vuy, 2, false},
      {0, 0, k2vuy, 2, false},
      {0, whole, k2vuy, 2, true},
      {whole, 0, kHVPixelB64a, 8, false},
      {whole, whole - 128, kHVPixelB64a, 8, false},
      {whole, whole, kHVPixelB64a, 8, true},
  };
  // The memory behind every case holds the full frame; only the stated sizes vary. A refusal
  // therefore comes from comparing sizes, not from running out of data.
  const std::vector<uint8_t> frame(size_t(whole), 0x10);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "data size " << c.dataSize << ", supplied " << c.supplied);
    SVComponentInstance d = decompressor(kV210);
    ulvtest::Decompression run(kV210, w, h, frame, c.format, w, h, c.bytesPerPixel * w);
    run.desc.dataSize = c.dataSize;
    run.params.bufferSize = c.supplied;
    int32_t status = 0;
    // Captured only to keep the expected warnings out of the test output; the text is not checked
    // here.
    Stderr([&] { status = run.run(d); });
    if (c.drawn) {
      EXPECT_EQ(status, kSVNoErr);
    } else {
      EXPECT_EQ(status, kHVCodecConditionErr);
      // 0xA5 is the value the destination was filled with. Even the rows that the supplied bytes
      // would cover must keep it.
      EXPECT_EQ(run.pixels, std::vector<uint8_t>(run.pixels.size(), 0xA5));
    }
  }
}

// The argument block of a preflight call, with everything its params point to. The component
// reports back through caps and offered as well as through fields of params.
struct PreflightCall {
  HVImageDescription desc;
  HVPixMap destination;
  HVCodecCapabilities caps;
  HVDecompressParams params;
  // Null until preflight stores a handle to the list of pixel formats here, through
  // wantedDestinationPixelTypes.
  SVHandle offered = nullptr;
};

// w and h describe the source, dw and dh the destination. Accuracy decides whether a reduced
// decode is acceptable, and format is the destination's pixel format, which limits the reductions
// on offer.
PreflightCall MakePreflight(OSType codec, int32_t w, int32_t h, int32_t dw, int32_t dh, uint32_t accuracy,
                            OSType format) {
  PreflightCall p;
  p.desc.cType = codec;
  p.desc.width = int16_t(w);
  p.desc.height = int16_t(h);
  p.destination.pixelFormat = format;
  p.destination.bounds = {0, 0, int16_t(dh), int16_t(dw)};
  p.params.imageDescription = &p.desc;
  p.params.destinationPixMap = &p.destination;
  p.params.destinationRect = p.destination.bounds;
  p.params.accuracy = accuracy;
  p.params.capabilities = &p.caps;
  p.params.wantedDestinationPixelTypes = &p.offered;
  return p;
}

TEST_F(UlvDecompressor, PreflightChoosesTheDecodeMode) {
  struct Row {
    OSType codec;
    int32_t dw, dh;
    uint32_t accuracy;
    bool singleField;
    OSType format;
    int16_t matrixType;
    uint8_t halfWidth, halfHeight;
    int32_t flags, bufferWidth, bufferHeight;
  };
  // For v210 from 1920x1080, accuracy 512 permits halving each dimension the destination halves,
  // while 1023 does not, except that a single field request still halves the height. Matrix type 4
  // rules out reductions. The format narrows the choice: to b64a a 960x540 request halves the
  // height only and asks for a 1920x540 buffer. 2vuy reduces both dimensions or neither, and asks
  // for no buffer size.
  const Row rows[] = {
      {kV210, 960, 540, 512, false, k2vuy, 0, 1, 1, 0x800001, 960, 540},
      {kV210, 1920, 540, 512, false, k2vuy, 0, 0, 1, 0x800001, 1920, 540},
      {kV210, 1920, 1080, 1023, false, k2vuy, 0, 0, 0, 0, 0, 0},
      {kV210, 960, 540, 1023, false, k2vuy, 0, 0, 0, 0, 0, 0},
      {kV210, 1920, 540, 1023, true, k2vuy, 0, 0, 1, 0x800001, 1920, 540},
      {kV210, 960, 540, 512, false, k2vuy, 4, 0, 0, 0, 0, 0},
      {kV210, 960, 540, 512, false, SVFourCC("r408"), 0, 1, 1, 0x800001, 960, 540},
      // Reductions the drawing routines do not produce are not offered.
      {kV210, 960, 540, 512, false, SVFourCC("r4fl"), 0, 0, 0, 0, 0, 0},
      {kV210, 960, 540, 512, false, SVFourCC("b64a"), 0, 0, 1, 0x800001, 1920, 540},
      {kV210, 960, 540, 512, false, kV210, 0, 0, 1, 0x800001, 1920, 540},
      {k2vuy, 960, 540, 512, false, k2vuy, 0, 1, 1, 1, 0, 0},
      {k2vuy, 960, 540, 768, false, k2vuy, 0, 0, 0, 0, 0, 0},
      {k2vuy, 960, 540, 512, false, k2vuy, 4, 0, 0, 0, 0, 0},
      {k2vuy, 1920, 540, 512, false, k2vuy, 0, 0, 0, 0, 0, 0},
  };
  for (const Row& r : rows) {
    SVComponentInstance d = decompressor(r.codec);
    PreflightCall p = MakePreflight(r.codec, 1920, 1080, r.dw, r.dh, r.accuracy, r.format);
    p.params.requestedSingleField = r.singleField;
    p.params.matrixType = r.matrixType;
    // A bit set in advance, to show that preflight adds its flags to those present: 0x10 with
    // 0x800001 must give 0x800011.
    p.caps.flags = 0x10;
    ASSERT_EQ(SVCallComponentSelector(d, kHVImageCodecPreflightSelect, &p.params), kSVNoErr);
    const v210decode* c = decoderOf(d);
    const std::string what = std::to_string(r.dw) + "x" + std::to_string(r.dh) + " accuracy " +
                             std::to_string(r.accuracy) + " format " + std::to_string(r.format);
    EXPECT_EQ(c->halfWidth, r.halfWidth) << what;
    EXPECT_EQ(c->halfHeight, r.halfHeight) << what;
    EXPECT_EQ(p.caps.flags, 0x10 | r.flags) << what;
    EXPECT_EQ(p.params.requestedBufferWidth, r.bufferWidth) << what;
    EXPECT_EQ(p.params.requestedBufferHeight, r.bufferHeight) << what;
    EXPECT_EQ(p.caps.wantedPixelSize, 0);
    // The formats it draws, zero-terminated in a list of 21 codes.
    ASSERT_NE(p.offered, nullptr);
    ASSERT_EQ(SVGetHandleSize(p.offered), 84u);
    std::vector<OSType> codes(21);
    std::memcpy(codes.data(), SVHandleData(p.offered), 84);
    const std::vector<OSType> v210 = {k2vuy, SVFourCC("r4fl"), SVFourCC("b64a"), kV210, SVFourCC("r408"), 0};
    const std::vector<OSType> twovuy = {k2vuy, SVFourCC("r408"), 0};
    const std::vector<OSType>& expected = r.codec == kV210 ? v210 : twovuy;
    // Only the expected codes are compared, up to and including the terminating 0; the entries
    // behind it in the 21 are not looked at.
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), codes.begin()));
  }
}

TEST_F(UlvDecompressor, GammaRequests) {
  // 16.16 fixed point: 0x23333 is about 2.2 and 0x1CCCC about 1.8.
  const SVFixed g22 = 0x23333, g18 = 0x1CCCC;
  struct Row {
    OSType format;
    bool halfSize;
    SVFixed source, destination;
    int32_t canMatch;
    bool table;
    bool warning;
  };
  // Only the step from 2.2 down to 1.8 builds a luma table; the reverse and equal levels are
  // answered as a match without one. A source level with its bytes swapped is recognised as 1.8,
  // so it equals the destination and needs no table. r408 cannot match and says nothing; half size
  // 2vuy cannot match and warns.
  const Row rows[] = {
      {k2vuy, false, g22, g18, 1, true, false},
      {k2vuy, false, g18, g22, 1, false, false},
      {k2vuy, false, g22, g22, 1, false, false},
      {k2vuy, false, SVFixed(__builtin_bswap32(uint32_t(g18))), g18, 1, false, false},
      {SVFourCC("b64a"), false, g22, g18, 1, true, false},
      {SVFourCC("r408"), false, g22, g18, 0, false, false},
      {k2vuy, true, g22, g18, 0, false, true},
  };
  for (const Row& r : rows) {
    SVComponentInstance d = decompressor(kV210);
    // Preflight has to come first: the answer to a gamma request depends on the pixel format and
    // the reduction it settled on. The same pair of levels gives 1 for full size 2vuy and 0 for
    // half size.
    PreflightCall p =
        MakePreflight(kV210, 1920, 1080, r.halfSize ? 960 : 1920, r.halfSize ? 540 : 1080, 512, r.format);
    ASSERT_EQ(SVCallComponentSelector(d, kHVImageCodecPreflightSelect, &p.params), kSVNoErr);
    // Neither possible answer, so that a 0 or a 1 must have been written by the call.
    int32_t canMatch = -1;
    int32_t status = 0;
    const std::string err = Stderr([&] {
      status = SVCallComponentSelector(d, kHVImageCodecRequestGammaLevelSelect, r.source, r.destination,
                                       &canMatch);
    });
    const v210decode* c = decoderOf(d);
    EXPECT_EQ(status, kSVNoErr);
    EXPECT_EQ(canMatch, r.canMatch) << r.format << " " << r.source << " -> " << r.destination;
    // When the request cannot be met, the decoder falls back to the source's own level and does
    // not keep the one asked for.
    EXPECT_EQ(c->chosenGamma, r.canMatch ? r.destination : r.source);
    EXPECT_EQ(c->lumaTableActive, r.table);
    EXPECT_EQ(err.find("v210: Warning: we can't gamma adjust half/quarter size 2vuy/b64a! Returning can't "
                       "match.\n") != std::string::npos,
              r.warning);
    if (r.table) {
      // 2.2 / 1.8 is about 1.2222, the exponent applied to luma between black at 16 and white at
      // 235. Both ends map to themselves, as do 15 and 236 just outside. In between, code 116
      // gives 219 * (100 / 219)^1.2222 + 16.5 = 100.5, cut to 100.
      const double ratio = SVFix2X(r.source) / SVFix2X(r.destination);
      EXPECT_NEAR(c->tableExponent, 1.2222, 1e-4);
      EXPECT_EQ(c->lumaTable[15], 15);
      EXPECT_EQ(c->lumaTable[236], 236);
      EXPECT_EQ(c->lumaTable[16], 16);
      EXPECT_EQ(c->lumaTable[235], 235);
      EXPECT_EQ(c->lumaTable[16 + 100], int(219.0 * std::pow(100 / 219.0, ratio) + 16.5));
    }
  }
}

TEST_F(UlvDecompressor, SourceDataGammaFollowsTheStandard) {
  struct Row {
    int32_t height;
    int32_t frameworkVersion;  // -1: the query fails
    uint16_t matrix;           // of a 'colr' extension, 0 for none
    SVFixed gamma;
  };
  // 0x238E4 is about 2.2222 and 0x23333 about 2.2. Without a 'colr' extension 1080 lines give the
  // first and 576 the second. Matrix 1 or 6 gives 2.2222 even at 576 or 720 lines, while matrix 2
  // at 719 lines stays at 2.2. The framework version matters as well: 0x07000000 gives 2.2 at 1080
  // lines, and a failed query counts like the newer version.
  const Row rows[] = {{1080, 0x07600000, 0, 0x238E4}, {1080, -1, 0, 0x238E4},
                      {1080, 0x07000000, 0, 0x23333}, {576, 0x07600000, 0, 0x23333},
                      {576, 0x07600000, 1, 0x238E4},  {720, 0x07600000, 6, 0x238E4},
                      {719, 0x07600000, 2, 0x23333}};
  for (const Row& r : rows) {
    // Set before the decoder is opened, so the instance sees this version whenever it asks. A
    // negative table value makes the query itself fail.
    SVSetGestaltValueForTesting(kSVGestaltMediaFrameworkVersion, r.frameworkVersion >= 0,
                                r.frameworkVersion >= 0 ? r.frameworkVersion : 0);
    SVComponentInstance d = decompressor(kV210);
    PreflightCall p = MakePreflight(kV210, 1920, r.height, 1920, r.height, 1024, k2vuy);
    if (r.matrix != 0) {
      // The type 'nclc', then primaries, transfer function and matrix as big-endian 16-bit
      // numbers. Only the matrix varies; its high byte is fixed at 0, so values must stay below
      // 256.
      const uint8_t colr[10] = {'n', 'c', 'l', 'c', 0, 1, 0, 1, 0, uint8_t(r.matrix)};
      HVAddImageDescriptionExtension(&p.desc, colr, sizeof colr, SVFourCC("colr"));
    }
    ASSERT_EQ(SVCallComponentSelector(d, kHVImageCodecPreflightSelect, &p.params), kSVNoErr);
    SVFixed gamma = 0;
    ASSERT_EQ(SVCallComponentSelector(d, kHVImageCodecGetSourceDataGammaLevelSelect, &gamma), kSVNoErr);
    EXPECT_EQ(gamma, r.gamma) << r.height << " version " << r.frameworkVersion << " matrix " << r.matrix;
  }
}

// A 2vuy frame drawn after a gamma request of 1.8: BT.709 sources (from 720
// lines without colour information) are converted to BT.601, others copied.
TEST_F(UlvDecompressor, Bt709FramesAreConvertedForGamma18) {
  for (int32_t h : {720, 576}) {
    const int32_t w = 16;
    std::vector<uint8_t> frame(size_t(2 * w) * h);
    // Each pixel pair is Cb 200, Y 120, Cr 60, Y 120. A flat colour makes the converted value
    // independent of the position in the frame.
    for (size_t i = 0; i < frame.size(); ++i)
      frame[i] = uint8_t(i % 4 == 1 || i % 4 == 3 ? 120 : i % 4 == 0 ? 200 : 60);
    SVComponentInstance d = decompressor(k2vuy);
    ulvtest::Decompression run(k2vuy, w, h, frame, k2vuy, w, h, 2 * w);
    // The three steps are called one by one because the gamma request has to fall between
    // preparing and drawing.
    ASSERT_EQ(SVCallComponentSelector(d, kHVImageCodecPreDecompressSelect, &run.params), kSVNoErr);
    int32_t canMatch = 0;
    ASSERT_EQ(SVCallComponentSelector(d, kHVImageCodecRequestGammaLevelSelect, SVFixed(0x23333),
                                      SVFixed(0x1CCCC), &canMatch),
              kSVNoErr);
    ASSERT_EQ(SVCallComponentSelector(d, kHVImageCodecBandDecompressSelect, &run.params), kSVNoErr);
    // Only the part that holds the frame is compared; the destination buffer may be longer.
    const std::vector<uint8_t> out(run.pixels.begin(), run.pixels.begin() + ptrdiff_t(frame.size()));
    if (h == 720) {
      // Cb' 72, Cr' -68: Y = 120 + 7.15 - 13.04 + 0.5 = 114.
      EXPECT_EQ(out[1], 114);
      EXPECT_NE(out, frame);
    } else {
      EXPECT_EQ(out, frame);
    }
  }
}

// Whatever the modes say, nothing is drawn wider or taller than the
// destination the base decompressor hands over.
TEST_F(UlvDecompressor, ReducedSizesAreNeverDrawnAtFullWidth) {
  // 96 pixels of v210 take two units of 48, hence the 256 bytes a row of the frame below.
  const int32_t w = 96, h = 8;
  const std::vector<uint8_t> frame(size_t(256) * h, 0x40);
  struct Row {
    OSType format;
    int32_t bytesPerPixel;
    uint32_t accuracy;
  };
  // In each case the decoder cannot halve both dimensions: b64a and r4fl lack the reduction, and
  // accuracy 1024 rules it out for the others. A decoder that wrote its full width into these rows
  // would overrun them. The 0 for v210 stands for a format without a whole number of bytes a
  // pixel; its 48 pixels take 128 bytes.
  for (const Row& r : {Row{SVFourCC("b64a"), 8, 512}, Row{SVFourCC("r4fl"), 16, 512}, Row{k2vuy, 2, 1024},
                       Row{SVFourCC("r408"), 4, 1024}, Row{kV210, 0, 1024}}) {
    SVComponentInstance d = decompressor(kV210);
    // A half-size destination: its rows hold half the width.
    const int32_t dw = w / 2, dh = h / 2;
    const int32_t rowBytes = r.bytesPerPixel ? r.bytesPerPixel * dw : 128;
    ulvtest::Decompression run(kV210, w, h, frame, r.format, dw, dh, rowBytes);
    run.params.accuracy = r.accuracy;
    int32_t status = 0;
    Stderr([&] { status = run.run(d); });
    EXPECT_TRUE(run.guardsIntact()) << r.format;
    // Drawn at the size negotiated (into the base decompressor's buffer of
    // it), or refused.
    const HVBaseDecompressorState* base = HVBaseDecompressorStateOf(decoderOf(d)->delegate);
    if (status == kSVNoErr) {
      // Success is acceptable only if the base decompressor's buffer was not of the reduced width,
      // since the decoder would have filled it with wider rows.
      EXPECT_NE(base->bufferWidth, dw) << r.format;
    } else {
      EXPECT_EQ(status, kHVCodecConditionErr) << r.format;
    }
  }
  // Half width without half height cannot be drawn into 'v210': refused.
  SVComponentInstance d = decompressor(kV210);
  // Preflight is told the destination is 2vuy, which selects half width; the band below is then
  // v210. Mode and destination disagree, and drawing has to notice this by itself.
  PreflightCall p = MakePreflight(kV210, w, h, w / 2, h / 2, 512, k2vuy);
  ASSERT_EQ(SVCallComponentSelector(d, kHVImageCodecPreflightSelect, &p.params), kSVNoErr);
  ASSERT_EQ(decoderOf(d)->halfWidth, 1);
  BandCall b = MakeBand(kV210, w, h, int32_t(frame.size()));
  b.destination.pixelFormat = kV210;
  b.params.destinationRect = {0, 0, int16_t(h / 2), int16_t(w / 2)};
  std::vector<uint8_t> out(1024, 0xA5);
  b.record.baseAddr = out.data();
  b.record.rowBytes = 128;
  b.record.codecData = frame.data();
  b.params.bufferSize = int32_t(frame.size());
  // Begin band still accepts the frame, whose sizes are right. The refusal comes from draw band,
  // before a single byte of the output is written.
  ASSERT_EQ(SVCallComponentSelector(d, kHVImageCodecBeginBandSelect, &b.params, &b.record, int32_t(0)),
            kSVNoErr);
  EXPECT_EQ(SVCallComponentSelector(d, kHVImageCodecDrawBandSelect, &b.record), kHVCodecConditionErr);
  EXPECT_EQ(out, std::vector<uint8_t>(1024, 0xA5));
}

TEST_F(UlvDecompressor, HalfSizeDecodesEverySecondPixel) {
  const int32_t w = 48, h = 4;
  std::vector<uint8_t> frame;
  for (int32_t row = 0; row < h; ++row) {
    for (int g = 0; g < 8; ++g) {
      // Luma names its origin: row 0 starts at 100, row 1 at 200, and each group adds 4. The
      // largest value, 428, stays within 10 bits.
      const uint16_t y = uint16_t(100 * (row + 1) + 4 * g);
      const std::vector<uint8_t> group =
          ulvtest::GroupBytes({512, y, 512, y, 512, y, 512, y, 512, y, 512, y});
      frame.insert(frame.end(), group.begin(), group.end());
    }
  }
  SVComponentInstance d = decompressor(kV210);
  // The last argument is the destination stride: 24 pixels of 2 bytes are 48 bytes, which equals
  // w.
  ulvtest::Decompression run(kV210, w, h, frame, k2vuy, w / 2, h / 2, w);
  run.params.accuracy = 256;
  ASSERT_EQ(run.run(d), kSVNoErr);
  ASSERT_TRUE(run.guardsIntact());
  // Output row 0 comes from source row 0, 100 / 4 = 25, and output row 1 from source row 2, 300 /
  // 4 = 75. Averaging two rows would give 37 for the first instead. Offset 1 in a 2vuy row is the
  // first luma byte.
  for (int32_t row = 0; row < h / 2; ++row)
    EXPECT_EQ(run.pixels[size_t(row * w + 1)], (100 * (2 * row + 1)) / 4) << row;
}

TEST_F(UlvDecompressor, StretchBlitSelector) {
  SVComponentInstance d = decompressor(kV210);
  alignas(16) uint8_t src[64 * 2 * 4];
  // The 16 spare bytes keep the destination inside the array when it is shifted by 8 for the
  // misaligned call.
  alignas(16) uint8_t dst[64 * 2 * 4 + 16];
  for (size_t i = 0; i < sizeof src; ++i) src[i] = uint8_t(16 + i % 200);
  std::memset(dst, 0, sizeof dst);
  // The destination comes before the source, and heights before widths, in the order the selector
  // takes them.
  auto blit = [&](void* to, OSType toFormat, int32_t dh, int32_t dw, int32_t drb, void* from,
                  OSType fromFormat, int32_t sh, int32_t sw, int32_t srb) {
    return SVCallComponentSelector(d, int16_t(0x100), to, toFormat, dh, dw, drb, from, fromFormat, sh, sw,
                                   srb);
  };
  // Equal sizes reduce the blit to a plain copy, so the bytes must be identical.
  EXPECT_EQ(blit(dst, k2vuy, 4, 64, 128, src, k2vuy, 4, 64, 128), kSVNoErr);
  EXPECT_EQ(std::memcmp(dst, src, sizeof src), 0);
  std::string err = Stderr(
      [&] { EXPECT_EQ(blit(dst + 8, k2vuy, 4, 64, 128, src, k2vuy, 4, 64, 128), kHVCodecConditionErr); });
  EXPECT_NE(err.find("illegal buffer alignment passed to v210decode:stretchblit. must be 16-byte aligned"),
            std::string::npos);
  err = Stderr([&] {
    EXPECT_EQ(blit(dst, SVFourCC("r408"), 4, 64, 128, src, k2vuy, 4, 64, 128), kHVCodecConditionErr);
  });
  EXPECT_NE(err.find("illegal format passed to v210decode:StretchBlit. Only 2vuy is allowed"),
            std::string::npos);
  // Rows too short for the sizes stated are refused, not read past.
  EXPECT_EQ(blit(dst, k2vuy, 4, 64, 100, src, k2vuy, 4, 64, 128), kSVParamErr);
  // v210 doubled: source 6 x 1 into 12 x 2.
  const std::vector<uint8_t> group =
      ulvtest::GroupBytes({40, 100, 80, 200, 120, 300, 160, 400, 200, 500, 240, 600});
  // Two rows of 32 bytes, each holding two groups for 12 pixels.
  std::vector<uint8_t> twice(64, 0);
  EXPECT_EQ(blit(twice.data(), kV210, 2, 12, 32, const_cast<uint8_t*>(group.data()), kV210, 1, 6, 16),
            kSVNoErr);
  // Samples 1 and 3 are the luma of output pixels 0 and 1, both taken from source pixel 0. In the
  // second row sample 5 is pixel 2, taken from source pixel 1 with luma 200; that row repeats the
  // only source row.
  EXPECT_EQ(ulvtest::SampleOf(twice.data(), 1), 100);
  EXPECT_EQ(ulvtest::SampleOf(twice.data(), 3), 100);
  EXPECT_EQ(ulvtest::SampleOf(twice.data() + 32, 5), 200);
  // A stride of 16 holds one group, 6 pixels, but 12 are to be written, so the call is refused.
  EXPECT_EQ(blit(twice.data(), kV210, 2, 12, 16, const_cast<uint8_t*>(group.data()), kV210, 1, 6, 16),
            kSVParamErr);
}

}  // namespace
