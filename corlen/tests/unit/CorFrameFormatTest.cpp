/*
 * Checks the reading of frame headers from chained data, along with the lookups for slice counts,
 * quantiser scales and source formats. A chain of CorDataSegment pieces points at bytes owned by
 * the test's vector, CorDataPosition::start opens it, and CorParseFrameHeader reads through that
 * position into a CorFrameHeader. Its result is the header size, or 0 for a refusal. MainHeader
 * supplies a valid 148-byte header that several tests then alter byte by byte.
 */
#include <gtest/gtest.h>

#include <vector>

#include "corlen/common/CorFrameFormat.h"

namespace {

TEST(CorSlicesPerRow, SliceGeometry) {
  struct Case {
    int32_t width;
    uint32_t log2;
    int32_t slices;
  };
  // 1920: 120 macroblocks = 15 slices of 8. 1000: 63 = 7·8 + 4 + 2 + 1. 720: 45
  // = 5·8 + 4 + 1. 16: one macroblock.
  const Case cases[] = {{1920, 3, 15}, {1000, 3, 10}, {720, 3, 7},   {16, 3, 1}, {15, 3, 1},
                        {1000, 0, 63}, {1000, 1, 32}, {1000, 2, 17}, {0, 3, 0}};
  // The width is rounded up to whole macroblocks first, so 15 pixels still make one slice. What is
  // left after the full slices is split into falling powers of two: 63 macroblocks with log2 = 2
  // are 15 slices of 4, then 2 and 1, which makes 17.
  for (const Case& c : cases) {
    EXPECT_EQ(CorSlicesPerRow((c.width + 15) / 16, c.log2), c.slices) << c.width << " " << c.log2;
  }
}

TEST(CorQuantScale, IndexToScale) {
  const std::pair<int32_t, int32_t> cases[] = {{0, 1},     {1, 1},     {128, 128}, {129, 132},
                                               {224, 512}, {250, 512}, {255, 512}};
  for (auto [index, scale] : cases) EXPECT_EQ(CorQuantScale(index), scale) << index;
}

TEST(CorSourceFormat, CodeTable) {
  EXPECT_EQ(CorSourceFormatFromCode(1), CorFourCC("2vuy"));
  // A result need not be a four-character code: code 7 stands for the plain number 32.
  EXPECT_EQ(CorSourceFormatFromCode(7), 32u);
  EXPECT_EQ(CorSourceFormatFromCode(15), CorFourCC("r210"));
  EXPECT_EQ(CorSourceFormatFromCode(0), 0u);
  // The two lookups are no round trip: 'yuvs' gives code 1, and code 1 gives '2vuy'.
  EXPECT_EQ(CorSourceFormatCode(CorFourCC("yuvs")), 1u);
  EXPECT_EQ(CorSourceFormatCode(CorFourCC("l302")), 12u);
  EXPECT_EQ(CorSourceFormatCode(CorFourCC("abcd")), 0u);
}

// A chain of pieces, some empty, read as one run of bytes.
TEST(CorDataPosition, ReadsAcrossPiecesAndZeroBeyond) {
  const std::vector<uint8_t> bytes = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  // Built from the tail, because a piece needs the address of its successor. Read from a, the
  // pieces hold 2, 3, 0 and 4 bytes.
  CorDataSegment c{bytes.data() + 5, 4, nullptr};
  CorDataSegment empty{bytes.data() + 5, 0, &c};
  CorDataSegment b{bytes.data() + 2, 3, &empty};
  CorDataSegment a{bytes.data(), 2, &b};
  CorDataPosition pos = CorDataPosition::start(&a);
  EXPECT_EQ(pos.remaining(), 9u);
  for (uint64_t i = 0; i < 9; ++i) EXPECT_EQ(pos.byteAt(i), bytes[i]);
  EXPECT_EQ(pos.byteAt(9), 0);
  EXPECT_EQ(pos.byteAt(1000), 0);
  // These four bytes cross from the first piece into the second. The 16-bit read below takes the
  // last byte, 9, and a zero from beyond the end.
  EXPECT_EQ(pos.be32At(1), 0x02030405u);
  EXPECT_EQ(pos.be16At(8), 0x0900u);
  pos.advance(4);
  EXPECT_EQ(pos.byteAt(0), 5);
  // The position is now on the last byte of b, and its successor lies in c behind the empty piece,
  // so two bytes are not adjacent in memory.
  EXPECT_FALSE(pos.contiguous(2));
  uint8_t out[8];
  pos.copyTo(out, 8);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 8), (std::vector<uint8_t>{5, 6, 7, 8, 9, 0, 0, 0}));
  // Advancing beyond the end stops there: nothing remains and reads give zero.
  pos.advance(100);
  EXPECT_EQ(pos.remaining(), 0u);
  EXPECT_EQ(pos.byteAt(0), 0);
  EXPECT_EQ(CorDataPosition::start(nullptr).remaining(), 0u);
}

