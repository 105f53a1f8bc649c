/*
 * Implements the value classes that hold MXF items in file byte order, and the factory that builds
 * them from a type code and raw bytes. A plain value owns one buffer, set up by allocate, and the
 * accessors decode it on each call instead of caching numbers. Groups and arrays own child objects
 * and get their size, copy and output by asking each child through the virtual methods. Allocation
 * failure leaves the buffer null rather than throwing, so code that touches the bytes tests the
 * buffer first. Malformed items raise ZWError in the factory and the array reader, but a bad BER
 * length just yields an empty value.
 */
#include "mxf/core/MXObject.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>

#include "mxf/core/MXBytes.h"
#include "mxf/core/MXEnvironment.h"
#include "mxf/core/MXIndex.h"
#include "mxf/core/MXKey.h"
#include "mxf/core/MXPrimerPack.h"
#include "mxf/core/MXTimecode.h"
#include "mxf/core/ZWError.h"

namespace MXF {

uint32_t simpleTypeSize(uint32_t code) {
  // Indexed by type code. The string codes 10 and 11 have no fixed size and hold 0, and the range
  // test below keeps larger codes from reading past the table.
  static const uint8_t kSizes[14] = {0, 1, 1, 1, 2, 2, 4, 4, 8, 8, 0, 0, 8, 8};
  return code >= 1 && code <= 13 ? kSizes[code] : 0;
}

// ---- MXObject

MXObject::MXObject() = default;

MXObject::MXObject(uint32_t code) : type(code) {}

MXObject::MXObject(const uint8_t* bytes, uint64_t count, uint32_t code) : type(code) {
  allocate(count);
  // Skipped when allocation failed and when count is 0, so bytes may be null for an empty value.
  if (data && count) std::memcpy(data.get(), bytes, size_t(count));
}

MXObject::MXObject(uint64_t count, uint32_t code) : type(code) { allocate(count); }

// A deep copy. A source without a buffer gives a copy without one, whereas a source with an empty
// buffer gives a copy with its own empty buffer.
MXObject::MXObject(const MXObject& other) : type(other.type) {
  if (other.data) {
    allocate(other.size);
    if (data && size) std::memcpy(data.get(), other.data.get(), size_t(size));
  }
}

MXObject& MXObject::operator=(const MXObject& other) {
  // Needed because the old buffer is freed before the source is read; on self-assignment the bytes
  // would be gone.
  if (this == &other) return *this;
  type = other.type;
  data.reset();
  size = 0;
  if (other.data) {
    allocate(other.size);
    if (data && size) std::memcpy(data.get(), other.data.get(), size_t(size));
  }
  return *this;
}

MXObject::~MXObject() = default;

void MXObject::allocate(uint64_t count) {
  // At least one byte is requested, so a non-null pointer with size 0 means an empty value and
  // null means no value. The SIZE_MAX test stops a 64-bit count from being cut down where size_t
  // is narrower.
  data.reset(count <= SIZE_MAX ? new (std::nothrow) uint8_t[size_t(count ? count : 1)] : nullptr);
  // The size follows the buffer, so it is 0 after a failed allocation. The new bytes are
  // uninitialised and the caller has to fill them.
  size = data ? count : 0;
}

bool MXObject::isValid() const { return type != kMXNone; }
uint64_t MXObject::getSize() const { return size; }
// A class that does not override this is cloned as a plain MXObject with the same code and bytes,
// losing its own fields and overrides. The copies made by MXGroup depend on these overrides.
MXObject* MXObject::clone() const { return new MXObject(*this); }
std::string MXObject::toString() const { return "Unknown Object"; }

int64_t MXObject::write(ZWIOBase& stream) const {
  if (!data) return 0;
  return stream.write(data.get(), int64_t(size));
}

// ---- factory

namespace {

// Has to run before the constructors that take no length, since they read their fixed size from
// the bytes unconditionally.
void requireLength(uint64_t length, uint64_t needed) {
  if (length < needed) {
    throw ZW::ZWError("M_O_cO", "Item of " + std::to_string(length) + " bytes is too short for its type (" +
                                    std::to_string(needed) + " bytes)");
  }
}

}  // namespace

// The caller owns the result. Types built without requireLength receive the length and deal with
// it themselves. Surplus bytes of a fixed-size type are ignored: a 4-byte item of code 5 yields a
// 16-bit value from its first two bytes. Codes without a case become a plain MXObject that keeps
// code and bytes.
MXObject* createObject(uint32_t code, const uint8_t* bytes, uint64_t length) {
  switch (code) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
    case 7:
    case 8:
    case 9:
    case 12:
    case 13: requireLength(length, simpleTypeSize(code)); return new MXSimpleType(bytes, code);
    case kMXString8:
    case kMXString16: return new MXString(bytes, length, code);
    case kMXRational: requireLength(length, 8); return new MXRatio(bytes);
    case kMXVersionType: requireLength(length, 2); return new MXVersion(bytes, code);
    case kMXProductVersion: requireLength(length, 10); return new MXVersion(bytes, code);
    case kMXTimeStamp: requireLength(length, 8); return new TimeStamp(bytes);
    case kMXDateTimeStamp: requireLength(length, 17); return new DateTimeStamp(bytes);
    case kMXUUID:
    case kMXUL:
    case kMXLabelValue: requireLength(length, 16); return new MXKey16(bytes, code);
    case kMXKeyNoSize:
    case kMXUMID:
    case kMXExtendedUMID: requireLength(length, MXKey::getKeySize(code)); return new MXKey(bytes, code);
    case kMXIndexEntry: return new MXIndexEntry(bytes, length);
    case kMXDeltaEntry: requireLength(length, 6); return new MXDeltaEntry(bytes);
    case kMXBer: return new Ber(bytes, length);
    case kMXPrimerPack: return new MXPrimerPack(bytes, length);
    case kMXPictureComponentSizing: requireLength(length, 3); return new MXPictureComponentSizing(bytes);
    default: return new MXObject(bytes, length, code);
  }
}

