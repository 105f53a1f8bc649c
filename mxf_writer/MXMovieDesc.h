// The movie description: what an export asks the MXF writer to write. A file
// type (a row of the writer's file-type table), identification strings, the
// material and file package UMIDs, tracks of timecode, picture and sound with
// their media, and optional AS-11 metadata items.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "mxf/core/MXKey.h"
#include "mxf/core/MXObject.h"
#include "mxf_writer/MMTrack.h"
#include "mxf_writer/MXWriterTables.h"

namespace MXF {

class MXArray;
class MXKLV;
class MXMetadata;
class MXPartitionHeader;
class MXPrimerPack;
class TimeStamp;

// Keys of the description's metadata map: 1 the picture's Active Format
// Descriptor, 2-9 AS-11 core items, 10-46 UK DPP items.
using MEMetadataKey = uint32_t;
inline constexpr MEMetadataKey kMetadataActiveFormat = 1;
inline constexpr MEMetadataKey kMetadataTotalNumberOfParts = 32;      // UK DPP, UInt16
inline constexpr MEMetadataKey kMetadataTotalProgrammeDuration = 33;  // UK DPP, Length

// One delta entry of an index table segment.
struct MXDeltaSpec {
  int8_t posTableIndex;
  uint8_t slice;
  uint32_t elementDelta;
  bool operator==(const MXDeltaSpec&) const = default;
};

// The delta entries of a file's index segments, and the Slice Count they
// call for (0 when the segment carries none).
struct MXDeltaLayout {
  std::vector<MXDeltaSpec> entries;
  uint32_t sliceCount = 0;
};

// Generic container label for files of several wrappings.
inline constexpr const char* kGenericContainerLabel = "06.0E.2B.34.04.01.01.03.0D.01.03.01.02.7F.01.00";

class MXMovieDesc {
 public:
  MXMovieDesc(const MXWriterTables& tables, uint32_t fileType, const MXKey& materialUMID);
  MXMovieDesc(const MXMovieDesc& other);
  MXMovieDesc& operator=(const MXMovieDesc&) = delete;
  ~MXMovieDesc();

  const MXWriterTables& tables() const { return *tables_; }
  uint32_t getFileType() const { return fileType_; }
  uint32_t getWrappingKind() const { return wrappingKind_; }
  uint32_t getKagSize() const { return kagSize_; }
  const MXFileTypeRow* getFileTypeRow() const { return tables_->fileTypes.find(fileType_); }
  // The picture coding row's values; null when the file type has no row.
  const MXPictureCoding* getPictureCoding() const;

  void setIdentification(const char* company, const char* product, const char* version);
  const std::string& getCompanyName() const { return companyName_; }
  void setPackageName(const char16_t* name) { packageName_ = name; }

  void setSourceUMID(const MXKey& umid) { sourceUMID_ = umid; }
  bool hasSourceUMID() const;
  MXKey getSourceUMID() const { return sourceUMID_; }

  MXGroup& getIndexSegments() { return indexSegments_; }

  int32_t addTrack(uint32_t kind, uint32_t editRate);
  uint32_t getTrackCount() const;
  MMTrack* getTrack(size_t index) const { return index < tracks_.size() ? tracks_[index].get() : nullptr; }
  uint32_t countSourceTracks() const;
  uint32_t getPictureTrackIndex() const;
  uint32_t countSoundTracks() const;
  uint32_t countSegmentTracks() const;

  uint32_t getFileTypeFlags() const { return tables_->fileTypes.getFlags(fileType_); }
  uint32_t getPictureCodingRow() const { return tables_->fileTypes.getPictureCodingRow(fileType_); }
  uint32_t getPartitionInterval() const { return tables_->fileTypes.getPartitionInterval(fileType_); }
  uint32_t getEditUnitByteCount() const;

  // Partition layout decided by the description: the operational pattern
  // selector of the partition packs (1 D-10, 2 frame-wrapped, 3 with
  // variable edit units, 4 or 5 OP-Atom, 0 none), the essence container batch
  // (a batch of 16-byte labels) and the index segments' delta entries.
  uint32_t getOperationalPatternSelector() const;
  std::unique_ptr<MXArray> makeEssenceContainers() const;
  MXDeltaLayout makeDeltaEntries() const;

  // Partition builders for the file writer; each returns a new partition the
  // caller writes and deletes. `entries` is an index entry array or null.
  std::unique_ptr<MXPartitionHeader> makeHeaderPartition(const TimeStamp& timeStamp);
  std::unique_ptr<MXPartitionHeader> makeBodyPartition(uint64_t thisPartition, uint64_t previousPartition,
                                                       uint64_t bodyOffset, bool withIndex,
                                                       int64_t indexStart, const MXArray* entries);
  std::unique_ptr<MXPartitionHeader> makeFooterPartition(uint64_t thisPartition, uint64_t previousPartition,
                                                         int64_t indexStart, const MXArray* entries);
  void addIndexSegment(MXPartitionHeader& partition, int64_t indexStart, const MXArray* entries) const;
  void addPackages(MXMetadata& metadata, const TimeStamp& timeStamp, uint32_t wrappingKind,
                   uint32_t pictureEditRate) const;
  // Edit rate of the picture track (0 without one).
  uint32_t getPictureEditRate() const;

  // The metadata map: values the caller supplies for AS-11 items and the AFD.
  void setMetadata(MEMetadataKey key, MXObject* value);
  const MXObject* getMetadata(MEMetadataKey key) const;
  void applyMetadataItem(MXKLV& set, MEMetadataKey mapKey, const MXKey16& propertyKey,
                         MXObject* defaultValue) const;

 private:
  const MXWriterTables* tables_;
  uint32_t fileType_;
  uint32_t wrappingKind_;
  std::unique_ptr<MXPrimerPack> primerPack_;
  std::string companyName_, productName_, productVersion_;
  const char16_t* packageName_ = nullptr;
  MXKey materialUMID_;
  MXKey sourceUMID_;
  uint32_t kagSize_;
  MXGroup indexSegments_;
  std::vector<std::unique_ptr<MMTrack>> tracks_;
  std::map<MEMetadataKey, std::unique_ptr<MXObject>> metadata_;
};

}  // namespace MXF
