#include "mxf_wrap/MWWavReader.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace MXWrap {

namespace {

uint32_t le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

constexpr uint16_t kFormatPCM = 1;
constexpr uint16_t kFormatExtensible = 0xFFFE;
constexpr uint32_t kMaxChannels = 64;
constexpr int kMaxChunksBeforeData = 1024;
// A data chunk size that streaming writers leave when they cannot seek back.
constexpr uint32_t kUnknownSize = 0xFFFFFFFFu;

}  // namespace

void MWWavReader::readExact(uint8_t* dst, size_t n, const char* what) {
  const size_t got = input_.read(dst, n);
  if (got != n) throw WrapError(pos_ + got, std::string("WAV file ends inside the ") + what);
  pos_ += n;
}

void MWWavReader::skip(uint64_t n, const char* what) {
  uint8_t scratch[4096];
  while (n > 0) {
    const size_t k = static_cast<size_t>(std::min<uint64_t>(n, sizeof scratch));
    readExact(scratch, k, what);
    n -= k;
  }
}

MWWavReader::MWWavReader(MWInput& input) : input_(input) {
  uint8_t riff[12];
  readExact(riff, sizeof riff, "RIFF header");
  if ((std::memcmp(riff, "RF64", 4) == 0 || std::memcmp(riff, "BW64", 4) == 0) &&
      std::memcmp(riff + 8, "WAVE", 4) == 0)
    throw WrapError(0, "a WAV file of 64-bit sizes (RF64), which is not read: give a RIFF WAV file");
  if (std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0)
    throw WrapError(0, "not a WAV file (no RIFF/WAVE header)");
  bool haveFormat = false;
  for (int chunks = 0;; ++chunks) {
    if (chunks == kMaxChunksBeforeData) throw WrapError(pos_, "WAV file has no data chunk");
    uint8_t head[8];
    const uint64_t chunkStart = pos_;
    readExact(head, sizeof head, "chunk header");
    const uint32_t size = le32(head + 4);
    if (std::memcmp(head, "fmt ", 4) == 0) {
      if (size < 16 || size > 1024) throw WrapError(chunkStart, "WAV format chunk has an unusable size");
      uint8_t fmt[1024];
      readExact(fmt, size, "format chunk");
      if (size & 1) skip(1, "format chunk");
      uint16_t tag = le16(fmt);
      if (tag == kFormatExtensible) {
        // The sub-format GUID starts with the plain format tag.
        if (size < 40) throw WrapError(chunkStart, "WAV extensible format chunk is too short");
        tag = le16(fmt + 24);
      }
      if (tag != kFormatPCM) throw WrapError(chunkStart + 8, "WAV sound is not linear PCM");
      channels_ = le16(fmt + 2);
      sampleRate_ = le32(fmt + 4);
      blockAlign_ = le16(fmt + 12);
      bits_ = le16(fmt + 14);
      if (channels_ == 0 || channels_ > kMaxChannels)
        throw WrapError(chunkStart + 10, "WAV channel count out of range");
      if (bits_ != 16 && bits_ != 24 && bits_ != 32)
        throw WrapError(chunkStart + 22, "WAV sample size is not 16, 24 or 32 bits");
      if (blockAlign_ != channels_ * (bits_ / 8))
        throw WrapError(chunkStart + 20, "WAV block align does not match channels and sample size");
      if (sampleRate_ == 0) throw WrapError(chunkStart + 12, "WAV sample rate is 0");
      formatOffset_ = chunkStart + 8;
      haveFormat = true;
    } else if (std::memcmp(head, "data", 4) == 0) {
      if (!haveFormat) throw WrapError(chunkStart, "WAV data chunk before the format chunk");
      dataOffset_ = pos_;
      // Bytes after the chunk header, when the input's size is known.
      const std::optional<uint64_t> total = input_.size();
      const std::optional<uint64_t> held =
          total ? std::optional<uint64_t>(*total > pos_ ? *total - pos_ : 0) : std::nullopt;
      uint64_t bytes = size;
      // A writer streaming to a pipe leaves the sizes 0 or 0xFFFFFFFF: with
      // a RIFF size of either, a data size of 0 is unknown too.
      const uint32_t riffSize = le32(riff + 4);
      sizeKnown_ = size != kUnknownSize && !(size == 0 && (riffSize == 0 || riffSize == kUnknownSize));
      if (size == 0 && sizeKnown_ && held && *held > 0)
        throw WrapError(chunkStart + 4, "WAV data chunk gives 0 bytes, and " + std::to_string(*held) +
                                            " bytes follow it (its size was never filled in?)");
      if (!sizeKnown_) {
        // Without a size the data runs to the end of the file: counted now
        // when the input's size is known, else as it is read.
        if (!held) {
          frameCount_ = UINT64_MAX;
          return;
        }
        bytes = *held;
        sizeKnown_ = true;
        if (bytes % blockAlign_ != 0)
          throw WrapError(pos_ + bytes - bytes % blockAlign_, "WAV file ends inside a sample frame");
      } else if (bytes % blockAlign_ != 0) {
        throw WrapError(chunkStart + 4, "WAV data chunk of " + std::to_string(bytes) +
                                            " bytes is not a whole number of " + std::to_string(blockAlign_) +
                                            "-byte sample frames");
      } else if (held && bytes > *held) {
        // Refused before any sample is taken, at the byte where read() would
        // find the file ending, so that no caller keeps a clipped sound.
        throw WrapError(pos_ + *held, "WAV file ends inside the data chunk");
      }
      frameCount_ = bytes / blockAlign_;
      return;
    } else {
      skip(uint64_t(size) + (size & 1), "chunk");
    }
  }
}

size_t MWWavReader::read(size_t n, std::vector<uint8_t>& out) {
  constexpr size_t kMaxFramesPerRead = size_t(1) << 22;
  n = static_cast<size_t>(std::min<uint64_t>({n, framesLeft(), kMaxFramesPerRead}));
  if (n == 0) return 0;
  const size_t bytes = n * blockAlign_;
  const size_t old = out.size();
  out.resize(old + bytes);
  const size_t got = input_.read(out.data() + old, bytes);
  pos_ += got;
  const size_t frames = got / blockAlign_;
  out.resize(old + frames * blockAlign_);
  framesRead_ += frames;
  if (frames < n) {
    if (sizeKnown_) throw WrapError(pos_, "WAV file ends inside the data chunk");
    if (got % blockAlign_ != 0)
      throw WrapError(pos_ - got % blockAlign_, "WAV file ends inside a sample frame");
    frameCount_ = framesRead_;  // a data chunk of unknown size ends with the file
  }
  return frames;
}

}  // namespace MXWrap
