/*
 * Encodes and parses the two big-endian intermediate files and reads them back through a byte
 * source that is either an open file or a block of memory. Both readers take ownership of their
 * source and check the 16-byte header on construction, so a reader that exists has a matching
 * version. The segment reader also loads and checks its whole index up front, then walks it with a
 * cursor. Damaged coded data raises KXSegmentFileError, whereas missing sound is filled with
 * zeros.
 */
#include "export_transcoder/merge/KXSegmentFile.h"

#include <algorithm>
#include <cstring>

#include "mxf/core/MXBytes.h"

std::array<uint8_t, kKXFileHeaderBytes> KXEncodeFileHeader(const KXFileHeader& header) {
  std::array<uint8_t, kKXFileHeaderBytes> bytes{};
  MXF::writeBE(bytes.data(), header.version, 4);
  MXF::writeBE(bytes.data() + 4, header.duration, 4);
  MXF::writeBE(bytes.data() + 8, header.audioPackSize, 4);
  MXF::writeBE(bytes.data() + 12, header.frameCount, 4);
  return bytes;
}

KXFileHeader KXDecodeFileHeader(const uint8_t* bytes) {
  return {MXF::readBE32(bytes), MXF::readBE32(bytes + 4), MXF::readBE32(bytes + 8),
          MXF::readBE32(bytes + 12)};
}

std::vector<uint8_t> KXEncodeIndex(const std::vector<KXSegmentIndexEntry>& entries) {
  std::vector<uint8_t> bytes(entries.size() * kKXIndexRecordBytes);
  for (size_t i = 0; i < entries.size(); ++i) {
    MXF::writeBE(bytes.data() + i * kKXIndexRecordBytes, entries[i].position, 8);
    MXF::writeBE(bytes.data() + i * kKXIndexRecordBytes + 8, entries[i].size, 4);
  }
  return bytes;
}

std::vector<KXSegmentIndexEntry> KXDecodeIndex(const uint8_t* bytes, size_t count) {
  std::vector<KXSegmentIndexEntry> entries(count);
  for (size_t i = 0; i < count; ++i)
    entries[i] = {MXF::readBE64(bytes + i * kKXIndexRecordBytes),
                  MXF::readBE32(bytes + i * kKXIndexRecordBytes + 8)};
  return entries;
}

// Space for header, index and the 16 zero bytes is reserved first, because index positions are
// known only as frames are appended. With two frames of 5 and 3 bytes and padBytes 4, data starts
// at 16 + 24 + 16 = 56, so the positions are 56 and 65 and the file ends at 72.
std::vector<uint8_t> KXMakeSegmentFile(const std::vector<std::vector<uint8_t>>& frames, uint32_t padBytes) {
  const auto n = uint32_t(frames.size());
  const auto header = KXEncodeFileHeader({kKXFileVersion, n, padBytes, n});
  std::vector<uint8_t> file(header.begin(), header.end());
  file.resize(KXSegmentDataStart(n), 0);
  std::vector<KXSegmentIndexEntry> index;
  for (const std::vector<uint8_t>& frame : frames) {
    // Must come before the inserts: the current file size is this frame's start. The recorded size
    // leaves out the padding.
    index.push_back({file.size(), uint32_t(frame.size())});
    file.insert(file.end(), frame.begin(), frame.end());
    file.insert(file.end(), padBytes, 0);
  }
  const std::vector<uint8_t> records = KXEncodeIndex(index);
  std::copy(records.begin(), records.end(), file.begin() + kKXFileHeaderBytes);
  return file;
}

namespace {

// Owns the FILE and closes it on destruction; copying is deleted because a second owner would
// close it again. The size is taken once, at construction, and stays 0 if seeking or telling
// fails, so every later read returns 0 bytes.
class FileSource : public KXByteSource {
 public:
  explicit FileSource(std::FILE* file) : file_(file) {
    if (fseeko(file_, 0, SEEK_END) == 0) {
      const off_t end = ftello(file_);
      size_ = end > 0 ? uint64_t(end) : 0;
    }
  }
  ~FileSource() override { std::fclose(file_); }
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;

  uint64_t size() const override { return size_; }
  size_t readAt(uint64_t offset, uint8_t* out, size_t count) override {
    if (offset >= size_ || count == 0) return 0;
    if (fseeko(file_, off_t(offset), SEEK_SET) != 0) return 0;
    return std::fread(out, 1, count, file_);
  }

