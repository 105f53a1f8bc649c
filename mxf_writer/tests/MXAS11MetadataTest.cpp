// The AS-11 and UK DPP descriptive metadata of the UK DPP file types: the
// preface's DM schemes, two static DM tracks on the material package, and
// the items of both frameworks in their order with their defaults or the
// values of the description's metadata map.
#include "mxf/core/MXBytes.h"
#include "mxf/core/MXKLV.h"
#include "mxf/core/MXPartition.h"
#include "mxf/core/MXPrimerPack.h"
#include "mxf/core/ZWFileStream.h"
#include "mxf/testing/MXSampleHeader.h"
#include "mxf_writer/MMMedia.h"
#include "mxf_writer/MXFile.h"
#include "mxf_writer/MXSoundSamples.h"
#include "mxf_writer/testing/MXFileWalk.h"
#include "mxf_writer/testing/MXWriterTestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>

namespace {

using namespace MXF;
using Bytes = std::vector<uint8_t>;

Bytes label(const char* dotted) {
  Bytes b(16, 0);
  parseDottedHex(dotted, b.data(), 16);
  return b;
}

bool keyIs(const uint8_t* key, const char* dotted) { return Bytes(key, key + 16) == label(dotted); }

// An item label with its last distinguishing byte replaced.
Bytes coreItem(uint8_t tail) {
  Bytes b = label("06.0e.2b.34.01.01.01.01.0d.01.07.01.0b.01.01.00");
  b[15] = tail;
  return b;
}
Bytes dppItem(uint8_t tail) {
  Bytes b = label("06.0e.2b.34.01.01.01.01.0d.0c.01.01.01.01.00.00");
  b[14] = tail;
  return b;
}

// UTF-16 big-endian units of 8-bit text, no terminator.
Bytes utf16(const std::string& text) {
  Bytes b;
  for (char c : text) {
    b.push_back(0);
    b.push_back(uint8_t(c));
  }
  return b;
}

using Items = std::vector<std::pair<Bytes, Bytes>>;  // (label, value) in file order

struct Written {
  Bytes file;
  Testing::FileWalk walk;
  std::map<uint16_t, Bytes> primer;  // tag -> label
};

// The local set's items, their tags resolved by the file's primer pack.
Items itemsOf(const Written& w, const Testing::WalkItem& set) {
  const uint8_t* p = w.file.data() + set.offset;
  const uint64_t header = 16 + (p[16] & 0x80 ? 1 + (p[16] & 0x7f) : 1);
  Items items;
  for (uint64_t at = header; at + 4 <= set.size;) {
    const uint16_t tag = uint16_t(readBE(p + at, 2));
    const uint64_t n = readBE(p + at + 2, 2);
    const auto it = w.primer.find(tag);
    EXPECT_NE(it, w.primer.end()) << "tag " << tag;
    items.emplace_back(it == w.primer.end() ? Bytes() : it->second, Bytes(p + at + 4, p + at + 4 + n));
    at += 4 + n;
  }
  return items;
}

const Testing::WalkItem* findSet(const Written& w, const char* key, size_t* count = nullptr) {
  const Testing::WalkItem* found = nullptr;
  size_t n = 0;
  for (const Testing::WalkItem& i : w.walk.items)
    if (keyIs(i.key, key)) {
      if (!found) found = &i;
      ++n;
    }
  if (count) *count = n;
  return found;
}

constexpr const char* kCoreFramework = "06.0e.2b.34.02.53.01.01.0d.01.07.01.0b.01.01.00";
constexpr const char* kDPPFramework = "06.0e.2b.34.02.53.01.01.0d.0c.01.01.01.01.00.00";
constexpr const char* kInstanceUID = "06.0e.2b.34.01.01.01.01.01.01.15.02.00.00.00.00";

// A programme part (true) or a gap between parts, with its duration.
using Segments = std::vector<std::pair<bool, int64_t>>;

// A UK DPP file of two frames with timecode, picture and one sound track,
// and a segmentation track when `segments` is not empty.
Written writeUKDPP(uint32_t fileType, const std::vector<std::pair<MEMetadataKey, MXObject*>>& metadata = {},
                   const Segments& segments = {}) {
  auto d = std::make_unique<MXMovieDesc>(Testing::writerTables(), fileType, Testing::testUMID(1));
  const MXKey source = Testing::testUMID(2);
  const uint32_t rate = kRate25;
  d->addTrack(kTrackTimecode, rate);
  d->addTrack(kTrackPicture, rate);
  d->addTrack(kTrackSound, rate);
  d->getTrack(0)->addTimecodeMedia(2, 90000, 25, 0);
  d->getTrack(1)->addPictureMedia(source, 2, 0x100009);
  d->getTrack(2)->addSoundMedia(source, 2, 2, 24);
  if (!segments.empty()) {
    MMTrack* t = d->getTrack(size_t(d->addTrack(kTrackSegmentation, rate)));
    for (const auto& [part, duration] : segments)
      part ? t->addSegmentMedia(duration) : t->addGapMedia(duration);
  }
  d->setIdentification("Test", "Writer", "1");
  d->setSourceUMID(source);
  for (const auto& [key, value] : metadata) d->setMetadata(key, value);
  const MXPictureCoding* coding = d->getPictureCoding();
  EXPECT_NE(coding, nullptr);
  const size_t pictureBytes = coding && coding->frameBytes ? coding->frameBytes : 40000;
  const bool gop = d->getFileTypeFlags() & kFlagLongGOP;

  JW::ZWMemoryStream stream;
  MXFile file(stream, *d);
  file.pushHeader();
  for (int i = 0; i < 2; ++i) {
    Bytes picture(pictureBytes, 0x5a);
    if (gop) {
      // An I picture with sequence and GOP headers.
      const Bytes head = {0, 0,    1, 0xB3, 0x78, 0x04, 0x38, 0x34, 0xff, 0xff, 0xe0, 0x18, 0,    0,
                          1, 0xB8, 0, 8,    0,    0x40, 0,    0,    1,    0x00, 0x00, 0x0f, 0xff, 0xf8};
      std::copy(head.begin(), head.end(), picture.begin());
    }
    Bytes sound(size_t(file.getSoundSamplesForFrame(2, i)) * 2 * 3, 0);
    ZWMemory blocks[2];
    blocks[0].setMemory(picture.data(), int64_t(picture.size()));
    blocks[1].setMemory(sound.data(), int64_t(sound.size()));
    file.pushFrame(blocks, 2);
  }
  file.finalize();

  Written w;
  w.file = stream.bytes();
  w.walk = Testing::walkFile(w.file);
  const Testing::WalkItem* primer = findSet(w, "06.0e.2b.34.02.05.01.01.0d.01.02.01.01.05.01.00");
  EXPECT_NE(primer, nullptr);
  if (primer) {
    const uint8_t* p = w.file.data() + primer->offset;
    const uint64_t value = 16 + (p[16] & 0x80 ? 1 + (p[16] & 0x7f) : 1);
    const uint64_t count = readBE(p + value, 4);
    EXPECT_EQ(readBE(p + value + 4, 4), 18u);
    for (uint64_t e = 0; e < count; ++e) {
      const uint8_t* entry = p + value + 8 + 18 * e;
      w.primer[uint16_t(readBE(entry, 2))] = Bytes(entry + 2, entry + 18);
    }
  }
  return w;
}

// The set's items after its Instance UID.
Items frameworkItemsAt(const Written& w, const Testing::WalkItem& set) {
  Items items = itemsOf(w, set);
  EXPECT_FALSE(items.empty());
  if (items.empty()) return items;
  EXPECT_EQ(items.front().first, label(kInstanceUID));
  items.erase(items.begin());
  return items;
}

// The items of the file's one framework of that key.
Items frameworkItems(const Written& w, const char* key) {
  size_t count = 0;
  const Testing::WalkItem* set = findSet(w, key, &count);
  EXPECT_EQ(count, 1u) << key;
  if (!set) return {};
  return frameworkItemsAt(w, *set);
}

Bytes be(uint64_t v, int n) {
  Bytes b;
  for (int i = n - 1; i >= 0; --i) b.push_back(uint8_t(v >> (8 * i)));
  return b;
}

// Core items: Audio Track Layout, Programme Title, Closed Captions Present,
// Primary Audio Language, Episode Title Number, Series Title, Shim Name,
// Shim Version (keys 9 and 8 have no default).
Items expectedCore(const std::string& shimName) {
  return {{coreItem(0x05), {20}},
          {coreItem(0x02), {}},
          {coreItem(0x07), {0}},
          {coreItem(0x06), {}},
          {coreItem(0x03), {}},
          {coreItem(0x01), {}},
          {coreItem(0x04), utf16(shimName)},
          {coreItem(0x0a), {1, 1}}};
}

// The fixed clock's time, 2023-11-14 22:13:20.123: year, month, day, hour,
// minute, second, milliseconds / 4.
const Bytes kNow = {0x07, 0xe7, 11, 14, 22, 13, 20, 30};

Items expectedDPP() {
  return {{dppItem(0x01), {}},          {dppItem(0x02), {}},       {dppItem(0x03), {}},
          {dppItem(0x04), be(2012, 2)}, {dppItem(0x0a), {0}},      {dppItem(0x11), {}},
          {dppItem(0x12), {}},          {dppItem(0x13), {0}},      {dppItem(0x15), be(0, 8)},
          {dppItem(0x16), be(0, 8)},    {dppItem(0x17), be(1, 2)}, {dppItem(0x18), be(0, 8)},
          {dppItem(0x19), {0}},         {dppItem(0x1b), {0}},      {dppItem(0x1e), {1}},
          {dppItem(0x20), kNow},        {dppItem(0x24), {}},       {dppItem(0x25), {}}};
}

struct UKDPPCase {
  uint32_t fileType;
  const char* shimName;
};

TEST(MXAS11Metadata, DefaultFrameworksOfEachUKDPPFileType) {
  const UKDPPCase cases[] = {{236, "UK DPP SD"}, {238, "UK DPP HD"}, {240, "UK DPP HD"}};
  for (const UKDPPCase& c : cases) {
    SCOPED_TRACE(c.fileType);
    Testing::FixedEnvironment env;
    const Written w = writeUKDPP(c.fileType);
    EXPECT_EQ(frameworkItems(w, kCoreFramework), expectedCore(c.shimName));
    EXPECT_EQ(frameworkItems(w, kDPPFramework), expectedDPP());

    // The preface lists the AS-11 core and the UK DPP schemes.
    const Testing::WalkItem* preface = findSet(w, "06.0e.2b.34.02.53.01.01.0d.01.01.01.01.01.2f.00");
    ASSERT_NE(preface, nullptr);
    Bytes schemes;
    for (const auto& [l, v] : itemsOf(w, *preface))
      if (l == label("06.0e.2b.34.01.01.01.05.01.02.02.10.02.02.00.00")) schemes = v;
    Bytes expected = {0, 0, 0, 2, 0, 0, 0, 16};
    for (const char* s : {"06.0e.2b.34.04.01.01.01.0d.01.07.01.0b.01.00.00",
                          "06.0e.2b.34.04.01.01.01.0d.0c.01.01.01.00.00.00"}) {
      const Bytes b = label(s);
      expected.insert(expected.end(), b.begin(), b.end());
    }
    EXPECT_EQ(schemes, expected);

    // Two static DM tracks, each with one static DM segment directly followed
    // by the framework it refers to.
    size_t staticTracks = 0, segments = 0;
    findSet(w, "06.0e.2b.34.02.53.01.01.0d.01.01.01.01.01.3a.00", &staticTracks);
    EXPECT_EQ(staticTracks, 2u);
    for (size_t k = 0; k + 1 < w.walk.items.size(); ++k) {
      if (!keyIs(w.walk.items[k].key, "06.0e.2b.34.02.53.01.01.0d.01.01.01.01.01.41.00")) continue;
      ++segments;
      const Testing::WalkItem& next = w.walk.items[k + 1];
      EXPECT_TRUE(keyIs(next.key, kCoreFramework) || keyIs(next.key, kDPPFramework));
      Bytes framework, uid;
      for (const auto& [l, v] : itemsOf(w, w.walk.items[k]))
        if (l == label("06.0e.2b.34.01.01.01.05.06.01.01.04.02.0c.00.00")) framework = v;
      for (const auto& [l, v] : itemsOf(w, next))
        if (l == label(kInstanceUID)) uid = v;
      EXPECT_EQ(framework.size(), 16u);
      EXPECT_EQ(framework, uid);
    }
    EXPECT_EQ(segments, 2u);
  }
}

TEST(MXAS11Metadata, OtherFileTypesCarryNoFrameworks) {
  Testing::FixedEnvironment env;
  const Written w = writeUKDPP(58);  // the XDCAM HD row file type 238 builds on
  size_t n = 0;
  findSet(w, kCoreFramework, &n);
  EXPECT_EQ(n, 0u);
  findSet(w, kDPPFramework, &n);
  EXPECT_EQ(n, 0u);
}

TEST(MXAS11Metadata, MapValuesOverrideDefaultsAndAddOptionalItems) {
  Testing::FixedEnvironment env;
  const Written w = writeUKDPP(240, {{3, new MXString("Prog")},
                                     {8, new MXSimpleType(kMXUInt8, 1)},
                                     {13, new MXSimpleType(kMXUInt16, 2020)},
                                     {20, new MXSimpleType(kMXUInt8, 2)},
                                     {45, new MXString("a@b")}});
  Items core = expectedCore("UK DPP HD");
  core[1].second = utf16("Prog");
  core.insert(core.begin() + 3, {coreItem(0x08), {1}});  // key 8 follows key 7 (9 is absent)
  EXPECT_EQ(frameworkItems(w, kCoreFramework), core);
  Items dpp = expectedDPP();
  dpp[3].second = be(2020, 2);
  dpp.insert(dpp.begin() + 5, {dppItem(0x0b), {2}});  // 3D Type, between 3D and Secondary Audio Language
  dpp[dpp.size() - 2].second = utf16("a@b");
  EXPECT_EQ(frameworkItems(w, kDPPFramework), dpp);
}

// The frameworks read back through the library's KLV reader with the file's
// primer give the values written.
TEST(MXAS11Metadata, FrameworksReadBack) {
  Testing::FixedEnvironment env;
  const Written w = writeUKDPP(238, {{2, new MXString("Series")}, {32, new MXSimpleType(kMXUInt16, 3)}});
  const Testing::WalkItem* primerItem = findSet(w, "06.0e.2b.34.02.05.01.01.0d.01.02.01.01.05.01.00");
  ASSERT_NE(primerItem, nullptr);
  const uint8_t* p = w.file.data() + primerItem->offset;
  const uint64_t value = 16 + (p[16] & 0x80 ? 1 + (p[16] & 0x7f) : 1);
  MXPrimerPack primer(p + value, primerItem->size - value);
  MXPartitionHeader owner(&primer);

  const Testing::WalkItem* coreItemAt = findSet(w, kCoreFramework);
  const Testing::WalkItem* dppItemAt = findSet(w, kDPPFramework);
  ASSERT_NE(coreItemAt, nullptr);
  ASSERT_NE(dppItemAt, nullptr);
  MXKLV core(w.file.data() + coreItemAt->offset, coreItemAt->size, &owner);
  MXKLV dpp(w.file.data() + dppItemAt->offset, dppItemAt->size, &owner);
  auto get = [](const MXKLV& set, const Bytes& l) { return set.getObject(MXKey16(l.data(), kMXUL)); };
  auto bytesOf = [](const MXObject* o) { return Bytes(o->getData(), o->getData() + o->getSize()); };

  EXPECT_EQ(bytesOf(get(core, coreItem(0x01))), utf16("Series"));
  EXPECT_EQ(static_cast<const MXSimpleType*>(get(core, coreItem(0x05)))->getUInt8(), 20);
  EXPECT_FALSE(static_cast<const MXSimpleType*>(get(core, coreItem(0x07)))->getBoolean());
  EXPECT_EQ(bytesOf(get(core, coreItem(0x04))), utf16("UK DPP HD"));
  EXPECT_EQ(bytesOf(get(core, coreItem(0x0a))), (Bytes{1, 1}));
  EXPECT_FALSE(core.hasObject(MXKey16(coreItem(0x08).data(), kMXUL)));
  EXPECT_EQ(static_cast<const MXSimpleType*>(get(dpp, dppItem(0x04)))->getUInt16(), 2012);
  EXPECT_EQ(static_cast<const MXSimpleType*>(get(dpp, dppItem(0x17)))->getUInt16(), 3);
  // Signing Present is written as a true Boolean; the reader's dictionary
  // types the item as UInt8, which reads the same byte as 1.
  EXPECT_EQ(static_cast<const MXSimpleType*>(get(dpp, dppItem(0x1e)))->getUInt8(), 1);
  EXPECT_EQ(bytesOf(get(dpp, dppItem(0x20))), kNow);
  EXPECT_FALSE(dpp.hasObject(MXKey16(dppItem(0x05).data(), kMXUL)));
}

Bytes valueOf(const Written& w, const Testing::WalkItem& set, const char* item) {
  for (const auto& [l, v] : itemsOf(w, set))
    if (l == label(item)) return v;
  return {};
}

constexpr const char* kSegmentationFramework = "06.0e.2b.34.02.53.01.01.0d.01.07.01.0b.02.01.00";
constexpr const char* kPartNumber = "06.0e.2b.34.01.01.01.01.0d.01.07.01.0b.02.01.01";
constexpr const char* kPartTotal = "06.0e.2b.34.01.01.01.01.0d.01.07.01.0b.02.01.02";
constexpr const char* kDuration = "06.0e.2b.34.01.01.01.02.07.02.02.01.01.03.00.00";

// A segmentation track: the preface adds the AS-11 segmentation scheme; the
// material package gets a timeline DM track named "AS_11_Segmentation" whose
// sequence holds a filler per gap and a DM segment per part, each segment
// followed by its framework with the part's number and the number of parts.
TEST(MXAS11Metadata, SegmentationTrack) {
  Testing::FixedEnvironment env;
  const Written w = writeUKDPP(238, {}, {{false, 10}, {true, 100}, {false, 5}, {true, 50}});

  const Testing::WalkItem* preface = findSet(w, "06.0e.2b.34.02.53.01.01.0d.01.01.01.01.01.2f.00");
  ASSERT_NE(preface, nullptr);
  Bytes schemes = {0, 0, 0, 3, 0, 0, 0, 16};
  for (const char* s :
       {"06.0e.2b.34.04.01.01.01.0d.01.07.01.0b.01.00.00", "06.0e.2b.34.04.01.01.01.0d.01.07.01.0b.02.00.00",
        "06.0e.2b.34.04.01.01.01.0d.0c.01.01.01.00.00.00"}) {
    const Bytes b = label(s);
    schemes.insert(schemes.end(), b.begin(), b.end());
  }
  EXPECT_EQ(valueOf(w, *preface, "06.0e.2b.34.01.01.01.05.01.02.02.10.02.02.00.00"), schemes);

  // The named timeline track, then its sequence and components in order.
  size_t k = 0;
  const Bytes name = utf16("AS_11_Segmentation");
  for (; k < w.walk.items.size(); ++k)
    if (keyIs(w.walk.items[k].key, "06.0e.2b.34.02.53.01.01.0d.01.01.01.01.01.3b.00") &&
        valueOf(w, w.walk.items[k], "06.0e.2b.34.01.01.01.01.01.03.03.02.01.00.00.00") == name)
      break;
  ASSERT_LT(k + 9, w.walk.items.size());
  const auto at = [&](size_t i) -> const Testing::WalkItem& { return w.walk.items[k + i]; };
  ASSERT_TRUE(keyIs(at(1).key, "06.0e.2b.34.02.53.01.01.0d.01.01.01.01.01.0f.00"));
  EXPECT_EQ(valueOf(w, at(1), "06.0e.2b.34.01.01.01.02.04.07.01.00.00.00.00.00"),
            label("06.0e.2b.34.04.01.01.01.01.03.02.01.10.00.00.00"));
  EXPECT_EQ(valueOf(w, at(1), kDuration), be(165, 8));  // every component counts
  const Bytes components = valueOf(w, at(1), "06.0e.2b.34.01.01.01.02.06.01.01.04.06.09.00.00");
  ASSERT_EQ(components.size(), 8u + 4 * 16);
  EXPECT_EQ(readBE(components.data(), 4), 4u);

  struct Expected {
    const char* key;
    int64_t duration;
    int part;  // 0: a filler
  };
  const Expected expected[] = {{"06.0e.2b.34.02.53.01.01.0d.01.01.01.01.01.09.00", 10, 0},
                               {"06.0e.2b.34.02.53.01.01.0d.01.01.01.01.01.41.00", 100, 1},
                               {"06.0e.2b.34.02.53.01.01.0d.01.01.01.01.01.09.00", 5, 0},
                               {"06.0e.2b.34.02.53.01.01.0d.01.01.01.01.01.41.00", 50, 2}};
  size_t i = 2;
  for (size_t c = 0; c < 4; ++c) {
    SCOPED_TRACE(c);
    const Testing::WalkItem& component = at(i++);
    ASSERT_TRUE(keyIs(component.key, expected[c].key));
    const Bytes uid = valueOf(w, component, kInstanceUID);
    EXPECT_EQ(
        Bytes(components.begin() + 8 + 16 * ptrdiff_t(c), components.begin() + 8 + 16 * ptrdiff_t(c + 1)),
        uid);
    EXPECT_EQ(valueOf(w, component, kDuration), be(uint64_t(expected[c].duration), 8));
    if (!expected[c].part) continue;
    const Testing::WalkItem& framework = at(i++);
    ASSERT_TRUE(keyIs(framework.key, kSegmentationFramework));
    EXPECT_EQ(valueOf(w, component, "06.0e.2b.34.01.01.01.05.06.01.01.04.02.0c.00.00"),
              valueOf(w, framework, kInstanceUID));
    const Items items = frameworkItemsAt(w, framework);
    EXPECT_EQ(items, (Items{{label(kPartNumber), be(uint64_t(expected[c].part), 2)},
                            {label(kPartTotal), be(2, 2)}}));
  }
}

}  // namespace
