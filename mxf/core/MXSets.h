// Header metadata sets and the package and track groupings built on them.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "mxf/core/MXKLV.h"
#include "mxf/core/MXKey.h"
#include "mxf/core/MXObject.h"

namespace MXF {

class MXPartitionHeader;

// Set constructors. Each makes a local set with its Instance UID from the
// owner and the items the library always writes, with their initial values.
MXKLV* newPreface(MXPartitionHeader* owner, const TimeStamp& timeStamp);
MXKLV* newIdentification(MXPartitionHeader* owner, const TimeStamp& timeStamp, const MXKey16& generationUID);
MXKLV* newContentStorage(MXPartitionHeader* owner);
MXKLV* newEssenceContainerData(MXPartitionHeader* owner, const MXKey& packageUMID, uint32_t bodySID);
MXKLV* newIndexTableSegment(MXPartitionHeader* owner, uint32_t packedEditRate);
MXKLV* newGenericPackage(MXPartitionHeader* owner, const MXKey16& setKey, const MXKey& umid,
                         const TimeStamp& timeStamp);
MXKLV* newTrack(MXPartitionHeader* owner, uint32_t trackID, const MXKey16& sequenceUID, bool isStatic);
MXKLV* newSequence(MXPartitionHeader* owner, const MXKey16& dataDefinition, bool isStatic);
MXKLV* newTimecodeComponent(MXPartitionHeader* owner, const MXKey16& dataDefinition, int64_t duration,
                            uint16_t roundedBase, int64_t start, bool dropFrame);
MXKLV* newFiller(MXPartitionHeader* owner, const MXKey16& dataDefinition, int64_t duration);
MXKLV* newSourceClip(MXPartitionHeader* owner, const MXKey16& dataDefinition, int64_t startPosition,
                     int64_t duration);
MXKLV* newStaticDMSegment(MXPartitionHeader* owner, const MXKey16& frameworkUID);
MXKLV* newDMSegment(MXPartitionHeader* owner, const MXKey16& frameworkUID, int64_t duration);
MXKLV* newDMFramework(MXPartitionHeader* owner, const MXKey16& frameworkSetKey);
MXKLV* newMultipleDescriptor(MXPartitionHeader* owner, uint32_t packedSampleRate,
                             const char* essenceContainer);
MXKLV* newFileDescriptor(MXPartitionHeader* owner, const MXKey16& descriptorSetKey, uint32_t linkedTrackID,
                         uint32_t packedSampleRate, const char* essenceContainer);

// Takes the first set of the group whose Instance UID is `uid` out of the
// group; throws "M_K_mK" when none has it.
MXKLV* findByInstanceUID(MXGroup& sets, const MXKey16& uid);

// The Instance UID of a set (null when the member is not a 16-byte identifier).
MXKey16* instanceUIDOf(const MXKLV& set);
// The Instance UID of a set; throws "M_K_gIUID" when it is not an identifier.
const MXKey16& requireInstanceUID(const MXKLV& set);
// The array or batch member under a label; throws "M_K_gA" when it is none.
MXArray* arrayMemberOf(const MXKLV& set, MXLabel label);

// A timeline or static track: track set, sequence, structural components and
// the descriptive metadata frameworks attached to them.
class MXTrack : public MXObject {
 public:
  MXTrack(MXPartitionHeader* owner, uint32_t trackID, const MXKey16& dataDefinition, bool isStatic = false);
  // A track read from a file: its set, sequence, components and descriptive
  // frameworks are taken out of the loose sets of the header metadata.
  MXTrack(MXPartitionHeader* owner, MXGroup& looseSets, const MXKey16& uid);
  MXTrack(const MXTrack& other);
  ~MXTrack() override;

  MXKey16* getInstanceUID() const;
  MXSimpleType* getNumber() const;
  MXRatio* getEditRate() const;
  MXKey16* getDataDefinition() const;
  void setName(const char* text);

  void addComponent(MXKLV* component, int64_t duration);
  void addComponentWithoutDuration(MXKLV* component);
  MXKLV* addTimecodeComponent(int64_t duration, uint16_t roundedBase, int64_t start, bool dropFrame);
  MXKLV* addFiller(int64_t duration);
  MXKLV* addSourceClip(int64_t startPosition, int64_t duration);
  MXKLV* addStaticDMSegment(const MXKey16& frameworkSetKey);
  MXKLV* addDMSegment(const MXKey16& frameworkSetKey, int64_t duration);

