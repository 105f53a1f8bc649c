// Halvern compression sessions over the registry of fake compressors.
#include "platform/halvern/HalvernCompressionSession.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/PlatformGuard.h"

// Runs compression sessions whose frames are plain pixel rows or a checksum, as chosen by the
// compressor registered for the codec type. Create copies that compressor into the session;
// encoding retains a source buffer and processes it on the caller's thread or queues it for the
// session's own thread. Processing compresses the frame, gives the source back, and then delivers
// the result or holds it until a reorder group is full. One global mutex covers the registry, the
// counters and the last description, while each session has its own for the queue and flush
// requests. Complete all frames before releasing a session, since release drops what is still
// queued or held.
struct TRQCompressionSessionOptions {
  bool allowFrameTimeChanges = false;
  bool durationsNeeded = false;
  std::map<std::pair<OSType, OSType>, std::vector<uint8_t>> properties;
};

// The output callback gets a pointer to a frame that is local to process or deliverHeld, so the
// frame and its data pointer are valid only during the callback.
struct TRQEncodedFrame {
  std::vector<uint8_t> data;
  TRQTimeValue64 displayTimeStamp = 0;
  TRQTimeValue64 decodeTimeStamp = 0;
  OSStatus status = 0;  // non-zero: delivered as a failure without a frame
};

namespace {

// Guards the registry, gCounts and gLast. It is not recursive, so code that holds it must not call
// Count or the public functions that lock it.
std::mutex gRegistryMutex;
std::map<OSType, TRQFakeCompressor>& Registry() {
  // Built on first use, so registering from another file's static initializer does not depend on
  // initialization order.
  static std::map<OSType, TRQFakeCompressor> registry;
  return registry;
}
TRQCompressionSessionCounts gCounts;
TRQCompressionSessionDescription gLast;

template <class Change>
void Count(Change&& change) {
  std::lock_guard<std::mutex> hold(gRegistryMutex);
  change(gCounts);
}

// The result depends on byte order as well as content. Empty input returns the start value
// 2166136261.
uint32_t Fnv1a(const std::vector<uint8_t>& bytes) {
  uint32_t h = 2166136261u;
  for (uint8_t b : bytes) h = (h ^ b) * 16777619u;
  return h;
}

// Writes the lowest bytes of the value, highest first: 0x1234 in 4 bytes becomes 00 00 12 34.
void PutBigEndian(std::vector<uint8_t>& out, uint64_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(uint8_t(value >> (8 * i)));
}

// One accepted source frame waiting to be compressed.
struct SourceFrame {
  // Holds the one reference taken in TRQCompressionSessionEncodeFrame. Copying the struct does not
  // retain again, so finishSource must run exactly once per accepted frame.
  PWPixelBufferRef buffer = nullptr;
  TRQTimeValue64 displayTimeStamp = 0;
  TRQSourceTrackingCallbackRecord tracking;
  bool failInDelivery = false;
};

}  // namespace

struct TRQCompressionSession {
  // A private copy: registering or removing a codec type later does not affect a session that
  // already exists.
  TRQFakeCompressor compressor;
  TRQEncodedFrameOutputRecord output;
  int32_t width = 0, height = 0;

  // Guarded by mutex: the source queue of the delivery thread, flush requests.
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<SourceFrame> queue;
  // Running totals, not flags: with 3 asked and 2 done, one flush is outstanding, and each waiter
  // compares flushesDone with its own number.
  uint64_t flushesAsked = 0, flushesDone = 0;
  bool stopping = false;
  std::thread thread;

  // Used by the delivering side only (the caller's thread or the delivery thread).
  std::vector<TRQEncodedFrame> held;
  // Counts from 0 in delivery order, independent of the display time stamps.
  TRQTimeValue64 nextDecodeTimeStamp = 0;

