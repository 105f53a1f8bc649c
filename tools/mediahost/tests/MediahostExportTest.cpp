// mediahost export through Keldane.bundle: what it refuses before it makes any
// file, and whole exports of short generated clips read back by independent
// means (a KLV walk of the MXF file, the import command's sound, mxf-info).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "mxf_wrap/testing/MWEssenceSamples.h"
#include "mxf_writer/testing/MXFileWalk.h"
#include "tools/mediahost/tests/MediahostMxfChecks.h"
#include "tools/mediahost/tests/MediahostTestRun.h"

namespace {

using mediahost_test::CommandResult;
using mediahost_test::ExpectOneLineFailure;
using mediahost_test::PictureElements;
using mediahost_test::ReadBytes;
using mediahost_test::TrackOfKind;
using mediahost_test::WavData;
using mediahost_test::WriteBytes;

class MediahostExport : public mediahost_test::MediahostTest {
 protected:
  // The names in the test's folder.
  std::set<std::string> files() const {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
      const std::string name = entry.path().filename().string();
      if (name != "stdout" && name != "stderr") names.insert(name);
    }
    return names;
  }
  // A WAV of `channels` x `bits` with `frames` sample frames (a ramp per channel).
  std::vector<uint8_t> wav(const std::string& name, uint32_t channels, uint32_t bits, uint64_t frames) const {
    MXWrap::Testing::WavShape shape;
    shape.channels = channels;
    shape.bits = bits;
    shape.frames = frames;
    const std::vector<uint8_t> bytes = MXWrap::Testing::makeWav(shape);
    WriteBytes(path(name), bytes);
    return bytes;
  }
  CommandResult pattern(const std::string& pixfmt, const std::string& size, int frames,
                        const std::string& name) const {
    return run("pattern --name motion --pixfmt " + pixfmt + " --size " + size + " --frames " +
               std::to_string(frames) + " -o " + path(name));
  }
};

// Sound samples of 48 kHz before frame n at 29.97 (1602 1601 1602 1601 1602) and 25.
uint64_t SamplesBefore2997(uint64_t n) {
  static const uint64_t within[5] = {0, 1602, 3203, 4805, 6406};
  return 8008 * (n / 5) + within[n % 5];
}

const char* const kClass100 = "MEFT_KX_AVC_I_100_1080_5994i";

// The 32-bit FNV-1a hash (offset basis 2166136261, prime 16777619).
uint32_t Fnv1a(const uint8_t* bytes, size_t count) {
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < count; ++i) h = (h ^ bytes[i]) * 16777619u;
  return h;
}

// Every refusal is one line with a non-zero status, and leaves no file behind:
// no output, no temporary segment or sound file.
TEST_F(MediahostExport, RefusalsAreOneLineAndMakeNoFile) {
  ASSERT_EQ(pattern("2vuy", "1920x1080", 1, "hd.raw").status, 0);
  ASSERT_EQ(pattern("2vuy", "720x576", 1, "sd.raw").status, 0);
  wav("s.wav", 2, 16, 1602);
  MXWrap::Testing::WavShape shape;
  shape.rate = 44100;
  WriteBytes(path("44k.wav"), MXWrap::Testing::makeWav(shape));
  const std::vector<uint8_t> frame = ReadBytes(path("hd.raw"));
  ASSERT_GT(frame.size(), 2u);
  WriteBytes(path("cut.raw"), std::vector<uint8_t>(frame.begin(), frame.end() - 2));
  std::filesystem::create_directories(path("folder"));
  const std::string hd = " -i " + path("hd.raw") + " --pixfmt 2vuy --size 1920x1080 --rate 30000/1001";
  const std::string type = "export --plugin Keldane --file-type ";
  const std::string out = " -o " + path("o.mxf");
  struct Case {
    std::string args;
    std::string message;
  };
  const Case cases[] = {
      {type + "MEFT_KX_NO_SUCH_TYPE" + hd + out, "unknown file type 'MEFT_KX_NO_SUCH_TYPE'"},
      // Names are matched exactly, letter case included.
      {type + "meft_kx_avc_i_100_1080_5994i" + hd + out, "unknown file type"},
      {type + kClass100 + " -i " + path("hd.raw") + " --pixfmt 2vuy --size 1280x720 --rate 30000/1001" + out,
       std::string(kClass100) + " takes 1920x1080 frames, not 1280x720"},
      {type + kClass100 + " -i " + path("hd.raw") + " --pixfmt v210 --size 1920x1080 --rate 30000/1001" + out,
       "takes pixel format r4fl, 2vuy, r408, 32, not v210"},
      {type + "MEFT_D10_50Mbps_625_50i -i " + path("sd.raw") + " --pixfmt r4fl --size 720x576 --rate 25" +
           out,
       "MEFT_D10_50Mbps_625_50i takes pixel format 2vuy, not r4fl"},
      {type + kClass100 + " -i " + path("hd.raw") + " --pixfmt 2vuy --size 1920x1080 --rate 25" + out,
       "runs at 30000/1001 frames a second, not 25/1"},
      {type + kClass100 + hd + " --field progressive" + out, "takes tff frames, not progressive"},
      {type + kClass100 + " -i " + path("missing.raw") + " --pixfmt 2vuy --size 1920x1080 --rate 30000/1001" +
           out,
       path("missing.raw") + ": cannot open"},
      {type + kClass100 + " -i " + path("folder") + " --pixfmt 2vuy --size 1920x1080 --rate 30000/1001" + out,
       "directory"},
      {type + kClass100 + " -i " + path("cut.raw") + " --pixfmt 2vuy --size 1920x1080 --rate 30000/1001" +
           out,
       "bytes are no whole number of frames of 4147200 bytes"},
      {type + kClass100 + hd + " -o " + path("folder"),
       path("folder") + ": cannot write a file over a directory"},
      {type + kClass100 + hd + " -o /dev/null", "/dev/null: an export is written to a regular file"},
      {type + kClass100 + hd + " --audio " + path("44k.wav") + out, "44100 Hz"},
      {type + kClass100 + hd + " --audio " + path("missing.wav") + out,
       path("missing.wav") + ": cannot open"},
      {type + kClass100 + hd + " --start 00:00:00:30" + out,
       "bad --start '00:00:00:30' (expected HH:MM:SS:FF: hours 0 to 23, minutes and seconds 0 to 59, frames "
       "0 to 29 "
       "at 30000/1001)"},
      {type + kClass100 + hd + " --segments x" + out, "bad --segments"},
      {type + kClass100 + hd + " --compressor copy" + out, "coded by the plug-in itself"},
      {type + kClass100 + hd + " --compressor fast" + out, "bad --compressor 'fast'"},
      {"export --plugin Keldane --settings '<KxExportSetting/>' --file-type " + std::string(kClass100) + hd +
           out,
       "give one of --settings and --file-type"},
      {"export --plugin Keldane" + hd + out, "give one of --settings and --file-type"},
      {"export --plugin Other --file-type " + std::string(kClass100) + hd + out,
       "unknown transcoder plug-in 'Other'"},
      {"export --file-type " + std::string(kClass100) + hd + out, "missing --plugin"},
  };
  const std::set<std::string> before = files();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    ExpectOneLineFailure(run(c.args), c.message);
    EXPECT_EQ(files(), before);
  }
  // The output named as the input: refused, the input untouched.
  const std::vector<uint8_t> raw = ReadBytes(path("hd.raw"));
  ExpectOneLineFailure(run(type + kClass100 + hd + " -o " + path("hd.raw")), "the output is the input");
  ExpectOneLineFailure(run(type + kClass100 + hd + " --audio " + path("s.wav") + " -o " + path("s.wav")),
                       "the output is the input");
  EXPECT_EQ(files(), before);
  EXPECT_TRUE(ReadBytes(path("hd.raw")) == raw);
}

