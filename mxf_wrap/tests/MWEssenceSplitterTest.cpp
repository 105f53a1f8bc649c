/*
 * Checks the essence splitters against generated streams whose frame offsets and sizes are known
 * in advance. A test builds a SampleStream, wraps its bytes in an MWMemoryInput, runs a splitter
 * over it and compares the frames, or damages the bytes first and compares the offset carried by
 * the WrapError. The input must outlive its splitter and is used up by it, so each run that reads
 * frames gets a fresh one. Further tests cover raw frame sizes and the naming of containers by
 * their first bytes.
 */
#include "mxf_wrap/MWCorlenStream.h"
#include "mxf_wrap/MWEssenceSplitter.h"
#include "mxf_wrap/testing/MWEssenceSamples.h"
#include "mxf_wrap/testing/MWSampleFiles.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

namespace {

using namespace MXWrap;
using namespace MXWrap::Testing;

// Runs the splitter until next returns false; a WrapError passes through to the caller, which is
// how errorOffset gets to see it.
std::vector<MWFrame> splitAll(MWEssenceSplitter& s) {
  std::vector<MWFrame> frames;
  MWFrame f;
  while (s.next(f)) frames.push_back(f);
  return frames;
}

void expectFrames(const std::vector<MWFrame>& got, const SampleStream& s) {
  // The loop indexes the expected offsets by the frames received, so a differing count has to end
  // the check here. ASSERT leaves only this helper; the calling test goes on.
  ASSERT_EQ(got.size(), s.frameSizes.size());
  for (size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got[i].offset, s.frameOffsets[i]);
    ASSERT_EQ(got[i].bytes.size(), s.frameSizes[i]);
    EXPECT_EQ(0, std::memcmp(got[i].bytes.data(), s.bytes.data() + s.frameOffsets[i], s.frameSizes[i]));
  }
}

// Runs fn and returns the offset of the WrapError it throws. Any other exception escapes and fails
// the test. A run without an error is recorded as a failure with ADD_FAILURE, because the fatal
// assertions cannot be used in a function that returns a value.
template <class Fn>
uint64_t errorOffset(Fn fn) {
  try {
    fn();
  } catch (const WrapError& e) {
    return e.offset();
  }
  ADD_FAILURE() << "no WrapError";
  return ~0ull;
}

TEST(MWAVCIntraSplitter, SplitsOnDelimitersKeepingParameterSetsWithTheirPicture) {
  struct Case {
    bool parameterSets, everyPicture;
  };
  for (Case c : {Case{false, false}, Case{true, false}, Case{true, true}}) {
    SCOPED_TRACE(testing::Message() << c.parameterSets << c.everyPicture);
    // 40000-byte pictures cross the splitter's 64 KiB read chunks.
    const SampleStream s = makeAVCIntraStream(6, 40000, c.parameterSets, c.everyPicture);
    MWMemoryInput in(s.bytes);
    MWAVCIntraSplitter split(in);
    const auto frames = splitAll(split);
    expectFrames(frames, s);
    if (c.parameterSets) {
      // The parameter sets take 512 bytes ahead of the picture and count as part of its frame.
      EXPECT_EQ(frames[0].bytes.size(), 512u + 40000u);
    }
    EXPECT_EQ(frames[1].bytes.size(), c.everyPicture ? 512u + 40000u : 40000u);
    EXPECT_EQ(split.framesRead(), 6u);
  }
}

TEST(MWAVCIntraSplitter, RefusesBadStarts) {
  SampleStream s = makeAVCIntraStream(2, 2000, false, false);
  // Bytes 0 to 3 are the start code, so byte 4 is the NAL unit header, which holds the unit type.
  s.bytes[4] = 0x06;  // first NAL unit is SEI, not a delimiter
  MWMemoryInput in(s.bytes);
  MWAVCIntraSplitter split(in);
  EXPECT_EQ(errorOffset([&] { splitAll(split); }), 0u);
}

