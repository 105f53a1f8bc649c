// Import time of frame-wrapped DV files of 300 and 3000 frames that the
// writer makes in a temporary folder, per indexed frame: the whole import
// road of the movie import component (validate, then read the file through
// its data handler and build the movie), and the reader's pass alone.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "mxf_import/component/MXFMovieImport.h"
#include "mxf_import/reader/MXFFileReader.h"
#include "mxf_import/testing/MXMemoryStream.h"
#include "mxf_wrap/testing/MWSampleFiles.h"
#include "platform/halvern/HalvernMovies.h"

namespace {

// Leaves the sample both in `*bytes` and in a temporary file, whose name depends only on the frame
// count: 300 frames gives mxf_import_bench_300.mxf. The caller removes the file.
std::string WriteSample(int frames, std::vector<uint8_t>* bytes) {
  *bytes = MXWrap::Testing::makeSampleMXF(7, frames);
  const std::string path =
      (std::filesystem::temp_directory_path() / ("mxf_import_bench_" + std::to_string(frames) + ".mxf"))
          .string();
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before the path is handed out.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes->data()), std::streamsize(bytes->size()));
  return path;
}

// Call it after the timed loop, when the iteration count is final. The counter multiplies frames
// by iterations, divides by the measured time and inverts: 10 iterations of 300 frames in 2 s give
// 1500 frames a second, shown as about 0.00067 s per frame.
void PerFrame(benchmark::State& state, int frames) {
  state.SetItemsProcessed(int64_t(state.iterations()) * frames);
  state.counters["seconds_per_frame"] = benchmark::Counter(
      double(frames), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_ImportFrameWrapped(benchmark::State& state) {
  // The library enters this function several times, per argument and for trial runs; the static
  // initialiser keeps registration to once per process and outside the timing.
  static const bool registered = [] {
    HVRegisterSystemDataHandlers();
    MXImport::registerSarnovaComponents();
    return true;
  }();
  (void)registered;
  const int frames = int(state.range(0));
  std::vector<uint8_t> bytes;
  const std::string path = WriteSample(frames, &bytes);
  SVHandle alias = nullptr;
  SVNewAliasMinimal(path.c_str(), &alias);
  for (auto _ : state) {
    SVComponentInstance importer = nullptr;
    SVOpenADefaultComponent(SVFourCC("eat "), SVFourCC("MXF "), &importer);
    uint8_t valid = 0;
    // `valid` starts at 0, so a validation that writes nothing counts as a failed import.
    SVCallComponentSelector(importer, MXImport::kMovieImportValidateDataRefSelect, alias, SVFourCC("alis"),
                            &valid);
    HVMovie movie = HVNewMovie();
    int32_t added = 0, flags = 0;
    HVTrack used = nullptr;
    const int32_t status =
        SVCallComponentSelector(importer, MXImport::kMovieImportDataRefSelect, alias, SVFourCC("alis"), movie,
                                HVTrack(nullptr), &used, int32_t(0), &added, int32_t(0), &flags);
    // SkipWithError only marks the run and returns, so the movie and the importer are still
    // released below.
    if (status != 0 || valid == 0) state.SkipWithError("the import failed");
    HVDisposeMovie(movie);
    SVCloseComponent(importer);
  }
  SVDisposeHandle(alias);
  std::filesystem::remove(path);
  PerFrame(state, frames);
}
BENCHMARK(BM_ImportFrameWrapped)->Arg(300)->Arg(3000)->Unit(benchmark::kMillisecond);

void BM_ReadFrameWrapped(benchmark::State& state) {
  const int frames = int(state.range(0));
  std::vector<uint8_t> bytes;
  // Only `bytes` is needed here, so the file goes at once; the argument is evaluated first, so it
  // exists by then.
  std::filesystem::remove(WriteSample(frames, &bytes));
  for (auto _ : state) {
    // Stream and reader are built anew inside the loop, so every pass starts at the beginning and
    // their setup is timed too.
    MXImport::Testing::MXMemoryStream s(bytes);
    MXImport::MXFFileReader reader(&s);
    std::string error;
    if (!reader.readFile(error, false)) state.SkipWithError(error.c_str());
    benchmark::DoNotOptimize(reader.duration);
  }
  PerFrame(state, frames);
}
BENCHMARK(BM_ReadFrameWrapped)->Arg(300)->Arg(3000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
