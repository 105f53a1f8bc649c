// The encoder's thin layer over threads, mutexes and conditions, with the
// processor counts and the wall clock replaceable for tests. The calls keep
// the shape of the POSIX calls the encoder was written against: they answer 0
// on success, and the timed wait answers kAvcuTimedOut (60, the code the
// encoder's callers test for, whatever the host's ETIMEDOUT is) when its
// deadline passes.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

// The result of timedConditionWait when the deadline passed.
constexpr int kAvcuTimedOut = 60;

// A mutex or condition in storage that encInit... constructs and encDestroy...
// destructs, so that it can live inside a record of raw aligned memory.
struct avcuMutex {
  alignas(std::mutex) unsigned char storage[sizeof(std::mutex)];
  std::mutex& get() { return *reinterpret_cast<std::mutex*>(storage); }
};
struct avcuCondition {
  alignas(std::condition_variable) unsigned char storage[sizeof(std::condition_variable)];
  std::condition_variable& get() { return *reinterpret_cast<std::condition_variable*>(storage); }
};

struct avcuThreadState;
struct avcuThread {
  avcuThreadState* state;
};

// Wall-clock time in whole seconds and nanoseconds since the epoch.
struct avcuTimespec {
  int64_t seconds;
  int32_t nanoseconds;
};
using avcuWallClock = avcuTimespec (*)();
using avcuCpuCount = int32_t (*)();

// Processor counts: online (a zero-thread open uses it) and configured (the
// transcoder's pool size). Each is at least 1.
int32_t onlineCpuCount();
int32_t configuredCpuCount();

int encInitMutex(avcuMutex* mutex);
int encDestroyMutex(avcuMutex* mutex);
int encLockMutex(avcuMutex* mutex);
int encUnlockMutex(avcuMutex* mutex);
int encInitCondition(avcuCondition* condition);
int encDestroyCondition(avcuCondition* condition);
int encSignalCondition(avcuCondition* condition);
int encBroadcastCondition(avcuCondition* condition);

// The absolute deadline of a timed wait: the wall clock's whole seconds plus
// milliseconds / 1000, and (milliseconds mod 1000) x 10^6 nanoseconds.
avcuTimespec timedWaitDeadline(uint32_t milliseconds);

// Waits on the condition with the caller's mutex held until it is signalled or
// the deadline of timedWaitDeadline passes: 0, or kAvcuTimedOut. A wake-up may
// be spurious; callers wait in a loop on their own predicate.
int timedConditionWait(avcuCondition* condition, avcuMutex* mutex, uint32_t milliseconds);

// Starts a thread running body(argument); 0, or 11 when no thread can be made.
int encCreateThread(avcuThread* thread, void* (*body)(void*), void* argument);
// Joins the thread and discards its exit value.
int encJoinThread(avcuThread* thread);
// Asks the thread to stop. Cancellation is cooperative: the thread sees
// encCancelRequested() and ends itself.
int encCancelThread(avcuThread* thread);
bool encCancelRequested();
// Ends the calling thread, which encCreateThread must have started, with a
// null exit value; does not return.
[[noreturn]] void encExitThread();

// Test injection (null restores the built-in query or clock).
void setCpuCountsForTesting(avcuCpuCount online, avcuCpuCount configured);
void setWallClockForTesting(avcuWallClock clock);
// From now on encCreateThread makes `creates` more threads and then fails
// (answers 11) until called again; a negative count never fails.
void setThreadCreateFailureForTesting(int32_t creates);
