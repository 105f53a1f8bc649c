// The static local-tag dictionary and the primer pack.
#include <cstdio>
#include <memory>

#include <gtest/gtest.h>

#include "MXTestSupport.h"
#include "mxf/core/MXDiagnostics.h"
#include "mxf/core/MXDictionary.h"
#include "mxf/core/MXLabels.h"
#include "mxf/core/MXPrimerPack.h"
#include "mxf/core/ZWError.h"

namespace {

using namespace MXF;
using TestBytes::Bytes;
using TestBytes::concat;
using TestBytes::hex;
using TestBytes::written;

// Both tables must be strictly ascending, so a duplicate fails as surely as a misplaced row.
// Labels are ordered by the low half alone, so two labels that differ only in the high half cannot
// both have a row.
TEST(Dictionary, TablesAreSortedAndComplete) {
  ASSERT_EQ(kLabelRowCount, 287u);
  ASSERT_EQ(kTagRowCount, 145u);
  size_t tagged = 0;
  for (size_t i = 0; i < kLabelRowCount; ++i) {
    // The mask clears byte 7, the lowest byte of the high half, so rows may differ in version but
    // must share the seven bytes before it.
    EXPECT_EQ(kLabelRows[i].high & ~uint64_t(0xFF), 0x060e2b3401010100ull) << i;
    if (i > 0) {
      EXPECT_LT(kLabelRows[i - 1].low, kLabelRows[i].low) << i;
    }
    if (kLabelRows[i].tag) ++tagged;
    // An element type must be present exactly for arrays and batches: one without it fails here,
    // and so does a scalar that has one.
    const bool isArray = kLabelRows[i].type == kMXArray || kLabelRows[i].type == kMXBatch;
    EXPECT_EQ(isArray, kLabelRows[i].elementType != 0) << i;
  }
  // Together with the loop below this makes the two tables agree in both directions: as many label
  // rows carry a tag as there are tag rows, and each tag row is then found among the labels.
  EXPECT_EQ(tagged, kTagRowCount);
  for (size_t i = 0; i < kTagRowCount; ++i) {
    if (i > 0) {
      EXPECT_LT(kTagRows[i - 1].tag, kTagRows[i].tag) << i;
    }
    EXPECT_GE(kTagRows[i].tag, 0x0102);
    EXPECT_LE(kTagRows[i].tag, 0x6101);
    // Every tag row is a label row with the same tag.
    const int row = findLabelRow(MXKey16(kMXUL, kTagRows[i].high, kTagRows[i].low));
    // This has to be an ASSERT, because a negative row would index in front of the table in the
    // next two checks.
    ASSERT_GE(row, 0);
    EXPECT_EQ(kLabelRows[row].tag, kTagRows[i].tag);
    EXPECT_EQ(kLabelRows[row].high, kTagRows[i].high);
  }
  EXPECT_EQ(kTagRows[0].tag, 0x0102);
  EXPECT_EQ(kTagRows[kTagRowCount - 1].tag, 0x6101);
}

TEST(Dictionary, Lookups) {
  EXPECT_EQ(staticTagForLabel(MXKey16(kMXUL, Labels::kInstanceUID)), 0x3C0A);
  // Bytes 0-7 take no part in a lookup.
  EXPECT_EQ(staticTagForLabel(MXKey16(kMXUL, 0, Labels::kInstanceUID.low)), 0x3C0A);
  // Zero means that there is no static tag. A primer pack therefore has to give kSubDescriptors a
  // dynamic one, as the tests below expect.
  EXPECT_EQ(staticTagForLabel(MXKey16(kMXUL, Labels::kSubDescriptors)), 0);
  EXPECT_EQ(staticTagForLabel(MXKey16(kMXUL, 0, 0x0102030405060708ull)), 0);
  // The first and last rows, 0 and 286 of 287, are where a search with wrong bounds would fail.
  EXPECT_EQ(findLabelRow(MXKey16(kMXUL, 0, kLabelRows[0].low)), 0);
  EXPECT_EQ(findLabelRow(MXKey16(kMXUL, 0, kLabelRows[286].low)), 286);
  MXKey16 label;
  ASSERT_TRUE(labelForStaticTag(0x3B0A, &label));
  EXPECT_TRUE(label.isEqualTo(Labels::kEssenceContainers));
  // Three ways to miss: below the first tag 0x0102, above the last tag 0x6101, and in the gap just
  // after 0x0102.
  EXPECT_FALSE(labelForStaticTag(0x0100, &label));
  EXPECT_FALSE(labelForStaticTag(0x8000, &label));
  EXPECT_FALSE(labelForStaticTag(0x0103, &label));
}

TEST(Dictionary, CreateObjectForKey) {
  // A batch of one element of 16 bytes: the count, the element size, then the label itself.
  const Bytes batch = hex("00 00 00 01 00 00 00 10 06 0e 2b 34 04 01 01 01 0d 01 02 01 01 01 09 00");
  std::unique_ptr<MXObject> ec(
      createObjectForKey(MXKey16(kMXUL, Labels::kEssenceContainers), batch.data(), batch.size()));
  auto* array = dynamic_cast<MXArray*>(ec.get());
  ASSERT_NE(array, nullptr);
  // Nothing in the bytes says that this is a batch of labels; both the batch type and the element
  // type follow from the key.
  EXPECT_EQ(array->getType(), uint32_t(kMXBatch));
  ASSERT_EQ(array->getCount(), 1u);
  EXPECT_EQ(array->getObject(0)->getType(), uint32_t(kMXUL));
  EXPECT_EQ(written(*array), batch);

  // A label without a row still gives an object. It has type kMXNone and keeps its three bytes as
  // they are, so they can be written back.
  std::unique_ptr<MXObject> raw(createObjectForKey(MXKey16(kMXUL, 0, 0x0102), batch.data(), 3));
  EXPECT_EQ(raw->getType(), uint32_t(kMXNone));
  EXPECT_EQ(written(*raw), hex("00 00 00"));

  // The temporary bytes are gone after this statement, so the value read on the next line must
  // live in the object.
  std::unique_ptr<MXObject> id(
      createObjectForKey(MXKey16(kMXUL, Labels::kTrackID), hex("00 00 00 07").data(), 4));
  EXPECT_EQ(dynamic_cast<MXSimpleType*>(id.get())->getUInt32(), 7u);
}

TEST(PrimerPack, DynamicTags) {
  MXPrimerPack primer;
  EXPECT_EQ(primer.getNextDynamicTag(), 0x8000);
  const MXKey16 a(kMXUL, Labels::kSubDescriptors);
  const MXKey16 b(kMXUL, 0x060e2b3401010101ull, 0x0e0a000000000001ull);
  // The repeated key must not use up a second tag: a gets 0x8000, b gets 0x8001, and the second a
  // changes nothing. kInstanceUID has a static tag and takes none from the dynamic range.
  primer.addKey(a);
  primer.addKey(b);
  primer.addKey(a);
  primer.addKey(MXKey16(kMXUL, Labels::kInstanceUID));
  EXPECT_EQ(primer.getTag(a), 0x8000);
  EXPECT_EQ(primer.getTag(b), 0x8001);
  EXPECT_EQ(primer.getTag(MXKey16(kMXUL, Labels::kInstanceUID)), 0x3C0A);
  EXPECT_EQ(primer.getEntryCount(), 3u);
  // 8 bytes of count and element size plus 3 entries of 18 bytes make 62.
  EXPECT_EQ(primer.getSize(), 62u);
  const Bytes bytes = written(primer);
  ASSERT_EQ(bytes.size(), 62u);
  // Entries in ascending tag order.
  EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 10), hex("00 00 00 03 00 00 00 12 3c 0a"));
  // Entries start at 8, 26 and 44. The static tag 3C0A comes first in the bytes although its key
  // was added last.
  EXPECT_EQ(Bytes(bytes.begin() + 26, bytes.begin() + 28), hex("80 00"));
  EXPECT_EQ(Bytes(bytes.begin() + 44, bytes.begin() + 46), hex("80 01"));
  // getTag only looks up. A key that was never added throws even if the dictionary knows a static
  // tag for it, so addKey has to come first.
  try {
    primer.getTag(MXKey16(kMXUL, Labels::kTrackID));
    FAIL();
  } catch (const ZW::ZWError& e) {
    EXPECT_EQ(e.getWhere(), "M_PP_gT");
    EXPECT_EQ(*e.getMessage(), "Missing LocalTagEntry");
  }
}

