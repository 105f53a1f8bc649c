// Whole pictures through pass 1 and pass 2: every access unit decodes with the
// AVC-Intra decoder core to exactly the encoder's own reconstruction.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "AvcTestPictures.h"
#include "avc_encoder/testing/AvcTestEncoder.h"
#include "avci_decoder/core/AvciFrameDecoder.h"
#include "platform/system/system.h"

namespace {

using avcenc::testing::CodedPicture;
using avcenc::testing::TestEncoder;
using avctest::Content;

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
  avci::FrameDecodeReport decode(const std::vector<uint8_t>& au) {
    return avci::DecodeFrame(set_, au.data(), au.size(), context_.get());
  }
  const std::vector<uint16_t>& plane(int p) const { return store_.planes[p]; }

 private:
  std::unique_ptr<avci::DecoderContext> context_;
  avci::OutputWriter writer_;
  avci::PlanarPictureStore store_;
  avci::SliceWorkerSet set_;
};

void ExpectDecodesToReconstruction(uint32_t code, Content content, int frames = 1) {
  TestEncoder enc(code, sys::cpuFlags());
  ASSERT_TRUE(enc.ok());
  const avciEncodingParameters& p = enc.params();
  Decoder decoder(p);
  for (int f = 0; f < frames; ++f) {
    const avctest::Picture pic = avctest::MakePicture(content, int(p.width), int(p.height), p.class50, 7, f);
    const CodedPicture coded = enc.encode(pic.y.data(), pic.cb.data(), pic.cr.data());
    const avci::FrameDecodeReport report = decoder.decode(coded.bytes);
    EXPECT_TRUE(report.exact()) << "failed " << report.failedSlices << " dropped " << report.droppedSlices;
    const uint16_t* recon = enc.reconstruction().data();
    const size_t sizes[3] = {enc.lumaSamples(), enc.chromaSamples(), enc.chromaSamples()};
    size_t offset = 0;
    for (int plane = 0; plane < 3; ++plane) {
      ASSERT_EQ(decoder.plane(plane).size(), sizes[plane]);
      size_t mismatches = 0, first = 0;
      for (size_t i = 0; i < sizes[plane]; ++i)
        if (decoder.plane(plane)[i] != recon[offset + i] && mismatches++ == 0) first = i;
      EXPECT_EQ(mismatches, 0u) << "code " << code << " frame " << f << " plane " << plane << " first at "
                                << first << " qp " << coded.qp;
      offset += sizes[plane];
    }
  }
}

TEST(AvcEncodeDecode, Probe) {
  const uint32_t code = getenv("CODE") ? uint32_t(atoi(getenv("CODE"))) : 35;
  const int content = getenv("CONTENT") ? atoi(getenv("CONTENT")) : 2;
  ExpectDecodesToReconstruction(code, Content(content), getenv("FRAMES") ? atoi(getenv("FRAMES")) : 1);
}

}  // namespace
