// Frames per second of decoding a 1920x1080 4:2:2 Corlen frame of high detail
// into '2vuy' at full, half and quarter size, with one worker and with all;
// of a 4:4:4:4 frame with alpha into the RGB destinations that keep it; and of
// a 'crch' frame encoded from a 10-bit zone plate into 'v210' with 1, 2, 4, 8
// and all workers, beside a memory copy of the decoded frame, and with two to
// four such frames in flight at once.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "corlen/decoder/CorDecoder.h"
#include "corlen/encoder/CorEncoder.h"
#include "corlen/testing/CorEncodeHarness.h"
#include "corlen/testing/CorTestFrameWriter.h"

namespace {

// A detailed picture: dense coefficients falling off with frequency, coded at a
// fine quantiser, as an encoder gives a busy 1080p scene.
const std::vector<uint8_t>& DetailedFrame() {
  static const std::vector<uint8_t> frame = [] {
    CorTestFrameRecipe recipe;
    recipe.width = 1920;
    recipe.height = 1080;
    std::mt19937 rng(2024);
    recipe.coefficients = [&rng](int32_t, int32_t, int32_t, int32_t, int16_t* c) {
      c[0] = int16_t(int(rng() % 1601) - 800);
      for (int k = 1; k < 64; ++k) {
        const int frequency = (k >> 3) + (k & 7);
        const int range = 48 / (1 + frequency / 2);
        c[k] = (int(rng() % 16) < 12 - frequency) ? int16_t(int(rng() % (2 * range + 1)) - range) : 0;
      }
    };
    recipe.quantIndex = [](int32_t, int32_t) { return 2; };
    return CorBuildTestFrame(recipe);
  }();
  return frame;
}

void DecodeTo2vuy(benchmark::State& state) {
  const uint32_t mode = uint32_t(state.range(0));
  const int32_t workers = int32_t(state.range(1));
  const int32_t shift = mode == 1 ? 0 : mode == 6 ? 1 : 2;
  const int32_t width = 1920 >> shift, height = 1080 >> shift;
  const int64_t rowBytes = int64_t(120) * (32 >> shift);
  std::vector<uint8_t> pixels(size_t(rowBytes) * size_t(height));
  CorDestImage dest;
  dest.baseAddress = pixels.data();
  dest.bytesPerRow = rowBytes;
  dest.pixelFormat = kCorPixel2vuy;
  dest.width = width;
  dest.height = height;
  const auto& frame = DetailedFrame();
  CorDataSegment piece{frame.data(), frame.size(), nullptr};
  CorDecoder decoder(workers);
  for (auto _ : state) {
    const int32_t result = decoder.decodeFrame(&piece, &dest, mode, false, nullptr);
    if (result != int32_t(frame.size())) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(pixels.data());
  }
  state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["frame_bytes"] = double(frame.size());
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(frame.size()));
  state.SetLabel(std::string(mode == 1   ? "full"
                             : mode == 6 ? "half"
                                         : "quarter") +
                 (workers == 1 ? ", 1 worker" : ", all workers"));
}

// A 1920x1080 destination of a format over `pixels`, sized (and cleared) here.
CorDestImage FullSizeDest(std::vector<uint8_t>& pixels, uint32_t format, int64_t rowBytes) {
  pixels.assign(size_t(rowBytes) * 1080, 0);
  CorDestImage dest;
  dest.baseAddress = pixels.data();
  dest.bytesPerRow = rowBytes;
  dest.pixelFormat = format;
  dest.width = 1920;
  dest.height = 1080;
  return dest;
}

// Full-size decodes of a 1920x1080 frame into a format.
void DecodeFullSize(benchmark::State& state, const std::vector<uint8_t>& frame, uint32_t format,
                    int64_t rowBytes, int32_t workers, const char* name) {
  std::vector<uint8_t> pixels;
  const CorDestImage dest = FullSizeDest(pixels, format, rowBytes);
  CorDataSegment piece{frame.data(), frame.size(), nullptr};
  CorDecoder decoder(workers);
  for (auto _ : state) {
    const int32_t result = decoder.decodeFrame(&piece, &dest, 1, false, nullptr);
    if (frame.empty() || result != int32_t(frame.size())) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(pixels.data());
  }
  state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(frame.size()));
  state.SetLabel(std::string(name) + (workers == 1 ? ", 1 worker" : ", all workers"));
}

