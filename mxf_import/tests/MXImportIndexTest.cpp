// Index builders against the files the test builder writes: every entry is
// the true offset and size of its element, for constant and variable edit
// units, several index segments, body partitions, fill items and system
// items; and an index that disagrees with the essence is refused.
#include <gtest/gtest.h>

#include "mxf_import/tests/MXImportTestSupport.h"

namespace MXImport {
namespace {

using namespace Testing;

TEST(MXImportIndexBuilders, EveryEntryIsItsElement) {
  struct Case {
    const char* name;
    IndexKind kind;
    std::vector<int64_t> segments, partitions;
    IndexPlace place;
    uint32_t fill;
    bool system;
    bool deltas = true;
  };
  const Case cases[] = {
      {"constant", IndexKind::Constant, {}, {}, IndexPlace::Footer, 0, false},
      {"constant, header index", IndexKind::Constant, {}, {}, IndexPlace::Header, 0, false},
      {"variable", IndexKind::Variable, {}, {}, IndexPlace::Footer, 0, false},
      {"variable, three segments", IndexKind::Variable, {2, 5}, {}, IndexPlace::Footer, 0, false},
      {"variable, body partitions", IndexKind::Variable, {}, {3, 6}, IndexPlace::Footer, 0, false},
      {"variable, segments in the partitions",
       IndexKind::Variable,
       {3, 6},
       {3, 6},
       IndexPlace::Partitions,
       0,
       false},
      {"variable, fill behind pictures", IndexKind::Variable, {4}, {}, IndexPlace::Footer, 100, false},
      {"constant, system items", IndexKind::Constant, {}, {}, IndexPlace::Footer, 0, true},
      {"variable, system items", IndexKind::Variable, {}, {4}, IndexPlace::Footer, 0, true},
      // No delta entries: the picture is still its element alone, not the
      // rest of the edit unit behind it.
      {"constant, fill behind pictures, no delta entries",
       IndexKind::Constant,
       {},
       {},
       IndexPlace::Footer,
       100,
       false,
       false},
      {"constant, system items, no delta entries",
       IndexKind::Constant,
       {},
       {},
       IndexPlace::Footer,
       100,
       true,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without delta entries the picture is the edit unit's only element.
    BuildFile f = simpleFile(8, 900, c.deltas);
    if (c.kind == IndexKind::Variable) f.pictures = numberedFrames(8, 700);
    for (size_t i = 0; c.kind == IndexKind::Variable && i < f.pictures.size(); ++i) {
      f.pictures[i].resize(600 + 37 * i);  // a different size every frame
    }
    f.index = c.kind;
    f.segmentBreaks = c.segments;
    f.partitionBreaks = c.partitions;
    f.indexPlace = c.place;
    f.fillAfterPicture = c.fill;
    f.systemItem = c.system;
    f.deltaEntries = c.deltas;
    const BuiltFile b = buildFile(f);
    ReadFile r(b.bytes);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.reader.duration, 8);
    expectEntriesAre(r.picture(), b.pictures);
    if (c.deltas) expectEntriesAre(r.sound(), b.sounds[0]);
  }
}

// Constant-size clip-wrapped pictures are one run of units; variable ones
// an entry per frame.
TEST(MXImportIndexBuilders, ClipWrappedPictures) {
  BuildFile f;
  f.pictures = numberedFrames(5, 400);
  f.wrapping = Wrapping::Clip;
  f.picture.containerLabel = "06.0e.2b.34.04.01.01.01.0d.01.03.01.02.02.41.02";  // DVCPRO 625, clip
  const BuiltFile b = buildFile(f);
  ReadFile r(b.bytes);
  ASSERT_TRUE(r.ok) << r.error;
  const std::vector<MediaIndexEntry> run = entriesOf(r.picture());
  ASSERT_EQ(run.size(), 1u);
  EXPECT_EQ(run[0].fileOffset, b.pictures[0].offset);
  EXPECT_EQ(run[0].size, 5u * 400u);
  EXPECT_EQ(run[0].units, 5u);

  f.index = IndexKind::Variable;
  for (size_t i = 0; i < f.pictures.size(); ++i) f.pictures[i].resize(300 + 50 * i);
  const BuiltFile v = buildFile(f);
  ReadFile rv(v.bytes);
  ASSERT_TRUE(rv.ok) << rv.error;
  expectEntriesAre(rv.picture(), v.pictures);
}

// The IndexEntryArray of the file's first variable index segment: the
// offset of its first entry and the entry size.
std::pair<uint64_t, uint32_t> entryArray(const std::vector<uint8_t>& bytes, uint32_t entries) {
  for (uint64_t i = 0; i + 12 < bytes.size(); ++i) {
    if (bytes[i] != 0x3F || bytes[i + 1] != 0x0A) continue;
    const uint64_t count = getBE(bytes, i + 4, 4), size = getBE(bytes, i + 8, 4);
    if (count == entries && size >= 11 && getBE(bytes, i + 2, 2) == 8 + count * size)
      return {i + 12, uint32_t(size)};
  }
  return {0, 0};
}

// Index entries or edit unit sizes that do not lead to the track's elements
// are refused at the place they point to, never imported as other bytes.
TEST(MXImportIndexBuilders, IndexThatDisagreesWithTheEssenceIsRefused) {
  {
    BuildFile f = simpleFile(6);
    const BuiltFile good = buildFile(f);
    const uint64_t eu = good.pictures[1].offset - good.pictures[0].offset;
    // Two edit units' bytes: every other edit unit would be imported, each
    // element found where the index points.
    for (int64_t delta : {int64_t(-16), int64_t(512), int64_t(eu)}) {
      SCOPED_TRACE(delta);
      f.editUnitByteCount = int64_t(eu) + delta;
      ReadFile r(buildFile(f).bytes);
      EXPECT_FALSE(r.ok);
      EXPECT_NE(r.error.find("I_bFWI: Index disagrees with the essence"), std::string::npos) << r.error;
    }
  }
  BuildFile f = simpleFile(6, 800);
  f.index = IndexKind::Variable;
  const BuiltFile b = buildFile(f);
  const auto [at, size] = entryArray(b.bytes, 6);
  ASSERT_NE(at, 0u);
  ASSERT_EQ(getBE(b.bytes, at + 4 * size + 3, 8), b.pictures[4].offset - b.pictures[0].offset);
  struct Case {
    const char* name;
    size_t entry;
    int64_t shift;
    const char* error;
  };
  const Case cases[] = {
      {"entry into the middle of an element", 4, 77, "I_BIT->I_bFWI: "},
      {"entry back to the first edit unit", 3, -int64_t(b.pictures[3].offset - b.pictures[0].offset),
       "edit unit 3 does not follow the one before it"},
      {"entry beyond the file", 5, 1 << 30, "I_bFWI: Essence Position not in this file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bad = b.bytes;
    const uint64_t field = at + c.entry * size + 3;
    putBE(bad, field, uint64_t(int64_t(getBE(bad, field, 8)) + c.shift), 8);
    ReadFile r(bad);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find(c.error), std::string::npos) << r.error;
  }
}

// Every IndexDuration (tag 3F0D) that holds `from`, set to `to`.
size_t setIndexDurations(std::vector<uint8_t>& bytes, uint64_t from, uint64_t to) {
  size_t n = 0;
  for (uint64_t i = 0; i + 12 <= bytes.size(); ++i) {
    if (getBE(bytes, i, 4) == 0x3F0D0008 && getBE(bytes, i + 4, 8) == from) {
      putBE(bytes, i + 4, to, 8);
      ++n;
    }
  }
  return n;
}

// An index that claims more edit units than its essence holds is refused
// at once, without building entries for them: constant edit units, clip
// and frame wrapped, and a duration at the top of the range.
TEST(MXImportIndexBuilders, IndexClaimingMoreThanTheEssenceIsRefused) {
  BuildFile clip;
  clip.operationalPattern = "06.0e.2b.34.04.01.01.02.0d.01.02.01.10.00.00.00";  // OP-Atom
  clip.wrapping = Wrapping::Clip;
  clip.picture.containerLabel = "06.0e.2b.34.04.01.01.01.0d.01.03.01.02.02.41.02";
  clip.pictures = numberedFrames(2, 400);
  std::vector<Bytes> samples(2 * 1920, Bytes(6, 1));
  struct Case {
    const char* name;
    BuildFile file;
    uint64_t indexDuration;
    const char* error;
  };
  const char* walk = "I_gIDAEA: Index disagrees with the essence";
  const Case cases[] = {
      {"clip-wrapped picture", clip, 10,
       "I_BIT->I_bCWI: Index disagrees with the essence: 10 edit units of 400 bytes indexed, the clip holds "
       "800 "
       "bytes"},
      {"clip-wrapped picture, more units than bytes", clip, 1000, walk},
      {"clip-wrapped picture, largest duration", clip, 0x7fffffffffffffffull, walk},
      {"clip-wrapped sound", opAtomSoundFile(samples), 2 * 1920 + 1, "I_BIT->I_bCWI: Index disagrees"},
      {"clip-wrapped sound, more units than bytes", opAtomSoundFile(samples), 100000, walk},
      {"frame-wrapped, largest duration", simpleFile(3), 0x7fffffffffffffffull, walk},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BuildFile f = c.file;
    f.indexDurationOverride = 777;
    std::vector<uint8_t> bytes = buildFile(f).bytes;
    ASSERT_GT(setIndexDurations(bytes, 777, c.indexDuration), 0u);
    ReadFile r(bytes);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error.rfind(c.error, 0), 0u) << r.error;
    EXPECT_TRUE(entriesOf(r.picture()).empty());
    EXPECT_TRUE(entriesOf(r.sound()).empty());
  }
  // The clip's own duration is accepted.
  std::vector<uint8_t> good = buildFile(clip).bytes;
  ReadFile r(good);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.reader.duration, 2);
}