// The size 148 is 20 fixed bytes plus two matrices of 64. The matrices count from 1 and from 100,
// so a value read back shows which matrix and position it came from.
std::vector<uint8_t> MainHeader() {
  std::vector<uint8_t> h(148, 0);
  h[0] = 0;
  h[1] = 148;
  h[3] = 1;
  h[8] = 0x07;  // width 1920
  h[9] = 0x80;
  h[10] = 0x04;  // height 1080
  h[11] = 0x38;
  // Chroma format sits in the top two bits and field mode in bits 2 and 3. Byte 17 likewise packs
  // the source format code above the alpha type, and byte 19 flags the luma matrix in bit 1 and
  // the chroma matrix in bit 0.
  h[12] = (3 << 6) | (2 << 2);
  h[14] = 9;
  h[15] = 16;
  h[16] = 6;
  h[17] = (14 << 4) | 2;
  h[19] = 3;
  for (int k = 0; k < 64; ++k) {
    h[20 + k] = uint8_t(k + 1);
    h[84 + k] = uint8_t(100 + k);
  }
  return h;
}

TEST(CorParseFrameHeader, MainLayoutFields) {
  const auto bytes = MainHeader();
  CorDataSegment piece{bytes.data(), bytes.size(), nullptr};
  CorFrameHeader header;
  ASSERT_EQ(CorParseFrameHeader(CorDataPosition::start(&piece), &header), 148);
  EXPECT_EQ(header.width, 1920);
  EXPECT_EQ(header.height, 1080);
  EXPECT_EQ(header.chromaFormat, 3);
  EXPECT_EQ(header.fieldMode, 2);
  EXPECT_EQ(header.colourPrimaries, 9);
  EXPECT_EQ(header.transferFunction, 16);
  EXPECT_EQ(header.yCbCrMatrix, 6);
  EXPECT_EQ(header.sourcePixelFormat, CorFourCC("y416"));
  EXPECT_EQ(header.alphaType, 2);
  EXPECT_EQ(header.hasLumaMatrix, 1);
  EXPECT_EQ(header.hasChromaMatrix, 1);
  EXPECT_EQ(header.lumaMatrix[0], 1);
  EXPECT_EQ(header.lumaMatrix[63], 64);
  EXPECT_EQ(header.chromaMatrix[0], 100);
}

TEST(CorParseFrameHeader, MatrixFlags) {
  // Chroma only: the chroma matrix sits at offset 20.
  auto bytes = MainHeader();
  bytes[19] = 1;
  CorDataSegment piece{bytes.data(), bytes.size(), nullptr};
  CorFrameHeader header;
  ASSERT_EQ(CorParseFrameHeader(CorDataPosition::start(&piece), &header), 148);
  EXPECT_EQ(header.hasLumaMatrix, 0);
  EXPECT_EQ(header.chromaMatrix[0], 1);
  EXPECT_EQ(header.chromaMatrix[63], 64);
  bytes[19] = 2;
  // The header object still holds the previous parse, so a clear flag bit must be written as 0,
  // not left alone.
  ASSERT_EQ(CorParseFrameHeader(CorDataPosition::start(&piece), &header), 148);
  EXPECT_EQ(header.hasChromaMatrix, 0);
  EXPECT_EQ(header.lumaMatrix[5], 6);
}

