#include "mxf_wrap/MWWrapJob.h"

#include "mxf/core/MXBytes.h"
#include "mxf/core/MXKLV.h"
#include "mxf/core/MXPartition.h"
#include "mxf/core/MXPrimerPack.h"
#include "mxf/core/ZWError.h"
#include "mxf_wrap/MWEssenceCheck.h"
#include "mxf_wrap/MWFileInfo.h"
#include "mxf_wrap/MWInput.h"
#include "mxf_wrap/testing/MWEssenceSamples.h"
#include "mxf_wrap/testing/MWSampleFiles.h"
#include "mxf_writer/MXSoundSamples.h"
#include "mxf_writer/testing/MXFileWalk.h"
#include "mxf_writer/testing/MXWriterTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>

namespace {

using namespace MXWrap;
using namespace MXWrap::Testing;
namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

const MXF::MXWriterTables& tables() { return MXF::Testing::writerTables(); }

class WrapJobTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("mxf_wrap_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string put(const std::string& name, const Bytes& bytes) {
    const fs::path p = dir_ / name;
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return p.string();
  }
  Bytes get(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }
  fs::path dir_;
};

// The structure every wrapped file must show, and its frames: one picture
// element each, or one edit unit each of an OP-Atom file's clip.
void expectWrappedFile(const Bytes& f, uint64_t frames) {
  const MXF::Testing::FileWalk w = MXF::Testing::walkFile(f);
  EXPECT_EQ(MXF::Testing::structureProblems(f, w), std::vector<std::string>{});
  EXPECT_EQ(MXF::Testing::countFrames(f, w), frames);
}

struct Case {
  const char* name;
  uint32_t fileType;
  uint32_t rate;
  int frames;
};

