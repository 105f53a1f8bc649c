// The principal object: construction, settings calls, the adaptation of the
// settings to the source, split points, pixel type, status texts, the
// settings summary, the video-only check and the log file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "export_transcoder/plugin/KXExportSRV.h"
#include "platform/formwell/Formwell.h"
#include "platform/halvern/HalvernCompressionSession.h"
#include "platform/transcoder_host/KentrelTestJob.h"

namespace {

namespace fs = std::filesystem;

// Packs four characters into a number with the first one on top, so "2vuy" gives 0x32767579. The
// array reference admits just literals of four characters plus the terminator, and the cast to
// uint8_t keeps a character above 127 from being sign-extended over the others.
constexpr uint32_t FourCC(const char (&c)[5]) {
  return uint32_t(uint8_t(c[0])) << 24 | uint32_t(uint8_t(c[1])) << 16 | uint32_t(uint8_t(c[2])) << 8 |
         uint32_t(uint8_t(c[3]));
}
// A ratio with the numerator above the low 16 bits: 25/1 is 1638401 and 30000/1001 is 1966081001.
// It is done in 64 bits because 60000 * 65536 is 3932160000, more than a signed 32-bit number
// holds.
constexpr int64_t Packed(int64_t n, int64_t d) { return n * 65536 + d; }

// A job whose only use here is its decoding attributes.
class AttributesJob : public kentrelJob {
 public:
  explicit AttributesJob(GDDictionary attributes) : attributes_(std::move(attributes)) {}
  void requestFrame(int64_t) override {}
  GDDictionary getFrame(int64_t) override { return {}; }
  void releaseFrame(int64_t) override {}
  // The caller gets its sample count through the pointer, so it is set even though no sound is
  // returned.
  GDData decodeAudioAtStart_count(int64_t, int64_t* count) override {
    *count = 0;
    return {};
  }
  GDDictionary decodingAttributes() override { return attributes_; }
  GDDictionary startTimeCodeForMedia() override { return {}; }

 private:
  GDDictionary attributes_;
};

// A settings call that is refused with error: it raises the error, which is
// also the error text, and the default settings stand, automatic settings off.
template <typename Call>
void ExpectSettingsRefused(KXExportSRV& srv, Call call, const std::string& error) {
  // Stays empty when the call raises nothing, so a call that is wrongly accepted fails the
  // comparison with the expected text.
  std::string raised;
  try {
    call();
  } catch (const GDException& e) {
    raised = e.reason();
  }
  EXPECT_EQ(raised, error);
  EXPECT_EQ(srv.errorMessage(), error);
  // Compares the contents of the records, not the pointers. A refused string must not leave part
  // of its values behind, nor values from the settings that stood before it.
  EXPECT_EQ(*srv.mxfSettings(), KJSettings{});
  EXPECT_FALSE(srv.allowAutoSettings());
}

// A temporary folder removed at the end of the test.
class TempDir {
 public:
  explicit TempDir(const std::string& tag) {
    // The process number keeps test programs that run side by side apart. Within one process the
    // tag has to differ between folders that live at the same time, since constructing a second
    // one with the same tag wipes the first.
    path_ = fs::temp_directory_path() / ("kx_" + tag + "_" + std::to_string(getpid()));
    // Clears what an earlier run with the same process number may have left.
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~TempDir() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }
  // Creates the folders in front of the file name first, so a test can write
  // "Resources/KXMapping.plist" into an empty folder. Binary mode keeps the bytes as given.
  void write(const fs::path& relative, const std::string& text) const {
    fs::create_directories((path_ / relative).parent_path());
    std::ofstream(path_ / relative, std::ios::binary) << text;
  }

