// mediahost driving the uncompressed 4:2:2 codecs ('v210' and '2vuy') through
// their compressor and decompressor components: odd widths, reduced decodes
// and the failures they report.
#include <gtest/gtest.h>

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

}  // namespace
