#include "mxf_writer/MXFile.h"

#include "mxf/core/MXBytes.h"
#include "mxf/core/MXDictionary.h"
#include "mxf/core/MXIndex.h"
#include "mxf/core/MXKLV.h"
#include "mxf/core/MXLabels.h"
#include "mxf/core/MXPartition.h"
#include "mxf/core/ZWError.h"
#include "mxf/core/ZWFileStream.h"
#include "mxf/testing/MXSampleHeader.h"
#include "mxf_writer/MMMedia.h"
#include "mxf_writer/MXSoundSamples.h"
#include "mxf_writer/testing/MXFileWalk.h"
#include "mxf_writer/testing/MXSetAssembler.h"

#include "mxf_writer/testing/MXWriterTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace {

using namespace MXF;
using Bytes = std::vector<uint8_t>;

const MXWriterTables& tables() { return Testing::writerTables(); }
MXKey umid(uint8_t fill) { return Testing::testUMID(fill); }

uint64_t be(const uint8_t* p, int n) { return MXF::readBE(p, n); }
bool keyIs(const uint8_t* k, std::initializer_list<int> head) { return Testing::keyStartsWith(k, head); }
bool isEssence(const uint8_t* k) { return Testing::isEssenceKey(k); }
bool isSystemItem(const uint8_t* k) { return Testing::isSystemItemKey(k); }
bool isPartitionPack(const uint8_t* k) { return Testing::isPartitionPackKey(k); }

// A stream that counts seeks.
class RecordingStream : public JW::ZWMemoryStream {
 public:
  int seeks = 0;
  int64_t seek(int64_t offset) override {
    ++seeks;
    return JW::ZWMemoryStream::seek(offset);
  }
};

using Item = Testing::WalkItem;

struct Structure {
  std::vector<Item> items;
  std::vector<uint64_t> partitions;  // pack offsets
  uint64_t footer = 0;
  std::vector<std::pair<uint32_t, uint64_t>> rip;
};

// The structural checks every written file must pass.
Structure checkStructure(const Bytes& f) {
  Structure s;
  const Testing::FileWalk w = Testing::walkFile(f);
  s.items = w.items;
  s.partitions = w.partitions;
  s.rip = w.rip;
  EXPECT_EQ(Testing::structureProblems(f, w), std::vector<std::string>{});
  if (!s.partitions.empty()) s.footer = s.partitions.back();
  return s;
}

// A description with timecode, picture and `sounds` sound tracks of 2 x 24 bits.
std::unique_ptr<MXMovieDesc> movie(uint32_t ft, uint32_t rate, int64_t duration, int sounds = 1,
                                   uint32_t channels = 2, uint32_t bits = 24, uint16_t rounded = 25) {
  return Testing::testMovie(ft, rate, duration, sounds, channels, bits, rounded);
}

// Pushes `frames` frames made by `picture(i)` with silence for sound.
template <class PictureFn>
Bytes writeFile(const MXMovieDesc& d, int frames, PictureFn picture, std::vector<uint64_t>* sizes = nullptr,
                RecordingStream* recorder = nullptr) {
  RecordingStream local;
  RecordingStream& stream = recorder ? *recorder : local;
  MXFile file(stream, d);
  file.pushHeader();
  std::vector<Bytes> sound(d.countSoundTracks());
  for (int i = 0; i < frames; ++i) {
    Bytes pic = picture(i);
    std::vector<ZWMemory> blocks(1 + sound.size());
    blocks[0].setMemory(pic.data(), static_cast<int64_t>(pic.size()));
    for (size_t s = 0; s < sound.size(); ++s) {
      const MMTrack* t = d.getTrack(2 + s);
      const auto* m = dynamic_cast<const MMSoundMedia*>(t->getEssenceMedia());
      sound[s].assign(
          size_t(file.getSoundSamplesForFrame(2 + s, i)) * m->getChannelCount() * m->getBitsPerSample() / 8,
          0x11);
      blocks[1 + s].setMemory(sound[s].data(), static_cast<int64_t>(sound[s].size()));
    }
    const uint64_t n = file.pushFrame(blocks.data(), blocks.size());
    if (sizes) sizes->push_back(n);
  }
  file.finalize();
  return stream.bytes();
}

// MPEG-2 frames: sequence and GOP header on I pictures, coded I B B P B B ...
Bytes mpegPicture(int i, int gop, size_t bytes) {
  const int k = i % gop;
  int type = 1, tr = 2;
  if (k > 0) {
    const int group = (k - 1) / 3, pos = (k - 1) % 3;
    type = pos == 2 ? 2 : 3;
    tr = pos == 2 ? 3 * group + 5 : 3 * group + pos;
    if (tr >= gop) tr = gop - 1 - (pos == 2 ? 0 : 1 - pos);
  }
  Bytes f;
  if (type == 1)
    f = {0, 0, 1, 0xB3, 0x78, 0x04, 0x38, 0x34, 0xff, 0xff, 0xe0, 0x18, 0, 0, 1, 0xB8, 0, 8, 0, 0x40};
  const Bytes pic = {0, 0, 1, 0x00, uint8_t(tr >> 2), uint8_t((tr & 3) << 6 | type << 3), 0xff, 0xf8};
  f.insert(f.end(), pic.begin(), pic.end());
  f.resize(bytes, 0x5a);
  return f;
}

