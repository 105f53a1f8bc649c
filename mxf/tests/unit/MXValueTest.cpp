// Plain MXF values: bytes written, text forms, the factory and its refusals.
#include <cstdlib>
#include <ctime>
#include <memory>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "MXTestSupport.h"
#include "mxf/core/MXEnvironment.h"
#include "mxf/core/MXIndex.h"
#include "mxf/core/MXKey.h"
#include "mxf/core/MXObject.h"
#include "mxf/core/ZWError.h"
#include "mxf/testing/MXSampleHeader.h"

namespace {

using namespace MXF;
using TestBytes::Bytes;
using TestBytes::hex;
using TestBytes::written;

TEST(SimpleType, BytesAndGetters) {
  struct Case {
    uint32_t type;
    int64_t value;
    const char* bytes;
  };
  // Values are big-endian, and negative ones are two's complement in the width of their type. A
  // length of -1 therefore becomes eight ff bytes.
  const Case cases[] = {
      {kMXBoolean, 1, "01"},
      {kMXInt8, -2, "fe"},
      {kMXUInt8, 200, "c8"},
      {kMXInt16, -2, "ff fe"},
      {kMXUInt16, 258, "01 02"},
      {kMXInt32, -3, "ff ff ff fd"},
      {kMXUInt32, 258, "00 00 01 02"},
      {kMXInt64, 1, "00 00 00 00 00 00 00 01"},
      {kMXUInt64, 0x0102030405060708, "01 02 03 04 05 06 07 08"},
      {kMXLength, -1, "ff ff ff ff ff ff ff ff"},
      {kMXPosition, -2, "ff ff ff ff ff ff ff fe"},
  };
  for (const Case& c : cases) {
    MXSimpleType v(c.type, c.value);
    EXPECT_EQ(written(v), hex(c.bytes)) << c.type;
    EXPECT_EQ(v.getSize(), simpleTypeSize(c.type));
    // Each hex() call makes a temporary that dies at the end of this statement. The object is
    // written out afterwards, so it must have taken its value from the buffer and not kept the
    // pointer.
    std::unique_ptr<MXObject> back(createObject(c.type, hex(c.bytes).data(), hex(c.bytes).size()));
    ASSERT_NE(dynamic_cast<MXSimpleType*>(back.get()), nullptr);
    EXPECT_EQ(written(*back), hex(c.bytes));
  }
  EXPECT_TRUE(MXSimpleType(kMXBoolean, 1).getBoolean());
  EXPECT_EQ(MXSimpleType(kMXUInt8, 200).getUInt8(), 200);
  EXPECT_EQ(MXSimpleType(kMXUInt16, 258).getUInt16(), 258);
  EXPECT_EQ(MXSimpleType(kMXInt32, -3).getInt32(), -3);
  EXPECT_EQ(MXSimpleType(kMXUInt32, 258).getUInt32(), 258u);
  EXPECT_EQ(MXSimpleType(kMXUInt64, 9).getUInt64(), 9u);
  // getLength() is unsigned while getPosition() is signed, which is why the first is compared with
  // 9u and the second can give -9.
  EXPECT_EQ(MXSimpleType(kMXLength, 9).getLength(), 9u);
  EXPECT_EQ(MXSimpleType(kMXPosition, -9).getPosition(), -9);
  // A getter of another type answers 0.
  EXPECT_EQ(MXSimpleType(kMXUInt64, 9).getUInt32(), 0u);
  EXPECT_EQ(MXSimpleType(kMXUInt32, 9).getLength(), 0u);
  // A setter works just on its own type, like the getters above. The value stays 7 after the
  // 64-bit call.
  MXSimpleType u32(kMXUInt32, 0);
  u32.setUInt32(7);
  u32.setUInt64(9);  // ignored: not a 64-bit value
  EXPECT_EQ(written(u32), hex("00 00 00 07"));
}

TEST(SimpleType, Text) {
  EXPECT_EQ(MXSimpleType(kMXBoolean, 0).toString(), "FALSE");
  // Any value other than zero reads as true, not just 1; here 5 is used.
  EXPECT_EQ(MXSimpleType(kMXBoolean, 5).toString(), "TRUE");
  EXPECT_EQ(MXSimpleType(kMXUInt8, 255).toString(), "255");
  EXPECT_EQ(MXSimpleType(kMXUInt16, 65535).toString(), "65535");
  // A length of -1 means unknown and prints as a fixed text. A position has no such special value,
  // so -5 prints as a number.
  EXPECT_EQ(MXSimpleType(kMXLength, -1).toString(), "Unknown Lenght");
  EXPECT_EQ(MXSimpleType(kMXLength, 1234).toString(), "1234");
  EXPECT_EQ(MXSimpleType(kMXPosition, -5).toString(), "-5");
  // Not each numeric type has a text form. kMXUInt32 falls through to the general text although
  // its value can be read and written.
  EXPECT_EQ(MXSimpleType(kMXUInt32, 5).toString(), "Unknown SimpleType");
}

TEST(String, Sizes) {
  // The constructor decides on the terminator. Text from char is widened to 16 bits without one,
  // while char16_t text gets a closing zero, so "abc" takes 6 bytes in one form and (3 + 1) * 2 =
  // 8 in the other.
  EXPECT_EQ(written(MXString("abc")), hex("00 61 00 62 00 63"));
  EXPECT_EQ(MXString("").getSize(), 0u);
  EXPECT_EQ(written(MXString(u"abc")), hex("00 61 00 62 00 63 00 00"));
  EXPECT_EQ(MXString(u"abc").getSize(), 8u);
  EXPECT_EQ(MXString("abc").toString(), "Unknown Object");
}

TEST(Ratio, PackedRates) {
  // The packed form holds the numerator in the upper 16 bits and the denominator in the lower 16.
  // On output each half becomes a 32-bit number.
  EXPECT_EQ(MXRatio((24000u << 16) | 1001).toString(), "24000:1001");
  EXPECT_EQ(written(MXRatio((25u << 16) | 1)), hex("00 00 00 19 00 00 00 01"));
  EXPECT_EQ(MXRatio((25u << 16) | 1).getEditRate(), (25u << 16) | 1);
  // 0x32 over 2 is 50/2, which must come back reduced as 25/1 so that equal rates compare equal in
  // packed form.
  EXPECT_EQ(MXRatio(hex("00 00 00 32 00 00 00 02").data()).getEditRate(), (25u << 16) | 1);
  // A denominator of 0 is passed through and must not cause a division.
  EXPECT_EQ(MXRatio(hex("00 00 00 19 00 00 00 00").data()).getEditRate(), 25u << 16);
  // 0x7530 is 30000 and 0x03e9 is 1001. They share no factor, so the rate stays as it is.
  EXPECT_EQ(MXRatio(hex("00 00 75 30 00 00 03 e9").data()).getEditRate(), (30000u << 16) | 1001);
}

TEST(Version, Text) {
  EXPECT_EQ(MXVersion(3, 6, 0, 45, 1).toString(), "V 3.6.0.45 Released version");
  // The casts select the two-byte version. Plain ints belong to the five-field form, which writes
  // 16 bits per field, ten bytes in all.
  EXPECT_EQ(MXVersion(uint8_t(1), uint8_t(2)).toString(), "V 1.2");
  EXPECT_EQ(written(MXVersion(3, 6, 0, 45, 1)), hex("00 03 00 06 00 00 00 2d 00 01"));
  // Release code 5 has a text and 6 does not. An unknown code gives an empty text instead of
  // reading past the known ones, and so does the two-byte version, which has no release field.
  EXPECT_EQ(MXVersion(1, 0, 0, 0, 5).releaseText(), "Private version not intended for general release");
  EXPECT_EQ(MXVersion(1, 0, 0, 0, 6).releaseText(), "");
  EXPECT_EQ(MXVersion(uint8_t(1), uint8_t(3)).releaseText(), "");
}

TEST(TimeStamp, TextAndUtcClock) {
  // The last byte counts steps of 4 milliseconds: 0x7d is 125, and 125 * 4 = 500.
  EXPECT_EQ(TimeStamp(hex("07 e5 03 04 05 06 07 7d").data()).toString(), "2021-03-04 05:06:07.500");
  // 2023-11-14 22:13:20.123456 UTC, whatever the local time zone.
  const char* zone = std::getenv("TZ");
  // The pointer from getenv may stop being valid once setenv changes the variable, so the text is
  // copied first. Afterwards the pointer is just tested for null.
  const std::string saved = zone ? zone : "";
  // EST5 is five hours behind UTC. If local time were used, the hour byte below would be 0x11 (17)
  // instead of 0x16 (22).
  setenv("TZ", "EST5", 1);
  tzset();
  MXF::Testing::FixedEnvironment env(1700000000123456ll);
  // The fraction is cut, not rounded: 123 milliseconds / 4 gives 30, or 0x1e.
  EXPECT_EQ(written(TimeStamp()), hex("07 e7 0b 0e 16 0d 14 1e"));
  // Puts the zone back for tests that run later in the same process. An unset TZ has to be removed
  // again, since an empty one selects UTC instead of the system's default zone.
  if (zone) {
    setenv("TZ", saved.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  // The C library takes up the restored zone when tzset() is called.
  tzset();
}

TEST(Ber, Forms) {
  // The high bit of 0x83 marks the long form and the low bits announce 3 length bytes. The whole
  // field is 4 bytes, with value 0x000100 = 256.
  const Bytes long4 = hex("83 00 01 00");
  Ber b(long4.data(), long4.size());
  EXPECT_EQ(b.getSize(), 4u);
  EXPECT_EQ(b.getValue(), 256u);
  // Nine length bytes can't fit in a 64-bit value. Size 0 marks the field as unreadable, so
  // callers have to check it before moving on by that size.
  const Bytes tooLong = hex("89 01 02 03 04 05 06 07 08 09");
  EXPECT_EQ(Ber(tooLong.data(), tooLong.size()).getSize(), 0u);
  EXPECT_EQ(Ber(tooLong.data(), tooLong.size()).getValue(), 0u);
  // A first byte below 0x80 is itself the length, and 0x7f is the largest such value.
  const Bytes shortForm = hex("7f");
  EXPECT_EQ(Ber(shortForm.data(), 1).getValue(), 127u);
  EXPECT_EQ(Ber(shortForm.data(), 1).getSize(), 1u);
  // A long form whose length bytes are not all there is empty.
  EXPECT_EQ(Ber(long4.data(), 3).getSize(), 0u);
  EXPECT_EQ(Ber(long4.data(), 0).getSize(), 0u);
  // The first argument is the size of the whole field, not of the value: 4 gives 0x83 and three
  // length bytes.
  EXPECT_EQ(written(Ber(4, 0x58)), hex("83 00 00 58"));
  // A one-byte field has room for 7 bits, so 0xFF comes out as 7f. Setting the high bit would turn
  // it into a long form.
  EXPECT_EQ(written(Ber(1, 0xFF)), hex("7f"));
  // Nine bytes is the widest form, 0x88 and eight length bytes, enough for any 64-bit value.
  EXPECT_EQ(written(Ber(9, 1)), hex("88 00 00 00 00 00 00 00 01"));
  const Bytes eight = hex("88 ff ff ff ff ff ff ff ff");
  EXPECT_EQ(Ber(eight.data(), eight.size()).getValue(), ~uint64_t(0));
}

TEST(PictureComponentSizing, Bytes) {
  // The high bit of the first byte is the sign flag, and the rest holds the depth less one: 0x8b
  // is signed with 0x0b + 1 = 12 bits.
  const Bytes b = hex("8b 01 02");
  MXPictureComponentSizing s(b.data());
  EXPECT_EQ(s.getDepth(), 12);
  EXPECT_TRUE(s.getIsSigned());
  EXPECT_EQ(s.getHorizontalSeparation(), 1);
  EXPECT_EQ(s.getVerticalSeparation(), 2);
  EXPECT_EQ(written(s), b);
  EXPECT_EQ(written(MXPictureComponentSizing(12, false, 2, 1)), hex("0b 02 01"));
}

TEST(Array, ElementTypeAndBytes) {
  MXArray array(kMXArray);
  // The first element fixes the type for the whole array, because the header has room for just one
  // element size. addObject takes the pointer itself, while addClone leaves its argument with the
  // caller.
  array.addObject(new MXSimpleType(kMXUInt32, 1));
  array.addClone(MXSimpleType(kMXUInt32, 2));
  EXPECT_THROW(array.addObject(new MXSimpleType(kMXUInt64, 3)), ZW::ZWError);
  // Eight header bytes and two elements of 4 make 16. The refused 64-bit element must leave no
  // trace.
  EXPECT_EQ(array.getSize(), 16u);
  // The header holds the element count and then the size of one element, each in 4 bytes, followed
  // by the elements without gaps.
  const Bytes expected = hex("00 00 00 02 00 00 00 04 00 00 00 01 00 00 00 02");
  EXPECT_EQ(written(array), expected);
  EXPECT_EQ(array.toString(), "MXArray Object Count: 2\n");
  EXPECT_THROW(array.getObject(2), std::out_of_range);

  // The bytes tell the element size but not its type, so the reader has to pass the type in. The
  // last argument is the kind of container.
  MXArray back(expected.data(), expected.size(), kMXUInt32, kMXBatch);
  EXPECT_EQ(back.getType(), uint32_t(kMXBatch));
  ASSERT_EQ(back.getCount(), 2u);
  EXPECT_EQ(static_cast<MXSimpleType*>(back.getObject(1))->getUInt32(), 2u);
  std::unique_ptr<MXObject> copy(back.clone());
  EXPECT_EQ(written(*copy), expected);
}

TEST(Array, RefusesCountsBeyondTheItem) {
  struct Case {
    const char* bytes;
    uint32_t elementType;
  };
  const Case cases[] = {
      {"00 00 00 02 00 00 00 04 00 00 00 01", kMXUInt32},  // one element short
      {"ff ff ff ff 00 00 00 10", kMXUL},                  // huge count
      {"00 00 00 01 ff ff ff ff 00", kMXUInt8},            // huge element size
      {"00 00 00 03 00 00 00 00", 27},                     // elements of no size
      {"00 00 00 01 00 00 00 02 00 01", kMXUInt32},        // element shorter than its type
      {"00 00 00", kMXUInt32},                             // header cut short
  };
  for (const Case& c : cases) {
    const Bytes b = hex(c.bytes);
    // The count and size come from the input, so they must be checked against the bytes present
    // before elements are read or space is set aside for them.
    EXPECT_THROW(MXArray(b.data(), b.size(), c.elementType, kMXArray), ZW::ZWError) << c.bytes;
  }
  // No elements is valid, even though the header still names an element size of 16.
  const Bytes empty = hex("00 00 00 00 00 00 00 10");
  EXPECT_EQ(MXArray(empty.data(), empty.size(), kMXUL, kMXBatch).getCount(), 0u);
}

TEST(Factory, EveryValueTypeRoundTrips) {
  struct Case {
    uint32_t type;
    const char* bytes;
  };
  // Number 27 gets no special treatment: such an item keeps its number and raw bytes, so a file
  // with types unknown here can be written back unchanged. The index entry is 11 fixed bytes and
  // two slice offsets of 4, 19 in all.
  const Case cases[] = {
      {kMXString8, "41 42 43"},
      {kMXString16, "00 41 00 42"},
      {kMXRational, "00 00 00 19 00 00 00 01"},
      {kMXVersionType, "01 03"},
      {kMXProductVersion, "00 03 00 06 00 00 00 2d 00 01"},
      {kMXTimeStamp, "07 e5 03 04 05 06 07 7d"},
      {kMXUUID, "00 01 5a 57 01 02 03 04 05 06 07 08 09 0a 0b 0c"},
      {kMXUL, "06 0e 2b 34 01 01 01 01 01 01 15 02 00 00 00 00"},
      {kMXLabelValue, "06 0e 2b 34 04 01 01 01 01 03 02 02 01 00 00 00"},
      {kMXUMID,
       "06 0a 2b 34 01 01 01 05 01 01 0d 00 13 00 00 00 "
       "00 7b 0a 0e 16 0d 14 00 01 02 03 04 05 06 07 08"},
      {kMXDateTimeStamp, "81 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 01"},
      {kMXIndexEntry, "00 00 80 00 00 00 00 00 00 10 00 00 00 00 20 00 00 00 30"},
      {kMXDeltaEntry, "ff 01 00 00 01 00"},
      {kMXBer, "83 00 01 00"},
      {kMXPictureComponentSizing, "09 01 01"},
      {27, "01 02 03"},
  };
  for (const Case& c : cases) {
    const Bytes b = hex(c.bytes);
    std::unique_ptr<MXObject> value(createObject(c.type, b.data(), b.size()));
    EXPECT_EQ(value->getType(), c.type) << c.bytes;
    EXPECT_EQ(value->getSize(), b.size()) << c.bytes;
    EXPECT_EQ(written(*value), b) << c.bytes;
    std::unique_ptr<MXObject> copy(value->clone());
    // The type is checked on the copy as well, since a clone that fell back to raw bytes would
    // still write the same output.
    EXPECT_EQ(copy->getType(), c.type);
    EXPECT_EQ(written(*copy), b) << c.bytes;
  }
}

TEST(Factory, RefusesItemsShorterThanTheirType) {
  const Bytes b(64, 0x11);
  // Each pair gives a type and the fewest bytes it can be read from. For an index entry that is
  // 11, an entry with no slice offsets.
  const std::pair<uint32_t, uint64_t> cases[] = {{kMXBoolean, 1},
                                                 {kMXUInt16, 2},
                                                 {kMXUInt32, 4},
                                                 {kMXUInt64, 8},
                                                 {kMXLength, 8},
                                                 {kMXRational, 8},
                                                 {kMXVersionType, 2},
                                                 {kMXProductVersion, 10},
                                                 {kMXTimeStamp, 8},
                                                 {kMXUUID, 16},
                                                 {kMXUL, 16},
                                                 {kMXUMID, 32},
                                                 {kMXExtendedUMID, 64},
                                                 {kMXDateTimeStamp, 17},
                                                 {kMXIndexEntry, 11},
                                                 {kMXDeltaEntry, 6},
                                                 {kMXPictureComponentSizing, 3}};
  for (const auto& [type, size] : cases) {
    // The buffer really has 64 bytes, so just the size argument can cause the refusal. The delete
    // frees the object if the call wrongly succeeds.
    EXPECT_THROW(delete createObject(type, b.data(), size - 1), ZW::ZWError) << type;
    std::unique_ptr<MXObject> ok(createObject(type, b.data(), size));
    // At the exact size the value must be accepted and must not take in more of the longer buffer.
    EXPECT_EQ(ok->getSize(), size) << type;
  }
  // This type is refused even with 64 bytes at hand, so a short item is not the reason.
  EXPECT_THROW(delete createObject(kMXKeyNoSize, b.data(), b.size()), ZW::ZWError);
}

TEST(IndexEntries, SliceCountFromLength) {
  // An entry has 11 fixed bytes and then 4 for each slice offset, so 19 bytes give (19 - 11) / 4 =
  // 2 slices. No count is stored in the entry itself.
  const Bytes nineteen = hex("fe 01 80 00 00 00 00 00 00 01 00 00 00 00 20 00 00 00 40");
  MXIndexEntry e(nineteen.data(), nineteen.size());
  EXPECT_EQ(e.getTemporalOffset(), -2);
  EXPECT_EQ(e.getKeyFrameOffset(), 1);
  EXPECT_EQ(e.getFlags(), 0x80);
  EXPECT_EQ(e.getStreamOffset(), 256u);
  EXPECT_EQ(e.getSliceCount(), 2);
  EXPECT_EQ(e.getSliceOffset(1), 0x40u);
  // The valid slice indexes are 0 and 1. The first one past the end answers 0 and does not throw,
  // unlike an array element.
  EXPECT_EQ(e.getSliceOffset(2), 0u);
  EXPECT_EQ(MXIndexEntry(nineteen.data(), 11).getSliceCount(), 0);
  const uint32_t offsets[2] = {0x20, 0x40};
  EXPECT_EQ(written(MXIndexEntry(-2, 1, 0x80, 256, 2, offsets)), nineteen);

  // The signed offset and the second field take one byte each, and the element delta takes four,
  // so 0x10203 is padded to 00 01 02 03.
  MXDeltaEntry d(-1, 2, 0x10203);
  EXPECT_EQ(written(d), hex("ff 02 00 01 02 03"));
  EXPECT_EQ(MXDeltaEntry(hex("ff 02 00 01 02 03").data()).getElementDelta(), 0x10203u);
}

}  // namespace
