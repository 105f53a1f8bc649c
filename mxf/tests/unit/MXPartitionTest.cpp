// Partitions, header metadata, KAG fill, instance UIDs and the header
// metadata round trip.
#include <unistd.h>

#include <memory>

#include <gtest/gtest.h>

#include "MXTestSupport.h"
#include "mxf/core/MXBytes.h"
#include "mxf/core/MXLabels.h"
#include "mxf/core/MXPartition.h"
#include "mxf/core/ZWError.h"
#include "mxf/core/ZWFileStream.h"
#include "mxf/testing/MXSampleHeader.h"

namespace {

using namespace MXF;
using TestBytes::Bytes;
using TestBytes::hex;
using TestBytes::written;

// The primer belongs to the fixture, so all partitions of one test share it, as those of one file
// do. The fixed environment comes first, because every partition built later draws random bytes.
class PartitionTest : public ::testing::Test {
 protected:
  // The two byte counts are requests. 0 leaves the metadata or the index out, and any other value,
  // even 1, brings it in.
  std::unique_ptr<MXPartitionHeader> partition(const MXLabel& key, uint32_t kind, uint32_t kag,
                                               uint64_t headerBytes, uint64_t indexBytes) {
    return std::make_unique<MXPartitionHeader>(MXKey16(kMXUL, key), &primer, kind, false, 0, kag, headerBytes,
                                               indexBytes, TimeStamp());
  }
  // Reads the count in the pack object, not in written bytes. The two can differ until write has
  // put in the real sizes.
  static uint64_t packCount(const MXPartitionHeader& p, MXLabel label) {
    return dynamic_cast<MXSimpleType*>(p.getPack()->getObject(label))->getUInt64();
  }

