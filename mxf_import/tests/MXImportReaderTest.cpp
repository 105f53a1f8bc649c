// The file reader: verification, the partition packs with their fill, the
// random index pack, the backward search, the partition chain of files
// without a random index pack or footer, the growing-file rule, and the
// located errors of damaged partitions.
#include <gtest/gtest.h>

#include "mxf/core/MXErrorWrapping.h"
#include "mxf/core/ZWError.h"
#include "mxf_import/tests/MXImportTestSupport.h"
#include "mxf_wrap/testing/MWSampleFiles.h"
#include "mxf_writer/testing/MXFileWalk.h"

namespace MXImport {
namespace {

using namespace Testing;

bool verifies(const std::vector<uint8_t>& file, std::string* log = nullptr) {
  MXMemoryStream s(file);
  MXFFileReader reader(&s);
  ::testing::internal::CaptureStderr();
  const bool ok = reader.verifyFile();
  const std::string text = ::testing::internal::GetCapturedStderr();
  if (log) *log = text;
  return ok;
}

TEST(MXImportVerify, OperationalPatternsAcceptedAndRefused) {
  struct Case {
    const char* pattern;
    bool accepted;
  };
  const Case cases[] = {
      {"06.0e.2b.34.04.01.01.01.0d.01.02.01.01.01.09.00", true},   // OP1a, multiple tracks
      {"06.0e.2b.34.04.01.01.01.0d.01.02.01.01.01.01.00", true},   // OP1a, single track
      {"06.0e.2b.34.04.01.01.01.0d.01.02.01.01.01.03.00", false},  // OP1a, external essence
      {"06.0e.2b.34.04.01.01.01.0d.01.02.01.01.02.01.00", false},  // OP1b
      {"06.0e.2b.34.04.01.01.01.0d.01.02.01.10.00.00.00", true},   // OP-Atom, version 01
      {"06.0e.2b.34.04.01.01.02.0d.01.02.01.10.02.00.00", true},   // OP-Atom, version 02
      {"06.0e.2b.34.04.01.01.03.0d.01.02.01.10.00.00.00", false},  // OP-Atom, version 03
      {"06.0e.2b.34.04.01.01.01.0e.06.02.01.40.01.09.00", true},   // organisation-registered
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    BuildFile f = simpleFile(2);
    f.operationalPattern = c.pattern;
    std::string log;
    EXPECT_EQ(verifies(buildFile(f).bytes, &log), c.accepted);
    if (!c.accepted) {
      EXPECT_NE(log.find("Unsupported Operational Pattern"), std::string::npos) << log;
    }
  }
}

TEST(MXImportVerify, RunInShortFilesAndOtherKeys) {
  BuildFile f = simpleFile(2);
  f.runIn = true;
  const BuiltFile withRunIn = buildFile(f);
  EXPECT_TRUE(verifies(withRunIn.bytes));
  ReadFile r(withRunIn.bytes);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.reader.runIn, 8u);
  expectEntriesAre(r.picture(), withRunIn.pictures);

