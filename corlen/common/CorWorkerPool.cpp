#include "corlen/common/CorWorkerPool.h"

#include <chrono>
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
  pool->current = 0;
  for (CorWorkerRun& run : pool->runs) {
    run.pool = pool;
    run.firstGroup = dispatch::groupCreate();
    run.rest = dispatch::groupCreate();
    run.guard = dispatch::semaphoreCreate(1);
    run.done = dispatch::semaphoreCreate(0);
    run.start(nullptr, nullptr, 1, nullptr, nullptr, false);
    run.published.store(true, std::memory_order_relaxed);
  }
  return pool;
}

namespace {

// Waits for every task of a run record's last run. Its tasks catch what their
// jobs throw, so nothing is left to report here.
void WaitForTasks(CorWorkerRun& run) {
  try {
    dispatch::groupWait(run.firstGroup);
    dispatch::groupWait(run.rest);
  } catch (...) {
  }
}

}  // namespace

void CorWorkerPool::destroy(CorWorkerPool* pool) {
  if (!pool) return;
  for (CorWorkerRun& run : pool->runs) {
    WaitForTasks(run);
    dispatch::release(run.done);
    dispatch::release(run.guard);
    dispatch::release(run.rest);
    dispatch::release(run.firstGroup);
  }
  pool->~CorWorkerPool();
  CorFreeAligned(pool);
}

void CorWorkerRun::start(uint8_t* firstRecord, uint8_t* last, size_t size, dispatch::TaskFunction taskLoop,
                         void* runContext, bool allTasks) {
  first = firstRecord;
  end = last;
  recordSize = size;
  count = size_t(last - firstRecord) / size;
  context = runContext;
  next.store(0, std::memory_order_relaxed);
  settled.store(0, std::memory_order_relaxed);
  closed.store(false, std::memory_order_relaxed);
  allTaken = false;
  callerJoins = false;
  everyTask = allTasks;
  nextTask.store(0, std::memory_order_relaxed);
  failure = nullptr;
  loop = taskLoop;
}

uint8_t* CorWorkerRun::take() {
  const size_t index = next.fetch_add(1, std::memory_order_relaxed);
  return index < count ? first + index * recordSize : nullptr;
}

void CorWorkerRun::settle(size_t jobs) {
  // The jobs that complete the count wake the waiting caller, unless that
  // closed the run itself on finding every job done.
  if (settled.fetch_add(jobs, std::memory_order_acq_rel) + jobs == count &&
      !closed.exchange(true, std::memory_order_acq_rel))
    dispatch::semaphoreSignal(done);
}

void CorWorkerRun::fail(std::exception_ptr error) {
  dispatch::semaphoreWait(guard);
  if (!failure) failure = error;
  dispatch::semaphoreSignal(guard);
}

namespace {

// How long the caller spins for the last running jobs before it sleeps.
constexpr std::chrono::microseconds kSpinForTakenJobs{100};
// How long a task spins for the jobs of a run whose caller is still making
// them (the tasks are posted first, so that the threads wake meanwhile): the
// jobs of a 1920x1080 frame take the caller about 25 us, about what a woken
// thread takes to start. Spinning longer only spent processor time when the
// caller had lost its processor (100 us cost about 0.8 ms a frame more).
constexpr std::chrono::microseconds kSpinForJobs{25};

// Every task of a run but the first: waits for the jobs, then runs the
// owner's body.
void RunTask(void* argument) {
  auto* run = static_cast<CorWorkerRun*>(argument);
  run->awaitJobs();
  run->loop(run);
}

// The first task of a run: as the others. Once it finds no job left to
// take, the jobs still running are on tasks that run, and it returns: the
// caller waits for those jobs itself, so that waking the caller overlaps the
// last jobs instead of following them. While jobs are left (this task could
// not get its state, or its job failed) the caller waits for every task
// instead: those jobs may wait for tasks still queued.
void RunFirstTask(void* argument) {
  auto* run = static_cast<CorWorkerRun*>(argument);
  run->awaitJobs();
  run->loop(run);
  if (run->everyTask || run->hasJobs()) return;
  run->allTaken = true;
}

inline void SpinPause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

// Waits for the jobs of a run that running tasks took, all of them: spins a
// while, since they end within about a job's time, then sleeps until the job
// that completes the count wakes it (unless it found them all done).
void WaitForTakenJobs(CorWorkerRun& run) {
  const auto until = std::chrono::steady_clock::now() + kSpinForTakenJobs;
  while (run.settled.load(std::memory_order_acquire) != run.count) {
    for (int i = 0; i < 16; ++i) SpinPause();
    if (std::chrono::steady_clock::now() >= until) break;
  }
  const bool allDone = run.settled.load(std::memory_order_acquire) == run.count;
  if (!allDone || run.closed.exchange(true, std::memory_order_acq_rel)) dispatch::semaphoreWait(run.done);
}

// Waits for every task of a run and takes the wake-up of the jobs that
// completed the count, if they did.
void WaitForEveryTask(CorWorkerRun& run) {
  dispatch::groupWait(run.firstGroup);
  dispatch::groupWait(run.rest);
  if (run.closed.load(std::memory_order_acquire)) dispatch::semaphoreWait(run.done);
}

}  // namespace

