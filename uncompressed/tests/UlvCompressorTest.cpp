// v210encode through the component manager: its selector table, frame
// sizes, colour parameters, preCompress's source formats and image
// description extensions, band compression with its gamma and refusals, and a
// frame encoded through the dispatch entry and decoded back.
#include <cmath>

#include "UlvComponentTestSupport.h"
#include "UlvTestSupport.h"
#include "component_base/testing/ComponentTableCheck.h"
#include "platform/system/system.h"

namespace {

using ulvtest::k2vuy;
using ulvtest::kV210;
using ulvtest::Stderr;

// Drives the v210 and 2vuy compressors by selector and checks their answers, the state stored in
// the instance and the bytes they write. Where pixels matter, the expected row comes from calling
// a conversion routine directly with the exponent and matrix flag the component should have
// chosen, so a mismatch points to that choice rather than to the arithmetic. Messages are captured
// from stderr around the call that prints them. Some tests change process-wide switches, such as
// the system query or the extension failure, and the order of setting, calling and clearing them
// matters.
class UlvCompressor : public ulvtest::ComponentsTest {};

TEST_F(UlvCompressor, SelectorTableMatchesTheLayouts) {
  // The comparison is of whole vectors, so it fixes the order of the selectors as well as the set:
  // a handler added to the table must be added here in its ascending place.
  const std::vector<int16_t> handled = ComponentCheckTableLayouts(v210encode::kSelectorTable);
  EXPECT_EQ(handled,
            (std::vector<int16_t>{-13, -6, -4, -3, -2, -1, 0x00, 0x01, 0x02, 0x03, 0x04, 0x08, 0x09, 0x0A}));
}

TEST_F(UlvCompressor, CanDoVersionAndUnknownSelectors) {
  SVComponentInstance c = compressor(kV210);
  ASSERT_NE(c, nullptr);
  struct Row {
    int16_t selector;
    int32_t answer;
  };
  // The answer follows the table: -5, 0x05 and -14 have no entry and give 0. An entry is enough
  // for 1, even for 0x0A, whose handler merely answers that it is unimplemented.
  for (const Row& r : {Row{-13, 1}, Row{0x08, 1}, Row{0x0A, 1}, Row{-6, 1}, Row{-5, 0}, Row{0x05, 0},
                       Row{0x100, 0}, Row{0x26, 0}, Row{-14, 0}})
    EXPECT_EQ(SVCallComponentCanDo(c, r.selector), r.answer) << r.selector;
  EXPECT_EQ(SVCallComponentVersion(c), 0x00010202);
  EXPECT_EQ(SVCallComponentSelector(c, int16_t(0x05)), kSVBadComponentSelector);
  EXPECT_EQ(SVCallComponentSelector(c, int16_t(-7)), kSVBadComponentSelector);
  // Unlike 0x05 and -7 above, 0x09 and 0x0A are in the table, so the call reaches a handler and
  // the error is the codec's own, not the bad-selector answer.
  EXPECT_EQ(SVCallComponentSelector(c, int16_t(0x09), nullptr, nullptr, nullptr, nullptr, nullptr),
            kHVCodecUnimplementedErr);
  EXPECT_EQ(SVCallComponentSelector(c, int16_t(0x0A), nullptr, nullptr, 0, nullptr, nullptr, 0, nullptr,
                                    nullptr, nullptr),
            kHVCodecUnimplementedErr);
  // Each starting value differs from the expected one, so the checks fail if the call leaves an
  // output unwritten.
  uint32_t spatial = 0, temporal = 9, time = 9;
  EXPECT_EQ(SVCallComponentSelector(c, kHVImageCodecGetCompressionTimeSelect, nullptr, nullptr, int16_t(24),
                                    &spatial, &temporal, &time),
            kSVNoErr);
  EXPECT_EQ(spatial, 1024u);
  EXPECT_EQ(temporal, 0u);
  EXPECT_EQ(time, 0u);
  HVPixelFormatDescription format;
  ASSERT_TRUE(HVFindPixelFormat(kV210, &format));
  // Two 10-bit samples a pixel, luma and alternating chroma, make 20. Row sizes cannot be derived
  // from it, as six pixels occupy 16 bytes.
  EXPECT_EQ(format.bitsPerPixel[0], 20);
  compressor(k2vuy);
  ASSERT_TRUE(HVFindPixelFormat(k2vuy, &format));
  EXPECT_EQ(format.bitsPerPixel[0], 16);
}

TEST_F(UlvCompressor, OpenRefusesAnotherSubtype) {
  SVRegisterComponent({kHVCompressorComponentType, SVFourCC("yuv2"), SVFourCC("vrnl"), 0, 0},
                      v210encodeComponentDispatch, UlvMakeComponentResources());
  SVComponentInstance c = nullptr;
  int32_t status = 0;
  // The open itself prints the message, so it has to run inside the capture. It bypasses
  // openComponent, which would report the expected error as a failure.
  const std::string err =
      Stderr([&] { status = SVOpenADefaultComponent(kHVCompressorComponentType, SVFourCC("yuv2"), &c); });
  EXPECT_EQ(status, kHVCodecConditionErr);
  EXPECT_NE(err.find("v210/2vuyEncode -- This codec got registered as something other than v210 or 2vuy."),
            std::string::npos);
}

TEST_F(UlvCompressor, FrameSizes) {
  struct Row {
    OSType codec;
    int16_t w, h;
    int32_t size;
  };
  // A v210 row takes 128 bytes for every 48 pixels begun: 1280 / 48 is 26.7, so 27 blocks or 3456
  // bytes, and a width of 1 still takes 128. A 2vuy row takes 4 bytes for every pair begun: 721
  // pixels are 361 pairs, 1444 bytes.
  const Row rows[] = {{kV210, 1280, 2, 2 * 3456}, {kV210, 1920, 3, 3 * 5120}, {kV210, 720, 1, 1920},
                      {kV210, 1, 5, 5 * 128},     {kV210, 48, 1, 128},        {k2vuy, 721, 4, 4 * 361 * 4},
                      {k2vuy, 720, 2, 2 * 1440}};
  for (const Row& r : rows) {
    SVComponentInstance c = compressor(r.codec);
    const HVRect rect{0, 0, r.h, r.w};
    int32_t size = 0;
    EXPECT_EQ(SVCallComponentSelector(c, kHVImageCodecGetMaxCompressionSizeSelect, nullptr, &rect,
                                      int16_t(24), uint32_t(1023), &size),
              kSVNoErr);
    EXPECT_EQ(size, r.size) << r.w << "x" << r.h;
    HVImageDescription desc;
    desc.width = r.w;
    desc.height = r.h;
    // Cleared so that the second selector cannot pass on the answer left by the first.
    size = 0;
    EXPECT_EQ(SVCallComponentSelector(c, kHVImageCodecGetCompressedImageSizeSelect, &desc, nullptr, 0,
                                      nullptr, &size),
              kSVNoErr);
    EXPECT_EQ(size, r.size);
    EXPECT_EQ(SVCallComponentSelector(c, kHVImageCodecGetCompressedImageSizeSelect, &desc, nullptr, 0,
                                      nullptr, static_cast<int32_t*>(nullptr)),
              kSVParamErr);
    EXPECT_EQ(encoderOf(c)->GetDestRowBytes(r.w) * r.h, r.size);
  }
}

TEST_F(UlvCompressor, ColourParametersSelector) {
  struct Row {
    bool bigEndian;
    uint16_t primaries, transfer, matrix;
    uint32_t length;
    int32_t status;
  };
  // The last four rows each spoil one thing in an otherwise accepted record: the primaries, the
  // matrix, the transfer function and the length.
  const Row rows[] = {{false, 1, 1, 1, 10, kSVNoErr},    {true, 1, 1, 1, 10, kSVNoErr},
                      {true, 6, 2, 6, 10, kSVNoErr},     {false, 5, 2, 1, 10, kSVNoErr},
                      {true, 2, 1, 1, 10, kSVParamErr},  {false, 1, 1, 7, 10, kSVParamErr},
                      {false, 1, 3, 1, 10, kSVParamErr}, {false, 1, 1, 1, 8, kSVParamErr}};
  for (const Row& r : rows) {
    SVComponentInstance c = compressor(kV210);
    uint8_t record[10];
    if (r.bigEndian) {
      // The two-byte fields are written with a zero high byte, so this form can carry only codes
      // below 256.
      const uint8_t be[10] = {
          'n', 'c', 'l', 'c', 0, uint8_t(r.primaries), 0, uint8_t(r.transfer), 0, uint8_t(r.matrix)};
      std::memcpy(record, be, 10);
    } else {
      // Here the code and the three fields are stored in the machine's own byte order. The
      // component has to recognise both orders and end up with the same values in color.
      const uint32_t code = SVFourCC("nclc");
      std::memcpy(record, &code, 4);
      std::memcpy(record + 4, &r.primaries, 2);
      std::memcpy(record + 6, &r.transfer, 2);
      std::memcpy(record + 8, &r.matrix, 2);
    }
    // Zero is neither 2.2 nor a value left from opening, so the last check of the loop shows
    // whether this call changed the gamma.
    encoderOf(c)->gammaLevel = 0;
    // The class "abcd" and the id 0 do not keep a good record from being accepted, so acceptance
    // rests on the record's own leading code.
    EXPECT_EQ(SVCallComponentSelector(c, kHVSetComponentPropertySelect, SVFourCC("abcd"), int32_t(0),
                                      r.length, record),
              r.status)
        << r.primaries << "," << r.transfer << "," << r.matrix;
    const v210encode* e = encoderOf(c);
    EXPECT_EQ(e->colorParametersSet, r.status == kSVNoErr);
    if (r.status == kSVNoErr) {
      EXPECT_EQ(e->color.primaries, r.primaries);
      EXPECT_EQ(e->color.transferFunction, r.transfer);
      EXPECT_EQ(e->color.matrix, r.matrix);
      EXPECT_EQ(e->color.kind, SVFourCC("nclc"));
    }
    // Examined records set the gamma to 2.2 when the stored transfer function is 2.
    EXPECT_EQ(e->gammaLevel, r.length == 10 && e->color.transferFunction == 2 ? 0x23333 : 0);
  }
  SVComponentInstance c = compressor(kV210);
  // The codes 1, 1, 1 are accepted above under "nclc". With another leading code the same values
  // are refused.
  const uint8_t other[10] = {'a', 'b', 'c', 'd', 0, 1, 0, 1, 0, 1};
  EXPECT_EQ(SVCallComponentSelector(c, kHVSetComponentPropertySelect, 0u, 0, 10u, other), kSVParamErr);
}

TEST_F(UlvCompressor, PreCompressAsksForASourceFormatItConverts) {
  struct Row {
    OSType codec, offered, wanted;
  };
  const OSType argb = 32;
  // A format the codec converts is asked for unchanged, and others are answered with 32-bit ARGB.
  // The list depends on the codec: b64a and r4fl are taken for v210, but for 2vuy they fall back
  // to ARGB.
  const Row rows[] = {
      {kV210, k2vuy, k2vuy},
      {kV210, SVFourCC("r408"), SVFourCC("r408")},
      {kV210, SVFourCC("r4fl"), SVFourCC("r4fl")},
      {kV210, SVFourCC("v408"), SVFourCC("v408")},
      {kV210, kV210, kV210},
      {kV210, SVFourCC("b64a"), SVFourCC("b64a")},
      {kV210, SVFourCC("zp32"), SVFourCC("zp32")},
      {kV210, SVFourCC("yuvs"), argb},
      {kV210, 24, argb},
      {k2vuy, k2vuy, k2vuy},
      {k2vuy, SVFourCC("v408"), SVFourCC("v408")},
      {k2vuy, kV210, kV210},
      {k2vuy, SVFourCC("zp32"), SVFourCC("zp32")},
      {k2vuy, SVFourCC("b64a"), argb},
      {k2vuy, SVFourCC("r4fl"), argb},
  };
  for (const Row& r : rows) {
    SVComponentInstance c = compressor(r.codec);
    // Offers below 256 stand for a bit depth. They go into pixelSize with pixelFormat left at 0,
    // so that the component has to fall back on the depth. The pixels can be null, as nothing is
    // compressed here.
    ulvtest::Compression job(r.codec, r.offered < 256 ? 0 : r.offered, nullptr, 0, 13, 7);
    if (r.offered < 256) job.source.pixelSize = int16_t(r.offered);
    ASSERT_EQ(job.preCompress(c), kSVNoErr);
    EXPECT_EQ(job.params.wantedSourcePixelType, r.wanted) << r.offered;
    // The band is the full height of 7 with no increment, so the frame comes in one piece. The odd
    // width 13 is extended by 1, and the description is changed to 14 to match.
    EXPECT_EQ(job.caps.bandMin, 7);
    EXPECT_EQ(job.caps.bandInc, 0);
    EXPECT_EQ(job.caps.extendWidth, 1);
    EXPECT_EQ(job.desc.width, 14);
  }
}

std::vector<uint8_t> Extension(const HVImageDescription& desc, OSType type) {
  std::vector<uint8_t> bytes;
  // The status is ignored: if there is no such extension the vector stays empty, which is how the
  // rows below express absence.
  HVGetImageDescriptionExtension(&desc, type, 1, &bytes);
  return bytes;
}

TEST_F(UlvCompressor, ImageDescriptionExtensionsForRgbSources) {
  struct Row {
    int16_t height;
    std::vector<uint8_t> colr, gama;
    int32_t bt709;
  };
  // The height chooses the label and the matrix. 1080 lines get 1, 1, 1 and BT.709 without a gama
  // extension. 486 lines get 6, 2, 6 and BT.601, and a gama of 2.2, which is 0x00023333 in
  // big-endian 16.16 fixed point.
  const Row rows[] = {{1080, {'n', 'c', 'l', 'c', 0, 1, 0, 1, 0, 1}, {}, 1},
                      {486, {'n', 'c', 'l', 'c', 0, 6, 0, 2, 0, 6}, {0x00, 0x02, 0x33, 0x33}, 0}};
  for (const Row& r : rows) {
    SVComponentInstance c = compressor(kV210);
    std::vector<uint8_t> argb(size_t(6) * 4 * r.height, 0);
    // A saturated colour is needed, because grey has the same codes under both matrices and would
    // not show a wrong choice.
    for (size_t i = 0; i < argb.size(); i += 4) argb[i + 2] = 255;  // green
    ulvtest::Compression job(kV210, 32, argb.data(), 24, 6, r.height);
    ASSERT_EQ(job.preCompress(c), kSVNoErr);
    EXPECT_EQ(Extension(job.desc, SVFourCC("colr")), r.colr) << r.height;
    EXPECT_EQ(Extension(job.desc, SVFourCC("gama")), r.gama) << r.height;
    // The set of the colour parameters is used for every band.
    ASSERT_EQ(job.bandCompress(c, 128 * r.height), kSVNoErr);
    std::vector<uint8_t> expected(16);
    // One group of six pixels, 16 bytes, is the whole picture content of a row. The rest of the
    // 128-byte row is not compared.
    ulvtest::Reference().NormalARGBTov210(argb.data(), expected.data(), 24, 16, 1, 0, 6, 1.0, r.bt709);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), job.data.begin())) << r.height;
  }
  // A Y'CbCr source without colour parameters gets no extension; a
  // description that has one gets nothing more.
  SVComponentInstance c = compressor(kV210);
  ulvtest::Compression yuv(kV210, k2vuy, nullptr, 0, 6, 1080);
  ASSERT_EQ(yuv.preCompress(c), kSVNoErr);
  EXPECT_TRUE(yuv.desc.extensions.empty());
  SVComponentInstance c2 = compressor(kV210);
  ulvtest::Compression labelled(kV210, 32, nullptr, 0, 6, 1080);
  // Differs from both labels the component would write itself. A count of 1 afterwards means that
  // neither a second colr nor a gama was added.
  const uint8_t colr[10] = {'n', 'c', 'l', 'c', 0, 5, 0, 1, 0, 6};
  HVAddImageDescriptionExtension(&labelled.desc, colr, 10, SVFourCC("colr"));
  ASSERT_EQ(labelled.preCompress(c2), kSVNoErr);
  EXPECT_EQ(labelled.desc.extensions.size(), 1u);
  // A framework older than 7.1 labels nothing.
  SVSetGestaltValueForTesting(kSVGestaltMediaFrameworkVersion, true, 0x07000000);
  // Opened after the version was lowered, so the check holds whether the component reads the
  // version on opening or in preCompress.
  SVComponentInstance old = compressor(kV210);
  ulvtest::Compression rgb(kV210, 32, nullptr, 0, 6, 1080);
  ASSERT_EQ(rgb.preCompress(old), kSVNoErr);
  EXPECT_TRUE(rgb.desc.extensions.empty());
}

