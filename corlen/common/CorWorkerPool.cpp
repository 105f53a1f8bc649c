#include "corlen/common/CorWorkerPool.h"

#include <new>

#include "corlen/common/CorMemory.h"
#include "platform/system/system.h"

int32_t CorProcessorCount() {
  const int32_t count = sys::processorCount();
  return count < 1 ? 1 : count;
}

CorWorkerPool* CorWorkerPool::create(int32_t workerCount) {
  void* record = CorAllocAligned(sizeof(CorWorkerPool));
  if (!record) throw std::bad_alloc();
  auto* pool = new (record) CorWorkerPool();
  pool->workerCount = workerCount > 0 ? workerCount : CorProcessorCount();
  pool->queue = dispatch::getGlobalQueue(dispatch::Priority::Default);
  pool->group = dispatch::groupCreate();
  pool->semaphore = dispatch::semaphoreCreate(1);
  pool->cursor = nullptr;
  pool->end = nullptr;
  return pool;
}

void CorWorkerPool::destroy(CorWorkerPool* pool) {
  if (!pool) return;
  dispatch::release(pool->semaphore);
  dispatch::release(pool->group);
  pool->~CorWorkerPool();
  CorFreeAligned(pool);
}

uint8_t* CorWorkerPool::take(size_t recordSize) {
  dispatch::semaphoreWait(semaphore);
  uint8_t* record = nullptr;
  if (cursor != end) {
    record = cursor;
    cursor += recordSize;
  }
  dispatch::semaphoreSignal(semaphore);
  return record;
}

void CorWorkerPool::fail(std::exception_ptr error) {
  dispatch::semaphoreWait(semaphore);
  if (!failure) failure = error;
  dispatch::semaphoreSignal(semaphore);
}

void CorWorkerPool::run(uint8_t* first, uint8_t* last, dispatch::TaskFunction loop) {
  dispatch::semaphoreWait(semaphore);
  cursor = first;
  end = last;
  failure = nullptr;
  dispatch::semaphoreSignal(semaphore);
  for (int32_t i = 0; i < workerCount; ++i) dispatch::groupPost(group, queue, this, loop);
  try {
    dispatch::groupWait(group);
  } catch (...) {
    fail(std::current_exception());
  }
  dispatch::semaphoreWait(semaphore);
  std::exception_ptr error = failure;
  failure = nullptr;
  cursor = end = nullptr;
  dispatch::semaphoreSignal(semaphore);
  if (error) std::rethrow_exception(error);
}
