// The dispatch library: one process-wide pool of threads serving the global
// queue, groups that count their outstanding tasks, counting semaphores, once
// and atomic add.
//
// All queue and group state sits behind one mutex. That keeps the ordering
// rules simple (a task's effects happen before the decrement that a waiter
// observes under the same mutex) and is cheap enough for the coarse tasks the
// codecs post (slices, macroblock rows, bands).

#include "platform/dispatch/dispatch.h"

#include <atomic>
#include <cassert>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <random>
#include <semaphore>
#include <thread>
#include <vector>

#include "platform/system/system.h"

namespace dispatch {

struct Queue {
  Priority priority;
};

struct Group {
  int64_t outstanding = 0;        // posted and not yet returned
  std::exception_ptr firstError;  // the first exception a task let escape
};

struct Semaphore {
  std::mutex mutex;
  std::condition_variable available;
  long count;
  explicit Semaphore(long initial) : count(initial) {}
};

namespace {

struct Item {
  Group* group;
  void* context;
  TaskFunction task;
};

// An idle pool thread's wake-up. Each thread sleeps on a semaphore of its own,
// so that a post wakes exactly the threads it needs in one call each, in a
// time that does not depend on how the others went to sleep: one condition
// variable for all idle threads now and then held a poster for 50 us.
struct Sleeper {
  std::binary_semaphore wake{0};
};

// Idle threads a post takes off the stack under the mutex at a time.
constexpr int32_t kWakeBatch = 64;

// Longest delay shuffle mode puts before a task, in microseconds.
constexpr int kShuffleMaxDelayMicroseconds = 200;

class Pool {
 public:
  // Registers `count` copies of a task with its group and queues them; nothing
  // changes when queueing fails. Each copy wakes one idle thread, the most
  // recently idle first (its caches are the warmest), after the mutex is
  // released: a wake-up can take tens of microseconds, and the woken thread's
  // first step is to take the mutex.
  void post(const Item& item, int32_t count = 1) {
    if (count < 1) return;
    ensureStarted();
    bool wakeHelpers;
    Sleeper* wake[kWakeBatch];
    int32_t woken;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      const size_t before = queue_.size();
      try {
        for (int32_t i = 0; i < count; ++i) queue_.push_back(item);
      } catch (...) {
        queue_.resize(before);
        throw;
      }
      item.group->outstanding += count;
      wakeHelpers = helpersWaiting_ > 0;
      woken = takeSleepersLocked(wake, count);
    }
    for (int32_t left = count;;) {
      for (int32_t i = 0; i < woken; ++i) wake[i]->wake.release();
      left -= woken;
      if (left <= 0 || woken < kWakeBatch) break;
      std::lock_guard<std::mutex> lock(mutex_);
      woken = takeSleepersLocked(wake, left);
    }
    if (wakeHelpers) changed_.notify_all();
  }

