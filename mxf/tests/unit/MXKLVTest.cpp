// KLV items and local sets: building, writing, reading, and hostile bytes.
#include <cstdio>
#include <memory>

#include <gtest/gtest.h>

#include "MXTestSupport.h"
#include "mxf/core/MXDiagnostics.h"
#include "mxf/core/MXKLV.h"
#include "mxf/core/MXLabels.h"
#include "mxf/core/MXPartition.h"
#include "mxf/core/ZWError.h"
#include "mxf/testing/MXSampleHeader.h"

namespace {

using namespace MXF;
using TestBytes::Bytes;
using TestBytes::concat;
using TestBytes::hex;
using TestBytes::written;

// Byte 5, counted from 0, is 0x53: a local set whose items have two-byte tags and two-byte sizes.
// The partition pack keys used below have 05 there, which marks a fixed layout.
const char* kSetKey = "06.0e.2b.34.02.53.01.01.0d.01.01.01.01.01.3b.00";

// Members are built in the order of declaration, and the order matters. The fixed clock and random
// source must be in place before the owner draws its first UID, and the primer must exist before
// the owner is given its address.
class KLVTest : public ::testing::Test {
 protected:
  std::string warningText() { return warnings.text(); }
  // Gives the origin of the error that reading the bytes raises, or "accepted". Only ZWError is
  // caught, so any other exception fails the test.
  std::string refusal(const Bytes& bytes) {
    try {
      MXKLV item(bytes.data(), bytes.size(), &owner);
    } catch (const ZW::ZWError& e) {
      return e.getWhere();
    }
    return "accepted";
  }

  Testing::FixedEnvironment env;
  TestBytes::CapturedWarnings warnings;
  MXPrimerPack primer;
  MXPartitionHeader owner{&primer};
};

TEST_F(KLVTest, NewLocalSetHoldsItsInstanceUID) {
  // Key 16, length 4, then one local item of tag 2, size 2 and UID 16: 40 bytes, of which 20
  // (0x14) are value.
  MXKLV set(&owner, MXKey16(kMXUL, kSetKey));
  EXPECT_EQ(set.getCount(), 1u);
  EXPECT_EQ(set.getSize(), 40u);
  const Bytes bytes = written(set);
  ASSERT_EQ(bytes.size(), 40u);
  EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 24), concat({hex(kSetKey), hex("83 00 00 14 3c 0a 00 10")}));
  // The first identifier the reading owner issued was its first UID (counter 0).
  EXPECT_EQ(Bytes(bytes.begin() + 24, bytes.begin() + 28), hex("00 01 5a 57"));
  // Creating the set has registered the label with the owner's primer. Sets read from bytes do not
  // do that, as LocalSetReadAndWrittenBack shows.
  EXPECT_EQ(primer.getTag(MXKey16(kMXUL, Labels::kInstanceUID)), 0x3C0A);
}

TEST_F(KLVTest, NewPartitionPackIs108Bytes) {
  // A pack is built without an owner: its fields have fixed places and need no tags. The 4 is the
  // width of the length field, 0x83 and three bytes.
  MXKLV pack(4, MXKey16(kMXUL, Labels::kHeaderPartitionKey));
  EXPECT_EQ(pack.getSize(), 108u);
  const Bytes bytes = written(pack);
  ASSERT_EQ(bytes.size(), 108u);
  // The value adds up to 8 + 40 + 16 + 16 + 8 = 88 bytes, or 0x58, and with the 20 bytes of key
  // and length to 108.
  const Bytes expected = concat({
      hex("06.0e.2b.34.02.05.01.01.0d.01.02.01.01.02.04.00"), hex("83 00 00 58"),
      hex("00 01 00 02 00 00 02 00"),                          // versions 1.2, KAG 512
      Bytes(40, 0),                                            // partitions and byte counts
      hex("00 00 00 00"), Bytes(8, 0), hex("00 00 00 00"),     // index SID, body offset, body SID
      hex("06.0e.2b.34.04.01.01.01.0d.01.02.01.01.01.09.00"),  // OP1a
      hex("00 00 00 00 00 00 00 00"),                          // no essence containers
  });
  EXPECT_EQ(bytes, expected);

  // Read back as a fixed pack (no owner needed) and written again.
  MXKLV back(bytes.data(), bytes.size(), nullptr);
  // One member for each field, the batch of essence containers included although it is empty.
  EXPECT_EQ(back.getCount(), 13u);
  EXPECT_EQ(dynamic_cast<MXSimpleType*>(back.getObject(Labels::kKAGSize))->getUInt32(), 512u);
  EXPECT_EQ(written(back), bytes);
}

