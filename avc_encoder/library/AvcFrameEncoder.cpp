// The AVC-Intra frame driver: the caller's thread is the master, which writes
// the frame's header blocks and drives the workers through job batches
// (conversion, the Class 50 filters, pass 1, pass 2) and fits the frame into
// its coded size.
#include <algorithm>
#include <cstring>
#include <vector>

#include "avc_encoder/common/AvcMemory.h"
#include "avc_encoder/intra/AvcFrameTermination.h"
#include "avc_encoder/intra/AvcHeaderArea.h"
#include "avc_encoder/intra/AvcPass1Estimate.h"
#include "avc_encoder/library/AvcFrameFitting.h"
#include "avc_encoder/library/AvcInputConversion.h"
#include "avc_encoder/library/AvcParameterSets.h"
#include "avc_encoder/library/AvcTimecode.h"
#include "avc_encoder/library/internal/AvcEncoderContext.h"

namespace {

constexpr uint32_t kForever = 4294967295u;

bool AnyPending(const avciWorkerBlock& b) {
  for (int i = 0; i < b.workerCount; ++i)
    if (b.pending[i]) return true;
  return false;
}

void RunItem(avciWorkerBlock& b, avciSliceContext* s, int8_t kind, int item) {
  const int count = b.workerCount, full = b.fullWidth;
  switch (kind) {
    case kAvciJobConvert: b.conversion(s, item, count, full); break;
    case kAvciJobHFilterY: HFilterY_SSSE3(s, item, count, full); break;
    case kAvciJobHFilterC: HFilterC_SSSE3(s, item, count, full); break;
    case kAvciJobRecover420: s->recover422To420(s, item, count, full); break;
    case kAvciJobFilter420: s->filter422To420(s, item, count, full); break;
    case kAvciJobPass1Encode: s->kernels.pass1Encode(s, item); break;
    case kAvciJobDetectAndEncode:
      s->kernels.pass1Detect(s, item);
      s->kernels.pass1Encode(s, item);
      break;
    case kAvciJobPass2: s->kernels.pass2Encode(s, item); break;
    case kAvciJobDetect: s->kernels.pass1Detect(s, item); break;
    default: break;
  }
}

// Frame state that the fitting steps need.
struct FrameRun {
  avcuEncoderContext* e;
  uint64_t n;
  int P;
  std::vector<uint16_t> keptReconstruction;  // when the frame context keeps one
  int codedQp = -1;                          // the QP of the slices pass 2 last left in the slice areas
};

// Samples of the reconstruction the frame context may keep (tests ask for it).
size_t ReconstructionSamples(const avciFrameContext* f) {
  const size_t luma = size_t(f->width) * f->height;
  return luma + 2 * (f->class50 ? luma / 4 : luma / 2);
}

// The attempt before a lowering stays in the output; so does its reconstruction.
void Lowered(void* context) {
  auto* run = static_cast<FrameRun*>(context);
  const avciFrameContext* f = run->e->frame;
  if (f->reconstruction)
    run->keptReconstruction.assign(f->reconstruction, f->reconstruction + ReconstructionSamples(f));
}
void Restored(void* context) {
  auto* run = static_cast<FrameRun*>(context);
  avciFrameContext* f = run->e->frame;
  if (f->reconstruction && !run->keptReconstruction.empty())
    std::copy(run->keptReconstruction.begin(), run->keptReconstruction.end(), f->reconstruction);
}

int Terminate(const FrameRun& run, uint8_t* target, int qp, uint32_t allowLower) {
  const avciDriverHooks& h = run.e->intra.hooks;
  avciFrameContext* f = run.e->frame;
  if (h.terminate) return h.terminate(h.context, f, target, uint8_t(qp), allowLower, run.n, run.P);
  return pass2_terminate_frame(f, target, uint8_t(qp), allowLower, run.n, run.P);
}

int Estimate(void* context) {
  auto* run = static_cast<FrameRun*>(context);
  avciFrameContext* f = run->e->frame;
  std::memset(f->bitSamples, 0, sizeof f->bitSamples);
  std::memset(f->binSamples, 0, sizeof f->binSamples);
  avciRunBatch(run->e, kAvciJobPass1Encode, int8_t(f->sliceCount - 1), f->qp);
  return pass1_calc_intial_qp(f);
}

int Code(void* context, uint8_t* target, int qp, uint32_t allowLower) {
  auto* run = static_cast<FrameRun*>(context);
  avciFrameContext* f = run->e->frame;
  // Pass 2 of a picture at one QP always makes the same slices (the estimate
  // between two attempts changes nothing it reads), so an attempt at the QP
  // whose slices are still in the slice areas only terminates them again.
  // A macroblock observer sees every macroblock coded, so it gets them again.
  if (qp != run->codedQp || f->macroblockObserver) {
    avciRunBatch(run->e, kAvciJobPass2, int8_t(f->sliceCount - 1), int8_t(qp));
    run->codedQp = qp;
  }
  return Terminate(*run, target, qp, allowLower);
}

}  // namespace