// A settings string is read by the plug-in and checked the same way; one
// that names no file type of its table, or another rate, is refused.
TEST_F(MediahostExport, SettingsStringRefusals) {
  ASSERT_EQ(pattern("2vuy", "1920x1080", 1, "hd.raw").status, 0);
  ASSERT_EQ(pattern("2vuy", "720x576", 2, "sd.raw").status, 0);
  const std::string hd =
      " -i " + path("hd.raw") + " --pixfmt 2vuy --size 1920x1080 --rate 30000/1001 -o " + path("o.mxf");
  const std::set<std::string> before = files();
  ExpectOneLineFailure(
      run("export --plugin Keldane --settings '<KxExportSetting videoFileType=\"MEFT_NONE\"/>'" + hd),
      "unknown file type 'MEFT_NONE'");
  // 1638401 is 25/1.
  ExpectOneLineFailure(run("export --plugin Keldane --settings '<KxExportSetting videoFileType=\"" +
                           std::string(kClass100) + "\" videoFrameRate=\"1638401\"/>'" + hd),
                       "the settings' frame rate 25/1 (1638401) is not --rate 30000/1001 (1966081001)");
  // A rate with a zero part: refused by the plug-in as it reads the string,
  // by its number and its parts.
  const std::pair<const char*, const char*> zeroParts[] = {
      {"videoFrameRate=\"1966080000\"", "Keldane: Unsupported frame rate: 1966080000 (30000/0)"},
      {"videoFrameRate=\"1001\"", "Keldane: Unsupported frame rate: 1001 (0/1001)"},
  };
  for (const auto& [attributes, message] : zeroParts) {
    SCOPED_TRACE(attributes);
    ExpectOneLineFailure(run("export --plugin Keldane --settings '<KxExportSetting videoFileType=\"" +
                             std::string(kClass100) + "\" " + attributes + "/>'" + hd),
                         message);
  }
  // A settings string's own start and another --start: refused, as the
  // plug-in would take the settings' start and leave --start unused.
  ExpectOneLineFailure(
      run("export --plugin Keldane --settings '<KxExportSetting videoFileType=\"" + std::string(kClass100) +
          "\" videoFrameRate=\"1966081001\" timecodeStart=\"01:00:00:00\"/>'" + hd + " --start 02:00:00:00"),
      "--start 02:00:00:00 contradicts the settings' timecodeStart \"01:00:00:00\"");
  // The same for a --start of the other drop-frame mode than the settings'
  // own, which the plug-in takes whatever the source's time code is.
  for (const char* mode : {"timecodeStart=\"Auto\" timecodeDropFrame=\"0\"",
                           "timecodeStart=\"01:00:00:00\" timecodeDropFrame=\"0\""}) {
    SCOPED_TRACE(mode);
    ExpectOneLineFailure(
        run("export --plugin Keldane --settings '<KxExportSetting videoFileType=\"" + std::string(kClass100) +
            "\" videoFrameRate=\"1966081001\" " + mode + "/>'" + hd + " --start '01:00:00;00'"),
        "--start 01:00:00;00 is drop frame, and the settings' timecodeDropFrame 0 makes the file's time code "
        "non-drop frame");
  }
  ExpectOneLineFailure(
      run("export --plugin Keldane --settings '<KxExportSetting videoFileType=\"" + std::string(kClass100) +
          "\" videoFrameRate=\"1966081001\" timecodeDropFrame=\"1\"/>'" + hd + " --start 01:00:00:00"),
      "--start 01:00:00:00 is non-drop frame, and the settings' timecodeDropFrame 1 makes the "
      "file's time code drop frame");
  // A channel count the file cannot carry is refused before any sound is
  // decoded, by the plug-in's own text, not blamed on the host's decoder.
  ExpectOneLineFailure(
      run("export --plugin Keldane --settings '<KxExportSetting videoFileType=\"MEFT_KX_422_625_25i_8\" "
          "audioChannels=\"70000\"/>' -i " +
          path("sd.raw") + " --pixfmt 2vuy --size 720x576 --rate 25 --compressor copy -o " + path("o.mxf")),
      "Keldane: Unsupported audio channel count: 70000");
  // Text that is no XML, which the plug-in would read as its defaults (a
  // D-10 625 file type): refused before the plug-in gets it, also for a
  // source that the defaults would take.
  ExpectOneLineFailure(run("export --plugin Keldane --settings 'no xml'" + hd),
                       "--settings 'no xml' is no settings string");
  ExpectOneLineFailure(
      run("export --plugin Keldane --settings 'no xml' -i " + path("sd.raw") +
          " --pixfmt 2vuy --size 720x576 --rate 25 --field tff --compressor checksum -o " + path("o.mxf")),
      "--settings 'no xml' is no settings string");
  EXPECT_EQ(files(), before);
}

