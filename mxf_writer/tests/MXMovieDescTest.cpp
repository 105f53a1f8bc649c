/*
 * Builds small movie descriptions in memory and compares what they report with exact expected
 * values. Most cases start from makeMovie, which adds tracks, then media, then the source UMID;
 * others build an MXMovieDesc by hand to reach a state makeMovie cannot give. The checks then go
 * down from description to track to media, and on to the descriptor sets, container labels, delta
 * entries and element numbers derived from them. The file type passed to the constructor selects
 * wrapping, flags and picture coding row, so a changed row or flag word shows up here as changed
 * sizes, tags or labels.
 */
#include "mxf_writer/MXMovieDesc.h"

#include "mxf/core/MXDictionary.h"
#include "mxf/core/MXKLV.h"
#include "mxf/core/MXPartition.h"
#include "mxf/core/MXPrimerPack.h"
#include "mxf/core/ZWError.h"
#include "mxf_writer/MMMedia.h"
#include "mxf_writer/MXSoundSamples.h"

#include "mxf_writer/testing/MXWriterTestSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace MXF;

const MXWriterTables& tables() { return Testing::writerTables(); }
// The fill value tells packages apart: in these cases 1 goes to the description itself, 2 is the
// source package, and 3 and 9 stand for other packages whose media must not count as essence.
MXKey umid(uint8_t fill) { return Testing::testUMID(fill); }

// A description as the export plug-ins build it: timecode, picture and
// `soundTracks` sound tracks, every media with the file package UMID.
std::unique_ptr<MXMovieDesc> makeMovie(uint32_t fileType, uint32_t rate, int soundTracks = 1,
                                       uint32_t channels = 8, uint32_t bits = 24, int64_t duration = 100) {
  auto d = std::make_unique<MXMovieDesc>(tables(), fileType, umid(1));
  const MXKey source = umid(2);
  // The returned index is part of the contract: timecode sits at 0 and picture at 1, and the tests
  // below address tracks by these numbers. Failures here are EXPECTs because ASSERT cannot be used
  // in a function that returns a value.
  EXPECT_EQ(d->addTrack(kTrackTimecode, rate), 0);
  EXPECT_EQ(d->addTrack(kTrackPicture, rate), 1);
  d->getTrack(0)->addTimecodeMedia(duration, 90000, 25, 0);
  d->getTrack(1)->addPictureMedia(source, duration, 0x100009);
  for (int i = 0; i < soundTracks; ++i) {
    const int32_t index = d->addTrack(kTrackSound, rate);
    // With D-10 wrapping each request for a sound track yields index 2, the same track again.
    // Otherwise sound tracks are numbered upwards from 2, so the third one gets 4.
    EXPECT_EQ(index, 2 + (d->getWrappingKind() == kWrappingD10 ? 0 : i));
    d->getTrack(index)->addSoundMedia(source, duration, channels, bits);
  }
  d->setIdentification("Company", "Product", "1.0");
  // Set after the media were added, so whether a media is essence has to follow from comparing its
  // UMID with the one stored here, not from the state at the time of adding.
  d->setSourceUMID(source);
  return d;
}

// A file type can have flags and still no wrapping kind. Without a wrapping kind addTrack refuses
// all four track kinds with -1 and leaves the track count at 0.
TEST(MXMovieDesc, FileType13HasARowButNoWrapping) {
  MXMovieDesc d(tables(), 13, umid(1));
  EXPECT_EQ(d.getWrappingKind(), 0u);
  EXPECT_EQ(d.getFileTypeFlags(), 0x3fffu);
  for (uint32_t kind : {1u, 2u, 3u, 4u}) EXPECT_EQ(d.addTrack(kind, kRate25), -1);
  EXPECT_EQ(d.getTrackCount(), 0u);
}

// A D-10 description owns its timecode and sound tracks from construction, so addTrack completes
// an existing track instead of appending one. The row number 110 is one past the last table row,
// 109, which is why the picture coding is null and no edit unit size can be worked out.
TEST(MXMovieDesc, FileType237IsD10WithoutRow) {
  MXMovieDesc d(tables(), 237, umid(1));
  EXPECT_EQ(d.getWrappingKind(), 1u);
  EXPECT_EQ(d.getFileTypeFlags(), 0u);
  EXPECT_EQ(d.getPictureCodingRow(), 110u);
  EXPECT_EQ(d.getPartitionInterval(), 110u);
  EXPECT_EQ(d.getPictureCoding(), nullptr);
  // Must stay an ASSERT: the checks that follow dereference the tracks.
  ASSERT_NE(d.getTrack(2), nullptr);
  EXPECT_EQ(d.getTrack(0)->getKind(), 1u);
  EXPECT_EQ(d.getTrack(2)->getKind(), 3u);
  // A track without an edit rate exists but is not counted, so the count is 2 while indexes 0 to 2
  // are in use. Giving track 0 its rate below raises it to 3.
  EXPECT_EQ(d.getTrackCount(), 2u);  // track 0 has no edit rate yet
  EXPECT_EQ(d.addTrack(3, kRate25), 2);
  EXPECT_EQ(d.addTrack(3, kRate25), 2);  // the same track again
  EXPECT_EQ(d.addTrack(1, kRate25), 0);
  EXPECT_EQ(d.addTrack(4, kRate25), -1);
  EXPECT_EQ(d.getTrackCount(), 3u);
  EXPECT_EQ(d.getEditUnitByteCount(), 0u);
}

