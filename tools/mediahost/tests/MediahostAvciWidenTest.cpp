// mediahost decode --widen: Class 50 streams of the AVC-Intra encoder, made
// from sources at the widened size, come back at that size through both
// deliverables and close to their source; at half size through the plug-in;
// what the decoders do not widen is refused with one line and no output.
#include <array>
#include <cmath>

#include "MediahostAvciSupport.h"

namespace mediahost_avci {
namespace {

// The Class 50 rasters coded narrower than they are shown: 1080 lines coded
// 1440 wide, 720 lines coded 960 wide (format codes of encode --codec avci).
struct Class50 {
  const char* format;
  const char* codec;
  int width, height;  // shown, as the source is made
};
const Class50 kClasses[] = {{"4", "ai52", 1920, 1080}, {"8", "ai5p", 1280, 720}};

std::string SizeText(int width, int height) { return std::to_string(width) + "x" + std::to_string(height); }

// The samples of 4:2:2 frames in the order of '2vuy' (Cb, Y0, Cr, Y1 per
// pixel pair) in 8-bit units: '2vuy' bytes as they are, 'v216' words / 256.
std::vector<double> Samples(const std::vector<uint8_t>& frames, const std::string& format) {
  std::vector<double> v;
  if (format == "2vuy") return std::vector<double>(frames.begin(), frames.end());
  for (size_t i = 0; i + 1 < frames.size(); i += 2) v.push_back((frames[i] | frames[i + 1] << 8) / 256.0);
  return v;
}

// PSNR (dB, peak 255) of Y, Cb and Cr over all the samples of the frames.
std::array<double, 3> Psnr(const std::vector<double>& source, const std::vector<double>& decoded) {
  EXPECT_EQ(source.size(), decoded.size());
  std::array<double, 3> error{}, count{};
  for (size_t i = 0; i < std::min(source.size(), decoded.size()); ++i) {
    const size_t k = i % 2 == 1 ? 0 : i % 4 == 0 ? 1 : 2;
    error[k] += (source[i] - decoded[i]) * (source[i] - decoded[i]);
    count[k] += 1;
  }
  std::array<double, 3> psnr{};
  for (size_t k = 0; k < 3; ++k)
    psnr[k] = error[k] == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * count[k] / error[k]);
  return psnr;
}

// The width and height in a PNG's header.
std::pair<uint32_t, uint32_t> PngSize(const std::vector<uint8_t>& png) {
  if (png.size() < 24) return {0, 0};
  const auto at = [&](size_t i) {
    return uint32_t(png[i]) << 24 | uint32_t(png[i + 1]) << 16 | uint32_t(png[i + 2]) << 8 | png[i + 3];
  };
  return {at(16), at(20)};
}

class MediahostAvciWiden : public MediahostAvci {
 protected:
  // A pattern of the shown raster as '2vuy' and its Class 50 stream; answers
  // the stream's path.
  std::string encode(const Class50& c, const char* pattern, int frames) const {
    const std::string size = SizeText(c.width, c.height);
    const CommandResult p = run("pattern --name " + std::string(pattern) + " --pixfmt 2vuy --size " + size +
                                " --frames " + std::to_string(frames) + " -o " + path("src.2vuy"));
    EXPECT_EQ(p.status, 0) << p.err;
    const CommandResult e =
        run("encode --codec avci --format " + std::string(c.format) + " -i " + path("src.2vuy") +
            " --pixfmt 2vuy --size " + size + " -o " + path("c50.h264"));
    EXPECT_EQ(e.status, 0) << e.err;
    return path("c50.h264");
  }
};

// Measured with the zone plate (the filter's taps show in it: a linear
// widening of the same decoded frames gives 24 dB luma): Y 29.6, Cb 33.0,
// Cr 32.6 dB at 1080 lines, Y 28.9, Cb 31.6, Cr 35.0 dB at 720, in '2vuy'
// and 'v216' alike.
constexpr double kLumaBound = 27, kChromaBound = 29;

TEST_F(MediahostAvciWiden, Class50FramesComeBackAtTheShownSize) {
  for (const Class50& c : kClasses) {
    SCOPED_TRACE(c.codec);
    const std::string in = encode(c, "zoneplate", 2);
    const std::vector<uint8_t> source = ReadBytes(path("src.2vuy"));
    const std::string shown =
        "\"width\":" + std::to_string(c.width) + ",\"height\":" + std::to_string(c.height);
    for (const char* f : {"2vuy", "v216", "r408"}) {
      SCOPED_TRACE(f);
      const size_t bytes = size_t(c.width) * size_t(c.height) * (f[0] == '2' ? 2 : 4) * 2;
      std::vector<uint8_t> decoded[2];
      for (int component = 0; component < 2; ++component) {
        const std::string out = path(component ? "c.raw" : "p.raw");
        const CommandResult d = run("decode -i " + in + " --pixfmt " + f + " --widen -o " + out + " --json" +
                                    (component ? " --via component" : ""));
        ASSERT_EQ(d.status, 0) << d.err;
        EXPECT_NE(d.out.find(std::string("\"codec\":\"") + c.codec + "\""), std::string::npos) << d.out;
        EXPECT_NE(d.out.find(shown + ",\"mode\":\"full\",\"widened\":true"), std::string::npos) << d.out;
        decoded[component] = ReadBytes(out);
        EXPECT_EQ(decoded[component].size(), bytes);
      }
      // Both deliverables widen with the same upscaler.
      EXPECT_TRUE(decoded[0] == decoded[1]);
      if (std::string(f) == "r408") continue;
      const std::array<double, 3> psnr = Psnr(Samples(source, "2vuy"), Samples(decoded[0], f));
      EXPECT_GE(psnr[0], kLumaBound);
      EXPECT_GE(psnr[1], kChromaBound);
      EXPECT_GE(psnr[2], kChromaBound);
    }

    // The reference and the snapshot are at the widened size.
    const CommandResult ref = run("decode -i " + in + " --pixfmt 2vuy --widen --ref " + path("src.2vuy") +
                                  " --png " + path("f.png") + " --png-frame 1");
    ASSERT_EQ(ref.status, 0) << ref.err;
    EXPECT_NE(ref.out.find("to " + SizeText(c.width, c.height) + " 2vuy (full size, widened 4:3 from " +
                           std::to_string(c.width * 3 / 4) + " wide, plugin)"),
              std::string::npos)
        << ref.out;
    EXPECT_NE(ref.out.find("PSNR Y "), std::string::npos) << ref.out;
    EXPECT_EQ(PngSize(ReadBytes(path("f.png"))), std::make_pair(uint32_t(c.width), uint32_t(c.height)));

    // Without --widen the frames keep their coded width.
    const CommandResult coded = run("decode -i " + in + " --pixfmt 2vuy -o " + path("u.raw") + " --json");
    ASSERT_EQ(coded.status, 0) << coded.err;
    EXPECT_NE(coded.out.find("\"width\":" + std::to_string(c.width * 3 / 4) + ",\"height\":" +
                             std::to_string(c.height) + ",\"mode\":\"full\",\"widened\":false"),
              std::string::npos)
        << coded.out;
    EXPECT_EQ(ReadBytes(path("u.raw")).size(), size_t(c.width * 3 / 4) * size_t(c.height) * 2 * 2);
  }
}

// Half size widened: the plug-in decodes half the coded width and widens it,
// 720 to 960 and 480 to 640. Measured against the source's 2x2 means of a
// moving picture (the zone plate aliases at half size): 47.2 dB luma at 1080
// lines, 45.6 dB at 720.
TEST_F(MediahostAvciWiden, HalfSizeIsWidenedByThePlugin) {
  for (const Class50& c : kClasses) {
    SCOPED_TRACE(c.codec);
    const std::string in = encode(c, "motion", 1);
    const std::vector<uint8_t> source = ReadBytes(path("src.2vuy"));
    const int w = c.width / 2, h = c.height / 2;
    for (const char* f : {"2vuy", "r408"}) {
      const CommandResult d = run("decode -i " + in + " --pixfmt " + f + " --widen --mode half -o " +
                                  path(std::string(f) + ".raw"));
      ASSERT_EQ(d.status, 0) << f << ": " << d.err;
      EXPECT_NE(d.out.find("to " + SizeText(w, h) + " " + f + " (half size, widened 4:3 from " +
                           std::to_string(w * 3 / 4) + " wide, plugin)"),
                std::string::npos)
          << d.out;
      EXPECT_EQ(ReadBytes(path(std::string(f) + ".raw")).size(),
                size_t(w) * size_t(h) * (f[0] == '2' ? 2 : 4));
    }
    const std::vector<uint8_t> half = ReadBytes(path("2vuy.raw"));
    ASSERT_EQ(half.size(), size_t(w) * size_t(h) * 2);
    double error = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        double mean = 0;
        for (int dy = 0; dy < 2; ++dy)
          for (int dx = 0; dx < 2; ++dx)
            mean += source[(size_t(2 * y + dy) * size_t(c.width) + size_t(2 * x + dx)) * 2 + 1] / 4.0;
        const double e = mean - half[(size_t(y) * size_t(w) + size_t(x)) * 2 + 1];
        error += e * e;
      }
    EXPECT_GE(10 * std::log10(255.0 * 255.0 * w * h / error), 42.0);
  }
}

