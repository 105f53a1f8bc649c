// Shared pieces of the transcode tests: a fresh folder per test, file bytes,
// big-endian fields, and the process's open descriptors and threads (what a
// failed call must not leave behind).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace KXTranscodeTesting {

namespace fs = std::filesystem;

// A folder of its own for the running test, removed with what it holds.
class TestFolder {
 public:
  TestFolder() {
    path_ = fs::temp_directory_path() / ("keldane-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~TestFolder() { fs::remove_all(path_); }
  fs::path operator/(const std::string& name) const { return path_ / name; }

 private:
  fs::path path_;
};

inline std::vector<uint8_t> ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

inline uint64_t BigEndian(const std::vector<uint8_t>& b, size_t at, int bytes) {
  uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v = v << 8 | b[at + size_t(i)];
  return v;
}

inline size_t EntriesIn(const char* folder) {
  size_t n = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) ++n;
  return n;
}
// Open file descriptors and running threads of this process.
inline size_t OpenDescriptors() { return EntriesIn("/proc/self/fd"); }
inline size_t Threads() { return EntriesIn("/proc/self/task"); }

}  // namespace KXTranscodeTesting