// Picture keeps index 1 even when it is added first. Index 0 is then held by a track of kind 0
// without a data definition, which the later timecode request fills in. Until then getTrackCount()
// is 1 although the picture is at index 1, so the count is no upper bound for track indexes.
TEST(MXMovieDesc, PictureBeforeTimecodeKeepsAPlaceholder) {
  MXMovieDesc d(tables(), 45, umid(1));
  EXPECT_EQ(d.addTrack(kTrackPicture, kRate25), 1);
  EXPECT_EQ(d.getTrack(0)->getKind(), 0u);
  EXPECT_EQ(d.getTrack(0)->getDataDefinition(), nullptr);
  EXPECT_EQ(d.getTrackCount(), 1u);
  EXPECT_EQ(d.addTrack(kTrackSound, kRate25), 2);
  EXPECT_EQ(d.addTrack(kTrackTimecode, kRate25), 0);
  EXPECT_EQ(d.getTrackCount(), 3u);
  EXPECT_EQ(d.countSoundTracks(), 1u);
}

TEST(MXMovieDesc, KagSizes) {
  struct Case {
    uint32_t ft, kag;
  };
  // The file type is streamed into the message because the loop would otherwise not tell which
  // case failed.
  for (Case c : {Case{100, 1}, Case{45, 512}, Case{240, 1}, Case{242, 1}, Case{236, 512}})
    EXPECT_EQ(MXMovieDesc(tables(), c.ft, umid(1)).getKagSize(), c.kag) << c.ft;
}

// Each element is the payload plus 20 bytes of key and length, filled up to the 512 grid. Sound:
// 1920 samples x 8 channels x 4 bytes is 61440, and 4 more bytes give 61444. The content package
// is the sum of the three elements: 512 + 250368 + 61952 = 312832.
TEST(MXMovieDesc, D10ContentPackageBytes) {
  auto d = makeMovie(1, kRate25, 1, 8, 32);
  const MMMedia* picture = d->getTrack(1)->getEssenceMedia();
  const MMMedia* sound = d->getTrack(2)->getEssenceMedia();
  const MMMedia* timecode = d->getTrack(0)->getEssenceMedia();
  ASSERT_TRUE(picture && sound && timecode);
  EXPECT_EQ(picture->getEditUnitBytes(), 250000u);
  EXPECT_EQ(picture->getElementBytes(), 250368u);  // 250000 + 20 and a fill of 348
  EXPECT_EQ(sound->getEditUnitBytes(), 61444u);
  EXPECT_EQ(sound->getElementBytes(), 61952u);  // 61464 and a fill of 488
  EXPECT_EQ(timecode->getEditUnitBytes(), 57u);
  EXPECT_EQ(timecode->getElementBytes(), 512u);
  EXPECT_EQ(d->getEditUnitByteCount(), 312832u);
  EXPECT_STREQ(sound->getContainerLabel(), "06.0e.2b.34.04.01.01.01.0d.01.03.01.02.01.01.01");
}

// At this rate the sound reports 0 payload bytes, yet its element still takes one grid unit: 0 +
// 20 bytes filled up to 512. A zero edit unit size therefore does not imply a zero element size
// here.
TEST(MXMovieDesc, D10SoundAt24HasNoConstantSize) {
  auto d = makeMovie(1, kRate24, 1, 8, 32);
  const MMMedia* sound = d->getTrack(2)->getEssenceMedia();
  EXPECT_EQ(sound->getEditUnitBytes(), 0u);
  EXPECT_EQ(sound->getElementBytes(), 512u);
}

TEST(MXMovieDesc, FrameWrappedSoundSizes) {
  // JPEG 2000 (no grid) at 29.97: the sequence makes the size vary.
  EXPECT_EQ(makeMovie(100, kRate29_97, 1, 2, 24)->getTrack(2)->getEssenceMedia()->getElementBytes(), 0u);
  auto d = makeMovie(100, kRate25, 1, 2, 24);
  // At 25 frames a second there are 48000 / 25 = 1920 samples, of 2 channels and 3 bytes each. The
  // 20 bytes are key and length, and no fill follows since this file type has no grid: 11540 in
  // total.
  EXPECT_EQ(d->getTrack(2)->getEssenceMedia()->getElementBytes(), 1920u * 2 * 3 + 20);
  // Variable-size pictures: no constant content package.
  EXPECT_EQ(d->getEditUnitByteCount(), 0u);
  // With an edit rate of 48000 one edit unit is a single sample of each channel, hence 2 x 3 = 6
  // bytes.
  auto s = makeMovie(100, kRate48k, 1, 2, 24);
  EXPECT_EQ(s->getTrack(2)->getEssenceMedia()->getEditUnitBytes(), 6u);
}

