// Instances of the AES3 decoder made, used and closed on several threads at
// once (construction under the process-wide lock, names under theirs), and
// OQMutex handed between threads.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "aes3/codec/AES3Entries.h"
#include "aes3/core/ACCodec.h"
#include "platform/basefold/Basefold.h"

namespace {

// Six threads each run twenty full decoder lifetimes. Errors go into an atomic counter that is
// checked once after the joins, so the workers make no test assertions themselves.
TEST(AES3Threads, InstancesOnManyThreads) {
  // The diagnostic stream is switched before the threads start and put back after they have
  // joined, so it does not change while they run.
  ac::SetDiagnosticStream(std::fopen("/dev/null", "w"));
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t)
    threads.emplace_back([&failures, t] {
      for (int round = 0; round < 20; ++round) {
        SNComponentPlugInInterface* plugIn = OSK_AES3_DecoderFactory();
        // Without an open instance the rest of the round cannot run, so it counts as one failure
        // and is skipped.
        if (plugIn == nullptr || plugIn->Open(plugIn, nullptr) != 0) {
          ++failures;
          continue;
        }
        auto getProperty = reinterpret_cast<SNGetPropertyMethod>(plugIn->Lookup(kSNCodecGetPropertySelect));
        auto initialize = reinterpret_cast<SNInitializeMethod>(plugIn->Lookup(kSNCodecInitializeSelect));
        auto append =
            reinterpret_cast<SNAppendInputDataMethod>(plugIn->Lookup(kSNCodecAppendInputDataSelect));
        auto produce = reinterpret_cast<SNProduceOutputPacketsMethod>(
            plugIn->Lookup(kSNCodecProduceOutputPacketsSelect));
        uint64_t name = 0;
        uint32_t size = 8;
        if (getProperty(plugIn, ac::FourCC("lfor"), &size, &name) != 0 || name == 0) ++failures;
        BFRelease(reinterpret_cast<BFTypeRef>(uintptr_t(name)));
        if (initialize(plugIn, nullptr, nullptr, nullptr, 0) != 0) ++failures;
        std::vector<uint8_t> packet(61440);
        // Only byte 1 of each word is set. The largest value is 5 * 16 + 19 = 99, so it fits in a
        // byte.
        for (size_t i = 0; i < packet.size(); i += 4) packet[i + 1] = uint8_t(t * 16 + round);
        uint32_t bytes = uint32_t(packet.size()), packets = 1, status = 0;
        if (append(plugIn, packet.data(), &bytes, &packets, nullptr) != 0 || packets != 1) ++failures;
        std::vector<float> pcm(1920 * 8);
        bytes = uint32_t(pcm.size() * 4);
        if (produce(plugIn, pcm.data(), &bytes, &packets, nullptr, &status) != 0 || status != 2) ++failures;
        // Byte 1 of each word: bits 8-15, so the 16-bit sample (bits 12-27) is it over 16.
        const float expected = float((t * 16 + round) >> 4) / 32767.0f;
        // For thread 3, round 5 the byte is 53, the word 0x3500 and the sample 3, giving 3 /
        // 32767. Data mixed up between instances could show here.
        if (pcm[0] != expected) ++failures;
        if (plugIn->Close(plugIn) != 0) ++failures;
      }
    });
  for (std::thread& t : threads) t.join();
  ac::SetDiagnosticStream(nullptr);
  EXPECT_EQ(failures.load(), 0);
}

// The counter is a plain int guarded only by the mutex, so a broken lock can show as a total below
// 4 * 1000.
TEST(AES3Threads, MutexHandedBetweenThreads) {
  ac::OQMutex m;
  int counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 1000; ++i) {
        EXPECT_TRUE(m.Lock());
        ++counter;
        m.Unlock();
      }
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(counter, 4000);
  EXPECT_TRUE(m.IsFree());
}

}  // namespace