// Variable clip-wrapped entries lie inside the clip, each behind the one
// before it.
TEST(MXImportIndexBuilders, ClipWrappedEntriesOutsideTheClipAreRefused) {
  BuildFile f;
  f.wrapping = Wrapping::Clip;
  f.picture.containerLabel = "06.0e.2b.34.04.01.01.01.0d.01.03.01.02.02.41.02";
  f.index = IndexKind::Variable;
  f.pictures = numberedFrames(5, 400);
  for (size_t i = 0; i < f.pictures.size(); ++i) f.pictures[i].resize(300 + 50 * i);
  const BuiltFile b = buildFile(f);
  const auto [at, size] = entryArray(b.bytes, 5);
  ASSERT_NE(at, 0u);
  for (const int64_t shift : {int64_t(1) << 20, -int64_t(b.pictures[3].offset - b.pictures[1].offset)}) {
    SCOPED_TRACE(shift);
    std::vector<uint8_t> bad = b.bytes;
    const uint64_t field = at + 3 * size + 3;
    putBE(bad, field, uint64_t(int64_t(getBE(bad, field, 8)) + shift), 8);
    ReadFile r(bad);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error.rfind("I_BIT->I_bCWI: Index disagrees with the essence: edit unit 3", 0), 0u)
        << r.error;
  }
}

