// Frames per second of encoding 1920x1080 pictures: every 4:2:2 profile from
// 'v210' and '2vuy', and the 4:4:4:4 profile from 'b64a', with one worker and
// with all. Reports the share of pictures that needed the quantiser search
// (a re-coding at another index) or a third, trimming or refining, pass, and
// the processor time of all workers per frame (cpu_ms).
#include <benchmark/benchmark.h>

#include <ctime>
#include <vector>

#include "corlen/encoder/internal/CorFrameEncoder.h"
#include "corlen/testing/CorEncodeHarness.h"

namespace {

// Four pictures of different difficulty, cycled frame by frame.
const std::vector<CorSourceWithTruth>& Sources(uint32_t format) {
  static std::vector<std::pair<uint32_t, std::vector<CorSourceWithTruth>>> cache;
  for (auto& entry : cache)
    if (entry.first == format) return entry.second;
  std::vector<CorSourceWithTruth> sources;
  for (CorContent content :
       {CorContent::Texture, CorContent::ZonePlate, CorContent::Edges, CorContent::Noise})
    sources.push_back(CorMakeAnySource(CorMakePicture(content, 1920, 1080, 1), format));
  cache.emplace_back(format, std::move(sources));
  return cache.back().second;
}

// Processor time of the whole process (every worker), in seconds.
double ProcessSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

void Encode(benchmark::State& state, uint32_t profile, uint32_t format) {
  const int32_t workers = int32_t(state.range(0));
  const auto& sources = Sources(format);
  const CorEncodeParams params = CorParamsFor(profile, 1920, 1080, format);
  std::vector<uint8_t> out(size_t(params.maxFrameBytes) + size_t(120 * 48 * 1080));
  CorEncoder encoder(workers);
  const CorEncodeCounts before = CorEncodeCountsSnapshot();
  size_t frame = 0;
  int64_t bytes = 0;
  const double cpuStart = ProcessSeconds();
  for (auto _ : state) {
    int32_t size = 0;
    const CorSourceImage& image = sources[frame++ % sources.size()].source.image;
    if (encoder.encodeFrame(&image, &params, out.data(), int32_t(out.size()), &size, nullptr) != 0)
      state.SkipWithError("encode failed");
    bytes += size;
    benchmark::DoNotOptimize(out.data());
  }
  const double cpuSeconds = ProcessSeconds() - cpuStart;
  const CorEncodeCounts after = CorEncodeCountsSnapshot();
  const double pictures = double(after.pictures - before.pictures);
  state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["searched_share"] = pictures > 0 ? double(after.searched - before.searched) / pictures : 0;
  state.counters["third_pass_share"] =
      pictures > 0 ? double(after.thirdPass - before.thirdPass) / pictures : 0;
  state.counters["cpu_ms"] = state.iterations() ? cpuSeconds * 1000 / double(state.iterations()) : 0;
  state.counters["frame_bytes"] = state.iterations() ? double(bytes) / double(state.iterations()) : 0;
  state.SetLabel(workers == 1 ? "1 worker" : "all workers");
}

}  // namespace

#define COR_ENCODE_BENCH(name, profile, format)                          \
  void name(benchmark::State& state) { Encode(state, profile, format); } \
  BENCHMARK(name)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5)

namespace {
COR_ENCODE_BENCH(Crch_v210, kCorProfile422Meldo, kCorPixelV210);
COR_ENCODE_BENCH(Crcn_v210, kCorProfile422, kCorPixelV210);
COR_ENCODE_BENCH(Crcs_v210, kCorProfile422Varo, kCorPixelV210);
COR_ENCODE_BENCH(Crco_v210, kCorProfile422Kesto, kCorPixelV210);
COR_ENCODE_BENCH(Crch_2vuy, kCorProfile422Meldo, kCorPixel2vuy);
COR_ENCODE_BENCH(Crcn_2vuy, kCorProfile422, kCorPixel2vuy);
COR_ENCODE_BENCH(Crcs_2vuy, kCorProfile422Varo, kCorPixel2vuy);
COR_ENCODE_BENCH(Crco_2vuy, kCorProfile422Kesto, kCorPixel2vuy);
COR_ENCODE_BENCH(Cr4h_b64a, kCorProfile4444, kCorPixelB64a);
}  // namespace

BENCHMARK_MAIN();
