// mediahost encode --codec avci as a command: raw 'v210' and '2vuy' files of
// every class and raster become AVC-Intra elementary streams whose access
// units have the coded size, the NAL units in the order of the format, the
// bytes of the library's own encoding, and decode to its reconstruction; the
// stream wraps unchanged; what does not fit is refused with one line and no
// output file.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "avc_encoder/library/AvcEncoder.h"
#include "avc_encoder/library/internal/AvcEncoderContext.h"
#include "avc_encoder/tests/AvcTestDecoder.h"
#include "avc_encoder/tests/AvcTestSources.h"
#include "tools/mediahost/tests/MediahostTestRun.h"

namespace {

using mediahost_test::CommandResult;
using mediahost_test::ReadBytes;
using mediahost_test::WriteBytes;

class MediahostAvci : public mediahost_test::MediahostTest {};

// NAL units of an Annex B stream: offset of the start code and the type.
struct Nal {
  size_t at;
  int type;
};
std::vector<Nal> NalUnits(const uint8_t* d, size_t size) {
  std::vector<Nal> out;
  for (size_t i = 0; i + 3 < size; ++i)
    if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1) {
      out.push_back({i > 0 && d[i - 1] == 0 ? i - 1 : i, d[i + 3] & 0x1F});
      i += 3;
    }
  return out;
}

struct Case {
  std::string format;
  uint32_t code;
  int width, height;
  const char* field;
  const char* pixfmt;
};

// A picture as a raw 'v210' file holds it: lines of whole 6-pixel groups.
std::vector<uint8_t> HostV210(const avctest::Picture& p) {
  const std::vector<uint8_t> packed = avctest::PackV210(p);
  const size_t stride = size_t(p.width + 47) / 48 * 128, row = size_t(p.width + 5) / 6 * 16;
  std::vector<uint8_t> out;
  for (int y = 0; y < p.height; ++y)
    out.insert(out.end(), packed.begin() + std::ptrdiff_t(stride * size_t(y)),
               packed.begin() + std::ptrdiff_t(stride * size_t(y) + row));
  return out;
}

// The frames of a case as raw bytes, and their pictures.
std::vector<avctest::Picture> Pictures(const Case& k, int frames) {
  std::vector<avctest::Picture> v;
  for (int f = 0; f < frames; ++f)
    v.push_back(avctest::MakePicture(avctest::Content::Gradients, k.width, k.height, false, 3, f));
  return v;
}

// Two 'v210' frames of a case's pictures, raw.
std::vector<uint8_t> TwoV210Frames(const Case& k) {
  std::vector<uint8_t> raw;
  for (const avctest::Picture& p : Pictures(k, 2)) {
    const std::vector<uint8_t> b = HostV210(p);
    raw.insert(raw.end(), b.begin(), b.end());
  }
  return raw;
}

