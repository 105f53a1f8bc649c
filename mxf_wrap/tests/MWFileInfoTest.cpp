#include "mxf_wrap/MWFileInfo.h"
#include "mxf_wrap/testing/MWSampleFiles.h"

#include <gtest/gtest.h>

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