  // Copies the pixel rows under the buffer's lock, then returns either that copy or a 12-byte
  // record made from it.
  TRQEncodedFrame compress(const SourceFrame& source) {
    TRQEncodedFrame frame;
    frame.displayTimeStamp = source.displayTimeStamp;
    // A failed frame carries only its time stamp and status, and it still passes through
    // reordering and takes a decode time stamp.
    if (source.failInDelivery) {
      frame.status = compressor.failStatus;
      return frame;
    }
    std::vector<uint8_t> copy;
    PWPixelBufferLockBaseAddress(source.buffer, 0);
    const uint8_t* base = PWPixelBufferGetBaseAddress(source.buffer);
    const int64_t rowBytes = PWPixelBufferGetBytesPerRow(source.buffer);
    const int64_t rowLength = PWPixelFormatRowBytes(PWPixelBufferGetPixelFormatType(source.buffer),
                                                    PWPixelBufferGetWidth(source.buffer));
    const int32_t rows = PWPixelBufferGetHeight(source.buffer);
    // Rows are joined without their padding: with 8 bytes of pixels in rows 16 bytes apart, 3 rows
    // give 24 bytes. If there is no base address or the lengths do not fit, the copy stays empty.
    if (base && rowLength > 0 && rowLength <= rowBytes) {
      copy.reserve(size_t(rowLength) * size_t(rows));
      for (int32_t y = 0; y < rows; ++y)
        copy.insert(copy.end(), base + y * rowBytes, base + y * rowBytes + rowLength);
    }
    PWPixelBufferUnlockBaseAddress(source.buffer, 0);
    if (compressor.output == TRQFakeCompressor::kChecksum) {
      // Eight bytes of time stamp, then four of checksum, so equal pictures at different times
      // still give different data.
      PutBigEndian(frame.data, uint64_t(source.displayTimeStamp), 8);
      PutBigEndian(frame.data, Fnv1a(copy), 4);
    } else {
      frame.data = std::move(copy);
    }
    return frame;
  }

  // The session is done with a source frame: its reference goes, then the
  // owner hears of it.
  static void finishSource(const SourceFrame& source, uint32_t flags) {
    PWPixelBufferRelease(source.buffer);
    if (source.tracking.sourceTrackingCallback)
      source.tracking.sourceTrackingCallback(
          source.tracking.sourceTrackingRefCon,
          flags | kTRQSourceTracking_ReleasedPixelBuffer | kTRQSourceTracking_LastCall, nullptr);
  }

  void deliver(TRQEncodedFrame& frame) {
    frame.decodeTimeStamp = nextDecodeTimeStamp++;
    Count([](TRQCompressionSessionCounts& c) { ++c.framesDelivered; });
    output.encodedFrameOutputCallback(output.encodedFrameOutputRefCon, this, frame.status,
                                      frame.status ? nullptr : &frame, nullptr);
  }

  // Delivers the held frames last one first, then the others in order.
  void deliverHeld() {
    // With a reorder group of 3, display stamps 0, 1, 2 go out as 2, 0, 1 with rising decode
    // stamps. An incomplete group, as left at a flush, is rotated the same way.
    if (held.empty()) return;
    std::vector<TRQEncodedFrame> run;
    // Emptying held before the callbacks run lets a callback encode another frame on the same
    // thread without changing the list being walked.
    run.swap(held);
    if (compressor.reorderGroup >= 2) std::rotate(run.begin(), run.end() - 1, run.end());
    for (TRQEncodedFrame& frame : run) deliver(frame);
  }

  void process(const SourceFrame& source) {
    TRQEncodedFrame frame = compress(source);
    // The source is given back before the output callback runs; for a held frame that can be long
    // before its delivery.
    finishSource(source, kTRQSourceTracking_FrameWasEncoded);
    if (compressor.reorderGroup < 2) {
      deliver(frame);
      return;
    }
    held.push_back(std::move(frame));
    if (held.size() >= compressor.reorderGroup) deliverHeld();
  }

  // Body of the delivery thread. Queued frames go before flushes, so a flush starts only once the
  // queue is empty and covers the frames accepted before it was asked for.
  void run() {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      changed.wait(lock, [&] { return stopping || !queue.empty() || flushesAsked > flushesDone; });
      // Tested before the queue, so a release does not wait for the remaining frames to be
      // compressed.
      if (stopping) break;
      if (!queue.empty()) {
        SourceFrame source = queue.front();
        queue.pop_front();
        // Unlocked while sleeping and processing, so callers can keep queuing and a callback may
        // itself encode a frame without deadlock.
        lock.unlock();
        if (compressor.deliveryDelayMicroseconds)
          std::this_thread::sleep_for(std::chrono::microseconds(compressor.deliveryDelayMicroseconds));
        process(source);
        lock.lock();
        continue;
      }
      // Read before unlocking: a request that arrives during deliverHeld gets a higher number and
      // another round. If 2 was read and 3 arrives meanwhile, only 2 is marked done.
      const uint64_t asked = flushesAsked;
      lock.unlock();
      deliverHeld();
      lock.lock();
      flushesDone = asked;
      changed.notify_all();
    }
    // Released before completion: what is still queued is dropped.
    for (const SourceFrame& source : queue) finishSource(source, kTRQSourceTracking_FrameWasDropped);
    queue.clear();
  }
};

