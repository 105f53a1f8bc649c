// Raw pixel layouts: row sizes, exact packing of known samples, and unpacking
// back to the packed values.
#include <gtest/gtest.h>

#include "tools/mediahost/MediaOutput.h"
#include "tools/mediahost/MediaPatterns.h"
#include "tools/mediahost/MediaPixels.h"

namespace {

MediaPicture Flat(int32_t w, int32_t h, float y, float cb, float cr, float a = 255) {
  MediaPicture p;
  p.width = w;
  p.height = h;
  p.y.assign(size_t(w * h), y);
  p.cb.assign(size_t(w * h), cb);
  p.cr.assign(size_t(w * h), cr);
  p.a.assign(size_t(w * h), a);
  return p;
}

TEST(MediaPixels, RowBytes) {
  struct Case {
    const char* format;
    int32_t width;
    int64_t bytes;
  };
  for (const Case c :
       {Case{"2vuy", 1920, 3840}, Case{"v210", 1920, 5120}, Case{"v210", 1280, 3424},
        Case{"v216", 1920, 7680}, Case{"y416", 3, 24}, Case{"32", 5, 20}, Case{"b64a", 2, 16}}) {
    EXPECT_EQ(MediaRowBytes(MediaFindPixelFormat(c.format)->code, c.width), c.bytes) << c.format;
  }
}

TEST(MediaPixels, ComponentRowsArePaddedForV210And2vuyOnly) {
  struct Case {
    const char* format;
    int32_t width;
    int64_t bytes;
  };
  for (const Case c :
       {Case{"v210", 1, 128}, Case{"v210", 1280, 3456}, Case{"v210", 1920, 5120}, Case{"2vuy", 1, 4},
        Case{"2vuy", 3, 8}, Case{"2vuy", 1920, 3840}, Case{"r408", 3, 12}, Case{"v216", 3, 16}}) {
    EXPECT_EQ(MediaComponentRowBytes(MediaFindPixelFormat(c.format)->code, c.width), c.bytes)
        << c.format << " " << c.width;
  }
}

TEST(MediaPixels, PackedBytesOfKnownSamples) {
  const MediaPicture grey = Flat(6, 1, 100, 110, 120, 200);
  struct Case {
    const char* format;
    std::vector<uint8_t> first;
  };
  const Case cases[] = {
      {"2vuy", {110, 100, 120, 100}},
      {"yuvs", {100, 110, 100, 120}},
      {"y408", {200, 100, 110, 120}},
      {"r408", {200, 84, 110, 120}},
      // v408's alpha in video range: 200 x 219 / 255 + 16.
      {"v408", {110, 100, 120, 188}},
      {"v216", {0x00, 110, 0x00, 100, 0x00, 120, 0x00, 100}},
      {"y416", {200, 200, 0x00, 100, 0x00, 110, 0x00, 120}},
      // v210: Cb 440 | Y 400 << 10 | Cr 480 << 20, little-endian.
      {"v210", {0xB8, 0x41, 0x06, 0x1E}},
  };
  for (const Case& c : cases) {
    const MediaPixelFormat* f = MediaFindPixelFormat(c.format);
    const std::vector<uint8_t> bytes = MediaPack(*f, grey);
    ASSERT_GE(bytes.size(), c.first.size());
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + long(c.first.size())), c.first) << c.format;
  }
  // Opaque and transparent alpha are 235 and 16 in v408, and come back as 255 and 0.
  for (const int alpha : {255, 0}) {
    const std::vector<uint8_t> v408 =
        MediaPack(*MediaFindPixelFormat("v408"), Flat(2, 1, 100, 110, 120, alpha));
    EXPECT_EQ(v408[3], alpha ? 235 : 16);
    EXPECT_EQ(MediaUnpack(*MediaFindPixelFormat("v408"), v408.data(), 2, 1)[3].samples[0], alpha);
  }
  // Video white is full-range white in the RGB formats, with the alpha first.
  const MediaPicture white = Flat(2, 1, 235, 128, 128, 255);
  EXPECT_EQ(MediaPack(*MediaFindPixelFormat("32"), white),
            (std::vector<uint8_t>{255, 255, 255, 255, 255, 255, 255, 255}));
  const std::vector<uint8_t> b64a = MediaPack(*MediaFindPixelFormat("b64a"), white);
  EXPECT_EQ(std::vector<uint8_t>(b64a.begin(), b64a.begin() + 8), (std::vector<uint8_t>(8, 0xFF)));
}

