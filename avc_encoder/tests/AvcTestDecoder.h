// The AVC-Intra decoder core as the tests' oracle: access units of a stream
// decoded to planar 16-bit pictures in the coded planes' layout.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "avc_encoder/common/AvcEncodingParameters.h"
#include "avci_decoder/core/AvciFrameDecoder.h"

namespace avctest {

// The decoder core over planar 16-bit output, kept across the pictures of a
// stream so that pictures without parameter sets use the ones seen before.
class Decoder {
 public:
  explicit Decoder(const avciEncodingParameters& p) : context_(std::make_unique<avci::DecoderContext>()) {
    avci::StartDecoderSession(*context_, int(p.width), int(p.height), p.interlaced != 0);
    avci::InitOutputWriter(writer_, p.class50 ? 1 : 2, p.interlaced, int(p.width), 0);
    context_->outputWriter = &writer_;
    store_.allocate(int(p.width), int(p.height), p.class50 ? 1 : 2, 0xDEAD);
    avci::SelectPlanarOutput(writer_, &store_.picture);
    avci::CreateSliceWorkers(set_);
  }
  ~Decoder() {
    avci::DestroySliceWorkers(set_);
    avci::DestroyOutputWriter(writer_);
  }
  avci::FrameDecodeReport decode(const std::vector<uint8_t>& au) { return decode(au.data(), au.size()); }
  avci::FrameDecodeReport decode(const uint8_t* au, size_t bytes) {
    return avci::DecodeFrame(set_, au, bytes, context_.get());
  }
  const std::vector<uint16_t>& plane(int p) const { return store_.planes[p]; }

 private:
  std::unique_ptr<avci::DecoderContext> context_;
  avci::OutputWriter writer_;
  avci::PlanarPictureStore store_;
  avci::SliceWorkerSet set_;
};

}  // namespace avctest