TEST(MXFile, D10File) {
  Testing::FixedEnvironment env;
  auto d = movie(1, kRate25, 10, 1, 8, 24);
  std::vector<uint64_t> sizes;
  RecordingStream stream;
  const Bytes f = writeFile(
      *d, 10, [](int i) { return mpegPicture(i, 1, 200000); }, &sizes, &stream);
  for (uint64_t n : sizes) EXPECT_EQ(n, 312832u);
  EXPECT_EQ(stream.seeks, 0);  // a complete export never seeks back
  const Structure s = checkStructure(f);
  ASSERT_EQ(s.rip.size(), 2u);
  EXPECT_EQ(s.rip[0], (std::pair<uint32_t, uint64_t>{1, 0}));
  EXPECT_EQ(s.rip[1].first, 0u);
  // The header partition is followed by the ten content packages, each opening with its system item.
  uint64_t firstPackage = 0;
  for (const Item& i : s.items)
    if (isSystemItem(i.key)) {
      firstPackage = i.offset;
      break;
    }
  ASSERT_GT(firstPackage, 0u);
  EXPECT_EQ(s.footer, firstPackage + 10 * 312832u);
  EXPECT_EQ(be(f.data() + 44, 8), s.footer);  // announced in the header, and right
  EXPECT_EQ(be(f.data() + 80, 4), 1u);        // Body SID: the essence follows in the header partition
  // The header's index segment: constant edit units of 312832 bytes, no
  // duration, deltas of the system item, picture and sound.
  MXPrimerPack primer;
  MXPartitionHeader owner(&primer);
  bool foundSegment = false;
  for (const Item& i : s.items) {
    if (i.offset >= firstPackage) break;
    if (!keyIs(i.key,
               {0x06, 0x0e, 0x2b, 0x34, 0x02, 0x53, 0x01, 0x01, 0x0d, 0x01, 0x02, 0x01, 0x01, 0x10, 0x01}))
      continue;
    foundSegment = true;
    MXKLV segment(f.data() + i.offset, i.size, &owner);
    EXPECT_EQ(static_cast<const MXSimpleType*>(segment.getObject(Labels::kEditUnitByteCount))->getUInt32(),
              312832u);
    EXPECT_EQ(static_cast<const MXSimpleType*>(segment.getObject(Labels::kIndexDuration))->getLength(), 0u);
    const auto* deltas = static_cast<const MXArray*>(segment.getObject(Labels::kDeltaEntryArray));
    ASSERT_EQ(deltas->getCount(), 3u);
    const uint32_t expected[3] = {0, 512, 250880};
    for (int k = 0; k < 3; ++k) {
      const auto* e = static_cast<const MXDeltaEntry*>(deltas->getObject(k));
      EXPECT_EQ(e->getPosTableIndex(), 0);
      EXPECT_EQ(e->getSlice(), 0);
      EXPECT_EQ(e->getElementDelta(), expected[k]);
    }
  }
  EXPECT_TRUE(foundSegment);
  for (int i = 0; i < 10; ++i) {
    const uint8_t* pkg = f.data() + firstPackage + 312832u * i;
    EXPECT_TRUE(isSystemItem(pkg)) << i;
    EXPECT_EQ(be(pkg + 20 + 5, 2), uint64_t(i));  // continuity count
    // The picture element follows the 512-byte system item; its GOP header
    // carries 01:00:00:00 + i (start 90000 at 25).
    const uint8_t* pic = pkg + 512;
    EXPECT_TRUE(keyIs(pic, {0x06, 0x0e, 0x2b, 0x34, 0x01, 0x02, 0x01, 0x01, 0x0d, 0x01, 0x03, 0x01, 0x05,
                            0x01, 0x01, 0x00}));
    EXPECT_EQ(be(pic + 17, 3), 250000u);
    const uint8_t* gop = pic + 20 + 12;
    EXPECT_EQ(gop[4], 0x04);                           // hours 1
    EXPECT_EQ(gop[6] >> 5, 0);                         // seconds 0
    EXPECT_EQ((gop[6] & 0x1f) << 1 | gop[7] >> 7, i);  // pictures
  }
}

Bytes headerPackBytes(const Testing::HeaderPackFields& p) { return Testing::headerPartitionPack(p); }

