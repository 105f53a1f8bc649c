// Input files, outputs replaced only when complete, and the signal handlers
// that clean up after an interrupted output.
#include "tools/mediahost/MediaFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <utility>

#include "tools/mediahost/MediaFailure.h"

namespace {

std::string Cause(int error) { return std::strerror(error); }

[[noreturn]] void FailWithErrno(const std::string& path, const std::string& what, int error) {
  MediaFail(path + ": " + what + ": " + Cause(error));
}

// What a path that is not a regular file is, for the message that refuses it.
std::string KindOf(const struct stat& s) {
  if (S_ISDIR(s.st_mode)) return "a directory";
  if (S_ISFIFO(s.st_mode)) return "a pipe";
  if (S_ISCHR(s.st_mode)) return "a character device";
  if (S_ISBLK(s.st_mode)) return "a block device";
  if (S_ISSOCK(s.st_mode)) return "a socket";
  return "not a regular file";
}

// Opens an input; a directory, or anything else that cannot be read as a
// stream, is refused with one line.
int OpenForReading(const std::string& path, struct stat* info) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) FailWithErrno(path, "cannot open the file", errno);
  if (fstat(fd, info) != 0) {
    const int error = errno;
    ::close(fd);
    FailWithErrno(path, "cannot read the file", error);
  }
  if (S_ISDIR(info->st_mode) || S_ISSOCK(info->st_mode)) {
    ::close(fd);
    MediaFail(path + ": cannot read " + KindOf(*info) + " as a file");
  }
  return fd;
}

// Temporary files of outputs being written, removed by the signal handler.
// Fixed storage: the handler may only read it. An export holds its output, its
// sound file and a file for each segment at once, so there is room for many
// (zero pages until used).
constexpr int kMaxPending = 256;
char gPending[kMaxPending][4096];
volatile sig_atomic_t gPendingUsed[kMaxPending];

int RegisterPending(const std::string& path) {
  if (path.size() >= sizeof gPending[0]) return -1;
  for (int i = 0; i < kMaxPending; ++i) {
    if (gPendingUsed[i]) continue;
    std::memcpy(gPending[i], path.c_str(), path.size() + 1);
    gPendingUsed[i] = 1;
    return i;
  }
  return -1;
}

void UnregisterPending(const std::string& path) {
  for (int i = 0; i < kMaxPending; ++i)
    if (gPendingUsed[i] && path == gPending[i]) gPendingUsed[i] = 0;
}

void WriteAll(int fd, const char* text) {
  size_t left = std::strlen(text);
  while (left > 0) {
    const ssize_t n = ::write(fd, text, left);
    if (n <= 0) return;
    text += n;
    left -= size_t(n);
  }
}

extern "C" void OnTerminatingSignal(int signal) {
  for (int i = 0; i < kMaxPending; ++i)
    if (gPendingUsed[i]) ::unlink(gPending[i]);
  // One line; the number is formatted by hand (snprintf is not safe here).
  char line[64] = "mediahost: interrupted by signal ";
  size_t at = std::strlen(line);
  char digits[8];
  int n = 0;
  for (int v = signal; v > 0 && n < 7; v /= 10) digits[n++] = char('0' + v % 10);
  while (n > 0) line[at++] = digits[--n];
  line[at++] = '\n';
  line[at] = 0;
  WriteAll(STDERR_FILENO, line);
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

}  // namespace

MediaInputFile::MediaInputFile(const std::string& path) : path_(path) {
  struct stat info;
  fd_ = OpenForReading(path, &info);
  regular_ = S_ISREG(info.st_mode);
  size_ = regular_ ? uint64_t(info.st_size) : 0;
}

MediaInputFile::~MediaInputFile() {
  if (fd_ >= 0) ::close(fd_);
}

size_t MediaInputFile::readFromFile(uint8_t* out, size_t count, uint64_t offset) {
  size_t done = 0;
  while (done < count) {
    const ssize_t n = ::read(fd_, out + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) FailWithErrno(path_, "read error at byte " + std::to_string(offset + done), errno);
    if (n == 0) break;
    done += size_t(n);
  }
  return done;
}

size_t MediaInputFile::readSome(void* out, size_t count) {
  auto* p = static_cast<uint8_t*>(out);
  size_t done = std::min(count, held_.size());
  if (done > 0) {
    std::memcpy(p, held_.data(), done);
    held_.erase(held_.begin(), held_.begin() + ptrdiff_t(done));
  }
  if (done < count) done += readFromFile(p + done, count - done, position_ + done);
  position_ += done;
  return done;
}

