// Keys and labels: 16-byte identifiers (MXKey16) held as two big-endian
// halves, identifiers of other sizes (MXKey), dotted hexadecimal text and
// "??" pattern matching.
#pragma once

#include <cstdint>
#include <string>

#include "mxf/core/MXObject.h"

namespace MXF {

// A 16-byte constant: bytes 0-7 and 8-15, each read big-endian.
struct MXLabel {
  uint64_t high;
  uint64_t low;
};

// Whether the key bytes at `key` (file order) begin with the first `count`
// bytes of `label`, for telling kinds of KLV items apart by their key alone.
inline bool keyStartsWith(const uint8_t* key, MXLabel label, unsigned count) {
  for (unsigned i = 0; i < count && i < 16; ++i) {
    const uint64_t half = i < 8 ? label.high : label.low;
    if (key[i] != uint8_t(half >> (8 * (7 - i % 8)))) return false;
  }
  return true;
}

// Reads dotted hexadecimal groups into consecutive bytes of `out` (zeroed by
// the caller); stops at the end of the text or after `maxCount` bytes.
// Returns the number of groups read (1 for an empty text).
int parseDottedHex(const char* text, uint8_t* out, int maxCount);

class MXKey16 : public MXObject {
 public:
  MXKey16();
  MXKey16(const uint8_t* bytes, uint32_t keyType);  // 16 bytes in file order
  // Reads 16 bytes (type 19); "Can not read key" at "M_K16_const".
  explicit MXKey16(ZWIOBase& stream);
  MXKey16(uint32_t keyType, const char* dotted);
  MXKey16(uint32_t keyType, uint64_t h, uint64_t l);
  MXKey16(uint32_t keyType, MXLabel label) : MXKey16(keyType, label.high, label.low) {}
  MXKey16(const MXKey16& other);
  MXKey16& operator=(const MXKey16& other);

  bool operator==(const MXKey16& other) const { return high == other.high && low == other.low; }
  bool operator!=(const MXKey16& other) const { return !(*this == other); }
  // Map order: byte 7 (the registry version byte) takes no part.
  bool operator<(const MXKey16& other) const;

  // Dotted hexadecimal pattern, "?" matching any half-byte; a pattern that
  // ends after a whole group matches on the bytes it gives.
  bool matches(const char* pattern) const;
  bool differs(const char* pattern) const;
  // Byte 7 passes digit by digit when at most the pattern's digit.
  bool matchesUpToVersion(const char* pattern) const;
  // Byte 7 is not compared.
  bool matchesIgnoringVersion(const char* pattern) const;

  bool isEqualTo(uint64_t h, uint64_t l) const { return high == h && low == l; }
  bool isEqualTo(MXLabel label) const { return isEqualTo(label.high, label.low); }
  bool differsFrom(uint64_t h, uint64_t l) const { return !isEqualTo(h, l); }
  bool differsFrom(MXLabel label) const { return !isEqualTo(label); }

  uint64_t getHigh() const { return high; }
  uint64_t getLow() const { return low; }
  uint8_t getByte(unsigned n) const;
  void getBytes(uint64_t out[2]) const;
  uint8_t* getBigEndianBytes(uint8_t* out) const;  // returns out + 16
  std::string toDottedString() const;              // lower-case dotted hexadecimal

  uint64_t getSize() const override { return 16; }
  MXObject* clone() const override;
  std::string toString() const override;  // UUID text
  int64_t write(ZWIOBase& stream) const override;

 private:
  uint64_t high = 0;
  uint64_t low = 0;
};

class MXKey : public MXObject {
 public:
  // 4 for code 6, 16 for 18-20, 32 for 22, 64 for 23; throws "M_K_gKS" otherwise.
  static uint32_t getKeySize(uint32_t type);

  explicit MXKey(uint32_t keyType);                  // all bytes zero
  MXKey(const uint8_t* bytes, uint32_t keyType);     // getKeySize(keyType) bytes in file order
  MXKey(uint32_t keyType, const uint64_t* numbers);  // host-order numbers, stored big-endian

  bool isEqual(const MXKey& other) const;
  bool equals(const MXKey& other) const { return isEqual(other); }
  bool isEqualTo(const uint64_t* numbers) const;
  bool differsFrom(const uint64_t* numbers) const { return !isEqualTo(numbers); }
  // Every byte 0 (also when the key holds no bytes), as in a nil UMID.
  bool isZero() const;

  // Fills a UMID (code 22) as a basic SMPTE UMID; other keys are left alone.
  void generateUMID(uint8_t materialType);

  MXObject* clone() const override;
  std::string toString() const override;
};

}  // namespace MXF
