/*
 * Encodes frames in parallel on a fixed set of threads and hands the results back in the order of
 * submission. submitFrame() converts a picture on the caller's thread into an idle worker's slot
 * and publishes it; the worker encodes it and files the result under its sequence number, where
 * takeNextResult() waits for it. Buffers come back through recycleBuffer(). setSourceFormat() has
 * to precede the first frame. mPoolMutex guards the free mask, results and setup state, mListMutex
 * the buffer lists, and each worker's mutex its job pointer. mNextSequence and mConverter are used
 * without a lock, so one thread should do the submitting and taking.
 */
#include "export_transcoder/encode/KXEncodeWorkerPool.h"

#include <algorithm>
#include <bit>
#include <new>
#include <system_error>
#include <utility>

#include "platform/system/system.h"

namespace {

// v210 buffer of a worker's slot, made on its first frame: 1080 rows of 5120
// bytes for pictures taller than 720 rows, else 720 rows of 3456 bytes.
uint64_t SlotPictureBytes(uint32_t height) { return height > 720 ? 5529600 : 2488320; }

std::unique_ptr<KXFrameEncoder> MakeAvcIntraEncoder() { return std::make_unique<KXAvcIntraFrameEncoder>(); }

}  // namespace

// For an unknown file type no thread is started. setupStatus() then returns the error without
// waiting, and submitFrame() refuses frames because the free mask stays empty.
KXEncodeWorkerPool::KXEncodeWorkerPool(const std::string& fileTypeName, uint32_t processorCount)
    : mFileTypeName(fileTypeName), mFactory(MakeAvcIntraEncoder) {
  const KXAvcIntraFormat* format = KXAvcIntraFormatFor(fileTypeName);
  if (!format) {
    mSetupStatus = kKXPoolUnknownFileType;
    return;
  }
  mPictureSize = KXAvcIntraPictureSize(*format);
  start(processorCount);
}

// Takes any encoder factory and does not look the file type up, so mPictureSize is not set from a
// format here.
KXEncodeWorkerPool::KXEncodeWorkerPool(const std::string& fileTypeName, uint32_t processorCount,
                                       KXFrameEncoderFactory factory)
    : mFileTypeName(fileTypeName), mFactory(std::move(factory)) {
  start(processorCount);
}

// Two workers per processor, with 0 counted as one processor. The product is taken in 64 bits,
// since doubling 0x80000000 in 32 bits would give 0. kMaxWorkers must not exceed 32, the width of
// the free mask.
uint32_t KXEncodeWorkerPool::workerCountFor(uint32_t processorCount) {
  return uint32_t(std::min<uint64_t>(uint64_t(std::max(processorCount, 1u)) * 2, kMaxWorkers));
}

void KXEncodeWorkerPool::start(uint32_t processorCount) {
  const uint32_t n = processorCount != 0 ? processorCount : uint32_t(sys::configuredProcessorCount());
  const uint32_t count = workerCountFor(n);
  mWorkers.reserve(count);
  // One result entry per worker made up front, so that a caller that keeps
  // no more frames outstanding than there are workers never allocates one.
  mSpareNodes.reserve(count);
  // A map node can only be made inside the map, so each is inserted with a dummy key and extracted
  // again. storeResult() later gives it the real key.
  for (uint32_t i = 0; i < count; ++i)
    mSpareNodes.push_back(mResults.extract(mResults.emplace(i, nullptr).first));
  for (uint32_t i = 0; i < count; ++i) {
    auto worker = std::make_unique<Worker>();
    worker->index = i;
    Worker* w = worker.get();
    try {
      w->thread = std::thread([this, w] { workerMain(w); });
    } catch (const std::system_error&) {
      std::lock_guard<std::mutex> lock(mPoolMutex);
      mSetupStatus = kKXPoolThreadFailed;
      // Workers already started are kept and joined in the destructor, but the pool reports
      // kKXPoolThreadFailed.
      break;
    }
    mWorkers.push_back(std::move(worker));
    std::lock_guard<std::mutex> lock(mPoolMutex);
    mFreeWorkerMask |= 1u << i;
    ++mWorkerCount;
  }
}