// Full-size decodes into the 10-bit, 16-bit and float destinations.
void DecodeToFormat(benchmark::State& state) {
  const uint32_t format = uint32_t(state.range(0));
  const int32_t workers = int32_t(state.range(1));
  int64_t rowBytes = 0;
  const char* name = "";
  switch (format) {
    case kCorPixelV210: rowBytes = 5120, name = "v210"; break;
    case kCorPixelY416: rowBytes = 1920 * 8, name = "y416"; break;
    case kCorPixelB64a: rowBytes = 1920 * 8, name = "b64a"; break;
    default: rowBytes = 1920 * 16, name = "r4fl"; break;
  }
  DecodeFullSize(state, DetailedFrame(), format, rowBytes, workers, name);
}

// A 1920x1080 4:4:4:4 frame with translucent alpha, encoded from an 'ARGB'
// picture of smooth colour ramps and fine texture.
const std::vector<uint8_t>& AlphaFrame() {
  static const std::vector<uint8_t> frame = [] {
    const int32_t width = 1920, height = 1080;
    std::vector<uint8_t> pixels(size_t(width) * height * 4);
    std::mt19937 rng(77);
    for (int32_t y = 0; y < height; ++y)
      for (int32_t x = 0; x < width; ++x) {
        uint8_t* p = pixels.data() + (size_t(y) * width + size_t(x)) * 4;
        p[0] = uint8_t(x < width / 2 ? 255 : (x + y) & 255);
        p[1] = uint8_t(x * 255 / width);
        p[2] = uint8_t(y * 255 / height ^ (rng() & 15));
        p[3] = uint8_t(((x ^ y) & 63) + 96);
      }
    CorSourceImage image;
    image.baseAddress = pixels.data();
    image.bytesPerRow = int64_t(width) * 4;
    image.pixelFormat = kCorPixelARGB;
    image.width = width;
    image.height = height;
    return CorEncodeTestFrame(image, 3, true);
  }();
  return frame;
}

void DecodeAlphaFrame(benchmark::State& state) {
  const uint32_t format = uint32_t(state.range(0));
  const char* name = format == kCorPixelB64a   ? "b64a with alpha"
                     : format == kCorPixelBGRA ? "BGRA with alpha"
                                               : "ARGB with alpha";
  DecodeFullSize(state, AlphaFrame(), format, format == kCorPixelB64a ? 1920 * 8 : 1920 * 4,
                 int32_t(state.range(1)), name);
}

// A 'crch' frame of a 1920x1080 zone plate from a 'v210' source: the profile,
// source and size of mediahost's main job, about 0.85 MB a frame.
const std::vector<uint8_t>& CrchFrame() {
  static const std::vector<uint8_t> frame = [] {
    const CorSource source = CorMakeSource(CorMakePicture(CorContent::ZonePlate, 1920, 1080), kCorPixelV210);
    CorEncoder encoder(0);
    const CorEncodeParams params = CorParamsFor(kCorProfile422Meldo, 1920, 1080, kCorPixelV210);
    const CorEncodeResult result = CorRunEncode(encoder, source.image, params);
    return result.status == 0 ? result.frame : std::vector<uint8_t>();
  }();
  return frame;
}

double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Processor time of the whole process (every worker), in seconds.
double ProcessSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Median time of one memcpy of `bytes` between two buffers that were written
// before (as the decoded frame was), in seconds; the first copies warm up.
double CopySeconds(size_t bytes) {
  std::vector<uint8_t> from(bytes, 0x5A), to(bytes, 0);
  for (int i = 0; i < 20; ++i) std::memcpy(to.data(), from.data(), bytes);
  std::vector<double> times;
  for (int i = 0; i < 101; ++i) {
    const auto start = std::chrono::steady_clock::now();
    std::memcpy(to.data(), from.data(), bytes);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
    times.push_back(Seconds(start));
  }
  std::nth_element(times.begin(), times.begin() + 50, times.end());
  return times[50];
}