TEST_F(MediahostAvci, StreamsOfEveryClassAndRaster) {
  const Case cases[] = {
      {"MEFT_KX_AVC_I_100_1080_5994i", 33, 1920, 1080, "tff", "v210"},
      {"34", 34, 1920, 1080, "tff", "2vuy"},
      {"MEFT_KX_AVC_I_200_1080_2997p", 67, 1920, 1080, "progressive", "v210"},
      {"MEFT_KX_AVC_I_50_1080_5994i", 1, 1920, 1080, "tff", "v210"},
      {"MEFT_KX_AVC_I_50_1080_25p", 4, 1440, 1080, "progressive", "v210"},
      {"MEFT_KX_AVC_I_50_720_5994p", 8, 1280, 720, "progressive", "v210"},
      {"MEFT_KX_AVC_I_100_720_50p", 41, 1280, 720, "progressive", "2vuy"},
      {"MEFT_KX_AVC_I_200_720_2398p", 74, 1280, 720, "progressive", "v210"},
  };
  constexpr int kFrames = 3;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.format);
    const std::vector<avctest::Picture> pictures = Pictures(k, kFrames);
    std::vector<uint8_t> raw, frameBytes;
    for (const avctest::Picture& p : pictures) {
      frameBytes = std::string(k.pixfmt) == "v210" ? HostV210(p) : avctest::PackUYVY(p);
      raw.insert(raw.end(), frameBytes.begin(), frameBytes.end());
    }
    WriteBytes(path("in.raw"), raw);
    const CommandResult r =
        run("encode --codec avci --format " + k.format + " -i " + path("in.raw") + " --pixfmt " + k.pixfmt +
            " --size " + std::to_string(k.width) + "x" + std::to_string(k.height) + " --field " + k.field +
            " -o " + path("out.h264") + " --json");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\"frames\":3"), std::string::npos) << r.out;
    const std::vector<uint8_t> stream = ReadBytes(path("out.h264"));
    const uint32_t size = avcuCodedFrameSize(k.code);
    ASSERT_EQ(stream.size(), size_t(size) * kFrames + 512);

    // The library in this process, with its reconstruction kept.
    avcuEncoderContext* e = nullptr;
    const avcuOpenParams params{2, k.code};
    ASSERT_EQ(avcuOpenEncoder(&params, &e), kAvcuOk);
    const avciEncodingParameters& p = *e->params;
    const size_t luma = size_t(p.width) * p.height, chroma = luma / (p.class50 ? 4 : 2);
    std::vector<uint16_t> recon(luma + 2 * chroma);
    e->frame->reconstruction = recon.data();
    avctest::Decoder decoder(p);
    size_t at = 0;
    for (int f = 0; f < kFrames; ++f) {
      const size_t bytes = size + (f == 0 ? 512 : 0);
      const uint8_t* au = stream.data() + at;
      // NAL units: the block's delimiter and parameter sets on the first,
      // the picture's own delimiter (6 bytes) on the others, the SEI, then
      // the slices.
      const std::vector<Nal> nals = NalUnits(au, bytes);
      ASSERT_GE(nals.size(), 4u);
      size_t i = 0;
      EXPECT_EQ(nals[i].type, 9);
      EXPECT_EQ(nals[i].at, 0u);
      EXPECT_EQ(nals[i + 1].at - nals[i].at, 6u) << "the delimiter is 00 00 00 01 09 10";
      ++i;
      if (f == 0) {
        EXPECT_EQ(nals[i++].type, 7);
        EXPECT_EQ(nals[i++].type, 8);
        ASSERT_EQ(nals[i].type, 12) << "the picture behind the block opens with a filler unit";
        EXPECT_EQ(nals[i].at, 512u);
        ++i;
      }
      EXPECT_EQ(nals[i].type, 6) << "the SEI";
      int slices = 0;
      for (; i < nals.size(); ++i) {
        if (nals[i].type == 5) ++slices;
        EXPECT_TRUE(nals[i].type == 5 || nals[i].type == 6 || nals[i].type == 12) << nals[i].type;
      }
      EXPECT_EQ(slices, p.uhd ? 8 : 10);
      // The library's own bytes, and its reconstruction from the decoder.
      std::vector<uint8_t> mine(size_t(size) + 512);
      avcuStreamOutput o{mine.data(), 0, 0, 0, 0};
      const bool v210 = std::string(k.pixfmt) == "v210";
      const std::vector<uint8_t> source =
          v210 ? avctest::PackV210(pictures[size_t(f)]) : avctest::PackUYVY(pictures[size_t(f)]);
      const bool codedWidth = p.class50 && k.width != (p.height == 1088 ? 1920 : 1280);
      const avcuStreamInput input{
          e, source.data(),
          (v210 ? kAvcuPixelV210 : kAvcuPixelUYVY) | (codedWidth ? kAvcuCodedWidthSource : 0u)};
      ASSERT_EQ(avcuEncodeStream(&input, &o), kAvcuOk);
      ASSERT_EQ(o.bytesWritten, bytes);
      EXPECT_TRUE(std::equal(mine.begin(), mine.begin() + std::ptrdiff_t(bytes), au)) << "frame " << f;
      const avci::FrameDecodeReport report = decoder.decode(au, bytes);
      EXPECT_TRUE(report.exact()) << "frame " << f;
      for (int c = 0; c < 3; ++c) {
        const uint16_t* want = recon.data() + (c == 0 ? 0 : luma + size_t(c - 1) * chroma);
        EXPECT_TRUE(std::equal(decoder.plane(c).begin(), decoder.plane(c).end(), want)) << "frame " << f;
      }
      at += bytes;
    }
    EXPECT_EQ(avcuCloseEncoder(e), kAvcuOk);
  }
}