  std::string log;
  EXPECT_FALSE(verifies(std::vector<uint8_t>(withRunIn.bytes.begin(), withRunIn.bytes.begin() + 500), &log));
  EXPECT_NE(log.find("*Error* FR_vF: Partition KLV read error !"), std::string::npos) << log;
  std::vector<uint8_t> body = buildFile(simpleFile(2)).bytes;
  body[13] = 0x03;  // a body partition pack first
  EXPECT_FALSE(verifies(body, &log));
  EXPECT_NE(log.find("First KLV is not a Header Partition KLV"), std::string::npos) << log;
}

// The pack's whole KLV, the fill item behind it, and the header and index
// byte counts make the header region.
TEST(MXImportPartitions, HeaderRegionHoldsPackFillMetadataAndIndex) {
  BuildFile f = simpleFile(3);
  f.indexPlace = IndexPlace::Header;
  const BuiltFile b = buildFile(f);
  MXMemoryStream s(b.bytes);
  MXFFileReader reader(&s);
  reader.fileSize = b.bytes.size();
  const uint64_t packBytes = 20 + getBE(b.bytes, 17, 3);
  ASSERT_TRUE(
      MXF::MXKey16(b.bytes.data() + packBytes, MXF::kMXUL).matches("06.0e.2b.34.01.01.01.??.03.01.02.10"));
  const uint64_t fillBytes = 20 + getBE(b.bytes, packBytes + 17, 3);
  const uint64_t expected =
      packBytes + fillBytes + getBE(b.bytes, kPackHeaderBytes, 8) + getBE(b.bytes, kPackIndexBytes, 8);
  std::vector<uint8_t> head;
  uint64_t at = 0;
  EXPECT_EQ(reader.getPartitionHeader(at, head), expected);
  // The buffer holds the pack and the 37 bytes read ahead (the fill item's
  // key and length); the offset points behind them.
  EXPECT_EQ(at, packBytes + 37);
  EXPECT_EQ(head.size(), packBytes + 37);
  EXPECT_EQ(b.pictures[0].offset, expected + 20);  // the essence follows the header region

  // A pack whose KLV ends beyond the file is no partition.
  std::vector<uint8_t> cut(b.bytes.begin(), b.bytes.begin() + 100);
  MXMemoryStream cs(cut);
  MXFFileReader cr(&cs);
  cr.fileSize = cut.size();
  at = 0;
  EXPECT_EQ(cr.getPartitionHeader(at, head), 0u);
  std::unique_ptr<MXF::MXPartitionHeader> p;
  try {
    cr.readPartitionHeader(0, p);
    FAIL() << "read a cut partition";
  } catch (const ZW::ZWError& e) {
    EXPECT_EQ(e.toString(), "D_RPH->M_FD_RPH: No Partition Header found");
  }
}

// A pack listing many essence containers is larger than 512 bytes and still
// read whole; byte counts whose sum overflows make no partition.
TEST(MXImportPartitions, LargePacksAndOverflowingByteCounts) {
  BuildFile f = simpleFile(3);
  f.extraContainers = 40;
  const BuiltFile b = buildFile(f);
  ASSERT_GT(getBE(b.bytes, 17, 3), 600u);
  ReadFile r(b.bytes);
  ASSERT_TRUE(r.ok) << r.error;
  expectEntriesAre(r.picture(), b.pictures);

  std::vector<uint8_t> bad = buildFile(simpleFile(3)).bytes;
  putBE(bad, kPackHeaderBytes, 0xFFFFFFFFFFFFFF00ull, 8);
  MXMemoryStream s(bad);
  MXFFileReader reader(&s);
  reader.fileSize = bad.size();
  std::vector<uint8_t> head;
  uint64_t at = 0;
  EXPECT_EQ(reader.getPartitionHeader(at, head), 0u);
  ReadFile damaged(bad);
  EXPECT_FALSE(damaged.ok);
  EXPECT_EQ(damaged.error, "D_RPH->M_FD_RPH: No Partition Header found");
}

TEST(MXImportPartitions, RandomIndexPackListsEveryPartition) {
  BuildFile f = simpleFile(6);
  f.partitionBreaks = {2, 4};
  const BuiltFile b = buildFile(f);
  MXMemoryStream s(b.bytes);
  MXFFileReader reader(&s);
  reader.fileSize = b.bytes.size();
  std::vector<RandomIndexEntry> entries;
  ASSERT_EQ(reader.getRandomIndexPack(entries), b.partitions.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].offset, b.partitions[i]);
    EXPECT_EQ(entries[i].bodySID, i + 1 < entries.size() ? 1u : 0u);
  }
  // A length that disagrees with the pack's BER length: no pack.
  std::vector<uint8_t> bad = b.bytes;
  const uint64_t ripAt = b.bytes.size() - getBE(b.bytes, b.bytes.size() - 4, 4);
  putBE(bad, ripAt + 17, getBE(bad, ripAt + 17, 3) + 12, 3);
  MXMemoryStream bs(bad);
  MXFFileReader br(&bs);
  br.fileSize = bad.size();
  EXPECT_EQ(br.getRandomIndexPack(entries), 0u);
  EXPECT_TRUE(entries.empty());
}