void MediaInputFile::read(void* out, size_t count, const std::string& what) {
  const uint64_t start = position_;
  const size_t got = readSome(out, count);
  if (got != count) MediaFailAt(path_, start, what);
}

size_t MediaInputFile::hold(size_t count) {
  const size_t have = held_.size();
  if (have < count) {
    held_.resize(count);
    held_.resize(have + readFromFile(held_.data() + have, count - have, position_ + have));
  }
  return std::min(count, held_.size());
}

bool MediaInputFile::atEnd() { return held_.empty() && hold(1) == 0; }

std::vector<uint8_t> MediaInputFile::peek(size_t count) {
  // hold() may move the held bytes: their place is taken after it.
  const size_t held = hold(count);
  return std::vector<uint8_t>(held_.begin(), held_.begin() + ptrdiff_t(held));
}

std::vector<uint8_t> MediaReadHead(const std::string& path, size_t bytes) {
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> head(bytes);
  in.read(reinterpret_cast<char*>(head.data()), std::streamsize(head.size()));
  head.resize(size_t(in.gcount()));
  return head;
}

std::vector<uint8_t> MediaReadFile(const std::string& path) {
  MediaInputFile in(path);
  std::vector<uint8_t> bytes;
  if (in.hasSize()) bytes.reserve(size_t(in.size()));
  uint8_t chunk[1 << 16];
  while (const size_t n = in.readSome(chunk, sizeof chunk)) bytes.insert(bytes.end(), chunk, chunk + n);
  return bytes;
}

void MediaCheckReadable(const std::string& path) { MediaInputFile in(path); }

std::vector<uint8_t> MediaWavHeader(uint32_t channels, uint32_t bits, bool isFloat, uint32_t rate,
                                    uint64_t dataBytes) {
  if (dataBytes > 0xFFFFFFFFull - 37) MediaFail("the sound is too long for a WAV file");
  const uint32_t align = channels * ((bits + 7) / 8);
  std::vector<uint8_t> h;
  auto put = [&h](uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) h.push_back(uint8_t(value >> (8 * i)));
  };
  auto text = [&h](const char* s) { h.insert(h.end(), s, s + std::strlen(s)); };
  text("RIFF");
  put(uint32_t(36 + dataBytes + (dataBytes & 1)), 4);  // with the pad byte of an odd data chunk
  text("WAVEfmt ");
  put(16, 4);
  put(isFloat ? 3 : 1, 2);
  put(channels, 2);
  put(rate, 4);
  put(rate * align, 4);
  put(align, 2);
  put(bits, 2);
  text("data");
  put(uint32_t(dataBytes), 4);
  return h;
}

void MediaCheckRegularFile(const std::string& path, const std::string& how) {
  // Asked before opening: opening a pipe would wait for its writer.
  struct stat info;
  if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode))
    MediaFail(path + ": cannot read " + KindOf(info) + " " + how + " (give a regular file)");
  MediaCheckReadable(path);
}

void MediaCheckSeekable(const std::string& path) { MediaCheckRegularFile(path, "twice"); }

void MediaRefuseOutputIsInput(const std::string& output, const std::vector<std::string>& inputs) {
  struct stat out;
  if (::stat(output.c_str(), &out) != 0) return;  // a new file is no input
  for (const std::string& input : inputs) {
    struct stat in;
    if (input.empty() || ::stat(input.c_str(), &in) != 0) continue;
    if (in.st_dev == out.st_dev && in.st_ino == out.st_ino)
      MediaFail(output + ": the output is the input " + input + " (choose another output file)",
                kMediaExitUsage);
  }
}

