// Test helpers: threads and open file descriptors of this process, for tests
// that check that a call leaves none behind.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <thread>

#include <sys/syscall.h>
#include <unistd.h>

namespace suite_testing {

inline size_t EntriesIn(const char* folder) {
  size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++n;
  return n;
}

inline size_t OpenDescriptorCount() { return EntriesIn("/proc/self/fd"); }

// Threads of this process. The first call makes and joins a thread before
// counting, so that a sanitizer's helper thread (started with the process's
// first thread) is counted from the start; it counts once that thread has
// left the list (a joined thread can stay listed for a moment), so that the
// count it gives is one that a later settled count can equal.
inline size_t ThreadCount() {
  static const bool warmedUp = [] {
    long tid = 0;
    std::thread([&tid] { tid = syscall(SYS_gettid); }).join();
    const std::filesystem::path entry = "/proc/self/task/" + std::to_string(tid);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::filesystem::exists(entry) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
  }();
  (void)warmedUp;
  return EntriesIn("/proc/self/task");
}

// The thread count once it is n, or what it is after 5 s: a joined thread
// can stay listed for a moment while the system finishes it.
inline size_t SettledThreadCount(size_t n) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  size_t count = ThreadCount();
  while (count != n && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    count = ThreadCount();
  }
  return count;
}

}  // namespace suite_testing