TEST_F(UlvCompressor, LabellingFailureIsReportedAndCompressionGoesOn) {
  SVComponentInstance c = compressor(kV210);
  ulvtest::Compression job(kV210, 32, nullptr, 0, 6, 486);
  // Selects the note in brackets at the end of the message. The failure itself comes from the
  // switch on the next line.
  job.desc.handleLocked = true;
  HVFailImageDescriptionExtensionsForTesting(1);
  int32_t status = -1;
  const std::string err = Stderr([&] { status = job.preCompress(c); });
  // Switched off before the checks, because the setting is global and would otherwise reach later
  // calls.
  HVFailImageDescriptionExtensionsForTesting(0);
  EXPECT_EQ(status, kSVNoErr);
  EXPECT_NE(err.find("v210/2vuyEncode -- CDPreCompress.  Error adding image description.  Continue without "
                     "extension. (Image Desc. Handle is locked)\n"),
            std::string::npos)
      << err;
}

// The source's gamma level becomes the exponent of the RGB routines: 1.8
// gives 1.8 / 2.2, 2.2 none.
TEST_F(UlvCompressor, GammaLevelOfTheSource) {
  std::vector<uint8_t> argb(24);
  // The values wrap at 256, from 250 at index 7 to 24 at index 8, which spreads the samples over
  // the range so that a wrong exponent shows.
  for (size_t i = 0; i < argb.size(); ++i) argb[i] = uint8_t(40 + 30 * i);
  struct Row {
    SVFixed level;
    double exponent;
  };
  // The level is 16.16 fixed point: 0x1CCCC is about 1.8, and divided by 2.2 it gives about 0.818.
  // Level 0 is taken as 1.8, and -1 means no conversion. 0x238E4 is about 2.222, where a plain
  // division would give 1.01, yet the expected exponent is exactly 1.0.
  for (const Row& r : {Row{0x1CCCC, SVFix2X(0x1CCCC) / SVFix2X(0x23333)}, Row{0x23333, 1.0}, Row{-1, 1.0},
                       Row{0, 1.8 / SVFix2X(0x23333)}, Row{0x238E4, 1.0}}) {
    SVComponentInstance c = compressor(kV210);
    ulvtest::Compression job(kV210, 32, argb.data(), 24, 6, 1);
    job.source.gammaLevel = r.level;
    ASSERT_EQ(job.preCompress(c), kSVNoErr);
    ASSERT_EQ(job.bandCompress(c, 128), kSVNoErr);
    std::vector<uint8_t> expected(16);
    // Uses the instance's own dsp so that both sides run the same set of routines. The final 0
    // selects BT.601, which this one-line frame gets.
    encoderOf(c)->dsp.NormalARGBTov210(argb.data(), expected.data(), 24, 16, 1, 0, 6, r.exponent, 0);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), job.data.begin())) << r.level;
  }
  // A format that takes no gamma says so and encodes without it.
  SVComponentInstance c = compressor(kV210);
  const std::vector<uint8_t> yuv(12, 100);
  ulvtest::Compression job(kV210, k2vuy, yuv.data(), 12, 6, 1);
  job.source.gammaLevel = 0x1CCCC;
  int32_t status = -1;
  // preCompress is skipped on purpose: bandCompress has to find the routine and notice the gamma
  // level by itself.
  const std::string err = Stderr([&] { status = job.bandCompress(c, 128); });
  EXPECT_EQ(status, kSVNoErr);
  EXPECT_NE(err.find("v210/2vuyEncode -- Being asked to gamma convert a format we don't gamma convert."),
            std::string::npos);
  // Sample 1 is the first luma. The 8-bit value 100 becomes the 10-bit code 400, four times as
  // much, so no gamma was applied.
  EXPECT_EQ(ulvtest::SampleOf(job.data.data(), 1), 400);
}