namespace {

std::atomic<bool> gAllowUnnamed{true};

// The folder of a path with its last slash ("" for a name alone).
std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

// The hidden name of a target's temporary file, without its six last
// characters: ".NAME.mediahost-" in the target's folder.
std::string TemporaryPrefix(const std::string& path) {
  const std::string folder = FolderOf(path);
  return folder + "." + path.substr(folder.size()) + ".mediahost-";
}

// The permissions a new file gets from the process's mask, as for any file
// the user creates (mkostemp makes it private); an existing target's own are
// not kept.
void GiveNewFileMode(int fd) {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  fchmod(fd, 0666 & ~mask);
}

// The name by which the process reaches an open file through /proc.
std::string ProcessFdPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// A file with no name in the target's folder, or -1 where the system cannot
// make one (no O_TMPFILE, a file system without it, no /proc to give it a
// name later): the caller then names its temporary file from the start.
int OpenUnnamed(const std::string& path) {
#ifdef O_TMPFILE
  if (!gAllowUnnamed.load()) return -1;
  const std::string folder = FolderOf(path);
  int fd;
  do {
    fd = ::open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  // Not here (EOPNOTSUPP, EISDIR, EINVAL): a failure that the named file
  // meets too (no such folder, no permission) is reported when it is made.
  if (fd < 0) return -1;
  // commit() links the file through /proc: it must lead to this file.
  struct stat opened, linked;
  if (fstat(fd, &opened) != 0 || ::stat(ProcessFdPath(fd).c_str(), &linked) != 0 ||
      opened.st_dev != linked.st_dev || opened.st_ino != linked.st_ino) {
    ::close(fd);
    return -1;
  }
  return fd;
#else
  (void)path;
  return -1;
#endif
}

// A random ending for a temporary file's name, from the characters mkostemp uses.
std::string RandomSuffix() {
  static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device random;
  std::string suffix;
  for (int i = 0; i < 6; ++i) suffix += kLetters[random() % (sizeof kLetters - 1)];
  return suffix;
}

}  // namespace

void MediaAllowUnnamedOutputs(bool allowed) { gAllowUnnamed.store(allowed); }

MediaOutputFile::MediaOutputFile(const std::string& path, const std::vector<std::string>& inputs,
                                 Writer writer)
    : path_(path) {
  if (path.empty()) MediaFail("an output file needs a name", kMediaExitUsage);
  MediaRefuseOutputIsInput(path, inputs);
  struct stat info, out;
  const bool exists = ::stat(path.c_str(), &info) == 0;
  // (A device other than a terminal, /dev/null, mixes nothing: it is
  // written in place as any device.)
  if (exists && ::fstat(STDOUT_FILENO, &out) == 0 && info.st_dev == out.st_dev && info.st_ino == out.st_ino &&
      (!S_ISCHR(info.st_mode) || ::isatty(STDOUT_FILENO))) {
    // The process's standard output (/dev/stdout, or the file it is
    // redirected to): written through its own descriptor, whatever it is,
    // and the summaries and notes printed to standard output go to standard
    // error from now on, so that they do not mix with the data.
    std::fflush(stdout);
    fd_ = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (fd_ < 0 || ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0)
      FailWithErrno(path, "cannot open the file for writing", errno);
    inPlace_ = true;
    // The name leads to the data's descriptor, no longer to what the path
    // now names.
    writingPath_ = ProcessFdPath(fd_);
    keptOpen_ = true;
  } else if (exists && !S_ISREG(info.st_mode)) {
    if (S_ISDIR(info.st_mode)) MediaFail(path + ": cannot write a file over a directory");
    // A device or a pipe: written in place.
    do {
      fd_ = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    } while (fd_ < 0 && errno == EINTR);
    if (fd_ < 0) FailWithErrno(path, "cannot open the file for writing", errno);
    inPlace_ = true;
    // Kept open for a writer that opens it by name: a pipe closed here
    // would end its reader, and the writer's own open would then wait for
    // another reader for ever.
    writingPath_ = ProcessFdPath(fd_);
    keptOpen_ = true;
  } else {
    // A link is written through: the file it leads to gets the bytes, and
    // the link stays.
    struct stat link;
    if (!exists && ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode))
      MediaFail(path + ": a link to no file (name the file it should lead to)");
    if (exists) {
      char* resolved = ::realpath(path.c_str(), nullptr);
      if (!resolved) FailWithErrno(path, "cannot open the file for writing", errno);
      target_ = resolved;
      std::free(resolved);
    }
    fd_ = OpenUnnamed(target());
    unnamed_ = fd_ >= 0;
    if (!unnamed_) createNamed();
    GiveNewFileMode(fd_);
  }
  if (writer == Writer::kOpensByName) {
    byName_ = true;
    // An unnamed file stays open: its descriptor is the name the writer
    // opens, and commit() links it.
    if (unnamed_) {
      writingPath_ = ProcessFdPath(fd_);
      return;
    }
    if (keptOpen_) return;
    const int closed = ::close(fd_);
    fd_ = -1;
    if (closed != 0) {
      const int error = errno;
      discard();  // no destructor runs for an object whose constructor failed
      FailWithErrno(path_, "write error", error);
    }
  }
}

void MediaOutputFile::requireSeekable(const std::string& what) const {
  if (inPlace_ && ::lseek(fd_, 0, SEEK_CUR) < 0)
    MediaFail(path_ + ": " + what +
              " is written with seeks, not as a stream: it cannot go to a pipe or a terminal");
}

std::string MediaOutputFile::naming(std::string text) const {
  if (writingPath_.empty() || writingPath_ == path_) return text;
  return MediaRenamePath(std::move(text), writingPath_, path_);
}

