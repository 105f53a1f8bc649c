/*
 * Hands out a decoded buffer's rows in place when its stride equals the tight row size, keeping
 * the buffer locked until release() or the destructor; otherwise copies them and unlocks at once.
 * release() must precede the next read(), which may overwrite the record of the viewed buffer.
 */
#include "tools/mediahost/MediaPluginFrames.h"

#include <cstring>

MediaPluginFrameReader::~MediaPluginFrameReader() { unlock(); }

void MediaPluginFrameReader::read(CWDecoderHost& host, PWPixelBufferRef buffer, int64_t rowBytes,
                                  MediaDecodedFrame* out) {
  const int32_t height = int32_t(PWPixelBufferGetHeight(buffer));
  const bool locked = PWPixelBufferLockBaseAddress(buffer, 0) == 0;
  const uint8_t* base = PWPixelBufferGetBaseAddress(buffer);
  const int64_t bufferRow = int64_t(PWPixelBufferGetBytesPerRow(buffer));
  if (bufferRow == rowBytes) {
    out->view = base;
    out->viewSize = size_t(rowBytes) * size_t(height);
    viewed_ = buffer;
    locked_ = locked;
    return;
  }
  out->view = nullptr;
  out->viewSize = 0;
  out->bytes.resize(size_t(rowBytes) * size_t(height));
  for (int32_t row = 0; row < height; ++row)
    std::memcpy(out->bytes.data() + size_t(row) * size_t(rowBytes), base + row * bufferRow, size_t(rowBytes));
  if (locked) PWPixelBufferUnlockBaseAddress(buffer, 0);
  host.clearFrames();
}

void MediaPluginFrameReader::release(CWDecoderHost& host, MediaDecodedFrame* out) {
  out->view = nullptr;
  out->viewSize = 0;
  // After a copied frame nothing is viewed, and read() has already cleared the host's frames.
  if (!viewed_) return;
  unlock();
  host.clearFrames();
}

void MediaPluginFrameReader::unlock() {
  if (viewed_ && locked_) PWPixelBufferUnlockBaseAddress(viewed_, 0);
  viewed_ = nullptr;
  locked_ = false;
}
