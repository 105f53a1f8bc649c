// mediahost driving the uncompressed 4:2:2 codecs ('v210' and '2vuy') through
// their compressor and decompressor components: odd widths, reduced decodes
// and the failures they report.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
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

}  // namespace