TEST(MWAVCIntraSplitter, ParameterSetsWithoutPictureAtTheEnd) {
  SampleStream s = makeAVCIntraStream(2, 2000, false, false);
  const SampleStream block = makeAVCIntraStream(1, 2000, true, false);
  // Appends the 512 bytes of parameter sets without the picture that would follow them. They begin
  // after two pictures of 2000 bytes, so the error is expected at 4000, once both pictures have
  // been handed out.
  s.bytes.insert(s.bytes.end(), block.bytes.begin(), block.bytes.begin() + 512);
  MWMemoryInput in(s.bytes);
  MWAVCIntraSplitter split(in);
  MWFrame f;
  EXPECT_TRUE(split.next(f));
  EXPECT_TRUE(split.next(f));
  EXPECT_EQ(errorOffset([&] { splitAll(split); }), 4000u);
}

TEST(MWAVCIntraSplitter, OversizedUnitFails) {
  const SampleStream s = makeAVCIntraStream(3, 5000, false, false);
  MWMemoryInput in(s.bytes);
  // The second argument bounds the size of a unit: 5000 bytes exceed 4000, and the error names the
  // start of the unit, not the place where the bound was passed.
  MWAVCIntraSplitter split(in, 4000);
  EXPECT_EQ(errorOffset([&] { splitAll(split); }), 0u);
}

TEST(MWAVCIntraSplitter, EmptyInputHasNoFrames) {
  MWMemoryInput in(nullptr, 0);
  MWAVCIntraSplitter split(in);
  MWFrame f;
  EXPECT_FALSE(split.next(f));
}

TEST(MWMPEG2Splitter, SplitsPicturesWithTheirHeaders) {
  const SampleStream s = makeMPEG2Stream(longGOPPattern(30, 15), 9000);
  MWMemoryInput in(s.bytes);
  MWMPEG2Splitter split(in);
  const auto frames = splitAll(split);
  expectFrames(frames, s);
  // Frames 0 and 15 open their GOP with a sequence header.
  for (size_t i : {0u, 15u}) {
    ASSERT_GE(frames[i].bytes.size(), 4u);
    EXPECT_EQ(frames[i].bytes[3], 0xB3) << i;
  }
  // A picture inside the GOP has no sequence header in front, so its frame opens with the picture
  // start code 00 00 01 00.
  EXPECT_EQ(frames[1].bytes[3], 0x00);
  // The sequence end code stays with the last picture.
  EXPECT_EQ(frames.back().bytes.back(), 0xB7);
}

// A frame coded as two field pictures is one frame: the second field stays
// with the first, and the next frame starts at the next field pair.
TEST(MWMPEG2Splitter, KeepsTheFieldsOfAFrameTogether) {
  MPEG2Shape shape;
  shape.fieldPictures = true;
  shape.progressiveFrame = false;
  // With a GOP length of 1 every frame starts a GOP; with 6 most frames follow the previous field
  // pair directly. The pairing must hold in both.
  for (int gopLength : {1, 6}) {
    SCOPED_TRACE(gopLength);
    const SampleStream s = makeMPEG2Stream(longGOPPattern(12, gopLength), 300, 1, shape);
    MWMemoryInput in(s.bytes);
    MWMPEG2Splitter split(in);
    expectFrames(splitAll(split), s);
  }
}

TEST(MWMPEG2Splitter, RefusesStreamsWithoutSequenceHeaderOrPicture) {
  {
    SampleStream s = makeMPEG2Stream(longGOPPattern(3, 3), 100);
    // Turns the sequence header's start code into that of a GOP header, so the stream no longer
    // opens with a sequence header.
    s.bytes[3] = 0xB8;
    MWMemoryInput in(s.bytes);
    MWMPEG2Splitter split(in);
    EXPECT_EQ(errorOffset([&] { splitAll(split); }), 0u);
  }
  {
    SampleStream s = makeMPEG2Stream(longGOPPattern(2, 3), 100);
    const uint64_t end = s.bytes.size();
    // A sequence header behind the complete stream, with no picture after it. The error is
    // expected where this header starts, which is the old end of the stream.
    const uint8_t seq[] = {0, 0, 1, 0xB3, 0x78, 0x04, 0x38, 0x34};
    s.bytes.insert(s.bytes.end(), seq, seq + sizeof seq);
    MWMemoryInput in(s.bytes);
    MWMPEG2Splitter split(in);
    EXPECT_EQ(errorOffset([&] { splitAll(split); }), end);
  }
}

