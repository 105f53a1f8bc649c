// Job batches of the frame driver under stress: 10^5 batches over 1 to 10
// workers while another thread wakes every worker and the master again and
// again. No item runs outside its batch, and every batch runs each item once.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "avc_encoder/library/AvcEncoder.h"
#include "avc_encoder/library/internal/AvcEncoderContext.h"

namespace {

struct Watch {
  std::atomic<bool> open{false};
  std::atomic<int64_t> items{0};
  std::atomic<int64_t> outside{0};
};

void OnItem(void* c, int, int kind, int) {
  auto* w = static_cast<Watch*>(c);
  if (!w->open.load()) w->outside.fetch_add(1);
  if (kind >= 0) w->items.fetch_add(1);
}

TEST(AvcBatches, SpuriousWakeUpsNeverOverlapBatches) {
  int64_t batches = 0;
  for (uint8_t workers = 1; workers <= 10; ++workers) {
    avcuEncoderContext* e = nullptr;
    const avcuOpenParams p{workers, 40};
    ASSERT_EQ(avcuOpenEncoder(&p, &e), kAvcuOk);
    Watch w;
    avciSetDriverHooksForTesting(e, {&w, nullptr, OnItem, nullptr});
    std::atomic<bool> stop{false};
    std::thread waker([&] {
      while (!stop.load()) {
        encBroadcastCondition(&e->intra.work);
        encBroadcastCondition(&e->intra.done);
        std::this_thread::yield();
      }
    });
    int64_t expected = 0;
    for (int b = 0; b < 10000; ++b) {
      const int8_t last = int8_t(b % 12);  // 1 to 12 items, more or fewer than the workers
      w.open.store(true);
      avciRunBatch(e, kAvciJobNothing, last, 0);
      w.open.store(false);
      expected += last + 1;
      ASSERT_EQ(w.items.load(), expected) << "workers " << int(workers) << " batch " << b;
      ++batches;
    }
    stop.store(true);
    waker.join();
    EXPECT_EQ(w.outside.load(), 0) << "items ran after their batch had ended";
    EXPECT_EQ(avcuCloseEncoder(e), kAvcuOk);
  }
  EXPECT_EQ(batches, 100000);
}

}  // namespace