// Refusals are answers the host sees: no routine for the format, an unknown
// format, a source row too short for the width, a destination too small.
TEST_F(UlvCompressor, BandCompressRefusals) {
  const std::vector<uint8_t> pixels(4096, 80);
  // Frames of 8 x 4: 64 bytes of 2vuy, 512 of v210.
  struct Row {
    OSType codec, format;
    int32_t rowBytes, bufferSize, status;
    const char* message;
  };
  // For r408 eight pixels need 32 bytes, so a stride of 20 is refused. The v210 frame needs 4 rows
  // of 128, so 511 bytes fail and 512 succeed. That last row shows that the refusals come from the
  // single changed value.
  const Row rows[] = {
      {k2vuy, SVFourCC("b64a"), 64, 64, kHVCodecConditionErr, "no compression proc available"},
      {k2vuy, SVFourCC("r4fl"), 128, 64, kHVCodecConditionErr, "no compression proc available"},
      {kV210, SVFourCC("yuvs"), 32, 512, kHVCodecConditionErr, "v210/2vuyEncode: Unknown pixel format.\n"},
      {kV210, SVFourCC("r408"), 20, 512, kHVCodecConditionErr, "r408Tov210: Source row byte stride (20)"},
      {kV210, SVFourCC("r408"), 32, 511, kHVCodecSpoolErr, ""},
      {kV210, SVFourCC("r408"), 32, 512, kSVNoErr, ""},
  };
  for (const Row& r : rows) {
    SVComponentInstance c = compressor(r.codec);
    ulvtest::Compression job(r.codec, r.format, pixels.data(), r.rowBytes, 8, 4);
    int32_t status = 0;
    const std::string err = Stderr([&] { status = job.bandCompress(c, r.bufferSize); });
    EXPECT_EQ(status, r.status) << r.format;
    // An empty message in the table means that the text is not checked, not that stderr must be
    // empty.
    if (*r.message) {
      EXPECT_NE(err.find(r.message), std::string::npos) << err;
    }
    EXPECT_EQ(job.desc.dataSize, r.status == kSVNoErr ? 512 : 0);
    // A refusal has to come before the first write: the whole buffer must still hold the fill of
    // bandCompress.
    if (r.status != kSVNoErr) {
      EXPECT_EQ(job.data, std::vector<uint8_t>(size_t(r.bufferSize), 0xEE));
    }
  }
}