  MXKLV* getTrackSet() const { return trackSet.get(); }
  MXKLV* getSequence() const { return sequence.get(); }
  size_t getComponentCount() const { return components.getCount(); }
  MXKLV* getComponent(size_t index) const;
  MXKLV* getAttachment(uint32_t componentIndex) const;
  MXKLV* getCurrentFramework() const { return currentFramework; }

  // Reading getters; component indices beyond the count throw std::out_of_range.
  MXObject* getTrackID() const;
  bool hasName() const;
  MXObject* getName() const;
  MXObject* getOrigin() const;
  MXObject* getDuration() const;
  const MXKey16& getComponentKey(size_t i) const;
  MXObject* getSourceTrackID(size_t i) const;
  MXObject* getComponentDuration(size_t i) const;
  MXObject* getSourcePackageID(size_t i) const;
  MXObject* getStartPosition(size_t i) const;
  MXObject* getStartTimecode(size_t i) const;
  MXObject* getRoundedTimecodeBase(size_t i) const;
  MXObject* getDropFrame(size_t i) const;
  bool hasTitle() const { return titleSet != nullptr; }
  MXObject* getTitle() const;
  const MXKey16& getDescriptiveFramework(size_t i) const;
  MXObject* getFrameworkItem(size_t i, MXLabel label) const;

  bool isValid() const override;
  uint64_t getSize() const override;
  MXObject* clone() const override;
  int64_t write(ZWIOBase& stream) const override;

 private:
  MXObject* componentMember(size_t i, MXLabel label, const char* where) const;
  bool hasDataDefinition(std::initializer_list<MXLabel> labels) const;
  MXKLV* attachFramework(const MXKey16& frameworkSetKey, uint32_t index);

  MXPartitionHeader* owner;
  std::unique_ptr<MXKLV> trackSet;
  std::unique_ptr<MXKLV> sequence;
  MXGroup components;
  MXKLV* currentFramework = nullptr;
  std::unique_ptr<MXKLV> trailer;
  std::map<uint32_t, std::unique_ptr<MXKLV>> attachments;
  std::unique_ptr<MXKLV> titleSet;
};

// A material or source package: its set, its tracks and its descriptors.
class MXPackage : public MXObject {
 public:
  MXPackage(MXPartitionHeader* owner, const MXKey16& setKey, const MXKey& umid, const TimeStamp& timeStamp);
  // A package read from a file, its sets taken out of the loose sets.
  MXPackage(MXPartitionHeader* owner, MXGroup& looseSets, const MXKey16& uid);
  MXPackage(const MXPackage& other);
  ~MXPackage() override;

  MXKey16* getInstanceUID() const;
  void setName(const char16_t* name);
  MXTrack* addTrack(const MXKey16& dataDefinition, bool zeroBased);
  MXTrack* addStaticDMTrack(bool zeroBased);
  MXKLV* addMultipleDescriptor(uint32_t packedSampleRate, const char* essenceContainer);
  MXKLV* addDescriptor(const MXKey16& descriptorSetKey, uint32_t linkedTrackID, uint32_t packedSampleRate,
                       const char* essenceContainer);
  MXKLV* addSubDescriptor(MXKLV* parent, const MXKey16& subDescriptorSetKey);

  MXKLV* getSet() const { return set.get(); }
  size_t getTrackCount() const { return tracks.getCount(); }
  MXTrack* getTrack(size_t index) const;
  size_t getDescriptorCount() const { return descriptors.getCount(); }
  MXKLV* getDescriptor(size_t index) const;

  // Reading getters.
  MXKey* getUMID() const;
  bool hasName() const;
  MXObject* getName() const;
  bool isMaterialPackage() const;
  bool isSourcePackage() const;
  MXObject* getCreationDate() const;
  MXObject* getModifiedDate() const;
  // The descriptor of track t: the one whose LinkedTrackID names the track
  // when the package has a Multiple Descriptor, else the package's descriptor.
  MXKLV* getDescriptorOfTrack(size_t t) const;

  uint64_t getSize() const override;
  MXObject* clone() const override;
  int64_t write(ZWIOBase& stream) const override;

 private:
  MXTrack* appendTrack(MXTrack* track);

  MXPartitionHeader* owner;
  std::unique_ptr<MXKLV> set;
  MXGroup tracks;
  MXGroup descriptors;
};

}  // namespace MXF