// ---- MXGroup

MXGroup::MXGroup() : MXObject(kMXGroup) {}
MXGroup::MXGroup(uint32_t code) : MXObject(code) {}
// Reserves room only; the group still has no children.
MXGroup::MXGroup(uint32_t code, size_t capacity) : MXObject(code) { children.reserve(capacity); }

MXGroup::MXGroup(const MXGroup& other) : MXObject(other.type) {
  children.reserve(other.children.size());
  for (const auto& child : other.children) {
    // Null slots are copied as null slots, so an index means the same child in the copy.
    children.emplace_back(child ? child->clone() : nullptr);
  }
}

MXGroup::~MXGroup() = default;

MXObject* MXGroup::addObject(MXObject* object) {
  children.emplace_back(object);
  return object;
}

MXObject* MXGroup::removeObject(size_t index) {
  if (index >= children.size()) return nullptr;
  // Releasing first keeps erase from deleting the object. The caller owns the result, and later
  // children move down by one index.
  MXObject* object = children[index].release();
  children.erase(children.begin() + std::ptrdiff_t(index));
  return object;
}

MXObject* MXGroup::replaceObject(size_t index, MXObject* object) {
  if (index >= children.size()) return object;
  children[index].reset(object);
  return nullptr;
}

MXObject* MXGroup::getChild(size_t index) const {
  return index < children.size() ? children[index].get() : nullptr;
}

// Null slots count as no bytes, matching write, which skips them.
uint64_t MXGroup::getSize() const {
  uint64_t total = 0;
  for (const auto& child : children) {
    if (child) total += child->getSize();
  }
  return total;
}

MXObject* MXGroup::clone() const { return new MXGroup(*this); }

int64_t MXGroup::write(ZWIOBase& stream) const {
  for (const auto& child : children) {
    if (child) child->write(stream);
  }
  // The number of slots, null ones included, and not a byte count as in MXObject::write.
  return int64_t(children.size());
}

// ---- MXArray

MXArray::MXArray(uint32_t code) : MXGroup(code) {}