TEST(MXMovieDesc, SoundLabelsAndKeys) {
  auto wave = makeMovie(240, kRate25, 1, 2, 24);
  const auto* s240 = dynamic_cast<const MMSoundMedia*>(wave->getTrack(2)->getEssenceMedia());
  ASSERT_NE(s240, nullptr);
  // Compares addresses, not key bytes: getDescriptorKey() has to return a pointer to the shared
  // constant itself. Returning an equal copy would fail here.
  EXPECT_EQ(s240->getDescriptorKey(), &kWaveDescriptorKey);
  EXPECT_STREQ(s240->getContainerLabel(), "06.0E.2B.34.04.01.01.01.0d.01.03.01.02.06.03.00");
  auto avci = makeMovie(45, kRate25, 1, 2, 24);
  EXPECT_EQ(dynamic_cast<const MMSoundMedia*>(avci->getTrack(2)->getEssenceMedia())->getDescriptorKey(),
            &kAES3DescriptorKey);
  auto atom = makeMovie(242, kRate25, 1, 1, 24);
  const auto* sa = dynamic_cast<const MMSoundMedia*>(atom->getTrack(2)->getEssenceMedia());
  EXPECT_EQ(sa->getDescriptorKey(), &kAES3DescriptorKey);
  EXPECT_STREQ(sa->getContainerLabel(), "06.0E.2B.34.04.01.01.01.0d.01.03.01.02.06.04.00");
  auto d10 = makeMovie(1, kRate25, 1, 8, 32);
  EXPECT_EQ(dynamic_cast<const MMSoundMedia*>(d10->getTrack(2)->getEssenceMedia())->getDescriptorKey(),
            &kGenericSoundDescriptorKey);
  // No wrapping kind: the key request fails.
  MXMovieDesc none(tables(), 13, umid(1));
  // Built directly, because addTrack returns -1 for file type 13 and would leave no track to ask.
  // The track still needs the description, from which the wrapping kind is read.
  MMTrack track(&none, kTrackSound, 0, kRate25);
  track.addSoundMedia(umid(2), 10, 2, 24);
  const auto* bad = dynamic_cast<const MMSoundMedia*>(track.getMedia(0));
  ASSERT_NE(bad, nullptr);
  try {
    bad->getDescriptorKey();
    // Reached when nothing was thrown; FAIL() also leaves the test, so a missing error cannot pass
    // silently.
    FAIL() << "no error";
  } catch (const ZW::ZWError& e) {
    EXPECT_EQ(e.getWhere(), "MM_SM_gDK");
    ASSERT_NE(e.getMessage(), nullptr);
    EXPECT_EQ(*e.getMessage(), "Unknown container type");
  }
}

// Adding a media of the wrong kind is silently ignored: no error is raised and the count stays at
// 0. A caller that needs to know must look at getMediaCount(), as done here.
TEST(MMTrack, MediaOfOtherKindsAreIgnored) {
  MXMovieDesc d(tables(), 45, umid(1));
  d.addTrack(kTrackTimecode, kRate25);
  MMTrack* tc = d.getTrack(0);
  tc->addPictureMedia(umid(2), 10, 0x40003);
  tc->addSoundMedia(umid(2), 10, 2, 24);
  EXPECT_EQ(tc->getMediaCount(), 0u);
  tc->addSegmentMedia(10);
  tc->addGapMedia(10);
  EXPECT_EQ(tc->getMediaCount(), 0u);
  tc->addTimecodeMedia(10, 0, 25, 0);
  EXPECT_EQ(tc->getMediaCount(), 1u);
}

// Parts and gaps of a segmentation track: kinds 4 and 5, no essence, both
// counted in the track's duration, kept by a copy of the description.
TEST(MMTrack, SegmentationMedia) {
  MXMovieDesc d(tables(), 238, umid(1));
  d.setSourceUMID(umid(2));
  d.addTrack(kTrackTimecode, kRate25);
  // The segmentation track gets index 1, the place a picture would have, since this description
  // has none. The copy is therefore read at index 1 further down.
  MMTrack* t = d.getTrack(size_t(d.addTrack(kTrackSegmentation, kRate25)));
  t->addPictureMedia(umid(2), 10, 0x100009);
  t->addGapMedia(10);
  t->addSegmentMedia(100);
  ASSERT_EQ(t->getMediaCount(), 2u);
  EXPECT_EQ(t->getMedia(0)->getKind(), 5u);
  EXPECT_EQ(t->getMedia(1)->getKind(), 4u);
  EXPECT_EQ(t->getDuration(), 110);
  // Even with a source UMID set, parts and gaps are not essence. The essence duration is then -1,
  // the value for "unknown", while the plain duration is the sum 10 + 100.
  EXPECT_EQ(t->getEssenceMedia(), nullptr);
  EXPECT_EQ(t->getEssenceDuration(), -1);
  EXPECT_EQ(d.countSegmentTracks(), 1u);
  EXPECT_EQ(d.countSourceTracks(), 0u);
  MXMovieDesc copy(d);
  const MMTrack* c = copy.getTrack(1);
  ASSERT_EQ(c->getMediaCount(), 2u);
  EXPECT_EQ(c->getMedia(1)->getKind(), 4u);
  EXPECT_EQ(c->getMedia(1)->getDuration(), 100);
  // The copied media must point back to the copied track; a pointer to the original would outlive
  // its owner once the source description is gone.
  EXPECT_EQ(c->getMedia(1)->getTrack(), c);
}

