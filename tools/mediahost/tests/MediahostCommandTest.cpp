// mediahost run as a command on generated input: exit status, summaries, raw
// output, PNG snapshots read back through libpng, and clear failures.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "aes3/core/AES3Packet.h"
#include "corlen/testing/CorTestFrameWriter.h"
#include "media_stream/MediaStream.h"
#include "mxf_import/testing/MXImportFileBuilder.h"
#include "mxf_wrap/testing/MWEssenceSamples.h"
#include "mxf_wrap/testing/MWSampleFiles.h"
#include "mxf_writer/MXPictureCodingTable.h"
#include "mxf_writer/testing/MXFileWalk.h"
#include "mxf_writer/testing/MXWriterTestSupport.h"
#include "tools/mediahost/MediaAes3File.h"
#include "tools/mediahost/MediaOutput.h"
#include "tools/mediahost/MediaPixels.h"
#include "tools/mediahost/tests/MediahostMxfChecks.h"
#include "tools/mediahost/tests/MediahostTestRun.h"

namespace {

using mediahost_test::CommandResult;
using mediahost_test::ExpectOneLineFailure;
using mediahost_test::PictureElementValues;
using mediahost_test::ReadBytes;
using mediahost_test::TrackOfKind;
using mediahost_test::WavData;
using mediahost_test::WriteBytes;

class MediahostCommand : public mediahost_test::MediahostTest {};

size_t CountOf(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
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
  // The Ambrel bundle's components: a compressor for each profile it
  // encodes, a decompressor for each of the six, each with its name.
  EXPECT_NE(r.out.find("com.varnel.halvern.Ambrel"), std::string::npos);
  const char* const names[][2] = {{"crch", "Corlen 422 Meldo"}, {"crcn", "Corlen 422"},
                                  {"crcs", "Corlen 422 Varo"},  {"crco", "Corlen 422 Kesto"},
                                  {"cr4h", "Corlen 4444"},      {"cr4x", "Corlen 4444 Zanto"}};
  for (const auto& [subtype, name] : names) {
    SCOPED_TRACE(subtype);
    const std::string tail = std::string(subtype) + " vrnl " + name + "\n";
    EXPECT_EQ(CountOf(r.out, "CorDecompressorComponentDispatch exported  " + tail), 1u) << r.out;
    EXPECT_EQ(CountOf(r.out, "CorCompressorComponentDispatch   exported  " + tail),
              std::string(subtype) == "cr4x" ? 0u : 1u);
    EXPECT_NE(json.out.find("{\"type\":\"imdc\",\"subtype\":\"" + std::string(subtype) +
                            "\",\"manufacturer\":\"vrnl\",\"name\":\"" + name +
                            "\",\"entry_point\":\"CorDecompressorComponentDispatch\",\"exported\":true}"),
              std::string::npos);
  }
  // Ambrel's eleven (other bundles on the path list their own).
  EXPECT_EQ(CountOf(json.out, "\"entry_point\":\"CorCompressorComponentDispatch\"") +
                CountOf(json.out, "\"entry_point\":\"CorDecompressorComponentDispatch\""),
            11u);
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
      const CommandResult r = run(std::string("pattern --name ") + name + " --pixfmt " + f.name +
                                  " --size 38x10 --frames 2 -o " + out);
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
  CommandResult r = run("decode -i " + path("s.mhs") + " --pixfmt 2vuy -o " + path("out.raw") + " --png " +
                        path("f.png") + " --png-frame 1");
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
  for (const char* key :
       {"\"frames\":3", "\"bytes\":", "\"seconds\":", "\"fps\":", "\"psnr\":{\"Y\":99", "\"psnr_y\":99"})
    EXPECT_NE(r.out.find(key), std::string::npos) << key << " in " << r.out;

  // A reference that differs by one code in every luma sample: PSNR 20 log10(255) = 48.13 dB.
  std::vector<uint8_t> shifted = raw;
  for (size_t i = 1; i < shifted.size(); i += 2)
    shifted[i] = uint8_t(shifted[i] < 255 ? shifted[i] + 1 : 254);
  WriteBytes(path("shifted.raw"), shifted);
  r = run("decode -i " + path("s.mhs") + " --pixfmt 2vuy --ref " + path("shifted.raw") + " --json");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\"psnr_y\":48.13"), std::string::npos) << r.out;

  // A reference of another raster (more bytes than the stream's frames) is
  // refused rather than compared against other pixels.
  const std::vector<uint8_t> wider(raw.size() + raw.size() / 4, 0x80);
  WriteBytes(path("wider.raw"), wider);
  r = run("decode -i " + path("s.mhs") + " --pixfmt 2vuy --ref " + path("wider.raw") + " --json");
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("the reference holds more than the stream's 3"), std::string::npos) << r.err;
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
    const CommandResult r =
        run("decode -i " + path("s.mhs") + " --pixfmt " + c.pixfmt + " " + c.args + " -o " + path("o.raw"));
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
      {"decode -i " + path("good.mhs") + " --pixfmt v210 --field top",
       "does not offer decode mode 3 (top field) in v210 for 'crcn' frames that are progressive"},
      {"encode --codec abcd -i " + path("p.raw") + " --pixfmt 2vuy --size 64x32 -o " + path("o.mhs"),
       "no encoder plug-in for codec type 'abcd'"},
      {"encode --codec crch -i " + path("p.raw") + " --pixfmt 2vuy --size 64x33 -o " + path("o.mhs"),
       "not a whole number"},
      {"frobnicate", "unknown command"},
      {"decode -i " + path("good.mhs") + " --pixfmt 2vuy --png-frame 0 -o " + path("o.raw"),
       "--png-frame picks the frame of --png: give --png FILE too"},
      {"encode --codec crcn -i " + path("p.raw") + " --pixfmt 2vuy --size 64x32 --start 01:00:00:00 -o " +
           path("o.mhs"),
       "--format and --start are for --codec avci"},
      {"encode --codec crcn -i " + path("p.raw") + " --pixfmt 2vuy --size 64x32 --format 34 -o " +
           path("o.mhs"),
       "--format and --start are for --codec avci"},
      {"encode --codec crcn -i " + path("p.raw") + " --pixfmt 2vuy --size 64x32 --rate 25/0 -o " +
           path("o.mhs"),
       "bad --rate '25/0'"},
      {"encode --codec avci --format 41 -i " + path("p.raw") +
           " --pixfmt v210 --size 1280x720 --via plugin -o " + path("o.h264"),
       "--via does not apply"},
      {"import " + path("good.mhs") + " -o " + path("o.bin"), "-o writes the track --extract N picks"},
      {"import " + path("good.mhs") + " --extract 3x -o " + path("o.bin"), "bad --extract '3x'"},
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

// A file type, codec type, format or pixel format that a command does not
// know, or that nothing on the plug-in path serves, is a usage error (status 2)
// that points at the list of what there is; what a file says of itself (a
// stream of a codec type no decoder serves) is a data error (status 1).
TEST_F(MediahostCommand, UnknownTypesAndFormatsAreUsageErrors) {
  std::vector<uint8_t> zrcn = DcStream(0x6372636E, 64, 32, 1);
  zrcn[8] = 'z';
  WriteBytes(path("zrcn.mhs"), zrcn);
  WriteBytes(path("s.mhs"), DcStream(0x6372636E, 64, 32, 1));
  WriteBytes(path("p.raw"), std::vector<uint8_t>(64 * 32 * 2, 128));
  const std::string wrap = " -i " + path("s.mhs") + " -o " + path("o.mxf");
  const std::string encode = " -i " + path("p.raw") + " --pixfmt 2vuy --size 64x32 -o " + path("o.out");
  struct Case {
    std::string args;
    int status;
    std::string message;
  };
  const Case cases[] = {
      {"wrap --type 999" + wrap, 2, "unknown file type 999 (see wrap --list-types)"},
      {"wrap --type 74 -i " + path("missing") + " -o " + path("o.mxf"), 2,
       "unknown file type 74 (see wrap --list-types)"},
      {"wrap --type 13" + wrap, 2, "file type 13 cannot be written (see wrap --list-types)"},
      {"wrap --type 100" + wrap, 2, "no essence splitter serves file type 100 (see wrap --list-types)"},
      {"wrap --type abc" + wrap, 2, "bad --type 'abc'"},
      {"encode --codec abcd" + encode, 2,
       "no encoder plug-in for codec type 'abcd' on the plug-in path (see mediahost list)"},
      {"encode --codec cr4x --via component" + encode, 2,
       "no compressor component for codec type 'cr4x' on the plug-in path (see mediahost list)"},
      {"encode --codec crcn --plugin-path " + path("none") + encode, 2,
       "no encoder plug-in for codec type 'crcn' on the plug-in path (see mediahost list)"},
      {"encode --codec abcde" + encode, 2, "bad --codec 'abcde' (four characters)"},
      {"encode --codec avci --format 999" + encode, 2, "unknown AVC-Intra --format '999'"},
      {"decode -i " + path("s.mhs") + " --pixfmt nv12 -o " + path("o.out"), 2, "unknown pixel format 'nv12'"},
      {"export --plugin Keldane --file-type NOPE --pixfmt 2vuy --size 64x32 --rate 25" + encode, 2,
       "unknown file type 'NOPE' (see export --list-types)"},
      {"decode -i " + path("zrcn.mhs") + " --pixfmt 2vuy -o " + path("o.out"), 1,
       "no decoder plug-in for codec type 'zrcn' on the plug-in path"},
      {"wrap --type 273" + wrap, 1,
       path("s.mhs") + ": byte 12: the stream is 64x32, file type 273 is 1280x720"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const CommandResult r = run(c.args);
    ExpectOneLineFailure(r, c.message);
    EXPECT_EQ(r.status, c.status);
    EXPECT_FALSE(std::filesystem::exists(path("o.mxf")));
    EXPECT_FALSE(std::filesystem::exists(path("o.out")));
  }
}

TEST_F(MediahostCommand, EncodesAndDecodesBack) {
  ASSERT_EQ(
      run("pattern --name zoneplate --pixfmt 2vuy --size 64x32 --frames 2 -o " + path("src.raw")).status, 0);
  const CommandResult encoded = run("encode --codec crch -i " + path("src.raw") +
                                    " --pixfmt 2vuy --size 64x32 -o " + path("c.mhs") + " --json");
  ASSERT_EQ(encoded.status, 0) << encoded.err;
  EXPECT_NE(encoded.out.find("\"frames\":2"), std::string::npos);
  const CommandResult decoded =
      run("decode -i " + path("c.mhs") + " --pixfmt 2vuy --ref " + path("src.raw") + " --json");
  ASSERT_EQ(decoded.status, 0) << decoded.err;
  const size_t at = decoded.out.find("\"psnr_y\":");
  ASSERT_NE(at, std::string::npos);
  EXPECT_GT(std::stod(decoded.out.substr(at + 9)), 35.0);
}

// The vector members of every kernel table against the plain reference
// members, through the deliverables: encoding and decoding with --cpu-flags
// none (reference members only) give the same bytes as with every tier the
// processor has, for every profile, source and destination format, reduced
// sizes and both the plug-in and the component path.
TEST_F(MediahostCommand, ReferenceMembersGiveTheSameBytes) {
  struct Source {
    const char* codec;
    const char* pixfmt;
  };
  const Source sources[] = {{"crch", "2vuy"}, {"crcn", "v210"}, {"crcs", "v216"}, {"crco", "y416"},
                            {"cr4h", "b64a"}, {"cr4h", "r4fl"}, {"crch", "32"}};
  const char* const destinations[] = {"2vuy", "v210", "v216", "y408", "r408", "v408", "y416",
                                      "r4fl", "32",   "BGRA", "b64a", "n302", "R10k", "r210"};
  const char* const sizeArgs = " --size 200x72";
  for (const Source& source : sources) {
    SCOPED_TRACE(std::string(source.codec) + " from " + source.pixfmt);
    const std::string raw = path("src.raw");
    ASSERT_EQ(run(std::string("pattern --name zoneplate --pixfmt ") + source.pixfmt + sizeArgs +
                  " --frames 2 -o " + raw)
                  .status,
              0);
    std::string streams[2];
    for (int reference = 0; reference < 2; ++reference) {
      streams[reference] = path(reference ? "ref.mhs" : "vec.mhs");
      const CommandResult r =
          run(std::string("encode --codec ") + source.codec + " -i " + raw + " --pixfmt " + source.pixfmt +
              sizeArgs + " -o " + streams[reference] + (reference ? " --cpu-flags none" : ""));
      ASSERT_EQ(r.status, 0) << r.err;
    }
    ASSERT_EQ(ReadBytes(streams[0]), ReadBytes(streams[1])) << "encoded streams differ";
    for (const char* destination : destinations) {
      for (const char* job : {"", " --mode half", " --mode quarter", " --via component"}) {
        // Reduced sizes exist for the 8-bit 4:2:2 and 4:4:4 stores only.
        const bool reduced = std::string(job).find("--mode") != std::string::npos;
        const std::string d = destination;
        if (reduced && d != "2vuy" && d != "y408" && d != "r408") continue;
        std::vector<uint8_t> decoded[2];
        CommandResult results[2];
        for (int reference = 0; reference < 2; ++reference) {
          const std::string out = path(reference ? "ref.raw" : "vec.raw");
          results[reference] = run("decode -i " + streams[0] + " --pixfmt " + destination + job + " -o " +
                                   out + (reference ? " --cpu-flags none" : ""));
          decoded[reference] = ReadBytes(out);
        }
        // A path that does not offer a format refuses it alike with either members.
        if (results[0].status != 0 && results[0].err.find("does not offer") != std::string::npos) {
          EXPECT_EQ(results[1].status, results[0].status) << destination << job;
          EXPECT_EQ(results[1].err, results[0].err) << destination << job;
          continue;
        }
        ASSERT_EQ(results[0].status, 0) << destination << job << ": " << results[0].err;
        ASSERT_EQ(results[1].status, 0) << destination << job << ": " << results[1].err;
        EXPECT_FALSE(decoded[0].empty());
        EXPECT_EQ(decoded[0], decoded[1]) << "decoded into " << destination << job;
      }
    }
  }
  const CommandResult bad = run("list --cpu-flags sse9");
  EXPECT_NE(bad.status, 0);
  EXPECT_NE(bad.err.find("--cpu-flags"), std::string::npos) << bad.err;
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
    ASSERT_EQ(run(std::string("pattern --name zoneplate --pixfmt ") + c.source +
                  " --size 96x48 --frames 2 -o " + path("src.raw"))
                  .status,
              0);
    const std::string encode = std::string("encode --codec ") + c.codec + " -i " + path("src.raw") +
                               " --pixfmt " + c.source + " --size 96x48 --field " + c.field;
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
      EXPECT_EQ(int64_t(picture.size()),
                2 * MediaFrameBytes(MediaFindPixelFormat(destination)->code, 96, 48));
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
      // The component offers no single field of one parity.
      {"decode -i " + path("good.mhs") + " --pixfmt 2vuy --field top --via component",
       "--via component does not offer decode mode 3 (top field)"},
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

// The structure every wrapped file must show, by an independent KLV walk,
// and its frames: one picture element each, or one edit unit each of an
// OP-Atom file's clip.
void ExpectWrappedFile(const std::vector<uint8_t>& f, uint64_t frames) {
  const MXF::Testing::FileWalk w = MXF::Testing::walkFile(f);
  EXPECT_EQ(MXF::Testing::structureProblems(f, w), std::vector<std::string>{});
  EXPECT_GE(w.partitions.size(), 2u);
  EXPECT_EQ(MXF::Testing::countFrames(f, w), frames);
}

// A mediahost stream through a pipe decodes to the bytes its file decodes to
// (decode looks at a pipe's first bytes to tell what it holds, and reads them
// again); one cut inside its last frame fails there, as its file does.
TEST_F(MediahostCommand, StreamThroughAPipeDecodesAsItsFile) {
  makeBarsAndCorlenStream("p.raw", "s.mhs");
  const CommandResult file = run("decode -i " + path("s.mhs") + " --pixfmt v210 -o " + path("f.raw"));
  ASSERT_EQ(file.status, 0) << file.err;
  const CommandResult piped =
      run("decode -i /dev/stdin --pixfmt v210 -o " + path("q.raw"), "cat " + path("s.mhs") + " |");
  ASSERT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(ReadBytes(path("q.raw")), ReadBytes(path("f.raw")));
  std::vector<uint8_t> cut = ReadBytes(path("s.mhs"));
  cut.resize(cut.size() - 100);
  WriteBytes(path("cut.mhs"), cut);
  const CommandResult cutFile = run("decode -i " + path("cut.mhs") + " --pixfmt v210 -o " + path("c.raw"));
  const CommandResult cutPipe =
      run("decode -i /dev/stdin --pixfmt v210 -o " + path("c.raw"), "cat " + path("cut.mhs") + " |");
  EXPECT_NE(cutFile.status, 0);
  EXPECT_NE(cutPipe.status, 0);
  const std::string where = cutFile.err.substr(cutFile.err.find(": byte "));
  EXPECT_NE(where.find("frame runs past the end of the file"), std::string::npos) << cutFile.err;
  EXPECT_EQ(cutPipe.err, "mediahost: /dev/stdin" + where);
  EXPECT_FALSE(std::filesystem::exists(path("c.raw")));
}

// pattern -> encode -> wrap -> mxf-info: the file carries the encoded frames
// and mxf-info lists its partitions, packages, tracks and index.
TEST_F(MediahostCommand, WrapsAnEncodedCorlenStreamAndDescribesIt) {
  makeBarsAndCorlenStream("p.raw", "s.mhs");
  // File type 272: Corlen, 1280x720 progressive, frame-wrapped. The rate comes
  // from the stream; 10:00:00:00 at 25 frames per second is frame 900000.
  const CommandResult wrapped =
      run("wrap --type 272 -i " + path("s.mhs") + " --start 10:00:00:00 -o " + path("o.mxf") + " --json");
  ASSERT_EQ(wrapped.status, 0) << wrapped.err;
  EXPECT_NE(wrapped.out.find("\"frames\":3"), std::string::npos) << wrapped.out;
  EXPECT_NE(wrapped.out.find("\"start\":900000"), std::string::npos) << wrapped.out;
  const std::vector<uint8_t> file = ReadBytes(path("o.mxf"));
  EXPECT_NE(wrapped.out.find("\"bytes\":" + std::to_string(file.size())), std::string::npos);
  ExpectWrappedFile(file, 3);

  // The essence items hold the stream's frames byte for byte.
  MediaStreamReader stream;
  const std::vector<uint8_t> streamBytes = ReadBytes(path("s.mhs"));
  ASSERT_TRUE(stream.parse(streamBytes.data(), streamBytes.size()));
  ASSERT_EQ(stream.frames.size(), 3u);
  const MXF::Testing::FileWalk walk = MXF::Testing::walkFile(file);
  size_t picture = 0;
  for (const auto& item : walk.items) {
    if (!MXF::Testing::isPictureElementKey(item.key) || picture >= 3) continue;
    const MediaStreamFrame& f = stream.frames[picture++];
    ASSERT_EQ(item.size, f.size + 20u);  // 16-byte key, 4-byte length
    EXPECT_TRUE(std::equal(streamBytes.begin() + std::ptrdiff_t(f.offset),
                           streamBytes.begin() + std::ptrdiff_t(f.offset + f.size),
                           file.begin() + std::ptrdiff_t(item.offset + 20)));
  }
  EXPECT_EQ(picture, 3u);

  const CommandResult info = run("mxf-info " + path("o.mxf"));
  ASSERT_EQ(info.status, 0) << info.err;
  EXPECT_TRUE(info.err.empty()) << info.err;
  EXPECT_EQ(info.out.rfind("partition header at 0:", 0), 0u) << info.out;
  for (uint64_t offset : walk.partitions)
    EXPECT_NE(info.out.find(" at " + std::to_string(offset) + ": version 1.3"), std::string::npos) << offset;
  EXPECT_EQ(CountOf(info.out, "partition "), walk.partitions.size());
  EXPECT_NE(info.out.find("random index pack"), std::string::npos);
  EXPECT_NE(info.out.find(": " + std::to_string(walk.partitions.size()) + " partitions"), std::string::npos);
  EXPECT_EQ(CountOf(info.out, "material package at "), 1u);
  EXPECT_EQ(CountOf(info.out, "file package at "), 1u);
  EXPECT_EQ(CountOf(info.out, "\ntrack at "), 4u);  // time code and picture, in each package
  EXPECT_EQ(CountOf(info.out, "CDCI descriptor at "), 1u);
  EXPECT_NE(info.out.find("duration 3, edit unit bytes 0, entries 3"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("essence items: 3,"), std::string::npos);

  EXPECT_NE(info.out.find("\noperational pattern OP1a (06.0e.2b.34.04.01.01.01.0d.01.02.01.01.01.09.00)\n"),
            std::string::npos);
  EXPECT_NE(
      info.out.find("\npicture: edit rate 25/1, start 10:00:00:00, duration 3, 3 frames in the essence\n"),
      std::string::npos)
      << info.out;

  // --json: objects with what the wrap was given.
  const CommandResult json = run("mxf-info " + path("o.mxf") + " --json");
  ASSERT_EQ(json.status, 0);
  EXPECT_EQ(json.out.rfind("{\"command\":\"mxf-info\"", 0), 0u);
  EXPECT_NE(json.out.find("\"bytes\":" + std::to_string(file.size())), std::string::npos);
  for (const char* field :
       {"\"complete\":true", "\"problems\":[]",
        "\"operational_pattern\":{\"name\":\"OP1a\",\"label\":\"06.0e.2b.34.04.01.01.01.0d.01.02.01.01.01.09."
        "00\"}",
        "{\"name\":\"Corlen\",\"label\":\"06.0e.2b.34.04.01.01.01.0f.04.00.00.00.00.01.01\"}",
        "\"edit_rate\":\"25/1\"", "\"start_timecode\":\"10:00:00:00\"", "\"duration\":3",
        "\"essence_frames\":3", "\"kind\":\"CDCI\"", "\"stored\":{\"width\":1280,\"height\":720}",
        "\"display\":{\"width\":1280,\"height\":720}", "\"frame_layout\":0", "\"component_depth\":10",
        "\"sampling\":\"4:2:2\"", "\"aspect_ratio\":\"16:9\"",
        "\"picture_coding\":\"06.0e.2b.34.04.01.01.01.0e.04.02.01.02.11.03.00\""})
    EXPECT_NE(json.out.find(field), std::string::npos) << field << "\n" << json.out;
  EXPECT_EQ(CountOf(json.out, "{\"package\":"), 4u);
  EXPECT_EQ(CountOf(json.out, "\"kind\":\"picture\""), 2u);
}

// encode --rate is the stream header's frame rate, which the wrap takes as
// the file's edit rate.
TEST_F(MediahostCommand, EncodeRateBecomesTheWrappedEditRate) {
  ASSERT_EQ(run("pattern --name bars --pixfmt 2vuy --size 1280x720 --frames 2 -o " + path("p.raw")).status,
            0);
  ASSERT_EQ(run("encode --codec crcn -i " + path("p.raw") +
                " --pixfmt 2vuy --size 1280x720 --rate 60000/1001 -o " + path("s.mhs"))
                .status,
            0);
  MediaStreamReader stream;
  const std::vector<uint8_t> streamBytes = ReadBytes(path("s.mhs"));
  ASSERT_TRUE(stream.parse(streamBytes.data(), streamBytes.size()));
  EXPECT_EQ(stream.header.rateNumerator, 60000u);
  EXPECT_EQ(stream.header.rateDenominator, 1001u);
  const CommandResult wrapped = run("wrap --type 272 -i " + path("s.mhs") + " -o " + path("o.mxf"));
  ASSERT_EQ(wrapped.status, 0) << wrapped.err;
  const CommandResult info = run("mxf-info " + path("o.mxf"));
  EXPECT_NE(info.out.find("\npicture: edit rate 60000/1001, "), std::string::npos) << info.out;
  const CommandResult other = run("wrap --type 272 -i " + path("s.mhs") + " --rate 25 -o " + path("p.mxf"));
  EXPECT_NE(other.status, 0);
  EXPECT_NE(other.err.find("differs from the stream's 60000/1001"), std::string::npos) << other.err;
  // Without --rate the header keeps 25/1.
  ASSERT_EQ(
      run("encode --codec crcn -i " + path("p.raw") + " --pixfmt 2vuy --size 1280x720 -o " + path("d.mhs"))
          .status,
      0);
  const std::vector<uint8_t> plain = ReadBytes(path("d.mhs"));
  ASSERT_TRUE(stream.parse(plain.data(), plain.size()));
  EXPECT_EQ(stream.header.rateNumerator, 25u);
  EXPECT_EQ(stream.header.rateDenominator, 1u);
}

std::vector<uint8_t> MakeEssence(uint32_t fileType, int frames) {
  const std::vector<uint8_t> essence =
      MXWrap::Testing::makeEssenceForFileType(MXF::Testing::writerTables(), fileType, frames);
  EXPECT_FALSE(essence.empty()) << fileType;
  return essence;
}

// Essence of every other family, with sound: the wrapped files pass the
// structural checks and mxf-info describes them.
TEST_F(MediahostCommand, WrapsOtherFamiliesWithSound) {
  struct Case {
    const char* name;
    uint32_t fileType;
    const char* rate;
    const char* start;
    int64_t startFrame;  // the time code counted by hand
    int frames;
    uint64_t soundFrames;
  };
  // 01:00:00;00 in drop-frame counting: 108000 frames less 2 for each of the
  // 54 minutes that are not a multiple of ten.
  const Case cases[] = {{"DV", 7, "25/1", "00:00:01:05", 30, 3, 3 * 1920},
                        {"DVCPRO HD", 38, "30000/1001", "01:00:00;00", 107892, 3, 3 * 1602},
                        {"AVC-Intra 100", 63, "30000/1001", "00:00:10:00", 300, 2, 2 * 1602},
                        {"AVC-Intra 200", 79, "25", "00:01:00:00", 1500, 2, 2 * 1920},
                        {"D-10", 1, "25", "10:00:00:00", 900000, 4, 4 * 1920},
                        {"XDCAM HD", 85, "25", "00:00:00:00", 0, 32, 32 * 1920},
                        {"HDV", 91, "25", "00:00:10:00", 250, 20, 20 * 1920},
                        {"uncompressed", 14, "25", "00:00:00:01", 1, 2, 2 * 1920}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes(path("e.ess"), MakeEssence(c.fileType, c.frames));
    MXWrap::Testing::WavShape wav;
    wav.frames = c.soundFrames;
    WriteBytes(path("s.wav"), MXWrap::Testing::makeWav(wav));
    const CommandResult r = run("wrap --type " + std::to_string(c.fileType) + " -i " + path("e.ess") +
                                " --audio " + path("s.wav") + " --rate " + c.rate + " --start '" + c.start +
                                "' -o " + path("o.mxf") + " --json");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\"frames\":" + std::to_string(c.frames)), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"start\":" + std::to_string(c.startFrame) + ","), std::string::npos) << r.out;
    ExpectWrappedFile(ReadBytes(path("o.mxf")), uint64_t(c.frames));
    const CommandResult info = run("mxf-info " + path("o.mxf"));
    ASSERT_EQ(info.status, 0) << info.err;
    EXPECT_EQ(CountOf(info.out, "\ntrack at "), 6u)
        << info.out;  // time code, picture and sound in each package
  }
}