TEST_F(KLVTest, PackConstructionRefusesOtherKeys) {
  // The constructor with a length width takes pack keys and the one with an owner takes set keys.
  // Each must refuse the other's kind.
  try {
    MXKLV pack(4, MXKey16(kMXUL, kSetKey));
    FAIL();
  } catch (const ZW::ZWError& e) {
    EXPECT_EQ(e.getWhere(), "M_KLV_Const");
    EXPECT_EQ(*e.getMessage(), "Unknown KLV");
  }
  EXPECT_THROW(MXKLV(&owner, MXKey16(kMXUL, Labels::kHeaderPartitionKey)), ZW::ZWError);
  try {
    // The cast selects the constructor that takes an owner. Without an owner there is no primer to
    // register tags with, so a null one is an error.
    MXKLV set(static_cast<MXPartitionHeader*>(nullptr), MXKey16(kMXUL, kSetKey));
    FAIL();
  } catch (const ZW::ZWError& e) {
    EXPECT_EQ(e.getWhere(), "M_KLV_Const");
    // The constructor wraps what went wrong inside it. A cause is attached here, but it holds no
    // error of its own.
    ASSERT_NE(e.getCause(), nullptr);
    EXPECT_FALSE(e.getCause()->isSet());
  }
}

TEST_F(KLVTest, MembersByLabel) {
  MXKLV set(&owner, MXKey16(kMXUL, kSetKey));
  // setObjectOwned hands the new object over to the set. setObject below is given a temporary, so
  // the set has to keep a copy.
  set.setObjectOwned(Labels::kTrackID, new MXSimpleType(kMXUInt32, 1));
  // A label that differs only in byte 7 addresses the same member.
  MXKey16 otherVersion(kMXUL, Labels::kTrackID.high ^ 0x07, Labels::kTrackID.low);
  set.setObject(otherVersion, MXSimpleType(kMXUInt32, 9));
  // The instance UID and the track ID. Setting through the other version replaced the value and
  // added no third member.
  EXPECT_EQ(set.getCount(), 2u);
  EXPECT_EQ(dynamic_cast<MXSimpleType*>(set.getObject(Labels::kTrackID))->getUInt32(), 9u);
  EXPECT_TRUE(set.hasObject(otherVersion));
  EXPECT_FALSE(set.hasObject(Labels::kTrackNumber));

  try {
    // The dictionary says which type a label takes, so a 64-bit number is refused for a 32-bit
    // member even though the value 1 would fit.
    set.setObjectOwned(Labels::kTrackID, new MXSimpleType(kMXUInt64, 1));
    FAIL();
  } catch (const ZW::ZWError& e) {
    EXPECT_EQ(e.getWhere(), "M_KLV_sO");
    EXPECT_EQ(*e.getMessage(), "Wrong Object Type for 0x107010100000000\n");
  }
  try {
    set.getObject(Labels::kTrackNumber);
    FAIL();
  } catch (const ZW::ZWError& e) {
    EXPECT_EQ(e.getWhere(), "M_KLV_gO");
    EXPECT_EQ(*e.getMessage(), "Object 0x104010300000000 not found\n");
  }
  // A partition pack has a fixed list of fields, so a label outside it cannot be added. Only local
  // sets grow.
  MXKLV pack(4, MXKey16(kMXUL, Labels::kBodyPartitionKey));
  try {
    pack.setObjectOwned(Labels::kTrackID, new MXSimpleType(kMXUInt32, 1));
    FAIL();
  } catch (const ZW::ZWError& e) {
    EXPECT_EQ(e.getWhere(), "M_KLV_sO");
    EXPECT_EQ(*e.getMessage(), "Can't only add to 2BT2BS KLVs");
  }
}

