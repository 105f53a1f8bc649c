// Import time of frame-wrapped DV files made by the writer, per indexed frame:
// the reader's whole pass (partitions, timeline, index) over the file.
#include <benchmark/benchmark.h>

#include "mxf_import/reader/MXFFileReader.h"
#include "mxf_import/testing/MXMemoryStream.h"
#include "mxf_wrap/testing/MWSampleFiles.h"

namespace {

void BM_ImportFrameWrapped(benchmark::State& state) {
  const int frames = int(state.range(0));
  const std::vector<uint8_t> file = MXWrap::Testing::makeSampleMXF(7, frames);
  for (auto _ : state) {
    MXImport::Testing::MXMemoryStream s(file);
    MXImport::MXFFileReader reader(&s);
    std::string error;
    if (!reader.readFile(error, false)) state.SkipWithError(error.c_str());
    benchmark::DoNotOptimize(reader.duration);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * frames);
  state.counters["us_per_frame"] = benchmark::Counter(
      double(frames), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ImportFrameWrapped)->Arg(300)->Arg(3000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
