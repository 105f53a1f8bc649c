#include "mxf/core/MXKLV.h"
#include "mxf_import/testing/MXImportFileBuilder.h"
#include "mxf_wrap/MWFileInfo.h"
#include "mxf_wrap/testing/MWSampleFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace {

using namespace MXWrap;

bool hasLine(const std::vector<std::string>& lines, const std::string& start) {
  for (const auto& l : lines)
    if (l.rfind(start, 0) == 0) return true;
  return false;
}

TEST(MWFileInfo, DescribesTheStructure) {
  for (uint32_t ft : {1u, 100u, 83u, 242u}) {
    SCOPED_TRACE(ft);
    const auto file = Testing::makeSampleMXF(ft, 4);
    const auto lines = describeMXF(file.data(), file.size());
    EXPECT_TRUE(hasLine(lines, "partition header at 0:"));
    EXPECT_TRUE(hasLine(lines, "partition footer at "));
    EXPECT_TRUE(hasLine(lines, "primer pack at "));
    EXPECT_TRUE(hasLine(lines, "preface at "));
    EXPECT_TRUE(hasLine(lines, "material package at "));
    EXPECT_TRUE(hasLine(lines, "file package at "));
    EXPECT_TRUE(hasLine(lines, "track at "));
    EXPECT_TRUE(hasLine(lines, "index segment at "));
    EXPECT_TRUE(hasLine(lines, "random index pack at "));
    EXPECT_TRUE(hasLine(lines, ft == 83 ? "MPEG-2 video descriptor at " : "CDCI descriptor at "));
  }
  const auto j2k = Testing::makeSampleMXF(100, 3);
  const auto lines = describeMXF(j2k.data(), j2k.size());
  EXPECT_TRUE(hasLine(lines, "JPEG 2000 sub-descriptor at "));
  EXPECT_TRUE(hasLine(lines, "essence items: 6,"));  // three pictures and three sound elements
}

// Tracks show their ID and number, sequences and components their duration.
TEST(MWFileInfo, TrackAndComponentDetails) {
  const auto file = Testing::makeSampleMXF(100, 3);
  const auto lines = describeMXF(file.data(), file.size());
  std::vector<std::string> tracks;
  size_t durations = 0;
  for (const auto& l : lines) {
    if (l.rfind("track at ", 0) == 0) tracks.push_back(l.substr(l.find(':')));
    const bool component = l.rfind("sequence at ", 0) == 0 || l.rfind("source clip at ", 0) == 0 ||
                           l.rfind("timecode component at ", 0) == 0;
    if (component) {
      EXPECT_NE(l.find(": duration 3"), std::string::npos) << l;
      ++durations;
    }
  }
  // Time code, picture and sound tracks in each package; the file package's
  // picture and sound tracks carry their element numbers.
  ASSERT_EQ(tracks.size(), 6u);
  EXPECT_EQ(tracks[0], ": ID 1, number 0x0");
  EXPECT_EQ(tracks[1], ": ID 2, number 0x0");
  EXPECT_EQ(tracks[3], ": ID 1, number 0x0");
  EXPECT_EQ(tracks[4].rfind(": ID 2, number 0x1501", 0), 0u) << tracks[4];
  EXPECT_EQ(durations, 12u);
}

int64_t errorOffset(const std::vector<uint8_t>& f) {
  try {
    describeMXF(f.data(), f.size());
  } catch (const WrapError& e) {
    return static_cast<int64_t>(e.offset());
  }
  return -1;
}

TEST(MWFileInfo, DamagedFilesEndWithAnOffset) {
  const auto file = Testing::makeSampleMXF(1, 2);
  EXPECT_EQ(errorOffset({}), 0);
  EXPECT_EQ(errorOffset(std::vector<uint8_t>(100, 0x42)), 0);
  // Cut inside the last content package: the item no longer fits.
  auto cut = file;
  cut.resize(file.size() / 2);
  const int64_t at = errorOffset(cut);
  EXPECT_GE(at, 0);
  EXPECT_LE(at, int64_t(cut.size()));
  // A random index pack that names no partition.
  auto rip = file;
  rip[rip.size() - 5] ^= 0x01;
  EXPECT_GE(errorOffset(rip), 0);
}

