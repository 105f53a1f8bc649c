/*
 * Builds MXF files in memory from a BuildFile description and reports where the partitions,
 * pictures and sounds landed. buildFile first lays the edit units into one essence stream and
 * notes their offsets, then derives the index segments from those notes and takes the metadata
 * sets from headerMetadata. With these parts fixed it writes the partitions around them twice,
 * because the footer's offset is known only after a full pass. opAtomSoundFile and gopFile give
 * starting descriptions, while numberedFrames and gopElement make payloads whose bytes a test can
 * predict.
 */
#include "mxf_import/testing/MXImportFileBuilder.h"

#include <algorithm>
#include <stdexcept>

namespace MXImport::Testing {

namespace {

using MXF::Testing::batch;
using MXF::Testing::be;
using MXF::Testing::join;
using MXF::Testing::klv;
using MXF::Testing::LocalItem;
using MXF::Testing::LocalSet;
using MXF::Testing::PrimerModel;
using MXF::Testing::rational;
using MXF::Testing::timeStamp;
using MXF::Testing::ul;
using MXF::Testing::utf16;

// Pairs an item's full label with the two-byte tag that stands for it inside a local set; the
// primer pack is what lets a reader get from the tag back to the label.
LocalItem item(const char* label, uint16_t tag) { return {ul(label), tag}; }

// Preface and identification
const LocalItem kLastModifiedDate = item("06.0e.2b.34.01.01.01.02.07.02.01.10.02.04.00.00", 0x3B02);
const LocalItem kVersion = item("06.0e.2b.34.01.01.01.02.03.01.02.01.05.00.00.00", 0x3B05);
const LocalItem kIdentifications = item("06.0e.2b.34.01.01.01.02.06.01.01.04.06.04.00.00", 0x3B06);
const LocalItem kContentStorage = item("06.0e.2b.34.01.01.01.02.06.01.01.04.02.01.00.00", 0x3B03);
const LocalItem kOperationalPattern = item("06.0e.2b.34.01.01.01.05.01.02.02.03.00.00.00.00", 0x3B09);
const LocalItem kEssenceContainers = item("06.0e.2b.34.01.01.01.05.01.02.02.10.02.01.00.00", 0x3B0A);
const LocalItem kDMSchemes = item("06.0e.2b.34.01.01.01.05.01.02.02.10.02.02.00.00", 0x3B0B);
const LocalItem kThisGenerationUID = item("06.0e.2b.34.01.01.01.02.05.20.07.01.01.00.00.00", 0x3C09);
const LocalItem kCompanyName = item("06.0e.2b.34.01.01.01.02.05.20.07.01.02.01.00.00", 0x3C01);
const LocalItem kProductName = item("06.0e.2b.34.01.01.01.02.05.20.07.01.03.01.00.00", 0x3C02);
const LocalItem kVersionString = item("06.0e.2b.34.01.01.01.02.05.20.07.01.05.01.00.00", 0x3C04);
const LocalItem kProductUID = item("06.0e.2b.34.01.01.01.02.05.20.07.01.07.00.00.00", 0x3C05);
const LocalItem kModificationDate = item("06.0e.2b.34.01.01.01.02.07.02.01.10.02.03.00.00", 0x3C06);
// Content storage and essence container data
const LocalItem kPackages = item("06.0e.2b.34.01.01.01.02.06.01.01.04.05.01.00.00", 0x1901);
const LocalItem kEssenceContainerData = item("06.0e.2b.34.01.01.01.02.06.01.01.04.05.02.00.00", 0x1902);
const LocalItem kLinkedPackageUID = item("06.0e.2b.34.01.01.01.02.06.01.01.06.01.00.00.00", 0x2701);
const LocalItem kBodySID = item("06.0e.2b.34.01.01.01.04.01.03.04.04.00.00.00.00", 0x3F07);
const LocalItem kIndexSID = item("06.0e.2b.34.01.01.01.04.01.03.04.05.00.00.00.00", 0x3F06);
// Index table segment
const LocalItem kIndexEditRate = item("06.0e.2b.34.01.01.01.05.05.30.04.06.00.00.00.00", 0x3F0B);
const LocalItem kIndexStartPosition = item("06.0e.2b.34.01.01.01.05.07.02.01.03.01.0a.00.00", 0x3F0C);
const LocalItem kIndexDuration = item("06.0e.2b.34.01.01.01.05.07.02.02.01.01.02.00.00", 0x3F0D);
const LocalItem kEditUnitByteCount = item("06.0e.2b.34.01.01.01.04.04.06.02.01.00.00.00.00", 0x3F05);
const LocalItem kSliceCount = item("06.0e.2b.34.01.01.01.04.04.04.04.01.01.00.00.00", 0x3F08);
const LocalItem kDeltaEntryArray = item("06.0e.2b.34.01.01.01.05.04.04.04.01.06.00.00.00", 0x3F09);
const LocalItem kIndexEntryArray = item("06.0e.2b.34.01.01.01.05.04.04.04.02.05.00.00.00", 0x3F0A);
// Packages, tracks, sequences and components
const LocalItem kPackageUID = item("06.0e.2b.34.01.01.01.01.01.01.15.10.00.00.00.00", 0x4401);
const LocalItem kPackageName = item("06.0e.2b.34.01.01.01.01.01.03.03.02.01.00.00.00", 0x4402);
const LocalItem kPackageCreationDate = item("06.0e.2b.34.01.01.01.02.07.02.01.10.01.03.00.00", 0x4405);
const LocalItem kPackageModifiedDate = item("06.0e.2b.34.01.01.01.02.07.02.01.10.02.05.00.00", 0x4404);
const LocalItem kTracks = item("06.0e.2b.34.01.01.01.02.06.01.01.04.06.05.00.00", 0x4403);
const LocalItem kDescriptor = item("06.0e.2b.34.01.01.01.02.06.01.01.04.02.03.00.00", 0x4701);
const LocalItem kTrackID = item("06.0e.2b.34.01.01.01.02.01.07.01.01.00.00.00.00", 0x4801);
const LocalItem kTrackName = item("06.0e.2b.34.01.01.01.02.01.07.01.02.01.00.00.00", 0x4802);
const LocalItem kTrackNumber = item("06.0e.2b.34.01.01.01.02.01.04.01.03.00.00.00.00", 0x4804);
const LocalItem kEditRate = item("06.0e.2b.34.01.01.01.02.05.30.04.05.00.00.00.00", 0x4B01);
const LocalItem kOrigin = item("06.0e.2b.34.01.01.01.02.07.02.01.03.01.03.00.00", 0x4B02);
const LocalItem kSequence = item("06.0e.2b.34.01.01.01.02.06.01.01.04.02.04.00.00", 0x4803);
const LocalItem kDataDefinition = item("06.0e.2b.34.01.01.01.02.04.07.01.00.00.00.00.00", 0x0201);
const LocalItem kDuration = item("06.0e.2b.34.01.01.01.02.07.02.02.01.01.03.00.00", 0x0202);
const LocalItem kStructuralComponents = item("06.0e.2b.34.01.01.01.02.06.01.01.04.06.09.00.00", 0x1001);
const LocalItem kRoundedTimecodeBase = item("06.0e.2b.34.01.01.01.02.04.04.01.01.02.06.00.00", 0x1502);
const LocalItem kStartTimecode = item("06.0e.2b.34.01.01.01.02.07.02.01.03.01.05.00.00", 0x1501);
const LocalItem kDropFrame = item("06.0e.2b.34.01.01.01.01.04.04.01.01.05.00.00.00", 0x1503);
const LocalItem kStartPosition = item("06.0e.2b.34.01.01.01.02.07.02.01.03.01.04.00.00", 0x1201);
const LocalItem kSourcePackageID = item("06.0e.2b.34.01.01.01.02.06.01.01.03.01.00.00.00", 0x1101);
const LocalItem kSourceTrackID = item("06.0e.2b.34.01.01.01.02.06.01.01.03.02.00.00.00", 0x1102);
// Descriptors
const LocalItem kSampleRate = item("06.0e.2b.34.01.01.01.01.04.06.01.01.00.00.00.00", 0x3001);
const LocalItem kContainerDuration = item("06.0e.2b.34.01.01.01.01.04.06.01.02.00.00.00.00", 0x3002);
const LocalItem kEssenceContainer = item("06.0e.2b.34.01.01.01.02.06.01.01.04.01.02.00.00", 0x3004);
const LocalItem kLinkedTrackID = item("06.0e.2b.34.01.01.01.05.06.01.01.03.05.00.00.00", 0x3006);
const LocalItem kSubDescriptorUIDs = item("06.0e.2b.34.01.01.01.04.06.01.01.04.06.0b.00.00", 0x3F01);
const LocalItem kPictureEssenceCoding = item("06.0e.2b.34.01.01.01.02.04.01.06.01.00.00.00.00", 0x3201);
const LocalItem kStoredHeight = item("06.0e.2b.34.01.01.01.01.04.01.05.02.01.00.00.00", 0x3202);
const LocalItem kStoredWidth = item("06.0e.2b.34.01.01.01.01.04.01.05.02.02.00.00.00", 0x3203);
const LocalItem kFrameLayout = item("06.0e.2b.34.01.01.01.01.04.01.03.01.04.00.00.00", 0x320C);
const LocalItem kVideoLineMap = item("06.0e.2b.34.01.01.01.02.04.01.03.02.05.00.00.00", 0x320D);
const LocalItem kAspectRatio = item("06.0e.2b.34.01.01.01.01.04.01.01.01.01.00.00.00", 0x320E);
const LocalItem kComponentDepth = item("06.0e.2b.34.01.01.01.02.04.01.05.03.0a.00.00.00", 0x3301);
const LocalItem kAudioSamplingRate = item("06.0e.2b.34.01.01.01.05.04.02.03.01.01.01.00.00", 0x3D03);
const LocalItem kLocked = item("06.0e.2b.34.01.01.01.04.04.02.03.01.04.00.00.00", 0x3D02);
const LocalItem kChannelCount = item("06.0e.2b.34.01.01.01.05.04.02.01.01.04.00.00.00", 0x3D07);
const LocalItem kQuantizationBits = item("06.0e.2b.34.01.01.01.04.04.02.03.03.04.00.00.00", 0x3D01);
const LocalItem kBlockAlign = item("06.0e.2b.34.01.01.01.05.04.02.03.02.01.00.00.00", 0x3D0A);
const LocalItem kAvgBps = item("06.0e.2b.34.01.01.01.05.04.02.03.03.05.00.00.00", 0x3D09);

// Metadata set keys differ here in byte 14 alone, so the one-byte constants below, or a
// descriptorKey from the description, are enough to name a set.
Bytes setKey(uint8_t xx) {
  Bytes k = ul("06.0e.2b.34.02.53.01.01.0d.01.01.01.01.01.00.00");
  k[14] = xx;
  return k;
}
const Bytes kIndexSegmentKey = ul("06.0e.2b.34.02.53.01.01.0d.01.02.01.01.10.01.00");
const Bytes kPrimerKey = ul("06.0e.2b.34.02.05.01.01.0d.01.02.01.01.05.01.00");
const Bytes kBodyPackKey = ul("06.0e.2b.34.02.05.01.01.0d.01.02.01.01.03.04.00");
const Bytes kFooterPackKey = ul("06.0e.2b.34.02.05.01.01.0d.01.02.01.01.04.04.00");
const Bytes kRIPKey = ul("06.0e.2b.34.02.05.01.01.0d.01.02.01.01.11.01.00");
const Bytes kSystemItemKey = ul("06.0e.2b.34.02.05.01.01.0d.01.03.01.04.01.01.00");
const Bytes kGOPSystemKey = ul("06.0e.2b.34.02.53.01.01.0d.01.03.01.14.02.01.00");
const Bytes kMultipleWrappings = ul("06.0e.2b.34.04.01.01.03.0d.01.03.01.02.7f.01.00");
const Bytes kTimecodeDef = ul("06.0e.2b.34.04.01.01.01.01.03.02.01.01.00.00.00");
const Bytes kPictureDef = ul("06.0e.2b.34.04.01.01.01.01.03.02.02.01.00.00.00");
const Bytes kSoundDef = ul("06.0e.2b.34.04.01.01.01.01.03.02.02.02.00.00.00");
constexpr uint8_t kMaterialPackage = 0x36, kSourcePackage = 0x37, kMultipleDescriptor = 0x44,
                  kSequenceSet = 0x0F, kSourceClip = 0x11, kTimecodeComponent = 0x14, kTrackSet = 0x3B,
                  kPreface = 0x2F, kIdentification = 0x30, kContentStorageSet = 0x18, kECD = 0x23;

Bytes u8(uint64_t v) { return be(v, 1); }
Bytes u16(uint64_t v) { return be(v, 2); }
Bytes u32(uint64_t v) { return be(v, 4); }
Bytes u64(uint64_t v) { return be(v, 8); }

void append(Bytes& to, const Bytes& part) { to.insert(to.end(), part.begin(), part.end()); }

// A 32-byte package identifier: the 16-byte label, fifteen fixed bytes 0x40 to 0x4E, then the
// given byte. The material package (1) and file package (2) therefore differ in the last byte
// only.
Bytes umid(uint8_t last) {
  Bytes u = ul("06.0a.2b.34.01.01.01.05.01.01.0f.20.13.00.00.00");
  for (int i = 0; i < 15; ++i) u.push_back(uint8_t(0x40 + i));
  u.push_back(last);
  return u;
}

// A width of 9 gives 0x88 and an eight-byte length; other widths fall back to the four-byte form.
// The delta entries in buildFile subtract elementBerBytes as it stands, so it has to equal the
// length really written, 4 or 9.
Bytes berOf(uint64_t length, uint32_t bytes) {
  return bytes == 9 ? join({Bytes{0x88}, be(length, 8)}) : MXF::Testing::ber4(length);
}

// The number fills bytes 12 to 15 from its high byte down: 0x15010501 ends the key in 15.01.05.01.
// The file package's track carries the same number, which is how a reader ties an element to its
// track.
Bytes elementKey(uint32_t number) {
  Bytes k = ul("06.0e.2b.34.01.02.01.01.0d.01.03.01.00.00.00.00");
  for (int i = 0; i < 4; ++i) k[size_t(12 + i)] = uint8_t(number >> (24 - 8 * i));
  return k;
}

// A partition pack: version 1.2, the offsets and counts given.
struct PackFields {
  Bytes key;
  uint32_t kag;
  // Offsets count from the header partition pack, not from the start of the file, so a run-in is
  // left out of them.
  uint64_t self, previous, footer, headerBytes, indexBytes;
  uint32_t indexSID;
  // Position in the essence stream of the first essence byte this partition holds; 0 where it
  // holds none.
  uint64_t bodyOffset;
  uint32_t bodySID;
  Bytes pattern;
  std::vector<Bytes> containers;
};
// The value has no tags, so the order and width of the fields are the format itself: moving one
// shifts the meaning of what follows it.
Bytes pack(const PackFields& p) {
  return klv(p.key, join({u16(1), u16(2), u32(p.kag), u64(p.self), u64(p.previous), u64(p.footer),
                          u64(p.headerBytes), u64(p.indexBytes), u32(p.indexSID), u64(p.bodyOffset),
                          u32(p.bodySID), p.pattern, batch(p.containers)}));
}

// Hands out set identifiers that differ in their last two bytes. The 16-bit counter starts at 1
// and wraps, so identifiers repeat after 65,536 calls. A new instance per metadata build makes the
// same description give the same identifiers.
class UIDs {
 public:
  Bytes next() {
    Bytes u = ul("a0.b1.c2.d3.e4.f5.46.07.88.99.aa.bb.cc.dd.00.00");
    u[14] = uint8_t(counter_ >> 8);
    u[15] = uint8_t(counter_);
    ++counter_;
    return u;
  }

