// Slices of random macroblocks from the test-side CAVLC and CABAC writers
// decode to the records and planes the writers intended.
#include <gtest/gtest.h>

#include "AvciDecodeHarness.h"

namespace avci::testing {
namespace {

// Runs each stream config through a write, decode and compare cycle. The writer turns the config
// into one access unit plus the records and planes it intends, a harness opened with the case's
// size decodes that unit, and the shared check compares slice counts first, then macroblock
// records, then samples. The session's size and interlacing are given apart from the config, so
// the two must describe the same picture. The tests differ only in the configs they build and, in
// some, the CPU mask.
struct Case {
  const char* name;
  int width, height;  // coded size of the session
  bool interlaced;
  TestStreamConfig config;
};

// The EXPECT checks let the comparison go on, while a failed ASSERT returns from this helper only.
// A caller's loop therefore still runs its remaining seeds or rows, and the name in each message
// tells which one failed.
void ExpectRoundTrip(const Case& k, uint32_t cpuMask = sys::cpuFlags()) {
  const TestPicture pic = BuildTestPicture(k.config);
  DecodeHarness h(k.width, k.height, k.interlaced, cpuMask, k.config.chromaFormat,
                  CodecTypeOfDepth(k.config.chromaFormat, k.config.bitDepth));
  const FrameDecodeReport report = h.decode(pic.stream);
  EXPECT_EQ(report.slices, pic.slices) << k.name;
  EXPECT_TRUE(report.exact()) << k.name << " failed " << report.failedSlices << " dropped "
                              << report.droppedSlices << " refused " << report.refusedParameterSets;
  const std::vector<SeenRecord> seen = h.records();
  // Equal counts must be established first, because the loop indexes the expected records by the
  // decoder's count.
  ASSERT_EQ(seen.size(), pic.records.size()) << k.name;
  for (size_t i = 0; i < seen.size(); ++i)
    ASSERT_TRUE(SameRecord(pic.records[i], seen[i].rec))
        << k.name << " macroblock " << i << " kind " << pic.records[i].kind << "/" << seen[i].rec.kind
        << " cbp " << pic.records[i].codedBlockPattern << "/" << seen[i].rec.codedBlockPattern << " t8 "
        << pic.records[i].transform8x8 << "/" << seen[i].rec.transform8x8 << " field "
        << pic.records[i].fieldDecoding << "/" << seen[i].rec.fieldDecoding << " qpd "
        << pic.records[i].qpDelta << "/" << seen[i].rec.qpDelta;
  for (int p = 0; p < 3; ++p) {
    ASSERT_EQ(h.plane(p).size(), pic.planes[p].size()) << k.name;
    size_t mismatches = 0, first = 0;
    for (size_t i = 0; i < pic.planes[p].size(); ++i)
      if (h.plane(p)[i] != pic.planes[p][i] && mismatches++ == 0) first = i;
    EXPECT_EQ(mismatches, 0u) << k.name << " plane " << p << " first at " << first << " (line "
                              << first / size_t(p ? pic.chromaWidth : pic.width) << ")";
  }
}

TestStreamConfig Small(int chroma, bool cabac) {
  TestStreamConfig c;
  // Callers pass the matching session width in samples: 60 * 16 = 960 for CABAC, 4 * 16 = 64 for
  // CAVLC.
  c.widthMbs = cabac ? 60 : 4;
  c.heightMapUnits = 3;
  c.chromaFormat = chroma;
  c.cabac = cabac;
  // The stream carries no SPS or PPS, so the decoder has to work from sets it already holds.
  c.writeParameterSets = false;
  return c;
}

TEST(AvciRoundTrip, SmallCavlc422WithDefaultSets) {
  TestStreamConfig c = Small(2, false);
  for (uint32_t seed = 1; seed <= 20; ++seed) {
    c.seed = seed;
    ExpectRoundTrip({"cavlc422", 64, 48, false, c});
  }
}

TEST(AvciRoundTrip, SmallCabacMbaff420WithDefaultSets) {
  TestStreamConfig c = Small(1, true);
  // With MBAFF a unit is a row of macroblock pairs, 32 lines high, so 2 units give the session's
  // 64 lines.
  c.heightMapUnits = 2;
  c.mbaff = true;
  for (uint32_t seed = 1; seed <= 6; ++seed) {
    c.seed = seed;
    ExpectRoundTrip({"cabac420 mbaff", 960, 64, true, c});
  }
}

TEST(AvciRoundTrip, SmallCabac420WithDefaultSets) {
  TestStreamConfig c = Small(1, true);
  for (uint32_t seed = 1; seed <= 6; ++seed) {
    c.seed = seed;
    ExpectRoundTrip({"cabac420", 960, 48, false, c});
  }
}

}  // namespace
}  // namespace avci::testing

