// Files read and written by mediahost commands. Failures name the file and
// their cause.
//
// Inputs are read as streams of bytes (a directory cannot be). Outputs are written to a temporary file in the
// target's folder and renamed over the target only when complete, so that a failure or a kill leaves an
// existing target as it was; an output that is one of the inputs (the same file, whatever its name) is
// refused before anything is written. Where the system allows it, the temporary file has no name until it
// is complete, so that a process killed outright (or a power loss) leaves nothing behind.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

// An input file read from start to end. Regular files, pipes and devices can
// be read so; a directory cannot and is refused.
class MediaInputFile {
 public:
  // Fails unless `path` can be opened and read as a stream of bytes.
  explicit MediaInputFile(const std::string& path);
  ~MediaInputFile();
  MediaInputFile(const MediaInputFile&) = delete;
  MediaInputFile& operator=(const MediaInputFile&) = delete;

  const std::string& path() const { return path_; }
  // Whether the size is known (a regular file), and the size.
  bool hasSize() const { return regular_; }
  uint64_t size() const { return size_; }
  // Bytes read so far: the offset of the next byte.
  uint64_t position() const { return position_; }
  // Reads up to `count` bytes; fewer only at the end of the input.
  size_t readSome(void* out, size_t count);
  // Reads `count` bytes; fails with `what` and the offset where the input
  // ended when they are not all there.
  void read(void* out, size_t count, const std::string& what);
  // Whether the input has no byte left.
  bool atEnd();
  // Up to `count` next bytes (fewer only at the end of the input), left to be
  // read again: a look at what a pipe holds before it is given to a reader.
  std::vector<uint8_t> peek(size_t count);

 private:
  std::string path_;
  int fd_ = -1;
  bool regular_ = false;
  uint64_t size_ = 0;
  uint64_t position_ = 0;
  // Holds up to `count` next bytes (fewer only at the end); answers how many.
  size_t hold(size_t count);
  // Reads up to `count` bytes from the file itself (`offset` is where they
  // start in the input, for the error); fewer only at its end.
  size_t readFromFile(uint8_t* out, size_t count, uint64_t offset);
  std::vector<uint8_t> held_;  // bytes looked at (atEnd, peek) and not yet handed out
};

// The whole of an input file.
std::vector<uint8_t> MediaReadFile(const std::string& path);
// Up to `bytes` first bytes of a file (fewer when it is shorter; none when it
// cannot be read), for a look at its header.
std::vector<uint8_t> MediaReadHead(const std::string& path, size_t bytes);
// Fails unless `path` can be opened and read as a stream of bytes.
void MediaCheckReadable(const std::string& path);

// A RIFF/WAVE header for `dataBytes` of samples: PCM (format 1) or float
// (format 3), `bits` a sample stored in whole bytes. An odd `dataBytes` is
// followed by a pad byte, which the RIFF size counts and the caller writes.
std::vector<uint8_t> MediaWavHeader(uint32_t channels, uint32_t bits, bool isFloat, uint32_t rate,
                                    uint64_t dataBytes);
// Fails unless `path` names a regular file that can be read. A pipe, a device
// or a socket is refused before it is opened ("cannot read a pipe HOW (give a
// regular file)"): opening a pipe waits for its writer, and a device such as
// /dev/zero never ends.
void MediaCheckRegularFile(const std::string& path, const std::string& how);
// Fails unless `path` names a regular file that can be read from any offset
// (a pipe or a terminal cannot be read twice).
void MediaCheckSeekable(const std::string& path);

