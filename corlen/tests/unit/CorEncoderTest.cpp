// CorEncoder::encodeFrame: frame prefix and header bytes, padding, refused
// pictures and arguments, and the profile functions.
#include <gtest/gtest.h>

#include <cfenv>
#include <climits>

#include "corlen/encoder/internal/CorFrameEncoder.h"
#include "corlen/testing/CorEncodeHarness.h"

namespace {

// Runs CorEncoder::encodeFrame on small synthetic pictures and compares status, size and bytes
// with values worked out by hand. The usual path is a picture from CorMakePicture, a source from
// CorMakeSource, parameters from CorParamsFor with single fields overridden, then CorRunEncode or
// a direct call into a buffer filled with 0xCD. That filler, and odd start values in the size and
// opaque outputs, show what a call has written. BE16 and BE32 read the big-endian fields at fixed
// offsets: the first picture starts at byte 156, and its bytes 1 to 4 give the distance to the
// next picture. The last tests check the frame-size, profile and matrix tables without encoding.
uint32_t BE32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
uint32_t BE16(const uint8_t* p) { return uint32_t(p[0]) << 8 | p[1]; }

// The 156 bytes of prefix and header, written out by hand.
std::vector<uint8_t> ExpectedHeader(uint32_t frameSize, uint8_t version, uint16_t width, uint16_t height,
                                    uint8_t chroma, uint8_t fieldMode, uint8_t primaries, uint8_t transfer,
                                    uint8_t matrix, uint8_t sourceCode, uint8_t alphaType, int matrixPair) {
  // These 28 bytes and two tables of 64 weights make 156. The 16-bit value 0x0094 at byte 8 is
  // 148, which is 156 less the first 8 bytes. Byte 20 packs two fields: chroma 2 with fieldMode 2
  // gives 0x80 | 0x08 = 0x88.
  std::vector<uint8_t> h = {uint8_t(frameSize >> 24),
                            uint8_t(frameSize >> 16),
                            uint8_t(frameSize >> 8),
                            uint8_t(frameSize),
                            'c',
                            'o',
                            'r',
                            'f',
                            0x00,
                            0x94,
                            0x00,
                            version,
                            'v',
                            'r',
                            'n',
                            '0',
                            uint8_t(width >> 8),
                            uint8_t(width),
                            uint8_t(height >> 8),
                            uint8_t(height),
                            uint8_t(chroma << 6 | fieldMode << 2),
                            0x00,
                            primaries,
                            transfer,
                            matrix,
                            uint8_t(sourceCode << 4 | alphaType),
                            0x00,
                            0x03};
  for (int k = 0; k < 64; ++k) {
    const uint8_t w = CorQuantMatrices[matrixPair].luma[k];
    // A table entry of 255 goes out as 63; other weights go out unchanged, in table order.
    h.push_back(w == 255 ? 63 : w);
  }
  // The chroma weights start at byte 28 + 64 = 92.
  for (int k = 0; k < 64; ++k) {
    const uint8_t w = CorQuantMatrices[matrixPair].chroma[k];
    h.push_back(w == 255 ? 63 : w);
  }
  return h;
}

// With no rows and no columns there is no slice data, so the whole frame can be predicted byte for
// byte.
TEST(CorEncodeFrame, EmptyPictureWritesExactFrame) {
  CorEncoder encoder(1);
  CorSourceImage image;
  image.pixelFormat = kCorPixelV210;
  CorEncodeParams params = CorParamsFor(kCorProfile422, 0, 0, kCorPixelV210);
  params.colourPrimaries = 1;
  params.transferFunction = 1;
  params.yCbCrMatrix = 7;  // settled by the height: 6 below 720 lines
  std::vector<uint8_t> out(4096, 0xCD);
  int32_t size = -1;
  // 9 is neither 0 nor 1, so reading 1 afterwards proves that the call stored it.
  uint8_t opaque = 9;
  ASSERT_EQ(encoder.encodeFrame(&image, &params, out.data(), int32_t(out.size()), &size, &opaque), 0);
  // 156 + 8 picture header bytes, then (-(164 + 2) mod 16) + 50 = 60 zeros.
  ASSERT_EQ(size, 224);
  EXPECT_EQ(opaque, 1);
  // The matrix is expected as 6 although the parameters ask for 7, because a height of 0 is below
  // 720.
  std::vector<uint8_t> expected = ExpectedHeader(224, 0, 0, 0, 2, 0, 1, 1, 6, 2, 0, 2);
  // The picture header of an empty picture: bytes 1 to 4 hold the picture's size, 8, which counts
  // the header itself, and bytes 5 and 6 hold a slice count of 0.
  for (uint8_t b : {0x40, 0, 0, 0, 8, 0, 0, 0x30}) expected.push_back(b);
  expected.resize(224, 0);
  EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 224), expected);
  // The first byte after the padded frame keeps its filler, so the encoder stops exactly at the
  // size it reports.
  EXPECT_EQ(out[224], 0xCD);
}

