// Encoded frames of the 4:2:2 profiles decoded again through CorDecoder
// (4:4:4, RGB and float sources: CorEncode444Test). Quality is judged by PSNR
// against the source; sizes against the profile's limits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <tuple>

#include "corlen/dsp/CorBlockFetch.h"
#include "corlen/testing/CorDecodeHarness.h"
#include "corlen/testing/CorEncodeHarness.h"

namespace {

const uint32_t k422Profiles[4] = {kCorProfile422Meldo, kCorProfile422, kCorProfile422Varo,
                                  kCorProfile422Kesto};

std::string Fourcc(uint32_t v) {
  if (v == kCorPixelARGB) return "ARGB";
  return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

// Absolute PSNR floors (luma, chroma) on picture-like content.
struct Floor {
  double luma, chroma;
};
Floor FloorOf(uint32_t profile) {
  if (profile == kCorProfile422Meldo || profile == kCorProfile4444) return {40, 40};
  if (profile == kCorProfile422) return {32, 38};
  if (profile == kCorProfile422Varo) return {28, 35};
  return {18, 25};
}

const char* ContentName(CorContent c) {
  switch (c) {
    case CorContent::Gradient: return "gradient";
    case CorContent::Edges: return "edges";
    case CorContent::Texture: return "texture";
    case CorContent::ZonePlate: return "zoneplate";
    default: return "noise";
  }
}

using RoundTripCase = std::tuple<uint32_t /*profile*/, uint32_t /*format*/, CorContent, int32_t /*width*/,
                                 int32_t /*height*/, int32_t /*fieldMode*/>;

class CorEncodeRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(CorEncodeRoundTrip, DecodesAboveTheFloorWithinTheLimits) {
  const auto [profile, format, content, width, height, fieldMode] = GetParam();
  const CorPicture picture = CorMakePicture(content, width, height, 3);
  const CorSource source = CorMakeSource(picture, format);
  const CorEncodeParams params = CorParamsFor(profile, width, height, format, fieldMode);
  const int64_t capacity = params.maxFrameBytes;  // the maximum is all the room there is
  CorEncoder encoder(0);
  const CorEncodeResult r = CorRunEncode(encoder, source.image, params, capacity);
  ASSERT_EQ(r.status, 0);
  EXPECT_LE(r.size, params.maxFrameBytes);
  EXPECT_EQ(r.size % 16, 0);
  EXPECT_EQ(r.opaque, 1);
  if (content == CorContent::Noise || content == CorContent::ZonePlate) {
    EXPECT_GE(r.size, 0.8 * params.targetFrameBytes);
  }
  int64_t rowBytes;
  int32_t result;
  const auto decoded = CorDecodeTo(r.frame, kCorPixel2vuy, width, height, &rowBytes, &result);
  ASSERT_EQ(result, r.size);
  if (content == CorContent::Noise) return;  // no floor for noise
  const bool tenBit = format == kCorPixelV210 || format == kCorPixelV216;
  const CorPsnr psnr = CorPsnr2vuy(picture, decoded, rowBytes, tenBit);
  const Floor floor = FloorOf(profile);
  EXPECT_GT(psnr.luma, floor.luma);
  EXPECT_GT(psnr.chroma, floor.chroma);
  if (!tenBit) return;
  // 10-bit sources are also judged at 13 bits ('v216') against their 10-bit codes.
  const CorDecodedPlanes planes = CorDecodePlanes(r.frame, width, height);
  ASSERT_EQ(planes.result, r.size);
  std::vector<double> y, cb, cr;
  for (int32_t row = 0; row < height; ++row)
    for (int32_t x = 0; x < width; ++x) {
      const size_t i = size_t(row) * size_t(width) + size_t(x);
      y.push_back(CorTo10(picture.y[i]) / 4.0);
      if (x % 2 == 0) {
        cb.push_back(CorTo10(picture.cb[i]) / 4.0);
        cr.push_back(CorTo10(picture.cr[i]) / 4.0);
      }
    }
  EXPECT_GT(CorPlanePsnr(planes.y, y), floor.luma);
  EXPECT_GT(CorPlanePsnr(planes.cb, cb), floor.chroma);
  EXPECT_GT(CorPlanePsnr(planes.cr, cr), floor.chroma);
}

std::string CaseName(const ::testing::TestParamInfo<RoundTripCase>& info) {
  const auto [profile, format, content, width, height, fieldMode] = info.param;
  return Fourcc(profile) + "_" + Fourcc(format) + "_" + ContentName(content) + "_" + std::to_string(width) +
         "x" + std::to_string(height) + (fieldMode ? "_field" + std::to_string(fieldMode) : "");
}

INSTANTIATE_TEST_SUITE_P(
    OddSizes, CorEncodeRoundTrip,
    ::testing::Combine(::testing::ValuesIn(k422Profiles), ::testing::Values(kCorPixel2vuy, kCorPixelV210),
                       ::testing::Values(CorContent::Edges, CorContent::Texture, CorContent::ZonePlate),
                       ::testing::Values(1365), ::testing::Values(767), ::testing::Values(0, 1)),
    CaseName);
INSTANTIATE_TEST_SUITE_P(
    Hd, CorEncodeRoundTrip,
    ::testing::Combine(::testing::ValuesIn(k422Profiles), ::testing::Values(kCorPixelV210),
                       ::testing::Values(CorContent::Gradient, CorContent::ZonePlate, CorContent::Noise),
                       ::testing::Values(1920), ::testing::Values(1080), ::testing::Values(0, 2)),
    CaseName);
INSTANTIATE_TEST_SUITE_P(OtherSources, CorEncodeRoundTrip,
                         ::testing::Combine(::testing::Values(kCorProfile422, kCorProfile422Kesto),
                                            ::testing::Values(kCorPixelYuvs, kCorPixelV216, kCorPixel2vuy),
                                            ::testing::Values(CorContent::Texture, CorContent::Noise),
                                            ::testing::Values(1366), ::testing::Values(768),
                                            ::testing::Values(0)),
                         CaseName);

// The last column of an odd width: a pair of which only the even pixel
// exists. Its Cr is the source's, held to the same floor as its Cb, for every
// profile that encodes and the 10-bit 4:2:2 sources, whose rows hold the
// pair whole. Cb is 90 throughout and Cr runs from 240 to 16 down the
// picture, so a Cr taken from the Cb is far off.
TEST(CorEncodeOddWidth, LastColumnKeepsItsCr) {
  const uint32_t profiles[] = {kCorProfile422Meldo, kCorProfile422, kCorProfile422Varo, kCorProfile422Kesto,
                               kCorProfile4444};
  const uint32_t formats[] = {kCorPixelV210, kCorPixelV216};
  for (const uint32_t profile : profiles)
    for (const uint32_t format : formats)
      for (const int32_t width : {1, 3, 5, 17, 33}) {
        const int32_t height = 9;
        CorPicture picture = CorMakePicture(CorContent::Gradient, width, height);
        std::fill(picture.cb.begin(), picture.cb.end(), 90.0);
        const CorSource source = CorMakeSource(picture, format);
        CorEncoder encoder(0);
        const CorEncodeResult r =
            CorRunEncode(encoder, source.image, CorParamsFor(profile, width, height, format));
        ASSERT_EQ(r.status, 0);
        const CorDecodedPlanes planes = CorDecodePlanes(r.frame, width, height);
        ASSERT_EQ(planes.result, r.size);
        auto ref = [](double v) { return CorTo10(v) / 4.0; };
        const int32_t chromaWidth = (width + 1) / 2;
        std::vector<double> gotCb, gotCr, wantCb, wantCr;
        for (int32_t row = 0; row < height; ++row) {
          const size_t i = size_t(row) * size_t(width) + size_t(width - 1);
          const size_t k = size_t(row) * size_t(chromaWidth) + size_t(chromaWidth - 1);
          gotCb.push_back(planes.cb[k]);
          gotCr.push_back(planes.cr[k]);
          wantCb.push_back(ref(picture.cb[i]));
          wantCr.push_back(ref(picture.cr[i]));
        }
        const double floor = FloorOf(profile).chroma;
        const std::string what = Fourcc(profile) + " " + Fourcc(format) + " width " + std::to_string(width);
        EXPECT_GT(CorPlanePsnr(gotCb, wantCb), floor) << what;
        EXPECT_GT(CorPlanePsnr(gotCr, wantCr), floor) << what;
      }
}

// Odd-width rows that end inside their last pair ('2vuy' and 'yuvs' always,
// 'v216' when the caller's rows are that short) hold no Cr for the last
// pixel: the encoder reads nothing past them and codes the frame that a
// whole-pair source with that pair's Cb as its Cr gives.
TEST(CorEncodeOddWidth, RowsEndingInsideTheLastPair) {
  for (const uint32_t format : {kCorPixel2vuy, kCorPixelYuvs, kCorPixelV216}) {
    const int32_t width = 17, height = 9;
    CorPicture picture = CorMakePicture(CorContent::Gradient, width, height);
    const CorSource whole = CorMakeSource(picture, format);
    const int64_t pixelBytes = format == kCorPixelV216 ? 4 : 2;
    const int64_t tightRow = pixelBytes * width;
    // Exactly the rows' bytes, so that a read past the last one is caught.
    std::vector<uint8_t> tight(size_t(tightRow) * height);
    for (int32_t r = 0; r < height; ++r)
      std::memcpy(&tight[size_t(r * tightRow)], whole.bytes.data() + r * whole.image.bytesPerRow,
                  size_t(tightRow));
    CorSourceImage image = whole.image;
    image.baseAddress = tight.data();
    image.bytesPerRow = tightRow;
    for (int32_t r = 0; r < height; ++r) {
      const size_t last = size_t(r) * size_t(width) + size_t(width - 1);
      picture.cr[last] = picture.cb[last];
    }
    const CorSource standIn = CorMakeSource(picture, format);
    for (const int32_t fieldMode : {0, 1}) {
      const CorEncodeParams params = CorParamsFor(kCorProfile422, width, height, format, fieldMode);
      CorEncoder a(0), b(0);
      const CorEncodeResult got = CorRunEncode(a, image, params);
      const CorEncodeResult want = CorRunEncode(b, standIn.image, params);
      ASSERT_EQ(got.status, 0);
      ASSERT_EQ(want.status, 0);
      EXPECT_EQ(got.frame, want.frame) << Fourcc(format) << " field mode " << fieldMode;
    }
  }
}

// PSNR and size fall from the finest to the coarsest 4:2:2 profile.
TEST(CorEncodeProfiles, QualityAndSizeAreOrdered) {
  for (CorContent content : {CorContent::Texture, CorContent::ZonePlate, CorContent::Edges}) {
    const CorPicture picture = CorMakePicture(content, 1366, 768, 4);
    const CorSource source = CorMakeSource(picture, kCorPixel2vuy);
    double lastPsnr = 1e9;
    int32_t lastSize = INT32_MAX;
    for (uint32_t profile : k422Profiles) {
      CorEncoder encoder(0);
      const CorEncodeParams params = CorParamsFor(profile, 1366, 768, kCorPixel2vuy);
      const CorEncodeResult r = CorRunEncode(encoder, source.image, params);
      ASSERT_EQ(r.status, 0);
      int64_t rowBytes;
      const auto decoded = CorDecodeTo(r.frame, kCorPixel2vuy, 1366, 768, &rowBytes);
      const CorPsnr psnr = CorPsnr2vuy(picture, decoded, rowBytes, false);
      EXPECT_LE(psnr.luma, lastPsnr) << Fourcc(profile) << " " << ContentName(content);
      EXPECT_LE(r.size, lastSize) << Fourcc(profile) << " " << ContentName(content);
      lastPsnr = psnr.luma;
      lastSize = r.size;
    }
  }
}

// A frame one byte short of room never writes past the buffer.
TEST(CorEncodeLimits, OneByteShortOfRoomStaysInTheBuffer) {
  const CorPicture picture = CorMakePicture(CorContent::Noise, 720, 486, 8);
  const CorSource source = CorMakeSource(picture, kCorPixelV210);
  const CorEncodeParams params = CorParamsFor(kCorProfile422, 720, 486, kCorPixelV210);
  CorEncoder encoder(0);
  const CorEncodeResult full = CorRunEncode(encoder, source.image, params);
  ASSERT_EQ(full.status, 0);
  for (int32_t capacity : {full.size - 1, full.size - 60, full.size / 2, params.targetFrameBytes / 3}) {
    CorGuardedBuffer buffer{size_t(capacity)};
    int32_t size = -1;
    const int32_t status =
        encoder.encodeFrame(&source.image, &params, buffer.data(), capacity, &size, nullptr);
    ASSERT_TRUE(status == 0 || status == -3) << capacity;
    if (status == 0) {
      EXPECT_LE(size, capacity);
      const std::vector<uint8_t> frame(buffer.data(), buffer.data() + size);
      int64_t rowBytes;
      int32_t result;
      CorDecodeTo(frame, kCorPixel2vuy, 720, 486, &rowBytes, &result);
      EXPECT_EQ(result, size);
    }
  }
}

// A capacity below the maximum bounds the frame (the maximum alone does not).
TEST(CorEncodeLimits, CapacityBelowTheMaximumBoundsTheFrame) {
  const CorPicture picture = CorMakePicture(CorContent::Noise, 1280, 720, 5);
  const CorSource source = CorMakeSource(picture, kCorPixel2vuy);
  const CorEncodeParams params = CorParamsFor(kCorProfile422Meldo, 1280, 720, kCorPixel2vuy);
  const int32_t capacity = params.targetFrameBytes;  // 8/9 of the maximum, as a component may give
  CorEncoder encoder(0);
  const CorEncodeResult r = CorRunEncode(encoder, source.image, params, capacity);
  ASSERT_EQ(r.status, 0);
  EXPECT_LE(r.size, capacity);
  EXPECT_GE(r.size, 0.8 * capacity);
}

TEST(CorEncodeSource, SourceIsUnchanged) {
  for (uint32_t format : {kCorPixel2vuy, kCorPixelV210, kCorPixelY408, kCorPixelV408, kCorPixelY416}) {
    const CorPicture picture = CorMakePicture(CorContent::Texture, 77, 35, 6);
    CorSource source = CorMakeSource(picture, format);
    source.image.is422Profile = 1;
    const std::vector<uint8_t> before = source.bytes;
    CorEncodeParams params = CorParamsFor(kCorProfile422, 77, 35, format);
    params.preserveAlpha = 1;
    CorEncoder encoder(0);
    const CorEncodeResult r = CorRunEncode(encoder, source.image, params);
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(source.bytes, before) << Fourcc(format);
  }
}

// The low-pass on a private copy codes the same picture as filtering the
// caller's rows in place and fetching them unfiltered.
TEST(CorEncodeSource, LowPassOnACopyCodesTheFilteredPicture) {
  const CorPicture picture = CorMakePicture(CorContent::Texture, 45, 20, 2);
  CorSource source = CorMakeSource(picture, kCorPixelY408);
  source.image.is422Profile = 1;
  const CorEncodeParams params = CorParamsFor(kCorProfile422, 45, 20, kCorPixelY408);
  CorEncoder encoder(1);
  const CorEncodeResult filtered = CorRunEncode(encoder, source.image, params);
  CorSource prefiltered = source;
  prefiltered.image.baseAddress = prefiltered.bytes.data();
  prefiltered.image.is422Profile = 0;
  ASSERT_TRUE(CorChromaLowPass(encoder.dsp(), kCorPixelY408, prefiltered.bytes.data(), 45, 20,
                               prefiltered.image.bytesPerRow));
  ASSERT_NE(prefiltered.bytes, source.bytes);
  const CorEncodeResult reference = CorRunEncode(encoder, prefiltered.image, params);
  EXPECT_EQ(filtered.frame, reference.frame);
}

// A whole frame coded with the reference kernels equals the vector encode.
TEST(CorEncodeKernels, ReferenceMembersCodeTheSameFrame) {
  const CorPicture picture = CorMakePicture(CorContent::ZonePlate, 300, 130, 1);
  for (uint32_t format : {kCorPixelV210, kCorPixelY416, kCorPixel2vuy, kCorPixelV216}) {
    const CorSource source = CorMakeSource(picture, format);
    const CorEncodeParams params = CorParamsFor(kCorProfile422Kesto, 300, 130, format, 1);
    CorEncoder encoder(0, sys::kCpuFlagsAll), referenceEncoder(0, sys::kCpuFlagsNone);
    const CorEncodeResult vector = CorRunEncode(encoder, source.image, params);
    const CorEncodeResult reference = CorRunEncode(referenceEncoder, source.image, params);
    ASSERT_EQ(vector.status, 0);
    EXPECT_EQ(vector.frame, reference.frame);
  }
}

// Mode 5 spends the spare bytes of an easy picture.
TEST(CorEncodeRate, ModeFiveRefinesBelowTheTarget) {
  const CorPicture picture = CorMakePicture(CorContent::Texture, 1280, 720, 9);
  const CorSource source = CorMakeSource(picture, kCorPixel2vuy);
  CorEncodeParams params = CorParamsFor(kCorProfile422Kesto, 1280, 720, kCorPixel2vuy);
  CorEncoder encoder(0);
  const CorEncodeResult four = CorRunEncode(encoder, source.image, params);
  params.rateControlMode = 5;
  const CorEncodeResult five = CorRunEncode(encoder, source.image, params);
  ASSERT_EQ(four.status, 0);
  ASSERT_EQ(five.status, 0);
  EXPECT_GE(five.size, four.size);
  EXPECT_LE(five.size, params.maxFrameBytes);
}

}  // namespace
