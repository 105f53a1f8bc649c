// The avcu calls: format codes accepted and refused, worker threads seen in
// the process from open to close, a worker that cannot be made, null handles
// and pointers per call, the version, and the timecode calls.
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <thread>
#include <vector>

#include "avc_encoder/library/AvcEncoder.h"
#include "avc_encoder/library/AvcThreads.h"
#include "avc_encoder/library/internal/AvcEncoderContext.h"
#include "test_support/ProcessCounts.h"

namespace {

// Threads of this process, once the count is `expected` (a joined thread can
// stay listed for a moment), or what it is after 5 s.
int ProcessThreads(int expected) { return int(suite_testing::SettledThreadCount(size_t(expected))); }

// The record takes the thread count first and the format code second, the reverse of this helper's
// arguments.
uint32_t Open(uint32_t code, uint8_t threads, avcuEncoderContext** e) {
  const avcuOpenParams p{threads, code};
  return avcuOpenEncoder(&p, e);
}

// The process's threads with no encoder open, after one encoder has been
// opened and closed (a sanitizer's runtime starts a thread of its own with
// the first thread the process makes), once the count stays the same.
int Baseline() {
  avcuEncoderContext* e = nullptr;
  if (Open(40, 1, &e) == kAvcuOk) avcuCloseEncoder(e);
  size_t count = suite_testing::ThreadCount();
  // Two equal readings 10 ms apart end the wait; after 500 rounds, about 5 s, the last reading is
  // used as it is.
  for (int i = 0; i < 500; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const size_t now = suite_testing::ThreadCount();
    if (now == count) break;
    count = now;
  }
  return int(count);
}
// Three families of 14 codes lie 32 apart (1 to 14, 33 to 46, 65 to 78), and ten more codes lie
// between 48 and 60, which makes 42 + 10 = 52.
std::set<uint32_t> AcceptedCodes() {
  std::set<uint32_t> codes;
  for (uint32_t c = 1; c <= 14; ++c) codes.insert({c, c + 32, c + 64});
  for (uint32_t c : {48, 49, 50, 52, 53, 54, 55, 58, 59, 60}) codes.insert(c);
  return codes;
}

TEST(AvcEncoderInterface, FormatCodesAcceptedAndRefused) {
  const std::set<uint32_t> accepted = AcceptedCodes();
  ASSERT_EQ(accepted.size(), 52u);
  // The range runs one past the highest accepted code, 78, and takes in the gaps such as 15, 47
  // and 51.
  for (uint32_t code = 0; code < 80; ++code) {
    // The handle starts as a non-null value that is never dereferenced, so the null check after a
    // refusal proves that the open itself wrote null.
    avcuEncoderContext* e = reinterpret_cast<avcuEncoderContext*>(uintptr_t(1));
    const uint32_t r = Open(code, 1, &e);
    if (accepted.count(code)) {
      EXPECT_EQ(r, kAvcuOk) << code;
      ASSERT_NE(e, nullptr) << code;
      EXPECT_EQ(avcuGetEncErrCode(e), 0u);
      // The size by code, asked without an encoder, must agree with the one in the opened frame
      // context.
      EXPECT_EQ(avcuCodedFrameSize(code), e->frame->codedFrameSize);
      EXPECT_EQ(avcuCloseEncoder(e), kAvcuOk);
    } else {
      EXPECT_EQ(r, kAvcuUnknownFormat) << code;
      EXPECT_EQ(e, nullptr) << code;
      EXPECT_EQ(avcuCodedFrameSize(code), 0u);
    }
  }
  // LongG codes and codes with high bits are unknown to this encoder.
  for (uint32_t code : {256u, 257u, 258u, 320u, 468u, 0x01000001u, 0x40000021u}) {
    // 257 and 0x40000021 have the low bytes 1 and 33, both accepted codes, so a lookup that cut
    // the code down to a byte would open them.
    avcuEncoderContext* e = nullptr;
    EXPECT_EQ(Open(code, 1, &e), kAvcuUnknownFormat) << code;
    EXPECT_EQ(e, nullptr);
  }
}

// A fixed processor count keeps the expected worker numbers independent of the host.
int32_t TwentyProcessors() { return 20; }

TEST(AvcEncoderInterface, WorkerThreadsFromOpenToClose) {
  const int baseline = Baseline();
  ASSERT_GT(baseline, 0);
  setCpuCountsForTesting(TwentyProcessors, nullptr);
  // A request of 0 lets the encoder choose, and with 20 processors it takes one worker per slice:
  // 10 for code 33, 8 for the 2160-line code 48. A request of 12 is cut to the same numbers, and
  // smaller requests (1, 3) are taken as given.
  const struct {
    uint32_t code;
    uint8_t threads;
    int workers;
  } cases[] = {{33, 0, 10}, {48, 0, 8}, {33, 12, 10}, {48, 12, 8}, {8, 1, 1}, {40, 3, 3}};
  for (const auto& k : cases) {
    avcuEncoderContext* e = nullptr;
    ASSERT_EQ(Open(k.code, k.threads, &e), kAvcuOk);
    EXPECT_EQ(int(e->workerCount), k.workers) << k.code << " " << int(k.threads);
    // Counted against the baseline, since the process has threads that are not workers.
    EXPECT_EQ(ProcessThreads(baseline + k.workers), baseline + k.workers) << k.code << " " << int(k.threads);
    EXPECT_EQ(avcuCloseEncoder(e), kAvcuOk);
    EXPECT_EQ(ProcessThreads(baseline), baseline);
  }
  // The override outlives an encoder, so it is removed here for the tests that follow.
  setCpuCountsForTesting(nullptr, nullptr);
}

TEST(AvcEncoderInterface, AWorkerThatCannotBeMadeFailsTheOpenCleanly) {
  const int baseline = Baseline();
  // Ten workers are asked for, so the values reach from a failure at the first worker (0) to one
  // at the last (9), when nine are already running and have to be stopped.
  for (int32_t made : {0, 1, 5, 9}) {
    setThreadCreateFailureForTesting(made);
    avcuEncoderContext* e = reinterpret_cast<avcuEncoderContext*>(uintptr_t(1));
    EXPECT_EQ(Open(33, 10, &e), kAvcuOutOfMemory) << made;
    EXPECT_EQ(e, nullptr);
    // Creation is made normal again before the next open; the open after the loop then shows that
    // the failures left nothing that blocks a later one.
    setThreadCreateFailureForTesting(-1);
    EXPECT_EQ(ProcessThreads(baseline), baseline) << "the workers started were stopped";
  }
  avcuEncoderContext* e = nullptr;
  ASSERT_EQ(Open(33, 10, &e), kAvcuOk);
  EXPECT_EQ(avcuCloseEncoder(e), kAvcuOk);
}

TEST(AvcEncoderInterface, AThousandOpensAndClosesLeaveNothing) {
  const int baseline = Baseline();
  for (int i = 0; i < 1000; ++i) {
    avcuEncoderContext* e = nullptr;
    // Even rounds open code 40 and odd rounds code 8, with 1, 2 and 3 workers in turn: round 5 is
    // code 8 with 3 workers. The threads are counted once at the end, where even one left per open
    // would have grown to a thousand.
    ASSERT_EQ(Open(i % 2 ? 8 : 40, uint8_t(1 + i % 3), &e), kAvcuOk) << i;
    ASSERT_EQ(avcuCloseEncoder(e), kAvcuOk) << i;
  }
  EXPECT_EQ(ProcessThreads(baseline), baseline);
}

TEST(AvcEncoderInterface, NullHandlesAndPointers) {
  uint8_t bytes[512];
  EXPECT_EQ(avcuCloseEncoder(nullptr), kAvcuNullArgument);
  EXPECT_EQ(avcuResetEncoder(nullptr), kAvcuNullArgument);
  EXPECT_EQ(avcuSetTC(nullptr, bytes), kAvcuNullArgument);
  EXPECT_EQ(avcuSetVITC(nullptr, bytes), kAvcuNullArgument);
  EXPECT_EQ(avcuSetIDR(nullptr), kAvcuNullArgument);
  EXPECT_EQ(avcuGetParameterSet(nullptr, bytes), kAvcuNullArgument);
  EXPECT_EQ(avcuGetEncErrCode(nullptr), kAvcuNullArgument);
  EXPECT_EQ(avcuGetEncVer(nullptr), kAvcuNullArgument);
  avcuStreamOutput out{bytes, 7, 7, 7, 7};
  const avcuStreamInput noHandle{nullptr, bytes, 0};
  // The stream call has a result of its own for a missing handle, and a null input record counts
  // as one. The other calls answer kAvcuNullArgument.
  EXPECT_EQ(avcuEncodeStream(&noHandle, &out), kAvcuNoHandle);
  EXPECT_EQ(avcuEncodeStream(nullptr, &out), kAvcuNoHandle);
  EXPECT_EQ(avcuOpenEncoder(nullptr, nullptr), kAvcuNullArgument);
  avcuEncoderContext* e = reinterpret_cast<avcuEncoderContext*>(uintptr_t(1));
  EXPECT_EQ(avcuOpenEncoder(nullptr, &e), kAvcuNullArgument);
  EXPECT_EQ(e, nullptr);

  ASSERT_EQ(Open(40, 1, &e), kAvcuOk);
  EXPECT_EQ(avcuSetTC(e, nullptr), kAvcuNullArgument);
  EXPECT_EQ(avcuGetParameterSet(e, nullptr), kAvcuNullArgument);
  EXPECT_EQ(avcuSetIDR(e), kAvcuOk);
  // With a valid handle the missing output record is an argument error, no longer kAvcuNoHandle.
  const avcuStreamInput noBuffer{e, bytes, 0};
  EXPECT_EQ(avcuEncodeStream(&noBuffer, nullptr), kAvcuNullArgument);
  EXPECT_EQ(avcuCloseEncoder(e), kAvcuOk);
}

TEST(AvcEncoderInterface, Version) {
  // Filled with 9 so that the two zeros expected at the end must have been written by the call.
  uint8_t v[4] = {9, 9, 9, 9};
  ASSERT_EQ(avcuGetEncVer(v), kAvcuOk);
  EXPECT_EQ(std::vector<uint8_t>(v, v + 4), (std::vector<uint8_t>{4, 2, 0, 0}));
}

// 14 bytes of h:m:s:f with the flag and drop-frame bytes.
std::vector<uint8_t> Timecode(int h, int m, int s, int f, uint8_t dropFrame, uint8_t colourFrame = 0) {
  // Each number is split into a tens byte and a units byte, frames first and hours last, so frame
  // 29 is stored as 2, 9 in bytes 2 and 3. Byte 0 is the colour-frame flag and byte 1 the
  // drop-frame flag.
  return {colourFrame,
          dropFrame,
          uint8_t(f / 10),
          uint8_t(f % 10),
          0,
          uint8_t(s / 10),
          uint8_t(s % 10),
          0,
          uint8_t(m / 10),
          uint8_t(m % 10),
          0,
          0,
          uint8_t(h / 10),
          uint8_t(h % 10)};
}

TEST(AvcEncoderInterface, TimecodeCalls) {
  avcuEncoderContext* e = nullptr;
  ASSERT_EQ(Open(35, 1, &e), kAvcuOk);  // 29.97p: drop-frame timecode
  // A reference into the encoder's own record, so each check below reads what the last call left.
  // It must not be used after the close.
  avcuTimecodeRecord& tc = e->params->timecode;
  EXPECT_EQ(tc.rateCode, 3);
  EXPECT_EQ(tc.flags[0], 64) << "open marks a drop-frame rate";
  // One minute is 60 * 30 = 1800 frames; drop-frame counting skips two frame numbers at this
  // minute, which gives 1798.
  ASSERT_EQ(avcuSetTC(e, Timecode(0, 1, 0, 0, 1).data()), kAvcuOk);
  EXPECT_EQ(tc.startFrameCount, 1798u);
  EXPECT_EQ(tc.rateCode, 3);
  // The same time without the drop-frame byte counts all 1800 frames and moves the rate code from
  // 3 to 2.
  ASSERT_EQ(avcuSetTC(e, Timecode(0, 1, 0, 0, 0).data()), kAvcuOk);
  EXPECT_EQ(tc.startFrameCount, 1800u);
  EXPECT_EQ(tc.rateCode, 2);
  EXPECT_EQ(tc.flags[0], 0);
  // One hour is 108000 frames. Two numbers are dropped in 54 of the 60 minutes (not in every
  // tenth), so 108000 - 108 = 107892. The colour-frame byte adds 128 to the flags, the drop-frame
  // byte 64.
  ASSERT_EQ(avcuSetVITC(e, Timecode(1, 0, 0, 0, 1, 1).data()), kAvcuOk);
  EXPECT_EQ(e->params->vitc.startFrameCount, 107892u);
  EXPECT_EQ(e->params->vitc.flags[0], 128 + 64);
  // Set by hand, as no picture is coded here, so that the reset has something to clear.
  tc.framesSinceStart = 5;
  ASSERT_EQ(avcuResetEncoder(e), kAvcuOk);
  EXPECT_EQ(tc.framesSinceStart, 0u);
  EXPECT_EQ(tc.startFrameCount, 0u);
  EXPECT_EQ(tc.rateCode, 2) << "a reset keeps the rate code";
  EXPECT_EQ(avcuCloseEncoder(e), kAvcuOk);

  ASSERT_EQ(Open(36, 1, &e), kAvcuOk);  // 25p
  // At 25 frames a second nothing is dropped: 60 * 25 = 1500.
  ASSERT_EQ(avcuSetTC(e, Timecode(0, 1, 0, 0, 1).data()), kAvcuOk);
  EXPECT_EQ(e->params->timecode.rateCode, 4) << "a 25-based rate ignores the drop-frame byte";
  EXPECT_EQ(e->params->timecode.startFrameCount, 1500u);
  EXPECT_EQ(e->params->timecode.flags[0], 64) << "but the flag byte carries it";
  EXPECT_EQ(avcuCloseEncoder(e), kAvcuOk);
}

TEST(AvcEncoderInterface, ParameterSetBlockOfTheFormat) {
  avcuEncoderContext* e = nullptr;
  ASSERT_EQ(Open(67, 1, &e), kAvcuOk);
  uint8_t block[512];
  ASSERT_EQ(avcuGetParameterSet(e, block), kAvcuOk);
  // Bytes 0 and 3 are the ends of a four-byte start code; the NAL unit header follows at byte 4.
  EXPECT_EQ(block[0], 0);
  EXPECT_EQ(block[3], 1);
  EXPECT_EQ(block[4], 0x09) << "the block opens with the access unit delimiter";
  EXPECT_EQ(avcuCloseEncoder(e), kAvcuOk);
}

}  // namespace
