/*
 * Checks the functions that build or patch single element values: the system metadata pack,
 * trailing fill search, MPEG-2 header patches, DV subcode time codes, AVC-Intra parameter sets and
 * D-10 sound words. Small synthetic buffers are built by hand, passed through one function, and
 * compared with byte values worked out beforehand. Background bytes are chosen so that kept,
 * cleared and untouched bits show in the result. The last test feeds one pseudo-random frame
 * through the frame patches in turn, where only the fill offset is asserted. No test shares state
 * with another.
 */
#include "mxf_writer/MXElementPatches.h"

#include "mxf/core/ZWError.h"
#include "mxf_writer/MXSoundSamples.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace MXF;
using Bytes = std::vector<uint8_t>;

// Reads two digits per byte. An odd last digit is dropped, because the loop needs a full pair, and
// a pair that starts with a non-hex character makes std::stoi throw.
Bytes fromHex(const std::string& hex) {
  Bytes b;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    b.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return b;
}

TEST(MXSystemMetadataPack, FieldsAndTimeStamp) {
  uint8_t label[16];
  for (int i = 0; i < 16; ++i) label[i] = static_cast<uint8_t>(0xA0 + i);
  uint8_t pack[kSystemPackBytes];
  // Frame 74565 after a start of 01:00:00:00 at 25: 164565 frames = 01:49:42:15.
  makeSystemMetadataPack(kRate25, 74565, label, 90000, 25, 0, pack);
  EXPECT_EQ(pack[0], 0x5C);
  EXPECT_EQ(pack[1], 4);
  EXPECT_EQ(pack[2], 0);
  EXPECT_EQ(pack[3], 0);
  EXPECT_EQ(pack[4], 0);
  EXPECT_EQ(pack[5], 0x23);  // continuity count 74565 & 0xffff = 0x2345
  EXPECT_EQ(pack[6], 0x45);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(pack[7 + i], label[i]);
  // The label ends at byte 22 (7 + 16 - 1) and the stamp starts at 40; the gap must be written as
  // zeros, since pack starts uninitialized.
  for (int i = 23; i < 40; ++i) EXPECT_EQ(pack[i], 0) << i;
  // After the first byte the stamp runs from frames up to hours in BCD. 74565 + 90000 = 164565
  // frames; divided by 25 that is 6582 s and 15 frames, so 0x15, 0x42, 0x49, 0x01.
  const uint8_t stamp[5] = {0x81, 0x15, 0x42, 0x49, 0x01};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(pack[40 + i], stamp[i]) << i;
  for (int i = 45; i < 57; ++i) EXPECT_EQ(pack[i], 0) << i;
}

TEST(MXSystemMetadataPack, RatesAndWrap) {
  const uint8_t label[16] = {};
  uint8_t pack[kSystemPackBytes];
  struct Case {
    uint32_t rate;
    uint8_t code;
  };
  // The pack is not cleared between cases. 15/1 has no code and comes last, so it passes only if
  // the 0x5C and 13 left by the 59.94 case are overwritten with zeros.
  for (Case c :
       {Case{kRate24, 2}, Case{kRate25, 4}, Case{kRate30, 6}, Case{kRate50, 10}, Case{kRate60, 12},
        Case{kRate23_98, 3}, Case{kRate29_97, 7}, Case{kRate59_94, 13}, Case{packEditRate(15, 1), 0}}) {
    makeSystemMetadataPack(c.rate, 65536, label, 0, 25, 0, pack);
    EXPECT_EQ(pack[1], c.code);
    EXPECT_EQ(pack[0], c.code ? 0x5C : 0);
    EXPECT_EQ(pack[5], 0);  // the continuity count wraps at 65536
    EXPECT_EQ(pack[6], 0);
  }
  // At 50/1 the stamp counts half the frames at half the rate: frame 101 -> 50 at 25 = 00:00:02:00.
  makeSystemMetadataPack(kRate50, 101, label, 0, 50, 0, pack);
  // The odd count 101 shows that halving rounds down: 50 frames at 25 are exactly 2 seconds, so
  // the frames byte is 0.
  EXPECT_EQ(pack[41], 0x00);
  EXPECT_EQ(pack[42], 0x02);
}

// Only byte 7 varies; the search has to accept a fill key whatever its version byte is.
Bytes fillKey(uint8_t version) {
  return {0x06, 0x0e, 0x2b, 0x34, 0x01, 0x01, 0x01, version, 0x03, 0x01, 0x02, 0x10, 0x01, 0x00, 0x00, 0x00};
}