TEST(PrimerPack, TagsRunOut) {
  // The one entry already holds 0xFFFF, the highest tag two bytes can express. No dynamic tag is
  // left after it, which getNextDynamicTag reports as 0 and addKey as an error.
  const Bytes batch = hex("00 00 00 01 00 00 00 12 ff ff 06 0e 2b 34 01 01 01 01 0e 0a 00 00 00 00 00 09");
  MXPrimerPack primer(batch.data(), batch.size());
  EXPECT_EQ(primer.getNextDynamicTag(), 0);
  try {
    primer.addKey(MXKey16(kMXUL, 0x060e2b3401010101ull, 0x0e0a000000000001ull));
    FAIL();
  } catch (const ZW::ZWError& e) {
    EXPECT_EQ(e.getWhere(), "M_PP_aLT");
    // The two halves are printed as plain hex numbers, so the leading zero of 0x060e... is lost.
    EXPECT_EQ(*e.getMessage(), "No Tag for key 0x60e2b3401010101 0xe0a000000000001\n");
  }
}

// One primer entry of 18 bytes: the two-byte tag, then the 16-byte label.
Bytes entry(const char* tag, const char* label) { return concat({hex(tag), hex(label)}); }

TEST(PrimerPack, ReadFromFile) {
  const Bytes batch = concat({hex("00 00 00 03 00 00 00 12"),
                              entry("3c 0a", "06.0e.2b.34.01.01.01.01.01.01.15.02.00.00.00.00"),
                              entry("80 05", "06.0e.2b.34.01.01.01.01.0e.0a.00.00.00.00.00.01"),
                              entry("3f 01", "06.0e.2b.34.01.01.01.09.06.01.01.04.06.0b.00.00")});
  MXPrimerPack primer(batch.data(), batch.size());
  EXPECT_EQ(primer.getEntryCount(), 3u);
  // Numbering goes on after the highest dynamic tag read, 0x8005, and does not go back to the free
  // tags 0x8000 to 0x8004.
  EXPECT_EQ(primer.getNextDynamicTag(), 0x8006);
  primer.addKey(MXKey16(kMXUL, Labels::kSubDescriptors));
  EXPECT_EQ(primer.getTag(MXKey16(kMXUL, Labels::kSubDescriptors)), 0x8006);
  // The version-9 label of 3F01 is stored as the dictionary's version-4 label.
  EXPECT_EQ(primer.getKey(0x3F01), MXKey16(kMXUL, Labels::kSubDescriptorUIDs));

  const Bytes staticOnly = concat(
      {hex("00 00 00 01 00 00 00 12"), entry("3c 0a", "06.0e.2b.34.01.01.01.01.01.01.15.02.00.00.00.00")});
  // A static tag such as 3C0A does not move the dynamic counter.
  EXPECT_EQ(MXPrimerPack(staticOnly.data(), staticOnly.size()).getNextDynamicTag(), 0x8000);

  MXPrimerPack copy;
  // Assignment must carry the counter as well as the entries. The source has given out 0x8006, so
  // a copy that restarted lower could issue a tag twice.
  copy = primer;
  EXPECT_EQ(copy.getNextDynamicTag(), 0x8007);
  EXPECT_EQ(written(copy), written(primer));
}