// An unknown length of -1 discards the sum so far, and the next known length starts it again. For
// the first track: 10, then -1, then 20, and 5 more make 25. For the second: 10 + 20 = 30, then -1
// as the last media leaves the total unknown.
TEST(MMTrack, Durations) {
  MXMovieDesc d(tables(), 45, umid(1));
  d.setSourceUMID(umid(2));
  const int32_t p = d.addTrack(kTrackPicture, kRate25);
  MMTrack* t = d.getTrack(p);
  EXPECT_EQ(t->getDuration(), -1);
  t->addPictureMedia(umid(2), 10, 0x100009);
  t->addPictureMedia(umid(2), -1, 0x100009);
  t->addPictureMedia(umid(2), 20, 0x100009);
  EXPECT_EQ(t->getDuration(), 20);
  t->addPictureMedia(umid(3), 5, 0x100009);  // another file package: not essence
  EXPECT_EQ(t->getDuration(), 25);
  // The 5 units from umid(3) are left out because that package is not the source package, so this
  // differs from the total of 25.
  EXPECT_EQ(t->getEssenceDuration(), 20);
  MMTrack u(&d, kTrackPicture, 5, kRate25);
  u.addPictureMedia(umid(2), 10, 0x100009);
  u.addPictureMedia(umid(2), 20, 0x100009);
  EXPECT_EQ(u.getDuration(), 30);
  u.addPictureMedia(umid(2), -1, 0x100009);
  EXPECT_EQ(u.getDuration(), -1);
}

// Source tracks are the picture and the three sound tracks, not the timecode. For track 4 the
// sound tracks before it are 2 and 3, hence 2.
TEST(MXMovieDesc, EssenceTracksAndCounts) {
  auto d = makeMovie(45, kRate25, 3, 1, 24);
  EXPECT_EQ(d->getTrackCount(), 5u);
  EXPECT_EQ(d->getPictureTrackIndex(), 1u);
  EXPECT_EQ(d->countSourceTracks(), 4u);
  EXPECT_EQ(d->countSoundTracks(), 3u);
  EXPECT_EQ(d->getTrack(4)->countSoundTracksBefore(), 2u);
  EXPECT_EQ(d->getTrack(4)->countEssenceSoundTracksBefore(), 2u);
  EXPECT_EQ(d->getTrack(0)->isEssenceTrack(), false);
  // Without a source UMID nothing is essence.
  MXMovieDesc plain(tables(), 45, umid(1));
  plain.addTrack(kTrackTimecode, kRate25);
  plain.addTrack(kTrackPicture, kRate25);
  plain.getTrack(1)->addPictureMedia(umid(2), 10, 0x100009);
  EXPECT_FALSE(plain.hasSourceUMID());
  // 0 means "no picture track" here. It cannot be confused with a real result, as index 0 is
  // reserved for the timecode.
  EXPECT_EQ(plain.getPictureTrackIndex(), 0u);
  EXPECT_EQ(plain.countSourceTracks(), 0u);
  EXPECT_EQ(plain.getTrack(1)->getEssenceMedia(), nullptr);
}

// Tracks, media, identification and metadata are carried over to the copy, whereas the index
// segments start out empty.
TEST(MXMovieDesc, CopyIsDeep) {
  auto d = makeMovie(45, kRate25, 2, 1, 24);
  d->setMetadata(kMetadataActiveFormat, new MXSimpleType(kMXUInt8, 9));
  d->getIndexSegments().addObject(new MXSimpleType(kMXUInt8, 1));
  MXMovieDesc copy(*d);
  // Destroying the original first makes the checks below depend on the copy alone; anything still
  // shared would be read after its release.
  d.reset();
  EXPECT_EQ(copy.getTrackCount(), 4u);
  EXPECT_EQ(copy.getCompanyName(), "Company");
  EXPECT_EQ(copy.getIndexSegments().getCount(), 0u);
  // The count can serve as the loop bound because makeMovie fills each index from 0 upwards with a
  // rated track.
  for (uint32_t i = 0; i < copy.getTrackCount(); ++i) {
    const MMTrack* t = copy.getTrack(i);
    EXPECT_EQ(t->getDescription(), &copy);
    ASSERT_EQ(t->getMediaCount(), 1u);
    EXPECT_EQ(t->getMedia(0)->getTrack(), t);
    EXPECT_EQ(t->getMedia(0)->getDuration(), 100);
  }
  const auto* pic = dynamic_cast<const MMPictureMedia*>(copy.getTrack(1)->getEssenceMedia());
  ASSERT_NE(pic, nullptr);
  EXPECT_EQ(pic->getAspectRatio(), 0x100009u);
  const auto* afd = dynamic_cast<const MXSimpleType*>(copy.getMetadata(kMetadataActiveFormat));
  ASSERT_NE(afd, nullptr);
  EXPECT_EQ(afd->getUInt8(), 9);
}

// The last argument is a fallback. With neither metadata nor fallback the set stays untouched;
// with the fallback alone 2 is stored; once the description holds a value, that one wins and
// replaces the 2 already in the set.
TEST(MXMovieDesc, ApplyMetadataItem) {
  MXPrimerPack primer;
  MXPartitionHeader owner(&primer);
  MXKLV set(&owner, MXKey16(kCDCIDescriptorKey.data(), kMXUL));
  MXKey16 afdLabel;
  ASSERT_TRUE(labelForStaticTag(0x3218, &afdLabel));
  MXMovieDesc d(tables(), 45, umid(1));
  d.applyMetadataItem(set, kMetadataActiveFormat, afdLabel, nullptr);
  EXPECT_FALSE(set.hasObject(afdLabel));
  d.applyMetadataItem(set, kMetadataActiveFormat, afdLabel, new MXSimpleType(kMXUInt8, 2));
  EXPECT_EQ(static_cast<MXSimpleType*>(set.getObject(afdLabel))->getUInt8(), 2);
  d.setMetadata(kMetadataActiveFormat, new MXSimpleType(kMXUInt8, 10));
  d.applyMetadataItem(set, kMetadataActiveFormat, afdLabel, new MXSimpleType(kMXUInt8, 2));
  EXPECT_EQ(static_cast<MXSimpleType*>(set.getObject(afdLabel))->getUInt8(), 10);
}