TEST_F(UlvCompressor, ProgressAndTheLastBand) {
  SVComponentInstance c = compressor(k2vuy);
  const std::vector<uint8_t> yuv(32, 100);
  ulvtest::Compression job(k2vuy, k2vuy, yuv.data(), 16, 8, 2);
  std::vector<int16_t> messages;
  // The lambda captures nothing because it goes into the record beside a separate ref pointer.
  // That pointer carries the vector to it.
  job.params.progressProcRecord = {[](int16_t message, SVFixed, void* ref) {
                                     static_cast<std::vector<int16_t>*>(ref)->push_back(message);
                                     return int32_t(0);
                                   },
                                   &messages};
  // Without the last-band flag the frame is unfinished, so the size in the description must stay
  // 0. The second call sets the flag and gets 2 rows of 16 bytes, 32.
  job.params.conditionFlags = 0;
  ASSERT_EQ(job.bandCompress(c, 32), kSVNoErr);
  EXPECT_EQ(job.desc.dataSize, 0);
  job.params.conditionFlags = kHVCodecConditionLastBand;
  // Set to a non-zero value so that the reset to 0 can be seen.
  job.params.similarity = 5;
  ASSERT_EQ(job.bandCompress(c, 32), kSVNoErr);
  EXPECT_EQ(job.desc.dataSize, 32);
  EXPECT_EQ(job.params.dataSize, 32);
  EXPECT_EQ(job.params.similarity, 0);
  EXPECT_EQ(messages, (std::vector<int16_t>{0, 2, 0, 2}));
}

