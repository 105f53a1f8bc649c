// mediahost driving the uncompressed 4:2:2 codecs ('v210' and '2vuy') through
// their compressor and decompressor components: odd widths, reduced decodes
// and the failures they report.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "media_stream/MediaStream.h"
#include "tools/mediahost/tests/MediahostTestRun.h"

namespace {

using mediahost_test::CommandResult;
using mediahost_test::ReadBytes;
using mediahost_test::WriteBytes;

class MediahostUncompressed : public mediahost_test::MediahostTest {};

// A 2vuy frame of w x h pixels, rows of 2w bytes (an odd width ends in Cb
// and Y of its last pixel), every byte a different value in 16..235.
std::vector<uint8_t> Raw2vuy(int32_t w, int32_t h) {
  std::vector<uint8_t> raw(size_t(2 * w) * size_t(h));
  uint32_t state = 12345;
  for (uint8_t& b : raw) {
    state = state * 1103515245u + 12345u;
    b = uint8_t(16 + (state >> 16) % 220);
  }
  return raw;
}

// The frames of a mediahost stream.
std::vector<std::vector<uint8_t>> Frames(const std::vector<uint8_t>& stream) {
  MediaStreamReader reader;
  std::vector<std::vector<uint8_t>> frames;
  if (!reader.parse(stream.data(), stream.size())) return frames;
  for (const MediaStreamFrame& f : reader.frames)
    frames.emplace_back(stream.begin() + std::ptrdiff_t(f.offset),
                        stream.begin() + std::ptrdiff_t(f.offset + f.size));
  return frames;
}

// Odd-width 2vuy sources encode into either codec and decode back to the
// same bytes; the '2vuy' frame holds whole pairs, the last one completed with
// the Cr of the pair before (128 in a row of one pixel) and the last luma.
TEST_F(MediahostUncompressed, OddWidth2vuySourcesEncodeAndDecodeBack) {
  const int32_t h = 3;
  for (const char* codec : {"v210", "2vuy"})
    for (int32_t w : {1, 5, 49}) {
      SCOPED_TRACE(std::string(codec) + " width " + std::to_string(w));
      const std::vector<uint8_t> raw = Raw2vuy(w, h);
      WriteBytes(path("a.2vuy"), raw);
      const std::string size = " --size " + std::to_string(w) + "x" + std::to_string(h);
      const CommandResult encoded = run(std::string("encode --codec ") + codec + " -i " + path("a.2vuy") +
                                        " --pixfmt 2vuy" + size + " -o " + path("a.mhs"));
      ASSERT_EQ(encoded.status, 0) << encoded.err;
      const CommandResult decoded = run("decode -i " + path("a.mhs") + " --pixfmt 2vuy -o " + path("b.2vuy"));
      ASSERT_EQ(decoded.status, 0) << decoded.err;
      EXPECT_EQ(ReadBytes(path("b.2vuy")), raw);
      if (std::string(codec) != "2vuy") continue;
      const std::vector<std::vector<uint8_t>> frames = Frames(ReadBytes(path("a.mhs")));
      ASSERT_EQ(frames.size(), 1u);
      const size_t pairs = size_t(w + 1) / 2, rowBytes = 4 * pairs;
      ASSERT_EQ(frames[0].size(), rowBytes * size_t(h));
      for (int32_t row = 0; row < h; ++row) {
        const uint8_t* in = raw.data() + size_t(row) * size_t(2 * w);
        const uint8_t* out = frames[0].data() + size_t(row) * rowBytes;
        EXPECT_EQ(std::vector<uint8_t>(out, out + 2 * w), std::vector<uint8_t>(in, in + 2 * w)) << row;
        EXPECT_EQ(out[2 * w], w > 1 ? in[2 * w - 4] : 128) << row;  // Cr
        EXPECT_EQ(out[2 * w + 1], in[2 * w - 1]) << row;            // second luma
      }
    }
}

// Decode mode 7 of a '2vuy' stream: half size, drawn by the decompressor
// into the host's rectangle. Every second row, and of each four pixels
// (Cb0 Y0 Cr0 Y1 Cb1 Y2 Cr1 Y3) one pair Cb0 Y0 Cr0 Y2. Full-accuracy half
// size stays refused: the decompressor draws that at full size.
TEST_F(MediahostUncompressed, HalfSizeDecodeOf2vuyStreams) {
  const int32_t w = 48, h = 4;
  const std::vector<uint8_t> raw = Raw2vuy(w, h);
  WriteBytes(path("a.2vuy"), raw);
  ASSERT_EQ(run("encode --codec 2vuy -i " + path("a.2vuy") + " --pixfmt 2vuy --size 48x4 -o " + path("a.mhs"))
                .status,
            0);
  const CommandResult r =
      run("decode -i " + path("a.mhs") + " --pixfmt 2vuy --decode-mode 7 -o " + path("h.2vuy") + " --json");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\"width\":24,\"height\":2"), std::string::npos) << r.out;
  std::vector<uint8_t> expected;
  for (int32_t row = 0; row < h; row += 2)
    for (int32_t x = 0; x < w; x += 4) {
      const uint8_t* q = raw.data() + size_t(row) * size_t(2 * w) + size_t(2 * x);
      expected.insert(expected.end(), {q[0], q[1], q[2], q[5]});
    }
  EXPECT_EQ(ReadBytes(path("h.2vuy")), expected);
  mediahost_test::ExpectOneLineFailure(run("decode -i " + path("a.mhs") + " --pixfmt 2vuy --decode-mode 6"),
                                       "does not offer decode mode 6 (half size) in 2vuy for '2vuy'");
}

