// mediahost run as a command on generated input: exit status, summaries, raw
// output, PNG snapshots read back through libpng, and clear failures.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "corlen/testing/CorTestFrameWriter.h"
#include "tools/mediahost/MediaPixels.h"
#include "tools/mediahost/MediaStream.h"

namespace {

struct CommandResult {
  int status;
  std::string out, err;
};

class MediahostCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("mediahost-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  CommandResult run(const std::string& args, const std::string& env = "") const {
    const std::string out = path("stdout"), err = path("stderr");
    const std::string command = env + " " + MEDIAHOST_COMMAND + " " + args + " >" + out + " 2>" + err;
    const int raw = std::system(command.c_str());
    auto slurp = [](const std::string& p) {
      std::ifstream in(p);
      return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(out), slurp(err)};
  }

  std::filesystem::path dir_;
};

std::vector<uint8_t> ReadBytes(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& p, const std::vector<uint8_t>& bytes) {
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A stream of Corlen frames made by the test frame writer (DC levels per block).
std::vector<uint8_t> DcStream(uint32_t codecType, int32_t w, int32_t h, int32_t frames) {
  MediaStreamHeader header;
  header.codecType = codecType;
  header.width = w;
  header.height = h;
  std::vector<uint8_t> stream = MediaStreamWriteHeader(header);
  for (int32_t i = 0; i < frames; ++i) {
    CorTestFrameRecipe recipe;
    recipe.width = w;
    recipe.height = h;
    recipe.coefficients = [i](int32_t, int32_t mbX, int32_t mbY, int32_t block, int16_t* c) {
      // x = c * 4 * 1 / 2 = 64 k + 16: level k per block.
      const int k = ((mbX * 7 + mbY * 3 + block * 5 + i) % 60) - 30;
      c[0] = int16_t(32 * k + 8);
    };
    const std::vector<uint8_t> frame = CorBuildTestFrame(recipe);
    MediaStreamAppendFrame(&stream, frame.data(), uint32_t(frame.size()));
  }
  return stream;
}

struct Png {
  int32_t width = 0, height = 0;
  std::vector<uint8_t> rgb;
};

Png ReadPng(const std::string& p) {
  Png result;
  FILE* file = std::fopen(p.c_str(), "rb");
  if (!file) return result;
  std::unique_ptr<FILE, int (*)(FILE*)> closer(file, std::fclose);
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return Png{};
  }
  png_init_io(png, file);
  png_read_info(png, info);
  if (png_get_color_type(png, info) == PNG_COLOR_TYPE_RGB && png_get_bit_depth(png, info) == 8) {
    result.width = int32_t(png_get_image_width(png, info));
    result.height = int32_t(png_get_image_height(png, info));
    result.rgb.resize(size_t(result.width) * size_t(result.height) * 3);
    for (int32_t row = 0; row < result.height; ++row)
      png_read_row(png, result.rgb.data() + size_t(row) * size_t(result.width) * 3, nullptr);
  }
  png_destroy_read_struct(&png, &info, nullptr);
  return result;
}

// Reference conversion of a 2vuy frame to 8-bit RGB: video range, BT.601 below
// 720 rows, each pixel with its pair's chroma, rounded to nearest.
std::vector<uint8_t> Reference2vuyToRgb(const std::vector<uint8_t>& frame, int32_t w, int32_t h) {
  std::vector<uint8_t> rgb;
  const double kr = 0.299, kb = 0.114, kg = 1 - kr - kb;
  for (int32_t row = 0; row < h; ++row) {
    for (int32_t x = 0; x < w; ++x) {
      const uint8_t* pair = &frame[size_t(row) * size_t(2 * w) + size_t(x & ~1) * 2];
      const double y = (pair[(x & 1) ? 3 : 1] - 16) / 219.0, pb = (pair[0] - 128) / 224.0,
                   pr = (pair[2] - 128) / 224.0;
      const double r = y + 2 * (1 - kr) * pr, b = y + 2 * (1 - kb) * pb, g = (y - kr * r - kb * b) / kg;
      for (double v : {r, g, b}) rgb.push_back(uint8_t(std::lround(std::min(255.0, std::max(0.0, v * 255)))));
    }
  }
  return rgb;
}

