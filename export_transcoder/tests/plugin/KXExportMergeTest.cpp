// The principal object's merge call: a first segment that is missing, short
// or foreign is an error the host sees; otherwise the segments and the sound
// become one MXF file identified with the bundle's version.
#include <gtest/gtest.h>

#include <functional>

#include "export_transcoder/plugin/KXExportSRV.h"
#include "export_transcoder/tests/merge/KXMergeTestSupport.h"

namespace {

using namespace KXMergeTesting;
namespace T = MXF::Testing;

// Settings that match the material made by the merge test: 2 channels of 24 bit are the 2 and 3
// handed to audioBufferFile and frameSound, and the rate is the same on both sides. Change them
// together or the sound no longer compares equal.
std::shared_ptr<KJSettings> class100Settings() {
  auto s = std::make_shared<KJSettings>();
  s->videoFrameRate = kRate2997;
  s->videoFileType = "MEFT_KX_AVC_I_100_1080_5994i";
  s->videoFormat = "1080i";
  // The ratio is packed with the width part in the upper 16 bits. The shift binds tighter than the
  // or, so this is 1048585.
  s->videoAperture = 16 << 16 | 9;
  s->audioChannels = 2;
  s->audioResolution = 24;
  s->audioPacked = int64_t(1);
  s->timecodeStart = "10:00:00:00";
  s->timecodeDropFrame = 0;
  return s;
}

// A bundle folder holding only the manifest with the version.
std::string bundleWithVersion(const TempFolder& folder, const std::string& version) {
  // The manifest lies directly in the bundle folder. KXExportSRV is given that folder, and the
  // version must then turn up in the merged file.
  const std::string bundle = folder.file("Keldane.bundle");
  ::mkdir(bundle.c_str(), 0755);
  const std::string plist =
      "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>BFBundleVersion</key><string>" + version +
      "</string></dict></plist>";
  writeFile(bundle + "/Info.plist", Bytes(plist.begin(), plist.end()));
  return bundle;
}

TEST(KXExportMerge, SegmentsAndSoundBecomeOneFile) {
  TempFolder folder;
  KXExportSRV srv(bundleWithVersion(folder, "7.2.5"));
  srv.setMxfSettings(class100Settings());
  const std::vector<std::string> segments = {folder.file("s0"), folder.file("s1")};
  // The first argument is the number of the first frame, so the second file goes on with frames 2
  // and 3. Swapped segments, or a count that starts again, would show when the pictures are
  // compared with codedFrame 0 to 3.
  writeFile(segments[0], segmentFile(0, 2, kClass100FrameBytes));
  writeFile(segments[1], segmentFile(2, 2, kClass100FrameBytes));
  writeFile(folder.file("audio"), audioBufferFile(4, uint32_t(kRate2997), 2, 3));
  const std::string out = folder.file("out.mxf");
  srv.mergeSegments_andAudio_toFile(segments, folder.file("audio"), out);
  EXPECT_EQ(srv.errorMessage(), "");
  EXPECT_DOUBLE_EQ(srv.percentDone(), 90.0);  // the one report of four frames, at frame 0

  const WrittenFile written = readChecked(out);
  const Bytes& file = written.bytes;
  const T::FileWalk& walk = written.walk;
  const std::vector<Element> pictures = elements(file, walk, 0x15);
  ASSERT_EQ(pictures.size(), 4u);
  for (uint32_t f = 0; f < 4; ++f)
    EXPECT_EQ(Bytes(pictures[f].value, pictures[f].value + pictures[f].length),
              codedFrame(f, kClass100FrameBytes));
  const std::vector<Element> sounds = elements(file, walk, 0x16);
  ASSERT_EQ(sounds.size(), 4u);
  for (uint32_t f = 0; f < 4; ++f)
    EXPECT_EQ(Bytes(sounds[f].value, sounds[f].value + sounds[f].length),
              frameSound(f, uint32_t(kRate2997), 2, 3));
  // 10:00:00:00 non-drop at 30: 1080000 frames.
  for (const Bytes& s : setValues(file, walk, kTimecodeComponentKey, 0x1501))
    EXPECT_EQ(MXF::readBE(s.data(), 8), 1080000u);
  // The version is looked for as UTF-16 text; a search for its plain bytes would not find that
  // form.
  EXPECT_TRUE(contains(file, utf16("7.2.5")));
  EXPECT_TRUE(contains(file, utf16("Varnel Inc.")));
}

TEST(KXExportMerge, UnusableFirstSegmentIsReported) {
  struct Case {
    const char* name;
    // Writes the segment files when it is called, because the folder they go into is made anew for
    // each case inside the loop.
    std::function<std::vector<std::string>(const TempFolder&)> segments;
    std::string error;
  };
  const Case cases[] = {
      {"no segment", [](const TempFolder&) { return std::vector<std::string>{}; },
       "No video segment to merge"},
      {"missing", [](const TempFolder& f) { return std::vector<std::string>{f.file("gone")}; },
       "Opening video segment failed"},
      {"empty",
       [](const TempFolder& f) {
         writeFile(f.file("empty"), {});
         return std::vector<std::string>{f.file("empty")};
       },
       kKXWrongVideoVersion},
      {"short",
       [](const TempFolder& f) {
         writeFile(f.file("short"), {0, 0, 0});
         return std::vector<std::string>{f.file("short")};
       },
       kKXWrongVideoVersion},
      {"foreign",
       [](const TempFolder& f) {
         Bytes b = segmentFile(0, 1, 64);
         // Changes the high byte of the version number and nothing else, so the file has its full
         // length and a good index but belongs to another format.
         b[0] = 0x4B;
         writeFile(f.file("foreign"), b);
         return std::vector<std::string>{f.file("foreign")};
       },
       kKXWrongVideoVersion},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder and a new object for each case, so neither an output file nor an error text
    // from an earlier case can satisfy the checks.
    TempFolder folder;
    KXExportSRV srv;
    srv.setMxfSettings(class100Settings());
    const std::string out = folder.file("out.mxf");
    try {
      srv.mergeSegments_andAudio_toFile(c.segments(folder), "", out);
      // Unlike FAIL, this does not leave the test function, so the remaining cases still run.
      ADD_FAILURE() << "merged";
    } catch (const GDException& e) {
      EXPECT_EQ(std::string(e.what()), c.error);
    }
    // The error text reaches the host in two ways, as the raised exception and through
    // errorMessage, and a refused merge leaves no output file behind.
    EXPECT_EQ(srv.errorMessage(), c.error);
    EXPECT_FALSE(fileExists(out));
  }
}

}  // namespace
