/*
 * Builds the metadata sets of an MXF header and ties them into tracks and packages. Free functions
 * create single sets with their starting members; MXTrack joins a track set, a sequence and its
 * components, and MXPackage joins a package set, tracks and descriptors. Sets refer to one another
 * by instance UID, while the C++ objects are held in separate lists, so adding a child means
 * updating both: the UID link in the parent set and the list that owns the child. Writing follows
 * those lists in order.
 */
#include "mxf/core/MXSets.h"

#include <memory>
#include <stdexcept>

#include "mxf/core/MXErrorWrapping.h"
#include "mxf/core/MXLabels.h"
#include "mxf/core/MXPartition.h"
#include "mxf/core/ZWError.h"

namespace MXF {

namespace {

using namespace Labels;

// Must be tested for before doing arithmetic on a length: adding 100 to it would give 99.
constexpr int64_t kUnknownLength = -1;

// Builds a local set under `where`: every error inside is wrapped under it.
template <typename Fill>
MXKLV* buildSet(const char* where, MXPartitionHeader* owner, const MXKey16& key, Fill fill) {
  try {
    // The smart pointer frees a half-filled set if fill throws; release hands the finished set to
    // the caller, who then owns it. ZWError is the one type caught and rewrapped, so other
    // exceptions pass through unchanged.
    auto set = std::make_unique<MXKLV>(owner, key);
    fill(*set);
    return set.release();
  } catch (const ZW::ZWError& e) {
    throw ZW::ZWError(e, where);
  }
}

MXKey16 ul(MXLabel label) { return MXKey16(kMXUL, label); }
// Rebuilds the key from its two halves so that the stored value has type kMXLabelValue, whatever
// type the caller's key carried.
MXKey16* labelValue(const MXKey16& key) { return new MXKey16(kMXLabelValue, key.getHigh(), key.getLow()); }
MXKey16* labelValue(MXLabel label) { return new MXKey16(kMXLabelValue, label); }
MXKey16* nilUUID() { return new MXKey16(kMXUUID, 0, 0); }
MXObject* nilUMID() { return new MXKey(kMXUMID); }

// Null text becomes an empty string, so the key constructor is not handed a null pointer.
MXKey16* labelFromText(const char* dotted) { return new MXKey16(kMXLabelValue, dotted ? dotted : ""); }

}  // namespace

// The cast yields null when the member is of another class; requireInstanceUID turns that null
// into an error.
MXKey16* instanceUIDOf(const MXKLV& set) { return dynamic_cast<MXKey16*>(set.getObject(kInstanceUID)); }

// The array stays inside the set, so adding an element to the result changes the set itself.
MXArray* arrayMemberOf(const MXKLV& set, MXLabel label) {
  auto* array = dynamic_cast<MXArray*>(set.getObject(label));
  if (!array) throw ZW::ZWError("M_K_gA", "Member is not an array");
  return array;
}

// The reference points into the set and must not outlive it. Freshly built sets are passed here
// although no builder stores kInstanceUID, so this code depends on the MXKLV constructor to
// provide it.
const MXKey16& requireInstanceUID(const MXKLV& set) {
  MXKey16* uid = instanceUIDOf(set);
  if (!uid) throw ZW::ZWError("M_K_gIUID", "Instance UID is not an identifier");
  return *uid;
}

MXKLV* newPreface(MXPartitionHeader* owner, const TimeStamp& timeStamp) {
  return buildSet("M_K_nP", owner, ul(kPrefaceKey), [&](MXKLV& s) {
    s.setObject(kLastModifiedDate, timeStamp);
    s.setObjectOwned(kVersion, new MXVersion(uint8_t(1), uint8_t(2)));
    // In MXF an array is ordered and a batch is not, so the type chosen for a collection tells a
    // reader whether the order of its elements carries meaning.
    s.setObjectOwned(kIdentifications, new MXArray(kMXArray));
    s.setObjectOwned(kContentStorage, nilUUID());
    s.setObjectOwned(kOperationalPattern, new MXKey16(kMXUL, kOP1a));
    s.setObjectOwned(kEssenceContainers, new MXArray(kMXBatch));
    s.setObjectOwned(kDMSchemes, new MXArray(kMXBatch));
  });
}

MXKLV* newIdentification(MXPartitionHeader* owner, const TimeStamp& timeStamp, const MXKey16& generationUID) {
  return buildSet("M_K_nI", owner, ul(kIdentificationKey), [&](MXKLV& s) {
    s.setObject(kThisGenerationUID, generationUID);
    s.setObjectOwned(kCompanyName, new MXString(""));
    s.setObjectOwned(kProductName, new MXString(""));
    s.setObjectOwned(kVersionString, new MXString(""));
    s.setObjectOwned(kProductUID, nilUUID());
    s.setObject(kModificationDate, timeStamp);
  });
}

MXKLV* newContentStorage(MXPartitionHeader* owner) {
  return buildSet("M_NKLV_nCS", owner, ul(kContentStorageKey),
                  [&](MXKLV& s) { s.setObjectOwned(kPackages, new MXArray(kMXBatch)); });
}

MXKLV* newEssenceContainerData(MXPartitionHeader* owner, const MXKey& packageUMID, uint32_t bodySID) {
  return buildSet("M_NKLV_nECD", owner, ul(kEssenceContainerDataKey), [&](MXKLV& s) {
    s.setObject(kLinkedPackageUID, packageUMID);
    s.setObjectOwned(kBodySID, new MXSimpleType(kMXUInt32, bodySID));
  });
}

MXKLV* newIndexTableSegment(MXPartitionHeader* owner, uint32_t packedEditRate) {
  return buildSet("M_K_nIT", owner, ul(kIndexTableSegmentKey), [&](MXKLV& s) {
    s.setObjectOwned(kIndexEditRate, new MXRatio(packedEditRate));
    s.setObjectOwned(kIndexStartPosition, new MXSimpleType(kMXPosition, 0));
    s.setObjectOwned(kIndexDuration, new MXSimpleType(kMXLength, 0));
    s.setObjectOwned(kBodySID, new MXSimpleType(kMXUInt32, 0));
  });
}

// The caller's set key decides which kind of package this becomes; the members are the same either
// way. Both dates start out equal because they come from one time stamp.
MXKLV* newGenericPackage(MXPartitionHeader* owner, const MXKey16& setKey, const MXKey& umid,
                         const TimeStamp& timeStamp) {
  return buildSet("M_K_nCS", owner, setKey, [&](MXKLV& s) {
    s.setObject(kPackageUID, umid);
    s.setObject(kPackageCreationDate, timeStamp);
    s.setObject(kPackageModifiedDate, timeStamp);
    s.setObjectOwned(kTracks, new MXArray(kMXArray));
  });
}

// The track refers to its sequence by UID, so the sequence has to be built first. A static track
// has no timeline, hence no edit rate or origin; for a timeline track both start at zero.
MXKLV* newTrack(MXPartitionHeader* owner, uint32_t trackID, const MXKey16& sequenceUID, bool isStatic) {
  return buildSet("M_K_nTT", owner, ul(isStatic ? kStaticTrackKey : kTimelineTrackKey), [&](MXKLV& s) {
    s.setObjectOwned(kTrackID, new MXSimpleType(kMXUInt32, trackID));
    s.setObjectOwned(kTrackNumber, new MXSimpleType(kMXUInt32, 0));
    if (!isStatic) {
      s.setObjectOwned(kEditRate, new MXRatio(uint32_t(0)));
      s.setObjectOwned(kOrigin, new MXSimpleType(kMXPosition, 0));
    }
    s.setObject(kSequence, sequenceUID);
  });
}

MXKLV* newSequence(MXPartitionHeader* owner, const MXKey16& dataDefinition, bool isStatic) {
  return buildSet("M_K_nS", owner, ul(kSequenceKey), [&](MXKLV& s) {
    s.setObjectOwned(kDataDefinition, labelValue(dataDefinition));
    // A timeline sequence starts with an unknown length instead of 0, and addComponent replaces it
    // when the first component with a nonzero duration arrives. A static sequence carries no
    // Duration member at all.
    if (!isStatic) s.setObjectOwned(kDuration, new MXSimpleType(kMXLength, kUnknownLength));
    s.setObjectOwned(kStructuralComponents, new MXArray(kMXArray));
  });
}

MXKLV* newTimecodeComponent(MXPartitionHeader* owner, const MXKey16& dataDefinition, int64_t duration,
                            uint16_t roundedBase, int64_t start, bool dropFrame) {
  return buildSet("M_K_nTC", owner, ul(kTimecodeComponentKey), [&](MXKLV& s) {
    s.setObjectOwned(kDataDefinition, labelValue(dataDefinition));
    s.setObjectOwned(kDuration, new MXSimpleType(kMXLength, duration));
    s.setObjectOwned(kRoundedTimecodeBase, new MXSimpleType(kMXUInt16, roundedBase));
    s.setObjectOwned(kStartTimecode, new MXSimpleType(kMXPosition, start));
    s.setObjectOwned(kDropFrame, new MXSimpleType(kMXBoolean, dropFrame ? 1 : 0));
  });
}

MXKLV* newFiller(MXPartitionHeader* owner, const MXKey16& dataDefinition, int64_t duration) {
  return buildSet("M_K_nSC", owner, ul(kFillerKey), [&](MXKLV& s) {
    s.setObjectOwned(kDataDefinition, labelValue(dataDefinition));
    s.setObjectOwned(kDuration, new MXSimpleType(kMXLength, duration));
  });
}

MXKLV* newSourceClip(MXPartitionHeader* owner, const MXKey16& dataDefinition, int64_t startPosition,
                     int64_t duration) {
  return buildSet("M_K_nSC", owner, ul(kSourceClipKey), [&](MXKLV& s) {
    s.setObjectOwned(kDataDefinition, labelValue(dataDefinition));
    s.setObjectOwned(kStartPosition, new MXSimpleType(kMXPosition, startPosition));
    s.setObjectOwned(kDuration, new MXSimpleType(kMXLength, duration));
    s.setObjectOwned(kSourcePackageID, nilUMID());
    s.setObjectOwned(kSourceTrackID, new MXSimpleType(kMXUInt32, 0));
  });
}

// Differs from newDMSegment in leaving out Duration, because a static track has no timeline to
// measure it on. The framework is linked by UID and so must exist before its segment.
MXKLV* newStaticDMSegment(MXPartitionHeader* owner, const MXKey16& frameworkUID) {
  return buildSet("M_K_nDMS", owner, ul(kDMSegmentKey), [&](MXKLV& s) {
    s.setObjectOwned(kDataDefinition, labelValue(kDescriptiveDataDef));
    s.setObject(kDMFramework, frameworkUID);
  });
}

MXKLV* newDMSegment(MXPartitionHeader* owner, const MXKey16& frameworkUID, int64_t duration) {
  return buildSet("M_K_nDMS", owner, ul(kDMSegmentKey), [&](MXKLV& s) {
    s.setObjectOwned(kDataDefinition, labelValue(kDescriptiveDataDef));
    s.setObjectOwned(kDuration, new MXSimpleType(kMXLength, duration));
    s.setObject(kDMFramework, frameworkUID);
  });
}

MXKLV* newDMFramework(MXPartitionHeader* owner, const MXKey16& frameworkSetKey) {
  // The empty fill adds no members, so a framework starts with just what the MXKLV constructor
  // gives it. The segment methods of MXTrack return the framework so that the caller can fill it.
  return buildSet("M_K_nDMF", owner, frameworkSetKey, [](MXKLV&) {});
}

MXKLV* newMultipleDescriptor(MXPartitionHeader* owner, uint32_t packedSampleRate,
                             const char* essenceContainer) {
  return buildSet("M_K_nMD", owner, ul(kMultipleDescriptorKey), [&](MXKLV& s) {
    s.setObjectOwned(kSampleRate, new MXRatio(packedSampleRate));
    s.setObjectOwned(kEssenceContainer, labelFromText(essenceContainer));
    // addDescriptor records later descriptors in this array. newFileDescriptor does not create
    // one, which is why a package with several file descriptors needs a multiple descriptor first.
    s.setObjectOwned(kSubDescriptorUIDs, new MXArray(kMXArray));
  });
}

MXKLV* newFileDescriptor(MXPartitionHeader* owner, const MXKey16& descriptorSetKey, uint32_t linkedTrackID,
                         uint32_t packedSampleRate, const char* essenceContainer) {
  return buildSet("M_K_nMD", owner, descriptorSetKey, [&](MXKLV& s) {
    // Zero stands for no linked track and leaves the member out instead of storing 0.
    if (linkedTrackID != 0) s.setObjectOwned(kLinkedTrackID, new MXSimpleType(kMXUInt32, linkedTrackID));
    s.setObjectOwned(kSampleRate, new MXRatio(packedSampleRate));
    s.setObjectOwned(kEssenceContainer, labelFromText(essenceContainer));
  });
}

// ---- MXTrack

MXTrack::MXTrack(MXPartitionHeader* partition, uint32_t trackID, const MXKey16& dataDefinition, bool isStatic)
    : MXObject(kMXTrack), owner(partition) {
  wrapAlways("M_T_Const", [&] {
    // The sequence comes first because the track set stores its instance UID.
    sequence.reset(newSequence(owner, dataDefinition, isStatic));
    trackSet.reset(newTrack(owner, trackID, requireInstanceUID(*sequence), isStatic));
  });
}

// Deep copy: the sets are cloned because each track owns its own, while the partition pointer is
// shared and not owned. The casts rely on MXKLV::clone returning an MXKLV.
MXTrack::MXTrack(const MXTrack& other)
    : MXObject(other.type),
      owner(other.owner),
      trackSet(other.trackSet ? static_cast<MXKLV*>(other.trackSet->clone()) : nullptr),
      sequence(other.sequence ? static_cast<MXKLV*>(other.sequence->clone()) : nullptr),
      components(other.components),
      trailer(other.trailer ? static_cast<MXKLV*>(other.trailer->clone()) : nullptr) {
  for (const auto& [index, set] : other.attachments) {
    attachments[index].reset(static_cast<MXKLV*>(set->clone()));
  }
  // This raw pointer must refer to the copy's own set, not to one owned by the source. The map is
  // sorted, so with keys 0, 1 and 4 the framework at 4 is chosen, which is the latest one when
  // segments were added in order.
  if (!attachments.empty()) currentFramework = attachments.rbegin()->second.get();
}

MXTrack::~MXTrack() = default;

// The cast is unchecked and relies on the list holding nothing but MXKLV objects, which is what
// the add methods put there.
MXKLV* MXTrack::getComponent(size_t index) const { return static_cast<MXKLV*>(components.getChild(index)); }

MXKLV* MXTrack::getAttachment(uint32_t componentIndex) const {
  auto it = attachments.find(componentIndex);
  return it == attachments.end() ? nullptr : it->second.get();
}

MXKey16* MXTrack::getInstanceUID() const {
  return wrapAlways("M_T_gIUID", [&] { return instanceUIDOf(*trackSet); });
}

MXSimpleType* MXTrack::getNumber() const {
  return wrapAlways("M_T_gNu",
                    [&] { return dynamic_cast<MXSimpleType*>(trackSet->getObject(kTrackNumber)); });
}

MXRatio* MXTrack::getEditRate() const {
  return wrapAlways("M_T_gER", [&] { return dynamic_cast<MXRatio*>(trackSet->getObject(kEditRate)); });
}

MXKey16* MXTrack::getDataDefinition() const {
  return wrapAlways("M_T_gDD", [&]() -> MXKey16* {
    // The sequence is the normal source; without one, the first component answers for the track. A
    // definition of another class gives null, whereas having neither source is an error.
    const MXKLV* source = sequence ? sequence.get() : static_cast<MXKLV*>(components.getChild(0));
    if (!source) throw std::out_of_range("track has neither a sequence nor a component");
    return dynamic_cast<MXKey16*>(source->getObject(kDataDefinition));
  });
}

void MXTrack::setName(const char* text) {
  wrapAlways("M_T_sNa", [&] { trackSet->setObjectOwned(kPackageName, new MXString(text)); });
}

// A missing definition counts as no match. After a true result, callers can therefore dereference
// getDataDefinition without a null check of their own.
bool MXTrack::hasDataDefinition(std::initializer_list<MXLabel> labels) const {
  const MXKey16* dd = getDataDefinition();
  if (!dd) return false;
  for (const MXLabel& l : labels) {
    if (dd->isEqualTo(l)) return true;
  }
  return false;
}

void MXTrack::addComponentWithoutDuration(MXKLV* component) {
  // Takes ownership before anything can throw, so a failure below frees the component and the
  // caller must not delete it.
  std::unique_ptr<MXKLV> owned(component);
  wrapAlways("M_T_aNC", [&] {
    arrayMemberOf(*sequence, kStructuralComponents)->addClone(requireInstanceUID(*component));
    components.addObject(owned.release());
  });
}

// Links the component into the sequence and updates the sequence's Duration. Starting from unknown
// (-1), durations of 100 and then 50 give 100 and then 150; adding a component of unknown length
// sets the total back to -1.
void MXTrack::addComponent(MXKLV* component, int64_t duration) {
  std::unique_ptr<MXKLV> owned(component);
  wrapAlways("M_T_aNC", [&] {
    arrayMemberOf(*sequence, kStructuralComponents)->addClone(requireInstanceUID(*component));
    // A zero duration cannot change the total, so the stored member is left as it is, even when it
    // is still unknown.
    if (duration != 0) {
      auto* present = dynamic_cast<MXSimpleType*>(sequence->getObject(kDuration));
      // A sequence without a usable Duration is treated like one of unknown length.
      const int64_t now = present ? int64_t(present->getLength()) : kUnknownLength;
      int64_t next;
      if (now == kUnknownLength) {
        next = duration;
      } else if (duration == kUnknownLength) {
        next = kUnknownLength;
      } else {
        next = now + duration;
      }
      sequence->setObjectOwned(kDuration, new MXSimpleType(kMXLength, next));
    }
    // Ownership moves to the list as the last step, after the steps that can still fail while the
    // smart pointer is in charge.
    components.addObject(owned.release());
  });
}

MXKLV* MXTrack::addTimecodeComponent(int64_t duration, uint16_t roundedBase, int64_t start, bool dropFrame) {
  return wrapOnce("M_T_aTC", [&] {
    if (!hasDataDefinition({kTimecodeDataDef, kTimecodeDataDef2})) {
      throw ZW::ZWError("M_T_aTC", "Wrong Track Type");
    }
    MXKLV* c = newTimecodeComponent(owner, *getDataDefinition(), duration, roundedBase, start, dropFrame);
    // The component list owns c from here on. The pointer returned is for further editing and must
    // not be deleted by the caller; if the call throws, c has already been freed.
    addComponent(c, duration);
    return c;
  });
}

MXKLV* MXTrack::addFiller(int64_t duration) {
  return wrapOnce("M_T_aF", [&] {
    if (!hasDataDefinition({kPictureDataDef, kSoundDataDef, kDescriptiveDataDef})) {
      throw ZW::ZWError("M_T_aF", "Wrong Track Type");
    }
    MXKLV* c = newFiller(owner, *getDataDefinition(), duration);
    addComponent(c, duration);
    return c;
  });
}

MXKLV* MXTrack::addSourceClip(int64_t startPosition, int64_t duration) {
  return wrapOnce("M_T_aSC", [&] {
    if (!hasDataDefinition({kPictureDataDef, kSoundDataDef, kDataDataDef})) {
      throw ZW::ZWError("M_T_aSC", "Wrong Track Type");
    }
    MXKLV* c = newSourceClip(owner, *getDataDefinition(), startPosition, duration);
    addComponent(c, duration);
    return c;
  });
}

// The index must be that of the component linked to this framework, because write looks up
// attachments by component index. The map owns the framework; currentFramework and the returned
// pointer merely refer to it.
MXKLV* MXTrack::attachFramework(const MXKey16& frameworkSetKey, uint32_t index) {
  MXKLV* framework = newDMFramework(owner, frameworkSetKey);
  attachments[index].reset(framework);
  currentFramework = framework;
  return framework;
}

MXKLV* MXTrack::addStaticDMSegment(const MXKey16& frameworkSetKey) {
  return wrapOnce("M_T_aDMF", [&] {
    if (!hasDataDefinition({kDescriptiveDataDef})) throw ZW::ZWError("M_T_aDMF", "Wrong Track Type");
    // Index 0 pairs the framework with the first component, the segment added next. The framework
    // is made first because the segment stores its UID, and it is the framework, not the segment,
    // that is returned.
    MXKLV* framework = attachFramework(frameworkSetKey, 0);
    addComponentWithoutDuration(newStaticDMSegment(owner, requireInstanceUID(*framework)));
    return framework;
  });
}

MXKLV* MXTrack::addDMSegment(const MXKey16& frameworkSetKey, int64_t duration) {
  return wrapOnce("M_T_aDMS", [&] {
    if (!hasDataDefinition({kDescriptiveDataDef})) throw ZW::ZWError("M_T_aDMS", "Wrong Track Type");
    // The count is read before the segment is added, so it equals the index the segment will get:
    // with two components present, the framework is filed under 2 and the segment becomes
    // component 2.
    MXKLV* framework = attachFramework(frameworkSetKey, uint32_t(components.getCount()));
    // A timeline segment occupies its duration like any other component, so
    // the sequence's Duration stays the sum of its components.
    addComponent(newDMSegment(owner, requireInstanceUID(*framework), duration), duration);
    return framework;
  });
}

bool MXTrack::isValid() const { return type != kMXNone; }

// Must cover the same sets that write puts out, since write reports this value. An attachment
// counts here even if no component has its index, so the two agree only while each attachment has
// its component.
uint64_t MXTrack::getSize() const {
  uint64_t total = components.getSize();
  if (trackSet) total += trackSet->getSize();
  if (sequence) total += sequence->getSize();
  for (const auto& [index, set] : attachments) total += set->getSize();
  if (trailer) total += trailer->getSize();
  return total;
}

MXObject* MXTrack::clone() const { return new MXTrack(*this); }

// Emits the track set, its sequence, then each component directly followed by the framework
// attached at the same index, and the optional trailer last. The result is the computed size, not
// a count of bytes written.
int64_t MXTrack::write(ZWIOBase& stream) const {
  if (trackSet) trackSet->write(stream);
  if (sequence) sequence->write(stream);
  for (size_t i = 0; i < components.getCount(); ++i) {
    if (const MXObject* c = components.getChild(i)) c->write(stream);
    if (const MXKLV* a = getAttachment(uint32_t(i))) a->write(stream);
  }
  if (trailer) trailer->write(stream);
  return int64_t(getSize());
}

// ---- MXPackage

MXPackage::MXPackage(MXPartitionHeader* partition, const MXKey16& setKey, const MXKey& umid,
                     const TimeStamp& timeStamp)
    : MXObject(kMXPackage), owner(partition) {
  wrapAlways("M_P_Const", [&] { set.reset(newGenericPackage(owner, setKey, umid, timeStamp)); });
}

// Written by hand because the package set sits in a smart pointer and has to be cloned; tracks and
// descriptors rely on the copy constructor of their list type.
MXPackage::MXPackage(const MXPackage& other)
    : MXObject(other.type),
      owner(other.owner),
      set(other.set ? static_cast<MXKLV*>(other.set->clone()) : nullptr),
      tracks(other.tracks),
      descriptors(other.descriptors) {}

MXPackage::~MXPackage() = default;

MXTrack* MXPackage::getTrack(size_t index) const { return static_cast<MXTrack*>(tracks.getChild(index)); }

MXKLV* MXPackage::getDescriptor(size_t index) const {
  return static_cast<MXKLV*>(descriptors.getChild(index));
}

MXKey16* MXPackage::getInstanceUID() const {
  return wrapAlways("M_P_gIUID", [&] { return instanceUIDOf(*set); });
}

void MXPackage::setName(const char16_t* name) {
  wrapAlways("M_P_gN", [&] { set->setObjectOwned(kPackageName, new MXString(name)); });
}

// Takes ownership of the track at once, so it is freed if linking its UID fails. The raw pointer
// stays usable after release because the track list then owns the object.
MXTrack* MXPackage::appendTrack(MXTrack* track) {
  std::unique_ptr<MXTrack> owned(track);
  arrayMemberOf(*set, kTracks)->addClone(*track->getInstanceUID());
  tracks.addObject(owned.release());
  return track;
}

MXTrack* MXPackage::addTrack(const MXKey16& dataDefinition, bool zeroBased) {
  return wrapAlways("M_P_aT", [&] {
    // IDs follow the number of tracks already present: the third track gets 3, or 2 when
    // zero-based. Keep to one mode within a package, since a one-based first track and a
    // zero-based second one would both get 1.
    const uint32_t id = uint32_t(tracks.getCount()) + (zeroBased ? 0 : 1);
    return appendTrack(new MXTrack(owner, id, dataDefinition, false));
  });
}

MXTrack* MXPackage::addStaticDMTrack(bool zeroBased) {
  return wrapAlways("M_P_aT", [&] {
    const uint32_t id = uint32_t(tracks.getCount()) + (zeroBased ? 0 : 1);
    // The data definition is fixed to descriptive metadata, which is what addStaticDMSegment later
    // checks for, and the final true selects the static form of both sequence and track set.
    return appendTrack(new MXTrack(owner, id, MXKey16(kMXLabelValue, kDescriptiveDataDef), true));
  });
}

// Call this before addDescriptor. It makes the new set the package's main descriptor, but
// addDescriptor looks for the parent at index 0 of the list, so the two agree only if this one was
// added first.
MXKLV* MXPackage::addMultipleDescriptor(uint32_t packedSampleRate, const char* essenceContainer) {
  return wrapAlways("M_P_aMD", [&] {
    std::unique_ptr<MXKLV> d(newMultipleDescriptor(owner, packedSampleRate, essenceContainer));
    set->setObject(kDescriptor, requireInstanceUID(*d));
    return static_cast<MXKLV*>(descriptors.addObject(d.release()));
  });
}

MXKLV* MXPackage::addDescriptor(const MXKey16& descriptorSetKey, uint32_t linkedTrackID,
                                uint32_t packedSampleRate, const char* essenceContainer) {
  return wrapAlways("M_P_aD", [&] {
    std::unique_ptr<MXKLV> d(
        newFileDescriptor(owner, descriptorSetKey, linkedTrackID, packedSampleRate, essenceContainer));
    // The first descriptor is linked straight from the package. Later ones are listed in the
    // descriptor at index 0: after a multiple descriptor and two file descriptors, the package
    // refers to the first and its array holds the UIDs of the other two.
    if (descriptors.getCount() == 0) {
      set->setObject(kDescriptor, requireInstanceUID(*d));
    } else {
      arrayMemberOf(*getDescriptor(0), kSubDescriptorUIDs)->addClone(requireInstanceUID(*d));
    }
    return static_cast<MXKLV*>(descriptors.addObject(d.release()));
  });
}

// The parent holds just the child's UID; the object itself joins the package's flat descriptor
// list, which owns it and writes it out. The child also counts as a descriptor when addDescriptor
// checks whether the list is empty.
MXKLV* MXPackage::addSubDescriptor(MXKLV* parent, const MXKey16& subDescriptorSetKey) {
  return wrapAlways("M_P_aD", [&] {
    std::unique_ptr<MXKLV> d(new MXKLV(owner, subDescriptorSetKey));
    // The array is created on first use, so a parent without subdescriptors does not carry an
    // empty one, and later calls extend the existing array.
    if (!parent->hasObject(kSubDescriptors)) {
      parent->setObjectOwned(kSubDescriptors, new MXArray(kMXArray));
    }
    arrayMemberOf(*parent, kSubDescriptors)->addClone(requireInstanceUID(*d));
    return static_cast<MXKLV*>(descriptors.addObject(d.release()));
  });
}

uint64_t MXPackage::getSize() const {
  return (set ? set->getSize() : 0) + tracks.getSize() + descriptors.getSize();
}

MXObject* MXPackage::clone() const { return new MXPackage(*this); }

// Descriptors follow the tracks. As in MXTrack, the return value comes from getSize, so a set
// added to the output here must be added there too.
int64_t MXPackage::write(ZWIOBase& stream) const {
  if (set) set->write(stream);
  tracks.write(stream);
  descriptors.write(stream);
  return int64_t(getSize());
}

}  // namespace MXF
