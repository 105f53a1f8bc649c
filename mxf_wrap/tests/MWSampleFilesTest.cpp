#include "mxf/core/ZWError.h"
#include "mxf_wrap/testing/MWSampleFiles.h"
#include "mxf_writer/testing/MXFileWalk.h"

#include <gtest/gtest.h>

namespace {

// Every file type the writer's table knows, and numbers of no wrapping kind:
// the writer either makes a file of sound structure with every frame in it,
// or refuses the file type with an error. A file type of no wrapping kind is
// refused; every other one is written.
TEST(MWSampleFiles, EveryFileTypeIsWrittenOrRefused) {
  const MXF::MXWriterTables tables = MXF::MXWriterTables::makeWriterTables();
  std::vector<uint32_t> types;
  for (const auto& row : tables.fileTypes.rows()) types.push_back(row.fileType);
  for (uint32_t extra : {0u, 74u, 75u, 239u, 241u, 400u}) types.push_back(extra);
  size_t refused = 0;
  for (uint32_t ft : types) {
    SCOPED_TRACE(ft);
    const bool writable = MXF::MXFileTypeTable::wrappingKind(ft) != MXF::kWrappingNone;
    std::vector<uint8_t> file;
    try {
      file = MXWrap::Testing::makeSampleMXF(ft, 3);
    } catch (const ZW::ZWError& e) {
      EXPECT_FALSE(writable) << e.getWhere();
      ++refused;
      continue;
    }
    ASSERT_TRUE(writable);
    const MXF::Testing::FileWalk walk = MXF::Testing::walkFile(file);
    const std::vector<std::string> problems = MXF::Testing::structureProblems(file, walk);
    EXPECT_TRUE(problems.empty()) << problems.front();
    EXPECT_EQ(MXF::Testing::countFrames(file, walk), 3u);
  }
  // 13 has a row but no wrapping kind; 0, 74, 75, 239, 241 and 400 neither.
  EXPECT_EQ(refused, 7u);
}

}  // namespace
