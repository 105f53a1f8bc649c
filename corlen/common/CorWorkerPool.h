// The per-decoder (and per-encoder) pool of worker tasks: workerCount tasks are
// posted to the global queue at once by the caller (one queue lock, one
// broadcast to the idle threads), possibly before the caller has made the
// jobs, and take job records from a shared atomic cursor. A run ends when its
// jobs are done, not when its last task has started: under load a task may
// start long after the others took every job, and such a task then returns at
// once without touching anything of a later run. The caller may
// be one of the workers of a run: it then posts one task fewer and takes jobs
// itself beside them.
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

struct CorWorkerPool;

// The state of one run, handed to its tasks. The pool keeps a few of them and
// uses them in turn, so that tasks still queued from one run find their own
// record finished while the next runs use the others; a record is used again
// only after every task of its last run has returned.
struct CorWorkerRun {
  CorWorkerPool* pool;
  // The first task of a run is posted to `first`, the rest to `rest`: the
  // caller waits for the first task, which returns once every job is taken,
  // then for the jobs still running (a caller that takes jobs itself waits
  // for those jobs once it finds none left).
  dispatch::Group* firstGroup;
  dispatch::Group* rest;
  dispatch::Semaphore* guard;  // guards failure
  dispatch::Semaphore* done;   // the caller waits here for the last job
  // The job records of the run: [first, end) in steps of recordSize bytes,
  // handed out by one atomic counter so that taking a job costs no lock.
  uint8_t* first;
  uint8_t* end;
  size_t recordSize;
  size_t count;
  // The counters that every task writes each sit on a cache line of their
  // own, away from the fields above that every task reads.
  char padBeforeNext[64];
  std::atomic<size_t> next;
  char padBeforeSettled[64];
  // Jobs that ran or failed, added by each task once it stops taking them;
  // the task that completes the count wakes the waiting caller, unless the
  // caller found them all done itself (`closed` says which).
  std::atomic<size_t> settled;
  std::atomic<bool> closed;
  char padAfterSettled[64];
  bool allTaken;     // the first task returned with every job taken (written by it)
  bool callerJoins;  // the caller takes jobs too (and posts one task fewer)
  // Every task of the run makes a state of its own: the run ends when every
  // task has returned, so that each allocates within the run.
  bool everyTask;
  // The tasks of a run number themselves from 0 (the slot of their state).
  std::atomic<int32_t> nextTask;
  // What the run's tasks read besides the jobs (the owner's per-task states).
  void* context;
  // The run's task body.
  dispatch::TaskFunction loop;
  // Set when the run's jobs are in place (see CorWorkerPool::begin); a task
  // waits for it before it looks at them.
  std::atomic<bool> published;
  bool postAtPublish;  // the tasks are posted by publish(), not before
  // The first exception a task caught; rethrown on the calling thread.
  std::exception_ptr failure;

  // Sets the record up for a run over [first, last) (tasks not yet posted).
  void start(uint8_t* first, uint8_t* last, size_t recordSize, dispatch::TaskFunction loop, void* context,
             bool everyTask);
  // True while jobs are left to take (or, when every task makes a state, while
  // the run goes on).
  bool hasJobs() const { return everyTask || next.load(std::memory_order_relaxed) < count; }
  // Takes the next job record, or null when none is left.
  uint8_t* take();
  // Marks `jobs` taken jobs as finished (run or failed).
  void settle(size_t jobs);
  // Records an exception caught on a task (the first one wins).
  void fail(std::exception_ptr error);
  // Posts the run's tasks: workerCount of them, one fewer when the caller
  // joins; the first to `firstGroup` unless the caller joins.
  void postAll();
  // Hands the run its job records [first, last), which the tasks wait for.
  void publish(uint8_t* first, uint8_t* last, size_t recordSize);
  // Waits until the jobs are published: spins a while (the caller makes them
  // while the threads wake), then sleeps.
  void awaitJobs();
};

struct CorWorkerPool {
  static constexpr int32_t kRuns = 4;
  int32_t workerCount;
  dispatch::Queue* queue;
  CorWorkerRun runs[kRuns];
  int32_t current;  // the record of the last run

