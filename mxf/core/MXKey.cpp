#include "mxf/core/MXKey.h"

#include <cstdio>
#include <cstring>

#include "mxf/core/MXBytes.h"
#include "mxf/core/MXEnvironment.h"
#include "mxf/core/ZWError.h"

namespace MXF {

int parseDottedHex(const char* text, uint8_t* out, int maxCount) {
  int index = 0;
  if (!text || maxCount <= 0) return 1;
  for (const char* p = text; *p; ++p) {
    char c = *p;
    if (c == '.') {
      if (++index >= maxCount) return index;
      continue;
    }
    int value;
    if (c >= '0' && c <= '9') {
      value = c - '0';
    } else if ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')) {
      value = (c & 0x0F) + 9;
    } else {
      value = (c + 9) & 0x0F;
    }
    out[index] = uint8_t(out[index] << 4 | value);
  }
  return index + 1;
}

namespace {

enum class VersionByte { Exact, UpTo, Ignore };

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool matchPattern(const uint8_t key[16], const char* pattern, VersionByte version) {
  if (!pattern) return false;
  const char* p = pattern;
  for (int i = 0; i < 16; ++i) {
    if (*p == '\0') return true;
    for (int half = 0; half < 2; ++half, ++p) {
      const int keyDigit = half == 0 ? key[i] >> 4 : key[i] & 0x0F;
      if (*p == '?') continue;
      const int digit = hexDigit(*p);
      if (digit < 0) return false;  // also the end of the text inside a group
      if (i == 7 && version == VersionByte::Ignore) continue;
      if (i == 7 && version == VersionByte::UpTo) {
        if (keyDigit > digit) return false;
      } else if (keyDigit != digit) {
        return false;
      }
    }
    if (i < 15) {
      if (*p == '\0') return true;  // the pattern ends after a whole group
      if (*p != '.') return false;
      ++p;
    }
  }
  return true;
}

constexpr uint64_t kVersionByteMask = ~uint64_t(0xFF);

}  // namespace

MXKey16::MXKey16() : MXObject(kMXNone) {}

MXKey16::MXKey16(const uint8_t* bytes, uint32_t keyType)
    : MXObject(keyType), high(readBE64(bytes)), low(readBE64(bytes + 8)) {}

MXKey16::MXKey16(uint32_t keyType, const char* dotted) : MXObject(keyType) {
  uint8_t bytes[16] = {};
  parseDottedHex(dotted, bytes, 16);
  high = readBE64(bytes);
  low = readBE64(bytes + 8);
}

MXKey16::MXKey16(uint32_t keyType, uint64_t h, uint64_t l) : MXObject(keyType), high(h), low(l) {}

MXKey16::MXKey16(const MXKey16& other) : MXObject(other.type), high(other.high), low(other.low) {}

MXKey16& MXKey16::operator=(const MXKey16& other) {
  type = other.type;
  high = other.high;
  low = other.low;
  return *this;
}

bool MXKey16::operator<(const MXKey16& other) const {
  const uint64_t a = high & kVersionByteMask;
  const uint64_t b = other.high & kVersionByteMask;
  if (a != b) return a < b;
  return low < other.low;
}

bool MXKey16::matches(const char* pattern) const {
  uint8_t bytes[16];
  getBigEndianBytes(bytes);
  return matchPattern(bytes, pattern, VersionByte::Exact);
}

bool MXKey16::differs(const char* pattern) const { return !pattern || !matches(pattern); }

bool MXKey16::matchesUpToVersion(const char* pattern) const {
  uint8_t bytes[16];
  getBigEndianBytes(bytes);
  return matchPattern(bytes, pattern, VersionByte::UpTo);
}

bool MXKey16::matchesIgnoringVersion(const char* pattern) const {
  uint8_t bytes[16];
  getBigEndianBytes(bytes);
  return matchPattern(bytes, pattern, VersionByte::Ignore);
}

uint8_t MXKey16::getByte(unsigned n) const {
  if (n > 15) return 0;
  return n < 8 ? uint8_t(high >> (8 * (7 - n))) : uint8_t(low >> (8 * (15 - n)));
}

void MXKey16::getBytes(uint64_t out[2]) const {
  out[0] = high;
  out[1] = low;
}

