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
  pool->first = pool->end = nullptr;
  pool->recordSize = 1;
  pool->next.store(0, std::memory_order_relaxed);
  pool->nextTask.store(0, std::memory_order_relaxed);
  pool->context = nullptr;
  pool->loop = nullptr;
  pool->posted.store(0, std::memory_order_relaxed);
  return pool;
}

void CorWorkerPool::destroy(CorWorkerPool* pool) {
  if (!pool) return;
  dispatch::release(pool->semaphore);
  dispatch::release(pool->group);
  pool->~CorWorkerPool();
  CorFreeAligned(pool);
}

uint8_t* CorWorkerPool::take() {
  const size_t count = size_t(end - first) / recordSize;
  const size_t index = next.fetch_add(1, std::memory_order_relaxed);
  return index < count ? first + index * recordSize : nullptr;
}

void CorWorkerPool::fail(std::exception_ptr error) {
  dispatch::semaphoreWait(semaphore);
  if (!failure) failure = error;
  dispatch::semaphoreSignal(semaphore);
}

namespace {

// Every task of a run: first wakes more of the pool, then runs the owner's body.
void RunTask(void* argument) {
  auto* pool = static_cast<CorWorkerPool*>(argument);
  pool->postMore();
  pool->loop(pool);
}

}  // namespace

void CorWorkerPool::postMore() {
  for (int k = 0; k < 2; ++k) {
    if (posted.fetch_add(1, std::memory_order_relaxed) >= workerCount) return;
    dispatch::groupPost(group, queue, this, RunTask);
  }
}

void CorWorkerPool::run(uint8_t* firstRecord, uint8_t* last, size_t size, dispatch::TaskFunction taskLoop,
                        void* runContext) {
  // The group's post and wait order these stores before the tasks and the
  // tasks' work before the caller's next step.
  first = firstRecord;
  end = last;
  recordSize = size;
  context = runContext;
  next.store(0, std::memory_order_relaxed);
  nextTask.store(0, std::memory_order_relaxed);
  failure = nullptr;
  loop = taskLoop;
  posted.store(0, std::memory_order_relaxed);
  // A post from a task registers with the group before that task returns, so
  // the wait below covers every task of the run.
  postMore();
  try {
    dispatch::groupWait(group);
  } catch (...) {
    fail(std::current_exception());
  }
  dispatch::semaphoreWait(semaphore);
  std::exception_ptr error = failure;
  failure = nullptr;
  dispatch::semaphoreSignal(semaphore);
  first = end = nullptr;
  context = nullptr;
  if (error) std::rethrow_exception(error);
}