// What the uncompressed decompressors do not take is refused saying what they
// do take: a field or quarter height (no decoder plug-in serves the types,
// and the component offers modes 1, 2, 6, 7 and 9), and half size at full
// accuracy (they halve a frame at the lowest accuracy alone, which decodes).
TEST_F(MediahostUncompressed, ModesTheDecompressorDoesNotTakeNameWhatItTakes) {
  WriteBytes(path("a.2vuy"), Raw2vuy(48, 4));
  for (const char* codec : {"v210", "2vuy"})
    ASSERT_EQ(run(std::string("encode --codec ") + codec + " -i " + path("a.2vuy") +
                  " --pixfmt 2vuy --size 48x4 -o " + path(std::string(codec) + ".mhs"))
                  .status,
              0);
  struct Case {
    const char *codec, *args, *message;
  };
  const Case cases[] = {
      {"v210", "--field single",
       "'v210' frames decode through a decompressor component alone (no decoder plug-in offers them), which "
       "does not offer decode mode 5 (single field) (it offers modes 1, 2, 6, 7, 9)"},
      {"2vuy", "--field top", "'2vuy' frames decode through a decompressor component alone"},
      {"v210", "--decode-mode 8", "which does not offer decode mode 8 (half width and quarter height)"},
      {"v210", "--mode half",
       "does not offer decode mode 6 (half size) in 2vuy for 'v210': it halves 'v210' frames at the lowest "
       "accuracy alone (--decode-mode 7)"},
      {"2vuy", "--mode half", "it halves '2vuy' frames at the lowest accuracy alone (--decode-mode 7)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.codec) + " " + c.args);
    const CommandResult r = run("decode -i " + path(std::string(c.codec) + ".mhs") + " --pixfmt 2vuy " +
                                c.args + " -o " + path("o.raw"));
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("no decoder plug-in for codec type"), std::string::npos) << r.err;
  }
  for (const char* codec : {"v210", "2vuy"}) {
    const CommandResult r = run("decode -i " + path(std::string(codec) + ".mhs") +
                                " --pixfmt 2vuy --decode-mode 7 -o " + path("h.raw") + " --json");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\"width\":24,\"height\":2"), std::string::npos) << r.out;
  }
}

// A stream whose header names another raster than its frames were made for.
std::vector<uint8_t> Relabelled(std::vector<uint8_t> stream, int32_t w, int32_t h) {
  for (int k = 0; k < 4; ++k) {
    stream[12 + size_t(k)] = uint8_t(uint32_t(w) >> (24 - 8 * k));
    stream[16 + size_t(k)] = uint8_t(uint32_t(h) >> (24 - 8 * k));
  }
  return stream;
}

