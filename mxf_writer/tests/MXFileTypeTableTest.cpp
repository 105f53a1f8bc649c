/*
 * Checks the writer's file type table, which maps a file type number to its coding label,
 * container label, descriptor key, flags and partition interval. Most tests read one shared table
 * through table(), and they split the work: some walk the whole table for order, label syntax and
 * uniqueness, others pin exact values for chosen file types. The last test builds a small table of
 * its own. Since the shared table is const, the tests need no particular order.
 */
#include "mxf_writer/MXFileTypeTable.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using namespace MXF;

// Built on the first call and then shared, so the rows are made once per run and not before main
// starts, when constants from other source files might not be initialised yet.
const MXFileTypeTable& table() {
  static const MXFileTypeTable t = MXFileTypeTable::makeWriterTable();
  return t;
}

// Both ends are included: 14 to 38 appends 25 values. A from above to appends nothing. to must
// stay below the largest uint32_t, or i <= to could never become false.
void appendRange(std::vector<uint32_t>& v, uint32_t from, uint32_t to) {
  for (uint32_t i = from; i <= to; ++i) v.push_back(i);
}

// The order of the rows, written out from the table's layout: groups in the
// order 1-6, 7-12, 13, 14-38, 39-44, 45-82, 83-99, 100-235, 242-271, 236, 238,
// 240, 272-399, with the orders inside groups as the table lists them.
std::vector<uint32_t> expectedOrder() {
  // The first two groups list their odd members before their even ones, so neither this list nor
  // the table is sorted by file type.
  std::vector<uint32_t> v = {1, 3, 5, 2, 4, 6, 7, 9, 11, 8, 10, 12, 13};
  appendRange(v, 14, 38);
  for (uint32_t f : {39, 41, 43, 40, 42, 44}) v.push_back(f);
  appendRange(v, 45, 73);
  // Resumes at 76 because 74 and 75 have no row; FileTypesWithoutRow checks the same gap from the
  // lookup side.
  appendRange(v, 76, 82);
  appendRange(v, 83, 90);
  // 92 really does come before 91. Sorting these two would break the row by row comparison.
  v.push_back(92);
  v.push_back(91);
  appendRange(v, 93, 99);
  // Inclusive spans in table order. Together they cover 100 to 235 exactly once, 136 file types,
  // but out of sequence: 115-119, for example, follows 120-134.
  const std::pair<uint32_t, uint32_t> j2k[] = {{100, 114}, {120, 134}, {115, 119}, {135, 136}, {147, 149},
                                               {137, 138}, {150, 156}, {139, 140}, {157, 166}, {141, 142},
                                               {167, 169}, {143, 144}, {170, 176}, {145, 146}, {177, 235}};
  for (auto [a, b] : j2k) appendRange(v, a, b);
  appendRange(v, 242, 271);
  v.push_back(236);
  v.push_back(238);
  v.push_back(240);
  appendRange(v, 272, 399);
  return v;
}

TEST(MXFileTypeTable, HasAllRowsInOrder) {
  const auto expected = expectedOrder();
  // Checks the handwritten list first, so a slip there is not blamed on the table. File types 1 to
  // 399 less the five gaps 74, 75, 237, 239 and 241 give 394. Both size checks are assertions
  // because the loop below indexes rows() by the expected position.
  ASSERT_EQ(expected.size(), 394u);
  ASSERT_EQ(table().size(), 394u);
  for (size_t i = 0; i < expected.size(); ++i)
    EXPECT_EQ(table().rows()[i].fileType, expected[i]) << "row " << i;
}

TEST(MXFileTypeTable, EveryRowHasValidLabelsAndKey) {
  std::set<uint32_t> seen;
  for (const auto& r : table().rows()) {
    std::array<uint8_t, 16> bytes{};
    EXPECT_TRUE(parseDottedLabel(r.pictureCodingLabel, bytes)) << r.fileType << " " << r.pictureCodingLabel;
    EXPECT_TRUE(parseDottedLabel(r.containerLabel, bytes)) << r.fileType << " " << r.containerLabel;
    EXPECT_EQ(bytes[0], 0x06);
    // Stops the test at the first null key, whereas the expectations around it let the loop go on
    // and report further rows.
    ASSERT_NE(r.descriptorKey, nullptr);
    // Real coding rows stay below 110, which leaves 110 free as the answer for a file type without
    // a row.
    EXPECT_LT(r.pictureCodingRow, 110u) << r.fileType;
    EXPECT_TRUE(seen.insert(r.fileType).second) << "duplicate " << r.fileType;
    // Bit 15 and a partition interval go together.
    EXPECT_EQ((r.flags & kFlagVariableEditUnits) != 0, r.partitionInterval != 0) << r.fileType;
  }
}

