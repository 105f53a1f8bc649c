// The encode worker pool with fake frame encoders: 2n workers (at most 32),
// results strictly in submission order whatever order the workers finish in,
// tags kept, each frame's own row bytes, refused sources, and failed opens and
// encodes reported in the buffers' status.
#include "export_transcoder/encode/KXEncodeWorkerPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/system/system.h"

namespace {

constexpr const char* kName = "MEFT_KX_AVC_I_100_1080_5994i";

uint32_t Word(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
void PutWord(uint8_t* p, uint32_t w) { std::memcpy(p, &w, 4); }

// The frame number a test picture carries in its first four luma samples
// (one byte each, times 4 in v210).
uint32_t FrameIdOf(const uint8_t* v210) {
  const uint32_t w0 = Word(v210), w1 = Word(v210 + 4), w2 = Word(v210 + 8);
  const uint32_t y0 = (w0 >> 10) & 0x3FF, y1 = w1 & 0x3FF, y2 = (w1 >> 20) & 0x3FF, y3 = (w2 >> 10) & 0x3FF;
  return y0 / 4 | (y1 / 4) << 8 | (y2 / 4) << 16 | (y3 / 4) << 24;
}

// What every fake encoder of one pool shares with the test.
struct FakeShared {
  uint32_t codedSize = 48;
  bool failOpen = false;
  uint32_t failFrame = UINT32_MAX;   // this frame's encode answers 7
  uint32_t emptyFrame = UINT32_MAX;  // this frame's encode succeeds with no bytes
  bool randomDelays = false;
  bool gated = false;  // each frame waits until the test releases it

  std::atomic<int> made{0};
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> openedNames, threadNames;
  std::set<uint32_t> released;
  std::vector<uint32_t> finished;

  void release(uint32_t frame) {
    std::lock_guard<std::mutex> lock(mutex);
    released.insert(frame);
    changed.notify_all();
  }
  void waitFinished(size_t count) {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return finished.size() >= count; });
  }
};

// Writes the frame number, the record's pixel format, height and row bytes,
// and the first v210 group of the picture's first two rows.
class FakeEncoder : public KXFrameEncoder {
 public:
  explicit FakeEncoder(FakeShared* shared) : shared_(shared) { ++shared_->made; }
  int32_t open(std::string fileTypeName) override {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->openedNames.push_back(fileTypeName);
    shared_->threadNames.push_back(sys::currentThreadName());
    return shared_->failOpen ? 0 : 1;
  }
  uint32_t codedFrameSize() override { return shared_->codedSize; }
  int32_t encodeFrame(KXFrameEncodeRecord* r) override {
    const uint32_t id = FrameIdOf(r->sourcePicture);
    if (shared_->randomDelays) {
      thread_local std::mt19937 random(std::hash<std::thread::id>()(std::this_thread::get_id()));
      std::this_thread::sleep_for(std::chrono::microseconds(random() % 200));
    }
    if (shared_->gated) {
      std::unique_lock<std::mutex> lock(shared_->mutex);
      shared_->changed.wait(lock, [&] { return shared_->released.count(id) != 0; });
    }
    if (r->outputCapacity < 48) return kKXOutputTooSmall;
    PutWord(r->outputBuffer, id);
    PutWord(r->outputBuffer + 4, r->pixelFormat);
    PutWord(r->outputBuffer + 8, r->height);
    PutWord(r->outputBuffer + 12, r->rowBytes);
    std::memcpy(r->outputBuffer + 16, r->sourcePicture, 16);
    std::memcpy(r->outputBuffer + 32, r->sourcePicture + 5120, 16);
    r->codedBytes = id == shared_->emptyFrame ? 0 : shared_->codedSize;
    {
      std::lock_guard<std::mutex> lock(shared_->mutex);
      shared_->finished.push_back(id);
      shared_->changed.notify_all();
    }
    return id == shared_->failFrame ? 7 : 0;
  }

 private:
  FakeShared* shared_;
};

KXFrameEncoderFactory FakeFactory(FakeShared* shared) {
  return [shared] { return std::make_unique<FakeEncoder>(shared); };
}