// The forms come from the system value "hw.optional.sse2", not from the
// CPU-flags mask: the texts and routines of the entries follow it.
TEST_F(UlvCompressor, VectorOrScalarFormsByTheSystemValue) {
  for (int32_t sse2 : {1, 0}) {
    sys::setSysctlQueryForTesting([sse2](const char* name, void* out, size_t* size) {
      // Other names go to the real query, so that just this one value is replaced.
      if (std::strcmp(name, "hw.optional.sse2") != 0) return sys::sysctlByName(name, out, size);
      std::memcpy(out, &sse2, 4);
      *size = 4;
      return 0;
    });
    SVComponentInstance c = compressor(kV210);
    // Can be cleared straight after opening, because the table of encoders is filled on opening
    // and kept in the instance.
    sys::setSysctlQueryForTesting(nullptr);
    const v210encode* e = encoderOf(c);
    ASSERT_EQ(e->encodersCount, 8);
    const OSType formats[8] = {SVFourCC("r4fl"),
                               SVFourCC("r408"),
                               32,
                               SVFourCC("zp32"),
                               SVFourCC("v408"),
                               k2vuy,
                               SVFourCC("b64a"),
                               kV210};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(e->encoders[i].pixelFormat, formats[i]);
    // The position in the table is fixed and just the routine changes: both forms stand side by
    // side in dsp, and the entry points to one of them.
    EXPECT_EQ(e->encoders[0].routine, sse2 ? e->dsp.r4flTov210 : e->dsp.r4flTov210_scalar);
    EXPECT_STREQ(e->encoders[0].description,
                 sse2 ? "VECTOR ENCODE 4:4:4:4 fp -> v210" : "SCALAR ENCODE 4:4:4:4 fp -> v210");
    EXPECT_TRUE(e->encoders[2].gammaCapable);
    EXPECT_FALSE(e->encoders[5].gammaCapable);
    EXPECT_STREQ(e->encoders[5].description,
                 sse2 ? "VECTOR ENCODE 2vuy -> v210 encode" : "SCALAR ENCODE 2vuy -> v210 encode");
  }
  // Opened with the real system query, so the VECTOR text below expects a machine that reports
  // SSE2.
  SVComponentInstance c = compressor(k2vuy);
  EXPECT_EQ(encoderOf(c)->encodersCount, 6);
  EXPECT_STREQ(encoderOf(c)->encoders[5].description, "VECTOR ENCODE v210 -> 2vuy");
}