TEST(PrimerPack, CountsBeyondTheBatchAreClamped) {
  // The count claims a million entries, the element size 1: only the one
  // whole 18-byte entry present is read.
  const Bytes batch =
      concat({hex("00 0f 42 40 00 00 00 01"),
              entry("3c 0a", "06.0e.2b.34.01.01.01.01.01.01.15.02.00.00.00.00"), hex("80 00 06 0e")});
  // Of the 30 bytes, 22 follow the 8-byte head. That is one entry of 18 bytes, and the 4 left over
  // are ignored.
  MXPrimerPack primer(batch.data(), batch.size());
  EXPECT_EQ(primer.getEntryCount(), 1u);
  // Seven bytes cannot hold the count and element size, which gives an empty pack and no error.
  EXPECT_EQ(MXPrimerPack(batch.data(), 7).getEntryCount(), 0u);
}

TEST(PrimerPack, GetKeyFallsBackToTheDictionary) {
  TestBytes::CapturedWarnings warnings;
  MXPrimerPack primer;
  // A tag that the pack lacks is looked up in the dictionary, but only after a warning, so the
  // answer is right and the gap still shows.
  EXPECT_EQ(primer.getKey(0x3C0A), MXKey16(kMXUL, Labels::kInstanceUID));
  EXPECT_EQ(warnings.text(), "M_PP_gK: Warning! Missing PrimerPack Tag 0x3c0a\n");
  try {
    // 0x8001 is dynamic and the dictionary has no meaning for it. The warning is issued before the
    // throw, which is why the text below has a second line.
    primer.getKey(0x8001);
    FAIL();
  } catch (const ZW::ZWError& e) {
    EXPECT_EQ(e.getWhere(), "M_PP_gK");
    EXPECT_EQ(*e.getMessage(), "Unknown Tag 0x8001\n");
  }
  EXPECT_EQ(warnings.text(),
            "M_PP_gK: Warning! Missing PrimerPack Tag 0x3c0a\n"
            "M_PP_gK: Warning! Missing PrimerPack Tag 0x8001\n");
}

TEST(PrimerPack, IndexPrimer) {
  // The caller owns the returned pack, hence the unique_ptr.
  std::unique_ptr<MXPrimerPack> small(MXPrimerPack::newIndexPrimer(false));
  std::unique_ptr<MXPrimerPack> full(MXPrimerPack::newIndexPrimer(true));
  EXPECT_EQ(small->getEntryCount(), 8u);
  EXPECT_EQ(full->getEntryCount(), 10u);
  EXPECT_EQ(full->getTag(MXKey16(kMXUL, Labels::kIndexEntryArray)), 0x3F0A);
  EXPECT_EQ(full->getTag(MXKey16(kMXUL, Labels::kSliceCount)), 0x3F08);
  EXPECT_EQ(small->getTag(MXKey16(kMXUL, Labels::kIndexDuration)), 0x3F0D);
}

}  // namespace
