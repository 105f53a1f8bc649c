// The per-decoder (and per-encoder) pool of worker tasks: workerCount tasks are
// posted to a group on the global queue and take job records from a shared
// cursor guarded by a semaphore of count 1.
#pragma once

#include <cstdint>
#include <exception>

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
