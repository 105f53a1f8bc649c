// DecodeFrame: slice tables, the chunk schedule, samples without slices, in-band
// parameter sets, and damaged input reported rather than decoded as success.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <random>

#include "AvciDecodeHarness.h"
#include "avci_decoder/testing/AvciTestBitWriter.h"
#include "platform/dispatch/dispatch.h"

namespace avci::testing {
namespace {

TestStreamConfig Progressive1080(std::vector<int> slices) {
  TestStreamConfig c;
  c.widthMbs = 120;
  c.heightMapUnits = 68;
  c.chromaFormat = 2;
  c.sliceStarts = std::move(slices);
  c.pcmPercent = 0;
  c.codedBlockPercent = 20;
  return c;
}

// A 1080-line field pair (MBAFF sequence), the same slice starts in each field.
TestStreamConfig FieldPair1080(std::vector<int> slices) {
  TestStreamConfig c;
  c.widthMbs = 120;
  c.heightMapUnits = 34;
  c.mbaff = true;
  c.fieldPictures = true;
  c.sliceStarts = std::move(slices);
  c.codedBlockPercent = 10;
  return c;
}

std::vector<int> Starts(int count, int step) {
  std::vector<int> s;
  for (int i = 0; i < count; ++i) s.push_back(i * step);
  return s;
}

TEST(AvciFrameDecoder, TenSlicesOfAProgressiveFrameQueueTenJobsOf816) {
  const TestPicture pic = BuildTestPicture(Progressive1080(Starts(10, 816)));
  DecodeHarness h(1920, 1080, false);
  const FrameDecodeReport r = h.decode(pic.stream);
  EXPECT_EQ(r.slices, 10);
  EXPECT_EQ(r.decodedSlices, 10);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(h.set().workers[i]->unitsAssigned, 816) << i;
}

TEST(AvciFrameDecoder, SeventeenSlicesDecodeSixteenAndReportTheRest) {
  const TestPicture pic = BuildTestPicture(Progressive1080(Starts(17, 480)));
  DecodeHarness h(1920, 1080, false);
  const FrameDecodeReport r = h.decode(pic.stream);
  EXPECT_EQ(r.slices, 16);
  EXPECT_EQ(h.set().workers[15]->unitsAssigned, 8160 - 15 * 480);
  EXPECT_EQ(r.decodedSlices, 15);
  EXPECT_GE(r.droppedSlices, 1);  // the seventeenth
  EXPECT_EQ(r.failedSlices, 1);   // the sixteenth ends before its count
  EXPECT_TRUE(r.failed());
}

TEST(AvciFrameDecoder, TheLastSliceOfTheFirstFieldRunsToTheEndOfTheField) {
  const TestPicture pic = BuildTestPicture(FieldPair1080({0, 1000, 3000}));
  DecodeHarness h(1920, 1080, true);
  const FrameDecodeReport r = h.decode(pic.stream);
  EXPECT_EQ(r.slices, 6);
  const int want[6] = {1000, 2000, 1080, 1000, 2000, 1080};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(h.set().workers[i]->unitsAssigned, want[i]) << i;
  EXPECT_TRUE(r.exact());
}

struct Chunks {
  std::mutex mutex;
  std::vector<int> perWorker[kMaxSlices];
};

TEST(AvciFrameDecoder, ASliceOf100UnitsIsDecodedInChunksOfAQuarterOfWhatIsLeft) {
  const TestPicture pic = BuildTestPicture(Progressive1080({0, 100}));
  DecodeHarness h(1920, 1080, false);
  Chunks chunks;
  h.set().chunkObserver = [](void* p, int worker, int chunk) {
    auto* c = static_cast<Chunks*>(p);
    std::lock_guard<std::mutex> lock(c->mutex);
    c->perWorker[worker].push_back(chunk);
  };
  const MacroblockObserver keep = h.set().macroblockObserver;
  h.set().macroblockObserver = nullptr;
  h.set().observerContext = &chunks;
  const FrameDecodeReport r = h.decode(pic.stream);
  h.set().macroblockObserver = keep;
  EXPECT_TRUE(r.exact());
  EXPECT_EQ(chunks.perWorker[0], (std::vector<int>{25, 20, 20, 20, 15}));
  int total = 0;
  for (int c : chunks.perWorker[1]) total += c;
  EXPECT_EQ(total, 8060);
}

TEST(AvciFrameDecoder, SamplesWithoutSlicesDecodeNothing) {
  DecodeHarness h(1920, 1080, false);
  const TestPicture pic = BuildTestPicture(Progressive1080({0}));
  // A 4-byte length in place of the start code.
  std::vector<uint8_t> prefixed = {0, 0, 0x10, 0};
  prefixed.insert(prefixed.end(), pic.stream.begin() + 4, pic.stream.end());
  FrameDecodeReport r = h.decode(prefixed);
  EXPECT_EQ(r.slices, 0);
  EXPECT_EQ(h.plane(0)[0], 0xDEAD);
  // An access unit delimiter and an SEI unit only.
  std::vector<uint8_t> aud;
  AppendNalUnit(aud, 0, 9, {0xF0});
  AppendNalUnit(aud, 0, 6, {0x05, 0x01, 0xAA, 0x80});
  r = h.decode(aud);
  EXPECT_EQ(r.slices, 0);
  EXPECT_TRUE(r.exact());
  EXPECT_EQ(h.plane(0)[0], 0xDEAD);
  EXPECT_EQ(h.decode({}).slices, 0);
}

// What follows the last NAL unit the scan can reach: zeros are padding; any
// other byte is data the scan never looked at (a start code damaged into
// 00 00 00 xx, and after it, when a delimiter was lost too, the slices of the
// next picture), reported although this picture's own slices all decoded.
TEST(AvciFrameDecoder, DataTheScanCannotReachIsReported) {
  const TestPicture pic = BuildTestPicture(Progressive1080({0, 4000}));
  struct Case {
    const char* what;
    std::vector<uint8_t> tail;
    bool reported;
  };
  std::vector<uint8_t> nextPicture = {0, 0, 0, 0x5B, 0x09, 0x10};
  nextPicture.insert(nextPicture.end(), pic.stream.begin(), pic.stream.end());
  const Case cases[] = {
      {"nothing", {}, false},
      {"zero padding", std::vector<uint8_t>(300, 0), false},
      {"a damaged start code and another picture", nextPicture, true},
      {"one byte after the padding", {0, 0, 0, 0, 0x80}, true},
  };
  DecodeHarness h(1920, 1080, false);
  for (const Case& c : cases) {
    std::vector<uint8_t> s = pic.stream;
    s.insert(s.end(), c.tail.begin(), c.tail.end());
    const FrameDecodeReport r = h.decode(s);
    EXPECT_EQ(r.decodedSlices, 2) << c.what;
    EXPECT_EQ(r.unreachedData, c.reported) << c.what;
    EXPECT_EQ(r.failed(), c.reported) << c.what;
    EXPECT_EQ(h.plane(0), pic.planes[0]) << c.what;
  }
}

TEST(AvciFrameDecoder, ARefusedSpsLeavesTheActiveSetAndIsReported) {
  DecodeHarness h(1920, 1080, false);
  const SequenceParameterSet before = h.context().sps;
  TestStreamConfig c = Progressive1080({0});
  c.widthMbs = 90;  // another geometry than the session's
  std::vector<uint8_t> s;
  AppendNalUnit(s, 3, 7, WriteTestSps(c));
  const FrameDecodeReport r = h.decode(s);
  EXPECT_EQ(r.refusedParameterSets, 1);
  EXPECT_EQ(h.context().sps.pic_width_in_mbs_minus1, before.pic_width_in_mbs_minus1);
  EXPECT_EQ(0,
            std::memcmp(h.context().sps.scalingList4x4, before.scalingList4x4, sizeof before.scalingList4x4));
  // A PPS before any SPS of the sample is not taken.
  TestStreamConfig other = Progressive1080({0});
  other.chromaQpOffset = -7;
  std::vector<uint8_t> p;
  AppendNalUnit(p, 3, 8, WriteTestPps(other));
  EXPECT_EQ(h.decode(p).ignoredParameterSets, 1);
  EXPECT_EQ(h.context().pps.chroma_qp_index_offset, 3);
}

TEST(AvciFrameDecoder, LoopFilteredStreamsDecodeAndAreReportedAsNotExact) {
  TestStreamConfig c = Progressive1080({0, 4000});
  c.deblockingIdc = 0;
  const TestPicture pic = BuildTestPicture(c);
  DecodeHarness h(1920, 1080, false);
  const FrameDecodeReport r = h.decode(pic.stream);
  EXPECT_EQ(r.deblockingSlices, 2);
  EXPECT_FALSE(r.failed());
  EXPECT_FALSE(r.exact());
  EXPECT_EQ(h.plane(0), pic.planes[0]);  // the reconstruction, unfiltered
}

TEST(AvciFrameDecoder, AFrameWiderThanTheOutputIsNotDecoded) {
  DecodeHarness h(1920, 1080, false);
  h.writer().codedWidth = 1280;
  const TestPicture pic = BuildTestPicture(Progressive1080({0}));
  const FrameDecodeReport r = h.decode(pic.stream);
  EXPECT_TRUE(r.geometryRefused);
  EXPECT_EQ(h.plane(0)[0], 0xDEAD);
}

// The writers take their sample depth from the codec type: a picture of
// another depth would land at the wrong level (8-bit samples written as
// 10-bit ones), so it is not decoded.
TEST(AvciFrameDecoder, AFrameOfAnotherSampleDepthThanTheCodecTypeIsNotDecoded) {
  const uint32_t xfi8 = FourCC('x', 'f', 'i', '8'), ai1p = FourCC('a', 'i', '1', 'p');
  struct Case {
    int bitDepth;
    uint32_t codecType;
    bool decoded;
  };
  for (const Case& k : {Case{10, ai1p, true}, Case{8, xfi8, true}, Case{8, ai1p, false},
                        Case{12, ai1p, false}, Case{10, xfi8, false}}) {
    TestStreamConfig c;
    c.widthMbs = 80;
    c.heightMapUnits = 45;
    c.bitDepth = k.bitDepth;
    c.sliceStarts = {0, 1800};
    c.codedBlockPercent = 20;
    const TestPicture pic = BuildTestPicture(c);
    DecodeHarness h(1280, 720, false);
    h.writer().codecType = k.codecType;
    const FrameDecodeReport r = h.decode(pic.stream);
    EXPECT_EQ(r.geometryRefused, !k.decoded) << k.bitDepth << "-bit stream";
    EXPECT_EQ(r.failed(), !k.decoded) << k.bitDepth << "-bit stream";
    if (k.decoded) {
      EXPECT_EQ(h.plane(0), pic.planes[0]) << k.bitDepth << "-bit stream";
    } else {
      EXPECT_EQ(h.plane(0)[0], 0xDEAD) << k.bitDepth << "-bit stream";
    }
  }
}

// An interlaced sequence's set may leave MBAFF out: field pictures decode
// (the flag has no effect on them), but a frame picture without MBAFF would be
// laid out and smoothed as MBAFF pairs by the session's writer, so its slices
// are refused and nothing is written.
TEST(AvciFrameDecoder, AFramePictureOfAnotherMbaffStateThanTheWriterIsNotDecoded) {
  TestStreamConfig c;
  c.widthMbs = 120;
  c.heightMapUnits = 34;
  c.sliceStarts = {0, 4000};
  c.codedBlockPercent = 10;
  struct Case {
    const char* what;
    bool fieldPictures, interlacedFrames;
    bool decoded;
  };
  for (const Case& k : {Case{"field pair", true, false, true}, Case{"frame picture", false, true, false}}) {
    c.fieldPictures = k.fieldPictures;
    c.interlacedFrames = k.interlacedFrames;
    const TestPicture pic = BuildTestPicture(c);
    DecodeHarness h(1920, 1080, true);
    ASSERT_EQ(h.writer().mbaffFlag, 1);
    const FrameDecodeReport r = h.decode(pic.stream);
    EXPECT_EQ(r.refusedParameterSets, 0) << k.what;
    EXPECT_EQ(h.context().sps.mb_adaptive_frame_field_flag, 0) << k.what;
    EXPECT_EQ(r.failed(), !k.decoded) << k.what;
    if (k.decoded) {
      EXPECT_TRUE(r.exact()) << k.what;
      EXPECT_EQ(h.plane(0), pic.planes[0]) << k.what;
    } else {
      EXPECT_EQ(r.droppedSlices, 2) << k.what;
      EXPECT_EQ(r.decodedSlices, 0) << k.what;
      for (int p = 0; p < 3; ++p)
        EXPECT_EQ(std::count(h.plane(p).begin(), h.plane(p).end(), 0xDEAD), long(h.plane(p).size()))
            << k.what << " plane " << p;
    }
  }
}

TEST(AvciFrameDecoder, ARecordThatCannotBeHadDropsASliceAndReportsIt) {
  const TestPicture pic = BuildTestPicture(Progressive1080({0, 4000}));
  DecodeHarness h(1920, 1080, false);
  h.set().failRecordAllocations = 1;
  const FrameDecodeReport r = h.decode(pic.stream);
  EXPECT_EQ(r.droppedSlices, 1);
  EXPECT_TRUE(r.failed());
}

// The NAL units of an Annex B stream, each from its start code's 00 00 01 to
// the next one.
std::vector<std::vector<uint8_t>> NalUnitsOf(const std::vector<uint8_t>& s) {
  std::vector<size_t> starts;
  for (size_t i = 0; i + 3 <= s.size(); ++i)
    if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1) starts.push_back(i);
  std::vector<std::vector<uint8_t>> units;
  for (size_t k = 0; k < starts.size(); ++k)
    units.emplace_back(s.begin() + starts[k], k + 1 < starts.size() ? s.begin() + starts[k + 1] : s.end());
  return units;
}

// A sample of the parameter sets and slices given by their place among the
// slices of each picture, picture p's slice k as {p, k}.
std::vector<uint8_t> SampleOf(const std::vector<const TestPicture*>& pictures,
                              std::initializer_list<std::pair<int, int>> slices) {
  std::vector<std::vector<std::vector<uint8_t>>> units;
  for (const TestPicture* p : pictures) units.push_back(NalUnitsOf(p->stream));
  std::vector<uint8_t> out;
  auto append = [&](const std::vector<uint8_t>& u) {
    out.push_back(0);
    out.insert(out.end(), u.begin(), u.end());
  };
  for (const auto& u : units[0])
    if ((u[3] & 31) == 7 || (u[3] & 31) == 8) append(u);
  for (const auto& [p, k] : slices) {
    int seen = 0;
    for (const auto& u : units[size_t(p)])
      if (((u[3] & 31) == 1 || (u[3] & 31) == 5) && seen++ == k) append(u);
  }
  return out;
}

// Slices that do not make one whole picture leave rows of the destination as
// they were: reported, however each slice decodes. Slices of one frame, or of
// one field pair in either order, are the picture.
TEST(AvciFrameDecoder, SlicesThatDoNotTileOnePictureAreReported) {
  TestStreamConfig frameConfig = Progressive1080({0, 2000, 4000, 6000});
  const TestPicture frame = BuildTestPicture(frameConfig);
  frameConfig.sliceStarts = {0, 4000};
  const TestPicture twoSlices = BuildTestPicture(frameConfig);
  TestStreamConfig fieldConfig = FieldPair1080({0, 1000, 3000});
  const TestPicture fields = BuildTestPicture(fieldConfig);  // top field slices 0-2, bottom 3-5
  // Other pictures: of the frame's slice starts, the next IDR frame (another
  // idr_pic_id and content), and the frame itself and the field pair with
  // another pic_order_cnt_lsb.
  frameConfig.sliceStarts = {0, 2000, 4000, 6000};
  frameConfig.idrPicId = 1;
  frameConfig.seed = 2;
  const TestPicture nextFrame = BuildTestPicture(frameConfig);
  frameConfig.idrPicId = 0;
  frameConfig.seed = 1;
  frameConfig.picOrderCntLsb = 2;
  const TestPicture frameOtherLsb = BuildTestPicture(frameConfig);
  fieldConfig.idrPicId = 1;
  fieldConfig.seed = 2;
  const TestPicture nextFields = BuildTestPicture(fieldConfig);
  fieldConfig.idrPicId = 0;
  fieldConfig.seed = 1;
  fieldConfig.picOrderCntLsb = 1;
  const TestPicture fieldsOtherLsb = BuildTestPicture(fieldConfig);
  fieldConfig.picOrderCntLsb = 0;
  fieldConfig.fieldPictures = false;
  const TestPicture mbaff = BuildTestPicture(fieldConfig);
  struct Case {
    const char* what;
    std::vector<const TestPicture*> pictures;
    std::vector<uint8_t> sample;
    bool whole;  // decodes to the first picture, exactly
    bool incomplete, overrun;
    int dropped;
  };
  const Case cases[] = {
      {"a frame", {&frame}, SampleOf({&frame}, {{0, 0}, {0, 1}, {0, 2}, {0, 3}}), true, false, false, 0},
      {"a field pair", {&fields}, fields.stream, true, false, false, 0},
      {"a field pair, bottom field first",
       {&fields},
       SampleOf({&fields}, {{0, 3}, {0, 4}, {0, 5}, {0, 0}, {0, 1}, {0, 2}}),
       true,
       false,
       false,
       0},
      {"the first slice lost", {&frame}, SampleOf({&frame}, {{0, 1}, {0, 2}, {0, 3}}), false, true, false, 0},
      {"the frame's slices twice",
       {&frame},
       SampleOf({&frame}, {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 0}, {0, 1}, {0, 2}, {0, 3}}),
       true,
       false,
       false,
       4},
      {"a slice cut short by the next one's start",
       {&twoSlices, &frame},
       SampleOf({&twoSlices, &frame}, {{0, 0}, {1, 1}, {1, 2}, {1, 3}}),
       false,
       false,
       true,
       0},
      {"the second field lost",
       {&fields},
       SampleOf({&fields}, {{0, 0}, {0, 1}, {0, 2}}),
       false,
       true,
       false,
       0},
      {"the second field's first slice lost",
       {&fields},
       SampleOf({&fields}, {{0, 0}, {0, 1}, {0, 2}, {0, 4}, {0, 5}}),
       false,
       true,
       false,
       1},
      {"two top fields",
       {&fields},
       SampleOf({&fields}, {{0, 0}, {0, 1}, {0, 2}, {0, 0}, {0, 1}, {0, 2}}),
       false,
       true,
       false,
       0},
      {"a third field",
       {&fields},
       SampleOf({&fields}, {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5}, {0, 0}}),
       true,
       false,
       false,
       1},
      {"a frame's last slices from the next frame",
       {&frame, &nextFrame},
       SampleOf({&frame, &nextFrame}, {{0, 0}, {0, 1}, {1, 2}, {1, 3}}),
       false,
       true,
       false,
       0},
      {"a frame's last slice with another pic_order_cnt_lsb",
       {&frame, &frameOtherLsb},
       SampleOf({&frame, &frameOtherLsb}, {{0, 0}, {0, 1}, {0, 2}, {1, 3}}),
       false,
       true,
       false,
       0},
      {"a field's middle slice from the next field pair",
       {&fields, &nextFields},
       SampleOf({&fields, &nextFields}, {{0, 0}, {1, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5}}),
       false,
       true,
       false,
       0},
      {"a field pair whose second field has a pic_order_cnt_lsb of its own",
       {&fields, &fieldsOtherLsb},
       SampleOf({&fields, &fieldsOtherLsb}, {{0, 0}, {0, 1}, {0, 2}, {1, 3}, {1, 4}, {1, 5}}),
       true,
       false,
       false,
       0},
      {"an MBAFF frame's slices, then a field's",
       {&mbaff, &fields},
       SampleOf({&mbaff, &fields}, {{0, 0}, {0, 1}, {1, 2}}),
       false,
       true,
       false,
       0},
  };
  for (const Case& c : cases) {
    const TestPicture& first = *c.pictures[0];
    const bool interlaced = &first != &frame && &first != &twoSlices;
    DecodeHarness h(1920, 1080, interlaced);
    const FrameDecodeReport r = h.decode(c.sample);
    EXPECT_EQ(r.incompletePicture, c.incomplete) << c.what;
    EXPECT_EQ(r.overrunSlices, c.overrun ? 1 : 0) << c.what;
    EXPECT_EQ(r.droppedSlices, c.dropped) << c.what;
    const bool extra = c.dropped > 0;  // whole, but the sample held more than the picture
    EXPECT_EQ(r.failed(), !c.whole || extra) << c.what;
    if (c.whole) {
      for (int p = 0; p < 3; ++p) EXPECT_EQ(h.plane(p), first.planes[p]) << c.what << " plane " << p;
    }
  }
}