TEST(CorParseFrameHeader, Refusals) {
  struct Case {
    int headerSize;
    int version;
    int32_t expected;
  };
  // Sizes below the 20 fixed bytes and version 2 are refused. Size 300 is returned as stated
  // although the chain holds 148 bytes.
  const Case cases[] = {{19, 0, 0}, {20, 0, 20}, {148, 1, 148}, {148, 2, 0}, {0, 0, 0}, {300, 1, 300}};
  for (const Case& c : cases) {
    auto bytes = MainHeader();
    bytes[0] = uint8_t(c.headerSize >> 8);
    bytes[1] = uint8_t(c.headerSize);
    bytes[3] = uint8_t(c.version);
    CorDataSegment piece{bytes.data(), bytes.size(), nullptr};
    CorFrameHeader header;
    EXPECT_EQ(CorParseFrameHeader(CorDataPosition::start(&piece), &header), c.expected)
        << c.headerSize << " v" << c.version;
  }
}

TEST(CorParseFrameHeader, SecondLayout) {
  struct Case {
    uint8_t fieldByte;
    int32_t fieldMode;
  };
  // With the top two bits clear the mode is 0 whatever the low bits are, as 0x3E shows. In the
  // other cases the low six bits decide: 0x0E gives 2, while 0 and 1 give 1.
  const Case cases[] = {{0x00, 0}, {0x3E, 0}, {0x40, 1}, {0xC1, 1}, {0x8E, 2}, {0xCE, 2}};
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes(24, 0);
    bytes[4] = 1;
    bytes[5] = 18;
    bytes[6] = 0x02;
    bytes[7] = 0xD0;  // 720
    bytes[8] = 0x01;
    bytes[9] = 0xE6;  // 486
    bytes[16] = c.fieldByte;
    bytes[17] = 2 << 6;
    bytes[18] = 5;
    bytes[19] = 6;
    bytes[20] = 7;
    CorDataSegment piece{bytes.data(), bytes.size(), nullptr};
    CorDataPosition pos = CorDataPosition::start(&piece);
    ASSERT_TRUE(CorIsSecondHeaderLayout(pos));
    CorFrameHeader header;
    ASSERT_EQ(CorParseFrameHeader(pos, &header), 24);
    EXPECT_EQ(header.width, 720);
    EXPECT_EQ(header.height, 486);
    EXPECT_EQ(header.fieldMode, c.fieldMode) << int(c.fieldByte);
    EXPECT_EQ(header.chromaFormat, 2);
    EXPECT_EQ(header.colourPrimaries, 5);
    EXPECT_EQ(header.transferFunction, 6);
    EXPECT_EQ(header.yCbCrMatrix, 7);
    EXPECT_EQ(header.alphaType, 0);
    EXPECT_EQ(header.hasLumaMatrix | header.hasChromaMatrix, 0);
  }
}

// A header cut short reads its missing bytes as zero.
TEST(CorParseFrameHeader, ShortChainReadsZeros) {
  auto bytes = MainHeader();
  // Thirty bytes cover the fixed part and ten luma weights, so index 9 is the last real one.
  CorDataSegment piece{bytes.data(), 30, nullptr};
  CorFrameHeader header;
  ASSERT_EQ(CorParseFrameHeader(CorDataPosition::start(&piece), &header), 148);
  EXPECT_EQ(header.lumaMatrix[9], 10);
  EXPECT_EQ(header.lumaMatrix[10], 0);
  EXPECT_EQ(header.chromaMatrix[0], 0);
}

}  // namespace