  Testing::FixedEnvironment env;
  MXPrimerPack primer;
};

TEST_F(PartitionTest, KagFill) {
  auto p = partition(Labels::kHeaderPartitionKey, 0, 512, 0, 0);
  // Each fill leads to the next multiple of 512: 1004 + 20 = 1024, 1000 + 24 = 1024 and 108 + 404
  // = 512. The 20 is also the smallest fill item that can exist, a key and a length without value.
  EXPECT_EQ(p->kagFill(1004), 20u);
  EXPECT_EQ(p->kagFill(1000), 24u);
  EXPECT_EQ(p->kagFill(108), 404u);
  EXPECT_EQ(p->packSize(), 512u);
  // With a grid of 1 every size is already aligned.
  auto one = partition(Labels::kHeaderPartitionKey, 0, 1, 0, 0);
  EXPECT_EQ(one->kagFill(1000), 0u);
  EXPECT_EQ(one->packSize(), 108u);
  EXPECT_EQ(written(*one).size(), 108u);  // no fill item at all
}

TEST_F(PartitionTest, PackWithoutMetadata) {
  auto p = partition(Labels::kHeaderPartitionKey, 0, 512, 0, 0);
  EXPECT_EQ(p->getMetadata(), nullptr);
  EXPECT_EQ(p->metadataSize(), 0u);
  const Bytes bytes = written(*p);
  ASSERT_EQ(bytes.size(), 512u);
  // The fill starts right behind the 108-byte pack. Its value is 0x180 = 384 bytes, and with its
  // own key and length it takes 404.
  EXPECT_EQ(Bytes(bytes.begin() + 108, bytes.begin() + 128),
            TestBytes::concat({hex("06.0e.2b.34.01.01.01.01.03.01.02.10.01.00.00.00"), hex("83 00 01 80")}));
}

TEST_F(PartitionTest, InstanceUIDs) {
  auto p = partition(Labels::kHeaderPartitionKey, 0, 512, 1, 0);
  const Bytes first = written(p->getFirstUID());
  // The first two bytes are a counter that starts at 0 for the partition itself. The preface gets
  // 1 and the content storage 2, while the other 14 bytes stay the same within a partition.
  EXPECT_EQ(Bytes(first.begin(), first.begin() + 4), hex("00 00 5a 57"));
  const Bytes preface = written(*instanceUIDOf(*p->getMetadata()->getPreface()));
  EXPECT_EQ(Bytes(preface.begin(), preface.begin() + 4), hex("00 01 5a 57"));
  EXPECT_EQ(Bytes(preface.begin() + 4, preface.end()), Bytes(first.begin() + 4, first.end()));
  const Bytes storage = written(*instanceUIDOf(*p->getMetadata()->getContentStorage()));
  EXPECT_EQ(Bytes(storage.begin(), storage.begin() + 2), hex("00 02"));
  // A random UUID: version 4, variant 1.
  EXPECT_EQ(first[6] >> 4, 4);
  EXPECT_EQ(first[8] >> 6, 2);

  auto second = partition(Labels::kBodyPartitionKey, 0, 512, 1, 0);
  const Bytes other = written(second->getFirstUID());
  // The counter starts again in each partition, so only the random part keeps identifiers of two
  // partitions apart. The comparison skips the first four bytes for that reason.
  EXPECT_NE(Bytes(other.begin() + 4, other.end()), Bytes(first.begin() + 4, first.end()));
  // One primer serves both partitions: the same labels keep the same tags.
  EXPECT_EQ(primer.getTag(MXKey16(kMXUL, Labels::kLastModifiedDate)), 0x3B02);
}

TEST_F(PartitionTest, ReservedHeaderBytesAreFilledUpTo) {
  auto p = partition(Labels::kHeaderPartitionKey, 0, 512, 8192, 0);
  const uint64_t size = p->getMetadata()->getSize();
  // Makes sure that the metadata really is smaller than the reserve. Otherwise the next check
  // would not show that the reserve is filled up.
  ASSERT_LT(size + p->kagFill(size), 8192u);
  EXPECT_EQ(p->metadataSize(), 8192u);
  const Bytes bytes = written(*p);
  EXPECT_EQ(bytes.size(), 512u + 8192u);
  // Valid only after the write above, which stores the final size in the pack.
  EXPECT_EQ(packCount(*p, Labels::kHeaderByteCount), 8192u);
  // 20 bytes of key and length, then 32 bytes of fields before the header byte count: 2 + 2 + 4 +
  // 8 + 8 + 8.
  EXPECT_EQ(readBE64(bytes.data() + 20 + 32), 8192u);
}

TEST_F(PartitionTest, HeaderMetadataRegionsStayOnTheGrid) {
  // A request of 1 byte is smaller than the metadata, so the region takes its natural size rounded
  // up to the grid.
  auto p = partition(Labels::kHeaderPartitionKey, 0, 512, 1, 0);
  const Bytes bytes = written(*p);
  // getSize must predict exactly what write produces, since sizes are asked for before anything is
  // written.
  EXPECT_EQ(bytes.size(), p->getSize());
  EXPECT_EQ(bytes.size() % 512, 0u);
  EXPECT_EQ(packCount(*p, Labels::kHeaderByteCount), p->metadataSize());
  EXPECT_EQ(p->metadataSize() % 512, 0u);
  // The primer pack item follows the pack's fill.
  EXPECT_EQ(Bytes(bytes.begin() + 512, bytes.begin() + 528),
            hex("06.0e.2b.34.02.05.01.01.0d.01.02.01.01.05.01.00"));
}

TEST_F(PartitionTest, IndexSizing) {
  // OP-Atom header partition with an index: pack, metadata and index take 32620 bytes.
  auto atom = partition(Labels::kHeaderPartitionKey, 4, 512, 1, 1);
  // The total is fixed and the index takes up what the pack and the metadata leave, so this
  // partition does not end on the 512-byte grid.
  EXPECT_EQ(atom->getSize(), 32620u);
  EXPECT_EQ(written(*atom).size(), 32620u);
  // The kind goes into the pack and into the preface, and both have to name the same operational
  // pattern.
  EXPECT_TRUE(dynamic_cast<MXKey16*>(atom->getPack()->getObject(Labels::kPackOperationalPattern))
                  ->isEqualTo(Labels::kOPAtomKind4));
  EXPECT_TRUE(
      dynamic_cast<MXKey16*>(atom->getMetadata()->getPreface()->getObject(Labels::kOperationalPattern))
          ->isEqualTo(Labels::kOPAtomKind4));

  // A footer partition of kind 4 gets the ordinary sizing.
  auto footer = partition(Labels::kFooterPartitionKey, 4, 512, 0, 1);
  // Kind 4 alone is not enough for the fixed size; the key must be that of a header partition too.
  // Here the index is its segment plus the fill up to the grid.
  const uint64_t segments = footer->getIndexSegment(0)->getSize();
  EXPECT_EQ(footer->indexSize(), segments + footer->kagFill(segments));
  EXPECT_EQ(written(*footer).size(), footer->getSize());

  // When the pack and the metadata already exceed 32620 bytes the index takes
  // its own aligned size instead of a difference below zero.
  auto big = partition(Labels::kHeaderPartitionKey, 5, 512, 40000, 1);
  const uint64_t own = big->getIndexSegment(0)->getSize();
  EXPECT_EQ(big->indexSize(), own + big->kagFill(own));
  EXPECT_EQ(written(*big).size(), big->getSize());
  // The reserve of 40000 is taken as it stands although it is no multiple of 512.
  EXPECT_EQ(big->getSize(), 512u + 40000u + big->indexSize());
}

TEST_F(PartitionTest, IndexSegments) {
  auto noIndex = partition(Labels::kBodyPartitionKey, 0, 512, 0, 0);
  // The rate is packed into one number, numerator in the upper 16 bits and denominator in the
  // lower. A partition made without an index returns null and adds nothing.
  EXPECT_EQ(noIndex->addIndexSegment(25u << 16 | 1), nullptr);
  EXPECT_EQ(noIndex->lastIndexSegment(), nullptr);
  auto p = partition(Labels::kBodyPartitionKey, 0, 512, 0, 1);
  // A partition with an index starts out with one segment, so the one added next is the second.
  ASSERT_EQ(p->getIndexSegmentCount(), 1u);
  MXKLV* segment = p->addIndexSegment(25u << 16 | 1);
  ASSERT_NE(segment, nullptr);
  EXPECT_EQ(p->lastIndexSegment(), segment);
  EXPECT_EQ(segment->getObject(Labels::kIndexEditRate)->toString(), "25:1");
  EXPECT_EQ(dynamic_cast<MXSimpleType*>(segment->getObject(Labels::kIndexSID))->getUInt32(), 2u);
  EXPECT_EQ(dynamic_cast<MXSimpleType*>(segment->getObject(Labels::kBodySID))->getUInt32(), 1u);
  // The pack still holds the requested 1. Only the write below replaces it with the real size,
  // found at offset 40 of the value.
  EXPECT_EQ(packCount(*p, Labels::kIndexByteCount), 1u);
  const Bytes bytes = written(*p);
  EXPECT_EQ(bytes.size(), p->getSize());
  EXPECT_EQ(readBE64(bytes.data() + 20 + 40), p->indexSize());
}

TEST_F(PartitionTest, FailedWritesAreWrapped) {
  // On Linux each write to this device fails as if the disk were full. The test is skipped where
  // the device is missing.
  if (::access("/dev/full", W_OK) != 0) GTEST_SKIP();
  auto p = partition(Labels::kHeaderPartitionKey, 0, 512, 1, 0);
  JW::ZWFileStream full("/dev/full");
  try {
    p->write(full);
    FAIL() << "writing to a full disk succeeded";
  } catch (const ZW::ZWError& e) {
    // The pack is the first thing written, so its step reports the failure. The system's error
    // number must survive the wrapping.
    EXPECT_EQ(e.getWhere(), "M_H_wD");
    EXPECT_EQ(*e.getMessage(), "Store Partition Pack and FillItem failed");
    EXPECT_EQ(e.getErrorNumber(0), 28);  // ENOSPC
  }
}

TEST(HeaderMetadata, RoundTripIsByteExact) {
  Testing::FixedEnvironment env;
  Testing::SampleHeader h = Testing::buildSampleHeader();
  const Bytes bytes = written(*h.partition);
  EXPECT_EQ(bytes.size(), h.partition->getSize());
  // Equal bytes mean that reading lost nothing: member order, tags, lengths and fill all come out
  // as they went in.
  const Bytes again = Testing::rewriteItems(bytes);
  EXPECT_EQ(again, bytes);
  // Dynamic tags were given from 0x8000 to the labels without a static one.
  EXPECT_EQ(h.primer->getTag(MXKey16(kMXUL, Labels::kPackageName)), 0x4402);
  EXPECT_EQ(h.primer->getTag(MXKey16(kMXUL, Labels::kSubDescriptorUIDs)), 0x3F01);
}

TEST(HeaderMetadata, FixedClockAndRandomSourceGiveIdenticalBytes) {
  // Each environment lives in its own block, so the random source starts afresh for the second
  // header. In a shared one the second would get later random bytes and differ.
  Bytes first, second;
  {
    Testing::FixedEnvironment env;
    first = written(*Testing::buildSampleHeader().partition);
  }
  {
    Testing::FixedEnvironment env;
    second = written(*Testing::buildSampleHeader().partition);
  }
  EXPECT_EQ(first, second);
  // Another seed must change the result, which shows that the equality above is not due to ignored
  // random bytes.
  Testing::FixedEnvironment env(1700000000123456ll, 99);
  EXPECT_NE(written(*Testing::buildSampleHeader().partition), first);
}

TEST(HeaderMetadata, ContentStorageAndIdentification) {
  Testing::FixedEnvironment env;
  Testing::SampleHeader h = Testing::buildSampleHeader();
  MXMetadata* md = h.partition->getMetadata();
  ASSERT_EQ(md->getIdentificationCount(), 1u);
  MXKLV* id = md->getIdentification(0);
  // Two bytes for each character, high byte first, and no terminator.
  EXPECT_EQ(written(*id->getObject(Labels::kCompanyName)), hex("00 43 00 6f 00 6d 00 70 00 61 00 6e 00 79"));
  EXPECT_EQ(id->getObject(Labels::kToolkitVersion)->toString(), "V 3.6.0.45 Released version");
  // The generation UID is the identifier with counter 0, which is why no set uses that one as its
  // own instance UID.
  EXPECT_EQ(*dynamic_cast<MXKey16*>(id->getObject(Labels::kThisGenerationUID)), h.partition->getFirstUID());
  MXKLV* preface = md->getPreface();
  EXPECT_EQ(preface->getObject(Labels::kVersion)->toString(), "V 1.3");
  // Sets refer to one another by instance UID, never by position. Each of these references has to
  // equal the UID of its target, or a reader could not follow it.
  EXPECT_EQ(*dynamic_cast<MXKey16*>(arrayMemberOf(*preface, Labels::kIdentifications)->getObject(0)),
            *instanceUIDOf(*id));
  EXPECT_EQ(*dynamic_cast<MXKey16*>(preface->getObject(Labels::kContentStorage)),
            *instanceUIDOf(*md->getContentStorage()));
  MXArray* packages = arrayMemberOf(*md->getContentStorage(), Labels::kPackages);
  ASSERT_EQ(packages->getCount(), 2u);
  // The order in the array is the order of getPackage.
  EXPECT_EQ(*dynamic_cast<MXKey16*>(packages->getObject(1)), *md->getPackage(1)->getInstanceUID());
  MXKLV* ecd = md->getEssenceContainerData(0);
  EXPECT_EQ(dynamic_cast<MXSimpleType*>(ecd->getObject(Labels::kIndexSID))->getUInt32(), 2u);
  EXPECT_EQ(*dynamic_cast<MXKey16*>(
                arrayMemberOf(*md->getContentStorage(), Labels::kEssenceContainerData)->getObject(0)),
            *instanceUIDOf(*ecd));
  // The clone is compared by its written bytes, which covers all sets and the references between
  // them.
  std::unique_ptr<MXObject> copy(md->clone());
  EXPECT_EQ(written(*copy), written(*md));
}

}  // namespace