// A '2vuy' picture of 6 x height pixels carrying frame number id in the
// luma of row 0 (and id + 1 in row 1), rows rowBytes apart, exactly as large
// as it must be.
std::vector<uint8_t> Picture(uint32_t id, uint32_t height = 1, uint32_t rowBytes = 12) {
  std::vector<uint8_t> p(size_t(rowBytes) * (height - 1) + 12, 128);
  for (uint32_t line = 0; line < height; ++line) {
    const uint32_t v = id + line;
    uint8_t* row = &p[size_t(line) * rowBytes];
    row[1] = uint8_t(v), row[3] = uint8_t(v >> 8), row[5] = uint8_t(v >> 16), row[7] = uint8_t(v >> 24);
  }
  return p;
}

KXEncodeJob Format(uint32_t pixelFormat = kKXPixel2vuy) {
  KXEncodeJob job;
  job.pixelFormat = pixelFormat;
  job.rowBytes = 12;
  job.height = 1;
  job.width = 6;
  return job;
}

bool Submit(KXEncodeWorkerPool& pool, uint32_t id, int32_t tag, uint32_t height = 1, uint32_t rowBytes = 12) {
  const std::vector<uint8_t> p = Picture(id, height, rowBytes);
  return pool.submitFrame(p.data(), rowBytes, height, 6, tag, p.size());
}

TEST(KXEncodeWorkerPoolTest, WorkerCountIsTwicePerProcessorAndAtMost32) {
  const std::pair<uint32_t, uint32_t> cases[] = {{1, 2},   {3, 6},   {8, 16},   {15, 30},
                                                 {16, 32}, {17, 32}, {1000, 32}};
  for (auto [n, workers] : cases) EXPECT_EQ(KXEncodeWorkerPool::workerCountFor(n), workers) << n;
}

// 8 processors: 16 workers and 16 encoders.
TEST(KXEncodeWorkerPoolTest, InjectedProcessorCountStartsTwiceAsManyWorkersEachWithItsEncoder) {
  FakeShared shared;
  {
    KXEncodeWorkerPool pool(kName, 8, FakeFactory(&shared));
    EXPECT_EQ(pool.setupStatus(), kKXPoolReady);
    EXPECT_EQ(pool.workerCount(), 16u);
    EXPECT_EQ(pool.codedFrameSize(), 48u);
    EXPECT_EQ(shared.made.load(), 16);
    std::lock_guard<std::mutex> lock(shared.mutex);
    ASSERT_EQ(shared.openedNames.size(), 16u);
    for (const std::string& name : shared.openedNames) EXPECT_EQ(name, kName);
    // "keldaneprocessname" cut to the platform's 15 characters.
    for (const std::string& name : shared.threadNames) EXPECT_EQ(name, "keldaneprocessn");
  }
}

TEST(KXEncodeWorkerPoolTest, WithoutAnInjectedCountTheConfiguredProcessorsCount) {
  FakeShared shared;
  KXEncodeWorkerPool pool(kName, 0, FakeFactory(&shared));
  EXPECT_EQ(pool.workerCount(),
            KXEncodeWorkerPool::workerCountFor(uint32_t(sys::configuredProcessorCount())));
}

// 20 processors would be 40 workers: the pool runs 32, and all 32 can be busy
// at once.
TEST(KXEncodeWorkerPoolTest, ThirtyTwoWorkersAllBusyAtOnce) {
  FakeShared shared;
  shared.gated = true;
  KXEncodeWorkerPool pool(kName, 20, FakeFactory(&shared));
  ASSERT_EQ(pool.setupStatus(), kKXPoolReady);
  ASSERT_EQ(pool.workerCount(), 32u);
  pool.setSourceFormat(Format());
  for (uint32_t i = 0; i < 32; ++i) {
    ASSERT_TRUE(pool.hasFreeWorker());
    ASSERT_TRUE(Submit(pool, i, int32_t(i)));
  }
  EXPECT_FALSE(pool.hasFreeWorker());
  EXPECT_FALSE(Submit(pool, 32, 32));
  for (uint32_t i = 32; i-- > 0;) shared.release(i);
  for (uint32_t i = 0; i < 32; ++i) {
    KXEncodedFrameBuffer* b = pool.takeNextResult();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->tag, i);
    EXPECT_EQ(Word(b->data), i);
    pool.recycleBuffer(b);
  }
  pool.waitForFreeWorker();
  EXPECT_TRUE(pool.hasFreeWorker());
}