// One dimension of 0 is enough to leave a picture without slices; the other dimension then has no
// effect on the size.
TEST(CorEncodeFrame, PicturesWithoutSlices) {
  struct Case {
    int32_t width, height, fieldMode;
    int32_t size;  // 156 + 8 per picture + padding
  };
  // One picture gives 164 bytes and 60 of padding; two give 172 and (-(172 + 2) mod 16) + 50 = 52.
  // Both end at 224.
  for (const Case& c : {Case{0, 40, 0, 224}, Case{40, 0, 0, 224}, Case{0, 0, 1, 224}, Case{0, 33, 2, 224}}) {
    CorEncoder encoder(2);
    CorSourceImage image;
    image.pixelFormat = kCorPixel2vuy;
    image.width = c.width;
    image.height = c.height;
    CorEncodeParams params = CorParamsFor(kCorProfile422, 0, 0, kCorPixel2vuy, c.fieldMode);
    std::vector<uint8_t> out(1024, 0xCD);
    int32_t size = -1;
    // The opaque output is optional: null is accepted here.
    ASSERT_EQ(encoder.encodeFrame(&image, &params, out.data(), 1024, &size, nullptr), 0);
    EXPECT_EQ(size, c.size);
    // Both field pictures are written even when they are empty, the second directly after the 8
    // bytes of the first.
    for (int p = 0; p < (c.fieldMode ? 2 : 1); ++p) {
      const uint8_t* picture = out.data() + 156 + 8 * p;
      EXPECT_EQ(std::vector<uint8_t>(picture, picture + 8),
                (std::vector<uint8_t>{0x40, 0, 0, 0, 8, 0, 0, 0x30}));
    }
  }
}

// The first five fields are inputs; the last four are the values the header must then hold.
struct HeaderCase {
  uint32_t format;
  int32_t chromaFormat;
  uint8_t preserveAlpha;
  int32_t matrix, height;
  uint8_t version, writtenMatrix, sourceCode, alphaType;
};

// The profile stays the same while chroma format, matrix and alpha are overridden, so the header
// must follow the parameters and the source format. Matrix values 2 and 7 are replaced by height:
// 1 at 720 lines and above, 6 below. The values 1, 6 and 9 are written as given.
TEST(CorEncodeFrame, HeaderFieldsForFixedParameters) {
  const HeaderCase cases[] = {
      {kCorPixelV210, 2, 0, 7, 1080, 0, 1, 2, 0},  // 4:2:2 without alpha: version 0
      {kCorPixelV210, 2, 0, 7, 486, 0, 6, 2, 0},
      {kCorPixel2vuy, 2, 0, 9, 486, 0, 9, 1, 0},
      {kCorPixelYuvs, 2, 0, 6, 1080, 0, 6, 1, 0},
      {kCorPixelY408, 3, 0, 2, 720, 1, 1, 13, 0},  // 4:4:4: version 1
      {kCorPixelY408, 3, 1, 1, 64, 1, 1, 13, 1},   // alpha: version 1, type 1
      {kCorPixelY416, 3, 1, 1, 64, 1, 1, 14, 2},
      {kCorPixelY408, 2, 1, 1, 64, 1, 1, 13, 1},  // 4:2:2 with alpha: version 1
  };
  for (const HeaderCase& c : cases) {
    const CorPicture picture = CorMakePicture(CorContent::Gradient, 48, c.height);
    const CorSource source = CorMakeSource(picture, c.format);
    CorEncodeParams params = CorParamsFor(kCorProfile4444, 48, c.height, c.format);
    params.chromaFormat = c.chromaFormat;
    params.yCbCrMatrix = c.matrix;
    params.colourPrimaries = 5;
    params.transferFunction = 7;
    params.preserveAlpha = c.preserveAlpha;
    params.fieldMode = 2;
    CorEncoder encoder(2);
    const CorEncodeResult r = CorRunEncode(encoder, source.image, params);
    ASSERT_EQ(r.status, 0);
    // The reported size goes into the expected bytes, so this comparison also proves that the
    // frame's first four bytes agree with it.
    const std::vector<uint8_t> expected =
        ExpectedHeader(uint32_t(r.size), c.version, 48, uint16_t(c.height), uint8_t(c.chromaFormat), 2, 5, 7,
                       c.writtenMatrix, c.sourceCode, c.alphaType, 1);
    EXPECT_EQ(std::vector<uint8_t>(r.frame.begin(), r.frame.begin() + 156), expected)
        << "format " << c.format << " height " << c.height;
    EXPECT_EQ(r.size % 16, 0);
  }
}