// A D-10 file wrapped without sound imports with its picture track and no
// other, and its pictures extract as they went in.
TEST_F(MediahostCommand, D10WithoutSoundImports) {
  WriteBytes(path("e.ess"), MakeEssence(1, 3));
  ASSERT_EQ(run("wrap --type 1 -i " + path("e.ess") + " -o " + path("o.mxf")).status, 0);
  const CommandResult imported = run("import " + path("o.mxf"));
  ASSERT_EQ(imported.status, 0) << imported.err;
  EXPECT_EQ(CountOf(imported.out, " picture 'vide' "), 1u) << imported.out;
  EXPECT_EQ(CountOf(imported.out, " sound "), 0u) << imported.out;
  WriteBytes(path("s.wav"), MXWrap::Testing::makeWav({}));
  ASSERT_EQ(
      run("wrap --type 1 -i " + path("e.ess") + " --audio " + path("s.wav") + " -o " + path("a.mxf")).status,
      0);
  ASSERT_EQ(run("import " + path("o.mxf") + " --extract 3 -o " + path("p.bin")).status, 0);
  ASSERT_EQ(run("import " + path("a.mxf") + " --extract 3 -o " + path("pa.bin")).status, 0);
  EXPECT_EQ(ReadBytes(path("p.bin")), ReadBytes(path("pa.bin")));
  EXPECT_EQ(ReadBytes(path("p.bin")).size(), 3u * 250000);
}

// mxf-info --json of wrapped files of several families gives the pattern,
// container, rate, start and descriptor fields the wrap was given.
TEST_F(MediahostCommand, MxfInfoGivesWhatTheWrapWasGiven) {
  struct Case {
    const char* name;
    uint32_t fileType;
    std::string options;
    std::vector<std::string> fields;
  };
  const Case cases[] = {
      {"D-10 625",
       1,
       "--rate 25 --start 01:00:00:00 --audio " + path("s.wav"),
       {"\"operational_pattern\":{\"name\":\"OP1a\"", "{\"name\":\"D-10\"", "\"edit_rate\":\"25/1\"",
        "\"start_timecode\":\"01:00:00:00\"", "\"stored\":{\"width\":720,\"height\":304}",
        "\"display\":{\"width\":720,\"height\":288}", "\"frame_layout\":1", "\"aspect_ratio\":\"16:9\"",
        "\"audio_sampling_rate\":\"48000/1\"", "\"channels\":2", "\"quantization_bits\":24",
        "\"essence_frames\":2"}},
      {"AVC-Intra 100 at 29.97, 4:3 asked for",
       63,
       "--rate 30000/1001 --start '00:10:00;00' --aspect 4:3",
       {"{\"name\":\"AVC, frame-wrapped\"", "\"edit_rate\":\"30000/1001\"",
        "\"start_timecode\":\"00:10:00;00\"", "\"stored\":{\"width\":1920,\"height\":540}",
        "\"component_depth\":10", "\"sampling\":\"4:2:2\"", "\"aspect_ratio\":\"4:3\""}},
      {"OP-Atom DVCPRO HD",
       251,
       "--rate 30000/1001",
       {"\"operational_pattern\":{\"name\":\"OP-Atom\"", "{\"name\":\"DV, clip-wrapped\"",
        "\"stored\":{\"width\":1920,\"height\":540}", "\"container_duration\":2", "\"essence_frames\":2"}},
  };
  MXWrap::Testing::WavShape wav;
  wav.frames = 2 * 1920;
  WriteBytes(path("s.wav"), MXWrap::Testing::makeWav(wav));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes(path("e.ess"), MakeEssence(c.fileType, 2));
    const CommandResult w = run("wrap --type " + std::to_string(c.fileType) + " -i " + path("e.ess") + " " +
                                c.options + " -o " + path("o.mxf"));
    ASSERT_EQ(w.status, 0) << w.err;
    const CommandResult json = run("mxf-info " + path("o.mxf") + " --json");
    ASSERT_EQ(json.status, 0) << json.err;
    EXPECT_NE(json.out.find("\"complete\":true"), std::string::npos);
    for (const std::string& field : c.fields) EXPECT_NE(json.out.find(field), std::string::npos) << field;
  }
}

// A file cut at a KLV boundary in the header, in the body or before the
// footer, and the stub a failed wrap would leave, are described, then
// reported as incomplete with one line and a non-zero status.
TEST_F(MediahostCommand, MxfInfoReportsIncompleteFiles) {
  WriteBytes(path("s.mhs"), DcStream(0x6372636E, 1280, 720, 3));
  ASSERT_EQ(run("wrap --type 272 -i " + path("s.mhs") + " -o " + path("o.mxf")).status, 0);
  const std::vector<uint8_t> good = ReadBytes(path("o.mxf"));
  const MXF::Testing::FileWalk walk = MXF::Testing::walkFile(good);
  ASSERT_EQ(walk.partitions.size(), 3u);  // header, body, footer
  uint64_t inHeader = 0, inBody = 0;
  for (const auto& item : walk.items) {
    if (!inHeader && item.key[4] == 0x02 && item.key[5] == 0x53) inHeader = item.offset;  // first set
    if (!inBody && MXF::Testing::isPictureElementKey(item.key) && item.offset > walk.partitions[1])
      inBody = item.offset + item.size;  // after the first picture
  }
  struct Cut {
    const char* where;
    uint64_t keep;
    std::string message;
  };
  const Cut cuts[] = {
      {"in the header metadata", inHeader, "header metadata and index run to byte"},
      {"at the end of the header partition", walk.partitions[1],
       "the header gives 3 frames, the essence holds 0"},
      {"in the body", inBody, "no footer partition"},
      {"before the footer", walk.partitions[2], "no footer partition"},
      {"before the random index pack", walk.items.back().offset, "no random index pack"},
  };
  for (const Cut& c : cuts) {
    SCOPED_TRACE(c.where);
    ASSERT_GT(c.keep, 0u);
    WriteBytes(path("cut.mxf"), std::vector<uint8_t>(good.begin(), good.begin() + std::ptrdiff_t(c.keep)));
    const CommandResult r = run("mxf-info " + path("cut.mxf"));
    ExpectOneLineFailure(r, path("cut.mxf") + ": incomplete MXF file: ");
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.out.rfind("partition header at 0:", 0), 0u);
    const CommandResult json = run("mxf-info " + path("cut.mxf") + " --json");
    EXPECT_NE(json.status, 0);
    EXPECT_NE(json.out.find("\"complete\":false"), std::string::npos) << json.out;
  }
  const CommandResult whole = run("mxf-info " + path("o.mxf"));
  EXPECT_EQ(whole.status, 0) << whole.err;
  EXPECT_EQ(whole.out.find("incomplete"), std::string::npos);
}

