// Metadata sets, packages and tracks.
#include <cstdio>
#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include "MXTestSupport.h"
#include "mxf/core/MXLabels.h"
#include "mxf/core/MXPartition.h"
#include "mxf/core/MXSets.h"
#include "mxf/core/ZWError.h"
#include "mxf/testing/MXSampleHeader.h"

namespace {

using namespace MXF;
using TestBytes::Bytes;
using TestBytes::hex;
using TestBytes::printed;
using TestBytes::written;

// Each test runs on a fresh package that holds a pointer to the owner partition. Members are
// destroyed in reverse order of declaration, so the package goes before the owner it points to,
// the owner before its primer, and the fixed environment last of them.
class SetsTest : public ::testing::Test {
 protected:
  // The members are already built when this body runs, so the fixed environment is in force and
  // the owner exists before the package takes its address and a time stamp.
  SetsTest() {
    MXKey umid(kMXUMID);
    umid.generateUMID(13);
    package =
        std::make_unique<MXPackage>(&owner, MXKey16(kMXUL, Labels::kSourcePackageKey), umid, TimeStamp());
  }
  // Reads the unsigned length as a signed number, so an unknown duration of all one bits comes
  // back as -1. Use it just for tracks from addTrack: the sequence of a static track has no
  // kDuration to look up.
  static int64_t duration(const MXTrack& track) {
    return int64_t(
        dynamic_cast<MXSimpleType*>(track.getSequence()->getObject(Labels::kDuration))->getLength());
  }
  // Reads the ID from the track's metadata set, so the tests check what would be written and not a
  // counter kept elsewhere.
  static uint32_t trackID(const MXTrack& track) {
    return dynamic_cast<MXSimpleType*>(track.getTrackSet()->getObject(Labels::kTrackID))->getUInt32();
  }

