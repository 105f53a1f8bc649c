// Header metadata and partitions: the partition pack, the primer pack and
// header metadata sets, index table segments, and the KLV fill that keeps
// each region on the KLV alignment grid.
#pragma once

#include <cstdint>
#include <memory>

#include "mxf/core/MXKLV.h"
#include "mxf/core/MXKey.h"
#include "mxf/core/MXObject.h"
#include "mxf/core/MXPrimerPack.h"
#include "mxf/core/MXSets.h"

namespace MXF {

class MXPartitionHeader;

class MXMetadata : public MXObject {
 public:
  explicit MXMetadata(MXPartitionHeader* owner);
  // Header metadata read from the bytes HeaderByteCount covers, which lie at
  // `fileOffset` in the file: each set keeps its offset, and an error about a
  // set, or a reference from it that finds no set, carries the set's offset.
  MXMetadata(MXPartitionHeader* owner, const uint8_t* data, uint64_t size, uint64_t fileOffset = 0);
  MXMetadata(const MXMetadata& other);
  ~MXMetadata() override;

  void setup(const TimeStamp& timeStamp);
  MXKLV* addIdentification(const char* company, const char* product, const char* version,
                           const TimeStamp& timeStamp);
  MXKLV* addEssenceContainerData(const MXKey& packageUMID);
  MXPackage* addPackage(const MXKey16& packageSetKey, const MXKey& umid, const TimeStamp& timeStamp);
  MXKLV* addSet(MXKLV* set);

  MXKLV* getPreface() const { return preface.get(); }
  MXKLV* getContentStorage() const { return contentStorage.get(); }
  size_t getIdentificationCount() const { return identifications.getCount(); }
  MXKLV* getIdentification(size_t index) const;
  MXKLV* getEssenceContainerData(size_t index) const;
  size_t getPackageCount() const { return packages.getCount(); }
  MXPackage* getPackage(size_t index) const;
  // The source package whose PackageUID is `uid`; throws "M_MD_gP".
  MXPackage* getPackage(const MXKey& uid) const;
  size_t getEssenceContainerDataCount() const { return essenceContainerData.getCount(); }

  uint64_t getSize() const override;
  MXObject* clone() const override;
  int64_t write(ZWIOBase& stream) const override;

 private:
  MXPartitionHeader* owner;
  std::unique_ptr<MXKLV> preface;
  MXGroup identifications;
  std::unique_ptr<MXKLV> contentStorage;
  MXGroup essenceContainerData;
  MXGroup packages;
  MXGroup extraSets;
};

class MXPartitionHeader : public MXObject {
 public:
  // A partition for writing. Kinds 4 and 5 select OP-Atom.
  MXPartitionHeader(const MXKey16& packKey, MXPrimerPack* primer, uint32_t kind, bool version13,
                    uint64_t thisPartition, uint32_t kagSize, uint64_t headerByteCount,
                    uint64_t indexByteCount, const TimeStamp& timeStamp);
  // The owner of sets read from a file: a primer and an identifier counter, no pack.
  explicit MXPartitionHeader(MXPrimerPack* primer);
  // A partition read from its header region: partition pack (and the fill
  // behind it), header metadata and index table segments. The region lies at
  // `fileOffset` in the file; errors carry the offset of the item at fault.
  MXPartitionHeader(const uint8_t* data, uint64_t size, MXPrimerPack* primer, uint64_t fileOffset = 0);
  MXPartitionHeader(const MXPartitionHeader& other);
  ~MXPartitionHeader() override;

  MXKey16 nextInstanceUID();
  MXKey16 getFirstUID() const;

  uint64_t kagFill(uint64_t regionSize) const;
  uint64_t packSize() const;
  uint64_t metadataSize() const;
  uint64_t indexSize() const;
  uint64_t getSize() const override;
  int64_t write(ZWIOBase& stream) const override;
  MXObject* clone() const override;

  MXKLV* lastIndexSegment() const;
  MXKLV* addIndexSegment(uint32_t packedEditRate);

  MXPrimerPack* getPrimer() const { return primer; }
  MXKLV* getPack() const { return pack.get(); }
  MXMetadata* getMetadata() const { return metadata.get(); }
  uint32_t getKind() const { return kind; }
  size_t getIndexSegmentCount() const { return indexSegments.getCount(); }
  MXKLV* getIndexSegment(size_t index) const;
  bool getHasIndex() const { return hasIndex; }
  MXGroup& indexSegmentGroup() { return indexSegments; }
  // Reading: the header metadata, "M_PH_gM" when there is none.
  MXMetadata* requireMetadata() const;

 private:
  void issueBaseUID();
  uint64_t packValue(MXLabel label) const;
  bool isOPAtom() const { return kind == 4 || kind == 5; }

  uint32_t kind = 0;
  uint64_t baseHigh = 0;  // bytes 0-7 of the next instance UID; bytes 0-1 count
  uint64_t baseLow = 0;
  bool hasIndex = false;
  uint64_t firstHigh = 0;
  uint64_t firstLow = 0;
  MXPrimerPack* primer = nullptr;
  std::unique_ptr<MXKLV> pack;
  std::unique_ptr<MXMetadata> metadata;
  MXGroup indexSegments;
};

}  // namespace MXF
