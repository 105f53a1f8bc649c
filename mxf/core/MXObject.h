// MXF values: a type code and, for plain values, an owned buffer holding the
// value in file byte order (big-endian). Containers hold owned children.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "mxf/core/ZWIOBase.h"

namespace MXF {

// Type codes of MXF values.
enum MXTypeCode : uint32_t {
  kMXNone = 0,
  kMXBoolean = 1,
  kMXInt8 = 2,
  kMXUInt8 = 3,
  kMXInt16 = 4,
  kMXUInt16 = 5,
  kMXInt32 = 6,
  kMXUInt32 = 7,
  kMXInt64 = 8,
  kMXUInt64 = 9,
  kMXString8 = 10,
  kMXString16 = 11,
  kMXLength = 12,
  kMXPosition = 13,
  kMXRational = 14,
  kMXVersionType = 15,
  kMXProductVersion = 16,
  kMXTimeStamp = 17,
  kMXUUID = 18,
  kMXUL = 19,
  kMXLabelValue = 20,
  kMXKeyNoSize = 21,
  kMXUMID = 22,
  kMXExtendedUMID = 23,
  kMXDateTimeStamp = 24,
  kMXIndexEntry = 25,
  kMXDeltaEntry = 26,
  kMXBer = 28,
  kMXKLV = 29,
  kMXArray = 36,
  kMXBatch = 37,
  kMXTrack = 38,
  kMXPartition = 39,
  kMXPackage = 42,
  kMXGroup = 43,
  kMXPrimerPack = 44,
  kMXMetadata = 45,
  kMXPictureComponentSizing = 46,
};

// Fixed byte size of the simple types 1-13 (0 for the strings and any other code).
uint32_t simpleTypeSize(uint32_t type);

class MXObject {
 public:
  MXObject();
  explicit MXObject(uint32_t type);
  MXObject(const uint8_t* bytes, uint64_t count, uint32_t type);
  MXObject(uint64_t count, uint32_t type);  // uninitialised buffer
  MXObject(const MXObject& other);
  MXObject& operator=(const MXObject& other);
  virtual ~MXObject();

  virtual bool isValid() const;
  virtual uint64_t getSize() const;
  virtual MXObject* clone() const;
  virtual std::string toString() const;
  virtual int64_t write(ZWIOBase& stream) const;

  uint32_t getType() const { return type; }
  const uint8_t* getData() const { return data.get(); }
  // Byte `index` of the value; "M_O_gB" without data or out of range.
  uint8_t getByte(uint64_t index) const;

 protected:
  uint8_t* mutableData() { return data.get(); }
  void allocate(uint64_t count);

  uint32_t type = kMXNone;
  std::unique_ptr<uint8_t[]> data;
  uint64_t size = 0;
};

// Makes the value of an item from its type code. Refuses (ZW::ZWError
// "M_O_cO") an item shorter than its type's fixed size; reads no byte beyond
// `length`.
MXObject* createObject(uint32_t type, const uint8_t* bytes, uint64_t length);

class MXGroup : public MXObject {
 public:
  MXGroup();
  explicit MXGroup(uint32_t type);
  MXGroup(uint32_t type, size_t capacity);
  MXGroup(const MXGroup& other);
  MXGroup& operator=(const MXGroup&) = delete;
  ~MXGroup() override;

  // Takes ownership and appends; returns the object.
  virtual MXObject* addObject(MXObject* object);
  // Detaches the child at the index (not deleted); null when out of range.
  MXObject* removeObject(size_t index);
  // Deletes the child at the index and stores the object there, returning
  // null; out of range the object is not stored and is returned to the caller.
  MXObject* replaceObject(size_t index, MXObject* object);

  size_t getCount() const { return children.size(); }
  MXObject* getChild(size_t index) const;  // null when out of range

  uint64_t getSize() const override;
  MXObject* clone() const override;
  int64_t write(ZWIOBase& stream) const override;

 protected:
  std::vector<std::unique_ptr<MXObject>> children;
};

class MXArray : public MXGroup {
 public:
  explicit MXArray(uint32_t type);
  // Reads a batch or array: 32-bit count, 32-bit element size, the elements.
  // Refuses (ZW::ZWError "M_A_Const") counts and sizes beyond `length`.
  MXArray(const uint8_t* bytes, uint64_t length, uint32_t elementType, uint32_t type);
  MXArray(const MXArray& other);