// A file behind a run-in of 8 zero bytes, which the importer reads, is
// described as the file without it, its positions 8 further on and the run-in
// said first; its JSON gives the run-in and the positions in the file.
TEST_F(MediahostCommand, MxfInfoReadsAFileBehindARunIn) {
  WriteBytes(path("s.mhs"), DcStream(0x6372636E, 1280, 720, 3));
  ASSERT_EQ(run("wrap --type 272 -i " + path("s.mhs") + " -o " + path("o.mxf")).status, 0);
  const std::vector<uint8_t> plain = ReadBytes(path("o.mxf"));
  const MXF::Testing::FileWalk walk = MXF::Testing::walkFile(plain);
  std::vector<uint8_t> file(8, 0);
  file.insert(file.end(), plain.begin(), plain.end());
  WriteBytes(path("r.mxf"), file);
  const CommandResult whole = run("mxf-info " + path("o.mxf"));
  const CommandResult info = run("mxf-info " + path("r.mxf"));
  ASSERT_EQ(info.status, 0) << info.err;
  EXPECT_TRUE(info.err.empty()) << info.err;
  EXPECT_EQ(
      info.out.rfind("run-in of 8 bytes: the offsets the file stores count from the header partition at "
                     "byte 8\npartition header at 8: ",
                     0),
      0u)
      << info.out;
  EXPECT_EQ(whole.out.find("run-in"), std::string::npos);
  for (uint64_t offset : walk.partitions) {
    EXPECT_NE(info.out.find(" at " + std::to_string(offset + 8) + ": version 1.3"), std::string::npos)
        << offset;
    EXPECT_NE(
        info.out.find(" at " + std::to_string(offset + 8) + " (stored " + std::to_string(offset) + ")\n"),
        std::string::npos)
        << offset;
  }
  // The summary, from the operational pattern on, is the file's without the run-in.
  const size_t summary = info.out.find("\noperational pattern ");
  ASSERT_NE(summary, std::string::npos);
  EXPECT_EQ(info.out.substr(summary), whole.out.substr(whole.out.find("\noperational pattern ")));

  const CommandResult json = run("mxf-info " + path("r.mxf") + " --json");
  ASSERT_EQ(json.status, 0) << json.err;
  EXPECT_EQ(json.out.rfind("{\"command\":\"mxf-info\",\"file\":", 0), 0u) << json.out;
  EXPECT_EQ(json.out.substr(json.out.size() - 2), "}\n");
  for (const std::string& field :
       {std::string("\"bytes\":") + std::to_string(file.size()) + ",\"run_in\":8,\"complete\":true,",
        std::string("\"partitions\":[{\"kind\":\"header\",\"offset\":8,"),
        "{\"body_sid\":0,\"offset\":" + std::to_string(walk.partitions.back() + 8) + "}]"})
    EXPECT_NE(json.out.find(field), std::string::npos) << field << "\n" << json.out;
  EXPECT_EQ(run("mxf-info " + path("o.mxf") + " --json").out.find("run_in"), std::string::npos);
}

// --parts on a UK DPP file type: a segmentation track whose DM segments carry
// the parts' numbers, with the frames between and after them as fillers.
TEST_F(MediahostCommand, WrapsProgrammePartsOfAUKDPPFile) {
  WriteBytes(path("e.ess"), MakeEssence(238, 6));
  const CommandResult r =
      run("wrap --type 238 -i " + path("e.ess") + " --rate 25 --parts 1+2,4+1 -o " + path("o.mxf"));
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<uint8_t> file = ReadBytes(path("o.mxf"));
  ExpectWrappedFile(file, 6);
  const MXF::Testing::FileWalk walk = MXF::Testing::walkFile(file);
  const auto keyIs = [](const uint8_t* k, uint8_t b13, uint8_t b14) {
    const uint8_t head[] = {0x06, 0x0e, 0x2b, 0x34, 0x02, 0x53, 0x01, 0x01, 0x0d, 0x01};
    return std::equal(head, head + 10, k) && k[13] == b13 && k[14] == b14;
  };
  const auto isSegmentation = [](const uint8_t* k) {
    return k[4] == 0x02 && k[10] == 0x07 && k[11] == 0x01 && k[12] == 0x0b && k[13] == 0x02 && k[14] == 0x01;
  };
  // In file order: filler 1, segment 2 (part 1 of 2), filler 1, segment 1
  // (part 2 of 2), filler 1 frame, each segment followed by its framework;
  // then the static segments of the AS-11 core and UK DPP frameworks.
  std::vector<std::string> order;
  for (size_t i = 0; i < walk.items.size(); ++i) {
    const auto& item = walk.items[i];
    const uint8_t* k = item.key;
    if (keyIs(k, 0x01, 0x09)) order.push_back("filler");
    if (keyIs(k, 0x01, 0x41))
      order.push_back(i + 1 < walk.items.size() && isSegmentation(walk.items[i + 1].key) ? "segment"
                                                                                         : "static segment");
    if (isSegmentation(k)) {
      // The framework's two items after its Instance UID: Part Number and
      // Part Total, UInt16 each, under dynamic tags.
      const uint8_t* v = file.data() + item.offset + item.size - 12;
      order.push_back("part " + std::to_string(v[4] << 8 | v[5]) + "/" + std::to_string(v[10] << 8 | v[11]));
    }
  }
  EXPECT_EQ(order, (std::vector<std::string>{"filler", "segment", "part 1/2", "filler", "segment", "part 2/2",
                                             "filler", "static segment", "static segment"}));
  const CommandResult info = run("mxf-info " + path("o.mxf"));
  ASSERT_EQ(info.status, 0) << info.err;
  EXPECT_NE(info.out.find(", name \"AS_11_Segmentation\"\nsequence at "), std::string::npos) << info.out;
  EXPECT_EQ(CountOf(info.out, "\nAS-11 segmentation framework at "), 2u);
  EXPECT_NE(info.out.find(": duration 2\nAS-11 segmentation framework at "), std::string::npos);
  EXPECT_NE(info.out.find(": part 1 of 2\nfiller at "), std::string::npos);
  EXPECT_NE(info.out.find(": part 2 of 2\nfiller at "), std::string::npos);
  EXPECT_EQ(CountOf(info.out, "\nAS-11 core framework at "), 1u);
  EXPECT_EQ(CountOf(info.out, "\nUK DPP framework at "), 1u);
}

// Raw 2vuy essence that is really a Corlen stream of `encode`, an AVC-Intra
// stream or an MXF file is refused naming what it is, whether or not its size
// is a whole number of frames, and an old output stays as it was.
TEST_F(MediahostCommand, RawWrapRefusesStreamsAndMxfFiles) {
  makeBarsAndCorlenStream("b.2vuy", "c.str");
  ASSERT_EQ(run("wrap --type 18 -i " + path("b.2vuy") + " -o " + path("w.mxf")).status, 0);
  WriteBytes(path("a.h264"), MakeEssence(63, 1));
  const std::vector<uint8_t> old = {'o', 'l', 'd'};
  const size_t frameBytes = 1280 * 720 * 2;
  struct Impostor {
    const char* file;
    const char* what;
  };
  for (const Impostor& c : {Impostor{"c.str", "a mediahost stream of 'crcn' frames"},
                            Impostor{"a.h264", "an AVC elementary stream (AVC-Intra or H.264, Annex B)"},
                            Impostor{"w.mxf", "an MXF file"}}) {
    std::vector<uint8_t> bytes = ReadBytes(path(c.file));
    for (const bool whole : {false, true}) {
      SCOPED_TRACE(std::string(c.file) + (whole ? ", padded to whole frames" : ""));
      if (whole) bytes.resize((bytes.size() + frameBytes - 1) / frameBytes * frameBytes, 0x80);
      WriteBytes(path("in"), bytes);
      WriteBytes(path("o.mxf"), old);
      const CommandResult r = run("wrap --type 18 -i " + path("in") + " -o " + path("o.mxf"));
      EXPECT_EQ(r.status, 1);
      ExpectOneLineFailure(r, path("in") + " is " + c.what + ", not raw 2vuy essence\n");
      EXPECT_EQ(ReadBytes(path("o.mxf")), old);
    }
  }
}

// An uncompressed file type takes the one rate its label names: without
// --rate it gets that rate, any other is refused in one line before a file is
// made, and the listing shows it. A file type of several rates, or of any
// rate, still needs --rate.
TEST_F(MediahostCommand, UncompressedFileTypesTakeTheirOwnRate) {
  ASSERT_EQ(run("pattern --name bars --pixfmt 2vuy --size 1280x720 --frames 2 -o " + path("720.raw")).status,
            0);
  ASSERT_EQ(
      run("pattern --name bars --pixfmt 2vuy --size 1920x1080 --frames 1 -o " + path("1080.raw")).status, 0);
  struct Case {
    uint32_t fileType;
    const char* raw;
    const char* rate;  // the file type's own
    std::vector<const char*> refused;
  };
  const Case cases[] = {{16, "720.raw", "24000/1001", {"50/1", "7/3", "1/1", "24/1"}},
                        {21, "720.raw", "50/1", {"25/1", "60/1"}},
                        {23, "720.raw", "60/1", {"60000/1001"}},
                        {24, "1080.raw", "25/1", {"24/1", "60000/1001", "50/1"}},
                        {33, "1080.raw", "60000/1001", {"30000/1001"}}};
  for (const Case& c : cases) {
    const std::string type = std::to_string(c.fileType);
    SCOPED_TRACE("file type " + type);
    const std::string wrap = "wrap --type " + type + " -i " + path(c.raw) + " -o " + path("o.mxf");
    for (const std::string& rate : {std::string(), " --rate " + std::string(c.rate)}) {
      const CommandResult r = run(wrap + rate);
      ASSERT_EQ(r.status, 0) << r.err;
      const CommandResult info = run("mxf-info " + path("o.mxf"));
      EXPECT_NE(info.out.find("\npicture: edit rate " + std::string(c.rate) + ", "), std::string::npos)
          << info.out;
      std::filesystem::remove(path("o.mxf"));
    }
    for (const char* wrong : c.refused) {
      SCOPED_TRACE(wrong);
      ExpectOneLineFailure(run(wrap + " --rate " + wrong), "edit rate " + std::string(wrong) +
                                                               ", file type " + type +
                                                               " (uncompressed 2vuy) takes " + c.rate + "\n");
      EXPECT_FALSE(std::filesystem::exists(path("o.mxf")));
    }
  }
  WriteBytes(path("avci.ess"), MakeEssence(46, 1));
  ExpectOneLineFailure(run("wrap --type 46 -i " + path("avci.ess") + " -o " + path("o.mxf")),
                       "missing --rate: file type 46 (AVC-Intra 50) takes 25/1 or 50/1\n");
  WriteBytes(path("long.ess"), MakeEssence(84, 12));
  ExpectOneLineFailure(run("wrap --type 84 -i " + path("long.ess") + " -o " + path("o.mxf")),
                       "missing --rate (see --help)\n");
  EXPECT_FALSE(std::filesystem::exists(path("o.mxf")));
  const CommandResult list = run("wrap --list-types");
  ASSERT_EQ(list.status, 0) << list.err;
  for (const char* line :
       {"\n16  uncompressed 2vuy  4:2:2 8-bit  1280x720 stored, 1280x720 shown, full frames  1843200 bytes a "
        "frame  24000/1001  OP1a frame-wrapped\n",
        "\n24  uncompressed 2vuy  4:2:2 8-bit  1920x1080 stored, 1920x1080 shown, separate fields  4147200 "
        "bytes a frame  25/1  OP1a frame-wrapped\n",
        "\n34  uncompressed 2vuy  4:2:2 8-bit  1920x1080 stored, 1920x1080 shown, full frames  4147200 bytes "
        "a frame  60/1  OP1a frame-wrapped\n"})
    EXPECT_NE(list.out.find(line), std::string::npos) << line;
  EXPECT_EQ(list.out.find("uncompressed 2vuy  4:2:2 8-bit  1280x720 stored, 1280x720 shown, full frames  "
                          "1843200 bytes a frame  any rate"),
            std::string::npos);
}

TEST_F(MediahostCommand, ListsTheFileTypes) {
  const CommandResult r = run("wrap --list-types");
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> lines;
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 394u);  // every row of the file-type table
  EXPECT_EQ(
      lines[0],
      "1  D-10 50 Mb/s  4:2:2 8-bit  720x608 stored, 720x576 shown, separate fields  250000 bytes a frame  "
      "25/1  OP1a D-10 content packages");
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "399  Corlen 422 Varo  4:2:2 10-bit  1440x1080 stored, 1440x1080 shown, full frames  "
                      "variable frame size  any rate  OP1a frame-wrapped, partition every 600 frames"),
            lines.end());
  for (const std::string& line : lines) {
    SCOPED_TRACE(line);
    // number, essence family, frame, rates and wrapping
    ASSERT_FALSE(line.empty());
    EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(line[0])));
    EXPECT_GE(CountOf(line, "  "), 3u);
  }
  const CommandResult json = run("wrap --list-types --json");
  ASSERT_EQ(json.status, 0);
  EXPECT_EQ(json.out.rfind("{\"command\":\"wrap\",\"types\":[{\"type\":1,", 0), 0u) << json.out.substr(0, 80);
  EXPECT_EQ(CountOf(json.out, "{\"type\":"), 394u);
  // The object of one file type, up to the next.
  const auto object = [&](uint32_t type) {
    const size_t at = json.out.find("{\"type\":" + std::to_string(type) + ",");
    if (at == std::string::npos) return std::string();
    return json.out.substr(at, json.out.find("{\"type\":", at + 1) - at);
  };
  const std::string d10 = object(1);
  for (const char* field :
       {"\"family\":\"D-10 50 Mb/s\"", "\"essence\":\"mpeg2\"", "\"header_bytes\":0",
        "\"frame_bytes\":250000", "\"bit_depth\":8", "\"sampling\":\"4:2:2\"",
        "\"stored\":{\"width\":720,\"height\":608}", "\"display\":{\"width\":720,\"height\":576}",
        "\"frame_layout\":\"separate fields\"", "\"edit_rates\":[\"25/1\"]", "\"partition_interval\":0",
        "\"pattern\":\"OP1a\"", "\"as11\":false"})
    EXPECT_NE(d10.find(field), std::string::npos) << field << " in " << d10;
  EXPECT_NE(object(242).find("\"pattern\":\"OP-Atom\""), std::string::npos) << object(242);
  EXPECT_NE(object(240).find("\"uk_dpp\":true"), std::string::npos) << object(240);
  EXPECT_NE(object(240).find("\"parts\":true"), std::string::npos) << object(240);
  EXPECT_NE(object(236).find("\"parts\":false"), std::string::npos) << object(236);
  EXPECT_NE(object(399).find("\"partition_interval\":600"), std::string::npos) << object(399);
  // Class 100 1080i at 25 and at 29.97, and Class 200 at both: no two alike
  // once the number is left out.
  std::vector<std::string> avci;
  for (uint32_t type : {62u, 63u, 76u, 77u}) {
    const std::string o = object(type);
    avci.push_back(o.substr(o.find(',')));
  }
  for (size_t i = 0; i < avci.size(); ++i)
    for (size_t k = i + 1; k < avci.size(); ++k) EXPECT_NE(avci[i], avci[k]) << i << " " << k;
  EXPECT_EQ(run("wrap --help").status, 0);

  // --type picks one row, as the whole list gives it; options of a wrap job
  // are refused rather than ignored.
  const CommandResult one = run("wrap --list-types --type 24");
  ASSERT_EQ(one.status, 0) << one.err;
  EXPECT_EQ(one.out, lines[std::find_if(lines.begin(), lines.end(),
                                        [](const std::string& l) { return l.rfind("24  ", 0) == 0; }) -
                           lines.begin()] +
                         "\n");
  const CommandResult oneJson = run("wrap --list-types --type 24 --json");
  EXPECT_EQ(oneJson.out,
            "{\"command\":\"wrap\",\"types\":[" + object(24).substr(0, object(24).size() - 1) + "]}\n");
  struct Refusal {
    std::string args, message;
  };
  for (const Refusal& c : std::vector<Refusal>{
           {"--type 999", "unknown file type 999 (see wrap --list-types)"},
           {"--type 74", "unknown file type 74 (see wrap --list-types)"},
           {"-i x.mhs", "--list-types takes no -i (only --type)"},
           {"--rate 25 --type 24", "--list-types takes no --rate (only --type)"},
       }) {
    SCOPED_TRACE(c.args);
    const CommandResult refused = run("wrap --list-types " + c.args);
    ExpectOneLineFailure(refused, c.message);
    EXPECT_EQ(refused.status, 2);
    EXPECT_TRUE(refused.out.empty()) << refused.out;
  }
  EXPECT_EQ(run("mxf-info --help").status, 0);
  const std::string help = run("--help").out;
  EXPECT_NE(help.find("\n  wrap --type N -i ESSENCE"), std::string::npos);
  EXPECT_NE(help.find("\n  wrap --list-types"), std::string::npos);
  EXPECT_NE(help.find("\n  mxf-info FILE"), std::string::npos);
}