 private:
  fs::path path_;
};

// One entry of the codec list as property list text. The values go in unescaped, so they must not
// hold characters that are special in XML.
std::string CodecEntry(const char* fileType, const char* rate, const char* compression, const char* format,
                       const char* bitRate) {
  std::ostringstream s;
  s << "<dict><key>NVFileType</key><string>" << fileType << "</string><key>NVFrameRate</key><string>" << rate
    << "</string><key>NVCompression</key><string>" << compression << "</string><key>NVFormat</key><string>"
    << format << "</string><key>NVBitRate</key><string>" << bitRate << "</string></dict>";
  return s.str();
}

// A bundle folder with a small mapping and a string table.
class MappingBundle : public TempDir {
 public:
  // The base class is constructed first, so the folder exists before the writes, and it is removed
  // again by the base destructor. The 40 MBit/s entry differs from the first one in file type and
  // bit rate alone, so a search that ignored the bit rate could pick it. AVC-Intra at 50 MBit/s
  // has no 1080p entry, which the adaptation test uses for a target that is not there.
  MappingBundle() : TempDir("bundle") {
    write("Info.plist",
          "<plist><dict><key>BFBundleIdentifier</key><string>test.keldane</string></dict></plist>");
    write("Resources/Localizable.strings",
          "<plist><dict><key>MXF</key><string>MXF (test)</string></dict></plist>");
    write("Resources/KXMapping.plist",
          "<plist><dict><key>NVCodecs</key><array>" +
              CodecEntry("MEFT_D10_50Mbps_625_50i", "25 fps", "D-10", "SD", "50 MBit/s") +
              CodecEntry("MEFT_D10_50Mbps_525_5994i", "29.97 fps", "D-10", "SD", "50 MBit/s") +
              CodecEntry("MEFT_D10_40Mbps_625_50i", "25 fps", "D-10", "SD", "40 MBit/s") +
              CodecEntry("MEFT_KX_AVC_I_50_1080_5994i", "29.97 fps", "AVC-Intra", "1080i", "50 MBit/s") +
              CodecEntry("MEFT_KX_AVC_I_100_1080_5994i", "29.97 fps", "AVC-Intra", "1080i", "100 MBit/s") +
              CodecEntry("MEFT_KX_AVC_I_100_1080_2997p", "29.97 fps", "AVC-Intra", "1080p", "100 MBit/s") +
              CodecEntry("MEFT_KX_AVC_I_100_720_5994p", "59.94 fps", "AVC-Intra", "720p", "100 MBit/s") +
              "<string>not an entry</string></array></dict></plist>");
  }
};

TEST(KXExportSRV, ConstructionWithoutABundle) {
  KXExportSRV srv;
  EXPECT_TRUE(srv.allowAutoSettings());
  EXPECT_EQ(*srv.mxfSettings(), KJSettings{});
  EXPECT_TRUE(srv.codecList().empty());
  EXPECT_EQ(srv.encoderName(), "MXF");
  // The whole text is compared, so the order of the attributes counts too. The packed defaults are
  // 25 * 65536 + 1 = 1638401 for 25 fps and 4 * 65536 + 3 = 262147 for 4:3.
  EXPECT_EQ(srv.settingsString(),
            "<KxExportSetting allowAutoSettings=\"1\" videoFrameRate=\"1638401\" "
            "videoFileType=\"MEFT_D10_50Mbps_625_50i\" videoFormat=\"SD\" videoAperture=\"262147\" "
            "audioChannels=\"8\" audioResolution=\"16\" audioPacked=\"1\" timecodeStart=\"Auto\" "
            "timecodeDropFrame=\"-1\"></KxExportSetting>");
  EXPECT_EQ(srv.fileTypeDict().rows().size(), 85u);
  EXPECT_DOUBLE_EQ(srv.videoCodecPercent(), 80.0);
}

TEST(KXExportSRV, ConstructionReadsTheMappingAndTheStringTable) {
  MappingBundle bundle;
  KXExportSRV srv(bundle.path().string());
  EXPECT_EQ(srv.codecList().size(), 8u);  // the stray text entry is kept and never matches
  EXPECT_EQ(srv.encoderName(), "MXF (test)");
  // A folder without a mapping or string table is no error: the list stays empty and the name
  // falls back to the plain key.
  TempDir empty("empty");
  KXExportSRV without(empty.path().string());
  EXPECT_TRUE(without.codecList().empty());
  EXPECT_EQ(without.encoderName(), "MXF");
}

TEST(KXExportSRV, SetSettingsStringAndSetSettings) {
  KXExportSRV a, b;
  a.setSettingsString("<KxExportSetting videoFileType=\"MEFT_KX_HDV_1080_25i\" audioChannels=\"2\"/>");
  EXPECT_FALSE(a.allowAutoSettings());  // off unless the string says otherwise
  EXPECT_EQ(a.mxfSettings()->videoFileType, "MEFT_KX_HDV_1080_25i");
  EXPECT_EQ(a.mxfSettings()->audioChannels, 2);
  // setSettings takes over the values of the other object, but the pointers checked below must
  // differ. Sharing one record would let a later change in one object alter the other.
  b.setSettings(a);
  EXPECT_EQ(b.settingsString(), a.settingsString());
  EXPECT_NE(b.mxfSettings(), a.mxfSettings());  // its own record
  // Text that is no settings string at all raises nothing and gives the defaults, unlike a
  // readable string with a bad rate or aperture, which is refused with an exception. It also
  // discards the HDV settings made above.
  a.setSettingsString("garbage");
  EXPECT_EQ(*a.mxfSettings(), KJSettings{});
  EXPECT_FALSE(a.allowAutoSettings());
}

// A frame rate or an aperture with a zero part is no ratio, nor is a frame
// rate number beyond the two 16-bit parts of a packed rate: such a settings
// string is refused by name and number, and the defaults stand; a good one
// gives its exact attributes.
TEST(KXExportSRV, SettingsStringWhoseRateOrApertureIsNoRatioIsRefused) {
  struct Case {
    const char* attributes;
    const char* error;
  };
  const Case cases[] = {
      {"videoFrameRate=\"1638400\"", "Unsupported frame rate: 1638400 (25/0)"},
      {"videoFrameRate=\"3932160000\"", "Unsupported frame rate: 3932160000 (60000/0)"},
      {"videoFrameRate=\"2621440001\"", "Unsupported frame rate: 2621440001 (40000/1)"},
      {"videoFrameRate=\"1\"", "Unsupported frame rate: 1 (0/1)"},
      {"videoFrameRate=\"0\"", "Unsupported frame rate: 0 (0/0)"},
      {"videoFrameRate=\"x\"", "Unsupported frame rate: 0 (0/0)"},
      // 25/1 give or take 2^32, and -1: no packed rate.
      {"videoFrameRate=\"4296605697\"", "Unsupported frame rate: 4296605697 (no packed rate)"},
      {"videoFrameRate=\"-4293328895\"", "Unsupported frame rate: -4293328895 (no packed rate)"},
      {"videoFrameRate=\"-1\"", "Unsupported frame rate: -1 (no packed rate)"},
      {"videoAperture=\"0\"", "Unsupported aperture: 0"},
      {"videoAperture=\"1048576\"", "Unsupported aperture: 1048576"},
      {"videoAperture=\"9\"", "Unsupported aperture: 9"},
  };
  // The two numbers near 2^32 are 1638401 + 4294967296 and 1638401 - 4294967296. Cut to 32 bits
  // both would become a perfectly good 25/1, so the range has to be checked on the 64-bit value
  // before it is narrowed. The aperture 1048576 is 16/0 and 9 is 0/9, so a zero in either part is
  // enough for a refusal.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attributes);
    KXExportSRV srv;
    // The string also carries a usable file type and turns automatic settings on. Neither may
    // survive the refusal, which ExpectSettingsRefused sees from the default record and the flag.
    const std::string text = std::string("<KxExportSetting allowAutoSettings=\"1\" videoFileType=\"") +
                             "MEFT_KX_HDV_1080_25i\" " + c.attributes + "/>";
    ExpectSettingsRefused(
        srv, [&] { srv.setSettingsString(text); }, c.error);
    // 25 fps comes from the default settings; the refused rate never reaches the output
    // attributes, where a zero denominator would mean a division by zero.
    EXPECT_DOUBLE_EQ(srv.settingsAttributes()["frame-rate"].doubleValue(), 25.0);
  }
  KXExportSRV srv;
  srv.setSettingsString(
      "<KxExportSetting videoFrameRate=\"1966081001\" videoFileType=\"MEFT_KX_HDV_1080_2997i\" "
      "videoAperture=\"1048585\" audioChannels=\"2\" audioResolution=\"24\"/>");
  EXPECT_EQ(srv.errorMessage(), "");
  GDDictionary attributes = srv.settingsAttributes();
  // Compared without tolerance: the rate has to be the quotient of 30000 and 1001 itself, not a
  // rounded 29.97.
  EXPECT_EQ(attributes["frame-rate"].doubleValue(), 30000.0 / 1001.0);
  EXPECT_EQ(attributes["width"].integerValue(), 1440);
  EXPECT_EQ(attributes["height"].integerValue(), 1080);
  // The value is the ratio of the stored frame divided by the picture's aspect ratio: (1440 /
  // 1080) / (16 / 9) = 0.75. It is thus the inverse of a pixel's width over its height.
  EXPECT_EQ(attributes["pixel-aspect"].doubleValue(), 0.75);
  // The layout number grows with the channel count from 9633792, so two channels give 9633794.
  EXPECT_EQ(attributes["audio-channel-layout"].integerValue(), 9633794);
  EXPECT_EQ(attributes["audio-sample-size"].integerValue(), 24);
}

