#include "mxf_wrap/MWPictureHeaders.h"

#include "mxf_wrap/MWFileTypeInfo.h"
#include "mxf_wrap/testing/MWEssenceSamples.h"
#include "mxf_writer/MXElementPatches.h"
#include "mxf_writer/MXSoundSamples.h"
#include "mxf_writer/testing/MXWriterTestSupport.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

using namespace MXWrap;
using namespace MXWrap::Testing;
using Bytes = std::vector<uint8_t>;

// The sequence parameter set of a 512-byte parameter-set block: the NAL unit
// after the delimiter, up to the picture parameter set at 256.
MWAVCSequence sequenceOfBlock(const Bytes& block) {
  const MWAVCAccessUnit unit = scanAVCAccessUnit(block.data(), 256);
  EXPECT_TRUE(unit.hasSequence);
  return unit.sequence;
}

// The writer's parameter-set templates for each AVC-Intra row describe the
// row's raster, layout, sampling and depth, and exist for the edit rates the
// row is made for.
TEST(MWPictureHeaders, WriterTemplatesDescribeTheirRows) {
  const MXF::MXWriterTables& tables = MXF::Testing::writerTables();
  int templates = 0;
  for (uint32_t row = 21; row <= 32; ++row) {
    const MXF::MXPictureCoding& pc = *tables.pictureCodings.find(row);
    MWFileTypeInfo type;
    for (const MXF::MXFileTypeRow& r : tables.fileTypes.rows())
      if (r.pictureCodingRow == row) type = describeFileType(tables, r.fileType);
    ASSERT_EQ(type.codingRow, row);
    for (uint32_t rate : {MXF::kRate25, MXF::kRate50, MXF::kRate23_98, MXF::kRate29_97, MXF::kRate59_94}) {
      SCOPED_TRACE(testing::Message() << "row " << row << " at " << editRateText(rate));
      Bytes block(1024, 0);
      MXF::getParameterSetHeader(row, rate, block.data(), block.size());
      const bool hasTemplate = block[4] == 0x09 && block[10] == 0x67;
      EXPECT_EQ(type.allowsRate(rate), hasTemplate);
      if (!hasTemplate) continue;
      ++templates;
      const MWAVCSequence s = sequenceOfBlock(block);
      EXPECT_EQ(s.width, pc.storedWidth);
      EXPECT_EQ(s.height, pc.storedHeight * (pc.frameLayout == 1 ? 2 : 1));
      EXPECT_EQ(s.frameMBsOnly, pc.frameLayout == 0);
      EXPECT_EQ(s.chromaFormat, pc.verticalSubsampling == 2 ? 1u : 2u);
      EXPECT_EQ(s.bitDepth, pc.componentDepth);
      if (s.frameRateNumerator != 0) {
        EXPECT_EQ(MXF::packEditRate(s.frameRateNumerator, s.frameRateDenominator), rate);
      }
    }
  }
  EXPECT_EQ(templates, 20);  // the lines of the template table
}