TEST_F(WrapJobTest, WrapsEachFamily) {
  const Case cases[] = {{"D-10", 1, MXF::kRate25, 5},
                        {"DV", 7, MXF::kRate25, 4},
                        {"DVCPRO HD", 38, MXF::kRate29_97, 3},
                        {"uncompressed", 14, MXF::kRate25, 2},
                        {"AVC-Intra 100", 63, MXF::kRate29_97, 2},
                        {"AVC-Intra 200", 79, MXF::kRate25, 2},
                        {"HDV", 85, MXF::kRate25, 40},
                        {"Corlen", 272, MXF::kRate25, 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes essence = makeEssenceForFileType(tables(), c.fileType, c.frames);
    ASSERT_FALSE(essence.empty());
    WrapOptions o;
    o.fileType = c.fileType;
    o.essencePath = put(std::string(c.name) + ".ess", essence);
    o.wavPath = put(std::string(c.name) + ".wav",
                    makeWav({2, 24, 48000, uint64_t(c.frames) * 1600, false, false, false}));
    o.outputPath = (dir_ / (std::string(c.name) + ".mxf")).string();
    o.editRate = c.rate;
    o.startFrame = 90000;
    const WrapResult r = runWrapJob(o, tables());
    EXPECT_EQ(r.frames, uint64_t(c.frames));
    const Bytes f = get(o.outputPath);
    EXPECT_EQ(r.bytes, f.size());
    expectWrappedFile(f, r.frames);
  }
}

// A D-10 file without sound holds a picture track alone: no sound track at
// edit rate 0 with an empty sequence, and content packages of the index's
// constant size (system item and picture, no fill where sound would be).
TEST_F(WrapJobTest, WrapsD10WithoutSound) {
  for (const uint32_t fileType : {1u, 2u, 236u}) {
    SCOPED_TRACE(fileType);
    const int frames = 4;
    WrapOptions o;
    o.fileType = fileType;
    o.essencePath = put("d10.ess", makeEssenceForFileType(tables(), fileType, frames));
    o.outputPath = (dir_ / "d10.mxf").string();
    o.editRate = describeFileType(tables(), fileType).editRates.front();
    const WrapResult r = runWrapJob(o, tables());
    const Bytes f = get(o.outputPath);
    expectWrappedFile(f, r.frames);
    const MWFileInfo info = inspectMXF(f.data(), f.size());
    std::vector<std::string> kinds;
    for (const MWTrackInfo& t : info.tracks) {
      EXPECT_NE(t.editRate, "0/0") << t.package << " track " << t.id;
      if (t.package == "material" && t.kind != "descriptive metadata") kinds.push_back(t.kind);
    }
    EXPECT_EQ(kinds, (std::vector<std::string>{"timecode", "picture"}));
    EXPECT_EQ(info.essenceItems, uint64_t(2 * frames));
    ASSERT_FALSE(info.indexSegments.empty());
    ASSERT_GE(info.partitions.size(), 2u);
    const MWPartitionInfo& header = info.partitions.front();
    EXPECT_EQ(info.partitions.back().kind, "footer");
    EXPECT_EQ(info.partitions.back().offset, header.kagSize + header.headerBytes + header.indexBytes +
                                                 uint64_t(frames) * info.indexSegments.front().editUnitBytes);
  }
}

// Every file type whose labels name one picture rate wraps at that rate and
// refuses another before it makes a file: the uncompressed types (each label
// names its raster and rate), D-10, DV and DVCPRO HD by line system.
TEST_F(WrapJobTest, RateSpecificFileTypesTakeOnlyTheirRate) {
  using namespace MXF;
  const struct {
    uint32_t fileType, rate;
  } cases[] = {
      {14, kRate25},     {15, kRate29_97},  // 625 and 525 lines
      {16, kRate23_98},  {17, kRate24},     {18, kRate25},     {19, kRate29_97}, {20, kRate30},
      {21, kRate50},     {22, kRate59_94},  {23, kRate60},  // 720p
      {24, kRate25},     {25, kRate29_97},  {26, kRate30},  // 1080i
      {27, kRate23_98},  {28, kRate24},     {29, kRate25},     {30, kRate29_97}, {31, kRate30},
      {32, kRate50},     {33, kRate59_94},  {34, kRate60},  // 1080p
      {1, kRate25},      {2, kRate29_97},   {3, kRate25},      {4, kRate29_97},  {5, kRate25},
      {6, kRate29_97},   {39, kRate25},     {40, kRate29_97},  {41, kRate25},    {42, kRate29_97},
      {43, kRate25},     {44, kRate29_97},  {236, kRate25},  // D-10
      {7, kRate25},      {8, kRate29_97},   {9, kRate25},      {10, kRate29_97}, {11, kRate25},
      {12, kRate29_97},  {242, kRate25},    {243, kRate29_97}, {244, kRate25},   {245, kRate29_97},
      {246, kRate25},    {247, kRate29_97},  // DV, DVCPRO, DVCPRO 50
      {35, kRate50},     {36, kRate59_94},  {37, kRate25},     {38, kRate29_97}, {248, kRate50},
      {249, kRate59_94}, {250, kRate25},    {251, kRate29_97},  // DVCPRO HD
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("file type " + std::to_string(c.fileType));
    const MWFileTypeInfo info = describeFileType(tables(), c.fileType);
    EXPECT_EQ(info.editRates, std::vector<uint32_t>{c.rate});
    WrapOptions o;
    o.fileType = c.fileType;
    o.essencePath = put("e.ess", makeEssenceForFileType(tables(), c.fileType, 1));
    o.outputPath = (dir_ / "out.mxf").string();
    o.editRate = c.rate;
    EXPECT_EQ(runWrapJob(o, tables()).frames, 1u);
    fs::remove(o.outputPath);
    // A rate of the other line system, and one of no system at all.
    for (uint32_t wrong : {c.rate == kRate25 ? kRate50 : kRate25, packEditRate(7, 3)}) {
      o.editRate = wrong;
      try {
        runWrapJob(o, tables());
        ADD_FAILURE() << "wrapped at " << editRateText(wrong);
      } catch (const WrapError& e) {
        EXPECT_EQ(e.reason(), "edit rate " + editRateText(wrong) + ", file type " +
                                  std::to_string(c.fileType) + " (" + info.family + ") takes " +
                                  editRateText(c.rate));
      }
      EXPECT_FALSE(fs::exists(o.outputPath));
    }
  }
}

// The listing shows what the row and its picture coding row give, as the
// tables fix it.
TEST(WrapJobList, ListsEveryFileType) {
  const auto types = listFileTypes(tables());
  ASSERT_EQ(types.size(), 394u);
  std::vector<std::string> lines;
  for (const MWFileTypeInfo& t : types) lines.push_back(fileTypeLine(t));
  EXPECT_EQ(
      lines[0],
      "1  D-10 50 Mb/s  4:2:2 8-bit  720x608 stored, 720x576 shown, separate fields  250000 bytes a frame  "
      "25/1  OP1a D-10 content packages");
  EXPECT_EQ(lines[3].rfind("2  D-10 50 Mb/s  4:2:2 8-bit  720x512 stored, 720x486 shown", 0), 0u) << lines[3];
  const auto lineOf = [&](uint32_t fileType) {
    for (size_t i = 0; i < types.size(); ++i)
      if (types[i].fileType == fileType) return lines[i];
    return std::string();
  };
  EXPECT_EQ(
      lineOf(242),
      "242  DV  4:2:0 8-bit  720x576 stored, 720x576 shown, separate fields  144000 bytes a frame  25/1  "
      "OP-Atom clip-wrapped");
  EXPECT_EQ(
      lineOf(63),
      "63  AVC-Intra 100  4:2:2 10-bit  1920x1080 stored, 1920x1080 shown, separate fields  512 + 472064 "
      "bytes a frame  30000/1001  OP1a frame-wrapped");
  EXPECT_EQ(
      lineOf(399),
      "399  Corlen 422 Varo  4:2:2 10-bit  1440x1080 stored, 1440x1080 shown, full frames  variable frame "
      "size  any rate  OP1a frame-wrapped, partition every 600 frames");
  EXPECT_EQ(
      lineOf(240),
      "240  AVC-Intra 100  4:2:2 10-bit  1920x1080 stored, 1920x1080 shown, separate fields  512 + 568320 "
      "bytes a frame  25/1  OP1a frame-wrapped, AS-11 UK DPP");
  // The D-10 UK DPP type has no segmentation track for --parts.
  EXPECT_EQ(
      lineOf(236),
      "236  D-10 50 Mb/s  4:2:2 8-bit  720x608 stored, 720x576 shown, separate fields  250000 bytes a frame  "
      "25/1  OP1a D-10 content packages, AS-11 UK DPP without parts track");
  EXPECT_EQ(
      lineOf(84),
      "84  MPEG-2 long GOP  4:2:2 8-bit  1280x720 stored, 1280x720 shown, full frames  variable frame size  "
      "any rate  OP1a frame-wrapped, partition every 600 frames");
  EXPECT_EQ(lineOf(13).substr(lineOf(13).size() - 14), "  not writable") << lineOf(13);
  // The writer writes JPEG 2000, the wrap job has no essence for it.
  const std::string jpeg2000 = "  (wrap takes no essence for it)";
  EXPECT_EQ(lineOf(100).substr(lineOf(100).size() - jpeg2000.size()), jpeg2000) << lineOf(100);
  EXPECT_EQ(lineOf(84).find(jpeg2000), std::string::npos);
  // AVC-Intra file types of different picture coding rows (class, raster or
  // rate family) never read alike.
  for (size_t i = 0; i < types.size(); ++i) {
    for (size_t k = i + 1; k < types.size(); ++k) {
      if (types[i].essenceKind == "avci" && types[k].essenceKind == "avci" &&
          types[i].codingRow != types[k].codingRow) {
        EXPECT_NE(lines[i].substr(lines[i].find(' ')), lines[k].substr(lines[k].find(' ')))
            << types[i].fileType << " and " << types[k].fileType;
      }
    }
  }
}

TEST(WrapJobList, EssenceKindsTakenAreThoseOfTheFileTypes) {
  const std::set<std::string> kinds = essenceKindsTaken(tables());
  std::set<std::string> seen;
  for (const MWFileTypeInfo& t : listFileTypes(tables())) {
    if (!t.essenceKind.empty()) {
      EXPECT_TRUE(kinds.count(t.essenceKind)) << t.fileType;
    }
    seen.insert(t.essenceKind);
  }
  for (const std::string& kind : kinds) EXPECT_TRUE(seen.count(kind)) << kind;
  for (const char* kind : {"avci", "mpeg2", "dif", "2vuy", "corlen"}) EXPECT_TRUE(kinds.count(kind)) << kind;
  for (const char* kind : {"", "v210"}) EXPECT_FALSE(kinds.count(kind)) << kind;
}

TEST(WrapJobText, ListsJoinTheLastTwoByTheirOwnWord) {
  struct ListCase {
    std::vector<std::string> items;
    std::string text;
  };
  const ListCase cases[] = {
      {{}, ""}, {{"236"}, "236"}, {{"1", "2"}, "1 and 2"}, {{"1", "2", "3", "4"}, "1, 2, 3 and 4"}};
  for (const ListCase& c : cases) EXPECT_EQ(joinedList(c.items, ", ", " and "), c.text) << c.text;
  EXPECT_EQ(editRatesText({MXF::kRate25, MXF::kRate29_97, MXF::kRate50}, ", ", " or "),
            "25/1, 30000/1001 or 50/1");
  EXPECT_EQ(editRatesText({MXF::kRate25, MXF::kRate50}, " "), "25/1 50/1");
}

TEST_F(WrapJobTest, RefusesBadOptionsAndDamagedEssence) {
  WrapOptions o;
  o.fileType = 7;
  o.editRate = MXF::kRate25;
  o.outputPath = (dir_ / "out.mxf").string();
  o.essencePath = put("dv.dif", makeDIFFrames(2, 144000).bytes);
  auto offsetOf = [&](const WrapOptions& opt) -> int64_t {
    try {
      runWrapJob(opt, tables());
    } catch (const WrapError& e) {
      return static_cast<int64_t>(e.offset());
    }
    return -1;
  };
  WrapOptions unknown = o;
  unknown.fileType = 74;
  EXPECT_EQ(offsetOf(unknown), 0);
  WrapOptions noRate = o;
  noRate.editRate = 0;
  EXPECT_EQ(offsetOf(noRate), 0);
  WrapOptions j2k = o;
  j2k.fileType = 100;
  EXPECT_EQ(offsetOf(j2k), 0);
  Bytes cut = makeDIFFrames(2, 144000).bytes;
  cut.resize(144000 + 5000);
  WrapOptions truncated = o;
  truncated.essencePath = put("cut.dif", cut);
  EXPECT_EQ(offsetOf(truncated), 144000);
  try {
    runWrapJob(truncated, tables());
    ADD_FAILURE() << "no WrapError";
  } catch (const WrapError& e) {
    EXPECT_EQ(e.file(), truncated.essencePath);
  }
  WrapOptions badWav = o;
  badWav.wavPath = put("bad.wav", Bytes(40, 0x33));
  EXPECT_EQ(offsetOf(badWav), 0);
  try {
    runWrapJob(badWav, tables());
    ADD_FAILURE() << "no WrapError";
  } catch (const WrapError& e) {
    EXPECT_EQ(e.file(), badWav.wavPath);
  }
  WrapOptions missing = o;
  missing.essencePath = (dir_ / "missing").string();
  EXPECT_EQ(offsetOf(missing), 0);
}

}  // namespace

