// Halvern compression sessions over the fake compressors; Pixwell buffers over
// caller memory with a release callback.
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/halvern/HalvernCompressionSession.h"

namespace {

constexpr OSType kCodec = SVFourCC("tst1");
constexpr OSType k2vuy = SVFourCC("2vuy");

struct Delivery {
  OSStatus status;
  std::vector<uint8_t> data;
  int64_t decode;
  int64_t display;
  std::thread::id thread;
};

// Encoded frames and released buffers can be reported from a delivery thread, so the callbacks
// change these fields under the mutex. The tests read them without it, after completing or
// releasing the session.
struct Sink {
  std::mutex mutex;
  std::vector<Delivery> deliveries;
  int tracked = 0;
  int freed = 0;
};

OSStatus Output(void* refCon, TRQCompressionSessionRef, OSStatus status, TRQEncodedFrameRef frame, void*) {
  auto* sink = static_cast<Sink*>(refCon);
  // Both stamps start at -1 and keep that value when the callback comes without a frame, as it may
  // for a failed one.
  Delivery d{status, {}, -1, -1, std::this_thread::get_id()};
  if (frame) {
    // The bytes are copied, so the later checks do not depend on the frame outliving this
    // callback.
    d.data.assign(TRQEncodedFrameGetDataPtr(frame),
                  TRQEncodedFrameGetDataPtr(frame) + TRQEncodedFrameGetDataSize(frame));
    d.decode = TRQEncodedFrameGetDecodeTimeStamp(frame);
    d.display = TRQEncodedFrameGetDisplayTimeStamp(frame);
  }
  std::lock_guard<std::mutex> hold(sink->mutex);
  sink->deliveries.push_back(std::move(d));
  return 0;
}

// A frame: its own copy of the pixels, released through the buffer.
struct Frame {
  Sink* sink;
  PWPixelBufferRef buffer;
};

void FreeBytes(void* refCon, const void* base) {
  auto* sink = static_cast<Sink*>(refCon);
  // The memory was made with new uint8_t[], so the pointer is cast back to that element type
  // before delete[].
  delete[] static_cast<const uint8_t*>(base);
  std::lock_guard<std::mutex> hold(sink->mutex);
  ++sink->freed;
}

// Ends the life of one Frame. Other tracking flags are ignored; only the report that the pixel
// buffer is released drops the reference taken in EncodeOne and deletes the record.
void Tracking(void* refCon, uint32_t flags, void*) {
  auto* frame = static_cast<Frame*>(refCon);
  if (flags & kTRQSourceTracking_ReleasedPixelBuffer) {
    {
      // The lock has to end before the buffer is released below. That release may drop the last
      // reference and run FreeBytes on this thread, which locks the same mutex, and a std::mutex
      // locked twice by one thread can deadlock.
      std::lock_guard<std::mutex> hold(frame->sink->mutex);
      ++frame->sink->tracked;
    }
    PWPixelBufferRelease(frame->buffer);
    delete frame;
  }
}

// Picture of width x 2 in '2vuy' with rows padded by 4 bytes; byte value = n.
OSStatus EncodeOne(TRQCompressionSessionRef session, Sink& sink, int64_t n, int32_t width = 4) {
  // At the default width of 4 a row is 4 * 2 + 4 = 12 bytes, so two rows take 24 bytes, of which
  // 16 are picture.
  const int64_t rowBytes = width * 2 + 4;
  auto* bytes = new uint8_t[rowBytes * 2];
  // The padding is filled with n too, so it is the length of the delivered data, not its values,
  // that shows whether padding slipped in.
  std::memset(bytes, int(n), size_t(rowBytes * 2));
  PWPixelBufferRef buffer = nullptr;
  EXPECT_EQ(PWPixelBufferCreateWithBytes(nullptr, width, 2, k2vuy, bytes, rowBytes, FreeBytes, &sink, nullptr,
                                         &buffer),
            0);
  auto* frame = new Frame{&sink, buffer};
  TRQSourceTrackingCallbackRecord tracking{Tracking, frame};
  const OSStatus status = TRQCompressionSessionEncodeFrame(
      session, buffer, n, 1, kTRQValidTime_DisplayDurationIsValid, nullptr, &tracking, nullptr);
  // A refused frame still belongs to the caller, so its buffer and record are dropped here. For an
  // accepted frame Tracking does this instead; doing both would release the buffer twice.
  if (status != 0) {
    PWPixelBufferRelease(buffer);
    delete frame;
  }
  return status;
}

TRQCompressionSessionRef MakeSession(Sink& sink) {
  // The record is a local that ends with this function, while the session goes on calling Output,
  // so the session has to keep its contents and not its address. The picture size of 4 x 2 matches
  // what EncodeOne makes by default.
  TRQEncodedFrameOutputRecord record{Output, &sink};
  TRQCompressionSessionRef session = nullptr;
  EXPECT_EQ(TRQCompressionSessionCreate(nullptr, 4, 2, kCodec, 600, nullptr, nullptr, &record, &session), 0);
  return session;
}

class CompressionSessionTest : public ::testing::Test {
 protected:
  // Unregistering keeps one test's compressor from serving the next. The live count must be back
  // at its starting value, so a session that a test forgot to release shows up here.
  void TearDown() override {
    TRQUnregisterFakeCompressor(kCodec);
    EXPECT_EQ(TRQCompressionSessionGetCounts().live, live_);
  }
  int64_t live_ = TRQCompressionSessionGetCounts().live;
};

TEST_F(CompressionSessionTest, UnregisteredCodecTypeAndBadArgumentsAreRefused) {
  Sink sink;
  TRQEncodedFrameOutputRecord record{Output, &sink};
  // The pointer starts as a non-null dummy that is never dereferenced, so the null check below
  // proves that a refused call clears it.
  TRQCompressionSessionRef session = reinterpret_cast<TRQCompressionSessionRef>(1);
  EXPECT_EQ(
      TRQCompressionSessionCreate(nullptr, 4, 2, SVFourCC("none"), 600, nullptr, nullptr, &record, &session),
      kTRQNoCodecErr);
  EXPECT_EQ(kTRQNoCodecErr, -8961);
  EXPECT_EQ(session, nullptr);
  // With the codec registered, the next two refusals must come from the arguments: a width of 0,
  // then a missing output record.
  TRQRegisterFakeCompressor(kCodec, {});
  EXPECT_EQ(TRQCompressionSessionCreate(nullptr, 0, 2, kCodec, 600, nullptr, nullptr, &record, &session),
            kTRQParamErr);
  EXPECT_EQ(TRQCompressionSessionCreate(nullptr, 4, 2, kCodec, 600, nullptr, nullptr, nullptr, &session),
            kTRQParamErr);
  TRQUnregisterFakeCompressor(kCodec);
  EXPECT_EQ(TRQCompressionSessionCreate(nullptr, 4, 2, kCodec, 600, nullptr, nullptr, &record, &session),
            kTRQNoCodecErr);
}

TEST_F(CompressionSessionTest, CopyCompressorDeliversTheRowsWithoutPaddingInOrderAndReleasesEveryBuffer) {
  TRQRegisterFakeCompressor(kCodec, {});
  Sink sink;
  TRQCompressionSessionOptionsRef options = nullptr;
  ASSERT_EQ(TRQCompressionSessionOptionsCreate(nullptr, &options), 0);
  TRQCompressionSessionOptionsSetAllowFrameTimeChanges(options, true);
  TRQCompressionSessionOptionsSetDurationsNeeded(options, true);
  const uint32_t quality = 1024;
  TRQCompressionSessionOptionsSetProperty(options, SVFourCC("icso"), SVFourCC("qual"), 4, &quality);
  TRQEncodedFrameOutputRecord record{Output, &sink};
  TRQCompressionSessionRef session = nullptr;
  ASSERT_EQ(TRQCompressionSessionCreate(nullptr, 4, 2, kCodec, 600, options, nullptr, &record, &session), 0);
  // The options are released before the first frame is encoded, so the session must work without
  // the caller's reference to them.
  TRQCompressionSessionOptionsRelease(options);
  const TRQCompressionSessionDescription described = TRQCompressionSessionDescribeLast();
  EXPECT_EQ(described.codecType, kCodec);
  EXPECT_EQ(described.timeScale, 600);
  EXPECT_TRUE(described.allowFrameTimeChanges);
  EXPECT_TRUE(described.durationsNeeded);
  EXPECT_EQ(described.quality, 1024);

  for (int64_t n = 0; n < 3; ++n) ASSERT_EQ(EncodeOne(session, sink, n), 0);
  // Completing comes before the release because a release alone may drop frames that are still
  // pending.
  ASSERT_EQ(TRQCompressionSessionCompleteFrames(session, true, 0, 0), 0);
  TRQCompressionSessionRelease(session);
  ASSERT_EQ(sink.deliveries.size(), 3u);
  for (int64_t n = 0; n < 3; ++n) {
    EXPECT_EQ(sink.deliveries[n].status, 0);
    EXPECT_EQ(sink.deliveries[n].decode, n);
    EXPECT_EQ(sink.deliveries[n].display, n);
    // 4 pixels of '2vuy' are 8 bytes a row, 2 rows; the 4 padding bytes are left out.
    EXPECT_EQ(sink.deliveries[n].data, std::vector<uint8_t>(16, uint8_t(n)));
  }
  EXPECT_EQ(sink.tracked, 3);
  EXPECT_EQ(sink.freed, 3);
}

TEST_F(CompressionSessionTest, ReorderingDeliversEachRunLastFirstWithDecodeStampsInDeliveryOrder) {
  struct Case {
    uint32_t group;
    bool thread;
    std::vector<int64_t> displayOrder;
  };
  // With a group of 3, frames 0, 1, 2 come out as 2, 0, 1 and frames 3, 4, 5 as 5, 3, 4. Frame 6
  // is left in a run of its own and comes out by the time completion returns. A group of 0 keeps
  // the order.
  const Case cases[] = {
      {3, false, {2, 0, 1, 5, 3, 4, 6}},
      {3, true, {2, 0, 1, 5, 3, 4, 6}},
      {2, false, {1, 0, 3, 2, 5, 4, 6}},
      {0, true, {0, 1, 2, 3, 4, 5, 6}},
  };
  for (const Case& c : cases) {
    TRQFakeCompressor compressor;
    compressor.reorderGroup = c.group;
    compressor.deliverOnThread = c.thread;
    compressor.output = TRQFakeCompressor::kChecksum;
    // Registering the same codec type again replaces the earlier compressor, so each case runs
    // with its own settings.
    TRQRegisterFakeCompressor(kCodec, compressor);
    Sink sink;
    TRQCompressionSessionRef session = MakeSession(sink);
    for (int64_t n = 0; n < 7; ++n) ASSERT_EQ(EncodeOne(session, sink, n), 0);
    ASSERT_EQ(TRQCompressionSessionCompleteFrames(session, true, 0, 0), 0);
    ASSERT_EQ(sink.deliveries.size(), 7u) << c.group;
    for (size_t k = 0; k < 7; ++k) {
      EXPECT_EQ(sink.deliveries[k].display, c.displayOrder[k]) << c.group << " " << k;
      EXPECT_EQ(sink.deliveries[k].decode, int64_t(k));
      // The checksum output is 12 bytes: the display stamp in 8 bytes, highest first, then a
      // 4-byte checksum. Byte 7 is therefore the lowest byte of the stamp.
      ASSERT_EQ(sink.deliveries[k].data.size(), 12u);
      EXPECT_EQ(sink.deliveries[k].data[7], uint8_t(c.displayOrder[k]));
      if (c.thread) {
        EXPECT_NE(sink.deliveries[k].thread, std::this_thread::get_id());
      }
    }
    // The session goes before the sink does, because its callbacks write through a pointer to this
    // iteration's sink.
    TRQCompressionSessionRelease(session);
    EXPECT_EQ(sink.freed, 7);
  }
}

TEST_F(CompressionSessionTest, ChecksumIsFnv1aOfThePicture) {
  TRQFakeCompressor compressor;
  compressor.output = TRQFakeCompressor::kChecksum;
  TRQRegisterFakeCompressor(kCodec, compressor);
  Sink sink;
  // One row of 3 '2vuy' pixels holding "foobar": FNV-1a 0xbf9cf968.
  auto* bytes = new uint8_t[6];
  std::memcpy(bytes, "foobar", 6);
  PWPixelBufferRef buffer = nullptr;
  ASSERT_EQ(PWPixelBufferCreateWithBytes(nullptr, 3, 1, k2vuy, bytes, 6, FreeBytes, &sink, nullptr, &buffer),
            0);
  TRQEncodedFrameOutputRecord record{Output, &sink};
  TRQCompressionSessionRef oneRow = nullptr;
  ASSERT_EQ(TRQCompressionSessionCreate(nullptr, 3, 1, kCodec, 600, nullptr, nullptr, &record, &oneRow), 0);
  ASSERT_EQ(TRQCompressionSessionEncodeFrame(oneRow, buffer, 9, 1, 2, nullptr, nullptr, nullptr), 0);
  // No tracking callback was passed, so the test gives up its own reference itself. Nothing is
  // completed explicitly either: without a thread or reordering, the frame has arrived once the
  // session is released.
  PWPixelBufferRelease(buffer);
  TRQCompressionSessionRelease(oneRow);
  ASSERT_EQ(sink.deliveries.size(), 1u);
  EXPECT_EQ(sink.deliveries[0].data, (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0, 9, 0xbf, 0x9c, 0xf9, 0x68}));
  EXPECT_EQ(sink.freed, 1);
}

