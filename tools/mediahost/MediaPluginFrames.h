// Frames read back from a decoder plug-in: the pixel buffer itself when its
// rows have no padding, else a copy in tight rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/codexa/CodexaHost.h"

// A decoded frame in tight rows of its format: its own bytes, or a view of
// the plug-in's pixel buffer that its reader holds.
struct MediaDecodedFrame {
  std::vector<uint8_t> bytes;
  const uint8_t* view = nullptr;
  size_t viewSize = 0;
  int32_t width = 0, height = 0;

  const uint8_t* data() const { return view ? view : bytes.data(); }
  size_t size() const { return view ? viewSize : bytes.size(); }
};

// Reads a decoder host's emitted buffers into frames. A viewed buffer stays
// locked and held by the host until release(), which a decoder calls before
// its next frame.
class MediaPluginFrameReader {
 public:
  MediaPluginFrameReader() = default;
  MediaPluginFrameReader(const MediaPluginFrameReader&) = delete;
  MediaPluginFrameReader& operator=(const MediaPluginFrameReader&) = delete;
  ~MediaPluginFrameReader();

  // `buffer`, one of `host`'s frames, as `out`'s rows of `rowBytes`, for the
  // buffer's height.
  void read(CWDecoderHost& host, PWPixelBufferRef buffer, int64_t rowBytes, MediaDecodedFrame* out);
  // Lets go of the buffer viewed last and of the host's frames.
  void release(CWDecoderHost& host, MediaDecodedFrame* out);

 private:
  void unlock();
  PWPixelBufferRef viewed_ = nullptr;
  bool locked_ = false;
};