// A 2vuy frame through each compressor's dispatch entry and back through
// the decompressor gives the same 2vuy.
TEST_F(UlvCompressor, EncodeThroughTheDispatchEntryAndDecodeBack) {
  const int32_t w = 100, h = 6;
  std::vector<uint8_t> source(size_t(2 * w) * h);
  // Gives values from 1 to 254. 255 could not survive the v210 trip: its code 1020 decodes to 254.
  // The width of 100 is no multiple of 6, so the last v210 group is partly filled.
  for (size_t i = 0; i < source.size(); ++i) source[i] = uint8_t(1 + (i * 11) % 254);
  for (OSType codec : {kV210, k2vuy}) {
    SVComponentInstance c = compressor(codec);
    ulvtest::Compression job(codec, k2vuy, source.data(), 2 * w, w, h);
    ASSERT_EQ(job.preCompress(c), kSVNoErr);
    int32_t size = 0;
    const HVRect rect = job.source.bounds;
    ASSERT_EQ(SVCallComponentSelector(c, kHVImageCodecGetMaxCompressionSizeSelect, &job.source, &rect,
                                      int16_t(24), uint32_t(1023), &size),
              kSVNoErr);
    ASSERT_EQ(job.bandCompress(c, size), kSVNoErr);
    // The size does not depend on the content, so the maximum is also the actual size: 6 rows of
    // 384 bytes for v210, 6 of 200 for 2vuy.
    ASSERT_EQ(job.params.dataSize, size);
    const std::vector<uint8_t> frame(job.data.begin(), job.data.begin() + size);
    SVComponentInstance d = decompressor(codec);
    ulvtest::Decompression run(codec, w, h, frame, k2vuy, w, h, 2 * w);
    // Replaces the description built from the arguments with the encoder's, including its
    // dataSize. The params still point at run.desc, so the decoder sees the new content.
    run.desc = job.desc;
    ASSERT_EQ(run.run(d), kSVNoErr);
    // Source and destination both have rows of 200 bytes without padding, so one pass compares the
    // whole picture.
    EXPECT_TRUE(std::equal(source.begin(), source.end(), run.pixels.begin())) << codec;
    EXPECT_TRUE(run.guardsIntact());
  }
}

}  // namespace
