// The mediahost stream: exact header bytes, and refusal of damaged streams.
#include <gtest/gtest.h>

#include <random>

#include "media_stream/MediaStream.h"

namespace {

MediaStreamHeader Header() {
  MediaStreamHeader h;
  h.codecType = 0x6372636E;  // 'crcn'
  h.width = 1920;
  h.height = 1080;
  h.fieldMode = 1;
  h.rateNumerator = 30000;
  h.rateDenominator = 1001;
  return h;
}

TEST(MediaStream, HeaderBytes) {
  // The numbers in hex: 1920 is 0x0780, 1080 is 0x0438, 30000 is 0x7530 and 1001 is 0x03E9.
  const std::vector<uint8_t> expected = {'m', 'h', 's', 't',  0,    1,    0, 32,   'c',  'r', 'c',
                                         'n', 0,   0,   0x07, 0x80, 0,    0, 0x04, 0x38, 1,   0,
                                         0,   0,   0,   0,    0x75, 0x30, 0, 0,    0x03, 0xE9};
  EXPECT_EQ(MediaStreamWriteHeader(Header()), expected);
}

TEST(MediaStream, ReadsFramesBack) {
  std::vector<uint8_t> s = MediaStreamWriteHeader(Header());
  const uint8_t a[] = {1, 2, 3}, b[] = {9};
  MediaStreamAppendFrame(&s, a, 3);
  MediaStreamAppendFrame(&s, b, 1);
  MediaStreamReader r;
  ASSERT_TRUE(r.parse(s.data(), s.size())) << r.error;
  EXPECT_EQ(r.header.codecType, 0x6372636Eu);
  EXPECT_EQ(r.header.width, 1920);
  EXPECT_EQ(r.header.height, 1080);
  EXPECT_EQ(r.header.fieldMode, 1);
  ASSERT_EQ(r.frames.size(), 2u);
  // The 32-byte header and a 4-byte length put the first frame at 36; its 3 bytes and the next
  // length put the second at 36 + 3 + 4 = 43.
  EXPECT_EQ(r.frames[0].offset, 36u);
  EXPECT_EQ(r.frames[0].size, 3u);
  EXPECT_EQ(r.frames[1].offset, 43u);
  EXPECT_EQ(s[r.frames[1].offset], 9);
}

// One byte to overwrite, and the offset the parser should report, which is where the checked field
// starts and not the damaged byte.
struct DamageCase {
  const char* name;
  size_t at;
  uint8_t value;
  size_t errorOffset;
};

TEST(MediaStream, DamagedStreamsAreRefusedWithTheirOffset) {
  std::vector<uint8_t> good = MediaStreamWriteHeader(Header());
  const uint8_t frame[] = {1, 2, 3, 4};
  MediaStreamAppendFrame(&good, frame, 4);
  const DamageCase cases[] = {
      {"magic", 0, 'x', 0},          {"version", 5, 2, 4},         {"header size", 7, 8, 6},
      {"width zero", 14, 0, 12},     {"field mode", 20, 3, 20},    {"frame rate", 27, 0, 24},
      {"frame too long", 34, 5, 32}, {"huge frame", 32, 0xFF, 32},
  };
  for (const DamageCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> s = good;
    // A single byte cannot zero these fields, so the others are cleared first and the case's own
    // byte completes the zero.
    if (std::string(c.name) == "width zero") s[12] = s[13] = s[15] = 0;
    if (std::string(c.name) == "frame rate") s[24] = s[25] = s[26] = 0;
    s[c.at] = c.value;
    MediaStreamReader r;
    EXPECT_FALSE(r.parse(s.data(), s.size()));
    EXPECT_EQ(r.errorOffset, c.errorOffset);
    EXPECT_FALSE(r.error.empty());
  }
  // The whole stream is 40 bytes. Cuts at 0 and 31 break the header, 34 leaves half a frame length
  // and 39 lacks the last frame byte. A cut at 32 would be a valid empty stream.
  for (size_t cut : {size_t(0), size_t(31), size_t(34), size_t(39)}) {
    MediaStreamReader r;
    EXPECT_FALSE(r.parse(good.data(), cut)) << cut;
  }
  // Random bytes behind a good header never read past the end.
  std::mt19937 random(5);
  for (int round = 0; round < 200; ++round) {
    std::vector<uint8_t> s = MediaStreamWriteHeader(Header());
    // Bytes of at most 6 keep each length below the 256 MiB limit, so nonzero lengths reach the
    // check against the bytes left. Either result of parse is accepted here.
    for (int i = 0; i < 64; ++i) s.push_back(uint8_t(random() % 7));
    MediaStreamReader r;
    if (r.parse(s.data(), s.size())) {
      for (const MediaStreamFrame& f : r.frames) EXPECT_LE(f.offset + f.size, s.size());
    }
  }
}

}  // namespace