  Testing::FixedEnvironment env;
  MXPrimerPack primer;
  MXPartitionHeader owner{&primer};
  std::unique_ptr<MXPackage> package;
};

TEST_F(SetsTest, TrackIDs) {
  MXTrack* first = package->addTrack(MXKey16(kMXLabelValue, Labels::kPictureDataDef), false);
  MXTrack* second = package->addTrack(MXKey16(kMXLabelValue, Labels::kSoundDataDef), false);
  // With true the static track repeats ID 2 of the track added before it, where a third addTrack
  // would be expected to count on. It still takes its own entry in kTracks, which is why the count
  // below is 3.
  MXTrack* dm = package->addStaticDMTrack(true);
  EXPECT_EQ(trackID(*first), 1u);
  EXPECT_EQ(trackID(*second), 2u);
  EXPECT_EQ(trackID(*dm), 2u);
  MXArray* tracks = arrayMemberOf(*package->getSet(), Labels::kTracks);
  ASSERT_EQ(tracks->getCount(), 3u);
  // kTracks holds instance UIDs in the order the tracks were added, so index 1 must name the
  // second track. References between sets go by these UIDs, and a mismatch would leave a track
  // that no reader can find from its package.
  EXPECT_EQ(*dynamic_cast<MXKey16*>(tracks->getObject(1)), *second->getInstanceUID());
  EXPECT_EQ(*dynamic_cast<MXKey16*>(first->getTrackSet()->getObject(Labels::kSequence)),
            *instanceUIDOf(*first->getSequence()));
}

TEST_F(SetsTest, SequenceDuration) {
  MXTrack* t = package->addTrack(MXKey16(kMXLabelValue, Labels::kPictureDataDef), false);
  // A new timeline sequence starts out unknown, not at 0. The first component with a known length
  // replaces the -1: 100, then 100 + 50 = 150.
  EXPECT_EQ(duration(*t), -1);
  t->addSourceClip(0, 100);
  t->addFiller(50);
  EXPECT_EQ(duration(*t), 150);
  // An unknown length makes the whole sequence unknown, and the 150 counted so far is lost. The
  // next known length starts the sum again, so 20 follows, not 170.
  t->addSourceClip(0, -1);
  EXPECT_EQ(duration(*t), -1);
  t->addSourceClip(0, 20);
  EXPECT_EQ(duration(*t), 20);
  // A clip of length 0 leaves the duration as it was but still becomes a component.
  t->addSourceClip(0, 0);
  EXPECT_EQ(duration(*t), 20);
  // Five add calls give five components, whatever their lengths. The track's own list and the UID
  // array in the sequence set must stay in step, so both counts are checked.
  EXPECT_EQ(t->getComponentCount(), 5u);
  EXPECT_EQ(arrayMemberOf(*t->getSequence(), Labels::kStructuralComponents)->getCount(), 5u);
}

TEST_F(SetsTest, StaticAndTimelineTracks) {
  // A static track has no time axis, so edit rate, origin and duration must be left out of its
  // sets and not written as zero.
  MXTrack* dm = package->addStaticDMTrack(false);
  EXPECT_FALSE(dm->getTrackSet()->hasObject(Labels::kEditRate));
  EXPECT_FALSE(dm->getTrackSet()->hasObject(Labels::kOrigin));
  EXPECT_FALSE(dm->getSequence()->hasObject(Labels::kDuration));
  EXPECT_TRUE(dm->getTrackSet()->getKey().isEqualTo(Labels::kStaticTrackKey));
  MXTrack* t = package->addTrack(MXKey16(kMXLabelValue, Labels::kTimecodeDataDef), false);
  // addTrack takes no rate, so the member is present with both halves zero until something sets
  // it.
  EXPECT_EQ(t->getEditRate()->toString(), "0:0");
  EXPECT_EQ(t->getNumber()->getUInt32(), 0u);
  EXPECT_TRUE(t->getDataDefinition()->isEqualTo(Labels::kTimecodeDataDef));

  // Asking a static track for its edit rate fails in the member lookup, and the getter adds its
  // own name to that error. The printed text runs from the outer method to the cause. FAIL()
  // returns from the test and does not throw, so the catch block can't swallow it.
  try {
    dm->getEditRate();
    FAIL();
  } catch (const ZW::ZWError& e) {
    EXPECT_EQ(printed(e), "*Error* M_T_gER:\n*Error* M_KLV_gO: Object 0x530040500000000 not found\n\n");
  }
}

TEST_F(SetsTest, ComponentsCheckTheTrackType) {
  MXTrack* tc = package->addTrack(MXKey16(kMXLabelValue, Labels::kTimecodeDataDef), false);
  MXTrack* picture = package->addTrack(MXKey16(kMXLabelValue, Labels::kPictureDataDef), false);
  // At a base of 25 frames, start 90000 is 90000 / 25 = 3600 seconds, one hour. The length of 250
  // also goes into the sequence duration, as it does for clips and fillers.
  MXKLV* c = tc->addTimecodeComponent(250, 25, 90000, true);
  EXPECT_EQ(dynamic_cast<MXSimpleType*>(c->getObject(Labels::kDropFrame))->getBoolean(), true);
  EXPECT_EQ(dynamic_cast<MXSimpleType*>(c->getObject(Labels::kRoundedTimecodeBase))->getUInt16(), 25);
  EXPECT_EQ(dynamic_cast<MXSimpleType*>(c->getObject(Labels::kStartTimecode))->getPosition(), 90000);
  EXPECT_EQ(duration(*tc), 250);
  struct Case {
    std::function<void()> call;
    const char* where;
  };
  // Each entry makes one add call on a track of the wrong kind: timecode or DM segments on a
  // picture track, filler or a clip on the timecode track. The lambdas hold references to the
  // local pointers, so they must run before this test returns.
  const Case cases[] = {
      {[&] { picture->addTimecodeComponent(1, 25, 0, false); }, "M_T_aTC"},
      {[&] { tc->addFiller(1); }, "M_T_aF"},
      {[&] { tc->addSourceClip(0, 1); }, "M_T_aSC"},
      {[&] { picture->addStaticDMSegment(MXKey16(kMXUL, Labels::setKey(0x01))); }, "M_T_aDMF"},
      {[&] { picture->addDMSegment(MXKey16(kMXUL, Labels::setKey(0x01)), 5); }, "M_T_aDMS"},
  };
  for (const Case& k : cases) {
    try {
      k.call();
      // Unlike FAIL(), this records the failure and lets the loop go on, so one accepted call
      // doesn't hide the other cases.
      ADD_FAILURE() << k.where << " accepted";
    } catch (const ZW::ZWError& e) {
      EXPECT_EQ(e.getWhere(), k.where);
      // This has to be an ASSERT because the next check dereferences the pointer.
      ASSERT_NE(e.getMessage(), nullptr);
      EXPECT_EQ(*e.getMessage(), "Wrong Track Type");
      EXPECT_EQ(e.getCause(), nullptr);  // raised here, wrapped once: a single error
    }
  }
}

TEST_F(SetsTest, DMSegmentsWriteTheirFrameworkAfterThem) {
  MXTrack* dm = package->addTrack(MXKey16(kMXLabelValue, Labels::kDescriptiveDataDef), false);
  const MXKey16 frameworkKey(kMXUL, Labels::setKey(0x05));  // any local set key
  // The filler comes first so that the segment lands at component 1. Attachment 1 must then be the
  // framework, which shows that attachments are indexed by component and not packed together.
  dm->addFiller(10);
  // The call returns the framework, not the segment. The segment has to be fetched from the
  // component list, and it names its framework by instance UID.
  MXKLV* framework = dm->addDMSegment(frameworkKey, 10);
  EXPECT_EQ(dm->getAttachment(1), framework);
  EXPECT_EQ(dm->getCurrentFramework(), framework);
  EXPECT_EQ(duration(*dm), 20);  // filler and segment both count
  MXKLV* segment = dm->getComponent(1);
  EXPECT_EQ(*dynamic_cast<MXKey16*>(segment->getObject(Labels::kDMFramework)), *instanceUIDOf(*framework));

  const Bytes bytes = written(*dm);
  EXPECT_EQ(bytes.size(), dm->getSize());
  // The track must write its track set, its sequence, the components in order and then the
  // framework. Joining the separately written sets and comparing bytes checks this order as well
  // as the contents.
  const Bytes sets[] = {written(*dm->getTrackSet()), written(*dm->getSequence()),
                        written(*dm->getComponent(0)), written(*segment), written(*framework)};
  Bytes expected;
  for (const Bytes& p : sets) expected.insert(expected.end(), p.begin(), p.end());
  EXPECT_EQ(bytes, expected);

  // A clone must write the same bytes, instance UIDs included, and must also have a current
  // framework, which equal bytes alone would not show. The static_cast relies on clone() of a
  // track giving a track.
  std::unique_ptr<MXObject> copy(dm->clone());
  EXPECT_EQ(written(*copy), bytes);
  EXPECT_NE(static_cast<MXTrack*>(copy.get())->getCurrentFramework(), nullptr);
}

TEST_F(SetsTest, Descriptors) {
  const char* container = "06.0e.2b.34.04.01.01.02.0d.01.03.01.02.01.01.01";
  // The shift binds tighter than the bitwise or, so 25u << 16 | 1 packs the rate 25/1 with the
  // numerator in the upper half. The 2 is the track to link to.
  MXKLV* first = package->addDescriptor(MXKey16(kMXUL, Labels::setKey(0x28)), 2, 25u << 16 | 1, container);
  // The first descriptor has no other to go under, so the package set itself refers to it.
  EXPECT_EQ(*dynamic_cast<MXKey16*>(package->getSet()->getObject(Labels::kDescriptor)),
            *instanceUIDOf(*first));
  // Without a multiple descriptor a second descriptor becomes a sub descriptor of the first.
  first->setObjectOwned(Labels::kSubDescriptorUIDs, new MXArray(kMXArray));
  MXKLV* second =
      package->addDescriptor(MXKey16(kMXUL, Labels::setKey(0x48)), 0, 48000u << 16 | 1, container);
  // The second descriptor goes into the array just given to the first one, as its first entry.
  EXPECT_EQ(*dynamic_cast<MXKey16*>(arrayMemberOf(*first, Labels::kSubDescriptorUIDs)->getObject(0)),
            *instanceUIDOf(*second));
  // Track number 0 means no link, and the member is then left out instead of being written as 0.
  EXPECT_FALSE(second->hasObject(Labels::kLinkedTrackID));
  // The dotted text must parse into 16 bytes in order: the first eight form the upper half of the
  // label and the last eight the lower half.
  EXPECT_TRUE(dynamic_cast<MXKey16*>(first->getObject(Labels::kEssenceContainer))
                  ->isEqualTo(MXLabel{0x060e2b3404010102ull, 0x0d01030102010101ull}));
  // A sub descriptor goes under the parent passed in and is listed in kSubDescriptors, a different
  // member from the kSubDescriptorUIDs used above.
  MXKLV* sub = package->addSubDescriptor(second, MXKey16(kMXUL, Labels::setKey(0x5b)));
  EXPECT_EQ(*dynamic_cast<MXKey16*>(arrayMemberOf(*second, Labels::kSubDescriptors)->getObject(0)),
            *instanceUIDOf(*sub));
  // The package counts all three here, nested ones included: first, second and sub.
  EXPECT_EQ(package->getDescriptorCount(), 3u);
}

TEST_F(SetsTest, MultipleDescriptorCollectsTheOthers) {
  const char* container = "06.0e.2b.34.04.01.01.01.0d.01.03.01.02.7f.01.00";
  // Added before any other descriptor, the multiple descriptor takes the package's kDescriptor
  // reference. It brings its own kSubDescriptorUIDs array, so the picture descriptor added next is
  // listed there with no setup by the test.
  MXKLV* multiple = package->addMultipleDescriptor(25u << 16 | 1, container);
  EXPECT_EQ(*dynamic_cast<MXKey16*>(package->getSet()->getObject(Labels::kDescriptor)),
            *instanceUIDOf(*multiple));
  MXKLV* picture = package->addDescriptor(MXKey16(kMXUL, Labels::setKey(0x28)), 2, 25u << 16 | 1, container);
  EXPECT_EQ(*dynamic_cast<MXKey16*>(arrayMemberOf(*multiple, Labels::kSubDescriptorUIDs)->getObject(0)),
            *instanceUIDOf(*picture));
  const Bytes bytes = written(*package);
  EXPECT_EQ(bytes.size(), package->getSize());
  const Bytes setBytes = written(*package->getSet());
  // The package's own set must come first in the output, and the descriptor added last must close
  // it. The lines in between are covered by the total size.
  EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + setBytes.size()), setBytes);
  EXPECT_EQ(Bytes(bytes.end() - written(*picture).size(), bytes.end()), written(*picture));
}

