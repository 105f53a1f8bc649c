// The principal object polled from the host's threads while a transcode
// thread changes the job state (run under the thread sanitizer too).
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "export_transcoder/plugin/KXExportSRV.h"

namespace {

TEST(KXExportSRVPolling, StatusProgressAndCancelFromOtherThreads) {
  KXExportSRV srv;
  std::atomic<bool> done = false;
  std::atomic<int> wellFormed = 0, texts = 0;
  std::thread poller([&] {
    while (!done) {
      const std::string text = srv.statusMessage();
      const double p = srv.percentDone();
      ++texts;
      if (text == "Encoding done" || text.find("% Done, ") != std::string::npos) ++wellFormed;
      if (p > 50) srv.cancelForPause(false);
    }
  });
  for (int i = 0; i <= 100; ++i) {
    srv.videoOnly = (i % 2) == 0;
    srv.audioOnly = (i % 3) == 0;
    srv.getCancelSetPercent(double(i));
    std::this_thread::yield();
  }
  // Wait until the poller has seen the final progress at least once.
  const int seen = texts.load();
  while (texts.load() < seen + 2) std::this_thread::yield();
  done = true;
  poller.join();
  EXPECT_EQ(wellFormed.load(), texts.load());
  EXPECT_EQ(srv.statusMessage(), "Encoding done");
  EXPECT_TRUE(srv.cancel());
}

}  // namespace