// Truncated and bit-flipped files: mxf-info ends with one line giving the
// byte offset, and a non-zero status.
TEST_F(MediahostCommand, DamagedMxfFilesFailWithTheirOffset) {
  WriteBytes(path("s.mhs"), DcStream(0x6372636E, 1280, 720, 2));
  ASSERT_EQ(run("wrap --type 272 -i " + path("s.mhs") + " -o " + path("o.mxf")).status, 0);
  const std::vector<uint8_t> good = ReadBytes(path("o.mxf"));
  const MXF::Testing::FileWalk walk = MXF::Testing::walkFile(good);
  ASSERT_GE(walk.partitions.size(), 2u);
  const uint64_t body = walk.partitions[1];
  ASSERT_EQ(good[body + 16], 0x83);  // a four-byte BER length
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    std::string message;
  };
  std::vector<Case> cases;
  for (size_t keep : {size_t(10), size_t(100), good.size() / 2, good.size() - 1})
    cases.push_back(
        {"truncated", std::vector<uint8_t>(good.begin(), good.begin() + std::ptrdiff_t(keep)), "byte "});
  auto flipped = [&](size_t at, uint8_t bit) {
    std::vector<uint8_t> f = good;
    f[at] ^= bit;
    return f;
  };
  cases.push_back({"length of the header partition pack", flipped(17, 0x40), "byte 0: "});
  cases.push_back({"first key byte", flipped(0, 0x01), "byte 0: not an MXF file"});
  cases.push_back({"body partition's own offset", flipped(body + 20 + 8 + 5, 0x10),
                   "byte " + std::to_string(body) + ": "});
  // The RIP ends with its last entry (SID, offset) and its own 4-byte length.
  cases.push_back({"offset in the random index pack", flipped(good.size() - 6, 0x04),
                   "byte " + std::to_string(good.size() - 16) + ": random index pack names no partition"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteBytes(path("bad.mxf"), c.bytes);
    ExpectOneLineFailure(run("mxf-info " + path("bad.mxf")), path("bad.mxf") + ": " + c.message);
  }
  ExpectOneLineFailure(run("mxf-info " + path("missing.mxf")), "cannot open");
  ExpectOneLineFailure(run("mxf-info " + path("s.mhs")), "byte 0: not an MXF file");
}

