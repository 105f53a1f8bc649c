// Throughput of the uncompressed codec's v210 <-> 2vuy conversions on one
// 1920x1080 frame, in MB/s of bytes read, reference members against the
// vector members this CPU allows, beside a memory copy of the same bytes in
// the same run. Argument 0: reference members, 1: vector members.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "platform/system/system.h"
#include "uncompressed/kernels/UlvDsp.h"

namespace {

constexpr int32_t kWidth = 1920, kHeight = 1080;
constexpr int32_t kV210RowBytes = 5120, k2vuyRowBytes = 2 * kWidth;

UlvDsp TableFor(int64_t vector) {
  UlvDsp d;
  UlvDspInit(&d, vector ? sys::cpuFlags() : 0);
  return d;
}

std::vector<uint8_t> Frame2vuy() {
  std::vector<uint8_t> f(size_t(k2vuyRowBytes) * kHeight);
  for (size_t i = 0; i < f.size(); ++i) f[i] = uint8_t(16 + (i * 7 + i / 3840) % 220);
  return f;
}

std::vector<uint8_t> FrameV210() {
  const UlvDsp d = TableFor(0);
  const std::vector<uint8_t> source = Frame2vuy();
  std::vector<uint8_t> f(size_t(kV210RowBytes) * kHeight);
  d.TwovuyTov210(source.data(), f.data(), k2vuyRowBytes, kV210RowBytes, kHeight, 0, kWidth, 1.0, 0);
  return f;
}

void Finish(benchmark::State& state, size_t bytes) {
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

void V210To2vuy(benchmark::State& state) {
  const UlvDsp d = TableFor(state.range(0));
  const std::vector<uint8_t> source = FrameV210();
  std::vector<uint8_t> out(size_t(k2vuyRowBytes) * kHeight);
  for (auto _ : state) {
    if (d.v210To2vuy_scalar(source.data(), kV210RowBytes, out.data(), k2vuyRowBytes, kWidth, kHeight) !=
        kUlvDone)
      state.SkipWithError("refused");
    benchmark::DoNotOptimize(out.data());
  }
  Finish(state, source.size());
}

void TwovuyToV210(benchmark::State& state) {
  const UlvDsp d = TableFor(state.range(0));
  const std::vector<uint8_t> source = Frame2vuy();
  std::vector<uint8_t> out(size_t(kV210RowBytes) * kHeight);
  for (auto _ : state) {
    if (d.TwovuyTov210(source.data(), out.data(), k2vuyRowBytes, kV210RowBytes, kHeight, 0, kWidth, 1.0, 0) !=
        kUlvDone)
      state.SkipWithError("refused");
    benchmark::DoNotOptimize(out.data());
  }
  Finish(state, source.size());
}

// The memory-copy speed of the same bytes: argument 0 the v210 frame, 1 the
// 2vuy frame.
void MemoryCopy(benchmark::State& state) {
  const std::vector<uint8_t> source = state.range(0) ? Frame2vuy() : FrameV210();
  std::vector<uint8_t> out(source.size());
  for (auto _ : state) {
    std::memcpy(out.data(), source.data(), source.size());
    benchmark::DoNotOptimize(out.data());
  }
  Finish(state, source.size());
}

}  // namespace

BENCHMARK(V210To2vuy)->Arg(0)->Arg(1);
BENCHMARK(TwovuyToV210)->Arg(0)->Arg(1);
BENCHMARK(MemoryCopy)->Arg(0)->Arg(1);
BENCHMARK_MAIN();
