// The file-backed job of mediahost export: raw frames in buffers of exactly
// their own size, WAV sound in the layout the plug-in asked for.
#include "tools/mediahost/MediaExportJob.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "mxf_wrap/MWInput.h"
#include "mxf_wrap/MWWavReader.h"
#include "tools/mediahost/MediaFailure.h"
#include "tools/mediahost/MediaFiles.h"

namespace {

// Bytes of one job answer at most; a plug-in asking for more gets less (the
// count it is given back says how much).
constexpr int64_t kMaxSoundBytes = int64_t(64) << 20;

int OpenForReading(const std::string& path) {
  MediaCheckSeekable(path);  // a directory, a pipe or a missing file fail here, by name
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) MediaFail(path + ": cannot open the file: " + std::strerror(errno));
  return fd;
}

uint64_t FileSize(int fd, const std::string& path) {
  struct stat info;
  if (::fstat(fd, &info) != 0) MediaFail(path + ": cannot read the file: " + std::strerror(errno));
  return uint64_t(info.st_size);
}

// Reads `count` bytes at `offset`; fails when they are not all there.
void ReadAt(int fd, const std::string& path, uint64_t offset, uint8_t* out, size_t count) {
  size_t done = 0;
  while (done < count) {
    const ssize_t n = ::pread(fd, out + done, count - done, off_t(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) MediaFailAt(path, offset + done, std::string("read error: ") + std::strerror(errno));
    if (n == 0) MediaFailAt(path, offset + done, "the file ends early (it changed while it was read)");
    done += size_t(n);
  }
}

// A little-endian signed sample of `bytes` bytes, left-aligned in 32 bits.
int32_t ReadSample(const uint8_t* p, uint32_t bytes) {
  uint32_t v = 0;
  for (uint32_t i = 0; i < bytes; ++i) v |= uint32_t(p[i]) << (8 * (4 - bytes + i));
  return int32_t(v);
}

// 8-bit samples are offset binary (0x80 for silence), as WAV holds them and
// an 8-bit sound track extracts into a WAV; wider ones are signed.
void WriteSample(int32_t value, uint8_t* p, uint32_t bytes) {
  const uint32_t v = uint32_t(value) ^ (bytes == 1 ? 0x80000000u : 0u);
  for (uint32_t i = 0; i < bytes; ++i) p[i] = uint8_t(v >> (8 * (4 - bytes + i)));
}

}  // namespace

MediaExportSource::MediaExportSource(const std::string& rawPath, uint32_t pixelType, int32_t width,
                                     int32_t height, int64_t rowBytes)
    : rawPath_(rawPath), pixelType_(pixelType), width_(width), height_(height), rowBytes_(rowBytes) {
  rawFd_ = OpenForReading(rawPath);
  const uint64_t size = FileSize(rawFd_, rawPath);
  const uint64_t frame = uint64_t(frameBytes());
  if (size == 0) MediaFailNoFrame(rawPath);
  if (size % frame != 0)
    MediaFail(rawPath + ": " + std::to_string(size) + " bytes are no whole number of frames of " +
              std::to_string(frame) + " bytes");
  frameCount_ = int64_t(size / frame);
}

MediaExportSource::~MediaExportSource() {
  if (rawFd_ >= 0) ::close(rawFd_);
  if (wavFd_ >= 0) ::close(wavFd_);
}

void MediaExportSource::openSound(const std::string& wavPath) {
  MediaCheckSeekable(wavPath);
  Sound sound;
  sound.path = wavPath;
  // The wrap job's WAV reader checks the file: a data chunk that is no whole
  // number of sample frames, or that claims more than the file holds, is
  // refused here, before any output exists. The samples are then read where
  // it found them, at the positions the plug-in asks for.
  try {
    MXWrap::MWFileInput input(wavPath);
    MXWrap::MWWavReader reader(input);
    sound.channels = reader.channels();
    sound.bits = reader.bitsPerSample();
    if (reader.sampleRate() != 48000)
      MediaFail(wavPath + ": the sound is " + std::to_string(reader.sampleRate()) +
                " Hz; the export takes 48000 Hz");
    if (sound.bits != 16 && sound.bits != 24)
      MediaFail(wavPath + ": " + std::to_string(sound.bits) + "-bit samples; the export takes 16 or 24 bits");
    if (reader.blockAlign() != sound.channels * sound.bits / 8)
      MediaFail(wavPath + ": the block size does not match the channels and sample size");
    if (reader.frameCount() == UINT64_MAX) MediaFail(wavPath + ": cannot tell the size of the file");
    wavDataOffset_ = reader.dataOffset();
    wavBlockAlign_ = reader.blockAlign();
    sound.frames = reader.frameCount();
  } catch (const MXWrap::WrapError& e) {
    MediaFailAt(wavPath, e.offset(), e.reason());
  }
  wavFd_ = OpenForReading(wavPath);
  sound_ = sound;
}

