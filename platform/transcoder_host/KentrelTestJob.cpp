// The synthetic job's frames and sound.
#include "platform/transcoder_host/KentrelTestJob.h"

#include <algorithm>
#include <cstring>

#include "platform/pixwell/Pixwell.h"

namespace {

constexpr uint32_t kR408 = 0x72343038;  // 'r408'
constexpr uint32_t kR4fl = 0x7234666c;  // 'r4fl'
constexpr uint32_t k2vuy = 0x32767579;  // '2vuy'
constexpr uint32_t kARGB = 32;

// One pixel of frame n at (x, y), in the format's own layout; every value
// lies in the video range of its format.
void MakePixel(uint32_t format, int64_t n, int32_t x, int32_t y, uint8_t* out) {
  const int64_t luma = (n * 3 + x + 2 * y) % 220;  // 0..219 above black
  const int64_t chroma = (n * 5 + x + y) % 64 - 32;
  switch (format) {
    case k2vuy:  // Cb Y0 Cr Y1: one chroma and one luma byte a pixel
      out[0] = uint8_t((x % 2 == 0) ? 128 + chroma : 128 - chroma);
      out[1] = uint8_t(16 + luma);
      break;
    case kR408:  // A Y' Cb Cr, luma counted from black
      out[0] = 255;
      out[1] = uint8_t(luma);
      out[2] = uint8_t(128 + chroma);
      out[3] = uint8_t(128 - chroma);
      break;
    case kR4fl: {  // A Y' Cb Cr floats: luma 0.0 at black, chroma offset-binary
      const float values[4] = {1.0f, float(luma) / 219.0f, float(4096 + chroma * 32) / 8160.0f,
                               float(4096 - chroma * 32) / 8160.0f};
      std::memcpy(out, values, 16);
      break;
    }
    case kARGB:
      out[0] = 255;
      out[1] = uint8_t(luma + 16);
      out[2] = uint8_t(128 + chroma);
      out[3] = uint8_t(128 - chroma);
      break;
    default: {
      const int64_t bytes = PWPixelFormatRowBytes(format, 1);
      for (int64_t i = 0; i < bytes; ++i) out[i] = uint8_t(n + x + y + i);
    }
  }
}

}  // namespace

KentrelTestJob::KentrelTestJob(Config config) : config_(std::move(config)) {
  if (config_.rowBytes == 0) config_.rowBytes = PWPixelFormatRowBytes(config_.pixelType, config_.width);
  if (config_.startTimecode.empty())
    config_.startTimecode = {
        {"frameNumber", GDValue(int64_t(0))}, {"rate", GDValue(25.0)}, {"isDropFrame", GDValue(false)}};
}

KentrelTestJob::~KentrelTestJob() = default;

KentrelTestJob::FrameShape KentrelTestJob::frameShape(int64_t n) const {
  auto found = config_.frameShapes.find(n);
  if (found != config_.frameShapes.end()) return found->second;
  return {config_.rowBytes, config_.height};
}

std::vector<uint8_t> KentrelTestJob::framePixels(int64_t n) const {
  const FrameShape shape = frameShape(n);
  std::vector<uint8_t> bytes(size_t(std::max<int64_t>(shape.rowBytes, 0)) * size_t(std::max(shape.height, 0)),
                             0);
  const int64_t pixelBytes = PWPixelFormatRowBytes(config_.pixelType, 1);
  if (pixelBytes <= 0) return bytes;
  const int32_t width = int32_t(std::min<int64_t>(config_.width, shape.rowBytes / pixelBytes));
  for (int32_t y = 0; y < shape.height; ++y)
    for (int32_t x = 0; x < width; ++x)
      MakePixel(config_.pixelType, n, x, y, bytes.data() + y * shape.rowBytes + x * pixelBytes);
  return bytes;
}