  MXObject* addObject(MXObject* object) override;
  MXObject* addClone(const MXObject& object);
  MXObject* getObject(size_t index) const;  // std::out_of_range beyond the count

  uint64_t getSize() const override;
  MXObject* clone() const override;
  std::string toString() const override;
  int64_t write(ZWIOBase& stream) const override;

 private:
  uint32_t elementSize = 0;
};

class MXSimpleType : public MXObject {
 public:
  MXSimpleType(const uint8_t* bytes, uint32_t type);  // reads the type's fixed size
  MXSimpleType(uint32_t type, int64_t value);

  bool getBoolean() const;
  uint8_t getUInt8() const;
  uint16_t getUInt16() const;
  int32_t getInt32() const;
  uint32_t getUInt32() const;
  uint64_t getUInt64() const;
  uint64_t getLength() const;
  int64_t getPosition() const;
  void setUInt32(uint32_t value);
  void setUInt64(uint64_t value);

  MXObject* clone() const override;
  std::string toString() const override;

 private:
  uint64_t raw() const;
};

class MXString : public MXObject {
 public:
  MXString(const uint8_t* bytes, uint64_t length, uint32_t type);
  explicit MXString(const char* text);      // UTF-16 units from bytes, no terminator
  explicit MXString(const char16_t* text);  // UTF-16, terminator included
  MXObject* clone() const override;
  // The text as UTF-8: 8-bit strings as they are, UTF-16 up to the first 0
  // unit (surrogate pairs joined, a lone surrogate as U+FFFD).
  std::string getText() const;
};

class MXRatio : public MXObject {
 public:
  explicit MXRatio(const uint8_t* bytes);
  explicit MXRatio(uint32_t packedRate);
  void set(uint32_t packedRate);
  int32_t getNumerator() const;
  int32_t getDenominator() const;
  uint32_t getEditRate() const;  // back to the packed form
  MXObject* clone() const override;
  std::string toString() const override;
};

class MXVersion : public MXObject {
 public:
  MXVersion(const uint8_t* bytes, uint32_t type);
  MXVersion(uint8_t major, uint8_t minor);
  MXVersion(uint16_t major, uint16_t minor, uint16_t patch, uint16_t build, uint16_t release);
  std::string releaseText() const;
  MXObject* clone() const override;
  std::string toString() const override;

 private:
  uint16_t field(int index) const;
};

class TimeStamp : public MXObject {
 public:
  TimeStamp();  // the current time, UTC
  explicit TimeStamp(const uint8_t* bytes);
  MXObject* clone() const override;
  std::string toString() const override;
};

class DateTimeStamp : public MXObject {
 public:
  explicit DateTimeStamp(const uint8_t* bytes);  // 17 bytes
};

// A KLV length in BER form.
class Ber : public MXObject {
 public:
  // Reads an encoding from at most `available` bytes; empty when it is
  // invalid (more than 8 length bytes) or does not fit.
  Ber(const uint8_t* bytes, uint64_t available);
  Ber(uint8_t byteCount, uint64_t value);
  // Reads an encoding from a stream: "Read ber header failed" when a byte is
  // missing, "BER to big" beyond 8 length bytes (both "M_B_const").
  explicit Ber(ZWIOBase& stream);
  uint64_t getValue() const;
};

class MXPictureComponentSizing : public MXObject {
 public:
  explicit MXPictureComponentSizing(const uint8_t* bytes);
  MXPictureComponentSizing(uint8_t depth, bool isSigned, uint8_t horizontal, uint8_t vertical);
  uint8_t getDepth() const { return depth; }
  bool getIsSigned() const { return isSigned; }
  uint8_t getHorizontalSeparation() const { return horizontalSeparation; }
  uint8_t getVerticalSeparation() const { return verticalSeparation; }
  uint64_t getSize() const override { return 3; }
  MXObject* clone() const override;
  int64_t write(ZWIOBase& stream) const override;

 private:
  uint8_t depth;
  bool isSigned;
  uint8_t horizontalSeparation;
  uint8_t verticalSeparation;
};

// Fills the 17-byte system item time stamp from a frame count; returns 17.
int makeTimecodeStamp(int64_t frameCount, int16_t roundedRate, uint8_t dropFrame, uint8_t* out);

}  // namespace MXF