 private:
  uint16_t counter_ = 1;
};

// A fixed time stamp, so that building the same description twice gives the same bytes.
const Bytes kDate = timeStamp(2024, 5, 6, 7, 8, 9, 10);

// The header metadata of the file: primer pack, preface and every set.
Bytes headerMetadata(const BuildFile& f, int64_t frames, const std::vector<Bytes>& containers) {
  // The sets made below share this primer, so its pack is produced only after they have been
  // filled, although it comes first in the result.
  PrimerModel primer;
  UIDs uids;
  // A set gets its identifier when it is made, so other sets can refer to it before it is turned
  // into bytes.
  auto make = [&](uint8_t key) { return LocalSet(primer, setKey(key), uids.next()); };
  const Bytes rate = rational(f.rateNumerator, f.rateDenominator);
  // A materialDuration of 0 stands for the full number of frames.
  const int64_t duration = f.materialDuration == 0 ? frames : f.materialDuration;
  const Bytes material = umid(1), source = umid(2);
  std::vector<Bytes> sets;  // behind the preface

  // A track's edit rate, its duration and its clip's start in it.
  struct TrackTiming {
    Bytes rate;
    int64_t duration;
    int64_t start = 0;
  };
  const TrackTiming fileTiming{rate, duration, f.materialStart};
  // A file package track holds what its material clip skips.
  auto sourceOf = [](TrackTiming t) {
    // The file package has to cover the skipped start as well: a material clip of 100 units
    // starting at 10 gives a source track of 110 units starting at 0.
    t.duration += t.start;
    t.start = 0;
    return t;
  };
  struct TrackSpec {
    uint32_t id, number;
    Bytes def;
    std::string name;
    TrackTiming material, source;
  };
  std::vector<TrackSpec> essence;
  // Track IDs are fixed by role: 1 for timecode, 2 for the picture and 3 onwards for the sounds,
  // even when there is no picture. The descriptors below compute the same IDs for their links, so
  // both places have to change together.
  if (f.hasPicture)
    essence.push_back(
        {2, f.picture.elementNumber, kPictureDef, f.trackName, fileTiming, sourceOf(fileTiming)});
  for (size_t i = 0; i < f.sounds.size(); ++i) {
    const BuildSound& s = f.sounds[i];
    TrackTiming own = fileTiming;
    // A track rate numerator of 0 or less leaves the sound track in the file's edit rate.
    if (s.trackRateNumerator > 0) {
      const auto inOwnRate = [&](int64_t units) {
        // Multiplying before dividing keeps the precision; the result is truncated. Ten units at
        // 25/1 become 10 x 48000 x 1 / (1 x 25) = 19200 units at 48000/1.
        return units * s.trackRateNumerator * f.rateDenominator /
               (int64_t(s.trackRateDenominator) * f.rateNumerator);
      };
      own = {rational(s.trackRateNumerator, s.trackRateDenominator), inOwnRate(duration),
             inOwnRate(f.materialStart)};
    }
    // With trackRateOnMaterialOnly the file package track stays in the file's rate while the
    // material track keeps its own, so the two sides of the clip count in different units.
    essence.push_back({uint32_t(3 + i), s.elementNumber, kSoundDef, "", own,
                       sourceOf(s.trackRateOnMaterialOnly ? fileTiming : own)});
  }

  // A track with its sequence of one component.
  auto track = [&](uint32_t id, uint32_t number, const std::string& name, const Bytes& def,
                   LocalSet component, int64_t origin = 0, const TrackTiming& timing = {}) -> Bytes {
    // An empty rate marks the default argument and selects the file's timing, as the timecode
    // track does.
    const TrackTiming& t0 = timing.rate.empty() ? fileTiming : timing;
    LocalSet seq = make(kSequenceSet);
    seq.set(kDataDefinition, def)
        .set(kDuration, u64(uint64_t(t0.duration)))
        .push(kStructuralComponents, component.uid());
    LocalSet t = make(kTrackSet);
    t.set(kTrackID, u32(id)).set(kTrackNumber, u32(number));
    if (!name.empty()) t.set(kTrackName, utf16(name));
    t.set(kEditRate, t0.rate).set(kOrigin, u64(uint64_t(origin))).set(kSequence, seq.uid());
    sets.push_back(t.bytes());
    sets.push_back(seq.bytes());
    // The component is turned into bytes here, so a caller has to finish setting its items before
    // passing it in.
    sets.push_back(component.bytes());
    return t.uid();
  };
  // The start position counts in the edit rate of the track that holds the clip, so the timing
  // passed here has to be the one passed to track() for the same track.
  auto clip = [&](const Bytes& def, const Bytes& package, uint32_t trackID, const TrackTiming& timing) {
    LocalSet c = make(kSourceClip);
    c.set(kDataDefinition, def)
        .set(kDuration, u64(uint64_t(timing.duration)))
        .set(kStartPosition, u64(uint64_t(timing.start)))
        .set(kSourcePackageID, package)
        .set(kSourceTrackID, u32(trackID));
    return c;
  };

  LocalSet mp = make(kMaterialPackage);
  mp.set(kPackageUID, material);
  if (!f.materialName.empty()) mp.set(kPackageName, utf16(f.materialName));
  mp.set(kPackageCreationDate, kDate).set(kPackageModifiedDate, kDate);
  // A timecode base of 0 leaves out the timecode track altogether.
  if (f.timecodeBase) {
    LocalSet tc = make(kTimecodeComponent);
    tc.set(kDataDefinition, kTimecodeDef)
        .set(kDuration, u64(uint64_t(duration)))
        .set(kRoundedTimecodeBase, u16(f.timecodeBase))
        .set(kStartTimecode, u64(uint64_t(f.timecodeStart)))
        .set(kDropFrame, u8(f.dropFrame ? 1 : 0));
    mp.push(kTracks, track(1, 0, "", kTimecodeDef, tc));
  }
  // Material tracks have track number 0 and reach the essence through their clip, which names the
  // file package and the same track ID there. The track name goes on this side only.
  for (const TrackSpec& t : essence)
    mp.push(kTracks, track(t.id, 0, t.name, t.def, clip(t.def, source, t.id, t.material), 0, t.material));

  // The file package and its descriptors.
  LocalSet sp = make(kSourcePackage);
  sp.set(kPackageUID, source).set(kPackageCreationDate, kDate).set(kPackageModifiedDate, kDate);
  // File package tracks carry the element number and the source origin, neither of which appears
  // on the material side.
  for (const TrackSpec& t : essence)
    sp.push(kTracks, track(t.id, t.number, "", t.def, clip(t.def, Bytes(32, 0), 0, t.source), f.sourceOrigin,
                           t.source));
  // The essence the file package describes.
  const int64_t sourceDuration = duration + f.materialStart;
  std::vector<LocalSet> descriptors;
  auto common = [&](LocalSet& d, uint32_t trackID, const std::string& label, bool link) {
    // A link is written only when there are several essence tracks to choose between, and only if
    // the description asks for it.
    if (link && essence.size() > 1) d.set(kLinkedTrackID, u32(trackID));
    d.set(kSampleRate, rate)
        .set(kContainerDuration, u64(uint64_t(sourceDuration)))
        .set(kEssenceContainer, ul(label.c_str()));
  };
  if (f.hasPicture) {
    const BuildPicture& p = f.picture;
    LocalSet d = make(p.descriptorKey);
    common(d, 2, p.containerLabel, p.linkTrack);
    if (!p.codingLabel.empty()) d.set(kPictureEssenceCoding, ul(p.codingLabel.c_str()));
    d.set(kFrameLayout, u8(p.frameLayout))
        .set(kStoredWidth, u32(p.storedWidth))
        .set(kStoredHeight, u32(p.storedHeight))
        .set(kAspectRatio, rational(p.aspectNumerator, p.aspectDenominator));
    // An empty line map leaves the item out instead of writing a batch with no entries.
    if (!p.lineMap.empty()) {
      std::vector<Bytes> lines;
      for (int32_t l : p.lineMap) lines.push_back(u32(uint32_t(l)));
      d.set(kVideoLineMap, batch(lines));
    }
    // Other descriptor keys get no component depth from here; a test that needs one there can
    // supply it through the extra items.
    if (p.descriptorKey == 0x28 || p.descriptorKey == 0x51) d.set(kComponentDepth, u32(p.componentDepth));
    for (const ExtraItem& x : p.extra) d.set({ul(x.label.c_str()), x.tag}, x.value);
    descriptors.push_back(d);
  }
  for (size_t i = 0; i < f.sounds.size(); ++i) {
    const BuildSound& s = f.sounds[i];
    LocalSet d = make(s.descriptorKey);
    common(d, uint32_t(3 + i), s.containerLabel, s.linkTrack);
    d.set(kAudioSamplingRate, rational(s.rateNumerator, s.rateDenominator))
        .set(kLocked, u8(1))
        .set(kChannelCount, u32(s.channels))
        .set(kQuantizationBits, u32(s.bits));
    if (s.descriptorKey == 0x48 || s.descriptorKey == 0x47) {
      // The average is the block size times the rate's numerator, which is bytes per second for a
      // denominator of 1: 6 x 48000 = 288000.
      d.set(kBlockAlign, u16(s.blockAlign)).set(kAvgBps, u32(s.blockAlign * uint32_t(s.rateNumerator)));
    }
    for (const ExtraItem& x : s.extra) d.set({ul(x.label.c_str()), x.tag}, x.value);
    descriptors.push_back(d);
  }
  // A single descriptor hangs directly on the file package. Several go under a multiple descriptor
  // that refers to them in track order, and with none the package has no descriptor item.
  if (descriptors.size() == 1) {
    sp.set(kDescriptor, descriptors[0].uid());
    sets.push_back(descriptors[0].bytes());
  } else if (!descriptors.empty()) {
    LocalSet md = make(kMultipleDescriptor);
    md.set(kSampleRate, rate)
        .set(kContainerDuration, u64(uint64_t(sourceDuration)))
        .set(kEssenceContainer, kMultipleWrappings);
    for (const LocalSet& d : descriptors) md.push(kSubDescriptorUIDs, d.uid());
    sp.set(kDescriptor, md.uid());
    sets.push_back(md.bytes());
    for (const LocalSet& d : descriptors) sets.push_back(d.bytes());
  }

  LocalSet ecd = make(kECD);
  // Body SID 1 and index SID 2 are repeated as plain numbers in the index segments, the partition
  // packs and the random index pack; a reader joins the package, its essence and its index through
  // them, so they have to stay equal.
  ecd.set(kLinkedPackageUID, source).set(kIndexSID, u32(2)).set(kBodySID, u32(1));
  LocalSet cs = make(kContentStorageSet);
  cs.push(kPackages, mp.uid()).push(kPackages, sp.uid()).push(kEssenceContainerData, ecd.uid());
  LocalSet id = make(kIdentification);
  id.set(kThisGenerationUID, uids.next())
      .set(kCompanyName, utf16(f.companyName))
      .set(kProductName, utf16("Importer Tests"))
      .set(kVersionString, utf16("1.0"))
      .set(kProductUID, uids.next())
      .set(kModificationDate, kDate);
  LocalSet preface = make(kPreface);
  preface.set(kLastModifiedDate, kDate)
      .set(kVersion, u16(0x0102))
      .push(kIdentifications, id.uid())
      .set(kContentStorage, cs.uid())
      .set(kOperationalPattern, ul(f.operationalPattern.c_str()));
  for (const Bytes& c : containers) preface.push(kEssenceContainers, c);
  preface.set(kDMSchemes, batch({}));

  // The preface is placed straight after the primer pack. The remaining sets can follow in any
  // order, since they refer to one another by identifier.
  const Bytes prefaceBytes = preface.bytes();
  Bytes body = join({id.bytes(), cs.bytes(), ecd.bytes(), mp.bytes(), sp.bytes()});
  for (const Bytes& s : sets) append(body, s);
  return join({primer.pack(), prefaceBytes, body});
}

// The essence container: edit units back to back, and where each lies.
struct EditUnit {
  // For clip wrapping the offset counts from the start of the element's value; otherwise it counts
  // from the start of the essence stream, keys and lengths included.
  uint64_t streamOffset = 0, size = 0;
  uint64_t pictureValue = 0, pictureSize = 0;  // within the container
  // One entry per sound track, in the order of BuildFile::sounds, with positions measured like
  // pictureValue.
  std::vector<uint64_t> soundValue, soundSize;
  uint32_t soundSlice = 0;  // offset of the first sound element in the edit unit
};

}  // namespace

// Describes a clip-wrapped file with one sound track and neither picture nor timecode. Each buffer
// passed in becomes one edit unit, and with the edit rate numerator equal to the sampling rate's
// it is meant to hold one sample for all channels.
BuildFile opAtomSoundFile(const std::vector<Bytes>& sampleFrames) {
  BuildFile f;
  f.operationalPattern = "06.0e.2b.34.04.01.01.02.0d.01.02.01.10.00.00.00";
  f.wrapping = Wrapping::Clip;
  f.hasPicture = false;
  f.rateNumerator = 48000;
  f.timecodeBase = 0;
  BuildSound s;
  s.containerLabel = "06.0e.2b.34.04.01.01.01.0d.01.03.01.02.06.02.00";  // wave, clip
  s.rateNumerator = 48000;
  f.sounds = {s};
  for (const Bytes& frame : sampleFrames) f.sound.push_back({frame});
  return f;
}

// Fills frames with a repeatable pseudo-random sequence and writes the frame's index over the
// first four bytes, high byte first: frame 258 begins 00 00 01 02. Frames shorter than four bytes
// keep only the high part of the index, which is zero for small counts.
std::vector<Bytes> numberedFrames(size_t count, size_t size, uint32_t seed) {
  std::vector<Bytes> frames(count, Bytes(size));
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < count; ++i) {
    for (size_t j = 0; j < size; ++j) {
      x = x * 1103515245u + 12345u;
      // The byte comes from bits 16 to 23, because the lowest bits of such a generator repeat
      // after very few steps.
      frames[i][j] = uint8_t(x >> 16);
    }
    for (size_t j = 0; j < 4 && j < size; ++j) frames[i][j] = uint8_t(i >> (24 - 8 * j));
  }
  return frames;
}

