// Frames per second of decoding AVC-Intra pictures of the class sizes made by
// the test-side writers, near their classes' frame sizes: Class 100 1080i
// (1920x1080 4:2:2 10-bit CAVLC MBAFF, about 470 KB a frame) and Class 50
// 1080i (1440x1080 4:2:0 CABAC MBAFF, about 230 KB), with one worker thread and
// with all of them: into planar 16-bit planes (the core alone), and through
// the output writer into the host's formats: Class 100 into '2vuy' and 'v210',
// Class 50 into '2vuy' widened 4:3 to 1920 pixels.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "avci_decoder/core/AvciFrameDecoder.h"
#include "avci_decoder/output/AvciUpscale.h"
#include "avci_decoder/testing/AvciTestStreamWriter.h"
#include "platform/dispatch/dispatch.h"
#include "platform/system/system.h"

namespace {

using avci::testing::BuildTestPicture;
using avci::testing::TestPicture;
using avci::testing::TestStreamConfig;

TestStreamConfig Class(bool class100) {
  TestStreamConfig c;
  c.widthMbs = class100 ? 120 : 90;
  c.heightMapUnits = 34;
  c.chromaFormat = class100 ? 2 : 1;
  c.cabac = !class100;
  c.mbaff = true;
  const int units = c.widthMbs * c.heightMapUnits;
  c.sliceStarts.clear();
  for (int i = 0; i < (class100 ? 10 : 8); ++i) c.sliceStarts.push_back(units * i / (class100 ? 10 : 8));
  c.pcmPercent = 0;
  c.intra16x16Percent = 5;
  c.codedBlockPercent = class100 ? 95 : 90;
  c.maxLevel = 6;
  c.largeLevelPercent = 0;
  c.seed = 2026;
  return c;
}

const TestPicture& Picture(bool class100) {
  static const TestPicture p100 = BuildTestPicture(Class(true));
  static const TestPicture p50 = BuildTestPicture(Class(false));
  return class100 ? p100 : p50;
}

void Decode(benchmark::State& state) {
  const bool class100 = state.range(0) == 100;
  const int workers = int(state.range(1));
  const TestPicture& pic = Picture(class100);
  dispatch::setPoolSizeForTesting(workers > 0 ? workers : sys::processorCount());
  auto context = std::make_unique<avci::DecoderContext>();
  avci::StartDecoderSession(*context, class100 ? 1920 : 1440, 1080, true);
  const int chroma = class100 ? 2 : 1;
  avci::OutputWriter writer;
  avci::InitOutputWriter(writer, chroma, 1, class100 ? 1920 : 1440, 0);
  context->outputWriter = &writer;
  avci::PlanarPictureStore store;
  store.allocate(pic.width, pic.height, chroma);
  avci::SelectPlanarOutput(writer, &store.picture);
  avci::SliceWorkerSet set;
  avci::CreateSliceWorkers(set);
  for (auto _ : state) {
    const avci::FrameDecodeReport r =
        avci::DecodeFrame(set, pic.stream.data(), pic.stream.size(), context.get());
    if (!r.exact()) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(store.planes[0].data());
  }
  avci::DestroySliceWorkers(set);
  dispatch::setPoolSizeForTesting(sys::processorCount());
  state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["frame_bytes"] = double(pic.stream.size());
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(pic.stream.size()));
}

BENCHMARK(Decode)
    ->ArgNames({"class", "workers"})
    ->Args({100, 1})
    ->Args({100, 0})
    ->Args({50, 1})
    ->Args({50, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Through the output writer into a destination of the host's layout, as the
// plug-in decodes: the kernels of the CPU, rows aligned to 64 bytes.
void DecodeIntoFormat(benchmark::State& state) {
  const bool class100 = state.range(0) == 100;
  const uint32_t format = uint32_t(state.range(1));
  const int workers = int(state.range(2));
  const TestPicture& pic = Picture(class100);
  dispatch::setPoolSizeForTesting(workers > 0 ? workers : sys::processorCount());
  const int codedWidth = class100 ? 1920 : 1440;
  auto context = std::make_unique<avci::DecoderContext>();
  avci::StartDecoderSession(*context, codedWidth, 1080, true);
  avci::OutputWriter writer;
  avci::InitOutputWriter(writer, context->sps.chroma_format_idc, 1, codedWidth, 0, &context->dsp.output);
  context->outputWriter = &writer;
  avci::OutputDestination d;
  d.pixelFormat = format;
  d.width = 1920;  // Class 50's 1440 pixels widened
  d.height = 1080;
  d.upscaler = class100 ? nullptr : avci::AnamorphicUpscale2vuy;
  d.rowBytes = size_t((avci::OutputRowBytes(format, d.width) + 63) / 64 * 64);
  std::vector<uint8_t> pixels(d.rowBytes * 1080 + 64);
  d.baseAddress = pixels.data() + (64 - reinterpret_cast<uintptr_t>(pixels.data()) % 64) % 64;
  avci::SliceWorkerSet set;
  avci::CreateSliceWorkers(set);
  for (auto _ : state) {
    if (!avci::SelectRowWriter(writer, d, 1)) {
      state.SkipWithError("no writer");
      break;
    }
    const avci::FrameDecodeReport r =
        avci::DecodeFrame(set, pic.stream.data(), pic.stream.size(), context.get());
    if (!r.exact()) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(pixels.data());
  }
  avci::DestroySliceWorkers(set);
  avci::DestroyOutputWriter(writer);
  dispatch::setPoolSizeForTesting(sys::processorCount());
  state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(pic.stream.size()));
}

constexpr int64_t k2vuy = int64_t(avci::kPixel2vuy), kV210 = int64_t(avci::kPixelV210);

BENCHMARK(DecodeIntoFormat)
    ->ArgNames({"class", "format", "workers"})
    ->Args({100, k2vuy, 1})
    ->Args({100, k2vuy, 0})
    ->Args({100, kV210, 1})
    ->Args({100, kV210, 0})
    ->Args({50, k2vuy, 1})
    ->Args({50, k2vuy, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