TEST(MediaPixels, UnpackReturnsThePackedSamples) {
  for (const MediaPixelFormat& f : MediaPixelFormats()) {
    MediaPicture p;
    ASSERT_TRUE(MediaMakePattern("ramp", 14, 3, 0, &p));
    const std::vector<uint8_t> bytes = MediaPack(f, p);
    ASSERT_EQ(int64_t(bytes.size()), MediaFrameBytes(f.code, 14, 3)) << f.name;
    const auto planes = MediaUnpack(f, bytes.data(), 14, 3);
    if (!f.rgb) {
      // Luma comes back at the format's precision: x1 (8-bit), x4 (10-bit), x256 (16-bit).
      const double scale = planes[0].peak == 1023 ? 4 : planes[0].peak == 65535 ? 256 : 1;
      const double offset = f.code == MediaFindPixelFormat("r408")->code ? 16 : 0;
      for (size_t i = 0; i < planes[0].samples.size(); ++i)
        EXPECT_NEAR(planes[0].samples[i] / scale + offset, p.y[i], 0.51) << f.name << " " << i;
    }
    EXPECT_EQ(planes[0].width, 14) << f.name;
  }
  // 2vuy luma samples come back exactly.
  const MediaPicture p = Flat(4, 2, 77, 128, 128);
  const auto bytes = MediaPack(*MediaFindPixelFormat("2vuy"), p);
  const auto planes = MediaUnpack(*MediaFindPixelFormat("2vuy"), bytes.data(), 4, 2);
  for (double s : planes[0].samples) EXPECT_EQ(s, 77);
  EXPECT_EQ(planes[1].samples.size(), 4u);
}

// Every plane of the Y'CbCr formats comes back from the packed picture, the
// chroma of 4:2:2 as the mean of its pair, also where a row ends inside a
// group (v210's six pixels, 2vuy's pair); planes reused from a frame of
// another picture or shape hold the same as fresh ones.
TEST(MediaPixels, UnpackIntoReusedPlanesReturnsEveryComponent) {
  std::vector<MediaPlane> reused;
  for (const char* name : {"2vuy", "yuvs", "v210", "v216", "y408", "v408", "y416"}) {
    const MediaPixelFormat& f = *MediaFindPixelFormat(name);
    for (int32_t w : {14, 13, 6}) {
      SCOPED_TRACE(std::string(name) + " " + std::to_string(w) + " wide");
      MediaPicture p, other;
      ASSERT_TRUE(MediaMakePattern("zoneplate", w, 3, 0, &p));
      ASSERT_TRUE(MediaMakePattern("noise", w + 4, 2, 1, &other));
      const std::vector<uint8_t> bytes = MediaPack(f, p), otherBytes = MediaPack(f, other);
      MediaUnpackInto(f, otherBytes.data(), w + 4, 2, &reused);
      MediaUnpackInto(f, bytes.data(), w, 3, &reused);
      const std::vector<MediaPlane> fresh = MediaUnpack(f, bytes.data(), w, 3);
      ASSERT_EQ(reused.size(), fresh.size());
      for (size_t k = 0; k < fresh.size(); ++k) {
        EXPECT_EQ(reused[k].name, fresh[k].name);
        EXPECT_EQ(reused[k].width, fresh[k].width);
        EXPECT_EQ(reused[k].samples, fresh[k].samples) << fresh[k].name;
      }
      const double scale = fresh[0].peak == 1023 ? 4 : fresh[0].peak == 65535 ? 256 : 1;
      const bool sub = fresh[1].width < w;
      EXPECT_EQ(fresh[1].width, sub ? (w + 1) / 2 : w);
      // An odd row of 2vuy or yuvs ends before its last Cr (read as 0).
      const bool pairsCut =
          (f.code == MediaFindPixelFormat("2vuy")->code || f.code == MediaFindPixelFormat("yuvs")->code) &&
          (w & 1);
      for (int k = 1; k <= 2; ++k) {
        const std::vector<float>& c = k == 1 ? p.cb : p.cr;
        for (int32_t row = 0; row < 3; ++row) {
          for (int32_t x = 0; x < fresh[size_t(k)].width - (k == 2 && pairsCut ? 1 : 0); ++x) {
            const size_t at = size_t(row * w);
            const int32_t x0 = sub ? 2 * x : x, x1 = sub ? std::min(2 * x + 1, w - 1) : x;
            const double expected = (double(c[at + size_t(x0)]) + double(c[at + size_t(x1)])) / 2;
            EXPECT_NEAR(fresh[size_t(k)].samples[size_t(row * fresh[size_t(k)].width + x)] / scale, expected,
                        0.51)
                << fresh[size_t(k)].name << " row " << row << " x " << x;
          }
        }
      }
    }
  }
}