// Turns a description into file bytes plus the positions a test compares against. It throws
// std::invalid_argument when clip-wrapped essence would be split or a GOP does not fit its fixed
// size, and std::out_of_range when an edit unit lacks a sound buffer. For GOP wrapping, gopFrames
// needs an entry for each GOP.
BuiltFile buildFile(const BuildFile& f) {
  const bool gop = f.wrapping == Wrapping::GOP;
  const bool clip = f.wrapping == Wrapping::Clip;
  // Edit units (GOPs for GOP wrapping); a file without a picture counts its sound.
  const int64_t units = int64_t(f.hasPicture ? f.pictures.size() : f.sound.size());
  // Units and frames part ways for GOP wrapping: three GOPs of 12, 12 and 6 frames are 3 units but
  // 30 frames. Partitions are split by units, while the metadata durations use frames.
  int64_t frames = units;
  if (gop) {
    frames = 0;
    for (uint32_t n : f.gopFrames) frames += n;
  }
  std::vector<Bytes> containers;
  if (f.hasPicture) containers.push_back(ul(f.picture.containerLabel.c_str()));
  for (const BuildSound& s : f.sounds) {
    const Bytes c = ul(s.containerLabel.c_str());
    // Tracks that share a container label contribute it once, so the packs and the preface list
    // distinct labels.
    if (std::find(containers.begin(), containers.end(), c) == containers.end()) containers.push_back(c);
  }
  // The added labels carry their index in the last two bytes, which keeps them distinct while
  // lengthening the container batch.
  for (uint32_t i = 0; i < f.extraContainers; ++i) {
    Bytes c = ul("06.0e.2b.34.04.01.01.0d.0e.99.00.00.00.00.00.00");
    c[14] = uint8_t(i >> 8);
    c[15] = uint8_t(i);
    containers.push_back(c);
  }

  // ---- The essence container, edit unit by edit unit.
  Bytes essence;
  std::vector<EditUnit> eus;
  if (clip) {
    // One element: the pictures, or (without a picture) the first sound track.
    Bytes value;
    for (int64_t i = 0; i < units; ++i) {
      const Bytes& unit = f.hasPicture ? f.pictures[size_t(i)] : f.sound[size_t(i)].at(0);
      EditUnit e;
      e.streamOffset = value.size();
      e.size = unit.size();
      e.pictureValue = e.streamOffset;
      e.pictureSize = e.size;
      // There is one element for the whole clip, so the sound tracks are all given the same range
      // as the unit itself.
      e.soundValue.assign(f.sounds.size(), e.streamOffset);
      e.soundSize.assign(f.sounds.size(), e.size);
      append(value, unit);
      eus.push_back(e);
    }
    const uint32_t number = f.hasPicture ? f.picture.elementNumber : f.sounds.at(0).elementNumber;
    const Bytes kl = join({elementKey(number), Bytes{0x88}, be(value.size(), 8)});
    // The positions now move behind the element's 16-byte key and 9-byte length, so the first
    // unit's value lies at 25. streamOffset is left alone and stays relative to the value.
    for (EditUnit& e : eus) {
      e.pictureValue += kl.size();
      for (uint64_t& v : e.soundValue) v += kl.size();
    }
    essence = join({kl, value});
  } else {
    for (int64_t i = 0; i < units; ++i) {
      EditUnit e;
      e.streamOffset = essence.size();
      Bytes eu;
      if (gop) {
        append(eu, klv(kGOPSystemKey, join({u32(0), u32(f.gopFrames[size_t(i)]), Bytes(8, 0)})));
      } else if (f.systemItem) {
        append(eu, klv(kSystemItemKey, Bytes(57, 0)));
      }
      if (f.hasPicture) {
        const Bytes& v = f.pictures[size_t(i)];
        const Bytes k = join({elementKey(f.picture.elementNumber), berOf(v.size(), f.elementBerBytes)});
        // The value starts behind whatever the edit unit already holds plus this element's key and
        // length. In a first unit with no system item and a four-byte length that is 0 + 0 + 20.
        e.pictureValue = e.streamOffset + eu.size() + k.size();
        e.pictureSize = v.size();
        append(eu, k);
        append(eu, v);
        if (f.fillAfterPicture) append(eu, MXF::Testing::fillItem(f.fillAfterPicture));
      }
      // Taken after the picture and its fill, so it points at the first sound key even when the
      // picture's size changes from unit to unit.
      e.soundSlice = uint32_t(eu.size());
      for (size_t t = 0; t < f.sounds.size(); ++t) {
        const Bytes& v = f.sound.at(size_t(i)).at(t);
        const Bytes k = join({elementKey(f.sounds[t].elementNumber), berOf(v.size(), f.elementBerBytes)});
        e.soundValue.push_back(e.streamOffset + eu.size() + k.size());
        e.soundSize.push_back(v.size());
        append(eu, k);
        append(eu, v);
      }
      if (gop && f.gopBytes) {
        // The fill item needs 20 bytes for its own key and length, so a GOP must leave at least
        // that much room: with a GOP size of 1000, up to 980 bytes are accepted, and an exact fit
        // is refused.
        if (eu.size() + 20 > f.gopBytes) throw std::invalid_argument("a GOP is larger than the GOP size");
        if (eu.size() < f.gopBytes) append(eu, MXF::Testing::fillItem(f.gopBytes - eu.size()));
      }
      e.size = eu.size();
      append(essence, eu);
      eus.push_back(e);
    }
  }

  // ---- Index table segments.
  std::vector<int64_t> segStarts = {0};
  // Breaks outside the essence are ignored. Ten units with breaks at 7 and 4 give segments [0,4),
  // [4,7) and [7,10) once sorted; a repeated break gives a segment of duration 0.
  for (int64_t b : f.segmentBreaks)
    if (b > 0 && b < units) segStarts.push_back(b);
  std::sort(segStarts.begin(), segStarts.end());
  // A constant size is taken from the first edit unit, so it describes the file correctly only
  // when the units are all of that size. An empty file gives 0.
  const uint32_t eubc = gop ? (f.gopBytes ? f.gopBytes : uint32_t(eus.empty() ? 0 : eus[0].size))
                            : uint32_t(eus.empty() ? 0 : eus[0].size);
  std::vector<Bytes> segments;
  for (size_t s = 0; s < segStarts.size(); ++s) {
    const int64_t start = segStarts[s];
    const int64_t end = s + 1 < segStarts.size() ? segStarts[s + 1] : units;
    PrimerModel primer;  // index segments use static tags only
    LocalSet seg(primer, kIndexSegmentKey, ul("1d.e0.00.00.00.00.00.00.00.00.00.00.00.00.00.00"));
    // The largest 32-bit value means no override. For GOP wrapping the duration counts frames,
    // although segment starts and breaks count GOPs.
    const uint32_t duration = f.indexDurationOverride != ~0u ? f.indexDurationOverride
                              : gop                          ? uint32_t(frames)
                                                             : uint32_t(end - start);
    seg.set(kIndexEditRate, rational(f.rateNumerator, f.rateDenominator))
        .set(kIndexStartPosition, u64(uint64_t(start)))
        .set(kIndexDuration, u64(duration))
        .set(kIndexSID, u32(2))
        .set(kBodySID, u32(1));
    // Delta entries: the system item, the picture, then the sound elements.
    std::vector<Bytes> deltas;
    const bool variable = f.index == IndexKind::Variable && !gop;
    // Sound behind a picture gets a slice of its own, because its offset moves with the picture's
    // size and has to be stored in each index entry.
    const bool soundSlice = variable && !f.sounds.empty() && f.hasPicture;
    if (!clip && !eus.empty()) {
      const EditUnit& e = eus[0];
      uint32_t at = 0;
      if (gop || f.systemItem) {
        deltas.push_back(join({u8(0), u8(0), u32(0)}));
        // Steps back from the picture's value over its length and 16-byte key to where the element
        // begins: a value at 120 with a four-byte length gives 100.
        at = uint32_t(e.pictureValue - 16 - f.elementBerBytes - e.streamOffset);
      }
      if (f.hasPicture) deltas.push_back(join({u8(0), u8(0), u32(at)}));
      for (size_t t = 0; t < f.sounds.size(); ++t) {
        const uint32_t off = uint32_t(e.soundValue[t] - 16 - f.elementBerBytes - e.streamOffset);
        // In a slice of its own, a sound's offset counts from the first sound element; otherwise
        // it counts from the start of the edit unit. With the slice at 5020, a sound key at 6000
        // is stored as 980.
        deltas.push_back(join({u8(0), u8(soundSlice ? 1 : 0), u32(soundSlice ? off - e.soundSlice : off)}));
      }
    }
    if (!deltas.empty() && f.deltaEntries) seg.set(kDeltaEntryArray, batch(deltas));
    if (variable) {
      seg.set(kSliceCount, u8(soundSlice ? 1 : 0));
      std::vector<Bytes> entries;
      int64_t last = end;
      // Entries are dropped from the end of the last segment only, and at most all of them, while
      // its duration still announces the full count. This yields an index that is shorter than it
      // claims.
      if (s + 1 == segStarts.size())
        last -= int64_t(std::min<uint64_t>(f.entriesShortBy, uint64_t(end - start)));
      for (int64_t i = start; i < last; ++i) {
        // Units beyond the end of the supplied lists get a temporal offset of 0 and flags of 0x80.
        const int8_t to = size_t(i) < f.temporalOffsets.size() ? f.temporalOffsets[size_t(i)] : 0;
        const uint8_t fl = size_t(i) < f.entryFlags.size() ? f.entryFlags[size_t(i)] : 0x80;
        // An entry is 11 bytes, or 15 with the slice offset behind it; a negative temporal offset
        // is stored as its two's complement byte, so -1 becomes 0xFF.
        Bytes e = join({u8(uint8_t(to)), u8(0), u8(fl), u64(eus[size_t(i)].streamOffset)});
        if (soundSlice) append(e, u32(eus[size_t(i)].soundSlice));
        entries.push_back(e);
      }
      seg.set(kIndexEntryArray, batch(entries));
    } else {
      // A negative editUnitByteCount asks for the computed size; 0 and above are written as given,
      // even if they contradict the essence.
      seg.set(kEditUnitByteCount, u32(f.editUnitByteCount >= 0 ? uint64_t(f.editUnitByteCount) : eubc))
          .set(kSliceCount, u8(0));
    }
    segments.push_back(seg.bytes());
  }

  // ---- Partitions: which edit units each essence partition holds.
  std::vector<int64_t> partStarts;  // body partitions' first edit units
  // With ten units and a break at 4, the header partition holds [0,4) and one body partition holds
  // [4,10). Starting a body partition at 0 leaves the header without a range and gives bodies
  // [0,4) and [4,10).
  if (f.bodyPartitionAtStart) partStarts.push_back(0);
  for (int64_t b : f.partitionBreaks)
    if (b > 0 && b < units) partStarts.push_back(b);
  std::sort(partStarts.begin(), partStarts.end());
  const bool headerEssence = partStarts.empty() || partStarts.front() != 0;
  auto streamAt = [&](int64_t unit) -> uint64_t {
    // A clip is a single element with one key, so a partition that would begin at a later unit is
    // refused.
    if (clip) return unit == 0 ? 0 : throw std::invalid_argument("clip-wrapped essence is not split");
    // The unit just past the end maps to the size of the stream, which lets a range's upper bound
    // be looked up like its lower one.
    return unit < units ? eus[size_t(unit)].streamOffset : essence.size();
  };
  // The segments that go into a partition holding edit units [a, b).
  auto segmentsIn = [&](int64_t a, int64_t b) {
    Bytes out;
    for (size_t s = 0; s < segStarts.size(); ++s)
      if (segStarts[s] >= a && segStarts[s] < b) append(out, segments[s]);
    return out;
  };
  Bytes allSegments;
  for (const Bytes& s : segments) append(allSegments, s);
  const Bytes pattern = ul(f.operationalPattern.c_str());
  const Bytes metadata = headerMetadata(f, frames, containers);
  const Bytes fill = f.fillAfterPack ? MXF::Testing::fillItem(64) : Bytes{};

  BuiltFile out;
  uint64_t footerOffset = 0;
  // The first pass announces a footer at 0 and learns its real offset; the second writes that
  // offset into the packs. Offsets have a fixed width, so the layout is the same in both passes
  // and the value still holds.
  for (int pass = 0; pass < 2; ++pass) {
    Bytes file;
    // The recorded positions are reset with each pass, or those of the first would be reported
    // twice.
    out.partitions.clear();
    out.pictures.clear();
    out.sounds.assign(f.sounds.size(), {});
    std::vector<std::pair<uint32_t, uint64_t>> rip;
    if (f.runIn) file.assign(8, 0);
    // Offsets stored in the file are measured from here, behind the run-in, while the positions
    // returned in BuiltFile count from the very first byte.
    const uint64_t base = file.size();
    // A test can make the header and body packs announce a different footer offset; the footer's
    // own pack still states the real one.
    const uint64_t announced = f.announcedFooter >= 0 ? uint64_t(f.announcedFooter) : footerOffset;
    auto essenceRange = [&](size_t p) -> std::pair<int64_t, int64_t> {
      // Edit units of the header's essence (p = 0) or of body partition p.
      if (p == 0) return {0, headerEssence ? (partStarts.empty() ? units : partStarts.front()) : 0};
      const size_t k = p - 1;
      return {partStarts[k], k + 1 < partStarts.size() ? partStarts[k + 1] : units};
    };
    uint64_t previous = 0;
    for (size_t p = 0; p <= partStarts.size(); ++p) {
      const auto [a, b] = essenceRange(p);
      // With no units at all, the header partition still declares the body SID, unless the essence
      // was assigned to a body partition.
      const bool hasEssence = b > a || (p == 0 && headerEssence && units == 0);
      Bytes index;
      if (f.indexPlace == IndexPlace::Header && p == 0) index = allSegments;
      if (f.indexPlace == IndexPlace::Partitions)
        index = p == 0 && !headerEssence ? Bytes{} : segmentsIn(a, b);
      const uint64_t self = file.size() - base;
      out.partitions.push_back(file.size());
      const Bytes& md = p == 0 ? metadata : Bytes{};
      // An index SID of 2 is declared only when index bytes follow, and the counts exclude the
      // fill written directly after the pack.
      append(file, pack({p == 0 ? ul(f.headerPackKey.c_str()) : kBodyPackKey, f.kag, self, previous,
                         announced, md.size(), index.size(), index.empty() ? 0u : 2u,
                         hasEssence && b > a ? streamAt(a) : 0, hasEssence ? 1u : 0u, pattern, containers}));
      append(file, fill);
      append(file, md);
      append(file, index);
      rip.emplace_back(hasEssence ? 1u : 0u, self);
      if (b > a || (p == 0 && clip && units > 0)) {
        const uint64_t from = clip ? 0 : streamAt(a), to = clip ? essence.size() : streamAt(b);
        const uint64_t at = file.size();
        file.insert(file.end(), essence.begin() + ptrdiff_t(from), essence.begin() + ptrdiff_t(to));
        for (int64_t i = clip ? 0 : a; i < (clip ? units : b); ++i) {
          const EditUnit& e = eus[size_t(i)];
          // Converts a position in the stream to one in the file: with essence copied from stream
          // offset 2000 to file position 5000, a value at 2020 is reported at 5020.
          out.pictures.push_back({at + e.pictureValue - from, e.pictureSize});
          for (size_t t = 0; t < f.sounds.size(); ++t)
            out.sounds[t].push_back({at + e.soundValue[t] - from, e.soundSize[t]});
        }
      }
      // Links the next pack backwards to this one; the header's own previous offset stays 0.
      previous = self;
    }
    if (f.footer) {
      // This is the value the second pass announces; without a footer it stays 0 and no footer
      // partition is reported.
      footerOffset = file.size() - base;
      out.footer = file.size();
      out.partitions.push_back(file.size());
      const Bytes& md = f.footerMetadata ? metadata : Bytes{};
      const Bytes index = f.indexPlace == IndexPlace::Footer ? allSegments : Bytes{};
      append(file, pack({kFooterPackKey, f.kag, footerOffset, previous, footerOffset, md.size(), index.size(),
                         index.empty() ? 0u : 2u, 0, 0, pattern, containers}));
      append(file, fill);
      append(file, md);
      append(file, index);
      rip.emplace_back(0, footerOffset);
    } else {
      footerOffset = 0;
      out.footer = 0;
    }
    if (f.rip) {
      Bytes value;
      for (const auto& [sid, off] : rip) append(value, join({u32(sid), u64(off)}));
      // The closing length covers the whole pack, itself included, so a reader can step back from
      // the end of the file. Three entries of 12 bytes give 16 + 4 + 36 + 4 = 60.
      append(value, u32(16 + 4 + value.size() + 4));
      append(file, klv(kRIPKey, value));
    }
    out.bytes = std::move(file);
  }
  return out;
}

