// The thread layer: the timed wait's absolute deadline with an injected clock,
// its time-out code, waking, thread start, cooperative cancel and exit, and the
// injectable processor counts.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>

#include "avc_encoder/library/AvcThreads.h"

namespace {

avcuTimespec FixedClock() { return {1000, 700000000}; }
// With this clock a 5 second wait ends 5 seconds after the epoch, which the host's real clock
// passed long ago.
avcuTimespec PastClock() { return {0, 0}; }

// The destructor removes the injected clock on each way out of a test, including the early return
// of a failed ASSERT, so later tests do not inherit it.
class ClockGuard {
 public:
  explicit ClockGuard(avcuWallClock clock) { setWallClockForTesting(clock); }
  ~ClockGuard() { setWallClockForTesting(nullptr); }
};

TEST(AvcThreads, DeadlineIsWholeSecondsPlusTheMilliseconds) {
  ClockGuard clock(FixedClock);
  // The clock reads 1000.7 s, yet the result is 1005 s and 0 ns: the current fraction of a second
  // is dropped, and only the wait's own milliseconds fill the nanoseconds.
  const avcuTimespec five = timedWaitDeadline(5000);
  EXPECT_EQ(five.seconds, 1005);
  EXPECT_EQ(five.nanoseconds, 0);
  const avcuTimespec one = timedWaitDeadline(1500);
  EXPECT_EQ(one.seconds, 1001);
  EXPECT_EQ(one.nanoseconds, 500000000);
  // The longest wait does not overflow.
  const avcuTimespec longest = timedWaitDeadline(4294967295u);
  // 4294967295 ms split into 4294967 s and 295 ms.
  EXPECT_EQ(longest.seconds, 1000 + 4294967);
  EXPECT_EQ(longest.nanoseconds, 295000000);
}

TEST(AvcThreads, TimeOutAnswers60WhateverTheHostCodeIs) {
  ClockGuard clock(PastClock);  // the deadline lies in the past
  avcuMutex m;
  avcuCondition c;
  encInitMutex(&m);
  encInitCondition(&c);
  encLockMutex(&m);
  const int r = timedConditionWait(&c, &m, 5000);
  encUnlockMutex(&m);  // still held after the wait
  EXPECT_EQ(r, kAvcuTimedOut);
  EXPECT_EQ(kAvcuTimedOut, 60);
  // On a host whose ETIMEDOUT is itself 60 the two codes are equal, so the inequality is checked
  // only elsewhere.
  if (ETIMEDOUT != 60) {
    EXPECT_NE(r, ETIMEDOUT);
  }
  encDestroyCondition(&c);
  encDestroyMutex(&m);
}

// ready is guarded by mutex and condition. The two atomics are written by the thread and read by
// the test without the lock.
struct Shared {
  avcuMutex mutex;
  avcuCondition condition;
  bool ready = false;
  std::atomic<int> afterExit{0};
  std::atomic<bool> sawCancel{false};
};

void* Signaller(void* arg) {
  auto* s = static_cast<Shared*>(arg);
  encLockMutex(&s->mutex);
  // Set under the mutex, so the waiter cannot test ready, find it false and then miss the signal
  // before it blocks.
  s->ready = true;
  encSignalCondition(&s->condition);
  encUnlockMutex(&s->mutex);
  return nullptr;
}

TEST(AvcThreads, SignalledWaitAnswersZero) {
  Shared s;
  encInitMutex(&s.mutex);
  encInitCondition(&s.condition);
  // Taken before the thread starts: the signaller blocks on the mutex until the wait releases it,
  // so the signal cannot come before the wait.
  encLockMutex(&s.mutex);
  avcuThread t;
  ASSERT_EQ(encCreateThread(&t, Signaller, &s), 0);
  // The loop repeats after a wake-up without ready and stops on a non-zero code, so a time-out
  // ends the test instead of hanging it.
  int r = 0;
  while (!s.ready && r == 0) r = timedConditionWait(&s.condition, &s.mutex, 10000);
  encUnlockMutex(&s.mutex);
  EXPECT_EQ(r, 0);
  EXPECT_TRUE(s.ready);
  EXPECT_EQ(encJoinThread(&t), 0);
  EXPECT_EQ(t.state, nullptr);
  encDestroyCondition(&s.condition);
  encDestroyMutex(&s.mutex);
}

void* Exiter(void* arg) {
  auto* s = static_cast<Shared*>(arg);
  encExitThread();
  s->afterExit = 1;  // never reached
  return nullptr;
}

void* CancelWatcher(void* arg) {
  auto* s = static_cast<Shared*>(arg);
  // The limit turns a lost cancel request into a failed check; without it the join would hang.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!encCancelRequested() && std::chrono::steady_clock::now() < until) std::this_thread::yield();
  s->sawCancel = encCancelRequested();
  encExitThread();
}

TEST(AvcThreads, ExitEndsTheThreadAndCancelIsSeen) {
  Shared s;
  avcuThread t;
  ASSERT_EQ(encCreateThread(&t, Exiter, &s), 0);
  EXPECT_EQ(encJoinThread(&t), 0);
  EXPECT_EQ(s.afterExit.load(), 0);
  ASSERT_EQ(encCreateThread(&t, CancelWatcher, &s), 0);
  // The request may arrive before the thread first polls, so it has to stay set until the thread
  // sees it.
  EXPECT_EQ(encCancelThread(&t), 0);
  EXPECT_EQ(encJoinThread(&t), 0);
  EXPECT_TRUE(s.sawCancel.load());
  EXPECT_FALSE(encCancelRequested()) << "the test's own thread was not asked";
  // A handle without a thread must give an error code from join and cancel.
  avcuThread none{nullptr};
  EXPECT_NE(encJoinThread(&none), 0);
  EXPECT_NE(encCancelThread(&none), 0);
}

TEST(AvcThreads, ProcessorCountsCanBeInjected) {
  setCpuCountsForTesting([] { return 8; }, [] { return 20; });
  EXPECT_EQ(onlineCpuCount(), 8);
  EXPECT_EQ(configuredCpuCount(), 20);
  // Counts below 1 are raised to 1.
  setCpuCountsForTesting([] { return 0; }, [] { return -3; });
  EXPECT_EQ(onlineCpuCount(), 1);
  EXPECT_EQ(configuredCpuCount(), 1);
  // Removes the injected functions so that later tests see the machine's own counts.
  setCpuCountsForTesting(nullptr, nullptr);
  EXPECT_GE(onlineCpuCount(), 1);
  EXPECT_GE(configuredCpuCount(), 1);
}

}  // namespace