// A picture to damage: 960 pixels wide 4:2:0 CABAC or 1280 wide 4:2:2 CAVLC.
TestStreamConfig DamageTestConfig(bool cabac, int rows, std::vector<int> slices) {
  TestStreamConfig c;
  c.widthMbs = cabac ? 60 : 80;
  c.heightMapUnits = rows;
  c.chromaFormat = cabac ? 1 : 2;
  c.cabac = cabac;
  c.sliceStarts = std::move(slices);
  return c;
}

// Truncated, bit-flipped and random samples decode without reading or writing
// out of bounds (checked under the sanitizers) and are reported.
TEST(AvciFrameDecoder, DamagedSamplesAreReportedAndStayInBounds) {
  for (bool cabac : {false, true}) {
    const TestPicture pic = BuildTestPicture(DamageTestConfig(cabac, 45, {0, 1000, 2000}));
    DecodeHarness h(cabac ? 960 : 1280, 720, false);
    std::mt19937 rng(cabac ? 2 : 1);
    for (int trial = 0; trial < 60; ++trial) {
      std::vector<uint8_t> s = pic.stream;
      const int kind = trial % 3;
      if (kind == 0) {
        s.resize(s.size() / 2 + rng() % (s.size() / 2));
        const FrameDecodeReport r = h.decode(s);
        EXPECT_TRUE(r.failed()) << "truncated at " << s.size();
      } else if (kind == 1) {
        for (int f = 0; f < 20; ++f) s[200 + rng() % (s.size() - 200)] ^= uint8_t(1u << (rng() % 8));
        h.decode(s);
      } else {
        for (size_t i = 100; i < s.size(); ++i) s[i] = uint8_t(rng());
        h.decode(s);
      }
    }
  }
}