namespace {

using namespace MXWrap;
using namespace MXWrap::Testing;
using Bytes = std::vector<uint8_t>;

// AVC-Intra essence of a file type with its first frame 7 bytes short.
Bytes shortAccessUnit(uint32_t fileType) {
  const MWFileTypeInfo t = describeFileType(tables(), fileType);
  AVCIntraShape shape;
  shape.width = t.coding->storedWidth;
  shape.height = t.storedLines();
  const SampleStream s = makeAVCIntraStream(2, t.coding->frameBytes, true, true, 1, shape);
  Bytes b = s.bytes;
  b.erase(b.begin() + std::ptrdiff_t(s.frameOffsets[1]) - 7, b.begin() + std::ptrdiff_t(s.frameOffsets[1]));
  return b;
}

// AVC-Intra essence of a file type whose sequence parameter sets are timed
// at timeScale / (2 x unitsInTick) frames a second.
Bytes timedAccessUnits(uint32_t fileType, uint32_t timeScale, uint32_t unitsInTick) {
  const MWFileTypeInfo t = describeFileType(tables(), fileType);
  AVCIntraShape shape;
  shape.width = t.coding->storedWidth;
  shape.height = t.storedLines();
  shape.interlaced = t.coding->frameLayout == 1;
  shape.chromaFormat = t.coding->verticalSubsampling == 2 ? 1 : 2;
  shape.timeScale = timeScale;
  shape.unitsInTick = unitsInTick;
  return makeAVCIntraStream(2, t.coding->frameBytes, true, true, 1, shape).bytes;
}

// D-10 525-line (or 625-line) I pictures of `sliceBytes` a slice row, at
// 29.97 by their sequence headers.
Bytes d10Stream(int frames, size_t sliceBytes, uint32_t aspect = 2, uint32_t height = 512) {
  MPEG2Shape shape;
  shape.width = 720;
  shape.height = height;
  shape.chromaFormat = 2;
  shape.aspect = aspect;
  shape.profileAndLevel = 0x85;
  shape.allRows = true;
  return makeMPEG2Stream(longGOPPattern(frames, 1), sliceBytes, 1, shape).bytes;
}

// Long-GOP 1920x1080 4:2:2 interlaced MPEG-2 at 25 (file type 85's kind) of
// the pictures, with slices of sliceBytes, changed by `change`.
SampleStream longGOPSample(const std::vector<MPEG2Picture>& pictures, size_t sliceBytes,
                           const std::function<void(MPEG2Shape&)>& change) {
  MPEG2Shape shape;
  shape.chromaFormat = 2;
  shape.profileAndLevel = 0x82;
  shape.allRows = true;
  shape.frameRateCode = 3;  // 25
  change(shape);
  return makeMPEG2Stream(pictures, sliceBytes, 1, shape);
}

Bytes longGOPStream(const std::function<void(MPEG2Shape&)>& change) {
  return longGOPSample(longGOPPattern(2, 2), 200, change).bytes;
}

// One 1920x1080 Corlen frame of the file type's profile in a stream of the
// given field mode.
Bytes corlen1080(uint32_t fileType, int32_t fieldMode) {
  MediaStreamHeader h = makeStreamHeader(1920, 1080, fieldMode, 25, 1);
  h.codecType = describeFileType(tables(), fileType).corlenCodecType;
  return makeCorlenStream(h, {5000}).bytes;
}

Bytes corlenStream(uint32_t codecType) {
  MediaStreamHeader h = makeStreamHeader(1280, 720, 0, 25, 1);
  h.codecType = codecType;
  return makeCorlenStream(h, {400, 400}).bytes;
}

// A 1280x720 Corlen stream whose second frame's header gives 1920x1080.
SampleStream corlenStreamWithA1080Frame() {
  SampleStream s = makeCorlenStream(makeStreamHeader(1280, 720, 0, 25, 1), {5000, 5000});
  uint8_t* header = s.bytes.data() + s.frameOffsets[1] + 8;
  header[8] = 1920 >> 8;
  header[9] = 1920 & 255;
  header[10] = 1080 >> 8;
  header[11] = 1080 & 255;
  return s;
}

// A D-10 picture followed by zero stuffing past the constant frame size is
// wrapped as the picture padded to that size, as one without the stuffing.
TEST_F(WrapJobTest, D10ZeroStuffingPastTheFrameSizeIsThePadding) {
  const uint32_t frameBytes = describeFileType(tables(), 2).coding->frameBytes;
  const Bytes plain = d10Stream(2, 2000);
  // The second frame opens with its sequence header.
  size_t second = 0;
  for (size_t i = 4; i + 4 <= plain.size() && !second; ++i)
    if (plain[i] == 0 && plain[i + 1] == 0 && plain[i + 2] == 1 && plain[i + 3] == 0xB3) second = i;
  ASSERT_NE(second, 0u);
  Bytes stuffed = plain;
  stuffed.insert(stuffed.begin() + std::ptrdiff_t(second), frameBytes + 100 - second, 0);
  Bytes files[2];
  for (int i = 0; i < 2; ++i) {
    WrapOptions o;
    o.fileType = 2;
    o.editRate = MXF::kRate29_97;
    o.essencePath = put("d10.m2v", i ? stuffed : plain);
    o.outputPath = (dir_ / "d10.mxf").string();
    EXPECT_EQ(runWrapJob(o, tables()).frames, 2u);
    files[i] = get(o.outputPath);
    expectWrappedFile(files[i], 2);
  }
  // The files differ in their creation times and identifiers only: their
  // essence elements are the same.
  const auto elements = [](const Bytes& f) {
    std::vector<Bytes> out;
    for (const auto& item : MXF::Testing::walkFile(f).items)
      if (MXF::Testing::isPictureElementKey(item.key))
        out.emplace_back(f.begin() + std::ptrdiff_t(item.offset),
                         f.begin() + std::ptrdiff_t(item.offset + item.size));
    return out;
  };
  EXPECT_EQ(elements(files[1]), elements(files[0]));
  EXPECT_EQ(elements(files[0]).size(), 2u);
}

// Frames coded as two field pictures are wrapped one frame an edit unit,
// both fields in its picture element, as the essence holds them; a field
// without its other field, and a D-10 field that is no I picture, are refused.
TEST_F(WrapJobTest, WrapsFramesCodedAsFieldPictures) {
  const auto fieldStream = [](uint32_t fileType, int frames, int gopLength) {
    MPEG2Shape shape;
    if (fileType == 1) {
      shape.width = 720;
      shape.height = 608;
      shape.profileAndLevel = 0x85;
    } else {
      shape.profileAndLevel = 0x82;
    }
    shape.chromaFormat = 2;
    shape.allRows = true;
    shape.frameRateCode = 3;  // 25
    shape.progressiveFrame = false;
    shape.fieldPictures = true;
    return makeMPEG2Stream(longGOPPattern(frames, gopLength), 100, 1, shape);
  };
  for (const auto& [fileType, gopLength] : {std::pair{1u, 1}, std::pair{85u, 6}}) {
    SCOPED_TRACE(fileType);
    const SampleStream s = fieldStream(fileType, 12, gopLength);
    WrapOptions o;
    o.fileType = fileType;
    o.editRate = MXF::kRate25;
    o.essencePath = put("f.m2v", s.bytes);
    o.outputPath = (dir_ / "f.mxf").string();
    const WrapResult r = runWrapJob(o, tables());
    EXPECT_EQ(r.frames, 12u);
    const Bytes f = get(o.outputPath);
    expectWrappedFile(f, 12);
    if (fileType != 85) continue;
    // Each picture element holds its frame's two fields.
    const MXF::Testing::FileWalk w = MXF::Testing::walkFile(f);
    size_t frame = 0;
    for (const auto& item : w.items) {
      if (!MXF::Testing::isPictureElementKey(item.key)) continue;
      ASSERT_LT(frame, s.frameSizes.size());
      EXPECT_EQ(item.size, s.frameSizes[frame] + 20) << frame;  // key and 4-byte length
      ++frame;
    }
    EXPECT_EQ(frame, 12u);
  }
  struct Refusal {
    const char* name;
    uint32_t fileType;
    std::function<void(Bytes&, const SampleStream&)> damage;
    const char* message;
  };
  // The picture header of the second field of frame 1.
  const auto secondField = [](const Bytes& b, const SampleStream& s) {
    size_t at = 0;
    for (size_t i = s.frameOffsets[1] + 4; i + 4 <= s.frameOffsets[1] + s.frameSizes[1]; ++i)
      if (b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1 && b[i + 3] == 0) at = i;
    return at;
  };
  const Refusal refusals[] = {
      {"a top field alone", 85,
       [&](Bytes& b, const SampleStream& s) {
         b.erase(b.begin() + std::ptrdiff_t(secondField(b, s)),
                 b.begin() + std::ptrdiff_t(s.frameOffsets[2]));
       },
       "an MPEG-2 top field picture without a bottom field after it"},
      {"two top fields", 85, [&](Bytes& b, const SampleStream& s) { b[secondField(b, s) + 10] = 0xf1; },
       "an MPEG-2 top field picture without a bottom field after it"},
      {"a D-10 frame whose second field is a P picture", 1,
       [&](Bytes& b, const SampleStream& s) { b[secondField(b, s) + 5] = 2 << 3; },
       "a second field of a P picture, file type 1 (D-10 50 Mb/s) takes I pictures only"},
  };
  for (const Refusal& c : refusals) {
    SCOPED_TRACE(c.name);
    const SampleStream s = fieldStream(c.fileType, 3, c.fileType == 1 ? 1 : 3);
    Bytes b = s.bytes;
    c.damage(b, s);
    WrapOptions o;
    o.fileType = c.fileType;
    o.editRate = MXF::kRate25;
    o.essencePath = put("f.m2v", b);
    o.outputPath = (dir_ / "bad.mxf").string();
    try {
      runWrapJob(o, tables());
      ADD_FAILURE() << "wrapped";
    } catch (const WrapError& e) {
      EXPECT_NE(e.reason().find(c.message), std::string::npos) << e.reason();
      EXPECT_EQ(e.offset(), s.frameOffsets[1]);
    }
    EXPECT_FALSE(fs::exists(o.outputPath));
  }
}

// Essence that does not fit the file type is refused before anything is
// written, with the offset of what does not fit and both sides named.
TEST_F(WrapJobTest, RefusesEssenceTheFileTypeDoesNotTake) {
  struct Refusal {
    const char* name;
    uint32_t fileType, rate;
    Bytes essence;
    const char* kind;  // "" for the file type's own
    Bytes wav;
    int64_t offset;  // in the essence, or the WAV file when there is one; -1 for an option
    const char* message;
  };
  const Bytes class100i30 = makeEssenceForFileType(tables(), 63, 2);
  const SampleStream mixedRaster = corlenStreamWithA1080Frame();
  const SampleStream shortCorlen = makeCorlenStream(makeStreamHeader(1280, 720, 0, 25, 1), {400});
  const SampleStream longGOP = longGOPSample(longGOPPattern(36, 36), 10, [](MPEG2Shape&) {});
  // GOPs of two pictures, the second without a sequence header in front.
  const SampleStream twoGOPs = longGOPSample(longGOPPattern(4, 2), 10, [](MPEG2Shape&) {});
  Bytes noSequenceHeader = twoGOPs.bytes;
  noSequenceHeader.erase(noSequenceHeader.begin() + std::ptrdiff_t(twoGOPs.frameOffsets[2]),
                         noSequenceHeader.begin() + std::ptrdiff_t(twoGOPs.frameOffsets[2]) + 22);
  const Bytes cut = [] {
    Bytes b = makeEssenceForFileType(tables(), 1, 2);
    b.resize(1000);
    return b;
  }();
  const Refusal cases[] = {
      {"Class 100 29.97 as Class 100 25",
       62,
       MXF::kRate25,
       class100i30,
       "",
       {},
       0,
       "an AVC-Intra access unit of 472576 bytes with a 512-byte parameter-set block, file type 62 "
       "(AVC-Intra "
       "100) takes 568832 bytes with a 512-byte parameter-set block or 568320 without"},
      {"Class 100 29.97 as Class 200 25",
       76,
       MXF::kRate25,
       class100i30,
       "",
       {},
       0,
       "file type 76 (AVC-Intra 200) takes 1144320 bytes"},
      {"Class 100 29.97 as Class 200 29.97",
       77,
       MXF::kRate29_97,
       class100i30,
       "",
       {},
       0,
       "file type 77 (AVC-Intra 200) takes 952832 bytes"},
      {"1080p as 1080i",
       50,
       MXF::kRate25,
       makeEssenceForFileType(tables(), 53, 2),
       "",
       {},
       0,
       "AVC-Intra of 1440x1080 progressive 4:2:0 10-bit, file type 50 (AVC-Intra 50) takes 1440x1080 "
       "interlaced "
       "4:2:0 10-bit"},
      {"720p timed at 50 wrapped at 25",
       58,
       MXF::kRate25,
       timedAccessUnits(58, 100, 1),
       "",
       {},
       0,
       "AVC-Intra timed at 50/1 frames a second by its sequence parameter set, against the edit rate 25/1"},
      {"1080i timed at 29.97 wrapped at 25",
       62,
       MXF::kRate25,
       timedAccessUnits(62, 60000, 1001),
       "",
       {},
       0,
       "AVC-Intra timed at 30000/1001 frames a second by its sequence parameter set, against the edit rate "
       "25/1"},
      {"parameter-set block whose filler's start code is damaged",
       63,
       MXF::kRate29_97,
       [] {
         // The unit behind the block starts at byte 512 (its start code's
         // 01 at 515); a flipped bit there merges it into the block.
         Bytes b = makeEssenceForFileType(tables(), 63, 1);
         b[515] ^= 3;
         return b;
       }(),
       "",
       {},
       0,
       "an AVC-Intra access unit of 472576 bytes whose parameter sets do not form a 512-byte block"},
      {"access unit 7 bytes short",
       63,
       MXF::kRate29_97,
       shortAccessUnit(63),
       "",
       {},
       0,
       "an AVC-Intra access unit of 472569 bytes with a 512-byte parameter-set block"},
      {"rate the row is not made for",
       35,
       MXF::kRate29_97,
       makeEssenceForFileType(tables(), 35, 1),
       "",
       {},
       -1,
       "edit rate 30000/1001, file type 35 (DVCPRO HD) takes 50/1"},
      {"525-line D-10 picture over the frame size",
       2,
       MXF::kRate29_97,
       d10Stream(1, 6600),
       "",
       {},
       0,
       "bytes, file type 2 (D-10 50 Mb/s) takes at most 208541 bytes a frame"},
      {"long GOP into D-10",
       1,
       MXF::kRate25,
       makeEssenceForFileType(tables(), 85, 3),
       "",
       {},
       0,
       "MPEG-2 video of 1920x1080 4:2:2, file type 1 (D-10 50 Mb/s) takes 720x576-608 4:2:2"},
      {"truncated D-10 stream",
       1,
       MXF::kRate25,
       cut,
       "",
       {},
       1000,
       "truncated MPEG-2 picture (from byte 0): its slices end at macroblock row"},
      {"32-bit sound for D-10", 1, MXF::kRate25, makeEssenceForFileType(tables(), 1, 1), "",
       makeWav({2, 32, 48000, 1920, false, false, false}), 34,
       "32-bit WAV sound, file type 1 (D-10 50 Mb/s) takes 16- or 24-bit samples"},
      {"DVCPRO 50 as DVCPRO HD",
       35,
       MXF::kRate50,
       makeEssenceForFileType(tables(), 11, 2),
       "",
       {},
       0,
       "DIF frames of a 50 Hz DVCPRO 50 system, file type 35 (DVCPRO HD) takes 50 Hz DVCPRO HD 720"},
      {"DV as DVCPRO",
       9,
       MXF::kRate25,
       makeEssenceForFileType(tables(), 7, 2),
       "",
       {},
       0,
       "DIF frames of a 50 Hz DV system, file type 9 (DVCPRO) takes 50 Hz DVCPRO"},
      {"v210 as 2vuy",
       14,
       MXF::kRate25,
       makeRawFrames(1, 1105920).bytes,
       "v210",
       {},
       0,
       "v210 frames of 1105920 bytes, file type 14 (uncompressed 2vuy) takes 2vuy frames of 829440 bytes"},
      {"another Corlen profile",
       272,
       MXF::kRate25,
       corlenStream(0x63726368),
       "",
       {},
       8,
       "a 'crch' stream, file type 272 (Corlen 422) takes 'crcn'"},
      {"no Corlen profile at all",
       273,
       MXF::kRate25,
       corlenStream(0x61626364),
       "",
       {},
       8,
       "a 'abcd' stream, file type 273 (Corlen 422 Kesto) takes 'crco'"},
      {"a Corlen frame of another raster",
       272,
       MXF::kRate25,
       mixedRaster.bytes,
       "",
       {},
       int64_t(mixedRaster.frameOffsets[1]),
       "Corlen frame: its header gives 1920x1080, the stream 1280x720"},
      {"Corlen frames too short for their raster",
       272,
       MXF::kRate25,
       shortCorlen.bytes,
       "",
       {},
       int64_t(shortCorlen.frameOffsets[0]),
       "Corlen frame: 400 bytes cannot hold a 1280x720 picture"},
      {"sound with OP-Atom", 251, MXF::kRate29_97, makeEssenceForFileType(tables(), 251, 1), "",
       makeWav({2, 24, 48000, 1602, false, false, false}), -1,
       "file type 251 is OP-Atom, whose file holds the picture alone: it takes no sound"},
      // Its sound elements would hold nothing: no share of 48 kHz sound is known at 48 frames a second.
      {"sound at a rate without a sound cadence", 272, MXF::packEditRate(48, 1), corlenStream(0x6372636E), "",
       makeWav({2, 16, 48000, 1000, false, false, false}), -1,
       "sound at edit rate 48/1: sound is wrapped at 24000/1001, 24/1, 25/1, 30000/1001, 30/1, 50/1, "
       "60000/1001 "
       "or 60/1 only"},
      {"MPEG-2 timed at 25 wrapped at 29.97",
       85,
       MXF::kRate29_97,
       longGOPStream([](MPEG2Shape&) {}),
       "",
       {},
       0,
       "MPEG-2 timed at 25/1 frames a second by its sequence header, against the edit rate 30000/1001"},
      {"MPEG-2 timed at 50 by its frame rate extension",
       85,
       MXF::kRate25,
       [] {
         Bytes b = longGOPStream([](MPEG2Shape&) {});
         b[12 + 4 + 5] |= 1 << 5;  // frame_rate_extension_n 1: twice the code's 25
         return b;
       }(),
       "",
       {},
       0,
       "MPEG-2 timed at 50/1 frames a second by its sequence header, against the edit rate 25/1"},
      {"D-10 625 timed at 29.97",
       1,
       MXF::kRate25,
       d10Stream(1, 5000, 2, 608),
       "",
       {},
       0,
       "MPEG-2 timed at 30000/1001 frames a second by its sequence header, against the edit rate 25/1"},
      // The file's index takes 31 display positions a GOP.
      {"a GOP of 36 pictures",
       85,
       MXF::kRate25,
       longGOP.bytes,
       "",
       {},
       int64_t(longGOP.frameOffsets[30]),
       "an MPEG-2 picture of temporal_reference 32, file type 85 (MPEG-2 long GOP) takes GOPs of at most 31 "
       "pictures"},
      {"a GOP without a sequence header",
       85,
       MXF::kRate25,
       noSequenceHeader,
       "",
       {},
       int64_t(twoGOPs.frameOffsets[2]),
       "an MPEG-2 picture of temporal_reference 2, which an earlier picture of its GOP has (a GOP starts at "
       "an I picture with a sequence header in front)"},
      {"MPEG-2 frame rate code that names no rate",
       85,
       MXF::kRate25,
       longGOPStream([](MPEG2Shape& s) { s.frameRateCode = 0; }),
       "",
       {},
       0,
       "MPEG-2 sequence header with frame_rate_code 0, which names no frame rate"},
      {"progressive MPEG-2 as separate fields",
       85,
       MXF::kRate25,
       longGOPStream([](MPEG2Shape& s) { s.progressive = true; }),
       "",
       {},
       0,
       "progressive MPEG-2 video (progressive_sequence 1), file type 85 (MPEG-2 long GOP) takes interlaced "
       "video"},
      {"interlaced MPEG-2 pictures as full frames",
       84,
       MXF::kRate25,
       longGOPStream([](MPEG2Shape& s) {
         s.width = 1280;
         s.height = 720;
         s.progressiveFrame = false;
       }),
       "",
       {},
       0,
       "an interlaced MPEG-2 picture (progressive_frame 0), file type 84 (MPEG-2 long GOP) takes "
       "progressive frames"},
      {"progressive Corlen as separate fields",
       342,
       MXF::kRate25,
       corlen1080(342, 0),
       "",
       {},
       20,
       "a progressive Corlen stream, file type 342"},
      {"interlaced Corlen as full frames",
       334,
       MXF::kRate25,
       corlen1080(334, 2),
       "",
       {},
       20,
       "an interlaced Corlen stream, file type 334"},
      {"essence of another family",
       63,
       MXF::kRate29_97,
       makeDIFFrames(1, 144000).bytes,
       "dif",
       {},
       0,
       "dif essence, file type 63 (AVC-Intra 100) takes avci essence"},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.name);
    WrapOptions o;
    o.fileType = c.fileType;
    o.editRate = c.rate;
    o.essenceKind = c.kind;
    o.essencePath = put("e.ess", c.essence);
    if (!c.wav.empty()) o.wavPath = put("s.wav", c.wav);
    o.outputPath = (dir_ / "out.mxf").string();
    try {
      runWrapJob(o, tables());
      ADD_FAILURE() << "wrapped";
    } catch (const WrapError& e) {
      EXPECT_NE(e.reason().find(c.message), std::string::npos) << e.reason();
      if (c.offset < 0) {
        EXPECT_EQ(e.file(), "");
      } else {
        EXPECT_EQ(e.file(), c.wav.empty() ? o.essencePath : o.wavPath);
        EXPECT_EQ(int64_t(e.offset()), c.offset);
      }
    }
    EXPECT_FALSE(fs::exists(o.outputPath));
  }
}

