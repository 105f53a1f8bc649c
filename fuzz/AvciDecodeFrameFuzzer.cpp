// Feeds arbitrary access units to the AVC-Intra DecodeFrame, into planar
// pictures of the session the first byte chooses.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "AvciDecodeFrameFuzzer.h"
#include "avci_decoder/core/AvciFrameDecoder.h"
#include "platform/dispatch/dispatch.h"

namespace {

struct Session {
  std::unique_ptr<avci::DecoderContext> context = std::make_unique<avci::DecoderContext>();
  avci::SliceWorkerSet set;
  avci::OutputWriter writer;
  avci::PlanarPictureStore store;

  explicit Session(const AvciFuzzSession& s) {
    avci::StartDecoderSession(*context, s.width, s.height, s.interlaced);
    avci::InitOutputWriter(writer, s.chromaFormat, context->sps.mb_adaptive_frame_field_flag, s.width, 0);
    context->outputWriter = &writer;
    avci::CreateSliceWorkers(set);
    const int w = 16 * (context->sps.pic_width_in_mbs_minus1 + 1);
    const int h =
        16 * (context->sps.pic_height_in_map_units_minus1 + 1) * (context->sps.frame_mbs_only_flag ? 1 : 2);
    store.allocate(w, h, s.chromaFormat);
    avci::SelectPlanarOutput(writer, &store.picture);
  }
  ~Session() {
    avci::DestroySliceWorkers(set);
    avci::DestroyOutputWriter(writer);
  }
};

std::unique_ptr<Session> sessions[kAvciFuzzSessionCount];

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  dispatch::setMode(dispatch::Mode::Serial);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int index = data[0] % kAvciFuzzSessionCount;
  if (!sessions[index]) sessions[index] = std::make_unique<Session>(kAvciFuzzSessions[index]);
  Session& s = *sessions[index];
  // Every frame starts from the session's own sets, as a new session would.
  avci::StartDecoderSession(*s.context, kAvciFuzzSessions[index].width, kAvciFuzzSessions[index].height,
                            kAvciFuzzSessions[index].interlaced);
  avci::DecodeFrame(s.set, data + 1, size - 1, s.context.get());
  return 0;
}