 private:
  std::FILE* file_;
  uint64_t size_ = 0;
};

// Borrows the caller's bytes and clips each read to what lies behind the offset.
class MemorySource : public KXByteSource {
 public:
  MemorySource(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint64_t size() const override { return size_; }
  size_t readAt(uint64_t offset, uint8_t* out, size_t count) override {
    if (offset >= size_) return 0;
    const size_t n = std::min<uint64_t>(count, size_ - offset);
    if (n) std::memcpy(out, data_ + offset, n);
    return n;
  }

 private:
  const uint8_t* data_;
  size_t size_;
};

// Reads exactly count bytes at offset into out (resized), or raises.
void readExactly(KXByteSource& source, uint64_t offset, size_t count, std::vector<uint8_t>& out,
                 const char* error) {
  out.resize(count);
  if (count && source.readAt(offset, out.data(), count) != count) throw KXSegmentFileError(error);
}

constexpr const char* kDamagedIndex = "Damaged index of video segment";
constexpr const char* kShortSegment = "Reading video segment failed";

}  // namespace

std::unique_ptr<KXByteSource> KXOpenFileSource(const std::string& path, const std::string& openError) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) throw KXSegmentFileError(openError);
  return std::make_unique<FileSource>(file);
}

std::unique_ptr<KXByteSource> KXMemorySource(const uint8_t* data, size_t size) {
  return std::make_unique<MemorySource>(data, size);
}

KXFileHeader KXReadFileHeader(KXByteSource& source, const char* wrongVersion) {
  uint8_t bytes[kKXFileHeaderBytes];
  if (source.readAt(0, bytes, sizeof bytes) != sizeof bytes) throw KXSegmentFileError(wrongVersion);
  const KXFileHeader header = KXDecodeFileHeader(bytes);
  if (header.version != kKXFileVersion) throw KXSegmentFileError(wrongVersion);
  return header;
}

KXSegmentReader::KXSegmentReader(std::unique_ptr<KXByteSource> source) : source_(std::move(source)) {
  header_ = KXReadFileHeader(*source_, kKXWrongVideoVersion);
  const uint64_t size = source_->size();
  // The index must lie inside the file before anything is allocated for it.
  const uint64_t indexBytes = uint64_t(header_.frameCount) * kKXIndexRecordBytes;
  // The header was read in full, so size is at least 16 and the subtraction cannot wrap. The
  // product is formed in 64 bits for the same reason.
  if (indexBytes > size - kKXFileHeaderBytes) throw KXSegmentFileError(kDamagedIndex);
  std::vector<uint8_t> bytes;
  readExactly(*source_, kKXFileHeaderBytes, size_t(indexBytes), bytes, kDamagedIndex);
  index_ = KXDecodeIndex(bytes.data(), header_.frameCount);
  // Comparing with size - position avoids overflow in position + size. In a 100-byte file, a
  // record at 90 may have size 10 but not 11.
  for (const KXSegmentIndexEntry& e : index_)
    if (e.position > size || e.size > size - e.position) throw KXSegmentFileError(kDamagedIndex);
}

// Calling this at the end raises, so callers test atEnd() first.
uint32_t KXSegmentReader::readNextFrame(std::vector<uint8_t>& out, size_t soundBytes) {
  if (atEnd()) throw KXSegmentFileError(kShortSegment);
  const KXSegmentIndexEntry e = index_[next_++];
  readExactly(*source_, e.position, e.size, out, kShortSegment);
  const size_t carried = std::min<size_t>(soundBytes, header_.audioPackSize);
  // readExactly has cut out to the coded size, so the whole sound area is newly added zeros. With
  // soundBytes 6 and an audio pack size of 4, at most 4 bytes are read over them and the last 2
  // stay zero. A short read here is therefore not an error.
  out.resize(size_t(e.size) + soundBytes, 0);
  if (carried) source_->readAt(e.position + e.size, out.data() + e.size, carried);
  return e.size;
}

KXAudioBufferReader::KXAudioBufferReader(std::unique_ptr<KXByteSource> source) : source_(std::move(source)) {
  header_ = KXReadFileHeader(*source_, kKXWrongAudioVersion);
}

void KXAudioBufferReader::readSound(std::vector<uint8_t>& out, size_t count) {
  const size_t start = out.size();
  out.resize(start + count, 0);
  const size_t n = source_->readAt(position_, out.data() + start, count);
  // Advances only by the bytes really read, so once the file is exhausted further calls append
  // pure silence.
  position_ += n;
}
