// Outputs replaced only when complete: what the output's folder holds while
// it is written, after commit() and after a failure, with a temporary file
// that has no name and with the named one (as on a system without unnamed
// files), and the permissions the output gets.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "tools/mediahost/MediaFailure.h"
#include "tools/mediahost/MediaFiles.h"

namespace {

namespace fs = std::filesystem;

std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class MediaOutputFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("mediahost-files-" + std::to_string(getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override {
    MediaAllowUnnamedOutputs(true);
    fs::remove_all(dir_);
  }

  // The names in the folder, sorted.
  std::vector<std::string> names() const {
    std::vector<std::string> found;
    for (const auto& e : fs::directory_iterator(dir_)) found.push_back(e.path().filename().string());
    std::sort(found.begin(), found.end());
    return found;
  }

  // Whether the folder's file system can make a file with no name.
  bool folderTakesUnnamedFiles() const {
#ifdef O_TMPFILE
    const int fd = ::open(dir_.c_str(), O_TMPFILE | O_RDWR, 0600);
    if (fd < 0) return false;
    ::close(fd);
    return true;
#else
    return false;
#endif
  }

  fs::path dir_;
};

// The permissions a new file gets from the mask.
mode_t ModeOf(const fs::path& p) {
  struct stat info;
  EXPECT_EQ(::stat(p.c_str(), &info), 0) << p;
  return info.st_mode & 07777;
}

TEST_F(MediaOutputFileTest, CommitReplacesTheTargetWithTheMaskedMode) {
  const bool unnamedHere = folderTakesUnnamedFiles();
  if (!unnamedHere)
    std::printf("note: %s cannot take unnamed files; both runs use named ones\n", dir_.c_str());
  const std::string target = (dir_ / "out").string();
  const std::string bytes = "new output bytes";
  struct Case {
    bool allowUnnamed;
    bool targetExists;
    mode_t mask, existingMode;
  };
  const Case cases[] = {
      {true, false, 022, 0},  {true, true, 022, 0600},  {true, true, 077, 0755},  {true, false, 002, 0},
      {false, false, 022, 0}, {false, true, 022, 0600}, {false, true, 077, 0755}, {false, false, 002, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.allowUnnamed ? "unnamed" : "named") +
                 (c.targetExists ? ", over a target" : "") + ", mask " + std::to_string(c.mask));
    fs::remove(target);
    if (c.targetExists) {
      std::ofstream(target) << "old";
      ASSERT_EQ(::chmod(target.c_str(), c.existingMode), 0);
    }
    MediaAllowUnnamedOutputs(c.allowUnnamed);
    const mode_t before = ::umask(c.mask);
    {
      MediaOutputFile out(target, {});
      out.write(bytes.data(), bytes.size());
      // While it is written the folder holds the old target and, unless the
      // temporary file has no name, that file under its hidden name.
      std::vector<std::string> expected;
      if (c.targetExists) expected.push_back("out");
      const bool unnamed = c.allowUnnamed && unnamedHere;
      EXPECT_EQ(out.writingPath().empty(), unnamed);
      if (!unnamed) {
        ASSERT_FALSE(out.writingPath().empty());
        const std::string hidden = fs::path(out.writingPath()).filename().string();
        EXPECT_EQ(hidden.rfind(".out.mediahost-", 0), 0u) << hidden;
        EXPECT_EQ(Slurp(out.writingPath()), bytes);
        expected.insert(expected.begin(), hidden);
      }
      EXPECT_EQ(names(), expected);
      out.commit();
    }
    ::umask(before);
    EXPECT_EQ(names(), std::vector<std::string>{"out"});
    EXPECT_EQ(Slurp(target), bytes);
    EXPECT_EQ(ModeOf(target), 0666 & ~c.mask);
  }
}

// An output given up before commit() (the command failed) leaves the target
// as it was and nothing beside it.
TEST_F(MediaOutputFileTest, AnOutputNotCommittedLeavesTheTargetAsItWas) {
  const std::string target = (dir_ / "out").string();
  for (bool allowUnnamed : {true, false}) {
    for (bool targetExists : {true, false}) {
      SCOPED_TRACE(std::string(allowUnnamed ? "unnamed" : "named") + (targetExists ? ", over a target" : ""));
      fs::remove(target);
      if (targetExists) std::ofstream(target) << "old";
      MediaAllowUnnamedOutputs(allowUnnamed);
      {
        MediaOutputFile out(target, {});
        out.write(std::vector<uint8_t>(100000, 7));
      }
      EXPECT_EQ(names(), targetExists ? std::vector<std::string>{"out"} : std::vector<std::string>{});
      if (targetExists) {
        EXPECT_EQ(Slurp(target), "old");
      }
    }
  }
}

// A writer that opens the file by name gets a path to an empty file that
// exists before it writes: the unnamed file through /proc/self/fd where the
// folder takes one, so that the folder holds nothing new while it is written,
// else the hidden named file. commit() puts what it wrote over the target; an
// output given up leaves the target as it was and nothing beside it.
TEST_F(MediaOutputFileTest, AWriterThatOpensByNameWritesTheTemporaryFile) {
  const bool unnamedHere = folderTakesUnnamedFiles();
  const std::string target = (dir_ / "out.mxf").string();
  for (bool allowUnnamed : {true, false}) {
    for (bool committed : {true, false}) {
      SCOPED_TRACE(std::string(allowUnnamed ? "unnamed" : "named") +
                   (committed ? ", committed" : ", given up"));
      std::ofstream(target) << "old";
      MediaAllowUnnamedOutputs(allowUnnamed);
      {
        MediaOutputFile out(target, {}, MediaOutputFile::Writer::kOpensByName);
        ASSERT_FALSE(out.writingPath().empty());
        EXPECT_EQ(fs::file_size(out.writingPath()), 0u);
        const bool unnamed = allowUnnamed && unnamedHere;
        EXPECT_EQ(out.writingPath().rfind("/proc/self/fd/", 0) == 0, unnamed) << out.writingPath();
        {
          std::ofstream writer(out.writingPath(), std::ios::binary | std::ios::trunc);
          writer << "written by name";
          ASSERT_TRUE(writer.good());
        }
        EXPECT_EQ(Slurp(out.writingPath()), "written by name");
        const size_t expected = unnamed ? 1 : 2;
        EXPECT_EQ(names().size(), expected);
        EXPECT_THROW(out.write("x", 1), MediaFailure);  // its writer writes it
        // A writer's message names the target, also where a longer path
        // begins with the temporary file's.
        EXPECT_EQ(out.naming("Can't open " + out.writingPath() + ": no"), "Can't open " + target + ": no");
        EXPECT_EQ(out.naming(out.writingPath() + "7"), out.writingPath() + "7");
        if (committed) out.commit();
      }
      EXPECT_EQ(names(), std::vector<std::string>{"out.mxf"});
      EXPECT_EQ(Slurp(target), committed ? "written by name" : "old");
    }
  }
}

}  // namespace