TEST(MXFileTypeTable, FileTypesWithoutRow) {
  // Takes both sides of the valid range, 0 and 400, the five gaps inside it and one far value. A
  // missing row reads as flags 0 but as 110 for the coding row and the interval, so an interval of
  // 0 still means a row that exists and has none.
  for (uint32_t ft : {0u, 74u, 75u, 237u, 239u, 241u, 400u, 1000u}) {
    EXPECT_EQ(table().find(ft), nullptr) << ft;
    EXPECT_EQ(table().getFlags(ft), 0u) << ft;
    EXPECT_EQ(table().getPictureCodingRow(ft), 110u) << ft;
    EXPECT_EQ(table().getPartitionInterval(ft), 110u) << ft;
  }
}

// Filled by position in the list below, so reordering these fields means reordering each case.
struct RowCase {
  uint32_t fileType, codingRow;
  const char* codingLabel;
  const char* containerLabel;
  const MXSetKey16* key;
  uint32_t flags, interval;
};

TEST(MXFileTypeTable, RowsOfEachFamily) {
  const char* avciContainer = "06.0e.2b.34.04.01.01.0a.0d.01.03.01.02.10.60.01";
  const char* mpegContainer = "06.0e.2b.34.04.01.01.02.0d.01.03.01.02.04.60.01";
  // Several cases are near twins that differ in one respect. 1 and 236 share coding row and labels
  // but not flags; 13 and 242 share coding row 6 but their container labels end in 01 and 02; 117
  // and 235 have equal labels but different descriptor keys and coding rows.
  const RowCase cases[] = {
      {1, 0, "06.0e.2b.34.04.01.01.01.04.01.02.02.01.02.01.01",
       "06.0e.2b.34.04.01.01.01.0d.01.03.01.02.01.01.01", &kCDCIDescriptorKey, 0x3fff, 0},
      {6, 5, "06.0e.2b.34.04.01.01.01.04.01.02.02.01.02.01.06",
       "06.0e.2b.34.04.01.01.01.0d.01.03.01.02.01.06.01", &kCDCIDescriptorKey, 0x3fff, 0},
      {9, 8, "06.0e.2b.34.04.01.01.01.04.01.02.02.02.02.02.00",
       "06.0e.2b.34.04.01.01.01.0d.01.03.01.02.02.41.01", &kCDCIDescriptorKey, 0x22ffe, 0},
      {13, 6, "06.0e.2b.34.04.01.01.01.04.01.02.02.02.01.02.00",
       "06.0e.2b.34.04.01.01.01.0d.01.03.01.02.02.02.01", &kCDCIDescriptorKey, 0x3fff, 0},
      {24, 19, "06.0e.2b.34.04.01.01.01.04.01.02.01.7f.00.00.00",
       "06.0e.2b.34.04.01.01.01.0d.01.03.01.02.05.02.29", &kCDCIDescriptorKey, 0x2140, 0},
      {37, 14, "06.0e.2b.34.04.01.01.01.04.01.02.02.02.02.06.00",
       "06.0e.2b.34.04.01.01.01.0d.01.03.01.02.02.61.01", &kCDCIDescriptorKey, 0x22ffe, 0},
      {40, 1, "06.0e.2b.34.04.01.01.01.04.01.02.02.01.02.01.02", mpegContainer, &kMPEG2DescriptorKey, 0x12ffe,
       0},
      {45, 22, "06.0e.2b.34.04.01.01.0a.04.01.02.02.01.32.21.08", avciContainer, &kMPEG2DescriptorKey,
       0x42ffe, 0},
      {77, 36, "06.0e.2b.34.04.01.01.0d.04.01.02.02.01.32.32.01", avciContainer, &kMPEG2DescriptorKey,
       0x42ffe, 0},
      {82, 38, "06.0e.2b.34.04.01.01.0a.04.01.02.02.01.32.32.03", avciContainer, &kMPEG2DescriptorKey,
       0x42ffe, 0},
      {83, 39, "06.0e.2b.34.04.01.01.03.04.01.02.02.01.04.03.00", mpegContainer, &kMPEG2DescriptorKey,
       0x1ffff, 480},
      {92, 47, "06.0e.2b.34.04.01.01.03.04.01.02.02.01.03.03.00", mpegContainer, &kMPEG2DescriptorKey,
       0x1ffff, 228},
      {99, 55, "06.0e.2b.34.04.01.01.08.04.01.02.02.01.05.03.00", mpegContainer, &kMPEG2DescriptorKey,
       0x1ffff, 300},
      {100, 56, "06.0e.2b.34.04.01.01.09.04.01.02.02.03.01.01.11",
       "06.0e.2b.34.04.01.01.07.0d.01.03.01.02.0c.01.00", &kCDCIDescriptorKey, 0xc0e17c, 228},
      {117, 60, "06.0e.2b.34.04.01.01.09.04.01.02.02.03.01.01.17",
       "06.0e.2b.34.04.01.01.07.0d.01.03.01.02.0c.01.00", &kRGBADescriptorKey, 0xc0e17c, 300},
      {136, 65, "06.0e.2b.34.04.01.01.09.04.01.02.02.03.01.01.12",
       "06.0e.2b.34.04.01.01.07.0d.01.03.01.02.0c.04.00", &kCDCIDescriptorKey, 0xc0e17c, 240},
      {189, 83, "06.0e.2b.34.04.01.01.09.04.01.02.02.03.01.01.15",
       "06.0e.2b.34.04.01.01.07.0d.01.03.01.02.0c.01.00", &kCDCIDescriptorKey, 0xc0e17c, 600},
      {235, 101, "06.0e.2b.34.04.01.01.09.04.01.02.02.03.01.01.17",
       "06.0e.2b.34.04.01.01.07.0d.01.03.01.02.0c.01.00", &kCDCIDescriptorKey, 0xc0e17c, 300},
      {236, 0, "06.0e.2b.34.04.01.01.01.04.01.02.02.01.02.01.01",
       "06.0e.2b.34.04.01.01.01.0d.01.03.01.02.01.01.01", &kCDCIDescriptorKey, 0x983fff, 0},
      {238, 27, "06.0e.2b.34.04.01.01.0a.04.01.02.02.01.32.31.09", avciContainer, &kMPEG2DescriptorKey,
       0xbc6ffe, 0},
      {240, 29, "06.0e.2b.34.04.01.01.0a.04.01.02.02.01.32.31.02", avciContainer, &kMPEG2DescriptorKey,
       0xbc6ffe, 0},
      {242, 6, "06.0e.2b.34.04.01.01.01.04.01.02.02.02.01.02.00",
       "06.0e.2b.34.04.01.01.01.0d.01.03.01.02.02.02.02", &kCDCIDescriptorKey, 0x26100, 0},
      {250, 14, "06.0e.2b.34.04.01.01.01.04.01.02.02.02.02.06.00",
       "06.0e.2b.34.04.01.01.01.0d.01.03.01.02.02.61.02", &kCDCIDescriptorKey, 0x26100, 0},
      {252, 22, "06.0e.2b.34.04.01.01.0a.04.01.02.02.01.32.21.08",
       "06.0e.2b.34.04.01.01.0a.0d.01.03.01.02.10.60.02", &kMPEG2DescriptorKey, 0x6100, 0},
      {271, 32, "06.0e.2b.34.04.01.01.0a.04.01.02.02.01.32.31.03",
       "06.0e.2b.34.04.01.01.0a.0d.01.03.01.02.10.60.02", &kMPEG2DescriptorKey, 0x6100, 0},
      {272, 102, "06.0e.2b.34.04.01.01.01.0e.04.02.01.02.11.03.00",
       "06.0e.2b.34.04.01.01.01.0f.04.00.00.00.00.01.01", &kCDCIDescriptorKey, 0x80e17d, 228},
      {291, 102, "06.0e.2b.34.04.01.01.01.0e.04.02.01.02.11.02.00",
       "06.0e.2b.34.04.01.01.01.0f.04.00.00.00.00.01.01", &kCDCIDescriptorKey, 0x80e17d, 600},
      {297, 103, "06.0e.2b.34.04.01.01.01.0e.04.02.01.02.11.01.00",
       "06.0e.2b.34.04.01.01.01.0f.04.00.00.00.00.01.01", &kCDCIDescriptorKey, 0x80e17d, 228},
      {342, 107, "06.0e.2b.34.04.01.01.01.0e.04.02.01.02.11.04.00",
       "06.0e.2b.34.04.01.01.01.0f.04.00.00.00.00.01.01", &kCDCIDescriptorKey, 0x80e17f, 240},
      {359, 106, "06.0e.2b.34.04.01.01.01.0e.04.02.01.02.11.02.00",
       "06.0e.2b.34.04.01.01.01.0f.04.00.00.00.00.01.01", &kCDCIDescriptorKey, 0x80e17d, 300},
      {371, 109, "06.0e.2b.34.04.01.01.01.0e.04.02.01.02.11.02.00",
       "06.0e.2b.34.04.01.01.01.0f.04.00.00.00.00.01.01", &kCDCIDescriptorKey, 0x80e17f, 300},
      {372, 104, "06.0e.2b.34.04.01.01.01.0e.04.02.01.02.11.03.00",
       "06.0e.2b.34.04.01.01.01.0f.04.00.00.00.00.01.01", &kCDCIDescriptorKey, 0x80e17d, 480},
      {399, 105, "06.0e.2b.34.04.01.01.01.0e.04.02.01.02.11.02.00",
       "06.0e.2b.34.04.01.01.01.0f.04.00.00.00.00.01.01", &kCDCIDescriptorKey, 0x80e17d, 600},
  };
  for (const RowCase& c : cases) {
    SCOPED_TRACE(c.fileType);
    const MXFileTypeRow* r = table().find(c.fileType);
    // A missing row ends the whole test here, since the lines below dereference r; later cases are
    // then not run.
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->pictureCodingRow, c.codingRow);
    EXPECT_EQ(r->pictureCodingLabel, c.codingLabel);
    EXPECT_EQ(r->containerLabel, c.containerLabel);
    // Compares the key bytes, not the pointers.
    EXPECT_EQ(*r->descriptorKey, *c.key);
    EXPECT_EQ(r->flags, c.flags);
    EXPECT_EQ(r->partitionInterval, c.interval);
    // Asks again through the getters, which must agree with the row that find returned.
    EXPECT_EQ(table().getFlags(c.fileType), c.flags);
    EXPECT_EQ(table().getPictureCodingRow(c.fileType), c.codingRow);
    EXPECT_EQ(table().getPartitionInterval(c.fileType), c.interval);
  }
}