TEST(MWFixedFrameSplitter, DIFFrames) {
  const SampleStream s = makeDIFFrames(3, 144000);
  MWMemoryInput in(s.bytes);
  MWFixedFrameSplitter split(in, 144000, MWFixedFrameSplitter::Kind::DIF);
  expectFrames(splitAll(split), s);
}

TEST(MWFixedFrameSplitter, DIFErrors) {
  SampleStream s = makeDIFFrames(3, 12000);
  {
    // Drops the last 80 bytes, one DIF block, so the third frame is short; the error names its
    // start, 2 * 12000 = 24000.
    std::vector<uint8_t> cut(s.bytes.begin(), s.bytes.end() - 80);
    MWMemoryInput in(cut);
    MWFixedFrameSplitter split(in, 12000, MWFixedFrameSplitter::Kind::DIF);
    EXPECT_EQ(errorOffset([&] { splitAll(split); }), 24000u);
  }
  {
    s.bytes[12000] = 0x3f;  // second frame opens with a subcode block
    MWMemoryInput in(s.bytes);
    MWFixedFrameSplitter split(in, 12000, MWFixedFrameSplitter::Kind::DIF);
    EXPECT_EQ(errorOffset([&] { splitAll(split); }), 12000u);
  }
  MWMemoryInput in(s.bytes);
  // The constructor itself refuses these sizes, before a frame is read: 12001 is no multiple of
  // the 80-byte DIF block, and a frame of 0 bytes would never advance.
  EXPECT_EQ(errorOffset([&] { MWFixedFrameSplitter(in, 12001, MWFixedFrameSplitter::Kind::DIF); }), 0u);
  EXPECT_EQ(errorOffset([&] { MWFixedFrameSplitter(in, 0, MWFixedFrameSplitter::Kind::Raw); }), 0u);
}

TEST(MWFixedFrameSplitter, RawFrameSizes) {
  constexpr uint32_t v210 = 0x76323130, yuv2 = 0x32767579;
  EXPECT_EQ(rawFrameBytes(v210, 1920, 1080), 5120u * 1080u);
  // v210 packs 6 pixels into 16 bytes and a line is rounded up to whole groups: 1280 / 6 gives 214
  // groups, 7 pixels give 2 groups or 32 bytes. Lines are not padded any further. An unknown
  // format or a zero dimension yields 0.
  EXPECT_EQ(rawFrameBytes(v210, 1280, 720), 16u * 214u * 720u);
  EXPECT_EQ(rawFrameBytes(v210, 7, 1), 32u);
  EXPECT_EQ(rawFrameBytes(yuv2, 720, 486), 1440u * 486u);
  EXPECT_EQ(rawFrameBytes(0x61626364, 720, 486), 0u);
  EXPECT_EQ(rawFrameBytes(yuv2, 0, 486), 0u);

  const size_t bytes = rawFrameBytes(yuv2, 64, 16);
  const SampleStream s = makeRawFrames(4, bytes);
  MWMemoryInput in(s.bytes);
  auto split = makeSplitter("2vuy", in, 0, 64, 16);
  expectFrames(splitAll(*split), s);
  MWMemoryInput in2(s.bytes);
  // The raw kinds take their frame size from width and height, so a width of 0 is refused, as is a
  // kind makeSplitter does not know.
  EXPECT_EQ(errorOffset([&] { makeSplitter("v210", in2, 0, 0, 16); }), 0u);
  EXPECT_EQ(errorOffset([&] { makeSplitter("h264", in2, 0, 64, 16); }), 0u);
}

