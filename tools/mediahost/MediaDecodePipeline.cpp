// The clock of the frames a decode pipeline has in flight.
#include "tools/mediahost/MediaDecodePipeline.h"

void MediaBusyClock::begin() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (active_++ == 0) since_ = std::chrono::steady_clock::now();
}

void MediaBusyClock::end() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (--active_ == 0)
    seconds_ += std::chrono::duration<double>(std::chrono::steady_clock::now() - since_).count();
}

double MediaBusyClock::seconds() {
  std::lock_guard<std::mutex> lock(mutex_);
  return seconds_;
}