// The error of a damaged item carries the lines of the items before it: those
// of the undamaged file up to the damaged item.
TEST(MWFileInfo, DamageComesWithTheItemsBeforeIt) {
  const auto file = Testing::makeSampleMXF(1, 2);
  const std::vector<std::string> good = describeMXF(file.data(), file.size());
  size_t ripLine = 0;
  while (ripLine < good.size() && good[ripLine].rfind("random index pack at ", 0) != 0) ++ripLine;
  ASSERT_LT(ripLine, good.size());
  const uint64_t ripAt = std::stoull(good[ripLine].substr(21));
  struct Case {
    const char* what;
    uint64_t byte;  // of the pack's four-byte BER length
    size_t linesKept;
  };
  for (const Case& c : {Case{"the random index pack's length", ripAt + 16, ripLine},
                        Case{"the header partition pack's length", 16, 0}}) {
    SCOPED_TRACE(c.what);
    auto f = file;
    const uint8_t length[4] = {0x83, 0xFF, 0xFF, 0xFF};  // past the end
    std::copy(length, length + 4, f.begin() + std::ptrdiff_t(c.byte));
    try {
      inspectMXF(f.data(), f.size());
      ADD_FAILURE() << "no error";
    } catch (const MWDamagedFile& e) {
      EXPECT_EQ(e.offset(), c.byte - 16);
      EXPECT_EQ(e.reason(), "KLV item does not fit in the file");
      EXPECT_EQ(e.linesBefore(),
                std::vector<std::string>(good.begin(), good.begin() + std::ptrdiff_t(c.linesKept)));
    }
  }
}

TEST(MWFileInfo, BitFlipsNeverCrash) {
  const auto file = Testing::makeSampleMXF(100, 2);
  std::mt19937 rng(11);
  for (int trial = 0; trial < 300; ++trial) {
    auto f = file;
    for (int i = 0; i < 6; ++i) f[rng() % f.size()] ^= uint8_t(1u << (rng() % 8));
    if (trial % 3 == 0) f.resize(rng() % f.size());
    const int64_t at = errorOffset(f);
    EXPECT_LE(at, int64_t(f.size()));
  }
}

}  // namespace