// Whether the first 16 bytes hold a code that 4:2:2 video reserves, read as
// 2vuy bytes and as the 10-bit components of v210 words.
bool holdsReservedCodes(const std::vector<uint8_t>& b) {
  bool in2vuy = false, inV210 = false;
  for (size_t i = 0; i < 16; ++i) in2vuy = in2vuy || b[i] == 0x00 || b[i] == 0xFF;
  for (size_t w = 0; w < 16; w += 4) {
    const uint32_t word =
        uint32_t(b[w]) | uint32_t(b[w + 1]) << 8 | uint32_t(b[w + 2]) << 16 | uint32_t(b[w + 3]) << 24;
    // A v210 word is little-endian with components at bits 0, 10 and 20. In an MXF partition key,
    // a byte 14 below 0x10 and a zero byte 15 make the last component of the fourth word 0, which
    // is reserved.
    for (int shift : {0, 10, 20}) {
      const uint32_t c = (word >> shift) & 0x3FF;
      inV210 = inV210 || c <= 3 || c >= 1020;
    }
  }
  return in2vuy && inV210;
}

// Files that open as a stream or an MXF file are named by what they are;
// each such opening holds codes raw video never carries, and openings that
// come close to one but are not are not named.
TEST(ContainerAtStart, NamesStreamsAndMXFFilesRawVideoCannotBe) {
  std::vector<uint8_t> stream = MediaStreamWriteHeader(makeStreamHeader(16384, 16384, 0, 25, 1));
  stream.resize(200, 0x80);
  std::vector<uint8_t> avc4 = makeAVCIntraStream(1, 4096, true, false).bytes;
  // Without its first zero byte the start code 00 00 00 01 becomes the three-byte form 00 00 01.
  std::vector<uint8_t> avc3(avc4.begin() + 1, avc4.end());
  const std::vector<uint8_t> mxf = makeSampleMXF(14, 1);
  std::vector<uint8_t> footer(mxf.begin(), mxf.begin() + 64);
  // Byte 13 of the key tells the kind of partition; 0x04 turns the copied header key into a footer
  // key.
  footer[13] = 0x04;
  struct Case {
    const char* name;
    std::vector<uint8_t> head;
    const char* what;  // "" for none
  };
  // Takes the bytes by value, so each near miss differs from its good base in one byte and the
  // base stays intact for the other cases.
  const auto changed = [](std::vector<uint8_t> b, size_t at, uint8_t value) {
    b[at] = value;
    return b;
  };
  const Case cases[] = {
      {"mediahost stream", stream, "a mediahost stream of 'crcn' frames"},
      {"AVC, 4-byte start code", avc4, "an AVC elementary stream (AVC-Intra or H.264, Annex B)"},
      {"AVC, 3-byte start code", avc3, "an AVC elementary stream (AVC-Intra or H.264, Annex B)"},
      {"MXF header partition", mxf, "an MXF file"},
      {"MXF footer partition", footer, "an MXF file"},
      {"stream of another version", changed(stream, 5, 2), ""},
      {"stream header cut short", std::vector<uint8_t>(stream.begin(), stream.begin() + 31), ""},
      {"start code of a sequence parameter set", changed(avc4, 4, 0x67), ""},
      {"partition key of no status", changed(mxf, 14, 0x51), ""},
      {"partition key not ending in zero", changed(mxf, 15, 0x01), ""},
      {"raw frames", makeRawFrames(1, 4096).bytes, ""},
      {"nothing", {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(containerAtStart(c.head.data(), c.head.size()), c.what);
    // Only named openings must hold reserved codes. The check also reads 16 bytes, which the empty
    // case does not have.
    if (*c.what) {
      EXPECT_TRUE(holdsReservedCodes(c.head));
    }
  }
}

MediaStreamHeader corlenHeader() { return makeStreamHeader(1920, 1080, 1, 30000, 1001); }

uint32_t be32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

TEST(MWCorlenStreamSplitter, ReadsHeaderAndFrames) {
  // The length 70000 does not fit in 16 bits, so the upper half of the length field is exercised
  // too.
  const SampleStream s = makeCorlenStream(corlenHeader(), {1056, 70000, 64, 2000});
  // 'mhst', version 1, header size 32; the first frame behind its length.
  EXPECT_EQ(be32(s.bytes.data()), 0x6D687374u);
  EXPECT_EQ(be32(s.bytes.data() + 4), 0x00010020u);
  EXPECT_EQ(be32(s.bytes.data() + 32), 1056u);
  EXPECT_EQ(s.frameOffsets[0], 36u);
  // Offsets point at a frame's bytes, behind its four-byte length: 32 + 4 = 36, then 36 + 1056 + 4
  // = 1096.
  EXPECT_EQ(s.frameOffsets[1], 36u + 1056 + 4);
  MWMemoryInput in(s.bytes);
  MWCorlenStreamSplitter split(in);
  EXPECT_EQ(split.header().width, 1920);
  EXPECT_EQ(split.header().height, 1080);
  EXPECT_EQ(split.header().fieldMode, 1);
  EXPECT_EQ(split.header().rateNumerator, 30000u);
  EXPECT_EQ(split.header().rateDenominator, 1001u);
  EXPECT_EQ(split.header().codecType, 0x6372636Eu);
  expectFrames(splitAll(split), s);
}

// A header longer than 32 bytes: the frames start where its size field says.
TEST(MWCorlenStreamSplitter, SkipsALongerHeader) {
  const SampleStream s = makeCorlenStream(corlenHeader(), {100, 200});
  std::vector<uint8_t> longer(s.bytes.begin(), s.bytes.begin() + 32);
  // Byte 7 is the low byte of the header size: 32 bytes plus 8 of filler. The first length then
  // stands at 40 and its frame at 44.
  longer[7] = 40;
  longer.insert(longer.end(), 8, 0xEE);
  longer.insert(longer.end(), s.bytes.begin() + 32, s.bytes.end());
  MWMemoryInput in(longer);
  MWCorlenStreamSplitter split(in);
  const std::vector<MWFrame> frames = splitAll(split);
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].offset, 44u);
  EXPECT_EQ(frames[1].offset, 44u + 100 + 4);
}

