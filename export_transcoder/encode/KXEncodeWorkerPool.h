// KXEncodeWorkerPool: encodes AVC-Intra frames in parallel on worker threads,
// each owning one single-threaded frame encoder. The transcode loop submits
// source pictures to free workers (each converted to v210 in the worker's
// slot) and takes the coded frames back strictly in submission order.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "export_transcoder/encode/KXFrameEncoder.h"
#include "export_transcoder/encode/KXSourceConverter.h"

// One coded frame.
struct KXEncodedFrameBuffer {
  uint32_t tag = 0;       // the caller's frame number
  uint32_t capacity = 0;  // bytes
  uint32_t length = 0;    // bytes: the coded frame, 0 when status is not 0
  int32_t status = 0;     // the frame encoder's result: 0 success (see KXFrameEncoder.h)
  uint8_t* data = nullptr;
  uint32_t allocated = 0;  // bytes at data (the pool's bookkeeping)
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

// Makes the frame encoder of one worker; called on the worker's thread.
using KXFrameEncoderFactory = std::function<std::unique_ptr<KXFrameEncoder>()>;

// What setupStatus answers.
enum : int32_t {
  kKXPoolReady = 0,
  kKXPoolUnknownFileType = 1,    // the name is no AVC-Intra file type; no worker was started
  kKXPoolEncoderOpenFailed = 2,  // a worker's encoder did not open (its frames come back kKXEncoderNotOpen)
  kKXPoolThreadFailed = 3        // not every worker thread could be started
};

class KXEncodeWorkerPool {
 public:
  // The most workers a pool runs (one bit each of the free-worker mask).
  static constexpr uint32_t kMaxWorkers = 32;
  // "keldaneprocessname", which the platform cuts to its thread-name limit.
  static constexpr const char* kWorkerThreadName = "keldaneprocessname";

  // Starts 2n workers (n: the configured processor count, or processorCount
  // when nonzero; at most kMaxWorkers), each opening an AVC-Intra encoder for
  // fileTypeName. A name outside the AVC-Intra table starts no worker. The
  // pool takes only pictures of the file type's size (1920 x 1080 or
  // 1280 x 720), the whole of which the encoder reads.
  explicit KXEncodeWorkerPool(const std::string& fileTypeName, uint32_t processorCount = 0);
  // The same with the workers' frame encoders made by factory.
  KXEncodeWorkerPool(const std::string& fileTypeName, uint32_t processorCount, KXFrameEncoderFactory factory);
  ~KXEncodeWorkerPool();  // stops and joins the workers, frees everything
  KXEncodeWorkerPool(const KXEncodeWorkerPool&) = delete;
  KXEncodeWorkerPool& operator=(const KXEncodeWorkerPool&) = delete;

  static uint32_t workerCountFor(uint32_t processorCount);

  // Waits until every worker has opened its encoder: kKXPoolReady, or why the
  // pool cannot encode.
  int32_t setupStatus();
  // The coded frame size of the workers' encoders (0 unless setupStatus is
  // kKXPoolReady).
  uint32_t codedFrameSize();

  // Before the first submission: the pixel format, row bytes, height and width
  // of the source pictures.
  void setSourceFormat(const KXEncodeJob& format);
  bool hasFreeWorker();
  // Returns at once when the pool has no worker.
  void waitForFreeWorker();
  // Only when hasFreeWorker(). sourceBytes: bytes readable at pixels; each
  // frame's own rowBytes is used. False, and nothing submitted, when the
  // source holds less than the picture, its format is not one the converter
  // takes, the picture does not fit a worker's v210 buffer, or (AVC-Intra
  // encoders) it is not the file type's picture size.
  bool submitFrame(const void* pixels, uint32_t rowBytes, uint32_t height, uint32_t width, int32_t tag,
                   uint64_t sourceBytes);
  bool hasNextResult();
  // Blocks until the next one is there; null when every submitted frame has
  // been taken. The buffer is the caller's until recycleBuffer, and no longer
  // valid once the pool is destroyed.
  KXEncodedFrameBuffer* takeNextResult();
  void recycleBuffer(KXEncodedFrameBuffer* buffer);

  uint32_t workerCount() const;

  // Coded-frame buffers made so far (they are recycled, not remade per frame).
  uint32_t buffersCreated();

 private:
  struct Worker {
    uint32_t index = 0;
    std::thread thread;
    KXEncodeJob* job = nullptr;  // under mutex
    std::mutex mutex;
    std::condition_variable condition;
    KXEncodeJob slot;
    std::unique_ptr<uint8_t[]> picture;  // the slot's v210 buffer
    uint64_t pictureBytes = 0;
  };
  using ResultMap = std::map<uint64_t, KXEncodedFrameBuffer*>;

  void start(uint32_t processorCount);
  void workerMain(Worker* worker);
  KXEncodeJob* waitForJob(Worker* worker);
  KXEncodedFrameBuffer* obtainBuffer(const KXEncodeJob& job);
  void storeResult(uint64_t sequence, KXEncodedFrameBuffer* buffer, Worker* worker);
  void reportOpen(bool opened, uint32_t codedFrameSize);
  bool isQuitting();

  const std::string mFileTypeName;
  const KXFrameEncoderFactory mFactory;
  std::vector<std::unique_ptr<Worker>> mWorkers;
  uint32_t mWorkerCount = 0;
  uint64_t mNextSequence = 0;        // the caller's thread only
  KXPictureSize mPictureSize{0, 0};  // the only size taken; 0 x 0: any

  // mPoolMutex guards everything below up to the free list; mPoolCondition is
  // signalled when a worker files a result or reports its open.
  std::mutex mPoolMutex;
  std::condition_variable mPoolCondition;
  bool mQuit = false;
  uint32_t mFreeWorkerMask = 0;
  uint64_t mNextToTake = 0;
  ResultMap mResults;
  std::vector<ResultMap::node_type> mSpareNodes;  // map nodes kept for reuse
  uint32_t mOpensReported = 0;
  int32_t mSetupStatus = kKXPoolReady;
  uint32_t mCodedFrameSize = 0;

  std::mutex mListMutex;
  std::vector<KXEncodedFrameBuffer*> mFreeBuffers;
  std::vector<std::unique_ptr<KXEncodedFrameBuffer>> mAllBuffers;

  const KXSourceConverter mConverter{};
};
