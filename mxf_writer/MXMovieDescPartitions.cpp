// The partitions of a movie: the header partition with its header metadata,
// body partitions and the footer partition, each with its index segment
// where the file type asks for one.
#include "mxf/core/MXDictionary.h"
#include "mxf/core/MXErrorWrapping.h"
#include "mxf/core/MXIndex.h"
#include "mxf/core/MXKLV.h"
#include "mxf/core/MXLabels.h"
#include "mxf/core/MXPartition.h"
#include "mxf/core/MXPrimerPack.h"
#include "mxf/core/MXSets.h"
#include "mxf/core/ZWError.h"
#include "mxf_writer/MMMedia.h"
#include "mxf_writer/MXMovieDesc.h"
#include "mxf_writer/MXSoundSamples.h"

namespace MXF {

namespace {

using namespace Labels;

// Defaults of the AS-11 and UK DPP items.
enum class ItemDefault { None, EmptyText, UInt8, UInt16, Boolean, Position, Length, Now };

// Pairs a key of the description's metadata map with the default handed to applyMetadataItem
// beside it. Both tables below use it, the core table in writing order and the UK DPP table as a
// lookup by key.
struct DMItem {
  MEMetadataKey key;
  // Read for the core items only. UK DPP rows leave it 0 because their label is computed from the
  // key.
  uint8_t tail;  // last distinguishing byte of the item label
  ItemDefault kind;
  // Ignored by newDefault for None, EmptyText and Now, which take no number.
  int64_t value;
};

// AS-11 core items in the order they are written (label ...0b.01.01.tail).
constexpr DMItem kCoreItems[] = {
    {5, 0x05, ItemDefault::UInt8, 20},    {3, 0x02, ItemDefault::EmptyText, 0},
    {7, 0x07, ItemDefault::Boolean, 0},   {9, 0x09, ItemDefault::None, 0},
    {8, 0x08, ItemDefault::None, 0},      {6, 0x06, ItemDefault::EmptyText, 0},
    {4, 0x03, ItemDefault::EmptyText, 0}, {2, 0x01, ItemDefault::EmptyText, 0},
};

// Defaults of the UK DPP items, keys 10 to 46 (label ...01.01.(key - 9).00);
// the keys not listed have no default.
constexpr DMItem kUKDPPDefaults[] = {
    {10, 0, ItemDefault::EmptyText, 0}, {11, 0, ItemDefault::EmptyText, 0},
    {12, 0, ItemDefault::EmptyText, 0}, {13, 0, ItemDefault::UInt16, 2012},
    {19, 0, ItemDefault::Boolean, 0},   {26, 0, ItemDefault::EmptyText, 0},
    {27, 0, ItemDefault::EmptyText, 0}, {28, 0, ItemDefault::UInt8, 0},
    {30, 0, ItemDefault::Position, 0},  {31, 0, ItemDefault::Position, 0},
    {32, 0, ItemDefault::UInt16, 1},    {33, 0, ItemDefault::Length, 0},
    {34, 0, ItemDefault::Boolean, 0},   {36, 0, ItemDefault::Boolean, 0},
    {39, 0, ItemDefault::Boolean, 1},   {41, 0, ItemDefault::Now, 0},
    {45, 0, ItemDefault::EmptyText, 0}, {46, 0, ItemDefault::EmptyText, 0},
};

// Allocates a fresh object on each call, so no two items share a default. Null means the item has
// none, the same as a UK DPP key without a row.
MXObject* newDefault(ItemDefault kind, int64_t value) {
  switch (kind) {
    case ItemDefault::None: return nullptr;
    case ItemDefault::EmptyText: return new MXString("");
    case ItemDefault::UInt8: return new MXSimpleType(kMXUInt8, value);
    case ItemDefault::UInt16: return new MXSimpleType(kMXUInt16, value);
    case ItemDefault::Boolean: return new MXSimpleType(kMXBoolean, value);
    case ItemDefault::Position: return new MXSimpleType(kMXPosition, value);
    case ItemDefault::Length: return new MXSimpleType(kMXLength, value);
    case ItemDefault::Now: return new TimeStamp();
  }
  return nullptr;
}

// A segmentation track: each programme part is a descriptive metadata
// segment numbered from 1 with the number of parts, each gap a filler.
void addSegmentation(const MMTrack& t, MXTrack& track) {
  track.setName("AS_11_Segmentation");
  uint16_t total = 0;
  // The parts are counted in a pass of their own because each segment states the total, the first
  // one included. Gaps do not count: gap, part, gap, part gives a total of 2 and part numbers 1
  // and 2.
  for (size_t m = 0; m < t.getMediaCount(); ++m) total += t.getMedia(m)->getKind() == kMediaSegment;
  uint16_t part = 0;
  for (size_t m = 0; m < t.getMediaCount(); ++m) {
    const MMMedia& media = *t.getMedia(m);
    if (media.getKind() == kMediaSource) {
      track.addFiller(media.getDuration());
    } else if (media.getKind() == kMediaSegment) {
      MXKLV* framework = track.addDMSegment(MXKey16(kMXUL, kAS11SegmentationFramework), media.getDuration());
      framework->setObjectOwned(MXKey16(kMXUL, kAS11PartNumber), new MXSimpleType(kMXUInt16, ++part));
      framework->setObjectOwned(MXKey16(kMXUL, kAS11PartTotal), new MXSimpleType(kMXUInt16, total));
    }
  }
}

// The AS-11 core and UK DPP frameworks of a UK DPP file, each on a static
// descriptive metadata track of the material package.
void addAS11Frameworks(const MXMovieDesc& d, MXPackage& material, bool zeroBased) {
  MXKLV& core = *material.addStaticDMTrack(zeroBased)->addStaticDMSegment(MXKey16(kMXUL, kAS11CoreFramework));
  auto coreLabel = [](uint8_t tail) {
    // The tail fills the low byte, which is zero in the constant: tail 0x05 gives a label ending
    // in 0b.01.01.05.
    return MXKey16(kMXUL, MXLabel{0x060e2b3401010101ull, 0x0d0107010b010100ull | tail});
  };
  for (const DMItem& item : kCoreItems)
    d.applyMetadataItem(core, item.key, coreLabel(item.tail), newDefault(item.kind, item.value));
  const uint32_t flags = d.getFileTypeFlags();
  // Compares the whole flags word, not single bits, so a file type with any other combination of
  // flags gets no item 0x04.
  if (flags == 0x00bc6ffe || flags == 0x00983fff)
    core.setObjectOwned(coreLabel(0x04), new MXString(flags == 0x00bc6ffe ? "UK DPP HD" : "UK DPP SD"));
  core.setObjectOwned(coreLabel(0x0a), new MXVersion(1, 1));
  MXKLV& dpp = *material.addStaticDMTrack(zeroBased)->addStaticDMSegment(MXKey16(kMXUL, kUKDPPFramework));
  for (MEMetadataKey key = 10; key <= 46; ++key) {
    // The item number goes into the second lowest byte: key 10 gives 01.00 and key 46, item 37,
    // gives 25.00 at the end of the label.
    const MXLabel label{0x060e2b3401010101ull, 0x0d0c010101010000ull | uint64_t(key - 9) << 8};
    const DMItem* def = nullptr;
    // Scans the whole table, so a later row would win over an earlier one with the same key. A key
    // without a row leaves def null, and the item is then applied without a default.
    for (const DMItem& item : kUKDPPDefaults) def = item.key == key ? &item : def;
    d.applyMetadataItem(dpp, key, MXKey16(kMXUL, label), def ? newDefault(def->kind, def->value) : nullptr);
  }
}

// Turns a failed lookup into an exception, so that no property is set under an empty label.
MXKey16 tagLabel(uint16_t tag) {
  MXKey16 label;
  if (!labelForStaticTag(tag, &label)) throw ZW::ZWError("M_MD_aP", "Unknown local tag");
  return label;
}

// Copies every member but the Instance UID.
void copyMembers(const MXKLV& from, MXKLV& to) {
  // Ends at the null label behind the last member. Leaving out the Instance UID lets the target
  // keep its own, so a copy does not take over the identity of its source.
  for (size_t i = 0; const MXKey16* label = from.getLabelAt(i); ++i)
    if (!label->isEqualTo(kInstanceUID)) to.setObject(*label, *from.getObject(*label));
}

}  // namespace

uint32_t MXMovieDesc::getPictureEditRate() const {
  // getTrack gives null for an index past the tracks, which ends here as rate 0.
  const MMTrack* picture = getTrack(getPictureTrackIndex());
  return picture ? picture->getEditRate() : 0;
}

std::unique_ptr<MXPartitionHeader> MXMovieDesc::makeHeaderPartition(const TimeStamp& timeStamp) {
  return wrapAlways("ME_gPH", [&] {
    const uint32_t flags = getFileTypeFlags();
    const std::unique_ptr<MXArray> batch = makeEssenceContainers();
    // Of the three builders only this one creates the primer pack. The body and footer builders
    // pass on whatever primerPack_ holds, so the header has to be built before them.
    if (!primerPack_) primerPack_ = std::make_unique<MXPrimerPack>();
    // True for OP-Atom clips whatever their flags, and otherwise only for file types with neither
    // body partitions nor an index partition. The constructor and the addIndexSegment call below
    // must both follow this value.
    const bool carriesIndex =
        !((flags & (kFlagBodyPartitions | kFlagIndexPartition)) && wrappingKind_ != kWrappingOPAtomClip);
    const uint64_t headerBytes =
        (wrappingKind_ == kWrappingD10 || wrappingKind_ == kWrappingFrame) ? 11264 : 1;
    auto header = std::make_unique<MXPartitionHeader>(
        MXKey16(kMXUL, kHeaderPartitionKey), primerPack_.get(), getOperationalPatternSelector(),
        (flags & kFlagVersion13) != 0, 0, kagSize_, headerBytes, carriesIndex ? kagSize_ : 0, timeStamp);
    MXKLV& pack = *header->getPack();
    pack.setObject(kPackEssenceContainers, *batch);
    // Without body partitions the header partition itself holds the essence, so it names the
    // stream. Otherwise makeBodyPartition sets the BodySID.
    if (!(flags & kFlagBodyPartitions)) pack.setObjectOwned(kPackBodySID, new MXSimpleType(kMXUInt32, 1));
    MXMetadata& metadata = *header->getMetadata();
    MXKLV& preface = *metadata.getPreface();
    preface.setObject(kEssenceContainers, *batch);
    if (flags & kFlagAS11Schemes) {
      auto* schemes = new MXArray(kMXBatch);
      schemes->addObject(new MXKey16(kMXUL, kAS11CoreScheme));
      // The segmentation scheme is declared only if the description has a segmentation track,
      // since addPackages writes that framework for such tracks alone.
      if (countSegmentTracks() > 0) schemes->addObject(new MXKey16(kMXUL, kAS11SegmentationScheme));
      if (flags & kFlagUKDPP) schemes->addObject(new MXKey16(kMXUL, kUKDPPScheme));
      preface.setObjectOwned(kDMSchemes, schemes);
    }
    // Each string falls back by itself, so setting only some of them mixes the caller's values
    // with defaults.
    metadata.addIdentification(companyName_.empty() ? "Varnel Inc." : companyName_.c_str(),
                               productName_.empty() ? "Tollmere" : productName_.c_str(),
                               productVersion_.empty() ? "3.x" : productVersion_.c_str(), timeStamp);
    // Throws if no source UMID was set, in which case no header is returned.
    addPackages(metadata, timeStamp, wrappingKind_, getPictureEditRate());
    // No index entries are passed at this point, so the segment's duration is the picture track's
    // for variable edit units and 0 for constant ones.
    if (carriesIndex) addIndexSegment(*header, 0, nullptr);
    // The filler is added after the packages, and only at a KAG size of 0 or 1.
    if ((flags & kFlagUKDPP) && kagSize_ < 2) {
      auto* fill = new MXKLV(4, MXKey16(kMXUL, kFillKey));
      fill->setFixedLength(8172);
      metadata.addSet(fill);
    }
    return header;
  });
}

std::unique_ptr<MXPartitionHeader> MXMovieDesc::makeBodyPartition(uint64_t thisPartition,
                                                                  uint64_t previousPartition,
                                                                  uint64_t bodyOffset, bool withIndex,
                                                                  int64_t indexStart,
                                                                  const MXArray* entries) {
  return wrapAlways("ME_gBP", [&] {
    const uint32_t flags = getFileTypeFlags();
    auto body = std::make_unique<MXPartitionHeader>(
        MXKey16(kMXUL, kBodyPartitionKey), primerPack_.get(), getOperationalPatternSelector(),
        (flags & kFlagVersion13) != 0, thisPartition, kagSize_, 0, withIndex ? kagSize_ : 0, TimeStamp());
    MXKLV& pack = *body->getPack();
    // In file types with separate index partitions, a partition that carries the index holds no
    // essence, so its BodySID is not set here.
    const bool indexOnly = (flags & kFlagIndexPartition) && withIndex;
    if (!indexOnly) pack.setObjectOwned(kPackBodySID, new MXSimpleType(kMXUInt32, 1));
    pack.setObjectOwned(kBodyOffset, new MXSimpleType(kMXUInt64, static_cast<int64_t>(bodyOffset)));
    // makeEssenceContainers returns a new array, and release hands it over to the pack. The header
    // builder instead uses one array for two sets and keeps ownership.
    pack.setObjectOwned(kPackEssenceContainers, makeEssenceContainers().release());
    pack.setObjectOwned(kPreviousPartition,
                        new MXSimpleType(kMXUInt64, static_cast<int64_t>(previousPartition)));
    if (withIndex) {
      addIndexSegment(*body, indexStart, entries);
      // Clones are kept because the caller deletes the partition after writing it, while
      // makeFooterPartition needs the segments at the end of the file.
      for (size_t i = 0; i < body->getIndexSegmentCount(); ++i)
        indexSegments_.addObject(body->getIndexSegment(i)->clone());
    }
    return body;
  });
}

std::unique_ptr<MXPartitionHeader> MXMovieDesc::makeFooterPartition(uint64_t thisPartition,
                                                                    uint64_t previousPartition,
                                                                    int64_t indexStart,
                                                                    const MXArray* entries) {
  return wrapAlways("ME_gFP", [&] {
    const uint32_t flags = getFileTypeFlags();
    const bool withIndex = (flags & kFlagFooterIndex) != 0;
    auto footer = std::make_unique<MXPartitionHeader>(
        MXKey16(kMXUL, kFooterPartitionKey), primerPack_.get(), getOperationalPatternSelector(),
        (flags & kFlagVersion13) != 0, thisPartition, kagSize_, 0, withIndex ? kagSize_ : 0, TimeStamp());
    MXKLV& pack = *footer->getPack();
    pack.setObjectOwned(kPackEssenceContainers, makeEssenceContainers().release());
    // The footer's own offset serves both as this partition's position and as the footer position.
    pack.setObjectOwned(kFooterPartition, new MXSimpleType(kMXUInt64, static_cast<int64_t>(thisPartition)));
    pack.setObjectOwned(kPreviousPartition,
                        new MXSimpleType(kMXUInt64, static_cast<int64_t>(previousPartition)));
    if (withIndex) {
      // Only variable edit units need the stored segments again. With constant ones the footer
      // gets a single segment of its own.
      if (indexSegments_.getCount() > 0 && (flags & kFlagVariableEditUnits)) {
        // The footer repeats every index segment of the file, its own last.
        for (size_t i = 0; i < indexSegments_.getCount(); ++i) {
          // The first copy goes into the segment the footer already has, the others into new ones.
          // Three stored segments thus need two additions here, and the footer's own segment below
          // makes four.
          MXKLV* target = i == 0 ? footer->lastIndexSegment() : footer->addIndexSegment(getPictureEditRate());
          copyMembers(*static_cast<const MXKLV*>(indexSegments_.getChild(i)), *target);
        }
        // addIndexSegment fills the partition's last segment, so a new one has to be appended
        // first or the last copy would be overwritten. The stored segments are then deleted, and a
        // later footer does not repeat them.
        footer->addIndexSegment(getPictureEditRate());
        while (indexSegments_.getCount() > 0) delete indexSegments_.removeObject(0);
      }
      addIndexSegment(*footer, indexStart, entries);
    }
    return footer;
  });
}

// Fills the partition's last index segment, adding one if there is none. Callers that want a
// further segment must append it before the call.
void MXMovieDesc::addIndexSegment(MXPartitionHeader& partition, int64_t indexStart,
                                  const MXArray* entries) const {
  const uint32_t flags = getFileTypeFlags();
  const uint32_t rate = getPictureEditRate();
  const uint32_t eubc = getEditUnitByteCount();
  const MMTrack* picture = getTrack(getPictureTrackIndex());
  const MMMedia* pictureMedia = picture ? picture->getEssenceMedia() : nullptr;
  MXKLV* segment = partition.lastIndexSegment();
  if (!segment) segment = partition.addIndexSegment(rate);
  if (!segment) return;
  segment->setObjectOwned(kIndexEditRate, new MXRatio(rate));
  // Holds for every wrapping but OP-Atom clips with picture media, where the value is replaced
  // below.
  segment->setObjectOwned(kEditUnitByteCount, new MXSimpleType(kMXUInt32, eubc));
  if (wrappingKind_ == kWrappingOPAtomClip) {
    // The clip holds every frame with its header bytes, back to back: edit
    // unit i starts at i times their sum in the clip's value. Sound has no
    // place in it.
    if (pictureMedia)
      segment->setObjectOwned(
          kEditUnitByteCount,
          new MXSimpleType(kMXUInt32, pictureMedia->getHeaderBytes() + pictureMedia->getEditUnitBytes()));
    // An OP-Atom segment ends here, with no start position, duration, delta entries or index
    // entries set by this method.
    return;
  }
  segment->setObjectOwned(kIndexStartPosition, new MXSimpleType(kMXPosition, indexStart));
  // An entry array decides the duration even when it is empty: 250 entries give 250, none give 0.
  // The picture's duration counts only when entries is null and edit units vary.
  int64_t duration = 0;
  if (entries)
    duration = static_cast<int64_t>(entries->getCount());
  else if ((flags & kFlagVariableEditUnits) && picture)
    duration = picture->getDuration();
  segment->setObjectOwned(kIndexDuration, new MXSimpleType(kMXLength, duration));
  const MXDeltaLayout layout = makeDeltaEntries();
  if (layout.sliceCount > 0)
    segment->setObjectOwned(kSliceCount, new MXSimpleType(kMXUInt8, layout.sliceCount));
  auto* deltas = new MXArray(kMXArray);
  for (const MXDeltaSpec& d : layout.entries)
    deltas->addObject(new MXDeltaEntry(d.posTableIndex, d.slice, d.elementDelta));
  segment->setObjectOwned(kDeltaEntryArray, deltas);
  // An empty array is left out, although its count has already set the duration to 0.
  if (entries && entries->getCount() > 0) segment->setObject(kIndexEntryArray, *entries);
}

void MXMovieDesc::addPackages(MXMetadata& metadata, const TimeStamp& timeStamp, uint32_t wrappingKind,
                              uint32_t pictureEditRate) const {
  wrapAlways("M_MD_aP", [&] {
    // Checked before anything is added, because the container data, the file package and the test
    // for the file's own clips all rest on this UMID.
    if (!hasSourceUMID()) throw ZW::ZWError("M_MD_aP", "No Essence Container defined");
    const uint32_t flags = getFileTypeFlags();
    metadata.addEssenceContainerData(sourceUMID_);
    MXPackage* material = metadata.addPackage(MXKey16(kMXUL, kMaterialPackageKey), materialUMID_, timeStamp);
    MXPackage* file = metadata.addPackage(MXKey16(kMXUL, kSourcePackageKey), sourceUMID_, timeStamp);
    const bool atom = wrappingKind == kWrappingOPAtomClip;
    if (atom) {
      const MXKey16* uid = file->getInstanceUID();
      // In OP-Atom the preface refers to the file package by its Instance UID, so the package has
      // to exist before this step.
      metadata.getPreface()->setObjectOwned(tagLabel(0x3B08),
                                            new MXKey16(kMXLabelValue, uid->getHigh(), uid->getLow()));
    }
    if (packageName_) material->setName(packageName_);
    // With two or more source tracks a multiple descriptor is added ahead of the descriptors of
    // the single tracks. D-10 takes the picture's container label if it has one, other wrappings
    // the generic label.
    if (countSourceTracks() >= 2) {
      const MMTrack* picture = getTrack(getPictureTrackIndex());
      const MMMedia* pm = picture ? picture->getEssenceMedia() : nullptr;
      const char* label = wrappingKind == kWrappingD10 && pm && pm->getContainerLabel()
                              ? pm->getContainerLabel()
                              : kGenericContainerLabel;
      file->addMultipleDescriptor(pictureEditRate, label);
    }
    for (uint32_t i = 0; i < getTrackCount(); ++i) {
      const MMTrack& t = *tracks_[i];
      // A preset track that nothing filled (the sound track of a D-10 file
      // without sound) has no edit rate and no media: a package track for
      // it would be an empty sequence at rate 0/0, which readers refuse.
      // Only the last preset can be so, so the tracks before keep their IDs.
      if (t.getEditRate() == 0 && t.getMediaCount() == 0 && !t.isTimecode() && i + 1 == getTrackCount())
        continue;
      const MXLabel* dataDef = t.getDataDefinition();
      if (!dataDef) throw ZW::ZWError("M_MD_aP", "Unknown track type");
      const MXKey16 def(kMXUL, *dataDef);
      MXTrack* mt = material->addTrack(def, atom);
      mt->getEditRate()->set(t.getEditRate());
      // OP-Atom sound tracks are numbered among themselves: one with two sound tracks before it
      // gets 3. All other tracks get 1.
      if (atom) mt->getNumber()->setUInt32(t.isSound() ? t.countSoundTracksBefore() + 1 : 1);
      if (t.isTimecode()) {
        const auto* tc = dynamic_cast<const MMTimecodeMedia*>(t.getEssenceMedia());
        // A timecode track without timecode media still gets a component, with rate 0, start 0 and
        // no drop frame.
        const uint16_t rounded = tc ? tc->getRoundedRate() : 0;
        const int64_t start = tc ? tc->getStart() : 0;
        const bool drop = tc && tc->isDropFrame();
        mt->addTimecodeComponent(t.getDuration(), rounded, start, drop);
        // Outside OP-Atom the file package repeats the timecode, which also keeps its tracks in
        // step with the material package's.
        if (!atom) {
          MXTrack* ft = file->addTrack(def, false);
          ft->getEditRate()->set(t.getEditRate());
          ft->addTimecodeComponent(t.getDuration(), rounded, start, drop);
        }
        continue;
      }
      if (t.isSegmentation()) {
        // Segmentation goes into the material package only.
        addSegmentation(t, *mt);
        continue;
      }
      for (size_t m = 0; m < t.getMediaCount(); ++m) {
        const auto* media = dynamic_cast<const MMSourceMedia*>(t.getMedia(m));
        if (!media) continue;
        const MXKey umid = media->getSourceUMID();
        // A zero UMID marks a gap: it becomes a filler and gets neither a file package track nor a
        // descriptor.
        if (umid.isZero()) {
          mt->addFiller(media->getDuration());
          continue;
        }
        MXKLV* clip = mt->addSourceClip(0, media->getDuration());
        clip->setObject(kSourcePackageID, umid);
        // Outside OP-Atom the clip names the track by its place in the description, so the third
        // track, i = 2, gives 3. The descriptor below is given the same number.
        clip->setObjectOwned(kSourceTrackID, new MXSimpleType(kMXUInt32, atom ? 1 : i + 1));
        // Media of another package is only referenced. The file package describes just the essence
        // that carries this file's UMID.
        if (!umid.isEqual(sourceUMID_)) continue;
        // File package tracks count from 1, also in OP-Atom, where the
        // material package's clips name track 1.
        MXTrack* ft = file->addTrack(def, false);
        ft->getEditRate()->set(t.getEditRate());
        ft->addSourceClip(0, media->getDuration());
        ft->getNumber()->setUInt32(t.getElementNumber());
        const MXSetKey16* key = media->getDescriptorKey();
        if (!key) continue;
        MXKLV* descriptor = file->addDescriptor(MXKey16(key->data(), kMXUL), atom ? 0 : i + 1,
                                                t.getEditRate(), media->getContainerLabel());
        media->fillDescriptor(*descriptor);
        if (t.isPicture()) {
          // Without a default, the Active Format Descriptor depends on the caller having set it in
          // the metadata map.
          applyMetadataItem(*descriptor, kMetadataActiveFormat, tagLabel(0x3218), nullptr);
          // These file types carry JPEG 2000 picture. The cast below is unchecked and relies on a
          // picture track holding MMPictureMedia.
          if (fileType_ >= 100 && fileType_ <= 235) {
            MXKLV* sub = file->addSubDescriptor(descriptor, MXKey16(kMXUL, setKey(0x5a)));
            static_cast<const MMPictureMedia*>(media)->fillJPEG2000SubDescriptor(*sub);
          }
        } else if (t.isSound() && (flags & kFlagVersion13)) {
          // Set after fillDescriptor, so 48000/1 is the value that stays under this tag rather
          // than the track's edit rate.
          descriptor->setObjectOwned(tagLabel(0x3001), new MXRatio(packEditRate(48000, 1)));
        }
      }
    }
    // Runs after the loop, so the framework tracks follow all others in the material package. The
    // OP-Atom flag is passed on as zeroBased.
    if (fileType_ == 236 || fileType_ == 238 || fileType_ == 240) addAS11Frameworks(*this, *material, atom);
  });
}

}  // namespace MXF