// Without a random index pack the walk starts at the announced footer and
// follows each pack's PreviousPartition; without footer and pack the last
// partition is found by the backward search.
TEST(MXImportPartitions, FilesWithoutRandomIndexPackOrFooterAreReadThroughTheChain) {
  struct Case {
    const char* name;
    bool footer, rip;
    IndexPlace place;
  };
  const Case cases[] = {{"no random index pack", true, false, IndexPlace::Footer},
                        {"no footer", false, true, IndexPlace::Partitions},
                        {"neither", false, false, IndexPlace::Partitions}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BuildFile f = simpleFile(7);
    f.partitionBreaks = {3, 5};
    f.index = IndexKind::Variable;
    f.indexPlace = c.place;
    f.footer = c.footer;
    f.rip = c.rip;
    if (!c.footer) f.announcedFooter = 0;
    const BuiltFile b = buildFile(f);
    ReadFile r(b.bytes);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.reader.duration, 7);
    EXPECT_EQ(r.reader.essenceRanges.size(), 3u);
    EXPECT_EQ(r.reader.lastPartitionSearched, !c.footer && !c.rip);
    expectEntriesAre(r.picture(), b.pictures);
    expectEntriesAre(r.sound(), b.sounds[0]);
  }
}

// The backward search finds a partition pack at any byte position, also
// when its key lies across the boundary of two 4 MiB windows.
TEST(MXImportPartitions, BackwardSearchAcrossWindowBoundaries) {
  const BuiltFile small = buildFile(simpleFile(1));
  const uint64_t footerBytes = small.bytes.size() - small.footer;
  const std::vector<uint8_t> footer(small.bytes.begin() + ptrdiff_t(small.footer), small.bytes.end());
  const uint64_t size = (9u << 20) + 333;
  const uint64_t boundary = size - (4u << 20);  // where the first window begins
  for (uint64_t at : {boundary - 40, boundary - 15, boundary - 8, boundary - 1, boundary, boundary + 1,
                      uint64_t(size - footerBytes), boundary - (4u << 20) + 16 - 5, uint64_t(1234)}) {
    SCOPED_TRACE(at);
    std::vector<uint8_t> file(size, 0);
    std::copy(footer.begin(), footer.end(), file.begin() + ptrdiff_t(at));
    MXMemoryStream s(file);
    MXFFileReader reader(&s);
    reader.fileSize = file.size();
    EXPECT_EQ(reader.searchLastPartition(), at);
  }
  // Nothing but the partition at the file's start: not found.
  std::vector<uint8_t> file(size, 0);
  std::copy(footer.begin(), footer.end(), file.begin());
  MXMemoryStream s(file);
  MXFFileReader reader(&s);
  reader.fileSize = file.size();
  EXPECT_EQ(reader.searchLastPartition(), 0u);
}

// A partition chain that does not lead back towards the header partition
// ends with an error instead of going round.
TEST(MXImportPartitions, PartitionChainThatLoopsIsRefused) {
  BuildFile f = simpleFile(6);
  f.partitionBreaks = {2, 4};
  f.rip = false;
  const BuiltFile b = buildFile(f);
  std::vector<uint8_t> bad = b.bytes;
  // The last body partition names itself as the previous one.
  putBE(bad, b.partitions[2] + kPackPrevious, b.partitions[2], 8);
  ReadFile r(bad);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error.rfind("D_gIDAEA", 0), 0u) << r.error;
  // PreviousPartition beyond the file.
  bad = b.bytes;
  putBE(bad, b.partitions[3] + kPackPrevious, bad.size() + 10, 8);
  ReadFile beyond(bad);
  EXPECT_FALSE(beyond.ok);
  EXPECT_EQ(beyond.error, "D_gIDAEA: Partition not in File");
}