TEST(MXTrailingFill, FindsTheLastFillKey) {
  Bytes data(200, 0xAA);
  EXPECT_FALSE(findTrailingFill(data.data(), data.size()).has_value());
  const Bytes k1 = fillKey(0x01), k2 = fillKey(0x02);
  std::copy(k1.begin(), k1.end(), data.begin() + 10);
  EXPECT_EQ(findTrailingFill(data.data(), data.size()), 10u);
  std::copy(k2.begin(), k2.end(), data.begin() + 123);  // another version byte
  // The key at 10 is still there, so this also proves that the last match wins over the first.
  EXPECT_EQ(findTrailingFill(data.data(), data.size()), 123u);
  // A key that ends the range exactly, and one that starts it.
  EXPECT_EQ(findTrailingFill(data.data() + 123, 16), 0u);
  // 139 = 123 + 16: the range ends with the key's last byte, so an end limit one too low would
  // return 10 instead.
  EXPECT_EQ(findTrailingFill(data.data(), 139), 123u);
  // Fewer than 16 bytes cannot hold a key. Lengths are unsigned, so taking 16 from 15 or 0 without
  // a check first would wrap to a huge range.
  EXPECT_FALSE(findTrailingFill(data.data(), 15).has_value());
  EXPECT_FALSE(findTrailingFill(data.data(), 0).has_value());
  // Bytes that look like the start of a key just before the end.
  Bytes tail(64, 0x0E);
  // 0x0E is the key's second byte, so everything after the real key, from 21 to 63, is a partial
  // match that must be rejected.
  std::copy(k1.begin(), k1.end(), tail.begin() + 5);
  EXPECT_EQ(findTrailingFill(tail.data(), tail.size()), 5u);
}

// A sequence header, a GOP header and a picture header.
Bytes mpegFrame(bool sequence, bool closedGOP, unsigned type, unsigned tr) {
  Bytes f;
  // The sequence header takes 12 bytes, which puts the GOP header at 12 and the picture header at
  // 20; without it they sit at 0 and 8. Tests below rely on these offsets.
  if (sequence) f = {0, 0, 1, 0xB3, 0x78, 0x04, 0x38, 0x34, 0xff, 0xff, 0xff, 0xe0};
  const Bytes gop = {0, 0, 1, 0xB8, 0x00, 0x08, 0x00, uint8_t(closedGOP ? 0x40 : 0x00)};
  f.insert(f.end(), gop.begin(), gop.end());
  // The 10-bit temporal reference is split over two bytes, with the picture type in bits 3 to 5 of
  // the second. For tr 0x2A5 and type 1 the bytes are 0xA9 and 0x48.
  const Bytes pic = {0, 0, 1, 0x00, uint8_t(tr >> 2), uint8_t((tr & 3) << 6 | type << 3), 0xff, 0xf8};
  f.insert(f.end(), pic.begin(), pic.end());
  // The payload holds no zero bytes, so it cannot form another start code.
  f.resize(f.size() + 20, 0x55);
  return f;
}

TEST(MXPictureInfo, TypesFlagsAndTemporalReference) {
  struct Case {
    bool sequence, closed;
    unsigned type, tr;
    uint8_t flags, trOut, typeOut;
  };
  const Case cases[] = {{true, true, 1, 0x2A5, 0xC0, 0xA5, 1}, {true, false, 1, 2, 0x40, 2, 1},
                        {false, true, 1, 2, 0x00, 2, 1},       {false, false, 2, 5, 0x22, 5, 2},
                        {false, false, 3, 0, 0x33, 0, 3},      {false, false, 4, 7, 0x00, 0, 0}};
  for (const Case& c : cases) {
    const Bytes f = mpegFrame(c.sequence, c.closed, c.type, c.tr);
    MXPictureInfo info;
    EXPECT_TRUE(readPictureInfo(f.data(), f.size(), info));
    EXPECT_EQ(info.flags, c.flags) << c.type;
    EXPECT_EQ(info.temporalReference, c.trOut) << c.type;
    EXPECT_EQ(info.pictureType, c.typeOut) << c.type;
  }
  const Bytes none(40, 0x11);
  MXPictureInfo info;
  // A stale value shows that the result is reset even when no picture header is found.
  info.flags = 9;
  EXPECT_FALSE(readPictureInfo(none.data(), none.size(), info));
  EXPECT_EQ(info.flags, 0);
  const Bytes tiny = {0, 0, 1};
  EXPECT_FALSE(readPictureInfo(tiny.data(), tiny.size(), info));
  // A picture start code in the last four bytes: no type byte to read.
  const Bytes cut = {0x11, 0, 0, 1, 0};
  // Finding the start code already counts as success; the missing type byte only leaves the flags
  // at 0.
  EXPECT_TRUE(readPictureInfo(cut.data(), cut.size(), info));
  EXPECT_EQ(info.flags, 0);
}