// Raw frames are taken as they come: a stream or an MXF file given as raw
// essence is refused, naming what it is, whether or not its size is a whole
// number of frames, and no file is made.
TEST_F(WrapJobTest, RawEssenceThatIsAStreamOrAnMXFFileIsRefused) {
  const size_t frameBytes = 829440;  // file type 14, 720x576 2vuy
  struct Impostor {
    const char* name;
    Bytes bytes;
    const char* what;
  };
  const Impostor cases[] = {
      {"Corlen stream", corlenStream(0x6372636E), "a mediahost stream of 'crcn' frames"},
      {"AVC-Intra stream", makeEssenceForFileType(tables(), 63, 1),
       "an AVC elementary stream (AVC-Intra or H.264, Annex B)"},
      {"MXF file", makeSampleMXF(14, 1), "an MXF file"},
  };
  for (const Impostor& c : cases) {
    for (const bool whole : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (whole ? ", padded to whole frames" : ""));
      Bytes bytes = c.bytes;
      if (whole) bytes.resize((bytes.size() + frameBytes - 1) / frameBytes * frameBytes, 0x80);
      WrapOptions o;
      o.fileType = 14;
      o.editRate = MXF::kRate25;
      o.essencePath = put("in.raw", bytes);
      o.outputPath = (dir_ / "out.mxf").string();
      try {
        runWrapJob(o, tables());
        ADD_FAILURE() << "wrapped";
      } catch (const WrapError& e) {
        EXPECT_EQ(e.reason(), o.essencePath + " is " + c.what + ", not raw 2vuy essence");
        EXPECT_EQ(e.file(), "");
      }
      EXPECT_FALSE(fs::exists(o.outputPath));
    }
  }
}