TEST(CorEncodeFrame, MatrixPairFourWritesDroppedWeightsAs63) {
  const CorPicture picture = CorMakePicture(CorContent::Texture, 32, 16);
  const CorSource source = CorMakeSource(picture, kCorPixel2vuy);
  CorEncodeParams params = CorParamsFor(kCorProfile422Kesto, 32, 16, kCorPixel2vuy);
  // Pair 4 has entries of 255 in both of its tables; without it the checks for 63 below would test
  // nothing.
  ASSERT_EQ(params.matrixIndex, 4);
  CorEncoder encoder(1);
  const CorEncodeResult r = CorRunEncode(encoder, source.image, params);
  ASSERT_EQ(r.status, 0);
  // The last value stands for luma[7], which is 255 in the table. Luma[6] is a real weight of 15,
  // whereas chroma[6] is already 255.
  const uint8_t lumaRow0[8] = {4, 7, 9, 11, 13, 14, 15, 63};
  const uint8_t chromaRow0[8] = {4, 7, 9, 11, 13, 14, 63, 63};
  const uint8_t chromaRow1[8] = {7, 7, 11, 12, 14, 63, 63, 63};
  EXPECT_EQ(std::vector<uint8_t>(r.frame.begin() + 28, r.frame.begin() + 36),
            std::vector<uint8_t>(lumaRow0, lumaRow0 + 8));
  EXPECT_EQ(std::vector<uint8_t>(r.frame.begin() + 92, r.frame.begin() + 100),
            std::vector<uint8_t>(chromaRow0, chromaRow0 + 8));
  // Byte 100 is 92 + 8, the second row of the chroma table.
  EXPECT_EQ(std::vector<uint8_t>(r.frame.begin() + 100, r.frame.begin() + 108),
            std::vector<uint8_t>(chromaRow1, chromaRow1 + 8));
  // Byte 155 is the last chroma weight and the last byte before the first picture.
  EXPECT_EQ(r.frame[155], 63);
}

// Padding is at least 50 bytes and brings the frame to a multiple of 16. For 1006, 1008 is already
// a multiple, so 50 is enough; for 1007 the remainder of 1009 is 1, which adds 15 and gives 65.
TEST(CorEncodeFrame, PaddingRule) {
  EXPECT_EQ(CorPaddingBytes(1000), 56);  // 1000 -> 1056
  EXPECT_EQ(CorPaddingBytes(1006), 50);
  EXPECT_EQ(CorPaddingBytes(1007), 65);
  // 36 consecutive sizes cover each remainder modulo 16 at least twice.
  for (int64_t n = 164; n < 200; ++n) {
    const int64_t pad = CorPaddingBytes(n);
    EXPECT_EQ((n + pad) % 16, 0);
    EXPECT_GE(pad, 50);
    EXPECT_LE(pad, 65);
  }
  // A capacity one byte short of the padded frame: no padding at all.
  CorEncoder encoder(1);
  CorSourceImage image;
  image.pixelFormat = kCorPixel2vuy;
  CorEncodeParams params = CorParamsFor(kCorProfile422, 0, 0, kCorPixel2vuy);
  // The padded frame needs 224 bytes. With 223 the call still succeeds, and both the returned size
  // and the frame's own size field give the unpadded 164.
  std::vector<uint8_t> out(223, 0xCD);
  int32_t size = 0;
  ASSERT_EQ(encoder.encodeFrame(&image, &params, out.data(), 223, &size, nullptr), 0);
  EXPECT_EQ(size, 164);
  EXPECT_EQ(BE32(out.data()), 164u);
  EXPECT_EQ(out[164], 0xCD);
}