  // Creates the pool in a cache-line aligned record; throws std::bad_alloc.
  static CorWorkerPool* create(int32_t workerCount);
  // Waits for every task of every run, then frees the pool.
  static void destroy(CorWorkerPool* pool);

  // Runs workerCount tasks of `loop` (argument: the run's CorWorkerRun) over
  // the records [first, last) of recordSize bytes and waits for the jobs
  // (for every task when everyTask is set); rethrows the first failure. With
  // callerJoins (ignored with everyTask or a single worker) the calling
  // thread runs `loop` as one of the workerCount.
  void run(uint8_t* first, uint8_t* last, size_t recordSize, dispatch::TaskFunction loop,
           void* context = nullptr, bool everyTask = false, bool callerJoins = false);
  // run() in steps: begin posts the tasks, which wait until the caller hands
  // the run its jobs with the record's publish() (always, even an empty set);
  // finish waits for the jobs (running them too when the caller joins) and
  // rethrows the first failure. The threads wake while the caller makes the jobs.
  CorWorkerRun& begin(dispatch::TaskFunction loop, void* context, bool everyTask, bool callerJoins);
  void finish(CorWorkerRun& run);
};

// Per-task states that outlive the runs of a pool: the i-th task of every run
// uses slot i, so that buffers grown by one frame serve the next ones. A slot
// is made by its task on first use, in a cache-line aligned block.
template <typename Worker>
class CorWorkerStates {
 public:
  explicit CorWorkerStates(int32_t count) : count_(count < 1 ? 1 : count) {
    slots_ = new std::atomic<Worker*>[size_t(count_)]();
  }
  ~CorWorkerStates() {
    for (int32_t i = 0; i < count_; ++i) release(slots_[i].load(std::memory_order_relaxed));
    delete[] slots_;
  }
  CorWorkerStates(const CorWorkerStates&) = delete;
  CorWorkerStates& operator=(const CorWorkerStates&) = delete;

  // True when slot i has its state.
  bool has(int32_t i) const {
    return i >= 0 && i < count_ && slots_[i].load(std::memory_order_acquire) != nullptr;
  }

  // The state of slot i (made now when it does not exist yet), or null when
  // it cannot be allocated. A task that starts after its run ended may reach
  // here beside the task of a later run with the same slot: the slot is made
  // once, and the late task takes no job with it.
  Worker* get(int32_t i) {
    if (i < 0 || i >= count_) return nullptr;
    Worker* worker = slots_[i].load(std::memory_order_acquire);
    if (worker) return worker;
    Worker* made = make();
    if (!made) return nullptr;
    if (slots_[i].compare_exchange_strong(worker, made, std::memory_order_acq_rel)) return made;
    release(made);
    return worker;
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
  std::atomic<Worker*>* slots_;
};

// The body of one task: a Worker in a cache-line aligned block (kept in
// `states` across runs when given, else made for this run; a task that cannot
// get one takes no job and leaves them to the others), then every job it can
// take, each marked done when it ran; the first exception is kept for the
// calling thread. With kept states, a task that finds no job left returns
// without one (runs without kept states set everyTask).
template <typename Worker, typename Job, typename RunJob>
void CorRunJobs(CorWorkerRun* run, RunJob runJob, CorWorkerStates<Worker>* states = nullptr) {
  if (!run->hasJobs()) return;
  const int32_t slot = run->nextTask.fetch_add(1, std::memory_order_relaxed);
  Worker* worker = states ? states->get(slot) : CorWorkerStates<Worker>::make();
  if (!worker) return;
  size_t taken = 0;
  while (uint8_t* record = run->take()) {
    ++taken;
    auto* job = reinterpret_cast<Job*>(record);
    try {
      runJob(worker, job);
    } catch (...) {
      run->fail(std::current_exception());
      break;
    }
    job->done = 1;
  }
  if (taken) run->settle(taken);
  if (!states) CorWorkerStates<Worker>::release(worker);
}
