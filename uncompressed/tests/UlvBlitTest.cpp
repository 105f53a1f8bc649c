// The blits of the private stretch-blit service: StretchBlitSubSampled's
// copy, halving, clipping and refusals, and v210DoubleSize's replication.
#include "UlvTestSupport.h"

namespace {

using ulvtest::GroupBytes;
using ulvtest::Reference;
using ulvtest::SampleOf;
using ulvtest::Stderr;

// A w x h 2vuy image whose bytes differ from pixel to pixel.
std::vector<uint8_t> Image(int32_t w, int32_t h) {
  std::vector<uint8_t> v(size_t(w) * 2 * h);
  // Values run from 16 to 235, so no image byte equals the 0xEE (238) that some tests fill the
  // destination with. The i / 7 term keeps the pattern from simply repeating every 220 bytes.
  for (size_t i = 0; i < v.size(); ++i) v[i] = uint8_t(16 + (i * 37 + i / 7) % 220);
  return v;
}

// The tests fill this by position, so the order of the members matters; opacity comes last and
// stays 1 when a list leaves it out.
struct Stretch {
  UlvRect bounds, clip;
  UlvPoint sourceUL, sourceLR, destinationUL, destinationLR;
  float opacity = 1.0f;
};

int32_t Blit(const Stretch& s, const std::vector<uint8_t>& src, int32_t srb, std::vector<uint8_t>* dst,
             int32_t drb) {
  // The routine gets the rectangles and points by address; the copy keeps the caller's values out
  // of its reach.
  Stretch c = s;
  return Reference().StretchBlitSubSampled(src.data(), srb, &c.bounds, &c.sourceUL, &c.sourceLR, dst->data(),
                                           drb, &c.clip, &c.destinationUL, &c.destinationLR, 0, c.opacity);
}

TEST(UlvStretchBlit, EqualSizesCopyTheImage) {
  const int32_t w = 24, h = 6;
  const std::vector<uint8_t> src = Image(w, h);
  std::vector<uint8_t> dst(src.size(), 0);
  // Strides are exactly 2 * w, without padding, so comparing the whole vectors covers every luma
  // and chroma byte.
  const Stretch s{{0, 0, w, h}, {0, 0, w, h}, {0, 0}, {float(w), float(h)}, {0, 0}, {float(w), float(h)}};
  ASSERT_EQ(Blit(s, src, 2 * w, &dst, 2 * w), kUlvDone);
  EXPECT_EQ(dst, src);
}

TEST(UlvStretchBlit, HalfSizeTakesEverySecondLuma) {
  const int32_t w = 24, h = 8;
  const std::vector<uint8_t> src = Image(w, h);
  std::vector<uint8_t> dst(size_t(w / 2) * 2 * (h / 2), 0);
  const Stretch s{{0, 0, w, h}, {0, 0, w / 2, h / 2},        {0, 0}, {float(w), float(h)},
                  {0, 0},       {float(w / 2), float(h / 2)}};
  ASSERT_EQ(Blit(s, src, 2 * w, &dst, w), kUlvDone);
  // Output luma (x, y) must be source luma (2x, 2y), taken unfiltered. For x = 3, y = 1 that is
  // destination byte 24 + 7 = 31 against source byte 96 + 13 = 109.
  for (int32_t y = 0; y < h / 2; ++y)
    for (int32_t x = 0; x < w / 2; ++x)
      EXPECT_EQ(dst[size_t(y * w + 2 * x + 1)], src[size_t(2 * y * 2 * w + 4 * x + 1)]) << x << "," << y;
}

TEST(UlvStretchBlit, EmptyDestinationDrawsNothing) {
  const std::vector<uint8_t> src = Image(8, 2);
  std::vector<uint8_t> dst(32, 0xEE);
  // Clip and destination both have zero width but two rows; this counts as success, and the fill
  // must survive in every byte.
  const Stretch s{{0, 0, 8, 2}, {0, 0, 0, 2}, {0, 0}, {8, 2}, {0, 0}, {0, 2}};
  EXPECT_EQ(Blit(s, src, 16, &dst, 16), kUlvDone);
  EXPECT_EQ(dst, std::vector<uint8_t>(32, 0xEE));
}

// A clip that starts right of the origin: drawing starts at the upper-left
// column, and the count ends at the clip's right edge.
TEST(UlvStretchBlit, ClipOffsetStartsAtTheUpperLeftColumn) {
  const int32_t w = 16, h = 2;
  const std::vector<uint8_t> src = Image(w, h);
  std::vector<uint8_t> dst(size_t(2 * w) * h, 0xEE);
  const Stretch s{{0, 0, 8, h}, {4, 0, 12, h}, {0, 0}, {8, 2}, {8, 0}, {16, 2}};
  ASSERT_EQ(Blit(s, src, 2 * w, &dst, 2 * w), kUlvDone);
  // Columns 0 to 7 keep the fill, and columns 8 to 15 hold source columns 0 to 7: the luma at
  // column 10 is that of source column 2.
  for (int32_t x = 0; x < w; ++x) {
    if (x < 8) {
      EXPECT_EQ(dst[size_t(2 * x + 1)], 0xEE) << x;
    } else {
      EXPECT_EQ(dst[size_t(2 * x + 1)], src[size_t(2 * (x - 8) + 1)]) << x;
    }
  }
}

TEST(UlvStretchBlit, NegativeSourcePointIsReportedAndClamped) {
  const std::vector<uint8_t> src = Image(8, 2);
  std::vector<uint8_t> dst(32, 0);
  // Both coordinates are negative, so a single call has to print both messages and still succeed.
  const Stretch s{{0, 0, 8, 2}, {0, 0, 8, 2}, {-4, -1}, {8, 2}, {0, 0}, {8, 2}};
  int32_t status = -1;
  const std::string err = Stderr([&] { status = Blit(s, src, 16, &dst, 16); });
  EXPECT_EQ(status, kUlvDone);
  EXPECT_NE(err.find("v210/2vuyStretchBlitSubSampled -- we are being given a bogus srcUL->h value"),
            std::string::npos);
  EXPECT_NE(err.find("bogus srcUL->v value"), std::string::npos);
}

TEST(UlvStretchBlit, OpacityBlendsWithTheDestination) {
  const std::vector<uint8_t> src(16, 200);
  std::vector<uint8_t> dst(16, 100);
  Stretch s{{0, 0, 4, 2}, {0, 0, 4, 2}, {0, 0}, {4, 2}, {0, 0}, {4, 2}};
  s.opacity = 0.5f;
  ASSERT_EQ(Blit(s, src, 8, &dst, 8), kUlvDone);
  // Flat images make the result independent of position: 0.5 * 200 + 0.5 * 100 = 150, for chroma
  // as well as luma.
  EXPECT_EQ(dst, std::vector<uint8_t>(16, 150));
}

TEST(UlvDoubleSize, EveryPixelTwiceInEachDirection) {
  const std::vector<uint16_t> a = {40, 100, 80, 200, 120, 300, 160, 400, 200, 500, 240, 600};
  const std::vector<uint8_t> src = GroupBytes(a);
  // Width 6 doubles to 12 pixels, exactly two groups; width 4 doubles to 8, which ends inside the
  // second group. Both therefore use 32 bytes a row.
  for (int32_t width : {6, 4}) {
    std::vector<uint8_t> dst(2 * 32, 0xEE);
    const UlvRect from{0, 0, width, 1}, to{0, 0, 2 * width, 2};
    ASSERT_EQ(Reference().v210DoubleSize(src.data(), 16, &from, dst.data(), 32, &to), kUlvDone);
    const uint16_t luma[6] = {100, 200, 300, 400, 500, 600};
    for (int32_t k = 0; k < width; ++k) {
      // Output pair k: source pixel k twice, the chroma of the source pair holding it.
      const int32_t g = k / 3, p = k % 3;
      for (int row = 0; row < 2; ++row) {
        const uint8_t* out = dst.data() + 32 * row + 16 * g;
        // For k = 4, g and p are both 1: samples 5 and 7 of the second group are luma 500, and
        // samples 4 and 6 are the chroma of source pair 2, 200 and 240. Chroma is repeated, not
        // interpolated.
        EXPECT_EQ(SampleOf(out, 1 + 4 * p), luma[k]);
        EXPECT_EQ(SampleOf(out, 3 + 4 * p), luma[k]);
        EXPECT_EQ(SampleOf(out, 4 * p), a[size_t(4 * (k / 2))]);
        EXPECT_EQ(SampleOf(out, 2 + 4 * p), a[size_t(4 * (k / 2) + 2)]);
      }
    }
    const size_t written = width == 6 ? 32 : 32;  // 2 * width pixels in whole groups
    for (size_t i = written; i < 32; ++i) {
      EXPECT_EQ(dst[i], 0xEE);
    }
  }
  std::vector<uint8_t> small(32);
  // One source row needs two destination rows. The width and stride are those that succeeded
  // above, so the height of 1 alone causes the refusal.
  const UlvRect from{0, 0, 6, 1}, tooSmall{0, 0, 12, 1};
  EXPECT_EQ(Reference().v210DoubleSize(src.data(), 16, &from, small.data(), 32, &tooSmall), kUlvRefused);
}

}  // namespace