// A settings string with automatic settings on is adapted to the source by
// the plug-in before the source is checked: the file is of the file type of
// the settings' compression and bit rate for the source's raster, field order
// and rate, which the summary names with the settings' own. The same string
// with automatic settings off is refused as the source does not fit it.
TEST_F(MediahostExport, AutoSettingsAdaptTheFileTypeToTheSource) {
  struct Case {
    const char* name;
    std::string settings;  // attributes besides allowAutoSettings
    const char* storedType;
    const char* size;
    const char* rate;
    std::string extra;
    const char* writtenType;
    const char* rateText;
    const char* codec;       // as import reads it
    const char* raster;      // as import reads it
    const char* descriptor;  // from mxf-info's picture descriptor
  };
  const Case cases[] = {
      {"1080i25 under 720p50 settings",
       "videoFileType=\"MEFT_KX_AVC_I_100_720_50p\" videoFrameRate=\"3276801\" videoAperture=\"1048585\"",
       "MEFT_KX_AVC_I_100_720_50p", "1920x1080", "25", " --field tff", "MEFT_KX_AVC_I_100_1080_50i", "25/1",
       "ai15", "\"width\":1920,\"height\":1080",
       "stored 1920x540, sampled 1920x540, display 1920x540, separate fields"},
      {"720p50 under 1080i25 settings",
       "videoFileType=\"MEFT_KX_AVC_I_50_1080_50i\" videoFrameRate=\"1638401\" videoAperture=\"1048585\"",
       "MEFT_KX_AVC_I_50_1080_50i", "1280x720", "50", "", "MEFT_KX_AVC_I_50_720_50p", "50/1", "ai5q",
       "\"width\":960,\"height\":720", "stored 960x720, sampled 960x720, display 960x720, full frame"},
      {"525 under the default D-10 625 settings", "", "MEFT_D10_50Mbps_625_50i", "720x486", "30000/1001",
       " --compressor checksum", "MEFT_D10_50Mbps_525_5994i", "30000/1001", "mx5n",
       "\"width\":720,\"height\":486", "display 720x243, separate fields"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(pattern("2vuy", c.size, 2, "clip.raw").status, 0);
    const std::string source = " -i " + path("clip.raw") + " --pixfmt 2vuy --size " + c.size + " --rate " +
                               c.rate + c.extra + " -o " + path("o.mxf");
    const std::set<std::string> before = files();
    ExpectOneLineFailure(run("export --plugin Keldane --settings '<KxExportSetting allowAutoSettings=\"0\" " +
                             c.settings + "/>'" + source),
                         std::string(c.storedType) + " takes ");
    EXPECT_EQ(files(), before);

    const std::string settings = "'<KxExportSetting allowAutoSettings=\"1\" " + c.settings + "/>'";
    const CommandResult r = run("export --plugin Keldane --settings " + settings + source);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("exported 2 frames in 1 segment into " + path("o.mxf") + " (" + c.writtenType +
                         " at " + c.rateText + ", auto settings from " + c.storedType + "): "),
              std::string::npos)
        << r.out;
    const CommandResult imported = run("import " + path("o.mxf") + " --json");
    ASSERT_EQ(imported.status, 0) << imported.err;
    EXPECT_NE(imported.out.find("\"codec\":\"" + std::string(c.codec) + "\"," + c.raster), std::string::npos)
        << imported.out;
    const CommandResult info = run("mxf-info " + path("o.mxf"));
    ASSERT_EQ(info.status, 0) << info.err;
    EXPECT_NE(
        info.out.find("\npicture: edit rate " + std::string(c.rateText) + ", start 00:00:00:00, duration 2,"),
        std::string::npos)
        << info.out;
    // The picture descriptor's line: the raster and fields, at the rate.
    const size_t at = info.out.find(c.descriptor);
    ASSERT_NE(at, std::string::npos) << info.out;
    const size_t line = info.out.rfind('\n', at) + 1;
    EXPECT_NE(info.out.substr(line, at - line).find("sample rate " + std::string(c.rateText) + ", "),
              std::string::npos)
        << info.out;

    const CommandResult json = run("export --plugin Keldane --settings " + settings + source + " --json");
    ASSERT_EQ(json.status, 0) << json.err;
    EXPECT_NE(json.out.find("\"file_type\":\"" + std::string(c.writtenType) + "\",\"settings_file_type\":\"" +
                            c.storedType + "\",\"auto_settings\":true,\"rate\":\"" + c.rateText + "\","),
              std::string::npos)
        << json.out;
    std::filesystem::remove(path("o.mxf"));
  }
}

// A source that no file type of the settings' compression and bit rate fits,
// or that does not fit the one auto settings choose, is refused in one line
// saying so, and no file is made.
TEST_F(MediahostExport, AutoSettingsRefuseASourceNoFileTypeFits) {
  ASSERT_EQ(pattern("2vuy", "1920x1080", 1, "hd.raw").status, 0);
  ASSERT_EQ(pattern("2vuy", "1280x720", 1, "720.raw").status, 0);
  ASSERT_EQ(pattern("2vuy", "1000x720", 1, "odd.raw").status, 0);
  ASSERT_EQ(pattern("2vuy", "720x576", 1, "sd.raw").status, 0);
  ASSERT_EQ(pattern("2vuy", "720x486", 1, "525.raw").status, 0);
  ASSERT_EQ(pattern("r408", "720x486", 1, "525r408.raw").status, 0);
  const std::string hd =
      "export --plugin Keldane --settings '<KxExportSetting allowAutoSettings=\"1\" "
      "videoFileType=\"MEFT_KX_AVC_I_50_1080_50i\" videoFrameRate=\"1638401\" videoAperture=\"1048585\"/>' "
      "-i ";
  const std::string d10 =
      "export --plugin Keldane --settings '<KxExportSetting allowAutoSettings=\"1\"/>' -i ";
  const std::string noFit =
      " (auto settings found no file type of the settings' compression and bit rate for a ";
  const std::string chose = " (auto settings chose it for the source over ";
  const std::string out = " -o " + path("o.mxf");
  const std::pair<std::string, std::string> cases[] = {
      // AVC-Intra 720p is not offered at 25.
      {hd + path("720.raw") + " --pixfmt 2vuy --size 1280x720 --rate 25" + out,
       "MEFT_KX_AVC_I_50_1080_50i takes 1920x1080 frames, not 1280x720" + noFit + "1280x720 source at 25/1)"},
      // No file type runs at 48.
      {hd + path("hd.raw") + " --pixfmt 2vuy --size 1920x1080 --rate 48 --field tff" + out,
       "MEFT_KX_AVC_I_50_1080_50i runs at 25/1 frames a second, not 48/1" + noFit +
           "1920x1080 tff source at 48/1)"},
      // No AVC-Intra file type is SD.
      {hd + path("sd.raw") + " --pixfmt 2vuy --size 720x576 --rate 25" + out,
       "MEFT_KX_AVC_I_50_1080_50i takes 1920x1080 frames, not 720x576" + noFit + "720x576 source at 25/1)"},
      // The file type chosen by the height, of another width.
      {hd + path("odd.raw") + " --pixfmt 2vuy --size 1000x720 --rate 50" + out,
       "MEFT_KX_AVC_I_50_720_50p takes 1280x720 frames, not 1000x720" + chose + "MEFT_KX_AVC_I_50_1080_50i)"},
      // Of another field order.
      {hd + path("720.raw") + " --pixfmt 2vuy --size 1280x720 --rate 50 --field tff" + out,
       "MEFT_KX_AVC_I_50_720_50p takes progressive frames, not tff" + chose + "MEFT_KX_AVC_I_50_1080_50i)"},
      {d10 + path("525.raw") +
           " --pixfmt 2vuy --size 720x486 --rate 30000/1001 --field tff --compressor checksum" + out,
       "MEFT_D10_50Mbps_525_5994i takes bff frames, not tff" + chose + "MEFT_D10_50Mbps_625_50i)"},
      // Of another pixel format.
      {d10 + path("525r408.raw") + " --pixfmt r408 --size 720x486 --rate 30000/1001 --compressor checksum" +
           out,
       "MEFT_D10_50Mbps_525_5994i takes pixel format 2vuy, not r408" + chose + "MEFT_D10_50Mbps_625_50i)"},
  };
  const std::set<std::string> before = files();
  for (const auto& [args, message] : cases) {
    SCOPED_TRACE(args);
    ExpectOneLineFailure(run(args), message);
    EXPECT_EQ(files(), before);
  }
}