TEST_F(MediahostAvci, TheStreamWrapsUnchanged) {
  const Case k{"MEFT_KX_AVC_I_100_1080_5994i", 33, 1920, 1080, "tff", "v210"};
  WriteBytes(path("in.v210"), TwoV210Frames(k));
  ASSERT_EQ(
      run("encode --codec avci --format 33 -i " + path("in.v210") +
          " --pixfmt v210 --size 1920x1080 --rate 30000/1001 --start '10:00:00;00' -o " + path("a.h264"))
          .status,
      0);
  const CommandResult w = run("wrap --type 63 --essence avci --rate 30000/1001 -i " + path("a.h264") +
                              " -o " + path("a.mxf") + " --json");
  EXPECT_EQ(w.status, 0) << w.err;
  EXPECT_NE(w.out.find("\"frames\":2"), std::string::npos) << w.out;
}

// --start counts pictures; the stream's time code counts at 25 or 30 and
// steps once per two pictures at 50 and 60, once per four at 100 and 120, so
// the host hands the encoder the frames in that base. Expected bytes are the
// packed BCD time code of the first picture (frames with the drop bit 0x40,
// seconds, minutes, hours).
TEST_F(MediahostAvci, StartAboveThirtyIsCountedInTheTimecodeBase) {
  WriteBytes(path("one.v210"), HostV210(avctest::MakePicture(avctest::Content::Flat, 1280, 720, false)));
  struct StartCase {
    uint32_t format;
    const char* start;
    uint8_t f, s, m, h;
  };
  const StartCase cases[] = {
      {41, "10:00:00:30", 0x15, 0x00, 0x00, 0x10},  // 50p: 30 pictures = 15 at 25
      {41, "10:00:00:48", 0x24, 0x00, 0x00, 0x10},  // the last pair of a second
      {40, "00:00:59;58", 0x69, 0x59, 0x00, 0x00},  // 59.94p: ;29 at 30, drop bit set
      {40, "00:01:00;04", 0x42, 0x00, 0x01, 0x00},  // first label after the drop: ;02 at 30
      {46, "01:00:00:96", 0x24, 0x00, 0x00, 0x01},  // 100p: 96 pictures = 24 at 25
      {12, "00:00:00:96", 0x24, 0x00, 0x00, 0x00},  // 119.88p: 96 pictures = 24 at 30
      {45, "10:00:00:24", 0x24, 0x00, 0x00, 0x10},  // 25p is counted as given
  };
  for (const StartCase& c : cases) {
    const CommandResult r =
        run("encode --codec avci --format " + std::to_string(c.format) + " -i " + path("one.v210") +
            " --pixfmt v210 --size 1280x720 --start '" + c.start + "' -o " + path("s.h264"));
    ASSERT_EQ(r.status, 0) << c.start << ": " << r.err;
    const std::vector<uint8_t> b = ReadBytes(path("s.h264"));
    const std::string umid = "UMID";
    const auto at = std::search(b.begin(), b.end(), umid.begin(), umid.end());
    ASSERT_NE(at, b.end()) << c.start;
    // The time code message holds "UMID" at 24 and the picture's time code at 30, 31, 33 and 34.
    const size_t tc = size_t(at - b.begin()) + 6;
    ASSERT_LT(tc + 4, b.size());
    EXPECT_EQ(b[tc], c.f) << c.format << " " << c.start;
    EXPECT_EQ(b[tc + 1], c.s) << c.format << " " << c.start;
    EXPECT_EQ(b[tc + 3], c.m) << c.format << " " << c.start;
    EXPECT_EQ(b[tc + 4], c.h) << c.format << " " << c.start;
  }
  // Wrapped with the same --start, the file's start names the same picture.
  ASSERT_EQ(run("encode --codec avci --format 41 -i " + path("one.v210") +
                " --pixfmt v210 --size 1280x720 --start 10:00:00:30 -o " + path("w.h264"))
                .status,
            0);
  ASSERT_EQ(
      run("wrap --type 58 --essence avci -i " + path("w.h264") + " --start 10:00:00:30 -o " + path("w.mxf"))
          .status,
      0);
  const CommandResult info = run("mxf-info " + path("w.mxf"));
  EXPECT_NE(info.out.find("edit rate 50/1, start 10:00:00:30"), std::string::npos) << info.out;
  // A picture between two steps of the stream's time code is refused.
  for (const char* args : {"--format 41 --start 10:00:00:31", "--format 46 --start 10:00:00:30"}) {
    const CommandResult bad = run(std::string("encode --codec avci ") + args + " -i " + path("one.v210") +
                                  " --pixfmt v210 --size 1280x720 -o " + path("x.h264"));
    EXPECT_NE(bad.status, 0) << args;
    EXPECT_NE(bad.err.find("must be a multiple of"), std::string::npos) << args << ": " << bad.err;
    EXPECT_EQ(std::count(bad.err.begin(), bad.err.end(), '\n'), 1) << bad.err;
    EXPECT_FALSE(std::filesystem::exists(path("x.h264"))) << args;
  }
}