TEST(MediaPixels, PsnrOfAKnownError) {
  MediaPlane a{"Y", 2, 1, 255, {10, 20}}, b{"Y", 2, 1, 255, {12, 20}};
  const auto psnr = MediaPsnr({a}, {b});
  // mse = 4 / 2 = 2: 10 log10(255^2 / 2)
  EXPECT_NEAR(psnr[0].second, 45.1205, 1e-3);
}

TEST(MediaPixels, RgbOfVideoLevels) {
  // Black, white and the BT.709 red of 75% bars.
  MediaPicture p = Flat(3, 720, 16, 128, 128);
  p.y[1] = 235;
  p.y[2] = 63, p.cb[2] = 102, p.cr[2] = 240;
  const auto bytes = MediaPack(*MediaFindPixelFormat("y408"), p);
  const auto rgb = MediaToRgb8(*MediaFindPixelFormat("y408"), bytes.data(), 3, 720, 720);
  EXPECT_EQ(std::vector<uint8_t>(rgb.begin(), rgb.begin() + 6),
            (std::vector<uint8_t>{0, 0, 0, 255, 255, 255}));
  // R = Y' + 1.5748 Pr: (63-16)/219 + 1.5748 (112/224) = 1.0020 -> 255; G and B near 0.
  EXPECT_EQ(rgb[6], 255);
  EXPECT_LE(rgb[7], 2);
  EXPECT_LE(rgb[8], 2);
}

TEST(MediaPixels, TheMatrixFollowsTheSourceHeight) {
  // The 75% green bar of HD material (Y' 112, Cb 72, Cr 58 on the 8-bit
  // scale): its BT.709 green is about 161, its BT.601 green about 191.
  const MediaPixelFormat& y408 = *MediaFindPixelFormat("y408");
  for (int32_t height : {2, 540, 1080}) {
    SCOPED_TRACE(height);
    const std::vector<uint8_t> bytes = MediaPack(y408, Flat(2, height, 112, 72, 58));
    const auto hd = MediaToRgb8(y408, bytes.data(), 2, height, 1080);
    const auto sd = MediaToRgb8(y408, bytes.data(), 2, height, 480);
    EXPECT_NEAR(hd[1], 161, 1);
    EXPECT_NEAR(sd[1], 191, 1);
  }
}

TEST(MediaJson, NumbersAreWrittenExactlyWhenWhole) {
  const std::pair<double, const char*> cases[] = {
      {1250000, "1250000"}, {568491, "568491"},    {0, "0"},       {-3, "-3"}, {48.1308, "48.1308"},
      {0.04, "0.04"},       {2.0 / 3, "0.666667"}, {1e20, "1e+20"}};
  for (const auto& [value, text] : cases) EXPECT_EQ(MediaJsonNumber(value), text) << value;
}

}  // namespace