namespace {

using namespace MXWrap;

// The items of a file, for cuts at their boundaries.
std::vector<std::pair<uint64_t, std::vector<uint8_t>>> keysAt(const std::vector<uint8_t>& f) {
  std::vector<std::pair<uint64_t, std::vector<uint8_t>>> items;
  for (uint64_t p = 0; p < f.size();) {
    const uint64_t n = MXF::MXKLV::totalSize(f.data() + p, f.size() - p);
    items.emplace_back(
        p, std::vector<uint8_t>(f.begin() + std::ptrdiff_t(p), f.begin() + std::ptrdiff_t(p) + 16));
    p += n;
  }
  return items;
}

bool anyStartsWith(const std::vector<std::string>& problems, const std::string& start) {
  for (const auto& p : problems)
    if (p.rfind(start, 0) == 0) return true;
  return false;
}

bool anyContains(const std::vector<std::string>& lines, const std::string& part) {
  return std::any_of(lines.begin(), lines.end(),
                     [&](const std::string& l) { return l.find(part) != std::string::npos; });
}

// A descriptor set whose items give a duration (a set's detail) but none of
// the descriptor's own values is shown with the duration alone.
TEST(MWFileInfo, DescriptorWithADurationAndNoValuesOfItsOwn) {
  std::vector<uint8_t> file = Testing::makeSampleMXF(100, 3);
  uint64_t at = 0;
  for (const auto& [p, key] : keysAt(file))
    if (key[4] == 0x02 && key[5] == 0x53 && key[13] == 0x01 && key[14] == 0x44) at = p;
  ASSERT_GT(at, 0u);
  // Its local items after the key and a four-byte length: the sample rate's
  // tag becomes the duration's (both eight bytes), the container's a tag the
  // primer pack does not list.
  ASSERT_EQ(file[at + 16], 0x83);
  const uint64_t end =
      at + 20 + (uint64_t(file[at + 17]) << 16 | uint64_t(file[at + 18]) << 8 | file[at + 19]);
  int changed = 0;
  for (uint64_t q = at + 20; q + 4 <= end; q += 4 + (uint64_t(file[q + 2]) << 8 | file[q + 3])) {
    const uint16_t tag = uint16_t(file[q] << 8 | file[q + 1]);
    if (tag == 0x3001 || tag == 0x3004) {
      file[q] = tag == 0x3001 ? 0x02 : 0x7F;
      file[q + 1] = tag == 0x3001 ? 0x02 : 0x00;
      ++changed;
    }
  }
  ASSERT_EQ(changed, 2);
  const std::vector<std::string> lines = describeMXF(file.data(), file.size());
  EXPECT_TRUE(hasLine(lines, "multiple descriptor at " + std::to_string(at) + ": duration ")) << [&] {
    std::string all;
    for (const auto& l : lines) all += l + "\n";
    return all;
  }();
}

// The stored start as the label shows it: a start before 00:00:00:00 with a
// minus sign, one a day or more in with its frame count as well.
TEST(MWFileInfo, StartTimecodeShowsTheStoredStart) {
  const std::vector<uint8_t> sample = Testing::makeSampleMXF(1, 2);  // 25/1, start 0
  struct Case {
    int64_t start;
    const char* label;
  };
  const Case cases[] = {
      {90000, "01:00:00:00"},
      {-25, "-00:00:01:00"},
      {-1, "-00:00:00:01"},
      {2160000, "00:00:00:00 (frame 2160000)"},              // 24 hours at 25
      {int64_t(1) << 32, "21:51:31:21 (frame 4294967296)"},  // 47721 h wrapped
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> file = sample;
    int patched = 0;
    for (const auto& [at, key] : keysAt(file)) {
      if (!(key[4] == 0x02 && key[5] == 0x53 && key[14] == 0x14)) continue;  // a timecode component
      const uint64_t end =
          at + 20 + (uint64_t(file[at + 17]) << 16 | uint64_t(file[at + 18]) << 8 | file[at + 19]);
      for (uint64_t q = at + 20; q + 4 <= end; q += 4 + (uint64_t(file[q + 2]) << 8 | file[q + 3])) {
        if (file[q] != 0x15 || file[q + 1] != 0x01) continue;
        for (int b = 0; b < 8; ++b) file[q + 4 + b] = uint8_t(uint64_t(c.start) >> (56 - 8 * b));
        ++patched;
      }
    }
    ASSERT_GT(patched, 0);
    const MWFileInfo info = inspectMXF(file.data(), file.size());
    EXPECT_EQ(info.startTimecode, c.label) << c.start;
    ASSERT_TRUE(info.startFrame.has_value());
    EXPECT_EQ(*info.startFrame, c.start);
  }
}

// The start time code is the material package's, as the importer presents
// it, also when the file package and its time code track stand first in the
// file and start elsewhere.
TEST(MWFileInfo, StartTimecodeIsTheMaterialPackages) {
  const std::vector<uint8_t> sample = Testing::makeSampleMXF(1, 3);  // both packages start at 0
  const auto items = keysAt(sample);
  auto isSet = [](const std::vector<uint8_t>& k, uint8_t kind) {
    return k[4] == 0x02 && k[5] == 0x53 && k[13] == 0x01 && k[14] == kind;
  };
  // The material package's sets, the file package's, and what follows them.
  uint64_t material = 0, file = 0, end = 0, materialTC = 0, fileTC = 0;
  for (const auto& [at, key] : items) {
    if (isSet(key, 0x36)) material = at;
    if (isSet(key, 0x37)) file = at;
    if (isSet(key, 0x14)) (file ? fileTC : materialTC) = at;
    const bool ofTracks = isSet(key, 0x3b) || isSet(key, 0x0f) || isSet(key, 0x11) || isSet(key, 0x14);
    if (file && at > file && !end && !ofTracks) end = at;
  }
  ASSERT_TRUE(material && material < materialTC && materialTC < file && file < fileTC && fileTC < end);
  auto setStart = [](std::vector<uint8_t>& f, uint64_t at, int64_t start) {
    const uint64_t last = at + 20 + (uint64_t(f[at + 17]) << 16 | uint64_t(f[at + 18]) << 8 | f[at + 19]);
    for (uint64_t q = at + 20; q + 4 <= last; q += 4 + (uint64_t(f[q + 2]) << 8 | f[q + 3]))
      if (f[q] == 0x15 && f[q + 1] == 0x01)
        for (int b = 0; b < 8; ++b) f[q + 4 + b] = uint8_t(uint64_t(start) >> (56 - 8 * b));
  };
  struct Case {
    int64_t materialStart, fileStart;
    const char* label;
  };
  for (const Case& c : {Case{0, 90000, "00:00:00:00"}, Case{90000, 0, "01:00:00:00"}}) {
    for (const bool fileFirst : {false, true}) {
      SCOPED_TRACE(std::string(c.label) + (fileFirst ? ", file package first" : ""));
      std::vector<uint8_t> f = sample;
      setStart(f, materialTC, c.materialStart);
      setStart(f, fileTC, c.fileStart);
      if (fileFirst)
        std::rotate(f.begin() + std::ptrdiff_t(material), f.begin() + std::ptrdiff_t(file),
                    f.begin() + std::ptrdiff_t(end));
      const MWFileInfo info = inspectMXF(f.data(), f.size());
      EXPECT_TRUE(info.problems.empty()) << testing::PrintToString(info.problems);
      EXPECT_EQ(info.startTimecode, c.label);
      ASSERT_TRUE(info.startFrame.has_value());
      EXPECT_EQ(*info.startFrame, c.materialStart);
    }
  }
}

// Summaries of written files: pattern, containers, edit rate, start time code
// and descriptor fields as the writer was given them.
TEST(MWFileInfo, SumsUpPatternContainersRatesAndDescriptors) {
  const auto d10 = Testing::makeSampleMXF(1, 3);  // 25/1, 16:9, stereo 24-bit, start 0
  const MWFileInfo info = inspectMXF(d10.data(), d10.size());
  EXPECT_TRUE(info.problems.empty());
  EXPECT_EQ(info.operationalPattern, "OP1a");
  EXPECT_EQ(info.operationalPatternLabel, "06.0e.2b.34.04.01.01.01.0d.01.02.01.01.01.09.00");
  ASSERT_EQ(info.essenceContainers.size(), 1u);
  EXPECT_EQ(info.essenceContainers[0].first, "D-10");
  EXPECT_EQ(info.editRate, "25/1");
  EXPECT_EQ(info.startTimecode, "00:00:00:00");
  EXPECT_EQ(info.duration, 3);
  EXPECT_EQ(info.pictureFrames, 3u);
  ASSERT_EQ(info.descriptors.size(), 3u);  // multiple, picture, sound
  const MWDescriptorInfo& picture = info.descriptors[1];
  EXPECT_EQ(picture.kind, "CDCI");
  EXPECT_EQ(picture.storedWidth, 720u);
  EXPECT_EQ(picture.storedHeight, 304u);  // a field of the separated-field layout
  EXPECT_EQ(picture.displayHeight, 288u);
  EXPECT_EQ(picture.frameLayout, 1);
  EXPECT_EQ(picture.sampling, "4:2:2");
  EXPECT_EQ(picture.componentDepth, 8u);
  EXPECT_EQ(picture.aspectRatio, "16:9");
  EXPECT_EQ(picture.sampleRate, "25/1");
  const MWDescriptorInfo& sound = info.descriptors[2];
  EXPECT_TRUE(sound.sound);
  EXPECT_EQ(sound.audioSamplingRate, "48000/1");
  EXPECT_EQ(sound.channels, 2u);
  EXPECT_EQ(sound.quantizationBits, 24u);
  // Tracks: time code, picture and sound in both packages.
  std::vector<std::string> kinds;
  for (const MWTrackInfo& t : info.tracks) kinds.push_back(t.package + " " + t.kind);
  EXPECT_EQ(kinds, (std::vector<std::string>{"material timecode", "material picture", "material sound",
                                             "file timecode", "file picture", "file sound"}));
  EXPECT_EQ(info.tracks[4].number, 0x05010100u);

  const auto atom = Testing::makeSampleMXF(242, 4);
  const MWFileInfo a = inspectMXF(atom.data(), atom.size());
  EXPECT_TRUE(a.problems.empty()) << a.problems.front();
  EXPECT_EQ(a.operationalPattern, "OP-Atom");
  ASSERT_FALSE(a.essenceContainers.empty());
  EXPECT_EQ(a.essenceContainers[0].first, "DV, clip-wrapped");
  EXPECT_EQ(a.pictureFrames, 4u);
  for (const MWDescriptorInfo& d : a.descriptors) {
    if (d.kind == "CDCI") {
      EXPECT_EQ(d.containerDuration, 4);
    }
  }
  EXPECT_EQ(a.lines.back(),
            "picture: edit rate 25/1, start 00:00:00:00, duration 4, 4 frames in the essence");
}

// A file without picture is summed up by its sound track, frame- or
// clip-wrapped, counted in its edit units; one with neither says so.
TEST(MWFileInfo, SumsUpASoundOnlyFileByItsSound) {
  namespace B = MXImport::Testing;
  auto atom = [](B::Wrapping wrapping, int32_t rate, size_t units, size_t bytes) {
    B::BuildFile f = B::opAtomSoundFile({});
    f.wrapping = wrapping;
    f.rateNumerator = f.sounds[0].rateNumerator = rate;
    if (wrapping == B::Wrapping::Frame) f.sounds[0].containerLabel = B::BuildSound().containerLabel;
    for (const auto& unit : B::numberedFrames(units, bytes)) f.sound.push_back({unit});
    return f;
  };
  B::BuildFile timecodeOnly;
  timecodeOnly.hasPicture = false;
  timecodeOnly.materialDuration = 5;
  const struct {
    const char* what;
    B::BuildFile file;
    const char* summary;
  } kCases[] = {
      {"clip at 48000/1", atom(B::Wrapping::Clip, 48000, 4800, 6),
       "sound: edit rate 48000/1, duration 4800, 4800 edit units in the essence"},
      {"clip at 25/1", atom(B::Wrapping::Clip, 25, 10, 1920 * 6),
       "sound: edit rate 25/1, duration 10, 10 edit units in the essence"},
      {"frame-wrapped at 25/1", atom(B::Wrapping::Frame, 25, 10, 1920 * 6),
       "sound: edit rate 25/1, duration 10, 10 edit units in the essence"},
      {"time code alone", timecodeOnly,
       "no picture or sound track in the material package, start 00:00:00:00"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    const std::vector<uint8_t> file = B::buildFile(c.file).bytes;
    const MWFileInfo info = inspectMXF(file.data(), file.size());
    EXPECT_EQ(info.lines.back(), c.summary);
    EXPECT_EQ(info.pictureFrames, 0u);
    EXPECT_TRUE(info.problems.empty()) << info.problems.front();
  }
}

// A file cut at a KLV boundary in the header metadata, in the body, before
// the footer or before the random index pack, or made short by its writer,
// is reported as incomplete; a complete file is not.
// A track belongs to the package whose Tracks refer to it, wherever the
// sets stand: here both packages come before all their tracks.
TEST(MWFileInfo, TracksBelongToThePackageThatListsThem) {
  MXImport::Testing::BuildFile f;
  f.pictures = MXImport::Testing::numberedFrames(4, 1000);
  f.sounds.emplace_back();
  for (const auto& s : MXImport::Testing::numberedFrames(4, 1920 * 6)) f.sound.push_back({s});
  const std::vector<uint8_t> file = MXImport::Testing::buildFile(f).bytes;
  const MWFileInfo info = inspectMXF(file.data(), file.size());
  std::vector<std::string> kinds;
  for (const MWTrackInfo& t : info.tracks) kinds.push_back(t.package + " " + t.kind);
  EXPECT_EQ(kinds, (std::vector<std::string>{"material timecode", "material picture", "material sound",
                                             "file picture", "file sound"}));
  EXPECT_EQ(info.editRate, "25/1");
  EXPECT_EQ(info.duration, 4);
  EXPECT_EQ(info.pictureFrames, 4u);
  EXPECT_TRUE(info.problems.empty());
}

// A material package that plays fewer frames than the essence holds (the
// file package's track starts at origin 2, its clip at a start position) is
// whole; one that plays more, or runs past the essence from its origin and
// start on, is not.
TEST(MWFileInfo, EssenceBeyondTheMaterialPackageIsNoProblem) {
  struct Case {
    int64_t origin, materialDuration, start;
    const char* problem;  // null: complete
  };
  const Case cases[] = {
      {2, 7, 0, nullptr},
      {0, 5, 0, nullptr},
      {0, 9, 0, nullptr},
      {0, 10, 0, "the header gives 10 frames, the essence holds 9"},
      {0, 5, 4, nullptr},
      {1, 5, 3, nullptr},
      {0, 6, 4,
       "the material package's clip plays frames 4 to 10 of the essence (origin 0, start position 4), "
       "which holds 9"},
      {2, 8, 0,
       "the material package's clip plays frames 2 to 10 of the essence (origin 2, start position 0), "
       "which holds 9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "origin " << c.origin << ", duration " << c.materialDuration
                                    << ", start " << c.start);
    MXImport::Testing::BuildFile f;
    f.pictures = MXImport::Testing::numberedFrames(9, 1000);
    f.sourceOrigin = c.origin;
    f.materialDuration = c.materialDuration;
    f.materialStart = c.start;
    const std::vector<uint8_t> file = MXImport::Testing::buildFile(f).bytes;
    const MWFileInfo info = inspectMXF(file.data(), file.size());
    EXPECT_EQ(info.duration, c.materialDuration);
    EXPECT_EQ(info.clipStart, c.start);
    EXPECT_EQ(info.pictureFrames, 9u);
    EXPECT_EQ(info.problems.empty(), c.problem == nullptr) << testing::PrintToString(info.problems);
    if (c.problem) {
      EXPECT_TRUE(anyStartsWith(info.problems, c.problem)) << testing::PrintToString(info.problems);
    }
    // The summary shows the clip's start position.
    const std::string shown = ", clip start position " + std::to_string(c.start) + ",";
    EXPECT_EQ(anyContains(info.lines, shown), c.start != 0) << testing::PrintToString(info.lines);
  }
}

TEST(MWFileInfo, ReportsIncompleteFiles) {
  for (uint32_t ft : {1u, 100u, 242u, 272u}) {
    SCOPED_TRACE(ft);
    const auto file = Testing::makeSampleMXF(ft, 4);
    EXPECT_TRUE(inspectMXF(file.data(), file.size()).problems.empty());
    const auto items = keysAt(file);
    uint64_t primer = 0, essence = 0, footer = 0, rip = 0;
    for (size_t i = 0; i < items.size(); ++i) {
      const auto& key = items[i].second;
      const uint64_t at = items[i].first;
      // The item after the primer: the header metadata has begun.
      if (key[13] == 0x05 && key[4] == 0x02 && !primer && i + 1 < items.size()) primer = items[i + 1].first;
      if (key[4] == 0x01 && key[5] == 0x02 && !essence) essence = at;
      if (key[4] == 0x02 && key[5] == 0x05 && key[13] == 0x04) footer = at;
      if (key[4] == 0x02 && key[5] == 0x05 && key[13] == 0x11) rip = at;
    }
    ASSERT_GT(primer, 0u);
    ASSERT_GT(essence, primer);
    ASSERT_GT(footer, essence);
    ASSERT_GT(rip, footer);
    struct Cut {
      const char* where;
      uint64_t keep;
      const char* problem;
    };
    const Cut cuts[] = {
        {"in the header metadata", primer, "no footer partition"},
        {"after the first essence element", essence, "no footer partition"},
        {"before the footer", footer, "no footer partition"},
        {"before the random index pack", rip, "no random index pack"},
    };
    for (const Cut& c : cuts) {
      SCOPED_TRACE(c.where);
      // Cut on an item boundary: the walk itself finds nothing damaged.
      const std::vector<uint8_t> cut(file.begin(), file.begin() + std::ptrdiff_t(c.keep));
      const MWFileInfo info = inspectMXF(cut.data(), cut.size());
      EXPECT_TRUE(anyStartsWith(info.problems, c.problem)) << testing::PrintToString(info.problems);
      EXPECT_EQ(info.lines.back().rfind("incomplete: ", 0), 0u);
    }
    // The header partition alone: a footer, a random index pack and the
    // frames the header counts are missing.
    const std::vector<uint8_t> header(file.begin(), file.begin() + std::ptrdiff_t(essence));
    const MWFileInfo stub = inspectMXF(header.data(), header.size());
    EXPECT_TRUE(anyStartsWith(stub.problems, "no random index pack"));
    EXPECT_TRUE(anyStartsWith(stub.problems, "the header gives 4 frames, the essence holds 0"))
        << testing::PrintToString(stub.problems);
  }
}

// An index segment that claims more edit units than the essence holds is a
// disagreement reported, not a duration taken: frame-wrapped and OP-Atom.
TEST(MWFileInfo, ReportsAnIndexThatClaimsMoreThanTheEssence) {
  for (uint32_t ft : {1u, 267u}) {
    SCOPED_TRACE(ft);
    auto file = Testing::makeSampleMXF(ft, 4);
    EXPECT_TRUE(inspectMXF(file.data(), file.size()).problems.empty());
    size_t patched = 0;
    for (const auto& [at, key] : keysAt(file)) {
      if (key[4] != 0x02 || key[5] != 0x53 || key[13] != 0x10 || key[14] != 0x01) continue;
      for (uint64_t i = at; i + 12 <= file.size() && i < at + 400; ++i) {
        if (file[i] == 0x3F && file[i + 1] == 0x0D && file[i + 2] == 0 && file[i + 3] == 8) {
          for (int b = 0; b < 8; ++b) file[i + 4 + uint64_t(b)] = b ? 0xFF : 0x7F;
          ++patched;
          break;
        }
      }
    }
    ASSERT_GT(patched, 0u);
    const MWFileInfo info = inspectMXF(file.data(), file.size());
    EXPECT_TRUE(anyStartsWith(info.problems, "the index segment at byte "))
        << testing::PrintToString(info.problems);
  }
}

// The header metadata of a partition cut short at an item boundary runs past
// the end of the file.
TEST(MWFileInfo, HeaderMetadataPastTheEnd) {
  const auto file = Testing::makeSampleMXF(1, 2);
  const auto items = keysAt(file);
  // The preface follows the primer; cut before it.
  uint64_t preface = 0;
  for (const auto& [at, key] : items)
    if (key[4] == 0x02 && key[5] == 0x53 && key[13] == 0x01 && key[14] == 0x2f) preface = at;
  ASSERT_GT(preface, 0u);
  const std::vector<uint8_t> cut(file.begin(), file.begin() + std::ptrdiff_t(preface));
  const MWFileInfo info = inspectMXF(cut.data(), cut.size());
  EXPECT_TRUE(anyStartsWith(info.problems, "the header partition's header metadata and index run to byte "))
      << testing::PrintToString(info.problems);
  // The D-10 header announces its footer: the file ends before it.
  EXPECT_TRUE(anyStartsWith(info.problems, "the header announces the footer partition at byte "));
}

}  // namespace

namespace {

using namespace MXWrap;

// A file behind a run-in of 8 zero bytes, as the importer reads it: the
// offsets it stores count from the header partition, and what is shown and
// reported are positions in the file.
TEST(MWFileInfo, ReadsAFileBehindARunIn) {
  namespace B = MXImport::Testing;
  B::BuildFile f;
  f.pictures = B::numberedFrames(3, 1000);
  const B::BuiltFile plain = B::buildFile(f);
  f.runIn = true;
  const B::BuiltFile built = B::buildFile(f);
  const std::vector<uint8_t>& file = built.bytes;
  ASSERT_EQ(file.size(), plain.bytes.size() + 8);
  const MWFileInfo before = inspectMXF(plain.bytes.data(), plain.bytes.size());
  const MWFileInfo info = inspectMXF(file.data(), file.size());
  EXPECT_EQ(before.runIn, 0u);
  EXPECT_EQ(info.runIn, 8u);
  EXPECT_TRUE(info.problems.empty()) << testing::PrintToString(info.problems);
  EXPECT_EQ(info.lines.front(),
            "run-in of 8 bytes: the offsets the file stores count from the header partition at byte 8");
  EXPECT_EQ(info.lines[1].rfind("partition header at 8: ", 0), 0u) << info.lines[1];
  EXPECT_NE(info.lines[1].find(", this 0, previous 0, footer " + std::to_string(built.footer - 8) + ","),
            std::string::npos)
      << info.lines[1];
  EXPECT_TRUE(hasLine(info.lines, "  body SID 0 at " + std::to_string(built.footer) + " (stored " +
                                      std::to_string(built.footer - 8) + ")"));
  ASSERT_EQ(info.partitions.size(), before.partitions.size());
  for (size_t i = 0; i < info.partitions.size(); ++i) {
    EXPECT_EQ(info.partitions[i].offset, before.partitions[i].offset + 8);
    EXPECT_EQ(info.partitions[i].offset, built.partitions[i]);
    EXPECT_EQ(info.partitions[i].footer, before.partitions[i].footer);
  }
  ASSERT_EQ(info.randomIndex.size(), before.randomIndex.size());
  for (size_t i = 0; i < info.randomIndex.size(); ++i)
    EXPECT_EQ(info.randomIndex[i].second, before.randomIndex[i].second + 8);
  ASSERT_EQ(info.indexSegments.size(), before.indexSegments.size());
  for (size_t i = 0; i < info.indexSegments.size(); ++i)
    EXPECT_EQ(info.indexSegments[i].offset, before.indexSegments[i].offset + 8);
  EXPECT_EQ(info.lines.back(), before.lines.back());
  EXPECT_EQ(info.pictureFrames, 3u);

  // Cut before the footer: the announced footer is named at its file position.
  const std::vector<uint8_t> cut(file.begin(), file.begin() + std::ptrdiff_t(built.footer));
  EXPECT_TRUE(anyStartsWith(
      inspectMXF(cut.data(), cut.size()).problems,
      "the header announces the footer partition at byte " + std::to_string(built.footer) + " (stored " +
          std::to_string(built.footer - 8) + "), the file ends at byte " + std::to_string(built.footer)))
      << testing::PrintToString(inspectMXF(cut.data(), cut.size()).problems);
  // A random index pack entry that names no partition fails at its position in the file.
  std::vector<uint8_t> rip = file;
  rip[rip.size() - 5] ^= 0x01;
  try {
    inspectMXF(rip.data(), rip.size());
    ADD_FAILURE() << "no error";
  } catch (const WrapError& e) {
    const uint64_t stored = (built.footer - 8) ^ 1;
    EXPECT_EQ(e.offset(), file.size() - 16);
    EXPECT_EQ(e.reason(), "random index pack names no partition at " + std::to_string(stored + 8) +
                              " (stored " + std::to_string(stored) + ")");
  }

  // Any other start is no run-in: the first item must be a partition pack.
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  auto prefixed = [&](std::vector<uint8_t> head) {
    head.insert(head.end(), plain.bytes.begin(), plain.bytes.end());
    return head;
  };
  std::vector<uint8_t> bodyFirst = file;
  bodyFirst[8 + 13] = 0x03;  // a body partition pack behind the zero bytes
  const Case cases[] = {{"7 zero bytes", prefixed(std::vector<uint8_t>(7, 0))},
                        {"9 zero bytes", prefixed(std::vector<uint8_t>(9, 0))},
                        {"8 bytes of 1", prefixed(std::vector<uint8_t>(8, 1))},
                        {"a body partition behind 8 zero bytes", bodyFirst}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(runInOf(c.bytes.data(), c.bytes.size()), 0u);
    EXPECT_EQ(errorOffset(c.bytes), 0);
  }
}

}  // namespace
