/*
 * Wraps the C++ standard thread, mutex and condition variable in calls that answer integer codes.
 * encCreateThread gives each thread a heap state, reached from outside through the handle and from
 * inside through tCurrent; the cancel flag travels through it, and encJoinThread frees it.
 * encExitThread leaves by an exception that the thread's entry catches. The test replacements are
 * atomics, read at each call.
 */
#include "avc_encoder/library/AvcThreads.h"

#include <atomic>
#include <chrono>
#include <new>
#include <system_error>
#include <thread>

#include "platform/system/system.h"

struct avcuThreadState {
  std::thread thread;
  std::atomic<bool> cancel{false};
};

namespace {

std::atomic<avcuCpuCount> gOnline{nullptr};
std::atomic<avcuCpuCount> gConfigured{nullptr};
std::atomic<avcuWallClock> gClock{nullptr};
std::atomic<int32_t> gCreatesLeft{-1};

// The state of the thread that runs the calling code (null on other threads).
thread_local avcuThreadState* tCurrent = nullptr;

// Thrown by encExitThread; the thread's entry catches it.
struct ThreadExit {};

avcuTimespec SystemWallClock() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
  return {int64_t(seconds.count()),
          int32_t(std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds).count())};
}

int32_t AtLeastOne(int32_t n) { return n < 1 ? 1 : n; }

}  // namespace

int32_t onlineCpuCount() {
  const avcuCpuCount query = gOnline.load();
  return AtLeastOne(query ? query() : sys::processorCount());
}

int32_t configuredCpuCount() {
  const avcuCpuCount query = gConfigured.load();
  // hardware_concurrency may answer 0 when the count is unknown; AtLeastOne makes that 1.
  return AtLeastOne(query ? query() : int32_t(std::thread::hardware_concurrency()));
}

int encInitMutex(avcuMutex* m) {
  new (m->storage) std::mutex();
  return 0;
}
int encDestroyMutex(avcuMutex* m) {
  m->get().~mutex();
  return 0;
}
int encLockMutex(avcuMutex* m) {
  m->get().lock();
  return 0;
}
int encUnlockMutex(avcuMutex* m) {
  m->get().unlock();
  return 0;
}
int encInitCondition(avcuCondition* c) {
  new (c->storage) std::condition_variable();
  return 0;
}
int encDestroyCondition(avcuCondition* c) {
  c->get().~condition_variable();
  return 0;
}
int encSignalCondition(avcuCondition* c) {
  c->get().notify_one();
  return 0;
}
int encBroadcastCondition(avcuCondition* c) {
  c->get().notify_all();
  return 0;
}

avcuTimespec timedWaitDeadline(uint32_t milliseconds) {
  const avcuWallClock clock = gClock.load();
  const avcuTimespec now = clock ? clock() : SystemWallClock();
  // 2500 ms at 100 s gives 102 s and 500000000 ns. The clock's own nanoseconds stay out, so
  // nothing carries into the seconds.
  return {now.seconds + int64_t(milliseconds / 1000), int32_t(milliseconds % 1000) * 1000000};
}

int timedConditionWait(avcuCondition* c, avcuMutex* m, uint32_t milliseconds) {
  const avcuTimespec deadline = timedWaitDeadline(milliseconds);
  const std::chrono::system_clock::time_point until{
      std::chrono::duration_cast<std::chrono::system_clock::duration>(
          std::chrono::seconds(deadline.seconds) + std::chrono::nanoseconds(deadline.nanoseconds))};
  // Adopts the mutex that the caller has locked; wait_until gives it up while waiting and takes it
  // again before returning.
  std::unique_lock<std::mutex> lock(m->get(), std::adopt_lock);
  const std::cv_status status = c->get().wait_until(lock, until);
  lock.release();  // the caller keeps holding the mutex
  return status == std::cv_status::timeout ? kAvcuTimedOut : 0;
}

int encCreateThread(avcuThread* thread, void* (*body)(void*), void* argument) {
  thread->state = nullptr;
  int32_t left = gCreatesLeft.load();
  // A count of -1 skips the loop. After a successful exchange left still holds the old, positive
  // count, so 0 below means that none remained: with 1 set, the first call passes and the second
  // answers 11.
  while (left > 0 && !gCreatesLeft.compare_exchange_weak(left, left - 1)) {
  }
  if (left == 0) return 11;
  auto* state = new (std::nothrow) avcuThreadState();
  if (!state) return 11;
  try {
    // Captures by value, since the thread can outlive this call. ThreadExit unwinds body's frames,
    // so their destructors run; an exception of another type would terminate the process.
    state->thread = std::thread([state, body, argument] {
      tCurrent = state;
      try {
        body(argument);
      } catch (const ThreadExit&) {
      }
    });
  } catch (const std::system_error&) {
    delete state;
    return 11;
  }
  thread->state = state;
  return 0;
}

int encJoinThread(avcuThread* thread) {
  avcuThreadState* state = thread->state;
  if (!state) return 3;  // no such thread
  if (state->thread.joinable()) state->thread.join();
  delete state;
  // A second join or a later cancel then answers 3 instead of touching the freed state.
  thread->state = nullptr;
  return 0;
}

int encCancelThread(avcuThread* thread) {
  if (!thread->state) return 3;
  thread->state->cancel.store(true);
  return 0;
}

bool encCancelRequested() { return tCurrent && tCurrent->cancel.load(); }

void encExitThread() { throw ThreadExit{}; }

void setCpuCountsForTesting(avcuCpuCount online, avcuCpuCount configured) {
  gOnline.store(online);
  gConfigured.store(configured);
}

void setWallClockForTesting(avcuWallClock clock) { gClock.store(clock); }

void setThreadCreateFailureForTesting(int32_t creates) { gCreatesLeft.store(creates < 0 ? -1 : creates); }
