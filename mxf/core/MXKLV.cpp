#include "mxf/core/MXKLV.h"

#include <cstring>
#include <limits>
#include <memory>

#include "mxf/core/MXBytes.h"
#include "mxf/core/MXDiagnostics.h"
#include "mxf/core/MXDictionary.h"
#include "mxf/core/MXErrorWrapping.h"
#include "mxf/core/MXLabels.h"
#include "mxf/core/MXPartition.h"
#include "mxf/core/MXPrimerPack.h"
#include "mxf/core/ZWError.h"

namespace MXF {

namespace {

bool isFillKey(const MXKey16& key) { return key.matches(Labels::kFillPattern); }
bool isPrimerKey(const MXKey16& key) { return key.isEqualTo(Labels::kPrimerPackKey); }
bool isPartitionKey(const MXKey16& key) { return key.matches(Labels::kPartitionPackPattern); }

// One member of the partition pack: label, type code, byte offset in a pack read from a file.
struct PackMember {
  MXLabel label;
  uint32_t type;
  uint32_t offset;
};
const PackMember kPackMembers[] = {
    {Labels::kMajorVersion, kMXUInt16, 0},
    {Labels::kMinorVersion, kMXUInt16, 2},
    {Labels::kKAGSize, kMXUInt32, 4},
    {Labels::kThisPartition, kMXUInt64, 8},
    {Labels::kPreviousPartition, kMXUInt64, 16},
    {Labels::kFooterPartition, kMXUInt64, 24},
    {Labels::kHeaderByteCount, kMXUInt64, 32},
    {Labels::kIndexByteCount, kMXUInt64, 40},
    {Labels::kPackIndexSID, kMXUInt32, 48},
    {Labels::kBodyOffset, kMXUInt64, 52},
    {Labels::kPackBodySID, kMXUInt32, 60},
    {Labels::kPackOperationalPattern, kMXUL, 64},
};
constexpr uint64_t kPackEssenceContainersOffset = 80;
constexpr uint64_t kPackMinimumLength = 88;

// The largest value a BER of `berSize` bytes can hold.
uint64_t berCapacity(uint8_t berSize) {
  if (berSize <= 1) return 0x7F;
  if (berSize >= 9) return std::numeric_limits<uint64_t>::max();
  return (uint64_t(1) << (8 * (berSize - 1))) - 1;
}

void writeZeros(ZWIOBase& stream, uint64_t count) {
  static const uint8_t kZeros[4096] = {};
  while (count > 0) {
    const uint64_t n = count < sizeof kZeros ? count : sizeof kZeros;
    stream.write(kZeros, int64_t(n));
    count -= n;
  }
}

}  // namespace

MXKLV::MXKLV(const uint8_t* bytes, uint64_t available, MXPartitionHeader* partition)
    : MXGroup(kMXKLV), owner(partition) {
  if (available < 16) throw ZW::ZWError("M_KLV_u", "Truncated KLV key");
  key = MXKey16(bytes, kMXUL);
  unpack(bytes, available);
}

MXKLV::MXKLV(uint8_t bers, const MXKey16& k)
    : MXGroup(kMXKLV), key(kMXUL, k.getHigh(), k.getLow()), berSize(bers) {
  wrapOnce("M_KLV_Const", [&] {
    if (isPrimerKey(key)) {
      appendMember(MXKey16(kMXUL, Labels::kLocalTagEntryBatch), new MXPrimerPack());
    } else if (isPartitionKey(key)) {
      appendMember(MXKey16(kMXUL, Labels::kMajorVersion), new MXSimpleType(kMXUInt16, 1));
      appendMember(MXKey16(kMXUL, Labels::kMinorVersion), new MXSimpleType(kMXUInt16, 2));
      appendMember(MXKey16(kMXUL, Labels::kKAGSize), new MXSimpleType(kMXUInt32, 512));
      for (const MXLabel& l : {Labels::kThisPartition, Labels::kPreviousPartition, Labels::kFooterPartition,
                               Labels::kHeaderByteCount, Labels::kIndexByteCount}) {
        appendMember(MXKey16(kMXUL, l), new MXSimpleType(kMXUInt64, 0));
      }
      appendMember(MXKey16(kMXUL, Labels::kPackIndexSID), new MXSimpleType(kMXUInt32, 0));
      appendMember(MXKey16(kMXUL, Labels::kBodyOffset), new MXSimpleType(kMXUInt64, 0));
      appendMember(MXKey16(kMXUL, Labels::kPackBodySID), new MXSimpleType(kMXUInt32, 0));
      appendMember(MXKey16(kMXUL, Labels::kPackOperationalPattern), new MXKey16(kMXUL, Labels::kOP1a));
      appendMember(MXKey16(kMXUL, Labels::kPackEssenceContainers), new MXArray(kMXBatch));
    } else if (!isFillKey(key)) {
      throw ZW::ZWError("M_KLV_Const", "Unknown KLV");
    }
  });
}

MXKLV::MXKLV(MXPartitionHeader* partition, const MXKey16& k)
    : MXGroup(kMXKLV), owner(partition), key(kMXUL, k.getHigh(), k.getLow()), berSize(4) {
  if (!owner) throw ZW::ZWError(ZW::ZWError(), "M_KLV_Const");
  if (!isLocalSet()) throw ZW::ZWError("M_KLV_Const", "Unknown KLV");
  wrapAlways("M_KLV_Const",
             [&] { setObjectOwned(MXKey16(kMXUL, Labels::kInstanceUID), owner->nextInstanceUID().clone()); });
}

MXKLV::MXKLV(const MXKLV& other)
    : MXGroup(other),
      owner(other.owner),
      key(other.key),
      berSize(other.berSize),
      fixedLength(other.fixedLength),
      memberIndex(other.memberIndex),
      memberLabels(other.memberLabels),
      fileOffset(other.fileOffset),
      hasFileOffset(other.hasFileOffset) {}

bool MXKLV::isLocalSet() const { return key.matches(Labels::kLocalSetPattern); }

MXPrimerPack* MXKLV::primer() const { return owner ? owner->getPrimer() : nullptr; }

void MXKLV::appendMember(const MXKey16& label, MXObject* value) {
  auto it = memberIndex.find(label);
  if (it != memberIndex.end()) {
    // A label met twice keeps one member: the later value replaces the earlier.
    children[it->second].reset(value);
    memberLabels[it->second] = label;
    return;
  }
  memberIndex[label] = uint32_t(children.size());
  memberLabels.push_back(label);
  children.emplace_back(value);
}

const MXKey16* MXKLV::getLabelAt(size_t index) const {
  return index < memberLabels.size() ? &memberLabels[index] : nullptr;
}

MXObject* MXKLV::getObject(const MXKey16& label) const {
  auto it = memberIndex.find(label);
  if (it == memberIndex.end()) {
    ZW::ZWError e("M_KLV_gO", "Object 0x" + hexText(label.getLow()) + " not found\n");
    if (hasFileOffset) e.atOffset(fileOffset);
    throw e;
  }
  return children.at(it->second).get();
}

bool MXKLV::hasObject(const MXKey16& label) const { return memberIndex.count(label) != 0; }

MXObject* MXKLV::setObjectOwned(const MXKey16& label, MXObject* value) {
  std::unique_ptr<MXObject> owned(value);
  return wrapOnce("M_KLV_sO", [&]() -> MXObject* {
    auto it = memberIndex.find(label);
    if (it == memberIndex.end()) {
      if (!isLocalSet()) throw ZW::ZWError("M_KLV_sO", "Can't only add to 2BT2BS KLVs");
      if (MXPrimerPack* p = primer()) p->addKey(label);
      appendMember(label, owned.release());
      return value;
    }
    MXObject* present = children.at(it->second).get();
    if (present && value && present->getType() != value->getType()) {
      throw ZW::ZWError("M_KLV_sO", "Wrong Object Type for 0x" + hexText(label.getLow()) + "\n");
    }
    children[it->second] = std::move(owned);
    return value;
  });
}

MXObject* MXKLV::setObject(const MXKey16& label, const MXObject& value) {
  return setObjectOwned(label, value.clone());
}

uint64_t MXKLV::getSize() const {
  uint64_t length = fixedLength;
  if (length == 0) {
    const bool local = isLocalSet();
    for (const auto& child : children) {
      if (child) length += child->getSize() + (local ? 4 : 0);
    }
  }
  return 16 + berSize + length;
}

MXObject* MXKLV::clone() const { return new MXKLV(*this); }

int64_t MXKLV::write(ZWIOBase& stream) const {
  if (berSize < 1 || berSize > 9) {
    throw ZW::ZWError("M_KLV_w", "Length field of " + std::to_string(berSize) + " bytes");
  }
  const uint64_t total = getSize();
  const uint64_t length = total - 16 - berSize;
  if (length > berCapacity(berSize)) {
    throw ZW::ZWError("M_KLV_w", "Value of " + std::to_string(length) + " bytes does not fit a length of " +
                                     std::to_string(berSize) + " bytes");
  }
  const bool fill = isFillKey(key);
  if (!fill && fixedLength != 0) {
    throw ZW::ZWError("M_KLV_w", "Value of item 0x" + hexText(key.getLow()) + " was not kept");
  }
  const bool local = isLocalSet();
  MXPrimerPack* tags = primer();
  if (local && !children.empty() && !tags) {
    throw ZW::ZWError("M_KLV_w", "Local set without a primer pack");
  }
  key.write(stream);
  Ber(berSize, length).write(stream);
  if (fill) {
    writeZeros(stream, fixedLength);
    return int64_t(total);
  }
  for (size_t i = 0; i < children.size(); ++i) {
    const MXObject* child = children[i].get();
    if (!child) continue;
    if (local) {
      const uint64_t n = child->getSize();
      if (n > 0xFFFF) {
        throw ZW::ZWError("M_KLV_w", "Local item 0x" + hexText(memberLabels[i].getLow()) + " of " +
                                         std::to_string(n) + " bytes is too long");
      }
      uint8_t header[4];
      writeBE(header, tags->getTag(memberLabels[i]), 2);
      writeBE(header + 2, n, 2);
      stream.write(header, 4);
    }
    child->write(stream);
  }
  return int64_t(total);
}

void MXKLV::unpack(const uint8_t* bytes, uint64_t available) {
  if (available < 17) throw ZW::ZWError("M_KLV_u", "Truncated KLV length");
  const Ber ber(bytes + 16, available - 16);
  if (ber.getSize() == 0) throw ZW::ZWError("M_KLV_u", "Bad KLV length");
  berSize = uint8_t(ber.getSize());
  const uint64_t start = 16 + berSize;
  const uint64_t length = ber.getValue();
  if (length > available - start) {
    throw ZW::ZWError("M_KLV_u", "KLV length " + std::to_string(length) + " beyond the " +
                                     std::to_string(available - start) + " bytes held");
  }
  if (length == 0) return;
  const uint8_t* value = bytes + start;

  if (isFillKey(key)) {
    fixedLength = length;
  } else if (isPrimerKey(key)) {
    auto* read = new MXPrimerPack(value, length);
    appendMember(MXKey16(kMXUL, Labels::kLocalTagEntryBatch), read);
    if (MXPrimerPack* p = primer()) *p = *read;
  } else if (isPartitionKey(key)) {
    if (length < kPackMinimumLength) {
      throw ZW::ZWError("M_KLV_u", "Partition pack of " + std::to_string(length) + " bytes is too short");
    }
    for (const PackMember& m : kPackMembers) {
      appendMember(MXKey16(kMXUL, m.label), createObject(m.type, value + m.offset, length - m.offset));
    }
    appendMember(MXKey16(kMXUL, Labels::kPackEssenceContainers),
                 new MXArray(value + kPackEssenceContainersOffset, length - kPackEssenceContainersOffset,
                             kMXUL, kMXBatch));
  } else if (isLocalSet()) {
    unpackLocalSet(value, length);
  } else if (key.isEqualTo(Labels::kTextKey)) {
    appendMember(MXKey16(kMXUL, Labels::kTextKey), new MXString(value, length, kMXString8));
  } else {
    fixedLength = length;
  }
}

void MXKLV::unpackLocalSet(const uint8_t* value, uint64_t length) {
  static const MXPrimerPack kNoPrimer;
  const MXPrimerPack* tags = primer() ? primer() : &kNoPrimer;
  if (length < 5) return;
  const uint64_t end = length - 4;
  for (uint64_t p = 0; p < end;) {
    const uint16_t tag = readBE16(value + p);
    const uint64_t n = readBE16(value + p + 2);
    if (p + n <= end) {
      try {
        const MXKey16 label = tags->getKey(tag);
        appendMember(label, createObjectForKey(label, value + p + 4, n));
      } catch (const ZW::ZWError& e) {
        if (e.getWhere() == "M_KLV_u") {
          e.print(warningStream());
          return;
        }
        std::fputs("M_KLV_u: Warning! Unknown Tag or Key, ignoring KLV item\n", warningStream());
        e.print(warningStream());
      }
    }
    p += 4 + n;
  }
}

void MXKLV::writeFillItem(uint64_t totalSize, uint8_t berSize, ZWIOBase& stream) {
  if (totalSize < 16u + berSize) {
    throw ZW::ZWError("M_KLV_wFI",
                      "Fill of " + std::to_string(totalSize) + " bytes is shorter than an empty fill item");
  }
  MXKey16(kMXUL, Labels::kFillKey).write(stream);
  const uint64_t length = totalSize - 16 - berSize;
  Ber(berSize, length).write(stream);
  writeZeros(stream, length);
}

uint64_t MXKLV::totalSize(const uint8_t* bytes, uint64_t available) {
  if (available < 17) return 0;
  const Ber ber(bytes + 16, available - 16);
  if (ber.getSize() == 0) return 0;
  const uint64_t value = ber.getValue();
  const uint64_t head = 16 + ber.getSize();
  if (value > std::numeric_limits<uint64_t>::max() - head) return 0;
  return head + value;
}

uint64_t MXKLV::valueLength(const uint8_t* bytes, uint64_t available) {
  if (available < 17) return 0;
  return Ber(bytes + 16, available - 16).getValue();
}

}  // namespace MXF
