/*
 * Builds MXF partitions for writing, works out how large each region becomes, and puts pack,
 * header metadata and index segments on a stream in that order. A partition issues the instance
 * UIDs and holds the primer; its metadata points back to it for both and links its sets to each
 * other by UID. The size methods read the alignment grid and the reserved byte counts from the
 * pack, so a pack must exist before a size is asked for. Writing stores the final sizes in the
 * pack first, then pads each region with a fill item up to its computed size.
 */
#include "mxf/core/MXPartition.h"

#include "mxf/core/MXBytes.h"
#include "mxf/core/MXEnvironment.h"
#include "mxf/core/MXErrorWrapping.h"
#include "mxf/core/MXLabels.h"
#include "mxf/core/ZWError.h"

namespace MXF {

namespace {

using namespace Labels;

constexpr uint64_t kEmptyFillBytes = 20;  // 16-byte key and 4-byte length
constexpr uint64_t kOPAtomHeaderBytes = 32620;

}  // namespace

// ---- MXMetadata

MXMetadata::MXMetadata(MXPartitionHeader* partition) : MXObject(kMXMetadata), owner(partition) {}

// The owner pointer is shared, not cloned: the copy takes its primer from the same partition,
// which therefore has to outlive both objects. The two single sets are cloned because each
// metadata object owns its own.
MXMetadata::MXMetadata(const MXMetadata& other)
    : MXObject(other.type),
      owner(other.owner),
      preface(other.preface ? static_cast<MXKLV*>(other.preface->clone()) : nullptr),
      identifications(other.identifications),
      contentStorage(other.contentStorage ? static_cast<MXKLV*>(other.contentStorage->clone()) : nullptr),
      essenceContainerData(other.essenceContainerData),
      packages(other.packages) {}

MXMetadata::~MXMetadata() = default;

// Has to run before an identification, essence container data set or package is added, since those
// calls dereference the preface or the content storage created here. The content storage is made
// before the link because the preface refers to it by its instance UID.
void MXMetadata::setup(const TimeStamp& timeStamp) {
  wrapAlways("M_MD_const", [&] {
    preface.reset(newPreface(owner, timeStamp));
    contentStorage.reset(newContentStorage(owner));
    preface->setObject(kContentStorage, requireInstanceUID(*contentStorage));
  });
}

// The group keeps the set itself, while the preface lists only its instance UID. A reader joins
// the two again through that UID, so a set added without the second step would not be found from
// the preface.
MXKLV* MXMetadata::addIdentification(const char* company, const char* product, const char* version,
                                     const TimeStamp& timeStamp) {
  return wrapAlways("M_MD_aI", [&] {
    // getFirstUID does not advance the counter, so each identification added to this partition is
    // given the same value here.
    auto* id = static_cast<MXKLV*>(
        identifications.addObject(newIdentification(owner, timeStamp, owner->getFirstUID())));
    id->setObjectOwned(kCompanyName, new MXString(company));
    id->setObjectOwned(kProductName, new MXString(product));
    id->setObjectOwned(kVersionString, new MXString(version));
    id->setObjectOwned(kProductUID, new MXKey16(kMXUUID, 0, 0));
    id->setObjectOwned(kToolkitVersion, new MXVersion(3, 6, 0, 45, 1));
    arrayMemberOf(*preface, kIdentifications)->addClone(requireInstanceUID(*id));
    return id;
  });
}

// The set goes into its own group and its instance UID into the content storage. IndexSID 2 is the
// value that the partition pack and the index segments carry as well, so the three must be changed
// together.
MXKLV* MXMetadata::addEssenceContainerData(const MXKey& packageUMID) {
  return wrapAlways("M_MD_aECD", [&] {
    auto* ecd =
        static_cast<MXKLV*>(essenceContainerData.addObject(newEssenceContainerData(owner, packageUMID, 1)));
    ecd->setObjectOwned(kIndexSID, new MXSimpleType(kMXUInt32, 2));
    // The batch is created when the first set is added; a later call finds it and appends instead
    // of replacing the earlier references.
    if (!contentStorage->hasObject(kEssenceContainerData)) {
      contentStorage->setObjectOwned(kEssenceContainerData, new MXArray(kMXBatch));
    }
    arrayMemberOf(*contentStorage, kEssenceContainerData)->addClone(requireInstanceUID(*ecd));
    return ecd;
  });
}

MXPackage* MXMetadata::addPackage(const MXKey16& packageSetKey, const MXKey& umid,
                                  const TimeStamp& timeStamp) {
  return wrapAlways("M_PH_aP", [&] {
    auto* package =
        static_cast<MXPackage*>(packages.addObject(new MXPackage(owner, packageSetKey, umid, timeStamp)));
    arrayMemberOf(*contentStorage, kPackages)->addClone(*package->getInstanceUID());
    return package;
  });
}

// Nothing in the preface or the content storage is made to refer to this set; a caller who needs a
// link has to add it. These sets count in getSize and are written last.
MXKLV* MXMetadata::addSet(MXKLV* set) {
  return wrapAlways("M_PH_aAKLV", [&] { return static_cast<MXKLV*>(extraSets.addObject(set)); });
}

MXKLV* MXMetadata::getIdentification(size_t index) const {
  return static_cast<MXKLV*>(identifications.getChild(index));
}
MXKLV* MXMetadata::getEssenceContainerData(size_t index) const {
  return static_cast<MXKLV*>(essenceContainerData.getChild(index));
}
MXPackage* MXMetadata::getPackage(size_t index) const {
  return static_cast<MXPackage*>(packages.getChild(index));
}

// Has to add up exactly what write emits, because the fill behind the metadata is derived from
// this number. The 20 covers the primer's 16-byte key and 4-byte length: a primer with 10 entries
// gives 8 + 180 + 20 = 208 bytes.
uint64_t MXMetadata::getSize() const {
  uint64_t total = (owner && owner->getPrimer() ? owner->getPrimer()->getSize() : 8) + 20;
  if (preface) total += preface->getSize();
  total += identifications.getSize();
  if (contentStorage) total += contentStorage->getSize();
  total += essenceContainerData.getSize() + packages.getSize() + extraSets.getSize();
  return total;
}

MXObject* MXMetadata::clone() const { return new MXMetadata(*this); }

// The primer goes first and the preface second because the reading constructor passes over
// whatever stands before them. The result is the computed size, not a count of the bytes that
// reached the stream.
int64_t MXMetadata::write(ZWIOBase& stream) const {
  // Stands in when there is no owner or no primer; it writes an 8-byte value with no entries,
  // which matches the 8 that getSize assumes.
  static const MXPrimerPack kEmptyPrimer;
  const MXPrimerPack& primer = owner && owner->getPrimer() ? *owner->getPrimer() : kEmptyPrimer;
  MXKey16(kMXUL, kPrimerPackKey).write(stream);
  Ber(4, primer.getSize()).write(stream);
  primer.write(stream);
  if (preface) preface->write(stream);
  identifications.write(stream);
  if (contentStorage) contentStorage->write(stream);
  essenceContainerData.write(stream);
  packages.write(stream);
  extraSets.write(stream);
  return int64_t(getSize());
}

// ---- MXPartitionHeader

MXPartitionHeader::MXPartitionHeader(const MXKey16& packKey, MXPrimerPack* primerPack, uint32_t partitionKind,
                                     bool version13, uint64_t thisPartition, uint32_t kagSize,
                                     uint64_t headerByteCount, uint64_t indexByteCount,
                                     const TimeStamp& timeStamp)
    : MXObject(kMXPartition), kind(partitionKind), primer(primerPack) {
  // The base must be set before an identifier is drawn. The first one is taken here, ahead of the
  // metadata and index sets, and remembered for getFirstUID.
  issueBaseUID();
  hasIndex = indexByteCount != 0;
  const MXKey16 first = nextInstanceUID();
  firstHigh = first.getHigh();
  firstLow = first.getLow();

  pack = std::make_unique<MXKLV>(4, packKey);
  if (version13) {
    pack->setObjectOwned(kMajorVersion, new MXSimpleType(kMXUInt16, 1));
    pack->setObjectOwned(kMinorVersion, new MXSimpleType(kMXUInt16, 3));
  }
  pack->setObjectOwned(kKAGSize, new MXSimpleType(kMXUInt32, kagSize));
  pack->setObjectOwned(kThisPartition, new MXSimpleType(kMXUInt64, int64_t(thisPartition)));
  pack->setObjectOwned(kHeaderByteCount, new MXSimpleType(kMXUInt64, int64_t(headerByteCount)));
  pack->setObjectOwned(kIndexByteCount, new MXSimpleType(kMXUInt64, int64_t(indexByteCount)));
  if (hasIndex) pack->setObjectOwned(kPackIndexSID, new MXSimpleType(kMXUInt32, 2));
  // Any kind other than 4 selects the second label here, but the value is used only where isOPAtom
  // holds, so in effect it stands for kind 5.
  const MXLabel opAtom = kind == 4 ? kOPAtomKind4 : kOPAtomKind5;
  if (isOPAtom()) pack->setObjectOwned(kPackOperationalPattern, new MXKey16(kMXUL, opAtom));

  // A nonzero byte count does two jobs: it asks for header metadata, and it stays in the pack as
  // the minimum size that metadataSize reserves.
  if (headerByteCount != 0) {
    metadata = std::make_unique<MXMetadata>(this);
    metadata->setup(timeStamp);
    if (isOPAtom()) {
      metadata->getPreface()->setObjectOwned(kOperationalPattern, new MXKey16(kMXUL, opAtom));
    } else if (version13) {
      metadata->getPreface()->setObjectOwned(kVersion, new MXVersion(uint8_t(1), uint8_t(3)));
    }
  }
  // Relies on hasIndex having been set above; without it addIndexSegment does nothing and returns
  // null.
  if (hasIndex) addIndexSegment(0);
}

// Kind stays 0 and the pack stays empty, so this object can issue identifiers and supply a primer,
// while packSize, getSize and write throw.
MXPartitionHeader::MXPartitionHeader(MXPrimerPack* primerPack) : MXObject(kMXPartition), primer(primerPack) {
  issueBaseUID();
  const MXKey16 first = nextInstanceUID();
  firstHigh = first.getHigh();
  firstLow = first.getLow();
}

MXPartitionHeader::MXPartitionHeader(const MXPartitionHeader& other)
    : MXObject(other.type),
      kind(other.kind),
      baseHigh(other.baseHigh),
      baseLow(other.baseLow),
      hasIndex(other.hasIndex),
      firstHigh(other.firstHigh),
      firstLow(other.firstLow),
      primer(other.primer) {}

MXPartitionHeader::~MXPartitionHeader() = default;

// Bytes 0 and 1 start at zero because nextInstanceUID counts in them, and bytes 2 and 3 are a
// fixed mark. The other twelve bytes are random except for the six version and variant bits, which
// leaves 90 random bits to tell partitions apart.
void MXPartitionHeader::issueBaseUID() {
  uint8_t uuid[16];
  randomBytes(uuid, sizeof uuid);
  uuid[6] = uint8_t((uuid[6] & 0x0F) | 0x40);  // random UUID, version 4
  uuid[8] = uint8_t((uuid[8] & 0x3F) | 0x80);  // variant 1
  uuid[0] = 0;
  uuid[1] = 0;
  uuid[2] = 0x5A;  // 'Z'
  uuid[3] = 0x57;  // 'W'
  baseHigh = readBE64(uuid);
  baseLow = readBE64(uuid + 8);
}

// Returns the current value and then steps the top 16 bits, leaving the other 112 bits alone. The
// first calls yield identifiers starting 00 00, 00 01, 00 02; after 65536 of them the counter is
// back at 0.
MXKey16 MXPartitionHeader::nextInstanceUID() {
  MXKey16 uid(kMXUUID, baseHigh, baseLow);
  const uint16_t counter = uint16_t((baseHigh >> 48) + 1);
  baseHigh = (baseHigh & 0x0000FFFFFFFFFFFFull) | uint64_t(counter) << 48;
  return uid;
}

MXKey16 MXPartitionHeader::getFirstUID() const { return MXKey16(kMXUUID, firstHigh, firstLow); }

// The grid size is stored as a 32-bit number and the byte counts as 64-bit ones, so the stored
// type decides which getter is used. An item that is not a number is an error.
uint64_t MXPartitionHeader::packValue(MXLabel label) const {
  if (!pack) throw ZW::ZWError("M_H_gPV", "Partition has no pack");
  auto* value = dynamic_cast<MXSimpleType*>(pack->getObject(label));
  if (!value) throw ZW::ZWError("M_H_gPV", "Pack item is not a number");
  return value->getType() == kMXUInt32 ? value->getUInt32() : value->getUInt64();
}

// Returns the size of a fill item that brings the region to a multiple of the grid. The result is
// never between 1 and 19, since a fill item needs 20 bytes for its key and length. With a grid of
// 512, 1000 bytes get 24 and end at 1024, and 492 bytes get exactly 20. A region of 512 is already
// aligned but still gets a full 512. A grid of 0 or 1 means no fill.
uint64_t MXPartitionHeader::kagFill(uint64_t regionSize) const {
  return wrapAlways("M_H_KAGO", [&]() -> uint64_t {
    const uint64_t kag = packValue(kKAGSize);
    if (kag < 2) return 0;
    const uint64_t r = (regionSize + kEmptyFillBytes) % kag;
    return r == 0 ? kEmptyFillBytes : kag + kEmptyFillBytes - r;
  });
}

uint64_t MXPartitionHeader::packSize() const {
  return wrapAlways("M_H_gPHS", [&]() -> uint64_t {
    if (!pack) throw ZW::ZWError("M_H_gPV", "Partition has no pack");
    const uint64_t packBytes = pack->getSize();
    return packBytes + kagFill(packBytes);
  });
}

// Takes the larger of the aligned size and the HeaderByteCount in the pack. With a grid of 512,
// 1000 bytes align to 1024, but a reserve of 4096 makes the result 4096. Storing the result back
// as HeaderByteCount does not change the next answer, which write depends on.
uint64_t MXPartitionHeader::metadataSize() const {
  return wrapAlways("M_H_gMS", [&]() -> uint64_t {
    if (!metadata) return 0;
    const uint64_t metadataBytes = metadata->getSize();
    const uint64_t aligned = metadataBytes + kagFill(metadataBytes);
    const uint64_t reserved = packValue(kHeaderByteCount);
    return aligned > reserved ? aligned : reserved;
  });
}

uint64_t MXPartitionHeader::indexSize() const {
  return wrapAlways("M_H_gIS", [&]() -> uint64_t {
    const uint64_t reserved = packValue(kIndexByteCount);
    if (reserved == 0) return 0;
    // A footer is excluded and takes the ordinary alignment below. In the other OP-Atom partitions
    // the index gets what is left: with 8192 bytes used, 32620 - 8192 = 24428, unless the reserve
    // is larger.
    if (isOPAtom() && !pack->getKey().matches(kFooterPartitionPattern)) {
      // The pack, the header metadata and the index fill a fixed header area;
      // when the first two already fill it, the index takes its own size.
      const uint64_t used = packSize() + metadataSize();
      if (used < kOPAtomHeaderBytes) {
        const uint64_t rest = kOPAtomHeaderBytes - used;
        return rest > reserved ? rest : reserved;
      }
    }
    const uint64_t segmentBytes = indexSegments.getSize();
    const uint64_t aligned = segmentBytes + kagFill(segmentBytes);
    return aligned > reserved ? aligned : reserved;
  });
}

uint64_t MXPartitionHeader::getSize() const {
  return wrapAlways("M_PH_gS", [&] { return packSize() + metadataSize() + indexSize(); });
}

int64_t MXPartitionHeader::write(ZWIOBase& stream) const {
  const int64_t start = stream.tell();
  try {
    const uint64_t ps = packSize();
    // Both counts must be final before the pack is written, as the stream is not revisited. They
    // replace 64-bit numbers with 64-bit numbers, so the pack size taken above still holds. This
    // changes the pack although the method is const.
    pack->setObjectOwned(kHeaderByteCount, new MXSimpleType(kMXUInt64, int64_t(metadataSize())));
    pack->setObjectOwned(kIndexByteCount, new MXSimpleType(kMXUInt64, int64_t(indexSize())));
    pack->write(stream);
    const int64_t written = stream.tell() - start;
    // The comparison is signed, so a pack that came out longer than planned yields a negative
    // number and no fill instead of a huge unsigned one.
    if (int64_t(ps) - written > 0) MXKLV::writeFillItem(ps - uint64_t(written), 4, stream);
  } catch (const ZW::ZWError& e) {
    throw ZW::ZWError(e, "M_H_wD", "Store Partition Pack and FillItem failed");
  }
  if (metadata) {
    try {
      const uint64_t ms = metadataSize();
      metadata->write(stream);
      const uint64_t metadataBytes = metadata->getSize();
      if (ms > metadataBytes) MXKLV::writeFillItem(ms - metadataBytes, 4, stream);
    } catch (const ZW::ZWError& e) {
      throw ZW::ZWError(e, "M_H_wD", "Store MetaData failed");
    }
  }
  if (indexSegments.getCount() != 0) {
    try {
      const uint64_t is = indexSize();
      indexSegments.write(stream);
      const uint64_t segmentBytes = indexSegments.getSize();
      if (is > segmentBytes) MXKLV::writeFillItem(is - segmentBytes, 4, stream);
    } catch (const ZW::ZWError& e) {
      // An error that already carries this location passes through unchanged, so it is not wrapped
      // a second time under the same code.
      if (e.getWhere() == "M_H_wD") throw;
      throw ZW::ZWError(e, "M_H_wD", "Store Index failed");
    }
  }
  return stream.tell() - start;
}

MXObject* MXPartitionHeader::clone() const { return new MXPartitionHeader(*this); }

MXKLV* MXPartitionHeader::lastIndexSegment() const {
  const size_t n = indexSegments.getCount();
  return n ? static_cast<MXKLV*>(indexSegments.getChild(n - 1)) : nullptr;
}

MXKLV* MXPartitionHeader::getIndexSegment(size_t index) const {
  return static_cast<MXKLV*>(indexSegments.getChild(index));
}

// Returns null when the partition was set up without index bytes. The SIDs 1 and 2 are fixed here,
// and the index SID equals the one in the pack. The segment is held by a smart pointer until the
// group takes it, so a failure while setting the items does not leak it.
MXKLV* MXPartitionHeader::addIndexSegment(uint32_t packedEditRate) {
  if (!hasIndex) return nullptr;
  std::unique_ptr<MXKLV> segment(newIndexTableSegment(this, packedEditRate));
  segment->setObjectOwned(kBodySID, new MXSimpleType(kMXUInt32, 1));
  segment->setObjectOwned(kIndexSID, new MXSimpleType(kMXUInt32, 2));
  return static_cast<MXKLV*>(indexSegments.addObject(segment.release()));
}

}  // namespace MXF