void MediaExportSource::readFrame(int64_t n, std::vector<uint8_t>* out) const {
  out->resize(size_t(frameBytes()));
  ReadAt(rawFd_, rawPath_, uint64_t(n) * uint64_t(frameBytes()), out->data(), out->size());
}

std::vector<uint8_t> MediaExportSource::readSound(int64_t start, int64_t count) const {
  if (!sound_ || start < 0 || uint64_t(start) >= sound_->frames || count <= 0) return {};
  const uint64_t n = std::min(uint64_t(count), sound_->frames - uint64_t(start));
  std::vector<uint8_t> bytes(size_t(n * wavBlockAlign_));
  ReadAt(wavFd_, sound_->path, wavDataOffset_ + uint64_t(start) * wavBlockAlign_, bytes.data(), bytes.size());
  return bytes;
}

MediaExportJob::MediaExportJob(const MediaExportSource& source, int64_t first, int64_t count,
                               MediaExportSoundFormat sound, StartTimecode start)
    : source_(source), first_(first), count_(count), sound_(sound), start_(start) {}

void MediaExportJob::requestFrame(int64_t) {}

GDDictionary MediaExportJob::getFrame(int64_t n) {
  if (n < 0 || n >= count_) return {};
  std::lock_guard<std::mutex> hold(mutex_);
  std::unique_ptr<std::vector<uint8_t>>& frame = frames_[n];
  if (!frame) {
    frame = std::make_unique<std::vector<uint8_t>>();
    source_.readFrame(first_ + n, frame.get());
    // The buffer has exactly the frame's bytes: a reader past them is caught.
    frame->shrink_to_fit();
  }
  GDDictionary d;
  d["baseAddress"] = int64_t(reinterpret_cast<uintptr_t>(frame->data()));
  d["rowBytes"] = source_.rowBytes();
  d["pixelType"] = source_.pixelType();
  d["width"] = source_.width();
  d["height"] = source_.height();
  d["dataSize"] = int64_t(frame->size());
  return d;
}

void MediaExportJob::releaseFrame(int64_t n) {
  std::lock_guard<std::mutex> hold(mutex_);
  frames_.erase(n);
}

size_t MediaExportJob::framesHeld() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return frames_.size();
}

GDData MediaExportJob::decodeAudioAtStart_count(int64_t start, int64_t* count) {
  const uint32_t outBytes = sound_.bits / 8;
  const uint32_t outFrame = sound_.channels * outBytes;
  const int64_t at = sound_.firstSample + start;
  if (!count || *count <= 0 || start < 0 || outFrame == 0 || at >= sound_.clipSamples) {
    if (count) *count = 0;
    return {};
  }
  const int64_t n = std::min({*count, sound_.clipSamples - at, kMaxSoundBytes / outFrame});
  *count = n;
  GDData out(size_t(n) * outFrame, 0);  // silence past the WAV's end
  std::vector<uint8_t> in;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    in = source_.readSound(at, n);
  }
  const std::optional<MediaExportSource::Sound>& wav = source_.sound();
  if (in.empty() || !wav) return out;
  const uint32_t inBytes = wav->bits / 8, inFrame = wav->channels * inBytes;
  const size_t frames = in.size() / inFrame;
  if (inBytes == outBytes && wav->channels == sound_.channels) {
    std::copy(in.begin(), in.end(), out.begin());
    return out;
  }
  // Another layout: each channel the WAV has, at the sample size asked for;
  // channels beyond the WAV's are silent.
  const uint32_t channels = std::min(wav->channels, sound_.channels);
  for (size_t f = 0; f < frames; ++f) {
    for (uint32_t c = 0; c < channels; ++c)
      WriteSample(ReadSample(&in[f * inFrame + c * inBytes], inBytes), &out[f * outFrame + c * outBytes],
                  outBytes);
  }
  return out;
}

GDDictionary MediaExportJob::decodingAttributes() {
  GDDictionary d;
  d["sourceFileURL"] = MediaFileURL(source_.rawPath());
  return d;
}

GDDictionary MediaExportJob::startTimeCodeForMedia() {
  GDDictionary d;
  if (start_.frameNumber) d["frameNumber"] = *start_.frameNumber;
  d["rate"] = start_.rate;
  d["isDropFrame"] = start_.dropFrame;
  return d;
}

std::string MediaFileURL(const std::string& path) {
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(path, error);
  const std::string text = error ? path : absolute.lexically_normal().string();
  std::string url = "file://";
  for (unsigned char c : text) {
    if (std::isalnum(c) || std::strchr("/-._~", c)) {
      url += char(c);
    } else {
      static const char hex[] = "0123456789ABCDEF";
      url += '%';
      url += hex[c >> 4];
      url += hex[c & 15];
    }
  }
  return url;
}