TEST(MXSequencePatches, AspectRatioAndBufferSize) {
  struct Case {
    uint32_t aspect;
    uint8_t byte7;
  };
  // The ratio is packed as width << 16 | height, so 0x100009 is 16:9. Only the high nibble of byte
  // 7 changes (3, 2, 1); the low nibble 4 belongs to another field and must survive.
  for (Case c : {Case{0x100009, 0x34}, Case{0x40003, 0x24}, Case{0x10001, 0x14}}) {
    Bytes f = mpegFrame(true, true, 1, 0);
    EXPECT_TRUE(setSequenceAspectRatio(f.data(), f.size(), c.aspect));
    EXPECT_EQ(f[7], c.byte7);
  }
  Bytes f = mpegFrame(true, true, 1, 0);
  f[10] = 0xFF;
  f[11] = 0xE0;
  // The 10-bit size straddles both bytes. 123 is 00011 11011 in binary: the upper five bits give
  // 0xE0 | 3 = 0xE3, the lower five give 27 << 3 = 0xD8.
  EXPECT_TRUE(setSequenceBufferSize(f.data(), f.size(), 123));
  // 0xFFE0 with bits 3-12 replaced by 123: 0xE000 | 123 << 3.
  EXPECT_EQ(f[10], 0xE3);
  EXPECT_EQ(f[11], 0xD8);
  Bytes noSeq = mpegFrame(false, true, 1, 0);
  const Bytes before = noSeq;
  EXPECT_FALSE(setSequenceAspectRatio(noSeq.data(), noSeq.size(), 0x100009));
  EXPECT_FALSE(setSequenceBufferSize(noSeq.data(), noSeq.size(), 123));
  // A failed patch must leave the whole frame as it was, not just return false.
  EXPECT_EQ(noSeq, before);
}

TEST(MXGOPTimecode, WritesTheTimeCode) {
  Bytes f = mpegFrame(true, true, 1, 0);  // GOP header at 12, byte 7 holds 0x40
  // 164565 frames at 25 = 01:49:42:15.
  EXPECT_TRUE(setGOPTimecode(f.data(), f.size(), 164565, 25, 0));
  EXPECT_EQ(f[16], 0x07);  // hours 1 << 2 | minutes 49 >> 4
  EXPECT_EQ(f[17], 0x1D);  // (49 & 15) << 4 | marker | 42 >> 3
  EXPECT_EQ(f[18], 0x47);  // (42 & 7) << 5 | 15 >> 1
  EXPECT_EQ(f[19], 0xC0);  // (15 & 1) << 7 | the closed_gop bit kept
  // Drop frame at 29.97: 1800 frames = 00:01:00;02.
  EXPECT_TRUE(setGOPTimecode(f.data(), f.size(), 1800, 30, 1));
  // Bit 7 is the drop flag, with hours and minutes >> 4 both 0. This call runs on the frame
  // patched above, so the frame bit in byte 19 must be cleared (0xC0 to 0x40) while closed_gop
  // stays.
  EXPECT_EQ(f[16], 0x80);
  EXPECT_EQ(f[17], 0x18);
  EXPECT_EQ(f[18], 0x01);
  EXPECT_EQ(f[19], 0x40);
  Bytes none(30, 0x22);
  EXPECT_FALSE(setGOPTimecode(none.data(), none.size(), 1, 25, 0));
}