TEST(MWCorlenStreamSplitter, Errors) {
  const SampleStream good = makeCorlenStream(corlenHeader(), {100, 200});
  // Frame 0's length at 32, its bytes at 36; frame 1's length at 136, bytes at 140.
  struct Case {
    const char* what;
    size_t at;
    uint8_t value;
    uint64_t offset;
  };
  // The changed byte may lie inside a field, while the expected offset is the start of that field:
  // the version's low byte is 5, its error is at 4. The last case turns the length 200 (0x00C8)
  // into 0x10C8 = 4296, more than the stream has left.
  const Case cases[] = {{"magic", 0, 'X', 0},
                        {"version", 5, 2, 4},
                        {"header size", 7, 8, 6},
                        {"width", 12, 0x80, 12},
                        {"field mode", 20, 7, 20},
                        {"rate", 31, 0, 24},
                        {"identifier", 140 + 4, 'x', 140},
                        {"frame size differs from the length", 140 + 3, 199, 140},
                        {"length too small", 136 + 3, 20, 136},
                        {"length past the end", 136 + 2, 0x10, 136}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> bad = good.bytes;
    // Byte 31 is the last of the rate's denominator; clearing the three before it as well makes
    // the denominator 0. The error names the start of the rate at 24, not the denominator at 28.
    if (c.at == 31) bad[28] = bad[29] = bad[30] = 0;
    if (c.at == 136 + 3) bad[136 + 2] = 0;
    bad[c.at] = c.value;
    MWMemoryInput in(bad);
    EXPECT_EQ(errorOffset([&] {
                // The splitter is built inside the lambda because a bad header already fails in
                // the constructor.
                MWCorlenStreamSplitter split(in);
                splitAll(split);
              }),
              c.offset);
  }
  // Cut inside frame 1, inside its length, and inside the header.
  for (size_t keep : {good.bytes.size() - 1, size_t(138), size_t(20)}) {
    SCOPED_TRACE(keep);
    std::vector<uint8_t> cut(good.bytes.begin(), good.bytes.begin() + static_cast<ptrdiff_t>(keep));
    MWMemoryInput in(cut);
    EXPECT_EQ(errorOffset([&] {
                MWCorlenStreamSplitter split(in);
                splitAll(split);
              }),
              keep == 20 ? 20u : 136u);
  }
}