TEST(CorEncodeFrame, FieldPicturesTakeTheirRows) {
  // 33 lines: the even-row field has 17 lines (2 macroblock rows), the odd 16 (1).
  const CorPicture picture = CorMakePicture(CorContent::Edges, 40, 33);
  const CorSource source = CorMakeSource(picture, kCorPixel2vuy);
  // Mode 1 stores the even-row field first and mode 2 the odd-row field, so the slice counts 4 and
  // 2 change places.
  for (int32_t fieldMode : {1, 2}) {
    CorEncodeParams params = CorParamsFor(kCorProfile422, 40, 33, kCorPixel2vuy, fieldMode);
    CorEncoder encoder(1);
    const CorEncodeResult r = CorRunEncode(encoder, source.image, params);
    ASSERT_EQ(r.status, 0);
    const uint8_t* first = r.frame.data() + 156;
    // The second field is found through the first one's size field, so a wrong size there would
    // make the checks below read the wrong bytes.
    const uint8_t* second = first + BE32(first + 1);
    // 40 pixels: 3 macroblocks, slices of 2 and 1 per row.
    EXPECT_EQ(BE16(first + 5), fieldMode == 1 ? 4u : 2u);
    EXPECT_EQ(BE16(second + 5), fieldMode == 1 ? 2u : 4u);
    EXPECT_EQ(first[0], 0x40);
    EXPECT_EQ(first[7], 0x30);
    // Both fields decode back into their rows.
    int64_t rowBytes;
    int32_t result;
    const auto decoded = CorDecodeTo(r.frame, kCorPixel2vuy, 40, 33, &rowBytes, &result);
    // A successful decode returns the size of the frame.
    ASSERT_EQ(result, r.size);
    const CorPsnr psnr = CorPsnr2vuy(picture, decoded, rowBytes, false);
    EXPECT_GT(psnr.luma, 40);
    EXPECT_GT(psnr.chroma, 40);
  }
}

TEST(CorEncodeFrame, InterlacedPictureOfOneLineIsRefused) {
  // One line cannot be split into two fields: the odd-row field would be a
  // picture without rows, which no decoder takes. Two lines split; one line
  // encodes as a progressive frame.
  struct Case {
    int32_t width, height, fieldMode, status;
  };
  // The one-line sizes are refused in both field modes, whatever the width. The same one-line
  // sizes in mode 0, and two lines in either field mode, mark the limit from the accepted side.
  const Case cases[] = {{1, 1, 1, -3}, {2, 1, 1, -3}, {64, 1, 1, -3}, {1, 1, 2, -3}, {64, 1, 2, -3},
                        {1, 2, 1, 0},  {64, 2, 2, 0}, {1, 1, 0, 0},   {64, 1, 0, 0}};
  for (const uint32_t profile : {kCorProfile422Meldo, kCorProfile422Kesto, kCorProfile4444}) {
    for (const Case& c : cases) {
      const CorPicture picture = CorMakePicture(CorContent::Texture, c.width, c.height);
      const CorSource source = CorMakeSource(picture, kCorPixel2vuy);
      const CorEncodeParams params = CorParamsFor(profile, c.width, c.height, kCorPixel2vuy, c.fieldMode);
      // Ample room, so that a refusal cannot come from the capacity.
      const int64_t capacity = int64_t(params.maxFrameBytes) + 65536;
      std::vector<uint8_t> out(size_t(capacity), 0xCD);
      int32_t size = -7;
      uint8_t opaque = 9;
      CorEncoder encoder(1);
      const std::string what = std::to_string(c.width) + "x" + std::to_string(c.height) + " field mode " +
                               std::to_string(c.fieldMode);
      ASSERT_EQ(encoder.encodeFrame(&source.image, &params, out.data(), int32_t(capacity), &size, &opaque),
                c.status)
          << what;
      // A refused call must leave the size, the opaque flag and the whole buffer as they were.
      if (c.status != 0) {
        EXPECT_EQ(size, -7) << what;
        EXPECT_EQ(opaque, 9) << what;
        EXPECT_EQ(out, std::vector<uint8_t>(size_t(capacity), 0xCD)) << what;
        continue;
      }
      // Cut to the reported size, so that the decoder gets the frame and none of the filler.
      out.resize(size_t(size));
      int64_t rowBytes;
      int32_t result;
      CorDecodeTo(out, kCorPixel2vuy, c.width, c.height, &rowBytes, &result);
      EXPECT_EQ(result, size) << what;
    }
  }
}

