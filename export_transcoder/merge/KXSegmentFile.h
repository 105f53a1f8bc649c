// The plug-in's two intermediate files, written by the transcode calls and
// read by the merger. Every number is big-endian.
//
// Both open with the same 16-byte header: version (1), the duration of the
// call that created the file, the audio pack size, and a frame count. A
// segment file then holds one 12-byte index record per frame (position u64,
// size u32), 16 zero bytes and the coded frames; the index's frame count is
// the one at offset 12. An audio buffer file holds the sound of frame after
// frame from offset 16 on.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

inline constexpr uint32_t kKXFileVersion = 1;
inline constexpr size_t kKXFileHeaderBytes = 16;
inline constexpr size_t kKXIndexRecordBytes = 12;

struct KXFileHeader {
  uint32_t version = kKXFileVersion;
  uint32_t duration = 0;
  uint32_t audioPackSize = 0;
  uint32_t frameCount = 0;  // segment file: the index's count; audio buffer file: 0
  bool operator==(const KXFileHeader&) const = default;
};

// One index record: where a frame's coded bytes begin and how many there are.
struct KXSegmentIndexEntry {
  uint64_t position = 0;
  uint32_t size = 0;
  bool operator==(const KXSegmentIndexEntry&) const = default;
};

std::array<uint8_t, kKXFileHeaderBytes> KXEncodeFileHeader(const KXFileHeader& header);
KXFileHeader KXDecodeFileHeader(const uint8_t* bytes);  // kKXFileHeaderBytes bytes
std::vector<uint8_t> KXEncodeIndex(const std::vector<KXSegmentIndexEntry>& entries);
// count records from bytes (count x kKXIndexRecordBytes bytes).
std::vector<KXSegmentIndexEntry> KXDecodeIndex(const uint8_t* bytes, size_t count);

// A whole segment file in memory: header, index, 16 zero bytes, then each
// frame followed by padBytes zero bytes (for tests and tools; the transcode
// writes its segment files frame by frame).
std::vector<uint8_t> KXMakeSegmentFile(const std::vector<std::vector<uint8_t>>& frames,
                                       uint32_t padBytes = 0);

// Where the coded bytes of the first frame go in a segment file of n frames.
constexpr uint64_t KXSegmentDataStart(uint64_t frameCount) {
  return kKXFileHeaderBytes + kKXIndexRecordBytes * frameCount + 16;
}

// A damaged or foreign intermediate file. The text is the one the principal
// object reports.
class KXSegmentFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr const char* kKXWrongVideoVersion = "Wrong file version of video segement";
inline constexpr const char* kKXWrongAudioVersion = "Wrong file version of audio segement";

// Random-access bytes of one intermediate file.
class KXByteSource {
 public:
  virtual ~KXByteSource() = default;
  virtual uint64_t size() const = 0;
  // Up to count bytes at offset; returns how many were read.
  virtual size_t readAt(uint64_t offset, uint8_t* out, size_t count) = 0;
};

// A file opened for reading; throws KXSegmentFileError(openError) when it
// cannot be opened.
std::unique_ptr<KXByteSource> KXOpenFileSource(const std::string& path, const std::string& openError);
// Bytes held in memory (not copied; they must outlive the source).
std::unique_ptr<KXByteSource> KXMemorySource(const uint8_t* data, size_t size);

// Reads a header; a source shorter than the header or of another version
// raises KXSegmentFileError(wrongVersion).
KXFileHeader KXReadFileHeader(KXByteSource& source, const char* wrongVersion);

// One segment file being read: its header and index, every index record
// checked against the file's size, and its frames read one after the other.
class KXSegmentReader {
 public:
  explicit KXSegmentReader(std::unique_ptr<KXByteSource> source);

  const KXFileHeader& header() const { return header_; }
  const std::vector<KXSegmentIndexEntry>& index() const { return index_; }
  bool atEnd() const { return next_ >= index_.size(); }
  // The next frame's coded bytes into out (replacing its content), then up
  // to soundBytes bytes of sound from behind them, as far as the segment's
  // audio pack size and the file reach; what is missing is zeros. Returns
  // the coded size.
  uint32_t readNextFrame(std::vector<uint8_t>& out, size_t soundBytes);

 private:
  std::unique_ptr<KXByteSource> source_;
  KXFileHeader header_;
  std::vector<KXSegmentIndexEntry> index_;
  size_t next_ = 0;
};

// An audio buffer file being read straight on from offset 16.
class KXAudioBufferReader {
 public:
  explicit KXAudioBufferReader(std::unique_ptr<KXByteSource> source);
  const KXFileHeader& header() const { return header_; }
  // Appends count bytes of sound to out: what the file still holds, then zeros.
  void readSound(std::vector<uint8_t>& out, size_t count);

 private:
  std::unique_ptr<KXByteSource> source_;
  KXFileHeader header_;
  uint64_t position_ = kKXFileHeaderBytes;
};