// ---- descriptors ----

// Tags of the properties a descriptor set received, after its Instance UID;
// 0 for items without a static tag.
std::vector<uint16_t> tagsOf(const MXKLV& set) {
  std::vector<uint16_t> tags;
  // Starts at 1 to skip the Instance UID and ends at the first null label. The order of the result
  // is the order of insertion, so comparing two lists checks sequence as well as content.
  for (size_t i = 1; const MXKey16* label = set.getLabelAt(i); ++i) tags.push_back(staticTagForLabel(*label));
  return tags;
}

struct DescriptorCase {
  uint32_t fileType;
  std::vector<uint16_t> tags;
};

// Each family is described by its differences from the full CDCI list: file type 45 lacks the
// leading 0x3215, and 83 adds ten items that have no static tag and so appear as 0. The
// clip-wrapped type 242 puts 0x3002 first.
TEST(MMPictureMedia, DescriptorPropertiesOfEachFamily) {
  // Flag words: 1 0x3fff, 14 0x2140, 45 0x42ffe, 83 0x1ffff, 100 0xc0e17c,
  // 242 0x26100 (clip-wrapped), 272 0x80e17d.
  const std::vector<uint16_t> allCDCI = {0x3215, 0x320C, 0x3203, 0x3202, 0x3216, 0x3205, 0x3204, 0x3206,
                                         0x3207, 0x3208, 0x3209, 0x320A, 0x320B, 0x3217, 0x320E, 0x320D,
                                         0x3210, 0x3211, 0x3213, 0x3214, 0x3212, 0x3201, 0x3301, 0x3302,
                                         0x3308, 0x3303, 0x330B, 0x3307, 0x3304, 0x3305, 0x3306};
  std::vector<uint16_t> avci(allCDCI.begin() + 1, allCDCI.end());
  std::vector<uint16_t> longGOP = allCDCI;
  longGOP.insert(longGOP.end(), 10, 0);  // the ten MPEG-2 Video Descriptor items
  const std::vector<uint16_t> sampled = {0x320C, 0x3203, 0x3202, 0x3205, 0x3204, 0x3206, 0x3207, 0x3208,
                                         0x3209, 0x320A, 0x320B, 0x3217, 0x320E, 0x320D, 0x3210, 0x3212,
                                         0x3201, 0x3301, 0x3302, 0x3308, 0x3304, 0x3305, 0x3306};
  std::vector<uint16_t> corlen = sampled;
  corlen.insert(corlen.begin(), 0x3215);
  const DescriptorCase cases[] = {
      {1, allCDCI},
      {14,
       {0x320C, 0x3203, 0x3202, 0x320E, 0x320D, 0x3210, 0x3212, 0x3201, 0x3301, 0x3302, 0x3308, 0x3304,
        0x3305, 0x3306}},
      {45, avci},
      {83, longGOP},
      {100, sampled},
      {242, {0x3002, 0x320C, 0x3203, 0x3202, 0x320E, 0x320D, 0x3201, 0x3301, 0x3302, 0x3308}},
      {272, corlen},
  };
  for (const DescriptorCase& c : cases) {
    SCOPED_TRACE(c.fileType);
    auto d = makeMovie(c.fileType, kRate25);
    const auto* pic = dynamic_cast<const MMPictureMedia*>(d->getTrack(1)->getEssenceMedia());
    ASSERT_NE(pic, nullptr);
    MXPrimerPack primer;
    MXPartitionHeader owner(&primer);
    MXKLV set(&owner, MXKey16(pic->getDescriptorKey()->data(), kMXUL));
    pic->fillDescriptor(set);
    EXPECT_EQ(tagsOf(set), c.tags);
  }
}

// The property must be present and hold an MXSimpleType, since the cast is unchecked and the
// result is dereferenced at once. Ask for tags that fillDescriptor is expected to write for the
// file type in use.
uint32_t u32At(const MXKLV& set, uint16_t tag) {
  MXKey16 label;
  EXPECT_TRUE(labelForStaticTag(tag, &label));
  return static_cast<const MXSimpleType*>(set.getObject(label))->getUInt32();
}