TEST_F(KLVTest, FillItems) {
  JW::ZWMemoryStream stream;
  // The first argument is the size of the whole item. 20 bytes are used up by key and length, so
  // the value is empty and this is the smallest fill possible.
  MXKLV::writeFillItem(20, 4, stream);
  EXPECT_EQ(stream.bytes(),
            concat({hex("06.0e.2b.34.01.01.01.01.03.01.02.10.01.00.00.00"), hex("83 00 00 00")}));
  JW::ZWMemoryStream longer;
  // 404 - 20 = 384 bytes of value, which is 0x180.
  MXKLV::writeFillItem(404, 4, longer);
  ASSERT_EQ(longer.bytes().size(), 404u);
  EXPECT_EQ(Bytes(longer.bytes().begin() + 16, longer.bytes().begin() + 20), hex("83 00 01 80"));
  // 19 bytes cannot hold a 16-byte key and a 4-byte length.
  EXPECT_THROW(MXKLV::writeFillItem(19, 4, longer), ZW::ZWError);
  // The cast keeps the literal 0 from being read as a null owner pointer.
  EXPECT_THROW(written(MXKLV(uint8_t(0), MXKey16(kMXUL, Labels::kFillKey))), ZW::ZWError);  // no length field

  // A fill item read from bytes (any version byte) writes back unchanged.
  const Bytes fill =
      concat({hex("06.0e.2b.34.01.01.01.02.03.01.02.10.01.00.00.00"), hex("83 00 00 03 00 00 00")});
  MXKLV item(fill.data(), fill.size(), &owner);
  EXPECT_EQ(item.getFixedLength(), 3u);
  EXPECT_EQ(written(item), fill);
}

// Tag, two-byte size with the high byte first, value. The size is cut to 16 bits, so values must
// stay below 65536 bytes.
Bytes localItem(const char* tag, const Bytes& value) {
  return concat({hex(tag), Bytes{uint8_t(value.size() >> 8), uint8_t(value.size())}, value});
}

// The upper byte of the three-byte length is fixed at 0, so the same limit holds for the whole
// set.
Bytes localSet(const Bytes& value) {
  return concat({hex(kSetKey), Bytes{0x83, 0, uint8_t(value.size() >> 8), uint8_t(value.size())}, value});
}

TEST_F(KLVTest, LocalSetReadAndWrittenBack) {
  const Bytes uid = hex("00 01 5a 57 01 02 03 04 05 06 07 08 09 0a 0b 0c");
  const Bytes bytes = localSet(concat({localItem("3c 0a", uid), localItem("48 01", hex("00 00 00 02")),
                                       localItem("4b 01", hex("00 00 00 19 00 00 00 01"))}));
  MXKLV set(bytes.data(), bytes.size(), &owner);
  ASSERT_EQ(set.getCount(), 3u);
  EXPECT_EQ(dynamic_cast<MXSimpleType*>(set.getObject(Labels::kTrackID))->getUInt32(), 2u);
  EXPECT_EQ(set.getObject(Labels::kEditRate)->toString(), "25:1");
  // The owner's primer lacks these tags: the dictionary gives them, and writing
  // needs the tags in the primer.
  EXPECT_THROW(written(set), ZW::ZWError);
  // The labels are added with their static tags, the same ones that stood in the bytes, which is
  // why the output can match exactly.
  for (size_t i = 0; i < set.getCount(); ++i) primer.addKey(*set.getLabelAt(i));
  EXPECT_EQ(written(set), bytes);
  EXPECT_EQ(set.getSize(), bytes.size());
}