// The tasks keep their macroblock records from frame to frame: after samples
// whose slices failed mid-macroblock, the clean sample decodes exactly.
TEST(AvciFrameDecoder, ACleanSampleAfterDamagedOnesDecodesExactly) {
  for (bool cabac : {false, true}) {
    const TestPicture pic = BuildTestPicture(DamageTestConfig(cabac, 45, {0, 1000, 2000}));
    DecodeHarness h(cabac ? 960 : 1280, 720, false);
    std::mt19937 rng(cabac ? 6 : 5);
    int failed = 0;
    for (int trial = 0; trial < 12; ++trial) {
      std::vector<uint8_t> s = pic.stream;
      for (int f = 0; f < 20; ++f) s[200 + rng() % (s.size() - 200)] ^= uint8_t(1u << (rng() % 8));
      failed += h.decode(s).failedSlices > 0;
      const FrameDecodeReport r = h.decode(pic.stream);
      EXPECT_TRUE(r.exact()) << (cabac ? "CABAC" : "CAVLC") << " trial " << trial;
      for (int p = 0; p < 3; ++p)
        EXPECT_EQ(h.plane(p), pic.planes[p])
            << (cabac ? "CABAC" : "CAVLC") << " trial " << trial << " plane " << p;
    }
    EXPECT_GT(failed, 0) << (cabac ? "CABAC" : "CAVLC");
  }
}

