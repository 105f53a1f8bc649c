// mediahost decode on AVC-Intra elementary streams: the bundles it lists,
// recognition and splitting of the stream, the codec type, every format of a
// class through both deliverables with the same bytes, half size, the
// reference members, references, snapshots, and damaged streams.
#include "AvciGlueTestSupport.h"
#include "MediahostAvciSupport.h"

namespace mediahost_avci {
namespace {

const Raster& Class100() { return Rasters()[3]; }  // 1280x720 4:2:2

TEST_F(MediahostAvci, ListShowsBothBundles) {
  const CommandResult r = run("list");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("com.varnel.codexa.Itarra"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("AVCIVideoDecoder_CreateInstance  exported  ai12 ai13"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("com.varnel.halvern.Itavel"), std::string::npos);
  for (const char* type : {"ai12", "ai15", "ai1p", "ai52", "ai55", "ai5p"})
    EXPECT_NE(
        r.out.find(std::string("AVCIDecompressorComponentDispatch exported  ") + type + " vrnl AVC-Intra"),
        std::string::npos)
        << type;
  EXPECT_EQ(r.out.find("MISSING"), std::string::npos);
  const CommandResult json = run("list --json");
  EXPECT_NE(json.out.find("\"entry_point\":\"AVCIVideoDecoder_CreateInstance\",\"exported\":true"),
            std::string::npos);
}

// A Class 100 stream: every format each deliverable offers, the two giving
// the same bytes where both offer a format, 'v216' the core's planar samples.
TEST_F(MediahostAvci, EveryFormatOfAClassThroughBothDeliverables) {
  const Raster& r = Class100();
  const std::string in = streamFile(r, 2);
  const std::vector<const char*> plugin = {"v216", "v210", "2vuy", "r4fl", "r408"};
  const std::vector<const char*> component = {"2vuy", "v210", "v216", "r408", "r4fl", "b64a"};
  std::map<std::string, std::vector<uint8_t>> byPlugin;
  for (const char* f : plugin) {
    const CommandResult d = run("decode -i " + in + " --pixfmt " + f + " -o " + path("p.raw") + " --json");
    ASSERT_EQ(d.status, 0) << f << ": " << d.err;
    EXPECT_NE(d.out.find("\"codec\":\"ai1p\",\"frames\":2"), std::string::npos) << d.out;
    EXPECT_NE(d.out.find("\"via\":\"plugin\""), std::string::npos);
    byPlugin[f] = ReadBytes(path("p.raw"));
  }
  for (const char* f : component) {
    const CommandResult d =
        run("decode -i " + in + " --pixfmt " + f + " --via component -o " + path("c.raw"));
    ASSERT_EQ(d.status, 0) << f << ": " << d.err;
    const std::vector<uint8_t> bytes = ReadBytes(path("c.raw"));
    if (byPlugin.count(f)) {
      EXPECT_EQ(bytes, byPlugin[f]) << f;
    }
    EXPECT_FALSE(bytes.empty());
  }
  // 'v216' carries the decoder core's planar samples.
  const std::vector<uint8_t>& v216 = byPlugin["v216"];
  ASSERT_EQ(v216.size(), size_t(2 * 1280 * 720 * 4));
  for (int frame = 0; frame < 2; ++frame) {
    const Planes core = CorePlanes(r, Picture(r, uint32_t(frame + 1)).stream);
    const std::vector<uint8_t> one(v216.begin() + long(frame) * 1280 * 720 * 4,
                                   v216.begin() + long(frame + 1) * 1280 * 720 * 4);
    for (int y = 0; y < 720; ++y)
      for (int x = 0; x < 1280; x += 2) {
        ASSERT_EQ(V216Word(one, 1280, x, y, 1), core.plane[0][size_t(y * core.width + x)] << 6)
            << x << "," << y;
        ASSERT_EQ(V216Word(one, 1280, x, y, 3), core.plane[0][size_t(y * core.width + x + 1)] << 6);
        ASSERT_EQ(V216Word(one, 1280, x, y, 0), core.plane[1][size_t(y * core.chromaWidth + x / 2)] << 6);
        ASSERT_EQ(V216Word(one, 1280, x, y, 2), core.plane[2][size_t(y * core.chromaWidth + x / 2)] << 6);
      }
  }
  // A 'y416' request: the plug-in of this group does not offer it.
  const CommandResult y416 = run("decode -i " + in + " --pixfmt y416 -o " + path("y.raw"));
  EXPECT_NE(y416.status, 0);
  EXPECT_NE(y416.err.find("does not offer pixel format y416"), std::string::npos) << y416.err;
}

TEST_F(MediahostAvci, HalfSizeForTheEightBitFormats) {
  const Raster& r = Class100();
  const std::string in = streamFile(r, 1);
  for (const char* f : {"2vuy", "r408"}) {
    const CommandResult a = run("decode -i " + in + " --pixfmt " + f + " --mode half -o " + path("a.raw"));
    ASSERT_EQ(a.status, 0) << f << ": " << a.err;
    EXPECT_NE(a.out.find("to 640x360"), std::string::npos) << a.out;
    const CommandResult b =
        run("decode -i " + in + " --pixfmt " + f + " --mode half --via component -o " + path("b.raw"));
    ASSERT_EQ(b.status, 0) << f << ": " << b.err;
    EXPECT_EQ(ReadBytes(path("a.raw")), ReadBytes(path("b.raw"))) << f;
    EXPECT_EQ(ReadBytes(path("a.raw")).size(), size_t(640 * 360 * (f[0] == '2' ? 2 : 4)));
  }
  const CommandResult v216 = run("decode -i " + in + " --pixfmt v216 --mode half -o " + path("v.raw"));
  EXPECT_NE(v216.status, 0);
  EXPECT_NE(v216.err.find("does not offer pixel format v216 at half size"), std::string::npos) << v216.err;
  const CommandResult quarter = run("decode -i " + in + " --pixfmt 2vuy --mode quarter -o " + path("q.raw"));
  EXPECT_EQ(quarter.status, 2);
  EXPECT_NE(quarter.err.find("--mode half"), std::string::npos) << quarter.err;
  EXPECT_EQ(run("decode -i " + in + " --pixfmt 2vuy --field top").status, 2);
  EXPECT_EQ(run("decode -i " + in + " --pixfmt 2vuy --via core").status, 2);
}

// With --cpu-flags none the plain reference members decode the same bytes as
// every tier the processor has, through both deliverables, at both sizes.
TEST_F(MediahostAvci, ReferenceMembersGiveTheSameBytes) {
  for (const Raster* r : {&Rasters()[2], &Rasters()[5]}) {  // 1080i of Class 50 and Class 100
    SCOPED_TRACE(r->codec);
    const std::string in = streamFile(*r, 1);
    for (const char* f : {"2vuy", "v210", "v216", "r408", "r4fl"}) {
      for (const char* job : {"", " --via component", " --mode half"}) {
        const std::string j = job;
        if (j == " --mode half" && std::string(f) != "2vuy" && std::string(f) != "r408") continue;
        std::vector<uint8_t> decoded[2];
        for (int reference = 0; reference < 2; ++reference) {
          const CommandResult d = run("decode -i " + in + " --pixfmt " + f + job + " -o " + path("o.raw") +
                                      (reference ? " --cpu-flags none" : ""));
          ASSERT_EQ(d.status, 0) << f << job << ": " << d.err;
          decoded[reference] = ReadBytes(path("o.raw"));
        }
        EXPECT_FALSE(decoded[0].empty());
        EXPECT_EQ(decoded[0], decoded[1]) << f << job;
      }
    }
  }
}

TEST_F(MediahostAvci, ReferencesAndSnapshots) {
  const Raster& r = Rasters()[0];  // 960x720 Class 50
  const std::string in = streamFile(r, 2);
  ASSERT_EQ(run("decode -i " + in + " --pixfmt 2vuy -o " + path("ref.raw")).status, 0);
  const CommandResult same = run("decode -i " + in + " --pixfmt 2vuy --ref " + path("ref.raw") + " --png " +
                                 path("f.png") + " --png-frame 1 --json");
  ASSERT_EQ(same.status, 0) << same.err;
  EXPECT_NE(same.out.find("\"psnr_y\":99"), std::string::npos) << same.out;
  EXPECT_NE(same.out.find("\"codec\":\"ai5p\""), std::string::npos) << same.out;
  const std::vector<uint8_t> png = ReadBytes(path("f.png"));
  ASSERT_GT(png.size(), 8u);
  EXPECT_EQ(png[1], 'P');
  // A snapshot frame without a snapshot file: refused before anything is written.
  const CommandResult noPng = run("decode -i " + in + " --pixfmt 2vuy --png-frame 1 -o " + path("o.raw"));
  EXPECT_EQ(noPng.status, 2);
  EXPECT_NE(noPng.err.find("--png-frame picks the frame of --png"), std::string::npos) << noPng.err;
  EXPECT_FALSE(std::filesystem::exists(path("o.raw")));
  // A snapshot frame past the stream's frames: refused giving what it has, nothing written.
  const CommandResult past =
      run("decode -i " + in + " --pixfmt 2vuy --png " + path("g.png") + " --png-frame 2 -o " + path("o.raw"));
  ExpectOneLineFailure(past, in + ": no frame 2 for --png: the stream has 2 frames (0 to 1)");
  EXPECT_EQ(past.status, 2);
  EXPECT_FALSE(std::filesystem::exists(path("g.png")));
  EXPECT_FALSE(std::filesystem::exists(path("o.raw")));
  // A reference with one frame fewer than the stream.
  std::vector<uint8_t> shortRef = ReadBytes(path("ref.raw"));
  shortRef.resize(shortRef.size() / 2);
  WriteBytes(path("short.raw"), shortRef);
  const CommandResult fewer = run("decode -i " + in + " --pixfmt 2vuy --ref " + path("short.raw"));
  EXPECT_NE(fewer.status, 0);
  EXPECT_NE(fewer.err.find("the reference holds fewer 960x720 2vuy frames than the stream (another raster, "
                           "another pixel format or fewer frames)"),
            std::string::npos)
      << fewer.err;
  // A reference with a frame more than the stream: it belongs to another clip.
  std::vector<uint8_t> longRef = ReadBytes(path("ref.raw"));
  longRef.resize(longRef.size() * 3 / 2);
  WriteBytes(path("long.raw"), longRef);
  const CommandResult more = run("decode -i " + in + " --pixfmt 2vuy --ref " + path("long.raw") + " --json");
  EXPECT_NE(more.status, 0);
  EXPECT_NE(more.err.find("holds more than the stream's 2 960x720 2vuy frames (another raster, another pixel "
                          "format or more frames)"),
            std::string::npos)
      << more.err;
  EXPECT_EQ(more.out.find("psnr"), std::string::npos) << more.out;
}

TEST_F(MediahostAvci, DamagedStreamsFailWithTheirOffset) {
  const Raster& r = Class100();
  const std::vector<uint8_t> good = Stream(r, 2);
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* message;
  };
  std::vector<Case> cases;
  // The second unit cut in its slices.
  cases.push_back({"cut",
                   std::vector<uint8_t>(good.begin(), good.end() - long(Picture(r, 2).stream.size() / 2)),
                   "frame 1:"});
  // A delimiter and nothing else.
  cases.push_back({"delimiter only", {0, 0, 0, 1, 9, 0x10}, "incomplete AVC-Intra access unit"});
  // A unit without parameter sets: its size is unknown.
  {
    avci::testing::TestStreamConfig c;
    c.widthMbs = 80;
    c.heightMapUnits = 45;
    c.writeParameterSets = false;
    c.accessUnitDelimiter = true;
    cases.push_back({"no sequence", avci::testing::BuildTestPicture(c).stream, "no sequence parameter set"});
  }
  // A raster that no class has.
  {
    avci::testing::TestStreamConfig c;
    c.widthMbs = 4;
    c.heightMapUnits = 3;
    c.accessUnitDelimiter = true;
    cases.push_back({"other raster", avci::testing::BuildTestPicture(c).stream, "no AVC-Intra codec type"});
  }
  // Random bytes in a slice after a good unit's delimiter and parameter sets.
  {
    const uint8_t slice[4] = {0, 0, 1, 0x65};
    const auto at = std::search(good.begin(), good.end(), slice, slice + 4);
    std::vector<uint8_t> noise(good.begin(), at + 8);
    std::mt19937 rng(5);
    for (int i = 0; i < 50000; ++i) noise.push_back(uint8_t(rng() | 1));
    cases.push_back({"noise", noise, "frame 0:"});
  }
  // A unit of another class after the stream's own.
  {
    std::vector<uint8_t> mixed = good;
    const std::vector<uint8_t> other = Stream(Rasters()[2], 1);
    mixed.insert(mixed.end(), other.begin(), other.end());
    cases.push_back({"another class", mixed, "frame 2: a 1440x"});
  }
  // A unit of the raster at another sample depth after the stream's own.
  {
    std::vector<uint8_t> mixed = good;
    avci::testing::TestStreamConfig c;
    c.widthMbs = r.width / 16;
    c.heightMapUnits = r.height / 16;
    c.bitDepth = 8;
    c.accessUnitDelimiter = true;
    const std::vector<uint8_t> other = avci::testing::BuildTestPicture(c).stream;
    mixed.insert(mixed.end(), other.begin(), other.end());
    cases.push_back({"another sample depth", mixed,
                     "frame 2: a 1280x720 progressive 4:2:2 8-bit frame in a stream of 1280x720 progressive "
                     "4:2:2 10-bit ('ai1p') frames"});
  }
  // A delimiter and random bytes after the last frame.
  {
    std::vector<uint8_t> junk = good;
    junk.insert(junk.end(), {0, 0, 0, 1, 9, 0x10, 0, 0, 1, 0x65});
    std::mt19937 rng(9);
    for (int i = 0; i < 3000; ++i) junk.push_back(uint8_t(rng() | 1));
    cases.push_back({"junk unit at the end", junk, "frame 2:"});
  }
  cases.push_back({"empty file", {}, "byte 0:"});
  // From the file through either decoder, and through a pipe: the stream is
  // then told from a mediahost stream by a look at its first bytes, which the
  // decode reads again.
  struct Input {
    const char* name;
    std::string input, via, feed;
  };
  const std::vector<Input> inputs = {{"file", path("bad.h264"), "", ""},
                                     {"file, component", path("bad.h264"), " --via component", ""},
                                     {"pipe", "/dev/stdin", "", "cat " + path("bad.h264") + " |"}};
  for (const Case& c : cases) {
    WriteBytes(path("bad.h264"), c.bytes);
    for (const Input& in : inputs) {
      const CommandResult d =
          run("decode -i " + in.input + " --pixfmt 2vuy" + in.via + " -o " + path("o.raw"), in.feed);
      EXPECT_NE(d.status, 0) << c.name << ", " << in.name;
      EXPECT_EQ(d.err.rfind("mediahost: " + in.input + ": ", 0), 0u)
          << c.name << ", " << in.name << ": " << d.err;
      EXPECT_NE(d.err.find(c.message), std::string::npos) << c.name << ", " << in.name << ": " << d.err;
      EXPECT_EQ(std::count(d.err.begin(), d.err.end(), '\n'), 1) << "one line";
      EXPECT_FALSE(std::filesystem::exists(path("o.raw"))) << c.name << ": no output of a failed decode";
    }
  }
}

// An interlaced stream's frame pictures decode as MBAFF pairs: a frame
// picture whose set leaves MBAFF out is named as such, first or later in the
// stream, while field pairs whose set leaves it out decode.
TEST_F(MediahostAvci, AFramePictureWithoutMbaffIsNamed) {
  const Raster& r = Rasters()[5];  // 1920x1080 interlaced 4:2:2, coded 1088 lines, 'ai15'
  auto picture = [&](bool fieldPictures, bool interlacedFrames) {
    avci::testing::TestStreamConfig c;
    c.widthMbs = r.width / 16;
    c.heightMapUnits = (r.height + 31) / 32;
    c.fieldPictures = fieldPictures;
    c.interlacedFrames = interlacedFrames;
    c.sliceStarts = {0, c.widthMbs * c.heightMapUnits / 2};
    c.maxLevel = 6;
    c.largeLevelPercent = 0;
    c.accessUnitDelimiter = true;
    return avci::testing::BuildTestPicture(c).stream;
  };
  const std::vector<uint8_t> mbaff = Stream(r, 2), noMbaffFrame = picture(false, true),
                             noMbaffFields = picture(true, false);
  auto join = [](std::vector<std::vector<uint8_t>> units) {
    std::vector<uint8_t> out;
    for (const auto& u : units) out.insert(out.end(), u.begin(), u.end());
    return out;
  };
  const std::string named =
      ": a frame picture coded without MBAFF (its sequence parameter set has mb_adaptive_frame_field_flag 0) "
      "in "
      "a stream of 1920x1088 interlaced 4:2:2 10-bit ('ai15') frames, which the AVC-Intra decoders decode as "
      "MBAFF frames or field pairs only";
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    std::string message;  // empty: decodes
  };
  const Case cases[] = {
      {"after MBAFF frames", join({mbaff, noMbaffFrame}), "frame 2" + named},
      {"first", join({noMbaffFrame, mbaff}), "frame 0" + named},
      {"field pairs after MBAFF frames", join({mbaff, noMbaffFields, mbaff}), ""},
  };
  for (const Case& c : cases) {
    WriteBytes(path("i.h264"), c.bytes);
    for (const char* via : {"", " --via component"}) {
      SCOPED_TRACE(std::string(c.what) + via);
      std::filesystem::remove(path("o.raw"));
      const CommandResult d =
          run("decode -i " + path("i.h264") + " --pixfmt 2vuy" + via + " -o " + path("o.raw"));
      if (c.message.empty()) {
        EXPECT_EQ(d.status, 0) << d.err;
        EXPECT_NE(d.out.find("decoded 5 frames"), std::string::npos) << d.out;
        continue;
      }
      mediahost_test::ExpectOneLineFailure(d, path("i.h264") + ": byte ");
      EXPECT_NE(d.err.find(c.message), std::string::npos) << d.err;
      EXPECT_FALSE(std::filesystem::exists(path("o.raw")));
    }
  }
}

// A good stream through a pipe decodes to the bytes its file decodes to,
// through either decoder.
TEST_F(MediahostAvci, StreamThroughAPipeDecodesAsItsFile) {
  const Raster& r = Class100();
  WriteBytes(path("good.h264"), Stream(r, 3));
  const CommandResult file = run("decode -i " + path("good.h264") + " --pixfmt v210 -o " + path("f.raw"));
  ASSERT_EQ(file.status, 0) << file.err;
  const std::vector<uint8_t> expected = ReadBytes(path("f.raw"));
  ASSERT_FALSE(expected.empty());
  for (const char* via : {"", " --via component"}) {
    const CommandResult piped =
        run("decode -i /dev/stdin --pixfmt v210" + std::string(via) + " -o " + path("p.raw"),
            "cat " + path("good.h264") + " |");
    ASSERT_EQ(piped.status, 0) << via << ": " << piped.err;
    EXPECT_NE(piped.out.find("decoded 3 frames"), std::string::npos) << piped.out;
    EXPECT_EQ(ReadBytes(path("p.raw")), expected) << via;
  }
}

// Several frames are decoded at once (a frame of four slices cannot keep the
// pool busy): each comes back where the stream has it, as when the frame is
// decoded alone, and the failure reported is the first failing frame's, even
// while a later unit's check has already failed.
TEST_F(MediahostAvci, FramesDecodedAtOnceKeepTheStreamOrder) {
  const Raster& r = Class100();
  constexpr int kFrames = 10;
  const std::string in = streamFile(r, kFrames);
  for (const char* via : {"", " --via component"}) {
    SCOPED_TRACE(via);
    const CommandResult all = run("decode -i " + in + " --pixfmt 2vuy" + via + " -o " + path("all.raw"));
    ASSERT_EQ(all.status, 0) << all.err;
    const std::vector<uint8_t> frames = ReadBytes(path("all.raw"));
    ASSERT_EQ(frames.size(), size_t(r.width) * size_t(r.height) * 2 * kFrames);
    const size_t frameBytes = frames.size() / kFrames;
    for (int f = 0; f < kFrames; ++f) {
      WriteBytes(path("one.h264"), Picture(r, uint32_t(f + 1)).stream);
      const CommandResult one =
          run("decode -i " + path("one.h264") + " --pixfmt 2vuy" + via + " -o " + path("one.raw"));
      ASSERT_EQ(one.status, 0) << one.err;
      EXPECT_TRUE(ReadBytes(path("one.raw")) ==
                  std::vector<uint8_t>(frames.begin() + std::ptrdiff_t(frameBytes * size_t(f)),
                                       frames.begin() + std::ptrdiff_t(frameBytes * size_t(f + 1))))
          << "frame " << f;
    }
  }

  // Frame 3's first slice is noise to the next slice; frame 6 is of another class.
  std::vector<uint8_t> bad;
  for (int f = 0; f < kFrames; ++f) {
    std::vector<uint8_t> unit = f == 6 ? Picture(Rasters()[2], 1).stream : Picture(r, uint32_t(f + 1)).stream;
    if (f == 3) {
      const uint8_t start[3] = {0, 0, 1};
      auto slice = std::search(unit.begin(), unit.end(), start, start + 3);
      while (slice != unit.end() && (slice[3] & 31) != 5)
        slice = std::search(slice + 3, unit.end(), start, start + 3);
      ASSERT_NE(slice, unit.end());
      const auto next = std::search(slice + 3, unit.end(), start, start + 3);
      std::mt19937 rng(11);
      for (auto b = slice + 12; b < next - 1; ++b) *b = uint8_t(rng() | 1);
    }
    bad.insert(bad.end(), unit.begin(), unit.end());
  }
  WriteBytes(path("bad.h264"), bad);
  for (const char* via : {"", " --via component"}) {
    const CommandResult d =
        run("decode -i " + path("bad.h264") + " --pixfmt 2vuy" + via + " -o " + path("o.raw"));
    EXPECT_NE(d.status, 0) << via;
    EXPECT_NE(d.err.find("frame 3: damaged"), std::string::npos) << via << ": " << d.err;
    EXPECT_FALSE(std::filesystem::exists(path("o.raw"))) << via;
  }
}

// A stream whose slices ask for the loop filter decodes to no output: the
// decoders do not apply it, and say so.
TEST_F(MediahostAvci, LoopFilteredStreamsAreRefused) {
  avci::testing::TestStreamConfig c;
  c.widthMbs = 80;
  c.heightMapUnits = 45;
  c.sliceStarts = {0, 1800};
  c.maxLevel = 6;
  c.largeLevelPercent = 0;
  c.accessUnitDelimiter = true;
  c.deblockingIdc = 0;
  WriteBytes(path("filtered.h264"), avci::testing::BuildTestPicture(c).stream);
  for (const char* via : {"", " --via component"}) {
    const CommandResult d =
        run("decode -i " + path("filtered.h264") + " --pixfmt v210" + via + " -o " + path("o.raw"));
    EXPECT_EQ(d.status, 1) << via;
    EXPECT_NE(d.err.find("frame 0: damaged or truncated frame data, or slices that ask for the loop filter"),
              std::string::npos)
        << via << ": " << d.err;
    EXPECT_FALSE(std::filesystem::exists(path("o.raw"))) << via;
  }
}

// Bytes after the last slice that start no NAL unit belong to that slice's
// unit and are not read: the frames decode as without them.
TEST_F(MediahostAvci, BytesAfterTheLastSliceAreNotRead) {
  const Raster& r = Class100();
  std::vector<uint8_t> stream = Stream(r, 2);
  WriteBytes(path("good.h264"), stream);
  std::mt19937 rng(11);
  for (int i = 0; i < 5000; ++i) stream.push_back(uint8_t(rng() | 1));
  WriteBytes(path("tail.h264"), stream);
  for (const char* via : {"", " --via component"}) {
    ASSERT_EQ(
        run("decode -i " + path("good.h264") + " --pixfmt v210" + via + " -o " + path("good.raw")).status, 0);
    const CommandResult d =
        run("decode -i " + path("tail.h264") + " --pixfmt v210" + via + " -o " + path("tail.raw"));
    ASSERT_EQ(d.status, 0) << d.err;
    EXPECT_EQ(ReadBytes(path("tail.raw")), ReadBytes(path("good.raw"))) << via;
  }
}

// The encoder gives its parameter-set block in the first frame alone, while
// several frames decode at once, each on a decoder of its own: every frame
// decodes with the sets the stream gave, here a picture parameter set whose
// chroma QP offset is not the class's, as it decodes alone behind that block.
TEST_F(MediahostAvci, FramesWithoutParameterSetsDecodeWithTheStreamsSets) {
  constexpr int kFrames = 6;
  ASSERT_EQ(run("pattern --name noise --pixfmt v210 --size 1280x720 --frames " + std::to_string(kFrames) +
                " -o " + path("src.raw"))
                .status,
            0);
  ASSERT_EQ(run("encode --codec avci --format 40 -i " + path("src.raw") +
                " --pixfmt v210 --size 1280x720 -o " + path("s.h264"))
                .status,
            0);
  std::vector<uint8_t> stream = ReadBytes(path("s.h264"));
  // chroma_qp_index_offset of the first PPS, its se(v) code's last bit
  // flipped: a code of the same length for another offset.
  size_t pps = 0;
  while (pps + 4 < stream.size() &&
         !(stream[pps] == 0 && stream[pps + 1] == 0 && stream[pps + 2] == 1 && (stream[pps + 3] & 31) == 8))
    ++pps;
  ASSERT_LT(pps + 4, stream.size());
  size_t bit = 8 * (pps + 4);
  auto take = [&](int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i, ++bit) v = v << 1 | ((stream[bit / 8] >> (7 - bit % 8)) & 1);
    return v;
  };
  auto ue = [&] {
    int zeros = 0;
    while (take(1) == 0) ++zeros;
    return (1u << zeros) - 1 + take(zeros);
  };
  ue(), ue(), take(2), ue(), ue(), ue(), take(3), ue(), ue();  // up to pic_init_qs_minus26
  const size_t codeStart = bit;
  const uint32_t code = ue();
  ASSERT_NE(code, 0u);  // an offset of 0 has a one-bit code
  const size_t last = bit - 1;
  ASSERT_GT(last, codeStart);
  stream[last / 8] ^= uint8_t(0x80 >> (last % 8));
  WriteBytes(path("m.h264"), stream);