void avciRunBatch(avcuEncoderContext* e, int8_t kind, int8_t lastItem, int8_t qp) {
  avciWorkerBlock& b = e->intra;
  if (b.hooks.batch) b.hooks.batch(b.hooks.context, kind, lastItem, qp);
  encLockMutex(&b.mutex);
  b.nextItem = 0;
  b.jobKind = kind;
  b.lastItem = lastItem;
  b.qp = qp;
  for (int i = 0; i < b.workerCount; ++i) b.pending[i] = 1;
  ++b.generation;
  encBroadcastCondition(&b.work);
  // A batch ends when every worker has cleared its flag; a wait that times out
  // or wakes early only waits again, so no batch overlaps the next.
  while (AnyPending(b)) timedConditionWait(&b.done, &b.mutex, 5000);
  encUnlockMutex(&b.mutex);
}

void* avci_workers_main_enc(void* handle) {
  auto* e = static_cast<avcuEncoderContext*>(handle);
  avciWorkerBlock& b = e->intra;
  encLockMutex(&b.mutex);
  const int i = int(b.registrationIndex++);
  avciSliceContext* s = b.slices[i];
  uint64_t seen = b.generation;
  if (--b.registrationCountdown == 0) encSignalCondition(&b.done);
  for (;;) {
    while (!b.quit && b.generation == seen) timedConditionWait(&b.work, &b.mutex, kForever);
    if (b.quit) break;
    seen = b.generation;
    const int8_t kind = b.jobKind;
    s->planes = b.workPointer;
    s->source = b.source;
    s->qp = b.qp;
    s->pictureNumber = b.frameCounter;
    s->inputConversion = reinterpret_cast<const void*>(b.conversion);
    for (;;) {
      const int8_t item = b.nextItem;
      if (item > b.lastItem) break;
      b.nextItem = int8_t(item + 1);
      encUnlockMutex(&b.mutex);
      if (b.hooks.item) b.hooks.item(b.hooks.context, i, kind, item);
      RunItem(b, s, kind, item);
      if (b.hooks.item) b.hooks.item(b.hooks.context, i, -1, item);
      encLockMutex(&b.mutex);
    }
    b.pending[i] = 0;
    if (!AnyPending(b)) encSignalCondition(&b.done);
  }
  b.pending[i] = 0;
  if (!AnyPending(b)) encSignalCondition(&b.done);
  encUnlockMutex(&b.mutex);
  return nullptr;
}