// Leaves a pattern on the stack below the caller, where the next call's
// locals will lie.
[[gnu::noinline]] void DirtyStack(uint16_t pattern) {
  volatile uint16_t area[32768];
  for (auto& v : area) v = pattern;
}

// A damaged macroblock can ask for a neighbour that is not available in a
// mode that needs it; those samples read as the mid value, so whatever the
// decoder's stack held before, the same input gives the same picture.
TEST(AvciFrameDecoder, DamagedSamplesDecodeTheSameWhateverTheStackHeld) {
  dispatch::setMode(dispatch::Mode::Serial);
  for (bool cabac : {false, true}) {
    const TestPicture pic = BuildTestPicture(DamageTestConfig(cabac, 12, {0, 300, 700}));
    std::mt19937 rng(cabac ? 4 : 3);
    int differing = 0;
    for (int trial = 0; trial < 40; ++trial) {
      std::vector<uint8_t> s = pic.stream;
      for (int f = 0; f < 3; ++f) s[200 + rng() % (s.size() - 200)] ^= uint8_t(1u << (rng() % 8));
      DecodeHarness a(cabac ? 960 : 1280, 192, false), b(cabac ? 960 : 1280, 192, false);
      DirtyStack(0x0000);
      a.decode(s);
      DirtyStack(0xFFFF);
      b.decode(s);
      for (int p = 0; p < 3; ++p) differing += a.plane(p) != b.plane(p);
    }
    EXPECT_EQ(differing, 0) << (cabac ? "CABAC" : "CAVLC");
  }
  dispatch::setMode(dispatch::Mode::Pool);
}

