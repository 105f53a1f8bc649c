/*
 * Posts tasks to groups on the global queue and checks that a group wait covers all of them, in
 * the Pool, Serial and Shuffle modes. A task is a plain function with a context pointer; Poster
 * puts closures into that form, and both it and the data the closures use must live until the wait
 * returns. Many tasks write plain variables on purpose, so correct results depend on the ordering
 * that the wait, semaphore or once call provides. Mode, pool size and processor query are shared
 * by the process, so the fixtures set them first and restore them afterwards.
 */
#include "platform/dispatch/dispatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <new>
#include <numeric>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/system/system.h"

namespace {

using dispatch::Mode;

// These names also become part of test names, where gtest accepts only letters, digits and
// underscores, so a new mode needs a case here instead of falling through to the question mark.
const char* modeName(Mode mode) {
  switch (mode) {
    case Mode::Pool: return "Pool";
    case Mode::Serial: return "Serial";
    case Mode::Shuffle: return "Shuffle";
  }
  return "?";
}

}  // namespace

namespace dispatch {
// Found by argument-dependent lookup, so it lives in the type's namespace;
// internal linkage keeps it to this file.
static void PrintTo(Mode value, std::ostream* out) { *out << modeName(value); }
}  // namespace dispatch

namespace {

// Posts closures; keeps them alive until the object goes away.
class Poster {
 public:
  // The closure is stored first and its address is the task's context; the captureless lambda
  // turns that address back into a call. Nothing is locked here, so each posting thread needs a
  // Poster of its own.
  void post(dispatch::Group* group, std::function<void()> function) {
    functions_.push_back(std::move(function));
    dispatch::groupPost(group, dispatch::getGlobalQueue(), &functions_.back(),
                        [](void* context) { (*static_cast<std::function<void()>*>(context))(); });
  }

