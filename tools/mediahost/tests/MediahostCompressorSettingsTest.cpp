// encode's Corlen compressor settings through the Ambrel component: each
// setting changes what the compressor writes as the component says it does,
// a saved settings record restores the same stream, and bad values are
// refused before anything is written.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "corlen/common/CorFrameFormat.h"
#include "media_stream/MediaStream.h"
#include "tools/mediahost/tests/MediahostTestRun.h"

namespace {

using mediahost_test::CommandResult;
using mediahost_test::ExpectOneLineFailure;
using mediahost_test::ReadBytes;
using mediahost_test::WriteBytes;

class MediahostCompressorSettings : public mediahost_test::MediahostTest {
 protected:
  // A one-frame pattern of 96x48 in `pixfmt`.
  std::string pattern(const std::string& name, const std::string& pixfmt) {
    const std::string raw = path(name + "-" + pixfmt + ".raw");
    EXPECT_EQ(
        run("pattern --name " + name + " --pixfmt " + pixfmt + " --size 96x48 --frames 1 -o " + raw).status,
        0);
    return raw;
  }
  // encode of `raw` as `codec` with `options`, into `out`; the summary.
  CommandResult encode(const std::string& codec, const std::string& raw, const std::string& pixfmt,
                       const std::string& out, const std::string& options) {
    const CommandResult r = run("encode --codec " + codec + " -i " + raw + " --pixfmt " + pixfmt +
                                " --size 96x48 -o " + out + " " + options);
    EXPECT_EQ(r.status, 0) << options << ": " << r.err;
    return r;
  }
};

// The number after "KEY": in a JSON text (NaN when absent).
double JsonNumber(const std::string& json, const std::string& key) {
  const size_t at = json.find("\"" + key + "\":");
  return at == std::string::npos ? NAN : std::stod(json.substr(at + key.size() + 3));
}

// The object, array or string text after "KEY": (empty when absent).
std::string JsonMember(const std::string& json, const std::string& key) {
  size_t at = json.find("\"" + key + "\":");
  if (at == std::string::npos) return "";
  at += key.size() + 3;
  if (json[at] == '"') return json.substr(at, json.find('"', at + 1) + 1 - at);
  int depth = 0;
  for (size_t i = at; i < json.size(); ++i) {
    if (json[i] == '{' || json[i] == '[') ++depth;
    if (json[i] == '}' || json[i] == ']') --depth;
    if (depth == 0) return json.substr(at, i + 1 - at);
  }
  return "";
}

// The frame headers of a stream's frames.
std::vector<CorFrameHeader> FrameHeaders(const std::vector<uint8_t>& stream, MediaStreamHeader* header) {
  MediaStreamReader reader;
  std::vector<CorFrameHeader> headers;
  if (!reader.parse(stream.data(), stream.size())) {
    ADD_FAILURE() << reader.error;
    return headers;
  }
  if (header) *header = reader.header;
  for (const MediaStreamFrame& f : reader.frames) {
    const CorDataSegment segment{stream.data() + f.offset, f.size, nullptr};
    CorDataPosition at = CorDataPosition::start(&segment);
    at.advance(8);
    CorFrameHeader h{};
    EXPECT_GT(CorParseFrameHeader(at, &h), 0);
    headers.push_back(h);
  }
  return headers;
}

// PSNR of the R, G and B bytes of two 32-bit ARGB pictures.
double RgbPsnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  EXPECT_EQ(a.size(), b.size());
  double sum = 0;
  size_t n = 0;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (i % 4 == 0) continue;
    const double d = double(a[i]) - double(b[i]);
    sum += d * d;
    ++n;
  }
  return sum == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * double(n) / sum);
}

double MeanRgb(const std::vector<uint8_t>& picture) {
  double sum = 0;
  for (size_t i = 0; i < picture.size(); ++i)
    if (i % 4) sum += picture[i];
  return sum / (double(picture.size()) * 3 / 4);
}

