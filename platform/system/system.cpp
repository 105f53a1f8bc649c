// System values on Linux: the cache-line size, processor counts and the x86
// vector features, answered through a replaceable query by name.

#include "platform/system/system.h"

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace sys {
namespace {

// Copies a value of the query's answer, never more than the caller's *size.
template <typename T>
int answer(const T& value, void* out, size_t* size) {
  if (out != nullptr) {
    if (*size < sizeof(T)) {
      *size = sizeof(T);
      return ENOMEM;
    }
    std::memcpy(out, &value, sizeof(T));
  }
  *size = sizeof(T);
  return 0;
}

// Reads one integer from a text file such as those under /sys.
bool readNumber(const char* path, long long* value) {
  std::ifstream file(path);
  long long number = 0;
  if (!(file >> number)) return false;
  *value = number;
  return true;
}

int64_t hostCacheLineSize() {
  long value = -1;
#ifdef _SC_LEVEL1_DCACHE_LINESIZE
  value = sysconf(_SC_LEVEL1_DCACHE_LINESIZE);
#endif
  if (value > 0) return value;
  long long fromFile = 0;
  if (readNumber("/sys/devices/system/cpu/cpu0/cache/index0/coherency_line_size", &fromFile) &&
      fromFile > 0) {
    return fromFile;
  }
  return 0;  // unknown
}

// Processors available to this process.
int32_t hostAvailableProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return count;
  }
  return int32_t(std::thread::hardware_concurrency());  // 0 when unknown
}

// Physical cores: distinct (package, core) pairs of the online processors.
int32_t hostPhysicalProcessors() {
  std::set<std::pair<long long, long long>> cores;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/sys/devices/system/cpu", error)) {
    const std::string name = entry.path().filename().string();
    if (name.size() < 4 || name.compare(0, 3, "cpu") != 0 ||
        name.find_first_not_of("0123456789", 3) != std::string::npos) {
      continue;
    }
    long long online = 1;  // cpu0 often has no "online" file
    readNumber((entry.path() / "online").c_str(), &online);
    long long package = 0;
    long long core = 0;
    if (online == 0 || !readNumber((entry.path() / "topology/physical_package_id").c_str(), &package) ||
        !readNumber((entry.path() / "topology/core_id").c_str(), &core)) {
      continue;
    }
    cores.emplace(package, core);
  }
  if (!cores.empty()) return int32_t(cores.size());
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? int32_t(online) : 0;
}

struct CpuFeatures {
  bool sse2 = false;
  bool sse3 = false;
  bool ssse3 = false;
  uint32_t flags = 0;  // the vector tiers
};

// The processor's own cpuid and xgetbv (none on other architectures).
bool hostCpuid(uint32_t leaf, uint32_t subleaf, CpuidRegisters* out) {
#if defined(__x86_64__) || defined(__i386__)
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (!__get_cpuid_count(leaf, subleaf, &eax, &ebx, &ecx, &edx)) return false;
  *out = {eax, ebx, ecx, edx};
  return true;
#else
  (void)leaf, (void)subleaf, (void)out;
  return false;
#endif
}

uint64_t hostXgetbv() {
#if defined(__x86_64__) || defined(__i386__)
  uint32_t low = 0, high = 0;
  __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  return uint64_t(high) << 32 | low;
#else
  return 0;
#endif
}

CpuFeatures readCpuFeatures() {
  CpuFeatures features;
  CpuidRegisters leaf1;
  if (hostCpuid(1, 0, &leaf1)) {
    features.sse2 = (leaf1.edx & (1u << 26)) != 0;
    features.sse3 = (leaf1.ecx & (1u << 0)) != 0;
    features.ssse3 = (leaf1.ecx & (1u << 9)) != 0;
  }
  features.flags = cpuFlagsFrom(hostCpuid, hostXgetbv);
  return features;
}

const CpuFeatures& cpuFeatures() {
  static const CpuFeatures features = readCpuFeatures();
  return features;
}

std::atomic<uint32_t> gCpuFlagsMask{kCpuFlagsAll};