TEST(KXEncodeWorkerPoolTest, WorkersFinishingInTheOrder201StillGiveResults012) {
  FakeShared shared;
  shared.gated = true;
  KXEncodeWorkerPool pool(kName, 2, FakeFactory(&shared));
  ASSERT_EQ(pool.setupStatus(), kKXPoolReady);
  pool.setSourceFormat(Format());
  for (uint32_t i = 0; i < 3; ++i) ASSERT_TRUE(Submit(pool, i, int32_t(100 + i)));
  shared.release(2);
  shared.waitFinished(1);
  EXPECT_FALSE(pool.hasNextResult());
  shared.release(0);
  shared.waitFinished(2);
  KXEncodedFrameBuffer* first = pool.takeNextResult();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->tag, 100u);
  EXPECT_FALSE(pool.hasNextResult());  // frame 1 is still being coded
  shared.release(1);
  KXEncodedFrameBuffer* second = pool.takeNextResult();
  KXEncodedFrameBuffer* third = pool.takeNextResult();
  ASSERT_TRUE(second && third);
  EXPECT_EQ(second->tag, 101u);
  EXPECT_EQ(third->tag, 102u);
  EXPECT_EQ(Word(third->data), 2u);
  {
    std::lock_guard<std::mutex> lock(shared.mutex);
    EXPECT_EQ(shared.finished, (std::vector<uint32_t>{2, 0, 1}));
  }
  EXPECT_EQ(pool.takeNextResult(), nullptr);  // nothing outstanding: no wait
  for (auto* b : {first, second, third}) pool.recycleBuffer(b);
}

// A frame goes to the free worker with the lowest index: frames submitted one
// at a time, each taken back before the next, are all coded by one encoder,
// so that their bytes do not depend on timing.
TEST(KXEncodeWorkerPoolTest, TheLowestFreeWorkerTakesTheFrame) {
  std::mutex mutex;
  std::vector<const void*> coders;  // the encoder of each frame, in coding order
  class Recorder : public KXFrameEncoder {
   public:
    Recorder(std::mutex* m, std::vector<const void*>* c) : mutex_(m), coders_(c) {}
    int32_t open(std::string) override { return 1; }
    uint32_t codedFrameSize() override { return 16; }
    int32_t encodeFrame(KXFrameEncodeRecord* r) override {
      std::lock_guard<std::mutex> lock(*mutex_);
      coders_->push_back(this);
      r->codedBytes = 16;
      return 0;
    }

   private:
    std::mutex* mutex_;
    std::vector<const void*>* coders_;
  };
  KXEncodeWorkerPool pool(kName, 2, [&] { return std::make_unique<Recorder>(&mutex, &coders); });
  ASSERT_EQ(pool.setupStatus(), kKXPoolReady);
  pool.setSourceFormat(Format());
  for (uint32_t i = 0; i < 5; ++i) {
    ASSERT_TRUE(Submit(pool, i, int32_t(i)));
    pool.recycleBuffer(pool.takeNextResult());
  }
  std::lock_guard<std::mutex> lock(mutex);
  ASSERT_EQ(coders.size(), 5u);
  for (const void* coder : coders) EXPECT_EQ(coder, coders[0]);
}

// The transcode loop's pattern over 10^4 frames with random coding times:
// every result comes back in submission order with its own tag and picture.
TEST(KXEncodeWorkerPoolTest, RandomWorkerDelaysKeepSubmissionOrderAndTags) {
  FakeShared shared;
  shared.randomDelays = true;
  KXEncodeWorkerPool pool(kName, 4, FakeFactory(&shared));
  ASSERT_EQ(pool.setupStatus(), kKXPoolReady);
  pool.setSourceFormat(Format());
  const uint32_t frames = 10000;
  uint32_t submitted = 0, taken = 0, wrong = 0;
  auto take = [&] {
    KXEncodedFrameBuffer* b = pool.takeNextResult();
    if (!b || b->status != 0 || b->length != 48 || b->tag != taken * 7 + 3 || Word(b->data) != taken) ++wrong;
    if (b) pool.recycleBuffer(b);
    ++taken;
  };
  while (submitted < frames) {
    pool.waitForFreeWorker();
    if (!Submit(pool, submitted, int32_t(submitted * 7 + 3))) break;
    ++submitted;
    while (pool.hasNextResult()) take();
  }
  while (taken < submitted) take();
  EXPECT_EQ(submitted, frames);
  EXPECT_EQ(wrong, 0u);
  EXPECT_EQ(pool.takeNextResult(), nullptr);
}

