// The Corlen frame decoder: one CorDecoder per session, decodeFrame once per frame.
#pragma once

#include <cstdint>
#include <vector>

#include "corlen/common/CorTypes.h"
#include "corlen/dsp/CorDsp.h"
#include "platform/system/system.h"

struct CorWorkerPool;
struct CorDecodeJob;
struct CorDecodeSlice;
class CorDecodeWorkers;

// decodeFrame results other than the frame size.
constexpr int32_t kCorNoStoreKernels = -1;
constexpr int32_t kCorRefusedFrame = -2;
constexpr int32_t kCorRefusedArgument = -3;

class CorDecoder {
 public:
  // workerCount 0 or less: one worker per processor. cpuFlags: the vector
  // tiers (sys::kCpuFlag...) the decoder's kernels may use, as far as the
  // processor has them; 0 for the reference members only. Throws
  // std::bad_alloc.
  explicit CorDecoder(int32_t workerCount = 0, uint32_t cpuFlags = sys::cpuFlags());
  ~CorDecoder();
  CorDecoder(const CorDecoder&) = delete;
  CorDecoder& operator=(const CorDecoder&) = delete;

  // Decodes one frame into dest. mode 1..11 (full size, one field, reductions).
  // Returns the frame size, or -1 (no store kernels), -2 (frame refused), -3
  // (mode, destination or field mode refused). Throws std::bad_alloc when
  // memory runs out, also on a worker.
  int32_t decodeFrame(const CorDataSegment* data, const CorDestImage* dest, uint32_t mode, bool skipAlpha,
                      uint8_t* alphaOpaque);

  int32_t workerCount() const;
  // The kernel table every frame of this decoder uses.
  const CorDsp& dsp() const { return dsp_; }

 private:
  CorDsp dsp_;
  std::vector<CorDecodeJob> jobs_;
  CorWorkerPool* pool_ = nullptr;
  CorDecodeWorkers* workers_ = nullptr;  // per-task states, kept across frames
};
