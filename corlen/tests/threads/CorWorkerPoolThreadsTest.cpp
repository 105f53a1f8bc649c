// The worker pool itself: every job of a run runs exactly once, with the
// calling thread among the workers or not, in every dispatch mode; no more
// threads than workers take jobs; a failure on a task reaches the caller;
// tasks posted before their jobs exist wait for them.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "corlen/common/CorWorkerPool.h"
#include "platform/dispatch/dispatch.h"

namespace {

struct TestContext;

struct TestJob {
  TestContext* context;
  std::atomic<int32_t>* runs;
  int32_t index;
  uint8_t done;
};

struct TestWorker {
  int32_t jobsRun = 0;
};

// What the jobs of a run share: the threads that ran them, and whether a job
// on a thread other than the caller's throws.
struct TestContext {
  std::thread::id caller;
  bool throwOffCaller = false;
  std::atomic<int32_t> offCallerJobs{0};
  std::mutex mutex;
  std::set<std::thread::id> threads;
};

void RunTestJob(TestWorker* worker, TestJob* job) {
  TestContext* context = job->context;
  {
    std::lock_guard<std::mutex> lock(context->mutex);
    context->threads.insert(std::this_thread::get_id());
  }
  if (std::this_thread::get_id() != context->caller) {
    context->offCallerJobs.fetch_add(1);
    if (context->throwOffCaller) throw std::runtime_error("job failed on a task");
  }
  ++worker->jobsRun;
  job->runs[job->index].fetch_add(1);
}

// The task body; the run's context is the kept states (a task that starts
// after its run reads nothing else of it).
void TestLoop(void* argument) {
  auto* run = static_cast<CorWorkerRun*>(argument);
  CorRunJobs<TestWorker, TestJob>(run, RunTestJob, static_cast<CorWorkerStates<TestWorker>*>(run->context));
}

// One run's jobs and context over kept states, run on a pool from this thread.
struct TestRun {
  std::vector<std::atomic<int32_t>> runs;
  std::vector<TestJob> jobs;
  TestContext context;
  CorWorkerStates<TestWorker>* states;