// Essence of a kind with a form of its own whose first frame fails is named
// as the stream or file it is when it opens as one of another kind; essence
// of its own form keeps the error its first frame gets.
TEST_F(WrapJobTest, EssenceOfAnotherKindIsNamedAsWhatItIs) {
  struct Impostor {
    const char* name;
    uint32_t fileType, editRate;
    Bytes essence;
    std::string message;  // the reason, after the path for a named file
  };
  const Impostor cases[] = {
      {"Corlen stream as AVC-Intra", 63, MXF::kRate29_97, corlenStream(0x6372636E),
       " is a mediahost stream of 'crcn' frames, not AVC-Intra essence"},
      {"MXF file as AVC-Intra", 63, MXF::kRate29_97, makeSampleMXF(14, 1),
       " is an MXF file, not AVC-Intra essence"},
      {"AVC-Intra as DV", 7, MXF::kRate25, makeEssenceForFileType(tables(), 63, 1),
       " is an AVC elementary stream (AVC-Intra or H.264, Annex B), not DV (DIF) essence"},
      {"Corlen stream as DV", 7, MXF::kRate25, corlenStream(0x6372636E),
       " is a mediahost stream of 'crcn' frames, not DV (DIF) essence"},
      // AVC-Intra 50 720p for a Class 100 1080 type: its own kind, its own error.
      {"AVC-Intra of another class", 63, MXF::kRate29_97, makeEssenceForFileType(tables(), 46, 1), ""},
  };
  for (const Impostor& c : cases) {
    SCOPED_TRACE(c.name);
    WrapOptions o;
    o.fileType = c.fileType;
    o.editRate = c.editRate;
    o.essencePath = put("in.bin", c.essence);
    o.outputPath = (dir_ / "out.mxf").string();
    try {
      runWrapJob(o, tables());
      ADD_FAILURE() << "wrapped";
    } catch (const WrapError& e) {
      if (c.message.empty()) {
        EXPECT_EQ(e.reason().find(" is an AVC"), std::string::npos) << e.reason();
        EXPECT_EQ(e.file(), o.essencePath);
      } else {
        EXPECT_EQ(e.reason(), o.essencePath + c.message);
        EXPECT_EQ(e.file(), "");
      }
    }
    EXPECT_FALSE(fs::exists(o.outputPath));
  }
}