TEST(MXFileTypeTable, DescriptorKeysAreTheSetKeys) {
  const uint8_t prefix[14] = {0x06, 0x0e, 0x2b, 0x34, 0x02, 0x53, 0x01,
                              0x01, 0x0d, 0x01, 0x01, 0x01, 0x01, 0x01};
  // The first element spells out std::pair so that the list's type can be deduced; the bare braces
  // after it convert to that type. The three keys differ only in byte 14.
  for (auto [key, b14] :
       {std::pair{&kCDCIDescriptorKey, 0x28}, {&kRGBADescriptorKey, 0x29}, {&kMPEG2DescriptorKey, 0x51}}) {
    for (int i = 0; i < 14; ++i) EXPECT_EQ((*key)[i], prefix[i]);
    EXPECT_EQ((*key)[14], b14);
    EXPECT_EQ((*key)[15], 0x00);
  }
}

TEST(MXFileTypeTable, JPEG2000IntervalsFollowFileTypeOrder) {
  const uint32_t five[5] = {228, 240, 300, 480, 600};
  // Intervals cycle in steps of five here: 105 gives 228, 107 gives 300 and 109 gives 600.
  for (uint32_t ft = 105; ft <= 109; ++ft) EXPECT_EQ(table().getPartitionInterval(ft), five[ft - 105]);
  for (uint32_t ft = 185; ft <= 188; ++ft) EXPECT_EQ(table().getPartitionInterval(ft), five[ft - 185]);
  // These three break the cycle, so an interval can't be computed from the number. Counting in
  // fives from 100, 135 would give 228, yet its row holds 240.
  EXPECT_EQ(table().getPartitionInterval(135), 240u);
  EXPECT_EQ(table().getPartitionInterval(184), 300u);
  EXPECT_EQ(table().getPartitionInterval(226), 300u);
}