TEST(CorEncodeFrame, RefusedPictureSizesLeaveEverythingUntouched) {
  // The header stores each dimension in 16 bits, so 65536 does not fit. 65535 by 65535 passes that
  // limit and is refused for its total size.
  const int32_t sizes[][2] = {
      {65536, 16}, {16, 65536}, {-1, 16}, {16, -5}, {65535, 65535}};  // too large a frame for a 32-bit size
  // 64 bytes are far too few for the large sizes, so the refusal has to come before pixels are
  // read.
  std::vector<uint8_t> pixels(64, 0);
  for (const auto& s : sizes) {
    CorSourceImage image;
    image.baseAddress = pixels.data();
    image.bytesPerRow = 8;
    image.pixelFormat = kCorPixel2vuy;
    image.width = s[0];
    image.height = s[1];
    // The parameters are made for a valid 16 by 16 picture; only the image carries the bad size.
    CorEncodeParams params = CorParamsFor(kCorProfile422, 16, 16, kCorPixel2vuy);
    std::vector<uint8_t> out(4096, 0xCD);
    int32_t size = -7;
    uint8_t opaque = 9;
    CorEncoder encoder(1);
    EXPECT_EQ(encoder.encodeFrame(&image, &params, out.data(), 4096, &size, &opaque), -3);
    EXPECT_EQ(size, -7);
    EXPECT_EQ(opaque, 9);
    EXPECT_EQ(out, std::vector<uint8_t>(4096, 0xCD));
  }
}

// 65535 is the largest width the 16-bit header field can hold, the accepted neighbour of the
// refused 65536.
TEST(CorEncodeFrame, WidestPictureIsAccepted) {
  const CorPicture picture = CorMakePicture(CorContent::Gradient, 65535, 2);
  const CorSource source = CorMakeSource(picture, kCorPixel2vuy);
  CorEncodeParams params = CorParamsFor(kCorProfile422Kesto, 65535, 2, kCorPixel2vuy);
  CorEncoder encoder(0);
  const CorEncodeResult r = CorRunEncode(encoder, source.image, params);
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(BE16(r.frame.data() + 16), 65535u);
  // The frame also has to stay within the bound that the parameters give for this size.
  EXPECT_LE(r.size, params.maxFrameBytes);
}

// Pairs of source format and chroma format without a block fetch are refused
// before any work.
TEST(CorEncodeFrame, SourcesWithoutFetchAreRefused) {
  struct Case {
    uint32_t format;
    int32_t chromaFormat;
    uint8_t is422;
  };
  // 2vuy, Yuvs and V210 are encoded elsewhere in these tests with chroma format 2, so with 3 it is
  // the pair that is refused, not the format. The last row is a code that names no known format.
  const Case cases[] = {{kCorPixelBGRA, 3, 0}, {kCorPixelBGRA, 2, 0},    {kCorPixelL302, 3, 0},
                        {kCorPixelN302, 2, 0}, {kCorPixelR10k, 2, 0},    {kCorPixel2vuy, 3, 0},
                        {kCorPixelYuvs, 3, 0}, {kCorPixelV216, 3, 0},    {kCorPixelV210, 3, 0},
                        {kCorPixelARGB, 3, 1}, {CorFourCC("abcd"), 2, 0}};
  // 16 bytes per pixel is more than enough even for V210, which needs 176 bytes for a row of 64
  // pixels, so row length cannot be the reason for the refusal.
  std::vector<uint8_t> pixels(64 * 32 * 16, 0x55);
  for (const Case& c : cases) {
    CorSourceImage image;
    image.baseAddress = pixels.data();
    image.bytesPerRow = 64 * 16;
    image.pixelFormat = c.format;
    image.width = 64;
    image.height = 32;
    image.is422Profile = c.is422;
    CorEncodeParams params = CorParamsFor(kCorProfile4444, 64, 32, c.format);
    params.chromaFormat = c.chromaFormat;
    std::vector<uint8_t> out(params.maxFrameBytes, 0xCD);
    int32_t size = -7;
    CorEncoder encoder(1);
    EXPECT_EQ(encoder.encodeFrame(&image, &params, out.data(), int32_t(out.size()), &size, nullptr), -3)
        << c.format << " " << c.chromaFormat;
    EXPECT_EQ(size, -7);
    EXPECT_EQ(out[0], 0xCD);
  }
}