// An input that cannot be read, holds nothing or is not what the command
// takes fails with its own error (status 1) before an option that depends on
// what the input is is refused: --widen of decode, which does not apply to
// mediahost streams, and the --rate a wrap asks for when neither the file type
// nor the essence gives one.
TEST_F(MediahostCommand, InputErrorsComeBeforeOptionsThatDependOnTheInput) {
  std::filesystem::create_directory(path("dir"));
  WriteBytes(path("empty"), {});
  WriteBytes(path("dv.dif"), MXWrap::Testing::makeDIFFrames(1, 144000).bytes);
  WriteBytes(path("a50.avci"), MakeEssence(46, 1));  // AVC-Intra 50 720p, no timing: 25/1 or 50/1
  {
    // The delimiter's bytes zeroed, up to the next unit's start code.
    std::vector<uint8_t> noDelimiter = MakeEssence(46, 1);
    const uint8_t startCode[] = {0, 0, 1};
    const auto next = std::search(noDelimiter.begin() + 3, noDelimiter.end(), startCode, startCode + 3);
    std::fill(noDelimiter.begin(), next, uint8_t(0));
    WriteBytes(path("noaud.avci"), noDelimiter);
  }
  WriteBytes(path("long.m2v"), MakeEssence(84, 2));  // long GOP of any rate
  WriteBytes(path("s.mhs"), DcStream(0x6372636E, 64, 32, 1));
  WriteBytes(path("wide.mhs"), DcStream(0x6372636E, 1442, 16, 1));  // too wide to widen
  // An MXF file, made by wrap.
  WriteBytes(path("720.mhs"), DcStream(0x6372636E, 1280, 720, 1));
  ASSERT_EQ(run("wrap --type 272 -i " + path("720.mhs") + " -o " + path("s.mxf")).status, 0);
  const std::string decode = " --widen --pixfmt 2vuy -o " + path("o.raw");
  const std::string wrap = " -o " + path("o.mxf");
  struct Case {
    std::string args;
    int status;
    std::string message;
  };
  const Case cases[] = {
      {"decode -i " + path("dir") + decode, 1, path("dir") + ": cannot read a directory as a file"},
      {"decode -i " + path("empty") + decode, 1, path("empty") + ": byte 0: the file is empty"},
      {"decode -i " + path("dv.dif") + decode, 1, path("dv.dif") + ": byte 0: not a mediahost stream"},
      {"decode -i " + path("long.m2v") + decode, 1, path("long.m2v") + ": byte 0: not a mediahost stream"},
      // Its first delimiter cut off: an AVC-Intra stream, named as one.
      {"decode -i " + path("noaud.avci") + decode, 1,
       path("noaud.avci") + ": byte 0: AVC-Intra essence does not start with an access-unit delimiter"},
      {"decode -i " + path("wide.mhs") + decode, 2,
       "--widen: a 1442-wide Corlen stream is not widened (4:3 up to 1440 wide, a multiple of 3; 3:2 up to "
       "1280, even)"},
      // Corlen in MXF, which the importer does not read: its refusal, as import gives it.
      {"decode -i " + path("s.mxf") + decode, 1,
       path("s.mxf") + ": byte 0: in the header partition: the importer makes no tracks of Corlen essence: "
                       "I_BIT: Unknown "
                       "Wrapping (-2011)"},
      {"wrap --type 46 -i " + path("s.mhs") + wrap, 1,
       path("s.mhs") + " is a mediahost stream of 'crcn' frames, not AVC-Intra essence"},
      {"wrap --type 272 -i " + path("a50.avci") + wrap, 1,
       path("a50.avci") +
           " is an AVC elementary stream (AVC-Intra or H.264, Annex B), not Corlen stream essence"},
      {"wrap --type 272 -i " + path("s.mxf") + wrap, 1,
       path("s.mxf") + " is an MXF file, not Corlen stream essence"},
      {"encode --codec crcn -i " + path("empty") + " --pixfmt 2vuy --size 64x32 -o " + path("o.mxf"), 1,
       path("empty") + ": the file holds no frame"},
      {"encode --codec avci --format 33 -i " + path("empty") + " --pixfmt v210 --size 1920x1080 -o " +
           path("o.mxf"),
       1, path("empty") + ": the file holds no frame"},
      {"wrap --type 45 --essence avci -i " + path("empty") + wrap, 1, "no frames in " + path("empty")},
      {"wrap --type 84 -i " + path("empty") + wrap, 1, "no frames in " + path("empty")},
      {"wrap --type 45 -i " + path("dir") + wrap, 1, path("dir") + ": cannot read a directory as a file"},
      {"wrap --type 46 -i " + path("dv.dif") + wrap, 1,
       path("dv.dif") + ": byte 0: AVC-Intra essence does not start with an access-unit delimiter"},
      {"wrap --type 46 -i " + path("a50.avci") + wrap, 2,
       "missing --rate: file type 46 (AVC-Intra 50) takes 25/1 or 50/1"},
      {"wrap --type 84 -i " + path("long.m2v") + wrap, 2, "missing --rate (see --help)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const CommandResult r = run(c.args);
    ExpectOneLineFailure(r, c.message + "\n");
    EXPECT_EQ(r.status, c.status);
    EXPECT_FALSE(std::filesystem::exists(path("o.raw")));
    EXPECT_FALSE(std::filesystem::exists(path("o.mxf")));
  }
}

TEST_F(MediahostCommand, WrapFailures) {
  WriteBytes(path("small.mhs"), DcStream(0x6372636E, 64, 32, 1));
  WriteBytes(path("hd.mhs"), DcStream(0x6372636E, 1280, 720, 1));
  std::vector<uint8_t> cut = DcStream(0x6372636E, 1280, 720, 2);
  cut.resize(cut.size() - 7);
  WriteBytes(path("cut.mhs"), cut);
  WriteBytes(path("dv.dif"), MXWrap::Testing::makeDIFFrames(2, 144000).bytes);
  WriteBytes(path("bad.wav"), std::vector<uint8_t>(40, 0x33));
  WriteBytes(path("d10.m2v"), MakeEssence(236, 2));
  WriteBytes(path("dpp720.avci"), MakeEssence(238, 2));
  WriteBytes(path("a100.avci"), MakeEssence(63, 2));  // AVC-Intra 100 1080i at 29.97
  WriteBytes(path("hd.dif"), MakeEssence(251, 1));
  WriteBytes(path("crch.mhs"), DcStream(0x63726368, 1280, 720, 1));
  MXWrap::Testing::WavShape wav;
  WriteBytes(path("good.wav"), MXWrap::Testing::makeWav(wav));
  const std::string out = " -o " + path("o.mxf");
  struct Case {
    std::string args;
    std::string message;
  };
  const Case cases[] = {
      {"wrap --type 74 -i " + path("hd.mhs") + out, "unknown file type 74"},
      {"wrap --type 272 -i " + path("missing.mhs") + out, path("missing.mhs") + ": cannot open"},
      {"wrap --type 272 -i " + path("dv.dif") + out, path("dv.dif") + ": byte 0: not a mediahost stream"},
      {"wrap --type 272 -i " + path("small.mhs") + out, path("small.mhs") + ": byte 12: the stream is 64x32"},
      {"wrap --type 272 -i " + path("cut.mhs") + out, path("cut.mhs") + ": byte "},
      {"wrap --type 272 -i " + path("hd.mhs") + " --rate 30" + out, "--rate differs from the stream's 25/1"},
      {"wrap --type 46 -i " + path("dv.dif") + out,
       path("dv.dif") + ": byte 0: AVC-Intra essence does not start with an access-unit delimiter"},
      {"wrap --type 7 -i " + path("dv.dif") + " --rate 25/0" + out, "bad --rate"},
      {"wrap --type 7 -i " + path("dv.dif") + " --rate 25 --start 00:00:00:25" + out,
       "bad --start '00:00:00:25' (expected HH:MM:SS:FF: hours 0 to 23, minutes and seconds 0 to 59, frames "
       "0 to 24 "
       "at 25)"},
      {"wrap --type 7 -i " + path("dv.dif") + " --rate 25 --start '00:01:00;00'" + out, "drop-frame"},
      {"wrap --type 7 -i " + path("dv.dif") + " --rate 25 --essence h264" + out, "bad --essence"},
      {"wrap --type 7 -i " + path("dv.dif") + " --rate 25 --audio " + path("bad.wav") + out,
       path("bad.wav") + ": byte 0: "},
      {"wrap --type 272 -i " + path("hd.mhs") + " -o " + path("no/such/dir/o.mxf"),
       path("no/such/dir/o.mxf") + ": "},
      {"wrap -i " + path("hd.mhs") + out, "missing --type"},
      {"wrap --type 7 -i " + path("dv.dif") + " --rate 25 --parts 0+1" + out,
       "file type 7 carries no AS-11 metadata"},
      {"wrap --type 7 -i " + path("dv.dif") + " --rate 25 --parts 0" + out, "bad --parts '0'"},
      {"wrap --type 7 -i " + path("dv.dif") + " --rate 25 --parts 0+1," + out, "bad --parts"},
      {"wrap --type 7 -i " + path("dv.dif") + " --rate 25 --parts 0+0" + out, "bad --parts"},
      {"wrap --type 238 -i " + path("dpp720.avci") + " --rate 25 --parts 0+2,1+1" + out,
       "programme part 1+1 starts before the part before it ends at frame 2 (parts go in order and do not "
       "overlap)"},
      {"wrap --type 238 -i " + path("dpp720.avci") + " --rate 25 --parts 1+1,0+1" + out,
       "programme part 0+1 starts before the part before it ends at frame 2"},
      {"wrap --type 238 -i " + path("dpp720.avci") + " --rate 25 --parts 1+2" + out,
       "lies beyond the 2 frames"},
      {"wrap --type 236 -i " + path("d10.m2v") + " --rate 25 --parts 0+2" + out,
       "file type 236 (D-10 50 Mb/s, D-10 content packages) carries no parts track: --parts is for file "
       "types 238 and 240"},
      {"wrap --type 62 -i " + path("a100.avci") + " --rate 25" + out,
       path("a100.avci") + ": byte 0: an AVC-Intra access unit of 472576 bytes"},
      {"wrap --type 63 -i " + path("a100.avci") + " --rate 25" + out, "edit rate 25/1, file type 63"},
      {"wrap --type 251 -i " + path("hd.dif") + " --rate 30000/1001 --audio " + path("good.wav") + out,
       "file type 251 is OP-Atom"},
      {"wrap --type 272 -i " + path("crch.mhs") + out, path("crch.mhs") + ": byte 8: a 'crch' stream"},
      {"wrap --type 236 -i " + path("d10.m2v") + " --rate 25 --aspect 5:4" + out, "bad --aspect '5:4'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    ExpectOneLineFailure(run(c.args), c.message);
    EXPECT_FALSE(std::filesystem::exists(path("o.mxf")));
  }
  // A cut in the stream's last frame names the offset of that frame's length.
  MediaStreamReader whole;
  const std::vector<uint8_t> full = DcStream(0x6372636E, 1280, 720, 2);
  ASSERT_TRUE(whole.parse(full.data(), full.size()));
  ExpectOneLineFailure(run("wrap --type 272 -i " + path("cut.mhs") + out),
                       "byte " + std::to_string(whole.frames[1].offset - 4) + ": truncated Corlen frame");
}

// Files of each family made by mediahost wrap import with the track kinds,
// frame count, sound samples (the 1602/1601 cadence at 29.97), start time
// code and metadata they were given; --extract returns the picture elements
// as the file holds them and the sound as the WAV's samples (AES3 through
// the 'NVdh' handler).
TEST_F(MediahostCommand, ImportsWrappedFilesOfEachFamily) {
  struct Case {
    const char* name;
    uint32_t fileType;
    const char* rate;
    const char* start;
    int64_t startFrame;
    bool dropFrame;
    int frames;
    uint64_t soundFrames;  // 0: no sound
    const char* codec;
    const char* options;
    const char* metadata;  // lines the import prints, or empty
    const char* wrapOptions;
  };
  const Case cases[] = {
      {"D-10 with AES3 sound", 1, "25", "10:00:00:00", 900000, false, 4, 4 * 1920, "mx5p", "--as-editor", "",
       ""},
      {"DV", 7, "25/1", "00:00:01:05", 30, false, 3, 3 * 1920, "dvcp", "", "", ""},
      {"DVCPRO HD, drop-frame", 38, "30000/1001", "01:00:00;00", 107892, true, 5, 8008, "dvh6", "", "", ""},
      {"AVC-Intra 100", 63, "30000/1001", "00:00:10:00", 300, false, 7, 11211, "ai16", "", "", ""},
      // The test stream's sequence headers leave the bit rate unspecified
      // (0x3FFFF), so no MPEG-2 row matches and 422P@HL gives 'xdh2'.
      {"XDCAM HD long GOP", 85, "25", "00:00:00:00", 0, false, 32, 32 * 1920, "xdh2", "", "", ""},
      {"uncompressed", 14, "25", "00:00:00:01", 1, false, 2, 2 * 1920, "2vuy", "", "", ""},
      {"OP-Atom DV", 242, "25", "00:00:02:00", 50, false, 4, 0, "dvcp", "", "", ""},
      // Programme parts of 5 and 4 frames with a frame between them: the
      // chapter track names them and the fillers, at 100 a frame, and the
      // programme lasts their 9 frames.
      {"UK DPP with programme parts", 240, "25", "10:00:00:00", 900000, false, 12, 12 * 1920, "ai15", "",
       "metadata tv.amwa.as11.shimName = UK DPP HD\nmetadata uk.dpp.as11.totalNumberOfParts = 2\n"
       "metadata uk.dpp.as11.totalProgrammeDuration = 9\n[Programme 1 500] [Filler 0 100] [Programme 2 400] "
       "[Filler 1 200]",
       " --parts 0+5,6+4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes(path("e.ess"), MakeEssence(c.fileType, c.frames));
    MXWrap::Testing::WavShape wav;
    wav.frames = c.soundFrames;
    const std::vector<uint8_t> wavBytes = MXWrap::Testing::makeWav(wav);
    WriteBytes(path("s.wav"), wavBytes);
    const std::string audio = c.soundFrames ? " --audio " + path("s.wav") : "";
    ASSERT_EQ(run("wrap --type " + std::to_string(c.fileType) + " -i " + path("e.ess") + audio + " --rate " +
                  c.rate + " --start '" + c.start + "'" + c.wrapOptions + " -o " + path("o.mxf"))
                  .status,
              0);
    const std::vector<uint8_t> file = ReadBytes(path("o.mxf"));
    const CommandResult r = run("import " + path("o.mxf") + " " + c.options + " --json");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string frames = "\"units\":" + std::to_string(c.frames) + ",";
    EXPECT_NE(r.out.find("\"kind\":\"picture\""), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(frames + "\"name\":\"\",\"codec\":\"" + c.codec + "\""), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"start\":" + std::to_string(c.startFrame) +
                         ",\"drop_frame\":" + (c.dropFrame ? "true" : "false")),
              std::string::npos)
        << r.out;
    const std::string import = "import " + path("o.mxf") + " " + c.options + " --extract ";
    ASSERT_EQ(run(import + TrackOfKind(r.out, "picture") + " -o " + path("p.bin")).status, 0);
    EXPECT_TRUE(ReadBytes(path("p.bin")) == PictureElementValues(file));
    if (c.soundFrames) {
      EXPECT_NE(r.out.find("\"kind\":\"sound\""), std::string::npos) << r.out;
      EXPECT_NE(
          r.out.find("\"units\":" + std::to_string(c.soundFrames) + ",\"name\":\"\",\"format\":\"lpcm\""),
          std::string::npos)
          << r.out;
      ASSERT_EQ(run(import + TrackOfKind(r.out, "sound") + " -o " + path("s.out.wav")).status, 0);
      EXPECT_TRUE(WavData(ReadBytes(path("s.out.wav"))) == WavData(wavBytes));
    } else {
      EXPECT_EQ(r.out.find("\"kind\":\"sound\""), std::string::npos) << r.out;
    }
    if (*c.metadata) {
      const CommandResult text = run("import " + path("o.mxf"));
      std::istringstream lines(c.metadata);
      for (std::string line; std::getline(lines, line);) {
        EXPECT_NE(text.out.find(line), std::string::npos) << line << "\n" << text.out;
      }
    }
  }
}

// A DV file of six frames with stereo 24-bit sound, made by wrap, for the
// damage tables of import.
std::vector<uint8_t> WrappedDvWithSound(const std::function<std::string(const std::string&)>& path,
                                        const std::function<CommandResult(const std::string&)>& run) {
  WriteBytes(path("e.ess"), MakeEssence(7, 6));
  MXWrap::Testing::WavShape wav;
  wav.frames = 6 * 1920;
  WriteBytes(path("s.wav"), MXWrap::Testing::makeWav(wav));
  EXPECT_EQ(run("wrap --type 7 --rate 25 -i " + path("e.ess") + " --audio " + path("s.wav") + " -o " +
                path("o.mxf"))
                .status,
            0);
  return ReadBytes(path("o.mxf"));
}

// The offset of the first structural set whose key's byte 14 is one of `kinds`.
uint64_t SetOffset(const std::vector<uint8_t>& file, std::initializer_list<uint8_t> kinds) {
  for (const MXF::Testing::WalkItem& item : MXF::Testing::walkFile(file).items) {
    if (item.key[4] == 0x02 && item.key[5] == 0x53 && item.key[13] == 0x01 &&
        std::find(kinds.begin(), kinds.end(), item.key[14]) != kinds.end())
      return item.offset;
  }
  ADD_FAILURE() << "no such set";
  return 0;
}

// Sets the big-endian value of a local item of the set at `set` (a four-byte
// BER length); the item must be there, `n` bytes long.
void SetLocalItem(std::vector<uint8_t>& file, uint64_t set, uint16_t tag, uint64_t value, size_t n) {
  ASSERT_EQ(file[set + 16], 0x83);
  const uint64_t end = set + 20 + (uint64_t(file[set + 17]) << 16 | file[set + 18] << 8 | file[set + 19]);
  for (uint64_t p = set + 20; p + 4 <= end;) {
    const uint16_t t = uint16_t(file[p] << 8 | file[p + 1]);
    const size_t length = size_t(file[p + 2] << 8 | file[p + 3]);
    if (t == tag) {
      ASSERT_EQ(length, n);
      for (size_t i = 0; i < n; ++i) file[p + 4 + i] = uint8_t(value >> (8 * (n - 1 - i)));
      return;
    }
    p += 4 + length;
  }
  FAIL() << "no local tag " << tag;
}

// Damaged and foreign files: one line naming the file and the byte offset
// of the fault, a non-zero status, never a partial movie printed.
TEST_F(MediahostCommand, ImportRefusalsAreOneLineWithTheirOffset) {
  const std::vector<uint8_t> good = WrappedDvWithSound([&](const std::string& n) { return path(n); },
                                                       [&](const std::string& a) { return run(a); });
  const MXF::Testing::FileWalk walk = MXF::Testing::walkFile(good);
  std::vector<uint64_t> pictures;
  for (const MXF::Testing::WalkItem& item : walk.items) {
    if (MXF::Testing::isPictureElementKey(item.key)) pictures.push_back(item.offset);
  }
  ASSERT_EQ(pictures.size(), 6u);
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    std::string message;
  };
  std::vector<Case> cases;
  cases.push_back({"empty", {}, "byte 0: the file is empty"});
  std::vector<uint8_t> noise(300000);
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = uint8_t((i * 2654435761u) >> 13);
  cases.push_back({"random bytes", noise, "byte 0: FR_vF: First KLV is not a Header Partition KLV (-2010)"});
  cases.push_back({"cut in the fourth frame",
                   std::vector<uint8_t>(good.begin(), good.begin() + std::ptrdiff_t(pictures[3] + 1000)),
                   "byte " + std::to_string(pictures[3] + 1000) +
                       ": D_IDR: File cut short: 3 of 6 edit units, footer partition missing (-2010)"});
  cases.push_back(
      {"cut in the header", std::vector<uint8_t>(good.begin(), good.begin() + 2000),
       "byte 0: the header partition pack is cut short, or announces header metadata and index that "
       "run past the end of the file: M_FD_RPH: No Partition Header found (-2010)"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteBytes(path("bad.mxf"), c.bytes);
    const CommandResult r = run("import " + path("bad.mxf"));
    ExpectOneLineFailure(r, path("bad.mxf") + ": " + c.message);
    EXPECT_EQ(r.out, "");
  }
  ExpectOneLineFailure(run("import " + path("missing.mxf")), "cannot open");
  ExpectOneLineFailure(run("import " + path("")), "cannot read a directory as a file");
  // An extract named as its input is refused and the file stays whole; an
  // extract that fails leaves an older output as it was.
  ASSERT_EQ(run("import " + path("o.mxf") + " --extract 3 -o " + path("o.mxf")).status, 2);
  EXPECT_EQ(ReadBytes(path("o.mxf")), good);
  WriteBytes(path("old.bin"), {1, 2, 3});
  ExpectOneLineFailure(run("import " + path("o.mxf") + " --extract 1 -o " + path("old.bin")),
                       "holds no picture or sound samples");
  EXPECT_EQ(ReadBytes(path("old.bin")), (std::vector<uint8_t>{1, 2, 3}));
}

// Damage in the header metadata is placed at the set at fault and said in
// words, the importer's own text behind them.
TEST_F(MediahostCommand, ImportRefusalsNameTheSetAtFault) {
  const std::vector<uint8_t> good = WrappedDvWithSound([&](const std::string& n) { return path(n); },
                                                       [&](const std::string& a) { return run(a); });
  const uint64_t preface = SetOffset(good, {0x2f}), storage = SetOffset(good, {0x18});
  const uint64_t material = SetOffset(good, {0x36}), track = SetOffset(good, {0x3b});
  // Each set starts with its Instance UID (tag 0x3c0a, 16 bytes).
  for (uint64_t set : {storage, track}) {
    ASSERT_EQ(good[set + 16], 0x83);
    ASSERT_EQ(good[set + 20] << 8 | good[set + 21], 0x3c0a);
  }
  struct Case {
    const char* what;
    uint64_t at;
    uint8_t bits;
    std::string message;
  };
  const Case cases[] = {
      {"the content storage's Instance UID", storage + 24 + 15, 0x01,
       "byte " + std::to_string(preface) +
           ": the preface set refers to a set that the header metadata does not hold: M_K_mK: KLV with "
           "Instance UID "},
      {"the first track's Instance UID", track + 24 + 15, 0x01,
       "byte " + std::to_string(material) +
           ": the material package set refers to a set that the header "
           "metadata does not hold: M_K_mK: "},
      {"the first track's length", track + 17, 0x40,
       "byte " + std::to_string(track) +
           ": the track set has a length that runs past the header metadata: MX_M_const: Damaged KLV in "
           "Metadata (-2010)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> bytes = good;
    bytes[c.at] ^= c.bits;
    WriteBytes(path("bad.mxf"), bytes);
    for (const std::string& extract : {std::string(), " --extract 3 -o " + path("x.raw")}) {
      const CommandResult r = run("import " + path("bad.mxf") + extract);
      ExpectOneLineFailure(r, path("bad.mxf") + ": " + c.message);
      EXPECT_EQ(r.out, "");
    }
  }
}

// A damaged primer pack leaves every set with tags it does not list: mxf-info
// describes the file and sums the library's warnings up in one note, where
// they were a line or more a set.
TEST_F(MediahostCommand, MxfInfoSumsUpWarningsOfADamagedPrimerPack) {
  const std::vector<uint8_t> good = WrappedDvWithSound([&](const std::string& n) { return path(n); },
                                                       [&](const std::string& a) { return run(a); });
  uint64_t primer = 0, length = 0;
  for (const MXF::Testing::WalkItem& item : MXF::Testing::walkFile(good).items) {
    if (item.key[4] == 0x02 && item.key[5] == 0x05 && item.key[13] == 0x05 && !primer) {
      primer = item.offset;
      length = item.size - 20;
    }
  }
  ASSERT_NE(primer, 0u);
  ASSERT_EQ(good[primer + 16], 0x83);
  struct Case {
    const char* what;
    uint64_t from, to;  // bytes of the primer's value made zero
    std::string note;
  };
  const Case cases[] = {
      {"every entry", 8, length,
       "sets (a local tag the primer pack does not list is read as its static tag, or left out); the first, "
       "the "
       "preface set at byte "},
      {"the first entry", 8, 8 + 18, "M_PP_gK: Warning! Missing PrimerPack Tag 0x"},
  };
  const CommandResult clean = run("mxf-info " + path("o.mxf"));
  ASSERT_EQ(clean.status, 0) << clean.err;
  ASSERT_EQ(clean.err, "");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> bytes = good;
    std::fill(bytes.begin() + std::ptrdiff_t(primer + 20 + c.from),
              bytes.begin() + std::ptrdiff_t(primer + 20 + c.to), 0);
    WriteBytes(path("bad.mxf"), bytes);
    for (const std::string& json : {std::string(), std::string(" --json")}) {
      const CommandResult r = run("mxf-info " + path("bad.mxf") + json);
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(
          r.err.rfind("mediahost: note: " + path("bad.mxf") + ": the MXF library warns of items of ", 0), 0u)
          << r.err;
      EXPECT_NE(r.err.find(c.note), std::string::npos) << r.err;
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
      EXPECT_NE(r.out.find(json.empty() ? "preface at " : "\"warnings\":[\""), std::string::npos) << r.out;
    }
  }
}

// Sound of a 1602/1601 cadence whose index puts the edit units where there
// are none: the index is named as disagreeing with the essence (its edit
// unit size with the first edit unit's bytes), not the sound element it then
// finds.
TEST_F(MediahostCommand, ImportOfAnIndexOffTheSoundCadenceIsRefused) {
  WriteBytes(path("e.avci"), MakeEssence(63, 3));
  MXWrap::Testing::WavShape wav;
  wav.bits = 16;
  wav.frames = 3 * 1602;
  WriteBytes(path("s.wav"), MXWrap::Testing::makeWav(wav));
  ASSERT_EQ(run("wrap --type 63 -i " + path("e.avci") + " --audio " + path("s.wav") + " -o " + path("o.mxf"))
                .status,
            0);
  std::vector<uint8_t> bytes = ReadBytes(path("o.mxf"));
  ASSERT_EQ(run("import " + path("o.mxf")).status, 0);
  uint64_t index = 0;
  for (const MXF::Testing::WalkItem& item : MXF::Testing::walkFile(bytes).items) {
    if (item.key[4] == 0x02 && item.key[5] == 0x53 && item.key[13] == 0x10 && item.key[14] == 0x01 && !index)
      index = item.offset;
  }
  ASSERT_NE(index, 0u);
  for (const int64_t change : {512, -512}) {
    SCOPED_TRACE(change);
    std::vector<uint8_t> bad = bytes;
    uint64_t eubc = 0;
    for (uint64_t p = index + 20; p + 8 <= index + 20 + 124 && !eubc; ++p) {
      if (bad[p] == 0x3f && bad[p + 1] == 0x05 && bad[p + 2] == 0 && bad[p + 3] == 4) eubc = p + 4;
    }
    ASSERT_NE(eubc, 0u);
    const uint64_t value =
        uint64_t(bad[eubc]) << 24 | bad[eubc + 1] << 16 | bad[eubc + 2] << 8 | bad[eubc + 3];
    SetLocalItem(bad, index, 0x3f05, uint64_t(int64_t(value) + change), 4);
    WriteBytes(path("bad.mxf"), bad);
    ExpectOneLineFailure(run("import " + path("bad.mxf")),
                         "I_bFWI: Index disagrees with the essence: edit units of " +
                             std::to_string(int64_t(value) + change) + " bytes, but ");
  }
}

// A closed file whose header gives more edit units than its index and essence
// hold is imported as far as the essence goes, with a note; the frames are
// those of the file as written.
// The movie's time code sample holds 32 bits; a start the file stores past
// them is printed as stored, with a note, and mxf-info shows it too.
TEST_F(MediahostCommand, ImportAndMxfInfoShowTheStoredStart) {
  const std::vector<uint8_t> wrapped = WrappedDvWithSound([&](const std::string& n) { return path(n); },
                                                          [&](const std::string& a) { return run(a); });
  struct Case {
    int64_t start;
    const char* sample;  // the 32-bit sample, when it differs
    const char* label;   // mxf-info's, at 25
  };
  const Case cases[] = {
      {90000, nullptr, "01:00:00:00"},
      {-25, "4294967271", "-00:00:01:00"},
      {int64_t(1) << 32, "0", "21:51:31:21 (frame 4294967296)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    std::vector<uint8_t> bytes = wrapped;
    size_t components = 0;
    for (const MXF::Testing::WalkItem& item : MXF::Testing::walkFile(bytes).items) {
      const uint8_t* k = item.key;
      if (k[4] == 0x02 && k[5] == 0x53 && k[13] == 0x01 && k[14] == 0x14) {
        SetLocalItem(bytes, item.offset, 0x1501, uint64_t(c.start), 8);  // Start Timecode
        ++components;
      }
    }
    ASSERT_GE(components, 1u);
    WriteBytes(path("t.mxf"), bytes);
    const CommandResult r = run("import " + path("t.mxf"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("samples 1 units 1 start " + std::to_string(c.start) + " source sourceTC"),
              std::string::npos)
        << r.out;
    const std::string note = c.sample ? std::string("time code sample holds ") + c.sample +
                                            ", the low 32 bits of the start " + std::to_string(c.start)
                                      : std::string("time code sample");
    EXPECT_EQ(r.err.find(note) != std::string::npos, c.sample != nullptr) << r.err;
    const CommandResult json = run("import " + path("t.mxf") + " --json");
    EXPECT_NE(json.out.find("\"start\":" + std::to_string(c.start) + ","), std::string::npos) << json.out;
    const CommandResult info = run("mxf-info " + path("t.mxf"));
    EXPECT_NE(info.out.find(std::string("edit rate 25/1, start ") + c.label + ", duration 6"),
              std::string::npos)
        << info.out;
  }
}

TEST_F(MediahostCommand, ImportNotesAHeaderLongerThanTheEssence) {
  std::vector<uint8_t> bytes = WrappedDvWithSound([&](const std::string& n) { return path(n); },
                                                  [&](const std::string& a) { return run(a); });
  ASSERT_EQ(run("import " + path("o.mxf") + " --extract 3 -o " + path("good.raw")).status, 0);
  size_t durations = 0;
  for (const MXF::Testing::WalkItem& item : MXF::Testing::walkFile(bytes).items) {
    const uint8_t* k = item.key;
    if (k[4] == 0x02 && k[5] == 0x53 && k[13] == 0x01 && (k[14] == 0x0f || k[14] == 0x11 || k[14] == 0x14)) {
      SetLocalItem(bytes, item.offset, 0x0202, 9, 8);  // Duration of sequences and components
      ++durations;
    }
  }
  ASSERT_GE(durations, 4u);
  WriteBytes(path("long.mxf"), bytes);
  const std::string note =
      "mediahost: note: " + path("long.mxf") +
      ": the header gives 9 edit units, the index and essence 6; the movie ends with the "
      "essence\n";
  const CommandResult r = run("import " + path("long.mxf"));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, note);
  const CommandResult x = run("import " + path("long.mxf") + " --extract 3 -o " + path("long.raw"));
  EXPECT_EQ(x.status, 0) << x.err;
  EXPECT_EQ(x.err, note);
  EXPECT_EQ(ReadBytes(path("long.raw")), ReadBytes(path("good.raw")));
  const CommandResult clean = run("import " + path("o.mxf"));
  EXPECT_EQ(clean.err, "");
}

// decode of an MXF file gives the notes of its import after its summary: here
// a header longer than the uncompressed essence, whose frames all decode.
TEST_F(MediahostCommand, DecodeOfAnMxfFileGivesTheNotesOfItsImport) {
  ASSERT_EQ(run("pattern --name bars --pixfmt 2vuy --size 1280x720 --frames 3 -o " + path("p.2vuy")).status,
            0);
  ASSERT_EQ(run("wrap --type 18 --essence 2vuy -i " + path("p.2vuy") + " -o " + path("o.mxf")).status, 0);
  std::vector<uint8_t> bytes = ReadBytes(path("o.mxf"));
  for (const MXF::Testing::WalkItem& item : MXF::Testing::walkFile(bytes).items) {
    const uint8_t* k = item.key;
    if (k[4] == 0x02 && k[5] == 0x53 && k[13] == 0x01 && (k[14] == 0x0f || k[14] == 0x11 || k[14] == 0x14))
      SetLocalItem(bytes, item.offset, 0x0202, 9, 8);  // Duration of sequences and components
  }
  WriteBytes(path("long.mxf"), bytes);
  const std::string note =
      "mediahost: note: " + path("long.mxf") +
      ": the header gives 9 edit units, the index and essence 3; the movie ends with the "
      "essence\n";
  ASSERT_EQ(run("import " + path("long.mxf")).err, note);
  const CommandResult d = run("decode -i " + path("long.mxf") + " --pixfmt 2vuy -o " + path("o.raw"));
  ASSERT_EQ(d.status, 0) << d.err;
  EXPECT_EQ(d.err, note);
  EXPECT_NE(d.out.find("decoded 3 frames of '2vuy'"), std::string::npos) << d.out;
  EXPECT_EQ(ReadBytes(path("o.raw")), ReadBytes(path("p.2vuy")));
  const CommandResult clean = run("decode -i " + path("o.mxf") + " --pixfmt 2vuy -o " + path("o.raw"));
  EXPECT_EQ(clean.status, 0);
  EXPECT_EQ(clean.err, "");
}

// A sound descriptor that disagrees with its elements is refused; one whose
// track cannot be built is left out, and import says so in a note.
TEST_F(MediahostCommand, ImportOfSoundThatDisagreesRefusesOrNotes) {
  const std::vector<uint8_t> good = WrappedDvWithSound([&](const std::string& n) { return path(n); },
                                                       [&](const std::string& a) { return run(a); });
  const uint64_t sound = SetOffset(good, {0x42, 0x47, 0x48});  // generic, AES3 or wave
  struct Case {
    const char* what;
    uint16_t tag;
    uint64_t value;
    size_t n;
    std::string refusal;  // empty: imported with the note
    std::string note;
  };
  const Case cases[] = {
      {"eight channels over stereo", 0x3d07, 8, 4,
       "I_bFWI: Sound element of 11520 bytes, not the 1920 sample frames of 24 bytes (8 channels of 24 bits) "
       "that the descriptor's 48000/1 Hz at 25/1 gives an edit unit (-2011)",
       ""},
      {"16 bits over 24", 0x3d01, 16, 4,
       "I_bFWI: Sound element of 11520 bytes, not the 1920 sample frames of 4", ""},
      {"44.1 kHz over 48 kHz", 0x3d03, uint64_t(44100) << 32 | 1, 8,
       "I_bFWI: Sound element of 11520 bytes, not the 1764 sample frames", ""},
      {"no channels", 0x3d07, 0, 4, "",
       "1 of 1 sound tracks of the material package are left out of the movie: MM_SM_const: No audio channel "
       "count"},
      {"channels past a sample frame", 0x3d07, 0xff000002u, 4, "",
       "1 of 1 sound tracks of the material package are left out of the movie: MM_SM_const: 4278190082 "
       "channels of 24 bits do not fit a sample frame"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> bytes = good;
    SetLocalItem(bytes, sound, c.tag, c.value, c.n);
    WriteBytes(path("bad.mxf"), bytes);
    for (const std::string& extract : {std::string(), " --extract 3 -o " + path("x.raw")}) {
      const CommandResult r = run("import " + path("bad.mxf") + extract);
      if (!c.refusal.empty()) {
        ExpectOneLineFailure(r, path("bad.mxf") + ": byte ");
        EXPECT_NE(r.err.find(c.refusal), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
        continue;
      }
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.err, "mediahost: note: " + path("bad.mxf") + ": " + c.note + "\n");
      EXPECT_EQ(r.out.find(" sound "), std::string::npos) << r.out;
      EXPECT_NE(r.out.find(" picture "), std::string::npos) << r.out;
    }
  }
}

// Big-endian field of `n` bytes at `at`.
uint64_t FieldAt(const std::vector<uint8_t>& b, uint64_t at, int n) {
  uint64_t v = 0;
  for (int i = 0; i < n; ++i) v = v << 8 | b.at(size_t(at) + size_t(i));
  return v;
}
void SetField(std::vector<uint8_t>& b, uint64_t at, uint64_t value, int n) {
  for (int i = n - 1; i >= 0; --i, value >>= 8) b.at(size_t(at) + size_t(i)) = uint8_t(value);
}

// A random index pack whose length runs past the end of the file. mxf-info
// lists the items before it, then fails naming it; import reads the file
// without it, from the footer partition, and says so in a note.
TEST_F(MediahostCommand, ADamagedRandomIndexPackIsListedAndNoted) {
  WriteBytes(path("e.ess"), MakeEssence(85, 32));  // XDCAM HD: its index lies in the footer
  ASSERT_EQ(run("wrap --type 85 -i " + path("e.ess") + " --rate 25 -o " + path("o.mxf")).status, 0);
  std::vector<uint8_t> bytes = ReadBytes(path("o.mxf"));
  const CommandResult whole = run("mxf-info " + path("o.mxf"));
  ASSERT_EQ(whole.status, 0) << whole.err;
  const size_t ripLine = whole.out.find("random index pack at ");
  ASSERT_NE(ripLine, std::string::npos);
  const uint64_t pack = bytes.size() - FieldAt(bytes, bytes.size() - 4, 4);
  ASSERT_EQ(whole.out.find("random index pack at " + std::to_string(pack) + ":"), ripLine);
  ASSERT_EQ(FieldAt(bytes, pack + 16, 1), 0x83u);  // a four-byte length
  SetField(bytes, pack + 17, 0x10000, 3);          // 65536 bytes
  WriteBytes(path("d.mxf"), bytes);

  const CommandResult info = run("mxf-info " + path("d.mxf"));
  ExpectOneLineFailure(
      info, path("d.mxf") + ": byte " + std::to_string(pack) + ": KLV item does not fit in the file");
  EXPECT_EQ(info.out, whole.out.substr(0, ripLine));
  const CommandResult json = run("mxf-info " + path("d.mxf") + " --json");
  EXPECT_NE(json.status, 0);
  EXPECT_EQ(json.out.find("\"partitions\""), std::string::npos) << json.out;

  const CommandResult good = run("import " + path("o.mxf"));
  ASSERT_EQ(good.status, 0) << good.err;
  EXPECT_EQ(good.err, "");
  const CommandResult r = run("import " + path("d.mxf"));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "mediahost: note: " + path("d.mxf") + ": the random index pack at byte " +
                       std::to_string(pack) +
                       " is damaged: its length gives 65536 bytes, the end of the file leaves " +
                       std::to_string(bytes.size() - pack - 20) + "; the partitions were found without it\n");
  EXPECT_EQ(r.out, good.out);
}

// A partition pack after the header that announces more header metadata
// than the file holds: the refusal names that partition and its offset.
TEST_F(MediahostCommand, APartitionAnnouncingMoreThanTheFileIsNamed) {
  WriteBytes(path("e.ess"), MakeEssence(85, 32));  // XDCAM HD: its index lies in the footer
  ASSERT_EQ(run("wrap --type 85 -i " + path("e.ess") + " --rate 25 -o " + path("o.mxf")).status, 0);
  std::vector<uint8_t> bytes = ReadBytes(path("o.mxf"));
  uint64_t footer = 0;
  for (const MXF::Testing::WalkItem& item : MXF::Testing::walkFile(bytes).items) {
    if (item.key[4] == 0x02 && item.key[5] == 0x05 && item.key[13] == 0x04) footer = item.offset;
  }
  ASSERT_NE(footer, 0u);
  ASSERT_EQ(FieldAt(bytes, footer + 16, 1), 0x83u);  // a four-byte length
  SetField(bytes, footer + 20 + 32, 1ull << 40, 8);  // HeaderByteCount
  WriteBytes(path("d.mxf"), bytes);
  ExpectOneLineFailure(run("import " + path("d.mxf")),
                       path("d.mxf") + ": byte " + std::to_string(footer) +
                           ": the footer partition pack is cut short, or announces header metadata and index "
                           "that run past the end of the file: M_FD_RPH: No Partition Header found (-2010)");
}

// A material package whose picture clip names a track the file package
// does not have: the refusal says so, not that the picture is unsupported.
TEST_F(MediahostCommand, APictureClipOfNoFilePackageTrackIsNamed) {
  std::vector<uint8_t> bytes = WrappedDvWithSound([&](const std::string& n) { return path(n); },
                                                  [&](const std::string& a) { return run(a); });
  // The first source clip is the material package's picture clip.
  SetLocalItem(bytes, SetOffset(bytes, {0x11}), 0x1102, 9, 4);  // SourceTrackID
  WriteBytes(path("d.mxf"), bytes);
  ExpectOneLineFailure(run("import " + path("d.mxf")),
                       path("d.mxf") +
                           ": byte 0: in the header partition: I_eTHV: The material package's "
                           "picture track refers to no picture track of the file package (-2010)");
}

// Faults of an index or of header metadata name the partition they lie in:
// a footer that lost its index, an index entry that leads back to an earlier
// edit unit, a footer whose header metadata lost its preface.
TEST_F(MediahostCommand, ImportRefusalsNameThePartitionOfTheFault) {
  using namespace MXImport::Testing;
  auto simple = [](size_t frames) {
    BuildFile f;
    f.pictures = numberedFrames(frames, 700);
    for (size_t i = 0; i < frames; ++i) f.pictures[i].resize(500 + 40 * i);
    return f;
  };
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    uint64_t offset;
    std::string message;
  };
  std::vector<Case> cases;
  {
    // The footer's Index Byte Count (a pack of 4-byte length: value at 20)
    // says it holds no index, and no other partition holds one.
    BuildFile f = simple(4);
    f.headerPackKey = "06.0e.2b.34.02.05.01.01.0d.01.02.01.01.02.01.00";  // open incomplete
    f.materialDuration = 4;
    const BuiltFile b = buildFile(f);
    ASSERT_NE(b.footer, 0u);
    std::vector<uint8_t> bad = b.bytes;
    SetField(bad, b.footer + 20 + 40, 0, 8);
    cases.push_back({"no index", bad, b.footer, "No Index found"});
  }
  {
    // Entry 3 of the variable index leads back to the first edit unit.
    BuildFile f = simple(6);
    f.index = IndexKind::Variable;
    f.partitionBreaks = {3};
    const BuiltFile b = buildFile(f);
    std::vector<uint8_t> bad = b.bytes;
    uint64_t entries = 0, size = 0;
    for (uint64_t i = b.footer; i + 12 < bad.size() && !entries; ++i) {
      if (bad[i] == 0x3F && bad[i + 1] == 0x0A && FieldAt(bad, i + 4, 4) == 6) {
        entries = i + 12;
        size = FieldAt(bad, i + 8, 4);
      }
    }
    ASSERT_NE(entries, 0u);
    SetField(bad, entries + 3 * size + 3, 0, 8);
    cases.push_back({"edit units out of order", bad, b.footer,
                     "Index disagrees with the essence: edit unit 3 does not follow the one before it"});
  }
  {
    // The footer's copy of the header metadata: its preface key made unknown.
    BuildFile f = simple(3);
    f.footerMetadata = true;
    const BuiltFile b = buildFile(f);
    std::vector<uint8_t> bad = b.bytes;
    const uint8_t preface[16] = {0x06, 0x0e, 0x2b, 0x34, 0x02, 0x53, 0x01, 0x01,
                                 0x0d, 0x01, 0x01, 0x01, 0x01, 0x01, 0x2f, 0x00};
    const auto it = std::search(bad.begin() + std::ptrdiff_t(b.footer), bad.end(), preface, preface + 16);
    ASSERT_NE(it, bad.end());
    it[14] = 0x7e;
    cases.push_back({"footer metadata without a preface", bad, b.footer, "No Preface in Metadata"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_GT(c.offset, 0u);
    WriteBytes(path("bad.mxf"), c.bytes);
    const CommandResult r = run("import " + path("bad.mxf"));
    ExpectOneLineFailure(r, path("bad.mxf") + ": byte " + std::to_string(c.offset) + ": ");
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
}

// A D-10 50 Mb/s 625 file of `frames` pictures of 2000 bytes and one AES3
// sound track of `channels` channels of `bits` bits (samples still to add).
MXImport::Testing::BuildFile D10Aes3File(size_t frames, uint32_t channels, uint32_t bits) {
  using namespace MXImport::Testing;
  BuildFile f;
  f.picture.containerLabel = "06.0e.2b.34.04.01.01.01.0d.01.03.01.02.01.01.01";
  f.picture.codingLabel = "06.0e.2b.34.04.01.01.01.04.01.02.02.01.02.01.01";
  f.picture.elementNumber = 0x05010100;
  f.picture.elementItemType = 0x05;
  f.pictures = numberedFrames(frames, 2000);
  BuildSound sound;
  sound.containerLabel = f.picture.containerLabel;
  sound.descriptorKey = 0x47;
  sound.channels = channels;
  sound.bits = bits;
  sound.blockAlign = 32;
  sound.elementNumber = 0x06011000;
  sound.elementSkip = 4;
  f.sounds = {sound};
  return f;
}

// AES3 sound of a D-10 file whose essence continues in body partitions comes
// out of the 'NVdh' handler as the PCM of every block, each read through its
// own block; 20-bit sound is read as 3 bytes a sample.
TEST_F(MediahostCommand, ImportConvertsAes3AcrossBodyPartitions) {
  using namespace MXImport::Testing;
  struct Shape {
    uint32_t bits, channels;
  };
  for (const Shape shape : {Shape{24, 2}, Shape{20, 4}, Shape{24, 8}}) {
    SCOPED_TRACE(shape.bits);
    BuildFile f = D10Aes3File(7, shape.channels, shape.bits);
    // 1920 sample frames of eight 4-byte AES3 subframes each, the sample in
    // bits 4 to 27 of the little-endian word; the PCM the handler must give.
    const uint32_t bytes = (shape.bits + 7) / 8;
    std::vector<uint8_t> pcm;
    for (size_t frame = 0; frame < 7; ++frame) {
      Bytes value = {0x00, 0x80, 0x07, 0xFF};
      for (uint32_t k = 0; k < 1920; ++k) {
        for (uint32_t c = 0; c < 8; ++c) {
          const uint32_t sample = uint32_t(frame * 1000003u + k * 7919u + c * 104729u) & 0xFFFFFFu;
          const uint32_t word = sample << 4 | c;
          for (int b = 0; b < 4; ++b) value.push_back(uint8_t(word >> (8 * b)));
          if (c >= shape.channels) continue;
          if (bytes == 3) pcm.push_back(uint8_t(sample));
          pcm.push_back(uint8_t(sample >> 8));
          pcm.push_back(uint8_t(sample >> 16));
        }
      }
      f.sound.push_back({value});
    }
    f.index = shape.channels == 8 ? IndexKind::Constant : IndexKind::Variable;
    f.partitionBreaks = {2, 5};
    const BuiltFile b = buildFile(f);
    WriteBytes(path("d10.mxf"), b.bytes);
    const CommandResult r = run("import " + path("d10.mxf") + " --as-editor --json");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\"units\":13440,\"name\":\"\",\"format\":\"lpcm\",\"channels\":" +
                         std::to_string(shape.channels) + ",\"bits\":" + std::to_string(shape.bits)),
              std::string::npos)
        << r.out;
    ASSERT_EQ(run("import " + path("d10.mxf") + " --as-editor --extract " + TrackOfKind(r.out, "sound") +
                  " -o " + path("d10.wav"))
                  .status,
              0);
    EXPECT_TRUE(WavData(ReadBytes(path("d10.wav"))) == pcm);
  }
}

// A D-10 AES3 descriptor of more channels or bits than the eight 24-bit
// subframes of a sample frame hold leaves the sound out with its cause,
// whether the host edits or plays; 264 channels are not taken for 8.
TEST_F(MediahostCommand, ImportLeavesOutD10SoundTheElementsCannotHold) {
  using namespace MXImport::Testing;
  const std::pair<uint32_t, uint32_t> shapes[] = {{9, 24}, {264, 24}, {2, 32}};  // channels, bits
  for (const auto& [channels, bits] : shapes) {
    SCOPED_TRACE(channels);
    BuildFile f = D10Aes3File(2, channels, bits);
    Bytes value = {0x00, 0x80, 0x07, 0xFF};
    value.resize(4 + 1920 * 32, 0x5A);
    f.sound = {{value}, {value}};
    WriteBytes(path("wide.mxf"), buildFile(f).bytes);
    for (const char* host : {"", " --as-editor"}) {
      SCOPED_TRACE(host);
      const CommandResult r = run("import " + path("wide.mxf") + host + " --json");
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.out.find("\"kind\":\"sound\""), std::string::npos) << r.out;
      EXPECT_NE(r.err.find("sound tracks of the material package are left out of the movie: MM_SM_const: "
                           "D-10 AES3 sound of " +
                           std::to_string(channels) + " channels of " + std::to_string(bits) +
                           " bits: its elements hold at most 8 channels of 24 bits"),
                std::string::npos)
          << r.err;
    }
  }
}

// A number of the `kind` track in `import --json` output ("duration",
// "samples", "units"), -1 without one.
long long TrackNumber(const std::string& json, const std::string& kind, const std::string& name) {
  const size_t at = json.find("\"kind\":\"" + kind + "\"");
  if (at == std::string::npos) return -1;
  const std::string field = "\"" + name + "\":";
  const size_t d = json.find(field, at);
  return d == std::string::npos ? -1 : std::atoll(json.c_str() + d + field.size());
}
long long TrackDuration(const std::string& json, const std::string& kind) {
  return TrackNumber(json, kind, "duration");
}

// A file package that starts one frame into its essence and a material
// package shorter than the essence: converted AES3 sound is trimmed by its
// sample frames, as far as the picture, whether the host edits or plays.
TEST_F(MediahostCommand, ImportTrimsConvertedSoundLikeThePicture) {
  using namespace MXImport::Testing;
  BuildFile f = D10Aes3File(6, 2, 24);
  for (size_t frame = 0; frame < 6; ++frame) {
    Bytes value = {0x00, 0x80, 0x07, 0xFF};
    value.resize(4 + 1920 * 32, uint8_t(frame));
    f.sound.push_back({value});
  }
  f.sourceOrigin = 1;
  f.materialDuration = 4;
  WriteBytes(path("trim.mxf"), buildFile(f).bytes);
  for (const char* host : {"", " --as-editor"}) {
    SCOPED_TRACE(host);
    const CommandResult r = run("import " + path("trim.mxf") + host + " --json");
    ASSERT_EQ(r.status, 0) << r.err;
    // Four frames at 25 in the movie's time scale of 2500.
    EXPECT_NE(r.out.find("\"time_scale\":2500,"), std::string::npos) << r.out;
    EXPECT_EQ(TrackDuration(r.out, "picture"), 400);
    EXPECT_EQ(TrackDuration(r.out, "sound"), 400);
  }
}

// An OP-Atom sound file (clip-wrapped wave, one sample frame an edit unit)
// imports as one sound track whose WAV holds the file's samples.
TEST_F(MediahostCommand, ImportsAnOpAtomSoundFile) {
  using namespace MXImport::Testing;
  std::vector<Bytes> frames;
  std::vector<uint8_t> samples;
  for (size_t i = 0; i < 4800; ++i) {
    frames.push_back({uint8_t(i), uint8_t(i >> 8), uint8_t(i * 3), uint8_t(i * 5), uint8_t(i >> 4), 9});
    samples.insert(samples.end(), frames.back().begin(), frames.back().end());
  }
  const BuildFile f = opAtomSoundFile(frames);
  WriteBytes(path("atom.mxf"), buildFile(f).bytes);
  const CommandResult r = run("import " + path("atom.mxf") + " --json");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.find("\"kind\":\"picture\""), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"kind\":\"sound\""), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"units\":4800,"), std::string::npos) << r.out;
  ASSERT_EQ(run("import " + path("atom.mxf") + " --extract 1 -o " + path("atom.wav")).status, 0);
  EXPECT_TRUE(WavData(ReadBytes(path("atom.wav"))) == samples);
}