TEST(MXFileTypeTable, RGBAOnlyWhereListed) {
  for (const auto& r : table().rows()) {
    const bool rgba = (r.fileType >= 115 && r.fileType <= 119) || (r.fileType >= 162 && r.fileType <= 166);
    // Compares addresses, so a row must point at kRGBADescriptorKey itself; a copy with equal
    // bytes would not count. The check runs both ways: the ten listed types must use it and the
    // others must not.
    EXPECT_EQ(r.descriptorKey == &kRGBADescriptorKey, rgba) << r.fileType;
  }
}

TEST(MXFileTypeTable, WrappingKinds) {
  struct Case {
    uint32_t ft, kind;
  };
  // Kind 0 doesn't mean that a row is missing: 13 has a row and gives 0, while 237 has none and
  // gives 1. The other values sit at the edges of the ranges, such as 73 and 76 around the gap.
  const Case cases[] = {{0, 0},   {1, 1},   {6, 1},   {7, 2},   {12, 2},  {13, 0},  {14, 2},  {73, 2},
                        {74, 0},  {75, 0},  {76, 2},  {235, 2}, {236, 1}, {237, 1}, {238, 2}, {239, 0},
                        {240, 2}, {241, 0}, {242, 3}, {271, 3}, {272, 2}, {399, 2}, {400, 0}};
  for (const Case& c : cases) EXPECT_EQ(MXFileTypeTable::wrappingKind(c.ft), c.kind) << c.ft;
}