void CorWorkerRun::postAll() {
  const int32_t tasks = pool->workerCount - (callerJoins ? 1 : 0);
  if (tasks <= 0) return;
  try {
    if (!callerJoins) dispatch::groupPost(firstGroup, pool->queue, this, RunFirstTask);
    const int32_t others = tasks - (callerJoins ? 0 : 1);
    if (others > 0) dispatch::groupPostMany(rest, pool->queue, this, RunTask, others);
  } catch (...) {
    fail(std::current_exception());
  }
}

void CorWorkerRun::awaitJobs() {
  if (published.load(std::memory_order_acquire)) return;
  const auto until = std::chrono::steady_clock::now() + kSpinForJobs;
  while (!published.load(std::memory_order_acquire)) {
    for (int i = 0; i < 16; ++i) SpinPause();
    if (std::chrono::steady_clock::now() >= until) {
      published.wait(false, std::memory_order_acquire);
      return;
    }
  }
}

void CorWorkerRun::publish(uint8_t* firstRecord, uint8_t* last, size_t size) {
  first = firstRecord;
  end = last;
  recordSize = size;
  count = size_t(last - firstRecord) / size;
  // Orders the stores above before every task's look at the jobs.
  published.store(true, std::memory_order_release);
  published.notify_all();
  if (postAtPublish) postAll();
}

CorWorkerRun& CorWorkerPool::begin(dispatch::TaskFunction taskLoop, void* runContext, bool everyTask,
                                   bool callerJoins) {
  current = (current + 1) % kRuns;
  CorWorkerRun& r = runs[current];
  // Tasks of this record's previous run may still be queued: they return at
  // once, and must have before the record changes.
  WaitForTasks(r);
  // The group's post and wait order these stores before the tasks and the
  // tasks' work before the caller's next step.
  r.start(nullptr, nullptr, 1, taskLoop, runContext, everyTask);
  r.published.store(false, std::memory_order_relaxed);
  // A run whose tasks make their states for the run ends with its last task,
  // so the caller cannot be one of them.
  r.callerJoins = callerJoins && !everyTask && workerCount > 1;
  // Serial mode runs a task inside its post, where it would wait for jobs
  // that this thread has yet to make: the tasks are posted with the jobs.
  r.postAtPublish = dispatch::mode() == dispatch::Mode::Serial;
  if (!r.postAtPublish) r.postAll();
  return r;
}

void CorWorkerPool::run(uint8_t* firstRecord, uint8_t* last, size_t size, dispatch::TaskFunction taskLoop,
                        void* runContext, bool everyTask, bool callerJoins) {
  CorWorkerRun& r = begin(taskLoop, runContext, everyTask, callerJoins);
  r.publish(firstRecord, last, size);
  finish(r);
}

void CorWorkerPool::finish(CorWorkerRun& r) {
  try {
    if (r.callerJoins) {
      r.loop(&r);
      // Jobs left means the caller could not run them (no state, or its job
      // failed): the tasks may still take them.
      if (r.hasJobs()) {
        WaitForEveryTask(r);
      } else {
        WaitForTakenJobs(r);
      }
    } else {
      dispatch::groupWait(r.firstGroup);
      if (r.allTaken) {
        WaitForTakenJobs(r);
      } else {
        // Jobs were left when the first task returned (or every task counts):
        // wait for every task.
        WaitForEveryTask(r);
      }
    }
  } catch (...) {
    r.fail(std::current_exception());
  }
  dispatch::semaphoreWait(r.guard);
  std::exception_ptr error = r.failure;
  r.failure = nullptr;
  dispatch::semaphoreSignal(r.guard);
  if (error) std::rethrow_exception(error);
}