// The look at the essence's start, before the edit rate is known: the
// refusals of the job's first pass for what it finds there, none for essence
// whose first frame fits.
TEST_F(WrapJobTest, EssenceStartIsCheckedBeforeTheRateIsKnown) {
  struct Start {
    const char* name;
    uint32_t fileType;
    Bytes essence;
    const char* message;  // "" when it fits
    bool inFile;          // the error names the essence and an offset
  };
  Bytes damaged = makeEssenceForFileType(tables(), 46, 2);
  damaged.resize(1000);
  const Start cases[] = {
      {"AVC-Intra without timing", 46, makeEssenceForFileType(tables(), 46, 2), "", false},
      {"AVC-Intra timed at another rate", 58, timedAccessUnits(58, 100, 1), "", false},
      {"long GOP", 84, makeEssenceForFileType(tables(), 84, 3), "", false},
      {"empty", 46, {}, "no frames in ", false},
      {"DIF frames as AVC-Intra", 46, makeDIFFrames(1, 144000).bytes,
       "AVC-Intra essence does not start with an access-unit delimiter", true},
      {"first access unit cut short", 46, damaged, "an AVC-Intra access unit of 1000 bytes", true},
      {"unknown file type", 74, makeEssenceForFileType(tables(), 46, 1), "unknown file type 74", false},
      {"a stream as raw frames", 14, corlenStream(0x6372636E), "is a mediahost stream of 'crcn' frames",
       false},
  };
  for (const Start& c : cases) {
    SCOPED_TRACE(c.name);
    WrapOptions o;
    o.fileType = c.fileType;
    o.essencePath = put("e.ess", c.essence);
    try {
      checkEssenceStart(o, tables());
      EXPECT_STREQ(c.message, "");
    } catch (const WrapError& e) {
      EXPECT_NE(*c.message, 0) << e.reason();
      EXPECT_NE(e.reason().find(c.message), std::string::npos) << e.reason();
      EXPECT_EQ(e.file(), c.inFile ? o.essencePath : "");
    }
  }
}