// A sound layout that no export writes (a negative channel count, more than
// the file type carries, a sample size of no whole bytes) is refused by
// setSettingsString and by setSettings with the merge's text; the defaults
// stand, so the output attributes never answer it. Layouts the file types
// carry are taken with their exact attributes.
TEST(KXExportSRV, SettingsWithASoundLayoutNoFileCarriesAreRefused) {
  struct Bad {
    const char* fileType;
    int32_t channels, bits;
    const char* error;
  };
  const char* const hdv = "MEFT_KX_HDV_1080_25i";
  // Each row fails for one reason. The sizes 0 and -16 divide evenly by 8, so a test for whole
  // bytes alone would let them through, and 40 is whole bytes but too large. INT32_MIN has no
  // positive counterpart in 32 bits, so code that negates the count first would overflow. The
  // limit on channels depends on the file type: 65 is too many for HDV, 9 already for D-10.
  const Bad bad[] = {
      {hdv, -1, 16, "Unsupported audio channel count: -1"},
      {hdv, INT32_MIN, 16, "Unsupported audio channel count: -2147483648"},
      {hdv, 65, 16, "Unsupported audio channel count: 65"},
      {"MEFT_D10_50Mbps_625_50i", 9, 16, "Unsupported audio channel count for D-10: 9 (at most 8)"},
      {hdv, 2, 0, "Unsupported audio resolution: 0"},
      {hdv, 2, -16, "Unsupported audio resolution: -16"},
      {hdv, 2, 12, "Unsupported audio resolution: 12"},
      {hdv, 8, 20, "Unsupported audio resolution: 20"},
      {hdv, 2, 40, "Unsupported audio resolution: 40"},
  };
  const std::string good =
      "<KxExportSetting allowAutoSettings=\"1\" videoFileType=\"MEFT_KX_HDV_1080_25i\" "
      "audioChannels=\"4\" audioResolution=\"24\"/>";
  for (const Bad& c : bad) {
    SCOPED_TRACE(c.error);
    KJSettings given;
    given.videoFileType = c.fileType;
    given.audioChannels = c.channels;
    given.audioResolution = c.bits;
    KXExportSRV source;
    // setMxfSettings takes the record without refusing it, which is what allows this object to
    // hand out a settings string with a bad sound layout.
    source.setMxfSettings(std::make_shared<KJSettings>(given));
    const std::string text = source.settingsString();
    // Each entry point, after good settings: the string itself, and another
    // object whose settings string it is.
    for (const bool bySetSettings : {false, true}) {
      SCOPED_TRACE(bySetSettings ? "setSettings" : "setSettingsString");
      KXExportSRV srv;
      // Good settings with 4 channels of 24 bit go in first, so the checks can tell a return to
      // the defaults from a call that merely left the old settings in place.
      srv.setSettingsString(good);
      ASSERT_EQ(srv.mxfSettings()->audioChannels, 4);
      ExpectSettingsRefused(
          srv,
          [&] {
            if (bySetSettings) {
              srv.setSettings(source);
            } else {
              srv.setSettingsString(text);
            }
          },
          c.error);
      GDDictionary attributes = srv.settingsAttributes();
      // 9633792 + 8 with 16 bit is the default layout, neither the 4 channels set before nor the
      // refused count.
      EXPECT_EQ(attributes["audio-channel-layout"].integerValue(), 9633800);
      EXPECT_EQ(attributes["audio-sample-size"].integerValue(), 16);
    }
  }
  struct Good {
    const char* attributes;
    int64_t layout, bits;
  };
  // These sit on the edges of what is allowed: 64 channels and 32 bit for HDV, 8 channels for
  // D-10. With 0 channels the sample size is not checked, so 0 bit passes here although it is
  // refused with 2 channels above.
  const Good goods[] = {
      {"videoFileType=\"MEFT_KX_HDV_1080_25i\" audioChannels=\"2\" audioResolution=\"24\"", 9633794, 24},
      {"videoFileType=\"MEFT_KX_422_625_25i_8\" audioChannels=\"3\" audioResolution=\"8\"", 9633795, 8},
      {"videoFileType=\"MEFT_KX_HDV_1080_25i\" audioChannels=\"64\" audioResolution=\"32\"", 9633856, 32},
      {"videoFileType=\"MEFT_D10_50Mbps_625_50i\" audioChannels=\"8\" audioResolution=\"24\"", 9633800, 24},
      // No sound: its sample size is not used.
      {"videoFileType=\"MEFT_KX_HDV_1080_25i\" audioChannels=\"0\" audioResolution=\"0\"", 9633792, 0},
  };
  for (const Good& c : goods) {
    SCOPED_TRACE(c.attributes);
    KXExportSRV srv;
    srv.setSettingsString(std::string("<KxExportSetting ") + c.attributes + "/>");
    EXPECT_EQ(srv.errorMessage(), "");
    GDDictionary attributes = srv.settingsAttributes();
    EXPECT_EQ(attributes["audio-channel-layout"].integerValue(), c.layout);
    EXPECT_EQ(attributes["audio-sample-size"].integerValue(), c.bits);
    // Settings that were accepted once must also pass the check in setSettings, and come out with
    // the same text.
    KXExportSRV copy;
    copy.setSettings(srv);
    EXPECT_EQ(copy.settingsString(), srv.settingsString());
  }
}