MXArray::MXArray(const uint8_t* bytes, uint64_t length, uint32_t elementType, uint32_t code) : MXGroup(code) {
  if (length < 8) throw ZW::ZWError("M_A_Const", "Array header beyond item");
  const uint64_t count = readBE32(bytes);
  const uint64_t declaredSize = readBE32(bytes + 4);
  // Tested before the element size, so an empty array is accepted even when its declared size is
  // 0.
  if (count == 0) return;
  // Both factors come from 32-bit fields, so their 64-bit product cannot overflow. Three elements
  // of 16 bytes need an item of at least 8 + 48 = 56 bytes. The check precedes reserve, which
  // keeps a false count from requesting a huge allocation.
  if (declaredSize == 0 || count * declaredSize > length - 8) {
    throw ZW::ZWError("M_A_Const", "Array of " + std::to_string(count) + " x " +
                                       std::to_string(declaredSize) + " bytes beyond item of " +
                                       std::to_string(length) + " bytes");
  }
  children.reserve(size_t(count));
  uint64_t stride = declaredSize;
  for (uint64_t i = 0; i < count; ++i) {
    const uint64_t offset = 8 + i * stride;
    // Checked again for each element because the stride may exceed the declared size once the
    // first element has been built.
    if (offset + declaredSize > length) throw ZW::ZWError("M_A_Const", "Array element beyond item");
    addObject(createObject(elementType, bytes + offset, declaredSize));
    if (i == 0) {
      // From the second element on, the spacing is the size that the first object reports, which
      // addObject has just stored. A stride of 0 would place all further elements at the first
      // one's offset, hence the refusal.
      stride = elementSize;
      if (stride == 0) throw ZW::ZWError("M_A_Const", "Array element of no size");
    }
  }
}

// The base copy clones the children without passing through addObject, so the element size has to
// be carried over here.
MXArray::MXArray(const MXArray& other) : MXGroup(other), elementSize(other.elementSize) {}

// Ownership passes in even when the call fails: an object whose type differs from the first
// child's is deleted before the throw, so the caller must not touch it afterwards. The first
// object sets the element size for the array header; later sizes are not compared with it.
MXObject* MXArray::addObject(MXObject* object) {
  if (!children.empty() && children.front() && object && children.front()->getType() != object->getType()) {
    delete object;
    throw ZW::ZWError("M_A_aNO", "Wrong Object Type");
  }
  if (children.empty()) elementSize = object ? uint32_t(object->getSize()) : 0;
  return MXGroup::addObject(object);
}

MXObject* MXArray::addClone(const MXObject& object) { return addObject(object.clone()); }

MXObject* MXArray::getObject(size_t index) const { return children.at(index).get(); }

uint64_t MXArray::getSize() const { return 8 + uint32_t(uint32_t(children.size()) * elementSize); }

MXObject* MXArray::clone() const { return new MXArray(*this); }

std::string MXArray::toString() const {
  return "MXArray Object Count: " + std::to_string(children.size()) + "\n";
}

// Writes the layout that the reading constructor expects, count and element size before the
// elements. The result is the element count from MXGroup::write.
int64_t MXArray::write(ZWIOBase& stream) const {
  uint8_t header[8];
  writeBE(header, children.size(), 4);
  writeBE(header + 4, elementSize, 4);
  stream.write(header, 8);
  return MXGroup::write(stream);
}

// ---- MXSimpleType

MXSimpleType::MXSimpleType(const uint8_t* bytes, uint32_t code)
    : MXObject(bytes, simpleTypeSize(code), code) {}

// Signed and unsigned codes share this path, because the value is stored as a bit pattern of the
// type's size: 25 with code 5 becomes 00 19.
MXSimpleType::MXSimpleType(uint32_t code, int64_t value) : MXObject(simpleTypeSize(code), code) {
  if (data) writeBE(mutableData(), uint64_t(value), int(size));
}

// Reads without sign extension, so signed getters cast to their own width: FF FF FF FF becomes -1
// in getInt32.
uint64_t MXSimpleType::raw() const { return data ? readBE(data.get(), int(size)) : 0; }

