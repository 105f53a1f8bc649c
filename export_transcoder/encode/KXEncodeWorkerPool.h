// KXEncodeWorkerPool: encodes AVC-Intra frames in parallel on worker threads,
// each owning one single-threaded frame encoder. The transcode loop submits
// source pictures to free workers (each converted to v210 in the worker's
// slot) and takes the coded frames back strictly in submission order.
#pragma once

#include <cstdint>
#include <string>

// One coded frame.
struct KXEncodedFrameBuffer {
  uint32_t tag = 0;       // the caller's frame number
  uint32_t capacity = 0;  // bytes
  uint32_t length = 0;    // bytes
  int32_t status = 0;     // the frame encoder's result: 0 success
  uint8_t* data = nullptr;
};

// One worker's job slot (also the template of setSourceFormat).
struct KXEncodeJob {
  uint64_t sequence = 0;
  uint32_t rowBytes = 0;
  uint32_t height = 0;
  uint32_t width = 0;
  uint8_t* converted = nullptr;  // owned v210 picture
  uint32_t codedFrameSize = 0;
  uint32_t pixelFormat = 0;  // four-character code
  int32_t tag = 0;
};

class KXEncodeWorkerPool {
 public:
  // Starts 2n workers (n: the configured processor count, or processorCount
  // when nonzero), each opening an encoder for fileTypeName.
  explicit KXEncodeWorkerPool(const std::string& fileTypeName, uint32_t processorCount = 0);
  ~KXEncodeWorkerPool();  // stops and joins the workers, frees everything
  KXEncodeWorkerPool(const KXEncodeWorkerPool&) = delete;
  KXEncodeWorkerPool& operator=(const KXEncodeWorkerPool&) = delete;

  void setSourceFormat(const KXEncodeJob& format);
  bool hasFreeWorker();
  void waitForFreeWorker();
  // Only when hasFreeWorker(). sourceBytes: bytes readable at pixels.
  void submitFrame(const void* pixels, uint32_t rowBytes, uint32_t height, uint32_t width, int32_t tag,
                   uint64_t sourceBytes);
  bool hasNextResult();
  KXEncodedFrameBuffer* takeNextResult();  // blocks until the next one is there
  void recycleBuffer(KXEncodedFrameBuffer* buffer);

  uint32_t workerCount() const;
};