TEST_F(MediahostCommand, ListsTheBundleAndItsEntryPoints) {
  const CommandResult r = run("list");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("com.varnel.codexa.Vosker"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("CorVideoDecoder_CreateInstance"), std::string::npos);
  EXPECT_NE(r.out.find("CorVideoEncoder_CreateInstance"), std::string::npos);
  EXPECT_EQ(r.out.find("MISSING"), std::string::npos);
  const CommandResult json = run("list --json");
  ASSERT_EQ(json.status, 0);
  EXPECT_EQ(json.out.rfind("{\"bundles\":[", 0), 0u);
  EXPECT_NE(json.out.find("\"exported\":true"), std::string::npos);
  // An empty plug-in path, by flag and by environment: no bundles.
  const CommandResult none = run("list --plugin-path " + path("nothing"));
  EXPECT_EQ(none.status, 0);
  EXPECT_NE(none.out.find("0 bundles"), std::string::npos);
  EXPECT_NE(run("list", "MEDIAHOST_PLUGIN_PATH=" + path("nothing")).out.find("0 bundles"), std::string::npos);
}

TEST_F(MediahostCommand, PatternsInEveryFormat) {
  for (const MediaPixelFormat& f : MediaPixelFormats()) {
    for (const char* name : {"bars", "ramp", "zoneplate", "noise", "motion"}) {
      SCOPED_TRACE(std::string(f.name) + " " + name);
      const std::string out = path("p.raw");
      const CommandResult r = run(std::string("pattern --name ") + name + " --pixfmt " + f.name + " --size 38x10 --frames 2 -o " + out);
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(int64_t(ReadBytes(out).size()), 2 * MediaFrameBytes(f.code, 38, 10));
    }
  }
  // Noise and motion change from frame to frame.
  ASSERT_EQ(run("pattern --name motion --pixfmt 2vuy --size 64x32 --frames 2 -o " + path("m.raw")).status, 0);
  const auto motion = ReadBytes(path("m.raw"));
  EXPECT_NE(std::vector<uint8_t>(motion.begin(), motion.begin() + 4096),
            std::vector<uint8_t>(motion.begin() + 4096, motion.end()));
  const CommandResult bad = run("pattern --name plaid --pixfmt 2vuy --size 8x8 -o " + path("x.raw"));
  EXPECT_NE(bad.status, 0);
  EXPECT_NE(bad.err.find("unknown pattern"), std::string::npos);
}

TEST_F(MediahostCommand, DecodesWithReferencePngAndJson) {
  const int32_t w = 64, h = 32;
  WriteBytes(path("s.mhs"), DcStream(0x6372636E, w, h, 3));  // 'crcn'
  // First decode: raw output; it is then its own reference.
  CommandResult r = run("decode -i " + path("s.mhs") + " --pixfmt 2vuy -o " + path("out.raw") + " --png " + path("f.png") +
              " --png-frame 1");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("decoded 3 frames"), std::string::npos) << r.out;
  const auto raw = ReadBytes(path("out.raw"));
  ASSERT_EQ(raw.size(), size_t(3 * w * h * 2));

  const Png png = ReadPng(path("f.png"));
  ASSERT_EQ(png.width, w);
  ASSERT_EQ(png.height, h);
  const std::vector<uint8_t> second(raw.begin() + w * h * 2, raw.begin() + 2 * w * h * 2);
  EXPECT_EQ(png.rgb, Reference2vuyToRgb(second, w, h));

  r = run("decode -i " + path("s.mhs") + " --pixfmt 2vuy --ref " + path("out.raw") + " --json");
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* key : {"\"frames\":3", "\"bytes\":", "\"seconds\":", "\"fps\":", "\"psnr\":{\"Y\":99",
                          "\"psnr_y\":99"})
    EXPECT_NE(r.out.find(key), std::string::npos) << key << " in " << r.out;

  // A reference that differs by one code in every luma sample: PSNR 20 log10(255) = 48.13 dB.
  std::vector<uint8_t> shifted = raw;
  for (size_t i = 1; i < shifted.size(); i += 2) shifted[i] = uint8_t(shifted[i] < 255 ? shifted[i] + 1 : 254);
  WriteBytes(path("shifted.raw"), shifted);
  r = run("decode -i " + path("s.mhs") + " --pixfmt 2vuy --ref " + path("shifted.raw") + " --json");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\"psnr_y\":48.13"), std::string::npos) << r.out;
}

