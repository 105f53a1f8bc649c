// Splits a Corlen stream (the host tool's stream header, then Corlen frames,
// each carrying its size in its first four bytes) into frames.
#pragma once

#include "mxf_wrap/MWEssenceSplitter.h"
#include "tools/mediahost/MHCorlenStreamHeader.h"

namespace MXWrap {

class MWCorlenStreamSplitter : public MWEssenceSplitter {
public:
  // Reads and checks the stream header; throws WrapError.
  explicit MWCorlenStreamSplitter(MWInput& input, std::size_t maxFrameBytes = std::size_t(128) << 20);
  const MediaHost::StreamHeader& header() const { return header_; }
  bool next(MWFrame& frame) override;

private:
  MWScanBuffer buf_;
  MediaHost::StreamHeader header_;
  std::size_t maxFrameBytes_;
};

}  // namespace MXWrap