std::string MediaRenamePath(std::string text, const std::string& from, const std::string& to) {
  if (from.empty()) return text;
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
    // "/proc/self/fd/5" is not the start of "/proc/self/fd/57".
    const size_t end = at + from.size();
    if (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) {
      at = end;
      continue;
    }
    text.replace(at, from.size(), to);
    at += to.size();
  }
  return text;
}

void MediaOutputFile::createNamed() {
  std::string pattern = TemporaryPrefix(target()) + "XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back(0);
  fd_ = mkostemp(buffer.data(), O_CLOEXEC);
  if (fd_ < 0) FailWithErrno(path_, "cannot create the file", errno);
  writingPath_ = buffer.data();
  RegisterPending(writingPath_);
}

MediaOutputFile::~MediaOutputFile() {
  if (!committed_) discard();
}

void MediaOutputFile::discard() {
  // A file with no name is freed with its last descriptor.
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  // An unnamed file's path leads through /proc: there is no name to remove.
  if (!inPlace_ && !unnamed_ && !writingPath_.empty()) {
    ::unlink(writingPath_.c_str());
    UnregisterPending(writingPath_);
  }
}

void MediaOutputFile::write(const void* bytes, size_t count) {
  if (fd_ < 0 || byName_) MediaFail(path_ + ": the file is closed");
  const auto* p = static_cast<const uint8_t*>(bytes);
  while (count > 0) {
    const ssize_t n = ::write(fd_, p, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) FailWithErrno(path_, "write error", n < 0 ? errno : ENOSPC);
    p += n;
    count -= size_t(n);
    written_ += uint64_t(n);
  }
}

void MediaOutputFile::commit() {
  // A regular file's data must be on disk before the rename makes it the target.
  if (fd_ >= 0 && !inPlace_ && ::fsync(fd_) != 0) FailWithErrno(path_, "write error", errno);
  if (unnamed_) {
    // The file gets a hidden name beside the target, for rename() to put it
    // over the target in one step (a link cannot replace a file). Linking
    // through /proc needs no privilege (AT_EMPTY_PATH would).
    const std::string prefix = TemporaryPrefix(target());
    for (int attempt = 0;; ++attempt) {
      const std::string name = prefix + RandomSuffix();
      const std::string from = ProcessFdPath(fd_);
      if (::linkat(AT_FDCWD, from.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        writingPath_ = name;
        RegisterPending(writingPath_);
        break;
      }
      const int error = errno;
      if (error != EEXIST || attempt == 100) FailWithErrno(path_, "cannot replace the file", error);
    }
    unnamed_ = false;
  }
  if (fd_ >= 0) {
    const int closed = ::close(fd_);
    fd_ = -1;
    if (closed != 0) FailWithErrno(path_, "write error", errno);
  }
  if (!inPlace_) {
    if (::rename(writingPath_.c_str(), target().c_str()) != 0)
      FailWithErrno(path_, "cannot replace the file", errno);
    UnregisterPending(writingPath_);
  }
  committed_ = true;
}

void MediaInstallSignalHandlers() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = OnTerminatingSignal;
  sigemptyset(&action.sa_mask);
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaction(s, &action, nullptr);
  // Past a file-size limit writes fail with EFBIG, reported like any write error.
  std::signal(SIGXFSZ, SIG_IGN);
}

MediaScratchFile::MediaScratchFile(const std::string& beside) {
  const char* tmp = std::getenv("TMPDIR");
  std::string folder = beside.empty() ? std::string(tmp && *tmp ? tmp : "/tmp") : FolderOf(beside);
  if (folder.empty()) folder = ".";
  if (folder.back() != '/') folder += '/';
  fd_ = OpenUnnamed(folder + "scratch");
  if (fd_ < 0) {
    std::string name = folder + ".mediahost-scratch-XXXXXX";
    fd_ = mkostemp(name.data(), O_CLOEXEC);
    if (fd_ < 0) FailWithErrno(folder, "cannot make a scratch file", errno);
    ::unlink(name.c_str());
  }
  readPath_ = ProcessFdPath(fd_);
}

MediaScratchFile::~MediaScratchFile() {
  if (fd_ >= 0) ::close(fd_);
}

void MediaScratchFile::write(const void* bytes, size_t count) {
  const auto* p = static_cast<const uint8_t*>(bytes);
  while (count > 0) {
    const ssize_t n = ::write(fd_, p, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) FailWithErrno("the scratch file", "write error", n < 0 ? errno : ENOSPC);
    p += n;
    count -= size_t(n);
  }
}