TEST(CorEncodeFrame, ShortV210RowsAreRefused) {
  const CorPicture picture = CorMakePicture(CorContent::Gradient, 100, 20);
  CorSource source = CorMakeSource(picture, kCorPixelV210);
  ASSERT_EQ(source.image.bytesPerRow, 272);  // 16 * ceil(100 / 6)
  CorEncodeParams params = CorParamsFor(kCorProfile422, 100, 20, kCorPixelV210);
  CorEncoder encoder(1);
  // One byte below the minimum is refused, the exact minimum is accepted. The same encoder serves
  // both calls, so a refusal must leave it usable.
  source.image.bytesPerRow = 271;
  EXPECT_EQ(CorRunEncode(encoder, source.image, params).status, -3);
  source.image.bytesPerRow = 272;
  EXPECT_EQ(CorRunEncode(encoder, source.image, params).status, 0);
}

TEST(CorEncodeFrame, RoundingModeOfTheCallerIsKept) {
  const CorPicture picture = CorMakePicture(CorContent::Texture, 50, 20);
  const CorSource source = CorMakeSource(picture, kCorPixel2vuy);
  const CorEncodeParams params = CorParamsFor(kCorProfile422, 50, 20, kCorPixel2vuy);
  CorEncoder encoder(2);
  // Encoded in the rounding mode the test starts with, as the reference for the three other modes.
  const CorEncodeResult nearest = CorRunEncode(encoder, source.image, params);
  for (int mode : {FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
    std::fesetround(mode);
    const CorEncodeResult r = CorRunEncode(encoder, source.image, params);
    // The mode is read before it is reset, and reset before the checks, so that a failure report
    // and later tests run with rounding to nearest.
    const int after = std::fegetround();
    std::fesetround(FE_TONEAREST);
    EXPECT_EQ(after, mode);
    // The caller's rounding mode must not change a single byte of the frame.
    EXPECT_EQ(r.frame, nearest.frame);
  }
}

// Meldo sizes rise in steps up to 2359296 pixels and above that are half the pixel count, rounded
// down to a multiple of 4096: INT32_MAX gives 1073741823, then 1073737728. Other profiles scale
// this base, for instance by 13/63 for Kesto.
TEST(CorMaxFrameSize, SizesOfTheProfiles) {
  EXPECT_EQ(CorMaxFrameSize(kCorProfile422, 1920 * 1080, kCorPixelV210), 688128);
  EXPECT_EQ(CorMaxFrameSize(kCorProfile4444Zanto, 1920 * 1080, kCorPixelBGRA), 2322432);
  EXPECT_EQ(CorMaxFrameSize(kCorProfile422Meldo, 4096 * 2160, kCorPixelV210), 4423680);
  struct Case {
    uint32_t type;
    int32_t pixels;
    uint32_t format;
    int32_t expected;
  };
  // Pixel limits are inclusive: 349920 still gets 294912, and one pixel more moves to 344064. B64a
  // raises the 4444 size by half, 1032192 to 1548288, but leaves an unknown type at the base size.
  // For 4444Zanto, 2.25 times the base at INT32_MAX exceeds 2^31 - 1, hence -3.
  const Case cases[] = {
      {kCorProfile422Meldo, 0, kCorPixel2vuy, 294912},
      {kCorProfile422Meldo, 349920, kCorPixel2vuy, 294912},
      {kCorProfile422Meldo, 349921, kCorPixel2vuy, 344064},
      {kCorProfile422Meldo, 414720, kCorPixel2vuy, 344064},
      {kCorProfile422Meldo, 691200, kCorPixel2vuy, 442368},
      {kCorProfile422Meldo, 921600, kCorPixel2vuy, 516096},
      {kCorProfile422Meldo, 1555200, kCorPixel2vuy, 884736},
      {kCorProfile422Meldo, 2359296, kCorPixel2vuy, 1179648},
      {kCorProfile422Meldo, 2359297, kCorPixel2vuy, 1179648 & ~4095},  // 1179648.5 truncated
      {kCorProfile422Kesto, 2073600, kCorPixel2vuy, (1032192 * 13 / 63) & ~4095},
      {kCorProfile422Varo, 2073600, kCorPixel2vuy, (1032192 * 13 / 28) & ~4095},
      {kCorProfile4444, 2073600, kCorPixelV216, 1032192},
      {kCorProfile4444, 2073600, kCorPixelB64a, 1548288},
      {kCorProfile4444Zanto, 2073600, kCorPixelYuvs, 1548288},
      {CorFourCC("zzzz"), 2073600, kCorPixelB64a, 1032192},
      // Sizes beyond a signed 32-bit count are refused.
      {kCorProfile4444Zanto, INT32_MAX, kCorPixelB64a, -3},
      {kCorProfile422Meldo, -1, kCorPixelB64a, -3},
      {kCorProfile422Meldo, INT32_MAX, kCorPixelB64a, 1073737728},
  };
  for (const Case& c : cases) EXPECT_EQ(CorMaxFrameSize(c.type, c.pixels, c.format), c.expected) << c.pixels;
}

TEST(CorProfiles, QuantParamsAndPredicates) {
  struct Case {
    const char* type;
    int32_t q, m;
    bool is422, is4444;
  };
  const Case cases[] = {{"crch", 1, 1, true, false}, {"crcn", 2, 2, true, false}, {"crcs", 3, 3, true, false},
                        {"crco", 8, 4, true, false}, {"cr4h", 1, 1, false, true}, {"cr4x", 1, 0, false, true},
                        {"avc1", 1, 0, false, false}};
  for (const Case& c : cases) {
    // CorFourCC takes a reference to an array of five chars, while the table holds plain pointers.
    // The cast is valid only because each string has exactly four characters and its terminator.
    const uint32_t t = CorFourCC(*reinterpret_cast<const char(*)[5]>(c.type));
    // -1 is not an expected result, so an output left unset fails. The unknown type avc1 still
    // gets values, 1 and 0.
    int32_t q = -1, m = -1;
    CorProfileQuantParams(t, &q, &m);
    EXPECT_EQ(q, c.q) << c.type;
    EXPECT_EQ(m, c.m) << c.type;
    EXPECT_EQ(CorIs422Profile(t), c.is422);
    EXPECT_EQ(CorIs4444Profile(t), c.is4444);
    EXPECT_EQ(CorIsKnownProfile(t), c.is422 || c.is4444);
  }
}

TEST(CorQuantMatrices, SpotValues) {
  EXPECT_EQ(CorQuantMatrices[0].luma[31], 3);
  EXPECT_EQ(CorQuantMatrices[0].luma[63], 4);
  // Some tables are shared: the chroma weights of pair 0 are the luma weights of pair 1, and pair
  // 2 uses one table for both.
  EXPECT_EQ(0, std::memcmp(CorQuantMatrices[0].chroma, CorQuantMatrices[1].luma, 64));
  EXPECT_EQ(0, std::memcmp(CorQuantMatrices[2].chroma, CorQuantMatrices[2].luma, 64));
  EXPECT_EQ(CorQuantMatrices[3].luma[63], 41);
  EXPECT_EQ(CorQuantMatrices[3].luma[8], 5);
  EXPECT_EQ(CorQuantMatrices[4].luma[7], 255);
  EXPECT_EQ(CorQuantMatrices[4].luma[6], 15);
  EXPECT_EQ(CorQuantMatrices[4].chroma[6], 255);
  EXPECT_EQ(CorQuantMatrices[4].chroma[13], 255);
  // From the third row on (index 16, 48 entries) both tables of pair 4 are equal; they differ in
  // the rows before, for example at index 6.
  EXPECT_EQ(0, std::memcmp(CorQuantMatrices[4].chroma + 16, CorQuantMatrices[4].luma + 16, 48));
}

}  // namespace