// This and the following getters answer 0 (or false) when the type code is another one, so a
// caller that must tell a stored zero from a wrong type checks getType first.
bool MXSimpleType::getBoolean() const { return type == kMXBoolean && raw() != 0; }
uint8_t MXSimpleType::getUInt8() const { return type == kMXUInt8 ? uint8_t(raw()) : 0; }
uint16_t MXSimpleType::getUInt16() const { return type == kMXUInt16 ? uint16_t(raw()) : 0; }
int32_t MXSimpleType::getInt32() const { return type == kMXInt32 ? int32_t(raw()) : 0; }
uint32_t MXSimpleType::getUInt32() const { return type == kMXUInt32 ? uint32_t(raw()) : 0; }
uint64_t MXSimpleType::getUInt64() const { return type == kMXUInt64 ? raw() : 0; }
uint64_t MXSimpleType::getLength() const { return type == kMXLength ? raw() : 0; }
int64_t MXSimpleType::getPosition() const { return type == kMXPosition ? int64_t(raw()) : 0; }

void MXSimpleType::setUInt32(uint32_t value) {
  if (type == kMXUInt32 && data) writeBE(mutableData(), value, 4);
}

void MXSimpleType::setUInt64(uint64_t value) {
  if (type == kMXUInt64 && data) writeBE(mutableData(), value, 8);
}

MXObject* MXSimpleType::clone() const { return new MXSimpleType(*this); }

std::string MXSimpleType::toString() const {
  switch (type) {
    case kMXBoolean: return raw() == 0 ? "FALSE" : "TRUE";
    case kMXUInt8:
    case kMXUInt16: return std::to_string(raw());
    case kMXLength:
      // Byte 0 holds the sign bit of the big-endian 64-bit value, so negative lengths such as -1
      // take this branch. getLength returns the same bits unsigned, as a very large number.
      if (data && (data[0] & 0x80)) return "Unknown Lenght";
      return std::to_string(int64_t(raw()));
    case kMXPosition: return std::to_string(int64_t(raw()));
    default: return "Unknown SimpleType";
  }
}

// ---- MXString

MXString::MXString(const uint8_t* bytes, uint64_t length, uint32_t code) : MXObject(bytes, length, code) {}

// Each char becomes one unit with a zero high byte, so "ab" is stored as 00 61 00 62. Multi-byte
// UTF-8 is not decoded; every byte turns into its own unit. Null text gives an empty value.
MXString::MXString(const char* text) : MXObject(kMXString16) {
  const size_t n = text ? std::strlen(text) : 0;
  allocate(2 * n);
  for (size_t i = 0; data && i < n; ++i) {
    data[2 * i] = 0;
    data[2 * i + 1] = uint8_t(text[i]);
  }
}

MXString::MXString(const char16_t* text) : MXObject(kMXString16) {
  size_t n = 0;
  while (text && text[n]) ++n;
  allocate(2 * (n + 1));
  // Running to n inclusive writes the terminator, so u"ab" takes 6 bytes and null text is stored
  // as 00 00.
  for (size_t i = 0; data && i <= n; ++i) writeBE(mutableData() + 2 * i, text ? text[i] : 0, 2);
}

MXObject* MXString::clone() const { return new MXString(*this); }

// ---- MXRatio

MXRatio::MXRatio(const uint8_t* bytes) : MXObject(bytes, 8, kMXRational) {}

MXRatio::MXRatio(uint32_t packedRate) : MXObject(8, kMXRational) { set(packedRate); }

// The packed form has the numerator in the upper 16 bits and the denominator in the lower:
// 0x00190001 is stored as 00 00 00 19 00 00 00 01, or 25:1.
void MXRatio::set(uint32_t packedRate) {
  if (type != kMXRational || !data) return;
  writeBE(mutableData(), packedRate >> 16, 4);
  writeBE(mutableData() + 4, packedRate & 0xFFFF, 4);
}

int32_t MXRatio::getNumerator() const { return data ? int32_t(readBE32(data.get())) : 0; }
int32_t MXRatio::getDenominator() const { return data ? int32_t(readBE32(data.get() + 4)) : 0; }