OSStatus TRQCompressionSessionOptionsCreate(BFAllocatorRef, TRQCompressionSessionOptionsRef* optionsOut) {
  return PlatformGuarded<OSStatus>(kTRQParamErr, [&]() -> OSStatus {
    if (!optionsOut) return kTRQParamErr;
    *optionsOut = new TRQCompressionSessionOptions;
    return 0;
  });
}

OSStatus TRQCompressionSessionOptionsSetAllowFrameTimeChanges(TRQCompressionSessionOptionsRef options,
                                                              bool allow) {
  if (!options) return kTRQParamErr;
  options->allowFrameTimeChanges = allow;
  return 0;
}

OSStatus TRQCompressionSessionOptionsSetDurationsNeeded(TRQCompressionSessionOptionsRef options,
                                                        bool needed) {
  if (!options) return kTRQParamErr;
  options->durationsNeeded = needed;
  return 0;
}

OSStatus TRQCompressionSessionOptionsSetProperty(TRQCompressionSessionOptionsRef options,
                                                 OSType propertyClass, OSType propertyID, uint32_t valueSize,
                                                 const void* value) {
  return PlatformGuarded<OSStatus>(kTRQParamErr, [&]() -> OSStatus {
    if (!options || (valueSize && !value)) return kTRQParamErr;
    const auto* bytes = static_cast<const uint8_t*>(value);
    // The bytes are copied, so the caller's memory is not needed afterwards. Setting the same
    // class and ID again replaces the value, and size 0 stores an empty one.
    options->properties[{propertyClass, propertyID}].assign(bytes, bytes + valueSize);
    return 0;
  });
}

// Creating a session only reads the options, so they can be released as soon as it returns.
void TRQCompressionSessionOptionsRelease(TRQCompressionSessionOptionsRef options) { delete options; }

OSStatus TRQCompressionSessionCreate(BFAllocatorRef, int32_t width, int32_t height, OSType codecType,
                                     TRQTimeScale timeScale, TRQCompressionSessionOptionsRef options,
                                     BFDictionaryRef, const TRQEncodedFrameOutputRecord* outputRecord,
                                     TRQCompressionSessionRef* sessionOut) {
  return PlatformGuarded<OSStatus>(kTRQParamErr, [&]() -> OSStatus {
    if (!sessionOut) return kTRQParamErr;
    *sessionOut = nullptr;
    if (width <= 0 || height <= 0 || timeScale <= 0 || !outputRecord ||
        !outputRecord->encodedFrameOutputCallback)
      return kTRQParamErr;
    // Owned here until the end, so an early return, such as for an unregistered codec type, frees
    // the session and leaves the output null.
    auto session = std::make_unique<TRQCompressionSession>();
    {
      std::lock_guard<std::mutex> hold(gRegistryMutex);
      auto found = Registry().find(codecType);
      if (found == Registry().end()) return kTRQNoCodecErr;
      session->compressor = found->second;
      // Overwritten by each creation that finds its codec type. A quality of -1 means that no
      // four-byte quality property was given.
      gLast = TRQCompressionSessionDescription{width, height, codecType, timeScale, false, false, -1};
      if (options) {
        gLast.allowFrameTimeChanges = options->allowFrameTimeChanges;
        gLast.durationsNeeded = options->durationsNeeded;
        auto quality = options->properties.find({SVFourCC("icso"), SVFourCC("qual")});
        if (quality != options->properties.end() && quality->second.size() == 4) {
          uint32_t q = 0;
          // Copied as raw bytes in the machine's own byte order.
          std::memcpy(&q, quality->second.data(), 4);
          gLast.quality = q;
        }
      }
    }
    session->output = *outputRecord;
    session->width = width;
    session->height = height;
    // Started only after the output record is stored, because the thread reads it without a lock.
    if (session->compressor.deliverOnThread) {
      TRQCompressionSession* s = session.get();
      session->thread = std::thread([s] { s->run(); });
    }
    // The block above has let go of the global mutex, which Count takes again.
    Count([](TRQCompressionSessionCounts& c) {
      ++c.created;
      ++c.live;
    });
    *sessionOut = session.release();
    return 0;
  });
}

