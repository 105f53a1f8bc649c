// The Corlen frame decoder: one CorDecoder per session, decodeFrame once per frame.
#pragma once

#include <cstdint>
#include <vector>

#include "corlen/core/CorAlpha.h"
#include "corlen/core/CorFrameFormat.h"
#include "corlen/core/CorInverseTransform.h"
#include "corlen/core/CorTypes.h"
#include "corlen/core/CorWorkerPool.h"
#include "corlen/output/CorBlockStore.h"

// decodeFrame results other than the frame size.
constexpr int32_t kCorNoStoreKernels = -1;
constexpr int32_t kCorRefusedFrame = -2;
constexpr int32_t kCorRefusedArgument = -3;

// Per-picture values read by every job of the picture.
struct CorDecodeContext {
  CorDataPosition data;  // the picture's first byte
  uint8_t* destBase;
  int32_t destRowBytes;
  int32_t rowsAvailable;
  int32_t frameWidth;
  int32_t pictureRows;
  int32_t h, v;
  int32_t chromaFormat;
  int32_t blocksPerMacroblock;
  const uint8_t* scan;
  int32_t coefficientCount;
  CorAlphaDecoderInfo alpha;
  CorInverseTransform inverseTransform;
  int32_t outputPrecision;
  const CorBlockStorePlan* plan;
  int32_t matrixCode;
  const uint8_t* lumaMatrix;
  const uint8_t* chromaMatrix;
  const uint8_t* outputTable;
};

struct CorDecodeSlice {
  CorDataPosition data;
  int32_t byteCount;
  int32_t mbCount;
  int32_t rows;
  CorBlockStoreKernel kernel;
  uint8_t* dest;
  int32_t destRowBytes;
  uint8_t* alphaBuffer;
  uint32_t alphaRowBytes;
  const CorDecodeContext* context;
};

struct CorDecodeJob {
  CorDecodeSlice* slices;
  int32_t sliceCount;
  int32_t mbCount;
  uint8_t* destRow;
  uint8_t opaque;
  uint8_t done;  // set by the task that ran the job
};

// The picture header as read against the frame geometry (all 0 when refused).
struct CorPictureLayout {
  int32_t headerSize;
  int32_t mbWidth;
  int32_t mbHeight;
  int32_t sliceWidth;
  int32_t slicesPerRow;
  int32_t sliceCount;
};

void CorParsePictureHeader(CorPictureLayout* layout, const CorDecodeContext* context);
uint32_t CorReadPictureSize(const CorDataPosition& picture);
void CorBuildSliceJobs(const CorPictureLayout* layout, const CorDecodeContext* context, CorDecodeJob* jobs,
                       CorDecodeSlice* slices);

// Task body posted once per worker (argument: the CorWorkerPool).
void CorDecodeWorkerLoop(void* pool);

// Output precision of the inverse transform for a store format (0 for others).
int32_t CorOutputPrecision(uint32_t storeFormat);

class CorDecoder {
 public:
  // workerCount 0 or less: one worker per processor. Throws std::bad_alloc.
  explicit CorDecoder(int32_t workerCount = 0);
  ~CorDecoder();
  CorDecoder(const CorDecoder&) = delete;
  CorDecoder& operator=(const CorDecoder&) = delete;

  // Decodes one frame into dest. mode 1..11 (full size, one field, reductions).
  // Returns the frame size, or -1 (no store kernels), -2 (frame refused), -3
  // (mode, destination or field mode refused). Throws std::bad_alloc when
  // memory runs out, also on a worker.
  int32_t decodeFrame(const CorDataSegment* data, const CorDestImage* dest, uint32_t mode, bool skipAlpha,
                      uint8_t* alphaOpaque);

  int32_t workerCount() const { return pool_->workerCount; }

 private:
  std::vector<CorDecodeJob> jobs_;
  std::vector<CorDecodeSlice> slices_;
  CorWorkerPool* pool_ = nullptr;
};