// A file type of several rates takes the one the stream declares without
// --rate, and one it does not take is refused naming both.
TEST_F(MediahostAvci, WrapTakesTheRateTheStreamDeclares) {
  const Case k{"MEFT_KX_AVC_I_50_720_5994p", 8, 1280, 720, "progressive", "v210"};
  WriteBytes(path("in.v210"), TwoV210Frames(k));
  ASSERT_EQ(run("encode --codec avci --format 8 -i " + path("in.v210") +
                " --pixfmt v210 --size 1280x720 -o " + path("a.h264"))
                .status,
            0);
  // File type 45 takes 24000/1001, 30000/1001 and 60000/1001; 46 takes 25/1 and 50/1.
  const CommandResult w = run("wrap --type 45 --essence avci -i " + path("a.h264") + " -o " + path("a.mxf"));
  ASSERT_EQ(w.status, 0) << w.err;
  const CommandResult info = run("mxf-info " + path("a.mxf"));
  EXPECT_NE(info.out.find("picture: edit rate 60000/1001,"), std::string::npos) << info.out;
  const CommandResult other =
      run("wrap --type 46 --essence avci -i " + path("a.h264") + " -o " + path("b.mxf"));
  ExpectOneLineFailure(other,
                       path("a.h264") +
                           ": the stream's frame rate 60000/1001 is not one file type 46 (AVC-Intra 50) "
                           "takes (25/1 or 50/1)\n");
  EXPECT_EQ(other.status, 2);
  EXPECT_FALSE(std::filesystem::exists(path("b.mxf")));
  // 119.88 (format 12) is no edit rate at all: refused as such, not asked
  // for with a --rate that could not give it.
  ASSERT_EQ(run("encode --codec avci --format 12 -i " + path("in.v210") +
                " --pixfmt v210 --size 1280x720 -o " + path("c.h264"))
                .status,
            0);
  const CommandResult fast =
      run("wrap --type 45 --essence avci -i " + path("c.h264") + " -o " + path("c.mxf"));
  ExpectOneLineFailure(
      fast, path("c.h264") + ": the stream's frame rate 120000/1001 is no edit rate a file type takes\n");
  EXPECT_EQ(fast.status, 2);
  EXPECT_FALSE(std::filesystem::exists(path("c.mxf")));
}

// --rate is checked against the format's own rate, also one whose terms a
// packed edit rate cannot hold (119.88 is 120000/1001), and the refusal
// names a rate that the check takes.
TEST_F(MediahostAvci, RateIsTheFormatsOwnFraction) {
  const Case k{"MEFT_KX_AVC_I_100_720_5994p", 40, 1280, 720, "progressive", "v210"};
  WriteBytes(path("in.v210"), TwoV210Frames(k));
  struct RateCase {
    const char* format;
    const char* rate;
    const char* refusal;  // empty: taken
  };
  const RateCase cases[] = {
      {"44", "120000/1001", ""},
      {"12", "120000/1001", ""},
      {"40", "60000/1001", ""},
      {"46", "100", ""},
      {"46", "200/2", ""},
      {"44", "120", "--rate 120 does not fit format 44 (720p 119.88: 120000/1001)\n"},
      {"40", "120000/1001", "--rate 120000/1001 does not fit format 40 (720p 59.94: 60000/1001)\n"},
      {"44", "0/1001", "bad --rate '0/1001' (expected N/D)\n"},
      {"44", "4294967296/1", "bad --rate '4294967296/1' (expected N/D)\n"},
  };
  for (const RateCase& c : cases) {
    SCOPED_TRACE(std::string(c.format) + " " + c.rate);
    std::filesystem::remove(path("a.h264"));
    const CommandResult r =
        run(std::string("encode --codec avci --format ") + c.format + " --rate " + c.rate + " -i " +
            path("in.v210") + " --pixfmt v210 --size 1280x720 -o " + path("a.h264"));
    if (*c.refusal) {
      ExpectOneLineFailure(r, c.refusal);
      EXPECT_EQ(r.status, 2);
      EXPECT_FALSE(std::filesystem::exists(path("a.h264")));
    } else {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_TRUE(std::filesystem::exists(path("a.h264")));
    }
  }
}