TEST(MXFileTypeTable, KagSizes) {
  struct Case {
    uint32_t ft, kag;
  };
  // JPEG 2000, OP-Atom and the UK DPP HD files use no grid; D-10, DV, DVCPRO HD,
  // uncompressed, long GOP, AVC-Intra frame-wrapped and Corlen use 512.
  const Case cases[] = {{100, 1},  {235, 1},   {45, 512},  {240, 1},  {238, 1},  {242, 1},
                        {271, 1},  {236, 512}, {1, 512},   {7, 512},  {35, 512}, {20, 512},
                        {83, 512}, {272, 512}, {399, 512}, {237, 512}};
  // 237 gets 512 although it has no row, so a size from here does not prove that the file type is
  // in the table.
  for (const Case& c : cases) EXPECT_EQ(table().kagSize(c.ft), c.kag) << c.ft;
}

TEST(MXFileTypeTable, ParseDottedLabelRejectsMalformed) {
  std::array<uint8_t, 16> out{};
  // Hex digits may be upper or lower case: 0E parses to 0x0e. The two bytes checked next show that
  // groups land in the array in reading order.
  EXPECT_TRUE(parseDottedLabel("06.0E.2b.34.04.01.01.01.0d.01.03.01.02.06.03.00", out));
  EXPECT_EQ(out[1], 0x0e);
  EXPECT_EQ(out[14], 0x03);
  // One group short: 15 instead of 16.
  EXPECT_FALSE(parseDottedLabel("06.0e.2b.34.04.01.01.01.0d.01.03.01.02.06.03", out));
  // Sixteen groups, but the last digit is not hex.
  EXPECT_FALSE(parseDottedLabel("06.0e.2b.34.04.01.01.01.0d.01.03.01.02.06.03.0g", out));
  // Only a dot separates groups, so a dash fails even between valid bytes.
  EXPECT_FALSE(parseDottedLabel("06-0e.2b.34.04.01.01.01.0d.01.03.01.02.06.03.00", out));
  EXPECT_FALSE(parseDottedLabel("", out));
}

TEST(MXFileTypeTable, TableIsADataObject) {
  // A caller's own table (the editor export's earlier numbering) is served the same way.
  MXFileTypeRow r;
  r.fileType = 233;
  r.pictureCodingRow = 0;
  r.flags = 0x983fff;
  // Lookup goes by the fileType stored in the row, not by position: 233 is found at index 0. 236
  // has a row in the writer's table but not in this one, so it yields 110 and shows that the two
  // tables share no rows.
  MXFileTypeTable own({r});
  EXPECT_EQ(own.size(), 1u);
  EXPECT_EQ(own.getFlags(233), 0x983fffu);
  EXPECT_EQ(own.getPictureCodingRow(236), 110u);
}

}  // namespace