TEST(MMPictureMedia, D10DescriptorValues) {
  auto d = makeMovie(1, kRate25, 1, 8, 32);
  const auto* pic = dynamic_cast<const MMPictureMedia*>(d->getTrack(1)->getEssenceMedia());
  MXPrimerPack primer;
  MXPartitionHeader owner(&primer);
  MXKLV set(&owner, MXKey16(kCDCIDescriptorKey.data(), kMXUL));
  pic->fillDescriptor(set);
  // These values are those of picture coding row 0: 720 x 304 stored, 288 lines displayed, black
  // level 16, range 225 and line map 7 and 320. A change of that row has to be made here too.
  EXPECT_EQ(u32At(set, 0x3203), 720u);
  EXPECT_EQ(u32At(set, 0x3202), 304u);
  EXPECT_EQ(u32At(set, 0x3208), 288u);
  EXPECT_EQ(u32At(set, 0x3301), 8u);
  EXPECT_EQ(u32At(set, 0x3304), 16u);
  EXPECT_EQ(u32At(set, 0x3306), 225u);
  MXKey16 label;
  ASSERT_TRUE(labelForStaticTag(0x3201, &label));
  EXPECT_EQ(static_cast<const MXKey16*>(set.getObject(label))->toDottedString(),
            "06.0e.2b.34.04.01.01.01.04.01.02.02.01.02.01.01");
  ASSERT_TRUE(labelForStaticTag(0x3210, &label));
  EXPECT_EQ(static_cast<const MXKey16*>(set.getObject(label))->toDottedString(),
            "06.0e.2b.34.04.01.01.01.04.01.01.01.01.01.00.00");
  ASSERT_TRUE(labelForStaticTag(0x320E, &label));
  const auto* aspect = static_cast<const MXRatio*>(set.getObject(label));
  // makeMovie passes 0x100009, which packs the ratio as numerator in the upper 16 bits and
  // denominator in the lower 16: 0x10 is 16, 9 is 9.
  EXPECT_EQ(aspect->getNumerator(), 16);
  EXPECT_EQ(aspect->getDenominator(), 9);
  ASSERT_TRUE(labelForStaticTag(0x320D, &label));
  const auto* lineMap = static_cast<const MXArray*>(set.getObject(label));
  ASSERT_EQ(lineMap->getCount(), 2u);
  EXPECT_EQ(static_cast<const MXSimpleType*>(lineMap->getObject(0))->getInt32(), 7);
  EXPECT_EQ(static_cast<const MXSimpleType*>(lineMap->getObject(1))->getInt32(), 320);
}

TEST(MMPictureMedia, LongGOPDescriptorItems) {
  // File type 39 (D-10 rows with the MPEG-2 descriptor) and 83 (HDV 720p, row 39).
  struct Case {
    uint32_t ft;
    bool constant;
    uint8_t content;
    uint16_t maxGOP, bCount;
    uint32_t bitRate;
    uint8_t profile;
  };
  for (Case c : {Case{39, true, 2, 1, 0, 50000000, 0x85}, Case{83, false, 1, 12, 2, 50000000, 0x82},
                 Case{99, false, 2, 15, 2, 25000000, 0x46}}) {
    SCOPED_TRACE(c.ft);
    auto d = makeMovie(c.ft, kRate25);
    const auto* pic = dynamic_cast<const MMPictureMedia*>(d->getTrack(1)->getEssenceMedia());
    MXPrimerPack primer;
    MXPartitionHeader owner(&primer);
    MXKLV set(&owner, MXKey16(kMPEG2DescriptorKey.data(), kMXUL));
    pic->fillDescriptor(set);
    auto item = [&](uint8_t n) {
      // These items have no static tag, so the label is assembled in full. Shifting by 16 puts the
      // item number in the sixth byte of the lower half: item 8 gives 0x0401060201080000.
      return static_cast<const MXSimpleType*>(
          set.getObject(MXKey16(kMXUL, 0x060e2b3401010105ull, 0x0401060201000000ull | uint64_t(n) << 16)));
    };
    EXPECT_FALSE(item(0x02)->getBoolean());
    EXPECT_EQ(item(0x03)->getBoolean(), c.constant);
    EXPECT_EQ(item(0x04)->getUInt8(), c.content);
    EXPECT_FALSE(item(0x05)->getBoolean());
    EXPECT_EQ(item(0x06)->getBoolean(), c.constant);
    EXPECT_EQ(item(0x07)->getBoolean(), c.constant);
    EXPECT_EQ(item(0x08)->getUInt16(), c.maxGOP);
    EXPECT_EQ(item(0x09)->getUInt16(), c.bCount);
    EXPECT_EQ(item(0x0b)->getUInt32(), c.bitRate);
    EXPECT_EQ(item(0x0a)->getUInt8(), c.profile);
  }
}

TEST(MMSoundMedia, DescriptorProperties) {
  const DescriptorCase cases[] = {
      {1, {0x3D03, 0x3D02, 0x3D07, 0x3D01}},
      {45, {0x3D03, 0x3D02, 0x3D07, 0x3D01, 0x3D06, 0x3005, 0x3D0A, 0x3D09}},
      {242, {0x3002, 0x3D03, 0x3D02, 0x3D07, 0x3D01, 0x3D0A, 0x3D09}},
  };
  for (const DescriptorCase& c : cases) {
    SCOPED_TRACE(c.fileType);
    auto d = makeMovie(c.fileType, kRate25, 1, 2, 24);
    const auto* sound = dynamic_cast<const MMSoundMedia*>(d->getTrack(2)->getEssenceMedia());
    MXPrimerPack primer;
    MXPartitionHeader owner(&primer);
    MXKLV set(&owner, MXKey16(sound->getDescriptorKey()->data(), kMXUL));
    sound->fillDescriptor(set);
    EXPECT_EQ(tagsOf(set), c.tags);
    EXPECT_EQ(u32At(set, 0x3D07), 2u);
    EXPECT_EQ(u32At(set, 0x3D01), 24u);
    // D-10 sound descriptors carry no 0x3D09, as the first case shows, and u32At needs the
    // property to exist. For the others 2 channels x 3 bytes x 48000 samples make 288000 bytes a
    // second.
    if (c.fileType != 1) {
      EXPECT_EQ(u32At(set, 0x3D09), 6u * 48000u);
    }
  }
}

}  // namespace

