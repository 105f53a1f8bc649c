// 4:4:4, RGB and float sources, and alpha: frames decoded by CorDecoder and
// judged against the pictures the sources stand for.
#include <gtest/gtest.h>

#include "corlen/testing/CorEncodeHarness.h"

namespace {

std::string Fourcc(uint32_t v) {
  if (v == kCorPixelARGB) return "ARGB";
  return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

// Chroma of a 4:2:2 picture from full-resolution chroma: the even pixel, or
// the 1-2-1 filter around it.
std::vector<double> Subsample(const std::vector<double>& c, int32_t w, int32_t h, bool filter) {
  const int32_t cw = (w + 1) / 2;
  std::vector<double> out(size_t(cw) * size_t(h));
  for (int32_t r = 0; r < h; ++r)
    for (int32_t k = 0; k < cw; ++k) {
      const int32_t x = 2 * k;
      auto at = [&](int32_t i) { return c[size_t(r) * size_t(w) + size_t(std::min(std::max(i, 0), w - 1))]; };
      double v = at(x);
      if (filter) v = x + 1 < w ? (at(x - 1) + 2 * at(x) + at(x + 1)) / 4 : (at(x - 1) + 3 * at(x)) / 4;
      out[size_t(r) * size_t(cw) + size_t(k)] = v;
    }
  return out;
}

struct SourceCase {
  uint32_t format;
  int32_t matrix;
};

// A textured 201x93 picture in the case's format, encoded for a profile.
struct Encoded {
  CorSourceWithTruth source;
  CorEncodeParams params;
  CorEncodeResult result;
};
Encoded EncodeTexture(const SourceCase& c, uint32_t profile, uint32_t seed, uint8_t is422) {
  Encoded e;
  e.source = CorMakeAnySource(CorMakePicture(CorContent::Texture, 201, 93, seed), c.format, c.matrix);
  e.source.source.image.baseAddress = e.source.source.bytes.data();
  e.source.source.image.is422Profile = is422;
  e.params = CorParamsFor(profile, 201, 93, c.format);
  e.params.yCbCrMatrix = c.matrix;
  CorEncoder encoder(0);
  e.result = CorRunEncode(encoder, e.source.source.image, e.params);
  return e;
}

class CorEncode444 : public ::testing::TestWithParam<SourceCase> {};

// The 4:4:4:4 profile codes every pixel's chroma.
TEST_P(CorEncode444, FourFourFourProfile) {
  const SourceCase c = GetParam();
  const Encoded e = EncodeTexture(c, kCorProfile4444, 12, 0);
  const CorSourceWithTruth& s = e.source;
  const CorEncodeResult& r = e.result;
  ASSERT_EQ(e.params.chromaFormat, 3);
  ASSERT_EQ(r.status, 0);
  EXPECT_LE(r.size, e.params.maxFrameBytes);
  const CorDecodedPlanes m = CorDecodePlanes(r.frame, 201, 93);
  ASSERT_EQ(m.result, r.size);
  EXPECT_EQ(m.chromaFormat, 3);
  EXPECT_GT(CorPlanePsnr(m.y, s.y), 40) << Fourcc(c.format);
  EXPECT_GT(CorPlanePsnr(m.cb, s.cb), 40) << Fourcc(c.format);
  EXPECT_GT(CorPlanePsnr(m.cr, s.cr), 40) << Fourcc(c.format);
}

// A 4:2:2 profile converts and filters the chroma to 4:2:2 ...
TEST_P(CorEncode444, FourTwoTwoProfileFilters) {
  const SourceCase c = GetParam();
  const int32_t w = 201, h = 93;
  const Encoded e = EncodeTexture(c, kCorProfile422Meldo, 13, 1);
  const CorSourceWithTruth& s = e.source;
  const CorEncodeResult& r = e.result;
  if (c.format == kCorPixelN302) {
    EXPECT_EQ(r.status, -3);  // no 4:2:2 path for 'n302'
    return;
  }
  ASSERT_EQ(r.status, 0);
  const CorDecodedPlanes m = CorDecodePlanes(r.frame, w, h);
  ASSERT_EQ(m.result, r.size);
  EXPECT_EQ(m.chromaFormat, 2);
  EXPECT_GT(CorPlanePsnr(m.y, s.y), 40) << Fourcc(c.format);
  const std::vector<double> cb = Subsample(s.cb, w, h, true);
  // With the odd width the last, incomplete pair keeps its own Cr.
  const std::vector<double> cr = Subsample(s.cr, w, h, true);
  EXPECT_GT(CorPlanePsnr(m.cb, cb), 40) << Fourcc(c.format);
  EXPECT_GT(CorPlanePsnr(m.cr, cr), 40) << Fourcc(c.format);
}

// ... and without the filter flag takes the even pixels' chroma as it is.
TEST_P(CorEncode444, FourTwoTwoWithoutFilter) {
  const SourceCase c = GetParam();
  const int32_t w = 201, h = 93;
  const Encoded e = EncodeTexture(c, kCorProfile422Meldo, 14, 0);
  const CorSourceWithTruth& s = e.source;
  const CorEncodeResult& r = e.result;
  if (c.format == kCorPixelN302 || c.format == kCorPixelR10k || c.format == kCorPixelR210) {
    EXPECT_EQ(r.status, -3);  // no unfiltered 4:2:2 fetch
    return;
  }
  ASSERT_EQ(r.status, 0);
  const CorDecodedPlanes m = CorDecodePlanes(r.frame, w, h);
  ASSERT_EQ(m.result, r.size);
  EXPECT_EQ(m.chromaFormat, 2);
  EXPECT_GT(CorPlanePsnr(m.y, s.y), 40) << Fourcc(c.format);
  EXPECT_GT(CorPlanePsnr(m.cb, Subsample(s.cb, w, h, false)), 40) << Fourcc(c.format);
  EXPECT_GT(CorPlanePsnr(m.cr, Subsample(s.cr, w, h, false)), 40) << Fourcc(c.format);
}

// Alpha is lossless for every source that carries it.
TEST_P(CorEncode444, AlphaIsLossless) {
  const SourceCase c = GetParam();
  const int32_t w = 75, h = 37;  // a partial last macroblock and macroblock row
  const CorPicture picture = CorMakePicture(CorContent::Edges, w, h, 15);
  const CorSourceWithTruth s = CorMakeAnySource(picture, c.format, c.matrix);
  for (int32_t fieldMode : {0, 1}) {
    CorEncodeParams params = CorParamsFor(kCorProfile4444, w, h, c.format, fieldMode);
    params.preserveAlpha = 1;
    CorEncoder encoder(0);
    const CorEncodeResult r = CorRunEncode(encoder, s.source.image, params);
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.frame[8 + 17] & 15, s.alphaBits == 8 ? 1 : s.alphaBits == 16 ? 2 : 0) << Fourcc(c.format);
    // Through the decoder into 'y408' (8-bit alpha) or 'y416' (16-bit alpha),
    // both fields interleaved in mode 1.
    const uint32_t dest = s.alphaBits == 16 ? kCorPixelY416 : kCorPixelY408;
    const int64_t rowBytes = int64_t((w + 15) / 16) * 16 * 8;
    CorDecoder decoder(0);
    const CorDecodeRun run = CorRunDecode(decoder, r.frame, dest, 1, w, h, rowBytes);
    ASSERT_EQ(run.result, r.size);
    if (s.alphaBits == 0) {
      EXPECT_EQ(r.opaque, 1);
      EXPECT_EQ(run.opaque, 1);
      continue;
    }
    EXPECT_EQ(r.opaque, 0);  // the picture has translucent samples
    EXPECT_EQ(run.opaque, 0);
    for (int32_t row = 0; row < h; ++row)
      for (int32_t x = 0; x < w; ++x) {
        const uint32_t want = s.alpha16[size_t(row) * size_t(w) + size_t(x)];
        const double got = CorDestAlpha(dest, run.pixels.data() + size_t(row) * size_t(rowBytes), x);
        ASSERT_EQ(got, s.alphaBits == 8 ? want / 257 : want)
            << Fourcc(c.format) << " field mode " << fieldMode << " at " << x << "," << row;
      }
    // Without the flag the same source carries no alpha and reports opaque.
    params.preserveAlpha = 0;
    const CorEncodeResult plain = CorRunEncode(encoder, s.source.image, params);
    ASSERT_EQ(plain.status, 0);
    EXPECT_EQ(plain.opaque, 1);
    EXPECT_EQ(plain.frame[8 + 17] & 15, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Sources, CorEncode444,
                         ::testing::Values(SourceCase{kCorPixelY408, 1}, SourceCase{kCorPixelR408, 1},
                                           SourceCase{kCorPixelV408, 1}, SourceCase{kCorPixelY416, 1},
                                           SourceCase{kCorPixelR4fl, 1}, SourceCase{kCorPixelARGB, 1},
                                           SourceCase{kCorPixelARGB, 6}, SourceCase{kCorPixelARGB, 9},
                                           SourceCase{kCorPixelB64a, 1}, SourceCase{kCorPixelN302, 1},
                                           SourceCase{kCorPixelR10k, 9}, SourceCase{kCorPixelR210, 6}),
                         [](const auto& param) {
                           return Fourcc(param.param.format) + "_m" + std::to_string(param.param.matrix);
                         });

// An opaque alpha channel reports opaque; the decoder's 'y408' store carries it.
TEST(CorEncodeAlpha, OpaqueAndThroughTheFrameDecoder) {
  const int32_t w = 64, h = 40;
  CorPicture picture = CorMakePicture(CorContent::Texture, w, h, 16);
  for (int pass = 0; pass < 2; ++pass) {
    if (pass == 1) std::fill(picture.a.begin(), picture.a.end(), 1.0);
    const CorSource s = CorMakeSource(picture, kCorPixelY408);
    CorEncodeParams params = CorParamsFor(kCorProfile422, w, h, kCorPixelY408);
    params.preserveAlpha = 1;
    CorEncoder encoder(0);
    const CorEncodeResult r = CorRunEncode(encoder, s.image, params);
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.opaque, pass == 1 ? 1 : 0);
    int64_t rowBytes;
    int32_t result;
    uint8_t opaque;
    const auto decoded = CorDecodeTo(r.frame, kCorPixelY408, w, h, &rowBytes, &result, &opaque);
    ASSERT_EQ(result, r.size);
    EXPECT_EQ(opaque, pass == 1 ? 1 : 0);
    for (int32_t row = 0; row < h; ++row)
      for (int32_t x = 0; x < w; ++x)
        ASSERT_EQ(decoded[size_t(row * rowBytes + x * 4)],
                  s.bytes[size_t(row) * size_t(s.image.bytesPerRow) + size_t(x) * 4])
            << row << " " << x;
  }
}

}  // namespace