// The bytes of elements [first, first + count) one after another.
std::vector<uint8_t> Joined(const std::vector<MXImport::Testing::Bytes>& elements, size_t first,
                            size_t count) {
  std::vector<uint8_t> joined;
  for (size_t i = first; i < first + count; ++i)
    joined.insert(joined.end(), elements[i].begin(), elements[i].end());
  return joined;
}

// --extract writes what the track plays, as long as import gives it: a file
// package that starts into its essence, a material package clip that starts
// into the file package and a material package shorter than what is left of
// it trim both ends, frame- or clip-wrapped, picture and sound; a material
// package longer than the essence plays to its end, its time code with it.
TEST_F(MediahostCommand, ExtractWritesTheFramesTheTrackPlays) {
  using namespace MXImport::Testing;
  struct Case {
    const char* what;
    Wrapping wrapping;
    int64_t origin, duration;  // of the file package's tracks, of the material package (0: all 9)
    size_t first, count;       // the frames played
    int64_t start = 0;         // of the material package's clips
  };
  const Case cases[] = {
      {"origin 2, 7 of 9", Wrapping::Frame, 2, 7, 2, 7},
      {"all of the essence", Wrapping::Frame, 0, 0, 0, 9},
      {"origin 3, 4 of 9", Wrapping::Frame, 3, 4, 3, 4},
      {"origin 2, more than is left", Wrapping::Frame, 2, 9, 2, 7},
      {"origin 0, 5 of 9", Wrapping::Frame, 0, 5, 0, 5},
      {"clip-wrapped, origin 2, 6 of 9", Wrapping::Clip, 2, 6, 2, 6},
      {"start 4, 5 of 9", Wrapping::Frame, 0, 5, 4, 5, 4},
      {"start 2 behind origin 2, 5 of 9", Wrapping::Frame, 2, 5, 4, 5, 2},
      {"start 3, 6 of 9", Wrapping::Frame, 0, 6, 3, 6, 3},
      {"start 4, more than is left", Wrapping::Frame, 0, 6, 4, 5, 4},
      {"clip-wrapped, start 3 behind origin 1, 4 of 9", Wrapping::Clip, 1, 4, 4, 4, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BuildFile f;
    f.wrapping = c.wrapping;
    if (c.wrapping == Wrapping::Clip) {
      // A clip of DVCPRO frames is one run of units, cut where the track plays.
      f.operationalPattern = "06.0e.2b.34.04.01.01.02.0d.01.02.01.10.00.00.00";  // OP-Atom
      f.picture.containerLabel = "06.0e.2b.34.04.01.01.01.0d.01.03.01.02.02.41.02";
      f.pictures = numberedFrames(9, 400);
    } else {
      // Frame-wrapped DVCPRO frames are read at their size, 144000 bytes.
      f.pictures = numberedFrames(9, 144000);
      f.sounds = {BuildSound{}};
      // 1920 sample frames of stereo 24-bit sound an edit unit.
      for (const Bytes& s : numberedFrames(9, 11520, 5)) f.sound.push_back({s});
    }
    f.sourceOrigin = c.origin;
    f.materialDuration = c.duration;
    f.materialStart = c.start;
    WriteBytes(path("played.mxf"), buildFile(f).bytes);
    const CommandResult r = run("import " + path("played.mxf") + " --json");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(TrackDuration(r.out, "picture"), 100 * int64_t(c.count));
    EXPECT_EQ(TrackDuration(r.out, "timecode"), 100 * int64_t(c.count));
    // The listing counts what the track plays: a frame a sample, or the
    // frames of the one clip.
    EXPECT_EQ(TrackNumber(r.out, "picture", "samples"), c.wrapping == Wrapping::Clip ? 1 : int64_t(c.count));
    EXPECT_EQ(TrackNumber(r.out, "picture", "units"), int64_t(c.count));
    const CommandResult x = run("import " + path("played.mxf") + " --extract " +
                                TrackOfKind(r.out, "picture") + " -o " + path("played.raw"));
    ASSERT_EQ(x.status, 0) << x.err;
    EXPECT_TRUE(ReadBytes(path("played.raw")) == Joined(f.pictures, c.first, c.count));
    if (f.sounds.empty()) continue;
    EXPECT_EQ(TrackDuration(r.out, "sound"), 100 * int64_t(c.count));
    EXPECT_EQ(TrackNumber(r.out, "sound", "samples"), int64_t(c.count));
    EXPECT_EQ(TrackNumber(r.out, "sound", "units"), 1920 * int64_t(c.count));
    std::vector<Bytes> sound;
    for (const std::vector<Bytes>& frame : f.sound) sound.push_back(frame[0]);
    ASSERT_EQ(run("import " + path("played.mxf") + " --extract " + TrackOfKind(r.out, "sound") + " -o " +
                  path("played.wav"))
                  .status,
              0);
    const std::vector<uint8_t> wav = ReadBytes(path("played.wav"));
    EXPECT_TRUE(WavData(wav) == Joined(sound, c.first, c.count));
    // The RIFF and data chunk sizes count the sample frames written.
    ASSERT_GE(wav.size(), 44u);
    EXPECT_EQ(wav.size() - 8, size_t(wav[4] | wav[5] << 8 | wav[6] << 16 | uint32_t(wav[7]) << 24));
  }
}

// A material package clip whose StartPosition lies in front of the essence
// is refused in one line naming it, by import and by --extract, which
// writes nothing.
TEST_F(MediahostCommand, ImportRefusesAClipThatStartsBeforeTheOrigin) {
  using namespace MXImport::Testing;
  BuildFile f;
  f.pictures = numberedFrames(9, 144000);
  f.materialStart = -1;
  f.materialDuration = 5;
  WriteBytes(path("before.mxf"), buildFile(f).bytes);
  const std::string message =
      "A material package clip starts at StartPosition -1, before its file package track's origin";
  ExpectOneLineFailure(run("import " + path("before.mxf")), message);
  ExpectOneLineFailure(run("import " + path("before.mxf") + " --extract 2 -o " + path("before.raw")),
                       message);
  EXPECT_FALSE(std::filesystem::exists(path("before.raw")));
}

// Frames stored out of display order depend on frames around them: a part
// of them is refused, nothing written, while a track that plays them all
// extracts them as they are stored.
TEST_F(MediahostCommand, ExtractRefusesAPartOfFramesStoredOutOfDisplayOrder) {
  using namespace MXImport::Testing;
  BuildFile f;
  f.pictures = numberedFrames(9, 144000);
  f.index = IndexKind::Variable;
  // Stored I P B B: each P is shown two frames later, each B one earlier.
  f.temporalOffsets = {0, 2, -1, -1, 0, 2, -1, -1, 0};
  WriteBytes(path("all.mxf"), buildFile(f).bytes);
  ASSERT_EQ(run("import " + path("all.mxf") + " --extract 2 -o " + path("all.raw")).status, 0);
  EXPECT_TRUE(ReadBytes(path("all.raw")) == Joined(f.pictures, 0, 9));
  f.sourceOrigin = 2;
  f.materialDuration = 7;
  WriteBytes(path("part.mxf"), buildFile(f).bytes);
  const CommandResult r = run("import " + path("part.mxf") + " --extract 2 -o " + path("part.raw"));
  ExpectOneLineFailure(
      r, path("part.mxf") +
             ": track 2 plays media time 200 to 900 of 900 (2500 a second), whose frames are stored out of "
             "display order and depend on frames it does not play: they cannot be written "
             "alone\n");
  EXPECT_FALSE(std::filesystem::exists(path("part.raw")));
  // The listing counts the frames the track plays all the same.
  const CommandResult listed = run("import " + path("part.mxf") + " --json");
  ASSERT_EQ(listed.status, 0) << listed.err;
  EXPECT_EQ(TrackNumber(listed.out, "picture", "samples"), 7);
  EXPECT_EQ(TrackNumber(listed.out, "picture", "units"), 7);
}

// An OP-Atom sound clip (an edit unit a sample frame) that starts 960
// sample frames into its single run of essence and plays 2000 of them; AES3
// of a D-10 file, converted for the editor, plays from its second frame.
TEST_F(MediahostCommand, ExtractCutsSoundWhereTheTrackPlays) {
  using namespace MXImport::Testing;
  std::vector<Bytes> frames;
  for (size_t i = 0; i < 4800; ++i)
    frames.push_back({uint8_t(i), uint8_t(i >> 8), uint8_t(i * 3), uint8_t(i * 5), uint8_t(i >> 4), 9});
  BuildFile atom = opAtomSoundFile(frames);
  atom.sourceOrigin = 960;
  atom.materialDuration = 2000;
  WriteBytes(path("atom.mxf"), buildFile(atom).bytes);
  ASSERT_EQ(run("import " + path("atom.mxf") + " --extract 1 -o " + path("atom.wav")).status, 0);
  EXPECT_TRUE(WavData(ReadBytes(path("atom.wav"))) == Joined(frames, 960, 2000));

  BuildFile d10 = D10Aes3File(6, 2, 24);
  std::vector<Bytes> pcm;
  for (size_t frame = 0; frame < 6; ++frame) {
    Bytes value = {0x00, 0x80, 0x07, 0xFF};
    pcm.emplace_back();
    for (uint32_t k = 0; k < 1920; ++k) {
      for (uint32_t ch = 0; ch < 8; ++ch) {
        const uint32_t sample = uint32_t(frame * 1000003u + k * 7919u + ch * 104729u) & 0xFFFFFFu;
        const uint32_t word = sample << 4 | ch;
        for (int b = 0; b < 4; ++b) value.push_back(uint8_t(word >> (8 * b)));
        if (ch >= 2) continue;
        pcm.back().insert(pcm.back().end(), {uint8_t(sample), uint8_t(sample >> 8), uint8_t(sample >> 16)});
      }
    }
    d10.sound.push_back({value});
  }
  d10.sourceOrigin = 1;
  d10.materialDuration = 4;
  WriteBytes(path("d10.mxf"), buildFile(d10).bytes);
  const CommandResult r = run("import " + path("d10.mxf") + " --as-editor --json");
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(run("import " + path("d10.mxf") + " --as-editor --extract " + TrackOfKind(r.out, "sound") +
                " -o " + path("d10.wav"))
                .status,
            0);
  EXPECT_TRUE(WavData(ReadBytes(path("d10.wav"))) == Joined(pcm, 1, 4));
}

// A sound track of an odd number of bytes (mono 24-bit, 1602 + 1601 sample
// frames at 29.97) extracts into a WAV whose data chunk ends with a pad
// byte, which the RIFF size counts.
TEST_F(MediahostCommand, ExtractedWavOfOddSizeIsPadded) {
  WriteBytes(path("e.ess"), MakeEssence(15, 2));
  const std::vector<uint8_t> wavFile = MXWrap::Testing::makeWav({1, 24, 48000, 3203, false, false, false});
  WriteBytes(path("s.wav"), wavFile);
  ASSERT_EQ(
      run("wrap --type 15 -i " + path("e.ess") + " --audio " + path("s.wav") + " -o " + path("o.mxf")).status,
      0);
  ASSERT_EQ(extractSound(path("o.mxf"), path("x.wav")), 0);
  const std::vector<uint8_t> x = ReadBytes(path("x.wav"));
  ASSERT_EQ(x.size(), 44u + 9609 + 1);
  const auto le32 = [&](size_t at) {
    return uint32_t(x[at]) | uint32_t(x[at + 1]) << 8 | uint32_t(x[at + 2]) << 16 | uint32_t(x[at + 3]) << 24;
  };
  EXPECT_EQ(le32(4), 36u + 9610);
  EXPECT_EQ(le32(40), 9609u);
  EXPECT_EQ(x.back(), 0);
  EXPECT_TRUE(WavData(x) == WavData(wavFile));
}

// The uncompressed codec through its components (Ulvane): every source format
// the compressor's preflight takes for each codec type encodes, every
// destination format the decompressor offers decodes, '2vuy' comes back
// exactly, and what is not offered fails with a message.
TEST_F(MediahostCommand, UncompressedComponentsEncodeAndDecodeEveryOfferedFormat) {
  struct Case {
    const char* codec;
    std::vector<std::string> sources, destinations, refused;
  };
  // 96 pixels: the v210 rows of the raw files are whole 128-byte blocks, as
  // the compressor's v210 rows are.
  const std::string size = " --size 96x16";
  const Case cases[] = {
      {"v210",
       {"2vuy", "r408", "v408", "r4fl", "32", "b64a", "v210"},
       {"2vuy", "r408", "b64a", "r4fl", "v210"},
       {"y416"}},
      {"2vuy", {"2vuy", "v210", "r408", "v408", "32"}, {"2vuy", "r408"}, {"b64a", "r4fl"}},
  };
  for (const Case& c : cases) {
    for (const std::string& source : c.sources) {
      SCOPED_TRACE(std::string(c.codec) + " from " + source);
      const std::string raw = path("src." + source),
                        coded = path(std::string(c.codec) + "." + source + ".mhs");
      ASSERT_EQ(run("pattern --name ramp --pixfmt " + source + size + " --frames 2 -o " + raw).status, 0);
      const CommandResult encoded =
          run("encode --codec " + std::string(c.codec) + " -i " + raw + " --pixfmt " + source + size +
              " -o " + coded + " --via component --json");
      ASSERT_EQ(encoded.status, 0) << encoded.err;
      EXPECT_NE(encoded.out.find("\"frames\":2"), std::string::npos) << encoded.out;
      const CommandResult decoded =
          run("decode -i " + coded + " --pixfmt 2vuy --via component -o " + path("out.2vuy"));
      ASSERT_EQ(decoded.status, 0) << decoded.err;
      if (source == "2vuy") {
        EXPECT_EQ(ReadBytes(path("out.2vuy")), ReadBytes(raw));
      }
    }
    const std::string coded = path(std::string(c.codec) + ".2vuy.mhs");
    for (const std::string& destination : c.destinations) {
      SCOPED_TRACE(std::string(c.codec) + " to " + destination);
      const CommandResult decoded = run("decode -i " + coded + " --pixfmt " + destination +
                                        " --via component --json -o " + path("out." + destination));
      ASSERT_EQ(decoded.status, 0) << decoded.err;
      EXPECT_NE(decoded.out.find("\"via\":\"component\""), std::string::npos) << decoded.out;
      EXPECT_EQ(ReadBytes(path("out." + destination)).size(),
                2 * size_t(MediaFrameBytes(MediaFindPixelFormat(destination)->code, 96, 16)));
    }
    for (const std::string& destination : c.refused) {
      const CommandResult decoded =
          run("decode -i " + coded + " --pixfmt " + destination + " --via component");
      EXPECT_NE(decoded.status, 0) << destination;
      EXPECT_NE(decoded.err.find("does not offer pixel format " + destination), std::string::npos)
          << decoded.err;
    }
  }
}

// The uncompressed codec types have only components: encode and decode reach
// them without --via, at widths whose 'v210' rows are not whole 128-byte
// blocks too (the raw file's rows are padded for the compressor), and come
// back exactly; --via plugin names what is missing.
TEST_F(MediahostCommand, UncompressedTypesNeedNoViaAtAnyWidth) {
  for (const char* size : {"1280x72", "1922x6", "96x16"}) {
    for (const std::string codec : {"v210", "2vuy"}) {
      SCOPED_TRACE(std::string(size) + " " + codec);
      const std::string raw = path("src." + codec), coded = path("c.mhs"), out = path("out." + codec);
      ASSERT_EQ(
          run("pattern --name ramp --pixfmt " + codec + " --size " + size + " --frames 2 -o " + raw).status,
          0);
      const CommandResult encoded = run("encode --codec " + codec + " -i " + raw + " --pixfmt " + codec +
                                        " --size " + size + " -o " + coded);
      ASSERT_EQ(encoded.status, 0) << encoded.err;
      const CommandResult decoded =
          run("decode -i " + coded + " --pixfmt " + codec + " -o " + out + " --json");
      ASSERT_EQ(decoded.status, 0) << decoded.err;
      EXPECT_NE(decoded.out.find("\"via\":\"component\""), std::string::npos) << decoded.out;
      EXPECT_EQ(ReadBytes(out), ReadBytes(raw));
      ExpectOneLineFailure(run("decode -i " + coded + " --pixfmt " + codec + " --via plugin"),
                           "no decoder plug-in for codec type '" + codec + "'");
      ExpectOneLineFailure(run("encode --codec " + codec + " -i " + raw + " --pixfmt " + codec + " --size " +
                               size + " -o " + coded + " --via plugin"),
                           "no encoder plug-in for codec type '" + codec + "'");
    }
  }
}

// A 16-bit WAV file of `frames` frames: sample c of frame f is a value of f
// and c that spans the whole range.
std::vector<uint8_t> Wav16(uint32_t channels, uint32_t frames, uint32_t rate = 48000, uint32_t bits = 16) {
  std::vector<uint8_t> w;
  auto put = [&w](uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) w.push_back(uint8_t(v >> (8 * i)));
  };
  const uint32_t data = frames * channels * bits / 8;
  for (char c : std::string("RIFF")) w.push_back(uint8_t(c));
  put(36 + data, 4);
  for (char c : std::string("WAVEfmt ")) w.push_back(uint8_t(c));
  put(16, 4), put(1, 2), put(channels, 2), put(rate, 4), put(rate * channels * bits / 8, 4);
  put(channels * bits / 8, 2), put(bits, 2);
  for (char c : std::string("data")) w.push_back(uint8_t(c));
  put(data, 4);
  for (uint32_t i = 0; i < frames * channels; ++i) put(uint32_t(i * 2654435761u) >> 16, int(bits / 8));
  return w;
}

