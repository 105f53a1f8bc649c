// The dispatch library: a process-wide global queue served by a fixed pool of
// threads, task groups, counting semaphores and once-only initialisation.
//
// A group wait made on one of the pool's own threads runs queued tasks while it
// waits, so nested post-and-wait (a decode started from a pool task) cannot
// deadlock. Serial and shuffle modes exist for tests.
#pragma once

#include <cstdint>

namespace dispatch {

struct Queue;
struct Group;
struct Semaphore;

using TaskFunction = void (*)(void* context);

enum class Priority { Default };

// The default-priority global concurrent queue. Never null; not owned, never released.
Queue* getGlobalQueue(Priority priority = Priority::Default);

// Groups: post registers the task with the group before returning, so that a
// later wait covers it. wait returns when every task posted to the group has
// returned (at once when none is outstanding) and orders their effects before
// the caller's next step. A task that throws is caught; the exception is kept in
// the group and wait rethrows the first one on the waiting thread.
Group* groupCreate();
void groupPost(Group* group, Queue* queue, void* context, TaskFunction task);
// Posts `count` tasks of one function and context (as many groupPost calls
// would), under one queue lock, and then wakes the idle pool threads they need.
// Nothing is posted when queueing fails.
void groupPostMany(Group* group, Queue* queue, void* context, TaskFunction task, int32_t count);
void groupWait(Group* group);
void release(Group* group);

// Counting semaphores.
Semaphore* semaphoreCreate(long count);
void semaphoreWait(Semaphore* semaphore);
void semaphoreSignal(Semaphore* semaphore);
void release(Semaphore* semaphore);

// Once-only initialisation: task runs exactly once per flag, and every caller
// returns after it has finished.
struct OnceFlag {
  int32_t state = 0;
};
void once(OnceFlag* flag, void* context, TaskFunction task);

// Atomic add returning the new value.
int32_t atomicAdd32(int32_t* value, int32_t amount);
int64_t atomicAdd64(int64_t* value, int64_t amount);

// Test modes. Pool: tasks run on the pool's threads. Serial: every task runs on
// the posting thread, inside groupPost. Shuffle: tasks run on the pool in a
// random order with random short delays (seeded, for reproducible runs).
enum class Mode { Pool, Serial, Shuffle };
void setMode(Mode mode, uint32_t seed = 0);
Mode mode();

// Number of threads serving the global queue (the processor count unless a
// test set it). setPoolSizeForTesting waits for running tasks, then rebuilds the pool.
int32_t poolSize();
void setPoolSizeForTesting(int32_t threads);

}  // namespace dispatch