TEST_F(SetsTest, NamesAreUTF16) {
  package->setName(u"ab");
  // A char16_t name is written with its terminating zero, so two characters take six bytes.
  EXPECT_EQ(written(*package->getSet()->getObject(Labels::kPackageName)), hex("00 61 00 62 00 00"));
  MXTrack* t = package->addTrack(MXKey16(kMXLabelValue, Labels::kSoundDataDef), false);
  t->setName("A1");
  // A plain char name is widened to two bytes per character and gets no terminator, so two
  // characters take four bytes. The track keeps its name under the same label as the package.
  EXPECT_EQ(written(*t->getTrackSet()->getObject(Labels::kPackageName)), hex("00 41 00 31"));
}

TEST_F(SetsTest, IndexTableSegmentAndPreface) {
  std::unique_ptr<MXKLV> segment(newIndexTableSegment(&owner, 50u << 16 | 1));
  EXPECT_TRUE(segment->getKey().isEqualTo(Labels::kIndexTableSegmentKey));
  EXPECT_EQ(segment->getCount(), 5u);
  std::unique_ptr<MXKLV> preface(newPreface(&owner, TimeStamp()));
  // The member count is exact, so adding a member to the preface, or to the segment above, means
  // updating these numbers.
  EXPECT_EQ(preface->getCount(), 8u);
  EXPECT_EQ(preface->getObject(Labels::kVersion)->toString(), "V 1.2");
  EXPECT_TRUE(
      dynamic_cast<MXKey16*>(preface->getObject(Labels::kOperationalPattern))->isEqualTo(Labels::kOP1a));
  std::unique_ptr<MXKLV> clip(newSourceClip(&owner, MXKey16(kMXLabelValue, Labels::kPictureDataDef), 5, 7));
  // A clip that has been given no source package still carries the member, as a UMID of 32 zero
  // bytes.
  EXPECT_EQ(written(*clip->getObject(Labels::kSourcePackageID)), Bytes(32, 0));
  // A null owner must end in an error that carries the name of the factory function.
  try {
    newPreface(nullptr, TimeStamp());
    FAIL();
  } catch (const ZW::ZWError& e) {
    EXPECT_EQ(e.getWhere(), "M_K_nP");
  }
}