// The header partition pack of a D-10 file, assembled from the pack layout:
// closed complete header key, version 1.2, KAG 512, offsets, byte counts,
// Index SID 2, Body SID 1, OP1a and the one essence container label, then a
// fill item up to the 512-byte grid; the header metadata fills at least
// 11264 bytes and the index follows on the grid.
TEST(MXFile, D10HeaderPartitionPack) {
  Testing::FixedEnvironment env;
  auto d = movie(1, kRate25, 10, 1, 8, 24);
  const Bytes f = writeFile(*d, 10, [](int i) { return mpegPicture(i, 1, 200000); });
  const Structure s = checkStructure(f);
  const uint64_t footer = s.footer;
  const uint64_t hbc = be(f.data() + 20 + 32, 8), ibc = be(f.data() + 20 + 40, 8);
  const Bytes expect = headerPackBytes(
      {512,
       footer,
       hbc,
       ibc,
       1,
       {0x06, 0x0e, 0x2b, 0x34, 0x04, 0x01, 0x01, 0x01, 0x0d, 0x01, 0x02, 0x01, 0x01, 0x01, 0x09,
        0x00},  // OP1a
       {0x06, 0x0e, 0x2b, 0x34, 0x04, 0x01, 0x01, 0x01, 0x0d, 0x01, 0x03, 0x01, 0x02, 0x01, 0x01, 0x01}});
  ASSERT_EQ(expect.size(), 124u);
  EXPECT_EQ(Bytes(f.begin(), f.begin() + 124), expect);
  // Fill: (124 + 20) mod 512 = 144, so 512 + 20 - 144 = 388 bytes of fill item.
  EXPECT_TRUE(keyIs(f.data() + 124, {0x06, 0x0e, 0x2b, 0x34, 0x01, 0x01, 0x01}));
  EXPECT_EQ(MXKLV::totalSize(f.data() + 124, f.size() - 124), 388u);
  // Header metadata from 512, at least 11264 bytes, on the grid; then the index.
  EXPECT_GE(hbc, 11264u);
  EXPECT_EQ(hbc % 512, 0u);
  EXPECT_TRUE(keyIs(f.data() + 512, {0x06, 0x0e, 0x2b, 0x34, 0x02, 0x05, 0x01, 0x01, 0x0d, 0x01, 0x02, 0x01,
                                     0x01, 0x05, 0x01}));
  EXPECT_TRUE(keyIs(f.data() + 512 + hbc, {0x06, 0x0e, 0x2b, 0x34, 0x02, 0x53, 0x01, 0x01, 0x0d, 0x01, 0x02,
                                           0x01, 0x01, 0x10, 0x01}));
  EXPECT_EQ(ibc, 512u);
  EXPECT_TRUE(isSystemItem(f.data() + 512 + hbc + ibc));
}

TEST(MXFile, TwoRunsWriteTheSameBytes) {
  // D-10 with sound, and OP-Atom DV without.
  struct Case {
    uint32_t ft, rate;
    int sounds;
    uint16_t rounded;
  };
  for (const Case& c : {Case{1, kRate25, 1, 25}, Case{242, kRate29_97, 0, 30}}) {
    SCOPED_TRACE(c.ft);
    auto d = movie(c.ft, c.rate, 3, c.sounds, 8, 24, c.rounded);
    const size_t bytes = c.ft == 1 ? 1000 : d->getPictureCoding()->frameBytes;
    Bytes a, b;
    {
      Testing::FixedEnvironment env;
      a = writeFile(*d, 3, [&](int i) { return mpegPicture(i, 1, bytes); });
    }
    {
      Testing::FixedEnvironment env;
      b = writeFile(*d, 3, [&](int i) { return mpegPicture(i, 1, bytes); });
    }
    EXPECT_GT(a.size(), 3 * bytes);
    EXPECT_EQ(a, b);
  }
}

struct FamilyCase {
  const char* name;
  uint32_t ft;
  uint32_t rate;
  size_t pictureBytes;  // 0: the row's constant size
  int frames;
  bool announced;
};

// One file type of each family, written from synthetic essence.
TEST(MXFile, WholeFilesOfEachFamily) {
  const FamilyCase cases[] = {
      {"AVC-Intra 50 720p", 45, kRate59_94, 0, 4, true},
      {"AVC-Intra 200 1080", 79, kRate25, 0, 3, true},
      {"HDV 720p long GOP", 83, kRate25, 30000, 20, false},
      {"XDCAM HD long GOP", 92, kRate29_97, 40000, 20, false},
      {"DVCPRO HD", 35, kRate29_97, 0, 4, true},
      {"uncompressed", 14, kRate25, 0, 2, true},
      {"JPEG 2000", 100, kRate25, 5000, 10, false},
      {"Corlen", 272, kRate25, 7000, 10, false},
      {"OP-Atom DV", 242, kRate29_97, 0, 5, true},
      {"OP-Atom DVCPRO HD", 251, kRate29_97, 0, 3, true},
      {"OP-Atom AVC-Intra", 267, kRate25, 0, 3, true},
      {"UK DPP HD", 240, kRate25, 0, 3, false},
  };
  for (const FamilyCase& c : cases) {
    SCOPED_TRACE(c.name);
    Testing::FixedEnvironment env;
    auto d = movie(c.ft, c.rate, c.frames, 1, 2, 24, c.rate == kRate25 ? 25 : 30);
    const MXPictureCoding* pc = d->getPictureCoding();
    ASSERT_NE(pc, nullptr);
    const size_t bytes = c.pictureBytes ? c.pictureBytes : pc->frameBytes;
    const bool gop = d->getFileTypeFlags() & kFlagLongGOP;
    std::vector<uint64_t> sizes;
    RecordingStream stream;
    const Bytes f = writeFile(
        *d, c.frames, [&](int i) { return gop ? mpegPicture(i, 15, bytes) : Bytes(bytes, 0x5a); }, &sizes,
        &stream);
    EXPECT_EQ(stream.seeks, 0);
    const Structure s = checkStructure(f);
    // Essence: a picture element per frame, or an edit unit of the one clip
    // of an OP-Atom file.
    const size_t pictures = Testing::countFrames(f, Testing::walkFile(f));
    EXPECT_EQ(pictures, size_t(c.frames));
    if (c.announced) {
      EXPECT_EQ(be(f.data() + 44, 8), s.footer);
    }
  }
}

}  // namespace

