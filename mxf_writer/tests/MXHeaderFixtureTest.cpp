// Whole header partitions of a D-10 file and of an OP-Atom file, assembled
// byte by byte from the layout rules (item labels and tags, set contents and
// order, Instance UIDs, partition pack, KAG fill and byte counts, index
// segment and delta entries) and compared with what MXFile writes under a
// fixed clock and random source.
#include "mxf_writer/MXFile.h"

#include "mxf/core/MXKLV.h"
#include "mxf/core/MXLabels.h"
#include "mxf/core/MXPartition.h"
#include "mxf/core/MXSets.h"
#include "mxf/core/ZWFileStream.h"
#include "mxf/testing/MXSampleHeader.h"
#include "mxf_writer/MXSoundSamples.h"
#include "mxf_writer/testing/MXSetAssembler.h"
#include "mxf_writer/testing/MXWriterTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

using namespace MXF;
using namespace MXF::Testing;

// ---- Local items: label and static tag, as the local-tag dictionary lists them.

LocalItem item(const char* label, uint16_t tag) { return {ul(label), tag}; }

// Preface
const LocalItem kLastModifiedDate = item("06.0e.2b.34.01.01.01.02.07.02.01.10.02.04.00.00", 0x3B02);
const LocalItem kVersion = item("06.0e.2b.34.01.01.01.02.03.01.02.01.05.00.00.00", 0x3B05);
const LocalItem kIdentifications = item("06.0e.2b.34.01.01.01.02.06.01.01.04.06.04.00.00", 0x3B06);
const LocalItem kContentStorage = item("06.0e.2b.34.01.01.01.02.06.01.01.04.02.01.00.00", 0x3B03);
const LocalItem kOperationalPattern = item("06.0e.2b.34.01.01.01.05.01.02.02.03.00.00.00.00", 0x3B09);
const LocalItem kEssenceContainers = item("06.0e.2b.34.01.01.01.05.01.02.02.10.02.01.00.00", 0x3B0A);
const LocalItem kDMSchemes = item("06.0e.2b.34.01.01.01.05.01.02.02.10.02.02.00.00", 0x3B0B);
const LocalItem kPrimaryPackage = item("06.0e.2b.34.01.01.01.04.06.01.01.04.01.08.00.00", 0x3B08);
// Identification
const LocalItem kThisGenerationUID = item("06.0e.2b.34.01.01.01.02.05.20.07.01.01.00.00.00", 0x3C09);
const LocalItem kCompanyName = item("06.0e.2b.34.01.01.01.02.05.20.07.01.02.01.00.00", 0x3C01);
const LocalItem kProductName = item("06.0e.2b.34.01.01.01.02.05.20.07.01.03.01.00.00", 0x3C02);
const LocalItem kVersionString = item("06.0e.2b.34.01.01.01.02.05.20.07.01.05.01.00.00", 0x3C04);
const LocalItem kProductUID = item("06.0e.2b.34.01.01.01.02.05.20.07.01.07.00.00.00", 0x3C05);
const LocalItem kModificationDate = item("06.0e.2b.34.01.01.01.02.07.02.01.10.02.03.00.00", 0x3C06);
const LocalItem kToolkitVersion = item("06.0e.2b.34.01.01.01.02.05.20.07.01.0a.00.00.00", 0x3C07);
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
const LocalItem kDeltaEntryArray = item("06.0e.2b.34.01.01.01.05.04.04.04.01.06.00.00.00", 0x3F09);
// Packages, tracks, sequences and components
const LocalItem kPackageUID = item("06.0e.2b.34.01.01.01.01.01.01.15.10.00.00.00.00", 0x4401);
const LocalItem kPackageCreationDate = item("06.0e.2b.34.01.01.01.02.07.02.01.10.01.03.00.00", 0x4405);
const LocalItem kPackageModifiedDate = item("06.0e.2b.34.01.01.01.02.07.02.01.10.02.05.00.00", 0x4404);
const LocalItem kTracks = item("06.0e.2b.34.01.01.01.02.06.01.01.04.06.05.00.00", 0x4403);
const LocalItem kDescriptor = item("06.0e.2b.34.01.01.01.02.06.01.01.04.02.03.00.00", 0x4701);
const LocalItem kTrackID = item("06.0e.2b.34.01.01.01.02.01.07.01.01.00.00.00.00", 0x4801);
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
const LocalItem kEssenceContainer = item("06.0e.2b.34.01.01.01.02.06.01.01.04.01.02.00.00", 0x3004);
const LocalItem kSubDescriptorUIDs = item("06.0e.2b.34.01.01.01.04.06.01.01.04.06.0b.00.00", 0x3F01);
const LocalItem kLinkedTrackID = item("06.0e.2b.34.01.01.01.05.06.01.01.03.05.00.00.00", 0x3006);
const LocalItem kContainerDuration = item("06.0e.2b.34.01.01.01.01.04.06.01.02.00.00.00.00", 0x3002);
const LocalItem kSignalStandard = item("06.0e.2b.34.01.01.01.05.04.05.01.13.00.00.00.00", 0x3215);
const LocalItem kFrameLayout = item("06.0e.2b.34.01.01.01.01.04.01.03.01.04.00.00.00", 0x320C);
const LocalItem kStoredWidth = item("06.0e.2b.34.01.01.01.01.04.01.05.02.02.00.00.00", 0x3203);
const LocalItem kStoredHeight = item("06.0e.2b.34.01.01.01.01.04.01.05.02.01.00.00.00", 0x3202);
const LocalItem kStoredF2Offset = item("06.0e.2b.34.01.01.01.05.04.01.03.02.08.00.00.00", 0x3216);
const LocalItem kSampledWidth = item("06.0e.2b.34.01.01.01.01.04.01.05.01.08.00.00.00", 0x3205);
const LocalItem kSampledHeight = item("06.0e.2b.34.01.01.01.01.04.01.05.01.07.00.00.00", 0x3204);
const LocalItem kSampledXOffset = item("06.0e.2b.34.01.01.01.01.04.01.05.01.09.00.00.00", 0x3206);
const LocalItem kSampledYOffset = item("06.0e.2b.34.01.01.01.01.04.01.05.01.0a.00.00.00", 0x3207);
const LocalItem kDisplayHeight = item("06.0e.2b.34.01.01.01.01.04.01.05.01.0b.00.00.00", 0x3208);
const LocalItem kDisplayWidth = item("06.0e.2b.34.01.01.01.01.04.01.05.01.0c.00.00.00", 0x3209);
const LocalItem kDisplayXOffset = item("06.0e.2b.34.01.01.01.01.04.01.05.01.0d.00.00.00", 0x320A);
const LocalItem kDisplayYOffset = item("06.0e.2b.34.01.01.01.01.04.01.05.01.0e.00.00.00", 0x320B);
const LocalItem kDisplayF2Offset = item("06.0e.2b.34.01.01.01.05.04.01.03.02.07.00.00.00", 0x3217);
const LocalItem kAspectRatio = item("06.0e.2b.34.01.01.01.01.04.01.01.01.01.00.00.00", 0x320E);
const LocalItem kVideoLineMap = item("06.0e.2b.34.01.01.01.02.04.01.03.02.05.00.00.00", 0x320D);
const LocalItem kCaptureGamma = item("06.0e.2b.34.01.01.01.02.04.01.02.01.01.01.02.00", 0x3210);
const LocalItem kImageAlignmentOffset = item("06.0e.2b.34.01.01.01.02.04.18.01.01.00.00.00.00", 0x3211);
const LocalItem kImageStartOffset = item("06.0e.2b.34.01.01.01.02.04.18.01.02.00.00.00.00", 0x3213);
const LocalItem kImageEndOffset = item("06.0e.2b.34.01.01.01.02.04.18.01.03.00.00.00.00", 0x3214);
const LocalItem kFieldDominance = item("06.0e.2b.34.01.01.01.02.04.01.03.01.06.00.00.00", 0x3212);
const LocalItem kPictureEssenceCoding = item("06.0e.2b.34.01.01.01.02.04.01.06.01.00.00.00.00", 0x3201);
const LocalItem kComponentDepth = item("06.0e.2b.34.01.01.01.02.04.01.05.03.0a.00.00.00", 0x3301);
const LocalItem kHorizontalSubsampling = item("06.0e.2b.34.01.01.01.01.04.01.05.01.05.00.00.00", 0x3302);
const LocalItem kVerticalSubsampling = item("06.0e.2b.34.01.01.01.02.04.01.05.01.10.00.00.00", 0x3308);
const LocalItem kColorSiting = item("06.0e.2b.34.01.01.01.01.04.01.05.01.06.00.00.00", 0x3303);
const LocalItem kReversedByteOrder = item("06.0e.2b.34.01.01.01.05.03.01.02.01.0a.00.00.00", 0x330B);
const LocalItem kPaddingBits = item("06.0e.2b.34.01.01.01.02.04.18.01.04.00.00.00.00", 0x3307);
const LocalItem kBlackRefLevel = item("06.0e.2b.34.01.01.01.01.04.01.05.03.03.00.00.00", 0x3304);
const LocalItem kWhiteRefLevel = item("06.0e.2b.34.01.01.01.01.04.01.05.03.04.00.00.00", 0x3305);
const LocalItem kColorRange = item("06.0e.2b.34.01.01.01.02.04.01.05.03.05.00.00.00", 0x3306);
const LocalItem kAudioSamplingRate = item("06.0e.2b.34.01.01.01.05.04.02.03.01.01.01.00.00", 0x3D03);
const LocalItem kLocked = item("06.0e.2b.34.01.01.01.04.04.02.03.01.04.00.00.00", 0x3D02);
const LocalItem kChannelCount = item("06.0e.2b.34.01.01.01.05.04.02.01.01.04.00.00.00", 0x3D07);
const LocalItem kQuantizationBits = item("06.0e.2b.34.01.01.01.04.04.02.03.03.04.00.00.00", 0x3D01);