TEST(MXDVTimecode, PatchesTheFirstThreeSubcodeBlocks) {
  // Filling with 0xFF makes each bit that the patch preserves read as 1 afterwards.
  Bytes f(80 * 6, 0xFF);
  // A first byte of 0x3F marks the subcode blocks here: 1, 2, 4 and 5. They are not adjacent, so
  // the patch has to test every block instead of assuming a position.
  const uint8_t ids[6][3] = {{0x1F, 0x07, 0x00}, {0x3F, 0x07, 0x00}, {0x3F, 0x07, 0x01},
                             {0x5F, 0x07, 0x00}, {0x3F, 0x07, 0x02}, {0x3F, 0x07, 0x03}};
  for (int b = 0; b < 6; ++b) {
    f[80 * b] = ids[b][0];
    f[80 * b + 1] = ids[b][1];
    f[80 * b + 2] = ids[b][2];
    f[80 * b + 3] = 0x00;
  }
  const Bytes before = f;
  EXPECT_EQ(setDVTimecode(f.data(), f.size(), 164565, 25, 0), 3);
  for (int b : {1, 2, 4}) {
    for (int j : {0, 2, 3, 5}) {
      // Packs are 8 bytes apart and their time bytes start at block byte 7, in the order frames,
      // seconds, minutes, hours. Bit 6 of the frames byte is the drop flag: it goes from 1 to 0
      // here, giving 0x95 and not 0xD5.
      const size_t p = 80 * b + 8 * j + 7;
      EXPECT_EQ(f[p], 0x95) << b << " " << j;      // frames 15, bit 7 kept
      EXPECT_EQ(f[p + 1], 0xC2) << b << " " << j;  // seconds 42
      EXPECT_EQ(f[p + 2], 0xC9) << b << " " << j;  // minutes 49
      EXPECT_EQ(f[p + 3], 0xC1) << b << " " << j;  // hours 1, bits 7 and 6 kept
    }
  }
  // The sixth block is a subcode block too, but only three are patched; the others are untouched.
  for (int b : {0, 3, 5})
    for (int i = 0; i < 80; ++i) EXPECT_EQ(f[80 * b + i], before[80 * b + i]);
  // A frame shorter than a block is left alone.
  EXPECT_EQ(setDVTimecode(f.data(), 79, 0, 25, 0), 0);
}

TEST(MXDVTimecode, CountsFramePairsAt50And60) {
  // One subcode block with zero around the packs: every kept bit reads 0.
  struct Case {
    int64_t count;
    uint16_t rate;
    uint8_t drop;
    uint8_t f, s, m, h;  // expected pack bytes
  };
  // Rates 50 and 60 halve both count and rate, while 25 and 30 do not: count 40 is frame 20 at 60
  // but 00:00:01:15 at 25. With drop set, 0x40 joins the BCD frames, so 29 becomes 0x69.
  const Case cases[] = {
      {40, 60, 0, 0x20, 0x00, 0x00, 0x00},       // pair 20 at 30: 00:00:00:20, drop bit clear
      {41, 60, 0, 0x20, 0x00, 0x00, 0x00},       // the second picture of the pair
      {59, 60, 0, 0x29, 0x00, 0x00, 0x00},       // 00:00:00:29
      {2160000, 60, 0, 0x00, 0x00, 0x00, 0x10},  // 10:00:00:00
      {49, 50, 0, 0x24, 0x00, 0x00, 0x00},       // pair 24 at 25
      {3098, 50, 0, 0x24, 0x01, 0x01, 0x00},     // pair 1549 = 00:01:01:24
      {3599, 60, 1, 0x69, 0x59, 0x00, 0x00},     // 59.94: pair 1799 = 00:00:59;29
      {3600, 60, 1, 0x42, 0x00, 0x01, 0x00},     // pair 1800 = 00:01:00;02 (two dropped)
      {40, 25, 0, 0x15, 0x01, 0x00, 0x00},       // 25 counts every frame: 00:00:01:15
      {1800, 30, 1, 0x42, 0x00, 0x01, 0x00},     // 29.97 drop frame: 00:01:00;02
  };
  for (const Case& c : cases) {
    // Exactly 80 bytes, the shortest frame that still holds a block.
    Bytes f(80, 0);
    f[0] = 0x3F;
    f[1] = 0x07;
    EXPECT_EQ(setDVTimecode(f.data(), f.size(), c.count, c.rate, c.drop), 1);
    for (int j : {0, 2, 3, 5}) {
      const size_t p = 8 * j + 7;
      EXPECT_EQ(f[p], c.f) << c.count << "@" << c.rate << " pack " << j;
      EXPECT_EQ(f[p + 1], c.s) << c.count << "@" << c.rate << " pack " << j;
      EXPECT_EQ(f[p + 2], c.m) << c.count << "@" << c.rate << " pack " << j;
      EXPECT_EQ(f[p + 3], c.h) << c.count << "@" << c.rate << " pack " << j;
    }
  }
}

