// decode -i FILE.mxf: the picture track of a movie imported as import does,
// decoded as its extracted samples are; refusals as import gives them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "mxf_import/testing/MXImportFileBuilder.h"
#include "mxf_wrap/testing/MWEssenceSamples.h"
#include "mxf_wrap/testing/MWSampleFiles.h"
#include "tools/mediahost/tests/MediahostMxfChecks.h"
#include "tools/mediahost/tests/MediahostTestRun.h"

namespace {

using mediahost_test::CommandResult;
using mediahost_test::ExpectOneLineFailure;
using mediahost_test::ReadBytes;
using mediahost_test::TrackOfKind;
using mediahost_test::WriteBytes;

class MediahostMxfDecode : public mediahost_test::MediahostTest {
 protected:
  // Runs with the scratch folder of its own, so that a test sees what is left in it.
  CommandResult decode(const std::string& args) const {
    std::filesystem::create_directories(path("tmp"));
    return run("decode " + args, "TMPDIR=" + path("tmp"));
  }
  // `frames` frames of a zone plate encoded to a.h264 in an AVC-Intra format,
  // with `options` after --size.
  void encodeAvci(const std::string& format, const std::string& size, int frames,
                  const std::string& options) {
    ASSERT_EQ(run("pattern --name zoneplate --pixfmt 2vuy --size " + size + " --frames " +
                  std::to_string(frames) + " -o " + path("p.2vuy"))
                  .status,
              0);
    ASSERT_EQ(run("encode --codec avci --format " + format + " -i " + path("p.2vuy") +
                  " --pixfmt 2vuy --size " + size + options + " -o " + path("a.h264"))
                  .status,
              0);
  }
  // a.mxf into m.2vuy and `other` into o.2vuy, with the same options.
  std::pair<CommandResult, CommandResult> decodeAlike(const std::string& other,
                                                      const std::string& options) const {
    return {decode("-i " + path("a.mxf") + " --pixfmt 2vuy -o " + path("m.2vuy") + options),
            decode("-i " + path(other) + " --pixfmt 2vuy -o " + path("o.2vuy") + options)};
  }
  // The files a command left in the test's folder and scratch folder.
  std::vector<std::string> files() const {
    std::filesystem::create_directories(path("tmp"));
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir_)) {
      const std::string name = e.path().filename().string();
      if (name != "stdout" && name != "stderr") names.push_back(e.path().lexically_relative(dir_).string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
};

// The summary without its timing ("in 0.017 s, 176.5 fps"), which differs from run to run.
std::string Untimed(const std::string& summary) {
  const size_t in = summary.find(" bytes in "), fps = summary.find(" fps");
  if (in == std::string::npos || fps == std::string::npos) return summary;
  return summary.substr(0, in) + summary.substr(fps + 4);
}

// AVC-Intra files made by wrap, with and without sound, decode to exactly what
// their extracted picture track decodes to, at full and half size, through
// the plug-in and the component, and against a reference.
TEST_F(MediahostMxfDecode, AvciFilesDecodeAsTheirExtractedTrack) {
  struct Case {
    const char* name;
    const char* format;  // encode --format
    const char* size;
    const char* rate;
    const char* codedSize;  // of the decoded frames, and of the reference
    const char* wrapType;
    bool sound;
  };
  const Case cases[] = {
      {"Class 100 1080i", "33", "1920x1080", "30000/1001", "1920x1080", "63", false},
      {"Class 100 1080i with sound", "33", "1920x1080", "30000/1001", "1920x1080", "63", true},
      {"Class 50 720p", "8", "1280x720", "60000/1001", "960x720", "45", false},
      {"Class 50 720p with sound", "8", "1280x720", "60000/1001", "960x720", "45", true},
  };
  MXWrap::Testing::WavShape wav;
  wav.frames = 48000;
  WriteBytes(path("s.wav"), MXWrap::Testing::makeWav(wav));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    encodeAvci(c.format, c.size, 3, std::string(" --rate ") + c.rate);
    if (HasFatalFailure()) return;
    const CommandResult w =
        run("wrap --type " + std::string(c.wrapType) + " --essence avci -i " + path("a.h264") +
            (c.sound ? " --audio " + path("s.wav") : "") + " -o " + path("a.mxf"));
    ASSERT_EQ(w.status, 0) << w.err;
    const CommandResult info = run("import " + path("a.mxf") + " --json");
    ASSERT_EQ(info.status, 0) << info.err;
    EXPECT_EQ(TrackOfKind(info.out, "sound") != "0", c.sound) << info.out;
    ASSERT_EQ(run("pattern --name ramp --pixfmt 2vuy --size " + std::string(c.codedSize) + " --frames 3 -o " +
                  path("ref.2vuy"))
                  .status,
              0);
    ASSERT_EQ(run("import " + path("a.mxf") + " --extract " + TrackOfKind(info.out, "picture") + " -o " +
                  path("x.h264"))
                  .status,
              0);
    for (const std::string& options :
         std::vector<std::string>{"", " --mode half", " --via component", " --ref " + path("ref.2vuy")}) {
      SCOPED_TRACE(options);
      const auto [fromMxf, fromTrack] = decodeAlike("x.h264", options);
      ASSERT_EQ(fromMxf.status, 0) << fromMxf.err;
      ASSERT_EQ(fromTrack.status, 0) << fromTrack.err;
      EXPECT_EQ(Untimed(fromMxf.out), Untimed(fromTrack.out));
      EXPECT_EQ(fromMxf.err, fromTrack.err);
      EXPECT_NE(fromMxf.out.find("decoded 3 frames of 'ai"), std::string::npos) << fromMxf.out;
      if (options.find("--ref") != std::string::npos) {
        EXPECT_NE(fromMxf.out.find(", PSNR Y "), std::string::npos) << fromMxf.out;
      }
      const std::vector<uint8_t> decoded = ReadBytes(path("m.2vuy"));
      EXPECT_FALSE(decoded.empty());
      EXPECT_TRUE(decoded == ReadBytes(path("o.2vuy")));
    }
    EXPECT_TRUE(std::filesystem::is_empty(path("tmp")));
  }
}

// Class 200 files carry no parameter sets: the importer leaves each sample's
// 512 header bytes out (the first frame's sets and every delimiter with
// them). Their samples, split by their sizes, decode with the decoders' own
// sets of the track's type to exactly what the stream wrap was given decodes
// to, one frame at a time or several in flight; a file cut inside a sample
// fails at that sample.
TEST_F(MediahostMxfDecode, Class200FilesDecodeAsTheStreamTheyWereMadeOf) {
  struct Case {
    const char* format;  // encode --format
    const char* size;
    const char* field;
    const char* wrapType;
    const char* codec;
  };
  const Case cases[] = {{"MEFT_KX_AVC_I_200_720_25p", "1280x720", "progressive", "70", "ai2q"},
                        {"MEFT_KX_AVC_I_200_1080_5994i", "1920x1080", "tff", "77", "ai26"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    encodeAvci(c.format, c.size, 4, std::string(" --field ") + c.field);
    if (HasFatalFailure()) return;
    const CommandResult w = run("wrap --type " + std::string(c.wrapType) + " --essence avci -i " +
                                path("a.h264") + " -o " + path("a.mxf"));
    ASSERT_EQ(w.status, 0) << w.err;
    for (const std::string& options : std::vector<std::string>{"", " --mode half", " --via component"}) {
      SCOPED_TRACE(options);
      const auto [fromMxf, fromStream] = decodeAlike("a.h264", options);
      ASSERT_EQ(fromMxf.status, 0) << fromMxf.err;
      ASSERT_EQ(fromStream.status, 0) << fromStream.err;
      EXPECT_NE(fromMxf.out.find("decoded 4 frames of '" + std::string(c.codec) + "'"), std::string::npos)
          << fromMxf.out;
      const std::vector<uint8_t> decoded = ReadBytes(path("m.2vuy"));
      EXPECT_FALSE(decoded.empty());
      EXPECT_TRUE(decoded == ReadBytes(path("o.2vuy")));
    }
    // Cut in the third frame's picture element.
    std::vector<uint8_t> file = ReadBytes(path("a.mxf"));
    const size_t elementBytes = file.size() / 4;
    file.resize(file.size() - elementBytes - elementBytes / 2);
    WriteBytes(path("cut.mxf"), file);
    WriteBytes(path("m.2vuy"), {1, 2, 3});
    const CommandResult cut = decode("-i " + path("cut.mxf") + " --pixfmt 2vuy -o " + path("m.2vuy"));
    EXPECT_NE(cut.status, 0);
    EXPECT_NE(cut.err.find(path("cut.mxf")), std::string::npos) << cut.err;
    EXPECT_EQ(ReadBytes(path("m.2vuy")), std::vector<uint8_t>({1, 2, 3}));
  }
}

// Sets every rational item (8 bytes) of `tags` in the local sets of an MXF
// file to num/den.
void SetRationals(std::vector<uint8_t>& f, const std::vector<uint16_t>& tags, uint32_t num, uint32_t den) {
  for (const MXF::Testing::WalkItem& item : MXF::Testing::walkFile(f).items) {
    if (item.key[4] != 0x02 || item.key[5] != 0x53) continue;
    size_t p = size_t(item.offset) + 16;
    p += 1 + ((f[p] & 0x80) ? (f[p] & 0x7f) : 0);
    const size_t end = size_t(item.offset + item.size);
    while (p + 4 <= end) {
      const uint16_t tag = uint16_t(f[p] << 8 | f[p + 1]);
      const size_t length = size_t(f[p + 2] << 8 | f[p + 3]);
      if (length == 8 && std::find(tags.begin(), tags.end(), tag) != tags.end())
        for (int i = 0; i < 4; ++i) {
          f[p + 4 + size_t(i)] = uint8_t(num >> (24 - 8 * i));
          f[p + 8 + size_t(i)] = uint8_t(den >> (24 - 8 * i));
        }
      p += 4 + length;
    }
  }
}

// A Class 100 file whose picture coding label names Class 50 (1440 wide), and
// one whose rates say 25 frames a second: import gives what the file says,
// decode the pictures as coded; both note the disagreement.
TEST_F(MediahostMxfDecode, ALabelOrRateThatDisagreesWithThePicturesIsNoted) {
  ASSERT_EQ(
      run("pattern --name zoneplate --pixfmt 2vuy --size 1920x1080 --frames 2 -o " + path("p.2vuy")).status,
      0);
  ASSERT_EQ(run("encode --codec avci --format 33 -i " + path("p.2vuy") +
                " --pixfmt 2vuy --size 1920x1080 --rate 30000/1001 -o " + path("a.h264"))
                .status,
            0);
  ASSERT_EQ(run("wrap --type 63 --essence avci -i " + path("a.h264") + " -o " + path("a.mxf")).status, 0);
  const CommandResult good = decode("-i " + path("a.mxf") + " --pixfmt 2vuy -o " + path("good.2vuy"));
  ASSERT_EQ(good.status, 0) << good.err;
  EXPECT_EQ(good.err, "");
  // AVC-Intra Class 100 1080i 59.94 (..32.31.01) made Class 50 1080i 59.94 (..32.21.01).
  std::vector<uint8_t> bytes = ReadBytes(path("a.mxf"));
  const uint8_t label[16] = {0x06, 0x0e, 0x2b, 0x34, 0x04, 0x01, 0x01, 0x0a,
                             0x04, 0x01, 0x02, 0x02, 0x01, 0x32, 0x31, 0x01};
  const auto at = std::search(bytes.begin(), bytes.end(), label, label + 16);
  ASSERT_NE(at, bytes.end());
  at[14] = 0x21;
  WriteBytes(path("b.mxf"), bytes);
  const std::string track = TrackOfKind(run("import " + path("b.mxf") + " --json").out, "picture");
  const std::string note =
      "mediahost: note: " + path("b.mxf") + ": track " + track +
      " is labelled 'ai56' 1440x1080, its access units code 1920x1080 pictures, which the "
      "decode gives\n";
  const CommandResult info = run("import " + path("b.mxf"));
  ASSERT_EQ(info.status, 0) << info.err;
  EXPECT_NE(info.out.find(" 1440x1080"), std::string::npos) << info.out;
  EXPECT_EQ(info.err, note);
  EXPECT_EQ(run("import " + path("a.mxf")).err, "");
  const CommandResult d = decode("-i " + path("b.mxf") + " --pixfmt 2vuy -o " + path("b.2vuy"));
  ASSERT_EQ(d.status, 0) << d.err;
  EXPECT_EQ(Untimed(d.out), Untimed(good.out));
  EXPECT_EQ(d.err, note);
  EXPECT_TRUE(ReadBytes(path("b.2vuy")) == ReadBytes(path("good.2vuy")));
  // Labelled Class 200 (..32.32.01), whose frames are larger: each sample is
  // still its own element, not the larger class's size running over the next.
  bytes = ReadBytes(path("a.mxf"));
  std::search(bytes.begin(), bytes.end(), label, label + 16)[14] = 0x32;
  WriteBytes(path("e.mxf"), bytes);
  const CommandResult d200 = decode("-i " + path("e.mxf") + " --pixfmt 2vuy -o " + path("e.2vuy"));
  ASSERT_EQ(d200.status, 0) << d200.err;
  EXPECT_TRUE(ReadBytes(path("e.2vuy")) == ReadBytes(path("good.2vuy")));

  // The same file at 25 frames a second (track, descriptor and index rates):
  // its 59.94 Hz units are noted.
  bytes = ReadBytes(path("a.mxf"));
  SetRationals(bytes, {0x4B01, 0x3001, 0x3F0B}, 25, 1);
  WriteBytes(path("c.mxf"), bytes);
  const std::string rateNote = "mediahost: note: " + path("c.mxf") + ": track " + track +
                               " runs at 25 frames a second, its access units are AVC-Intra 100 units of "
                               "30000/1001\n";
  const CommandResult at25 = run("import " + path("c.mxf"));
  ASSERT_EQ(at25.status, 0) << at25.err;
  EXPECT_NE(at25.out.find(" timeScale 2500 "), std::string::npos) << at25.out;
  EXPECT_EQ(at25.err, rateNote);
  const CommandResult d25 = decode("-i " + path("c.mxf") + " --pixfmt 2vuy -o " + path("c.2vuy"));
  ASSERT_EQ(d25.status, 0) << d25.err;
  EXPECT_EQ(d25.err, rateNote);
  EXPECT_TRUE(ReadBytes(path("c.2vuy")) == ReadBytes(path("good.2vuy")));
}

// Uncompressed pictures come back as they were wrapped or exported.
TEST_F(MediahostMxfDecode, UncompressedFilesDecodeLosslessly) {
  ASSERT_EQ(run("pattern --name bars --pixfmt 2vuy --size 1280x720 --frames 3 -o " + path("hd.2vuy")).status,
            0);
  const CommandResult w =
      run("wrap --type 18 --essence 2vuy -i " + path("hd.2vuy") + " -o " + path("hd.mxf"));
  ASSERT_EQ(w.status, 0) << w.err;
  const CommandResult hd = decode("-i " + path("hd.mxf") + " --pixfmt 2vuy -o " + path("hd.out") + " --json");
  ASSERT_EQ(hd.status, 0) << hd.err;
  EXPECT_NE(hd.out.find("\"codec\":\"2vuy\",\"frames\":3"), std::string::npos) << hd.out;
  EXPECT_TRUE(ReadBytes(path("hd.out")) == ReadBytes(path("hd.2vuy")));
  // Behind a run-in of 8 zero bytes, which the importer reads, the same file decodes the same.
  std::vector<uint8_t> runIn(8, 0);
  const std::vector<uint8_t> plain = ReadBytes(path("hd.mxf"));
  runIn.insert(runIn.end(), plain.begin(), plain.end());
  WriteBytes(path("runin.mxf"), runIn);
  const CommandResult behind = decode("-i " + path("runin.mxf") + " --pixfmt 2vuy -o " + path("runin.out"));
  ASSERT_EQ(behind.status, 0) << behind.err;
  EXPECT_TRUE(ReadBytes(path("runin.out")) == ReadBytes(path("hd.2vuy")));
  // --widen is for the narrow AVC-Intra classes: refused naming the track's pictures.
  const CommandResult widen = decode("-i " + path("hd.mxf") + " --pixfmt 2vuy --widen -o " + path("hd.out"));
  ExpectOneLineFailure(widen, path("hd.mxf") +
                                  ": --widen widens the 1440- and 960-wide AVC-Intra classes; track 3 holds "
                                  "'2vuy' pictures");
  EXPECT_EQ(widen.status, 2);
  EXPECT_TRUE(ReadBytes(path("hd.out")) == ReadBytes(path("hd.2vuy")));

  // export writes a sound track beside the picture.
  ASSERT_EQ(run("pattern --name ramp --pixfmt 2vuy --size 720x576 --frames 2 -o " + path("sd.2vuy")).status,
            0);
  const CommandResult e =
      run("export --plugin Keldane --file-type MEFT_KX_422_625_25i_8 -i " + path("sd.2vuy") +
          " --pixfmt 2vuy --size 720x576 --rate 25 --compressor copy -o " + path("sd.mxf"));
  ASSERT_EQ(e.status, 0) << e.err;
  const CommandResult sd = decode("-i " + path("sd.mxf") + " --pixfmt 2vuy -o " + path("sd.out"));
  ASSERT_EQ(sd.status, 0) << sd.err;
  EXPECT_NE(sd.out.find("decoded 2 frames of '2vuy' to 720x576"), std::string::npos) << sd.out;
  EXPECT_TRUE(ReadBytes(path("sd.out")) == ReadBytes(path("sd.2vuy")));
  EXPECT_TRUE(std::filesystem::is_empty(path("tmp")));
}

// decode gives the frames the picture track plays, as many as import gives
// the track: a file package that starts two frames into 9 frames of
// uncompressed essence, with a material package of 7 or of 3 frames, or one
// that plays them all.
TEST_F(MediahostMxfDecode, DecodesTheFramesTheTrackPlays) {
  using namespace MXImport::Testing;
  BuildFile f;
  // Uncompressed 8-bit 4:2:2 625-line, two fields of 720x288.
  f.picture.containerLabel = "06.0e.2b.34.04.01.01.01.0d.01.03.01.02.05.01.05";
  f.pictures = numberedFrames(9, 829440);
  struct Case {
    int64_t origin, duration;
    size_t first, count;
  };
  for (const Case& c : {Case{2, 7, 2, 7}, Case{2, 3, 2, 3}, Case{0, 0, 0, 9}}) {
    SCOPED_TRACE(testing::Message() << "origin " << c.origin << ", duration " << c.duration);
    f.sourceOrigin = c.origin;
    f.materialDuration = c.duration;
    WriteBytes(path("p.mxf"), buildFile(f).bytes);
    const CommandResult d = decode("-i " + path("p.mxf") + " --pixfmt 2vuy -o " + path("p.2vuy"));
    ASSERT_EQ(d.status, 0) << d.err;
    EXPECT_NE(d.out.find("decoded " + std::to_string(c.count) + " frames of '2vuy' to 720x576"),
              std::string::npos)
        << d.out;
    std::vector<uint8_t> played;
    for (size_t i = c.first; i < c.first + c.count; ++i)
      played.insert(played.end(), f.pictures[i].begin(), f.pictures[i].end());
    EXPECT_TRUE(ReadBytes(path("p.2vuy")) == played);
  }
  EXPECT_TRUE(std::filesystem::is_empty(path("tmp")));
}

// --track names the picture track; any other track, or --track for an input
// that is no MXF file, is a usage error.
TEST_F(MediahostMxfDecode, TrackChoosesThePictureTrack) {
  ASSERT_EQ(run("pattern --name bars --pixfmt 2vuy --size 1280x720 --frames 2 -o " + path("p.2vuy")).status,
            0);
  ASSERT_EQ(run("wrap --type 18 --essence 2vuy -i " + path("p.2vuy") + " -o " + path("p.mxf")).status, 0);
  ASSERT_EQ(
      run("encode --codec 2vuy -i " + path("p.2vuy") + " --pixfmt 2vuy --size 1280x720 -o " + path("p.mhs"))
          .status,
      0);
  const CommandResult info = run("import " + path("p.mxf") + " --json");
  const std::string picture = TrackOfKind(info.out, "picture"), timecode = TrackOfKind(info.out, "timecode");
  ASSERT_NE(picture, "0");
  ASSERT_NE(timecode, "0");
  const CommandResult chosen =
      decode("-i " + path("p.mxf") + " --track " + picture + " --pixfmt 2vuy -o " + path("o.raw"));
  ASSERT_EQ(chosen.status, 0) << chosen.err;
  EXPECT_TRUE(ReadBytes(path("o.raw")) == ReadBytes(path("p.2vuy")));
  struct Refusal {
    std::string args, message;
  };
  const Refusal refusals[] = {
      {"-i " + path("p.mxf") + " --track " + timecode,
       path("p.mxf") + ": track " + timecode + " holds no picture samples ('tmcd' media); pictures: track " +
           picture + "\n"},
      {"-i " + path("p.mxf") + " --track 9", path("p.mxf") + ": no track 9 in the movie (it has "},
      {"-i " + path("p.mxf") + " --track x", "bad --track 'x'"},
      {"-i " + path("p.mhs") + " --track 1",
       "--track picks the picture track of an MXF file; " + path("p.mhs") + " is not one\n"},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.args);
    const CommandResult refused = decode(r.args + " --pixfmt 2vuy -o " + path("o.raw"));
    ExpectOneLineFailure(refused, r.message);
    EXPECT_EQ(refused.status, 2);
  }
  EXPECT_TRUE(ReadBytes(path("o.raw")) == ReadBytes(path("p.2vuy")));
}

// A file the importer refuses fails with the line import gives; pictures no
// decoder here serves are named; damaged samples fail naming the MXF file.
// None of them touches an existing output or leaves a file behind.
TEST_F(MediahostMxfDecode, RefusalsKeepTheOutput) {
  makeBarsAndCorlenStream("p.2vuy", "c.mhs");
  ASSERT_EQ(run("wrap --type 272 -i " + path("c.mhs") + " -o " + path("corlen.mxf")).status, 0);
  ASSERT_EQ(run("encode --codec avci --format 8 -i " + path("p.2vuy") + " --pixfmt 2vuy --size 1280x720 -o " +
                path("a.h264"))
                .status,
            0);
  ASSERT_EQ(run("wrap --type 45 --essence avci -i " + path("a.h264") + " -o " + path("a.mxf")).status, 0);
  const std::vector<uint8_t> good = ReadBytes(path("a.mxf")), essence = ReadBytes(path("a.h264"));
  WriteBytes(path("cut-header.mxf"), std::vector<uint8_t>(good.begin(), good.begin() + 2000));
  WriteBytes(path("cut-frame.mxf"),
             std::vector<uint8_t>(good.begin(), good.end() - std::ptrdiff_t(essence.size() / 2)));
  // The first access unit's delimiter overwritten: the samples are no AVC-Intra stream.
  std::vector<uint8_t> noDelimiter = good;
  const auto unit =
      std::search(noDelimiter.begin(), noDelimiter.end(), essence.begin(), essence.begin() + 64);
  ASSERT_NE(unit, noDelimiter.end());
  const size_t unitOffset = size_t(unit - noDelimiter.begin());
  std::fill(unit, unit + 5, uint8_t(0xAB));
  WriteBytes(path("no-delimiter.mxf"), noDelimiter);
  WriteBytes(path("dv.mxf"), MXWrap::Testing::makeSampleMXF(7, 3));
  WriteBytes(path("old.raw"), {1, 2, 3});
  const std::vector<std::string> before = files();

  for (const char* name : {"corlen.mxf", "cut-header.mxf", "cut-frame.mxf"}) {
    SCOPED_TRACE(name);
    const CommandResult imported = run("import " + path(name));
    ASSERT_EQ(imported.status, 1);
    ASSERT_EQ(imported.err.rfind("mediahost: " + path(name) + ": byte ", 0), 0u) << imported.err;
    const CommandResult decoded = decode("-i " + path(name) + " --pixfmt 2vuy -o " + path("old.raw"));
    ExpectOneLineFailure(decoded, imported.err.substr(std::string("mediahost: ").size()));
    EXPECT_EQ(decoded.status, 1);
  }
  EXPECT_NE(run("import " + path("corlen.mxf"))
                .err.find("the importer makes no tracks of Corlen essence: I_BIT: Unknown Wrapping"),
            std::string::npos);

  const CommandResult dv = decode("-i " + path("dv.mxf") + " --pixfmt 2vuy -o " + path("old.raw"));
  ExpectOneLineFailure(dv, path("dv.mxf") + ": track ");
  EXPECT_NE(dv.err.find(" pictures, which no decoder here decodes\n"), std::string::npos) << dv.err;
  EXPECT_EQ(dv.status, 1);

  const CommandResult damaged =
      decode("-i " + path("no-delimiter.mxf") + " --pixfmt 2vuy -o " + path("old.raw"));
  // Named at the byte of the MXF file where the sample is.
  ExpectOneLineFailure(
      damaged, "mediahost: " + path("no-delimiter.mxf") + ": byte " + std::to_string(unitOffset) + ": ");
  EXPECT_EQ(damaged.err.find("/proc/"), std::string::npos) << damaged.err;

  // Through a pipe, an MXF file cannot be imported (the importer reads from any offset).
  const CommandResult piped =
      run("decode -i /dev/stdin --pixfmt 2vuy -o " + path("old.raw"), "cat " + path("a.mxf") + " |");
  ExpectOneLineFailure(piped, "/dev/stdin: byte 0: an MXF file, not a mediahost stream");
  // Its hint names no command that refuses a pipe too.
  EXPECT_NE(piped.err.find("save it to one, then decode -i FILE or import FILE"), std::string::npos)
      << piped.err;
  EXPECT_EQ(piped.err.find("import /dev/stdin"), std::string::npos) << piped.err;

  // The MXF file as the output is refused before anything is read or written.
  const CommandResult self = decode("-i " + path("a.mxf") + " --pixfmt 2vuy -o " + path("a.mxf"));
  EXPECT_EQ(self.status, 2) << self.err;
  EXPECT_TRUE(ReadBytes(path("a.mxf")) == good);

  EXPECT_EQ(ReadBytes(path("old.raw")), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(files(), before);
}

}  // namespace