// The 'crch' frame into 'v210' at full size. Counters: fps; copies, the time
// of one decode in memory copies of the decoded frame (copy measured in the
// same run); cpu_ms, the processor time of all workers per frame.
void DecodeCrchToV210(benchmark::State& state) {
  const int32_t workers = int32_t(state.range(0));
  const auto& frame = CrchFrame();
  const int64_t rowBytes = 5120;
  const size_t frameBytes = size_t(rowBytes) * 1080;
  std::vector<uint8_t> pixels;
  const CorDestImage dest = FullSizeDest(pixels, kCorPixelV210, rowBytes);
  CorDataSegment piece{frame.data(), frame.size(), nullptr};
  CorDecoder decoder(workers);
  const auto start = std::chrono::steady_clock::now();
  const double cpuStart = ProcessSeconds();
  for (auto _ : state) {
    const int32_t result = decoder.decodeFrame(&piece, &dest, 1, false, nullptr);
    if (frame.empty() || result != int32_t(frame.size())) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(pixels.data());
  }
  const double perFrame = Seconds(start) / double(std::max<int64_t>(1, int64_t(state.iterations())));
  const double cpuPerFrame =
      (ProcessSeconds() - cpuStart) / double(std::max<int64_t>(1, int64_t(state.iterations())));
  state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["copies"] = perFrame / CopySeconds(frameBytes);
  state.counters["cpu_ms"] = cpuPerFrame * 1000;
  state.counters["frame_bytes"] = double(frame.size());
  state.SetLabel(workers == 0 ? "crch into v210, all workers"
                              : "crch into v210, " + std::to_string(workers) +
                                    (workers == 1 ? " worker" : " workers"));
}

// Several 'crch' frames into 'v210' at once on all workers: every benchmark
// thread is one frame in flight, with a decoder and a destination of its own,
// all posting their jobs to the shared global queue. fps is the frames of all
// threads per second of wall time, the throughput of the whole machine.
void DecodeCrchInFlight(benchmark::State& state) {
  const auto& frame = CrchFrame();
  std::vector<uint8_t> pixels;
  const CorDestImage dest = FullSizeDest(pixels, kCorPixelV210, 5120);
  CorDataSegment piece{frame.data(), frame.size(), nullptr};
  CorDecoder decoder(0);
  for (auto _ : state) {
    const int32_t result = decoder.decodeFrame(&piece, &dest, 1, false, nullptr);
    if (frame.empty() || result != int32_t(frame.size())) {
      state.SkipWithError("decode failed");
      break;
    }
    benchmark::DoNotOptimize(pixels.data());
  }
  state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  state.SetLabel("crch into v210, frames in flight, all workers");
}

// A memory copy of one decoded 'v210' frame (5.5 MB) in frames per second.
void CopyV210Frame(benchmark::State& state) {
  const size_t bytes = size_t(5120) * 1080;
  std::vector<uint8_t> from(bytes, 0x5A), to(bytes, 0);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), bytes);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

}  // namespace

BENCHMARK(DecodeCrchToV210)
    ->ArgName("workers")
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(1.0);

BENCHMARK(CopyV210Frame)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK(DecodeCrchInFlight)->ThreadRange(2, 4)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

BENCHMARK(DecodeAlphaFrame)
    ->ArgNames({"format", "workers"})
    ->ArgsProduct({{int64_t(kCorPixelARGB), int64_t(kCorPixelBGRA), int64_t(kCorPixelB64a)}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK(DecodeToFormat)
    ->ArgNames({"format", "workers"})
    ->ArgsProduct({{int64_t(kCorPixelV210), int64_t(kCorPixelY416), int64_t(kCorPixelB64a),
                    int64_t(kCorPixelR4fl)},
                   {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK(DecodeTo2vuy)
    ->ArgNames({"mode", "workers"})
    ->ArgsProduct({{1, 6, 9}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK_MAIN();
