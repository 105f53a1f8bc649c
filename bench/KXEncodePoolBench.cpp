// The transcoder plug-in's encode path: conversion of one 1920x1080 source
// frame to v210 per source format (MB/s of source bytes), and frames per
// second of the worker pool coding AVC-Intra Class 100 1080i with 2n workers
// (argument: n).
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "export_transcoder/encode/KXEncodeWorkerPool.h"

namespace {

constexpr uint32_t kWidth = 1920, kHeight = 1080;

std::vector<uint8_t> Source(uint32_t format) {
  std::vector<uint8_t> s(KXSourceConverter::sourceRowLength(format, kWidth) * kHeight);
  if (format == kKXPixelR4fl) {
    for (size_t i = 0; i < s.size() / 4; ++i) {
      const float f = float(i % 1000) / 1000.0f;
      std::memcpy(&s[4 * i], &f, 4);
    }
  } else {
    for (size_t i = 0; i < s.size(); ++i) s[i] = uint8_t(16 + (i * 7 + i / 3840) % 220);
  }
  return s;
}

void BM_Convert(benchmark::State& state) {
  const uint32_t formats[] = {kKXPixel2vuy, kKXPixelR408, kKXPixelR4fl, kKXPixel32ARGB};
  const uint32_t format = formats[state.range(0)];
  const std::vector<uint8_t> source = Source(format);
  const uint32_t rowBytes = uint32_t(KXSourceConverter::sourceRowLength(format, kWidth));
  std::vector<uint8_t> out(size_t(5120) * kHeight);
  const KXSourceConverter converter;
  for (auto _ : state) {
    converter.convert(source.data(), source.size(), rowBytes, format, kWidth, kHeight, out.data(),
                      out.size());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(source.size()));
}
BENCHMARK(BM_Convert)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

void BM_PoolClass100(benchmark::State& state) {
  KXEncodeWorkerPool pool("MEFT_KX_AVC_I_100_1080_5994i", uint32_t(state.range(0)));
  if (pool.setupStatus() != kKXPoolReady) {
    state.SkipWithError("no encoder");
    return;
  }
  KXEncodeJob format;
  format.pixelFormat = kKXPixel2vuy;
  format.rowBytes = 2 * kWidth;
  format.height = kHeight;
  format.width = kWidth;
  pool.setSourceFormat(format);
  const std::vector<uint8_t> source = Source(kKXPixel2vuy);
  // Each iteration codes two frames per worker and takes them all back.
  const uint32_t frames = 2 * pool.workerCount();
  int32_t tag = 0;
  for (auto _ : state) {
    for (uint32_t i = 0; i < frames; ++i) {
      pool.waitForFreeWorker();
      pool.submitFrame(source.data(), format.rowBytes, kHeight, kWidth, tag++, source.size());
      while (pool.hasNextResult()) pool.recycleBuffer(pool.takeNextResult());
    }
    while (KXEncodedFrameBuffer* b = pool.takeNextResult()) pool.recycleBuffer(b);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * frames);
}
BENCHMARK(BM_PoolClass100)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