// ---- Keys and labels

Bytes setKey(uint8_t xx) {
  Bytes k = ul("06.0e.2b.34.02.53.01.01.0d.01.01.01.01.01.00.00");
  k[14] = xx;
  return k;
}
const Bytes kIndexSegmentKey = ul("06.0e.2b.34.02.53.01.01.0d.01.02.01.01.10.01.00");
const Bytes kOP1a = ul("06.0e.2b.34.04.01.01.01.0d.01.02.01.01.01.09.00");
const Bytes kOPAtomKind4 = ul("06.0e.2b.34.04.01.01.02.0d.01.02.01.10.02.00.00");
const Bytes kTimecodeDef = ul("06.0e.2b.34.04.01.01.01.01.03.02.01.01.00.00.00");
const Bytes kPictureDef = ul("06.0e.2b.34.04.01.01.01.01.03.02.02.01.00.00.00");
const Bytes kSoundDef = ul("06.0e.2b.34.04.01.01.01.01.03.02.02.02.00.00.00");
const Bytes kNilUUID(16, 0);
const Bytes kNilUMID(32, 0);
constexpr uint8_t kMaterialPackage = 0x36, kSourcePackage = 0x37, kMultipleDescriptor = 0x44, kCDCI = 0x28,
                  kGenericSound = 0x42;