TEST_F(KLVTest, ItemPastTheEndOfItsSetIsPassedOver) {
  // The second item claims 9 bytes where only 4 remain in the set.
  const Bytes value = concat({localItem("48 01", hex("00 00 00 02")), hex("48 04 00 09 00 00 00 05")});
  const Bytes bytes = localSet(value);
  MXKLV set(bytes.data(), bytes.size(), &owner);
  // Reading stops at the broken item but the set is still accepted, with the members that were
  // whole.
  EXPECT_EQ(set.getCount(), 1u);
  EXPECT_TRUE(set.hasObject(Labels::kTrackID));
  EXPECT_FALSE(set.hasObject(Labels::kTrackNumber));

  // A local-item header cut short at the end of the set is not read either.
  const Bytes cut = localSet(concat({localItem("48 01", hex("00 00 00 02")), hex("48 04 00")}));
  // Three bytes are left where tag and size need four.
  EXPECT_EQ(MXKLV(cut.data(), cut.size(), &owner).getCount(), 1u);
}

TEST_F(KLVTest, UnknownTagsAndBadValuesAreDroppedWithAWarning) {
  // The good item stands last on purpose: it is reached only if the sizes of the two bad ones are
  // still used to step over them.
  const Bytes bytes = localSet(concat({localItem("90 00", hex("01")),     // unknown dynamic tag
                                       localItem("48 01", hex("00 00")),  // too short for UInt32
                                       localItem("48 04", hex("00 00 00 05"))}));
  MXKLV set(bytes.data(), bytes.size(), &owner);
  EXPECT_EQ(set.getCount(), 1u);
  EXPECT_TRUE(set.hasObject(Labels::kTrackNumber));
  const std::string text = warningText();
  // The order shows the path: getKey warns and throws, then the reader catches the error, reports
  // the item as ignored and prints the error it caught.
  EXPECT_NE(text.find("M_PP_gK: Warning! Missing PrimerPack Tag 0x9000\n"
                      "M_KLV_u: Warning! Unknown Tag or Key, ignoring KLV item\n"
                      "*Error* M_PP_gK: Unknown Tag 0x9000\n"),
            std::string::npos)
      << text;
  // The short value fails later, when its object is created, so this error has another origin.
  EXPECT_NE(text.find("*Error* M_O_cO:"), std::string::npos) << text;
}

TEST_F(KLVTest, PrimerPackItemReplacesTheOwnersPrimer) {
  MXPrimerPack source;
  source.addKey(MXKey16(kMXUL, Labels::kSubDescriptors));
  MXKLV item(4, MXKey16(kMXUL, Labels::kPrimerPackKey));
  item.setObject(Labels::kLocalTagEntryBatch, source);
  const Bytes bytes = written(item);
  // Key and length, then the head of the batch, then one entry.
  ASSERT_EQ(bytes.size(), 20u + 8 + 18);
  // Reading a primer pack item changes its owner as a side effect: the entries go into the primer
  // that the owner points to. Items after it can then resolve their tags.
  MXKLV back(bytes.data(), bytes.size(), &owner);
  EXPECT_EQ(primer.getTag(MXKey16(kMXUL, Labels::kSubDescriptors)), 0x8000);
  EXPECT_EQ(written(back), bytes);
}

TEST_F(KLVTest, TextAndUnknownItems) {
  const Bytes text =
      concat({hex("06.0e.2b.34.01.01.01.05.03.01.02.20.01.00.00.00"), hex("83 00 00 02 41 42")});
  MXKLV t(text.data(), text.size(), &owner);
  // An item that is not a set keeps its whole value as one member, filed under the item's own key.
  EXPECT_EQ(t.getObject(Labels::kTextKey)->getType(), uint32_t(kMXString8));
  EXPECT_EQ(written(t), text);

  const Bytes unknown =
      concat({hex("06.0e.2b.34.01.02.01.01.0d.01.03.01.15.01.05.01"), hex("83 00 00 03 01 02 03")});
  MXKLV u(unknown.data(), unknown.size(), &owner);
  // For an unknown key only the length is kept. That is enough to step over the item but not to
  // write it.
  EXPECT_EQ(u.getFixedLength(), 3u);
  EXPECT_EQ(u.getCount(), 0u);
  EXPECT_EQ(u.getSize(), unknown.size());
  EXPECT_THROW(written(u), ZW::ZWError);  // its value was not kept

  // The short length form: one byte that is the length itself, here 0. Reading adds no instance
  // UID, unlike building a new set.
  const Bytes empty = concat({hex(kSetKey), hex("00")});
  MXKLV e(empty.data(), empty.size(), &owner);
  EXPECT_EQ(e.getCount(), 0u);
  EXPECT_EQ(e.getFixedLength(), 0u);
  EXPECT_EQ(e.getBerSize(), 1);
}

