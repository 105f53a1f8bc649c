// Feeds arbitrary access units to the AVC-Intra DecodeFrame, into planar
// pictures of the session the first byte chooses. A frame reported as decoded
// (slices, and no failure) must have written every sample of its picture:
// the planes start each frame at a value no sample takes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "AvciDecodeFrameFuzzer.h"
#include "avci_decoder/core/AvciFrameDecoder.h"
#include "platform/dispatch/dispatch.h"

namespace {

constexpr uint16_t kUnwritten = 0xFFFF;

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
    store.allocate(w, h, s.chromaFormat, kUnwritten);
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
  for (auto& plane : s.store.planes) std::fill(plane.begin(), plane.end(), kUnwritten);
  // Every frame starts from the session's own sets, as a new session would.
  avci::StartDecoderSession(*s.context, kAvciFuzzSessions[index].width, kAvciFuzzSessions[index].height,
                            kAvciFuzzSessions[index].interlaced);
  const avci::FrameDecodeReport r = avci::DecodeFrame(s.set, data + 1, size - 1, s.context.get());
  if (r.slices > 0 && !r.failed()) {
    for (const auto& plane : s.store.planes)
      if (std::find(plane.begin(), plane.end(), kUnwritten) != plane.end()) __builtin_trap();
  }
  return 0;
}
