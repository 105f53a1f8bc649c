// Splits a Corlen stream as `mediahost encode` writes it (the stream header,
// then each frame as a 32-bit big-endian length and its bytes) into frames.
// Each frame must be a Corlen frame whose own size field equals its length.
#pragma once

#include "media_stream/MediaStream.h"
#include "mxf_wrap/MWEssenceSplitter.h"

namespace MXWrap {

class MWCorlenStreamSplitter : public MWEssenceSplitter {
 public:
  // Reads and checks the stream header; throws WrapError.
  explicit MWCorlenStreamSplitter(MWInput& input, size_t maxFrameBytes = size_t(128) << 20);
  const MediaStreamHeader& header() const { return header_; }
  bool next(MWFrame& frame) override;

 private:
  MWScanBuffer buf_;
  MediaStreamHeader header_;
  size_t maxFrameBytes_;
};

}  // namespace MXWrap