TEST(MWPictureHeaders, SequenceParameterSetsOfTheTestWriter) {
  const AVCIntraShape shapes[] = {{1920, 1080, true, 2, 10},
                                  {1440, 1080, true, 1, 10},
                                  {960, 720, false, 1, 10},
                                  {1280, 720, false, 2, 10},
                                  {1920, 1080, false, 2, 8}};
  for (const AVCIntraShape& shape : shapes) {
    SCOPED_TRACE(testing::Message() << shape.width << "x" << shape.height);
    const Bytes nal = makeAVCSequenceNAL(shape);
    MWAVCSequence s;
    ASSERT_TRUE(parseAVCSequence(nal.data() + 1, nal.size() - 1, &s));
    EXPECT_EQ(s.width, shape.width);
    EXPECT_EQ(s.height, shape.height);
    EXPECT_EQ(s.frameMBsOnly, !shape.interlaced);
    EXPECT_EQ(s.chromaFormat, shape.chromaFormat);
    EXPECT_EQ(s.bitDepth, shape.bitDepth);
    EXPECT_EQ(s.profile, shape.chromaFormat == 2 ? 122u : 110u);
    EXPECT_EQ(s.frameRateNumerator, 0u);  // no VUI: no rate
    EXPECT_EQ(s.frameRateDenominator, 0u);
    // Cut to its first bytes or to half, the set no longer parses.
    for (size_t keep : {size_t(0), size_t(2), (nal.size() - 1) / 2})
      EXPECT_FALSE(parseAVCSequence(nal.data() + 1, keep, &s)) << keep;
  }
  // VUI timing: the frame rate time_scale / (2 x num_units_in_tick), in
  // lowest terms.
  struct Timing {
    uint32_t timeScale, unitsInTick, num, den;
    bool interlaced;
  };
  const Timing timings[] = {{50, 1, 25, 1, true},
                            {100, 1, 50, 1, false},
                            {60000, 1001, 30000, 1001, true},
                            {120000, 1001, 60000, 1001, false},
                            {48000, 1001, 24000, 1001, false}};
  for (const Timing& t : timings) {
    SCOPED_TRACE(testing::Message() << t.timeScale << "/" << t.unitsInTick);
    AVCIntraShape shape;
    shape.interlaced = t.interlaced;
    shape.timeScale = t.timeScale;
    shape.unitsInTick = t.unitsInTick;
    const Bytes nal = makeAVCSequenceNAL(shape);
    MWAVCSequence s;
    ASSERT_TRUE(parseAVCSequence(nal.data() + 1, nal.size() - 1, &s));
    EXPECT_EQ(s.width, 1920u);
    EXPECT_EQ(s.frameRateNumerator, t.num);
    EXPECT_EQ(s.frameRateDenominator, t.den);
    // Cut inside its timing information, the set keeps its raster and fixes
    // no rate.
    ASSERT_TRUE(parseAVCSequence(nal.data() + 1, nal.size() - 6, &s));
    EXPECT_EQ(s.width, 1920u);
    EXPECT_EQ(s.frameRateNumerator, 0u);
  }
  // 00 00 03 is read as 00 00: the bit reader drops the 03.
  const Bytes escaped = {0x00, 0x00, 0x03, 0x01, 0xff};
  MWAVCBitReader r(escaped.data(), escaped.size());
  EXPECT_EQ(r.bits(24), 0x000001u);
  EXPECT_EQ(r.bits(8), 0xffu);
  EXPECT_FALSE(r.overrun());
  r.bits(1);
  EXPECT_TRUE(r.overrun());
}

TEST(MWPictureHeaders, AccessUnitWithAndWithoutItsParameterBlock) {
  AVCIntraShape shape;
  const SampleStream s = makeAVCIntraStream(2, 3000, true, false, 3, shape);
  const MWAVCAccessUnit first = scanAVCAccessUnit(s.bytes.data(), s.frameSizes[0]);
  EXPECT_TRUE(first.parameterBlock);
  EXPECT_EQ(first.pictureStart, 512u);
  EXPECT_TRUE(first.hasSequence);
  EXPECT_EQ(first.sequence.width, 1920u);
  const MWAVCAccessUnit second = scanAVCAccessUnit(s.bytes.data() + s.frameOffsets[1], s.frameSizes[1]);
  EXPECT_FALSE(second.parameterBlock);
  EXPECT_FALSE(second.hasSequence);
  // A damaged sequence parameter set is told apart from a missing one.
  Bytes damaged(s.bytes.begin(), s.bytes.begin() + std::ptrdiff_t(s.frameSizes[0]));
  for (size_t i = 14; i < 40; ++i) damaged[i] = 0x00;  // no Exp-Golomb code ends
  EXPECT_TRUE(scanAVCAccessUnit(damaged.data(), damaged.size()).badSequence);
}

