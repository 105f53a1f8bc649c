// Keys and labels: dotted text, patterns, key order, text forms, UMIDs.
#include <map>
#include <memory>

#include <gtest/gtest.h>

#include "MXTestSupport.h"
#include "mxf/core/MXKey.h"
#include "mxf/core/MXLabels.h"
#include "mxf/core/ZWError.h"
#include "mxf/testing/MXSampleHeader.h"

namespace {

using namespace MXF;
using TestBytes::hex;
using TestBytes::written;

// The result is the number of groups stored, and digits may be in either case.
TEST(DottedHex, Parse) {
  uint8_t out[16] = {};
  EXPECT_EQ(parseDottedHex("06.0E.2b.34", out, 16), 4);
  EXPECT_EQ(out[0], 0x06);
  EXPECT_EQ(out[1], 0x0e);
  EXPECT_EQ(out[3], 0x34);
  uint8_t empty[2] = {};
  EXPECT_EQ(parseDottedHex("", empty, 2), 1);
  uint8_t two[2] = {};
  // The size of the buffer bounds the parse: four groups in the text, room for two, so two are
  // stored and reported.
  EXPECT_EQ(parseDottedHex("01.02.03.04", two, 2), 2);
  EXPECT_EQ(two[1], 0x02);
}

TEST(Key16, FromTextAndBytes) {
  MXKey16 a(kMXUL, "06.0e.2b.34.01.01.01.01.01.01.15.02.00.00.00.00");
  EXPECT_TRUE(a.isEqualTo(Labels::kInstanceUID));
  EXPECT_EQ(a.getHigh(), 0x060e2b3401010101ull);
  EXPECT_EQ(a.getLow(), 0x0101150200000000ull);
  EXPECT_EQ(a.toString(), "060E2B34-0101-0101-0101-150200000000");
  EXPECT_EQ(a.toDottedString(), "06.0e.2b.34.01.01.01.01.01.01.15.02.00.00.00.00");
  EXPECT_EQ(written(a), hex("06.0e.2b.34.01.01.01.01.01.01.15.02.00.00.00.00"));
  EXPECT_EQ(a.getByte(10), 0x15);
  // An index past the last byte gives 0 instead of reading outside the key.
  EXPECT_EQ(a.getByte(16), 0);
  EXPECT_EQ(MXKey16(hex("06.0e.2b.34.01.01.01.01.01.01.15.02.00.00.00.00").data(), kMXUL), a);
  EXPECT_EQ(a.getSize(), 16u);
  std::unique_ptr<MXObject> copy(a.clone());
  EXPECT_EQ(*dynamic_cast<MXKey16*>(copy.get()), a);
}

TEST(Key16, Patterns) {
  MXKey16 footer(kMXUL, Labels::kFooterPartitionKey);
  MXKey16 header(kMXUL, Labels::kHeaderPartitionKey);
  // Byte 13 tells the partitions apart: 02 in the header key, 04 in the footer key. A wildcard
  // there accepts both, and a literal 04 only the footer.
  EXPECT_TRUE(footer.matches("06.0e.2b.34.02.05.01.01.0d.01.02.01.01.??.??.00"));
  EXPECT_TRUE(footer.matches("06.0e.2b.34.02.05.01.01.0d.01.02.01.01.04.??.00"));
  EXPECT_TRUE(header.matches("06.0e.2b.34.02.05.01.01.0d.01.02.01.01.??.??.00"));
  EXPECT_FALSE(header.matches("06.0e.2b.34.02.05.01.01.0d.01.02.01.01.04.??.00"));
  EXPECT_TRUE(footer.matches("06.0E.2B.34.02.05.01.01.0D.01.02.01.01.04.04.00"));
  // A question mark replaces a single hex digit, not a whole byte. A pattern may also end early,
  // with or without a trailing dot, and then only the bytes it names are compared.
  EXPECT_TRUE(footer.matches("0?.?e.2b"));
  EXPECT_TRUE(footer.matches("0?.?e.2b."));
  EXPECT_FALSE(footer.matches("0?.?e.2c"));
  EXPECT_TRUE(footer.matches(""));
  // A null pattern matches no key, and differs, being the opposite, says true.
  EXPECT_FALSE(footer.matches(nullptr));
  EXPECT_TRUE(footer.differs(nullptr));
  EXPECT_FALSE(footer.matches("06.0e.2b.34.02.05.01.01.0d.01.02.01.0104.04.00"));  // a missing dot
  EXPECT_FALSE(footer.matches("06.0e.2b.34.02.05.01.01.0d.01.02.01.01.04.04.0"));  // cut in a group
  EXPECT_FALSE(footer.matches("06.0e.2b.34.02.05.01.01.0d.01.02.01.01.04.04.01"));
  EXPECT_TRUE(footer.differs("06.0e.2b.34.02.05.01.01.0d.01.02.01.01.02.??.00"));
}

TEST(Key16, VersionBytePatterns) {
  MXKey16 v5(kMXUL, "06.0e.2b.34.01.01.01.05.01.02.02.03.00.00.00.00");
  MXKey16 v0f(kMXUL, "06.0e.2b.34.01.01.01.0f.01.02.02.03.00.00.00.00");
  EXPECT_TRUE(v5.matchesUpToVersion("06.0e.2b.34.01.01.01.05.01.02.02.03"));
  EXPECT_TRUE(v5.matchesUpToVersion("06.0e.2b.34.01.01.01.09.01.02.02.03"));
  // The pattern gives the highest version accepted: 05 passes against 05 and 09 but not against
  // 04. The other bytes must still be equal.
  EXPECT_FALSE(v5.matchesUpToVersion("06.0e.2b.34.01.01.01.04.01.02.02.03"));
  // Digit by digit: 0f fails 10 (f > 0), though 0x0f < 0x10.
  EXPECT_FALSE(v0f.matchesUpToVersion("06.0e.2b.34.01.01.01.10.01.02.02.03"));
  // The wildcard drops the first digit from the comparison, and f is not above f.
  EXPECT_TRUE(v0f.matchesUpToVersion("06.0e.2b.34.01.01.01.?f.01.02.02.03"));
  EXPECT_FALSE(v5.matchesUpToVersion("06.0e.2b.34.01.01.01.09.01.02.02.04"));
  // Byte 7 is skipped altogether here, so 0f passes against 01. The last byte still decides on the
  // next line.
  EXPECT_TRUE(v0f.matchesIgnoringVersion("06.0e.2b.34.01.01.01.01.01.02.02.03"));
  EXPECT_FALSE(v0f.matchesIgnoringVersion("06.0e.2b.34.01.01.01.01.01.02.02.04"));
  EXPECT_FALSE(v0f.matches("06.0e.2b.34.01.01.01.01.01.02.02.03"));
}

TEST(Key16, KeyStartsWithComparesTheFirstBytesOfALabel) {
  const TestBytes::Bytes rip = hex("06.0e.2b.34.02.05.01.01.0d.01.02.01.01.11.01.00");
  // The keys share bytes 0 to 12 and part at byte 13, 11 against 02. A count of 13 therefore
  // matches and 14 does not.
  EXPECT_TRUE(keyStartsWith(rip.data(), Labels::kHeaderPartitionKey, 13));
  EXPECT_FALSE(keyStartsWith(rip.data(), Labels::kHeaderPartitionKey, 14));
  EXPECT_TRUE(keyStartsWith(rip.data(), MXLabel{0x060e2b3402050101ull, 0x0d01020101110100ull}, 16));
  EXPECT_TRUE(keyStartsWith(rip.data(), Labels::kFillKey, 0));
  EXPECT_FALSE(keyStartsWith(rip.data(), Labels::kFillKey, 5));
}

TEST(Key16, OrderIgnoresTheVersionByte) {
  MXKey16 v1(kMXUL, "06.0e.2b.34.01.01.01.01.01.01.15.02.00.00.00.00");
  MXKey16 v5(kMXUL, "06.0e.2b.34.01.01.01.05.01.01.15.02.00.00.00.00");
  // Equality compares all 16 bytes but the order leaves out byte 7. Two keys can thus be unequal
  // with neither of them smaller.
  EXPECT_FALSE(v1 == v5);
  EXPECT_FALSE(v1 < v5);
  EXPECT_FALSE(v5 < v1);
  // A map uses only the order, so both versions share one entry and the second assignment
  // overwrites the first.
  std::map<MXKey16, int> m;
  m[v1] = 1;
  m[v5] = 2;
  EXPECT_EQ(m.size(), 1u);
  EXPECT_EQ(m[v1], 2);
  // Byte 11 is larger here, and that counts although byte 7 of v5 is higher.
  MXKey16 other(kMXUL, "06.0e.2b.34.01.01.01.01.01.01.15.03.00.00.00.00");
  EXPECT_TRUE(v5 < other);
  // The high half, without byte 7, orders first.
  EXPECT_TRUE(MXKey16(kMXUL, 0x0100, 0xFF) < MXKey16(kMXUL, 0x0200, 0));
}

TEST(Key, SizesAndText) {
  EXPECT_EQ(MXKey::getKeySize(kMXInt32), 4u);
  EXPECT_EQ(MXKey::getKeySize(kMXUUID), 16u);
  EXPECT_EQ(MXKey::getKeySize(kMXUMID), 32u);
  EXPECT_EQ(MXKey::getKeySize(kMXExtendedUMID), 64u);
  try {
    // A type without a key size is an error, so a caller never receives 0 as a size.
    MXKey::getKeySize(kMXKeyNoSize);
    FAIL();
  } catch (const ZW::ZWError& e) {
    EXPECT_EQ(e.getWhere(), "M_K_gKS");
    EXPECT_EQ(*e.getMessage(), "Wrong Type");
  }
  const uint64_t numbers[4] = {0x0102030405060708ull, 0x090a0b0c0d0e0f10ull, 0, 0xffull};
  MXKey umid(kMXUMID, numbers);
  EXPECT_EQ(umid.toString(),
            "0x0102030405060708090A0B0C0D0E0F10"
            "000000000000000000000000000000FF");
  EXPECT_TRUE(umid.isEqualTo(numbers));
  // A four-byte key uses the low 32 bits of the number, highest byte first. Short keys print
  // dotted, while the 32-byte one above prints as a single hex number.
  const uint64_t four[1] = {0x0a0b0c0d};
  EXPECT_EQ(MXKey(kMXInt32, four).toString(), "0a.0b.0c.0d");
  MXKey copy(written(umid).data(), kMXUMID);
  EXPECT_TRUE(copy.isEqual(umid));
  EXPECT_TRUE(copy.equals(umid));
  EXPECT_FALSE(copy.isEqual(MXKey(kMXUMID)));
  // "0x" and 64 digits: leading zeros are kept even when all bytes are zero.
  EXPECT_EQ(MXKey(kMXUMID).toString().size(), 66u);
}

TEST(Key, IsZero) {
  EXPECT_TRUE(MXKey(kMXUMID).isZero());
  // Only the last of the four numbers is set, so a test that looked at the first 16 bytes alone
  // would fail here.
  const uint64_t n[4] = {0, 0, 0, 1};
  EXPECT_FALSE(MXKey(kMXUMID, n).isZero());
}

TEST(Key, GenerateUMID) {
  MXF::Testing::FixedEnvironment env(1700000000123456ll, 0x40);  // 2023-11-14 22:13:20 UTC
  MXKey umid(kMXUMID);
  umid.generateUMID(13);
  // The second half starts with the time: year 123 since 1900 (7b), month 10 counted from 0 (0a),
  // day 14 (0e), then 22:13:20 as 16 0d 14. The bytes from 40 on come from the fixed random
  // source.
  EXPECT_EQ(written(umid), hex("06 0a 2b 34 01 01 01 05 01 01 0d 00 13 00 00 00 "
                               "00 7b 0a 0e 16 0d 14 00 40 41 42 43 44 45 46 47"));
  MXKey other(kMXUMID);
  // The argument ends up in byte 10, though not as it is: 13 gave 0d above and 4 gives 0f.
  other.generateUMID(4);
  EXPECT_EQ(written(other)[10], 0x0f);
  EXPECT_FALSE(other.isEqual(umid));  // different random bytes within the same second
  // A key of 16 bytes has no room for a UMID. The call leaves it all zero and raises no error.
  MXKey notUMID(kMXUUID);
  notUMID.generateUMID(13);
  EXPECT_EQ(written(notUMID), TestBytes::Bytes(16, 0));
}

TEST(Key, SystemRandomSourceGivesDistinctUMIDs) {
  // No fixed environment here. The two keys are most likely made within the same second, so the
  // random bytes have to tell them apart.
  MXKey a(kMXUMID), b(kMXUMID);
  a.generateUMID(13);
  b.generateUMID(13);
  EXPECT_FALSE(a.isEqual(b));
}

}  // namespace
