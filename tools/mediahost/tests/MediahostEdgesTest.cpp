// mediahost as people use it when things go wrong: every command with a
// missing, empty, directory, truncated or bit-flipped input, an output in a
// missing folder, on a device that is always full, named like its input, or
// interrupted half-way: one line, a non-zero status, and an existing output
// left byte for byte as it was. Also streams that lie about their raster, and
// every pixel format and decode mode the deliverables offer, end to end.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "CorDcModel.h"
#include "corlen/common/CorTypes.h"
#include "corlen/dsp/CorUpscale.h"
#include "corlen/testing/CorTestFrameWriter.h"
#include "media_stream/MediaStream.h"
#include "tools/mediahost/MediaPixels.h"

namespace {

namespace fs = std::filesystem;

struct Result {
  int status = 0;  // exit status, or 128 + the signal that ended it
  std::string out, err;
  long maxRssKb = 0;
};

std::string Slurp(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Whether the process has installed its own SIGTERM handler yet (the caught
// signals of /proc/<pid>/status): before that a signal ends it without a word.
bool CatchesSigterm(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("SigCgt:", 0) == 0) return (std::stoull(line.substr(7), nullptr, 16) >> (SIGTERM - 1)) & 1;
  return false;
}

// The temporary outputs the process `pid` is writing in `dir`, by inode, with
// their sizes: its open files there that have no name yet ("#INODE
// (deleted)") or have a temporary file's hidden name. A file it opened twice
// (its own descriptor and a writer's) counts once.
std::map<ino_t, long long> TemporaryOutputs(pid_t pid, const fs::path& dir) {
  std::map<ino_t, long long> found;
  try {
    const fs::path folder = fs::canonical(dir);
    for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
      std::error_code error;
      const fs::path target = fs::read_symlink(e.path(), error);
      if (error || target.parent_path() != folder) continue;
      const std::string name = target.filename().string();
      const bool unnamed = name.rfind('#', 0) == 0 && name.ends_with(" (deleted)");
      if (!unnamed && name.find(".mediahost-") == std::string::npos) continue;
      struct stat info;
      if (::stat(e.path().c_str(), &info) == 0) found[info.st_ino] = static_cast<long long>(info.st_size);
    }
  } catch (const fs::filesystem_error&) {
    // The process ended while its descriptors were listed.
  }
  return found;
}

// The size of the largest of them; -1 while it has none.
long long TemporaryOutputBytes(pid_t pid, const fs::path& dir) {
  long long largest = -1;
  for (const auto& [inode, size] : TemporaryOutputs(pid, dir)) largest = std::max(largest, size);
  return largest;
}

std::vector<uint8_t> Bytes(const std::string& p) {
  const std::string s = Slurp(p);
  return std::vector<uint8_t>(s.begin(), s.end());
}

void Put(const std::string& p, const std::vector<uint8_t>& bytes) {
  std::ofstream(p, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::vector<std::string> Split(const std::string& args) {
  std::vector<std::string> out;
  std::string word;
  for (char c : args) {
    if (c == ' ') {
      if (!word.empty()) out.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) out.push_back(word);
  return out;
}

class MediahostEdges : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("mediahost-edges-" + std::to_string(getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  // Runs mediahost with the arguments (split at spaces) in a child process.
  // `watch`: called every half millisecond while the child runs, with its pid.
  Result run(const std::string& args, const std::function<void(pid_t)>& watch = {}) const {
    const std::string out = path("stdout"), err = path("stderr");
    std::vector<std::string> words = Split(args);
    words.insert(words.begin(), MEDIAHOST_COMMAND);
    const pid_t pid = fork();
    if (pid == 0) {
      const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(o, 1);
      dup2(e, 2);
      std::vector<char*> argv;
      for (std::string& w : words) argv.push_back(w.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    int raw = 0;
    struct rusage usage;
    while (true) {
      const pid_t done = wait4(pid, &raw, watch ? WNOHANG : 0, &usage);
      if (done == pid) break;
      watch(pid);
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    Result r;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    r.out = Slurp(out);
    r.err = Slurp(err);
    r.maxRssKb = usage.ru_maxrss;
    return r;
  }

  // Temporary outputs left in the folder.
  std::vector<std::string> leftovers() const {
    std::vector<std::string> found;
    for (const auto& e : fs::directory_iterator(dir_))
      if (e.path().filename().string().find(".mediahost-") != std::string::npos)
        found.push_back(e.path().filename().string());
    return found;
  }

  fs::path dir_;
};

void ExpectOneLineFailure(const Result& r, const std::string& message = "") {
  EXPECT_NE(r.status, 0);
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  EXPECT_EQ(r.err.rfind("mediahost: ", 0), 0u) << r.err;
  if (!message.empty()) {
    EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
  }
}

// A Corlen stream of `frames` DC frames from the test frame writer (one frame
// repeated: the stream's size, not its variety, matters here).
// `range`: the largest block level, in 8-bit steps (140 reaches the stores' clamps).
std::vector<uint8_t> DcStream(uint32_t codecType, int32_t w, int32_t h, int32_t frames, int32_t fieldMode = 0,
                              int32_t chroma = 2, CorTestFrameRecipe* recipeOut = nullptr,
                              int32_t range = 140) {
  MediaStreamHeader header;
  header.codecType = codecType;
  header.width = w;
  header.height = h;
  header.fieldMode = fieldMode;
  std::vector<uint8_t> stream = MediaStreamWriteHeader(header);
  CorTestFrameRecipe recipe;
  recipe.width = w;
  recipe.height = h;
  recipe.fieldMode = fieldMode;
  recipe.chromaFormat = chroma;
  CorDcModel model;
  model.range = range;
  model.install(recipe);
  const std::vector<uint8_t> frame = CorBuildTestFrame(recipe);
  for (int32_t i = 0; i < frames; ++i) MediaStreamAppendFrame(&stream, frame.data(), uint32_t(frame.size()));
  if (recipeOut) *recipeOut = recipe;
  return stream;
}

constexpr uint32_t kCrch = 0x63726368, kCrcn = 0x6372636E, kCr4h = 0x63723468;

// ---------------------------------------------------------------------------
// Issue table: every command against every way its input or output can fail.

TEST_F(MediahostEdges, EveryCommandFailsCleanlyAndKeepsTheOldOutput) {
  // Inputs of each kind.
  const std::vector<uint8_t> stream = DcStream(kCrcn, 64, 32, 3);
  Put(path("in.mhs"), stream);
  Put(path("in.raw"), std::vector<uint8_t>(64 * 32 * 2 * 2, 128));
  Put(path("hd.mhs"), DcStream(kCrcn, 1280, 720, 2));
  ASSERT_EQ(run("wrap --type 272 -i " + path("hd.mhs") + " -o " + path("in.mxf")).status, 0);
  const std::vector<uint8_t> mxf = Bytes(path("in.mxf"));
  Put(path("empty"), {});
  fs::create_directories(path("folder"));

  struct Command {
    const char* name;
    std::string input;   // its main input (empty: none)
    std::string damage;  // a copy of the input truncated and bit-flipped where its structure is
    std::function<std::string(const std::string& in, const std::string& out)> args;
    bool writes;
  };
  // Truncated: cut inside the last frame or item; bit-flipped: a frame length's
  // top bit (streams) or the first key byte (MXF).
  auto truncated = [&](const std::vector<uint8_t>& b, size_t cut) {
    return std::vector<uint8_t>(b.begin(), b.end() - std::ptrdiff_t(cut));
  };
  auto flipped = [&](std::vector<uint8_t> b, size_t at) {
    b[at] ^= 0x80;
    return b;
  };
  Put(path("cut.mhs"), truncated(stream, 10));
  Put(path("flip.mhs"), flipped(stream, kMediaStreamHeaderSize));
  Put(path("cut.raw"), std::vector<uint8_t>(64 * 32 * 2 + 100, 128));
  Put(path("cut.mxf"), truncated(mxf, mxf.size() / 2));
  Put(path("flip.mxf"), flipped(mxf, 0));
  const Command commands[] = {
      {"decode", path("in.mhs"), "mhs",
       [](const std::string& in, const std::string& out) {
         return "decode -i " + in + " --pixfmt 2vuy -o " + out;
       },
       true},
      {"decode --ref", path("in.raw"), "raw",
       [&](const std::string& in, const std::string& out) {
         return "decode -i " + path("in.mhs") + " --pixfmt 2vuy --ref " + in + " -o " + out;
       },
       true},
      {"encode", path("in.raw"), "raw",
       [](const std::string& in, const std::string& out) {
         return "encode --codec crcn -i " + in + " --pixfmt 2vuy --size 64x32 -o " + out;
       },
       true},
      {"wrap", path("hd.mhs"), "mhs",
       [](const std::string& in, const std::string& out) {
         return "wrap --type 272 -i " + in + " -o " + out;
       },
       true},
      {"mxf-info", path("in.mxf"), "mxf",
       [](const std::string& in, const std::string&) { return "mxf-info " + in; }, false},
      {"pattern", "", "",
       [](const std::string&, const std::string& out) {
         return "pattern --name zoneplate --pixfmt 2vuy --size 64x32 --frames 2 -o " + out;
       },
       true},
  };
  const std::vector<uint8_t> old = {'o', 'l', 'd', ' ', 'o', 'u', 't', 'p', 'u', 't'};
  for (const Command& c : commands) {
    SCOPED_TRACE(c.name);
    const std::string out = path("out");
    struct Case {
      std::string what, input, output;
    };
    std::vector<Case> cases;
    if (!c.input.empty()) {
      cases.push_back({"missing input", path("missing"), out});
      cases.push_back({"empty input", path("empty"), out});
      cases.push_back({"directory input", path("folder"), out});
      if (c.damage == "mhs") {
        cases.push_back({"truncated input", path("cut.mhs"), out});
        cases.push_back({"bit-flipped input", path("flip.mhs"), out});
      } else if (c.damage == "mxf") {
        cases.push_back({"truncated input", path("cut.mxf"), out});
        cases.push_back({"bit-flipped input", path("flip.mxf"), out});
      } else if (c.damage == "raw") {
        // Raw frames have no structure a flipped bit could break.
        cases.push_back({"truncated input", path("cut.raw"), out});
      }
    }
    if (c.writes) {
      const std::string good = c.input;
      cases.push_back({"output in a missing folder", good, path("no/such/folder/out")});
      cases.push_back({"output on a full device", good, "/dev/full"});
      if (!good.empty()) cases.push_back({"output named as the input", good, good});
    }
    for (const Case& k : cases) {
      SCOPED_TRACE(k.what);
      Put(out, old);
      const bool regular = !k.input.empty() && fs::is_regular_file(k.input);
      const std::vector<uint8_t> inputBefore = regular ? Bytes(k.input) : std::vector<uint8_t>();
      ExpectOneLineFailure(run(c.args(k.input, k.output)));
      EXPECT_EQ(Bytes(out), old);
      if (!k.input.empty() && fs::is_regular_file(k.input)) {
        EXPECT_EQ(Bytes(k.input), inputBefore);
      }
      EXPECT_EQ(leftovers(), std::vector<std::string>{});
    }
  }
  // The same inputs whole: the old output is replaced.
  Put(path("out"), old);
  ASSERT_EQ(run("decode -i " + path("in.mhs") + " --pixfmt 2vuy -o " + path("out")).status, 0);
  EXPECT_EQ(Bytes(path("out")).size(), size_t(3 * 64 * 32 * 2));
}

// A write that fails part-way (a file-size limit) and a kill part-way leave
// the old output as it was and no temporary file.
TEST_F(MediahostEdges, InterruptedWritesKeepTheOldOutput) {
  Put(path("long.mhs"), DcStream(kCrcn, 64, 32, 6000));
  Put(path("long.raw"), std::vector<uint8_t>(size_t(64) * 32 * 2 * 3000, 100));
  Put(path("long720.mhs"), DcStream(kCrcn, 1280, 720, 3000));
  Put(path("long720.raw"), std::vector<uint8_t>(size_t(1280) * 720 * 2 * 60, 100));
  const std::vector<uint8_t> old(777, 0x5A);
  struct Case {
    const char* what;
    std::string args;
  };
  const Case cases[] = {
      {"pattern", "pattern --name noise --pixfmt 2vuy --size 1920x1080 --frames 400 -o " + path("out")},
      {"encode",
       "encode --codec crcn -i " + path("long.raw") + " --pixfmt 2vuy --size 64x32 -o " + path("out")},
      {"decode", "decode -i " + path("long.mhs") + " --pixfmt 2vuy -o " + path("out")},
      {"decode --png",
       "decode -i " + path("long.mhs") + " --pixfmt 2vuy --png " + path("out") + " --png-frame 5999"},
      {"wrap", "wrap --type 272 -i " + path("long720.mhs") + " -o " + path("out")},
      // Its segment files and the output are temporary files until the merge.
      {"export", "export --plugin Keldane --file-type MEFT_KX_AVC_I_50_720_5994p -i " + path("long720.raw") +
                     " --pixfmt 2vuy --size 1280x720 --rate 60000/1001 --segments 3 -o " + path("out")},
      // More temporary files at once than a handful: killed once six exist.
      {"export of 8 segments",
       "export --plugin Keldane --file-type MEFT_KX_AVC_I_50_720_5994p -i " + path("long720.raw") +
           " --pixfmt 2vuy --size 1280x720 --rate 60000/1001 --segments 8 -o " + path("out")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Killed once its temporary output holds 64 KB (the PNG and the export's
    // output are written late: killed once the work is under way), never
    // before its handler is in place.
    Put(path("out"), old);
    bool sent = false;
    const auto start = std::chrono::steady_clock::now();
    const Result killed = run(c.args, [&](pid_t pid) {
      if (sent || !CatchesSigterm(pid)) return;
      const bool big = TemporaryOutputBytes(pid, dir_) >= 65536;
      const bool late = std::chrono::steady_clock::now() - start > std::chrono::milliseconds(150);
      const bool writesLate = std::string(c.what) == "decode --png" || std::string(c.what) == "export";
      const bool many = std::string(c.what) == "export of 8 segments";
      if (many ? TemporaryOutputs(pid, dir_).size() >= 6 : big || (late && writesLate)) {
        kill(pid, SIGTERM);
        sent = true;
      }
    });
    ASSERT_TRUE(sent) << "the command ended before it was killed: " << killed.err;
    ExpectOneLineFailure(killed, "interrupted by signal");
    EXPECT_EQ(Bytes(path("out")), old);
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
  }
  // A file-size limit of 64 KB: the write fails with its cause.
  Put(path("out"), old);
  const Result limited =
      run("decode -i " + path("long.mhs") + " --pixfmt 2vuy -o " + path("out"), [](pid_t) {});
  EXPECT_EQ(limited.status, 0);  // without the limit it succeeds
  Put(path("out"), old);
  const pid_t child = fork();
  if (child == 0) {
    struct rlimit limit = {65536, 65536};
    setrlimit(RLIMIT_FSIZE, &limit);
    const std::string err = path("stderr");
    const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(e, 2);
    const std::string in = path("long.mhs"), out = path("out");
    execl(MEDIAHOST_COMMAND, MEDIAHOST_COMMAND, "decode", "-i", in.c_str(), "--pixfmt", "2vuy", "-o",
          out.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int raw = 0;
  waitpid(child, &raw, 0);
  Result r;
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  r.err = Slurp(path("stderr"));
  ExpectOneLineFailure(r, "write error: File too large");
  EXPECT_EQ(Bytes(path("out")), old);
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

// A job killed outright half-way (SIGKILL: no handler runs, as after a power
// loss) leaves nothing in the output's folder but an existing output, byte for
// byte as it was: the temporary output has no name while it is written.
TEST_F(MediahostEdges, KilledJobsLeaveNoTemporaryOutput) {
  Put(path("long.mhs"), DcStream(kCrcn, 64, 32, 6000));
  Put(path("long.raw"), std::vector<uint8_t>(size_t(64) * 32 * 2 * 3000, 100));
  Put(path("long720.mhs"), DcStream(kCrcn, 1280, 720, 3000));
  Put(path("long720.raw"), std::vector<uint8_t>(size_t(1280) * 720 * 2 * 60, 100));
  fs::create_directories(path("dest"));
  const std::string out = path("dest/out");
  const std::vector<uint8_t> old(777, 0x5A);
  struct Case {
    const char* what;
    std::string args;
  };
  const Case cases[] = {
      {"pattern", "pattern --name noise --pixfmt 2vuy --size 1920x1080 --frames 400 -o " + out},
      {"encode", "encode --codec crcn -i " + path("long.raw") + " --pixfmt 2vuy --size 64x32 -o " + out},
      {"decode", "decode -i " + path("long.mhs") + " --pixfmt 2vuy -o " + out},
      // The MXF writer and the export plug-in open their files by name.
      {"wrap", "wrap --type 272 -i " + path("long720.mhs") + " -o " + out},
      {"export", "export --plugin Keldane --file-type MEFT_KX_AVC_I_50_720_5994p -i " + path("long720.raw") +
                     " --pixfmt 2vuy --size 1280x720 --rate 60000/1001 --segments 3 -o " + out},
  };
  for (const Case& c : cases) {
    for (bool existing : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (existing ? " over an existing output" : " to a new output"));
      fs::remove(out);
      if (existing) Put(out, old);
      // Killed once its output holds 64 KB.
      bool sent = false;
      const Result killed = run(c.args, [&](pid_t pid) {
        if (!sent && TemporaryOutputBytes(pid, path("dest")) >= 65536) {
          kill(pid, SIGKILL);
          sent = true;
        }
      });
      ASSERT_TRUE(sent) << "the command ended before it was killed: " << killed.err;
      EXPECT_EQ(killed.status, 128 + SIGKILL);
      std::vector<std::string> left;
      for (const auto& e : fs::directory_iterator(path("dest"))) left.push_back(e.path().filename().string());
      EXPECT_EQ(left, existing ? std::vector<std::string>{"out"} : std::vector<std::string>{});
      if (existing) {
        EXPECT_EQ(Bytes(out), old);
      }
    }
  }
}

// An output that is the input under another name (a hard link) is refused
// before anything is written.
TEST_F(MediahostEdges, OutputThatIsTheInputByIdentityIsRefused) {
  const std::vector<uint8_t> stream = DcStream(kCrcn, 1280, 720, 2);
  Put(path("in.mhs"), stream);
  fs::create_hard_link(path("in.mhs"), path("alias.mhs"));
  for (const std::string& args :
       {"decode -i " + path("in.mhs") + " --pixfmt 2vuy -o " + path("alias.mhs"),
        "decode -i " + path("in.mhs") + " --pixfmt 2vuy --png " + path("alias.mhs"),
        "wrap --type 272 -i " + path("in.mhs") + " -o " + path("alias.mhs"),
        "encode --codec crcn -i " + path("in.mhs") + " --pixfmt 2vuy --size 64x32 -o " + path("alias.mhs")}) {
    SCOPED_TRACE(args);
    ExpectOneLineFailure(run(args), "the output is the input");
    EXPECT_EQ(Bytes(path("in.mhs")), stream);
  }
}

// An output named through a link is written into the file the link leads
// to, and the link stays; standard output named as an output (by
// /proc/self/fd/1, which /dev/stdout leads to; the test does not name
// /dev/stdout itself, which a faulty build would replace) gets the data
// through the process's own descriptor (a file here), with the summary on
// standard error; a pipe gets a raw decode, and is refused for an MXF file,
// which is written with seeks, without waiting for a second reader.
TEST_F(MediahostEdges, OutputsThroughLinksStandardOutputAndPipes) {
  Put(path("in.mhs"), DcStream(kCrcn, 64, 32, 2));
  const std::string decode = "decode -i " + path("in.mhs") + " --pixfmt 2vuy -o ";
  ASSERT_EQ(run(decode + path("reference.raw")).status, 0);
  const std::vector<uint8_t> reference = Bytes(path("reference.raw"));
  ASSERT_EQ(reference.size(), 2u * 64 * 32 * 2);

  Put(path("target.raw"), {'O', 'L', 'D'});
  fs::create_symlink("target.raw", path("link.raw"));
  ASSERT_EQ(run(decode + path("link.raw")).status, 0);
  EXPECT_TRUE(fs::is_symlink(path("link.raw")));
  EXPECT_EQ(Bytes(path("target.raw")), reference);
  fs::create_symlink("nowhere.raw", path("dangling.raw"));
  ExpectOneLineFailure(run(decode + path("dangling.raw")), "a link to no file");
  EXPECT_FALSE(fs::exists(path("nowhere.raw")));

  const Result decoded = run(decode + "/proc/self/fd/1");
  ASSERT_EQ(decoded.status, 0) << decoded.err;
  EXPECT_EQ(std::vector<uint8_t>(decoded.out.begin(), decoded.out.end()), reference);
  EXPECT_EQ(decoded.err.rfind("decoded 2 frames", 0), 0u) << decoded.err;
  Put(path("hd.mhs"), DcStream(kCrcn, 1280, 720, 2));
  const Result wrapped = run("wrap --type 272 -i " + path("hd.mhs") + " -o /proc/self/fd/1");
  ASSERT_EQ(wrapped.status, 0) << wrapped.err;
  ASSERT_EQ(run("wrap --type 272 -i " + path("hd.mhs") + " -o " + path("file.mxf")).status, 0);
  EXPECT_EQ(wrapped.out.size(), fs::file_size(path("file.mxf")));
  EXPECT_EQ(wrapped.out.substr(0, 4), "\x06\x0e\x2b\x34");
  EXPECT_EQ(leftovers(), std::vector<std::string>{});

  ASSERT_EQ(mkfifo(path("pipe").c_str(), 0600), 0);
  const auto throughPipe = [&](const std::string& args, std::vector<uint8_t>& got) {
    std::thread reader([&] { got = Bytes(path("pipe")); });
    const Result r = run(args);
    // A reader still waiting for a writer is let go.
    const int release = ::open(path("pipe").c_str(), O_WRONLY | O_NONBLOCK);
    if (release >= 0) ::close(release);
    reader.join();
    return r;
  };
  std::vector<uint8_t> piped;
  EXPECT_EQ(throughPipe(decode + path("pipe"), piped).status, 0);
  EXPECT_EQ(piped, reference);
  ExpectOneLineFailure(throughPipe("wrap --type 272 -i " + path("hd.mhs") + " -o " + path("pipe"), piped),
                       path("pipe") + ": an MXF file is written with seeks, not as a stream");
  EXPECT_TRUE(piped.empty());
}

// wrap reads its input twice: a pipe is refused before any file is made.
TEST_F(MediahostEdges, WrapRefusesAPipeBeforeMakingAnything) {
  Put(path("hd.mhs"), DcStream(kCrcn, 1280, 720, 2));
  ASSERT_EQ(mkfifo(path("pipe").c_str(), 0600), 0);
  // Nobody writes the pipe: a command that opened it would wait for ever.
  const Result r = run("wrap --type 272 -i " + path("pipe") + " -o " + path("o.mxf"));
  ExpectOneLineFailure(r, "cannot read a pipe twice");
  EXPECT_FALSE(fs::exists(path("o.mxf")));
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
  ExpectOneLineFailure(
      run("wrap --type 272 -i " + path("hd.mhs") + " --audio " + path("pipe") + " -o " + path("o.mxf")),
      "cannot read a pipe twice");
  EXPECT_FALSE(fs::exists(path("o.mxf")));
}

// Resident memory of a running process in KB (0 once it is gone).
long ResidentKb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}

// mxf-info and import read a whole file: a device that never ends or a pipe
// is refused by name before it is read, as wrap refuses it. A command that
// read one anyway is stopped once it holds 256 MB.
TEST_F(MediahostEdges, InspectAndImportRefuseDevicesAndPipes) {
  ASSERT_EQ(mkfifo(path("pipe").c_str(), 0600), 0);
  const auto stopWhenLarge = [](pid_t pid) {
    if (ResidentKb(pid) > 256 * 1024) kill(pid, SIGKILL);
  };
  struct Case {
    std::string args, message;
  };
  const Case cases[] = {
      {"mxf-info /dev/zero",
       "/dev/zero: cannot read a character device as an MXF file (give a regular file)"},
      {"mxf-info /dev/urandom", "/dev/urandom: cannot read a character device as an MXF file"},
      {"mxf-info " + path("pipe") + " --json", path("pipe") + ": cannot read a pipe as an MXF file"},
      {"import /dev/zero", "/dev/zero: cannot read a character device as an MXF file"},
      {"import -i " + path("pipe"), path("pipe") + ": cannot read a pipe as an MXF file"},
      {"import /dev/zero --extract 1 -o " + path("o.bin"), "/dev/zero: cannot read a character device"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const Result r = run(c.args, stopWhenLarge);
    ExpectOneLineFailure(r, c.message);
    // Nothing else; with --json the failure's object alone.
    if (c.args.ends_with(" --json"))
      EXPECT_EQ(r.out, "{\"command\":\"mxf-info\",\"error\":\"" + r.err.substr(11, r.err.size() - 12) +
                           "\",\"status\":1}\n");
    else
      EXPECT_EQ(r.out, "");
  }
  EXPECT_FALSE(fs::exists(path("o.bin")));
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

// With --json a failure also puts an object on standard output, so that a
// script reading the summary there learns of it: the command, the message of
// the standard error line (without "mediahost: ") and the exit status. The
// messages here hold no character JSON escapes.
TEST_F(MediahostEdges, FailuresWithJsonAlsoPrintAnErrorObject) {
  Put(path("empty.mhs"), {});
  Put(path("junk.mhs"), std::vector<uint8_t>(100, 0x42));
  struct Case {
    const char* command;
    std::string args;
    int status;
  };
  const Case cases[] = {
      {"pattern", "pattern --name bars --pixfmt 2vuy --size 64x32 --frames 0 -o " + path("o.raw") + " --json",
       2},
      {"decode", "decode --json -i " + path("junk.mhs") + " --pixfmt 2vuy -o " + path("o.raw"), 1},
      {"wrap", "wrap --type 9999 -i " + path("junk.mhs") + " -o " + path("o.mxf") + " --json", 2},
      {"wrap", "wrap --type 272 -i " + path("junk.mhs") + " -o " + path("o.mxf") + " --json", 1},
      {"mxf-info", "mxf-info " + path("empty.mhs") + " --json", 1},
      {"frobnicate", "frobnicate --json", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const Result r = run(c.args, [](pid_t) {});
    ExpectOneLineFailure(r);
    EXPECT_EQ(r.status, c.status);
    ASSERT_GT(r.err.size(), 12u);
    const std::string message = r.err.substr(11, r.err.size() - 12);
    EXPECT_EQ(r.out, "{\"command\":\"" + std::string(c.command) + "\",\"error\":\"" + message +
                         "\",\"status\":" + std::to_string(c.status) + "}\n");
    // Without --json, standard output stays empty.
    std::string plain = c.args;
    plain.erase(plain.find(" --json") != std::string::npos ? plain.find(" --json") : plain.find("--json "),
                7);
    const Result quiet = run(plain, [](pid_t) {});
    EXPECT_EQ(quiet.status, c.status);
    EXPECT_EQ(quiet.out, "");
    EXPECT_EQ(quiet.err, r.err);
  }
}

// Numbers too large for their option are refused as usage errors, not
// wrapped around into range (2^32 + 64 is not 64).
TEST_F(MediahostEdges, NumbersPastTheirRangeAreRefused) {
  ASSERT_EQ(run("pattern --name bars --pixfmt 2vuy --size 64x32 --frames 2 -o " + path("src.raw")).status, 0);
  const std::string encode =
      "encode --codec crcn -i " + path("src.raw") + " --pixfmt 2vuy -o " + path("o.mhs");
  struct Case {
    std::string args, message;
  };
  const Case cases[] = {
      {encode + " --size 4294967360x32", "bad --size '4294967360x32'"},
      {encode + " --size 64x4294967328", "bad --size '64x4294967328'"},
      {encode + " --size 64x32 --rate 4294967321/1", "bad --rate '4294967321/1'"},
      {encode + " --size 64x32 --rate 25/4294967297", "bad --rate '25/4294967297'"},
      {"pattern --name bars --pixfmt 2vuy --size 4294967298x1 --frames 1 -o " + path("o.mhs"),
       "bad --size '4294967298x1'"},
      {"pattern --name bars --pixfmt 2vuy --size 64x32 --frames 4294967297 -o " + path("o.mhs"),
       "bad --frames '4294967297'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const Result r = run(c.args);
    ExpectOneLineFailure(r, c.message);
    EXPECT_EQ(r.status, 2);
    EXPECT_FALSE(fs::exists(path("o.mhs")));
  }
}

// A stream header must say what its frames are: a 4:2:2 codec type over
// 4:4:4 frames or frames with alpha, or a field order the frames do not have, is refused at the
// first frame on every decode path, as a raster that is not the frames' is. A
// 4:4:4:4 codec type over 4:2:2 frames (encoded from a 4:2:2 source) is what
// the encoder writes, and decodes.
TEST_F(MediahostEdges, StreamsThatMisnameTheirFramesAreRefused) {
  auto relabel = [](std::vector<uint8_t> s, const char* codecType, int32_t fieldMode) {
    if (codecType) std::memcpy(s.data() + 8, codecType, 4);
    if (fieldMode >= 0) s[20] = uint8_t(fieldMode);
    return s;
  };
  // The alpha type of frame 0's header (its byte 17, after the record's
  // length, the frame's size and its 'corf').
  auto withAlpha = [](std::vector<uint8_t> s, uint8_t type) {
    s[32 + 12 + 17] = uint8_t((s[32 + 12 + 17] & 0xF0) | type);
    return s;
  };
  struct Case {
    const char* what;
    std::vector<uint8_t> stream;
    std::string message;  // empty: decodes
  };
  const Case cases[] = {
      {"crco over 4:4:4", relabel(DcStream(kCr4h, 96, 48, 2, 0, 3), "crco", -1),
       "frame 0: its header gives 4:4:4, the stream a 4:2:2 profile"},
      {"crch over 4:4:4", relabel(DcStream(kCr4h, 96, 48, 2, 0, 3), "crch", -1),
       "frame 0: its header gives 4:4:4, the stream a 4:2:2 profile"},
      {"tff over progressive", relabel(DcStream(kCrch, 64, 32, 2, 0), nullptr, 1),
       "frame 0: its header gives progressive, the stream top field first"},
      {"progressive over bff", relabel(DcStream(kCrch, 64, 32, 2, 2), nullptr, 0),
       "frame 0: its header gives bottom field first, the stream progressive"},
      {"tff over bff", relabel(DcStream(kCrch, 64, 32, 2, 2), nullptr, 1),
       "frame 0: its header gives bottom field first, the stream top field first"},
      {"cr4h over 4:2:2", relabel(DcStream(kCrch, 64, 32, 2, 0, 2), "cr4h", -1), ""},
      {"tff over tff", DcStream(kCrch, 64, 32, 2, 1), ""},
      {"crch frame with alpha", withAlpha(DcStream(kCrch, 64, 32, 2, 0), 1),
       "frame 0: its header gives an alpha channel (type 1), the stream a 4:2:2 profile"},
      {"crcn frame with alpha", withAlpha(DcStream(kCrcn, 64, 32, 2, 0), 2),
       "frame 0: its header gives an alpha channel (type 2), the stream a 4:2:2 profile"},
  };
  for (const Case& c : cases) {
    Put(path("s.mhs"), c.stream);
    for (const char* via : {"plugin", "component", "core"}) {
      SCOPED_TRACE(std::string(c.what) + " via " + via);
      const Result r =
          run("decode -i " + path("s.mhs") + " --pixfmt y416 -o " + path("o.raw") + " --via " + via);
      if (c.message.empty()) {
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(fs::exists(path("o.raw")));
        fs::remove(path("o.raw"));
      } else {
        ExpectOneLineFailure(r, path("s.mhs") + ": byte 32: " + c.message);
        EXPECT_FALSE(fs::exists(path("o.raw")));
      }
    }
  }
}

// Frames whose raster is not the stream's, a stream announcing a huge raster
// over tiny frames, and a stream without frames: one line, and no more memory
// than a few small frames take.
TEST_F(MediahostEdges, StreamsThatLieAboutTheirRasterAreRefused) {
  auto relabel = [](std::vector<uint8_t> s, int32_t w, int32_t h) {
    for (int k = 0; k < 4; ++k) {
      s[12 + size_t(k)] = uint8_t(uint32_t(w) >> (24 - 8 * k));
      s[16 + size_t(k)] = uint8_t(uint32_t(h) >> (24 - 8 * k));
    }
    return s;
  };
  const std::vector<uint8_t> small = DcStream(kCrch, 64, 32, 2);
  Put(path("shorter.mhs"), relabel(small, 64, 48));  // frames have fewer rows than the stream
  Put(path("narrower.mhs"), relabel(small, 80, 32));
  Put(path("huge.mhs"), relabel(small, 16384, 16384));
  // Frames whose own headers claim the huge raster too.
  std::vector<uint8_t> claims = relabel(small, 16384, 16384);
  MediaStreamReader reader;
  ASSERT_TRUE(reader.parse(claims.data(), claims.size()));
  for (const MediaStreamFrame& f : reader.frames)
    for (size_t at : {size_t(16), size_t(18)}) claims[f.offset + at] = 0x40, claims[f.offset + at + 1] = 0;
  Put(path("claims.mhs"), claims);
  Put(path("header-only.mhs"), std::vector<uint8_t>(small.begin(), small.begin() + kMediaStreamHeaderSize));
  struct Case {
    std::string file, message;
  };
  const Case cases[] = {
      {"shorter.mhs", "frame 0: its header gives 64x32, the stream 64x48"},
      {"narrower.mhs", "frame 0: its header gives 64x32, the stream 80x32"},
      {"huge.mhs", "frame 0: its header gives 64x32, the stream 16384x16384"},
      {"claims.mhs", "cannot hold a 16384x16384 picture"},
      {"header-only.mhs", "no frames"},
  };
  for (const Case& c : cases) {
    for (const char* via : {"plugin", "component", "core"}) {
      SCOPED_TRACE(c.file + " via " + via);
      const Result r =
          run("decode -i " + path(c.file) + " --pixfmt y416 -o " + path("o.raw") + " --via " + via);
      ExpectOneLineFailure(r, c.message);
      // A 16384x16384 y416 frame alone would take 2 GB.
      EXPECT_LT(r.maxRssKb, 400 * 1024) << "peak memory " << r.maxRssKb << " KB";
      EXPECT_FALSE(fs::exists(path("o.raw")));
    }
  }
}

// A frame that does not fit part way through a stream decoded several frames
// at a time fails at its own frame, before any later frame's failure, and
// leaves no output behind.
TEST_F(MediahostEdges, DamagedFrameInTheMiddleFailsAtItsOwnFrame) {
  const std::vector<uint8_t> good = DcStream(kCrch, 64, 32, 7);
  MediaStreamReader reader;
  ASSERT_TRUE(reader.parse(good.data(), good.size()));
  ASSERT_EQ(reader.frames.size(), 7u);
  auto relabel = [&](std::vector<uint8_t>* s, size_t frame) {  // a 48-wide header in a 64-wide stream
    (*s)[reader.frames[frame].offset + 16] = 0;
    (*s)[reader.frames[frame].offset + 17] = 48;
  };
  std::vector<uint8_t> third = good, thirdAndFifth = good;
  relabel(&third, 3);
  relabel(&thirdAndFifth, 3);
  relabel(&thirdAndFifth, 5);
  Put(path("third.mhs"), third);
  Put(path("third-and-fifth.mhs"), thirdAndFifth);
  for (const char* file : {"third.mhs", "third-and-fifth.mhs"}) {
    for (const char* via : {"plugin", "component", "core"}) {
      SCOPED_TRACE(std::string(file) + " via " + via);
      const Result r = run("decode -i " + path(file) + " --pixfmt v210 -o " + path("o.raw") + " --png " +
                           path("o.png") + " --png-frame 1 --via " + via);
      ExpectOneLineFailure(r, "byte " + std::to_string(reader.frames[3].offset - 4) +
                                  ": frame 3: its header gives 48x32, the stream 64x32");
      EXPECT_FALSE(fs::exists(path("o.raw")));
      EXPECT_FALSE(fs::exists(path("o.png")));
    }
  }
}

// ---------------------------------------------------------------------------
// Pixel formats and decode modes end to end.

// Decoded 13-bit samples from a y416 decode: (word >> 3) - 4096.
int Sample13(const std::vector<uint8_t>& y416, int32_t w, int32_t x, int32_t y, int k) {
  const uint8_t* p = y416.data() + (size_t(y) * size_t(w) + size_t(x)) * 8 + 2 * size_t(k);
  return ((p[0] | p[1] << 8) >> 3) - 4096;
}

// 'r4fl', 'n302', 'R10k' and 'r210' (and 'b64a') decoded by mediahost against
// a double-precision conversion of the same frame's 13-bit samples (from a
// 'y416' decode): the floats exactly, 10-bit RGB within one code, 16-bit RGB
// within 1.5. Each is also shown as a PNG.
TEST_F(MediahostEdges, NewFormatsMatchADoublePrecisionConversion) {
  const int32_t w = 48, h = 32;  // a partial macroblock row of pixels
  for (const char* via : {"plugin", "core"}) {
    SCOPED_TRACE(via);
    // Levels within 100 keep the 13-bit samples inside what 'y416' holds
    // unclamped; RGB still clamps at both ends.
    Put(path("s.mhs"), DcStream(kCr4h, w, h, 1, 0, 3, nullptr, 100));
    ASSERT_EQ(
        run("decode -i " + path("s.mhs") + " --pixfmt y416 -o " + path("y416.raw") + " --via " + via).status,
        0);
    const std::vector<uint8_t> y416 = Bytes(path("y416.raw"));
    ASSERT_EQ(y416.size(), size_t(w * h * 8));
    for (const char* f : {"r4fl", "n302", "R10k", "r210", "b64a"}) {
      SCOPED_TRACE(f);
      const Result r = run(std::string("decode -i ") + path("s.mhs") + " --pixfmt " + f + " -o " +
                           path("o.raw") + " --png " + path("o.png") + " --via " + via + " --json");
      ASSERT_EQ(r.status, 0) << r.err;
      const std::vector<uint8_t> got = Bytes(path("o.raw"));
      const MediaPixelFormat& format = *MediaFindPixelFormat(f);
      ASSERT_EQ(int64_t(got.size()), MediaFrameBytes(format.code, w, h));
      EXPECT_GT(fs::file_size(path("o.png")), 0u);
      const std::vector<MediaPlane> planes = MediaUnpack(format, got.data(), w, h);
      for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
          const int sy = Sample13(y416, w, x, y, 1), cb = Sample13(y416, w, x, y, 2),
                    cr = Sample13(y416, w, x, y, 3);
          const size_t i = size_t(y) * size_t(w) + size_t(x);
          if (std::string(f) == "r4fl") {
            // Floats A, Y, Cb, Cr: (s + 3584) / 8160 and (s + 4096) / 8160,
            // unpacked by mediahost onto the 8-bit scale (x 255, luma + 16).
            const auto lum = [](int s) {
              return float(std::clamp(s, -4096, 4064) + 3584) * float(1.0 / 8160);
            };
            const auto chr = [](int s) {
              return float(std::clamp(s, -4096, 4064) + 4096) * float(1.0 / 8160);
            };
            ASSERT_NEAR(planes[0].samples[i], 255.0 * lum(sy) + 16, 1e-3) << x << "," << y;
            ASSERT_NEAR(planes[1].samples[i], 255.0 * chr(cb), 1e-3);
            ASSERT_NEAR(planes[2].samples[i], 255.0 * chr(cr), 1e-3);
            continue;
          }
          // Video-range Y'CbCr to full-range RGB with BT.601 below 720 rows
          // (the frame's matrix code 1 is BT.709).
          const double M = std::string(f) == "b64a" ? 65535 : 1023;
          const double kr = 0.2126, kb = 0.0722, kg = 1 - kr - kb;
          const double L = M / 7008, C = M / 7168, yy = (sy + 3584) * L;
          const double rgb[3] = {yy + 2 * (1 - kr) * C * cr,
                                 yy - 2 * kr * (1 - kr) / kg * C * cr - 2 * kb * (1 - kb) / kg * C * cb,
                                 yy + 2 * (1 - kb) * C * cb};
          for (int k = 0; k < 3; ++k)
            ASSERT_LE(std::abs(planes[size_t(k)].samples[i] - std::clamp(rgb[k], 0.0, M)),
                      M > 60000 ? 1.5 : 1.0)
                << f << " pixel " << x << "," << y << " component " << k;
        }
      }
    }
  }
  // 4:2:2 frames reach r4fl too; the 10-bit RGB formats only from 4:4:4.
  Put(path("s422.mhs"), DcStream(kCrch, w, h, 1));
  EXPECT_EQ(run("decode -i " + path("s422.mhs") + " --pixfmt r4fl -o " + path("o.raw")).status, 0);
  ExpectOneLineFailure(run("decode -i " + path("s422.mhs") + " --pixfmt n302 -o " + path("o.raw")),
                       "does not offer pixel format n302");
}

// A pattern of no frames is a mistaken count, not an empty file made with
// status 0.
TEST_F(MediahostEdges, APatternOfNoFramesIsRefused) {
  const std::vector<uint8_t> old = {'o', 'l', 'd'};
  Put(path("out"), old);
  const Result r = run("pattern --name bars --pixfmt 2vuy --size 64x32 --frames 0 -o " + path("out"));
  ExpectOneLineFailure(r, "--frames 0");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(Bytes(path("out")), old);
}

// The new formats as sources: the plug-ins that take them encode them, and the
// decoded picture is close to the source; the others are refused by name.
TEST_F(MediahostEdges, NewFormatsAsSources) {
  struct Case {
    const char* codec;
    const char* format;
    bool taken;
  };
  for (const Case c : {Case{"cr4h", "r4fl", true}, Case{"cr4h", "n302", true}, Case{"cr4h", "R10k", true},
                       Case{"cr4h", "r210", true}, Case{"crch", "r4fl", true}, Case{"crch", "R10k", false},
                       Case{"crch", "l302", false}, Case{"cr4h", "l302", false}}) {
    SCOPED_TRACE(std::string(c.codec) + " " + c.format);
    const std::string fmt = c.format;
    if (fmt == "l302") {
      // No layout to generate: frames of it are handed over as they are.
      ExpectOneLineFailure(run("pattern --name bars --pixfmt l302 --size 64x32 -o " + path("src.raw")),
                           "l302 has no bit layout");
      Put(path("src.raw"), std::vector<uint8_t>(64 * 32 * 4, 0x55));
    } else {
      ASSERT_EQ(
          run("pattern --name zoneplate --pixfmt " + fmt + " --size 64x32 --frames 2 -o " + path("src.raw"))
              .status,
          0);
    }
    const Result encoded = run(std::string("encode --codec ") + c.codec + " -i " + path("src.raw") +
                               " --pixfmt " + fmt + " --size 64x32 -o " + path("c.mhs"));
    if (!c.taken) {
      ExpectOneLineFailure(encoded, "refused it");
      EXPECT_FALSE(fs::exists(path("c.mhs")));
      continue;
    }
    ASSERT_EQ(encoded.status, 0) << encoded.err;
    const Result decoded =
        run("decode -i " + path("c.mhs") + " --pixfmt " + fmt + " --ref " + path("src.raw") + " --json");
    ASSERT_EQ(decoded.status, 0) << decoded.err;
    const size_t at = decoded.out.find("\"psnr\":{");
    ASSERT_NE(at, std::string::npos) << decoded.out;
    const double first = std::stod(decoded.out.substr(decoded.out.find(':', at + 8) + 1));
    EXPECT_GT(first, 30.0) << decoded.out;
    fs::remove(path("c.mhs"));
  }
}

// Odd-width 4:2:2 sources through both encoder paths: the last column keeps
// its Cr, which the decoded picture's Cr PSNR shows against the Cb's.
TEST_F(MediahostEdges, OddWidth422SourcesKeepTheirCr) {
  for (const char* fmt : {"v210", "v216"})
    for (const char* codec : {"crch", "crco", "cr4h"})
      for (const char* via : {"plugin", "component"}) {
        SCOPED_TRACE(std::string(fmt) + " " + codec + " " + via);
        ASSERT_EQ(run(std::string("pattern --name zoneplate --pixfmt ") + fmt + " --size 17x9 -o " +
                      path("src.raw"))
                      .status,
                  0);
        const Result encoded = run(std::string("encode --codec ") + codec + " -i " + path("src.raw") +
                                   " --pixfmt " + fmt + " --size 17x9 --via " + via + " -o " + path("c.mhs"));
        ASSERT_EQ(encoded.status, 0) << encoded.err;
        const Result decoded = run("decode -i " + path("c.mhs") + " --pixfmt " + fmt + " -o " +
                                   path("o.raw") + " --ref " + path("src.raw") + " --json");
        ASSERT_EQ(decoded.status, 0) << decoded.err;
        auto psnr = [&](const std::string& plane) {
          const size_t at = decoded.out.find("\"" + plane + "\":");
          return at == std::string::npos ? 0.0 : std::stod(decoded.out.substr(at + plane.size() + 3));
        };
        const double cb = psnr("Cb"), cr = psnr("Cr");
        EXPECT_GT(cb, 40.0) << decoded.out;
        EXPECT_GT(cr, 40.0) << decoded.out;
        EXPECT_GT(cr, cb - 6.0) << decoded.out;
      }
}

// An interlaced picture of one line has no second field: both encoder paths
// refuse it at its frame, with one line and no output, for either field order.
TEST_F(MediahostEdges, InterlacedOneLinePicturesAreRefused) {
  for (const char* size : {"1x1", "2x1", "64x1"}) {
    ASSERT_EQ(run(std::string("pattern --name noise --pixfmt 2vuy --size ") + size + " -o " + path("src.raw"))
                  .status,
              0);
    for (const char* field : {"tff", "bff"})
      for (const char* via : {"plugin", "component"}) {
        SCOPED_TRACE(std::string(size) + " " + field + " " + via);
        const Result r = run("encode --codec crcn -i " + path("src.raw") + " --pixfmt 2vuy --size " + size +
                             " --field " + field + " --via " + via + " -o " + path("c.mhs"));
        ExpectOneLineFailure(r, "refused it");
        EXPECT_FALSE(fs::exists(path("c.mhs")));
      }
  }
  // Two lines split into two fields that decode.
  ASSERT_EQ(run("pattern --name noise --pixfmt 2vuy --size 64x2 -o " + path("src.raw")).status, 0);
  ASSERT_EQ(run("encode --codec crcn -i " + path("src.raw") + " --pixfmt 2vuy --size 64x2 --field tff -o " +
                path("c.mhs"))
                .status,
            0);
  EXPECT_EQ(run("decode -i " + path("c.mhs") + " --pixfmt 2vuy -o " + path("o.raw")).status, 0);
}

// Every decode mode, on the path that offers it, against the model of what a
// DC-only frame decodes to at that mode: exact bytes of 'y408'.
TEST_F(MediahostEdges, EveryDecodeModeMatchesTheModel) {
  const int32_t w = 96, h = 64;
  for (int32_t fieldMode : {0, 1}) {
    CorTestFrameRecipe recipe;
    Put(path("s.mhs"), DcStream(kCrch, w, h, 1, fieldMode, 2, &recipe));
    CorDcModel model;
    for (int32_t mode = 1; mode <= 11; ++mode) {
      if (fieldMode == 0 && mode >= 3 && mode <= 5) continue;  // field modes need fields
      struct Path {
        const char* via;
        std::vector<int32_t> modes;
      };
      for (const Path& p : {Path{"plugin", {1, 2, 3, 4, 5, 6, 8, 9}}, Path{"component", {1, 2, 6, 7, 9}},
                            Path{"core", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}}}) {
        if (std::find(p.modes.begin(), p.modes.end(), mode) == p.modes.end()) continue;
        SCOPED_TRACE(std::string(p.via) + " mode " + std::to_string(mode) + " field " +
                     std::to_string(fieldMode));
        const Result r = run("decode -i " + path("s.mhs") + " --pixfmt y408 --decode-mode " +
                             std::to_string(mode) + " --via " + p.via + " -o " + path("o.raw") + " --json");
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("\"mode\":" + std::to_string(mode) + ","), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(std::string("\"via\":\"") + p.via + "\""), std::string::npos) << r.out;
        const size_t wat = r.out.find("\"width\":"), hat = r.out.find("\"height\":");
        const int32_t ow = std::stoi(r.out.substr(wat + 8)), oh = std::stoi(r.out.substr(hat + 9));
        const std::vector<uint8_t> got = Bytes(path("o.raw"));
        ASSERT_EQ(got.size(), size_t(ow) * size_t(oh) * 4);
        const CorDcModel::Expected e =
            model.expect(recipe, uint32_t(mode), kCorPixelY408, ow, oh, int64_t(ow) * 4, 0);
        // A progressive frame asked for one field decodes at half height (mode 2).
        EXPECT_EQ(CorFirstMismatch(e, got), -1);
      }
    }
  }
}

// --widen of a Corlen stream is the decoder plug-in's upscaler: 4:3 up to
// 1440 wide (a multiple of 3), else 3:2 up to 1280, at full size and reduced
// (the reduced picture widened); what the plug-in cannot widen is refused.
TEST_F(MediahostEdges, CorlenWidenIsThePlugInsUpscaler) {
  struct Case {
    int32_t width;
    const char* mode;
    int32_t by, of;
    CorUpscaleRoutine upscale;
  };
  const Case cases[] = {{96, "full", 4, 3, CorUpscale43_2vuy},
                        {96, "half", 4, 3, CorUpscale43_2vuy},
                        {64, "full", 3, 2, CorUpscale32_2vuy}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " " + c.mode);
    Put(path("s.mhs"), DcStream(kCrcn, c.width, 32, 2));
    const std::string args = "decode -i " + path("s.mhs") + " --pixfmt 2vuy --mode " + c.mode;
    ASSERT_EQ(run(args + " -o " + path("plain.raw")).status, 0);
    const Result r = run(args + " --widen -o " + path("wide.raw"));
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<uint8_t> plain = Bytes(path("plain.raw"));
    const int32_t w = std::string(c.mode) == "half" ? c.width / 2 : c.width,
                  h = std::string(c.mode) == "half" ? 16 : 32;
    const int32_t wide = w * c.by / c.of;
    ASSERT_EQ(plain.size(), size_t(2 * w * h * 2));
    std::vector<uint8_t> want(size_t(2 * wide * h * 2));
    const CorUpscaleJob job{plain.data(), w, 2 * w, want.data(), wide, 2 * wide, 2 * h};
    c.upscale(&job);
    EXPECT_TRUE(Bytes(path("wide.raw")) == want);
  }
  Put(path("odd.mhs"), DcStream(kCrcn, 1442, 16, 1));
  ExpectOneLineFailure(run("decode -i " + path("odd.mhs") + " --pixfmt 2vuy --widen -o " + path("o.raw")),
                       "--widen: a 1442-wide Corlen stream is not widened");
  ExpectOneLineFailure(
      run("decode -i " + path("s.mhs") + " --pixfmt 2vuy --widen --via component -o " + path("o.raw")),
      "--widen widens Corlen frames through the decoder plug-in, not --via component");
  ExpectOneLineFailure(run("decode -i " + path("s.mhs") + " --pixfmt v210 --widen -o " + path("o.raw")),
                       "the decoder plug-in does not widen 'crcn' frames into v210");
  EXPECT_FALSE(fs::exists(path("o.raw")));
}

// What the decode command refuses: a field with a reduced size, reduced sizes
// of formats that have none, modes a path does not offer.
TEST_F(MediahostEdges, DecodeModeRequestsThatCannotBeMet) {
  Put(path("s.mhs"), DcStream(kCrch, 64, 32, 1));
  struct Case {
    std::string args, message;
  };
  const Case cases[] = {
      {"--pixfmt 2vuy --mode half --field top", "--mode half and --field top cannot be combined"},
      {"--pixfmt 2vuy --mode quarter --field single", "cannot be combined"},
      {"--pixfmt 2vuy --decode-mode 6 --mode half", "--decode-mode takes the place of --mode and --field"},
      {"--pixfmt 2vuy --decode-mode 12", "bad --decode-mode '12'"},
      {"--pixfmt v210 --mode half", "does not offer decode mode 6 (half size) in v210"},
      {"--pixfmt v216 --mode quarter", "does not offer decode mode 9 (quarter size) in v216"},
      {"--pixfmt v210 --mode half --via component", "does not offer decode mode 6 (half size) in v210"},
      {"--pixfmt v216 --mode half --via core", "does not offer decode mode 6 (half size) in v216"},
      // A field of a progressive frame is a half-height picture.
      {"--pixfmt v210 --field top",
       "the decoder plug-in does not offer decode mode 3 (top field) in v210 for 'crch' frames that are "
       "progressive: it decodes a field of one at half height, as decode mode 2 (half height), which it does "
       "not offer in v210"},
      {"--pixfmt b64a --field single",
       "does not offer decode mode 5 (single field) in b64a for 'crch' frames"},
      // The core takes fields of interlaced frames alone: the scan is named, not the format.
      {"--pixfmt 2vuy --field top --via core",
       "the decoder core refused decode mode 3 (top field): it takes a field of interlaced frames, and the "
       "stream is progressive"},
      {"--pixfmt 2vuy --decode-mode 10 --via plugin", "--via plugin does not offer decode mode 10"},
      {"--pixfmt 2vuy --decode-mode 7 --via plugin", "--via plugin does not offer decode mode 7"},
      {"--pixfmt 2vuy --decode-mode 8 --via component", "--via component does not offer decode mode 8"},
      {"--pixfmt l302 -o " + path("o.raw"), "l302 has no bit layout"},
      {"--pixfmt l302", "does not offer pixel format l302"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    ExpectOneLineFailure(run("decode -i " + path("s.mhs") + " " + c.args), c.message);
    EXPECT_FALSE(fs::exists(path("o.raw")));
  }
  // The component takes the reduced sizes its preflight offers.
  for (const char* mode : {"half", "quarter"}) {
    const Result r =
        run("decode -i " + path("s.mhs") + " --pixfmt 2vuy --mode " + mode + " --via component --json");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(
        r.out.find(std::string(mode) == "half" ? "\"width\":32,\"height\":16" : "\"width\":16,\"height\":8"),
        std::string::npos)
        << r.out;
  }
}

}  // namespace