// A frame-wrapped picture element whose length says otherwise than the
// picture's frame size (for AVC-Intra: than any class's, as a file may label
// the class wrongly), or that reaches into the element or edit unit behind
// it, is damage: the frame would be read short, shifted or from other bytes.
TEST(MXImportIndexBuilders, PictureElementLengthThatDisagreesIsRefused) {
  BuildFile raw = simpleFile(3);
  // Uncompressed 8-bit 4:2:2 625-line, 720x288 lines a field, two fields:
  // 829440 bytes, the frames the label names.
  raw.picture.containerLabel = "06.0e.2b.34.04.01.01.01.0d.01.03.01.02.05.01.05";
  raw.picture.storedWidth = 720;
  raw.picture.storedHeight = 288;
  raw.pictures = numberedFrames(3, 829440);
  // The same frames under the 525-line label, whose frames are 720x486.
  BuildFile raw525 = raw;
  raw525.picture.containerLabel = "06.0e.2b.34.04.01.01.01.0d.01.03.01.02.05.01.01";
  BuildFile rawVariable = raw;
  rawVariable.index = IndexKind::Variable;
  BuildFile pictureOnly = simpleFile(3, 1000, false);
  BuildFile fillBehind = simpleFile(3);
  fillBehind.fillAfterPicture = 100;
  BuildFile fillBehindVariable = fillBehind;
  fillBehindVariable.index = IndexKind::Variable;
  // AVC-Intra Class 100 720p 59.94: frames of 236032 bytes behind a 512-byte header.
  auto avci = [](size_t frameBytes) {
    BuildFile f = simpleFile(3, frameBytes, false);
    f.picture.containerLabel = "06.0e.2b.34.04.01.01.0a.0d.01.03.01.02.10.60.01";
    f.picture.codingLabel = "06.0e.2b.34.04.01.01.0a.04.01.02.02.01.32.31.08";
    return f;
  };
  struct Case {
    const char* name;
    BuildFile file;
    size_t frame;
    uint64_t length;  // 0: the element's own
    const char* error;
  };
  const Case cases[] = {
      {"uncompressed, as written", raw, 0, 0, nullptr},
      {"uncompressed, one byte short", raw, 0, 829439,
       "I_BIT->I_bFWI: Picture element of 829439 bytes, a frame of the picture is 829440 bytes"},
      {"uncompressed, one byte long", raw, 0, 829441, "I_BIT->I_bFWI: Picture element of 829441 bytes"},
      {"uncompressed, a label of another raster", raw525, 0, 0,
       "I_BIT->I_bFWI: Picture element of 829440 bytes: the container label names 720x486 frames, the "
       "picture descriptor 720x576"},
      {"uncompressed, huge", raw, 0, 0xffffff, "I_BIT->I_bFWI: Picture element of 16777215 bytes"},
      {"uncompressed, variable index, third frame short", rawVariable, 2, 829438,
       "I_BIT->I_bFWI: Picture element of 829438 bytes"},
      {"constant edit units, into the sound element", simpleFile(3), 0, 1100,
       "I_BIT->I_bFWI: Picture element runs into the next element"},
      {"constant edit units, into the next edit unit", pictureOnly, 0, 1100,
       "I_BIT->I_bFWI: Picture element runs into the next edit unit"},
      {"constant edit units, fill behind, as written", fillBehind, 0, 0, nullptr},
      // The element would take in the first bytes of the fill behind it.
      {"constant edit units, into the fill behind", fillBehind, 0, 1001,
       "I_BIT->I_bFWI: Index disagrees with the essence: edit units of 12660 bytes, but no KLV begins at "
       "byte 1021"},
      // Frames indexed one by one: the picture's own length gives its
      // size, and another KLV must begin where it ends.
      {"variable index, fill behind, as written", fillBehindVariable, 1, 0, nullptr},
      {"variable index, fill behind, one byte long", fillBehindVariable, 1, 1001,
       "I_BIT->I_bFWI: Picture element of 1001 bytes: no KLV begins where it ends"},
      {"variable index, fill behind, one byte short", fillBehindVariable, 1, 999,
       "I_BIT->I_bFWI: Picture element of 999 bytes: no KLV begins where it ends"},
      {"AVC-Intra, with its header", avci(236544), 0, 0, nullptr},
      {"AVC-Intra, without its header", avci(236032), 0, 0, nullptr},
      {"AVC-Intra, the frame of another class", avci(472064), 0, 0, nullptr},
      {"AVC-Intra, one byte long", avci(236544), 0, 236545,
       "I_BIT->I_bFWI: Picture element of 236545 bytes, which is no AVC-Intra frame size"},
      {"AVC-Intra, one byte short", avci(236544), 0, 236543,
       "I_BIT->I_bFWI: Picture element of 236543 bytes, which is no AVC-Intra frame size"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const BuiltFile b = buildFile(c.file);
    std::vector<uint8_t> bytes = b.bytes;
    const uint64_t lengthAt = b.pictures[c.frame].offset - 3;  // behind the 0x83
    ASSERT_EQ(bytes[lengthAt - 1], 0x83);
    if (c.length) putBE(bytes, lengthAt, c.length, 3);
    ReadFile r(bytes);
    if (!c.error) {
      ASSERT_TRUE(r.ok) << r.error;
      expectEntriesAre(r.picture(), b.pictures);
      continue;
    }
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error.rfind(c.error, 0), 0u) << r.error;
  }
}