Bytes u8(uint64_t v) { return be(v, 1); }
Bytes u16(uint64_t v) { return be(v, 2); }
Bytes u32(uint64_t v) { return be(v, 4); }
Bytes u64(uint64_t v) { return be(v, 8); }
Bytes i32(int32_t v) { return be(uint32_t(v), 4); }
constexpr uint64_t kUnknownLength = ~0ull;

// ---- The fixed environment

// 1 700 000 000 s after 1970-01-01 is 2023-11-14 22:13:20 UTC; 123456 us
// are 123456 x 250 / 10^6 = 30 units of 4 ms.
constexpr int64_t kClockMicros = 1700000000123456ll;
const Bytes kCreated = timeStamp(2023, 11, 14, 22, 13, 20, 123456 * 250 / 1000000);
constexpr uint8_t kSeed = 1;

// Instance UIDs of one partition: its random UUID (the first 16 bytes the
// counting source gives, seed, seed + 1, ..., marked as a random UUID by its
// version 4 and variant bits), bytes 2-3 "ZW", bytes 0-1 a counter from 0.
class InstanceUIDs {
 public:
  explicit InstanceUIDs(uint8_t seed) {
    for (int i = 0; i < 16; ++i) uuid_[i] = uint8_t(seed + i);
    uuid_[6] = uint8_t((uuid_[6] & 0x0F) | 0x40);
    uuid_[8] = uint8_t((uuid_[8] & 0x3F) | 0x80);
    uuid_[2] = 0x5A;
    uuid_[3] = 0x57;
  }
  Bytes next() {
    Bytes u(uuid_, uuid_ + 16);
    u[0] = uint8_t(counter_ >> 8);
    u[1] = uint8_t(counter_);
    ++counter_;
    return u;
  }

 private:
  uint8_t uuid_[16];
  uint16_t counter_ = 0;
};

// ---- Sets as their constructors make them

struct Header {
  PrimerModel primer;
  InstanceUIDs uids{kSeed};
  LocalSet make(const Bytes& key) { return LocalSet(primer, key, uids.next()); }
};

struct Track {
  LocalSet set, sequence;
  std::vector<LocalSet> components;
  int64_t duration = -1;  // the sequence's, unknown at first
  Bytes bytes() const {
    Bytes b = join({set.bytes(), sequence.bytes()});
    for (const LocalSet& c : components) b = join({b, c.bytes()});
    return b;
  }
};

struct Package {
  LocalSet set;
  std::vector<Track> tracks;
  std::vector<LocalSet> descriptors;
  Bytes bytes() const {
    Bytes b = set.bytes();
    for (const Track& t : tracks) b = join({b, t.bytes()});
    for (const LocalSet& d : descriptors) b = join({b, d.bytes()});
    return b;
  }
};

