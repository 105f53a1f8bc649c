// Whole frames through CorDecoder::decodeFrame, checked against the DC model.
#include <gtest/gtest.h>

#include <random>
#include <tuple>

#include "CorDcModel.h"
#include "corlen/decoder/CorDecoder.h"
#include "corlen/testing/CorDecodeHarness.h"
#include "corlen/testing/CorEncodeHarness.h"

namespace {

// Builds synthetic frames from a recipe, decodes them and compares the destination bytes with what
// a model predicts from the same recipe. The model is installed into the recipe before the frame
// is built, and its expectation is asked for with the mode, format, size and fill byte of the
// decode. Where detail goes beyond the model, two decodes are compared with each other instead,
// and the alpha test takes its frames from the real encoder. A Destination carries the size and
// row pitch from DestinationFor to these calls.
struct Destination {
  int32_t width, height;
  int64_t rowBytes;
};

// The destination a mode needs: decoded size, rows that hold whole macroblocks.
Destination DestinationFor(const CorTestFrameRecipe& recipe, uint32_t mode, uint32_t format,
                           int64_t extraRowBytes = 0) {
  // The levels are shift counts for width and height, so a level of 1 halves that side.
  int32_t h, v;
  CorModeLevels(mode, &h, &v);
  const int32_t bpp = format == kCorPixel2vuy ? 2 : 4;
  const int32_t mbWidth = (recipe.width + 15) / 16;
  // Size and pitch round differently: the size shifts the picture down, the pitch counts whole
  // macroblocks. At width 72, level 0 and 2vuy, a row shows 72 * 2 = 144 bytes but needs 5 * 16 *
  // 2 = 160.
  return {recipe.width >> h, recipe.height >> v, int64_t(mbWidth) * (16 >> h) * bpp + extraRowBytes};
}

// Every value other than 2vuy is named y408, which suits the two formats used here. The text
// becomes part of a test name, where gtest accepts only letters, digits and underscores.
std::string FormatName(uint32_t f) { return f == kCorPixel2vuy ? "2vuy" : "y408"; }

using ModeCase = std::tuple<int32_t /*fieldMode*/, uint32_t /*mode*/, uint32_t /*format*/>;

class CorDecodeModes : public ::testing::TestWithParam<ModeCase> {};

// Both passes share one decoder, so the second also shows that an earlier decode, or a refusal,
// leaves nothing behind that changes the next.
TEST_P(CorDecodeModes, DcFrameDecodesToModel) {
  const auto [fieldMode, mode, format] = GetParam();
  CorTestFrameRecipe recipe;
  recipe.width = 72;  // 5 macroblocks: slices of 4 and 1, a partial last macroblock
  // Neither height fills its last macroblock row: 50 rows are three full ones and 2 rows over, and
  // 70 rows give two fields of 35, each two full ones and 3 rows over.
  recipe.height = fieldMode ? 70 : 50;
  recipe.fieldMode = fieldMode;
  CorDcModel model;
  model.seed = uint32_t(7 + fieldMode);
  model.install(recipe);
  const auto frame = CorBuildTestFrame(recipe);
  CorDecoder decoder(0);

  // Aligned destination rows, then rows at an odd address and distance.
  for (int64_t extra : {int64_t(0), int64_t(3)}) {
    const Destination d = DestinationFor(recipe, mode, format, extra);
    // With 3 extra bytes the 160-byte pitch becomes 163, and starting at offset 1 makes row
    // addresses alternate between odd and even.
    const size_t offset = extra ? 1 : 0;
    const CorDecodeRun run =
        CorRunDecode(decoder, frame, format, mode, d.width, d.height, d.rowBytes, 0xA5, offset);
    // Modes 3 to 5 are valid only for the two interlaced field modes. On a progressive frame the
    // decoder must refuse before it writes, so every byte still holds the fill.
    if (fieldMode == 0 && mode >= 3 && mode <= 5) {
      EXPECT_EQ(run.result, kCorRefusedArgument);
      EXPECT_EQ(run.pixels, std::vector<uint8_t>(run.pixels.size(), 0xA5));
      continue;
    }
    // Success is reported as the number of frame bytes, not as zero. This is an ASSERT because
    // pixels of a failed decode are not worth comparing.
    ASSERT_EQ(run.result, int32_t(frame.size()));
    EXPECT_EQ(run.opaque, 1);
    const auto expected = model.expect(recipe, mode, format, d.width, d.height, d.rowBytes, 0xA5);
    const int64_t at = CorFirstMismatch(expected, run.pixels);
    // The flat offset is split into row and byte with the pitch: at 163 bytes a row, offset 330 is
    // row 2, byte 4.
    EXPECT_EQ(at, -1) << "row " << at / d.rowBytes << " byte " << at % d.rowBytes << " got "
                      << int(run.pixels[size_t(at < 0 ? 0 : at)]) << " want "
                      << int(expected.bytes[size_t(at < 0 ? 0 : at)]);
  }
}

// Range leaves out its upper end, so modes run from 1 to 11 and the suite has 3 * 11 * 2 = 66
// cases, with names such as field0_mode1_2vuy.
INSTANTIATE_TEST_SUITE_P(AllModes, CorDecodeModes,
                         ::testing::Combine(::testing::Values(0, 1, 2), ::testing::Range(1u, 12u),
                                            ::testing::Values(kCorPixel2vuy, kCorPixelY408)),
                         [](const auto& param) {
                           return "field" + std::to_string(std::get<0>(param.param)) + "_mode" +
                                  std::to_string(std::get<1>(param.param)) + "_" +
                                  FormatName(std::get<2>(param.param));
                         });

// Frame header matrices: the decoder's choice of luma and chroma weights.
TEST(CorDecodeFrame, MatrixFlagsChooseTheWeights) {
  struct Case {
    bool luma, chroma;
    int32_t lumaWeight, chromaWeight;  // weights the decoder must use
  };
  // A missing chroma matrix falls back to the luma weights, not to the default: with only luma
  // present, both use 8. A missing luma matrix means 4, even when chroma brings its own 16.
  const Case cases[] = {{false, false, 4, 4}, {true, false, 8, 8}, {false, true, 4, 16}, {true, true, 8, 16}};
  for (const Case& c : cases) {
    CorTestFrameRecipe recipe;
    recipe.width = 48;
    recipe.height = 32;
    recipe.hasLumaMatrix = c.luma;
    recipe.hasChromaMatrix = c.chroma;
    // Both matrices are filled in every case, so the two flags are the only difference between the
    // recipes. The values 8 and 16 differ from each other and from 4, so a wrong choice shows in
    // the pixels.
    std::fill(std::begin(recipe.lumaMatrix), std::end(recipe.lumaMatrix), 8);
    std::fill(std::begin(recipe.chromaMatrix), std::end(recipe.chromaMatrix), 16);
    CorDcModel model;
    // The weights have to be set before install, which ties the model to the recipe.
    model.lumaWeight = c.lumaWeight;
    model.chromaWeight = c.chromaWeight;
    model.install(recipe);
    const auto frame = CorBuildTestFrame(recipe);
    CorDecoder decoder(2);
    const Destination d = DestinationFor(recipe, 1, kCorPixel2vuy);
    const CorDecodeRun run = CorRunDecode(decoder, frame, kCorPixel2vuy, 1, d.width, d.height, d.rowBytes);
    ASSERT_EQ(run.result, int32_t(frame.size()));
    const auto expected = model.expect(recipe, 1, kCorPixel2vuy, d.width, d.height, d.rowBytes, 0xA5);
    EXPECT_EQ(CorFirstMismatch(expected, run.pixels), -1) << c.luma << c.chroma;
  }
}

// No matrix is set in the recipe and the model keeps its default weights, so the expected pixels
// rest on those alone. All three field modes run.
TEST(CorDecodeFrame, SecondHeaderLayoutDecodesWithFlatWeights) {
  for (int32_t fieldMode : {0, 1, 2}) {
    CorTestFrameRecipe recipe;
    recipe.width = 40;
    recipe.height = 40;
    recipe.fieldMode = fieldMode;
    recipe.secondLayout = true;
    CorDcModel model;
    model.install(recipe);
    const auto frame = CorBuildTestFrame(recipe);
    CorDecoder decoder(1);
    const Destination d = DestinationFor(recipe, 1, kCorPixelY408);
    const CorDecodeRun run = CorRunDecode(decoder, frame, kCorPixelY408, 1, d.width, d.height, d.rowBytes);
    ASSERT_EQ(run.result, int32_t(frame.size())) << fieldMode;
    const auto expected = model.expect(recipe, 1, kCorPixelY408, d.width, d.height, d.rowBytes, 0xA5);
    EXPECT_EQ(CorFirstMismatch(expected, run.pixels), -1) << fieldMode;
  }
}

// Interlaced frames of 1080 and 1081 rows: field sizes and the row each lands on.
TEST(CorDecodeFrame, InterlacedFieldGeometry) {
  for (int32_t height : {1080, 1081}) {
    for (int32_t fieldMode : {1, 2}) {
      // An odd height makes the fields unequal, and 540 or 541 rows are no multiple of 16, so each
      // field ends in a partial macroblock row (33 * 16 = 528).
      for (uint32_t mode : {1u, 2u, 3u, 4u}) {
        CorTestFrameRecipe recipe;
        recipe.width = 32;
        recipe.height = height;
        recipe.fieldMode = fieldMode;
        CorDcModel model;
        model.seed = uint32_t(height + fieldMode);
        model.install(recipe);
        const auto frame = CorBuildTestFrame(recipe);
        CorDecoder decoder(0);
        const Destination d = DestinationFor(recipe, mode, kCorPixel2vuy);
        const CorDecodeRun run =
            CorRunDecode(decoder, frame, kCorPixel2vuy, mode, d.width, d.height, d.rowBytes);
        ASSERT_EQ(run.result, int32_t(frame.size()));
        const auto expected = model.expect(recipe, mode, kCorPixel2vuy, d.width, d.height, d.rowBytes, 0xA5);
        EXPECT_EQ(CorFirstMismatch(expected, run.pixels), -1)
            << height << " rows, field mode " << fieldMode << ", mode " << mode;
      }
    }
  }
  // 1081 rows in mode 2: the even-row field has 541 rows, 540 fit the destination.
  CorTestFrameRecipe recipe;
  recipe.width = 16;
  recipe.height = 1081;
  recipe.fieldMode = 1;
  // Picture 0 takes rows 0, 2, up to 1080, which is 541 rows; picture 1 takes the 540 odd ones.
  // This recipe is only counted, never built into a frame.
  EXPECT_EQ(CorTestPictureRows(recipe, 0), 541);
  EXPECT_EQ(CorTestPictureRows(recipe, 1), 540);
  EXPECT_EQ(1081 >> 1, 540);
}

// The unsplit decode is the reference, since these coefficients are more than the DC model covers.
// What is tested is that segment borders don't matter, even inside a header or a code word.
TEST(CorDecodeFrame, ChainSplitAtEveryOffsetDecodesIdentically) {
  CorTestFrameRecipe recipe;
  recipe.width = 40;
  recipe.height = 20;
  recipe.fieldMode = 1;
  std::mt19937 rng(5);
  recipe.coefficients = [&rng](int32_t, int32_t, int32_t, int32_t, int16_t* c) {
    // About one coefficient in four is nonzero, between -30 and 30. The generator is captured by
    // reference and moves on with each draw, so the frame is built once and reused for all cuts.
    for (int k = 0; k < 64; ++k) c[k] = (rng() % 4 == 0) ? int16_t(int(rng() % 61) - 30) : 0;
  };
  const auto frame = CorBuildTestFrame(recipe);
  CorDecoder decoder(2);
  const Destination d = DestinationFor(recipe, 1, kCorPixelY408);
  const CorDecodeRun whole = CorRunDecode(decoder, frame, kCorPixelY408, 1, d.width, d.height, d.rowBytes);
  ASSERT_EQ(whole.result, int32_t(frame.size()));
  // The loop includes both ends, where one side of the cut has no bytes.
  for (size_t cut = 0; cut <= frame.size(); ++cut) {
    const CorDecodeRun two =
        CorRunDecode(decoder, frame, kCorPixelY408, 1, d.width, d.height, d.rowBytes, 0xA5, 0, {cut});
    ASSERT_EQ(two.result, whole.result) << cut;
    ASSERT_EQ(two.pixels, whole.pixels) << "cut at " << cut;
    // The middle piece is 7 bytes long, and shorter near the end: in a frame of 500 bytes, cut 496
    // gives a second cut at 500, not 503.
    const size_t second = std::min(frame.size(), cut + 7);
    const CorDecodeRun three =
        CorRunDecode(decoder, frame, kCorPixelY408, 1, d.width, d.height, d.rowBytes, 0xA5, 0, {cut, second});
    ASSERT_EQ(three.pixels, whole.pixels) << "cuts at " << cut << ", " << second;
  }
}

// A slice whose sizes do not add up, or whose header does not fit, is skipped
// and leaves its area of the destination as it was.
TEST(CorDecodeFrame, DamagedSlicesLeaveTheirAreaUntouched) {
  enum Damage { kOversizedY, kHeaderTooShort, kHeaderSizeOfWholeSlice };
  for (Damage damage : {kOversizedY, kHeaderTooShort, kHeaderSizeOfWholeSlice}) {
    CorTestFrameRecipe recipe;
    recipe.width = 64;
    recipe.height = 32;
    // The width of 64 is 4 macroblocks, so slices of 2 give two a row and four in the frame, with
    // indexes 0 to 3.
    recipe.log2SliceWidth = 1;  // 2 slices a row
    CorDcModel model;
    model.install(recipe);
    CorTestFrameLayout layout;
    auto frame = CorBuildTestFrame(recipe, &layout);
    // Table entries hold sizes, so shrinking the last one leaves no later slice whose start could
    // move with it. The other two cases change only bytes inside the slice, and any index would
    // do.
    const size_t index = damage == kHeaderSizeOfWholeSlice ? layout.slices.size() - 1 : 1;
    const auto& slice = layout.slices[index];
    switch (damage) {
      case kOversizedY:
        // These two bytes are the slice's Y size. At 65535 plus a header it exceeds any slice size
        // that a 2-byte table entry can state.
        frame[slice.offset + 2] = 0xFF;
        frame[slice.offset + 3] = 0xFF;
        break;
      case kHeaderTooShort:
        // The first byte gives the header length in bits, so 8 means one byte.
        frame[slice.offset] = 0x08;  // a 1-byte header cannot hold the sizes
        break;
      case kHeaderSizeOfWholeSlice:
        // The last slice's table entry shrinks to its 6 header bytes.
        frame[layout.pictureOffset[0] + 8 + 2 * index] = 0;
        frame[layout.pictureOffset[0] + 9 + 2 * index] = 6;
        break;
    }
    CorDecoder decoder(0);
    const Destination d = DestinationFor(recipe, 1, kCorPixel2vuy);
    const CorDecodeRun run =
        CorRunDecode(decoder, frame, kCorPixel2vuy, 1, d.width, d.height, d.rowBytes, 0x3C);
    // A damaged slice does not fail the frame: the call still returns the full size, and the other
    // slices must match the model.
    ASSERT_EQ(run.result, int32_t(frame.size()));
    EXPECT_EQ(run.opaque, 1);  // a frame without alpha is opaque whatever its slices
    auto expected = model.expect(recipe, 1, kCorPixel2vuy, d.width, d.height, d.rowBytes, 0x3C);
    for (int32_t y = slice.mbY * 16; y < slice.mbY * 16 + 16; ++y) {
      // x counts bytes: a macroblock is 16 pixels of 2 bytes in 2vuy. A slice with mbX 2 and
      // mbCount 2 covers bytes 64 to 127 in each of its 16 rows.
      for (int32_t x = slice.mbX * 32; x < (slice.mbX + slice.mbCount) * 32; ++x) {
        expected.bytes[size_t(y * d.rowBytes + x)] = 0x3C;
      }
    }
    EXPECT_EQ(CorFirstMismatch(expected, run.pixels), -1) << int(damage);
  }
}

// Widths that are not a multiple of 16: whole macroblocks are stored, so rows
// exactly as wide as the picture are refused, and padded rows that end at a
// guard page decode with the right visible pixels.
TEST(CorDecodeFrame, PartialMacroblockWidths) {
  for (int32_t width : {1366, 1998}) {
    for (uint32_t format : {kCorPixel2vuy, kCorPixelY408}) {
      CorTestFrameRecipe recipe;
      recipe.width = width;
      recipe.height = 24;
      CorDcModel model;
      model.install(recipe);
      const auto frame = CorBuildTestFrame(recipe);
      CorDecoder decoder(0);
      const int32_t bpp = format == kCorPixel2vuy ? 2 : 4;
      // Width 1366 needs 86 macroblocks, or 1376 pixels: 2752 bytes a row in 2vuy, where the
      // picture alone has 2732. Width 1998 misses by just 2 pixels.
      const CorDecodeRun exact = CorRunDecode(decoder, frame, format, 1, width, 24, int64_t(width) * bpp);
      EXPECT_EQ(exact.result, kCorRefusedArgument) << width;
      EXPECT_EQ(exact.pixels, std::vector<uint8_t>(exact.pixels.size(), 0xA5));

      const int64_t rowBytes = int64_t((width + 15) / 16) * 16 * bpp;
      // The buffer holds exactly 24 rows, while the second macroblock row reaches to row 32.
      // Storing its lower 8 rows would run into the guard page.
      CorGuardedBuffer buffer(size_t(rowBytes) * 24);
      // The fill has to equal the one given to expect below, which stands for bytes the decoder
      // leaves alone.
      std::memset(buffer.data(), 0xA5, buffer.size());
      CorDestImage dest;
      dest.baseAddress = buffer.data();
      dest.bytesPerRow = rowBytes;
      dest.pixelFormat = format;
      dest.width = width;
      dest.height = 24;
      CorDataSegment piece{frame.data(), frame.size(), nullptr};
      ASSERT_EQ(decoder.decodeFrame(&piece, &dest, 1, false, nullptr), int32_t(frame.size()));
      const auto expected = model.expect(recipe, 1, format, width, 24, rowBytes, 0xA5);
      EXPECT_EQ(
          CorFirstMismatch(expected, std::vector<uint8_t>(buffer.data(), buffer.data() + buffer.size())), -1);
    }
  }
}

// Frames with every kind of detail decode identically with the reference
// kernels and with the vector kernels.
TEST(CorDecodeFrame, ReferenceKernelsEqualVectorKernels) {
  for (int32_t fieldMode : {0, 1}) {
    CorTestFrameRecipe recipe;
    recipe.width = 200;
    recipe.height = 72;
    recipe.fieldMode = fieldMode;
    std::mt19937 rng(11 + fieldMode);
    recipe.coefficients = [&rng](int32_t, int32_t, int32_t, int32_t, int16_t* c) {
      // DC spans -1000 to 1000, and about a third of the other coefficients span -200 to 200.
      // Roughly one block in 16 also gets a value of up to 10000 either way at a random place, to
      // drive the arithmetic to its limits.
      c[0] = int16_t(int(rng() % 2001) - 1000);
      for (int k = 1; k < 64; ++k) c[k] = (rng() % 3 == 0) ? int16_t(int(rng() % 401) - 200) : 0;
      if (rng() % 16 == 0) c[rng() % 64] = int16_t(int(rng() % 20001) - 10000);
    };
    // The index cycles from 1 to 7 along the slices, so neighbours are scaled differently: slice 6
    // gets 7 and slice 7 gets 1 again.
    recipe.quantIndex = [](int32_t, int32_t slice) { return 1 + slice % 7; };
    const auto frame = CorBuildTestFrame(recipe);
    // The two decoders differ only in the CPU flags, which select the kernels.
    CorDecoder decoder(0, sys::kCpuFlagsAll), referenceDecoder(0, sys::kCpuFlagsNone);
    for (uint32_t mode = 1; mode <= 11; ++mode) {
      if (fieldMode == 0 && mode >= 3 && mode <= 5) continue;
      for (uint32_t format : {kCorPixel2vuy, kCorPixelY408}) {
        // The 5 extra bytes make the pitch odd, so the vector kernels meet unaligned rows. The
        // whole buffers are compared, so a stray write into the padding by one decoder shows too.
        const Destination d = DestinationFor(recipe, mode, format, 5);
        const CorDecodeRun ref =
            CorRunDecode(referenceDecoder, frame, format, mode, d.width, d.height, d.rowBytes);
        const CorDecodeRun vec = CorRunDecode(decoder, frame, format, mode, d.width, d.height, d.rowBytes);
        ASSERT_EQ(ref.result, int32_t(frame.size()));
        EXPECT_EQ(ref.pixels, vec.pixels) << "mode " << mode << " " << FormatName(format);
      }
    }
  }
}

// The alpha-opaque result of a frame comes from its own jobs only. 17 rows
// make two macroblock rows; in mode 11 the second stores nothing and must not
// make the frame less opaque, nor carry the flag of the frame decoded before.
TEST(CorDecodeFrame, AlphaOpaqueComesFromThisFramesJobs) {
  const int32_t w = 64, h = 17;
  enum Alpha { Translucent, TranslucentLastRow, Opaque };
  const auto encode = [&](Alpha alpha) {
    CorPicture picture = CorMakePicture(CorContent::Texture, w, h, 8);
    for (int32_t r = 0; r < h; ++r)
      for (int32_t x = 0; x < w; ++x) {
        double& a = picture.a[size_t(r) * w + size_t(x)];
        // Row 16 is the only row of the second macroblock row. TranslucentLastRow is opaque in
        // rows 0 to 15 and has its translucent pixels in row 16 alone; Translucent keeps the
        // picture's own alpha everywhere else.
        if (alpha == Opaque || (alpha == TranslucentLastRow && r < 16)) a = 1.0;
        if (alpha != Opaque && r == 16 && x == 5) a = 0.5;  // translucent in the last row too
      }
    const CorSourceWithTruth source = CorMakeAnySource(picture, kCorPixelARGB, 1);
    CorEncodeParams params = CorParamsFor(kCorProfile4444, w, h, kCorPixelARGB);
    params.preserveAlpha = 1;
    CorEncoder encoder(1);
    const CorEncodeResult r = CorRunEncode(encoder, source.source.image, params);
    EXPECT_EQ(r.status, 0);
    // The encoder's own flag confirms that the sample has the alpha it is meant to have before any
    // decode relies on it.
    EXPECT_EQ(r.opaque, alpha == Opaque ? 1 : 0);
    return r.frame;
  };
  // The enum value is the index into this array, so both must keep the same order.
  const std::vector<uint8_t> frames[] = {encode(Translucent), encode(TranslucentLastRow), encode(Opaque)};
  // The order of the steps matters: they share one decoder, and a frame often follows one with the
  // other flag, so a stale result would show as a wrong value.
  struct Step {
    Alpha frame;
    uint32_t mode;
    uint8_t opaque;
  } steps[] = {
      {Translucent, 1, 0},          // both jobs translucent
      {Opaque, 11, 1},              // its second job stores nothing: not the last frame's 0
      {TranslucentLastRow, 11, 1},  // the translucent row is not stored
      {TranslucentLastRow, 1, 0},   // ... and is when decoded in full
      {Opaque, 11, 1},
      {Opaque, 1, 1},
      {Translucent, 11, 0},  // its first job's own slices, after an opaque frame
  };
  for (int32_t workers : {1, 3}) {
    CorDecoder decoder(workers);
    for (const Step& step : steps) {
      SCOPED_TRACE(testing::Message()
                   << "frame " << int(step.frame) << " mode " << step.mode << " workers " << workers);
      // Mode 11 divides both sides by 8, so 64 by 17 becomes 8 by 2. The two output rows come from
      // picture rows 0 to 15; row 16 would be output row 2, outside the destination.
      const int32_t shift = step.mode == 11 ? 3 : 0;
      const CorDecodeRun run =
          CorRunDecode(decoder, frames[step.frame], kCorPixelY408, step.mode, w >> shift, h >> shift, 4 * w);
      ASSERT_EQ(run.result, int32_t(frames[step.frame].size()));
      EXPECT_EQ(run.opaque, step.opaque);
    }
  }
}

}  // namespace