KXEncodeWorkerPool::~KXEncodeWorkerPool() {
  {
    std::lock_guard<std::mutex> lock(mPoolMutex);
    // Set before each worker's mutex is taken below. A worker checks the flag while holding that
    // mutex, so it either sees the flag or is already waiting when notified, and no wake-up is
    // lost.
    mQuit = true;
  }
  for (auto& worker : mWorkers) {
    std::lock_guard<std::mutex> lock(worker->mutex);
    worker->condition.notify_one();
  }
  for (auto& worker : mWorkers) worker->thread.join();
  // The pool owns the data of every buffer, including those a caller still holds, so none may be
  // used after this point. Deleting comes after the joins because a worker may write to its buffer
  // until it ends.
  for (auto& buffer : mAllBuffers) delete[] buffer->data;
}

void KXEncodeWorkerPool::reportOpen(bool opened, uint32_t codedFrameSize) {
  std::lock_guard<std::mutex> lock(mPoolMutex);
  if (!opened) {
    // The first failure stays: a thread error set in start() is not replaced by an open error.
    if (mSetupStatus == kKXPoolReady) mSetupStatus = kKXPoolEncoderOpenFailed;
  } else if (mCodedFrameSize == 0) {
    mCodedFrameSize = codedFrameSize;
  }
  ++mOpensReported;
  mPoolCondition.notify_all();
}

int32_t KXEncodeWorkerPool::setupStatus() {
  std::unique_lock<std::mutex> lock(mPoolMutex);
  // Each started worker reports once, whether its encoder opened or not, so this wait ends. With
  // no workers, 0 equals 0 and it returns at once.
  mPoolCondition.wait(lock, [this] { return mOpensReported == mWorkerCount; });
  if (mSetupStatus == kKXPoolReady && mWorkerCount == 0) return kKXPoolThreadFailed;
  return mSetupStatus;
}

// The size can be read without the lock, because setupStatus() returns only when every worker has
// reported and it no longer changes.
uint32_t KXEncodeWorkerPool::codedFrameSize() { return setupStatus() == kKXPoolReady ? mCodedFrameSize : 0; }

bool KXEncodeWorkerPool::isQuitting() {
  std::lock_guard<std::mutex> lock(mPoolMutex);
  return mQuit;
}

void KXEncodeWorkerPool::workerMain(Worker* worker) {
  sys::setCurrentThreadName(kWorkerThreadName);
  std::unique_ptr<KXFrameEncoder> encoder = mFactory ? mFactory() : nullptr;
  const bool opened = encoder && encoder->open(mFileTypeName) != 0;
  const uint32_t codedSize = opened ? encoder->codedFrameSize() : 0;
  reportOpen(opened, codedSize);
  for (;;) {
    KXEncodeJob* job = waitForJob(worker);
    if (!job) break;
    // Replaces the size given to setSourceFormat() with the one from this worker's own encoder,
    // which obtainBuffer() uses for the allocation.
    job->codedFrameSize = codedSize;
    KXEncodedFrameBuffer* buffer = obtainBuffer(*job);
    buffer->tag = uint32_t(job->tag);
    // A worker without an encoder still takes jobs and answers each with an error. If it dropped
    // one, takeNextResult() would wait forever for that sequence number.
    if (!opened) {
      buffer->status = kKXEncoderNotOpen;
    } else if (buffer->status == 0) {
      KXFrameEncodeRecord record;
      record.sourcePicture = job->converted;
      record.outputBuffer = buffer->data;
      record.outputCapacity = buffer->capacity;
      record.pixelFormat = job->pixelFormat;
      record.height = job->height;
      record.rowBytes = job->rowBytes;
      buffer->status = encoder->encodeFrame(&record);
      if (buffer->status == 0 && record.codedBytes > buffer->capacity) buffer->status = kKXOutputTooSmall;
      if (buffer->status == 0 && record.codedBytes == 0) buffer->status = kKXNothingCoded;
      if (buffer->status == 0) buffer->length = record.codedBytes;
    }
    if (buffer->status != 0) buffer->length = 0;
    storeResult(job->sequence, buffer, worker);
  }
  // The encoder is closed on the thread that used it.
  encoder.reset();
}