 private:
  // A deque leaves its elements in place when one is added at the end. A vector could move them
  // while queued tasks still point at the old addresses.
  std::deque<std::function<void()>> functions_;  // stable addresses
};

// Releases a group however the scope is left.
struct GroupHolder {
  dispatch::Group* group = dispatch::groupCreate();
  // Makes no wait of its own, so a test waits first, while the data its tasks use is still in
  // scope.
  ~GroupHolder() { dispatch::release(group); }
};

class DispatchTest : public ::testing::Test {
 protected:
  void SetUp() override { dispatch::setMode(Mode::Pool); }
  void TearDown() override {
    dispatch::setMode(Mode::Pool);
    // Goes before the size reset: a size of 0 is worked out from the processor count, which must
    // by then come from the real query and not from a test's closure.
    sys::setProcessorQueryForTesting(nullptr);
    dispatch::setPoolSizeForTesting(0);
  }
};

TEST_F(DispatchTest, GlobalQueueIsOneObject) {
  EXPECT_NE(dispatch::getGlobalQueue(), nullptr);
  EXPECT_EQ(dispatch::getGlobalQueue(), dispatch::getGlobalQueue(dispatch::Priority::Default));
}

TEST_F(DispatchTest, WaitWithNothingPostedReturns) {
  for (Mode mode : {Mode::Pool, Mode::Serial, Mode::Shuffle}) {
    SCOPED_TRACE(modeName(mode));
    dispatch::setMode(mode, 1);
    GroupHolder g;
    dispatch::groupWait(g.group);
    // A second wait on a group that is already empty must return as well.
    dispatch::groupWait(g.group);
  }
}

struct ModeAndSize {
  Mode mode;
  int32_t threads;
};

void PrintTo(const ModeAndSize& value, std::ostream* out) {
  *out << modeName(value.mode) << " mode, " << value.threads << " threads";
}

// Gives names such as Pool4Threads. They must differ between cases, or gtest rejects the suite.
std::string caseName(const ::testing::TestParamInfo<ModeAndSize>& info) {
  return std::string(modeName(info.param.mode)) + std::to_string(info.param.threads) + "Threads";
}

// Replaces the base SetUp with the parameter's size and mode, and inherits the TearDown that
// restores the defaults.
class DispatchModeTest : public DispatchTest, public ::testing::WithParamInterface<ModeAndSize> {
 protected:
  void SetUp() override {
    dispatch::setPoolSizeForTesting(GetParam().threads);
    dispatch::setMode(GetParam().mode, 12345);
  }
};

// Serial needs only one size, as its tasks run on the posting thread. One-thread entries show that
// nothing depends on a second worker.
INSTANTIATE_TEST_SUITE_P(Modes, DispatchModeTest,
                         ::testing::Values(ModeAndSize{Mode::Pool, 1}, ModeAndSize{Mode::Pool, 2},
                                           ModeAndSize{Mode::Pool, 4}, ModeAndSize{Mode::Serial, 2},
                                           ModeAndSize{Mode::Shuffle, 1}, ModeAndSize{Mode::Shuffle, 3}),
                         caseName);

// Plain (non-atomic) writes by the tasks, read after the wait: the wait must
// order them (the thread sanitizer checks it) and every task must have run once.
TEST_P(DispatchModeTest, EveryPostedTaskRunsOnceBeforeWaitReturns) {
  constexpr int kTasks = 200;
  std::vector<int> runs(kTasks, 0);
  GroupHolder g;
  Poster poster;
  // Each task has its own element, so the plain increments never meet. A task run twice would
  // leave 2, a lost one 0.
  for (int i = 0; i < kTasks; ++i) poster.post(g.group, [&runs, i] { ++runs[size_t(i)]; });
  dispatch::groupWait(g.group);
  for (int i = 0; i < kTasks; ++i) EXPECT_EQ(runs[size_t(i)], 1) << "task " << i;

  // The group serves again after a wait.
  int later = 0;
  poster.post(g.group, [&later] { later = 7; });
  dispatch::groupWait(g.group);
  EXPECT_EQ(later, 7);
}

// Copies of one task posted at once: below, at and above the pool's size and
// the number of idle threads one post wakes at a time, each runs once (its plain write ordered before the
// wait) and the wait covers them all; a count of 0 posts nothing.
TEST_P(DispatchModeTest, PostManyRunsEveryCopyOnceBeforeWaitReturns) {
  // Context shared by all copies of the task: next hands each copy its own index into runs.
  struct Copies {
    int32_t next = 0;
    std::vector<int> runs;
  };
  for (int32_t count : {0, 1, 2, 3, 5, 64, 65, 200}) {
    SCOPED_TRACE(count);
    Copies copies;
    // One slot more than there are copies, to catch a copy too many. With a count of 0 that slot
    // is the only one, and it must stay 0.
    copies.runs.assign(size_t(count) + 1, 0);
    GroupHolder g;
    dispatch::groupPostMany(
        g.group, dispatch::getGlobalQueue(), &copies,
        [](void* context) {
          auto* c = static_cast<Copies*>(context);
          // The add returns the new value, so subtracting 1 gives indices from 0: the first copy
          // gets 1 - 1 = 0. With a count of 5, a sixth copy would land in slot 5, the spare one.
          const int32_t index = dispatch::atomicAdd32(&c->next, 1) - 1;
          ++c->runs[size_t(index)];
        },
        count);
    dispatch::groupWait(g.group);
    EXPECT_EQ(copies.next, count);
    for (int32_t i = 0; i < count; ++i) EXPECT_EQ(copies.runs[size_t(i)], 1) << "copy " << i;
    EXPECT_EQ(copies.runs[size_t(count)], 0);
  }
}

TEST_P(DispatchModeTest, PostsFromOtherThreadsAreCoveredByTheWait) {
  constexpr int kThreads = 4;
  constexpr int kPerThread = 50;
  std::vector<int> runs(kThreads * kPerThread, 0);
  GroupHolder g;
  // One for each thread, because post changes the Poster's list without a lock.
  std::vector<Poster> posters(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        // Gives each thread its own range of 50: thread 2 with i = 7 writes slot 107.
        const size_t slot = size_t(t * kPerThread + i);
        posters[size_t(t)].post(g.group, [&runs, slot] { ++runs[slot]; });
      }
    });
  }
  // All posts must be in before the wait starts. Otherwise the wait could find the group empty for
  // a moment and return while more tasks were still coming.
  for (std::thread& thread : threads) thread.join();
  dispatch::groupWait(g.group);
  for (size_t i = 0; i < runs.size(); ++i) EXPECT_EQ(runs[i], 1) << "task " << i;
}

// A task of depth d < kDepth posts kFanOut children to a group of its own and
// waits for them; each node records that all of its subtree had finished.
constexpr int kDepth = 3;
constexpr int kFanOut = 4;