TEST_F(MediahostAvci, TheSummaryGivesTheStreamsBytesAFrame) {
  // The first picture carries the 512-byte parameter-set block, the second
  // not: the figure a frame is the stream's bytes over its frames, in the
  // text as in the JSON.
  const Case k{"MEFT_KX_AVC_I_100_1080_5994i", 33, 1920, 1080, "tff", "v210"};
  WriteBytes(path("in.v210"), TwoV210Frames(k));
  const std::string args =
      "encode --codec avci --format 33 -i " + path("in.v210") + " --pixfmt v210 --size 1920x1080 -o ";
  const CommandResult text = run(args + path("a.h264"));
  ASSERT_EQ(text.status, 0) << text.err;
  const CommandResult json = run(args + path("b.h264") + " --json");
  ASSERT_EQ(json.status, 0) << json.err;
  const size_t size = ReadBytes(path("a.h264")).size();
  EXPECT_EQ(size % 2, 0u);
  EXPECT_NE(text.out.find("(" + std::to_string(size / 2) + " a frame)"), std::string::npos) << text.out;
  EXPECT_NE(json.out.find("\"bytes_per_frame\":" + std::to_string(size / 2) + ","), std::string::npos)
      << json.out;
}

// Every access unit of a class has the class's fixed size: a stream cut
// short (or grown) fails, as a damaged frame does, at the first unit of
// another size, with one line naming the frame, its size and the sizes the
// class takes, exit status 1 and no output; a stream that ends at a unit
// boundary is only shorter.
TEST_F(MediahostAvci, UnitsOfAnotherSizeThanTheClassesAreDamagedFrames) {
  struct Class {
    const char* family;
    uint32_t code;  // a format code of the class at the stream's raster and rate
  };
  struct Stream {
    Case k;
    std::vector<Class> classes;  // the classes of the stream's raster and rate, the stream's own first
  };
  const Stream streams[] = {
      {{"MEFT_KX_AVC_I_100_1080_5994i", 33, 1920, 1080, "tff", "v210"},
       {{"AVC-Intra 100", 33}, {"AVC-Intra 200", 65}}},
      {{"MEFT_KX_AVC_I_50_720_5994p", 8, 1280, 720, "progressive", "v210"}, {{"AVC-Intra 50", 8}}},
  };
  auto sizes = [](const Class& c) {
    const uint32_t e = avcuCodedFrameSize(c.code);
    return std::string(c.family) + " takes " + std::to_string(e + 512) +
           " bytes with a 512-byte parameter-set block or " + std::to_string(e) + " without";
  };
  for (const Stream& st : streams) {
    SCOPED_TRACE(st.k.format);
    std::vector<uint8_t> raw;
    for (const avctest::Picture& p : Pictures(st.k, 3)) {
      const std::vector<uint8_t> b = HostV210(p);
      raw.insert(raw.end(), b.begin(), b.end());
    }
    WriteBytes(path("in.v210"), raw);
    ASSERT_EQ(run("encode --codec avci --format " + std::to_string(st.k.code) + " -i " + path("in.v210") +
                  " --pixfmt v210 --size " + std::to_string(st.k.width) + "x" + std::to_string(st.k.height) +
                  " --field " + st.k.field + " -o " + path("whole.h264"))
                  .status,
              0);
    const std::vector<uint8_t> whole = ReadBytes(path("whole.h264"));
    const size_t e = avcuCodedFrameSize(st.k.code), last = 512 + 2 * e;
    ASSERT_EQ(whole.size(), last + e);
    ASSERT_EQ(run("decode -i " + path("whole.h264") + " --pixfmt v210 -o " + path("whole.v210")).status, 0);
    const std::vector<uint8_t> decoded = ReadBytes(path("whole.v210"));
    ASSERT_EQ(decoded.size() % 3, 0u);
    // The last unit's slices end where its zero padding begins.
    size_t slicesEnd = whole.size();
    while (whole[slicesEnd - 1] == 0) --slicesEnd;
    ASSERT_GT(slicesEnd, last + 20000);
    ASSERT_LT(slicesEnd, whole.size() - 1000);
    // The first slice of the first unit, behind the parameter-set block.
    const std::vector<Nal> nals = NalUnits(whole.data(), e + 512);
    const auto slice = std::find_if(nals.begin(), nals.end(), [](const Nal& n) { return n.type == 5; });
    ASSERT_NE(slice, nals.end());
    std::vector<uint8_t> grown = whole;
    for (int i = 0; i < 1000; ++i) grown.push_back(uint8_t(37 * i | 1));

    struct Cut {
      const char* name;
      std::vector<uint8_t> bytes;
      int frames;         // decoded; -1: the stream fails at a unit of another size
      int frame;          // the unit that fails
      bool parameterSet;  // it opens with the parameter-set block
    };
    auto keep = [&](size_t n) {
      return std::vector<uint8_t>(whole.begin(), whole.begin() + std::ptrdiff_t(n));
    };
    const Cut cuts[] = {
        {"intact", whole, 3, 0, false},
        {"a whole unit short", keep(last), 2, 0, false},
        {"inside the last unit's padding", keep((slicesEnd + whole.size()) / 2), -1, 2, false},
        {"inside the last unit's slices", keep(slicesEnd - 5000), -1, 2, false},
        {"one byte short", keep(whole.size() - 1), -1, 2, false},
        {"bytes after the last unit", grown, -1, 2, false},
        {"inside the first unit behind its parameter-set block", keep(slice->at + 64), -1, 0, true},
    };
    for (const Cut& c : cuts) {
      SCOPED_TRACE(c.name);
      WriteBytes(path("cut.h264"), c.bytes);
      for (const char* via : {"", " --via component"}) {
        SCOPED_TRACE(via);
        // What a failed decode leaves: the files as they were.
        WriteBytes(path("o.v210"), {'o', 'l', 'd'});
        std::filesystem::remove(path("o.png"));
        const CommandResult d = run("decode -i " + path("cut.h264") + " --pixfmt v210" + via + " -o " +
                                    path("o.v210") + " --png " + path("o.png"));
        if (c.frames >= 0) {
          ASSERT_EQ(d.status, 0) << d.err;
          EXPECT_NE(d.out.find("decoded " + std::to_string(c.frames) + " frames"), std::string::npos)
              << d.out;
          EXPECT_EQ(
              ReadBytes(path("o.v210")),
              std::vector<uint8_t>(decoded.begin(),
                                   decoded.begin() + std::ptrdiff_t(decoded.size() / 3 * size_t(c.frames))));
          EXPECT_TRUE(std::filesystem::exists(path("o.png")));
          continue;
        }
        const size_t at = c.frame == 0 ? 0 : 512 + size_t(c.frame) * e;
        std::string message = path("cut.h264") + ": byte " + std::to_string(at) + ": frame " +
                              std::to_string(c.frame) + ": an AVC-Intra access unit of " +
                              std::to_string(c.bytes.size() - at) + " bytes" +
                              (c.parameterSet ? " with a 512-byte parameter-set block" : "");
        // The first unit has no class yet: every class of its raster and rate is named.
        for (size_t k = 0; k < (c.frame == 0 ? st.classes.size() : 1); ++k)
          message += ", " + sizes(st.classes[k]);
        ExpectOneLineFailure(d, message + "\n");
        EXPECT_EQ(d.status, 1);
        EXPECT_EQ(ReadBytes(path("o.v210")), (std::vector<uint8_t>{'o', 'l', 'd'}));
        EXPECT_FALSE(std::filesystem::exists(path("o.png")));
      }
    }
  }
}

