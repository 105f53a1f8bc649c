// Coded-frame buffers, result entries and job slots are reused: once the
// pool has run as many frames at once as it has workers, coding more frames
// allocates nothing. The program counts every operator new of the process.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>
#include <vector>

#include "KXEncodeTestSupport.h"
#include "export_transcoder/encode/KXEncodeWorkerPool.h"
#include "test_support/ReplacedOperatorNew.h"

namespace {
std::atomic<uint64_t> gAllocations{0};
}  // namespace

void* TestAllocate(std::size_t size) {
  ++gAllocations;
  return std::malloc(size ? size : 1);
}

namespace {

// Held until the warm-up has given every worker a frame.
std::atomic<bool> gWarmUpDone{false};

// Copies the first v210 word; allocates nothing.
class CopyEncoder : public KXFrameEncoder {
 public:
  int32_t open(std::string) override { return 1; }
  uint32_t codedFrameSize() override { return 64; }
  int32_t encodeFrame(KXFrameEncodeRecord* r) override {
    while (!gWarmUpDone) std::this_thread::yield();
    std::memcpy(r->outputBuffer, r->sourcePicture, 4);
    r->codedBytes = 64;
    return 0;
  }
};

TEST(KXEncodeWorkerPoolAllocationTest, AllocationCountIsFlatAfterWarmUp) {
  KXEncodeWorkerPool pool("MEFT_KX_AVC_I_50_1080_5994i", 3,
                          [] { return std::unique_ptr<KXFrameEncoder>(new CopyEncoder); });
  ASSERT_EQ(pool.setupStatus(), kKXPoolReady);
  const uint32_t workers = pool.workerCount();
  ASSERT_EQ(workers, 6u);
  const KXEncodeJob format = kxtest::SourceFormat(kKXPixel2vuy, 1920, 8);
  pool.setSourceFormat(format);
  std::vector<uint8_t> source(3840 * 8, 100);

  // Warm-up: every worker busy at once, every result held, then all given back.
  std::vector<KXEncodedFrameBuffer*> held;
  for (uint32_t i = 0; i < workers; ++i)
    EXPECT_TRUE(pool.submitFrame(source.data(), 3840, 8, 1920, int32_t(i), source.size()));
  EXPECT_FALSE(pool.hasFreeWorker());
  gWarmUpDone = true;
  for (uint32_t i = 0; i < workers; ++i) held.push_back(pool.takeNextResult());
  for (KXEncodedFrameBuffer* b : held) {
    ASSERT_NE(b, nullptr);
    pool.recycleBuffer(b);
  }
  const uint32_t buffers = pool.buffersCreated();
  EXPECT_EQ(buffers, workers);

  // The transcode loop's pattern, never more frames outstanding than workers.
  const uint64_t before = gAllocations.load();
  uint32_t submitted = workers, taken = workers, bad = 0;
  while (taken < 10000) {
    while (submitted < 10000 && submitted - taken < workers) {
      pool.waitForFreeWorker();
      if (!pool.submitFrame(source.data(), 3840, 8, 1920, int32_t(submitted), source.size())) ++bad;
      ++submitted;
    }
    KXEncodedFrameBuffer* b = pool.takeNextResult();
    if (!b || b->tag != taken || b->length != 64 || b->status != 0) ++bad;
    if (b) pool.recycleBuffer(b);
    ++taken;
  }
  const uint64_t after = gAllocations.load();
  EXPECT_EQ(bad, 0u);
  EXPECT_EQ(after - before, 0u);
  EXPECT_EQ(pool.buffersCreated(), buffers);
}

}  // namespace