TEST(KXExportSRV, SplitPoints) {
  using Points = std::optional<std::vector<uint32_t>>;
  struct Case {
    const char* fileType;
    uint32_t start;
    int32_t frames, services;
    Points answer;
    // No value and an empty list are different states. No value means nothing could be worked out,
    // either with the stored points cleared or with them kept; an empty list means the range was
    // looked at and needs no split.
    Points stored;  // splitPointArray afterwards, starting from {240, 480}
  };
  const Points before = std::vector<uint32_t>{240, 480};
  // The answers follow from a step and a tail rule. The step is frames / services in whole
  // numbers, raised to a multiple of the shortest segment: 1000 / 4 = 250 becomes 480, and 2000 /
  // 400 = 5 becomes 240. A point is dropped when no more than the shortest segment would follow
  // it. So 960 / 4 gives 240 and 480, but not 720, which leaves just 240 frames.
  const Case cases[] = {
      {"MEFT_D10_50Mbps_625_50i", 0, 1000, 4, std::vector<uint32_t>{480}, std::vector<uint32_t>{480}},
      {"MEFT_D10_50Mbps_625_50i", 100, 1000, 4, std::vector<uint32_t>{580}, std::vector<uint32_t>{580}},
      {"MEFT_D10_50Mbps_625_50i", 0, 960, 4, std::vector<uint32_t>{240, 480},
       std::vector<uint32_t>{240, 480}},
      {"MEFT_KX_AVC_I_100_1080_5994i", 0, 1200, 2, std::vector<uint32_t>{600}, std::vector<uint32_t>{600}},
      {"MEFT_D10_50Mbps_625_50i", 0, 1, 4, std::nullopt, std::nullopt},     // N below 2: cleared
      {"MEFT_D10_50Mbps_625_50i", 0, 1000, 1, std::nullopt, std::nullopt},  // K below 2: cleared
      {"MEFT_D10_50Mbps_625_50i", 0, 200, 4, std::nullopt, before},         // M > N: kept
      {"MEFT_NOT_IN_THE_TABLE", 0, 1000, 4, std::nullopt, before},          // M of 0: kept
      {"MEFT_D10_50Mbps_625_50i", 0, 480, 2, std::vector<uint32_t>{}, std::vector<uint32_t>{}},    // tail 240
      {"MEFT_D10_50Mbps_625_50i", 0, 300, 400, std::vector<uint32_t>{}, std::vector<uint32_t>{}},  // share 0
      {"MEFT_D10_50Mbps_625_50i", 0, 2000, 400, std::vector<uint32_t>{240, 480, 720, 960, 1200, 1440, 1680},
       std::vector<uint32_t>{240, 480, 720, 960, 1200, 1440, 1680}},
      {"MEFT_D10_50Mbps_625_50i", 0xFFFFFF00u, 1000, 4, std::vector<uint32_t>{0xFFFFFF00u + 480},
       std::vector<uint32_t>{0xFFFFFF00u + 480}},
  };
  // The start is added in unsigned 32-bit arithmetic and may wrap: 0xFFFFFF00 + 480 gives 224.
  // Expected values and answers wrap alike, so the row holds.
  for (const Case& c : cases) {
    KXExportSRV srv;  // D-10 625/50 by default: shortest segment 240
    // Puts known points into the object first, so that cleared and kept can be told apart
    // afterwards.
    ASSERT_EQ(srv.splitPointsForFrameStart_duration_serviceCount(0, 960, 4), before);
    // Changing the file type alone leaves the stored points as they are; the row with the unknown
    // type relies on that.
    srv.setSettingsString(std::string("<KxExportSetting videoFileType=\"") + c.fileType + "\"/>");
    EXPECT_EQ(srv.splitPointsForFrameStart_duration_serviceCount(c.start, c.frames, c.services), c.answer)
        << c.fileType << " " << c.frames << "/" << c.services;
    EXPECT_EQ(srv.splitPointArray(), c.stored) << c.fileType << " " << c.frames << "/" << c.services;
  }
}