uint32_t MXRatio::getEditRate() const {
  if (!data) return 0;
  const uint32_t n = readBE32(data.get());
  const uint32_t d = readBE32(data.get() + 4);
  if (d == 0) return n << 16;
  // A whole rate is reduced to denominator 1, so 50/2 gives 0x00190001. Other fractions stay as
  // they are: 30000/1001 gives 0x753003E9.
  if (n % d == 0) return (n / d) << 16 | 1;
  return n << 16 | (d & 0xFFFF);
}

MXObject* MXRatio::clone() const { return new MXRatio(*this); }

std::string MXRatio::toString() const {
  return std::to_string(getNumerator()) + ":" + std::to_string(getDenominator());
}

// ---- MXVersion

MXVersion::MXVersion(const uint8_t* bytes, uint32_t code)
    : MXObject(bytes, code == kMXProductVersion ? 10 : 2, code) {}

MXVersion::MXVersion(uint8_t major, uint8_t minor) : MXObject(2, kMXVersionType) {
  if (data) {
    data[0] = major;
    data[1] = minor;
  }
}

MXVersion::MXVersion(uint16_t major, uint16_t minor, uint16_t patch, uint16_t build, uint16_t release)
    : MXObject(10, kMXProductVersion) {
  const uint16_t fields[5] = {major, minor, patch, build, release};
  for (int i = 0; data && i < 5; ++i) writeBE(mutableData() + 2 * i, fields[i], 2);
}

// A product version holds five 16-bit fields, so field(4) reads bytes 8 and 9; a plain version
// holds single bytes. An index beyond the buffer gives 0.
uint16_t MXVersion::field(int index) const {
  if (!data) return 0;
  if (type == kMXProductVersion)
    return size >= uint64_t(2 * index + 2) ? readBE16(data.get() + 2 * index) : 0;
  return size > uint64_t(index) ? data[index] : 0;
}

std::string MXVersion::releaseText() const {
  static const char* const kTexts[6] = {
      "Unknown version",          "Released version",
      "Development version",      "Released version with Patches",
      "Pre-release beta version", "Private version not intended for general release"};
  if (type != kMXProductVersion || !data) return std::string();
  const uint16_t release = field(4);
  // Release numbers from the file may be outside the table; 6 and above give an empty text.
  return release < 6 ? kTexts[release] : std::string();
}

MXObject* MXVersion::clone() const { return new MXVersion(*this); }

std::string MXVersion::toString() const {
  std::string text = "V " + std::to_string(field(0)) + "." + std::to_string(field(1));
  if (type == kMXProductVersion) {
    text += "." + std::to_string(field(2)) + "." + std::to_string(field(3)) + " " + releaseText();
  }
  return text;
}

// ---- TimeStamp

TimeStamp::TimeStamp() : MXObject(8, kMXTimeStamp) {
  const MXCalendarTime t = currentCalendarTime();
  if (!data) return;
  writeBE(mutableData(), uint16_t(t.year), 2);
  data[2] = uint8_t(t.month);
  data[3] = uint8_t(t.day);
  data[4] = uint8_t(t.hour);
  data[5] = uint8_t(t.minute);
  data[6] = uint8_t(t.second);
  // Byte 7 counts units of 4 ms, 0 to 249: 500000 microseconds become 125, which toString
  // multiplies back to 500.
  data[7] = uint8_t(t.microsecond * 250 / 1000000);
}

TimeStamp::TimeStamp(const uint8_t* bytes) : MXObject(bytes, 8, kMXTimeStamp) {}

MXObject* TimeStamp::clone() const { return new TimeStamp(*this); }

std::string TimeStamp::toString() const {
  if (!data) return std::string();
  // The fields are not range-checked, but even the largest byte values fit within 40 characters.
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", readBE16(data.get()), data[2],
                data[3], data[4], data[5], data[6], data[7] * 4);
  return text;
}

// ---- DateTimeStamp

DateTimeStamp::DateTimeStamp(const uint8_t* bytes) : MXObject(bytes, 17, kMXDateTimeStamp) {}

// ---- Ber

