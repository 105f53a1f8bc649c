/*
 * Implements the public encoder calls around one context that owns the parameters, the frame, the
 * slice contexts and the worker threads. Opening fills the parameters from the format code,
 * allocates the per-worker storage and starts the threads, and hands out the context once the
 * registration countdown reaches 0. Encoding passes the handle on to avciEncodeFrame; closing asks
 * the workers to quit, joins them and frees the context. One mutex guards the worker block, with
 * the condition work to wake the workers and done to wake the caller.
 */
#include "avc_encoder/library/AvcEncoder.h"

#include <cstring>
#include <new>

#include "avc_encoder/common/AvcMemory.h"
#include "avc_encoder/library/AvcFormatParameters.h"
#include "avc_encoder/library/AvcInputConversion.h"
#include "avc_encoder/library/AvcParameterSets.h"
#include "avc_encoder/library/internal/AvcEncoderContext.h"
#include "avc_encoder/library/internal/AvcFormatTable.h"

namespace {

// Start count 0 and frames since start 0; the frames flag byte keeps the
// drop-frame bit of an odd (drop-frame) rate code.
void ClearTimecode(avcuTimecodeRecord* r) {
  // Needs rateCode to be filled in already. Code 3 is odd and gives 64, the same bit 6 that
  // SetTimecode uses for drop-frame; codes 2, 4 and 8 give 0.
  r->startFrameCount = 0;
  r->framesSinceStart = 0;
  r->flags[0] = (r->rateCode & 1) ? 64 : 0;
  r->flags[1] = r->flags[2] = r->flags[3] = 0;
}

// The 3840 and 4096 wide formats, whose pictures are cut into 8 slices instead of 10. OpenIntra
// caps the workers with the same numbers, so no worker is left without a slice.
bool LargeRaster(uint32_t code) { return (code >= 48 && code <= 50) || (code >= 52 && code <= 60); }

// Stops the workers that were started, joins them and frees everything.
void Release(avcuEncoderContext* e, bool haveSync) {
  // haveSync tells whether the mutex and the conditions exist yet. Without them no worker has been
  // started, so there is only memory to give back.
  avciWorkerBlock& b = e->intra;
  if (haveSync && b.startedWorkers > 0) {
    encLockMutex(&b.mutex);
    b.quit = 1;
    ++b.generation;
    encBroadcastCondition(&b.work);
    encUnlockMutex(&b.mutex);
  }
  // The joins come after the unlock because a thread woken from a condition wait has to take the
  // mutex again before it can leave.
  for (int32_t i = 0; i < b.startedWorkers; ++i) encJoinThread(&b.threads[i]);
  if (haveSync) {
    encDestroyMutex(&b.mutex);
    encDestroyCondition(&b.work);
    encDestroyCondition(&b.done);
  }
  // The contexts go before the array that lists them. OpenIntra zeroes the array first, so slots
  // it did not reach are null.
  if (b.slices)
    for (int i = 0; i < b.workerCount; ++i) avcAlignedFree(b.slices[i]);
  avcAlignedFree(b.slices);
  avcAlignedFree(b.threads);
  avcAlignedFree(e->frame);
  avcAlignedFree(e->params);
  avcAlignedFree(e);
}

// On failure this returns at once and leaves what it has allocated in the context, where Release
// finds it.
uint32_t OpenIntra(avcuEncoderContext* e, int threads) {
  avciEncodingParameters* p = e->params;
  ClearTimecode(&p->timecode);
  ClearTimecode(&p->vitc);
  const int cap = LargeRaster(e->formatCode) ? 8 : 10;
  // With ten slices, a request for 16 threads gives 10 workers and a request for 4 stays at 4.
  e->workerCount = int8_t(threads < cap ? threads : cap);
  avciWorkerBlock& b = e->intra;
  b.workerCount = e->workerCount;
  const avciChromaConversions conversions = avciClass50Conversions();
  e->frame = AllocateAFrame(p, nullptr, &conversions);
  if (!e->frame) return kAvcuOutOfMemory;
  p->workerCount = uint32_t(e->workerCount);
  p->frame = e->frame;
  b.threads = static_cast<avcuThread*>(avcAlignedAlloc(sizeof(avcuThread) * size_t(b.workerCount)));
  b.slices =
      static_cast<avciSliceContext**>(avcAlignedAlloc(sizeof(avciSliceContext*) * size_t(b.workerCount)));
  if (!b.threads || !b.slices) return kAvcuOutOfMemory;
  std::memset(b.slices, 0, sizeof(avciSliceContext*) * size_t(b.workerCount));
  for (int i = 0; i < b.workerCount; ++i) {
    b.threads[i].state = nullptr;
    b.slices[i] = AllocateASlice(e->frame, p);
    if (!b.slices[i]) return kAvcuOutOfMemory;
  }
  b.registrationIndex = 0;
  // Has to hold the full count before the first thread starts, since avcuOpenEncoder waits for it
  // to reach 0.
  b.registrationCountdown = uint32_t(b.workerCount);
  b.nextItem = 0;
  b.quit = 0;
  for (uint8_t& f : b.pending) f = 0;
  b.frameCounter = 0;
  b.conversions[kAvciSourceV210] = UYVY_V210ToYUV_SSE2;
  b.conversions[kAvciSourceYV16] = YV16ToYUV_SSE2;
  b.conversions[kAvciSourceUYVY] = UYVY_8bitToYUV_SSE2;
  b.conversion = b.conversions[0];
  return kAvcuOk;
}

}  // namespace