  // The access units, each from its delimiter.
  std::vector<size_t> starts;
  for (size_t i = 0; i + 5 <= stream.size(); ++i)
    if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 0 && stream[i + 3] == 1 &&
        (stream[i + 4] & 31) == 9)
      starts.push_back(i);
  ASSERT_EQ(starts.size(), size_t(kFrames));
  starts.push_back(stream.size());
  const size_t block = (starts[1] - starts[0]) - (starts[2] - starts[1]);  // the first unit's alone
  ASSERT_GT(block, 0u);

  const CommandResult all = run("decode -i " + path("m.h264") + " --pixfmt v210 -o " + path("all.raw"));
  ASSERT_EQ(all.status, 0) << all.err;
  ASSERT_EQ(run("decode -i " + path("s.h264") + " --pixfmt v210 -o " + path("plain.raw")).status, 0);
  const std::vector<uint8_t> frames = ReadBytes(path("all.raw")), plain = ReadBytes(path("plain.raw"));
  ASSERT_EQ(frames.size() % kFrames, 0u);
  const size_t frameBytes = frames.size() / kFrames;
  for (int f = 0; f < kFrames; ++f) {
    std::vector<uint8_t> one(stream.begin(), stream.begin() + std::ptrdiff_t(f == 0 ? 0 : block));
    one.insert(one.end(), stream.begin() + std::ptrdiff_t(starts[size_t(f)]),
               stream.begin() + std::ptrdiff_t(starts[size_t(f) + 1]));
    WriteBytes(path("one.h264"), one);
    const CommandResult d = run("decode -i " + path("one.h264") + " --pixfmt v210 -o " + path("one.raw"));
    ASSERT_EQ(d.status, 0) << d.err;
    const std::vector<uint8_t> got(frames.begin() + std::ptrdiff_t(frameBytes * size_t(f)),
                                   frames.begin() + std::ptrdiff_t(frameBytes * size_t(f + 1)));
    EXPECT_TRUE(ReadBytes(path("one.raw")) == got) << "frame " << f;
    // The offset changes the picture: the class's sets would not give it.
    EXPECT_FALSE(std::equal(got.begin(), got.end(), plain.begin() + std::ptrdiff_t(frameBytes * size_t(f))))
        << "frame " << f;
  }
}