uint32_t avciEncodeFrame(avcuEncoderContext* e, const avcuStreamInput* input, avcuStreamOutput* output) {
  if (!input->picture) {
    output->bytesWritten = output->displayNumber = output->codingNumber = output->pictureKind = 0;
    return kAvcuOk;
  }
  if (!output->buffer) return kAvcuNullArgument;
  const uint8_t pixelFormat = uint8_t(input->flags & 0xFF);
  if (pixelFormat > kAvciSourceUYVY) {
    output->bytesWritten = output->displayNumber = output->codingNumber = output->pictureKind = 0;
    return kAvcuUnknownPixelFormat;
  }
  avciWorkerBlock& b = e->intra;
  avciFrameContext* f = e->frame;
  avciEncodingParameters* p = e->params;
  const uint64_t n = b.frameCounter;
  b.frameCounter = n + 1;
  output->bytesWritten = f->codedFrameSize;

  for (auto& h : f->activityHistograms) std::memset(h, 0, sizeof h);
  std::memset(f->binCounts, 0, sizeof f->binCounts);

  uint8_t timecode[4], vitc[4];
  Calc_TimeCode(&p->timecode, timecode);
  Calc_TimeCode(&p->vitc, vitc);
  ++p->timecode.framesSinceStart;
  ++p->vitc.framesSinceStart;
  output->displayNumber = output->codingNumber = uint32_t(n);
  output->pictureKind = 2;

  b.workPointer = f->planes;
  b.source = input->picture;
  b.conversion = b.conversions[pixelFormat];
  b.fullWidth = (input->flags & kAvcuCodedWidthSource) ? 0 : 1;

  const int P = f->uhd ? 1 : ((input->flags & kAvcuParameterSets) ? 1 : 0);
  const bool block = n == 0 || P == 1;
  uint8_t* out = output->buffer;
  if (block) {
    buildAvciParameterSetBlock(out, f->formatCode);
    output->bytesWritten += 512;
  }
  output_aud_and_sei(f, out, 0, timecode, vitc, n, P);

  const int8_t lastWorker = int8_t(b.workerCount - 1);
  avciRunBatch(e, kAvciJobConvert, lastWorker, f->qp);
  if (f->class50) {
    if (b.fullWidth) avciRunBatch(e, kAvciJobHFilterY, lastWorker, f->qp);
    avciRunBatch(e, kAvciJobRecover420, lastWorker, f->qp);
    bool allRecovered = true;
    for (int i = 0; i < b.workerCount; ++i) allRecovered = allRecovered && f->workerFlags[i] != 0;
    if (!allRecovered) avciRunBatch(e, kAvciJobFilter420, lastWorker, f->qp);
    if (b.fullWidth) avciRunBatch(e, kAvciJobHFilterC, lastWorker, f->qp);
  }

  const int8_t lastSlice = int8_t(f->sliceCount - 1);
  FrameRun run{e, n, P, {}};
  avciFitState st{};
  int r;
  avciRunBatch(e, kAvciJobDetect, lastSlice, f->qp);
  if (n == 0) {
    st.qp = Estimate(&run);
    st.pass1Made = true;
    st.lowerAllowed = false;
    r = Code(&run, out, st.qp, 0);
  } else {
    st.qp = f->qp;
    r = Code(&run, out, st.qp, 1);
    st.pass1Made = false;
    st.lowerAllowed = true;
  }
  const size_t headerBytes = (block ? 512 : 0) + size_t(avciHeaderAreaBytes(f->height));
  const avciFitSteps steps{&run, Estimate, Code, Lowered, Restored};
  const bool looped = r != 0;
  avciFitFrame(steps, f, out, f->headerCopy, headerBytes, (block ? 512 : 0) + size_t(f->codedFrameSize), r,
               &st);
  if (st.result & 1) {
    // Not even QP 51 fits: what the buffer holds is no frame, and none is
    // reported.
    output->bytesWritten = 0;
    update_aqc_avci(f);
    return kAvcuFrameNotCoded;
  }
  if (looped)
    update_enc_id_pack(out, st.pass1Made, uint32_t(st.raises), st.lowerings > 0 ? 1 : 0, st.atMaximum ? 1 : 0,
                       n, P);
  update_aqc_avci(f);
  return kAvcuOk;
}

void avciSetDriverHooksForTesting(avcuEncoderContext* e, const avciDriverHooks& hooks) {
  e->intra.hooks = hooks;
}