namespace {

using namespace MXF;

TEST(MXMovieLayout, OperationalPatternSelectors) {
  struct Case {
    uint32_t ft, selector;
  };
  for (Case c : {Case{1, 1}, Case{45, 2}, Case{7, 2}, Case{83, 3}, Case{100, 3}, Case{272, 3}, Case{242, 4}})
    EXPECT_EQ(makeMovie(c.ft, kRate25)->getOperationalPatternSelector(), c.selector) << c.ft;
  EXPECT_EQ(MXMovieDesc(tables(), 13, umid(1)).getOperationalPatternSelector(), 0u);
  // OP-Atom whose picture track also references another file's essence.
  auto d = makeMovie(242, kRate25);
  // One media from a package other than the source is enough to move the selector from 4 to 5; the
  // file type stays the same.
  d->getTrack(1)->addPictureMedia(umid(9), 50, 0x100009);
  EXPECT_EQ(d->getOperationalPatternSelector(), 5u);
}

// Turns the batch into text so that a mismatch prints readable labels. The elements must be
// MXKey16 objects, as the cast is unchecked.
std::vector<std::string> labelsOf(const MXArray& batch) {
  std::vector<std::string> v;
  for (size_t i = 0; i < batch.getCount(); ++i)
    v.push_back(static_cast<const MXKey16*>(batch.getChild(i))->toDottedString());
  return v;
}

TEST(MXMovieLayout, EssenceContainers) {
  const std::string generic = "06.0e.2b.34.04.01.01.03.0d.01.03.01.02.7f.01.00";
  // One label suffices for D-10: the sound media reports this same container label, so picture and
  // sound share it.
  EXPECT_EQ(labelsOf(*makeMovie(1, kRate25)->makeEssenceContainers()),
            (std::vector<std::string>{"06.0e.2b.34.04.01.01.01.0d.01.03.01.02.01.01.01"}));
  // Frame-wrapped AVC-Intra with two sound tracks: the sound label once.
  EXPECT_EQ(labelsOf(*makeMovie(45, kRate25, 2, 2, 24)->makeEssenceContainers()),
            (std::vector<std::string>{generic, "06.0e.2b.34.04.01.01.0a.0d.01.03.01.02.10.60.01",
                                      "06.0e.2b.34.04.01.01.01.0d.01.03.01.02.06.03.00"}));
  EXPECT_EQ(labelsOf(*makeMovie(242, kRate25, 1, 1, 24)->makeEssenceContainers()),
            (std::vector<std::string>{"06.0e.2b.34.04.01.01.01.0d.01.03.01.02.02.02.02",
                                      "06.0e.2b.34.04.01.01.01.0d.01.03.01.02.06.04.00"}));
  // Without a source UMID the frame-wrapped batch holds the generic label only.
  MXMovieDesc plain(tables(), 45, umid(1));
  plain.addTrack(kTrackTimecode, kRate25);
  plain.addTrack(kTrackPicture, kRate25);
  EXPECT_EQ(labelsOf(*plain.makeEssenceContainers()), (std::vector<std::string>{generic}));
}

// The last number of an entry is an offset that starts from 0 again in each slice, and the middle
// one is the slice. In D-10 all sizes are constant, so one slice holds everything and the sound
// lies at 512 + 250368 = 250880.
TEST(MXMovieLayout, DeltaEntries) {
  // D-10: the system item, the picture at 512, the sound after the picture's 250368 bytes.
  const MXDeltaLayout d10 = makeMovie(1, kRate25, 1, 8, 32)->makeDeltaEntries();
  EXPECT_EQ(d10.entries, (std::vector<MXDeltaSpec>{{0, 0, 0}, {0, 0, 512}, {0, 0, 250880}}));
  EXPECT_EQ(d10.sliceCount, 0u);
  // AVC-Intra 100 1080 at 25 (row 37) with 2 x 24-bit sound: constant elements.
  const MXDeltaLayout avci = makeMovie(37 + 42, kRate25, 1, 2, 24)->makeDeltaEntries();
  ASSERT_EQ(avci.entries.size(), 2u);
  // Row 37 has 512 + 1143808 = 1144320 bytes, exactly 2235 grid units. The 20 bytes of key and
  // length push the element into the next unit, so the sound starts at 2236 x 512.
  EXPECT_EQ(avci.entries[1], (MXDeltaSpec{0, 0, 2236u * 512u}));
  // Variable-size pictures (JPEG 2000) with sound of varying size at 29.97:
  // every element opens a slice, the last one is not counted.
  const MXDeltaLayout j2k = makeMovie(100, kRate29_97, 1, 2, 24)->makeDeltaEntries();
  EXPECT_EQ(j2k.entries, (std::vector<MXDeltaSpec>{{-1, 0, 0}, {-1, 1, 0}}));
  EXPECT_EQ(j2k.sliceCount, 1u);
  // Long GOP with constant-size sound on the 512 grid at 25.
  const MXDeltaLayout hdv = makeMovie(83, kRate25, 1, 2, 24)->makeDeltaEntries();
  // The picture starts at the fixed offset 512, but its own size varies. What follows has no
  // constant offset any more and opens slice 1 at 0.
  EXPECT_EQ(hdv.entries, (std::vector<MXDeltaSpec>{{0, 0, 0}, {-1, 0, 512}, {0, 1, 0}}));
  EXPECT_EQ(hdv.sliceCount, 1u);
}

}  // namespace