// Context and result of one task in the tree. Roots start at depth 1, nodes at kDepth are leaves,
// and all nodes share one leaf counter. done says the node itself finished, subtreeDone that its
// children had finished when it looked.
struct Node {
  int depth = 1;
  int32_t* leaves = nullptr;
  // Leaf numbers start at 0, so the default of -1 matches none and nothing throws.
  int throwAtLeaf = -1;  // leaf index (counted by the shared counter) that throws
  bool done = false;
  bool subtreeDone = false;
};

void runNode(void* context) {
  Node* node = static_cast<Node*>(context);
  if (node->depth == kDepth) {
    // Numbers the leaves in the order they run, not by their place in the tree.
    const int32_t leaf = dispatch::atomicAdd32(node->leaves, 1) - 1;
    node->done = true;
    node->subtreeDone = true;
    // Comes after the count and both flags, so the leaf that throws is still recorded as having
    // run.
    if (leaf == node->throwAtLeaf) throw std::bad_alloc();
    return;
  }
  // The children live in this task's stack frame. The wait below must therefore not return or
  // throw while one of them is still running, or that child would write into a frame that is gone.
  Node children[kFanOut];
  GroupHolder g;
  for (Node& child : children) {
    child.depth = node->depth + 1;
    child.leaves = node->leaves;
    child.throwAtLeaf = node->throwAtLeaf;
    dispatch::groupPost(g.group, dispatch::getGlobalQueue(), &child, runNode);
  }
  // If this throws, the lines below are skipped and done stays false. The exception leaves this
  // task and is kept by the parent's group, so it climbs one level at a time to the outermost
  // wait.
  dispatch::groupWait(g.group);  // rethrows a child's exception
  node->subtreeDone = std::all_of(std::begin(children), std::end(children),
                                  [](const Node& child) { return child.done && child.subtreeDone; });
  node->done = true;
}

class DispatchNestingTest : public DispatchTest, public ::testing::WithParamInterface<Mode> {};

INSTANTIATE_TEST_SUITE_P(Modes, DispatchNestingTest,
                         ::testing::Values(Mode::Pool, Mode::Shuffle, Mode::Serial),
                         [](const ::testing::TestParamInfo<Mode>& paramInfo) {
                           return std::string(modeName(paramInfo.param));
                         });

TEST_P(DispatchNestingTest, NestedPostAndWaitThreeLevelsDeepOnTwoThreads) {
  // Two threads for four roots that each wait on children of their own. If a waiting task merely
  // blocked its thread, two roots would hold both threads while their children sat in the queue,
  // and the test would never end.
  dispatch::setPoolSizeForTesting(2);
  dispatch::setMode(GetParam(), 99);
  int32_t leaves = 0;
  Node roots[kFanOut];
  GroupHolder g;
  for (Node& root : roots) {
    root.leaves = &leaves;
    dispatch::groupPost(g.group, dispatch::getGlobalQueue(), &root, runNode);
  }
  dispatch::groupWait(g.group);
  // Four roots, 16 nodes below them and 64 leaves at depth 3.
  EXPECT_EQ(leaves, kFanOut * kFanOut * kFanOut);
  for (const Node& root : roots) {
    EXPECT_TRUE(root.done);
    EXPECT_TRUE(root.subtreeDone);
  }
}

TEST_P(DispatchNestingTest, ExceptionInADeepTaskReachesTheOutermostWaiter) {
  dispatch::setPoolSizeForTesting(2);
  dispatch::setMode(GetParam(), 7);
  int32_t leaves = 0;
  Node roots[kFanOut];
  GroupHolder g;
  for (Node& root : roots) {
    root.leaves = &leaves;
    // All roots get the same number, but the counter is shared, so exactly one of the 64 leaves,
    // the sixth to run, throws.
    root.throwAtLeaf = 5;
    dispatch::groupPost(g.group, dispatch::getGlobalQueue(), &root, runNode);
  }
  EXPECT_THROW(dispatch::groupWait(g.group), std::bad_alloc);
  // No task is cut short by another one's exception: every leaf ran.
  EXPECT_EQ(leaves, kFanOut * kFanOut * kFanOut);
}