TEST_F(MediahostAvci, WhatDoesNotFitIsRefusedWithOneLineAndNoOutput) {
  const std::vector<uint8_t> frame =
      HostV210(avctest::MakePicture(avctest::Content::Flat, 1920, 1080, false));
  WriteBytes(path("one.v210"), frame);
  WriteBytes(path("short.v210"), std::vector<uint8_t>(frame.begin(), frame.end() - 100));
  std::vector<uint8_t> twoAndABit = frame;
  twoAndABit.insert(twoAndABit.end(), frame.begin(), frame.begin() + 5000);
  WriteBytes(path("long.v210"), twoAndABit);
  const std::string in = " -i " + path("one.v210") + " -o " + path("x.h264");
  const std::string cases[] = {
      "--format MEFT_KX_AVC_I_100_1080_5994x --pixfmt v210 --size 1920x1080" + in,
      "--format 15 --pixfmt v210 --size 1920x1080" + in,
      "--format 258 --pixfmt v210 --size 1920x1080" + in,
      "--format 33 --pixfmt v210 --size 1280x720" + in,
      "--format 35 --pixfmt v210 --size 1440x1080" + in,
      "--format 33 --pixfmt yuvs --size 1920x1080" + in,
      "--format 33 --pixfmt v210 --size 1920x1080 --field bff" + in,
      "--format 35 --pixfmt v210 --size 1920x1080 --field tff" + in,
      "--format 35 --pixfmt v210 --size 1920x1080 --rate 25" + in,
      "--format 35 --pixfmt v210 --size 1920x1080 --start 10:00:61:00" + in,
      // Drop frame at 25 fps, and a label that drop-frame counting skips.
      "--format 36 --pixfmt v210 --size 1920x1080 --start '10:00:00;00'" + in,
      "--format 33 --pixfmt v210 --size 1920x1080 --start '01:01:00;00'" + in,
      "--format 35 --pixfmt v210 --size 1920x1080 -i " + path("short.v210") + " -o " + path("x.h264"),
      "--format 35 --pixfmt v210 --size 1920x1080 -i " + path("long.v210") + " -o " + path("x.h264"),
  };
  for (const std::string& args : cases) {
    const CommandResult r = run("encode --codec avci " + args);
    EXPECT_NE(r.status, 0) << args;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << args << ": " << r.err;
    EXPECT_FALSE(std::filesystem::exists(path("x.h264"))) << args;
  }
}

