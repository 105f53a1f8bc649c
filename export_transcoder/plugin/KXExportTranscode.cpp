// Helpers of the video and the sound transcode.
#include "export_transcoder/plugin/KXExportTranscode.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/pixwell/Pixwell.h"

// Sizes a frame's sound, borrows source frames from the job, reads its sound and guards the cache
// file for the transcode calls. Failures come back as a status, a short count or false, so a
// caller has to test each result before going on. A KXJobFrame keeps its frame until release() or
// destruction, and a KXCacheFileScope works on the handle inside the KXExportSRV it was given.
uint32_t KXAudioPackSize(const KJSettings& settings) {
  const int64_t samples =
      KXExportSRV::_getSoundSamplesPerFrame_atFrameRate(0, uint32_t(settings.videoFrameRate));
  return uint32_t(
      std::clamp<int64_t>(samples * settings.audioChannels * settings.audioResolution / 8, 0, INT32_MAX));
}

uint32_t KXBytesPerSampleFrame(const KJSettings& settings) {
  return uint32_t(std::max<int64_t>(int64_t(settings.audioResolution) * settings.audioChannels / 8, 0));
}

std::string KXStatusText(const char* format, int64_t value) {
  char text[160];
  std::snprintf(text, sizeof text, format, int(value));
  return text;
}

KXJobFrame::KXJobFrame(kentrelJob& job, int64_t n, const KXFileTypeRow& row) : job_(job), n_(n) {
  job.requestFrame(n);
  const GDDictionary frame = job.getFrame(n);
  held_ = true;
  const auto address = uintptr_t(frame.count("baseAddress") ? frame.at("baseAddress").integerValue() : 0);
  base_ = reinterpret_cast<const uint8_t*>(address);
  rowBytes_ = frame.count("rowBytes") ? frame.at("rowBytes").integerValue() : 0;
  pixelType_ = frame.count("pixelType") ? uint32_t(frame.at("pixelType").integerValue()) : 0;
  const int64_t frameHeight = frame.count("height") ? frame.at("height").integerValue() : row.hight;
  dataSize_ = frame.count("dataSize") ? frame.at("dataSize").integerValue() : rowBytes_ * frameHeight;
  height_ = row.hight;
  // Leaves with held_ still true, so a frame without usable bytes is given back to the job too.
  if (!base_ || rowBytes_ <= 0) {
    status_ = kKXFrameMissing;
    return;
  }
  const int64_t rowLength = PWPixelFormatRowBytes(pixelType_, row.width);
  // pictureBytes() multiplies by height_, which therefore has to be set before this check.
  if (row.width <= 0 || row.hight <= 0 || rowLength <= 0 || rowBytes_ < rowLength ||
      frameHeight < row.hight || dataSize_ < pictureBytes())
    status_ = kKXFrameTooSmall;
}

KXJobFrame::~KXJobFrame() { release(); }

void KXJobFrame::release() {
  if (held_) job_.releaseFrame(n_);
  // Cleared so that the destructor does not give back a frame the caller has already released.
  held_ = false;
}

int64_t KXDecodeSound(kentrelJob& job, int64_t position, int64_t count, uint32_t bytesPerSampleFrame,
                      GDData& out) {
  if (bytesPerSampleFrame == 0) return 0;
  int64_t done = 0;
  while (done < count) {
    int64_t asked = count - done;
    const GDData piece = job.decodeAudioAtStart_count(position + done, &asked);
    // With count 1000 and 6 bytes per sample frame, a piece of 2400 bytes counts as 400 even if
    // asked says 1000; the next round asks for 600 at position + 400.
    const int64_t delivered = std::min<int64_t>(
        {std::max<int64_t>(asked, 0), count - done, int64_t(piece.size() / bytesPerSampleFrame)});
    // Without this stop, a decoder that delivers nothing would keep the loop running forever.
    if (delivered <= 0) break;
    out.insert(out.end(), piece.begin(), piece.begin() + delivered * bytesPerSampleFrame);
    done += delivered;
  }
  return done;
}

KXCacheFileScope::~KXCacheFileScope() {
  if (kept_) return;
  if (srv_.cacheFileHandle) std::fclose(srv_.cacheFileHandle);
  srv_.cacheFileHandle = nullptr;
  if (createdHere()) std::remove(path_.c_str());
}

bool KXCacheFileScope::create(const std::string& path) {
  srv_.cacheFileHandle = std::fopen(path.c_str(), "w+b");
  if (!srv_.cacheFileHandle) return false;
  // Set only after the open succeeded, because a non-empty path_ is what lets the destructor
  // delete the file.
  path_ = path;
  return true;
}

bool KXCacheFileScope::write(const void* bytes, size_t count) {
  return srv_.cacheFileHandle && (count == 0 || std::fwrite(bytes, 1, count, srv_.cacheFileHandle) == count);
}

bool KXCacheFileScope::writeZeros(uint64_t count) {
  static const std::vector<uint8_t> zeros(1 << 16, 0);
  while (count > 0) {
    const size_t n = size_t(std::min<uint64_t>(count, zeros.size()));
    if (!write(zeros.data(), n)) return false;
    count -= n;
  }
  return true;
}

bool KXCacheFileScope::close() {
  if (!srv_.cacheFileHandle) return true;
  const bool ok = std::fclose(srv_.cacheFileHandle) == 0;
  // Reset even when fclose fails: the stream is gone either way, and the destructor must not close
  // it again.
  srv_.cacheFileHandle = nullptr;
  return ok;
}
