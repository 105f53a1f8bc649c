// System values read by the codecs: the cache-line size, the processor count and
// the processor's vector features. Every query can be replaced in tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace sys {

// A system control value query by name, in the platform's manner: fills up to
// *size bytes at out, sets *size to the bytes of the value and returns 0, or
// returns non-zero when the value is unavailable.
using SysctlQuery = std::function<int(const char* name, void* out, size_t* size)>;

// The built-in query ("hw.cachelinesize", "hw.physicalcpu", "hw.optional.sse2",
// "hw.optional.sse3", "hw.optional.ssse3", "hw.vectorunit").
int sysctlByName(const char* name, void* out, size_t* size);

// "hw.cachelinesize" as an 8-byte integer: 256 when the query fails, answers a
// size other than 8 bytes, or answers 0.
int64_t cacheLineSizeFrom(const SysctlQuery& query);

// The process's cache-line size, read once from the current query.
int64_t cacheLineSize();

// Available processor count from the host's basic information query: at least 1.
using ProcessorQuery = std::function<int(int32_t* count)>;  // 0 on success
int32_t processorCountFrom(const ProcessorQuery& query);
int32_t processorCount();

// Processor features.
bool cpuHasSSE2();
bool cpuHasSSSE3();

// Test injection: replace the queries (nullptr restores the built-in ones) and
// forget the cached cache-line size so that the next read queries again.
void setSysctlQueryForTesting(SysctlQuery query);
void setProcessorQueryForTesting(ProcessorQuery query);
void resetCachedValuesForTesting();

}  // namespace sys
