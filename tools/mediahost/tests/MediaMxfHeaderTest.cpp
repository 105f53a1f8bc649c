// Reading an MXF file's header partition alone, on whole and damaged files
// and on one behind a run-in.
#include "tools/mediahost/MediaMxfHeader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "mxf_wrap/testing/MWSampleFiles.h"

namespace {

namespace fs = std::filesystem;

// `bytes` as a file of the test's own, removed when it ends.
class TestFile {
 public:
  explicit TestFile(const std::vector<uint8_t>& bytes)
      : path_(::testing::TempDir() + "mediahost-mxf-header-" + std::to_string(getpid()) + ".mxf") {
    std::ofstream(path_, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  ~TestFile() { fs::remove(path_); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Where the fill item after the header partition pack starts: the pack's
// value (its BER length at byte 16) ends there.
size_t FillAfterPack(const std::vector<uint8_t>& f) {
  const size_t n = f[16] & 0x7F;
  uint64_t length = 0;
  for (size_t i = 0; i < n; ++i) length = length << 8 | f[17 + i];
  return 17 + n + size_t(length);
}

TEST(MediaMxfHeader, DescribesTheHeaderOfAWholeFile) {
  const std::vector<uint8_t> whole = MXWrap::Testing::makeSampleMXF(7, 3);
  std::vector<uint8_t> runIn(8, 0);
  runIn.insert(runIn.end(), whole.begin(), whole.end());
  for (const std::vector<uint8_t>& file : {whole, runIn}) {
    SCOPED_TRACE(file.size() - whole.size());
    const std::optional<MXWrap::MWFileInfo> info = MediaInspectHeader(TestFile(file).path());
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->runIn, file.size() - whole.size());
    EXPECT_FALSE(info->descriptors.empty());
    ASSERT_TRUE(info->startFrame.has_value());
    EXPECT_EQ(*info->startFrame, 0);
  }
}

// Sizes from a damaged file (a fill item's 8-byte length, the pack's header
// byte count) bound nothing: the read stops at the end of the file, and the
// answer is a description or none, never a failure.
TEST(MediaMxfHeader, DamagedSizesReadNoMoreThanTheFile) {
  const std::vector<uint8_t> whole = MXWrap::Testing::makeSampleMXF(7, 3);
  const size_t fill = FillAfterPack(whole);
  ASSERT_EQ(whole[fill + 8], 0x03);  // a fill item's key: 06.0e.2b.34.01.01.01.xx.03.01.02.10
  struct Case {
    const char* what;
    size_t at;
    std::vector<uint8_t> bytes;
  };
  const size_t value = 17 + (whole[16] & 0x7F);
  const Case cases[] = {
      {"fill length of 2^63 - 256", fill + 16, {0x88, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00}},
      {"fill length of 2^64 - 1", fill + 16, {0x88, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"header byte count of 2^64 - 1", value + 32, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> f = whole;
    std::copy(c.bytes.begin(), c.bytes.end(), f.begin() + std::ptrdiff_t(c.at));
    EXPECT_NO_THROW(MediaInspectHeader(TestFile(f).path()));
  }
  // A file cut inside its header partition.
  const std::vector<uint8_t> cut(whole.begin(), whole.begin() + std::ptrdiff_t(fill + 40));
  EXPECT_NO_THROW(MediaInspectHeader(TestFile(cut).path()));
  EXPECT_FALSE(MediaInspectHeader(::testing::TempDir() + "mediahost-no-such-file.mxf").has_value());
}

}  // namespace