KXEncodeJob* KXEncodeWorkerPool::waitForJob(Worker* worker) {
  std::unique_lock<std::mutex> lock(worker->mutex);
  for (;;) {
    // The job is checked before the quit flag, so a frame already published is still encoded when
    // the pool is being destroyed. The lock order here is worker mutex, then pool mutex; taking
    // them the other way round elsewhere could deadlock.
    if (worker->job) return worker->job;
    if (isQuitting()) return nullptr;
    worker->condition.wait(lock);
  }
}

KXEncodedFrameBuffer* KXEncodeWorkerPool::obtainBuffer(const KXEncodeJob& job) {
  const uint32_t size = job.codedFrameSize;
  std::lock_guard<std::mutex> lock(mListMutex);
  KXEncodedFrameBuffer* buffer = nullptr;
  if (!mFreeBuffers.empty()) {
    buffer = mFreeBuffers.back();
    mFreeBuffers.pop_back();
  } else {
    // Reserving the bookkeeping first keeps a failed allocation from losing
    // the buffer.
    mAllBuffers.reserve(mAllBuffers.size() + 1);
    mFreeBuffers.reserve(mAllBuffers.size() + 1);
    mAllBuffers.push_back(std::make_unique<KXEncodedFrameBuffer>());
    buffer = mAllBuffers.back().get();
  }
  buffer->status = 0;
  buffer->length = 0;
  // A recycled buffer is reallocated only to grow. One of 500 bytes used for a 300-byte frame
  // keeps allocated at 500 and gets capacity 300.
  if (buffer->allocated < size) {
    delete[] buffer->data;
    buffer->data = new (std::nothrow) uint8_t[size]();
    buffer->allocated = buffer->data ? size : 0;
  }
  // Out of memory is passed on as a status in the buffer, so the frame keeps its place in the
  // result order.
  if (buffer->allocated < size) {
    buffer->capacity = 0;
    buffer->status = kKXBufferUnavailable;
    return buffer;
  }
  buffer->capacity = size;
  return buffer;
}

void KXEncodeWorkerPool::storeResult(uint64_t sequence, KXEncodedFrameBuffer* buffer, Worker* worker) {
  {
    std::lock_guard<std::mutex> lock(worker->mutex);
    // Cleared before the free bit is set. In the other order submitFrame() could publish a new job
    // in between, and this line would erase it.
    worker->job = nullptr;
  }
  std::lock_guard<std::mutex> lock(mPoolMutex);
  if (!mSpareNodes.empty()) {
    ResultMap::node_type node = std::move(mSpareNodes.back());
    mSpareNodes.pop_back();
    node.key() = sequence;
    node.mapped() = buffer;
    mResults.insert(std::move(node));
  } else {
    mResults.emplace(sequence, buffer);
  }
  mFreeWorkerMask |= 1u << worker->index;
  // Callers waiting for setup, a free worker or a result share this condition, so waking just one
  // could wake the wrong one.
  mPoolCondition.notify_all();
}

// A busy worker reads its slot without the lock, so the format should change only while no frame
// is outstanding.
void KXEncodeWorkerPool::setSourceFormat(const KXEncodeJob& format) {
  for (auto& worker : mWorkers) {
    std::lock_guard<std::mutex> lock(worker->mutex);
    KXEncodeJob& slot = worker->slot;
    slot.rowBytes = format.rowBytes;
    slot.height = format.height;
    slot.width = format.width;
    slot.codedFrameSize = format.codedFrameSize;
    slot.pixelFormat = format.pixelFormat;
  }
}

bool KXEncodeWorkerPool::hasFreeWorker() {
  std::lock_guard<std::mutex> lock(mPoolMutex);
  return mFreeWorkerMask != 0;
}

void KXEncodeWorkerPool::waitForFreeWorker() {
  std::unique_lock<std::mutex> lock(mPoolMutex);
  // With no workers the wait ends at once, and submitFrame() then returns false.
  mPoolCondition.wait(lock, [this] { return mFreeWorkerMask != 0 || mWorkerCount == 0; });
}