// Each frame is read with its own row bytes, not the first frame's.
TEST(KXEncodeWorkerPoolTest, EachFrameUsesItsOwnRowBytes) {
  FakeShared shared;
  KXEncodeWorkerPool pool(kName, 1, FakeFactory(&shared));
  ASSERT_EQ(pool.setupStatus(), kKXPoolReady);
  KXEncodeJob format = Format();
  format.height = 2;
  pool.setSourceFormat(format);
  const uint32_t rowBytes[] = {12, 40, 16, 4096};
  for (uint32_t i = 0; i < 4; ++i) {
    pool.waitForFreeWorker();
    ASSERT_TRUE(Submit(pool, 10 * i + 1, int32_t(i), 2, rowBytes[i]));
  }
  for (uint32_t i = 0; i < 4; ++i) {
    KXEncodedFrameBuffer* b = pool.takeNextResult();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(Word(b->data), 10 * i + 1);
    EXPECT_EQ(Word(b->data + 4), kKXPixel2vuy);
    EXPECT_EQ(Word(b->data + 8), 2u);
    EXPECT_EQ(Word(b->data + 12), rowBytes[i]);
    EXPECT_EQ(FrameIdOf(b->data + 16), 10 * i + 1);  // row 0
    EXPECT_EQ(FrameIdOf(b->data + 32), 10 * i + 2);  // row 1, rowBytes further on
    pool.recycleBuffer(b);
  }
}

TEST(KXEncodeWorkerPoolTest, SourcesSmallerThanThePictureAreRefused) {
  FakeShared shared;
  KXEncodeWorkerPool pool(kName, 1, FakeFactory(&shared));
  ASSERT_EQ(pool.setupStatus(), kKXPoolReady);
  KXEncodeJob format = Format();
  format.height = 2;
  pool.setSourceFormat(format);
  const std::vector<uint8_t> p = Picture(5, 2, 16);                     // 28 bytes
  EXPECT_FALSE(pool.submitFrame(p.data(), 16, 2, 6, 1, p.size() - 1));  // one byte short
  EXPECT_FALSE(pool.submitFrame(p.data(), 16, 3, 6, 1, p.size()));      // a row more than it holds
  EXPECT_FALSE(pool.submitFrame(p.data(), 8, 2, 6, 1, p.size()));       // rows shorter than the width
  EXPECT_FALSE(pool.submitFrame(p.data(), 16, 2, 8, 1, p.size()));      // wider than the source holds
  EXPECT_FALSE(pool.submitFrame(nullptr, 16, 2, 6, 1, p.size()));
  EXPECT_FALSE(pool.submitFrame(p.data(), 16, 0, 6, 1, p.size()));
  EXPECT_FALSE(pool.submitFrame(p.data(), 16, 2, 0, 1, p.size()));
  EXPECT_EQ(pool.takeNextResult(), nullptr);  // nothing was submitted
  // The exact size is enough, and the refusals used no sequence number.
  ASSERT_TRUE(pool.submitFrame(p.data(), 16, 2, 6, 42, p.size()));
  KXEncodedFrameBuffer* b = pool.takeNextResult();
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->tag, 42u);
  EXPECT_EQ(Word(b->data), 5u);
  pool.recycleBuffer(b);
  // A picture taller than the worker's v210 buffer (made for 720 rows) is
  // refused as well.
  const uint32_t width = 1920, height = 1080, rows = 3840;
  std::vector<uint8_t> big(size_t(rows) * height, 128);
  EXPECT_FALSE(pool.submitFrame(big.data(), rows, height, width, 2, big.size()));
  EXPECT_FALSE(pool.submitFrame(big.data(), rows, 2, 1926, 2, big.size()));  // wider than a v210 row
}

TEST(KXEncodeWorkerPoolTest, APixelFormatTheConverterDoesNotTakeIsRefused) {
  FakeShared shared;
  KXEncodeWorkerPool pool(kName, 1, FakeFactory(&shared));
  pool.setSourceFormat(Format(KXFourCC("v210")));
  EXPECT_FALSE(Submit(pool, 1, 1));
  EXPECT_EQ(pool.takeNextResult(), nullptr);
}