TEST_P(DispatchModeTest, ExceptionReachesTheWaiterAsItsTypeAndOtherTasksRun) {
  // EXPECT_THROW needs its type at compile time, so each case brings its own closure that waits
  // and checks.
  struct Case {
    const char* label;
    std::function<void()> thrower;
    std::function<void()> waitExpectingIt;
  };
  // One group serves all the cases, so an exception left over from one would show up in the next.
  GroupHolder g;
  const Case cases[] = {
      {"bad_alloc", [] { throw std::bad_alloc(); },
       [&] { EXPECT_THROW(dispatch::groupWait(g.group), std::bad_alloc); }},
      {"runtime_error", [] { throw std::runtime_error("task failed"); },
       [&] {
         // Written out by hand because the message is checked too: the waiter must get the thrown
         // object's content, not just its type.
         try {
           dispatch::groupWait(g.group);
           ADD_FAILURE() << "no exception";
         } catch (const std::runtime_error& error) {
           EXPECT_STREQ(error.what(), "task failed");
         }
       }},
      {"int", [] { throw 42; }, [&] { EXPECT_THROW(dispatch::groupWait(g.group), int); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    constexpr int kTasks = 40;
    // In the middle, so there are tasks posted both before and after the one that throws.
    constexpr int kThrowing = 17;
    std::vector<int> runs(kTasks, 0);
    Poster poster;
    for (int i = 0; i < kTasks; ++i) {
      poster.post(g.group, [&runs, &c, i] {
        ++runs[size_t(i)];
        if (i == kThrowing) c.thrower();
      });
    }
    // Must cover all 40 tasks even though it throws: runs is read next, and poster and runs go
    // away at the end of this pass.
    c.waitExpectingIt();
    for (int i = 0; i < kTasks; ++i) EXPECT_EQ(runs[size_t(i)], 1) << "task " << i;
    // The exception was handed over once: the next wait is clean.
    EXPECT_NO_THROW(dispatch::groupWait(g.group));
  }
}

TEST_F(DispatchTest, SerialModeRunsOnThePostingThreadInsidePost) {
  dispatch::setMode(Mode::Serial);
  EXPECT_EQ(dispatch::mode(), Mode::Serial);
  GroupHolder g;
  Poster poster;
  std::thread::id ranOn;
  bool ran = false;
  poster.post(g.group, [&] {
    ran = true;
    ranOn = std::this_thread::get_id();
  });
  // Read before any wait, which is valid only because in this mode the task has finished by the
  // time post returns.
  EXPECT_TRUE(ran);
  EXPECT_EQ(ranOn, std::this_thread::get_id());

  // Exceptions stay in the group; the first one is the one rethrown.
  EXPECT_NO_THROW(poster.post(g.group, [] { throw std::bad_alloc(); }));
  EXPECT_NO_THROW(poster.post(g.group, [] { throw std::runtime_error("second"); }));
  // An exception already held by the group must not keep later tasks from running.
  bool afterThrow = false;
  poster.post(g.group, [&] { afterThrow = true; });
  EXPECT_TRUE(afterThrow);
  // The group met bad_alloc first and runtime_error second, so bad_alloc comes out.
  EXPECT_THROW(dispatch::groupWait(g.group), std::bad_alloc);
}

TEST_F(DispatchTest, PoolModeRunsOnAtMostPoolSizeOtherThreads) {
  dispatch::setPoolSizeForTesting(3);
  EXPECT_EQ(dispatch::poolSize(), 3);
  std::mutex mutex;
  std::set<std::thread::id> ids;
  GroupHolder g;
  Poster poster;
  for (int i = 0; i < 200; ++i) {
    poster.post(g.group, [&] {
      std::lock_guard<std::mutex> lock(mutex);
      ids.insert(std::this_thread::get_id());
    });
  }
  dispatch::groupWait(g.group);
  // The lower bound is only 1, as a single quick thread may take all 200 tasks.
  EXPECT_GE(ids.size(), 1u);
  EXPECT_LE(ids.size(), 3u);
  // The posting thread must not appear: here it neither runs tasks inside post nor helps out while
  // it waits.
  EXPECT_EQ(ids.count(std::this_thread::get_id()), 0u);
}

// Tasks posted in batches that fill the pool all run at the same time: each
// waits (up to a generous limit) until every one has started, which only
// happens when every idle thread that a task needs gets woken, also past the
// 64 idle threads one post takes at a time.
TEST_F(DispatchTest, PostedTasksThatFillThePoolAllRunAtOnce) {
  struct Case {
    int32_t threads;
    std::vector<int32_t> batches;
  };
  // The batches of each case add up to its thread count, such as 2 + 1 + 4 = 7, so every task can
  // have a thread to itself. The cases with 70 threads go past the 64 that one post wakes at a
  // time, once in a single batch and once after a batch of one.
  const Case cases[] = {{8, {8}},   {8, {3, 5}},  {6, {1, 1, 1, 1, 1, 1}}, {7, {2, 1, 4}}, {3, {3}},
                        {70, {70}}, {70, {1, 69}}};
  // Where the tasks of one round meet: started counts arrivals, met those that saw everyone
  // arrive.
  struct Meeting {
    int32_t expected = 0;
    std::atomic<int32_t> started{0};
    std::atomic<int32_t> met{0};
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.threads);
    dispatch::setPoolSizeForTesting(c.threads);
    // Later rounds use threads that have already run tasks, not just freshly made ones.
    for (int round = 0; round < 3; ++round) {
      Meeting meeting;
      meeting.expected = std::accumulate(c.batches.begin(), c.batches.end(), 0);
      GroupHolder g;
      for (int32_t count : c.batches) {
        dispatch::groupPostMany(
            g.group, dispatch::getGlobalQueue(), &meeting,
            [](void* context) {
              auto* m = static_cast<Meeting*>(context);
              m->started.fetch_add(1);
              // With a thread left asleep, the tasks give up after 20 seconds and the count below
              // fails, instead of the test hanging.
              const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
              while (m->started.load() < m->expected && std::chrono::steady_clock::now() < until)
                std::this_thread::yield();
              if (m->started.load() == m->expected) m->met.fetch_add(1);
            },
            count);
      }
      dispatch::groupWait(g.group);
      EXPECT_EQ(meeting.met.load(), meeting.expected) << "round " << round;
    }
  }
}

TEST_F(DispatchTest, PoolSizeDefaultsToTheProcessorCount) {
  struct Case {
    int32_t requested;
    int32_t processors;  // injected count
    int32_t expected;
  };
  // A request of 0 or less takes the injected processor count: 0 with 3 processors gives 3. A
  // positive request wins over it: 5 with 2 processors gives 5.
  const Case cases[] = {{0, 3, 3}, {-1, 2, 2}, {5, 2, 5}, {1, 6, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.requested);
    // Installed before the size is set, since that call may ask for the count. The closure refers
    // to the loop's case, so it has to be removed before the real count is checked below.
    sys::setProcessorQueryForTesting([&c](int32_t* count) {
      *count = c.processors;
      return 0;
    });
    dispatch::setPoolSizeForTesting(c.requested);
    EXPECT_EQ(dispatch::poolSize(), c.expected);
  }
  sys::setProcessorQueryForTesting(nullptr);
  dispatch::setPoolSizeForTesting(0);
  EXPECT_EQ(dispatch::poolSize(), sys::processorCount());
}

// The order in which a one-thread pool runs 16 tasks queued behind a blocker.
std::vector<int> measureOrder(Mode mode, uint32_t seed) {
  constexpr int kTasks = 16;
  dispatch::setMode(mode, seed);
  dispatch::Semaphore* gate = dispatch::semaphoreCreate(0);
  std::vector<int> order(kTasks, -1);
  int32_t cursor = 0;
  GroupHolder g;
  Poster poster;
  // Keeps the only thread busy while the 16 tasks are queued. Without it the thread could run each
  // task as it arrived, leaving no queue to reorder.
  poster.post(g.group, [gate] {
    dispatch::semaphoreWait(gate);
    dispatch::semaphoreSignal(gate);
  });
  for (int i = 0; i < kTasks; ++i) {
    // Position k receives the number of the task that ran k-th: if task 4 runs first, order[0] is
    // 4.
    poster.post(g.group, [&order, &cursor, i] { order[size_t(dispatch::atomicAdd32(&cursor, 1) - 1)] = i; });
  }
  dispatch::semaphoreSignal(gate);
  dispatch::groupWait(g.group);
  // Only after the wait, because the blocker still uses the gate until it ends.
  dispatch::release(gate);
  return order;
}

TEST_F(DispatchTest, ShuffleModeChangesTheOrder) {
  dispatch::setPoolSizeForTesting(1);
  std::vector<int> posted(16);
  std::iota(posted.begin(), posted.end(), 0);
  EXPECT_EQ(measureOrder(Mode::Pool, 0), posted);  // one thread takes the oldest task first
  int reordered = 0;
  // A shuffle may happen to leave the posted order as it was, so ten seeds are tried and a single
  // changed order is enough.
  for (uint32_t seed = 1; seed <= 10; ++seed) {
    std::vector<int> order = measureOrder(Mode::Shuffle, seed);
    if (order != posted) ++reordered;
    // Sorted, the list must be 0 to 15 again. A task that never ran would leave a -1 in it.
    std::sort(order.begin(), order.end());
    EXPECT_EQ(order, posted) << "seed " << seed << ": not every task ran once";
  }
  EXPECT_GT(reordered, 0);
}

TEST_P(DispatchModeTest, SemaphoreOfOneGuardsACounter) {
  constexpr int kTasks = 64;
  constexpr int kRounds = 100;
  // A count of 1 admits one holder at a time, so the semaphore works as a lock.
  dispatch::Semaphore* lock = dispatch::semaphoreCreate(1);
  int64_t counter = 0;  // plain: only the semaphore orders the increments
  GroupHolder g;
  Poster poster;
  for (int i = 0; i < kTasks; ++i) {
    poster.post(g.group, [&] {
      for (int r = 0; r < kRounds; ++r) {
        dispatch::semaphoreWait(lock);
        ++counter;
        dispatch::semaphoreSignal(lock);
      }
    });
  }
  dispatch::groupWait(g.group);
  dispatch::release(lock);
  // 64 tasks with 100 rounds each make 6400; two holders at once could lose an increment.
  EXPECT_EQ(counter, int64_t(kTasks) * kRounds);
}

TEST_F(DispatchTest, SemaphoreCountsSignals) {
  dispatch::setPoolSizeForTesting(2);
  // A count of 2 lets two waits through at once.
  dispatch::Semaphore* two = dispatch::semaphoreCreate(2);
  dispatch::semaphoreWait(two);
  dispatch::semaphoreWait(two);
  // The count is 0 here, below the 2 it was created with, and release has to accept that.
  dispatch::release(two);

  // Every signal from a task lets exactly one wait through.
  constexpr int kTasks = 30;
  dispatch::Semaphore* done = dispatch::semaphoreCreate(0);
  std::vector<int> written(kTasks, 0);
  GroupHolder g;
  Poster poster;
  for (int i = 0; i < kTasks; ++i) {
    poster.post(g.group, [&, i] {
      written[size_t(i)] = 1;
      dispatch::semaphoreSignal(done);
    });
  }
  // Takes exactly as many waits as there are signals, so a lost signal would make this loop hang.
  for (int i = 0; i < kTasks; ++i) dispatch::semaphoreWait(done);
  // Still needed after the semaphore: a task may be inside its signal call when the last wait
  // returns, and the semaphore is released below.
  dispatch::groupWait(g.group);
  EXPECT_EQ(std::accumulate(written.begin(), written.end(), 0), kTasks);
  dispatch::release(done);
}

struct OnceState {
  dispatch::OnceFlag flag;
  std::atomic<int> arrived{0};
  int callers = 0;
  int runs = 0;   // plain: written by the one run only
  int value = 0;  // read by every caller after once returns
};

// Every caller of a flag is made to arrive while the first run is still going,
// so that a second run or an early return would show.
TEST_F(DispatchTest, OnceRunsExactlyOnceUnderConcurrentFirstCalls) {
  constexpr int kFlags = 10;
  constexpr int kCallers = 8;
  // Built at full size at once, since the atomic member makes the elements impossible to move.
  std::vector<OnceState> states(kFlags);
  std::vector<int> seen(size_t(kFlags * kCallers), 0);
  for (int f = 0; f < kFlags; ++f) {
    OnceState& state = states[size_t(f)];
    state.callers = kCallers;
    std::vector<std::thread> threads;
    for (int c = 0; c < kCallers; ++c) {
      threads.emplace_back([&, f, c] {
        // Has to come before once. The first run waits until all callers have arrived, and a
        // caller held up inside once could no longer count itself, so both would wait forever.
        state.arrived.fetch_add(1);
        dispatch::once(&state.flag, &state, [](void* context) {
          OnceState* s = static_cast<OnceState*>(context);
          ++s->runs;
          while (s->arrived.load() < s->callers) std::this_thread::yield();
          std::this_thread::sleep_for(std::chrono::milliseconds(2));  // let the others reach once
          s->value = 42;
        });
        // A plain read, often on a thread that did not do the run: once must not return before
        // value is written and visible. Flag 2 with caller 3 uses slot 19.
        seen[size_t(f * kCallers + c)] = state.value;
      });
    }
    for (std::thread& thread : threads) thread.join();
  }
  for (const OnceState& state : states) EXPECT_EQ(state.runs, 1);
  for (int value : seen) EXPECT_EQ(value, 42);
}

TEST_F(DispatchTest, OnceThatThrowsRunsAgainOnTheNextCall) {
  struct State {
    dispatch::OnceFlag flag;
    int runs = 0;
  } state;
  auto task = [](void* context) {
    State* s = static_cast<State*>(context);
    // Counts the run before throwing. The first call throws, the second runs to the end and the
    // third finds the flag done, which makes two runs.
    if (++s->runs == 1) throw std::runtime_error("first run fails");
  };
  EXPECT_THROW(dispatch::once(&state.flag, &state, task), std::runtime_error);
  dispatch::once(&state.flag, &state, task);
  dispatch::once(&state.flag, &state, task);
  EXPECT_EQ(state.runs, 2);
}

TEST_F(DispatchTest, AtomicAddReturnsTheNewValue) {
  struct Case32 {
    int32_t start, amount, expected;
  };
  // INT32_MAX plus 1 must wrap to INT32_MIN, which an ordinary signed addition in C++ does not
  // promise.
  const Case32 cases32[] = {{5, 3, 8}, {0, -1, -1}, {-7, 7, 0}, {INT32_MAX, 1, INT32_MIN}, {100, 0, 100}};
  for (const Case32& c : cases32) {
    int32_t value = c.start;
    EXPECT_EQ(dispatch::atomicAdd32(&value, c.amount), c.expected) << c.start << " + " << c.amount;
    EXPECT_EQ(value, c.expected);
  }
  struct Case64 {
    int64_t start, amount, expected;
  };
  // 2 to the power 40 added to itself gives 2 to the power 41, which would be lost if any step
  // worked in 32 bits.
  const Case64 cases64[] = {{5, 3, 8},
                            {int64_t(1) << 40, int64_t(1) << 40, int64_t(1) << 41},
                            {0, -9, -9},
                            {INT64_MAX, 1, INT64_MIN}};
  for (const Case64& c : cases64) {
    int64_t value = c.start;
    EXPECT_EQ(dispatch::atomicAdd64(&value, c.amount), c.expected) << c.start << " + " << c.amount;
    EXPECT_EQ(value, c.expected);
  }
}

TEST_P(DispatchModeTest, ConcurrentAtomicAddsEachSeeADistinctNewValue) {
  constexpr int kTasks = 500;
  int32_t counter32 = 0;
  int64_t counter64 = 0;
  std::vector<int32_t> results32(kTasks, 0);
  std::vector<int64_t> results64(kTasks, 0);
  GroupHolder g;
  Poster poster;
  for (int i = 0; i < kTasks; ++i) {
    poster.post(g.group, [&, i] {
      // Each task stores what its own adds returned, so no two tasks write the same element.
      results32[size_t(i)] = dispatch::atomicAdd32(&counter32, 1);
      results64[size_t(i)] = dispatch::atomicAdd64(&counter64, 3);
    });
  }
  dispatch::groupWait(g.group);
  EXPECT_EQ(counter32, kTasks);
  EXPECT_EQ(counter64, 3 * kTasks);
  // Tasks finish in no fixed order, so the results are sorted first. They must then be 1 to 500,
  // and 3 to 1500 in steps of 3; a repeated value or an old value, which would start at 0, breaks
  // the sequence.
  std::sort(results32.begin(), results32.end());
  std::sort(results64.begin(), results64.end());
  for (int i = 0; i < kTasks; ++i) {
    EXPECT_EQ(results32[size_t(i)], i + 1);
    EXPECT_EQ(results64[size_t(i)], 3 * int64_t(i + 1));
  }
}

}  // namespace