TEST(KXExportSRV, StatusMessage) {
  struct Case {
    double percent;
    bool videoOnly, audioOnly;
    const char* text;
  };
  // The flags go before the percent ranges, and videoOnly goes before audioOnly, but from 100 on
  // the text is "Encoding done" whatever the flags say. Without flags, video runs from 0 to below
  // 80, sound from 80 and wrapping from 90. The range is chosen by the exact value and the number
  // is rounded just for the text, so 79.6 reads 80% and is still video.
  const Case cases[] = {
      {100, false, false, "Encoding done"},
      {100, true, false, "Encoding done"},
      {140, false, true, "Encoding done"},
      {40, false, false, "40% Done, encoding Video Frames"},
      {85, false, false, "85% Done, encoding Audio Samples"},
      {95, false, false, "95% Done, wrapping MXF"},
      {0, false, false, "0% Done, encoding Video Frames"},
      {79.6, false, false, "80% Done, encoding Video Frames"},
      {80, false, false, "80% Done, encoding Audio Samples"},
      {90, false, false, "90% Done, wrapping MXF"},
      {-5, false, false, "-5% Done, encoding Audio Samples"},
      {85, true, false, "85% Done, encoding Video Frames"},
      {40, false, true, "40% Done, encoding Audio Samples"},
      {95, true, true, "95% Done, encoding Video Frames"},
  };
  for (const Case& c : cases) {
    KXExportSRV srv;
    // Sets the progress directly, so no transcode has to run to reach a given percentage.
    srv.setInternPercentDone(c.percent);
    srv.videoOnly = c.videoOnly;
    srv.audioOnly = c.audioOnly;
    EXPECT_EQ(srv.statusMessage(), c.text) << c.percent << " " << c.videoOnly << c.audioOnly;
  }
}

// One row of the adaptation test. When adapted is false the last three fields are not looked at,
// because the loop goes on to the next row before it reaches them.
struct Adaptation {
  const char* name;
  const char* storedType;
  GDDictionary source;
  bool adapted;  // a copy comes back; otherwise the stored object itself
  const char* fileType;
  int64_t rate;
  int32_t aperture;
};

TEST(KXExportSRV, ExportSettingsAdaptsACopyToTheSource) {
  const int64_t r2997 = Packed(30000, 1001), r25 = Packed(25, 1), r5994 = Packed(60000, 1001);
  // Pixel aspects pick the aperture: 720 pixels by 576 lines at 16:9 give 1.25 / (16/9) =
  // 0.703125, and at 4:3 0.9375. For 480 lines the values are 0.84375 and 1.125, and 486 lines use
  // the same 1.125. 0x100009 is 16:9, 0x40003 is 4:3 and equals 262147, and 0x10001 is the answer
  // without a pixel aspect. The 1080 rows need a field order, 1 for progressive and 3 for
  // interlaced, as there is an entry for both; 720 does not.
  const Adaptation cases[] = {
      {"576 16:9 at 25",
       "MEFT_D10_50Mbps_625_50i",
       {{"frame-rate", 25.0}, {"height", 576}, {"pixel-aspect", 0.703125}},
       true,
       "MEFT_D10_50Mbps_625_50i",
       r25,
       0x100009},
      {"576 4:3 at 25",
       "MEFT_D10_50Mbps_625_50i",
       {{"frame-rate", 25.0}, {"height", 576}, {"pixel-aspect", 0.9375}},
       true,
       "MEFT_D10_50Mbps_625_50i",
       r25,
       0x40003},
      {"576 square at 25",
       "MEFT_D10_50Mbps_625_50i",
       {{"frame-rate", 25.0}, {"height", 576}},
       true,
       "MEFT_D10_50Mbps_625_50i",
       r25,
       0x10001},
      {"486 4:3 at 29.97",
       "MEFT_D10_50Mbps_625_50i",
       {{"frame-rate", 30000.0 / 1001.0}, {"height", 486}, {"pixel-aspect", 1.125}},
       true,
       "MEFT_D10_50Mbps_525_5994i",
       r2997,
       0x40003},
      {"480 16:9 at 29.97",
       "MEFT_D10_50Mbps_625_50i",
       {{"frame-rate", 30000.0 / 1001.0}, {"height", 480}, {"pixel-aspect", 0.84375}},
       true,
       "MEFT_D10_50Mbps_525_5994i",
       r2997,
       0x100009},
      {"500 lines keep the aperture",
       "MEFT_D10_50Mbps_625_50i",
       {{"frame-rate", 30000.0 / 1001.0}, {"height", 500}, {"pixel-aspect", 0.84375}},
       true,
       "MEFT_D10_50Mbps_525_5994i",
       r2997,
       262147},
      {"1080 progressive",
       "MEFT_KX_AVC_I_100_1080_5994i",
       {{"frame-rate", 30000.0 / 1001.0}, {"height", 1080}, {"field-order", 1}},
       true,
       "MEFT_KX_AVC_I_100_1080_2997p",
       r2997,
       262147},
      {"1080 interlaced",
       "MEFT_KX_AVC_I_100_1080_2997p",
       {{"frame-rate", 30000.0 / 1001.0}, {"height", 1080}, {"field-order", 3}},
       true,
       "MEFT_KX_AVC_I_100_1080_5994i",
       r2997,
       262147},
      {"720 at 59.94",
       "MEFT_KX_AVC_I_100_1080_5994i",
       {{"frame-rate", 60000.0 / 1001.0}, {"height", 720}},
       true,
       "MEFT_KX_AVC_I_100_720_5994p",
       r5994,
       262147},
      {"48 fps", "MEFT_D10_50Mbps_625_50i", {{"frame-rate", 48.0}, {"height", 576}}, false, nullptr, 0, 0},
      {"no rate", "MEFT_D10_50Mbps_625_50i", {{"height", 576}}, false, nullptr, 0, 0},
      {"no height", "MEFT_D10_50Mbps_625_50i", {{"frame-rate", 25.0}}, false, nullptr, 0, 0},
      {"1080 without field order",
       "MEFT_KX_AVC_I_100_1080_5994i",
       {{"frame-rate", 30000.0 / 1001.0}, {"height", 1080}},
       false,
       nullptr,
       0,
       0},
      {"1080 field order 0",
       "MEFT_KX_AVC_I_100_1080_5994i",
       {{"frame-rate", 30000.0 / 1001.0}, {"height", 1080}, {"field-order", 0}},
       false,
       nullptr,
       0,
       0},
      {"900 lines",
       "MEFT_KX_AVC_I_100_1080_5994i",
       {{"frame-rate", 30000.0 / 1001.0}, {"height", 900}},
       false,
       nullptr,
       0,
       0},
      {"no entry at the rate",
       "MEFT_KX_AVC_I_100_1080_5994i",
       {{"frame-rate", 25.0}, {"height", 1080}},
       false,
       nullptr,
       0,
       0},
      {"no entry in the format",
       "MEFT_KX_AVC_I_50_1080_5994i",
       {{"frame-rate", 30000.0 / 1001.0}, {"height", 1080}, {"field-order", 1}},
       false,
       nullptr,
       0,
       0},
      {"file type not in the mapping",
       "MEFT_KX_HDV_1080_25i",
       {{"frame-rate", 25.0}, {"height", 576}},
       false,
       nullptr,
       0,
       0},
  };
  MappingBundle bundle;
  for (const Adaptation& c : cases) {
    KXExportSRV srv(bundle.path().string());
    // The string names just the file type, so the rate stays at the default 25/1 and the format at
    // SD even for an AVC-Intra type. The search must therefore start from the file type's entry in
    // the mapping and not from the stored rate or format.
    srv.setSettingsString(std::string("<KxExportSetting videoFileType=\"") + c.storedType + "\"/>");
    const std::shared_ptr<KJSettings> stored = srv.mxfSettings();
    // A copy by value. stored is a shared pointer to the live record, so a change made in place
    // would otherwise alter both sides of the comparison.
    const KJSettings before = *stored;
    EXPECT_EQ(srv.exportSettings(), stored) << "without source attributes";
    srv.setJobSourceAttributes(c.source);
    const std::shared_ptr<KJSettings> result = srv.exportSettings();
    EXPECT_EQ(*stored, before) << c.name;  // the stored settings never change
    EXPECT_EQ(srv.mxfSettings(), stored) << c.name;
    if (!c.adapted) {
      // Compares pointers: without a match the caller gets the stored object itself, not an equal
      // copy.
      EXPECT_EQ(result, stored) << c.name;
      continue;
    }
    // An assertion, since the result has to be a separate record before its fields say anything
    // about an adapted copy.
    ASSERT_NE(result, stored) << c.name;
    EXPECT_EQ(result->videoFileType, c.fileType) << c.name;
    EXPECT_EQ(result->videoFrameRate, c.rate) << c.name;
    EXPECT_EQ(result->videoAperture, c.aperture) << c.name;
    EXPECT_EQ(result->videoFormat, before.videoFormat) << c.name;  // the copy keeps the stored format text
    EXPECT_EQ(result->audioChannels, before.audioChannels) << c.name;
  }
}

