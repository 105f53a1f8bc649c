// Running the mediahost program from a test: a fresh folder per test, the
// command's status and its standard output and error, and file helpers.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace mediahost_test {

struct CommandResult {
  int status;
  std::string out, err;
};

inline std::string ReadText(const std::string& p) {
  std::ifstream in(p);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline std::vector<uint8_t> ReadBytes(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::string& p, const std::vector<uint8_t>& bytes) {
  std::ofstream(p, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// The number of the first track of a kind in `import --json` output.
inline std::string TrackOfKind(const std::string& json, const std::string& kind) {
  const size_t at = json.find("\"kind\":\"" + kind + "\"");
  if (at == std::string::npos) return "0";
  const size_t track = json.rfind("{\"track\":", at) + 9;
  return json.substr(track, json.find(',', track) - track);
}

// The error a command must end with: non-zero status and one line naming the reason.
inline void ExpectOneLineFailure(const CommandResult& r, const std::string& message) {
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
  EXPECT_EQ(r.err.rfind("mediahost: ", 0), 0u) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
}

class MediahostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "-" + info->name();
    for (char& c : name)
      if (c == '/') c = '-';
    dir_ = std::filesystem::temp_directory_path() / ("mediahost-" + std::to_string(getpid()) + "-" + name);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  // mediahost with `args` through the shell; `env` goes in front of it.
  CommandResult run(const std::string& args, const std::string& env = "") const {
    const std::string out = path("stdout"), err = path("stderr");
    const std::string command = env + " " + MEDIAHOST_COMMAND + " " + args + " >" + out + " 2>" + err;
    const int raw = std::system(command.c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadText(out), ReadText(err)};
  }

  // The status of `import --extract` of the first sound track of `mxf` into `wav`.
  int extractSound(const std::string& mxf, const std::string& wav) const {
    const CommandResult imported = run("import " + mxf + " --json");
    if (imported.status != 0) return imported.status;
    return run("import " + mxf + " --extract " + TrackOfKind(imported.out, "sound") + " -o " + wav).status;
  }

  // Three 1280x720 2vuy frames of bars in `raw`, and their 'crcn' stream made
  // by encode in `stream`.
  void makeBarsAndCorlenStream(const std::string& raw, const std::string& stream) const {
    ASSERT_EQ(run("pattern --name bars --pixfmt 2vuy --size 1280x720 --frames 3 -o " + path(raw)).status, 0);
    ASSERT_EQ(run("encode --codec crcn -i " + path(raw) + " --pixfmt 2vuy --size 1280x720 -o " + path(stream))
                  .status,
              0);
  }

  std::filesystem::path dir_;
};

}  // namespace mediahost_test