// The field_pic_flag of a unit's first slice, read against the set in effect:
// first_mb_in_slice 0, slice_type 7, pic_parameter_set_id 0, frame_num, then
// the flag.
TEST(MWPictureHeaders, FirstSliceFieldPicture) {
  MWAVCSequence interlaced;
  interlaced.frameMBsOnly = false;
  MWAVCSequence progressive = interlaced, colourPlanes = interlaced, wideFrameNum = interlaced;
  progressive.frameMBsOnly = true;
  colourPlanes.separateColourPlane = true;  // colour_plane_id, two bits, before frame_num
  wideFrameNum.frameNumBits = 16;
  struct Case {
    const char* what;
    Bytes unit;
    const MWAVCSequence& sequence;
    int field;
  };
  // 1 0001000 1 | 0000 frame_num | flag | stop bit.
  const Case cases[] = {
      {"frame picture", {0, 0, 0, 1, 9, 0x10, 0, 0, 1, 0x65, 0x88, 0x82}, interlaced, 0},
      {"field picture", {0, 0, 0, 1, 9, 0x10, 0, 0, 1, 0x65, 0x88, 0x86}, interlaced, 1},
      {"non-IDR slice", {0, 0, 1, 0x41, 0x88, 0x86}, interlaced, 1},
      {"colour plane id first", {0, 0, 1, 0x65, 0x88, 0x81, 0x80}, colourPlanes, 1},
      {"16-bit frame_num", {0, 0, 1, 0x65, 0x88, 0x80, 0x00, 0x60}, wideFrameNum, 1},
      {"progressive set", {0, 0, 1, 0x65, 0x88, 0x86}, progressive, 0},
      {"cut before the flag", {0, 0, 1, 0x65, 0x88}, interlaced, -1},
      {"no slice", {0, 0, 0, 1, 9, 0x10, 0, 0, 1, 0x68, 0xce}, interlaced, -1},
  };
  for (const Case& c : cases) {
    const MWAVCAccessUnit unit = scanAVCAccessUnit(c.unit.data(), c.unit.size());
    EXPECT_EQ(avcFirstSliceFieldPicture(c.unit.data(), unit, c.sequence), c.field) << c.what;
  }
  // The set's MBAFF flag is read: the test writer's interlaced sets leave it out.
  AVCIntraShape shape;
  const Bytes nal = makeAVCSequenceNAL(shape);
  MWAVCSequence s;
  ASSERT_TRUE(parseAVCSequence(nal.data() + 1, nal.size() - 1, &s));
  EXPECT_FALSE(s.frameMBsOnly);
  EXPECT_FALSE(s.mbAdaptiveFrameField);
}