  // Serial mode: run the task on the posting thread, registered meanwhile.
  void runInline(const Item& item) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++item.group->outstanding;
    }
    run(item);
    std::lock_guard<std::mutex> lock(mutex_);
    finishLocked(item.group);
  }

  void wait(Group* group) {
    std::unique_lock<std::mutex> lock(mutex_);
    const bool helper = tIsPoolThread;
    while (group->outstanding > 0) {
      if (helper && !queue_.empty()) {
        // A pool thread that only slept here would hold a thread that the
        // group's tasks (or their children) may need: run queued work meanwhile.
        runOneLocked(lock);
        continue;
      }
      if (helper) ++helpersWaiting_;
      ++waiters_;
      changed_.wait(lock);
      --waiters_;
      if (helper) --helpersWaiting_;
    }
    if (group->firstError) {
      // Taken out of the group, so that a group used again starts clean.
      std::exception_ptr error = group->firstError;
      group->firstError = nullptr;
      lock.unlock();
      std::rethrow_exception(error);
    }
  }

  int32_t size() {
    ensureStarted();
    std::lock_guard<std::mutex> lock(mutex_);
    return int32_t(threads_.size());
  }

  void resize(int32_t requested) {
    assert(!tIsPoolThread && "the pool cannot be rebuilt from one of its own threads");
    std::lock_guard<std::mutex> rebuild(rebuildMutex_);
    const int32_t count = requested < 1 ? sys::processorCount() : requested;
    std::vector<std::thread> old;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      ++waiters_;
      changed_.wait(lock, [&] { return queue_.empty() && active_ == 0; });
      --waiters_;
      stopping_ = true;
      for (Sleeper* sleeper : idleStack_) sleeper->wake.release();
      idleStack_.clear();
      old.swap(threads_);
    }
    for (std::thread& thread : old) thread.join();
    std::lock_guard<std::mutex> lock(mutex_);
    sleepers_.clear();
    stopping_ = false;
    startThreadsLocked(count);
  }

  void setMode(Mode mode, uint32_t seed) {
    std::lock_guard<std::mutex> lock(mutex_);
    mode_.store(mode, std::memory_order_relaxed);
    random_.seed(seed);
  }

  Mode mode() const { return mode_.load(std::memory_order_relaxed); }

 private:
  // Runs a task, keeping the first exception it lets escape in its group.
  void run(const Item& item) {
    try {
      item.task(item.context);
    } catch (...) {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!item.group->firstError) item.group->firstError = std::current_exception();
    }
  }

  // The threads start on first use; the processor count is read outside the
  // mutex, since the query is replaceable and may do anything.
  void ensureStarted() {
    if (started_.load(std::memory_order_acquire)) return;
    const int32_t count = sys::processorCount();
    std::lock_guard<std::mutex> lock(mutex_);
    if (!started_.load(std::memory_order_relaxed)) startThreadsLocked(count);
  }

  void startThreadsLocked(int32_t count) {
    threads_.reserve(size_t(count));
    sleepers_.reserve(size_t(count));
    idleStack_.reserve(size_t(count));
    for (int32_t i = 0; i < count; ++i) {
      try {
        sleepers_.push_back(std::make_unique<Sleeper>());
        Sleeper* sleeper = sleepers_.back().get();
        threads_.emplace_back([this, sleeper] { workerLoop(sleeper); });
      } catch (...) {
        if (threads_.empty()) throw;  // no thread at all: nothing could ever run
        break;                        // serve with the threads that could be made
      }
    }
    started_.store(true, std::memory_order_release);
  }

  // Takes up to `wanted` (at most kWakeBatch) idle threads off the stack into
  // `out`, the latest idle first; the caller wakes them.
  int32_t takeSleepersLocked(Sleeper** out, int32_t wanted) {
    int32_t n = 0;
    while (n < wanted && n < kWakeBatch && !idleStack_.empty()) {
      out[n++] = idleStack_.back();
      idleStack_.pop_back();
    }
    return n;
  }

  // An idle thread puts itself on the stack and sleeps on its own semaphore
  // until a post or the pool's stop takes it off and wakes it. A thread woken
  // for a task that another took first goes back to sleep.
  void workerLoop(Sleeper* me) {
    tIsPoolThread = true;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      while (!stopping_ && queue_.empty()) {
        idleStack_.push_back(me);  // capacity reserved for every thread
        lock.unlock();
        me->wake.acquire();
        lock.lock();
      }
      if (stopping_) return;  // what is left in the queue goes to the next threads
      runOneLocked(lock);
    }
  }

  // Takes one task off the queue and runs it with the mutex released. Pool
  // mode takes the oldest; shuffle mode a random one after a random delay.
  void runOneLocked(std::unique_lock<std::mutex>& lock) {
    int delay = 0;
    size_t index = 0;
    if (mode_.load(std::memory_order_relaxed) == Mode::Shuffle) {
      index = std::uniform_int_distribution<size_t>(0, queue_.size() - 1)(random_);
      delay = std::uniform_int_distribution<int>(0, kShuffleMaxDelayMicroseconds)(random_);
    }
    const Item item = queue_[index];
    queue_.erase(queue_.begin() + std::ptrdiff_t(index));
    ++active_;
    lock.unlock();
    if (delay > 0) std::this_thread::sleep_for(std::chrono::microseconds(delay));
    run(item);
    lock.lock();
    --active_;
    finishLocked(item.group);
  }

  void finishLocked(Group* group) {
    --group->outstanding;
    if (waiters_ > 0 && (group->outstanding == 0 || (active_ == 0 && queue_.empty()))) {
      changed_.notify_all();
    }
  }

  static thread_local bool tIsPoolThread;

  std::mutex mutex_;                 // guards everything below and every group's state
  std::mutex rebuildMutex_;          // one rebuild at a time
  std::condition_variable changed_;  // waiters: a group finished, work was queued, the pool went idle
  std::deque<Item> queue_;
  std::vector<std::thread> threads_;
  std::atomic<bool> started_{false};
  bool stopping_ = false;
  int64_t active_ = 0;                              // tasks being run by pool threads right now
  int32_t waiters_ = 0;                             // threads blocked on changed_
  int32_t helpersWaiting_ = 0;                      // of those, pool threads that would run queued work
  std::vector<std::unique_ptr<Sleeper>> sleepers_;  // one per thread
  std::vector<Sleeper*> idleStack_;                 // idle threads, the latest on top
  std::atomic<Mode> mode_{Mode::Pool};
  std::mt19937 random_{0};
};

