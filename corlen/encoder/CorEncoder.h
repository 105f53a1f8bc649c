// The Corlen frame encoder: one CorEncoder per session, encodeFrame once per
// frame, and the profile functions the callers use to fill its records.
#pragma once

#include <cstdint>

#include "corlen/common/CorTypes.h"
#include "corlen/dsp/CorDsp.h"
#include "platform/system/system.h"

struct CorWorkerPool;
struct CorFrameEncoder;
struct CorAlphaEncoderInfo;

// Source picture of a frame, filled by the caller.
struct CorSourceImage {
  const uint8_t* baseAddress = nullptr;
  int64_t bytesPerRow = 0;
  uint32_t pixelFormat = 0;
  int32_t width = 0;
  int32_t height = 0;
  // Nonzero: convert (and low-pass) 4:4:4 and RGB sources to 4:2:2.
  uint8_t is422Profile = 0;
  // Optional table of floats, one per RGB code value, for RGB sources.
  const float* gammaTable = nullptr;
};

// Per-frame parameters, filled by the caller.
struct CorEncodeParams {
  int32_t rateControlMode = 4;  // 4: fit between target and maximum; 5: also re-code finer
  int32_t quantIndex = 1;       // initial quantiser index 1..224
  int32_t matrixIndex = 1;      // quantisation matrix pair 0..4
  int32_t maxFrameBytes = 0;
  int32_t targetFrameBytes = 0;
  int32_t fieldMode = 0;     // 0 progressive, 1 even rows first, 2 odd rows first
  int32_t chromaFormat = 2;  // 2 = 4:2:2, 3 = 4:4:4
  int32_t colourPrimaries = 2;
  int32_t transferFunction = 2;
  int32_t yCbCrMatrix = 2;
  uint8_t preserveAlpha = 0;
};

// Quantisation matrix pairs (luma, chroma), raster order; 255 drops a coefficient.
struct CorQuantMatrixPair {
  uint8_t luma[64];
  uint8_t chroma[64];
};
extern const CorQuantMatrixPair CorQuantMatrices[5];

// Largest frame in bytes for a codec type, pixel count and source pixel format.
int32_t CorMaxFrameSize(uint32_t codecType, int32_t pixelCount, uint32_t sourcePixelFormat);
// Initial quantiser index and matrix pair of a codec type.
void CorProfileQuantParams(uint32_t codecType, int32_t* quantIndex, int32_t* matrixIndex);
// Source pixel formats that carry 4:2:2 chroma.
bool CorIs422SourceFormat(uint32_t pixelFormat);
// Room an alpha channel may take beyond CorMaxFrameSize in a frame of a
// 4:4:4:4 profile: 48 bytes per 16-pixel run of every row.
int64_t CorAlphaRoom(int64_t width, int64_t height);

// Process-wide counts of coded pictures and of those that needed the
// quantiser search or a third pass (read by the benchmarks).
struct CorEncodeCounts {
  uint64_t pictures, searched, thirdPass;
};
CorEncodeCounts CorEncodeCountsSnapshot();

class CorEncoder {
 public:
  // workerCount 0 or less: one worker per processor. cpuFlags: the vector
  // tiers (sys::kCpuFlag...) the encoder's kernels may use, as far as the
  // processor has them; 0 for the reference members only. Throws
  // std::bad_alloc.
  explicit CorEncoder(int32_t workerCount = 0, uint32_t cpuFlags = sys::cpuFlags());
  ~CorEncoder();
  CorEncoder(const CorEncoder&) = delete;
  CorEncoder& operator=(const CorEncoder&) = delete;

  // Encodes one frame into the first `capacity` bytes of output. Returns 0, or
  // -3 for a refused picture or arguments. outSize receives the frame size;
  // alphaOpaque 1 when the frame has no alpha or all of it is opaque. Throws
  // std::bad_alloc when memory runs out, also on a worker.
  int32_t encodeFrame(const CorSourceImage* source, const CorEncodeParams* params, uint8_t* output,
                      int32_t capacity, int32_t* outSize, uint8_t* alphaOpaque);

  // The kernel table every frame of this encoder uses.
  const CorDsp& dsp() const { return dsp_; }

 private:
  CorDsp dsp_;
  CorWorkerPool* pool_ = nullptr;
  CorFrameEncoder* frameEncoder_ = nullptr;
  // Values of the last frame header; the implementation may add what it needs.
  int32_t width_ = 0, height_ = 0, chromaFormat_ = 0, fieldMode_ = -1;
  int32_t colourPrimaries_ = 2, transferFunction_ = 2, yCbCrMatrix_ = 2;
  uint32_t sourcePixelFormat_ = 0;
  int32_t alphaType_ = 0;
  int32_t sliceHeaderSize_ = 6;
  const CorAlphaEncoderInfo* alpha_ = nullptr;
};