uint32_t avcuOpenEncoder(const avcuOpenParams* params, avcuEncoderContext** handle) {
  if (!handle) return kAvcuNullArgument;
  *handle = nullptr;
  if (!params) return kAvcuNullArgument;
  const int threads = params->threadCount == 0 ? onlineCpuCount() : params->threadCount;
  const uint32_t code = params->formatCode;
  // LongG codes (bit 0x100) belong to the LongG encoder, which this library
  // does not hold: they are unknown here like every code outside the table.
  const avciParameterFunction fill = (code >> 24) == 0 ? avciParameterFunctionFor(code) : nullptr;
  void* memory = avcAlignedAlloc(sizeof(avcuEncoderContext));
  if (!memory) return kAvcuOutOfMemory;
  // Value initialisation leaves the pointers null and startedWorkers 0, which Release depends on
  // after an early failure. Release frees the memory without running a destructor, so a member
  // that needs one would not be cleaned up.
  auto* e = new (memory) avcuEncoderContext{};
  e->formatCode = code;
  e->errorCode = 0;
  e->kind = 1;
  e->params = static_cast<avciEncodingParameters*>(avcAlignedAlloc(sizeof(avciEncodingParameters)));
  if (!e->params) {
    Release(e, false);
    return kAvcuOutOfMemory;
  }
  std::memset(e->params, 0, sizeof *e->params);
  e->params->formatCode = code;
  // The fill function looks its row up through params->formatCode, so the code is stored after the
  // memset and before this call.
  if (!fill || fill(e->params) != 0) {
    Release(e, false);
    return kAvcuUnknownFormat;
  }
  if (const uint32_t r = OpenIntra(e, threads); r != kAvcuOk) {
    Release(e, false);
    return r;
  }
  avciWorkerBlock& b = e->intra;
  encInitMutex(&b.mutex);
  encInitCondition(&b.work);
  encInitCondition(&b.done);
  encLockMutex(&b.mutex);
  for (int i = 0; i < b.workerCount; ++i) {
    if (encCreateThread(&b.threads[i], avci_workers_main_enc, e) != 0) {
      // A worker that cannot be made: the ones started are stopped and joined.
      encUnlockMutex(&b.mutex);
      Release(e, true);
      return kAvcuOutOfMemory;
    }
    // Counts just the threads that exist: if making the third one fails, this is 2 and Release
    // joins threads 0 and 1.
    b.startedWorkers = i + 1;
  }
  while (b.registrationCountdown != 0) timedConditionWait(&b.done, &b.mutex, 4294967295u);
  encUnlockMutex(&b.mutex);
  *handle = e;
  return kAvcuOk;
}

uint32_t avcuCloseEncoder(avcuEncoderContext* e) {
  if (!e) return kAvcuNullArgument;
  avciWorkerBlock& b = e->intra;
  uint32_t result = kAvcuOk;
  encLockMutex(&b.mutex);
  b.quit = 1;
  // Marks each worker as owing an acknowledgement; the wait below ends when these flags are
  // cleared.
  for (int i = 0; i < b.workerCount; ++i) b.pending[i] = 1;
  ++b.generation;
  encBroadcastCondition(&b.work);
  auto anyPending = [&] {
    for (int i = 0; i < b.workerCount; ++i)
      if (b.pending[i]) return true;
    return false;
  };
  const avcuTimespec deadline = timedWaitDeadline(5000);
  // The flags are tested again after each wake, since one wake may stand for a single worker. The
  // deadline is looked at only when a wait times out; a time-out changes the result code, but the
  // joins and the release still follow.
  while (anyPending()) {
    if (timedConditionWait(&b.done, &b.mutex, 5000) == kAvcuTimedOut) {
      const avcuTimespec now = timedWaitDeadline(0);
      if (now.seconds >= deadline.seconds) {
        result = kAvcuQuitTimedOut;
        break;
      }
    }
  }
  encUnlockMutex(&b.mutex);
  b.quit = 1;
  const int32_t started = b.startedWorkers;
  b.startedWorkers = 0;  // Release need not signal again: every worker saw the quit
  for (int32_t i = 0; i < started; ++i) encJoinThread(&b.threads[i]);
  Release(e, true);
  return result;
}