bool KXEncodeWorkerPool::submitFrame(const void* pixels, uint32_t rowBytes, uint32_t height, uint32_t width,
                                     int32_t tag, uint64_t sourceBytes) {
  Worker* worker = nullptr;
  {
    std::lock_guard<std::mutex> lock(mPoolMutex);
    if (mFreeWorkerMask == 0) return false;
    // Takes the free worker with the lowest index: a mask of binary 0110 gives worker 1. Bit
    // numbers match positions in mWorkers because start() adds workers in index order.
    worker = mWorkers[std::countr_zero(mFreeWorkerMask)].get();
  }
  // The worker is idle: its slot is the caller's until the job is published.
  KXEncodeJob& slot = worker->slot;
  const uint32_t pixelFormat = slot.pixelFormat;
  if (!KXSourceConverter::takes(pixelFormat) || width == 0 || width > KXSourceConverter::kMaxWidth ||
      height == 0)
    return false;
  if (mPictureSize.width != 0 && (width != mPictureSize.width || height != mPictureSize.height)) return false;
  const uint64_t pictureBytes = uint64_t(KXSourceConverter::v210Stride(width)) * height;
  // The first frame fixes the size of the slot's picture. Later frames pass that stored size to
  // the converter, not one worked out from their own height.
  if (!worker->picture) {
    if (pictureBytes > SlotPictureBytes(height)) return false;
    worker->picture.reset(new (std::nothrow) uint8_t[SlotPictureBytes(height)]());
    if (!worker->picture) return false;
    worker->pictureBytes = SlotPictureBytes(height);
    slot.converted = worker->picture.get();
  }
  if (!mConverter.convert(pixels, sourceBytes, rowBytes, pixelFormat, width, height, slot.converted,
                          worker->pictureBytes))
    return false;
  slot.rowBytes = rowBytes;
  slot.height = height;
  slot.width = width;
  // Numbered only after every check and the conversion have passed. A refused frame that used up a
  // number would leave a gap at which takeNextResult() waits forever.
  slot.sequence = mNextSequence++;
  slot.tag = tag;
  {
    std::lock_guard<std::mutex> lock(mPoolMutex);
    // The bit is cleared before the job is published. Otherwise a quick worker could finish and
    // set its bit first, and clearing it afterwards would lose that worker for good.
    mFreeWorkerMask &= ~(1u << worker->index);
  }
  std::lock_guard<std::mutex> lock(worker->mutex);
  worker->job = &slot;
  worker->condition.notify_one();
  return true;
}

bool KXEncodeWorkerPool::hasNextResult() {
  std::lock_guard<std::mutex> lock(mPoolMutex);
  // Asks for the next frame in order, not for any finished one: if frame 5 is done while 4 is
  // still being encoded, this is false.
  return mResults.count(mNextToTake) != 0;
}

// Blocks until the oldest outstanding frame is done. Null means nothing is outstanding; a frame
// that failed comes back as a buffer with a nonzero status and length 0.
KXEncodedFrameBuffer* KXEncodeWorkerPool::takeNextResult() {
  std::unique_lock<std::mutex> lock(mPoolMutex);
  if (mNextToTake == mNextSequence) return nullptr;  // nothing outstanding
  mPoolCondition.wait(lock, [this] { return mResults.count(mNextToTake) != 0; });
  ResultMap::node_type node = mResults.extract(mNextToTake);
  ++mNextToTake;
  KXEncodedFrameBuffer* buffer = node.mapped();
  mSpareNodes.push_back(std::move(node));
  return buffer;
}

// Hand each taken buffer back once. A second call would list it twice, and two workers could then
// write into the same memory.
void KXEncodeWorkerPool::recycleBuffer(KXEncodedFrameBuffer* buffer) {
  if (!buffer) return;
  std::lock_guard<std::mutex> lock(mListMutex);
  buffer->length = 0;
  mFreeBuffers.push_back(buffer);
}

// Needs no lock, because the count changes only in start(), which the constructors run.
uint32_t KXEncodeWorkerPool::workerCount() const { return mWorkerCount; }

uint32_t KXEncodeWorkerPool::buffersCreated() {
  std::lock_guard<std::mutex> lock(mListMutex);
  return uint32_t(mAllBuffers.size());
}
