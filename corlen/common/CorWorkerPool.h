// The per-decoder (and per-encoder) pool of worker tasks: workerCount tasks are
// posted to a group on the global queue (the first ones by the caller, the
// rest by the tasks as they start) and take job records from a shared atomic
// cursor.
#pragma once

#include <atomic>
#include <cstddef>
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
  dispatch::Semaphore* semaphore;  // guards failure
  // The job records of a run: [first, end) in steps of recordSize bytes,
  // handed out by one atomic counter so that taking a job costs no lock.
  uint8_t* first;
  uint8_t* end;
  size_t recordSize;
  std::atomic<size_t> next;
  // The tasks of a run number themselves from 0 (the slot of their state).
  std::atomic<int32_t> nextTask;
  // What the run's tasks read besides the jobs (the owner's per-task states).
  void* context;
  // The run's task body, and how many of its tasks have been posted: every
  // task posts up to two more before it takes jobs, so that the pool's
  // threads are woken by each other in a tree rather than one by one by the
  // calling thread.
  dispatch::TaskFunction loop;
  std::atomic<int32_t> posted;
  // The first exception a task caught; rethrown on the calling thread.
  std::exception_ptr failure;

  // Creates the pool in a cache-line aligned record; throws std::bad_alloc.
  static CorWorkerPool* create(int32_t workerCount);
  static void destroy(CorWorkerPool* pool);

  // Takes the next job record, or null when none is left.
  uint8_t* take();
  // Records an exception caught on a task (the first one wins).
  void fail(std::exception_ptr error);
  // Runs workerCount tasks of `loop` over the records [first, last) of
  // recordSize bytes and waits for them; rethrows the first failure.
  void run(uint8_t* first, uint8_t* last, size_t recordSize, dispatch::TaskFunction loop,
           void* context = nullptr);
  // Posts up to two more of the run's tasks, while fewer than workerCount are posted.
  void postMore();
};

// Per-task states that outlive the runs of a pool: the i-th task of every run
// uses slot i, so that buffers grown by one frame serve the next ones. A slot
// is made by its task on first use, in a cache-line aligned block.
template <typename Worker>
class CorWorkerStates {
 public:
  explicit CorWorkerStates(int32_t count) : count_(count < 1 ? 1 : count) {
    slots_ = new Worker*[size_t(count_)]();
  }
  ~CorWorkerStates() {
    for (int32_t i = 0; i < count_; ++i) release(slots_[i]);
    delete[] slots_;
  }
  CorWorkerStates(const CorWorkerStates&) = delete;
  CorWorkerStates& operator=(const CorWorkerStates&) = delete;

  // The state of slot i (made now when it does not exist yet), or null when
  // it cannot be allocated.
  Worker* get(int32_t i) {
    if (i < 0 || i >= count_) return nullptr;
    if (!slots_[i]) slots_[i] = make();
    return slots_[i];
  }

  static Worker* make() {
    void* block = CorAllocAligned(sizeof(Worker));
    return block ? new (block) Worker() : nullptr;
  }
  static void release(Worker* worker) {
    if (!worker) return;
    worker->~Worker();
    CorFreeAligned(worker);
  }

 private:
  int32_t count_;
  Worker** slots_;
};

// The body of one task: a Worker in a cache-line aligned block (kept in
// `states` across runs when given, else made for this run; a task that cannot
// get one takes no job and leaves them to the others), then every job it can
// take, each marked done when it ran; the first exception is kept for the
// calling thread.
template <typename Worker, typename Job, typename RunJob>
void CorRunJobs(CorWorkerPool* pool, RunJob runJob, CorWorkerStates<Worker>* states = nullptr) {
  const int32_t slot = pool->nextTask.fetch_add(1, std::memory_order_relaxed);
  Worker* worker = states ? states->get(slot) : CorWorkerStates<Worker>::make();
  if (!worker) return;
  try {
    while (uint8_t* record = pool->take()) {
      auto* job = reinterpret_cast<Job*>(record);
      runJob(worker, job);
      job->done = 1;
    }
  } catch (...) {
    pool->fail(std::current_exception());
  }
  if (!states) CorWorkerStates<Worker>::release(worker);
}