// The NAL units of an access unit, each from its start code up to the next.
std::vector<std::vector<uint8_t>> NalUnits(const std::vector<uint8_t>& unit) {
  const uint8_t start[3] = {0, 0, 1};
  std::vector<std::vector<uint8_t>> units;
  for (auto at = std::search(unit.begin(), unit.end(), start, start + 3); at != unit.end();) {
    const auto next = std::search(at + 3, unit.end(), start, start + 3);
    units.emplace_back(at, next);
    at = next;
  }
  return units;
}

// Sets that stand in the first frame's unit itself, between its delimiter and
// its first slice (no block of their own): the frames after it carry none and
// decode with them on every decoder. A later frame's picture parameter set
// without a sequence parameter set in its unit is not taken by a decoder, so
// that frame and those after it decode with the first frame's sets too,
// however many decoders take the frames; so do the picture set in front of a
// sequence set of the unit (not read against it) and sets behind the unit's
// first slice.
TEST_F(MediahostAvci, FramesAfterInlineParameterSetsDecodeWithThem) {
  constexpr int kFrames = 6;
  const Raster& r = Class100();
  auto config = [&](int seed) {
    avci::testing::TestStreamConfig c;
    c.widthMbs = r.width / 16;
    c.heightMapUnits = r.height / 16;
    c.sliceStarts = {0, 900, 1800, 2700};
    c.maxLevel = 6;
    c.largeLevelPercent = 0;
    c.accessUnitDelimiter = true;
    c.scalingMatrix = false;  // the same sets in every frame: flat lists,
    c.chromaQpOffset = -3;    // and chroma offsets that are not the class's
    c.secondChromaQpOffset = 5;
    c.seed = uint32_t(seed);
    return c;
  };
  // A picture parameter set of other chroma offsets.
  avci::testing::TestStreamConfig other = config(99);
  other.chromaQpOffset = 6;
  other.secondChromaQpOffset = -6;
  std::vector<uint8_t> otherPicture, sequence;  // the sequence set is the stream's own
  for (const std::vector<uint8_t>& u : NalUnits(avci::testing::BuildTestPicture(other).stream)) {
    if ((u[3] & 31) == 8) otherPicture = u;
    if ((u[3] & 31) == 7) sequence = u;
  }
  ASSERT_FALSE(otherPicture.empty());
  ASSERT_FALSE(sequence.empty());
  auto join = [](std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  // What frame 3 carries behind its delimiter and behind its first slice.
  struct Case {
    std::string what;
    std::vector<uint8_t> afterDelimiter, afterFirstSlice;
  };
  const Case cases[] = {
      {"sets in frame 0 alone", {}, {}},
      {"a picture set alone in frame 3", otherPicture, {}},
      {"a picture set in front of a sequence set in frame 3, sets behind its first slice",
       join(otherPicture, sequence), join(sequence, otherPicture)},
  };
  for (const Case& c : cases) {
    std::vector<avci::testing::TestPicture> pictures;
    std::vector<uint8_t> stream;
    for (int f = 0; f < kFrames; ++f) {
      pictures.push_back(avci::testing::BuildTestPicture(config(f + 1)));
      int slices = 0;
      for (const std::vector<uint8_t>& u : NalUnits(pictures.back().stream)) {
        const int type = u[3] & 31;
        if (f == 0 || (type != 7 && type != 8)) stream.insert(stream.end(), u.begin(), u.end());
        if (f != 3) continue;
        if (type == 9) stream.insert(stream.end(), c.afterDelimiter.begin(), c.afterDelimiter.end());
        if ((type == 1 || type == 5) && ++slices == 1)
          stream.insert(stream.end(), c.afterFirstSlice.begin(), c.afterFirstSlice.end());
      }
    }
    const std::string& what = c.what;
    WriteBytes(path("inline.h264"), stream);
    for (const char* via : {"", " --via component"}) {
      const CommandResult d =
          run("decode -i " + path("inline.h264") + " --pixfmt v216" + via + " -o " + path("o.raw"));
      ASSERT_EQ(d.status, 0) << what << via << ": " << d.err;
      const std::vector<uint8_t> out = ReadBytes(path("o.raw"));
      ASSERT_EQ(out.size(), size_t(kFrames) * 1280 * 720 * 4);
      for (int f = 0; f < kFrames; ++f) {
        const std::vector<uint8_t> one(out.begin() + std::ptrdiff_t(f) * 1280 * 720 * 4,
                                       out.begin() + std::ptrdiff_t(f + 1) * 1280 * 720 * 4);
        EXPECT_TRUE(one == avci::testing::PlanesAsV216(pictures[size_t(f)], 1280, 720))
            << what << via << " frame " << f;
      }
    }
  }
}

}  // namespace
}  // namespace mediahost_avci