struct CpuFlagsName {
  const char* name;
  uint32_t flags;
};
constexpr CpuFlagsName kCpuFlagsNames[] = {
    {"none", kCpuFlagsNone},
    {"sse2", kCpuFlagSSE2},
    {"ssse3", kCpuFlagSSE2 | kCpuFlagSSSE3},
    {"sse4.1", kCpuFlagSSE2 | kCpuFlagSSSE3 | kCpuFlagSSE41},
    {"avx2", kCpuFlagsAll},
    {"all", kCpuFlagsAll},
};

int builtInProcessorQuery(int32_t* count) {
  const int32_t available = hostAvailableProcessors();
  if (available < 1) return ENOENT;
  *count = available;
  return 0;
}

std::mutex gQueryMutex;
SysctlQuery gSysctlQuery;        // empty: the built-in query
ProcessorQuery gProcessorQuery;  // empty: the built-in query

// The cached cache-line size; 0 until read.
std::mutex gCacheLineMutex;
std::atomic<int64_t> gCacheLineSize{0};

SysctlQuery currentSysctlQuery() {
  std::lock_guard<std::mutex> lock(gQueryMutex);
  if (gSysctlQuery) return gSysctlQuery;
  return sysctlByName;
}

ProcessorQuery currentProcessorQuery() {
  std::lock_guard<std::mutex> lock(gQueryMutex);
  if (gProcessorQuery) return gProcessorQuery;
  return builtInProcessorQuery;
}

}  // namespace

int sysctlByName(const char* name, void* out, size_t* size) {
  if (name == nullptr || size == nullptr) return EINVAL;
  if (std::strcmp(name, "hw.cachelinesize") == 0) {
    const int64_t line = hostCacheLineSize();
    if (line <= 0) return ENOENT;
    return answer<int64_t>(line, out, size);
  }
  if (std::strcmp(name, "hw.physicalcpu") == 0) {
    const int32_t count = hostPhysicalProcessors();
    if (count < 1) return ENOENT;
    return answer<int32_t>(count, out, size);
  }
  // The optional vector features as the process may use them: the
  // processor's, less the tiers the host's mask leaves out (SSE3 lies between
  // the SSE2 and SSSE3 tiers, so it goes with the second). The vector unit
  // stays the machine's: components that require one at open still open,
  // and use their plain members under the mask.
  const uint32_t mask = cpuFlagsMask();
  const bool sse2 = cpuFeatures().sse2 && (mask & kCpuFlagSSE2) != 0;
  const bool ssse3Tier = sse2 && (mask & kCpuFlagSSSE3) != 0;
  if (std::strcmp(name, "hw.optional.sse2") == 0) return answer<int32_t>(sse2 ? 1 : 0, out, size);
  if (std::strcmp(name, "hw.optional.sse3") == 0)
    return answer<int32_t>(ssse3Tier && cpuFeatures().sse3 ? 1 : 0, out, size);
  if (std::strcmp(name, "hw.optional.ssse3") == 0)
    return answer<int32_t>(ssse3Tier && cpuFeatures().ssse3 ? 1 : 0, out, size);
  // The vector unit (hardware value 13): the 128-bit unit the kernels use.
  if (std::strcmp(name, "hw.vectorunit") == 0) return answer<int32_t>(cpuFeatures().sse2 ? 1 : 0, out, size);
  return ENOENT;
}

int sysctlValue(const char* name, void* out, size_t* size) { return currentSysctlQuery()(name, out, size); }

int64_t cacheLineSizeFrom(const SysctlQuery& query) {
  constexpr int64_t kFallback = 256;
  if (!query) return kFallback;
  int64_t line = 0;
  size_t size = sizeof(line);
  if (query("hw.cachelinesize", &line, &size) != 0 || size != sizeof(line)) return kFallback;
  // A size below one line byte cannot align anything: treated like no answer.
  if (line < 1) return kFallback;
  return line;
}

int64_t cacheLineSize() {
  int64_t line = gCacheLineSize.load(std::memory_order_acquire);
  if (line != 0) return line;
  std::lock_guard<std::mutex> lock(gCacheLineMutex);
  line = gCacheLineSize.load(std::memory_order_relaxed);
  if (line == 0) {
    line = cacheLineSizeFrom(currentSysctlQuery());
    gCacheLineSize.store(line, std::memory_order_release);
  }
  return line;
}