TEST(MXParameterSetHeader, AVCIntra100At2997) {
  // Row 30 (1080i Class 100 at 29.97): template and P3 from the table.
  const Bytes tmpl = fromHex(
      "00000001091000000001677a1029b6d420223319c6632321011198ce33191821033a46656a6524ade91232141a2634ada44182"
      "2301"
      "502b1a24694830402e111208c68c0441284c34f01e0113f2e03c6020202800001f480007530420");
  const Bytes p3 = {0, 0, 0, 1, 0x68, 0xCE, 0x33, 0x48, 0xD0};
  // 512 bytes are reserved in front of the frame for the header. The 0x77 background proves that
  // the gaps in the header are really zeroed.
  Bytes value(512 + 472064, 0x77);
  const Bytes delimiter = {0, 0, 0, 1, 0x09, 0x10};
  std::copy(delimiter.begin(), delimiter.end(), value.begin() + 512);
  getParameterSetHeader(30, kRate29_97, value.data(), value.size());
  for (size_t i = 0; i < 512; ++i) {
    uint8_t expect = 0;
    if (i < tmpl.size())
      expect = tmpl[i];
    else if (i >= 256 && i < 256 + p3.size())
      expect = p3[i - 256];
    ASSERT_EQ(value[i], expect) << i;
  }
  // The template already opens with an access unit delimiter, so the frame's own one at 512 would
  // be a second in the same access unit. Its type byte, after the 4-byte start code, turns from
  // 0x09 into 0x0C and the next byte into 0x80; the length does not change.
  EXPECT_EQ(value[516], 0x0C);  // the frame's delimiter becomes a filler unit
  EXPECT_EQ(value[517], 0x80);
  EXPECT_EQ(value[518], 0x77);
}

TEST(MXParameterSetHeader, RowsWithoutTemplateAndUnknownRates) {
  Bytes value(600, 0x77);
  // This unit type is not a delimiter, so it must be left alone. The header area is still cleared
  // for a row without a template.
  value[516] = 0x06;
  getParameterSetHeader(33, kRate25, value.data(), value.size());
  for (size_t i = 0; i < 512; ++i) ASSERT_EQ(value[i], 0) << i;
  EXPECT_EQ(value[516], 0x06);
  try {
    getParameterSetHeader(31, kRate30, value.data(), value.size());
    FAIL() << "no error";
  } catch (const ZW::ZWError& e) {
    EXPECT_EQ(e.getWhere(), "M_F_gASH");
    // Stops the test here if there is no message, since the next line dereferences it.
    ASSERT_NE(e.getMessage(), nullptr);
    EXPECT_EQ(*e.getMessage(), "Unknown EditRate");
  }
}

TEST(MXD10Sound, WordsFromTwentyFourBitSamples) {
  const Bytes input = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C};
  const Bytes v = makeD10SoundValue(input.data(), input.size(), 2, 2, 24);
  // Each sample takes eight 4-byte words however many channels carry sound, after a 4-byte header.
  ASSERT_EQ(v.size(), 2u * 32 + 4);
  // Byte 1 holds the sample count 2. Byte 3 has one bit per channel in use: 0x03 for two, and 0xFF
  // for eight in the next test.
  EXPECT_EQ(Bytes(v.begin(), v.begin() + 4), (Bytes{0x00, 0x02, 0x00, 0x03}));
  auto word = [&](int s, int k) {
    const uint8_t* w = v.data() + 4 + (s * 8 + k) * 4;
    return uint32_t(w[0]) | uint32_t(w[1]) << 8 | uint32_t(w[2]) << 16 | uint32_t(w[3]) << 24;
  };
  // The little-endian sample 0x030201 is shifted left by 4, and the low bits carry the channel
  // number: 0x00302010 | 0. Channel 1 gives 0x00605040 | 1.
  EXPECT_EQ(word(0, 0), 0x00302010u | 0x8);  // bit 3 set in the element's first word
  EXPECT_EQ(word(0, 1), 0x00605041u);
  // Unused channels still carry their number, with silence above it.
  for (int k = 2; k < 8; ++k) EXPECT_EQ(word(0, k), uint32_t(k));
  EXPECT_EQ(word(1, 0), 0x00908070u);
  EXPECT_EQ(word(1, 1), 0x00C0B0A1u);
}