// AES3 sound: WAV through the encoder the codec core gives, the .aes3 file's
// header and packets, and back through the bundle's decoder exactly, in
// 16-bit integers and in floats.
TEST_F(MediahostCommand, AudioEncodeAndDecodeAes3) {
  for (uint32_t channels : {1u, 2u, 8u}) {
    SCOPED_TRACE(channels);
    const uint32_t frames = 2 * 1920 + 77;
    const std::vector<uint8_t> wav = Wav16(channels, frames);
    WriteBytes(path("in.wav"), wav);
    const CommandResult encoded =
        run("audio encode --codec aes3 -i " + path("in.wav") + " -o " + path("s.aes3") + " --json");
    ASSERT_EQ(encoded.status, 0) << encoded.err;
    EXPECT_EQ(encoded.out, "{\"command\":\"audio encode\",\"packets\":3,\"frames\":" +
                               std::to_string(frames) + ",\"channels\":" + std::to_string(channels) +
                               ",\"seconds\":" + MediaJsonNumber(frames / 48000.0) + "}\n");
    const std::vector<uint8_t> coded = ReadBytes(path("s.aes3"));
    ASSERT_EQ(coded.size(), 56u + 3 * 61440);
    EXPECT_EQ(std::string(coded.begin(), coded.begin() + 8), "MHAES3\r\n");
    // The first word: slot 0 of frame 0, the first sample times 4096.
    int16_t first;
    std::memcpy(&first, wav.data() + 44, 2);
    uint32_t word;
    std::memcpy(&word, coded.data() + 56, 4);
    EXPECT_EQ(word, uint32_t(int32_t(first) * 4096));
    // Slots past the channels carry their number only.
    std::memcpy(&word, coded.data() + 56 + 28, 4);
    EXPECT_EQ(word,
              channels == 8 ? uint32_t(int32_t(int16_t(uint16_t(7 * 2654435761u >> 16))) * 4096) | 7 : 7u);

    const CommandResult decoded =
        run("audio decode -i " + path("s.aes3") + " -o " + path("out.wav") + " --json");
    ASSERT_EQ(decoded.status, 0) << decoded.err;
    EXPECT_NE(decoded.out.find("\"packets\":3,\"frames\":" + std::to_string(frames)), std::string::npos);
    EXPECT_EQ(ReadBytes(path("out.wav")), wav);

    ASSERT_EQ(run("audio decode -i " + path("s.aes3") + " --format f32 -o " + path("f.wav")).status, 0);
    const std::vector<uint8_t> floats = ReadBytes(path("f.wav"));
    ASSERT_EQ(floats.size(), 44u + size_t(frames) * channels * 4);
    for (size_t i = 0; i < size_t(frames) * channels; i += 97) {
      int16_t s;
      float f;
      std::memcpy(&s, wav.data() + 44 + 2 * i, 2);
      std::memcpy(&f, floats.data() + 44 + 4 * i, 4);
      ASSERT_FLOAT_EQ(f, float(s) / 32767.0f) << i;
    }
  }
}