// The chroma filter low-passes the chroma of RGB and 4:4:4 sources going into
// a 4:2:2 type; a 4:2:2 source has nothing to filter. It is on by default.
TEST_F(MediahostCompressorSettings, ChromaFilterActsOnFullChromaSourcesOnly) {
  struct Case {
    const char *codec, *pixfmt;
    bool filtered;
  };
  const Case cases[] = {{"crcn", "y416", true},
                        {"crch", "32", true},
                        {"crco", "b64a", true},
                        {"crcn", "2vuy", false},
                        {"crcs", "v210", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.codec) + " from " + c.pixfmt);
    const std::string raw = pattern("zoneplate", c.pixfmt);
    encode(c.codec, raw, c.pixfmt, path("on.mhs"), "--chroma-filter on");
    encode(c.codec, raw, c.pixfmt, path("off.mhs"), "--chroma-filter off");
    encode(c.codec, raw, c.pixfmt, path("default.mhs"), "--via component");
    EXPECT_EQ(ReadBytes(path("on.mhs")) != ReadBytes(path("off.mhs")), c.filtered);
    EXPECT_EQ(ReadBytes(path("default.mhs")), ReadBytes(path("on.mhs")));
    for (const char* stream : {"on.mhs", "off.mhs"}) {
      const CommandResult d =
          run("decode -i " + path(stream) + " --pixfmt " + c.pixfmt + " --ref " + raw + " --json");
      ASSERT_EQ(d.status, 0) << d.err;
      const bool rgb = std::string(c.pixfmt) == "32" || std::string(c.pixfmt) == "b64a";
      EXPECT_GT(JsonNumber(d.out, rgb ? "G" : "Y"), 30.0) << stream << ": " << d.out;
    }
  }
}

// Gamma code 1 corrects an RGB source of another gamma to 2.2 on its way
// into the encoder; code 2 leaves the pixels alone and tags the image
// description with the source's gamma. A source at 2.2 is left alone.
TEST_F(MediahostCompressorSettings, GammaHandlingCorrectsOrTagsTheSource) {
  const std::string raw = pattern("ramp", "32");
  const std::vector<uint8_t> source = ReadBytes(raw);
  struct Case {
    const char* options;
    const char* text;  // the settings text's gamma line
    bool corrected, tagged;
  };
  const Case cases[] = {
      {"--source-gamma 1.8 --gamma correct", "Gamma corrected to 2.2", true, false},
      {"--source-gamma 1.8 --gamma keep", "Source gamma kept and tagged", false, true},
      {"--source-gamma 2.2 --gamma correct", "Gamma corrected to 2.2", false, false},
      {"--gamma keep", "Source gamma kept and tagged", false, false},
  };
  // The source as the correction maps it: v -> 255 (v / 255)^(1.8 / 2.2).
  std::vector<uint8_t> mapped = source;
  for (size_t i = 0; i < mapped.size(); ++i)
    if (i % 4) mapped[i] = uint8_t(std::lround(255 * std::pow(source[i] / 255.0, 1.8 / 2.2)));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    const CommandResult e = encode("crcn", raw, "32", path("g.mhs"), std::string(c.options) + " --json");
    EXPECT_EQ(JsonMember(e.out, "text"),
              std::string("[\"") + c.text + "\",\"Progressive\",\"Chroma filter on\"]")
        << e.out;
    EXPECT_EQ(JsonMember(e.out, "description"), c.tagged ? "{\"gama\":1.8}" : "{}") << e.out;
    ASSERT_EQ(run("decode -i " + path("g.mhs") + " --pixfmt 32 -o " + path("g.raw")).status, 0);
    const std::vector<uint8_t> decoded = ReadBytes(path("g.raw"));
    if (c.corrected) {
      EXPECT_GT(MeanRgb(decoded), MeanRgb(source) + 5);
      EXPECT_GT(RgbPsnr(decoded, mapped), 40.0);
    } else {
      EXPECT_NEAR(MeanRgb(decoded), MeanRgb(source), 0.5);
      EXPECT_GT(RgbPsnr(decoded, source), 45.0);
    }
  }
  // The text summary gives the same strings on one line.
  const CommandResult text = encode("crcn", raw, "32", path("t.mhs"), "--source-gamma 1.8 --gamma keep");
  EXPECT_NE(text.out.find("\n  settings: Source gamma kept and tagged | Progressive | Chroma filter on\n"
                          "  image description: gama 1.8\n"),
            std::string::npos)
      << text.out;
  // A YCbCr source is never corrected: its gamma is tagged whatever the code.
  const std::string yuv = pattern("ramp", "2vuy");
  const CommandResult tagged = encode("crcn", yuv, "2vuy", path("y18.mhs"), "--source-gamma 1.8 --json");
  EXPECT_EQ(JsonMember(tagged.out, "description"), "{\"gama\":1.8}") << tagged.out;
  encode("crcn", yuv, "2vuy", path("y.mhs"), "--via component");
  EXPECT_EQ(ReadBytes(path("y18.mhs")), ReadBytes(path("y.mhs")));
}