TEST_F(SetsTest, EverySetReadsBackAndWritesTheSameBytes) {
  const MXKey16 picture(kMXLabelValue, Labels::kPictureDataDef);
  // One UID serves wherever a set needs a reference. Nothing here follows the references, so it
  // need not belong to a real set.
  const MXKey16 uid = owner.nextInstanceUID();
  MXKey umid(kMXUMID);
  umid.generateUMID(13);
  const char* container = "06.0e.2b.34.04.01.01.02.0d.01.03.01.02.01.01.01";
  // The factory functions return plain pointers, and the array takes ownership of them. Positions
  // 0 and 2 are used by index below, so a new set should go at the end.
  std::unique_ptr<MXKLV> sets[] = {
      std::unique_ptr<MXKLV>(newPreface(&owner, TimeStamp())),
      std::unique_ptr<MXKLV>(newIdentification(&owner, TimeStamp(), uid)),
      std::unique_ptr<MXKLV>(newContentStorage(&owner)),
      std::unique_ptr<MXKLV>(newEssenceContainerData(&owner, umid, 1)),
      std::unique_ptr<MXKLV>(newIndexTableSegment(&owner, 25u << 16 | 1)),
      std::unique_ptr<MXKLV>(
          newGenericPackage(&owner, MXKey16(kMXUL, Labels::kMaterialPackageKey), umid, TimeStamp())),
      std::unique_ptr<MXKLV>(newTrack(&owner, 3, uid, false)),
      std::unique_ptr<MXKLV>(newTrack(&owner, 4, uid, true)),
      std::unique_ptr<MXKLV>(newSequence(&owner, picture, false)),
      std::unique_ptr<MXKLV>(
          newTimecodeComponent(&owner, MXKey16(kMXLabelValue, Labels::kTimecodeDataDef), 10, 30, 5, true)),
      std::unique_ptr<MXKLV>(newFiller(&owner, picture, 7)),
      std::unique_ptr<MXKLV>(newSourceClip(&owner, picture, 1, 2)),
      std::unique_ptr<MXKLV>(newStaticDMSegment(&owner, uid)),
      std::unique_ptr<MXKLV>(newDMSegment(&owner, uid, 9)),
      std::unique_ptr<MXKLV>(newDMFramework(&owner, MXKey16(kMXUL, Labels::setKey(0x05)))),
      std::unique_ptr<MXKLV>(newMultipleDescriptor(&owner, 25u << 16 | 1, container)),
      std::unique_ptr<MXKLV>(
          newFileDescriptor(&owner, MXKey16(kMXUL, Labels::setKey(0x28)), 2, 25u << 16 | 1, container)),
  };
  // These two arrays get an entry so that reading back also meets arrays with contents. addClone
  // stores a copy, so the same uid can go into both.
  arrayMemberOf(*sets[0], Labels::kIdentifications)->addClone(uid);
  arrayMemberOf(*sets[2], Labels::kPackages)->addClone(uid);
  for (const auto& set : sets) {
    const Bytes bytes = written(*set);
    // The size must match before the bytes are parsed again, so a mismatch ends the test here.
    ASSERT_EQ(bytes.size(), set->getSize());
    MXKLV back(bytes.data(), bytes.size(), &owner);
    EXPECT_EQ(back.getCount(), set->getCount()) << set->getKey().toDottedString();
    for (size_t i = 0; i < set->getCount(); ++i) {
      // Equal bytes don't prove that a member was recognized, since a value of unknown type also
      // writes back what it read. Comparing types catches a member that came back as raw bytes.
      EXPECT_EQ(back.getChild(i)->getType(), set->getChild(i)->getType())
          << set->getKey().toDottedString() << " member " << i;
    }
    EXPECT_EQ(written(back), bytes) << set->getKey().toDottedString();
  }
}

}  // namespace