TEST_F(CompressionSessionTest, FailuresAtFrameKAndAtCompletion) {
  for (bool inDelivery : {false, true}) {
    TRQFakeCompressor compressor;
    compressor.failAtFrame = 2;
    compressor.failStatus = -8969;
    compressor.failInDelivery = inDelivery;
    compressor.completeStatus = -8966;
    TRQRegisterFakeCompressor(kCodec, compressor);
    Sink sink;
    TRQCompressionSessionRef session = MakeSession(sink);
    EXPECT_EQ(EncodeOne(session, sink, 0), 0);
    EXPECT_EQ(EncodeOne(session, sink, 1), 0);
    EXPECT_EQ(EncodeOne(session, sink, 2), inDelivery ? 0 : -8969);
    EXPECT_EQ(EncodeOne(session, sink, 3), 0);
    EXPECT_EQ(TRQCompressionSessionCompleteFrames(session, true, 0, 0), -8966);
    TRQCompressionSessionRelease(session);
    // A frame refused by the encode call never reaches Output, which leaves three deliveries. A
    // failure in delivery is accepted first and then reported with its status, which makes four.
    // Either way frame 3 still goes through and all four buffers are freed.
    ASSERT_EQ(sink.deliveries.size(), inDelivery ? 4u : 3u);
    if (inDelivery) {
      EXPECT_EQ(sink.deliveries[2].status, -8969);
    }
    EXPECT_EQ(sink.freed, 4);
  }
}