// An incomplete last frame is named by where it starts, whole frames into
// the input, whether the input is a file or a pipe.
TEST_F(MediahostAvci, AnIncompleteFrameIsNamedWhereItStartsInAFileAndAPipe) {
  std::vector<uint8_t> raw = HostV210(avctest::MakePicture(avctest::Content::Flat, 1280, 720, false));
  ASSERT_EQ(raw.size(), 2465280u);  // 720 lines of 214 groups of 16 bytes
  raw.insert(raw.end(), raw.begin(), raw.begin() + 5000);
  WriteBytes(path("long.v210"), raw);
  const std::string args =
      "encode --codec avci --format 41 --pixfmt v210 --size 1280x720 -o " + path("x.h264");
  const CommandResult file = run(args + " -i " + path("long.v210"));
  const CommandResult pipe = run(args + " -i /dev/stdin", "cat " + path("long.v210") + " |");
  for (const CommandResult* r : {&file, &pipe}) {
    EXPECT_NE(r->status, 0);
    EXPECT_NE(r->err.find(": byte 2465280: not a whole number of 1280x720 v210 frames"), std::string::npos)
        << r->err;
    EXPECT_FALSE(std::filesystem::exists(path("x.h264")));
  }
}

TEST_F(MediahostAvci, ListShowsTheNamesAndCodes) {
  const CommandResult r = run("list");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("MEFT_KX_AVC_I_100_1080_5994i  33"), std::string::npos);
  EXPECT_NE(r.out.find("MEFT_KX_AVC_I_50_720_2398p  10"), std::string::npos);
  EXPECT_NE(r.out.find("  60  Class 100 4K 25"), std::string::npos);
  const CommandResult j = run("list --json");
  EXPECT_NE(j.out.find("{\"name\":\"MEFT_KX_AVC_I_200_1080_2997p\",\"code\":67}"), std::string::npos);
}

}  // namespace