TEST(MXImportGrowing, UnknownDurationAndConstantSizeGrowingFiles) {
  // Unknown duration on the material package, index complete: growing.
  BuildFile f = simpleFile(5);
  f.materialDuration = -1;
  f.indexDurationOverride = 5;
  ReadFile open(buildFile(f).bytes);
  ASSERT_TRUE(open.ok) << open.error;
  EXPECT_TRUE(open.reader.growing);
  EXPECT_EQ(open.reader.duration, 5);
  ASSERT_TRUE(open.reader.metadataItems.count(1));

  // A stream file still being written: one constant-size segment in the open
  // header, essence behind it, no footer; the frames in the file count.
  BuildFile g = simpleFile(6);
  g.materialDuration = -1;
  g.headerPackKey = "06.0e.2b.34.02.05.01.01.0d.01.02.01.01.02.01.00";
  g.indexPlace = IndexPlace::Header;
  g.indexDurationOverride = 0;
  g.footer = false;
  g.rip = false;
  g.announcedFooter = 0;
  BuiltFile b = buildFile(g);
  b.bytes.resize(b.bytes.size() - 500);  // the sixth frame is cut short
  ReadFile growing(b.bytes);
  ASSERT_TRUE(growing.ok) << growing.error;
  EXPECT_TRUE(growing.reader.constantSizeGrowing);
  EXPECT_TRUE(growing.reader.growing);
  EXPECT_EQ(growing.reader.computedEditUnits, 5);
  EXPECT_EQ(growing.reader.duration, 5);
  b.pictures.resize(5);
  expectEntriesAre(growing.picture(), b.pictures);

  // Nothing behind the header region yet.
  const uint64_t regionEnd = b.pictures[0].offset - 20;
  b.bytes.resize(regionEnd);
  ReadFile empty(b.bytes);
  EXPECT_FALSE(empty.ok);
  EXPECT_EQ(empty.error, "D_IDR: Calculated frame size < 1");

  // A complete file cut short: its header announces a footer that the file
  // no longer holds, so the missing frames are an error, not a growing file.
  BuildFile c = simpleFile(6);
  c.indexPlace = IndexPlace::Header;
  c.indexDurationOverride = 0;
  BuiltFile complete = buildFile(c);
  complete.bytes.resize(complete.pictures[4].offset + 10);
  ReadFile cut(complete.bytes);
  EXPECT_FALSE(cut.ok);
  EXPECT_EQ(cut.error, "D_IDR: File cut short: 4 of 6 edit units, footer partition missing");

  // Not a stream file, and complete: not growing.
  ReadFile closed(buildFile(simpleFile(5)).bytes);
  ASSERT_TRUE(closed.ok);
  EXPECT_FALSE(closed.reader.growing);
  EXPECT_FALSE(closed.reader.metadataItems.count(1));
}

// Errors name the byte offset where the fault lies.
TEST(MXImportErrors, RefusalsCarryTheOffsetOfTheFault) {
  const BuiltFile b = buildFile(simpleFile(4));
  std::vector<uint8_t> bad = b.bytes;
  bad[b.partitions[1] + 1] = 0x55;  // the footer pack's key
  MXMemoryStream s(bad);
  MXFFileReader reader(&s);
  reader.fileSize = bad.size();
  std::unique_ptr<MXF::MXPartitionHeader> p;
  try {
    reader.readPartitionHeader(b.partitions[1], p);
    FAIL();
  } catch (const ZW::ZWError& e) {
    EXPECT_TRUE(e.hasOffset());
    EXPECT_EQ(e.getOffset(), b.partitions[1]);
  }
  // A later partition whose pack announces header metadata past the end of
  // the file: the fault is that partition's, not the header partition's.
  std::vector<uint8_t> overrun = b.bytes;
  putBE(overrun, b.partitions[1] + kPackHeaderBytes, 1ull << 40, 8);
  ReadFile announced(overrun);
  EXPECT_FALSE(announced.ok);
  EXPECT_EQ(announced.error, "D_gIDAEA->D_RPH->M_FD_RPH: No Partition Header found");
  MXMemoryStream os(overrun);
  MXFFileReader overrunReader(&os);
  overrunReader.fileSize = overrun.size();
  try {
    overrunReader.readPartitionHeader(b.partitions[1], p);
    FAIL();
  } catch (const ZW::ZWError& e) {
    EXPECT_TRUE(e.hasOffset());
    EXPECT_EQ(e.getOffset(), b.partitions[1]);
  }
  // An essence element cut short at the end of the file.
  std::vector<uint8_t> cut = b.bytes;
  cut.resize(b.pictures[0].offset - 10);
  MXMemoryStream cs(cut);
  MXFFileReader cr(&cs);
  cr.fileSize = cut.size();
  try {
    cr.readElementHeader(b.pictures[0].offset - 20, "I_aE");
    FAIL();
  } catch (const ZW::ZWError& e) {
    EXPECT_EQ(e.getOffset(), b.pictures[0].offset - 20);
  }
}