// The data chunk's size as recorders leave it: 0xFFFFFFFF (never patched)
// takes the sound up to the end of the file; a size that is not whole frames,
// or more than the file holds, is refused by name and byte, with no output.
TEST_F(MediahostCommand, AudioEncodeTakesTheDataTheWavHolds) {
  const uint32_t frames = 2000;
  const std::vector<uint8_t> wav = Wav16(2, frames);
  auto withDataSize = [&wav](uint32_t size, size_t extraBytes) {
    std::vector<uint8_t> w = wav;
    for (int i = 0; i < 4; ++i) w[40 + size_t(i)] = uint8_t(size >> (8 * i));
    w.insert(w.end(), extraBytes, 0x11);
    return w;
  };
  WriteBytes(path("streamed.wav"), withDataSize(0xFFFFFFFFu, 0));
  const CommandResult encoded =
      run("audio encode --codec aes3 -i " + path("streamed.wav") + " -o " + path("s.aes3") + " --json");
  ASSERT_EQ(encoded.status, 0) << encoded.err;
  EXPECT_NE(encoded.out.find("\"packets\":2,\"frames\":" + std::to_string(frames) + ","), std::string::npos)
      << encoded.out;
  ASSERT_EQ(run("audio decode -i " + path("s.aes3") + " -o " + path("back.wav")).status, 0);
  EXPECT_EQ(ReadBytes(path("back.wav")), wav);

  struct Case {
    const char* what;
    std::vector<uint8_t> file;
    std::string message;
  };
  const Case cases[] = {
      {"3999 bytes of 4-byte frames", withDataSize(3999, 0),
       "byte 40: WAV data chunk of 3999 bytes is not a whole number of 4-byte sample frames"},
      {"no size, half a frame at the end", withDataSize(0xFFFFFFFFu, 2),
       "byte " + std::to_string(44 + 4 * frames) + ": WAV file ends inside a sample frame"},
      {"more than the file holds", withDataSize(80000, 0),
       "byte " + std::to_string(44 + 4 * frames) + ": WAV file ends inside the data chunk"},
      {"not a WAV file", std::vector<uint8_t>(40, 0x33), "byte 0: not a WAV file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteBytes(path("bad.wav"), c.file);
    ExpectOneLineFailure(run("audio encode --codec aes3 -i " + path("bad.wav") + " -o " + path("x.aes3")),
                         path("bad.wav") + ": " + c.message);
    EXPECT_FALSE(std::filesystem::exists(path("x.aes3")));
  }
}

// An .aes3 file of `channels` channels whose samples have `depth` bits (16
// in 16-bit packets, 20 and 24 in 24-bit packets, 20-bit sound with its four
// low bits 0), running from the extremes through a spread of values; the
// samples as the packets' 24-bit (or 16-bit) values go to `samples`.
std::vector<uint8_t> Aes3Sound(uint32_t depth, uint32_t channels, uint32_t frames,
                               std::vector<int32_t>* samples) {
  std::vector<uint8_t> file =
      MediaAes3Header(ac::AES3StreamDescription(channels, depth == 16 ? 16 : 24, 1920), frames);
  const uint32_t packets = (frames + 1919) / 1920;
  const int32_t lowest = -(1 << (depth - 1)), highest = (1 << (depth - 1)) - 1;
  const int32_t edges[] = {lowest, highest, -1, 0, 1, lowest + 1, highest - 1};
  const int shift = depth == 16 ? 12 : 4 + 24 - int(depth);
  samples->clear();
  for (uint32_t f = 0; f < packets * 1920; ++f) {
    for (uint32_t j = 0; j < 8; ++j) {
      int32_t v = 0;
      if (j < channels) {
        const size_t i = size_t(f) * channels + j;
        v = i < std::size(edges) ? edges[i] : int32_t(uint32_t(i * 2654435761u)) >> (32 - depth);
        if (f < frames) samples->push_back(depth == 20 ? v * 16 : v);
      }
      const uint32_t word = uint32_t(v * (1 << shift)) | j;
      for (int b = 0; b < 4; ++b) file.push_back(uint8_t(word >> (8 * b)));
    }
  }
  return file;
}

// decode keeps every bit of the sound by default: 16-bit packets as 16-bit
// WAV, 20- and 24-bit sound as 24-bit WAV; each --format writes what it names.
TEST_F(MediahostCommand, AudioDecodeKeepsTheSourceDepth) {
  const uint32_t channels = 3, frames = 1920 + 5;
  struct Case {
    uint32_t depth;
    const char* format;  // "" for none
    uint16_t tag;        // 1 integer PCM, 3 float
    uint16_t bits;
  };
  const Case cases[] = {
      {16, "", 1, 16}, {16, "i16", 1, 16}, {16, "i24", 1, 24}, {16, "f32", 3, 32},
      {20, "", 1, 24}, {20, "i16", 1, 16}, {20, "i24", 1, 24}, {20, "f32", 3, 32},
      {24, "", 1, 24}, {24, "i16", 1, 16}, {24, "i24", 1, 24}, {24, "f32", 3, 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.depth) + "-bit sound, --format '" + c.format + "'");
    std::vector<int32_t> samples;
    WriteBytes(path("s.aes3"), Aes3Sound(c.depth, channels, frames, &samples));
    const std::string format = *c.format ? std::string(" --format ") + c.format : "";
    const CommandResult r = run("audio decode -i " + path("s.aes3") + format + " -o " + path("out.wav"));
    EXPECT_EQ(r.status, 0) << r.err;
    if (r.status != 0) continue;
    const std::vector<uint8_t> wav = ReadBytes(path("out.wav"));
    auto field = [&wav](size_t at, int bytes) {
      uint32_t v = 0;
      for (int b = bytes - 1; b >= 0; --b) v = (v << 8) | wav[at + size_t(b)];
      return v;
    };
    const uint32_t bytes = c.bits / 8;
    EXPECT_EQ(wav.size(), 44 + size_t(frames) * channels * bytes);
    if (wav.size() != 44 + size_t(frames) * channels * bytes) continue;
    EXPECT_EQ(field(20, 2), c.tag);
    EXPECT_EQ(field(22, 2), channels);
    EXPECT_EQ(field(24, 4), 48000u);
    EXPECT_EQ(field(28, 4), 48000u * channels * bytes);
    EXPECT_EQ(field(32, 2), channels * bytes);
    EXPECT_EQ(field(34, 2), c.bits);
    EXPECT_EQ(field(40, 4), frames * channels * bytes);
    // The first sample that is not the source's, by the format's reading.
    const bool wide = c.depth > 16;  // the packets' samples are 24-bit
    size_t bad = samples.size();
    for (size_t i = 0; i < samples.size() && bad == samples.size(); ++i) {
      const int32_t s = samples[i];
      const uint32_t raw = field(44 + i * bytes, int(bytes));
      float f;
      std::memcpy(&f, &raw, 4);
      const bool same = c.tag == 3     ? f == (wide ? float(s) / 8388607.0f : float(s) / 32767.0f)
                        : c.bits == 16 ? int16_t(raw) == (wide ? s >> 8 : s)
                                       : int32_t(raw << 8) >> 8 == (wide ? s : s * 256);
      if (!same) bad = i;
    }
    EXPECT_EQ(bad, samples.size()) << "sample " << bad << " of " << samples.size();
  }
}

TEST_F(MediahostCommand, AudioFailures) {
  WriteBytes(path("in.wav"), Wav16(2, 3000));
  ASSERT_EQ(run("audio encode --codec aes3 -i " + path("in.wav") + " -o " + path("s.aes3")).status, 0);
  const std::vector<uint8_t> good = ReadBytes(path("s.aes3"));
  struct Case {
    const char* what;
    size_t at;
    std::vector<uint8_t> bytes;
    std::string message;
  };
  auto changed = [&good](size_t at, uint8_t value) {
    std::vector<uint8_t> b = good;
    b[at] = value;
    return b;
  };
  const Case cases[] = {
      {"truncated packet", 0, std::vector<uint8_t>(good.begin(), good.end() - 1),
       "byte 61496: truncated AES3 packet"},
      {"truncated header", 0, std::vector<uint8_t>(good.begin(), good.begin() + 30),
       "byte 30: truncated .aes3 header"},
      {"magic", 0, changed(0, 'X'), "byte 0: not an .aes3 file"},
      {"nine channels", 0, changed(36, 9), "byte 36: channel count outside 1..8"},
      {"20 bits", 0, changed(40, 20), "byte 40: bits per channel other than 16 or 24"},
      {"frame count", 0, changed(49, 0xFF), "byte 48: frame count does not match the packets"},
  };
  for (const Case& c : cases) {
    WriteBytes(path("bad.aes3"), c.bytes);
    ExpectOneLineFailure(run("audio decode -i " + path("bad.aes3") + " -o " + path("out.wav")),
                         path("bad.aes3") + ": " + c.message);
    EXPECT_FALSE(std::filesystem::exists(path("out.wav"))) << c.what;
  }
  // Each named at its field of the 16-byte format chunk that starts at byte 20.
  WriteBytes(path("24.wav"), Wav16(2, 100, 48000, 24));
  ExpectOneLineFailure(
      run("audio encode --codec aes3 -i " + path("24.wav") + " -o " + path("x.aes3")),
      "byte 34: AES3 takes 16-bit 48 kHz sound of 1 to 8 channels, not 24-bit 48000 Hz of 2");
  WriteBytes(path("44.wav"), Wav16(2, 100, 44100));
  ExpectOneLineFailure(
      run("audio encode --codec aes3 -i " + path("44.wav") + " -o " + path("x.aes3")),
      "byte 24: AES3 takes 16-bit 48 kHz sound of 1 to 8 channels, not 16-bit 44100 Hz of 2");
  WriteBytes(path("9.wav"), Wav16(9, 100, 48000));
  ExpectOneLineFailure(
      run("audio encode --codec aes3 -i " + path("9.wav") + " -o " + path("x.aes3")),
      "byte 22: AES3 takes 16-bit 48 kHz sound of 1 to 8 channels, not 16-bit 48000 Hz of 9");
  ExpectOneLineFailure(run("audio encode --codec pcm -i " + path("in.wav") + " -o " + path("x.aes3")),
                       "bad --codec 'pcm' (aes3)");
  ExpectOneLineFailure(
      run("audio decode -i " + path("s.aes3") + " -o " + path("o.wav") + " --plugin-path " + path("nothing")),
      "no AES3 decoder on the plug-in path");
  EXPECT_EQ(run("audio mix -i " + path("s.aes3")).status, 2);
  // Each subcommand's own options only.
  ExpectOneLineFailure(run("audio decode -i " + path("s.aes3") + " --codec xyz -o " + path("o.wav")),
                       "--codec is for audio encode");
  ExpectOneLineFailure(
      run("audio encode --codec aes3 -i " + path("in.wav") + " --format f32 -o " + path("x.aes3")),
      "--format is for audio decode");
  EXPECT_FALSE(std::filesystem::exists(path("o.wav")));
  EXPECT_FALSE(std::filesystem::exists(path("x.aes3")));
}

}  // namespace