// The file's sound entries are its sound elements, or (error not null) the
// read fails with that error.
void expectSoundReadOrRefused(const BuiltFile& b, const char* error) {
  ReadFile r(b.bytes);
  if (!error) {
    ASSERT_TRUE(r.ok) << r.error;
    expectEntriesAre(r.sound(), b.sounds[0]);
    return;
  }
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error.rfind(error, 0), 0u) << r.error;
}

// A sound descriptor whose channels, sample size or sampling rate do not
// give the bytes each frame-wrapped element holds is refused at the first
// element, rather than cutting the sound into sample frames of the wrong size.
TEST(MXImportIndexBuilders, SoundElementsThatDisagreeWithTheDescriptorAreRefused) {
  struct Case {
    const char* name;
    uint32_t channels, bits, blockAlign;
    int32_t rate;
    size_t frameBytes;  // of each element; 1920 sample frames of stereo 24-bit: 11520
    const char* error;
  };
  const Case cases[] = {
      {"as written", 2, 24, 6, 48000, 11520, nullptr},
      {"eight channels over stereo", 8, 24, 24, 48000, 11520,
       "I_BIT->I_bFWI: Sound element of 11520 bytes, not the 1920 sample frames of 24 bytes (8 channels of "
       "24 bits) that the descriptor's 48000/1 Hz at 25/1 gives an edit unit"},
      {"16 bits over 24", 2, 16, 4, 48000, 11520,
       "I_BIT->I_bFWI: Sound element of 11520 bytes, not the 1920"},
      {"44.1 kHz over 48 kHz", 2, 24, 6, 44100, 11520,
       "I_BIT->I_bFWI: Sound element of 11520 bytes, not the 1764 sample frames"},
      {"96 kHz over 48 kHz", 2, 24, 6, 96000, 11520,
       "I_BIT->I_bFWI: Sound element of 11520 bytes, not the 3840 sample frames"},
      {"not whole sample frames", 2, 24, 6, 48000, 11521, "I_BIT->I_bFWI: Sound element of 11521 bytes"},
      {"one sample frame short", 2, 24, 6, 48000, 11514, "I_BIT->I_bFWI: Sound element of 11514 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BuildFile f = simpleFile(3, 1000, false);
    f.sounds.push_back({});
    f.sounds[0].channels = c.channels;
    f.sounds[0].bits = c.bits;
    f.sounds[0].blockAlign = c.blockAlign;
    f.sounds[0].rateNumerator = c.rate;
    for (const Bytes& s : numberedFrames(3, c.frameBytes, 7)) f.sound.push_back({s});
    expectSoundReadOrRefused(buildFile(f), c.error);
  }
}

// A sound track counted in sample frames (edit rate 48000/1) still has one
// element an edit unit: each entry holds the element's 1920 sample frames,
// not one. A material package track whose rate gives an edit unit another
// count than its elements hold is refused, as the file package's is, rather
// than keeping that share of every element.
TEST(MXImportIndexBuilders, SoundTrackRatesAndTheElementsCounts) {
  struct Case {
    const char* name;
    int32_t rateNumerator, rateDenominator;
    bool materialOnly;
    const char* error;
    uint32_t channels = 2;  // the descriptor's, over stereo 24-bit elements
  };
  const Case cases[] = {
      {"tracks counted in sample frames", 48000, 1, false, nullptr},
      {"material track counted in sample frames", 48000, 1, true, nullptr},
      {"material track counted in sample frames, eight channels described", 48000, 1, true,
       "I_BIT->I_bFWI: Sound element of 11520 bytes, not the 1920 sample frames of 24 bytes (8 channels", 8},
      {"material track at 50/1", 50, 1, true,
       "I_BIT->I_bFWI: Sound element of 11520 bytes, not the 960 sample frames of 6 bytes that the track's "
       "edit rate 50/1 gives an edit unit"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BuildFile f = simpleFile(3);
    f.sounds[0].trackRateNumerator = c.rateNumerator;
    f.sounds[0].trackRateDenominator = c.rateDenominator;
    f.sounds[0].trackRateOnMaterialOnly = c.materialOnly;
    f.sounds[0].channels = c.channels;
    f.sounds[0].blockAlign = 3 * c.channels;
    expectSoundReadOrRefused(buildFile(f), c.error);
  }
  // 44.1 kHz at 29.97: an edit unit holds 1471.47 sample frames, and an
  // element of 1472 is one of them.
  BuildFile f = simpleFile(3, 1000, false);
  f.rateNumerator = 30000;
  f.rateDenominator = 1001;
  f.timecodeBase = 30;
  f.sounds.push_back({});
  f.sounds[0].rateNumerator = 44100;
  for (const Bytes& s : numberedFrames(3, 1472 * 6, 7)) f.sound.push_back({s});
  const ReadFile r(buildFile(f).bytes);
  EXPECT_TRUE(r.ok) << r.error;
}

}  // namespace
}  // namespace MXImport