std::vector<uint8_t> KentrelTestJob::framePicture(int64_t n) const {
  const FrameShape shape = frameShape(n);
  const std::vector<uint8_t> pixels = framePixels(n);
  const int64_t rowLength = std::min(PWPixelFormatRowBytes(config_.pixelType, config_.width), shape.rowBytes);
  std::vector<uint8_t> picture;
  for (int32_t y = 0; y < shape.height; ++y)
    picture.insert(picture.end(), pixels.begin() + y * shape.rowBytes,
                   pixels.begin() + y * shape.rowBytes + rowLength);
  return picture;
}

void KentrelTestJob::requestFrame(int64_t) {}

GDDictionary KentrelTestJob::getFrame(int64_t n) {
  if (onGetFrame) onGetFrame(n);
  if (n < 0 || n >= config_.frames || config_.missingFrames.count(n)) return {};
  const FrameShape shape = frameShape(n);
  std::vector<uint8_t> pixels = framePixels(n);
  // Exactly the frame's bytes, so that reading past them is caught.
  auto memory = std::make_unique<uint8_t[]>(std::max<size_t>(pixels.size(), 1));
  if (!pixels.empty()) std::memcpy(memory.get(), pixels.data(), pixels.size());
  const auto address = int64_t(reinterpret_cast<uintptr_t>(memory.get()));
  std::lock_guard<std::mutex> hold(mutex_);
  frames_[n] = std::move(memory);
  ++gotten_;
  return {{"baseAddress", GDValue(address)},         {"rowBytes", GDValue(shape.rowBytes)},
          {"pixelType", GDValue(config_.pixelType)}, {"width", GDValue(config_.width)},
          {"height", GDValue(shape.height)},         {"dataSize", GDValue(int64_t(pixels.size()))}};
}

void KentrelTestJob::releaseFrame(int64_t n) {
  std::lock_guard<std::mutex> hold(mutex_);
  frames_.erase(n);
}

uint32_t KentrelTestJob::sampleTag(int64_t position, int32_t channel) {
  return uint32_t(uint64_t(position + 1) * 2654435761u) ^ (uint32_t(channel + 1) * 0x9e3779b9u);
}

GDData KentrelTestJob::expectedSound(int64_t start, int64_t count) const {
  GDData sound;
  if (start < 0 || count <= 0) return sound;
  sound.reserve(size_t(count) * size_t(config_.channels) * size_t(config_.bytesPerSample));
  for (int64_t s = start; s < start + count; ++s)
    for (int32_t c = 0; c < config_.channels; ++c) {
      const uint32_t tag = sampleTag(s, c);
      for (int32_t b = 0; b < config_.bytesPerSample; ++b) sound.push_back(uint8_t(tag >> (8 * (b % 4))));
    }
  return sound;
}

GDData KentrelTestJob::decodeAudioAtStart_count(int64_t start, int64_t* count) {
  if (onDecodeAudio) onDecodeAudio(start);
  if (!count) return {};
  size_t call = 0;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    call = audioCalls_.size();
    audioCalls_.emplace_back(start, *count);
  }
  int64_t deliver = start < 0 ? 0 : std::max<int64_t>(*count, 0);
  if (config_.soundSamples >= 0)
    deliver = std::min(deliver, std::max<int64_t>(config_.soundSamples - start, 0));
  if (!config_.chunkPattern.empty())
    deliver = std::min(deliver, config_.chunkPattern[call % config_.chunkPattern.size()]);
  if (config_.stallAt >= 0) deliver = std::min(deliver, std::max<int64_t>(config_.stallAt - start, 0));
  deliver = std::max<int64_t>(deliver, 0);
  *count = deliver;
  return expectedSound(start, deliver);
}

GDDictionary KentrelTestJob::decodingAttributes() {
  return {{"sourceFileURL", GDValue(config_.sourceFileURL)}};
}

GDDictionary KentrelTestJob::startTimeCodeForMedia() { return config_.startTimecode; }

int64_t KentrelTestJob::outstandingFrames() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return int64_t(frames_.size());
}

int64_t KentrelTestJob::framesGotten() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return gotten_;
}

std::vector<std::pair<int64_t, int64_t>> KentrelTestJob::audioCalls() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return audioCalls_;
}