TEST(AvciFrameDecoder, AnEndlessMbQpDeltaEndsTheSlice) {
  TestStreamConfig c;
  c.widthMbs = 60;
  c.heightMapUnits = 3;
  c.chromaFormat = 1;
  c.cabac = true;
  c.writeParameterSets = false;
  c.pcmPercent = 0;
  c.qpDeltaRunThenZeros = 400;
  const TestPicture pic = BuildTestPicture(c);
  DecodeHarness h(960, 48, false);
  const FrameDecodeReport r = h.decode(pic.stream);
  EXPECT_EQ(r.failedSlices, 1);
  EXPECT_LE(h.records().size(), pic.records.size());
}

}  // namespace
}  // namespace avci::testing

namespace avci::testing {
namespace {

// A macroblock-layer code of more than 31 bits is read whole: its value,
// beyond every mode, is the record's (255), and the macroblocks after it
// decode as written.
TEST(AvciFrameDecoder, ACodeOfMoreThan31BitsInTheMacroblockLayerIsReadWhole) {
  TestStreamConfig c;
  c.widthMbs = 6;
  c.heightMapUnits = 2;
  c.pcmPercent = 0;
  c.longChromaModeAt = 4;
  const TestPicture pic = BuildTestPicture(c);
  DecodeHarness h(96, 32, false);
  const FrameDecodeReport r = h.decode(pic.stream);
  EXPECT_EQ(r.failedSlices, 0);
  const std::vector<SeenRecord> seen = h.records();
  ASSERT_EQ(seen.size(), pic.records.size());
  for (size_t i = 0; i < seen.size(); ++i) {
    if (int(i) == c.longChromaModeAt) {
      EXPECT_EQ(seen[i].rec.intraChromaPredMode, 255);
      EXPECT_EQ(seen[i].rec.codedBlockPattern, pic.records[i].codedBlockPattern);
    } else {
      EXPECT_TRUE(SameRecord(pic.records[i], seen[i].rec)) << "macroblock " << i;
    }
  }
}

// Parameter sets after a sample's first slice would change what running slices
// read: they are not taken, and are counted.
TEST(AvciFrameDecoder, ParameterSetsAfterTheFirstSliceAreNotTaken) {
  TestStreamConfig c = Progressive1080({0, 4000});
  const TestPicture pic = BuildTestPicture(c);
  TestStreamConfig other = c;
  other.chromaQpOffset = -9;
  std::vector<uint8_t> s = pic.stream;
  AppendNalUnit(s, 3, 7, WriteTestSps(other));
  AppendNalUnit(s, 3, 8, WriteTestPps(other));
  DecodeHarness h(1920, 1080, false);
  const FrameDecodeReport r = h.decode(s);
  EXPECT_EQ(r.ignoredParameterSets, 2);
  EXPECT_EQ(h.context().pps.chroma_qp_index_offset, c.chromaQpOffset);
  EXPECT_EQ(h.plane(1), pic.planes[1]);
}

}  // namespace
}  // namespace avci::testing

