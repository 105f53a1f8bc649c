// The encoder handle and the AVC-Intra worker block shared by the master (the
// caller's thread) and the workers, with the hooks through which the tests
// watch or script the frame driver.
#pragma once

#include <cstdint>

#include "avc_encoder/common/AvcEncodingParameters.h"
#include "avc_encoder/intra/AvcFrameContext.h"
#include "avc_encoder/library/AvcEncoder.h"
#include "avc_encoder/library/AvcThreads.h"

// The work of one band job: (slice context, item, item count, full-width flag).
using avciBandFunction = void (*)(avciSliceContext* slice, int item, int count, int fullWidth);

// Job kinds of a batch.
enum : int8_t {
  kAvciJobConvert = 0,
  kAvciJobHFilterY = 1,
  kAvciJobHFilterC = 2,
  kAvciJobRecover420 = 3,
  kAvciJobFilter420 = 4,
  kAvciJobPass1Encode = 5,
  kAvciJobDetectAndEncode = 6,
  kAvciJobNothing = 7,
  kAvciJobPass2 = 8,
  kAvciJobDetect = 9,
};

// Test hooks (all null in normal use).
struct avciDriverHooks {
  void* context;
  // Each batch as the master starts it.
  void (*batch)(void* context, int kind, int lastItem, int qp);
  // Each item as a worker starts it and after it is done.
  void (*item)(void* context, int worker, int kind, int item);
  // Replaces pass2_terminate_frame.
  int (*terminate)(void* context, avciFrameContext* frame, uint8_t* output, uint8_t qp, uint32_t allowLower,
                   uint64_t pictureCount, int parameterSets);
};

struct avciWorkerBlock {
  avcuThread* threads;
  avcuMutex mutex;
  avcuCondition work;
  avcuCondition done;
  avciSliceContext** slices;
  uint32_t registrationIndex;
  uint32_t registrationCountdown;
  int8_t nextItem;
  int8_t jobKind;
  int8_t qp;
  uint8_t quit;
  uint8_t pending[kAvciMaxSlices];
  // Counts the batches; a worker runs a batch once, when the count has moved
  // on from the one it last ran, so a late or spurious wake-up runs nothing.
  uint64_t generation;
  uint64_t frameCounter;
  const void* source;
  uint16_t* workPointer;
  uint8_t fullWidth;
  int8_t lastItem;
  int8_t workerCount;
  int32_t startedWorkers;  // threads that were created
  avciBandFunction conversions[3];
  avciBandFunction conversion;
  avciDriverHooks hooks;
};

struct avcuEncoderContext {
  uint8_t kind;  // 0 LongG, 1 AVC-Intra
  int8_t workerCount;
  uint32_t formatCode;
  avciEncodingParameters* params;
  avciFrameContext* frame;
  avciWorkerBlock intra;
  uint32_t errorCode;
};

// The AVC-Intra encode of one call (input has a handle of the AVC-Intra kind).
uint32_t avciEncodeFrame(avcuEncoderContext* e, const avcuStreamInput* input, avcuStreamOutput* output);
// The worker body, started with the handle.
void* avci_workers_main_enc(void* handle);
// One batch of a job kind over items 0..lastItem; returns when every worker
// has finished it.
void avciRunBatch(avcuEncoderContext* e, int8_t kind, int8_t lastItem, int8_t qp);

// Tests: set the hooks of an open AVC-Intra handle (no batch may run).
void avciSetDriverHooksForTesting(avcuEncoderContext* e, const avciDriverHooks& hooks);
