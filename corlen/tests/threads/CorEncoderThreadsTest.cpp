// The encoder's worker pool: bytes independent of worker count and task
// order, concurrent encoders, and failures on workers reaching the caller.
#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <thread>

#include "corlen/common/CorMemory.h"
#include "corlen/testing/CorEncodeHarness.h"
#include "platform/dispatch/dispatch.h"

namespace {

// Encodes small pictures and holds the frame bytes against a reference from another encoder while
// the worker count, the dispatch mode or the allocator changes underneath. The mode and the
// allocation hook are set through free functions and outlast a test body, so TearDown puts both
// back even when an ASSERT leaves a test early. The failure tests drive a shared hook through two
// counters: they set the counters, install the hook, expect std::bad_alloc, remove the hook and
// then encode again to show that work resumes.
class CorEncoderThreads : public ::testing::Test {
 protected:
  void TearDown() override {
    dispatch::setMode(dispatch::Mode::Pool);
    CorSetAllocHookForTesting(nullptr);
  }
};

TEST_F(CorEncoderThreads, BytesIndependentOfWorkersAndOrder) {
  struct Case {
    uint32_t format, profile;
    int32_t fieldMode;
    uint8_t alpha;
  };
  const Case cases[] = {{kCorPixelV210, kCorProfile422, 1, 0},
                        {kCorPixel2vuy, kCorProfile422Kesto, 0, 0},
                        {kCorPixelY408, kCorProfile4444, 0, 1}};
  const CorPicture picture = CorMakePicture(CorContent::ZonePlate, 333, 170, 3);
  for (const Case& c : cases) {
    const CorSource source = CorMakeSource(picture, c.format);
    CorEncodeParams params = CorParamsFor(c.profile, 333, 170, c.format, c.fieldMode);
    params.preserveAlpha = c.alpha;
    params.maxFrameBytes /= 3;  // make the rate control work: search and trim
    // Keeps the target at eight ninths of the reduced limit: a limit of 90000 bytes gives a target
    // of 80000. 8LL makes the product 64-bit, so a large limit cannot overflow before the
    // division.
    params.targetFrameBytes = int32_t(8LL * params.maxFrameBytes / 9);
    CorEncoder one(1);
    const CorEncodeResult reference = CorRunEncode(one, source.image, params);
    ASSERT_EQ(reference.status, 0);
    for (int32_t workers : {1, 2, 0, 16}) {
      for (dispatch::Mode mode : {dispatch::Mode::Pool, dispatch::Mode::Shuffle, dispatch::Mode::Serial}) {
        // Set before the encoder is built, so that its construction and its encode both happen
        // under the mode being tested.
        dispatch::setMode(mode, uint32_t(workers + 7));
        CorEncoder encoder(workers);
        const CorEncodeResult r = CorRunEncode(encoder, source.image, params);
        EXPECT_EQ(r.frame, reference.frame) << workers << " workers, mode " << int(mode);
      }
      // The inner loop ends in Serial mode; without this the next format's reference would be
      // encoded in that mode instead of Pool.
      dispatch::setMode(dispatch::Mode::Pool);
    }
  }
}

TEST_F(CorEncoderThreads, EncodersRunInParallel) {
  const CorPicture picture = CorMakePicture(CorContent::Texture, 160, 96, 5);
  const CorSource source = CorMakeSource(picture, kCorPixel2vuy);
  const CorEncodeParams params = CorParamsFor(kCorProfile422Varo, 160, 96, kCorPixel2vuy);
  CorEncoder single(1);
  const CorEncodeResult reference = CorRunEncode(single, source.image, params);
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // Each thread owns its encoder, while the source, params and reference are shared by
    // reference. That holds because they are const and the threads are joined before they go out
    // of scope. A difference is counted in an atomic and checked once, after the joins.
    threads.emplace_back([&] {
      CorEncoder encoder(3);
      for (int i = 0; i < 5; ++i)
        if (CorRunEncode(encoder, source.image, params).frame != reference.frame) ++mismatches;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(mismatches.load(), 0);
}

std::atomic<int> gFailFrom{-1};
std::atomic<int> gAllocations{0};
// fetch_add returns the old count, so calls are numbered from 0: with gFailFrom at 2, calls 0 and
// 1 get memory, and call 2 and those after it get null. A negative gFailFrom turns the failures
// off. The variables are atomic because workers may allocate at the same time.
void* FailingAlloc(size_t bytes) {
  const int n = gAllocations.fetch_add(1);
  const int from = gFailFrom.load();
  if (from >= 0 && n >= from) return nullptr;
  return std::malloc(bytes);
}

// An allocation failure on the workers reaches the caller; the next frame
// encodes as if nothing had happened.
TEST_F(CorEncoderThreads, WorkerAllocationFailureReachesTheCaller) {
  const CorPicture picture = CorMakePicture(CorContent::Edges, 250, 80, 2);
  for (uint32_t format : {kCorPixel2vuy, kCorPixelV210}) {
    const CorSource source = CorMakeSource(picture, format);
    const CorEncodeParams params = CorParamsFor(kCorProfile422, 250, 80, format);
    CorEncoder reference(2);
    const CorEncodeResult want = CorRunEncode(reference, source.image, params);
    for (int skip : {0, 1, 2}) {
      CorEncoder encoder(2);
      ASSERT_EQ(CorRunEncode(encoder, source.image, params).frame, want.frame);  // the layout exists
      // From the skip-th allocation on every allocation fails: the worker
      // blocks and their row buffers.
      gAllocations = 0;
      // The counter and threshold are in place before the hook is installed, so call 0 is the
      // first allocation of the failing encode, not one from the warm-up encode above.
      gFailFrom = skip;
      CorSetAllocHookForTesting(FailingAlloc);
      EXPECT_THROW(CorRunEncode(encoder, source.image, params), std::bad_alloc) << skip;
      CorSetAllocHookForTesting(nullptr);
      gFailFrom = -1;
      EXPECT_EQ(CorRunEncode(encoder, source.image, params).frame, want.frame);
    }
  }
}

// A failure while the layout is built leaves no half-built layout behind.
TEST_F(CorEncoderThreads, LayoutAllocationFailureIsRecoverable) {
  const CorPicture small = CorMakePicture(CorContent::Texture, 64, 32, 1);
  const CorPicture large = CorMakePicture(CorContent::Texture, 320, 64, 1);
  const CorSource a = CorMakeSource(small, kCorPixel2vuy), b = CorMakeSource(large, kCorPixel2vuy);
  const CorEncodeParams pa = CorParamsFor(kCorProfile422, 64, 32, kCorPixel2vuy);
  const CorEncodeParams pb = CorParamsFor(kCorProfile422, 320, 64, kCorPixel2vuy);
  CorEncoder fresh(1);
  const CorEncodeResult want = CorRunEncode(fresh, b.image, pb);
  CorEncoder encoder(1);
  // The encoder first completes a 64x32 frame, so the failing 320x64 encode starts from an encoder
  // that already holds a layout for another size.
  ASSERT_EQ(CorRunEncode(encoder, a.image, pa).status, 0);
  gAllocations = 0;
  gFailFrom = 0;
  CorSetAllocHookForTesting(FailingAlloc);
  EXPECT_THROW(CorRunEncode(encoder, b.image, pb), std::bad_alloc);
  CorSetAllocHookForTesting(nullptr);
  gFailFrom = -1;
  EXPECT_EQ(CorRunEncode(encoder, b.image, pb).frame, want.frame);
  EXPECT_EQ(CorRunEncode(encoder, a.image, pa).status, 0);
}

TEST_F(CorEncoderThreads, ConstructorThrowsWhenThePoolCannotBeMade) {
  gAllocations = 0;
  gFailFrom = 0;
  CorSetAllocHookForTesting(FailingAlloc);
  // This encoder is scoped to the macro's own statement, so the name is free again for the one
  // built after the hook is removed.
  EXPECT_THROW(CorEncoder encoder(2), std::bad_alloc);
  CorSetAllocHookForTesting(nullptr);
  gFailFrom = -1;
  CorEncoder encoder(2);
  const CorPicture picture = CorMakePicture(CorContent::Gradient, 32, 16, 1);
  const CorSource source = CorMakeSource(picture, kCorPixel2vuy);
  EXPECT_EQ(CorRunEncode(encoder, source.image, CorParamsFor(kCorProfile422, 32, 16, kCorPixel2vuy)).status,
            0);
}

}  // namespace