TEST(KXExportSRV, ExportSettingsWithoutAMappingIsTheStoredObject) {
  KXExportSRV srv;
  // The same source adapts to 16:9 when the mapping is present, so here it is the missing mapping
  // that prevents it.
  srv.setJobSourceAttributes({{"frame-rate", 25.0}, {"height", 576}, {"pixel-aspect", 0.703125}});
  EXPECT_EQ(srv.exportSettings(), srv.mxfSettings());
}

TEST(KXExportSRV, SettingsAttributesFollowTheAdaptedSettings) {
  MappingBundle bundle;
  KXExportSRV srv(bundle.path().string());
  // Read before the source is known, so this is the stored aperture: 1.25 / (4/3) = 0.9375.
  EXPECT_DOUBLE_EQ(srv.settingsAttributes()["pixel-aspect"].doubleValue(), 0.9375);  // stored 4:3
  EXPECT_EQ(srv.settingsAttributes()["auto-width"].integerValue(), -100);
  srv.setJobSourceAttributes({{"frame-rate", 25.0}, {"height", 576}, {"pixel-aspect", 0.703125}});
  GDDictionary a = srv.settingsAttributes();
  EXPECT_DOUBLE_EQ(a["pixel-aspect"].doubleValue(), 0.703125);  // adapted 16:9
  // The adaptation reaches the output attributes through a copy, so the user's own choice is still
  // 4:3.
  EXPECT_EQ(srv.mxfSettings()->videoAperture, 262147);
}

TEST(KXExportSRV, SupportsPixelTypeOfTheFileType) {
  struct Case {
    const char* fileType;
    uint32_t pixelType;
    bool supported;
  };
  // A file type the table does not know supports nothing, not even pixel type 0. That row guards
  // against a failed lookup that yields 0 and then compares equal to the argument.
  const Case cases[] = {
      {"MEFT_D10_50Mbps_625_50i", FourCC("2vuy"), true},
      {"MEFT_D10_50Mbps_625_50i", FourCC("r4fl"), false},
      {"MEFT_KX_AVC_I_100_1080_5994i", FourCC("r4fl"), true},
      {"MEFT_KX_AVC_I_100_1080_5994i", FourCC("2vuy"), false},
      {"MEFT_NOT_IN_THE_TABLE", FourCC("2vuy"), false},
      {"MEFT_NOT_IN_THE_TABLE", 0, false},
  };
  for (const Case& c : cases) {
    KXExportSRV srv;
    srv.setSettingsString(std::string("<KxExportSetting videoFileType=\"") + c.fileType + "\"/>");
    EXPECT_EQ(srv.supportsPixelType(c.pixelType), c.supported) << c.fileType << " " << c.pixelType;
  }
}