namespace MXImport {
namespace {

using namespace Testing;

// GOP-wrapped long GOP: every GOP's element has its own length, and each
// picture's sample runs from the headers in front of it to the next picture.
TEST(MXImportIndexBuilders, GopWrappedPicturesHaveTheirOwnSizes) {
  BuildFile f = gopFile();
  std::vector<std::vector<std::pair<size_t, size_t>>> samples(3);
  f.pictures = {gopElement({{true, 900}, {false, 300}, {false, 250}}, 1, samples[0]),
                gopElement({{true, 400}, {false, 120}}, 2, samples[1]),
                gopElement({{true, 1500}, {false, 700}, {false, 60}, {false, 20}}, 3, samples[2])};
  f.gopFrames = {3, 2, 4};
  f.gopBytes = 4096;  // every GOP padded with fill to one size
  f.timecodeBase = 25;
  const BuiltFile b = buildFile(f);
  ReadFile r(b.bytes);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.reader.duration, 9);
  const std::vector<MediaIndexEntry> e = entriesOf(r.picture());
  std::vector<BuiltElement> truth;
  for (size_t g = 0; g < samples.size(); ++g) {
    for (const auto& [at, size] : samples[g]) truth.push_back({b.pictures[g].offset + at, size});
  }
  expectEntriesAre(r.picture(), truth);