uint32_t avcuEncodeStream(const avcuStreamInput* input, avcuStreamOutput* output) {
  if (!input || !input->handle) return kAvcuNoHandle;
  if (!output) return kAvcuNullArgument;
  return avciEncodeFrame(input->handle, input, output);
}

uint32_t avcuResetEncoder(avcuEncoderContext* e) {
  if (!e) return kAvcuNullArgument;
  ClearTimecode(&e->params->timecode);
  ClearTimecode(&e->params->vitc);
  // The rate codes, the allocated storage and the workers stay as they are; only the counting
  // starts over.
  e->intra.frameCounter = 0;
  return kAvcuOk;
}

namespace {

uint32_t SetTimecode(avcuEncoderContext* e, const uint8_t* t, avcuTimecodeRecord* r) {
  if (!t) return kAvcuNullArgument;
  // Codes 2 and 3 are the 30-per-second pair, and the drop-frame flag picks between them. Codes 4
  // and 8 lack bit 1 and ignore the flag here.
  if (r->rateCode & 2) r->rateCode = uint8_t((t[1] & 1) | 2);
  r->flags[0] = uint8_t((t[0] ? 128 : 0) | ((t[1] & 1) << 6));
  r->flags[1] = uint8_t(t[4] ? 128 : 0);
  r->flags[2] = uint8_t(t[7] ? 128 : 0);
  r->flags[3] = uint8_t((t[10] ? 128 : 0) | ((t[11] & 1) << 6));
  const uint64_t f = t[2] * 10u + t[3], s = t[5] * 10u + t[6], m = t[8] * 10u + t[9], h = t[12] * 10u + t[13];
  const uint64_t T = (h * 60 + m) * 60 + s;
  switch (r->rateCode) {
    case 2: r->startFrameCount = T * 30 + f; break;
    // Drop-frame skips two numbers in each minute except every tenth, 54 minutes an hour.
    // 00:10:00:00 gives 600 * 30 - 2 * (10 - 1) = 17982.
    case 3: r->startFrameCount = T * 30 + f - 2 * (h * 54 + m - m / 10); break;
    case 4: r->startFrameCount = T * 25 + f; break;
    case 8: r->startFrameCount = T * 24 + f; break;
    default: r->startFrameCount = 0;
  }
  r->framesSinceStart = 0;
  (void)e;
  return kAvcuOk;
}

}  // namespace

uint32_t avcuSetTC(avcuEncoderContext* e, const uint8_t* timecode) {
  if (!e) return kAvcuNullArgument;
  return SetTimecode(e, timecode, &e->params->timecode);
}

uint32_t avcuSetVITC(avcuEncoderContext* e, const uint8_t* timecode) {
  if (!e) return kAvcuNullArgument;
  return SetTimecode(e, timecode, &e->params->vitc);
}

uint32_t avcuSetIDR(avcuEncoderContext* e) { return e ? kAvcuOk : kAvcuNullArgument; }

uint32_t avcuGetParameterSet(avcuEncoderContext* e, uint8_t* block512) {
  if (!e || !block512) return kAvcuNullArgument;
  buildAvciParameterSetBlock(block512, e->formatCode);
  return kAvcuOk;
}

uint32_t avcuGetEncErrCode(avcuEncoderContext* e) { return e ? e->errorCode : kAvcuNullArgument; }

uint32_t avcuGetEncVer(uint8_t* version) {
  if (!version) return kAvcuNullArgument;
  version[0] = 4;
  version[1] = 2;
  version[2] = 0;
  version[3] = 0;
  return kAvcuOk;
}

// Applies the same code test as avcuOpenEncoder, so a nonzero size means the format is known there
// too.
uint32_t avcuCodedFrameSize(uint32_t formatCode) {
  if ((formatCode >> 24) != 0 || !avciParameterFunctionFor(formatCode)) return 0;
  const AvciFormatRow* row = avciFormatRowOf(formatCode);
  return row ? row->codedFrameSize : 0;
}