TEST(KXExportSRV, SettingsDescription) {
  KXExportSRV srv;
  EXPECT_EQ(
      srv.settingsDescription(),
      "Auto settings with KX D-10 (S 386M), 50 MBit/s, 625/25i\n\tFrame Rate: 25 fps\n\tAperture: 4 : 3\n"
      "\tAudio: 8 Channels, 16 Bit, multi track\n\tStart Timecode: Auto, Auto Drop Frame\n");
  // The rate 3932161001 is 60000 * 65536 + 1001, shown as 59.94. The prefix about automatic
  // settings goes away because the string does not turn them on, and the drop frame value 1
  // replaces the -1 that reads as Auto.
  srv.setSettingsString(
      "<KxExportSetting videoFileType=\"MEFT_KX_AVC_I_100_1080_5994i\" videoFrameRate=\"3932161001\" "
      "videoAperture=\"1048585\" audioChannels=\"4\" audioResolution=\"24\" audioPacked=\"no\" "
      "timecodeStart=\"01:00:00;00\" timecodeDropFrame=\"1\"/>");
  EXPECT_EQ(srv.settingsDescription(),
            "KX AVC-Intra, 100 MBit/s, 1080i, 59.94\n\tFrame Rate: 59.94 fps\n\tAperture: 16 : 9\n"
            "\tAudio: 4 Channels, 24 Bit, mono tracks\n\tStart Timecode: 01:00:00;00, Drop Frame\n");
  // 48 fps is a valid ratio, so the string is accepted, but the rate has no display name and its
  // line is left out. What the string does not name returns to the defaults, so file type and
  // sound are those of D-10 again and not the AVC-Intra ones from before.
  srv.setSettingsString("<KxExportSetting videoFrameRate=\"3145729\" timecodeDropFrame=\"0\"/>");  // 48/1
  EXPECT_EQ(
      srv.settingsDescription(),
      "KX D-10 (S 386M), 50 MBit/s, 625/25i\n\tAperture: 4 : 3\n\tAudio: 8 Channels, 16 Bit, multi track\n"
      "\tStart Timecode: Auto, Non Drop Frame\n");
}

TEST(KXExportSRV, EditSettingsInWindowShowsTheSheetOnTheHostWindow) {
  MappingBundle bundle;
  KXExportSRV srv(bundle.path().string());
  const std::string before = srv.settingsString();
  FWWindow host(FWRect{}, kFWWindowStyleTitled, kFWBackingStoreBuffered, false);
  srv.editSettingsInWindow(&host);  // returns at once, the sheet stays up
  // Asked right after the call returned: the sheet has to be attached by then, without an event
  // loop having run in this test.
  FWWindow* sheet = host.attachedSheet();
  ASSERT_NE(sheet, nullptr);
  EXPECT_TRUE(sheet->isVisible());
  // Ends the sheet as the user's buttons would do later; the host window is free again at once and
  // the settings are as they were.
  FWEndSheet(sheet, 0);
  EXPECT_EQ(host.attachedSheet(), nullptr);
  EXPECT_EQ(srv.settingsString(), before);
}

TEST(KXExportSRV, VideoTranscodeStoresTheJobStateFirst) {
  TempDir dir("video");
  KXExportSRV srv;
  // Leaves a cancel flag and an error text from an earlier run, both of which the transcode has to
  // clear. With the flag still set, a new run would look cancelled from the start.
  srv.cancelForPause(true);
  srv.setErrorStr("an earlier error");
  KentrelTestJob::Config config;
  config.sourceFileURL = "file:///media/clip.mov";
  config.startTimecode = {{"frameNumber", 90000}, {"rate", 25.0}, {"isDropFrame", false}};
  KentrelTestJob job(config);
  const std::string path = (dir.path() / "segment0").string();
  TRQRegisterFakeCompressor(FourCC("mx5p"), TRQFakeCompressor{});  // the D-10 50 Mbit/s codec
  // Start 250 and duration 0: no frame is asked for, yet the job state is stored and a complete,
  // empty segment file is written.
  srv.runVideoTranscodeFor_start_duration_toFile(job, 250, 0, path);
  TRQUnregisterFakeCompressor(FourCC("mx5p"));
  EXPECT_FALSE(srv.cancel());
  EXPECT_EQ(srv.errorMessage(), "");
  const GDValue timecode(srv.timecodeAttributes());
  // The start frame is kept beside the job's own timecode and not added to it, so frameNumber
  // below is still 90000.
  EXPECT_EQ(timecode["startOffset"].integerValue(), 250);
  EXPECT_EQ(timecode["frameNumber"].integerValue(), 90000);
  EXPECT_EQ(GDValue(srv.decodingAttributes())["sourceFileURL"].string(), "file:///media/clip.mov");
  EXPECT_EQ(fs::file_size(path), 32u);  // a segment file of no frames: header and index end
}

TEST(KXExportSRV, CancelForPauseSetsTheFlagWhateverTheArgument) {
  KXExportSRV srv;
  EXPECT_FALSE(srv.cancel());
  // false sets the flag too, so this call cannot be used to take a cancellation back.
  srv.cancelForPause(false);
  EXPECT_TRUE(srv.cancel());
  srv.setInternPercentDone(42);
  EXPECT_DOUBLE_EQ(srv.percentDone(), 42);
  // The share lost on a pause is the whole progress so far.
  EXPECT_DOUBLE_EQ(srv.percentLostOnPause(), 42);
}

