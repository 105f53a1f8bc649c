// The 512-byte parameter-set blocks of every format code, read back with a
// parser written here from H.264 7.3.2.1 (sequence parameter set), 7.3.2.2
// (picture parameter set), 7.3.2.1.1.1 (scaling lists) and Annex E (VUI).
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "avc_encoder/library/AvcParameterSets.h"
#include "avc_encoder/tests/AvcFormatTestData.h"

namespace {

using avctest::FormatRow;
using avctest::kFormats;

// ---- an H.264 parameter-set reader -------------------------------------------------

// The RBSP of a NAL unit: emulation prevention bytes removed. Also reports
// whether the NAL unit contained a forbidden three-byte pattern.
std::vector<uint8_t> Unescape(const uint8_t* nal, int length, bool* clean) {
  std::vector<uint8_t> rbsp;
  *clean = true;
  // Counts the zero bytes directly before the current one in the NAL unit. For 00 00 03 01 the 03
  // is dropped and the result is 00 00 01, with the unit still counted as clean.
  int zeros = 0;
  for (int i = 0; i < length; ++i) {
    const uint8_t b = nal[i];
    if (zeros >= 2 && b <= 2) *clean = false;  // 00 00 00/01/02 must not occur
    if (zeros >= 2 && b == 3) {
      // The count restarts after a dropped byte. Otherwise the 01 in 00 00 03 01 would look like a
      // forbidden pattern.
      zeros = 0;
      continue;
    }
    rbsp.push_back(b);
    zeros = b == 0 ? zeros + 1 : 0;
  }
  return rbsp;
}

// Reads bits from the most significant end of each byte. A read past the end gives 0 and sets a
// flag that stays set, which the parsers collect once after the last field.
class BitReader {
 public:
  explicit BitReader(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  // Zero bits give 0, which ue() relies on for its shortest code. Shifting one bit at a time also
  // keeps a 32-bit read well defined.
  uint32_t u(int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = (v << 1) | bit();
    return v;
  }
  // Exp-Golomb code: n leading zeros, a one, then n more bits. For 00101, n is 2 and the rest is
  // 01, so the value is 3 + 1 = 4.
  uint32_t ue() {
    int zeros = 0;
    while (bit() == 0) ++zeros;
    return (1u << zeros) - 1 + u(zeros);
  }
  // Maps 1, 2, 3, 4 to 1, -1, 2, -2. A chroma offset of 3 is therefore coded as 5, and -4 as 8.
  int32_t se() {
    const uint32_t k = ue();
    return (k & 1) ? int32_t((k + 1) / 2) : -int32_t(k / 2);
  }
  // Looks ahead without moving the read position, so the caller can go on with the next field.
  bool moreRbspData() const {
    // More data unless only the stop bit and zero bits remain.
    size_t last = bytes_.size();
    while (last > 0 && bytes_[last - 1] == 0) --last;
    // Empty or all-zero data has no stop bit, so nothing is left to read.
    if (last == 0) return false;
    const uint8_t b = bytes_[last - 1];
    int stop = 0;
    while (((b >> stop) & 1) == 0) ++stop;
    // The stop bit is the lowest set bit of the last non-zero byte. If that is byte 4 with value
    // 0xB0, stop is 4 and the position is 4 * 8 + 3 = 35.
    const size_t stopPosition = (last - 1) * 8 + (7 - stop);
    return position_ < stopPosition;
  }
  // Consumes the stop bit and the zero bits up to the byte boundary, then requires the data to end
  // there. One surplus zero byte makes it fail, so the lengths handed to the parsers must be
  // exact.
  bool TrailingBitsOk() {
    if (bit() != 1) return false;
    while (position_ % 8) {
      if (bit() != 0) return false;
    }
    return position_ == bytes_.size() * 8;
  }
  bool overrun() const { return overrun_; }

 private:
  uint32_t bit() {
    if (position_ >= bytes_.size() * 8) {
      overrun_ = true;
      return 0;
    }
    // Position 10, for example, is byte 1 shifted right by 5.
    const uint32_t b = (bytes_[position_ / 8] >> (7 - position_ % 8)) & 1;
    ++position_;
    return b;
  }
  std::vector<uint8_t> bytes_;
  size_t position_ = 0;
  bool overrun_ = false;
};

// scaling_list() of 7.3.2.1.1.1; useDefault when the first delta makes 0.
std::vector<int> ScalingList(BitReader& r, int size, bool* useDefault) {
  // The values stay in the order in which they were coded, with no scan conversion, so the lists
  // they are compared with must be in that order too.
  std::vector<int> list(size);
  int last = 8, next = 8;
  *useDefault = false;
  for (int j = 0; j < size; ++j) {
    // Once next is 0 no further deltas are in the stream, and the remaining entries repeat the
    // last value.
    if (next != 0) {
      const int delta = r.se();
      // Adding 256 keeps the sum from going negative for deltas down to -128, and the remainder
      // wraps it to a byte: 8 with a delta of -8 gives 0, and 250 with a delta of 10 gives 4.
      next = (last + delta + 256) % 256;
      *useDefault = j == 0 && next == 0;
    }
    list[j] = next == 0 ? last : next;
    last = list[j];
  }
  return list;
}

// Fields hold the values as coded, without the offsets of the standard: bitDepthLuma 2 means 10
// bits, and widthMbs is one less than the width in macroblocks. Initializers give conditional
// fields such as mbaff, crop and sarWidth the value the test expects when they are absent.
struct Sps {
  uint32_t profile, constraints, level, id, chromaFormat, bitDepthLuma, bitDepthChroma, bypass,
      scalingPresent;
  bool listPresent[8] = {};
  std::vector<int> lists[8];
  uint32_t log2MaxFrameNum, pocType, log2MaxPocLsb, maxRefFrames, gaps, widthMbs, heightMapUnits,
      frameMbsOnly;
  uint32_t mbaff = 0, direct8x8, cropping, crop[4] = {};
  uint32_t vui, aspectPresent, aspectIdc = 0, sarWidth = 0, sarHeight = 0, overscanPresent,
                               overscanAppropriate = 0;
  uint32_t videoSignal, videoFormat = 0, fullRange = 0, colourPresent = 0, primaries = 0, transfer = 0,
                        matrix = 0;
  uint32_t chromaLoc, timing, unitsInTick = 0, timeScale = 0, fixedRate = 0, nalHrd, vclHrd, picStruct,
                              restriction;
  bool trailingOk, overrun;
};

// Expects the bytes after the NAL header with emulation prevention already removed. The reads
// follow the bitstream order, so a swapped or missing one shifts every field after it.
Sps ParseSps(std::vector<uint8_t> rbsp) {
  BitReader r(std::move(rbsp));
  Sps s;
  s.profile = r.u(8);
  s.constraints = r.u(8);  // constraint_set0..5 and reserved_zero_2bits
  s.level = r.u(8);
  s.id = r.ue();
  // This field and the next ones up to the scaling lists exist only for the high profiles; the
  // reader takes them without looking at the profile. A chroma format of 3 would add one more flag
  // here, which is not read.
  s.chromaFormat = r.ue();  // profile 110 / 122
  s.bitDepthLuma = r.ue();
  s.bitDepthChroma = r.ue();
  s.bypass = r.u(1);
  s.scalingPresent = r.u(1);
  if (s.scalingPresent)
    for (int i = 0; i < 8; ++i) {
      s.listPresent[i] = r.u(1);
      bool useDefault;
      // Lists 0 to 5 are 4x4 with 16 entries, and 6 and 7 are 8x8 with 64. A list that is not
      // present stays empty.
      if (s.listPresent[i]) s.lists[i] = ScalingList(r, i < 6 ? 16 : 64, &useDefault);
    }
  s.log2MaxFrameNum = r.ue();
  s.pocType = r.ue();
  s.log2MaxPocLsb = s.pocType == 0 ? r.ue() : 99;
  s.maxRefFrames = r.ue();
  s.gaps = r.u(1);
  s.widthMbs = r.ue();
  s.heightMapUnits = r.ue();
  s.frameMbsOnly = r.u(1);
  if (!s.frameMbsOnly) s.mbaff = r.u(1);
  s.direct8x8 = r.u(1);
  s.cropping = r.u(1);
  // The offsets come as left, right, top, bottom, in crop units and not in luma lines.
  if (s.cropping)
    for (uint32_t& c : s.crop) c = r.ue();
  s.vui = r.u(1);
  if (s.vui) {  // E.1.1
    s.aspectPresent = r.u(1);
    if (s.aspectPresent) {
      s.aspectIdc = r.u(8);
      // 255 is the extended aspect ratio, the one value that is followed by an explicit width and
      // height.
      if (s.aspectIdc == 255) {
        s.sarWidth = r.u(16);
        s.sarHeight = r.u(16);
      }
    }
    s.overscanPresent = r.u(1);
    if (s.overscanPresent) s.overscanAppropriate = r.u(1);
    s.videoSignal = r.u(1);
    if (s.videoSignal) {
      s.videoFormat = r.u(3);
      s.fullRange = r.u(1);
      s.colourPresent = r.u(1);
      if (s.colourPresent) {
        s.primaries = r.u(8);
        s.transfer = r.u(8);
        s.matrix = r.u(8);
      }
    }
    s.chromaLoc = r.u(1);
    // The two chroma locations are not kept, but they must be read so that the timing fields start
    // at the right bit.
    if (s.chromaLoc) {
      r.ue();
      r.ue();
    }
    s.timing = r.u(1);
    if (s.timing) {
      s.unitsInTick = r.u(32);
      s.timeScale = r.u(32);
      s.fixedRate = r.u(1);
    }
    // A set HRD or restriction flag would be followed by further data that this reader does not
    // take. It fits these blocks because the test expects all four flags to be 0.
    s.nalHrd = r.u(1);
    s.vclHrd = r.u(1);
    s.picStruct = r.u(1);
    s.restriction = r.u(1);
  }
  // The trailing bits are read before the overrun flag is fetched, so the flag covers them as
  // well.
  s.trailingOk = r.TrailingBitsOk();
  s.overrun = r.overrun();
  return s;
}

// As in the sequence set, the values are the coded ones: initQp is relative to 26, so 0 stands for
// a QP of 26.
struct Pps {
  uint32_t id, spsId, entropy, bottomField, sliceGroups, refL0, refL1, weighted, bipred;
  int32_t initQp, initQs, chromaQpOffset;
  uint32_t deblockingControl, constrainedIntra, redundant;
  bool more;
  uint32_t transform8x8 = 0, scalingPresent = 0;
  bool listPresent[8] = {};
  std::vector<int> lists[8];
  int32_t secondChromaQpOffset = 0;
  bool trailingOk, overrun;
};

Pps ParsePps(std::vector<uint8_t> rbsp) {
  BitReader r(std::move(rbsp));
  Pps p;
  p.id = r.ue();
  p.spsId = r.ue();
  p.entropy = r.u(1);
  p.bottomField = r.u(1);
  // Anything but 0 would bring slice group syntax that is not read here; the test expects 0.
  p.sliceGroups = r.ue();
  p.refL0 = r.ue();
  p.refL1 = r.ue();
  p.weighted = r.u(1);
  p.bipred = r.u(2);
  p.initQp = r.se();
  p.initQs = r.se();
  p.chromaQpOffset = r.se();
  p.deblockingControl = r.u(1);
  p.constrainedIntra = r.u(1);
  p.redundant = r.u(1);
  // The fields from the 8x8 transform flag on are optional, and no flag announces them. Only data
  // left before the stop bit tells that they are there.
  p.more = r.moreRbspData();
  if (p.more) {
    p.transform8x8 = r.u(1);
    p.scalingPresent = r.u(1);
    // There are six 4x4 lists, and two 8x8 lists more when the 8x8 transform is on, so eight flags
    // in that case.
    if (p.scalingPresent)
      for (uint32_t i = 0; i < 6 + 2 * p.transform8x8; ++i) {
        p.listPresent[i] = r.u(1);
        bool useDefault;
        if (p.listPresent[i]) p.lists[i] = ScalingList(r, i < 6 ? 16 : 64, &useDefault);
      }
    p.secondChromaQpOffset = r.se();
  }
  p.trailingOk = r.TrailingBitsOk();
  p.overrun = r.overrun();
  return p;
}

// ---- the blocks ------------------------------------------------------------------------

// Values the tables of the parameter sets give per code.
struct CodeValues {
  // Both byte counts start at the NAL header and include emulation prevention bytes, but not the
  // four-byte start code. ppsOffset is where the start code of the picture parameter set begins in
  // the block.
  uint32_t code, level, unitsInTick, timeScale, spsBytes, ppsOffset, ppsBytes;
};
// Time scale over units in tick counts fields, two per frame: 60000 / 1001 is 29.97 frames per
// second, and 50 / 1 is 25. For codes 48 and up the picture set follows directly, as in 10 + 25 =
// 35, and is longer because it carries the scaling lists.
constexpr CodeValues kCodes[] = {
    {1, 40, 1001, 60000, 82, 256, 5},  {2, 40, 1, 50, 83, 256, 5},
    {3, 40, 1001, 60000, 64, 256, 5},  {4, 40, 1, 50, 65, 256, 5},
    {5, 40, 1001, 48000, 64, 256, 5},  {6, 42, 1001, 120000, 64, 256, 5},
    {7, 42, 1, 100, 65, 256, 5},       {8, 32, 1001, 120000, 62, 256, 5},
    {9, 32, 1, 100, 63, 256, 5},       {10, 32, 1001, 48000, 62, 256, 5},
    {11, 32, 1001, 60000, 62, 256, 5}, {12, 42, 1001, 240000, 62, 256, 5},
    {13, 32, 1, 50, 64, 256, 5},       {14, 42, 1, 200, 63, 256, 5},
    {33, 41, 1001, 60000, 82, 256, 5}, {34, 41, 1, 50, 84, 256, 5},
    {35, 41, 1001, 60000, 59, 256, 5}, {36, 41, 1, 50, 61, 256, 5},
    {37, 41, 1001, 48000, 59, 256, 5}, {38, 42, 1001, 120000, 59, 256, 5},
    {39, 42, 1, 100, 61, 256, 5},      {40, 41, 1001, 120000, 70, 256, 5},
    {41, 41, 1, 100, 71, 256, 5},      {42, 41, 1001, 48000, 70, 256, 5},
    {43, 41, 1001, 60000, 70, 256, 5}, {44, 42, 1001, 240000, 70, 256, 5},
    {45, 41, 1, 50, 71, 256, 5},       {46, 42, 1, 200, 71, 256, 5},
    {48, 52, 1001, 60000, 25, 35, 51}, {49, 52, 1001, 48000, 25, 35, 51},
    {50, 52, 1, 50, 27, 37, 51},       {52, 52, 1001, 120000, 25, 35, 51},
    {53, 52, 1, 100, 27, 37, 51},      {54, 52, 1001, 120000, 26, 36, 51},
    {55, 52, 1, 100, 27, 37, 51},      {58, 52, 1001, 48000, 26, 36, 51},
    {59, 52, 1001, 60000, 26, 36, 51}, {60, 52, 1, 50, 27, 37, 51},
};

// Class 200 codes repeat Class 100 (code - 32), with level 50 for 70, 71, 76 and 78.
CodeValues ValuesOf(uint32_t code) {
  // Code 67, for example, takes the row of 35.
  const uint32_t base = code >= 65 ? code - 32 : code;
  for (CodeValues v : kCodes)
    if (v.code == base) {
      v.code = code;
      // The row is a copy, so the changes stay out of the table. The level depends on the
      // requested code: 70 uses the row of 38 but answers 50 instead of 42.
      if (code == 70 || code == 71 || code == 76 || code == 78) v.level = 50;
      return v;
    }
  ADD_FAILURE() << "no values for " << code;
  return {};
}

std::vector<uint8_t> Block(uint32_t code) {
  // The 16 extra bytes catch a write past the block. The 0xEE filling also shows that the builder
  // itself writes the zero bytes and does not count on a cleared buffer.
  std::vector<uint8_t> block(kAvciParameterSetBlockBytes + 16, 0xEE);
  EXPECT_EQ(buildAvciParameterSetBlock(block.data(), code), 0);
  for (int i = kAvciParameterSetBlockBytes; i < kAvciParameterSetBlockBytes + 16; ++i)
    EXPECT_EQ(block[i], 0xEE) << "nothing past the block";
  block.resize(kAvciParameterSetBlockBytes);
  return block;
}

std::vector<int> Expected(const uint8_t* list, int n) { return std::vector<int>(list, list + n); }

TEST(AvcParameterSets, EveryBlockReadsBackToTheTables) {
  for (const FormatRow& f : kFormats) {
    SCOPED_TRACE(testing::Message() << "code " << f.code);
    const CodeValues v = ValuesOf(f.code);
    const std::vector<uint8_t> b = Block(f.code);
    // An access unit delimiter (NAL unit type 9) with its start code takes the first 6 bytes. That
    // puts the sequence set's start code at 6 and its header at 10.
    const uint8_t delimiter[6] = {0, 0, 0, 1, 0x09, 0x10};
    EXPECT_EQ(std::memcmp(b.data(), delimiter, 6), 0);
    const uint8_t startCode[4] = {0, 0, 0, 1};
    ASSERT_EQ(std::memcmp(b.data() + 6, startCode, 4), 0);
    ASSERT_EQ(b[10], 0x67) << "nal_ref_idc 3, nal_unit_type 7";
    ASSERT_EQ(std::memcmp(b.data() + v.ppsOffset, startCode, 4), 0);
    ASSERT_EQ(b[v.ppsOffset + 4], 0x68) << "nal_ref_idc 3, nal_unit_type 8";
    // Lengths, and nothing but zero bytes between and after the NAL units.
    for (uint32_t i = 10 + v.spsBytes; i < v.ppsOffset; ++i) ASSERT_EQ(b[i], 0) << i;
    for (uint32_t i = v.ppsOffset + 4 + v.ppsBytes; i < 512; ++i) ASSERT_EQ(b[i], 0) << i;
    // A NAL unit ends in a byte with the stop bit, so its last byte cannot be 0. Together with the
    // zero bytes checked after it, this fixes the length exactly.
    EXPECT_NE(b[10 + v.spsBytes - 1], 0);
    EXPECT_NE(b[v.ppsOffset + 4 + v.ppsBytes - 1], 0);
    if (f.uhd) {
      EXPECT_LT(v.ppsOffset + 4 + v.ppsBytes, 100u);
    }

    bool clean;
    // Offset 11 skips the delimiter, the start code and the NAL header; the header is counted in
    // spsBytes, hence the minus 1.
    const Sps s = ParseSps(Unescape(b.data() + 11, int(v.spsBytes) - 1, &clean));
    EXPECT_TRUE(clean) << "emulation prevention in the SPS";
    EXPECT_TRUE(s.trailingOk && !s.overrun);
    EXPECT_EQ(s.profile, f.class50 ? 110u : 122u);
    // Set 0 is the top bit, so set 3 is bit 4. With profile 110 or 122 it marks an intra-only
    // stream, which agrees with the zero reference frames below.
    EXPECT_EQ(s.constraints, 0b00010000u) << "constraint_set3 only";
    EXPECT_EQ(s.level, v.level);
    EXPECT_EQ(s.id, 0u);
    EXPECT_EQ(s.chromaFormat, f.class50 ? 1u : 2u);
    EXPECT_EQ(s.bitDepthLuma, 2u);
    EXPECT_EQ(s.bitDepthChroma, 2u);
    EXPECT_EQ(s.bypass, 0u);
    EXPECT_EQ(s.scalingPresent, f.uhd ? 0u : 1u);
    // The codes with f.uhd set carry no lists here; theirs are in the picture parameter set and
    // include list 0.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(s.listPresent[i], !f.uhd && (i == 1 || i == 2 || i == 6)) << i;
    if (!f.uhd) {
      EXPECT_EQ(s.lists[1], Expected(avctest::Chroma4x4ListOf(f), 16));
      EXPECT_EQ(s.lists[2], Expected(avctest::Chroma4x4ListOf(f), 16));
      EXPECT_EQ(s.lists[6], Expected(avctest::Luma8x8ListOf(f), 64));
    }
    EXPECT_EQ(s.log2MaxFrameNum, 0u);
    EXPECT_EQ(s.pocType, 0u);
    EXPECT_EQ(s.log2MaxPocLsb, 0u);
    EXPECT_EQ(s.maxRefFrames, 0u);
    EXPECT_EQ(s.gaps, 0u);
    EXPECT_EQ(s.widthMbs + 1, f.mbWidth);
    EXPECT_EQ(s.frameMbsOnly, f.interlaced ? 0u : 1u);
    EXPECT_EQ(s.mbaff, f.interlaced ? 1u : 0u);
    EXPECT_EQ(s.direct8x8, 1u);
    // Coded height and displayed lines (7.4.2.1.1 cropping).
    const uint32_t codedHeight = (2 - s.frameMbsOnly) * (s.heightMapUnits + 1) * 16;
    // For 1088 lines a progressive format codes 68 map units of 16 lines, and an interlaced one 34
    // units that count double.
    EXPECT_EQ(codedHeight, f.height);
    const uint32_t subHeightC = s.chromaFormat == 1 ? 2 : 1;
    // The crop unit depends on the format. Interlaced 4:2:0 has units of 2 * 2 = 4 lines, so a
    // bottom offset of 2 removes 8 lines, while progressive 4:2:2 needs an offset of 8.
    const uint32_t cropUnitY = subHeightC * (2 - s.frameMbsOnly);
    const uint32_t displayed = codedHeight - (s.cropping ? cropUnitY * (s.crop[2] + s.crop[3]) : 0);
    EXPECT_EQ(displayed, f.height == 1088 ? 1080u : f.height);
    EXPECT_EQ(s.cropping, f.height == 1088 ? 1u : 0u);
    if (s.cropping) {
      // With left, right and top at 0, all 8 lines are taken from the bottom.
      EXPECT_EQ(s.crop[0] + s.crop[1] + s.crop[2], 0u);
    }
    // VUI: the values the tables give, the Class 50 sample aspect 3:4 and the
    // full-range flag included.
    EXPECT_EQ(s.vui, 1u);
    EXPECT_EQ(s.aspectPresent, 1u);
    EXPECT_EQ(s.aspectIdc, f.class50 ? 255u : 1u);
    EXPECT_EQ(s.sarWidth, f.class50 ? 3u : 0u);
    EXPECT_EQ(s.sarHeight, f.class50 ? 4u : 0u);
    EXPECT_EQ(s.overscanPresent, 1u);
    EXPECT_EQ(s.overscanAppropriate, 1u);
    EXPECT_EQ(s.videoSignal, 1u);
    EXPECT_EQ(s.videoFormat, 0u);
    EXPECT_EQ(s.fullRange, f.uhd ? 0u : 1u);
    EXPECT_EQ(s.colourPresent, 1u);
    EXPECT_EQ(s.primaries, 1u);
    EXPECT_EQ(s.transfer, 1u);
    EXPECT_EQ(s.matrix, 1u);
    EXPECT_EQ(s.chromaLoc, 0u);
    EXPECT_EQ(s.timing, 1u);
    EXPECT_EQ(s.unitsInTick, v.unitsInTick);
    EXPECT_EQ(s.timeScale, v.timeScale);
    EXPECT_EQ(s.fixedRate, 1u);
    // Each of these is a single unsigned bit, so the sum is 0 only if all four are 0.
    EXPECT_EQ(s.nalHrd + s.vclHrd + s.picStruct + s.restriction, 0u);

    // Offset 5 skips the start code and the header. The call sets clean afresh, so the result for
    // the sequence set had to be checked before.
    const Pps p = ParsePps(Unescape(b.data() + v.ppsOffset + 5, int(v.ppsBytes) - 1, &clean));
    EXPECT_TRUE(clean) << "emulation prevention in the PPS";
    EXPECT_TRUE(p.trailingOk && !p.overrun);
    EXPECT_EQ(p.id, 0u);
    EXPECT_EQ(p.spsId, 0u);
    // 1 selects CABAC and 0 CAVLC.
    EXPECT_EQ(p.entropy, f.class50 ? 1u : 0u);
    EXPECT_EQ(p.bottomField + p.sliceGroups + p.refL0 + p.refL1 + p.weighted + p.bipred, 0u);
    EXPECT_EQ(p.initQp, 0);
    EXPECT_EQ(p.initQs, 0);
    // The order of the choices matters: Class 50 gets 4 at any height, and the height decides
    // between 3 and 4 only for the codes that are neither Class 50 nor f.uhd.
    const int32_t offset = f.class50 ? 4 : f.uhd ? -4 : f.height == 1088 ? 3 : 4;
    EXPECT_EQ(p.chromaQpOffset, offset);
    EXPECT_EQ(p.deblockingControl, 1u);
    EXPECT_EQ(p.constrainedIntra + p.redundant, 0u);
    // Without the optional part the fields below would hold only their initial values, so the test
    // stops here.
    ASSERT_TRUE(p.more);
    EXPECT_EQ(p.transform8x8, 1u);
    EXPECT_EQ(p.scalingPresent, f.uhd ? 1u : 0u);
    if (f.uhd) {
      for (int i = 0; i < 8; ++i) EXPECT_EQ(p.listPresent[i], i == 0 || i == 1 || i == 2 || i == 6) << i;
      EXPECT_EQ(p.lists[0], Expected(avctest::kListJ, 16));
      EXPECT_EQ(p.lists[1], Expected(avctest::kListK, 16));
      EXPECT_EQ(p.lists[2], Expected(avctest::kListK, 16));
      EXPECT_EQ(p.lists[6], Expected(avctest::kListL, 64));
    }
    EXPECT_EQ(p.secondChromaQpOffset, offset);
  }
}

TEST(AvcParameterSets, PartExamples) {
  // The whole 512 bytes must agree, not just the parsed fields.
  EXPECT_EQ(Block(33), Block(65));
  // Code 1: 82 bytes without emulation prevention; code 2: 83 with one.
  auto escapes = [](const std::vector<uint8_t>& b, int bytes) {
    int n = 0;
    // Starting at 12 keeps the look back by two bytes inside the NAL unit, whose header is byte
    // 10.
    for (int i = 12; i < 10 + bytes; ++i) n += b[i] == 3 && b[i - 1] == 0 && b[i - 2] == 0;
    return n;
  };
  EXPECT_EQ(escapes(Block(1), 82), 0);
  EXPECT_EQ(escapes(Block(2), 83), 1);
  // Codes that name no format give 512 zero bytes.
  for (uint32_t code : {0u, 15u, 16u, 32u, 47u, 51u, 56u, 57u, 61u, 64u, 79u, 0xFFFFFFFFu}) {
    // Block also expects the builder to answer 0, so an unknown code is not reported as an error.
    // It shows only in the zero bytes that replace the 0xEE filling.
    const std::vector<uint8_t> b = Block(code);
    for (uint8_t byte : b) ASSERT_EQ(byte, 0) << code;
  }
}

}  // namespace