LocalSet newPreface(Header& h) {
  LocalSet s = h.make(setKey(0x2f));
  s.set(kLastModifiedDate, kCreated)
      .set(kVersion, versionType(1, 2))
      .set(kIdentifications, batch({}))
      .set(kContentStorage, kNilUUID)
      .set(kOperationalPattern, kOP1a)
      .set(kEssenceContainers, batch({}))
      .set(kDMSchemes, batch({}));
  return s;
}

LocalSet newIndexTableSegment(Header& h) {
  LocalSet s = h.make(kIndexSegmentKey);
  s.set(kIndexEditRate, rational(0, 0))
      .set(kIndexStartPosition, u64(0))
      .set(kIndexDuration, u64(0))
      .set(kBodySID, u32(0));
  // Body SID 1 and Index SID 2, as every index segment of a partition gets.
  s.set(kBodySID, u32(1)).set(kIndexSID, u32(2));
  return s;
}

LocalSet newIdentification(Header& h, const Bytes& generationUID) {
  LocalSet s = h.make(setKey(0x30));
  s.set(kThisGenerationUID, generationUID)
      .set(kCompanyName, utf16(""))
      .set(kProductName, utf16(""))
      .set(kVersionString, utf16(""))
      .set(kProductUID, kNilUUID)
      .set(kModificationDate, kCreated);
  return s;
}

Package newPackage(Header& h, uint8_t key, const Bytes& umid) {
  LocalSet s = h.make(setKey(key));
  s.set(kPackageUID, umid)
      .set(kPackageCreationDate, kCreated)
      .set(kPackageModifiedDate, kCreated)
      .set(kTracks, batch({}));
  return {s, {}, {}};
}

// A timeline track with its sequence; Track ID counts the package's tracks,
// from 0 when zero-based, else from 1.
Track& addTrack(Header& h, Package& p, const Bytes& dataDef, bool zeroBased, const Bytes& editRate,
                uint32_t trackNumber) {
  LocalSet sequence = h.make(setKey(0x0f));
  sequence.set(kDataDefinition, dataDef)
      .set(kDuration, u64(kUnknownLength))
      .set(kStructuralComponents, batch({}));
  LocalSet set = h.make(setKey(0x3b));
  set.set(kTrackID, u32(p.tracks.size() + (zeroBased ? 0 : 1)))
      .set(kTrackNumber, u32(0))
      .set(kEditRate, rational(0, 0))
      .set(kOrigin, u64(0))
      .set(kSequence, sequence.uid());
  p.set.push(kTracks, set.uid());
  set.set(kEditRate, editRate).set(kTrackNumber, u32(trackNumber));
  p.tracks.push_back({set, sequence, {}});
  return p.tracks.back();
}

void addComponent(Track& t, LocalSet component, int64_t duration) {
  t.sequence.push(kStructuralComponents, component.uid());
  if (duration != 0) {
    t.duration = t.duration == -1 || duration == -1 ? duration : t.duration + duration;
    t.sequence.set(kDuration, u64(uint64_t(t.duration)));
  }
  t.components.push_back(component);
}

void addTimecodeComponent(Header& h, Track& t, int64_t duration, uint16_t base, int64_t start) {
  LocalSet c = h.make(setKey(0x14));
  c.set(kDataDefinition, kTimecodeDef)
      .set(kDuration, u64(uint64_t(duration)))
      .set(kRoundedTimecodeBase, u16(base))
      .set(kStartTimecode, u64(uint64_t(start)))
      .set(kDropFrame, u8(0));
  addComponent(t, c, duration);
}

void addSourceClip(Header& h, Track& t, const Bytes& dataDef, int64_t duration, const Bytes& sourcePackage,
                   uint32_t sourceTrack) {
  LocalSet c = h.make(setKey(0x11));
  c.set(kDataDefinition, dataDef)
      .set(kStartPosition, u64(0))
      .set(kDuration, u64(uint64_t(duration)))
      .set(kSourcePackageID, kNilUMID)
      .set(kSourceTrackID, u32(0));
  c.set(kSourcePackageID, sourcePackage).set(kSourceTrackID, u32(sourceTrack));
  addComponent(t, c, duration);
}

// A file descriptor: Linked Track ID when not 0, sample rate, container label.
LocalSet& addDescriptor(Header& h, Package& p, uint8_t key, uint32_t linkedTrack, const Bytes& rate,
                        const Bytes& container) {
  LocalSet d = h.make(setKey(key));
  if (linkedTrack != 0) d.set(kLinkedTrackID, u32(linkedTrack));
  d.set(kSampleRate, rate).set(kEssenceContainer, container);
  if (p.descriptors.empty())
    p.set.set(kDescriptor, d.uid());
  else
    p.descriptors.front().push(kSubDescriptorUIDs, d.uid());
  p.descriptors.push_back(d);
  return p.descriptors.back();
}

