/*
 * Holds what the writer needs to know about one movie and derives the file's layout from it: track
 * numbering, edit unit size, operational pattern, essence containers and index deltas. The
 * wrapping kind, fixed at construction from the file type, decides how tracks are numbered and
 * which rules the derivations follow. Tracks and their media should be in place before the derived
 * values are read, since these are worked out afresh from the current tracks at each call.
 */
#include "mxf_writer/MXMovieDesc.h"

#include "mxf/core/MXKLV.h"
#include "mxf/core/MXObject.h"
#include "mxf/core/MXPrimerPack.h"
#include "mxf_writer/MMMedia.h"

namespace MXF {

// The tables are kept by pointer, so they must outlive this description and its copies.
MXMovieDesc::MXMovieDesc(const MXWriterTables& tables, uint32_t fileType, const MXKey& materialUMID)
    : tables_(&tables),
      fileType_(fileType),
      wrappingKind_(MXFileTypeTable::wrappingKind(fileType)),
      materialUMID_(materialUMID),
      sourceUMID_(kMXUMID),
      kagSize_(tables.fileTypes.kagSize(fileType)) {
  // D-10 files have three fixed slots, created here with edit rate 0. addTrack finds a slot as
  // kind - 1, so this order must match the kind numbers.
  if (wrappingKind_ == kWrappingD10) {
    for (uint32_t kind : {kTrackTimecode, kTrackPicture, kTrackSound})
      tracks_.push_back(std::make_unique<MMTrack>(this, kind, kind - 1, 0));
  }
}

MXMovieDesc::MXMovieDesc(const MXMovieDesc& other)
    : tables_(other.tables_),
      fileType_(other.fileType_),
      wrappingKind_(other.wrappingKind_),
      primerPack_(other.primerPack_ ? std::make_unique<MXPrimerPack>(*other.primerPack_) : nullptr),
      companyName_(other.companyName_),
      productName_(other.productName_),
      productVersion_(other.productVersion_),
      packageName_(other.packageName_),
      materialUMID_(other.materialUMID_),
      sourceUMID_(other.sourceUMID_),
      kagSize_(other.kagSize_) {
  // Tracks are rebuilt with this description as their owner, and metadata values are cloned, so
  // the copy shares neither with other.
  for (const auto& t : other.tracks_) tracks_.push_back(std::make_unique<MMTrack>(this, *t));
  for (const auto& [key, value] : other.metadata_) metadata_[key].reset(value->clone());
}

// Defined here because unique_ptr needs the complete types of what it deletes.
MXMovieDesc::~MXMovieDesc() = default;

const MXPictureCoding* MXMovieDesc::getPictureCoding() const {
  return tables_->pictureCodings.find(getPictureCodingRow());
}

void MXMovieDesc::setIdentification(const char* company, const char* product, const char* version) {
  companyName_ = company ? company : "";
  productName_ = product ? product : "";
  productVersion_ = version ? version : "";
}

bool MXMovieDesc::hasSourceUMID() const { return !sourceUMID_.isZero(); }

// Returns the track's index, or -1 if the track is refused. For D-10 it fills in a fixed slot, so
// adding the same kind again overwrites the edit rate. Otherwise it appends, except that timecode
// goes to slot 0.
int32_t MXMovieDesc::addTrack(uint32_t kind, uint32_t editRate) {
  if (wrappingKind_ == kWrappingD10) {
    if (kind < kTrackTimecode || kind > kTrackSound) return -1;
    MMTrack& t = *tracks_[kind - 1];
    t.setKind(kind);
    t.setEditRate(editRate);
    return static_cast<int32_t>(kind - 1);
  }
  if (wrappingKind_ == kWrappingNone) return -1;
  // Slot 0 is held for timecode even if another track comes first. Adding picture, sound and then
  // timecode returns 1, 2 and 0, and no index shifts.
  if (tracks_.empty()) tracks_.push_back(std::make_unique<MMTrack>(this, kTrackPlaceholder, 0, 0));
  if (kind == kTrackTimecode) {
    tracks_[0]->setKind(kind);
    tracks_[0]->setEditRate(editRate);
    return 0;
  }
  const auto index = static_cast<uint32_t>(tracks_.size());
  tracks_.push_back(std::make_unique<MMTrack>(this, kind, index, editRate));
  return static_cast<int32_t>(index);
}

uint32_t MXMovieDesc::getTrackCount() const {
  if (tracks_.empty()) return 0;
  const auto n = static_cast<uint32_t>(tracks_.size());
  return tracks_[0]->getEditRate() == 0 ? n - 1 : n;
}

uint32_t MXMovieDesc::countSourceTracks() const {
  if (!hasSourceUMID()) return 0;
  uint32_t n = 0;
  for (uint32_t i = 0; i < getTrackCount(); ++i) {
    const MMTrack& t = *tracks_[i];
    if (t.isPictureOrSound() && t.getEssenceMedia()) ++n;
  }
  return n;
}

// Slot 0 holds timecode or a placeholder, so 0 can stand for no such track.
uint32_t MXMovieDesc::getPictureTrackIndex() const {
  const uint32_t count = getTrackCount();
  for (uint32_t i = 1; i < count; ++i)
    if (tracks_[i]->isEssenceTrack()) return i;
  return 0;
}

uint32_t MXMovieDesc::countSoundTracks() const {
  uint32_t n = 0;
  for (uint32_t i = 0; i < getTrackCount(); ++i) n += tracks_[i]->isSound();
  return n;
}

uint32_t MXMovieDesc::countSegmentTracks() const {
  uint32_t n = 0;
  for (uint32_t i = 0; i < getTrackCount(); ++i) n += tracks_[i]->isSegmentation();
  return n;
}

// Returns 0 when edit units vary in size. Otherwise a system item counts 512 bytes: with elements
// of 250000 and 8000 bytes the sum is 258512.
uint32_t MXMovieDesc::getEditUnitByteCount() const {
  const uint32_t flags = getFileTypeFlags();
  if (flags & kFlagVariableEditUnits) return 0;
  uint32_t total = (flags & kFlagSystemItem) ? 512 : 0;
  for (uint32_t i = 0; i < getTrackCount(); ++i) {
    const MMTrack& t = *tracks_[i];
    if (!t.isPictureOrSound()) continue;
    if (const MMMedia* m = t.getEssenceMedia()) total += m->getElementBytes();
  }
  return total;
}

// With the writer's table, type 83 gives 3 because its edit units vary, and type 45 gives 2.
uint32_t MXMovieDesc::getOperationalPatternSelector() const {
  switch (wrappingKind_) {
    case kWrappingD10: return 1;
    case kWrappingFrame: return (getFileTypeFlags() & kFlagVariableEditUnits) ? 3 : 2;
    case kWrappingOPAtomClip: {
      // 4 when the picture track holds only this file's essence.
      const MMTrack* picture = getTrack(getPictureTrackIndex());
      if (!picture) return 5;
      return picture->getDuration() == picture->getEssenceDuration() ? 4 : 5;
    }
    default: return 0;
  }
}

// D-10 lists just the picture's label. Frame wrapping puts the generic container label first, and
// OP-Atom leaves it out. Repeated labels are dropped.
std::unique_ptr<MXArray> MXMovieDesc::makeEssenceContainers() const {
  auto batch = std::make_unique<MXArray>(kMXBatch);
  auto addUnique = [&](const char* label) {
    const MXKey16 key(kMXUL, label);
    for (size_t i = 0; i < batch->getCount(); ++i)
      if (*static_cast<const MXKey16*>(batch->getChild(i)) == key) return;
    batch->addObject(new MXKey16(key));
  };
  if (wrappingKind_ == kWrappingD10) {
    const MMTrack* picture = getTrack(getPictureTrackIndex());
    const MMMedia* media = picture ? picture->getEssenceMedia() : nullptr;
    if (media && media->getContainerLabel()) addUnique(media->getContainerLabel());
    return batch;
  }
  if (wrappingKind_ == kWrappingFrame) addUnique(kGenericContainerLabel);
  for (uint32_t i = 1; i < getTrackCount(); ++i) {
    const MMMedia* media = tracks_[i]->getEssenceMedia();
    if (media && media->getContainerLabel()) addUnique(media->getContainerLabel());
  }
  return batch;
}

// Lays out the elements of one edit unit in track order. delta is the offset within the current
// slice, and an element of varying size closes its slice. With a system item, a varying picture
// and two sounds of 6000 bytes, the entries are (0, 0, 0), (-1, 0, 512), (0, 1, 0) and (0, 1,
// 6000), with sliceCount 1.
MXDeltaLayout MXMovieDesc::makeDeltaEntries() const {
  MXDeltaLayout layout;
  const uint32_t flags = getFileTypeFlags();
  uint32_t slice = 0, delta = 0;
  if (flags & kFlagSystemItem) {
    layout.entries.push_back({0, 0, 0});
    delta = 512;
  }
  for (uint32_t i = 0; i < getTrackCount(); ++i) {
    const MMTrack& t = *tracks_[i];
    const MMMedia* media = t.isPictureOrSound() ? t.getEssenceMedia() : nullptr;
    if (!media) continue;
    const uint32_t b = media->getElementBytes();
    if (b > 0) {
      layout.entries.push_back({0, static_cast<uint8_t>(slice), delta});
      delta += b;
    } else if (flags & kFlagVariableEditUnits) {
      layout.entries.push_back({-1, static_cast<uint8_t>(slice), delta});
      ++slice;
      delta = 0;
    }
  }
  // A varying element at the end has no slice after it, so it is not counted: a varying picture
  // alone gives 0.
  if (slice > 0) layout.sliceCount = slice - (layout.entries.back().posTableIndex == -1 ? 1 : 0);
  return layout;
}

// Takes ownership of value and destroys the one stored before under the key.
void MXMovieDesc::setMetadata(MEMetadataKey key, MXObject* value) { metadata_[key].reset(value); }

const MXObject* MXMovieDesc::getMetadata(MEMetadataKey key) const {
  const auto it = metadata_.find(key);
  return it == metadata_.end() ? nullptr : it->second.get();
}

// A stored value wins over the default. Ownership of defaultValue passes to this call either way:
// it is deleted or handed to the set, so the caller must not use it afterwards. With neither value
// the set stays unchanged.
void MXMovieDesc::applyMetadataItem(MXKLV& set, MEMetadataKey mapKey, const MXKey16& propertyKey,
                                    MXObject* defaultValue) const {
  if (const MXObject* value = getMetadata(mapKey)) {
    set.setObject(propertyKey, *value);
    delete defaultValue;
  } else if (defaultValue) {
    set.setObjectOwned(propertyKey, defaultValue);
  }
}

}  // namespace MXF