// AVC-Intra essence whose sequence parameter sets fix its frame rate wraps
// at that rate, in file types that take another rate for the same frames.
// The classes a sequence parameter set belongs to, for the decode of an
// elementary stream: the picture coding rows of its raster, those of its own
// frame rate when it fixes one, and none for a set outside the Intra profiles
// or of a raster no row has.
TEST(WrapJobAVCIntraClasses, ClassesOfASequenceParameterSet) {
  struct ClassCase {
    const char* name;
    AVCIntraShape shape;
    bool clearIntraFlag;
    std::vector<uint32_t> rows;  // picture coding rows
  };
  AVCIntraShape untimed1080i;
  AVCIntraShape timed1080i;
  timed1080i.timeScale = 60000;
  timed1080i.unitsInTick = 1001;
  AVCIntraShape timed720p;
  timed720p.width = 960;
  timed720p.height = 720;
  timed720p.interlaced = false;
  timed720p.chromaFormat = 1;
  timed720p.timeScale = 100;
  AVCIntraShape timedOtherRate = timed720p;  // 119.88, a rate no row is made for
  timedOtherRate.timeScale = 240000;
  timedOtherRate.unitsInTick = 1001;
  AVCIntraShape eightBit;
  eightBit.bitDepth = 8;
  AVCIntraShape uncropped;
  uncropped.height = 1088;
  const ClassCase cases[] = {
      {"1080i 4:2:2 untimed: Class 100 and 200 at both rate families", untimed1080i, false, {29, 30, 35, 36}},
      {"1080i 4:2:2 at 29.97: Class 100 and 200 of the 59.94 family", timed1080i, false, {30, 36}},
      {"720p 4:2:0 at 50: Class 50 of the 50 family", timed720p, false, {21}},
      {"720p 4:2:0 at 119.88: every Class 50 720p row", timedOtherRate, false, {21, 22}},
      {"not an Intra profile", timed1080i, true, {}},
      {"8-bit", eightBit, false, {}},
      {"1088 lines", uncropped, false, {}},
  };
  for (const ClassCase& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes nal = makeAVCSequenceNAL(c.shape);
    if (c.clearIntraFlag) nal[2] &= uint8_t(~0x10);
    MWAVCSequence s;
    ASSERT_TRUE(parseAVCSequence(nal.data() + 1, nal.size() - 1, &s));
    EXPECT_EQ(s.intraProfile, !c.clearIntraFlag);
    std::vector<uint32_t> rows;
    for (const MWFileTypeInfo& t : avcIntraClassesOf(tables(), s)) {
      rows.push_back(t.codingRow);
      EXPECT_EQ(t.essenceKind, "avci");
    }
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, c.rows);
  }
}

TEST_F(WrapJobTest, WrapsTimedAVCIntraAtItsOwnRate) {
  const Case cases[] = {
      {"720p 50", 58, MXF::kRate50, 0}, {"720p 25", 58, MXF::kRate25, 0}, {"1080i 25", 62, MXF::kRate25, 0}};
  const uint32_t timeScales[] = {100, 50, 50};
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    WrapOptions o;
    o.fileType = c.fileType;
    o.editRate = c.rate;
    o.essencePath = put("e.ess", timedAccessUnits(c.fileType, timeScales[i], 1));
    o.outputPath = (dir_ / "out.mxf").string();
    const WrapResult r = runWrapJob(o, tables());
    EXPECT_EQ(r.frames, 2u);
    expectWrappedFile(get(o.outputPath), r.frames);
  }
}

// A byte source that does not know its size, as a pipe.
class UnsizedInput : public MWInput {
 public:
  explicit UnsizedInput(std::unique_ptr<MWInput> input) : input_(std::move(input)) {}
  size_t read(uint8_t* dst, size_t n) override { return input_->read(dst, n); }

 private:
  std::unique_ptr<MWInput> input_;
};

// The result compares the WAV's sample frames with those of the sound track,
// which holds the picture's by the edit rate: 1920 a frame at 25, 1602 1601
// 1602 at 29.97. A data chunk of unknown size on an input of unknown size is
// counted to its end.
TEST_F(WrapJobTest, CountsTheWavAgainstThePicturesSound) {
  const struct {
    const char* name;
    uint32_t fileType, rate;
    uint64_t wavFrames;
    bool unsized;  // a WAV of unknown data size, from an input of unknown size
    uint64_t trackFrames;
  } cases[] = {
      {"25, longer", 14, MXF::kRate25, 96000, false, 5760},
      {"25, shorter", 14, MXF::kRate25, 2400, false, 5760},
      {"25, as long", 14, MXF::kRate25, 5760, false, 5760},
      {"29.97, as long", 15, MXF::kRate29_97, 4805, false, 4805},
      {"29.97, one sample frame longer", 15, MXF::kRate29_97, 4806, false, 4805},
      {"29.97, unknown size", 15, MXF::kRate29_97, 9000, true, 4805},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WrapOptions o;
    o.fileType = c.fileType;
    o.editRate = c.rate;
    o.essencePath = put("e.ess", makeEssenceForFileType(tables(), c.fileType, 3));
    o.wavPath = put("s.wav", makeWav({2, 16, 48000, c.wavFrames, false, false, c.unsized}));
    o.outputPath = (dir_ / "out.mxf").string();
    WrapStreams streams = fileStreams();
    if (c.unsized) {
      const auto open = streams.openInput;
      streams.openInput = [open, wav = o.wavPath](const std::string& path) -> std::unique_ptr<MWInput> {
        std::unique_ptr<MWInput> input = open(path);
        if (path == wav) return std::make_unique<UnsizedInput>(std::move(input));
        return input;
      };
    }
    const WrapResult r = runWrapJob(o, tables(), streams);
    EXPECT_EQ(r.frames, 3u);
    EXPECT_EQ(r.wavSampleFrames, c.wavFrames);
    EXPECT_EQ(r.soundSampleFrames, c.trackFrames);
  }
}