uint8_t* MXKey16::getBigEndianBytes(uint8_t* out) const {
  writeBE(out, high, 8);
  writeBE(out + 8, low, 8);
  return out + 16;
}

std::string MXKey16::toDottedString() const {
  char text[48];
  uint8_t b[16];
  getBigEndianBytes(b);
  std::snprintf(text, sizeof text,
                "%02x.%02x.%02x.%02x.%02x.%02x.%02x.%02x.%02x.%02x.%02x.%02x.%02x.%02x.%02x.%02x", b[0], b[1],
                b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
  return text;
}

MXObject* MXKey16::clone() const { return new MXKey16(*this); }

std::string MXKey16::toString() const {
  char text[40];
  uint8_t b[16];
  getBigEndianBytes(b);
  std::snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14],
                b[15]);
  return text;
}

int64_t MXKey16::write(ZWIOBase& stream) const {
  uint8_t b[16];
  getBigEndianBytes(b);
  return stream.write(b, 16);
}

uint32_t MXKey::getKeySize(uint32_t type) {
  switch (type) {
    case kMXInt32: return 4;
    case kMXUUID:
    case kMXUL:
    case kMXLabelValue: return 16;
    case kMXUMID: return 32;
    case kMXExtendedUMID: return 64;
    default: throw ZW::ZWError("M_K_gKS", "Wrong Type");
  }
}

MXKey::MXKey(uint32_t keyType) : MXObject(getKeySize(keyType), keyType) {
  std::memset(mutableData(), 0, size_t(size));
}

MXKey::MXKey(const uint8_t* bytes, uint32_t keyType) : MXObject(bytes, getKeySize(keyType), keyType) {}

MXKey::MXKey(uint32_t keyType, const uint64_t* numbers) : MXObject(getKeySize(keyType), keyType) {
  if (size == 4) {
    writeBE(mutableData(), uint32_t(numbers[0]), 4);
  } else {
    for (uint64_t i = 0; i < size / 8; ++i) writeBE(mutableData() + 8 * i, numbers[i], 8);
  }
}

bool MXKey::isEqual(const MXKey& other) const {
  return data && other.data && size == other.size &&
         std::memcmp(data.get(), other.data.get(), size_t(size)) == 0;
}

bool MXKey::isEqualTo(const uint64_t* numbers) const {
  if (!data || size < 16) return false;
  const uint64_t words = size > 16 ? 4 : 2;
  for (uint64_t i = 0; i < words && 8 * (i + 1) <= size; ++i) {
    if (readBE64(data.get() + 8 * i) != numbers[i]) return false;
  }
  return true;
}

bool MXKey::isZero() const {
  for (uint64_t i = 0; data && i < size; ++i) {
    if (data[i] != 0) return false;
  }
  return true;
}

void MXKey::generateUMID(uint8_t materialType) {
  if (type != kMXUMID || !data || size != 32) return;
  static const uint8_t kLabel[10] = {0x06, 0x0A, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x05, 0x01, 0x01};
  uint8_t* p = mutableData();
  std::memcpy(p, kLabel, 10);
  p[10] = (materialType >= 5 && materialType <= 15) ? materialType : 15;
  p[11] = 0;
  p[12] = 0x13;
  p[13] = p[14] = p[15] = 0;
  const MXCalendarTime t = currentCalendarTime();
  writeBE(p + 16, uint16_t(t.year - 1900), 2);
  p[18] = uint8_t(t.month - 1);
  p[19] = uint8_t(t.day);
  p[20] = uint8_t(t.hour);
  p[21] = uint8_t(t.minute);
  p[22] = uint8_t(t.second);
  p[23] = 0;
  randomBytes(p + 24, 8);
}

MXObject* MXKey::clone() const { return new MXKey(*this); }

std::string MXKey::toString() const {
  if (!data) return std::string();
  std::string text;
  char digits[4];
  if (type == kMXUMID) {
    text = "0x";
    for (uint64_t i = 0; i < size; ++i) {
      std::snprintf(digits, sizeof digits, "%02X", data[i]);
      text += digits;
    }
    return text;
  }
  for (uint64_t i = 0; i < size; ++i) {
    std::snprintf(digits, sizeof digits, i ? ".%02x" : "%02x", data[i]);
    text += digits;
  }
  return text;
}

}  // namespace MXF