thread_local bool Pool::tIsPoolThread = false;

// Made on first use and never destroyed: its threads may still be inside tasks
// while the process exits, so they are never joined at exit.
Pool& pool() {
  static Pool* const instance = new Pool;
  return *instance;
}

Queue gGlobalQueue{Priority::Default};

// The once flag states.
constexpr int32_t kOnceIdle = 0;
constexpr int32_t kOnceRunning = 1;
constexpr int32_t kOnceDone = 2;

std::mutex gOnceMutex;
std::condition_variable gOnceChanged;

}  // namespace

Queue* getGlobalQueue(Priority priority) {
  (void)priority;  // one priority exists
  return &gGlobalQueue;
}

Group* groupCreate() { return new Group; }

void groupPost(Group* group, Queue* queue, void* context, TaskFunction task) {
  assert(group != nullptr && queue != nullptr && task != nullptr);
  (void)queue;
  Pool& p = pool();
  const Item item{group, context, task};
  if (p.mode() == Mode::Serial) {
    p.runInline(item);
  } else {
    p.post(item);
  }
}

void groupPostMany(Group* group, Queue* queue, void* context, TaskFunction task, int32_t count) {
  assert(group != nullptr && queue != nullptr && task != nullptr && count >= 0);
  (void)queue;
  Pool& p = pool();
  const Item item{group, context, task};
  if (p.mode() == Mode::Serial) {
    for (int32_t i = 0; i < count; ++i) p.runInline(item);
  } else {
    p.post(item, count);
  }
}

void groupWait(Group* group) {
  assert(group != nullptr);
  pool().wait(group);
}

void release(Group* group) {
  if (group == nullptr) return;
  assert(group->outstanding == 0 && "group released with tasks outstanding");
  delete group;
}

Semaphore* semaphoreCreate(long count) {
  assert(count >= 0);
  return new Semaphore(count);
}

void semaphoreWait(Semaphore* semaphore) {
  std::unique_lock<std::mutex> lock(semaphore->mutex);
  semaphore->available.wait(lock, [&] { return semaphore->count > 0; });
  --semaphore->count;
}

void semaphoreSignal(Semaphore* semaphore) {
  {
    std::lock_guard<std::mutex> lock(semaphore->mutex);
    ++semaphore->count;
  }
  semaphore->available.notify_one();
}

void release(Semaphore* semaphore) { delete semaphore; }

void once(OnceFlag* flag, void* context, TaskFunction task) {
  std::atomic_ref<int32_t> state(flag->state);
  if (state.load(std::memory_order_acquire) == kOnceDone) return;
  std::unique_lock<std::mutex> lock(gOnceMutex);
  for (;;) {
    const int32_t now = state.load(std::memory_order_acquire);
    if (now == kOnceDone) return;
    if (now == kOnceIdle) break;
    gOnceChanged.wait(lock);
  }
  state.store(kOnceRunning, std::memory_order_relaxed);
  lock.unlock();
  try {
    task(context);
  } catch (...) {
    // Not done: the next caller tries again, as with std::call_once.
    lock.lock();
    state.store(kOnceIdle, std::memory_order_relaxed);
    gOnceChanged.notify_all();
    throw;
  }
  lock.lock();
  state.store(kOnceDone, std::memory_order_release);
  gOnceChanged.notify_all();
}

int32_t atomicAdd32(int32_t* value, int32_t amount) {
  const int32_t old = std::atomic_ref<int32_t>(*value).fetch_add(amount, std::memory_order_acq_rel);
  return int32_t(uint32_t(old) + uint32_t(amount));
}

int64_t atomicAdd64(int64_t* value, int64_t amount) {
  const int64_t old = std::atomic_ref<int64_t>(*value).fetch_add(amount, std::memory_order_acq_rel);
  return int64_t(uint64_t(old) + uint64_t(amount));
}

void setMode(Mode mode, uint32_t seed) { pool().setMode(mode, seed); }

Mode mode() { return pool().mode(); }

int32_t poolSize() { return pool().size(); }

void setPoolSizeForTesting(int32_t threads) { pool().resize(threads); }

}  // namespace dispatch