TEST_F(MediahostExport, ListsThePluginsFileTypes) {
  const CommandResult text = run("export --plugin Keldane --list-types");
  ASSERT_EQ(text.status, 0) << text.err;
  // Rows of the plug-in's table: name, description, MXF file type, raster, field order and codec.
  EXPECT_NE(text.out.find("MEFT_KX_AVC_I_100_1080_5994i     KX AVC-Intra, 100 MBit/s, 1080i, 59.94"),
            std::string::npos)
      << text.out;
  EXPECT_NE(text.out.find("type 63  1920x1080 tff         'ai16'\n"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("MEFT_D10_50Mbps_625_50i"), std::string::npos);
  EXPECT_NE(text.out.find("type  1   720x576  tff         'mx5p'\n"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("type 15   720x486  bff         '2vuy'\n"), std::string::npos) << text.out;
  // A Class 200 row's codec is a number.
  EXPECT_NE(text.out.find("type 77  1920x1080 tff         66\n"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("\n85 file types\n"), std::string::npos);
  const CommandResult json = run("export --plugin Keldane --list-types --json");
  ASSERT_EQ(json.status, 0);
  EXPECT_EQ(json.out.rfind("{\"command\":\"export\",\"plugin\":\"Keldane\",\"types\":[", 0), 0u);
  EXPECT_NE(json.out.find("{\"name\":\"MEFT_KX_DV25_625_25i\",\"description\":\"KX DV, 25 MBit/s, 625/25i\","
                          "\"file_type\":7,\"width\":720,\"height\":576,\"field_order\":\"bff\",\"codec\":"
                          "\"'dvcp'\",\"avc_intra\":false}"),
            std::string::npos)
      << json.out;
  size_t rows = 0, avcIntra = 0;
  for (size_t at = json.out.find("{\"name\""); at != std::string::npos;
       at = json.out.find("{\"name\"", at + 1))
    ++rows;
  for (size_t at = json.out.find("\"avc_intra\":true"); at != std::string::npos;
       at = json.out.find("\"avc_intra\":true", at + 1))
    ++avcIntra;
  EXPECT_EQ(rows, 85u);
  EXPECT_EQ(avcIntra, 30u);

  // --file-type picks one row; options of an export job are refused rather than ignored.
  const CommandResult one = run("export --plugin Keldane --list-types --file-type MEFT_KX_DV25_625_25i");
  ASSERT_EQ(one.status, 0) << one.err;
  EXPECT_EQ(one.out.rfind("MEFT_KX_DV25_625_25i ", 0), 0u) << one.out;
  EXPECT_NE(one.out.find("'dvcp'\n1 file types\n"), std::string::npos) << one.out;
  EXPECT_NE(text.out.find(one.out.substr(0, one.out.find('\n') + 1)), std::string::npos) << one.out;
  for (const auto& [args, message] : std::vector<std::pair<std::string, std::string>>{
           {"--file-type NOPE", "unknown file type 'NOPE' (see export --list-types)"},
           {"-i x.raw", "--list-types takes no -i (only --plugin or --file-type)"},
           {"--segments 2", "--list-types takes no --segments (only --plugin or --file-type)"},
       }) {
    SCOPED_TRACE(args);
    const CommandResult r = run("export --plugin Keldane --list-types " + args);
    ExpectOneLineFailure(r, message);
    EXPECT_EQ(r.status, 2);
  }
}

TEST_F(MediahostExport, ListShowsKeldane) {
  const CommandResult r = run("list");
  EXPECT_NE(r.out.find("Keldane.bundle  com.varnel.kentrel.Keldane 1.0.0\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("transcoder KXExportSRV_CreateInstance       exported  KXExportSRV\n"),
            std::string::npos)
      << r.out;
  const CommandResult json = run("list --json");
  EXPECT_NE(json.out.find("\"transcoder\":{\"principal_class\":\"KXExportSRV\",\"entry_point\":"
                          "\"KXExportSRV_CreateInstance\",\"exported\":true}"),
            std::string::npos)
      << json.out;
}

// The exports of the issue: a generated 1080i 59.94 clip with 8-channel sound
// into AVC-Intra Class 100 and Class 50, two segments, from '2vuy' and from
// 'r4fl'; and a D-10 625 clip through the copying test compressor. Each gives
// one MXF file whose frames have the file type's exact coded size (for
// AVC-Intra the format's fixed size plus the 512-byte parameter-set block),
// whose sound is the WAV's samples, whose start time code is the one asked
// for, and which mxf-info describes.
TEST_F(MediahostExport, ExportsClipsIntoMxfFiles) {
  struct Case {
    const char* name;
    const char* fileType;
    const char* pixfmt;
    const char* size;
    const char* rate;
    int frames;
    uint32_t bits;
    const char* start;       // as given
    const char* startShown;  // as mxf-info shows it
    int64_t startFrame;      // as import counts it
    bool dropFrame;
    uint64_t frameSize;
    bool checksummed;  // each frame: its time stamp in the segment and the FNV-1a of its raw frame
    std::string extra, importOptions;
  };
  const Case cases[] = {
      {"Class 100 from 2vuy", kClass100, "2vuy", "1920x1080", "30000/1001", 4, 24, "10:00:00:00",
       "10:00:00:00", 1080000, false, 472064 + 512, false, "", ""},
      {"Class 50 from 2vuy, drop frame", "MEFT_KX_AVC_I_50_1080_5994i", "2vuy", "1920x1080", "30000/1001", 4,
       16, "'01:00:00;00'", "01:00:00;00", 107892, true, 232448 + 512, false, "", ""},
      {"Class 100 from r4fl", kClass100, "r4fl", "1920x1080", "30000/1001", 3, 24, "00:00:10:00",
       "00:00:10:00", 300, false, 472064 + 512, false, "", ""},
      {"Class 50 from r4fl", "MEFT_KX_AVC_I_50_1080_5994i", "r4fl", "1920x1080", "30000/1001", 3, 24, "Auto",
       "00:00:00:00", 0, false, 232448 + 512, false, "", ""},
      // The checksum compressor's 12 bytes a frame, padded to the D-10 50 Mb/s
      // frame of 250000 bytes. Its sound is AES3, read as PCM by the editor's
      // import.
      {"D-10 through the checksum compressor", "MEFT_D10_50Mbps_625_50i", "2vuy", "720x576", "25", 4, 16,
       "00:59:59:24", "00:59:59:24", 89999, false, 250000, true, " --compressor checksum", " --as-editor"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(pattern(c.pixfmt, c.size, c.frames, "clip.raw").status, 0);
    const bool is2997 = std::string(c.rate) == "30000/1001";
    const uint64_t samples = is2997 ? SamplesBefore2997(uint64_t(c.frames)) : 1920u * uint64_t(c.frames);
    const std::vector<uint8_t> wavBytes = wav("s.wav", 8, c.bits, samples);
    const std::set<std::string> inputs = files();
    const CommandResult r = run("export --plugin Keldane --file-type " + std::string(c.fileType) + " -i " +
                                path("clip.raw") + " --pixfmt " + c.pixfmt + " --size " + c.size +
                                " --rate " + c.rate + " --audio " + path("s.wav") + " --segments 2 --start " +
                                c.start + c.extra + " -o " + path("o.mxf") + " --json");
    ASSERT_EQ(r.status, 0) << r.err;
    // Standard error stays clean; the plug-in's log is in the summary.
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("\"log\":[\"<Keldane> mergeVideoFiles\"]"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"frames\":" + std::to_string(c.frames) + ",\"segments\":2,"), std::string::npos)
        << r.out;
    // Only the output is left beside the inputs: the segment and sound files are gone.
    std::set<std::string> expected = inputs;
    expected.insert("o.mxf");
    EXPECT_EQ(files(), expected);

    const std::vector<uint8_t> file = ReadBytes(path("o.mxf"));
    EXPECT_NE(r.out.find("\"bytes\":" + std::to_string(file.size()) + ","), std::string::npos) << r.out;
    const MXF::Testing::FileWalk walk = MXF::Testing::walkFile(file);
    EXPECT_EQ(MXF::Testing::structureProblems(file, walk), std::vector<std::string>{});
    const std::vector<std::vector<uint8_t>> pictures = PictureElements(file);
    ASSERT_EQ(pictures.size(), size_t(c.frames));
    const std::vector<uint8_t> raw = ReadBytes(path("clip.raw"));
    const size_t rawFrame = raw.size() / size_t(c.frames);
    for (size_t i = 0; i < pictures.size(); ++i) {
      ASSERT_EQ(pictures[i].size(), c.frameSize) << i;
      if (c.checksummed) {
        // Two segments of two frames: time stamps 0 1 0 1.
        std::vector<uint8_t> value(c.frameSize, 0);
        value[7] = uint8_t(i % 2);
        const uint32_t fnv = Fnv1a(raw.data() + i * rawFrame, rawFrame);
        for (int b = 0; b < 4; ++b) value[size_t(8 + b)] = uint8_t(fnv >> (24 - 8 * b));
        EXPECT_TRUE(pictures[i] == value) << i;
      }
    }

    // The sound, as the import command reads it back, is the WAV's.
    const CommandResult imported = run("import " + path("o.mxf") + c.importOptions + " --json");
    ASSERT_EQ(imported.status, 0) << imported.err;
    EXPECT_NE(imported.out.find("\"start\":" + std::to_string(c.startFrame) +
                                ",\"drop_frame\":" + (c.dropFrame ? "true" : "false")),
              std::string::npos)
        << imported.out;
    const std::string sound = TrackOfKind(imported.out, "sound");
    ASSERT_NE(sound, "0") << imported.out;
    ASSERT_EQ(
        run("import " + path("o.mxf") + c.importOptions + " --extract " + sound + " -o " + path("sound.wav"))
            .status,
        0);
    EXPECT_TRUE(WavData(ReadBytes(path("sound.wav"))) == WavData(wavBytes));

    const CommandResult info = run("mxf-info " + path("o.mxf"));
    ASSERT_EQ(info.status, 0) << info.err;
    const std::string rateText = is2997 ? "30000/1001" : "25/1";
    EXPECT_NE(info.out.find("\npicture: edit rate " + rateText + ", start " + c.startShown + ", duration " +
                            std::to_string(c.frames) + ", " + std::to_string(c.frames) +
                            " frames in the essence\n"),
              std::string::npos)
        << info.out;
    std::filesystem::remove(path("o.mxf"));
    std::filesystem::remove(path("sound.wav"));
  }
}

}  // namespace

namespace {

// The segments are joined in order: 1, 2, 4 and (more services than frames) 9
// services give the raw frames, in order, as the frames of an uncompressed
// file type through the copying compressor.
TEST_F(MediahostExport, SegmentsJoinInOrder) {
  ASSERT_EQ(pattern("2vuy", "720x576", 4, "clip.raw").status, 0);
  wav("s.wav", 2, 16, 4 * 1920);
  const std::vector<uint8_t> raw = ReadBytes(path("clip.raw"));
  const size_t frame = raw.size() / 4;
  for (const int services : {1, 2, 4, 9}) {
    SCOPED_TRACE(services);
    const CommandResult r =
        run("export --plugin Keldane --file-type MEFT_KX_422_625_25i_8 -i " + path("clip.raw") +
            " --pixfmt 2vuy --size 720x576 --rate 25 --compressor copy --audio " + path("s.wav") +
            " --segments " + std::to_string(services) + " -o " + path("o.mxf") + " --json");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\"segments\":" + std::to_string(std::min(services, 4)) + ","), std::string::npos)
        << r.out;
    // Fewer segments than asked for are said.
    EXPECT_EQ(r.err, services > 4
                         ? "mediahost: note: 9 segments asked for, 4 made: a clip of 4 frames makes at "
                           "most as many\n"
                         : "")
        << r.err;
    const std::vector<std::vector<uint8_t>> pictures = PictureElements(ReadBytes(path("o.mxf")));
    ASSERT_EQ(pictures.size(), 4u);
    for (size_t i = 0; i < 4; ++i)
      EXPECT_TRUE(pictures[i] == std::vector<uint8_t>(raw.begin() + std::ptrdiff_t(i * frame),
                                                      raw.begin() + std::ptrdiff_t((i + 1) * frame)))
          << i;
  }
}

// A settings string with an "Auto" start takes the source's time code (here
// --start's); its sound layout (8 channels of 24 bits) is what the job
// delivers: the WAV's two 16-bit channels widened, six silent channels.
TEST_F(MediahostExport, SettingsStringWithTheSourcesStart) {
  ASSERT_EQ(pattern("2vuy", "1920x1080", 2, "clip.raw").status, 0);
  const uint64_t samples = SamplesBefore2997(2);
  const std::vector<uint8_t> wavBytes = wav("s.wav", 2, 16, samples);
  const std::string settings =
      "<KxExportSetting allowAutoSettings=\"0\" videoFrameRate=\"1966081001\" "
      "videoFileType=\"MEFT_KX_AVC_I_100_1080_5994i\" videoFormat=\"1080i\" videoAperture=\"1048585\" "
      "audioChannels=\"8\" audioResolution=\"24\" audioPacked=\"1\" timecodeStart=\"Auto\" "
      "timecodeDropFrame=\"0\"></KxExportSetting>";
  const CommandResult r = run("export --plugin Keldane --settings '" + settings + "' -i " + path("clip.raw") +
                              " --pixfmt 2vuy --size 1920x1080 --rate 30000/1001 --audio " + path("s.wav") +
                              " --start 01:02:03:04 -o " + path("o.mxf"));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(
      r.out.find("exported 2 frames in 1 segment into " + path("o.mxf") + " (MEFT_KX_AVC_I_100_1080_5994i)"),
      std::string::npos)
      << r.out;
  const std::vector<std::vector<uint8_t>> pictures = PictureElements(ReadBytes(path("o.mxf")));
  ASSERT_EQ(pictures.size(), 2u);
  EXPECT_EQ(pictures[0].size(), 472064u + 512);
  const CommandResult info = run("mxf-info " + path("o.mxf"));
  EXPECT_NE(info.out.find("\npicture: edit rate 30000/1001, start 01:02:03:04, duration 2,"),
            std::string::npos)
      << info.out;
  const CommandResult imported = run("import " + path("o.mxf") + " --json");
  const std::string sound = TrackOfKind(imported.out, "sound");
  ASSERT_EQ(run("import " + path("o.mxf") + " --extract " + sound + " -o " + path("sound.wav")).status, 0);
  const std::vector<uint8_t> in = WavData(wavBytes);
  std::vector<uint8_t> expected(samples * 8 * 3, 0);
  for (uint64_t f = 0; f < samples; ++f)
    for (uint64_t c = 0; c < 2; ++c) {
      expected[(f * 8 + c) * 3 + 1] = in[(f * 2 + c) * 2];
      expected[(f * 8 + c) * 3 + 2] = in[(f * 2 + c) * 2 + 1];
    }
  EXPECT_TRUE(WavData(ReadBytes(path("sound.wav"))) == expected);
}

// 8-bit sound is offset binary, as in a WAV: the extracted track holds each
// 16-bit sample's high byte with its top bit flipped (-16384 as 0x40, 16384
// as 0xC0), so that it reads back with its sign.
TEST_F(MediahostExport, EightBitSoundIsOffsetBinary) {
  ASSERT_EQ(pattern("2vuy", "720x576", 2, "clip.raw").status, 0);
  std::vector<uint8_t> data;
  for (int f = 0; f < 2 * 1920; ++f)
    for (const int16_t v : {int16_t(-16384), int16_t(16384), int16_t(0)})
      data.insert(data.end(), {uint8_t(v & 0xFF), uint8_t(uint16_t(v) >> 8)});
  // A plain 16-bit WAV of three channels at 48 kHz.
  std::vector<uint8_t> wavFile;
  const auto le = [&](uint32_t v, int n) {
    for (int i = 0; i < n; ++i) wavFile.push_back(uint8_t(v >> (8 * i)));
  };
  const auto tag = [&](const char* t) { wavFile.insert(wavFile.end(), t, t + 4); };
  tag("RIFF"), le(uint32_t(36 + data.size()), 4), tag("WAVE"), tag("fmt "), le(16, 4), le(1, 2), le(3, 2);
  le(48000, 4), le(48000 * 6, 4), le(6, 2), le(16, 2), tag("data"), le(uint32_t(data.size()), 4);
  wavFile.insert(wavFile.end(), data.begin(), data.end());
  WriteBytes(path("s.wav"), wavFile);
  const std::string settings =
      "<KxExportSetting allowAutoSettings=\"1\" videoFrameRate=\"1638401\" "
      "videoFileType=\"MEFT_KX_422_625_25i_8\" videoFormat=\"SD\" videoAperture=\"262147\" "
      "audioChannels=\"3\" audioResolution=\"8\" audioPacked=\"1\" timecodeStart=\"Auto\" "
      "timecodeDropFrame=\"-1\"></KxExportSetting>";
  ASSERT_EQ(run("export --plugin Keldane --settings '" + settings + "' -i " + path("clip.raw") +
                " --pixfmt 2vuy --size 720x576 --rate 25/1 --field tff --compressor copy --audio " +
                path("s.wav") + " -o " + path("o.mxf"))
                .status,
            0);
  ASSERT_EQ(extractSound(path("o.mxf"), path("sound.wav")), 0);
  std::vector<uint8_t> expected;
  for (int f = 0; f < 2 * 1920; ++f) expected.insert(expected.end(), {0x40, 0xC0, 0x80});
  EXPECT_TRUE(WavData(ReadBytes(path("sound.wav"))) == expected);
}

// A settings string's own start is the file's start, alone or with a --start
// that names the same label.
TEST_F(MediahostExport, SettingsStringsOwnStart) {
  ASSERT_EQ(pattern("2vuy", "1920x1080", 1, "clip.raw").status, 0);
  const std::string settings = "<KxExportSetting videoFileType=\"" + std::string(kClass100) +
                               "\" videoFrameRate=\"1966081001\" timecodeStart=\"01:00:00:00\"/>";
  for (const std::string start : {"", " --start 01:00:00:00"}) {
    const CommandResult r =
        run("export --plugin Keldane --settings '" + settings + "' -i " + path("clip.raw") +
            " --pixfmt 2vuy --size 1920x1080 --rate 30000/1001" + start + " -o " + path("o.mxf"));
    ASSERT_EQ(r.status, 0) << start << ": " << r.err;
    const CommandResult info = run("mxf-info " + path("o.mxf"));
    EXPECT_NE(info.out.find("\npicture: edit rate 30000/1001, start 01:00:00:00, duration 1,"),
              std::string::npos)
        << start << ": " << info.out;
    std::filesystem::remove(path("o.mxf"));
  }
}

// --start takes Auto in any case, as the plug-in's settings do: the source's
// start, or the settings' own.
TEST_F(MediahostExport, StartAutoInAnyCase) {
  ASSERT_EQ(pattern("2vuy", "1920x1080", 1, "clip.raw").status, 0);
  const std::string settings = "<KxExportSetting videoFileType=\"" + std::string(kClass100) +
                               "\" videoFrameRate=\"1966081001\" timecodeStart=\"01:00:00:00\"/>";
  const std::string source = " -i " + path("clip.raw") + " --pixfmt 2vuy --size 1920x1080 --rate 30000/1001";
  struct Case {
    std::string how, start;
  };
  for (const Case& c : {Case{"--file-type " + std::string(kClass100), "00:00:00:00"},
                        Case{"--settings '" + settings + "'", "01:00:00:00"}}) {
    for (const std::string given : {"auto", "AUTO", "aUto"}) {
      SCOPED_TRACE(c.how + " --start " + given);
      const CommandResult r =
          run("export --plugin Keldane " + c.how + source + " --start " + given + " -o " + path("o.mxf"));
      ASSERT_EQ(r.status, 0) << r.err;
      const CommandResult info = run("mxf-info " + path("o.mxf"));
      EXPECT_NE(info.out.find("\npicture: edit rate 30000/1001, start " + c.start + ", duration 1,"),
                std::string::npos)
          << info.out;
      std::filesystem::remove(path("o.mxf"));
    }
  }
}

// Without --audio the file has the plug-in's default sound layout, silent.
TEST_F(MediahostExport, WithoutSoundTheFileIsSilent) {
  ASSERT_EQ(pattern("2vuy", "1920x1080", 2, "clip.raw").status, 0);
  const CommandResult r =
      run("export --plugin Keldane --file-type MEFT_KX_AVC_I_50_1080_5994i -i " + path("clip.raw") +
          " --pixfmt 2vuy --size 1920x1080 --rate 30000/1001 -o " + path("o.mxf"));
  ASSERT_EQ(r.status, 0) << r.err;
  const CommandResult imported = run("import " + path("o.mxf") + " --json");
  EXPECT_NE(imported.out.find("\"channels\":8,\"bits\":16"), std::string::npos) << imported.out;
  const std::string sound = TrackOfKind(imported.out, "sound");
  ASSERT_EQ(run("import " + path("o.mxf") + " --extract " + sound + " -o " + path("sound.wav")).status, 0);
  EXPECT_TRUE(WavData(ReadBytes(path("sound.wav"))) == std::vector<uint8_t>(SamplesBefore2997(2) * 8 * 2, 0));
}

// A failure of the plug-in is one line; the output that was there stays as it
// was and no temporary file is left.
TEST_F(MediahostExport, PluginFailuresLeaveTheOutputAsItWas) {
  ASSERT_EQ(pattern("2vuy", "720x576", 2, "sd.raw").status, 0);
  WriteBytes(path("o.mxf"), {'o', 'l', 'd'});
  const std::set<std::string> before = files();
  // No compressor serves 'mx5p' without --compressor copy.
  ExpectOneLineFailure(run("export --plugin Keldane --file-type MEFT_D10_50Mbps_625_50i -i " +
                           path("sd.raw") + " --pixfmt 2vuy --size 720x576 --rate 25 -o " + path("o.mxf")),
                       "mediahost: Keldane: Missing Codec");
  EXPECT_EQ(files(), before);
  EXPECT_TRUE(ReadBytes(path("o.mxf")) == std::vector<uint8_t>({'o', 'l', 'd'}));
}

}  // namespace

namespace {

// A WAV whose data chunk claims more than the file holds is refused by export
// as by wrap and audio encode, which read it through the same reader: one line
// naming the byte where the file ends, before any output is made, the output
// that was there kept. The file holds more sound than the picture takes, so
// that reading only what the picture needs would not find the fault.
TEST_F(MediahostExport, WavClaimingMoreThanItHoldsIsRefusedAsByWrap) {
  ASSERT_EQ(pattern("2vuy", "720x576", 3, "sd.raw").status, 0);  // 5760 sample frames at 25
  std::vector<uint8_t> bad = wav("bad.wav", 2, 16, 8000);
  const uint64_t end = 44 + 8000 * 4;
  const std::string out = " -o " + path("o.mxf");
  const std::string commands[] = {
      "export --plugin Keldane --file-type MEFT_KX_422_625_25i_8 -i " + path("sd.raw") +
          " --pixfmt 2vuy --size 720x576 --rate 25 --compressor copy --audio " + path("bad.wav") + out,
      "wrap --type 14 -i " + path("sd.raw") + " --audio " + path("bad.wav") + out,
      "audio encode --codec aes3 -i " + path("bad.wav") + out,
  };
  for (const uint32_t claimed : {uint32_t(8001 * 4), uint32_t(20000 * 4)}) {
    SCOPED_TRACE(claimed);
    for (int i = 0; i < 4; ++i) bad[40 + size_t(i)] = uint8_t(claimed >> (8 * i));
    WriteBytes(path("bad.wav"), bad);
    WriteBytes(path("o.mxf"), {'o', 'l', 'd'});
    const std::set<std::string> before = files();
    for (const std::string& command : commands) {
      SCOPED_TRACE(command);
      const CommandResult r = run(command);
      ExpectOneLineFailure(
          r, path("bad.wav") + ": byte " + std::to_string(end) + ": WAV file ends inside the data chunk");
      EXPECT_EQ(r.err, "mediahost: " + path("bad.wav") + ": byte " + std::to_string(end) +
                           ": WAV file ends inside the data chunk\n");
      EXPECT_EQ(files(), before);
      EXPECT_TRUE(ReadBytes(path("o.mxf")) == std::vector<uint8_t>({'o', 'l', 'd'}));
    }
  }
}

// Sound longer than the picture is cut at the picture's end, shorter sound is
// padded with silence (by 1920 sample frames a frame at 25, 1602 1601 1602 at
// 29.97); wrap and export say so in one note on standard error after their
// summary, and in "sound_length" of --json, with the status still 0. Sound
// exactly as long as the sound track (also a data chunk of unknown size)
// gives no note. The file's sound is checked to be what the note says.
TEST_F(MediahostExport, NotesSoundLeftOutOrPaddedWithSilence) {
  ASSERT_EQ(pattern("2vuy", "720x576", 3, "sd25.raw").status, 0);
  ASSERT_EQ(pattern("2vuy", "720x486", 3, "sd2997.raw").status, 0);
  const std::string sound = " --audio " + path("s.wav") + " -o " + path("o.mxf");
  const std::string export625 = "export --plugin Keldane --file-type MEFT_KX_422_625_25i_8 -i " +
                                path("sd25.raw") +
                                " --pixfmt 2vuy --size 720x576 --rate 25 --compressor copy";
  const std::string export525 = "export --plugin Keldane --file-type MEFT_KX_422_525_2997i_8 -i " +
                                path("sd2997.raw") +
                                " --pixfmt 2vuy --size 720x486 --rate 30000/1001 --compressor copy";
  const std::string longer = " longer than the picture; its end is left out of " + path("o.mxf");
  const std::string shorter = " shorter than the picture; silence is added after its end in " + path("o.mxf");
  struct Case {
    const char* what;
    std::vector<std::string> commands;  // wrap and export of the same 3 frames
    uint64_t trackFrames;               // sample frames of the picture's sound track
    uint64_t wavFrames;
    bool streamed;     // data chunk of unknown size, after a LIST chunk and an extensible format
    std::string note;  // after "mediahost: note: the sound is "; empty: no note
  };
  const std::vector<std::string> at25 = {"wrap --type 14 -i " + path("sd25.raw"), export625};
  const std::vector<std::string> at2997 = {"wrap --type 15 -i " + path("sd2997.raw"), export525};
  const Case cases[] = {
      {"25, 2 s", at25, 5760, 96000, false, "1.88 s (90240 sample frames)" + longer},
      {"25, 0.05 s", at25, 5760, 2400, false, "0.07 s (3360 sample frames)" + shorter},
      {"25, as long", at25, 5760, 5760, false, ""},
      {"25, one sample frame longer", at25, 5760, 5761, false, "less than 0.01 s (1 sample frame)" + longer},
      {"29.97, 2 s", at2997, 4805, 96000, false, "1.90 s (91195 sample frames)" + longer},
      {"29.97, 0.05 s", at2997, 4805, 2400, false, "0.05 s (2405 sample frames)" + shorter},
      {"29.97, as long", at2997, 4805, 4805, false, ""},
      {"29.97, as long, streamed", at2997, 4805, 4805, true, ""},
      {"29.97, one sample frame shorter", at2997, 4805, 4804, false,
       "less than 0.01 s (1 sample frame)" + shorter},
  };
  for (const Case& c : cases) {
    MXWrap::Testing::WavShape shape;
    shape.bits = 16;
    shape.frames = c.wavFrames;
    shape.extraChunk = shape.extensible = shape.unknownDataSize = c.streamed;
    const std::vector<uint8_t> wavBytes = MXWrap::Testing::makeWav(shape);
    WriteBytes(path("s.wav"), wavBytes);
    // The sound track: the WAV's sample frames up to its length, silence after them.
    std::vector<uint8_t> expected = WavData(wavBytes);
    expected.resize(c.trackFrames * 4, 0);
    const std::string noteLine = c.note.empty() ? "" : "mediahost: note: the sound is " + c.note + "\n";
    const uint64_t leftOut = c.wavFrames > c.trackFrames ? c.wavFrames - c.trackFrames : 0;
    const uint64_t silence = c.trackFrames > c.wavFrames ? c.trackFrames - c.wavFrames : 0;
    const std::string field = "\"sound_length\":{\"sample_frames\":" + std::to_string(c.wavFrames) +
                              ",\"picture_sample_frames\":" + std::to_string(c.trackFrames) +
                              ",\"left_out\":" + std::to_string(leftOut) +
                              ",\"silence_added\":" + std::to_string(silence) + "}";
    for (const std::string& command : c.commands) {
      SCOPED_TRACE(std::string(c.what) + ": " + command);
      const CommandResult plain = run(command + sound);
      ASSERT_EQ(plain.status, 0) << plain.err;
      EXPECT_EQ(plain.err, noteLine);
      EXPECT_EQ(plain.out.find("sound_length"), std::string::npos) << plain.out;
      const CommandResult json = run(command + sound + " --json");
      ASSERT_EQ(json.status, 0) << json.err;
      EXPECT_EQ(json.err, noteLine);
      EXPECT_NE(json.out.find(field), std::string::npos) << json.out;

      const CommandResult imported = run("import " + path("o.mxf") + " --json");
      ASSERT_EQ(imported.status, 0) << imported.err;
      ASSERT_EQ(run("import " + path("o.mxf") + " --extract " + TrackOfKind(imported.out, "sound") + " -o " +
                    path("sound.wav"))
                    .status,
                0);
      EXPECT_TRUE(WavData(ReadBytes(path("sound.wav"))) == expected);
    }
  }
}

// A settings string of fewer sound channels than the WAV has, or of none,
// leaves the WAV's channels past them out of the file: one note says which.
TEST_F(MediahostExport, NotesWavChannelsTheSettingsLeaveOut) {
  ASSERT_EQ(pattern("2vuy", "1920x1080", 2, "clip.raw").status, 0);
  wav("s.wav", 8, 16, SamplesBefore2997(2));
  const std::string out = path("o.mxf");
  struct Case {
    int channels;      // of the settings
    std::string note;  // after "mediahost: note: "; empty: no note
  };
  const Case cases[] = {
      {0, "the export's settings carry no sound; the WAV's sound is left out of " + out},
      {2, "the export's settings carry 2 sound channels; the WAV's channels 3 to 8 are left out of " + out},
      {7, "the export's settings carry 7 sound channels; the WAV's channel 8 is left out of " + out},
      {8, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.channels);
    const std::string settings =
        "<KxExportSetting allowAutoSettings=\"0\" videoFrameRate=\"1966081001\" "
        "videoFileType=\"MEFT_KX_AVC_I_100_1080_5994i\" videoFormat=\"1080i\" videoAperture=\"1048585\" "
        "audioChannels=\"" +
        std::to_string(c.channels) +
        "\" audioResolution=\"16\" audioPacked=\"1\" timecodeStart=\"Auto\" "
        "timecodeDropFrame=\"0\"></KxExportSetting>";
    const std::string command =
        "export --plugin Keldane --settings '" + settings + "' -i " + path("clip.raw") +
        " --pixfmt 2vuy --size 1920x1080 --rate 30000/1001 --audio " + path("s.wav") + " -o " + out;
    const CommandResult plain = run(command);
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(plain.err, c.note.empty() ? "" : "mediahost: note: " + c.note + "\n");
    const CommandResult json = run(command + " --json");
    ASSERT_EQ(json.status, 0) << json.err;
    EXPECT_NE(json.out.find("\"sound_channels\":{\"wav\":8,\"file\":" + std::to_string(c.channels) + "}"),
              std::string::npos)
        << json.out;
    // The file's sound: the settings' channels, or no sound track at all.
    const CommandResult imported = run("import " + out + " --json");
    if (c.channels == 0)
      EXPECT_EQ(imported.out.find("\"kind\":\"sound\""), std::string::npos) << imported.out;
    else
      EXPECT_NE(imported.out.find("\"channels\":" + std::to_string(c.channels) + ","), std::string::npos)
          << imported.out;
  }
}

// On a terminal the export shows the plug-in's progress and status text, polled
// while each call runs and at the start of each.
TEST_F(MediahostExport, ShowsTheProgressOnATerminal) {
  if (!std::filesystem::exists("/usr/bin/script"))
    GTEST_SKIP() << "no script(1) to give the export a terminal";
  ASSERT_EQ(pattern("2vuy", "1280x720", 30, "clip.raw").status, 0);
  const std::string command =
      std::string(MEDIAHOST_COMMAND) + " export --plugin Keldane --file-type MEFT_KX_AVC_I_50_720_5994p -i " +
      path("clip.raw") + " --pixfmt 2vuy --size 1280x720 --rate 60000/1001 --segments 2 -o " + path("o.mxf");
  // script(1) runs it on a terminal of its own and copies what it shows.
  const int status = std::system(("script -qec '" + command + "' /dev/null >" + path("shown")).c_str());
  const std::string shown = mediahost_test::ReadText(path("shown"));
  ASSERT_EQ(status, 0) << shown;
  EXPECT_NE(shown.find("\rexport: video of segment "), std::string::npos) << shown;
  EXPECT_NE(shown.find("% Done, encoding Video Frames)"), std::string::npos) << shown;
  EXPECT_NE(shown.find("exported 30 frames in 2 segments into " + path("o.mxf")), std::string::npos) << shown;
}

}  // namespace