// Joins coded pictures into one element value and adds each picture's offset and size to samples.
// Offsets count from the start of the returned value, and entries already in the list are kept.
Bytes gopElement(const std::vector<GopPicture>& pictures, uint8_t seed,
                 std::vector<std::pair<size_t, size_t>>& samples) {
  Bytes v;
  for (const GopPicture& p : pictures) {
    // The start is taken before any headers, so they belong to the picture behind them: a payload
    // of 100 makes a sample of 132 bytes with headers and 112 without.
    const size_t start = v.size();
    if (p.sequenceHeader) {
      const uint8_t seq[] = {0, 0, 1, 0xB3, 0x78, 0x04, 0x38, 0x33, 0xFF, 0xFF, 0xE0, 0x18};
      v.insert(v.end(), seq, seq + sizeof seq);
      const uint8_t gopHeader[] = {0, 0, 1, 0xB8, 0x00, 0x08, 0x00, 0x40};
      v.insert(v.end(), gopHeader, gopHeader + sizeof gopHeader);
    }
    const uint8_t pic[] = {0, 0, 1, 0x00, 0x00, 0x0F, 0xFF, 0xF8, 0, 0, 1, 0x01};
    v.insert(v.end(), pic, pic + sizeof pic);
    // Payload bytes have their top bit set, so no 00 00 01 start code can appear inside them and
    // be mistaken for a new picture.
    for (size_t i = 0; i < p.payload; ++i) v.push_back(uint8_t(0x80 | ((i + seed) & 0x7F)));
    samples.emplace_back(start, v.size() - start);
  }
  return v;
}

// Sets the wrapping and picture descriptor of a GOP-wrapped file; the caller still has to supply
// the GOP elements and their frame counts.
BuildFile gopFile() {
  BuildFile f;
  f.wrapping = Wrapping::GOP;
  f.picture.descriptorKey = 0x51;
  f.picture.containerLabel = "06.0e.2b.34.04.01.01.02.0d.01.03.01.02.04.60.07";
  f.picture.elementNumber = 0x15010501;
  // The item type repeats the top byte of the element number above, so the two have to change
  // together.
  f.picture.elementItemType = 0x15;
  f.picture.codingLabel = "06.0e.2b.34.04.01.01.03.04.01.02.02.01.04.03.00";
  f.picture.storedWidth = 1920;
  f.picture.storedHeight = 540;
  return f;
}

}  // namespace MXImport::Testing