  TestRun(int32_t count, CorWorkerStates<TestWorker>* kept, bool throwOffCaller)
      : runs(size_t(count)), jobs(size_t(count)), states(kept) {
    for (int32_t i = 0; i < count; ++i) jobs[size_t(i)] = TestJob{&context, runs.data(), i, 0};
    context.caller = std::this_thread::get_id();
    context.throwOffCaller = throwOffCaller;
  }
  void run(CorWorkerPool* pool, bool callerJoins) {
    pool->run(reinterpret_cast<uint8_t*>(jobs.data()), reinterpret_cast<uint8_t*>(jobs.data() + jobs.size()),
              sizeof(TestJob), TestLoop, states, false, callerJoins);
  }
};

class CorWorkerPoolThreads : public ::testing::Test {
 protected:
  void TearDown() override { dispatch::setMode(dispatch::Mode::Pool); }
};

TEST_F(CorWorkerPoolThreads, EveryJobRunsOnceWithOrWithoutTheCaller) {
  constexpr int32_t kJobs = 157;
  for (int32_t workers : {1, 2, 3, 8, 16}) {
    for (dispatch::Mode mode : {dispatch::Mode::Pool, dispatch::Mode::Shuffle, dispatch::Mode::Serial}) {
      for (bool callerJoins : {false, true}) {
        dispatch::setMode(mode, uint32_t(workers));
        CorWorkerPool* pool = CorWorkerPool::create(workers);
        CorWorkerStates<TestWorker> states(workers);
        for (int32_t round = 0; round < 6; ++round) {
          TestRun run(kJobs, &states, false);
          run.run(pool, callerJoins);
          const std::string where = std::to_string(workers) + " workers, mode " + std::to_string(int(mode)) +
                                    (callerJoins ? ", caller joins" : "") + ", round " +
                                    std::to_string(round);
          for (int32_t i = 0; i < kJobs; ++i) {
            ASSERT_EQ(run.runs[size_t(i)].load(), 1) << where << ", job " << i;
            ASSERT_EQ(run.jobs[size_t(i)].done, 1) << where << ", job " << i;
          }
          EXPECT_LE(int32_t(run.context.threads.size()), workers) << where;
          if (mode == dispatch::Mode::Serial) {
            EXPECT_EQ(run.context.offCallerJobs.load(), 0) << where;
          }
        }
        int32_t stateJobs = 0;
        for (int32_t i = 0; i < workers; ++i)
          if (states.has(i)) stateJobs += states.get(i)->jobsRun;
        EXPECT_EQ(stateJobs, 6 * kJobs) << workers << " workers";
        EXPECT_FALSE(states.has(workers));
        CorWorkerPool::destroy(pool);
      }
    }
  }
}

// A run begun before its jobs exist: the tasks posted at once wait until the
// jobs are published, whether that comes at once or after they went to sleep,
// and an empty set of jobs ends the run with nothing run.
TEST_F(CorWorkerPoolThreads, TasksPostedBeforeTheJobsWaitForThem) {
  constexpr int32_t kJobs = 93;
  for (dispatch::Mode mode : {dispatch::Mode::Pool, dispatch::Mode::Shuffle, dispatch::Mode::Serial}) {
    for (bool callerJoins : {false, true}) {
      dispatch::setMode(mode, 7);
      CorWorkerPool* pool = CorWorkerPool::create(6);
      CorWorkerStates<TestWorker> states(6);
      for (int32_t delay : {0, 3000}) {
        for (bool empty : {false, true}) {
          TestRun run(empty ? 0 : kJobs, &states, false);
          CorWorkerRun& r = pool->begin(TestLoop, &states, false, callerJoins);
          if (delay) std::this_thread::sleep_for(std::chrono::microseconds(delay));
          r.publish(reinterpret_cast<uint8_t*>(run.jobs.data()),
                    reinterpret_cast<uint8_t*>(run.jobs.data() + run.jobs.size()), sizeof(TestJob));
          pool->finish(r);
          const std::string where = "mode " + std::to_string(int(mode)) +
                                    (callerJoins ? ", caller joins" : "") + ", delay " +
                                    std::to_string(delay) + (empty ? ", no jobs" : "");
          for (size_t i = 0; i < run.jobs.size(); ++i) {
            ASSERT_EQ(run.runs[i].load(), 1) << where << ", job " << i;
            ASSERT_EQ(run.jobs[i].done, 1) << where << ", job " << i;
          }
          EXPECT_LE(int32_t(run.context.threads.size()), 6) << where;
        }
      }
      CorWorkerPool::destroy(pool);
    }
  }
}

// Jobs fail on every thread but the caller's: when a task ran one, the caller
// gets the failure, whether it took jobs itself or not; otherwise every job
// ran on the caller.
TEST_F(CorWorkerPoolThreads, FailureOnATaskReachesACallerThatTakesJobs) {
  constexpr int32_t kJobs = 64;
  for (bool callerJoins : {false, true}) {
    CorWorkerPool* pool = CorWorkerPool::create(4);
    CorWorkerStates<TestWorker> states(4);
    for (int32_t round = 0; round < 20; ++round) {
      TestRun run(kJobs, &states, true);
      bool threw = false;
      try {
        run.run(pool, callerJoins);
      } catch (const std::runtime_error& error) {
        threw = true;
        EXPECT_STREQ(error.what(), "job failed on a task");
      }
      EXPECT_EQ(threw, run.context.offCallerJobs.load() > 0) << callerJoins << " " << round;
      if (!callerJoins) {
        EXPECT_TRUE(threw) << round;
      }
      int32_t ran = 0, done = 0;
      for (int32_t i = 0; i < kJobs; ++i) {
        EXPECT_LE(run.runs[size_t(i)].load(), 1);
        ran += run.runs[size_t(i)].load();
        done += run.jobs[size_t(i)].done;
      }
      // Jobs that failed are not done; every other job ran once.
      EXPECT_EQ(ran, done);
      if (!threw) {
        EXPECT_EQ(done, kJobs);
      }
    }
    CorWorkerPool::destroy(pool);
  }
}

}  // namespace
