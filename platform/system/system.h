// System values read by the codecs: the cache-line size, the processor count and
// the processor's vector features (the CPU flags a kernel table is filled from,
// masked by a host-set mask). Every query can be replaced in tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace sys {

// A system control value query by name, in the platform's manner: fills up to
// *size bytes at out, sets *size to the bytes of the value and returns 0, or
// returns non-zero when the value is unavailable.
using SysctlQuery = std::function<int(const char* name, void* out, size_t* size)>;

// The built-in query ("hw.cachelinesize", "hw.physicalcpu", "hw.optional.sse2",
// "hw.optional.sse3", "hw.optional.ssse3", "hw.vectorunit").
int sysctlByName(const char* name, void* out, size_t* size);

// A value through the current query (the built-in one, or the one a test set).
int sysctlValue(const char* name, void* out, size_t* size);

// "hw.cachelinesize" as an 8-byte integer: 256 when the query fails, answers a
// size other than 8 bytes, or answers 0.
int64_t cacheLineSizeFrom(const SysctlQuery& query);

// The process's cache-line size, read once from the current query.
int64_t cacheLineSize();

// Available processor count from the host's basic information query: at least 1.
using ProcessorQuery = std::function<int(int32_t* count)>;  // 0 on success
int32_t processorCountFrom(const ProcessorQuery& query);
int32_t processorCount();
// Configured processor count (online or not): at least 1.
int32_t configuredProcessorCount();

// Processor features.
bool cpuHasSSE2();
bool cpuHasSSSE3();

// CPU flags: one bit per x86 vector tier. A kernel table uses the members of
// every tier whose bit is set; a tier's members may use the instructions of
// the tiers below it, so a usable mask is a prefix of the list.
constexpr uint32_t kCpuFlagSSE2 = 1u << 0;
constexpr uint32_t kCpuFlagSSSE3 = 1u << 1;
constexpr uint32_t kCpuFlagSSE41 = 1u << 2;
constexpr uint32_t kCpuFlagAVX2 = 1u << 3;
constexpr uint32_t kCpuFlagsNone = 0;
constexpr uint32_t kCpuFlagsAll = kCpuFlagSSE2 | kCpuFlagSSSE3 | kCpuFlagSSE41 | kCpuFlagAVX2;
// The tiers in order, lowest first.
constexpr uint32_t kCpuFlagTiers[4] = {kCpuFlagSSE2, kCpuFlagSSSE3, kCpuFlagSSE41, kCpuFlagAVX2};

// The four registers of one cpuid leaf and subleaf.
struct CpuidRegisters {
  uint32_t eax = 0, ebx = 0, ecx = 0, edx = 0;
};
// cpuid of (leaf, subleaf); false when the leaf is not available.
using CpuidQuery = std::function<bool(uint32_t leaf, uint32_t subleaf, CpuidRegisters* out)>;
// The extended control register 0 (the state the system saves), read by xgetbv.
using XgetbvQuery = std::function<uint64_t()>;

// The tiers a processor has by its cpuid answers. AVX2 counts only where
// leaf 7 reports it and the system saves the vector registers' upper halves
// (OSXSAVE, AVX, and XMM and YMM state in XCR0).
uint32_t cpuFlagsFrom(const CpuidQuery& cpuid, const XgetbvQuery& xgetbv);

// The tiers this machine has (read once), without the host's mask.
uint32_t machineCpuFlags();

// What the kernel tables of the process use: machineCpuFlags() & the host's
// mask. The mask is a host-level knob (a "cpu flags" option); all tiers
// until the host sets one.
uint32_t cpuFlags();
void setCpuFlagsMask(uint32_t mask);
uint32_t cpuFlagsMask();

// CPU flags by name: "none", "sse2", "ssse3", "sse4.1", "avx2" (the tier and
// every tier below it) or "all". False, *flags untouched, for another name.
bool parseCpuFlags(const char* name, uint32_t* flags);
// The name of the highest tier of the prefix that flags hold ("none" without
// SSE2).
const char* cpuFlagsName(uint32_t flags);

// Thread names: the platform keeps at most kThreadNameLimit characters (the
// terminating NUL not counted). setCurrentThreadName names the calling thread
// with the first kThreadNameLimit characters of name; false when the system
// refused. currentThreadName is the calling thread's name ("" when unknown).
constexpr size_t kThreadNameLimit = 15;
bool setCurrentThreadName(const char* name);
std::string currentThreadName();

// Test injection: replace the queries (nullptr restores the built-in ones) and
// forget the cached cache-line size so that the next read queries again.
void setSysctlQueryForTesting(SysctlQuery query);
void setProcessorQueryForTesting(ProcessorQuery query);
void resetCachedValuesForTesting();

}  // namespace sys
