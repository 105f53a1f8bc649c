// Several frames of a stream decoded at once, each by a decoder of its own on
// a thread of its own, and taken back in stream order: what keeps every
// thread of the dispatch pool busy when one frame alone does not.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

// Seconds during which at least one frame was being decoded.
class MediaBusyClock {
 public:
  void begin();
  void end();
  double seconds();

 private:
  std::mutex mutex_;
  int32_t active_ = 0;
  std::chrono::steady_clock::time_point since_;
  double seconds_ = 0;
};

// Decoders that each decode one frame at a time on a thread of their own:
// frame k goes to decoder k mod n, and frames come back in the order they
// went in. A decoder's failure comes back in place of its frame. A Decoder
// has `void decode(const Unit& unit, int32_t index, Frame* out)`; the frame
// it fills stays its own until the decoder is given its next unit.
template <class Decoder, class Unit, class Frame>
class MediaDecodePipeline {
 public:
  using Take = std::function<void(const Frame&)>;

  explicit MediaDecodePipeline(std::vector<std::unique_ptr<Decoder>> decoders) {
    for (auto& decoder : decoders) {
      lanes_.push_back(std::make_unique<Lane>());
      lanes_.back()->decoder = std::move(decoder);
    }
    for (auto& lane : lanes_) lane->thread = std::thread([this, l = lane.get()] { run(*l); });
  }
  // Waits for the frames being decoded; those not taken are dropped.
  ~MediaDecodePipeline() {
    for (auto& lane : lanes_) {
      std::lock_guard<std::mutex> lock(lane->mutex);
      lane->stop = true;
      lane->changed.notify_all();
    }
    for (auto& lane : lanes_) lane->thread.join();
  }
  MediaDecodePipeline(const MediaDecodePipeline&) = delete;
  MediaDecodePipeline& operator=(const MediaDecodePipeline&) = delete;

  // Gives the unit to the next decoder in turn, after taking the earlier
  // frame that decoder still holds.
  void submit(Unit&& unit, int32_t index, const Take& take) {
    Lane& lane = *lanes_[size_t(next_)];
    if (lane.held) takeFrom(lane, take);
    lane.held = true;
    {
      std::lock_guard<std::mutex> lock(lane.mutex);
      lane.unit = std::move(unit);
      lane.index = index;
      lane.state = kQueued;
    }
    lane.changed.notify_all();
    next_ = (next_ + 1) % int32_t(lanes_.size());
  }

  // Takes every frame still held, oldest first.
  void drain(const Take& take) {
    for (size_t k = 0; k < lanes_.size(); ++k) {
      Lane& lane = *lanes_[(size_t(next_) + k) % lanes_.size()];
      if (lane.held) takeFrom(lane, take);
    }
  }

  // Decodes `first` and then every unit `next(&unit, index)` gives until it
  // answers false, taking each frame back in stream order. A unit that `next`
  // cannot give (it throws) fails after every frame before it has been taken.
  template <class Next>
  void decodeAll(Unit first, Next&& next, const Take& take) {
    std::exception_ptr readFailure;
    Unit unit = std::move(first);
    for (int32_t submitted = 0;;) {
      submit(std::move(unit), submitted++, take);
      try {
        unit = Unit{};
        if (!next(&unit, submitted)) break;
      } catch (...) {
        readFailure = std::current_exception();
        break;
      }
    }
    drain(take);
    if (readFailure) std::rethrow_exception(readFailure);
  }

  double busySeconds() { return clock_.seconds(); }

 private:
  enum State { kIdle, kQueued, kDone };
  struct Lane {
    std::unique_ptr<Decoder> decoder;
    std::mutex mutex;
    std::condition_variable changed;
    State state = kIdle;  // under the mutex; the submitting thread alone leaves kDone
    bool stop = false;
    bool held = false;  // the submitting thread's own: a frame given and not yet taken
    Unit unit;
    int32_t index = 0;
    Frame frame;
    std::exception_ptr error;
    std::thread thread;
  };

  void run(Lane& lane) {
    std::unique_lock<std::mutex> lock(lane.mutex);
    for (;;) {
      lane.changed.wait(lock, [&] { return lane.stop || lane.state == kQueued; });
      if (lane.stop) return;
      lock.unlock();
      clock_.begin();
      try {
        lane.decoder->decode(lane.unit, lane.index, &lane.frame);
      } catch (...) {
        lane.error = std::current_exception();
      }
      clock_.end();
      lock.lock();
      lane.state = kDone;
      lane.changed.notify_all();
    }
  }

  void takeFrom(Lane& lane, const Take& take) {
    {
      std::unique_lock<std::mutex> lock(lane.mutex);
      lane.changed.wait(lock, [&] { return lane.state == kDone; });
      lane.state = kIdle;
    }
    lane.held = false;
    if (lane.error) std::rethrow_exception(std::exchange(lane.error, nullptr));
    take(lane.frame);
  }

  std::vector<std::unique_ptr<Lane>> lanes_;
  int32_t next_ = 0;
  MediaBusyClock clock_;
};