TEST_F(MediahostCommand, ReducedAndFieldDecodes) {
  WriteBytes(path("s.mhs"), DcStream(0x63726368, 64, 32, 1));  // 'crch'
  struct Case {
    const char* args;
    const char* pixfmt;
    size_t bytes;
  };
  for (const Case c : {Case{"--mode half", "2vuy", 32 * 16 * 2}, Case{"--mode quarter", "y408", 16 * 8 * 4},
                       Case{"--field top", "2vuy", 64 * 16 * 2}}) {
    SCOPED_TRACE(c.args);
    const CommandResult r = run("decode -i " + path("s.mhs") + " --pixfmt " + c.pixfmt + " " + c.args + " -o " + path("o.raw"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadBytes(path("o.raw")).size(), c.bytes);
  }
}

TEST_F(MediahostCommand, FailuresAreOneLineWithNonZeroStatus) {
  const std::vector<uint8_t> good = DcStream(0x6372636E, 64, 32, 1);
  WriteBytes(path("truncated.mhs"), std::vector<uint8_t>(good.begin(), good.end() - 10));
  std::vector<uint8_t> unknown = good;
  unknown[8] = 'z';  // codec type 'zrcn'
  WriteBytes(path("unknown.mhs"), unknown);
  WriteBytes(path("good.mhs"), good);
  WriteBytes(path("p.raw"), std::vector<uint8_t>(64 * 32 * 2, 128));
  struct Case {
    std::string args;
    std::string message;
  };
  const Case cases[] = {
      {"decode -i " + path("missing.mhs") + " --pixfmt 2vuy", "cannot open"},
      {"decode -i " + path("truncated.mhs") + " --pixfmt 2vuy", "byte 32: frame runs past the end"},
      {"decode -i " + path("unknown.mhs") + " --pixfmt 2vuy", "no decoder plug-in for codec type 'zrcn'"},
      {"decode -i " + path("truncated.mhs") + " --pixfmt nv12", "unknown pixel format"},
      {"encode --codec cr4x -i " + path("p.raw") + " --pixfmt 2vuy --size 64x32 -o " + path("o.mhs"),
       "no encoder plug-in for codec type 'cr4x'"},
      {"decode -i " + path("good.mhs") + " --pixfmt v210 --field top", "frame 0: bad argument (-12902)"},
      {"encode --codec abcd -i " + path("p.raw") + " --pixfmt 2vuy --size 64x32 -o " + path("o.mhs"),
       "no encoder plug-in for codec type 'abcd'"},
      {"encode --codec crch -i " + path("p.raw") + " --pixfmt 2vuy --size 64x33 -o " + path("o.mhs"),
       "not a whole number"},
      {"frobnicate", "unknown command"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const CommandResult r = run(c.args);
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.err.rfind("mediahost: ", 0), 0u);
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
}

TEST_F(MediahostCommand, EncodesAndDecodesBack) {
  ASSERT_EQ(run("pattern --name zoneplate --pixfmt 2vuy --size 64x32 --frames 2 -o " + path("src.raw")).status, 0);
  const CommandResult encoded = run("encode --codec crch -i " + path("src.raw") + " --pixfmt 2vuy --size 64x32 -o " +
                          path("c.mhs") + " --json");
  ASSERT_EQ(encoded.status, 0) << encoded.err;
  EXPECT_NE(encoded.out.find("\"frames\":2"), std::string::npos);
  const CommandResult decoded = run("decode -i " + path("c.mhs") + " --pixfmt 2vuy --ref " + path("src.raw") + " --json");
  ASSERT_EQ(decoded.status, 0) << decoded.err;
  const size_t at = decoded.out.find("\"psnr_y\":");
  ASSERT_NE(at, std::string::npos);
  EXPECT_GT(std::stod(decoded.out.substr(at + 9)), 35.0);
}

}  // namespace

namespace {

// The same jobs through the Ambrel components (--via component) and the Vosker
// plug-ins: the streams and the decoded pictures are the same bytes.
TEST_F(MediahostCommand, ComponentPathMatchesThePluginPath) {
  struct Case {
    const char* codec;
    const char* source;
    const char* field;
    std::vector<const char*> destinations;
  };
  const Case cases[] = {
      {"crcn", "2vuy", "progressive", {"2vuy", "v210", "y416"}},
      {"crch", "y416", "tff", {"2vuy", "b64a"}},
      {"crco", "b64a", "bff", {"y408"}},
      {"cr4h", "y416", "progressive", {"y416", "BGRA", "2vuy"}},
      {"cr4h", "b64a", "progressive", {"b64a"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.codec) + " " + c.source + " " + c.field);
    ASSERT_EQ(run(std::string("pattern --name zoneplate --pixfmt ") + c.source + " --size 96x48 --frames 2 -o " +
                  path("src.raw"))
                  .status,
              0);
    const std::string encode = std::string("encode --codec ") + c.codec + " -i " + path("src.raw") + " --pixfmt " +
                               c.source + " --size 96x48 --field " + c.field;
    CommandResult r = run(encode + " -o " + path("plugin.mhs"));
    ASSERT_EQ(r.status, 0) << r.err;
    r = run(encode + " -o " + path("component.mhs") + " --via component");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<uint8_t> stream = ReadBytes(path("plugin.mhs"));
    ASSERT_GT(stream.size(), size_t(kMediaStreamHeaderSize));
    EXPECT_EQ(ReadBytes(path("component.mhs")), stream);
    for (const char* destination : c.destinations) {
      SCOPED_TRACE(destination);
      const std::string decode = "decode -i " + path("plugin.mhs") + " --pixfmt " + destination;
      r = run(decode + " -o " + path("plugin.raw"));
      ASSERT_EQ(r.status, 0) << r.err;
      r = run(decode + " -o " + path("component.raw") + " --via component");
      ASSERT_EQ(r.status, 0) << r.err;
      const std::vector<uint8_t> picture = ReadBytes(path("plugin.raw"));
      EXPECT_EQ(int64_t(picture.size()), 2 * MediaFrameBytes(MediaFindPixelFormat(destination)->code, 96, 48));
      EXPECT_EQ(ReadBytes(path("component.raw")), picture);
    }
  }
}

TEST_F(MediahostCommand, ComponentPathFailures) {
  WriteBytes(path("good.mhs"), DcStream(0x6372636E, 64, 32, 1));
  WriteBytes(path("p.raw"), std::vector<uint8_t>(64 * 32 * 2, 128));
  struct Case {
    std::string args;
    std::string message;
  };
  const Case cases[] = {
      {"decode -i " + path("good.mhs") + " --pixfmt 2vuy --mode half --via component", "full size"},
      {"decode -i " + path("good.mhs") + " --pixfmt 2vuy --via carrier", "bad --via"},
      {"decode -i " + path("good.mhs") + " --pixfmt 2vuy --via component --plugin-path " + path("none"),
       "no decompressor component for codec type 'crcn'"},
      {"encode --codec cr4x -i " + path("p.raw") + " --pixfmt 2vuy --size 64x32 -o " + path("o.mhs") +
           " --via component",
       "no compressor component for codec type 'cr4x'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const CommandResult r = run(c.args);
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
}

}  // namespace
