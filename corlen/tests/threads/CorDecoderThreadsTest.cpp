// The decoder's worker pool: output independent of worker count and task
// order, concurrent decoders, and failures on workers reaching the caller.
#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <random>
#include <thread>

#include "corlen/common/CorMemory.h"
#include "corlen/decoder/CorDecoder.h"
#include "corlen/testing/CorDecodeHarness.h"
#include "corlen/testing/CorTestFrameWriter.h"
#include "platform/dispatch/dispatch.h"

namespace {

std::vector<uint8_t> DetailedFrame(int32_t width, int32_t height, int32_t fieldMode, uint32_t seed) {
  CorTestFrameRecipe recipe;
  recipe.width = width;
  recipe.height = height;
  recipe.fieldMode = fieldMode;
  auto rng = std::make_shared<std::mt19937>(seed);
  recipe.coefficients = [rng](int32_t, int32_t, int32_t, int32_t, int16_t* c) {
    c[0] = int16_t(int((*rng)() % 1001) - 500);
    for (int k = 1; k < 64; ++k) c[k] = ((*rng)() % 4 == 0) ? int16_t(int((*rng)() % 101) - 50) : 0;
  };
  recipe.quantIndex = [](int32_t, int32_t slice) { return 2 + slice % 3; };
  return CorBuildTestFrame(recipe);
}

class CorDecoderThreads : public ::testing::Test {
 protected:
  void TearDown() override {
    dispatch::setMode(dispatch::Mode::Pool);
    CorSetAllocHookForTesting(nullptr);
  }
};

TEST_F(CorDecoderThreads, OutputIndependentOfWorkersAndOrder) {
  const auto frame = DetailedFrame(176, 144, 1, 21);
  const int64_t rowBytes = 11 * 64;
  CorDecoder one(1);
  const CorDecodeRun reference = CorRunDecode(one, frame, kCorPixelY408, 1, 176, 144, rowBytes);
  ASSERT_EQ(reference.result, int32_t(frame.size()));
  for (int32_t workers : {1, 2, 0, 16}) {
    for (dispatch::Mode mode : {dispatch::Mode::Pool, dispatch::Mode::Shuffle, dispatch::Mode::Serial}) {
      dispatch::setMode(mode, uint32_t(workers + 100));
      CorDecoder decoder(workers);
      const CorDecodeRun run = CorRunDecode(decoder, frame, kCorPixelY408, 1, 176, 144, rowBytes);
      EXPECT_EQ(run.pixels, reference.pixels) << workers << " workers, mode " << int(mode);
    }
  }
}

// A frame's decode returns once its jobs are done: with more tasks than pool
// threads, some of a frame's tasks start only while the next frames run or
// after the decoder is gone. Every frame still decodes exactly, in order and
// shuffled, and destroying the decoder waits for them.
TEST_F(CorDecoderThreads, TasksThatStartAfterTheirFrameTakeNothing) {
  const auto frame = DetailedFrame(256, 48, 0, 31);
  const int64_t rowBytes = 256 * 2;
  CorDecoder one(1);
  const CorDecodeRun reference = CorRunDecode(one, frame, kCorPixel2vuy, 1, 256, 48, rowBytes);
  ASSERT_EQ(reference.result, int32_t(frame.size()));
  dispatch::setPoolSizeForTesting(2);
  for (dispatch::Mode mode : {dispatch::Mode::Pool, dispatch::Mode::Shuffle}) {
    dispatch::setMode(mode, 7);
    for (int decoders = 0; decoders < 8; ++decoders) {
      CorDecoder decoder(8);
      for (int i = 0; i < 6; ++i) {
        const CorDecodeRun run = CorRunDecode(decoder, frame, kCorPixel2vuy, 1, 256, 48, rowBytes);
        ASSERT_EQ(run.result, int32_t(frame.size())) << int(mode) << " " << decoders << " " << i;
        ASSERT_EQ(run.pixels, reference.pixels) << int(mode) << " " << decoders << " " << i;
      }
    }
  }
  dispatch::setPoolSizeForTesting(0);
}

// Several decoders at once, each started from a task on a small pool: the
// group waits inside pool tasks run queued work, so nothing deadlocks.
struct NestedDecode {
  const std::vector<uint8_t>* frame;
  std::vector<uint8_t> pixels;
  int32_t result = 0;
};

void DecodeOnPool(void* argument) {
  auto* job = static_cast<NestedDecode*>(argument);
  CorDecoder decoder(0);
  const CorDecodeRun run = CorRunDecode(decoder, *job->frame, kCorPixel2vuy, 1, 96, 64, 6 * 32);
  job->result = run.result;
  job->pixels = run.pixels;
}

TEST_F(CorDecoderThreads, DecodesNestedInPoolTasks) {
  dispatch::setPoolSizeForTesting(2);
  const auto frame = DetailedFrame(96, 64, 0, 5);
  CorDecoder direct(1);
  const CorDecodeRun expected = CorRunDecode(direct, frame, kCorPixel2vuy, 1, 96, 64, 6 * 32);
  std::vector<NestedDecode> jobs(6);
  dispatch::Group* group = dispatch::groupCreate();
  for (auto& job : jobs) {
    job.frame = &frame;
    dispatch::groupPost(group, dispatch::getGlobalQueue(), &job, DecodeOnPool);
  }
  dispatch::groupWait(group);
  dispatch::release(group);
  for (const auto& job : jobs) {
    EXPECT_EQ(job.result, int32_t(frame.size()));
    EXPECT_EQ(job.pixels, expected.pixels);
  }
  dispatch::setPoolSizeForTesting(0);
}

// Allocation failures injected on worker threads.
std::thread::id gCaller;
std::atomic<int> gFailures{0};
size_t gFailAtLeast = 0, gFailBelow = 0;

void* FailOnWorkers(size_t bytes) {
  if (std::this_thread::get_id() != gCaller && bytes >= gFailAtLeast && bytes < gFailBelow) {
    gFailures.fetch_add(1);
    return nullptr;
  }
  return std::malloc(bytes);
}

TEST_F(CorDecoderThreads, BufferAllocationFailureOnWorkerReachesCaller) {
  const auto frame = DetailedFrame(128, 64, 0, 9);
  // Every component is cut across pieces, so the workers gather them into
  // buffers of their own; those allocations fail.
  std::vector<size_t> cuts;
  for (size_t at = 300; at < frame.size(); at += 5) cuts.push_back(at);
  gCaller = std::this_thread::get_id();
  gFailAtLeast = 1;
  gFailBelow = 4096;
  gFailures = 0;
  CorDecoder decoder(4);
  CorSetAllocHookForTesting(FailOnWorkers);
  EXPECT_THROW(CorRunDecode(decoder, frame, kCorPixel2vuy, 1, 128, 64, 256, 0xA5, 0, cuts), std::bad_alloc);
  CorSetAllocHookForTesting(nullptr);
  EXPECT_GT(gFailures.load(), 0);
  // The decoder is still usable afterwards.
  EXPECT_EQ(CorRunDecode(decoder, frame, kCorPixel2vuy, 1, 128, 64, 256, 0xA5, 0, cuts).result,
            int32_t(frame.size()));
}

TEST_F(CorDecoderThreads, NoWorkerStateMeansAllocationFailure) {
  const auto frame = DetailedFrame(64, 32, 0, 2);
  gCaller = std::this_thread::get_id();
  gFailAtLeast = 8192;  // the per-task state block
  gFailBelow = SIZE_MAX;
  CorDecoder decoder(3);
  CorSetAllocHookForTesting(FailOnWorkers);
  EXPECT_THROW(CorRunDecode(decoder, frame, kCorPixel2vuy, 1, 64, 32, 128), std::bad_alloc);
  CorSetAllocHookForTesting(nullptr);
}

}  // namespace