TEST(MXImportErrors, WrappingAndOffsetsPassThroughTheChain) {
  const ZW::ZWError inner = ZW::ZWError("I_bFWI", "x").atOffset(4242);
  const ZW::ZWError outer(ZW::ZWError(inner, "I_BIT"), "M_FD_rD");
  EXPECT_TRUE(outer.hasOffset());
  EXPECT_EQ(outer.getOffset(), 4242u);
  EXPECT_FALSE(ZW::ZWError("D_RPH", "y").hasOffset());
  // The first error number along the chain, outermost first.
  const ZW::ZWError numbered(ZW::ZWError(ZW::ZWError("D_MID_const", "Open data handler failed", -43), "A"),
                             "B");
  EXPECT_EQ(numbered.getErrorNumber(-2010), -43);
  EXPECT_EQ(ZW::ZWError("B", "no number").getErrorNumber(-2010), -2010);
}

}  // namespace
}  // namespace MXImport

namespace MXImport {
namespace {

using namespace Testing;

// The offsets of every TrackID item (tag 4801, 4 bytes) of a built file, in file order.
std::vector<uint64_t> trackIDItems(const std::vector<uint8_t>& bytes) {
  std::vector<uint64_t> at;
  for (uint64_t i = 0; i + 8 <= bytes.size(); ++i) {
    if (getBE(bytes, i, 4) == 0x48010004) at.push_back(i + 4);
  }
  return at;
}

// Two picture or sound tracks of the file package under one track ID are
// refused naming them: each would be found as the other, with the other's
// descriptor (the sound track was left out, or the picture refused as
// unsupported essence).
TEST(MXImportTimeline, FilePackageTracksSharingATrackIDAreRefused) {
  const BuiltFile b = buildFile(simpleFile(3));
  ReadFile good(b.bytes);
  ASSERT_TRUE(good.ok) << good.error;
  const std::vector<uint64_t> ids = trackIDItems(b.bytes);
  ASSERT_GE(ids.size(), 2u);
  // The file package's picture and sound tracks are the file's last two.
  const uint64_t picture = ids[ids.size() - 2], sound = ids.back();
  const uint64_t pictureID = getBE(b.bytes, picture, 4), soundID = getBE(b.bytes, sound, 4);
  ASSERT_NE(pictureID, soundID);
  for (const bool soundTakesPictureID : {true, false}) {
    SCOPED_TRACE(soundTakesPictureID);
    std::vector<uint8_t> bad = b.bytes;
    if (soundTakesPictureID) {
      putBE(bad, sound, pictureID, 4);
    } else {
      putBE(bad, picture, soundID, 4);
    }
    ReadFile r(bad);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find("D_mEFH: Tracks "), std::string::npos) << r.error;
    EXPECT_NE(r.error.find(" of the file package both have track ID " +
                           std::to_string(soundTakesPictureID ? pictureID : soundID)),
              std::string::npos)
        << r.error;
  }
}

}  // namespace
}  // namespace MXImport
