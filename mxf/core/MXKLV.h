// One KLV item: a 16-byte key, a BER length and a value held as members
// addressed by label (local sets and fixed packs) or only as a length (fill
// items and keys that are not understood).
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "mxf/core/MXKey.h"
#include "mxf/core/MXObject.h"

namespace MXF {

class MXPartitionHeader;
class MXPrimerPack;

class MXKLV : public MXGroup {
 public:
  // Reads one item from at most `available` bytes. Refuses (ZW::ZWError
  // "M_KLV_u") an item whose key or length does not fit or whose value runs
  // past the bytes given. Local sets resolve their tags through the owner's
  // primer pack; a primer pack item replaces the owner's primer.
  MXKLV(const uint8_t* bytes, uint64_t available, MXPartitionHeader* owner);
  // A pack for writing: the primer pack, a partition pack with its defaults,
  // or a fill item; any other key throws "M_KLV_Const".
  MXKLV(uint8_t berSize, const MXKey16& key);
  // A new local set with its Instance UID from the owner.
  MXKLV(MXPartitionHeader* owner, const MXKey16& key);
  MXKLV(const MXKLV& other);

  const MXKey16& getKey() const { return key; }
  uint8_t getBerSize() const { return berSize; }
  uint64_t getFixedLength() const { return fixedLength; }
  void setFixedLength(uint64_t length) { fixedLength = length; }
  bool isLocalSet() const;
  // Where the item was read in its file, once the reader says; errors about
  // its members ("M_KLV_gO") then carry that offset.
  void setFileOffset(uint64_t offset) {
    fileOffset = offset;
    hasFileOffset = true;
  }
  bool knowsFileOffset() const { return hasFileOffset; }
  uint64_t getFileOffset() const { return fileOffset; }

  MXObject* getObject(const MXKey16& label) const;  // throws "M_KLV_gO"
  MXObject* getObject(MXLabel label) const { return getObject(MXKey16(kMXUL, label)); }
  bool hasObject(const MXKey16& label) const;
  bool hasObject(MXLabel label) const { return hasObject(MXKey16(kMXUL, label)); }
  // Adds or replaces the member under the label, taking ownership.
  MXObject* setObjectOwned(const MXKey16& label, MXObject* value);
  MXObject* setObjectOwned(MXLabel label, MXObject* value) {
    return setObjectOwned(MXKey16(kMXUL, label), value);
  }
  // Adds or replaces the member with a clone of the value.
  MXObject* setObject(const MXKey16& label, const MXObject& value);
  MXObject* setObject(MXLabel label, const MXObject& value) {
    return setObject(MXKey16(kMXUL, label), value);
  }
  // The label of the member at a child index (null when there is none).
  const MXKey16* getLabelAt(size_t index) const;

  uint64_t getSize() const override;
  MXObject* clone() const override;
  int64_t write(ZWIOBase& stream) const override;

  void unpack(const uint8_t* bytes, uint64_t available);

  // Writes a fill item of `totalSize` bytes (at least 16 + berSize).
  static void writeFillItem(uint64_t totalSize, uint8_t berSize, ZWIOBase& stream);
  // Total bytes of the item that starts at `bytes` (key, length, value); 0
  // when the key or the length does not fit in `available` bytes or is invalid.
  static uint64_t totalSize(const uint8_t* bytes, uint64_t available);
  // The value length of that item (0 when it cannot be read).
  static uint64_t valueLength(const uint8_t* bytes, uint64_t available);

 private:
  void appendMember(const MXKey16& label, MXObject* value);
  void unpackLocalSet(const uint8_t* value, uint64_t length);
  MXPrimerPack* primer() const;

  MXPartitionHeader* owner = nullptr;
  MXKey16 key;
  uint8_t berSize = 4;
  uint64_t fixedLength = 0;
  std::map<MXKey16, uint32_t> memberIndex;
  std::vector<MXKey16> memberLabels;  // the label of each child, by index
  uint64_t fileOffset = 0;
  bool hasFileOffset = false;
};

}  // namespace MXF
