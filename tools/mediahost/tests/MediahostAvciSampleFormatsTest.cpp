// Streams of the sample formats outside the 10-bit classes through mediahost
// decode: 8-bit 4:2:2 and 10- and 12-bit 4:4:4 find the codec type whose
// writers take their samples, and come back sample for sample; the formats
// no decoder takes are refused before anything is decoded.
#include <cstring>

#include "MediahostAvciSupport.h"

namespace mediahost_avci {
namespace {

struct FormatCase {
  const char* name;
  int width, height;  // coded; the test writer does not crop
  bool interlaced;
  int chroma, bitDepth;
  const char* codec;   // what mediahost must find
  const char* pixfmt;  // a format both the samples and the decoder offer
  int shift;           // the format's 16-bit words are the samples shifted up this far
  bool component;      // the decompressor offers the format too
};
void PrintTo(const FormatCase& c, std::ostream* os) {
  *os << c.width << "x" << c.height << (c.interlaced ? " interlaced" : " progressive") << " chroma "
      << c.chroma << " " << c.bitDepth << "-bit";
}

avci::testing::TestPicture MakePicture(const FormatCase& c, uint32_t seed) {
  avci::testing::TestStreamConfig s;
  s.widthMbs = c.width / 16;
  s.heightMapUnits = c.interlaced ? c.height / 32 : c.height / 16;
  s.chromaFormat = c.chroma;
  s.bitDepth = c.bitDepth;
  s.mbaff = c.interlaced;
  s.maxLevel = 6;
  s.largeLevelPercent = 0;
  s.accessUnitDelimiter = true;
  s.seed = seed;
  return avci::testing::BuildTestPicture(s);
}

// The 16-bit word of `lane` of pixel (x, y): 'v216' Cb Y0 Cr Y1 a pixel pair,
// 'y416' A Y Cb Cr a pixel.
uint16_t Word(const std::vector<uint8_t>& frame, const std::string& pixfmt, int width, int x, int y,
              int lane) {
  const size_t pixel = size_t(y) * size_t(width) + size_t(pixfmt == "v216" ? x & ~1 : x);
  uint16_t v;
  std::memcpy(&v, frame.data() + pixel * (pixfmt == "v216" ? 4 : 8) + 2 * size_t(lane), 2);
  return v;
}

// Mismatches of a decoded frame against the picture the writer intended.
size_t Mismatches(const std::vector<uint8_t>& frame, const FormatCase& c,
                  const avci::testing::TestPicture& p) {
  const std::string f = c.pixfmt;
  const int w = c.width, cw = c.chroma == 3 ? w : w / 2;
  const int rows = c.height == 1088 ? 1080 : c.height;  // the raster's lines, of its coded 1088
  size_t bad = 0;
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < w; ++x) {
      const size_t luma = size_t(y) * size_t(w) + size_t(x);
      const size_t chroma = size_t(y) * size_t(cw) + size_t(c.chroma == 3 ? x : x / 2);
      const int lumaLane = f == "v216" ? 1 + 2 * (x & 1) : 1, cbLane = f == "v216" ? 0 : 2,
                crLane = f == "v216" ? 2 : 3;
      bad += Word(frame, f, w, x, y, lumaLane) != uint16_t(p.planes[0][luma] << c.shift);
      bad += Word(frame, f, w, x, y, cbLane) != uint16_t(p.planes[1][chroma] << c.shift);
      bad += Word(frame, f, w, x, y, crLane) != uint16_t(p.planes[2][chroma] << c.shift);
    }
  return bad;
}

class MediahostAvciSampleFormats : public MediahostAvci, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(MediahostAvciSampleFormats, DecodeToTheIntendedSamples) {
  const FormatCase& c = GetParam();
  constexpr int kFrames = 2;
  std::vector<avci::testing::TestPicture> pictures;
  std::vector<uint8_t> stream;
  for (int f = 0; f < kFrames; ++f) {
    pictures.push_back(MakePicture(c, uint32_t(f + 3)));
    stream.insert(stream.end(), pictures.back().stream.begin(), pictures.back().stream.end());
  }
  const std::string in = path("s.h264");
  WriteBytes(in, stream);
  for (const char* via : {"plugin", "component"}) {
    if (std::string(via) == "component" && !c.component) continue;
    SCOPED_TRACE(via);
    const CommandResult d = run("decode -i " + in + " --pixfmt " + c.pixfmt + " --via " + via + " -o " +
                                path("o.raw") + " --json");
    ASSERT_EQ(d.status, 0) << d.err;
    EXPECT_NE(d.out.find(std::string("\"codec\":\"") + c.codec + "\""), std::string::npos) << d.out;
    const std::vector<uint8_t> out = ReadBytes(path("o.raw"));
    ASSERT_EQ(out.size() % kFrames, 0u);
    const size_t frameBytes = out.size() / kFrames;
    for (int f = 0; f < kFrames; ++f) {
      const std::vector<uint8_t> one(out.begin() + std::ptrdiff_t(frameBytes * size_t(f)),
                                     out.begin() + std::ptrdiff_t(frameBytes * size_t(f + 1)));
      EXPECT_EQ(Mismatches(one, c, pictures[size_t(f)]), 0u) << "frame " << f;
    }
  }
}

// 8-bit 4:2:2 progressive and MBAFF ('xfi8', whose scan the description's
// field count gives), 10- and 12-bit 4:4:4 ('xf4a' and 'ai44': 'y416', which
// only the plug-in offers).
INSTANTIATE_TEST_SUITE_P(
    Formats, MediahostAvciSampleFormats,
    ::testing::Values(FormatCase{"Xfi8Progressive", 1280, 720, false, 2, 8, "xfi8", "v216", 8, true},
                      FormatCase{"Xfi8Mbaff", 1920, 1088, true, 2, 8, "xfi8", "v216", 8, true},
                      FormatCase{"Xf4a", 1280, 720, false, 3, 10, "xf4a", "y416", 6, false},
                      FormatCase{"Ai44", 1280, 720, false, 3, 12, "ai44", "y416", 4, false}),
    [](const ::testing::TestParamInfo<FormatCase>& p) { return std::string(p.param.name); });

TEST_F(MediahostAvci, SampleFormatsNoDecoderTakesAreRefused) {
  struct Case {
    FormatCase format;
    const char* message;
  };
  const Case cases[] = {
      {{"", 1280, 720, false, 1, 10, "", "", 0, false},
       "no AVC-Intra codec type for a 1280x720 progressive 4:2:0 10-bit raster"},
      {{"", 1440, 1088, false, 2, 10, "", "", 0, false},
       "no AVC-Intra codec type for a 1440x1088 progressive 4:2:2 10-bit raster"},
      {{"", 1280, 720, false, 3, 8, "", "", 0, false},
       "no AVC-Intra codec type for a 1280x720 progressive 4:4:4 8-bit raster"},
      {{"", 1920, 1088, true, 3, 12, "", "", 0, false},
       "no AVC-Intra codec type for a 1920x1088 interlaced 4:4:4 12-bit raster"},
      {{"", 1280, 720, false, 2, 12, "", "", 0, false},
       "no AVC-Intra codec type for a 1280x720 progressive 4:2:2 12-bit raster"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.message);
    WriteBytes(path("s.h264"), MakePicture(k.format, 1).stream);
    WriteBytes(path("o.raw"), {1, 2, 3});
    const CommandResult d = run("decode -i " + path("s.h264") + " --pixfmt v216 -o " + path("o.raw"));
    EXPECT_EQ(d.status, 1);
    EXPECT_NE(d.err.find(k.message), std::string::npos) << d.err;
    EXPECT_EQ(ReadBytes(path("o.raw")), std::vector<uint8_t>({1, 2, 3}));
  }
}

// At half size the decoders write 4:4:4 pictures into '2vuy' alone: 'r408',
// which both take at half size, is refused as not offered, not decoded into
// frames reported as damaged.
TEST_F(MediahostAvci, HalfSize444DecodesInto2vuyOnly) {
  const FormatCase c{"", 1280, 720, false, 3, 10, "xf4a", "", 0, false};
  WriteBytes(path("s.h264"), MakePicture(c, 1).stream);
  for (const char* via : {"plugin", "component"}) {
    SCOPED_TRACE(via);
    const std::string run2vuy = "decode -i " + path("s.h264") + " --mode half --via " + via;
    const CommandResult good = run(run2vuy + " --pixfmt 2vuy -o " + path("o.raw"));
    ASSERT_EQ(good.status, 0) << good.err;
    EXPECT_EQ(ReadBytes(path("o.raw")).size(), size_t(640 * 360 * 2));
    const CommandResult r408 = run(run2vuy + " --pixfmt r408 -o " + path("r.raw"));
    EXPECT_EQ(r408.status, 1);
    EXPECT_NE(r408.err.find("does not offer pixel format r408 at half size for 4:4:4 'xf4a' frames"),
              std::string::npos)
        << r408.err;
    EXPECT_FALSE(std::filesystem::exists(path("r.raw")));
  }
}

}  // namespace
}  // namespace mediahost_avci
