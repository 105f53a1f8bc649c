#include "platform/system/system.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

namespace {

class SystemTest : public ::testing::Test {
 protected:
  void TearDown() override {
    sys::setSysctlQueryForTesting(nullptr);
    sys::setProcessorQueryForTesting(nullptr);
    sys::resetCachedValuesForTesting();
  }
};

// A query for "hw.cachelinesize" that answers with a given status, size and value.
struct CacheLineCase {
  const char* label;
  int status;
  size_t answeredSize;
  int64_t value;
  int64_t expected;
};

sys::SysctlQuery cacheLineQuery(const CacheLineCase& c) {
  return [c](const char* name, void* out, size_t* size) -> int {
    if (std::string(name) != "hw.cachelinesize") return 1;
    if (c.status != 0) return c.status;
    std::memcpy(out, &c.value, std::min(*size, sizeof(c.value)));
    *size = c.answeredSize;
    return 0;
  };
}

TEST_F(SystemTest, CacheLineSizeFallsBackTo256UnlessAnEightByteNonZeroAnswer) {
  const CacheLineCase cases[] = {
      {"query fails", 5, 8, 64, 256},      {"4-byte answer", 0, 4, 64, 256},
      {"8-byte zero", 0, 8, 0, 256},       {"8-byte 64", 0, 8, 64, 64},
      {"8-byte 128", 0, 8, 128, 128},      {"16-byte answer", 0, 16, 64, 256},
      {"8-byte negative", 0, 8, -64, 256},
  };
  for (const CacheLineCase& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(sys::cacheLineSizeFrom(cacheLineQuery(c)), c.expected);
  }
}

TEST_F(SystemTest, CacheLineSizeAsksForEightBytes) {
  size_t offered = 0;
  sys::cacheLineSizeFrom([&](const char*, void*, size_t* size) {
    offered = *size;
    return 1;
  });
  EXPECT_EQ(offered, 8u);
}

TEST_F(SystemTest, CacheLineSizeIsReadOnceUntilReset) {
  int calls = 0;
  int64_t answer = 64;
  sys::resetCachedValuesForTesting();
  sys::setSysctlQueryForTesting([&](const char*, void* out, size_t* size) {
    ++calls;
    std::memcpy(out, &answer, sizeof(answer));
    *size = sizeof(answer);
    return 0;
  });
  EXPECT_EQ(sys::cacheLineSize(), 64);
  answer = 128;
  EXPECT_EQ(sys::cacheLineSize(), 64);
  EXPECT_EQ(calls, 1);
  sys::resetCachedValuesForTesting();
  EXPECT_EQ(sys::cacheLineSize(), 128);
  EXPECT_EQ(calls, 2);
}

TEST_F(SystemTest, CacheLineSizeReadConcurrentlyQueriesOnce) {
  int calls = 0;  // plain int: a second concurrent query would be a data race as well
  sys::resetCachedValuesForTesting();
  sys::setSysctlQueryForTesting([&](const char*, void* out, size_t* size) {
    ++calls;
    const int64_t line = 32;
    std::memcpy(out, &line, sizeof(line));
    *size = sizeof(line);
    return 0;
  });
  std::array<int64_t, 8> seen{};
  std::array<std::thread, 8> threads;
  for (size_t i = 0; i < threads.size(); ++i)
    threads[i] = std::thread([&, i] { seen[i] = sys::cacheLineSize(); });
  for (std::thread& t : threads) t.join();
  for (int64_t line : seen) EXPECT_EQ(line, 32);
  EXPECT_EQ(calls, 1);
}

TEST_F(SystemTest, BuiltInCacheLineSizeIsUsable) {
  sys::resetCachedValuesForTesting();
  const int64_t line = sys::cacheLineSize();
  EXPECT_GE(line, 1);
  int64_t direct = 0;
  size_t size = sizeof(direct);
  if (sys::sysctlByName("hw.cachelinesize", &direct, &size) == 0) {
    EXPECT_EQ(size, 8u);
    EXPECT_EQ(line, direct);
  } else {
    EXPECT_EQ(line, 256);
  }
}

TEST_F(SystemTest, ProcessorCountIsAtLeastOne) {
  struct Case {
    const char* label;
    int status;
    int32_t value;
    int32_t expected;
  };
  const Case cases[] = {
      {"query fails", 1, 12, 1},
      {"zero", 0, 0, 1},
      {"negative", 0, -3, 1},
      {"twelve", 0, 12, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(sys::processorCountFrom([&](int32_t* count) {
                *count = c.value;
                return c.status;
              }),
              c.expected);
  }
  EXPECT_EQ(sys::processorCountFrom(nullptr), 1);
}

TEST_F(SystemTest, ProcessorCountUsesTheInjectedQuery) {
  sys::setProcessorQueryForTesting([](int32_t* count) {
    *count = 7;
    return 0;
  });
  EXPECT_EQ(sys::processorCount(), 7);
  sys::setProcessorQueryForTesting(nullptr);
  const unsigned hardware = std::thread::hardware_concurrency();
  EXPECT_GE(sys::processorCount(), 1);
  if (hardware > 0) {
    EXPECT_LE(sys::processorCount(), int32_t(hardware));
  }
}

TEST_F(SystemTest, UnknownNameFails) {
  int64_t value = 0x1234;
  size_t size = sizeof(value);
  EXPECT_NE(sys::sysctlByName("hw.nosuchvalue", &value, &size), 0);
  EXPECT_EQ(value, 0x1234);
  EXPECT_NE(sys::sysctlByName(nullptr, &value, &size), 0);
  EXPECT_NE(sys::sysctlByName("hw.optional.sse2", &value, nullptr), 0);
}

// Every built-in value: the answer's size, and that a short buffer is never overrun.
TEST_F(SystemTest, BuiltInValuesRespectTheBufferSize) {
  struct Case {
    const char* name;
    size_t valueSize;
  };
  const Case cases[] = {
      {"hw.cachelinesize", 8}, {"hw.physicalcpu", 4},    {"hw.optional.sse2", 4},
      {"hw.optional.sse3", 4}, {"hw.optional.ssse3", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Size probe without a buffer.
    size_t probe = 0;
    if (sys::sysctlByName(c.name, nullptr, &probe) != 0) continue;  // not known on this host
    EXPECT_EQ(probe, c.valueSize);
    // A large buffer: exactly the value's bytes are written.
    std::array<unsigned char, 16> big;
    big.fill(0xA5);
    size_t size = big.size();
    ASSERT_EQ(sys::sysctlByName(c.name, big.data(), &size), 0);
    EXPECT_EQ(size, c.valueSize);
    for (size_t i = c.valueSize; i < big.size(); ++i) EXPECT_EQ(big[i], 0xA5) << "byte " << i;
    // A buffer one byte short: refused, nothing written.
    std::array<unsigned char, 16> small;
    small.fill(0x5A);
    size = c.valueSize - 1;
    EXPECT_NE(sys::sysctlByName(c.name, small.data(), &size), 0);
    for (unsigned char b : small) EXPECT_EQ(b, 0x5A);
  }
}

TEST_F(SystemTest, FeatureFlagsAgreeWithTheFeatureCalls) {
  auto flag = [](const char* name) {
    int32_t value = -1;
    size_t size = sizeof(value);
    EXPECT_EQ(sys::sysctlByName(name, &value, &size), 0) << name;
    EXPECT_TRUE(value == 0 || value == 1) << name << " = " << value;
    return value;
  };
  EXPECT_EQ(flag("hw.optional.sse2") == 1, sys::cpuHasSSE2());
  EXPECT_EQ(flag("hw.optional.ssse3") == 1, sys::cpuHasSSSE3());
  const int32_t sse3 = flag("hw.optional.sse3");
  // Each of these features implies the one before it.
  if (sys::cpuHasSSSE3()) {
    EXPECT_EQ(sse3, 1);
  }
  if (sse3 == 1) {
    EXPECT_TRUE(sys::cpuHasSSE2());
  }
#if defined(__x86_64__)
  EXPECT_TRUE(sys::cpuHasSSE2());  // part of the x86-64 baseline
#endif
}

// The optional features answer what the host's mask leaves of the
// processor's; the vector unit stays the machine's.
TEST_F(SystemTest, FeatureFlagsFollowTheHostMask) {
  auto flag = [](const char* name) {
    int32_t value = -1;
    size_t size = sizeof(value);
    EXPECT_EQ(sys::sysctlByName(name, &value, &size), 0) << name;
    return value;
  };
  const int32_t sse3 = flag("hw.optional.sse3"), unit = flag("hw.vectorunit");
  struct Case {
    uint32_t mask;
    bool sse2, sse3AndSsse3;
  };
  const Case cases[] = {{sys::kCpuFlagsNone, false, false},
                        {sys::kCpuFlagSSE2, true, false},
                        {sys::kCpuFlagSSE2 | sys::kCpuFlagSSSE3, true, true},
                        {sys::kCpuFlagsAll, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mask);
    sys::setCpuFlagsMask(c.mask);
    EXPECT_EQ(flag("hw.optional.sse2"), c.sse2 && sys::cpuHasSSE2() ? 1 : 0);
    EXPECT_EQ(flag("hw.optional.ssse3"), c.sse3AndSsse3 && sys::cpuHasSSSE3() ? 1 : 0);
    EXPECT_EQ(flag("hw.optional.sse3"), c.sse3AndSsse3 ? sse3 : 0);
    EXPECT_EQ(flag("hw.vectorunit"), unit);
  }
  sys::setCpuFlagsMask(sys::kCpuFlagsAll);
}

TEST_F(SystemTest, PhysicalProcessorCountIsPlausible) {
  int32_t count = 0;
  size_t size = sizeof(count);
  ASSERT_EQ(sys::sysctlByName("hw.physicalcpu", &count, &size), 0);
  EXPECT_GE(count, 1);
  const unsigned hardware = std::thread::hardware_concurrency();
  if (hardware > 0) {
    EXPECT_LE(count, int32_t(hardware));
  }
}

}  // namespace

namespace {

// Runs body on a thread of its own and gives back what it returned.
std::string OnThread(const std::function<std::string()>& body) {
  std::string result;
  std::thread thread([&] { result = body(); });
  thread.join();
  return result;
}

}  // namespace

TEST(SystemThreadNameTest, NamesAreCutToTheFifteenCharacterLimit) {
  struct Case {
    const char* name;
    const char* expected;
  };
  const Case cases[] = {{"short", "short"},
                        {"exactly15chars!", "exactly15chars!"},
                        {"keldaneprocessname", "keldaneprocessn"},
                        {"", ""}};
  for (const Case& c : cases) {
    const std::string got = OnThread([&]() -> std::string {
      if (!sys::setCurrentThreadName(c.name)) return "<refused>";
      return sys::currentThreadName();
    });
    EXPECT_EQ(got, c.expected) << c.name;
  }
  EXPECT_FALSE(sys::setCurrentThreadName(nullptr));
}

TEST(SystemProcessorCountTest, ConfiguredCountIsAtLeastTheOnlineCount) {
  const int32_t configured = sys::configuredProcessorCount();
  EXPECT_GE(configured, 1);
  EXPECT_GE(configured, int32_t(std::thread::hardware_concurrency()));
}