int32_t processorCountFrom(const ProcessorQuery& query) {
  if (!query) return 1;
  int32_t count = 0;
  if (query(&count) != 0 || count < 1) return 1;
  return count;
}

int32_t processorCount() { return processorCountFrom(currentProcessorQuery()); }

bool cpuHasSSE2() { return cpuFeatures().sse2; }

bool cpuHasSSSE3() { return cpuFeatures().ssse3; }

uint32_t cpuFlagsFrom(const CpuidQuery& cpuid, const XgetbvQuery& xgetbv) {
  if (!cpuid) return 0;
  CpuidRegisters leaf0, leaf1, leaf7;
  if (!cpuid(0, 0, &leaf0) || !cpuid(1, 0, &leaf1)) return 0;
  uint32_t flags = 0;
  if (leaf1.edx & (1u << 26)) flags |= kCpuFlagSSE2;
  if (leaf1.ecx & (1u << 9)) flags |= kCpuFlagSSSE3;
  if (leaf1.ecx & (1u << 19)) flags |= kCpuFlagSSE41;
  // AVX2: the instructions (leaf 7, EBX bit 5), AVX itself (leaf 1, ECX bit
  // 28), and a system that saves the XMM and YMM registers (OSXSAVE, ECX bit
  // 27, then XCR0 bits 1 and 2).
  const bool osxsave = (leaf1.ecx & (1u << 27)) != 0;
  const bool avx = (leaf1.ecx & (1u << 28)) != 0;
  const bool leaf7Known = leaf0.eax >= 7 && cpuid(7, 0, &leaf7);
  if (osxsave && avx && leaf7Known && (leaf7.ebx & (1u << 5)) != 0 && xgetbv && (xgetbv() & 6) == 6) {
    flags |= kCpuFlagAVX2;
  }
  return flags;
}

uint32_t machineCpuFlags() { return cpuFeatures().flags; }

uint32_t cpuFlags() { return machineCpuFlags() & gCpuFlagsMask.load(std::memory_order_relaxed); }

void setCpuFlagsMask(uint32_t mask) { gCpuFlagsMask.store(mask, std::memory_order_relaxed); }

uint32_t cpuFlagsMask() { return gCpuFlagsMask.load(std::memory_order_relaxed); }

bool parseCpuFlags(const char* name, uint32_t* flags) {
  if (name == nullptr || flags == nullptr) return false;
  for (const CpuFlagsName& entry : kCpuFlagsNames) {
    if (std::strcmp(name, entry.name) == 0) {
      *flags = entry.flags;
      return true;
    }
  }
  return false;
}

const char* cpuFlagsName(uint32_t flags) {
  const char* name = "none";
  for (int tier = 0; tier < 4; ++tier) {
    if ((flags & kCpuFlagTiers[tier]) == 0) break;
    name = kCpuFlagsNames[1 + tier].name;
  }
  return name;
}

int32_t configuredProcessorCount() {
  const long configured = sysconf(_SC_NPROCESSORS_CONF);
  return configured > 0 ? int32_t(std::min<long>(configured, INT32_MAX)) : 1;
}

bool setCurrentThreadName(const char* name) {
  if (name == nullptr) return false;
  const std::string cut = std::string(name).substr(0, kThreadNameLimit);
  return pthread_setname_np(pthread_self(), cut.c_str()) == 0;
}

std::string currentThreadName() {
  char name[kThreadNameLimit + 1] = {};
  if (pthread_getname_np(pthread_self(), name, sizeof name) != 0) return "";
  return name;
}

void setSysctlQueryForTesting(SysctlQuery query) {
  std::lock_guard<std::mutex> lock(gQueryMutex);
  gSysctlQuery = std::move(query);
}

void setProcessorQueryForTesting(ProcessorQuery query) {
  std::lock_guard<std::mutex> lock(gQueryMutex);
  gProcessorQuery = std::move(query);
}

void resetCachedValuesForTesting() {
  std::lock_guard<std::mutex> lock(gCacheLineMutex);
  gCacheLineSize.store(0, std::memory_order_release);
}

}  // namespace sys