namespace avci::testing {
namespace {

// The dequantisation parameters each macroblock of a frame decodes with (the
// frame's table of every QP) equal those derived for its QP outside a frame,
// for both chroma offsets, in CAVLC and CABAC slices.
TEST(AvciFrameDecoder, MacroblocksOfAFrameDequantiseAsTheirQpDerivesOutsideIt) {
  for (const bool cabac : {false, true}) {
    TestStreamConfig c = Progressive1080({0, 3000, 6000});
    c.cabac = cabac;
    c.chromaQpOffset = 4;
    c.secondChromaQpOffset = -3;
    const TestPicture pic = BuildTestPicture(c);
    DecodeHarness h(1920, 1080, false);
    struct Seen {
      std::mutex mutex;
      std::vector<DequantParams> params;
    } seen;
    h.set().observerContext = &seen;
    h.set().macroblockObserver = [](void* p, const SliceWorker& w, const MacroblockRecord&) {
      auto* s = static_cast<Seen*>(p);
      std::lock_guard<std::mutex> lock(s->mutex);
      s->params.push_back(w.entropy->dequant);
    };
    ASSERT_TRUE(h.decode(pic.stream).exact()) << cabac;
    EXPECT_EQ(h.plane(1), pic.planes[1]) << cabac;
    EXPECT_EQ(h.plane(2), pic.planes[2]) << cabac;
    ASSERT_EQ(seen.params.size(), 8160u) << cabac;
    const DecoderContext& context = h.context();
    std::vector<int> qps;
    for (const DequantParams& got : seen.params) {
      qps.push_back(got.derivedQp);
      DequantParams want;
      DeriveDequantParams(want, context, got.derivedQp, got.derivedQp - context.sps.QpBdOffsetY, 2);
      for (int p = 0; p < 3; ++p) {
        ASSERT_EQ(got.qp[p], want.qp[p]) << cabac << " QP'Y " << got.derivedQp;
        ASSERT_EQ(got.ls4x4[p], want.ls4x4[p]) << cabac << " QP'Y " << got.derivedQp;
        ASSERT_EQ(got.ls8x8[p], want.ls8x8[p]) << cabac << " QP'Y " << got.derivedQp;
      }
      for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(got.chromaDc[i].scale, want.chromaDc[i].scale) << cabac << " QP'Y " << got.derivedQp;
        ASSERT_EQ(got.chromaDc[i].round, want.chromaDc[i].round) << cabac << " QP'Y " << got.derivedQp;
        ASSERT_EQ(got.chromaDc[i].down, want.chromaDc[i].down) << cabac << " QP'Y " << got.derivedQp;
      }
      EXPECT_EQ(got.tables, &context.dequant);
    }
    std::sort(qps.begin(), qps.end());
    EXPECT_GT(std::unique(qps.begin(), qps.end()) - qps.begin(), 10) << cabac;
  }
}

}  // namespace
}  // namespace avci::testing