OSStatus TRQCompressionSessionEncodeFrame(TRQCompressionSessionRef session, PWPixelBufferRef pixelBuffer,
                                          TRQTimeValue64 displayTimeStamp, TRQTimeValue64, uint32_t, void*,
                                          const TRQSourceTrackingCallbackRecord* sourceTrackingCallback,
                                          void*) {
  return PlatformGuarded<OSStatus>(kTRQParamErr, [&]() -> OSStatus {
    if (!session || !pixelBuffer) return kTRQParamErr;
    const bool failHere = displayTimeStamp == session->compressor.failAtFrame;
    // Refused before anything is retained or counted, so the caller gets the status and no
    // callback. With failInDelivery the frame is accepted and the failure reaches the output
    // callback instead.
    if (failHere && !session->compressor.failInDelivery) return session->compressor.failStatus;
    SourceFrame source;
    source.buffer = PWPixelBufferRetain(pixelBuffer);
    source.displayTimeStamp = displayTimeStamp;
    if (sourceTrackingCallback) source.tracking = *sourceTrackingCallback;
    source.failInDelivery = failHere;
    Count([](TRQCompressionSessionCounts& c) { ++c.framesAccepted; });
    if (session->compressor.deliverOnThread) {
      std::lock_guard<std::mutex> hold(session->mutex);
      session->queue.push_back(source);
      session->changed.notify_all();
    } else {
      // Without a thread, the tracking callback, and the output callback for any group now full,
      // run before this call returns.
      session->process(source);
    }
    return 0;
  });
}

OSStatus TRQCompressionSessionCompleteFrames(TRQCompressionSessionRef session, bool completeAllFrames,
                                             TRQTimeValue64, TRQTimeValue64) {
  if (!session) return kTRQParamErr;
  Count([](TRQCompressionSessionCounts& c) { ++c.completeCalls; });
  // Runs before the flush, and also when completeAllFrames is false; that case then returns 0
  // without delivering anything.
  if (session->compressor.onComplete) session->compressor.onComplete();
  if (!completeAllFrames) return 0;
  if (session->compressor.deliverOnThread) {
    std::unique_lock<std::mutex> lock(session->mutex);
    // The wait ends when the delivery thread has reached this number. That thread must not make
    // this call from a callback, as it would wait for itself.
    const uint64_t ticket = ++session->flushesAsked;
    session->changed.notify_all();
    session->changed.wait(lock, [&] { return session->flushesDone >= ticket; });
  } else {
    session->deliverHeld();
  }
  return session->compressor.completeStatus;
}

void TRQCompressionSessionRelease(TRQCompressionSessionRef session) {
  if (!session) return;
  if (session->compressor.onRelease) session->compressor.onRelease();
  if (session->thread.joinable()) {
    {
      std::lock_guard<std::mutex> hold(session->mutex);
      // Changed under the mutex so the thread cannot miss it between testing its condition and
      // going to sleep. The join has to finish before the delete, since the thread uses the
      // session to its end.
      session->stopping = true;
      session->changed.notify_all();
    }
    session->thread.join();
  }
  Count([](TRQCompressionSessionCounts& c) {
    ++c.released;
    --c.live;
  });
  delete session;
}

const uint8_t* TRQEncodedFrameGetDataPtr(TRQEncodedFrameRef frame) {
  // Points into the frame's own storage; nothing is copied for the caller.
  return frame ? frame->data.data() : nullptr;
}

uint32_t TRQEncodedFrameGetDataSize(TRQEncodedFrameRef frame) {
  return frame ? uint32_t(frame->data.size()) : 0;
}

TRQTimeValue64 TRQEncodedFrameGetDecodeTimeStamp(TRQEncodedFrameRef frame) {
  return frame ? frame->decodeTimeStamp : 0;
}

TRQTimeValue64 TRQEncodedFrameGetDisplayTimeStamp(TRQEncodedFrameRef frame) {
  return frame ? frame->displayTimeStamp : 0;
}

void TRQRegisterFakeCompressor(OSType codecType, TRQFakeCompressor compressor) {
  std::lock_guard<std::mutex> hold(gRegistryMutex);
  // Replaces an earlier entry for the same codec type.
  Registry()[codecType] = std::move(compressor);
}

void TRQUnregisterFakeCompressor(OSType codecType) {
  std::lock_guard<std::mutex> hold(gRegistryMutex);
  Registry().erase(codecType);
}

TRQCompressionSessionCounts TRQCompressionSessionGetCounts() {
  std::lock_guard<std::mutex> hold(gRegistryMutex);
  // Returned by value under the lock, so the caller holds a snapshot that later calls do not
  // change.
  return gCounts;
}

TRQCompressionSessionDescription TRQCompressionSessionDescribeLast() {
  std::lock_guard<std::mutex> hold(gRegistryMutex);
  return gLast;
}