  // A GOP whose picture element claims more than its GOP holds.
  std::vector<uint8_t> bad = b.bytes;
  const uint64_t lengthAt = b.pictures[1].offset - 3;  // the element's 0x83 length
  ASSERT_EQ(bad[lengthAt - 1], 0x83);
  putBE(bad, lengthAt, getBE(bad, lengthAt, 3) + 5000, 3);
  ReadFile damaged(bad);
  EXPECT_FALSE(damaged.ok);
  EXPECT_EQ(damaged.error, "I_BIT->I_bCuWI: Picture element runs out of its GOP");
}

}  // namespace
}  // namespace MXImport

namespace MXImport {
namespace {

using namespace Testing;

// The units and bytes of a media's entries, summed.
std::pair<uint64_t, uint64_t> unitsAndBytes(const NVMedia* m) {
  std::pair<uint64_t, uint64_t> sum{0, 0};
  for (const MediaIndexEntry& e : entriesOf(m)) {
    sum.first += e.units;
    sum.second += e.size;
  }
  return sum;
}

// OP-Atom files hold one track each: a clip-wrapped picture file, and a
// clip-wrapped sound file without a picture track.
TEST(MXImportOpAtom, PictureAndSoundFilesOfOneTrack) {
  BuildFile picture;
  picture.operationalPattern = "06.0e.2b.34.04.01.01.02.0d.01.02.01.10.00.00.00";
  picture.wrapping = Wrapping::Clip;
  picture.picture.containerLabel = "06.0e.2b.34.04.01.01.01.0d.01.03.01.02.02.41.02";
  picture.pictures = numberedFrames(6, 500);
  const BuiltFile p = buildFile(picture);
  ReadFile rp(p.bytes);
  ASSERT_TRUE(rp.ok) << rp.error;
  EXPECT_EQ(rp.reader.duration, 6);
  EXPECT_EQ(rp.sound(), nullptr);
  const std::vector<MediaIndexEntry> run = entriesOf(rp.picture());
  ASSERT_EQ(run.size(), 1u);
  EXPECT_EQ(run[0].fileOffset, p.pictures[0].offset);
  EXPECT_EQ(run[0].units, 6u);

  // The sound file counts in samples: edit rate 48000/1, an edit unit of
  // one sample frame.
  std::vector<Bytes> frames;
  for (size_t i = 0; i < 6 * 1920; ++i)
    frames.push_back({uint8_t(i), uint8_t(i >> 8), 1, 2, 3, uint8_t(i * 7)});
  const BuildFile sound = opAtomSoundFile(frames);
  const BuiltFile f = buildFile(sound);
  ReadFile rs(f.bytes);
  ASSERT_TRUE(rs.ok) << rs.error;
  EXPECT_EQ(rs.reader.duration, 6 * 1920);
  EXPECT_EQ(rs.picture(), nullptr);
  ASSERT_NE(rs.sound(), nullptr);
  EXPECT_EQ(unitsAndBytes(rs.sound()), std::make_pair(uint64_t(6 * 1920), uint64_t(6 * 1920 * 6)));
  EXPECT_EQ(entriesOf(rs.sound()).front().fileOffset, f.sounds[0][0].offset);
}

// A sound clip counted in frames (edit rate 25/1, an edit unit of 1920
// sample frames) gives its entries' units in sample frames, as frame-wrapped
// sound does: with an index of constant edit units and with index entries.
TEST(MXImportOpAtom, SoundClipInFramesCountsSampleFrames) {
  for (const IndexKind index : {IndexKind::Constant, IndexKind::Variable}) {
    SCOPED_TRACE(index == IndexKind::Constant ? "constant edit units" : "index entries");
    BuildFile sound = opAtomSoundFile({});
    sound.rateNumerator = sound.sounds[0].rateNumerator = 25;
    sound.index = index;
    for (const Bytes& frame : numberedFrames(4, 1920 * 6)) sound.sound.push_back({frame});
    const BuiltFile f = buildFile(sound);
    ReadFile r(f.bytes);
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_NE(r.sound(), nullptr);
    EXPECT_EQ(unitsAndBytes(r.sound()), std::make_pair(uint64_t(4 * 1920), uint64_t(4 * 1920 * 6)));
  }
}

// A clip-wrapped sound clip of 2^31 bytes or more is a few runs of edit
// units below 2^31 bytes each, not an entry per edit unit: at an edit unit of
// a sample frame that is more entries than the clip has bytes. The clip's
// bulk is zeros the stream reads without holding them.
TEST(MXImportOpAtom, SoundClipOfTwoGigabytesOrMoreIsRunsOfEditUnits) {
  const uint64_t unitBytes = 1920 * 6;  // 25/1 stereo 24-bit
  const uint64_t longestRun = ((uint64_t(1) << 31) - 1) / unitBytes;
  std::vector<Bytes> frames(3, Bytes(unitBytes, 5));
  BuildFile f = opAtomSoundFile(frames);
  f.rateNumerator = 25;
  f.footer = f.rip = false;
  f.indexPlace = IndexPlace::Header;
  f.elementBerBytes = 9;
  const BuiltFile built = buildFile(f);
  const uint64_t clip = built.sounds[0][0].offset;
  ASSERT_EQ(clip + 3 * unitBytes, built.bytes.size());  // the clip ends the file
  for (const uint64_t units : {longestRun + 1, 2 * longestRun + 7}) {
    SCOPED_TRACE(units);
    std::vector<uint8_t> bytes = built.bytes;
    // Every 8-byte Duration, Container Duration and Index Duration of 3 edit
    // units, and the clip's length.
    size_t set = 0;
    for (uint64_t i = 0; i + 12 <= clip; ++i) {
      const uint64_t tag = getBE(bytes, i, 4);
      if ((tag == 0x02020008 || tag == 0x30020008 || tag == 0x3F0D0008) && getBE(bytes, i + 4, 8) == 3) {
        putBE(bytes, i + 4, units, 8);
        ++set;
      }
    }
    ASSERT_GE(set, 4u);
    putBE(bytes, clip - 8, units * unitBytes, 8);
    MXMemoryStream stream(bytes, clip + units * unitBytes);
    MXFFileReader reader(&stream);
    std::string error;
    ASSERT_TRUE(reader.readFile(error, false)) << error;
    EXPECT_EQ(reader.duration, int64_t(units));
    const NVMedia* sound = nullptr;
    for (const auto& m : reader.timeline.media)
      if (m->getKind() == kKindSound) sound = m.get();
    const std::vector<MediaIndexEntry> e = entriesOf(sound);
    ASSERT_EQ(e.size(), size_t((units + longestRun - 1) / longestRun));
    // Each run counts its sample frames (6 bytes each, 1920 an edit unit).
    uint64_t at = clip, total = 0;
    for (const MediaIndexEntry& entry : e) {
      EXPECT_EQ(entry.fileOffset, at);
      EXPECT_LE(entry.units, longestRun * 1920);
      EXPECT_EQ(uint64_t(entry.size), entry.units * 6);
      EXPECT_EQ(entry.size % unitBytes, 0u);
      at += entry.size;
      total += entry.units;
    }
    EXPECT_EQ(total, units * 1920);
  }
}

}  // namespace
}  // namespace MXImport

