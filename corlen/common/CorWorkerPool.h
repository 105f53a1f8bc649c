// The per-decoder (and per-encoder) pool of worker tasks: workerCount tasks are
// posted to a group on the global queue and take job records from a shared
// cursor guarded by a semaphore of count 1.
#pragma once

#include <cstdint>
#include <exception>
#include <new>

#include "corlen/common/CorMemory.h"
#include "platform/dispatch/dispatch.h"

// Available processors, at least 1.
int32_t CorProcessorCount();

struct CorWorkerPool {
  int32_t workerCount;
  dispatch::Queue* queue;
  dispatch::Group* group;
  dispatch::Semaphore* semaphore;  // guards cursor, end and failure
  uint8_t* cursor;
  uint8_t* end;
  // The first exception a task caught; rethrown on the calling thread.
  std::exception_ptr failure;

  // Creates the pool in a cache-line aligned record; throws std::bad_alloc.
  static CorWorkerPool* create(int32_t workerCount);
  static void destroy(CorWorkerPool* pool);

  // Takes the next record of recordSize bytes, or null when none is left.
  uint8_t* take(size_t recordSize);
  // Records an exception caught on a task (the first one wins).
  void fail(std::exception_ptr error);
  // Runs workerCount tasks of `loop` over the records [first, last) and waits
  // for them; rethrows the first failure.
  void run(uint8_t* first, uint8_t* last, dispatch::TaskFunction loop);
};

// The body of one task: a Worker in a cache-line aligned block (a task that
// cannot allocate it takes no job and leaves them to the others), then every
// job it can take, each marked done when it ran; the first exception is kept
// for the calling thread.
template <typename Worker, typename Job, typename RunJob>
void CorRunJobs(CorWorkerPool* pool, RunJob runJob) {
  void* block = CorAllocAligned(sizeof(Worker));
  if (!block) return;
  auto* worker = new (block) Worker();
  try {
    while (uint8_t* record = pool->take(sizeof(Job))) {
      auto* job = reinterpret_cast<Job*>(record);
      runJob(worker, job);
      job->done = 1;
    }
  } catch (...) {
    pool->fail(std::current_exception());
  }
  worker->~Worker();
  CorFreeAligned(block);
}