TEST_F(CompressionSessionTest, ReleaseWithoutCompletionDropsPendingFramesButReleasesTheirBuffers) {
  TRQFakeCompressor compressor;
  compressor.deliverOnThread = true;
  // Slow delivery on another thread leaves frames waiting when the session is released. The check
  // for fewer than 20 deliveries relies on the encoding loop being quicker than the delayed
  // deliveries.
  compressor.deliveryDelayMicroseconds = 2000;
  int completes = 0, releases = 0;
  compressor.onComplete = [&] { ++completes; };
  compressor.onRelease = [&] { ++releases; };
  TRQRegisterFakeCompressor(kCodec, compressor);
  Sink sink;
  // The counter covers more than this session, so the test compares the difference and not the
  // total.
  const int64_t deliveredBefore = TRQCompressionSessionGetCounts().framesDelivered;
  TRQCompressionSessionRef session = MakeSession(sink);
  for (int64_t n = 0; n < 20; ++n) ASSERT_EQ(EncodeOne(session, sink, n), 0);
  TRQCompressionSessionRelease(session);
  // This read takes no lock, which relies on no further delivery arriving once the release has
  // returned.
  size_t delivered = sink.deliveries.size();
  EXPECT_LT(delivered, 20u);
  EXPECT_EQ(TRQCompressionSessionGetCounts().framesDelivered - deliveredBefore, int64_t(delivered));
  EXPECT_EQ(sink.tracked, 20);
  EXPECT_EQ(sink.freed, 20);
  EXPECT_EQ(completes, 0);
  EXPECT_EQ(releases, 1);
}

