// The encoder's frame driver: lays a picture out in slices, runs the
// macroblock-row jobs on the worker pool in up to three passes and assembles
// the coded picture.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "corlen/common/CorAlpha.h"
#include "corlen/common/CorWorkerPool.h"
#include "corlen/dsp/CorBlockFetch.h"
#include "corlen/encoder/CorEncoder.h"
#include "corlen/encoder/internal/CorAlphaEncoder.h"
#include "corlen/encoder/internal/CorSliceCoder.h"

// Size limits of one picture (progressive frame or field).
struct CorPictureBudget {
  int32_t mode;
  int32_t quantIndex;
  int32_t matrixIndex;
  int64_t maximum;  // bytes for the picture's slices and tables
  int64_t target;
  int64_t room;  // bytes the coded picture may take in the output
};

struct CorEncodeJob {
  int32_t state;  // 0 full work, 1 re-quantise and re-code
  CorSliceState** slices;
  int32_t sliceCount;
  const CorSourceConversion* conversion;
  const CorSourceImage* source;
  const uint8_t* rowData;
  int32_t bytesPer16Pixels;
  int32_t rows;
  struct CorFrameEncoder* owner;
  uint8_t done;
};

// Bytes of 16 pixels of a source format as the jobs step through a row.
int32_t CorBytesPer16Pixels(uint32_t pixelFormat);

struct CorFrameEncoder {
  std::vector<std::unique_ptr<CorSliceState>> sliceStore;
  std::vector<CorSliceState*> slices;  // this picture's N slices
  std::vector<CorEncodeJob> jobs;
  int32_t pictureHeaderBytes = 8;
  int32_t chromaFormat = 0;
  int32_t log2MaxSliceWidth = 3;
  int32_t slicesPerRow = 0, mbRows = 0, mbWidth = -1, mbHeight = -1;
  int64_t coefficientCount = 0;
  int16_t* coefficients = nullptr;
  uint8_t* alphaBuffer = nullptr;
  int64_t alphaBufferBytes = 0;
  int32_t pictureKind = 3;
  uint8_t* output = nullptr;
  int64_t roomLeft = 0;
  int64_t pictureBytes = 0;
  int32_t blocksPerMB = 0;
  // Picture values read by the jobs.
  const CorDsp* dsp = nullptr;  // the encoder's kernel table
  int32_t headerBytes = 6;
  int32_t frameChromaFormat = 2;
  const CorAlphaEncoderInfo* alpha = nullptr;
  // The caller's 'v216' rows end inside the last pair of an odd width, so
  // they hold no Cr for the last pixel.
  bool rowsEndInsidePair = false;
  int32_t width = 0;
  uint8_t is422 = 0;
  uint32_t sourceFormat = 0;
  CorSourceConversion conversion{};
  CorSourceImage picture{};

  CorFrameEncoder() = default;
  CorFrameEncoder(const CorFrameEncoder&) = delete;
  CorFrameEncoder& operator=(const CorFrameEncoder&) = delete;
  ~CorFrameEncoder();

  // Encodes one picture at `output`. Returns false when the coded picture
  // would not fit the room left (nothing is written then). Throws
  // std::bad_alloc when memory runs out, also on a worker.
  bool encodePicture(CorWorkerPool* pool, const CorSourceImage& picture, const CorPictureBudget& budget,
                     int32_t matrixCode, uint8_t* alphaOpaque);

 private:
  void layout(int32_t pictureWidth, int32_t pictureHeight, int32_t chromaFormat);
  void runPass(CorWorkerPool* pool);
};

// Zero bytes that end a frame of `written` bytes: 50 to 65, so that the frame
// size becomes a multiple of 16 (the padding counts the 2 bytes before it).
int64_t CorPaddingBytes(int64_t written);

// Task body posted once per worker and pass (argument: the CorWorkerRun).
void CorEncodeWorkerLoop(void* pool);