TEST(KXExportSRV, VideoOnlyCheckOfMotionGraphicsProjects) {
  // The array is zeroed and one byte is held back from the call, so the name is terminated even if
  // it had to be cut.
  char host[256] = {};
  ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
  TempDir dir("qsel");
  const std::string base = dir.path().string();
  // Line breaks around the tracks put white space nodes into the document, which the search has to
  // pass over.
  auto project = [](const std::string& tracks) { return "<project>\n  " + tracks + "\n</project>\n"; };
  dir.write("silent.qsel", project("<scene><audioTracks>0</audioTracks></scene>"));
  dir.write("sound.qsel", project("<scene><audioTracks>2</audioTracks></scene>"));
  dir.write(
      "lastSilent.qsel",
      project("<scene><audioTracks>2</audioTracks></scene><scene><audioTracks>0</audioTracks></scene>"));
  // The last scene in document order decides, also when it lies deeper in the tree, so 1 track in
  // the nested scene outweighs the 0 before it.
  dir.write(
      "lastSound.qsel",
      project(
          "<scene><audioTracks>0</audioTracks></scene><g><scene><audioTracks>1</audioTracks></scene></g>"));
  dir.write("none.qsel", project("<scene><videoTracks>1</videoTracks></scene>"));
  // The text is compared as it stands: with blanks around it the 0 is not taken for zero tracks.
  dir.write("spaced.qsel", project("<scene><audioTracks> 0 </audioTracks></scene>"));
  dir.write("broken.qsel", "<project><scene>");
  // The entity points to a file that holds 0. If it were loaded, the project would count as
  // silent; the expected answer is false with a logged parse failure, so outside entities must
  // stay unresolved.
  dir.write("entity.qsel",
            "<!DOCTYPE project [<!ENTITY z SYSTEM \"" + base +
                "/zero.txt\">]><project><scene><audioTracks>&z;</audioTracks></scene></project>");
  dir.write("zero.txt", "0");
  dir.write("My Projects/silent.qsel", project("<scene><audioTracks>0</audioTracks></scene>"));
  // The path repeats the host name and "file:" inside itself, so code that strips these must do so
  // at the front of the URL alone and not wherever they occur.
  dir.write(std::string(host) + "/file:silent.qsel", project("<scene><audioTracks>0</audioTracks></scene>"));
  struct Case {
    std::string url;
    bool videoOnly;
    const char* log;  // the logged failure, if any
  };
  // movie.mov is never written, and still nothing is logged: the ending decides before any file is
  // opened. A project without an audioTracks element counts as silent, and so does the URL whose
  // path is empty. Failures to read or parse answer false, so sound is not dropped by mistake, and
  // the two log texts tell which step failed.
  const Case cases[] = {
      {"file://" + base + "/movie.mov", false, nullptr},
      {"file://localhost" + base + "/silent.qsel", true, nullptr},
      {"file://" + base + "/sound.qsel", false, nullptr},
      {"file://" + base + "/lastSilent.qsel", true, nullptr},
      {"file://" + base + "/lastSound.qsel", false, nullptr},
      {"file://" + base + "/none.qsel", true, nullptr},
      {"file://" + base + "/spaced.qsel", false, nullptr},
      {"file://" + base + "/My%20Projects/silent.qsel", true, nullptr},
      {"file://" + std::string(host) + base + "/" + host + "/file:silent.qsel", true, nullptr},
      {base + "/silent.qsel", true, nullptr},
      {"file://localhost#.qsel", true, nullptr},  // an empty path
      {"file://" + base + "/missing.qsel", false, "<Keldane> checkVideoOnlyIfCallByQuessel(xmlContent): "},
      {"file://elsewhere.example" + base + "/silent.qsel", false,
       "<Keldane> checkVideoOnlyIfCallByQuessel(xmlContent): "},
      {"file://" + base + "/broken.qsel", false, "<Keldane> checkVideoOnlyIfCallByQuessel(xmlDOM): "},
      {"file://" + base + "/entity.qsel", false, "<Keldane> checkVideoOnlyIfCallByQuessel(xmlDOM): "},
  };
  for (const Case& c : cases) {
    KXExportSRV srv;
    AttributesJob job({{"sourceFileURL", c.url}, {"other", 5}});
    ::testing::internal::CaptureStderr();
    const bool videoOnly = srv.checkVideoOnlyIfCallByQuessel(job);
    const std::string logged = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(videoOnly, c.videoOnly) << c.url;
    if (c.log) {
      // rfind with position 0 tests for a prefix. What follows it depends on the system or the
      // parser, so it is not compared.
      EXPECT_EQ(logged.rfind(c.log, 0), 0u) << c.url << ": " << logged;
    } else {
      EXPECT_EQ(logged, "") << c.url;
    }
    // The job's attributes are stored whole, not just the URL, and also when the check fails.
    EXPECT_EQ(srv.decodingAttributes()["other"].integerValue(), 5);
  }
}

TEST(KXExportSRV, LogFileGetsADatedLineAppended) {
  TempDir home("home");
  const char* old = std::getenv("HOME");
  // Copied into a string because setenv may invalidate the pointer from getenv. Later old serves
  // just to tell whether the variable existed.
  const std::string saved = old ? old : "";
  // Set before the object is made and the log is written, so the lines go to the temporary home
  // and not to the user's real one.
  setenv("HOME", home.path().c_str(), 1);
  fs::create_directories(home.path() / "Documents");
  KXExportSRV srv;
  srv.writeLogfile_fileName("", "keldane.log");
  EXPECT_FALSE(fs::exists(home.path() / "Documents" / "keldane.log"));  // no message: nothing
  srv.writeLogfile_fileName("first", "keldane.log");
  srv.writeLogfile_fileName("second line", "keldane.log");
  std::ifstream in(home.path() / "Documents" / "keldane.log");
  std::stringstream text;
  text << in.rdbuf();
  // Day, month, year and time take 19 characters and the tab one more, hence the substr(20) below.
  // The seconds may begin with 6 because a leap second reads 60.
  const std::regex line("[0-3][0-9] [01][0-9] [0-9]{4} [0-2][0-9]:[0-5][0-9]:[0-6][0-9]\t");
  const std::string all = text.str();
  const size_t split = all.find('\n');
  ASSERT_NE(split, std::string::npos) << all;
  // Everything behind the first line break goes into second, so comparing its rest with exactly
  // one line also shows that nothing further was appended.
  const std::string first = all.substr(0, split + 1), second = all.substr(split + 1);
  EXPECT_TRUE(std::regex_search(first, line)) << first;
  EXPECT_EQ(first.substr(20), "first\n");
  EXPECT_TRUE(std::regex_search(second, line)) << second;
  EXPECT_EQ(second.substr(20), "second line\n");
  // An unset variable is not the same as an empty one, so it is removed again if it was missing at
  // the start.
  if (old) {
    setenv("HOME", saved.c_str(), 1);
  } else {
    unsetenv("HOME");
  }
}

}  // namespace