TEST_F(MediahostAvciWiden, WhatIsNotWidenedIsRefused) {
  const std::string c100 = streamFile(Rasters()[3], 1), c100x1080 = streamFile(Rasters()[4], 1),
                    c50x1080 = streamFile(Rasters()[1], 1), c50x720 = streamFile(Rasters()[0], 1);
  ASSERT_EQ(run("pattern --name bars --pixfmt 2vuy --size 128x64 --frames 1 -o " + path("b.2vuy")).status, 0);
  ASSERT_EQ(
      run("encode --codec crch -i " + path("b.2vuy") + " --pixfmt 2vuy --size 128x64 -o " + path("b.mhs"))
          .status,
      0);
  struct Case {
    std::string args;
    const char* message;
  };
  const Case cases[] = {
      {c100 + " --pixfmt 2vuy", "'ai1p' frames are 1280x720 (full width already)"},
      {c100x1080 + " --pixfmt v216 --via component", "'ai12' frames are 1920x1080 (full width already)"},
      {c50x1080 + " --pixfmt v210",
       "the AVC-Intra decoder plug-in widens into 2vuy, v216 and r408, not v210"},
      {c50x1080 + " --pixfmt b64a --via component",
       "the AVC-Intra decompressor component widens into 2vuy, v216 and r408, not b64a"},
      {c50x720 + " --pixfmt v216 --mode half",
       "the AVC-Intra decoder plug-in widens at half size into 2vuy and r408"},
      {c50x720 + " --pixfmt 2vuy --mode half --via component",
       "the decompressor component widens pictures decoded 960 to 1440 wide"},
      // A Corlen stream widens through its plug-in, in the formats it has upscalers for.
      {path("b.mhs") + " --pixfmt v210", "the decoder plug-in does not widen 'crch' frames into v210"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const CommandResult d =
        run("decode --widen -i " + c.args + " -o " + path("o.raw") + " --png " + path("o.png"));
    mediahost_test::ExpectOneLineFailure(d, c.message);
    EXPECT_EQ(d.status, 2);
    EXPECT_FALSE(std::filesystem::exists(path("o.raw")));
    EXPECT_FALSE(std::filesystem::exists(path("o.png")));
  }
}

}  // namespace
}  // namespace mediahost_avci
