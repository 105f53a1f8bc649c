#include "mxf_wrap/MWWrapJob.h"

#include "mxf/core/ZWError.h"
#include "mxf_wrap/MWInput.h"
#include "mxf_wrap/testing/MWEssenceSamples.h"
#include "mxf_wrap/testing/MWSampleFiles.h"
#include "mxf_writer/MXSoundSamples.h"
#include "mxf_writer/testing/MXFileWalk.h"
#include "mxf_writer/testing/MXWriterTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

using namespace MXWrap;
using namespace MXWrap::Testing;
namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

const MXF::MXWriterTables& tables() { return MXF::Testing::writerTables(); }

class WrapJobTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("mxf_wrap_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string put(const std::string& name, const Bytes& bytes) {
    const fs::path p = dir_ / name;
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return p.string();
  }
  Bytes get(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }
  fs::path dir_;
};

// The structure every wrapped file must show, and one picture element per frame.
void expectWrappedFile(const Bytes& f, uint64_t frames) {
  const MXF::Testing::FileWalk w = MXF::Testing::walkFile(f);
  EXPECT_EQ(MXF::Testing::structureProblems(f, w), std::vector<std::string>{});
  uint64_t pictures = 0;
  for (const auto& i : w.items) pictures += MXF::Testing::isPictureElementKey(i.key);
  EXPECT_EQ(pictures, frames);
}

struct Case {
  const char* name;
  uint32_t fileType;
  uint32_t rate;
  int frames;
};

TEST_F(WrapJobTest, WrapsEachFamily) {
  const Case cases[] = {{"D-10", 1, MXF::kRate25, 5},           {"DV", 7, MXF::kRate25, 4},
                        {"DVCPRO HD", 35, MXF::kRate29_97, 3},  {"uncompressed", 14, MXF::kRate25, 2},
                        {"AVC-Intra 100", 79, MXF::kRate25, 2}, {"HDV", 85, MXF::kRate25, 40},
                        {"Corlen", 272, MXF::kRate25, 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes essence = makeEssenceForFileType(tables(), c.fileType, c.frames);
    ASSERT_FALSE(essence.empty());
    WrapOptions o;
    o.fileType = c.fileType;
    o.essencePath = put(std::string(c.name) + ".ess", essence);
    o.wavPath = put(std::string(c.name) + ".wav",
                    makeWav({2, 24, 48000, uint64_t(c.frames) * 1600, false, false, false}));
    o.outputPath = (dir_ / (std::string(c.name) + ".mxf")).string();
    o.editRate = c.rate;
    o.startFrame = 90000;
    const WrapResult r = runWrapJob(o, tables());
    EXPECT_EQ(r.frames, uint64_t(c.frames));
    const Bytes f = get(o.outputPath);
    EXPECT_EQ(r.bytes, f.size());
    expectWrappedFile(f, r.frames);
  }
}

TEST(WrapJobList, ListsEveryFileType) {
  const auto lines = listFileTypes(tables());
  ASSERT_EQ(lines.size(), 394u);
  EXPECT_EQ(lines[0], "1  D-10  720x576 interlaced  D-10 content packages");
  EXPECT_EQ(lines[1].rfind("3  D-10  720x576 interlaced", 0), 0u);
  EXPECT_EQ(lines[3].rfind("2  D-10  720x486 interlaced", 0), 0u);
  bool sawCorlen = false, sawAtom = false;
  for (const auto& l : lines) {
    sawCorlen =
        sawCorlen ||
        l.rfind("399  Corlen  1440x1080 progressive  frame-wrapped, partition every 600 frames", 0) == 0;
    sawAtom = sawAtom || l.rfind("242  DV  720x576 interlaced  OP-Atom", 0) == 0;
  }
  EXPECT_TRUE(sawCorlen);
  EXPECT_TRUE(sawAtom);
}

TEST_F(WrapJobTest, RefusesBadOptionsAndDamagedEssence) {
  WrapOptions o;
  o.fileType = 7;
  o.editRate = MXF::kRate25;
  o.outputPath = (dir_ / "out.mxf").string();
  o.essencePath = put("dv.dif", makeDIFFrames(2, 144000).bytes);
  auto offsetOf = [&](const WrapOptions& opt) -> int64_t {
    try {
      runWrapJob(opt, tables());
    } catch (const WrapError& e) {
      return static_cast<int64_t>(e.offset());
    }
    return -1;
  };
  WrapOptions unknown = o;
  unknown.fileType = 74;
  EXPECT_EQ(offsetOf(unknown), 0);
  WrapOptions noRate = o;
  noRate.editRate = 0;
  EXPECT_EQ(offsetOf(noRate), 0);
  WrapOptions j2k = o;
  j2k.fileType = 100;
  EXPECT_EQ(offsetOf(j2k), 0);
  Bytes cut = makeDIFFrames(2, 144000).bytes;
  cut.resize(144000 + 5000);
  WrapOptions truncated = o;
  truncated.essencePath = put("cut.dif", cut);
  EXPECT_EQ(offsetOf(truncated), 144000);
  try {
    runWrapJob(truncated, tables());
    ADD_FAILURE() << "no WrapError";
  } catch (const WrapError& e) {
    EXPECT_EQ(e.file(), truncated.essencePath);
  }
  WrapOptions badWav = o;
  badWav.wavPath = put("bad.wav", Bytes(40, 0x33));
  EXPECT_EQ(offsetOf(badWav), 0);
  try {
    runWrapJob(badWav, tables());
    ADD_FAILURE() << "no WrapError";
  } catch (const WrapError& e) {
    EXPECT_EQ(e.file(), badWav.wavPath);
  }
  WrapOptions missing = o;
  missing.essencePath = (dir_ / "missing").string();
  EXPECT_EQ(offsetOf(missing), 0);
}

}  // namespace