namespace {

using namespace MXF;

TEST(MMPictureMedia, JPEG2000SubDescriptor) {
  const MXKey16 subKey(kMXUL, "06.0e.2b.34.02.53.01.01.0d.01.01.01.01.01.5a.00");
  auto item = [](uint8_t n) {
    // The item number sits one byte higher than in the MPEG-2 labels, hence a shift of 24: item
    // 0x0b becomes 0x040106030b000000.
    return MXKey16(kMXUL, 0x060e2b340101010aull, 0x0401060300000000ull | uint64_t(n) << 24);
  };
  struct Case {
    uint32_t ft;
    uint16_t rsiz;
    uint32_t w, h, depth, hs;
  };
  // 100: row 56 (720p, 8 bits); 162: row 75 (1080 4:4:4); 233: row 101 (4096x2160, 10 bits).
  for (Case c : {Case{100, 0x0101, 1280, 720, 8, 2}, Case{162, 0x0307, 1920, 1080, 8, 1},
                 Case{233, 0x0700, 4096, 2160, 10, 2}}) {
    SCOPED_TRACE(c.ft);
    auto d = makeMovie(c.ft, kRate25);
    const auto* pic = dynamic_cast<const MMPictureMedia*>(d->getTrack(1)->getEssenceMedia());
    MXPrimerPack primer;
    MXPartitionHeader owner(&primer);
    MXKLV set(&owner, subKey);
    pic->fillJPEG2000SubDescriptor(set);
    EXPECT_EQ(static_cast<const MXSimpleType*>(set.getObject(item(0x01)))->getUInt16(), c.rsiz);
    // Items 0x02 to 0x09 in order: width, height and two zero offsets, then the same four values
    // again, so the picture is covered by one tile of its full size.
    const uint32_t expect[8] = {c.w, c.h, 0, 0, c.w, c.h, 0, 0};
    for (uint8_t i = 0; i < 8; ++i)
      EXPECT_EQ(static_cast<const MXSimpleType*>(set.getObject(item(0x02 + i)))->getUInt32(), expect[i])
          << int(i);
    EXPECT_EQ(static_cast<const MXSimpleType*>(set.getObject(item(0x0a)))->getUInt16(), 3);
    const auto* sizing = static_cast<const MXArray*>(set.getObject(item(0x0b)));
    ASSERT_EQ(sizing->getCount(), 3u);
    const auto* first = static_cast<const MXPictureComponentSizing*>(sizing->getObject(0));
    const auto* second = static_cast<const MXPictureComponentSizing*>(sizing->getObject(1));
    EXPECT_EQ(first->getDepth(), c.depth);
    EXPECT_EQ(first->getHorizontalSeparation(), 1);
    // The first component has full resolution. The second follows the row's horizontal
    // subsampling: 2 for 4:2:2, 1 for the 4:4:4 row 75.
    EXPECT_EQ(second->getHorizontalSeparation(), c.hs);
    EXPECT_EQ(second->getVerticalSeparation(), 1);
  }
  // Not a JPEG 2000 file: nothing is added.
  auto avci = makeMovie(45, kRate25);
  MXPrimerPack primer;
  MXPartitionHeader owner(&primer);
  MXKLV set(&owner, subKey);
  dynamic_cast<const MMPictureMedia*>(avci->getTrack(1)->getEssenceMedia())->fillJPEG2000SubDescriptor(set);
  // Slot 0 belongs to the Instance UID, so a null label at 1 shows that the call added no
  // property.
  EXPECT_EQ(set.getLabelAt(1), nullptr);
}

}  // namespace

namespace {

using namespace MXF;

// In 0x16040301 the second byte is the number of essence sound tracks, 4, and the last byte counts
// those before this one: track 3 has one, track 2 none. The timecode track is no essence and
// reports 0.
TEST(MMTrack, ElementNumbers) {
  // The second sound track of a frame-wrapped file with four essence sound tracks.
  auto d = makeMovie(45, kRate25, 4, 1, 24);
  EXPECT_EQ(d->getTrack(3)->getElementNumber(), 0x16040301u);
  EXPECT_EQ(d->getTrack(2)->getElementNumber(), 0x16040300u);
  EXPECT_EQ(d->getTrack(0)->getElementNumber(), 0u);
  struct Case {
    uint32_t ft, picture, sound;
  };
  // D-10; AVC-Intra (MPEG element key, bit 18); long GOP (bit 16); D-10 with MPEG
  // descriptor (39); JPEG 2000 (bit 22); DV and Corlen (compound key); OP-Atom.
  for (Case c :
       {Case{1, 0x05010100, 0x06011000}, Case{45, 0x15010500, 0x16010300}, Case{83, 0x15010500, 0x16010300},
        Case{39, 0x15010500, 0x16010300}, Case{100, 0x15010800, 0x16010300}, Case{7, 0x18010100, 0x16010300},
        Case{272, 0x18010100, 0x16010300}, Case{242, 0x18010201, 0x16010401}}) {
    auto m = makeMovie(c.ft, kRate25);
    EXPECT_EQ(m->getTrack(1)->getElementNumber(), c.picture) << c.ft;
    EXPECT_EQ(m->getTrack(2)->getElementNumber(), c.sound) << c.ft;
  }
}

}  // namespace