// A 1280-wide picture from sources of exactly their size in every format
// (the address sanitizer checks that nothing past them is read).
TEST(KXEncodeWorkerPoolTest, ExactSizeSourcesOf1280WideRows) {
  FakeShared shared;
  KXEncodeWorkerPool pool(kName, 1, FakeFactory(&shared));
  ASSERT_EQ(pool.setupStatus(), kKXPoolReady);
  int32_t tag = 0;
  for (uint32_t format : {kKXPixel2vuy, kKXPixelR408, kKXPixelR4fl, kKXPixel32ARGB}) {
    SCOPED_TRACE(format);
    const uint32_t rowLength = uint32_t(KXSourceConverter::sourceRowLength(format, 1280));
    KXEncodeJob job = Format(format);
    job.width = 1280;
    job.rowBytes = rowLength;
    job.height = 4;
    pool.setSourceFormat(job);
    std::unique_ptr<uint8_t[]> source(new uint8_t[size_t(rowLength) * 4]());
    ASSERT_TRUE(pool.submitFrame(source.get(), rowLength, 4, 1280, ++tag, uint64_t(rowLength) * 4));
    EXPECT_FALSE(pool.submitFrame(source.get(), rowLength, 4, 1280, tag, uint64_t(rowLength) * 4 - 1));
    KXEncodedFrameBuffer* b = pool.takeNextResult();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->status, 0);
    EXPECT_EQ(b->tag, uint32_t(tag));
    EXPECT_EQ(Word(b->data + 4), format);
    pool.recycleBuffer(b);
  }
}

// A frame the encoder fails comes back with the encoder's code and no bytes,
// one it claims to have coded without writing a byte as failed too; the
// frames around them are unaffected.
TEST(KXEncodeWorkerPoolTest, AFailedEncodeIsReportedInItsBuffer) {
  FakeShared shared;
  shared.failFrame = 5;
  shared.emptyFrame = 8;
  KXEncodeWorkerPool pool(kName, 2, FakeFactory(&shared));
  ASSERT_EQ(pool.setupStatus(), kKXPoolReady);
  pool.setSourceFormat(Format());
  for (uint32_t i = 0; i < 10; ++i) {
    pool.waitForFreeWorker();
    ASSERT_TRUE(Submit(pool, i, int32_t(i)));
  }
  for (uint32_t i = 0; i < 10; ++i) {
    KXEncodedFrameBuffer* b = pool.takeNextResult();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->tag, i);
    EXPECT_EQ(b->status, i == 5 ? 7 : i == 8 ? kKXNothingCoded : 0);
    EXPECT_EQ(b->length, i == 5 || i == 8 ? 0u : 48u);
    pool.recycleBuffer(b);
  }
}

// Encoders that do not open make the pool report it at setup, and every frame
// given to it anyway comes back failed rather than as stale bytes.
TEST(KXEncodeWorkerPoolTest, AFailedOpenIsReported) {
  FakeShared shared;
  shared.failOpen = true;
  KXEncodeWorkerPool pool(kName, 1, FakeFactory(&shared));
  EXPECT_EQ(pool.setupStatus(), kKXPoolEncoderOpenFailed);
  EXPECT_EQ(pool.codedFrameSize(), 0u);
  pool.setSourceFormat(Format());
  ASSERT_TRUE(Submit(pool, 3, 9));
  KXEncodedFrameBuffer* b = pool.takeNextResult();
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->tag, 9u);
  EXPECT_EQ(b->status, kKXEncoderNotOpen);
  EXPECT_EQ(b->length, 0u);
  pool.recycleBuffer(b);
  std::lock_guard<std::mutex> lock(shared.mutex);
  EXPECT_TRUE(shared.finished.empty());  // nothing was coded
}

// Frames still being coded when the pool is destroyed are finished and freed
// with everything else; results never taken are freed too.
TEST(KXEncodeWorkerPoolTest, DestroyingWithFramesInFlightJoinsEveryWorker) {
  FakeShared shared;
  shared.randomDelays = true;
  {
    KXEncodeWorkerPool pool(kName, 2, FakeFactory(&shared));
    pool.setSourceFormat(Format());
    for (uint32_t i = 0; i < 4; ++i) {
      pool.waitForFreeWorker();
      ASSERT_TRUE(Submit(pool, i, int32_t(i)));
    }
    KXEncodedFrameBuffer* kept = pool.takeNextResult();  // taken and never recycled
    ASSERT_NE(kept, nullptr);
  }
  std::lock_guard<std::mutex> lock(shared.mutex);
  EXPECT_EQ(shared.finished.size(), 4u);
}

}  // namespace