// Colour codes go into every frame header (the matrix as the encoder takes
// it: 1, 6 or 9, else by height) and, as given, into the 'nclc' extension;
// pixel aspect and fields are image description extensions.
TEST_F(MediahostCompressorSettings, ColourAspectAndFieldsGoWhereTheComponentWritesThem) {
  const std::string raw = pattern("zoneplate", "2vuy");
  encode("crcn", raw, "2vuy", path("plain.mhs"), "--via component");
  struct Case {
    const char* options;
    int32_t primaries, transfer, matrix;  // of the frame headers
    int32_t fieldMode;                    // of the stream header
    const char* description;
    bool sameStream;  // as without options
  };
  const Case cases[] = {
      {"--via component", 2, 2, 6, 0, "{}", true},
      {"--color 1,1,1", 1, 1, 1, 0, "{\"nclc\":[1,1,1]}", false},
      {"--color 5,6,6", 5, 6, 6, 0, "{\"nclc\":[5,6,6]}", false},
      // The compressor passes matrices 1 and 6 alone; others go by height.
      {"--color 9,16,9", 9, 16, 6, 0, "{\"nclc\":[9,16,9]}", false},
      {"--color 1,1,2", 1, 1, 6, 0, "{\"nclc\":[1,1,2]}", false},
      {"--pixel-aspect 10:11", 2, 2, 6, 0, "{\"pasp\":[10,11]}", true},
      {"--field bff --pixel-aspect 4:3 --color 1,1,1", 1, 1, 1, 2,
       "{\"pasp\":[4,3],\"nclc\":[1,1,1],\"fiel\":[2,14]}", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    const CommandResult e = encode("crcn", raw, "2vuy", path("c.mhs"), std::string(c.options) + " --json");
    EXPECT_EQ(JsonMember(e.out, "description"), c.description) << e.out;
    // The stream has no place for the pixel aspect: the encode says so.
    const bool aspect = std::string(c.description).find("pasp") != std::string::npos;
    EXPECT_EQ(e.err.find(path("c.mhs") + " does not keep the 'pasp' extension") != std::string::npos, aspect)
        << e.err;
    const std::vector<uint8_t> stream = ReadBytes(path("c.mhs"));
    EXPECT_EQ(stream == ReadBytes(path("plain.mhs")), c.sameStream);
    MediaStreamHeader header;
    const std::vector<CorFrameHeader> frames = FrameHeaders(stream, &header);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(header.fieldMode, c.fieldMode);
    EXPECT_EQ(frames[0].colourPrimaries, c.primaries);
    EXPECT_EQ(frames[0].transferFunction, c.transfer);
    EXPECT_EQ(frames[0].yCbCrMatrix, c.matrix);
    EXPECT_EQ(frames[0].fieldMode, c.fieldMode);
    const CommandResult d = run("decode -i " + path("c.mhs") + " --pixfmt 2vuy --ref " + raw + " --json");
    ASSERT_EQ(d.status, 0) << d.err;
    EXPECT_GT(JsonNumber(d.out, "psnr_y"), 35.0) << d.out;
  }
}

// --alpha off leaves the alpha channel of a 'cr4h' frame uncoded: it decodes
// opaque. On (the default) it comes back as the source had it.
TEST_F(MediahostCompressorSettings, AlphaOfThe4444Type) {
  const std::string raw = pattern("ramp", "32");
  const std::vector<uint8_t> source = ReadBytes(raw);
  for (const char* alpha : {"on", "off", ""}) {
    SCOPED_TRACE(alpha);
    encode("cr4h", raw, "32", path("a.mhs"), *alpha ? std::string("--alpha ") + alpha : "--via component");
    ASSERT_EQ(FrameHeaders(ReadBytes(path("a.mhs")), nullptr).size(), 1u);
    EXPECT_EQ(FrameHeaders(ReadBytes(path("a.mhs")), nullptr)[0].alphaType != 0, std::string(alpha) != "off");
    ASSERT_EQ(run("decode -i " + path("a.mhs") + " --pixfmt 32 -o " + path("a.raw")).status, 0);
    const std::vector<uint8_t> decoded = ReadBytes(path("a.raw"));
    ASSERT_EQ(decoded.size(), source.size());
    size_t kept = 0, opaque = 0;
    for (size_t i = 0; i < decoded.size(); i += 4) {
      kept += decoded[i] == source[i];
      opaque += decoded[i] == 255;
    }
    if (std::string(alpha) == "off") {
      EXPECT_EQ(opaque, decoded.size() / 4);
    } else {
      EXPECT_EQ(kept, decoded.size() / 4);
    }
    EXPECT_GT(RgbPsnr(decoded, source), 45.0);
  }
}

// A record saved by one encode and restored by the next gives the same
// stream, settings and extensions, in either byte order; the older 28-byte
// 'cors' form brings the gamma code back to 1; --field given over a record
// wins.
TEST_F(MediahostCompressorSettings, SavedRecordRestoresTheSameStream) {
  const std::string raw = pattern("zoneplate", "32");
  const std::string chosen =
      "--chroma-filter off --gamma keep --color 1,1,1 --pixel-aspect 10:11 --field tff";
  const CommandResult saved = encode("crch", raw, "32", path("saved.mhs"),
                                     chosen + " --save-settings-record " + path("rec") + " --json");
  const std::vector<uint8_t> record = ReadBytes(path("rec"));
  ASSERT_EQ(record.size(), 30u);
  EXPECT_EQ(std::string(record.begin(), record.begin() + 8), "cortnclc");
  EXPECT_EQ(record[14], 2);  // two fields
  EXPECT_EQ(record[15], 9);  // first line early
  EXPECT_EQ(record[27], 0);  // no chroma filter
  EXPECT_EQ(record[29], 2);  // gamma kept
  const CommandResult d = run("decode -i " + path("saved.mhs") + " --pixfmt 32 --ref " + raw + " --json");
  ASSERT_EQ(d.status, 0) << d.err;
  EXPECT_GT(JsonNumber(d.out, "G"), 30.0) << d.out;

  // The record in little-endian order: every multi-byte field reversed.
  std::vector<uint8_t> little = record;
  for (const auto& [at, size] :
       std::vector<std::pair<size_t, size_t>>{{0, 4}, {4, 4}, {8, 2}, {10, 2}, {12, 2}, {16, 4}, {20, 4}})
    for (size_t i = 0; i < size; ++i) little[at + i] = record[at + size - 1 - i];
  WriteBytes(path("little"), little);
  for (const char* file : {"rec", "little"}) {
    SCOPED_TRACE(file);
    const CommandResult restored =
        encode("crch", raw, "32", path("restored.mhs"), "--settings-record " + path(file) + " --json");
    EXPECT_EQ(ReadBytes(path("restored.mhs")), ReadBytes(path("saved.mhs")));
    EXPECT_EQ(JsonMember(restored.out, "settings"), JsonMember(saved.out, "settings"));
  }
  EXPECT_EQ(JsonMember(saved.out, "text"),
            "[\"Source gamma kept and tagged\",\"Interlaced, upper field first\"]");

  // --field after the record.
  const CommandResult progressive = encode(
      "crch", raw, "32", path("p.mhs"), "--settings-record " + path("rec") + " --field progressive --json");
  EXPECT_EQ(JsonMember(progressive.out, "text"), "[\"Source gamma kept and tagged\",\"Progressive\"]");
  MediaStreamHeader header;
  ASSERT_EQ(FrameHeaders(ReadBytes(path("p.mhs")), &header).size(), 1u);
  EXPECT_EQ(header.fieldMode, 0);
  EXPECT_EQ(FrameHeaders(ReadBytes(path("p.mhs")), nullptr)[0].fieldMode, 0);

  // The older form: 28 bytes, tag 'cors', no gamma code.
  std::vector<uint8_t> old(record.begin(), record.begin() + 28);
  old[3] = 's';
  WriteBytes(path("old"), old);
  const CommandResult fromOld =
      encode("crch", raw, "32", path("old.mhs"), "--settings-record " + path("old") + " --json");
  EXPECT_EQ(JsonMember(fromOld.out, "text"),
            "[\"Gamma corrected to 2.2\",\"Interlaced, upper field first\"]");
  const std::string oldRecord = JsonMember(fromOld.out, "record");
  ASSERT_EQ(oldRecord.size(), 62u) << fromOld.out;
  EXPECT_EQ(oldRecord.substr(59), "01\"");                              // byte 29: gamma code 1
  EXPECT_EQ(ReadBytes(path("old.mhs")), ReadBytes(path("saved.mhs")));  // no source gamma: nothing to correct
}

// Each refusal is one line with status 2; nothing is written: an existing -o
// and an existing --save-settings-record keep their bytes.
TEST_F(MediahostCompressorSettings, RefusalsWriteNothing) {
  const std::string raw = pattern("zoneplate", "32");
  encode("crcn", raw, "32", path("ok.mhs"), "--save-settings-record " + path("good"));
  const std::vector<uint8_t> good = ReadBytes(path("good"));
  ASSERT_EQ(good.size(), 30u);
  auto recordWith = [&](size_t at, uint8_t value) {
    std::vector<uint8_t> r = good;
    r[at] = value;
    return r;
  };
  std::vector<uint8_t> oldCort(good.begin(), good.begin() + 28);
  struct Record {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  const Record records[] = {
      {"tag", recordWith(0, 'x')},
      {"short", oldCort},
      {"long", std::vector<uint8_t>(31)},
      {"colour-tag", recordWith(4, 'p')},
      {"primaries", recordWith(8, 1)},
      {"count", recordWith(14, 3)},
      {"detail", recordWith(15, 5)},
      {"flag", recordWith(24, 2)},
      {"filter", recordWith(27, 2)},
      {"alpha", recordWith(28, 7)},
      {"gamma", recordWith(29, 0)},
      {"aspect",
       [&] {
         std::vector<uint8_t> r = recordWith(26, 1);
         r[16] = 0x80;  // negative spacing
         return r;
       }()},
      {"empty", {}},
  };
  for (const Record& r : records) WriteBytes(path(std::string("r-") + r.name), r.bytes);

  struct Case {
    std::string codec, options, message;
  };
  const Case cases[] = {
      {"crcn", "--chroma-filter yes", "bad --chroma-filter 'yes' (on or off)"},
      {"crcn", "--gamma 2", "bad --gamma '2' (correct or keep)"},
      {"crcn", "--source-gamma 0", "bad --source-gamma '0'"},
      {"crcn", "--source-gamma 10.5", "bad --source-gamma '10.5'"},
      {"crcn", "--source-gamma 1.8x", "bad --source-gamma '1.8x'"},
      {"crcn", "--source-gamma -2", "bad --source-gamma '-2'"},
      {"crcn", "--color 1,1", "bad --color '1,1'"},
      {"crcn", "--color 256,1,1", "bad --color '256,1,1'"},
      {"crcn", "--color 1,1,1,1", "bad --color '1,1,1,1'"},
      {"crcn", "--pixel-aspect 0:1", "bad --pixel-aspect '0:1'"},
      {"crcn", "--pixel-aspect 2147483648:1", "bad --pixel-aspect '2147483648:1'"},
      {"crcn", "--pixel-aspect 4/3", "bad --pixel-aspect '4/3'"},
      {"crcn", "--alpha on", "--alpha is for codec type 'cr4h': 'crcn' has no alpha channel"},
      {"cr4h", "--chroma-filter on", "--chroma-filter is for the Corlen 4:2:2 codec types"},
      {"v210", "--gamma keep", "--gamma is for the Corlen codec types"},
      {"crcn", "--chroma-filter off --via plugin",
       "--chroma-filter is a setting of the compressor component: give --via component"},
      {"crcn", "--settings-record " + path("good") + " --via plugin",
       "--settings-record is a setting of the"},
      {"crcn", "--save-settings-record " + path("out.mhs"),
       "-o and --save-settings-record name the same file"},
      {"crcn", "--settings-record " + path("r-tag"), "its tag is neither 'cort' nor 'cors'"},
      {"crcn", "--settings-record " + path("r-short"), "a 'cort' record is 30 bytes, not 28"},
      {"crcn", "--settings-record " + path("r-long"), "is 31 bytes: a settings record is 30 bytes"},
      {"crcn", "--settings-record " + path("r-empty"), "is 0 bytes"},
      {"crcn", "--settings-record " + path("r-colour-tag"), "byte 4: its colour tag is not 'nclc'"},
      {"crcn", "--settings-record " + path("r-primaries"), "byte 8: colour primaries code 258"},
      {"crcn", "--settings-record " + path("r-count"), "byte 14: field count 3 (1 or 2)"},
      {"crcn", "--settings-record " + path("r-detail"), "byte 15: field detail 5 (0, 9 or 14)"},
      {"crcn", "--settings-record " + path("r-flag"), "byte 24: colour set flag 2 (0 or 1)"},
      {"crcn", "--settings-record " + path("r-filter"), "byte 27: chroma filter flag 2 (0 or 1)"},
      {"crcn", "--settings-record " + path("r-alpha"), "byte 28: alpha state 7 (0, 1 or 255)"},
      {"crcn", "--settings-record " + path("r-gamma"), "byte 29: gamma code 0 (1 or 2)"},
      {"crcn", "--settings-record " + path("r-aspect"), "byte 16: pixel aspect spacings must be positive"},
  };
  const std::vector<uint8_t> kept = {'k', 'e', 'p', 't'};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.codec + " " + c.options);
    WriteBytes(path("out.mhs"), kept);
    WriteBytes(path("saved"), kept);
    const bool saves = c.options.find("--save-settings-record") == std::string::npos;
    const CommandResult r =
        run("encode --codec " + c.codec + " -i " + raw + " --pixfmt 32 --size 96x48 -o " + path("out.mhs") +
            (saves ? " --save-settings-record " + path("saved") : "") + " " + c.options);
    ExpectOneLineFailure(r, c.message);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(ReadBytes(path("out.mhs")), kept);
    EXPECT_EQ(ReadBytes(path("saved")), kept);
  }
  // The AVC-Intra encoder takes none of them.
  for (const char* option : {"--chroma-filter on", "--gamma keep", "--settings-record x"}) {
    SCOPED_TRACE(option);
    WriteBytes(path("out.h264"), kept);
    const CommandResult r = run("encode --codec avci --format 33 -i " + raw +
                                " --pixfmt v210 --size 1920x1080 -o " + path("out.h264") + " " + option);
    ExpectOneLineFailure(r,
                         "is a setting of the Corlen compressor: the AVC-Intra encoder has no such setting");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(ReadBytes(path("out.h264")), kept);
  }
  const CommandResult help = run("--help");
  for (const char* option :
       {"--settings-record FILE", "--save-settings-record FILE", "--chroma-filter on|off",
        "--gamma correct|keep", "--source-gamma G", "--color P,T,M", "--pixel-aspect H:V", "--alpha on|off",
        "--via plugin refuses them"})
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
}

}  // namespace