// The header partition: pack, fill, header metadata, fill, index, fill.
struct HeaderLayout {
  uint32_t kag;
  uint64_t reservedHeaderBytes, reservedIndexBytes;
  bool opAtom;  // pack, metadata and index fill 32620 bytes
};
struct Regions {
  uint64_t pack, metadata, index;
};
Regions regions(const HeaderLayout& l, uint64_t metadata, uint64_t index) {
  Regions r;
  r.pack = 124 + kagFill(124, l.kag);
  r.metadata = std::max(metadata + kagFill(metadata, l.kag), l.reservedHeaderBytes);
  r.index = l.opAtom ? std::max(32620 - r.pack - r.metadata, l.reservedIndexBytes)
                     : std::max(index + kagFill(index, l.kag), l.reservedIndexBytes);
  return r;
}
Bytes padTo(const Bytes& b, uint64_t region) {
  return region > b.size() ? join({b, fillItem(region - b.size())}) : b;
}

// ---- The two files

const uint8_t kMaterialFill = 1, kSourceFill = 2;
Bytes umidBytes(uint8_t fill) {
  const MXKey k = testUMID(fill);
  return Bytes(k.getData(), k.getData() + k.getSize());
}

// The sets every header here starts with, in the order their Instance UIDs
// are issued: the partition's first UID (the identification's generation),
// the preface and content storage, the index segment the partition carries,
// the identification, the essence container data of the file package, the
// material and the file package.
struct Metadata {
  Header h;
  Bytes firstUID = h.uids.next();
  LocalSet preface = newPreface(h);
  LocalSet storage = h.make(setKey(0x18));
  LocalSet segment = newIndexTableSegment(h);
  LocalSet identification = newIdentification(h, firstUID);
  LocalSet ecd = h.make(setKey(0x23));
  Package material = newPackage(h, kMaterialPackage, umidBytes(kMaterialFill));
  Package file = newPackage(h, kSourcePackage, umidBytes(kSourceFill));

  Metadata(const Bytes& pattern, const Bytes& container) {
    storage.set(kPackages, batch({}));
    preface.set(kContentStorage, storage.uid()).set(kOperationalPattern, pattern);
    preface.set(kEssenceContainers, batch({container}));
    // The description's strings.
    identification.set(kCompanyName, utf16("Test"))
        .set(kProductName, utf16("Writer"))
        .set(kVersionString, utf16("1"))
        .set(kProductUID, kNilUUID)
        .set(kToolkitVersion, productVersion(3, 6, 0, 45, 1));
    preface.push(kIdentifications, identification.uid());
    ecd.set(kLinkedPackageUID, umidBytes(kSourceFill)).set(kBodySID, u32(1)).set(kIndexSID, u32(2));
    storage.set(kEssenceContainerData, batch({})).push(kEssenceContainerData, ecd.uid());
    storage.push(kPackages, material.set.uid()).push(kPackages, file.set.uid());
  }
  Metadata(const Metadata&) = delete;
  Metadata& operator=(const Metadata&) = delete;

  // Write order: primer, preface, identification, content storage, essence
  // container data, packages.
  Bytes bytes() const {
    return join({h.primer.pack(), preface.bytes(), identification.bytes(), storage.bytes(), ecd.bytes(),
                 material.bytes(), file.bytes()});
  }
};

// D-10 50 Mb/s 625-line (file type 1) at 25/1: 10 frames, time code from
// 90000, picture 16:9, one sound track of 8 channels x 24 bits.
struct D10 {
  static constexpr int64_t frames = 10;
  static constexpr uint32_t kag = 512;
  // Content package: the 512-byte system item, the picture element
  // (250000 bytes + key and length, filled to the grid with at least 20
  // bytes) and the sound element (61444 bytes at 25/1, likewise).
  static uint64_t element(uint64_t value) {
    const uint64_t s = value + 20;
    return s + kagFill(s, kag);
  }
  static uint64_t pictureElement() { return element(250000); }
  static uint64_t soundElement() { return element(61444); }
  static uint64_t contentPackage() { return 512 + pictureElement() + soundElement(); }
};