namespace {

using namespace MXF;

// The index entries of every index segment in the footer partition.
std::vector<MXIndexEntry> footerIndexEntries(const Bytes& f, const Structure& s) {
  std::vector<MXIndexEntry> entries;
  MXPrimerPack primer;
  MXPartitionHeader owner(&primer);
  for (const Item& i : s.items) {
    if (i.offset <= s.footer) continue;
    if (!keyIs(i.key,
               {0x06, 0x0e, 0x2b, 0x34, 0x02, 0x53, 0x01, 0x01, 0x0d, 0x01, 0x02, 0x01, 0x01, 0x10, 0x01}))
      continue;
    MXKLV segment(f.data() + i.offset, i.size, &owner);
    if (!segment.hasObject(Labels::kIndexEntryArray)) continue;
    const auto* array = static_cast<const MXArray*>(segment.getObject(Labels::kIndexEntryArray));
    for (size_t k = 0; k < array->getCount(); ++k)
      entries.push_back(*static_cast<const MXIndexEntry*>(array->getObject(k)));
  }
  return entries;
}

// Offsets of each frame's first essence element, counted over essence bytes only.
std::vector<uint64_t> essenceOffsets(const Structure& s, bool systemItem) {
  std::vector<uint64_t> v;
  uint64_t essence = 0;
  bool seenPartitionEssence = false;
  for (const Item& i : s.items) {
    const bool pictureKey = isEssence(i.key) && (i.key[12] == 0x15 || i.key[12] == 0x18);
    const bool opens = systemItem ? isSystemItem(i.key) : pictureKey;
    if (opens) v.push_back(essence);
    const bool essenceItem = isSystemItem(i.key) || isEssence(i.key);
    // Fill after an element belongs to the content package.
    const bool fill =
        keyIs(i.key, {0x06, 0x0e, 0x2b, 0x34, 0x01, 0x01, 0x01}) && i.key[8] == 0x03 && seenPartitionEssence;
    if (essenceItem) seenPartitionEssence = true;
    if (isPartitionPack(i.key)) seenPartitionEssence = false;
    if (essenceItem || fill) essence += i.size;
  }
  return v;
}

TEST(MXFile, JPEG2000BodyPartitionsEvery228Frames) {
  Testing::FixedEnvironment env;
  const int frames = 500;
  auto d = movie(100, kRate25, frames);
  ASSERT_EQ(d->getPartitionInterval(), 228u);
  const Bytes f = writeFile(*d, frames, [](int i) { return Bytes(1000 + (i % 7) * 13, 0x5a); });
  const Structure s = checkStructure(f);
  // Header (no essence), the first body, bodies at 228 and 456, the footer.
  ASSERT_EQ(s.rip.size(), 5u);
  EXPECT_EQ(s.rip[0].first, 0u);
  EXPECT_EQ(s.rip[1].first, 1u);
  EXPECT_EQ(s.rip[2].first, 1u);
  EXPECT_EQ(s.rip[3].first, 1u);
  EXPECT_EQ(s.rip[4].first, 0u);
  // Every index entry gives its frame's offset in the essence exactly.
  const auto entries = footerIndexEntries(f, s);
  const auto offsets = essenceOffsets(s, false);
  ASSERT_EQ(offsets.size(), size_t(frames));
  ASSERT_EQ(entries.size(), size_t(frames));
  for (int i = 0; i < frames; ++i) EXPECT_EQ(entries[i].getStreamOffset(), offsets[i]) << i;
  // Partition cuts: the body pack before frame 228 sits right before its picture.
  size_t picture = 0;
  for (size_t k = 0; k < s.items.size(); ++k) {
    const Item& i = s.items[k];
    if (isEssence(i.key) && i.key[12] == 0x15) {
      if (picture == 228 || picture == 456) {
        // Walk back over the body partition's own items to its pack.
        size_t j = k;
        while (j > 0 && !isPartitionPack(s.items[j].key)) --j;
        EXPECT_EQ(s.items[j].offset, picture == 228 ? s.rip[2].second : s.rip[3].second);
        EXPECT_GT(j, k - 6);
      }
      ++picture;
    }
  }
}

TEST(MXFile, LongGOPCutsAtTheFirstIPictureAfterTheInterval) {
  Testing::FixedEnvironment env;
  // File type 85: HDV, interval 240, GOPs of 15.
  auto d = movie(85, kRate25, 300);
  ASSERT_EQ(d->getPartitionInterval(), 240u);
  const Bytes f = writeFile(*d, 300, [](int i) { return mpegPicture(i, 15, 3000); });
  const Structure s = checkStructure(f);
  // Header, first body, the body cut at frame 240 (the first I picture once
  // 229 frames are in the partition), the footer.
  ASSERT_EQ(s.rip.size(), 4u);
  EXPECT_EQ(s.rip[0].first, 0u);
  size_t packages = 0;
  for (const Item& i : s.items) {
    if (isSystemItem(i.key)) ++packages;
    if (i.offset == s.rip[1].second) {
      EXPECT_EQ(packages, 0u);
    }
    if (i.offset == s.rip[2].second) {
      EXPECT_EQ(packages, 240u);
    }
  }
  const auto entries = footerIndexEntries(f, s);
  ASSERT_EQ(entries.size(), 300u);
  const auto offsets = essenceOffsets(s, true);
  ASSERT_EQ(offsets.size(), 300u);
  for (int i = 0; i < 300; ++i) EXPECT_EQ(entries[i].getStreamOffset(), offsets[i]) << i;
  // I pictures are key frames with a closed GOP.
  EXPECT_EQ(entries[0].getFlags(), 0xC0);
  EXPECT_EQ(entries[15].getFlags(), 0xC0);
  EXPECT_EQ(entries[1].getFlags() & 0x0F, 3);
  // The GOP header of frame 15 carries its own time code: 01:00:00:15.
  size_t n = 0;
  for (const Item& i : s.items) {
    if (!(isEssence(i.key) && i.key[12] == 0x15)) continue;
    if (n++ != 15) continue;
    const uint8_t* g = f.data() + i.offset + 20 + 12 + 4;
    EXPECT_EQ(g[0], 0x04);
    EXPECT_EQ((g[2] & 0x1f) << 1 | g[3] >> 7, 15);
  }
}

TEST(MXFile, ShortExportCorrectsTheAnnouncedFooter) {
  for (uint32_t ft : {242u, 1u}) {
    SCOPED_TRACE(ft);
    Testing::FixedEnvironment env;
    auto d = movie(ft, kRate29_97, 10, 1, ft == 1 ? 8 : 2, 24, 30);
    RecordingStream stream;
    const size_t bytes = d->getPictureCoding()->frameBytes;
    const Bytes f = writeFile(
        *d, 4, [&](int) { return Bytes(bytes, 0x5a); }, nullptr, &stream);
    EXPECT_GT(stream.seeks, 0);
    const Structure s = checkStructure(f);
    EXPECT_EQ(be(f.data() + 44, 8), s.footer);
    EXPECT_EQ(Testing::countFrames(f, Testing::walkFile(f)), 4u);
  }
}

TEST(MXFile, CompleteOPAtomExportNeverSeeks) {
  Testing::FixedEnvironment env;
  auto d = movie(242, kRate29_97, 6, 0, 2, 24, 30);
  RecordingStream stream;
  const Bytes f = writeFile(
      *d, 6, [](int) { return Bytes(120000, 0x5a); }, nullptr, &stream);
  EXPECT_EQ(stream.seeks, 0);
  const Structure s = checkStructure(f);
  ASSERT_EQ(s.rip.size(), 3u);  // header, body with the essence, footer
  EXPECT_EQ(be(f.data() + 44, 8), s.footer);
  EXPECT_EQ(be(f.data() + s.rip[1].second + 44, 8), s.footer);
}

// An OP-Atom file holds its frames back to back in one clip-wrapped element:
// its key ends with the picture track's number (18.01.02.01, a clip-wrapped
// compound element), an 8-byte BER gives the frames' bytes, and each edit
// unit of the index starts on a frame; AVC-Intra frames each carry the 512
// header bytes in front of the picture.
TEST(MXFile, OPAtomFramesInOneClip) {
  struct Case {
    const char* name;
    uint32_t ft, rate;
    uint16_t rounded;
  };
  for (const Case& c : {Case{"DV", 242, kRate29_97, 30}, Case{"DVCPRO HD", 251, kRate29_97, 30},
                        Case{"AVC-Intra", 267, kRate25, 25}}) {
    SCOPED_TRACE(c.name);
    Testing::FixedEnvironment env;
    const int frames = 4;
    auto d = movie(c.ft, c.rate, frames, 0, 2, 24, c.rounded);
    const MXPictureCoding* pc = d->getPictureCoding();
    ASSERT_NE(pc, nullptr);
    const uint64_t unit = uint64_t(pc->headerBytes) + pc->frameBytes;
    // Frame i opens with 16 bytes of i + 1.
    const auto frame = [&](int i) {
      Bytes b(pc->frameBytes, 0x5a);
      std::fill(b.begin(), b.begin() + 16, uint8_t(i + 1));
      return b;
    };
    const Bytes f = writeFile(*d, frames, frame);
    const Structure s = checkStructure(f);
    const Testing::ClipLayout clip = Testing::clipLayout(f, Testing::walkFile(f));
    ASSERT_EQ(clip.elements, 1u);
    ASSERT_GE(clip.valueOffset, 24u);
    const uint8_t* key = f.data() + clip.valueOffset - 24;
    EXPECT_TRUE(keyIs(key, {0x06, 0x0e, 0x2b, 0x34, 0x01, 0x02, 0x01, 0x01, 0x0d, 0x01, 0x03, 0x01, 0x18,
                            0x01, 0x02, 0x01}));
    EXPECT_EQ(key[16], 0x87);
    EXPECT_EQ(be(key + 17, 7), frames * unit);
    EXPECT_EQ(clip.valueLength, frames * unit);
    ASSERT_EQ(clip.units.size(), size_t(frames));
    for (int i = 0; i < frames; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(clip.units[i], clip.valueOffset + i * unit);
      const uint8_t* picture = f.data() + clip.units[i] + pc->headerBytes;
      EXPECT_EQ(Bytes(picture, picture + 16), Bytes(16, uint8_t(i + 1)));
      if (pc->headerBytes) {  // the parameter-set header opens with an access unit delimiter
        EXPECT_EQ(Bytes(f.data() + clip.units[i], f.data() + clip.units[i] + 6),
                  (Bytes{0, 0, 0, 1, 0x09, 0x10}));
      }
    }
    // The footer follows the clip, where the header said it would.
    EXPECT_EQ(s.footer, clip.valueOffset + frames * unit);
    EXPECT_EQ(be(f.data() + 44, 8), s.footer);
  }
}

TEST(MXFile, FrameBeforeHeaderAndSoundSamples) {
  Testing::FixedEnvironment env;
  auto d = movie(100, kRate29_97, 2, 1, 2, 24, 30);
  JW::ZWMemoryStream stream;
  MXFile file(stream, *d);
  EXPECT_EQ(file.getSoundSamplesForFrame(2, -1), 1602);
  EXPECT_EQ(file.getSoundSamplesForFrame(2, 1), 1601);
  EXPECT_EQ(file.getSoundSamplesForFrame(9, 1), 0);
  Bytes pic(500, 0x5a);
  Bytes sound(100, 0x11);  // shorter than 1602 x 6 bytes: the rest is silence
  ZWMemory blocks[2];
  blocks[0].setMemory(pic.data(), 500);
  blocks[1].setMemory(sound.data(), 100);
  file.pushFrame(blocks, 2);  // writes the header first
  EXPECT_EQ(file.getFrameCount(), 1);
  file.finalize();
  const Structure s = checkStructure(stream.bytes());
  bool foundSound = false;
  for (const Item& i : s.items)
    if (isEssence(i.key) && i.key[12] == 0x16) {
      foundSound = true;
      EXPECT_EQ(i.size, 20u + 1602u * 6u);
      EXPECT_EQ(stream.bytes()[i.offset + 20 + 99], 0x11);
      EXPECT_EQ(stream.bytes()[i.offset + 20 + 100], 0x00);
    }
  EXPECT_TRUE(foundSound);
}

TEST(MXFile, PackagesNeedASourceUMID) {
  auto d = movie(100, kRate25, 2);
  // A description without a source UMID cannot make packages.
  MXMovieDesc plain(tables(), 100, umid(1));
  plain.addTrack(kTrackTimecode, kRate25);
  plain.addTrack(kTrackPicture, kRate25);
  JW::ZWMemoryStream stream;
  MXFile file(stream, plain);
  try {
    file.pushHeader();
    FAIL() << "no error";
  } catch (const ZW::ZWError& e) {
    EXPECT_EQ(e.getWhere(), "MF_pH");
  }
}

// A stream that takes `limit` bytes and then writes short, and whose position
// or seeks can fail.
class DamagedStream : public JW::ZWMemoryStream {
 public:
  uint64_t limit = UINT64_MAX;
  bool tellFails = false, seekFails = false;
  int64_t write(const void* buffer, int64_t count) override {
    const uint64_t at = uint64_t(JW::ZWMemoryStream::tell());
    const uint64_t room = limit > at ? limit - at : 0;
    return JW::ZWMemoryStream::write(buffer, int64_t(std::min<uint64_t>(uint64_t(count), room)));
  }
  int64_t tell() override { return tellFails ? -1 : JW::ZWMemoryStream::tell(); }
  int64_t seek(int64_t offset) override { return seekFails ? -1 : JW::ZWMemoryStream::seek(offset); }
};

// Failures of the stream reach the caller as errors under the step that met
// them (header, frame, finalize), with the stream's own cause underneath.
TEST(MXFile, DamagedStreamsRaiseErrors) {
  struct Case {
    const char* name;
    uint32_t ft;
    uint64_t limit;             // bytes the stream takes
    bool tellFails, seekFails;  // seeks fail once the header is written
    int frames;                 // pushed of the 4 the description gives
    const char* where;          // the step that fails
  };
  const Case cases[] = {
      {"short write in the header", 1, 1000, false, false, 4, "MF_pH"},
      {"short write in a frame", 1, 11264 + 1024 + 312832 + 100, false, false, 4, "MF_pF"},
      {"short write in the footer", 242, 32620 + 124 + 24 + 4 * 144000 + 10, false, false, 4, "MF_f"},
      {"position unknown", 100, UINT64_MAX, true, false, 4, "MF_pH"},
      {"no seek back to a short clip's length", 242, UINT64_MAX, false, true, 2, "MF_f"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Testing::FixedEnvironment env;
    auto d = movie(c.ft, kRate25, 4, c.ft == 242 ? 0 : 1, 8, 24, 25);
    DamagedStream stream;
    stream.limit = c.limit;
    stream.tellFails = c.tellFails;
    MXFile file(stream, *d);
    const size_t bytes = d->getPictureCoding()->frameBytes ? d->getPictureCoding()->frameBytes : 2000;
    Bytes picture = mpegPicture(0, 1, bytes);
    Bytes sound(1920 * 8 * 3, 0x11);
    std::string where;
    try {
      file.pushHeader();
      stream.seekFails = c.seekFails;  // once the header is out
      for (int i = 0; i < c.frames; ++i) {
        ZWMemory blocks[2];
        blocks[0].setMemory(picture.data(), int64_t(picture.size()));
        blocks[1].setMemory(sound.data(), int64_t(sound.size()));
        file.pushFrame(blocks, 2);
      }
      file.finalize();
    } catch (const ZW::ZWError& e) {
      where = e.getWhere();
      EXPECT_NE(e.getCause(), nullptr);  // the stream's own failure below
    }
    EXPECT_EQ(where, c.where);
  }
}

// A picture longer than the file type's constant frame size is refused
// instead of being cut; only trailing fill may go beyond it.
TEST(MXFile, PictureLongerThanTheFrameSizeIsRefused) {
  // A KLV fill item of `bytes` bytes in all (key, 4-byte BER, zero value).
  auto fillItem = [](size_t bytes) {
    const uint8_t key[16] = {0x06, 0x0e, 0x2b, 0x34, 0x01, 0x01, 0x01, 0x02,
                             0x03, 0x01, 0x02, 0x10, 0x01, 0x00, 0x00, 0x00};
    Bytes f(bytes, 0);
    std::memcpy(f.data(), key, 16);
    const size_t value = bytes - 20;
    f[16] = 0x83;
    f[17] = uint8_t(value >> 16);
    f[18] = uint8_t(value >> 8);
    f[19] = uint8_t(value);
    return f;
  };
  struct Case {
    const char* name;
    uint32_t ft;
    int64_t extra;  // bytes beyond the constant picture size (with its header)
    bool fillTail;  // the whole picture past 200000 bytes is one fill item
    bool refused;
  };
  const Case cases[] = {
      {"D-10 one byte over", 1, 1, false, true},
      {"D-10 over, the tail only fill", 1, 10000, true, false},
      {"D-10 exact", 1, 0, false, false},
      {"AVC-Intra one byte over its frame and parameter sets", 63, 1, false, true},
      {"AVC-Intra exact with parameter sets", 63, 0, false, false},
      {"uncompressed one byte over", 14, 1, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Testing::FixedEnvironment env;
    auto d = movie(c.ft, c.ft == 63 ? kRate29_97 : kRate25, 1, 1, 2, 24, c.ft == 63 ? 30 : 25);
    const MXPictureCoding* pc = d->getPictureCoding();
    ASSERT_NE(pc, nullptr);
    const size_t base = c.ft == 1 ? 250000 : c.ft == 63 ? pc->frameBytes + 512 : pc->frameBytes;
    Bytes picture = c.ft == 1 ? mpegPicture(0, 1, c.fillTail ? 200000 : base) : Bytes(base, 0x5a);
    if (c.fillTail) {
      const Bytes fill = fillItem(base + size_t(c.extra) - 200000);
      picture.insert(picture.end(), fill.begin(), fill.end());
    } else {
      picture.resize(base + size_t(c.extra), 0x5b);
    }
    std::string text;
    try {
      writeFile(*d, 1, [&](int) { return picture; });
    } catch (const ZW::ZWError& e) {
      text = e.toString();
    }
    EXPECT_EQ(text.find("larger than the frame size") != std::string::npos, c.refused) << text;
  }
}

}  // namespace

namespace {

using namespace MXF;

// The primer pack item at `at`: ascending tags, 18-byte entries, and every
// static tag naming the dictionary's label for it (byte 7, the registry
// version, aside). Returns the item's size.
uint64_t checkPrimer(const Bytes& f, uint64_t at) {
  EXPECT_TRUE(keyIs(f.data() + at, {0x06, 0x0e, 0x2b, 0x34, 0x02, 0x05, 0x01, 0x01, 0x0d, 0x01, 0x02, 0x01,
                                    0x01, 0x05, 0x01, 0x00}));
  EXPECT_EQ(f[at + 16], 0x83);  // a 4-byte BER
  const uint64_t length = be(f.data() + at + 17, 3);
  const uint8_t* batch = f.data() + at + 20;
  const uint64_t count = be(batch, 4);
  EXPECT_EQ(be(batch + 4, 4), 18u);
  EXPECT_EQ(length, 8 + 18 * count);
  uint32_t previous = 0;
  uint64_t staticTags = 0;
  for (uint64_t e = 0; e < count; ++e) {
    const uint8_t* entry = batch + 8 + 18 * e;
    const uint32_t tag = uint32_t(be(entry, 2));
    EXPECT_GT(tag, previous);
    previous = tag;
    MXKey16 label;
    if (tag < 0x8000 && labelForStaticTag(uint16_t(tag), &label)) {
      Bytes expect, got(entry + 2, entry + 18);
      for (uint64_t half : {label.getHigh(), label.getLow()})
        for (int i = 7; i >= 0; --i) expect.push_back(uint8_t(half >> (8 * i)));
      expect[7] = got[7] = 0;
      EXPECT_EQ(got, expect) << "tag " << tag;
      ++staticTags;
    }
  }
  EXPECT_GT(staticTags, 20u);  // the preface, identification and package items at least
  return 20 + length;
}

// The header partition of an OP-Atom DV file (file type 242, no grid) from
// the pack layout and the OP-Atom sizing: the pack with OP-Atom and the DV
// container label, then the primer and header metadata without fill, then
// the index, the three regions together 32620 bytes; the body partition
// follows there.
TEST(MXFile, OPAtomHeaderPartition) {
  Testing::FixedEnvironment env;
  auto d = movie(242, kRate29_97, 6, 0, 2, 24, 30);
  const uint64_t frame = d->getPictureCoding()->frameBytes;
  const Bytes f = writeFile(*d, 6, [&](int) { return Bytes(frame, 0x5a); });
  const Structure s = checkStructure(f);
  const uint64_t hbc = be(f.data() + 20 + 32, 8), ibc = be(f.data() + 20 + 40, 8);
  // No Body SID: the essence is in the body partition.
  const Bytes expect = headerPackBytes(
      {1,
       s.footer,
       hbc,
       ibc,
       0,
       {0x06, 0x0e, 0x2b, 0x34, 0x04, 0x01, 0x01, 0x02, 0x0d, 0x01, 0x02, 0x01, 0x10, 0x02, 0x00,
        0x00},  // OP-Atom
       {0x06, 0x0e, 0x2b, 0x34, 0x04, 0x01, 0x01, 0x01, 0x0d, 0x01, 0x03, 0x01, 0x02, 0x02, 0x02, 0x02}});
  ASSERT_EQ(expect.size(), 124u);
  EXPECT_EQ(Bytes(f.begin(), f.begin() + 124), expect);
  // Announced in advance: the 32620-byte header partition, the body pack of
  // 124 bytes, and the one clip of six frames behind a 16-byte key and an
  // 8-byte length.
  EXPECT_EQ(s.footer, 32620u + 124 + 24 + 6 * frame);
  // No grid: the primer follows the pack directly, the header metadata ends
  // where the index begins, and pack, metadata and index fill 32620 bytes.
  const uint64_t primer = checkPrimer(f, 124);
  EXPECT_GT(hbc, primer);
  EXPECT_EQ(124 + hbc + ibc, 32620u);
  EXPECT_TRUE(keyIs(f.data() + 124 + hbc, {0x06, 0x0e, 0x2b, 0x34, 0x02, 0x53, 0x01, 0x01, 0x0d, 0x01, 0x02,
                                           0x01, 0x01, 0x10, 0x01}));
  EXPECT_TRUE(keyIs(f.data() + 32620, {0x06, 0x0e, 0x2b, 0x34, 0x02, 0x05, 0x01, 0x01, 0x0d, 0x01, 0x02, 0x01,
                                       0x01, 0x03, 0x04}));
  ASSERT_GE(s.partitions.size(), 2u);
  EXPECT_EQ(s.partitions[1], 32620u);
}

// The D-10 header's primer pack follows the pack and its fill on the grid.
TEST(MXFile, D10HeaderPrimer) {
  Testing::FixedEnvironment env;
  auto d = movie(1, kRate25, 2, 1, 8, 24);
  const Bytes f = writeFile(*d, 2, [](int i) { return mpegPicture(i, 1, 200000); });
  checkStructure(f);
  EXPECT_GT(checkPrimer(f, 512), 20u + 8);
}

}  // namespace
