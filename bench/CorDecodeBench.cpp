// Frames per second of decoding a 1920x1080 4:2:2 Corlen frame of high detail
// into '2vuy' at full, half and quarter size, with one worker and with all;
// and of a 4:4:4:4 frame with alpha into the RGB destinations that keep it.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "corlen/decoder/CorDecoder.h"
#include "corlen/encoder/CorEncoder.h"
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

// Full-size decodes of a 1920x1080 frame into a format.
void DecodeFullSize(benchmark::State& state, const std::vector<uint8_t>& frame, uint32_t format,
                    int64_t rowBytes, int32_t workers, const char* name) {
  std::vector<uint8_t> pixels(size_t(rowBytes) * 1080);
  CorDestImage dest;
  dest.baseAddress = pixels.data();
  dest.bytesPerRow = rowBytes;
  dest.pixelFormat = format;
  dest.width = 1920;
  dest.height = 1080;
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

}  // namespace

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