Bytes assembleD10Header() {
  const Bytes container = ul("06.0e.2b.34.04.01.01.01.0d.01.03.01.02.01.01.01");
  const Bytes coding = ul("06.0e.2b.34.04.01.01.01.04.01.02.02.01.02.01.01");
  const Bytes rate = rational(25, 1);
  Metadata m(kOP1a, container);
  Header& h = m.h;
  // Picture and sound carry the file's essence: a multiple descriptor with
  // the picture's container label.
  {
    LocalSet md = h.make(setKey(kMultipleDescriptor));
    md.set(kSampleRate, rate).set(kEssenceContainer, container).set(kSubDescriptorUIDs, batch({}));
    m.file.set.set(kDescriptor, md.uid());
    m.file.descriptors.push_back(md);
  }
  // Time code on both packages.
  addTimecodeComponent(h, addTrack(h, m.material, kTimecodeDef, false, rate, 0), D10::frames, 25, 90000);
  addTimecodeComponent(h, addTrack(h, m.file, kTimecodeDef, false, rate, 0), D10::frames, 25, 90000);
  // Picture: element number 05.01.01.00, descriptor linked to track 2.
  addSourceClip(h, addTrack(h, m.material, kPictureDef, false, rate, 0), kPictureDef, D10::frames,
                umidBytes(kSourceFill), 2);
  addSourceClip(h, addTrack(h, m.file, kPictureDef, false, rate, 0x05010100), kPictureDef, D10::frames,
                kNilUMID, 0);
  LocalSet& picture = addDescriptor(h, m.file, kCDCI, 2, rate, container);
  // Picture coding row 0 under the flags 0x00003fff.
  picture.set(kSignalStandard, u8(1))
      .set(kFrameLayout, u8(1))
      .set(kStoredWidth, u32(720))
      .set(kStoredHeight, u32(304))
      .set(kStoredF2Offset, i32(0))
      .set(kSampledWidth, u32(720))
      .set(kSampledHeight, u32(304))
      .set(kSampledXOffset, i32(0))
      .set(kSampledYOffset, i32(0))
      .set(kDisplayHeight, u32(288))
      .set(kDisplayWidth, u32(720))
      .set(kDisplayXOffset, i32(0))
      .set(kDisplayYOffset, i32(16))
      .set(kDisplayF2Offset, i32(0))
      .set(kAspectRatio, rational(16, 9))
      .set(kVideoLineMap, batch({i32(7), i32(320)}))
      .set(kCaptureGamma, ul("06.0e.2b.34.04.01.01.01.04.01.01.01.01.01.00.00"))  // BT.470
      .set(kImageAlignmentOffset, u32(0))
      .set(kImageStartOffset, u32(0))
      .set(kImageEndOffset, u32(0))
      .set(kFieldDominance, u8(1))
      .set(kPictureEssenceCoding, coding)
      .set(kComponentDepth, u32(8))
      .set(kHorizontalSubsampling, u32(2))
      .set(kVerticalSubsampling, u32(1))
      .set(kColorSiting, u8(4))
      .set(kReversedByteOrder, u8(0))
      .set(kPaddingBits, be(0, 2))
      .set(kBlackRefLevel, u32(16))
      .set(kWhiteRefLevel, u32(235))
      .set(kColorRange, u32(225));
  // Sound: element number 06.01.10.00, the generic sound descriptor with the
  // picture's container label, linked to track 3.
  addSourceClip(h, addTrack(h, m.material, kSoundDef, false, rate, 0), kSoundDef, D10::frames,
                umidBytes(kSourceFill), 3);
  addSourceClip(h, addTrack(h, m.file, kSoundDef, false, rate, 0x06011000), kSoundDef, D10::frames, kNilUMID,
                0);
  addDescriptor(h, m.file, kGenericSound, 3, rate, container)
      .set(kAudioSamplingRate, rational(48000, 1))
      .set(kLocked, u8(1))
      .set(kChannelCount, u32(8))
      .set(kQuantizationBits, u32(24));
  // The header's index: constant edit units of one content package, deltas
  // of the system item, the picture element and the sound element.
  const Bytes deltas = batch({join({u8(0), u8(0), u32(0)}), join({u8(0), u8(0), u32(512)}),
                              join({u8(0), u8(0), u32(512 + D10::pictureElement())})});
  m.segment.set(kIndexEditRate, rate)
      .set(kEditUnitByteCount, u32(D10::contentPackage()))
      .set(kIndexStartPosition, u64(0))
      .set(kIndexDuration, u64(0))
      .set(kDeltaEntryArray, deltas);

  // Write order: primer, preface, identification, content storage, essence
  // container data, packages; then the index segment.
  const Bytes metadata = m.bytes();
  const Bytes index = m.segment.bytes();
  const Regions r = regions({D10::kag, 11264, D10::kag, false}, metadata.size(), index.size());
  const uint64_t headerSize = r.pack + r.metadata + r.index;
  const Bytes pack = headerPartitionPack(
      {D10::kag, headerSize + D10::contentPackage() * D10::frames, r.metadata, r.index, 1, kOP1a, container});
  return join({padTo(pack, r.pack), padTo(metadata, r.metadata), padTo(index, r.index)});
}

// OP-Atom DV (file type 242, picture coding row 6) at 30000/1001: 6 frames,
// time code from 90000 at 30, picture 16:9, no sound.
struct OPAtom {
  static constexpr int64_t frames = 6;
  static constexpr uint64_t frameBytes = 144000;
};