// The splitter never holds more than its bound of a frame, whatever the length says.
TEST(MWCorlenStreamSplitter, BoundsTheFrameLength) {
  const SampleStream s = makeCorlenStream(corlenHeader(), {5000});
  MWMemoryInput in(s.bytes);
  MWCorlenStreamSplitter split(in, 4096);
  // The length 5000 exceeds the bound of 4096, so the error names the length field at 32.
  EXPECT_EQ(errorOffset([&] { splitAll(split); }), 32u);
}

TEST(MWCorlenStreamSplitter, SecondHeaderLayoutIsAFrame) {
  SampleStream s = makeCorlenStream(corlenHeader(), {300});
  // Overwrites the start of the frame's identifier, the place the Errors test damages, with the
  // bytes 1 and 18. The splitter has to accept this form as a frame as well.
  s.bytes[36 + 4] = 1;
  s.bytes[36 + 5] = 18;
  MWMemoryInput in(s.bytes);
  MWCorlenStreamSplitter split(in);
  EXPECT_EQ(splitAll(split).size(), 1u);
}

// Damaged input: random bytes, bit flips and cuts end with frames or a
// WrapError, never anything else; frames handed out tile the input.
TEST(MWEssenceSplitters, DamagedInputFailsCleanly) {
  // The fixed seed gives the same damage on every run, so a failing trial can be repeated.
  std::mt19937 rng(5);
  const std::vector<std::vector<uint8_t>> bases = {
      makeAVCIntraStream(3, 3000, true, false).bytes, makeMPEG2Stream(longGOPPattern(6, 3), 300).bytes,
      makeDIFFrames(2, 12000).bytes, makeCorlenStream(corlenHeader(), {500, 800}).bytes};
  const char* kinds[] = {"avci", "mpeg2", "dif", "corlen"};
  for (int trial = 0; trial < 400; ++trial) {
    // The base changes with every trial and the damage with every fourth, so 12 trials in a row
    // cover each pairing of the four kinds with the three sorts of damage.
    const int k = trial % 4;
    std::vector<uint8_t> data = bases[k];
    switch ((trial / 4) % 3) {
      case 0:
        for (int i = 0; i < 8; ++i) data[rng() % data.size()] ^= uint8_t(1u << (rng() % 8));
        break;
      case 1: data.resize(rng() % data.size()); break;
      default:
        // About half the bytes become 1, a quarter 0 and a quarter random, so start codes such as
        // 00 00 01 turn up often and the splitters get past their first check.
        for (auto& b : data) b = uint8_t(rng() % 4 == 0 ? rng() : (rng() % 3 == 0 ? 0 : 1));
        break;
    }
    MWMemoryInput in(data);
    uint64_t covered = 0;
    try {
      // The frame size 12000 matches the DIF base. Creation belongs inside the try, since the
      // Corlen splitter can refuse the header at once.
      auto split = makeSplitter(kinds[k], in, 12000, 0, 0);
      MWFrame f;
      while (split->next(f)) {
        // Frames must come in order without overlap; a gap is allowed because Corlen frames have
        // their lengths between them.
        EXPECT_GE(f.offset, covered);
        covered = f.offset + f.bytes.size();
        EXPECT_LE(covered, data.size());
      }
      // The other kinds must reach the end of the input when they finish without an error, also
      // with no frames from empty input. A Corlen stream has a header outside its frames, so
      // without frames nothing would be covered.
      if (k != 3) {
        EXPECT_EQ(covered, data.size());
      }
    } catch (const WrapError& e) {
      // The offset may equal the size, as when a header is cut short and the error names the end
      // of the input.
      EXPECT_LE(e.offset(), data.size());
    }
  }
}

}  // namespace