TEST(PixwellWithBytes, ReleaseCallbackRunsOnceWhenTheLastReferenceGoes) {
  Sink sink;
  auto* bytes = new uint8_t[16];
  PWPixelBufferRef buffer = nullptr;
  ASSERT_EQ(PWPixelBufferCreateWithBytes(nullptr, 4, 2, k2vuy, bytes, 8, FreeBytes, &sink, nullptr, &buffer),
            0);
  // The extra reference is taken and given back, so the first one still holds the memory and
  // nothing may be freed yet.
  PWPixelBufferRetain(buffer);
  PWPixelBufferRelease(buffer);
  EXPECT_EQ(sink.freed, 0);
  ASSERT_EQ(PWPixelBufferLockBaseAddress(buffer, 0), 0);
  // The same address comes back, so the buffer wraps the caller's memory and does not copy it.
  EXPECT_EQ(PWPixelBufferGetBaseAddress(buffer), bytes);
  PWPixelBufferUnlockBaseAddress(buffer, 0);
  PWPixelBufferRelease(buffer);
  EXPECT_EQ(sink.freed, 1);
  // A refused buffer leaves the memory to the caller.
  uint8_t small[4];
  // Four pixels of '2vuy' need 8 bytes a row, so 4 is refused. The memory is a local array, and
  // running FreeBytes on it would call delete[] on the stack. The old pointer to the released
  // buffer must also be replaced by null.
  EXPECT_NE(PWPixelBufferCreateWithBytes(nullptr, 4, 2, k2vuy, small, 4, FreeBytes, &sink, nullptr, &buffer),
            0);
  EXPECT_EQ(buffer, nullptr);
  EXPECT_EQ(sink.freed, 1);
}

}  // namespace
