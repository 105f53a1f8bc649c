// The decoder's per-frame records: the picture context every job reads, the
// macroblock-row jobs and the slices a job's task makes, and the steps that
// build them.
#pragma once

#include <cstdint>

#include "corlen/common/CorFrameFormat.h"
#include "corlen/common/CorMemory.h"
#include "corlen/common/CorTypes.h"
#include "corlen/common/CorWorkerPool.h"
#include "corlen/decoder/internal/CorAlphaDecoder.h"
#include "corlen/decoder/internal/CorDequant.h"
#include "corlen/dsp/CorBlockStore.h"
#include "corlen/dsp/CorInverseTransform.h"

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
  CorInverseTransform inverseTransformPair;  // two 8x8 blocks at once; null for other sizes
  int32_t outputPrecision;
  const CorBlockStorePlan* plan;
  int32_t matrixCode;
  const uint8_t* lumaMatrix;
  const uint8_t* chromaMatrix;
  const uint8_t* outputTable;
  // The picture's slice table and slice data, the data bytes the table can
  // hand out, and its slice layout (set as its jobs are built).
  CorDataPosition sliceTable;
  CorDataPosition sliceData;
  uint64_t sliceBytes;
  int32_t sliceWidth;
  int32_t mbWidth;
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

// One macroblock row, or a part of one: a run of whole slices that can be
// stored and converted on its own. The task that runs it makes its slice
// records from the picture's table, so that the calling thread writes one
// record per job and the records of a frame stay in the cache of the worker
// that uses them.
struct CorDecodeJob {
  const CorDecodeContext* context;
  int32_t firstSlice;   // the table index of the job's first slice
  int32_t firstMb;      // its first macroblock in the row
  uint64_t dataOffset;  // the bytes of the picture's slice data before it
  int32_t sliceCount;
  int32_t mbCount;
  int32_t rows;      // output rows of the macroblock row
  int32_t width;     // output pixels the job converts
  uint8_t* destRow;  // the destination row at the job's first pixel
  uint8_t opaque;
  uint8_t done;  // set by the task that ran the job
};

// How macroblock rows may be cut into jobs: parts start on slice boundaries
// whose output pixel is a multiple of `unit` (0: whole rows only), and the
// destination of a part starts destBytes / destPixels bytes per pixel further.
struct CorRowParts {
  int32_t perRow = 1;  // parts wanted per row
  int32_t unit = 0;
  int32_t destBytes = 0, destPixels = 1;
};

// The parts a frame's rows may be cut into for a plan (whole rows when its
// row conversion or upscaler needs the whole row), aiming at `perRow` parts.
CorRowParts CorRowPartsFor(const CorBlockStorePlan& plan, int32_t h, int32_t frameWidth, int32_t destRowBytes,
                           int32_t perRow);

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
// Fills the jobs of a picture and the context's slice table fields; returns
// the number of jobs (at most mbHeight * parts.perRow).
int32_t CorBuildSliceJobs(const CorPictureLayout* layout, CorDecodeContext* context, const CorRowParts& parts,
                          CorDecodeJob* jobs);

// Per-task state, in a cache-line aligned block; kept by the decoder from one
// frame to the next, so that its buffers grow only when a frame needs more.
struct CorDecodeWorker {
  CorScratch intermediate;
  int32_t intermediateRowBytes = 0;
  CorScratch alpha;
  uint32_t alphaRowBytes = 0;
  CorScratch gather;  // component bytes that straddle two pieces
  CorScratch slices;  // the slice records of the job being run
  CorDequantState dequant;
  alignas(16) int16_t coefficients[kCorMaxSliceMacroblocks * kCorMaxBlocksPerMacroblock * 64];
  bool coefficientsClear = false;  // every coefficient of the buffer is 0
  alignas(16) int16_t blocks[kCorMaxBlocksPerMacroblock * 64];

  CorDecodeWorker() { CorDequantReset(&dequant); }
};

// The decoder's worker states, one slot per task.
class CorDecodeWorkers : public CorWorkerStates<CorDecodeWorker> {
 public:
  using CorWorkerStates<CorDecodeWorker>::CorWorkerStates;
};

// Task body posted once per worker (argument: the CorWorkerRun, whose
// context is the decoder's CorDecodeWorkers).
void CorDecodeWorkerLoop(void* run);

// Output precision of the inverse transform for a store format (0 for others).
int32_t CorOutputPrecision(uint32_t storeFormat);
