// File and memory streams, memory blocks.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "mxf/core/ZWError.h"
#include "mxf/core/ZWFileStream.h"
#include "mxf/core/ZWMemory.h"

namespace {

// Runs the file streams against real files and the memory stream and memory block in memory. Tests
// on this fixture get a fresh directory, which is removed afterwards together with the two file
// names they use. Writing streams are closed by leaving their scope before the file is examined or
// opened again for reading. Failures are expected as exceptions that carry the system's errno.
class TempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/zwstreamXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
  }
  void TearDown() override {
    // rmdir removes only an empty directory, so a test that creates a file under another name must
    // add it here.
    for (const char* name : {"/a.mxf", "/b.mxf"}) ::unlink((dir + name).c_str());
    ::rmdir(dir.c_str());
  }
  std::string dir;
};

// Gives the number of the error raised by opening the path, or 0 if it opened.
int16_t errorOf(const std::string& path) {
  try {
    JW::ZWFileStream stream(path);
  } catch (const ZW::ZWError& e) {
    return e.getError();
  }
  return 0;
}

TEST_F(TempDir, CreatedFileHasMode0666UnderUmaskZero) {
  const mode_t old = umask(0);
  { JW::ZWFileStream stream(dir + "/a.mxf"); }
  // The umask belongs to the whole process, so it is put back before an assertion can leave the
  // test.
  umask(old);
  struct stat st {};
  ASSERT_EQ(stat((dir + "/a.mxf").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0666u);
}

TEST_F(TempDir, UmaskStillApplies) {
  const mode_t old = umask(022);
  { JW::ZWFileStream stream(dir + "/a.mxf"); }
  umask(old);
  struct stat st {};
  ASSERT_EQ(stat((dir + "/a.mxf").c_str(), &st), 0);
  // 0666 with the bits of 022 removed leaves 0644.
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST_F(TempDir, ExistingFileIsTruncatedAndWritesReadBack) {
  const std::string path = dir + "/a.mxf";
  {
    JW::ZWFileStream stream(path);
    EXPECT_EQ(stream.write("0123456789", 10), 10);
  }
  {
    JW::ZWFileStream stream(path);
    // The end lies at 0 and not at 10, because opening emptied the file.
    EXPECT_EQ(stream.seekToEnd(), 0);
    EXPECT_EQ(stream.write("abc", 3), 3);
    EXPECT_EQ(stream.tell(), 3);
    EXPECT_EQ(stream.seek(1), 1);
    EXPECT_EQ(stream.seekRelative(1), 2);
    EXPECT_TRUE(stream.isGood());
  }
  JW::ZWFileReadStream in(path);
  // The zero fill ends the string after the three bytes that are read.
  char buffer[8] = {};
  EXPECT_EQ(in.read(buffer, 8), 3);
  EXPECT_STREQ(buffer, "abc");
}

TEST_F(TempDir, IsEOFKeepsPositionAndReadByteFailsAtEnd) {
  const std::string path = dir + "/a.mxf";
  { JW::ZWFileStream(path).write("xy", 2); }
  JW::ZWFileReadStream in(path);
  EXPECT_FALSE(in.isEOF());
  EXPECT_EQ(in.tell(), 0);
  // Starts as true, so that the check below proves a successful read clears it.
  bool failed = true;
  EXPECT_EQ(in.readByte(&failed), 'x');
  EXPECT_FALSE(failed);
  EXPECT_EQ(in.readByte(&failed), 'y');
  EXPECT_TRUE(in.isEOF());
  EXPECT_EQ(in.tell(), 2);
  EXPECT_EQ(in.readByte(&failed), 0);
  EXPECT_TRUE(failed);
}

TEST_F(TempDir, UnopenablePathsRaiseErrorWithErrno) {
  EXPECT_EQ(errorOf(dir + "/missing/a.mxf"), ENOENT);
  EXPECT_EQ(errorOf(std::string(600, 'a')), ENAMETOOLONG);
  // An empty path is expected to give the same number as an overlong one, not the ENOENT of a
  // plain open.
  EXPECT_EQ(errorOf(""), ENAMETOOLONG);
  try {
    JW::ZWFileReadStream in(dir + "/b.mxf");
    FAIL() << "opening a missing file for reading succeeded";
  } catch (const ZW::ZWError& e) {
    EXPECT_EQ(e.getWhere(), "ZW_FRS_Const");
    EXPECT_EQ(e.getError(), ENOENT);
  }
}

TEST(ZWFileStream, FullDiskWriteRaisesError) {
  if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "/dev/full not available";
  // This device can be opened, but writes to it fail with ENOSPC. The error must come from the
  // write call itself, so a stream that only buffered the bytes would fail the test.
  JW::ZWFileStream stream("/dev/full");
  try {
    stream.write("abcd", 4);
    FAIL() << "a write to a full disk reported success";
  } catch (const ZW::ZWError& e) {
    EXPECT_EQ(e.getWhere(), "ZW_FS_w");
    EXPECT_EQ(e.getError(), ENOSPC);
  }
}

TEST_F(TempDir, ReadStreamRefusesWrites) {
  { JW::ZWFileStream(dir + "/a.mxf"); }
  JW::ZWFileReadStream in(dir + "/a.mxf");
  EXPECT_THROW(in.write("a", 1), ZW::ZWError);
}

TEST(ZWMemoryStream, WritesSeeksAndReads) {
  JW::ZWMemoryStream stream;
  EXPECT_EQ(stream.write("abcdef", 6), 6);
  EXPECT_EQ(stream.seek(2), 2);
  // Overwrites in the middle: bytes 2 and 3 change and the length stays 6.
  EXPECT_EQ(stream.write("XY", 2), 2);
  EXPECT_EQ(stream.seekToEnd(), 6);
  EXPECT_TRUE(stream.isEOF());
  stream.seek(0);
  char buffer[10] = {};
  EXPECT_EQ(stream.read(buffer, 10), 6);
  EXPECT_STREQ(buffer, "abXYef");
  // The read left the position at 6, so -7 would land before the start and is refused with -1.
  EXPECT_EQ(stream.seekRelative(-7), -1);
}

TEST(ZWMemory, OwnershipRules) {
  ZWMemory block;
  EXPECT_TRUE(block.isNotOwned());
  EXPECT_EQ(block.getSize(), 0);
  EXPECT_EQ(block.getBuffer(), nullptr);

  block.newMemory(16);
  EXPECT_FALSE(block.isNotOwned());
  EXPECT_EQ(block.getSize(), 16);
  ASSERT_NE(block.getBuffer(), nullptr);
  std::memset(block.getBuffer(), 7, 16);

  uint8_t borrowed[4] = {1, 2, 3, 4};
  block.setMemory(borrowed, 4);  // frees the owned buffer (checked by the leak sanitizer)
  EXPECT_TRUE(block.isNotOwned());
  EXPECT_EQ(block.getBuffer(), borrowed);
  block.setMemory(borrowed + 1, 3);  // a borrowed buffer is not freed
  EXPECT_EQ(borrowed[0], 1);
  EXPECT_EQ(block.getSize(), 3);

  ZWMemory owned(8);
  EXPECT_FALSE(owned.isNotOwned());
  EXPECT_EQ(owned.getSize(), 8);
}

}  // namespace