Bytes assembleOPAtomHeader() {
  const Bytes container = ul("06.0e.2b.34.04.01.01.01.0d.01.03.01.02.02.02.02");
  const Bytes coding = ul("06.0e.2b.34.04.01.01.01.04.01.02.02.02.01.02.00");
  const Bytes rate = rational(30000, 1001);
  Metadata m(kOPAtomKind4, container);
  Header& h = m.h;
  m.preface.set(kPrimaryPackage, m.file.set.uid());
  // Material tracks count from 0 and have Track Number 1; the time code is
  // on the material package only.
  addTimecodeComponent(h, addTrack(h, m.material, kTimecodeDef, true, rate, 1), OPAtom::frames, 30, 90000);
  // The clip names track 1 of the file package, whose picture track is its
  // first track counted from 1, element number 18.01.02.01.
  addSourceClip(h, addTrack(h, m.material, kPictureDef, true, rate, 1), kPictureDef, OPAtom::frames,
                umidBytes(kSourceFill), 1);
  addSourceClip(h, addTrack(h, m.file, kPictureDef, false, rate, 0x18010201), kPictureDef, OPAtom::frames,
                kNilUMID, 0);
  // The one descriptor is the package's; no Linked Track ID, no capture
  // gamma, no field dominance or levels, and none of the flagged items
  // (flags 0x00026100).
  addDescriptor(h, m.file, kCDCI, 0, rate, container)
      .set(kContainerDuration, u64(OPAtom::frames))
      .set(kFrameLayout, u8(1))
      .set(kStoredWidth, u32(720))
      .set(kStoredHeight, u32(288))
      .set(kAspectRatio, rational(16, 9))
      .set(kVideoLineMap, batch({i32(23), i32(335)}))
      .set(kPictureEssenceCoding, coding)
      .set(kComponentDepth, u32(8))
      .set(kHorizontalSubsampling, u32(2))
      .set(kVerticalSubsampling, u32(2));
  // The index of a clip without header bytes: edit rate and the picture's
  // constant edit unit, nothing else.
  m.segment.set(kIndexEditRate, rate).set(kEditUnitByteCount, u32(OPAtom::frameBytes));

  const Bytes metadata = m.bytes();
  const Bytes index = m.segment.bytes();
  const Regions r = regions({1, 1, 1, true}, metadata.size(), index.size());
  // The footer follows the 32620-byte header partition, the body partition
  // pack (124 bytes, no grid) and each frame as an element with a 16-byte key
  // and a 4-byte length.
  const uint64_t footer = 32620 + 124 + OPAtom::frames * (OPAtom::frameBytes + 20);
  const Bytes pack = headerPartitionPack({1, footer, r.metadata, r.index, 0, kOPAtomKind4, container});
  return join({padTo(pack, r.pack), padTo(metadata, r.metadata), padTo(index, r.index)});
}

// ---- Comparison

Bytes writeHeader(const MXMovieDesc& d) {
  JW::ZWMemoryStream stream;
  MXFile file(stream, d);
  file.pushHeader();
  return stream.bytes();
}

// The first difference, with a little context, when the bytes differ.
std::string firstDifference(const Bytes& expected, const Bytes& actual) {
  const size_t n = std::min(expected.size(), actual.size());
  size_t i = 0;
  while (i < n && expected[i] == actual[i]) ++i;
  if (i == n && expected.size() == actual.size()) return "equal";
  std::string text = "first difference at byte " + std::to_string(i) + " (sizes " +
                     std::to_string(expected.size()) + " and " + std::to_string(actual.size()) +
                     ")\n expected:";
  char hex[4];
  for (size_t k = i; k < std::min(expected.size(), i + 24); ++k)
    std::snprintf(hex, sizeof hex, " %02x", expected[k]), text += hex;
  text += "\n   actual:";
  for (size_t k = i; k < std::min(actual.size(), i + 24); ++k)
    std::snprintf(hex, sizeof hex, " %02x", actual[k]), text += hex;
  return text;
}

TEST(MXHeaderFixture, D10HeaderPartition) {
  FixedEnvironment env(kClockMicros, kSeed);
  auto d = testMovie(1, kRate25, D10::frames, 1, 8, 24, 25);
  const Bytes expected = assembleD10Header();
  const Bytes written = writeHeader(*d);
  // Pack and fill take one grid unit, the index one more; the header
  // metadata is reserved at 11264 bytes.
  ASSERT_GE(expected.size(), 512u + 11264u + 512u);
  EXPECT_EQ(expected.size() % 512, 0u);
  // The header partition is all that pushHeader writes: the essence follows
  // in the header partition itself.
  ASSERT_EQ(written.size(), expected.size()) << firstDifference(expected, written);
  EXPECT_TRUE(written == expected) << firstDifference(expected, written);
}