// The uncompressed codecs' refusals say what was refused: a source pixel
// format the compressor has no conversion for (and the one it asks for), or
// a frame whose size does not make the raster the stream header gives.
TEST_F(MediahostUncompressed, RefusalsNameTheFormatOrTheRaster) {
  for (const char* format : {"BGRA", "b64a", "2vuy"})
    ASSERT_EQ(
        run(std::string("pattern --name bars --pixfmt ") + format + " --size 48x4 -o " + path(format)).status,
        0);
  for (const char* codec : {"v210", "2vuy"})
    ASSERT_EQ(run(std::string("encode --codec ") + codec + " -i " + path("2vuy") +
                  " --pixfmt 2vuy --size 48x4 -o " + path(std::string(codec) + ".mhs"))
                  .status,
              0);
  // 384 bytes of 2vuy frame, 512 of v210.
  WriteBytes(path("2vuy-48x5.mhs"), Relabelled(ReadBytes(path("2vuy.mhs")), 48, 5));
  WriteBytes(path("2vuy-64x4.mhs"), Relabelled(ReadBytes(path("2vuy.mhs")), 64, 4));
  WriteBytes(path("v210-96x4.mhs"), Relabelled(ReadBytes(path("v210.mhs")), 96, 4));
  struct Case {
    std::string args, message;
  };
  // A source format the compressor has no conversion for: it asks for 32-bit ARGB instead.
  auto source = [&](const std::string& codec, const std::string& format) {
    return Case{"encode --codec " + codec + " -i " + path(format) + " --pixfmt " + format +
                    " --size 48x4 -o " + path("o.mhs"),
                "byte 0: frame 0: the '" + codec + "' compressor does not take " + format +
                    " sources: it asks for 32-bit ARGB (32) in their place (-8972)"};
  };
  const Case cases[] = {
      source("v210", "BGRA"),
      source("2vuy", "b64a"),
      {"decode -i " + path("2vuy-48x5.mhs") + " --pixfmt 2vuy -o " + path("o.raw"),
       "byte 32: frame 0: its 384 bytes do not fit the stream header's 48x5 raster: a '2vuy' frame of it "
       "is 5 rows of the same size, each at least 96 bytes and a multiple of 4 (-8972)"},
      {"decode -i " + path("2vuy-64x4.mhs") + " --pixfmt 2vuy -o " + path("o.raw"),
       "its 384 bytes do not fit the stream header's 64x4 raster: a '2vuy' frame of it is 4 rows of the same "
       "size, each at least 128 bytes"},
      {"decode -i " + path("v210-96x4.mhs") + " --pixfmt 2vuy -o " + path("o.raw"),
       "its 512 bytes do not fit the stream header's 96x4 raster: a 'v210' frame of it is 4 rows of the same "
       "size, each at least 256 bytes and a multiple of 128 (-8972)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const CommandResult r = run(c.args);
    EXPECT_NE(r.status, 0);
    // The component's own diagnostics come first; mediahost's line is the last.
    const size_t line = r.err.rfind("mediahost: ");
    ASSERT_NE(line, std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.message, line), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("not allowed for the profile"), std::string::npos) << r.err;
  }
}

// One v210 sample model per form: the BT.601 matrix on components over 255,
// plus 64 (luma) or 512 (chroma); the scalar form truncates, the vector form
// adds a half first; both clamp to 4..1019. nullopt when the sum lies so near
// a code boundary that the order of the additions may decide it.
std::optional<int> V210Sample(const uint8_t* argb, const double (&k)[3], double offset, bool vector) {
  double sum = offset + (vector ? 0.5 : 0.0);
  for (int c = 0; c < 3; ++c) sum += k[c] * (argb[1 + c] / 255.0);
  if (std::fabs(sum - std::round(sum)) < 1e-3) return std::nullopt;
  return int(std::clamp(sum, 4.0, 1019.0));
}