namespace MXImport {
namespace {

using namespace Testing;

BuildFile d10File(const std::string& label) {
  BuildFile f;
  f.picture.containerLabel = label;
  f.picture.codingLabel = "06.0e.2b.34.04.01.01.01.04.01.02.02.01.02.01.01";
  f.picture.elementNumber = 0x05010100;
  f.picture.elementItemType = 0x05;
  f.pictures = numberedFrames(4, 1500);
  return f;
}

// D-10 is frame-wrapped whatever its label's template byte says: the
// defined template, the extended template and picture only.
TEST(MXImportRecognition, D10LabelsOfEveryTemplateAreFrameWrapped) {
  for (const char* label :
       {"06.0e.2b.34.04.01.01.01.0d.01.03.01.02.01.01.01", "06.0e.2b.34.04.01.01.01.0d.01.03.01.02.01.01.02",
        "06.0e.2b.34.04.01.01.01.0d.01.03.01.02.01.01.7f"}) {
    SCOPED_TRACE(label);
    const BuiltFile b = buildFile(d10File(label));
    ReadFile r(b.bytes);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.reader.timeline.wrappingKind, kWrapFrame);
    ASSERT_NE(r.picture(), nullptr);
    EXPECT_EQ(r.picture()->getCodingKind(), 3u);  // MPEG IMX 625/50i, 50 Mb/s
    expectEntriesAre(r.picture(), b.pictures);
  }
}

// Aspect ratios are reduced before they are packed: 32/18 and 1920/1080 are
// 16:9, 12/9 is 4:3.
TEST(MXImportRecognition, AspectRatiosAreReduced) {
  struct Case {
    int32_t numerator, denominator;
    uint32_t packed;
  };
  for (const Case c : {Case{16, 9, 0x00100009}, Case{32, 18, 0x00100009}, Case{1920, 1080, 0x00100009},
                       Case{12, 9, 0x00040003}, Case{4, 3, 0x00040003}}) {
    SCOPED_TRACE(std::to_string(c.numerator) + "/" + std::to_string(c.denominator));
    BuildFile f = simpleFile(2);
    f.picture.aspectNumerator = c.numerator;
    f.picture.aspectDenominator = c.denominator;
    ReadFile r(buildFile(f).bytes);
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_NE(r.picture(), nullptr);
    EXPECT_EQ(r.picture()->aspectRatio(), c.packed);
  }
}

}  // namespace
}  // namespace MXImport