Ber::Ber(const uint8_t* bytes, uint64_t available) : MXObject(kMXBer) {
  // Each early return without allocate leaves the buffer null, which is how a caller recognises an
  // encoding that could not be read.
  if (available == 0) return;
  if (bytes[0] < 0x80) {
    allocate(1);
    if (data) data[0] = bytes[0];
    return;
  }
  // Long form: the low 7 bits count the length bytes that follow. For 83 00 10 00 n is 3, four
  // bytes are kept and getValue returns 4096.
  const uint64_t n = bytes[0] & 0x7F;
  if (n > 8 || n + 1 > available) return;
  allocate(n + 1);
  if (data) std::memcpy(data.get(), bytes, size_t(n + 1));
}

// byteCount is the whole encoding including the lead byte: (4, 1000) gives 83 00 03 E8. A count of
// 1 stores 7 bits only, so values above 127 need at least 2. Counts outside 1 to 9 leave the
// object empty.
Ber::Ber(uint8_t byteCount, uint64_t value) : MXObject(kMXBer) {
  if (byteCount < 1 || byteCount > 9) return;
  allocate(byteCount);
  if (!data) return;
  if (byteCount == 1) {
    data[0] = uint8_t(value & 0x7F);
  } else {
    data[0] = uint8_t(0x80 | (byteCount - 1));
    writeBE(mutableData() + 1, value, byteCount - 1);
  }
}

// An empty object, or one with no length bytes, also gives 0, so a zero result does not prove that
// a length of 0 was encoded.
uint64_t Ber::getValue() const {
  if (!data || size == 0) return 0;
  if (data[0] < 0x80) return data[0];
  const int n = data[0] & 0x7F;
  if (n < 1 || n > 8 || uint64_t(n) + 1 > size) return 0;
  return readBE(data.get() + 1, n);
}

// ---- MXPictureComponentSizing

MXPictureComponentSizing::MXPictureComponentSizing(const uint8_t* bytes)
    : MXObject(kMXPictureComponentSizing),
      depth(uint8_t((bytes[0] & 0x7F) + 1)),
      isSigned((bytes[0] & 0x80) != 0),
      horizontalSeparation(bytes[1]),
      verticalSeparation(bytes[2]) {}

// d is the real depth, 1 to 128; write stores it less one in 7 bits.
MXPictureComponentSizing::MXPictureComponentSizing(uint8_t d, bool s, uint8_t h, uint8_t v)
    : MXObject(kMXPictureComponentSizing),
      depth(d),
      isSigned(s),
      horizontalSeparation(h),
      verticalSeparation(v) {}

MXObject* MXPictureComponentSizing::clone() const { return new MXPictureComponentSizing(*this); }

// Overridden because the fields live outside the buffer, which stays null, so the base version
// would write nothing. The first byte joins depth - 1 with the sign flag: signed 8-bit gives 0x87.
int64_t MXPictureComponentSizing::write(ZWIOBase& stream) const {
  const uint8_t bytes[3] = {uint8_t(uint8_t(depth - 1) | (isSigned ? 0x80 : 0)), horizontalSeparation,
                            verticalSeparation};
  return stream.write(bytes, 3);
}

// ---- timecode stamp

int makeTimecodeStamp(int64_t frameCount, int16_t roundedRate, uint8_t dropFrame, uint8_t* out) {
  const uint32_t tc = timecodeFromFrameCount(frameCount, roundedRate, dropFrame);
  // Packs two decimal digits into one byte, 29 becoming 0x29, and holds for values up to 99.
  auto bcd = [](uint32_t v) { return uint8_t((v / 10) << 4 | (v % 10)); };
  // Clears bytes 5 to 16, which are not set below; out must have room for 17 bytes.
  std::memset(out, 0, 17);
  out[0] = 0x81;
  // The flag shares the byte with the tens digit, and bit 0x40 is free only while the value is
  // below 40: 29 with drop frame becomes 0x69.
  out[1] = uint8_t(bcd(tc & 0xFF) | (dropFrame ? 0x40 : 0));
  out[2] = bcd((tc >> 8) & 0xFF);
  out[3] = bcd((tc >> 16) & 0xFF);
  out[4] = bcd(tc >> 24);
  return 17;
}

}  // namespace MXF