// The parameter sets in front of the slice data are given in stream order,
// each from its start code to the next (the zero of a four-byte start code
// behind it included); the sets behind the first slice are not among them.
TEST(MWPictureHeaders, AVCParameterSetsInFrontOfTheSliceData) {
  using Set = MWAVCAccessUnit::ParameterSet;
  struct Case {
    const char* what;
    Bytes unit;
    std::vector<Set> sets;
    size_t sliceData;
  };
  const Case cases[] = {
      {"sets, a slice, sets",
       {0, 0, 0, 1,    0x09, 0x10, 0, 0, 1, 0x67, 0xAA, 0, 0, 1, 0x68, 0xCE, 0,
        0, 0, 1, 0x65, 0x88, 0x80, 0, 0, 1, 0x67, 0xBB, 0, 0, 1, 0x68, 0xCE},
       {{7, 6, 11}, {8, 11, 17}},
       17},
      // A data partition is slice data as well.
      {"a picture set, two sequence sets, a partition",
       {0, 0, 1, 0x09, 0x10, 0, 0, 1, 0x68, 0xCE, 0, 0, 1, 0x67, 0xAA,
        0, 0, 1, 0x67, 0xBB, 0, 0, 1, 0x22, 0x88, 0, 0, 1, 0x65, 0x88},
       {{8, 5, 10}, {7, 10, 15}, {7, 15, 20}},
       20},
      {"no slice",
       {0, 0, 1, 0x09, 0x10, 0, 0, 1, 0x67, 0xAA, 0, 0, 1, 0x68, 0xCE},
       {{7, 5, 10}, {8, 10, 15}},
       15},
      {"no sets", {0, 0, 1, 0x09, 0x10, 0, 0, 1, 0x65, 0x88}, {}, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const MWAVCAccessUnit unit = scanAVCAccessUnit(c.unit.data(), c.unit.size());
    ASSERT_EQ(unit.leadingSets.size(), c.sets.size());
    for (size_t k = 0; k < c.sets.size(); ++k) {
      EXPECT_EQ(unit.leadingSets[k].type, c.sets[k].type) << k;
      EXPECT_EQ(unit.leadingSets[k].start, c.sets[k].start) << k;
      EXPECT_EQ(unit.leadingSets[k].end, c.sets[k].end) << k;
    }
    EXPECT_EQ(unit.sliceDataStart, c.sliceData);
  }
}

// The encoder's layout: the block's delimiter leads the picture too, which
// opens with a filler NAL unit where its own delimiter would stand.
TEST(MWPictureHeaders, AVCIntraBlockFollowedByAFillerLedPicture) {
  AVCIntraShape shape;
  SampleStream s = makeAVCIntraStream(2, 3000, true, false, 3, shape);
  Bytes first(s.bytes.begin(), s.bytes.begin() + std::ptrdiff_t(s.frameSizes[0]));
  ASSERT_EQ(first[516], 0x09);
  first[516] = 0x0c;  // 00 00 00 01 09 10 becomes 00 00 00 01 0C 80
  first[517] = 0x80;
  const MWAVCAccessUnit unit = scanAVCAccessUnit(first.data(), first.size());
  EXPECT_TRUE(unit.parameterBlock);
  EXPECT_EQ(unit.pictureStart, 512u);
  EXPECT_TRUE(unit.hasSequence);
  // A filler anywhere else opens nothing.
  Bytes later = first;
  later.insert(later.begin() + 400, {0, 0, 0, 1, 0x0c, 0x80});
  later.resize(first.size());
  EXPECT_FALSE(scanAVCAccessUnit(later.data(), later.size()).parameterBlock);
}

// The sequence header and extension bytes worked by hand: 1920x1080, 16:9,
// Main profile at High 1440, interlaced 4:2:0; a frame picture whose slices
// reach row 68.
TEST(MWPictureHeaders, MPEG2SequenceAndPicture) {
  Bytes frame = {0, 0, 1, 0xB3, 0x78, 0x04, 0x38, 0x34, 0xff, 0xff, 0xe0, 0x18,  // 1920x1080, aspect 3
                 0, 0, 1, 0xB5, 0x14, 0x82, 0x00, 0x01, 0x00, 0x00,              // extension: 4:2:0
                 0, 0, 1, 0x00, 0x00, 0x0f, 0xff, 0xf8,                          // I picture
                 0, 0, 1, 0xB5, 0x8f, 0xff, 0xf3, 0x41, 0x80,                    // frame structure
                 0, 0, 1, 0x01, 0x55, 0,    0,    1,    0x44, 0x55, 0,    0};    // slices 1 and 68
  MWMPEG2Sequence seq;
  MWMPEG2Picture p = scanMPEG2Frame(frame.data(), frame.size(), seq);
  EXPECT_TRUE(seq.seen);
  EXPECT_EQ(seq.width, 1920u);
  EXPECT_EQ(seq.height, 1080u);
  EXPECT_EQ(seq.aspect, 3u);
  EXPECT_EQ(seq.chromaFormat, 1u);
  EXPECT_FALSE(seq.progressive);
  EXPECT_TRUE(p.found);
  EXPECT_EQ(p.codingType, 1u);
  EXPECT_EQ(p.structure, 3u);
  EXPECT_EQ(p.lastSliceRow, 0x44u);
  EXPECT_EQ(p.rows(seq), 68u);         // 2 x ceil(1080 / 32)
  EXPECT_EQ(p.end, frame.size() - 2);  // trailing zeros are stuffing
  // A field picture covers half the rows; a P picture of the next frame
  // keeps the sequence.
  frame[36] = 0xf1;  // picture_structure 1: top field
  frame[27] = 0x10;  // coding type 2
  p = scanMPEG2Frame(frame.data() + 22, frame.size() - 22, seq);
  EXPECT_EQ(p.codingType, 2u);
  EXPECT_EQ(p.structure, 1u);
  EXPECT_EQ(p.rows(seq), 34u);
  EXPECT_EQ(seq.width, 1920u);
}

// A frame of two field pictures: the first's type and structure, the
// second's, and the rows of the field whose slices end first.
TEST(MWPictureHeaders, MPEG2FieldPair) {
  MPEG2Shape shape;
  shape.fieldPictures = true;
  shape.progressiveFrame = false;
  shape.allRows = true;
  const SampleStream s = makeMPEG2Stream({{1, 0}}, 10, 1, shape);
  Bytes frame = s.bytes;
  MWMPEG2Sequence seq;
  MWMPEG2Picture p = scanMPEG2Frame(frame.data(), frame.size(), seq);
  EXPECT_EQ(p.pictures, 2u);
  EXPECT_EQ(p.codingType, 1u);
  EXPECT_EQ(p.structure, 1u);
  EXPECT_EQ(p.secondCodingType, 1u);
  EXPECT_EQ(p.secondStructure, 2u);
  EXPECT_EQ(p.rows(seq), 34u);
  EXPECT_EQ(p.lastSliceRow, 34u);
  // The second field cut after its first slices: the pair covers no more.
  size_t second = 0;
  for (size_t i = 4; i + 4 <= frame.size(); ++i)
    if (frame[i] == 0 && frame[i + 1] == 0 && frame[i + 2] == 1 && frame[i + 3] == 0) second = i;
  ASSERT_NE(second, 0u);
  frame.resize(second + 8 + 9 + 3 * 14);  // header, extension and three slices
  p = scanMPEG2Frame(frame.data(), frame.size(), seq);
  EXPECT_EQ(p.pictures, 2u);
  EXPECT_EQ(p.lastSliceRow, 3u);
}

TEST(MWPictureHeaders, DIFSystems) {
  for (const DIFShape& shape : {DIFShape{true, 0, 0x00, 0}, DIFShape{false, 1, 0x04, 2},
                                DIFShape{true, 1, 0x14, 2}, DIFShape{false, 1, 0x18, 2}}) {
    const SampleStream s = makeDIFFrames(1, 144000, 1, shape);
    const MWDIFSystem d = readDIFSystem(s.bytes.data(), s.bytes.size());
    EXPECT_TRUE(d.valid);
    EXPECT_EQ(d.fiftyHz, shape.fiftyHz);
    EXPECT_EQ(d.apt, shape.apt);
    EXPECT_EQ(d.stype, int(shape.stype));
    EXPECT_EQ(d.sourceFiftyHz, shape.fiftyHz ? 1 : 0);
    EXPECT_EQ(d.display, int(shape.display));
  }
  // The header and VAUX bytes the DVCPRO HD encoder writes: 720_60p.
  Bytes frame(480, 0xff);
  const uint8_t header[] = {0x1f, 0x07, 0x00, 0x3f, 0xf9, 0x79, 0x79, 0x79};
  std::copy(header, header + 8, frame.begin());
  frame[400] = 0x50;
  frame[401] = 0x07;
  frame[402] = 0x02;
  const uint8_t packs[] = {0x60, 0xff, 0xff, 0xd8, 0x7f, 0x61, 0x3f, 0xca, 0xfc, 0xff};
  std::copy(packs, packs + 10, frame.begin() + 448);
  const MWDIFSystem d = readDIFSystem(frame.data(), frame.size());
  EXPECT_TRUE(d.valid);
  EXPECT_FALSE(d.fiftyHz);
  EXPECT_EQ(d.apt, 1u);
  EXPECT_EQ(d.stype, 0x18);
  EXPECT_EQ(d.sourceFiftyHz, 0);
  EXPECT_EQ(d.display, 2);
  EXPECT_FALSE(readDIFSystem(frame.data() + 80, 400).valid);  // a subcode block first
}

// The start code search against a byte-by-byte one, on bytes mostly 0 and 1
// (runs of zeros, start codes at both ends, 01 bytes after one zero), from
// every position including the last ones.
TEST(MWPictureHeaders, NextStartCodeMatchesAByteByByteSearch) {
  std::mt19937 rng(11);
  const auto naive = [](const Bytes& b, size_t from) {
    for (size_t p = from; p + 3 <= b.size(); ++p)
      if (b[p] == 0 && b[p + 1] == 0 && b[p + 2] == 1) return p;
    return b.size();
  };
  for (int trial = 0; trial < 3000; ++trial) {
    Bytes b(rng() % 40);
    for (uint8_t& x : b) x = uint8_t(rng() % 3 == 0 ? rng() : rng() % 2);
    for (size_t from = 0; from <= b.size() + 1; ++from)
      ASSERT_EQ(nextStartCode(b.data(), b.size(), from), naive(b, from))
          << "trial " << trial << " from " << from;
  }
}

TEST(MWPictureHeaders, RandomBytesStayInBounds) {
  std::mt19937 rng(5);
  for (int trial = 0; trial < 2000; ++trial) {
    Bytes b(rng() % 600);
    for (uint8_t& x : b) x = uint8_t(rng() % 4 == 0 ? 0 : rng());
    MWAVCSequence s;
    parseAVCSequence(b.data(), b.size(), &s);
    scanAVCAccessUnit(b.data(), b.size());
    MWMPEG2Sequence seq;
    scanMPEG2Frame(b.data(), b.size(), seq);
    readDIFSystem(b.data(), b.size());
  }
}

}  // namespace