// Inputs, in a folder of their own as the outputs.
using MediaInputFileTest = MediaOutputFileTest;

// A look into a pipe hands its bytes out again, in order, to the reads after
// it; the position counts only what was handed out.
TEST_F(MediaInputFileTest, APeekIntoAPipeIsReadAgain) {
  const fs::path fifo = dir_ / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string data = "0123456789abcdef";
  std::thread writer([&] {
    std::ofstream out(fifo, std::ios::binary);
    out.write(data.data(), 3);  // the rest later, as a pipe may give it
    out.flush();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    out.write(data.data() + 3, std::streamsize(data.size() - 3));
  });
  MediaInputFile in(fifo.string());
  EXPECT_FALSE(in.hasSize());
  auto text = [](const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); };
  EXPECT_EQ(text(in.peek(5)), "01234");
  EXPECT_EQ(text(in.peek(2)), "01");
  EXPECT_EQ(in.position(), 0u);
  char two[2];
  EXPECT_EQ(in.readSome(two, 2), 2u);
  EXPECT_EQ(std::string(two, 2), "01");
  EXPECT_EQ(in.position(), 2u);
  EXPECT_EQ(text(in.peek(6)), "234567");
  EXPECT_FALSE(in.atEnd());
  std::string rest(32, '\0');
  rest.resize(in.readSome(rest.data(), rest.size()));
  EXPECT_EQ(rest, data.substr(2));
  EXPECT_TRUE(in.atEnd());
  EXPECT_TRUE(in.peek(4).empty());
  EXPECT_EQ(in.position(), data.size());
  writer.join();
}