// The frames of an OP-Atom wrap lie in the one clip where its index says.
TEST_F(WrapJobTest, WrapsOPAtomFamilies) {
  const Case cases[] = {{"DV", 242, MXF::kRate25, 3},
                        {"DVCPRO HD", 251, MXF::kRate29_97, 3},
                        {"AVC-Intra", 267, MXF::kRate25, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes essence = makeEssenceForFileType(tables(), c.fileType, c.frames);
    WrapOptions o;
    o.fileType = c.fileType;
    o.editRate = c.rate;
    o.essencePath = put("e.ess", essence);
    o.outputPath = (dir_ / "o.mxf").string();
    EXPECT_EQ(runWrapJob(o, tables()).frames, uint64_t(c.frames));
    const Bytes f = get(o.outputPath);
    expectWrappedFile(f, uint64_t(c.frames));
    const MXF::Testing::ClipLayout clip = MXF::Testing::clipLayout(f, MXF::Testing::walkFile(f));
    ASSERT_EQ(clip.units.size(), size_t(c.frames));
    // Each edit unit holds its frame: AVC-Intra frames behind the 512-byte
    // block (the first frame's own, the writer's for the others); DIF frames
    // from the header block, whose subcode carries the time code.
    const MWFileTypeInfo t = describeFileType(tables(), c.fileType);
    const uint64_t e = t.coding->frameBytes, h = t.coding->headerBytes;
    for (int i = 0; i < c.frames; ++i) {
      SCOPED_TRACE(i);
      // Only the first AVC-Intra frame of the essence carries its block.
      const uint8_t* frame = essence.data() + h + uint64_t(i) * e;
      const uint8_t* unit = f.data() + clip.units[size_t(i)] + h;
      if (h) {
        // Behind the writer's block the frame's own delimiter becomes a filler unit.
        const bool ownBlock = i == 0;
        EXPECT_TRUE(std::equal(frame + 6, frame + e, unit + 6));
        EXPECT_EQ(Bytes(unit, unit + 6),
                  ownBlock ? Bytes(frame, frame + 6) : (Bytes{0, 0, 0, 1, 0x0c, 0x80}));
      } else {
        EXPECT_TRUE(std::equal(frame, frame + 80, unit));
        EXPECT_TRUE(std::equal(frame + e - 1000, frame + e, unit + e - 1000));
      }
    }
  }
}

}  // namespace

namespace {

using namespace MXWrap;
using namespace MXWrap::Testing;
using Bytes = std::vector<uint8_t>;

std::string pictureAspect(const Bytes& f) {
  const MWFileInfo info = inspectMXF(f.data(), f.size());
  for (const MWDescriptorInfo& d : info.descriptors)
    if (d.picture) return d.aspectRatio;
  return "";
}

// The picture aspect ratio is what the essence declares (an MPEG-2 sequence
// header, a DV source control pack), 16:9 when it declares none, or what the
// caller asks for; a D-10 sequence header keeps the ratio the file gives.
TEST_F(WrapJobTest, TakesTheAspectRatioFromTheEssence) {
  DIFShape dv43 = difShapeOfSize(144000);
  dv43.display = 0;
  struct AspectCase {
    const char* name;
    uint32_t fileType, rate;
    Bytes essence;
    uint32_t asked;
    const char* aspect;
  };
  const AspectCase cases[] = {
      {"4:3 D-10", 2, MXF::kRate29_97, d10Stream(2, 2000, 2), 0, "4:3"},
      {"4:3 D-10 made 16:9", 2, MXF::kRate29_97, d10Stream(2, 2000, 2), kAspect16x9, "16:9"},
      {"16:9 D-10", 2, MXF::kRate29_97, d10Stream(2, 2000, 3), 0, "16:9"},
      {"4:3 DV", 7, MXF::kRate25, makeDIFFrames(2, 144000, 1, dv43).bytes, 0, "4:3"},
      {"16:9 DV made 4:3", 7, MXF::kRate25, makeDIFFrames(2, 144000).bytes, kAspect4x3, "4:3"},
      {"uncompressed, which declares none", 14, MXF::kRate25, makeEssenceForFileType(tables(), 14, 1), 0,
       "16:9"},
  };
  for (const AspectCase& c : cases) {
    SCOPED_TRACE(c.name);
    WrapOptions o;
    o.fileType = c.fileType;
    o.editRate = c.rate;
    o.aspectRatio = c.asked;
    o.essencePath = put("e.ess", c.essence);
    o.outputPath = (dir_ / "o.mxf").string();
    runWrapJob(o, tables());
    const Bytes f = get(o.outputPath);
    EXPECT_EQ(pictureAspect(f), c.aspect);
    if (c.fileType == 2) {
      // aspect_ratio_information of the first sequence header: 2 for 4:3, 3 for 16:9.
      const MXF::Testing::FileWalk w = MXF::Testing::walkFile(f);
      for (const auto& item : w.items) {
        if (!MXF::Testing::isPictureElementKey(item.key)) continue;
        const uint8_t* sequence = f.data() + item.offset + 20;
        ASSERT_EQ(sequence[3], 0xB3);
        EXPECT_EQ(sequence[7] >> 4, std::string(c.aspect) == "4:3" ? 2 : 3);
        break;
      }
    }
  }
}

// --parts gives the UK DPP framework's Total Number Of Parts.
TEST_F(WrapJobTest, PartsSetTheirTotal) {
  for (const auto& parts : {std::vector<std::pair<int64_t, int64_t>>{{1, 2}, {4, 1}},
                            std::vector<std::pair<int64_t, int64_t>>{{0, 1}, {2, 1}, {4, 2}}}) {
    SCOPED_TRACE(parts.size());
    WrapOptions o;
    o.fileType = 238;
    o.editRate = MXF::kRate25;
    o.parts = parts;
    o.essencePath = put("e.ess", makeEssenceForFileType(tables(), 238, 6));
    o.outputPath = (dir_ / "o.mxf").string();
    runWrapJob(o, tables());
    const Bytes f = get(o.outputPath);
    MXF::MXPrimerPack primer;
    MXF::MXPartitionHeader owner(&primer);
    const MXF::MXKey16 total(MXF::kMXUL, "06.0e.2b.34.01.01.01.01.0d.0c.01.01.01.01.17.00");
    int64_t value = -1;
    for (const auto& item : MXF::Testing::walkFile(f).items) {
      const MXF::MXKey16 key(item.key, MXF::kMXUL);
      if (key.matches("06.0e.2b.34.02.05.01.01.0d.01.02.01.01.05.01.00"))
        MXF::MXKLV(item.key, item.size, &owner);
      if (!key.matches("06.0e.2b.34.02.53.01.01.0d.0c.01.01.01.01.00.00")) continue;
      const MXF::MXKLV framework(item.key, item.size, &owner);
      ASSERT_TRUE(framework.hasObject(total));
      const MXF::MXObject* v = framework.getObject(total);
      ASSERT_EQ(v->getSize(), 2u);
      value = int64_t(MXF::readBE(v->getData(), 2));
    }
    EXPECT_EQ(value, int64_t(parts.size()));
  }
}

}  // namespace
