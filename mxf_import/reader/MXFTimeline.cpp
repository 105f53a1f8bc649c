/*
 * Turns a partition's header metadata into a timeline of tracks, media, timecode and chapter
 * records and numbered metadata items. The first material package supplies the tracks and their
 * segments; then, for each essence container, the linked file package supplies the media, and each
 * medium is attached to the segment that refers to it by package ID and track ID. Once the media
 * are attached, getSourceAndDurationFromEdits derives offset, duration and edit rate from the
 * segments, setEditRate re-expresses them in another rate, and clipToEssence limits everything to
 * the frames at hand. Attached media hold the addresses of elements of `tracks`, so that list must
 * not grow or move after the first attachment.
 */
#include "mxf_import/reader/MXFTimeline.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>

#include "mxf/core/MXErrorWrapping.h"
#include "mxf/core/MXLabels.h"
#include "mxf/core/ZWError.h"
#include "mxf_import/reader/MXImportLabels.h"
#include "mxf_import/reader/MXImportRates.h"

namespace MXImport {

using namespace MXF::Labels;
using MXF::MXKey16;
using MXF::MXLabel;

namespace {

// Null for a missing property as well as for one of another type, so callers test once and fall
// back to a default.
MXF::MXSimpleType* simple(MXF::MXObject* o) { return dynamic_cast<MXF::MXSimpleType*>(o); }

std::string textOf(MXF::MXObject* o) {
  auto* s = dynamic_cast<MXF::MXString*>(o);
  return s ? s->getText() : std::string();
}

// Answers 0 when the edit rate is absent or is not a ratio.
uint32_t editRateOf(const MXF::MXTrack& t) {
  auto* r = dynamic_cast<MXF::MXRatio*>(t.getEditRate());
  return r ? r->getEditRate() : 0;
}

// Valid for n from 0 to 9. The last byte does not simply count up: n = 4 takes 0x0a and n = 5 to 9
// take 0x05 to 0x09, so the order of the table decides which item number each value is stored
// under.
MXLabel as11CoreItem(int n) {
  static const uint8_t xx[10] = {0x01, 0x02, 0x03, 0x04, 0x0a, 0x05, 0x06, 0x07, 0x08, 0x09};
  return MXLabel{0x060e2b3401010101ull, 0x0d0107010b010100ull | xx[n]};
}
// The item number sits in the second lowest byte, counted from 1: n = 0 gives 0x0100 there and n =
// 36 gives 0x2500. The shift binds tighter than the OR.
MXLabel ukDppItem(int n) {
  return MXLabel{0x060e2b3401010101ull, 0x0d0c010101010000ull | uint64_t(n + 1) << 8};
}

// The sets a picture, sound or time code track's sequence may hold: the
// structural components (byte 14 of the set key: edge code, essence group,
// event, GPI trigger, comment marker, filler, operation group, nested scope,
// pulldown, scope reference, selector, sequence, source clip, the time code
// kinds, transition, the DM segment and DM source clip). Those the reader does
// not use leave the track out, as before. Another key there (a damaged set,
// or no set at all) leaves the track without the component it refers to.
bool isStructuralComponent(const MXKey16& key) {
  static constexpr uint8_t kComponents[] = {0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d,
                                            0x0e, 0x0f, 0x11, 0x14, 0x15, 0x16, 0x17, 0x41, 0x45};
  for (uint8_t c : kComponents)
    if (key.isEqualTo(setKey(c))) return true;
  return false;
}

// Throws at the first foreign component; a track without components passes. A track ID that cannot
// be read is reported as 0. Callers run it inside atSet, which adds the file offset of the track's
// set to the error.
void requireComponents(const MXF::MXTrack& t, const char* package) {
  for (size_t i = 0; i < t.getComponentCount(); ++i) {
    const MXKey16& key = t.getComponentKey(i);
    if (isStructuralComponent(key)) continue;
    auto* id = simple(t.getTrackID());
    throw ZW::ZWError("D_mEFH", "Track " + std::to_string(id ? id->getUInt32() : 0) + " of the " + package +
                                    " package: its sequence refers to a set that is not a component (" +
                                    key.toDottedString() + ")");
  }
}

}  // namespace

// A null definition answers false, here and in the two tests below, so a track without a data
// definition counts as none of the three kinds.
bool isTimecodeDataDefinition(const MXKey16* dd) {
  return dd && (dd->isEqualTo(kTimecodeDataDef) || dd->isEqualTo(kTimecodeDataDef2) ||
                dd->matches(kLegacyTimecodeDataDef));
}

bool isPictureDataDefinition(const MXKey16* dd) {
  return dd && (dd->isEqualTo(kPictureDataDef) || dd->matches(kLegacyPictureDataDef));
}

bool isSoundDataDefinition(const MXKey16* dd) {
  return dd && (dd->isEqualTo(kSoundDataDef) || dd->matches(kLegacySoundDataDef));
}

MXFTimeline::MXFTimeline() = default;

MXFTimeline::~MXFTimeline() { reset(); }

// The segments hold plain pointers to the media, so they are cleared before the media are
// destroyed. The build functions append to these lists and do not empty them.
void MXFTimeline::reset() {
  for (MMTrack& t : tracks) {
    for (int32_t i = 0; i < t.getSegmentCount(); ++i) t.getSegment(i)->setMedia(nullptr);
  }
  media.clear();
  timecodeRecords.clear();
  chapterRecords.clear();
  tracks.clear();
  metadataItems.clear();
  lostTracks.clear();
  materialTracks.clear();
}

// Stores a clone that the timeline owns, replacing an earlier value of that number. A null value
// leaves an empty entry, which metadataItem answers with null just like a number never set.
void MXFTimeline::setItem(int32_t number, const MXF::MXObject* value) {
  metadataItems[number].reset(value ? value->clone() : nullptr);
}

const MXF::MXObject* MXFTimeline::metadataItem(int32_t number) const {
  auto it = metadataItems.find(number);
  return it == metadataItems.end() ? nullptr : it->second.get();
}

std::string MXFTimeline::materialPackageIDText() const {
  return hasMaterialPackageID ? materialPackageID.toString() : std::string();
}

namespace {

// Runs `op`; an error that names no offset gets that of `set` when known.
template <typename Op>
void atSet(const MXF::MXKLV* set, const Op& op) {
  if (!set || !set->knowsFileOffset()) return op();
  MXF::locatedAt(set->getFileOffset(), op);
}

}  // namespace

void MXFTimeline::buildTimelineFromHeader(MXF::MXPartitionHeader& partition) {
  MXF::wrapOnce("D_mEFH", [&] {
    runningStart = 0;
    runningRate = 0;
    MXF::MXMetadata* md = partition.requireMetadata();
    MXF::MXPackage* material = nullptr;
    // The first material package in file order is used; later ones are ignored here.
    for (size_t i = 0; i < md->getPackageCount() && !material; ++i) {
      if (md->getPackage(i)->isMaterialPackage()) material = md->getPackage(i);
    }
    if (!material) throw ZW::ZWError("D_mEFH", "No Material Package");
    // The material tracks have to come first: attach looks through their segments for each medium
    // that buildSourceTracks creates.
    atSet(material->getSet(), [&] { buildMaterialTracks(*material); });
    if (md->getEssenceContainerDataCount() == 0) throw ZW::ZWError("D_mEFH", "No Essence Containers");
    for (size_t e = 0; e < md->getEssenceContainerDataCount(); ++e) {
      MXF::MXKLV* ecd = md->getEssenceContainerData(e);
      atSet(ecd, [&] { buildSourceTracks(partition, *ecd); });
    }
    // Reached when every candidate track was skipped or left out by createMedia, which does not
    // throw for a track it cannot use.
    if (media.empty()) throw ZW::ZWError("D_mEFH", "No valid Source Tracks found");
  });
}

void MXFTimeline::buildMaterialTracks(MXF::MXPackage& material) {
  if (material.hasName()) {
    MXF::MXObject* name = material.getName();
    materialPackageName = textOf(name);
    // A name that is not a string object, or is an empty one, falls back to the object's own text
    // form.
    if (materialPackageName.empty()) materialPackageName = name->toString();
    setItem(13, name);
  }
  MXF::MXKey* uid = material.getUMID();
  // The UMID is required because the timecode search in buildSourceTracks uses it to pass over the
  // material package.
  if (!uid) throw ZW::ZWError("D_mEFH", "Material package without a UMID");
  setItem(9, uid);
  setItem(11, material.getCreationDate());
  setItem(12, material.getModifiedDate());
  materialPackageID = *uid;
  hasMaterialPackageID = true;
  if (material.getTrackCount() == 0) throw ZW::ZWError("D_mEFH", "No Tracks in MaterialPack");
  for (size_t i = 0; i < material.getTrackCount(); ++i) {
    const MXF::MXTrack& t = *material.getTrack(i);
    atSet(t.getTrackSet(), [&] {
      const MXKey16* dd = t.getDataDefinition();
      // Counted before the track's set key or validity is checked, so these counts may exceed the
      // number of entries in `tracks`.
      if (isPictureDataDefinition(dd)) ++materialTracks[kKindPicture];
      if (isSoundDataDefinition(dd)) ++materialTracks[kKindSound];
      const MXKey16& setKey = t.getTrackSet()->getKey();
      const bool timelineTrack = setKey.isEqualTo(kTimelineTrackKey);
      // Descriptive tracks end here in any case: a static one fills metadata items, a timeline one
      // becomes a chapter record, and neither gets into `tracks`.
      if (dd && dd->isEqualTo(kDescriptiveDataDef)) {
        if (setKey.isEqualTo(kStaticTrackKey)) addStaticMetadata(t);
        if (timelineTrack) addTrackComponents(t);
        return;
      }
      if (!timelineTrack) return;
      if (isTimecodeDataDefinition(dd) || isPictureDataDefinition(dd) || isSoundDataDefinition(dd))
        requireComponents(t, "material");
      if (isTimecodeDataDefinition(dd)) {
        // The returned pointer refers to an element of timecodeRecords and is used at once, before
        // another record can be appended and move it.
        if (TimecodeRecord* r = addTimecodeRecord(t); r && r->name.empty())
          r->name = "Material Package Timecode";
        return;
      }
      MMTrack track(t);
      if (track.isValid()) tracks.push_back(track);
    });
  }
}

void MXFTimeline::buildSourceTracks(MXF::MXPartitionHeader& partition, MXF::MXKLV& ecd) {
  MXF::MXMetadata* md = partition.requireMetadata();
  auto* linked = dynamic_cast<MXF::MXKey*>(ecd.getObject(kLinkedPackageUID));
  if (!linked) throw ZW::ZWError("D_mEFH", "Linked package is not a UMID");
  auto* sid = simple(ecd.getObject(kBodySID));
  // Overwritten for every essence container, so after the build it holds the value of the last
  // one; 0 when the property is missing.
  bodySID = sid ? sid->getUInt32() : 0;
  MXF::MXPackage* source = md->getPackage(*linked);
  atSet(source->getSet(), [&] {
    if (source->getTrackCount() == 0) throw ZW::ZWError("D_mEFH", "No Source Tracks");
    // A picture or sound track is found by its track ID, from the material
    // package's clips and the descriptors' links: two of them under one ID
    // would each take the other's descriptor or essence.
    std::map<uint32_t, size_t> essenceTrackIDs;
    // A separate pass over all tracks, so that a duplicate ID is refused before any medium of this
    // package is created. Tracks without a readable ID are not compared. The numbers in the
    // message count from 1.
    for (size_t i = 0; i < source->getTrackCount(); ++i) {
      const MXF::MXTrack& t = *source->getTrack(i);
      const MXKey16* dd = t.getDataDefinition();
      auto* id = simple(t.getTrackID());
      if (!id || !(isPictureDataDefinition(dd) || isSoundDataDefinition(dd))) continue;
      const auto [at, added] = essenceTrackIDs.emplace(id->getUInt32(), i);
      if (!added) {
        throw ZW::ZWError("D_mEFH", "Tracks " + std::to_string(at->second + 1) + " and " +
                                        std::to_string(i + 1) + " of the file package both have track ID " +
                                        std::to_string(id->getUInt32()));
      }
    }
    for (size_t i = 0; i < source->getTrackCount(); ++i) {
      const MXF::MXTrack& t = *source->getTrack(i);
      atSet(t.getTrackSet(), [&] {
        if (!t.getTrackSet()->getKey().isEqualTo(kTimelineTrackKey)) return;
        // A track with a title gives the timeline its title and nothing else; a later one replaces
        // it.
        if (t.hasTitle()) {
          title = textOf(t.getTitle());
          return;
        }
        const MXKey16* dd = t.getDataDefinition();
        if (dd && dd->isEqualTo(kDataDataDef)) return;
        if (isTimecodeDataDefinition(dd) || isPictureDataDefinition(dd) || isSoundDataDefinition(dd))
          requireComponents(t, "file");
        if (isTimecodeDataDefinition(dd)) {
          if (TimecodeRecord* r = addTimecodeRecord(t); r && r->name.empty())
            r->name = "Source Package Timecode";
          return;
        }
        MXF::MXKLV* descriptor = source->getDescriptorOfTrack(i);
        NVMedia* m = createMedia(partition, t, *linked, bodySID, *descriptor);
        if (!m) return;
        auto* mm = dynamic_cast<MMMedia*>(m);
        // 0 means no medium seen yet, 4 means the media differ. With kinds 1, 1, 2 the value goes
        // 1, 1, 4, and a following 1 leaves it at 4.
        if (wrappingKind == 0) {
          wrappingKind = mm->getWrappingKind();
        } else if (wrappingKind != mm->getWrappingKind()) {
          wrappingKind = 4;
        }
        // createMedia has given up ownership, so the medium goes into `media` before attach hands
        // out its address.
        media.emplace_back(m);
        attach(*mm, *linked);
      });
    }
  });
  // When neither the material package nor the file packages so far gave a timecode, the other
  // packages are searched in order. The search ends with the first record found, since the outer
  // loop also tests for an empty list.
  if (timecodeRecords.empty()) {
    for (size_t p = 0; p < md->getPackageCount() && timecodeRecords.empty(); ++p) {
      MXF::MXPackage* pkg = md->getPackage(p);
      MXF::MXKey* id = pkg->getUMID();
      if (id && id->equals(materialPackageID)) continue;
      for (size_t i = 0; i < pkg->getTrackCount(); ++i) {
        TimecodeRecord* r = addTimecodeRecord(*pkg->getTrack(i));
        if (!r) continue;
        if (r->name.empty()) r->name = "Unknown Package Timecode";
        // attach noted the first non-zero start position of a medium. It is converted to the
        // record's rate and added to every entry: with equal rates and a start of 50, an entry
        // starting at 1000 then starts at 1050.
        if (runningStart != 0) {
          const int64_t shift = convertEditUnits(runningStart, runningRate, r->editRate);
          for (TimecodeEntry& en : r->entries) en.start += shift;
        }
        break;
      }
    }
  }
}

// Links the medium to the first segment that names both its package and its track ID, then stops;
// further segments with the same source keep no medium. A medium without a matching segment stays
// in `media` unattached.
void MXFTimeline::attach(MMMedia& m, const MXF::MXKey& linked) {
  for (MMTrack& t : tracks) {
    for (int32_t i = 0; i < t.getSegmentCount(); ++i) {
      NVSegment* s = t.getSegment(i);
      if (!s->getSourcePackageID().equals(linked) || s->getSourceTrackID() != int32_t(m.getTrackID()))
        continue;
      m.setTrack(&t);
      s->setMedia(&m);
      if (auto* pm = dynamic_cast<MMPictureMedia*>(&m)) pm->setTrackEditRate(t.getEditRate());
      // Only the first non-zero start position is kept, together with the rate of the track it
      // belongs to, which its later conversion needs.
      if (m.getStartPosition() != 0 && runningStart == 0) {
        runningStart = m.getStartPosition();
        runningRate = t.getEditRate();
      }
      return;
    }
  }
}

// Looks at the framework of the first component only. The first kind fills item numbers 15 to 24,
// the second 25 to 61; an item the framework lacks leaves its number unset.
void MXFTimeline::addStaticMetadata(const MXF::MXTrack& t) {
  const MXKey16& framework = t.getDescriptiveFramework(0);
  if (framework.isEqualTo(kAS11CoreFramework)) {
    for (int n = 0; n < 10; ++n) {
      if (MXF::MXObject* v = t.getFrameworkItem(0, as11CoreItem(n))) setItem(15 + n, v);
    }
  } else if (framework.isEqualTo(kUKDPPFramework)) {
    for (int n = 0; n < 37; ++n) {
      if (MXF::MXObject* v = t.getFrameworkItem(0, ukDppItem(n))) setItem(25 + n, v);
    }
  }
}

ChapterRecord* MXFTimeline::addTrackComponents(const MXF::MXTrack& t) {
  return MXF::wrapAlways("M_T_aTCT", [&]() -> ChapterRecord* {
    const MXKey16* dd = t.getDataDefinition();
    if (!dd || !dd->isEqualTo(kDescriptiveDataDef) || t.getComponentCount() == 0) return nullptr;
    ChapterRecord r;
    if (t.hasName()) r.name = textOf(t.getName());
    r.editRate = editRateOf(t);
    // Fillers are numbered from 0 independently of the other components: segment, filler, segment,
    // filler gives "Filler 0" and "Filler 1".
    int filler = 0;
    for (size_t i = 0; i < t.getComponentCount(); ++i) {
      ChapterEntry e;
      auto* d = simple(t.getComponentDuration(i));
      e.duration = d ? int64_t(d->getLength()) : 0;
      const MXKey16& key = t.getComponentKey(i);
      if (key.isEqualTo(kFillerKey)) {
        e.text = "Filler " + std::to_string(filler++);
      } else if (key.isEqualTo(kDMSegmentKey)) {
        MXF::MXObject* part = nullptr;
        // A segment whose framework or part number cannot be read still gets its entry and
        // duration, with empty text, instead of failing the whole track.
        try {
          if (t.getDescriptiveFramework(i).isEqualTo(kAS11SegmentationFramework)) {
            part = t.getFrameworkItem(i, kAS11PartNumber);
          }
        } catch (const ZW::ZWError&) {
        }
        if (auto* p = simple(part)) e.text = "Programme " + std::to_string(unsigned(p->getUInt16()));
      } else {
        e.text = "Unknown Component";
      }
      r.entries.push_back(e);
    }
    chapterRecords.push_back(std::move(r));
    return &chapterRecords.back();
  });
}

// Answers null, and appends nothing, for a track of another kind, one without a timecode
// component, or one whose base is missing or 0. The pointer is valid until the next record is
// appended.
TimecodeRecord* MXFTimeline::addTimecodeRecord(const MXF::MXTrack& t) {
  return MXF::wrapAlways("M_T_aTCT", [&]() -> TimecodeRecord* {
    if (!isTimecodeDataDefinition(t.getDataDefinition()) || t.getComponentCount() == 0) return nullptr;
    // Fillers may come before the timecode, so the first timecode component is looked up; its base
    // and drop-frame flag then hold for the whole record.
    size_t first = t.getComponentCount();
    for (size_t i = 0; i < t.getComponentCount(); ++i) {
      if (t.getComponentKey(i).isEqualTo(kTimecodeComponentKey)) {
        first = i;
        break;
      }
    }
    if (first == t.getComponentCount()) return nullptr;
    auto* base = simple(t.getRoundedTimecodeBase(first));
    auto* drop = simple(t.getDropFrame(first));
    if (!base || base->getUInt16() == 0) return nullptr;
    TimecodeRecord r;
    if (t.hasName()) r.name = textOf(t.getName());
    r.editRate = editRateOf(t);
    r.roundedBase = base->getUInt16();
    r.dropFrame = drop && drop->getBoolean();
    // Every component gets an entry, fillers included, because clipToEssence finds an entry's
    // position by adding up the durations before it.
    for (size_t i = 0; i < t.getComponentCount(); ++i) {
      TimecodeEntry e;
      auto* d = simple(t.getComponentDuration(i));
      e.duration = d ? int64_t(d->getLength()) : 0;
      if (t.getComponentKey(i).isEqualTo(kTimecodeComponentKey)) {
        auto* s = simple(t.getStartTimecode(i));
        e.start = s ? s->getPosition() : 0;
      }
      r.entries.push_back(e);
    }
    timecodeRecords.push_back(std::move(r));
    return &timecodeRecords.back();
  });
}

// The caller owns the result. Null has two meanings: a track that is not picture or sound, or does
// not begin with a source clip, is passed over silently, while one whose medium fails to build or
// is invalid is also counted in lostTracks.
NVMedia* MXFTimeline::createMedia(MXF::MXPartitionHeader& partition, const MXF::MXTrack& t,
                                  const MXF::MXKey& packageUID, uint32_t bodySid,
                                  const MXF::MXKLV& descriptor) {
  if (t.getComponentCount() == 0 || !t.getComponentKey(0).isEqualTo(kSourceClipKey)) return nullptr;
  const MXKey16* dd = t.getDataDefinition();
  const bool picture = isPictureDataDefinition(dd);
  const bool sound = isSoundDataDefinition(dd);
  if (!picture && !sound) return nullptr;
  std::unique_ptr<MMMedia> m;
  try {
    if (picture) {
      MXF::MXKLV* pack = partition.getPack();
      const MXF::MXArray* containers =
          pack && pack->hasObject(kPackEssenceContainers)
              ? dynamic_cast<const MXF::MXArray*>(pack->getObject(kPackEssenceContainers))
              : nullptr;
      m = std::make_unique<MMPictureMedia>(t, packageUID, bodySid, descriptor, containers);
    } else {
      m = std::make_unique<MMSoundMedia>(t, packageUID, bodySid, descriptor);
    }
  } catch (const ZW::ZWError& e) {
    // The track is left out; the host hears why, and the movie builder
    // refuses a file whose picture is lost this way.
    std::fputs("D_mEFH: Warning: track left out\n", stderr);
    e.print();
    ++lostTracks[picture ? kKindPicture : kKindSound];
    return nullptr;
  }
  if (!m->isValid()) {
    ++lostTracks[picture ? kKindPicture : kKindSound];
    return nullptr;
  }
  return m.release();
}

// Offset becomes the shortest filler before the media of any track, duration the longest run of
// media. Tracks without media are ignored, and at least one with media is required.
void MXFTimeline::getSourceAndDurationFromEdits() {
  MXF::wrapOnce("D_gSADFE", [&] {
    offset = 0;
    duration = 0;
    editRate = 0;
    bool first = true;
    for (MMTrack& t : tracks) {
      if (!t.hasMedia()) continue;
      // The results are kept in the rate of the first track with media until a picture track
      // comes; then the values so far are converted to its rate. Sound tracks after the first
      // never change the rate.
      if (editRate == 0) {
        editRate = t.getEditRate();
      } else if (t.getKind() == kKindPicture) {
        offset = convertEditUnits(offset, editRate, t.getEditRate());
        duration = convertEditUnits(duration, editRate, t.getEditRate());
        editRate = t.getEditRate();
      }
      int64_t lead = 0, sum = 0;
      // Segments of filler 10, media 100, media 50, filler 20, media 30 give lead 10 and sum 150,
      // as the first gap behind the media ends the run. One medium of unknown length makes the sum
      // -1 for good. A gap needs a known length, since what follows could not be placed otherwise.
      for (int32_t i = 0; i < t.getSegmentCount(); ++i) {
        NVSegment* s = t.getSegment(i);
        if (s->getMedia()) {
          if (sum >= 0) sum = s->getDuration() <= 0 ? -1 : sum + s->getDuration();
        } else {
          if (s->getDuration() <= 0) throw ZW::ZWError("D_gSADFE", "Unknown duration in Filler");
          if (sum != 0) break;
          lead += s->getDuration();
        }
      }
      lead = convertEditUnits(lead, t.getEditRate(), editRate);
      sum = convertEditUnits(sum, t.getEditRate(), editRate);
      if (first || lead < offset) offset = lead;
      if (duration == 0 || sum > duration) duration = sum;
      first = false;
    }
    if (first || editRate == 0) throw ZW::ZWError("D_gSADFE", "No Track with Media found");
  });
}

// How far into the essence the segments reach, in the timeline's edit rate and never less than the
// duration. A segment with origin 10, start 100 and duration 250 reaches 360, although the
// timeline lasts 250. An unknown duration is returned unchanged.
int64_t MXFTimeline::essenceExtent() const {
  if (duration <= 0) return duration;
  int64_t extent = duration;
  for (const MMTrack& t : tracks) {
    for (int32_t i = 0; i < t.getSegmentCount(); ++i) {
      const NVSegment* s = t.getSegment(i);
      const NVMedia* m = s->getMedia();
      if (!m || s->getDuration() <= 0) continue;
      // Wide: origin and start are the file's, of any size.
      const __int128 reach = __int128(m->getOrigin()) + s->getStart() + s->getDuration();
      if (reach <= 0) continue;
      const int64_t r = reach > INT64_MAX ? INT64_MAX : int64_t(reach);
      extent = std::max(extent, convertEditUnits(r, t.getEditRate(), editRate));
    }
  }
  return extent;
}

// editRate is assigned last because both conversions still need the old rate.
void MXFTimeline::setEditRate(uint32_t rate) {
  offset = convertEditUnits(offset, editRate, rate);
  duration = convertEditUnits(duration, editRate, rate);
  editRate = rate;
}

// `frames` is counted in `rate`, and the stored offset and duration are taken to be in it too, so
// setEditRate must have brought the timeline to that rate before. Tracks, segments and timecode
// entries are shortened in place.
void MXFTimeline::clipToEssence(int64_t frames, uint32_t rate, bool trim, const std::string& company) {
  // Kept because the next line may fill in an unknown duration, and the trimming below depends on
  // whether it was unknown at first.
  const int64_t d0 = duration;
  // With wrapping kind 3 the duration is not limited to `frames` here, and an unknown one is
  // refused by the check that follows.
  if (wrappingKind != 3 && (d0 <= 0 || d0 > frames)) duration = frames;
  if (duration <= 0) throw ZW::ZWError("D_cE", "Duration < 1");
  if (!tracks.empty()) {
    // Holds the smallest value cutToRange has returned, converted to `rate`, and is kept from pass
    // to pass. With 1000 frames and a smallest value of 100, 900 are left, so a duration of 950
    // becomes 900 and the tracks are cut again to match. If the value stays 100, the next pass
    // changes nothing and ends the loop.
    int64_t c = frames;
    // Each pass can only shorten the duration; it ends when nothing changes.
    for (int pass = 0; pass < 64; ++pass) {
      for (MMTrack& t : tracks) {
        const int64_t r = t.cutToRange(convertEditUnits(offset, rate, t.getEditRate()),
                                       convertEditUnits(duration, rate, t.getEditRate()), company);
        if (convertEditUnits(c, rate, t.getEditRate()) > r) c = convertEditUnits(r, t.getEditRate(), rate);
      }
      const int64_t l = frames - c;
      if (duration > l) {
        // A duration unknown at first is made two frames shorter than what is left when `trim` is
        // set: 898 instead of 900.
        duration = (trim && d0 <= 0) ? l - 2 : l;
        if (duration <= 0) throw ZW::ZWError("D_cE", "Duration < 1");
      } else {
        break;
      }
    }
  }
  // Each record is cut to the window from ws to we, in its own rate. For a window of 10 to 110 and
  // entries of 5 and 200 units, the first ends before 10 and gets duration 0. The second begins at
  // 5, so its start moves on by 5 and its duration falls to 195, then to 100 at the window's end.
  for (TimecodeRecord& r : timecodeRecords) {
    const int64_t ws = convertEditUnits(offset, rate, r.editRate);
    const int64_t we = ws + convertEditUnits(duration, rate, r.editRate);
    int64_t p = 0;
    for (TimecodeEntry& e : r.entries) {
      // An entry of unknown length is taken to last as long as the timeline.
      if (e.duration <= 0) e.duration = convertEditUnits(duration, editRate, r.editRate);
      const int64_t d = e.duration;
      int64_t q = p;
      if (p + d < ws) {
        e.duration = 0;
      } else {
        if (p < ws) {
          // The start timecode moves on by the units cut off in front, so the first frame kept
          // still shows its own timecode.
          e.start += ws - p;
          e.duration -= ws - p;
          q = ws;
        }
        if (q + e.duration > we) e.duration = we - q < 0 ? 0 : we - q;
      }
      // Advances by the length before cutting, since positions are those of the uncut track.
      p += d;
    }
  }
}

}  // namespace MXImport