// An output file under construction: bytes go to a temporary file beside the
// target, which commit() renames over it; the destructor removes the
// temporary file of an output that was not committed. The temporary file has
// no name (Linux's O_TMPFILE) until commit() links it as
// ".NAME.mediahost-XXXXXX" just before the rename, so that however the
// process dies the system frees it; a writer that opens it by name reaches it
// through /proc/self/fd. Where the folder's file system or the system cannot
// make such a file, it is named so from the start. A target that exists and
// is not a regular file (/dev/null, a pipe) is written in place: there is
// nothing to replace.
class MediaOutputFile {
 public:
  // Who writes the bytes.
  enum class Writer {
    kThis,         // write()
    kOpensByName,  // a writer that opens writingPath() itself (the MXF writer, a plug-in)
  };
  // Fails when the target is a directory, is one of `inputs` (same device and
  // inode), or its folder cannot take a new file. For kOpensByName the file
  // is created empty and closed.
  MediaOutputFile(const std::string& path, const std::vector<std::string>& inputs,
                  Writer writer = Writer::kThis);
  ~MediaOutputFile();
  MediaOutputFile(const MediaOutputFile&) = delete;
  MediaOutputFile& operator=(const MediaOutputFile&) = delete;

  const std::string& path() const { return path_; }
  // Where the bytes go until commit(): the named temporary file, or the
  // target written in place. While the temporary file has no name: empty for
  // write(), its /proc/self/fd path for a writer that opens it by name.
  const std::string& writingPath() const { return writingPath_; }
  // Fails, naming `what` the file is ("an MXF file"), when the target is
  // written in place and cannot seek (a pipe, a terminal).
  void requireSeekable(const std::string& what) const;
  // `text` with writingPath() replaced by the target's path: a writer's
  // message names the file the user asked for.
  std::string naming(std::string text) const;
  // The bytes written so far by write().
  uint64_t size() const { return written_; }
  void write(const void* bytes, size_t count);
  void write(const std::vector<uint8_t>& bytes) { write(bytes.data(), bytes.size()); }
  // Flushes, closes and renames the file over the target.
  void commit();

 private:
  void createNamed();
  void discard();
  // The file that gets the bytes: the path, or the file a link at it leads to.
  const std::string& target() const { return target_.empty() ? path_ : target_; }

  std::string path_;
  std::string target_;
  std::string writingPath_;
  int fd_ = -1;
  bool inPlace_ = false;
  bool unnamed_ = false;   // fd_ is a file with no name yet
  bool byName_ = false;    // its writer opens writingPath() itself, not write()
  bool keptOpen_ = false;  // fd_ (a device, a pipe, standard output) stays open for a writer by name
  bool committed_ = false;
  uint64_t written_ = 0;
};

// `text` with every mention of the path `from` replaced by `to` (not where
// `from` is the start of a longer number, as /proc/self/fd/5 of .../57).
std::string MediaRenamePath(std::string text, const std::string& from, const std::string& to);

// Whether outputs written through write() may start without a name (yes by
// default). Off, every output takes a named temporary file, as on a system
// that has no unnamed files: the tests use it to run that path.
void MediaAllowUnnamedOutputs(bool allowed);

// Fails when `output` is the same file (device and inode) as one of `inputs`.
void MediaRefuseOutputIsInput(const std::string& output, const std::vector<std::string>& inputs);

// Installs the handlers that make mediahost end with one line, a non-zero
// status and no temporary file left behind when it is interrupted or
// terminated, and that turn a file-size limit into a write error.
void MediaInstallSignalHandlers();

// A scratch file with no name, for bytes that a reader opening files by name
// takes from readPath() (its /proc/self/fd path): in the folder of `beside`
// (an output's, whose file system takes a job's bytes, where the temporary
// folder may be small or in memory), else in the temporary folder ($TMPDIR,
// else /tmp). Where the system cannot make a file with no name, the file is
// named and its name removed at once: whatever happens, nothing is left
// behind. Closed, and freed, by the destructor.
class MediaScratchFile {
 public:
  explicit MediaScratchFile(const std::string& beside = "");
  ~MediaScratchFile();
  MediaScratchFile(const MediaScratchFile&) = delete;
  MediaScratchFile& operator=(const MediaScratchFile&) = delete;

  const std::string& readPath() const { return readPath_; }
  void write(const void* bytes, size_t count);

 private:
  int fd_ = -1;
  std::string readPath_;
};