namespace avci::testing {
namespace {

TestStreamConfig Full(int wMbs, int hUnits, int chroma, bool cabac, bool mbaff, std::vector<int> slices) {
  TestStreamConfig c;
  c.widthMbs = wMbs;
  c.heightMapUnits = hUnits;
  c.chromaFormat = chroma;
  c.cabac = cabac;
  c.mbaff = mbaff;
  c.sliceStarts = std::move(slices);
  // Unequal offsets give Cb and Cr different QPs, so a mix-up of the two shows in the planes.
  c.chromaQpOffset = 3;
  c.secondChromaQpOffset = -2;
  return c;
}

// Multiplying before dividing spreads any remainder over the slices, and the first start is 0. For
// 8160 units and 10 slices the starts are 0, 816, 1632 and so on; at 120 macroblocks per row, 816
// lies in the middle of row 6. A count above units would repeat starts.
std::vector<int> EvenSlices(int units, int count) {
  std::vector<int> s;
  for (int i = 0; i < count; ++i) s.push_back(units * i / count);
  return s;
}

TEST(AvciRoundTrip, Cavlc1920x1080Progressive422) {
  ExpectRoundTrip({"1080p", 1920, 1080, false, Full(120, 68, 2, false, false, EvenSlices(8160, 10))});
}

TEST(AvciRoundTrip, Cavlc1920x1080Mbaff422) {
  // In MBAFF frames first_mb_in_slice counts macroblock pairs, hence 120 * 34 = 4080 units rather
  // than 8160.
  ExpectRoundTrip({"1080i", 1920, 1080, true, Full(120, 34, 2, false, true, EvenSlices(4080, 8))});
}

TEST(AvciRoundTrip, Cabac1440x1080Mbaff420) {
  ExpectRoundTrip({"1440i", 1440, 1080, true, Full(90, 34, 1, true, true, EvenSlices(3060, 4))});
}

TEST(AvciRoundTrip, Cabac1440x1080Progressive420) {
  ExpectRoundTrip({"1440p", 1440, 1080, false, Full(90, 68, 1, true, false, EvenSlices(6120, 5))});
}

TEST(AvciRoundTrip, Cabac960x720Progressive420) {
  // At 60 macroblocks per row, 901 is the second macroblock of row 15 and 1800 begins row 30.
  ExpectRoundTrip({"720p", 960, 720, false, Full(60, 45, 1, true, false, {0, 901, 1800})});
}

// Slices that start in the middle of a row, field pictures, and the chroma
// formats and depths beside the classes' own.
TEST(AvciRoundTrip, TableOfSmallerCases) {
  struct Row {
    const char* name;
    int width, height;
    bool interlaced;
    int chroma, bitDepth;
    bool cabac, mbaff, fields;
    std::vector<int> slices;
  };
  const Row rows[] = {
      {"cavlc 4:2:0 mid-row slices", 960, 720, false, 1, 10, false, false, false, {0, 37, 130, 1333}},
      {"cavlc 4:4:4 12-bit", 1280, 720, false, 3, 12, false, false, false, {0, 1800}},
      {"cavlc 4:4:4 mbaff", 1920, 1080, true, 3, 10, false, true, false, {0, 37}},
      {"cavlc 4:2:2 8-bit", 1280, 720, false, 2, 8, false, false, false, {0, 500, 1001}},
      {"cavlc field pair 4:2:2", 1920, 1080, true, 2, 10, false, true, true, {0, 2040}},
      {"cabac field pair 4:2:0", 1440, 1080, true, 1, 10, true, true, true, {0, 1000}},
      // A sequence without MBAFF coded as field pairs, in a session whose sets have it.
      {"cavlc field pair 4:2:2, no mbaff", 1920, 1080, true, 2, 10, false, false, true, {0, 2040}},
      {"cabac field pair 4:2:0, no mbaff", 1440, 1080, true, 1, 10, true, false, true, {0, 1000}},
      {"cabac 4:2:2", 1280, 720, false, 2, 10, true, false, false, {0, 77}},
      {"cabac mbaff 4:2:2 8-bit", 1920, 1080, true, 2, 8, true, true, false, {0, 2000}},
  };
  for (const Row& r : rows) {
    TestStreamConfig c;
    c.widthMbs = r.width / 16;
    // Rounds up to whole units: 1080 interlaced lines give 34 units of 32 lines, which serve as
    // pair rows of a frame or macroblock rows of one field, and 720 progressive lines give 45 rows
    // of 16.
    c.heightMapUnits = r.interlaced ? (r.height + 31) / 32 : (r.height + 15) / 16;
    c.chromaFormat = r.chroma;
    c.bitDepth = r.bitDepth;
    c.cabac = r.cabac;
    c.mbaff = r.mbaff;
    c.fieldPictures = r.fields;
    c.sliceStarts = r.slices;
    c.seed = 7;
    ExpectRoundTrip({r.name, r.width, r.height, r.interlaced, c});
  }
}

// Sparse blocks: Intra16x16 blocks with their DC value alone (some of which
// round to no residual at a low QP), blocks without coefficients inside coded
// quadrants, chroma without AC, with the vector tiers and the reference kernels.
TEST(AvciRoundTrip, SparseBlocksDecodeAsWritten) {
  struct Row {
    const char* name;
    int chroma, qp;
    bool cabac;
  };
  const Row rows[] = {
      {"cavlc 4:2:2 qp 10", 2, 10, false}, {"cavlc 4:2:2 qp 30", 2, 30, false},
      {"cavlc 4:2:0 qp 12", 1, 12, false}, {"cavlc 4:4:4 qp 10", 3, 10, false},
      {"cabac 4:2:2 qp 10", 2, 10, true},
  };
  for (const Row& r : rows)
    for (const uint32_t mask : {sys::cpuFlags(), sys::kCpuFlagsNone}) {
      TestStreamConfig c;
      c.widthMbs = 80;
      c.heightMapUnits = 45;
      c.chromaFormat = r.chroma;
      c.cabac = r.cabac;
      c.picInitQp = r.qp;
      c.intra16x16Percent = 60;
      // I_PCM macroblocks carry raw samples and no coefficients, so they would take room from the
      // sparse residuals wanted here.
      c.pcmPercent = 0;
      c.codedBlockPercent = 40;
      c.maxLevel = 2;
      c.largeLevelPercent = 0;
      // The seed is the same for both masks, so the vector tiers and the reference kernels are
      // given the same config.
      c.seed = 23;
      ExpectRoundTrip({r.name, 1280, 720, false, c}, mask);
    }
}

// The reference kernels alone decode the same frame as the vector tiers.
TEST(AvciRoundTrip, ReferenceKernelsDecodeTheSameFrame) {
  TestStreamConfig c = Full(80, 45, 2, false, false, {0, 1350});
  c.seed = 11;
  ExpectRoundTrip({"reference kernels", 1280, 720, false, c}, sys::kCpuFlagsNone);
}

}  // namespace
}  // namespace avci::testing