TEST(MXHeaderFixture, OPAtomHeaderPartition) {
  FixedEnvironment env(kClockMicros, kSeed);
  auto d = testMovie(242, kRate29_97, OPAtom::frames, 0, 2, 24, 30);
  const Bytes expected = assembleOPAtomHeader();
  ASSERT_EQ(expected.size(), 32620u);
  // pushHeader also writes the body partition pack that the essence follows.
  const Bytes written = writeHeader(*d);
  ASSERT_GE(written.size(), expected.size());
  const Bytes header(written.begin(), written.begin() + ptrdiff_t(expected.size()));
  EXPECT_TRUE(header == expected) << firstDifference(expected, header);
  EXPECT_EQ(written.size(), 32620u + 124u);
  EXPECT_EQ(written[32620 + 13], 0x03);  // a body partition pack begins there
}

// Every source clip of the material package names a track that the file
// package has: OP-Atom clips name track 1, and its file package counts its
// tracks from 1 like every other file's.
TEST(MXHeaderFixture, MaterialClipsNameFileTracks) {
  struct Case {
    uint32_t ft, rate;
    int sounds;
  };
  for (const Case& c : {Case{1, kRate25, 1}, Case{242, kRate29_97, 0}, Case{45, kRate25, 2}}) {
    SCOPED_TRACE(c.ft);
    FixedEnvironment env(kClockMicros, kSeed);
    auto d = testMovie(c.ft, c.rate, 4, c.sounds, 2, 24, 25);
    const auto header = d->makeHeaderPartition(TimeStamp());
    const MXMetadata& m = *header->getMetadata();
    ASSERT_EQ(m.getPackageCount(), 2u);
    const MXPackage& material = *m.getPackage(0);
    const MXPackage& file = *m.getPackage(1);
    auto number = [](const MXKLV& set, const MXLabel& label) {
      return static_cast<const MXSimpleType*>(set.getObject(MXKey16(kMXUL, label)))->getUInt32();
    };
    std::vector<uint32_t> fileTracks;
    for (size_t t = 0; t < file.getTrackCount(); ++t)
      fileTracks.push_back(number(*file.getTrack(t)->getTrackSet(), Labels::kTrackID));
    int clips = 0;
    for (size_t t = 0; t < material.getTrackCount(); ++t) {
      const MXTrack& track = *material.getTrack(t);
      for (size_t k = 0; k < track.getComponentCount(); ++k) {
        const MXKLV& component = *track.getComponent(k);
        if (!component.hasObject(MXKey16(kMXUL, Labels::kSourceTrackID))) continue;
        ++clips;
        const uint32_t named = number(component, Labels::kSourceTrackID);
        EXPECT_NE(std::find(fileTracks.begin(), fileTracks.end(), named), fileTracks.end())
            << "track " << named;
      }
    }
    EXPECT_EQ(clips, 1 + c.sounds);
  }
}

// The assembler's own rules on small cases worked by hand.
TEST(MXHeaderFixture, AssemblerRules) {
  EXPECT_EQ(kagFill(124, 512), 388u);
  EXPECT_EQ(kagFill(1004, 512), 20u);
  EXPECT_EQ(kagFill(1000, 512), 24u);
  EXPECT_EQ(kagFill(1000, 1), 0u);
  EXPECT_EQ(batch({}), Bytes(8, 0));
  EXPECT_EQ(utf16("abc"), (Bytes{0, 'a', 0, 'b', 0, 'c'}));
  const Bytes emptyFill = fillItem(20);
  EXPECT_EQ(emptyFill, join({ul("06.0e.2b.34.01.01.01.01.03.01.02.10.01.00.00.00"), Bytes{0x83, 0, 0, 0}}));
  PrimerModel primer;
  LocalSet s(primer, setKey(0x18), kNilUUID);
  EXPECT_EQ(s.bytes().size(), 40u);  // a new set holds its Instance UID only
  EXPECT_EQ(primer.use(item("06.0e.2b.34.01.01.01.01.0e.04.00.00.00.00.00.01", 0)), 0x8000);
  EXPECT_EQ(primer.use(item("06.0e.2b.34.01.01.01.01.0e.04.00.00.00.00.00.02", 0)), 0x8001);
  EXPECT_EQ(primer.use(item("06.0e.2b.34.01.01.01.09.0e.04.00.00.00.00.00.01", 0)), 0x8000);
  EXPECT_EQ(primer.pack().size(), 20u + 8u + 3u * 18u);
  InstanceUIDs uids(1);
  EXPECT_EQ(uids.next(), (Bytes{0, 0, 0x5A, 0x57, 5, 6, 0x47, 8, 0x89, 10, 11, 12, 13, 14, 15, 16}));
  EXPECT_EQ(uids.next()[1], 1);
}

}  // namespace