TEST_F(KLVTest, HostileItemsAreRefused) {
  const Bytes key = hex(kSetKey);
  struct Case {
    const char* what;
    Bytes bytes;
  };
  // The checks after the loop pick cases 1, 3, 4 and 5 by position, so new cases belong at the
  // end.
  const Case cases[] = {
      {"key cut short", Bytes(key.begin(), key.begin() + 10)},
      {"no length", key},
      {"length bytes cut short", concat({key, hex("83 00")})},
      {"nine length bytes", concat({key, hex("89 00 00 00 00 00 00 00 00 01")})},
      {"length beyond the data", concat({key, hex("83 00 00 10 3c 0a")})},
      {"huge length", concat({key, hex("88 00 ff ff ff ff ff ff f0 00")})},
      {"partition pack too short",
       concat({hex("06.0e.2b.34.02.05.01.01.0d.01.02.01.01.02.04.00"), hex("83 00 00 04 00 01 00 02")})},
      {"partition pack with a huge batch",
       concat({hex("06.0e.2b.34.02.05.01.01.0d.01.02.01.01.02.04.00"), hex("83 00 00 58"), Bytes(80, 0),
               hex("7f ff ff ff 00 00 00 10")})},
  };
  for (const Case& c : cases) {
    const std::string where = refusal(c.bytes);
    // Either the item itself is refused or the array inside it. The last case has a valid length,
    // but its batch claims 0x7fffffff elements with no bytes behind them.
    EXPECT_TRUE(where == "M_KLV_u" || where == "M_A_Const") << c.what << ": " << where;
  }
  // totalSize reports what the length field claims, not what is there: 36 bytes, although the case
  // holds only 22. The caller has to compare the two.
  EXPECT_EQ(MXKLV::totalSize(cases[4].bytes.data(), cases[4].bytes.size()), 16u + 4 + 16);
  EXPECT_EQ(MXKLV::valueLength(cases[4].bytes.data(), cases[4].bytes.size()), 16u);
  // Zero stands for a length that cannot be read, be it nine bytes wide or absent.
  EXPECT_EQ(MXKLV::totalSize(cases[3].bytes.data(), cases[3].bytes.size()), 0u);
  EXPECT_EQ(MXKLV::totalSize(cases[1].bytes.data(), cases[1].bytes.size()), 0u);
  EXPECT_EQ(MXKLV::totalSize(cases[5].bytes.data(), cases[5].bytes.size()), 16u + 9 + 0x00fffffffffffff0ull);
  // The claimed length is 2^64 - 1. Adding the 25 bytes of key and length would wrap around to 24,
  // a size that looks plausible, so the answer must be 0.
  const Bytes wrap = concat({key, hex("88 ff ff ff ff ff ff ff ff")});
  EXPECT_EQ(MXKLV::totalSize(wrap.data(), wrap.size()), 0u);
}

TEST_F(KLVTest, HugeLocalSetsAreRefusedWhenWritten) {
  MXKLV set(&owner, MXKey16(kMXUL, kSetKey));
  // A local item has two bytes for its size, at most 65535. The set takes the larger value in
  // memory, and the limit is enforced only when it is written.
  const Bytes big(70000, 1);
  set.setObjectOwned(Labels::kPackageName, new MXString(big.data(), big.size(), kMXString16));
  try {
    written(set);
    FAIL();
  } catch (const ZW::ZWError& e) {
    EXPECT_EQ(e.getWhere(), "M_KLV_w");
  }
}

}  // namespace