// --cpu-flags none reaches the compressor's scalar forms: 32-bit ARGB into
// 'v210' then truncates where the vector forms round.
TEST_F(MediahostUncompressed, CpuFlagsNoneEncodesWithTheScalarForms) {
  const int32_t w = 48, h = 2;
  std::vector<uint8_t> argb(size_t(4 * w * h));
  uint32_t state = 99;
  for (uint8_t& b : argb) {
    state = state * 1103515245u + 12345u;
    b = uint8_t(state >> 16);
  }
  WriteBytes(path("a.argb"), argb);
  const double kY[3] = {261.924, 514.212, 99.864}, kCb[3] = {-151.188, -296.812, 448},
               kCr[3] = {448, -375.144, -72.856};
  for (bool vector : {false, true}) {
    SCOPED_TRACE(vector ? "vector" : "scalar");
    const CommandResult r = run("encode --codec v210 -i " + path("a.argb") + " --pixfmt 32 --size 48x2 -o " +
                                path("a.mhs") + (vector ? "" : " --cpu-flags none"));
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::vector<uint8_t>> frames = Frames(ReadBytes(path("a.mhs")));
    ASSERT_EQ(frames.size(), 1u);
    ASSERT_EQ(frames[0].size(), size_t(128 * h));
    int checked = 0, truncatedBelowRounded = 0;
    for (int32_t row = 0; row < h; ++row)
      for (int32_t group = 0; group < w / 6; ++group) {
        // The 18 samples of a group in word order: Cb0 Y0 Cr0 Y1 Cb1 Y2 Cr1 Y3 Cb2 Y4 Cr2 Y5.
        const uint8_t* g = frames[0].data() + size_t(row) * 128 + size_t(group) * 16;
        int samples[12];
        for (int word = 0; word < 4; ++word) {
          const uint32_t v = uint32_t(g[4 * word]) | uint32_t(g[4 * word + 1]) << 8 |
                             uint32_t(g[4 * word + 2]) << 16 | uint32_t(g[4 * word + 3]) << 24;
          for (int k = 0; k < 3; ++k) samples[3 * word + k] = int(v >> (10 * k) & 1023);
        }
        for (int pair = 0; pair < 3; ++pair) {
          const uint8_t* even = argb.data() + size_t(4 * (row * w + group * 6 + 2 * pair));
          const struct {
            int coded;
            const uint8_t* pixel;
            const double (&k)[3];
            double offset;
          } cases[] = {{samples[4 * pair], even, kCb, 512},
                       {samples[4 * pair + 1], even, kY, 64},
                       {samples[4 * pair + 2], even, kCr, 512},
                       {samples[4 * pair + 3], even + 4, kY, 64}};
          for (const auto& c : cases) {
            const std::optional<int> model = V210Sample(c.pixel, c.k, c.offset, vector);
            if (!model) continue;
            EXPECT_EQ(c.coded, *model) << "row " << row << " group " << group << " pair " << pair;
            ++checked;
            if (V210Sample(c.pixel, c.k, c.offset, !vector) != model) ++truncatedBelowRounded;
          }
        }
      }
    EXPECT_GT(checked, 180);
    // About half the samples lie above a half code: there the two forms differ.
    EXPECT_GT(truncatedBelowRounded, 40);
  }
}

// No file type takes v210 essence: wrap refuses --essence v210 as such, as a
// usage error, and its help offers 2vuy alone of the raw kinds; 2vuy frames
// of an uncompressed file type wrap.
TEST_F(MediahostUncompressed, WrapSaysNoFileTypeTakesV210) {
  for (const char* format : {"v210", "2vuy"})
    ASSERT_EQ(
        run(std::string("pattern --name bars --pixfmt ") + format + " --size 1280x720 -o " + path(format))
            .status,
        0);
  const CommandResult v210 = run("wrap --type 18 -i " + path("v210") + " --essence v210 -o " + path("v.mxf"));
  mediahost_test::ExpectOneLineFailure(v210, "--essence v210: no file type takes v210 essence");
  EXPECT_EQ(v210.status, 2);
  const CommandResult twovuy =
      run("wrap --type 18 -i " + path("2vuy") + " --essence 2vuy -o " + path("u.mxf"));
  EXPECT_EQ(twovuy.status, 0) << twovuy.err;
  const CommandResult help = run("wrap --help");
  EXPECT_NE(help.out.find("[--essence avci|mpeg2|dif|2vuy|corlen]"), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("No file type takes 10-bit uncompressed (v210)"), std::string::npos) << help.out;
}

}  // namespace