TEST(MXD10Sound, SixteenBitEightChannelsAndSizes) {
  Bytes input;
  for (int c = 0; c < 8; ++c) {
    input.push_back(0x34);
    input.push_back(0x12);
  }
  const Bytes v = makeD10SoundValue(input.data(), input.size(), 1, 8, 16);
  EXPECT_EQ(v[3], 0xFF);
  for (int k = 0; k < 8; ++k) {
    const uint8_t* w = v.data() + 4 + k * 4;
    const uint32_t word = uint32_t(w[0]) | w[1] << 8 | w[2] << 16 | uint32_t(w[3]) << 24;
    // 16-bit samples shift by 12 instead of 4, so their top bit lands on bit 27 just as with
    // 24-bit samples.
    EXPECT_EQ(word, (0x1234u << 12 | k) | (k == 0 ? 0x8u : 0u)) << k;
  }
  // 29.97: 1602 and 1601 samples give values of 51268 and 51236 bytes.
  const Bytes pcm(1602 * 8 * 4, 0);
  EXPECT_EQ(makeD10SoundValue(pcm.data(), pcm.size(), 1602, 8, 32).size(), 51268u);
  // The size follows the sample count asked for, not the longer input: 1601 * 32 + 4.
  EXPECT_EQ(makeD10SoundValue(pcm.data(), pcm.size(), 1601, 8, 32).size(), 51236u);
}

TEST(MXD10Sound, ShortHostBufferReadsAsSilence) {
  const Bytes input = {0x01, 0x02, 0x03};  // one of the four samples asked for
  const Bytes v = makeD10SoundValue(input.data(), input.size(), 2, 2, 24);
  auto word = [&](int s, int k) {
    const uint8_t* w = v.data() + 4 + (s * 8 + k) * 4;
    return uint32_t(w[0]) | uint32_t(w[1]) << 8 | uint32_t(w[2]) << 16 | uint32_t(w[3]) << 24;
  };
  // The one sample present is used; the other three words keep only their channel numbers.
  EXPECT_EQ(word(0, 0), 0x00302018u);
  EXPECT_EQ(word(0, 1), 1u);
  EXPECT_EQ(word(1, 0), 0u);
  EXPECT_EQ(word(1, 1), 1u);
  EXPECT_EQ(makeD10SoundValue(nullptr, 0, 3, 8, 24).size(), 3u * 32 + 4);
}

}  // namespace

namespace {

// The patches run on frames from outside files (the wrap job): random bytes
// of any length never make them read or write out of bounds.
TEST(MXElementPatches, RandomFramesStayInBounds) {
  // A fixed seed gives the same 2000 frames on every run, so a failure can be repeated.
  uint32_t state = 12345;
  auto next = [&] { return state = state * 1664525u + 1013904223u; };
  for (int trial = 0; trial < 2000; ++trial) {
    // Lengths run from 0 to 95, covering empty frames and both sides of the 80-byte DV block.
    const size_t n = next() % 96;
    Bytes f(n);
    // Ones and zeros are made frequent so that start code prefixes also turn up by chance. Other
    // values use the top byte, as the low bits of such a generator repeat quickly.
    for (auto& b : f) b = static_cast<uint8_t>(next() % 5 == 0 ? 1 : next() % 3 == 0 ? 0 : next() >> 24);
    if (n >= 4 && trial % 3 == 0) {
      // n >= 4 keeps the modulus above zero, and at is at most n - 4, so the planted code always
      // fits. It may end the frame, leaving no header bytes behind it.
      const size_t at = next() % (n - 3);
      f[at] = 0;
      f[at + 1] = 0;
      f[at + 2] = 1;
      f[at + 3] = static_cast<uint8_t>(trial % 2 ? 0xB3 : 0xB8);
    }
    MXF::MXPictureInfo info;
    MXF::readPictureInfo(f.data(), f.size(), info);
    MXF::setSequenceAspectRatio(f.data(), f.size(), 0x100009);
    MXF::setSequenceBufferSize(f.data(), f.size(), 123);
    MXF::setGOPTimecode(f.data(), f.size(), trial, 25, 0);
    MXF::setDVTimecode(f.data(), f.size(), trial, 30, 1);
    const auto fill = MXF::findTrailingFill(f.data(), f.size());
    if (fill) {
      // The reported offset must leave room for the whole 16-byte key.
      EXPECT_LE(*fill + 16, f.size());
    }
  }
}

}  // namespace
