// Whole AVC-Intra frames through the avcu calls, from a natural-looking
// 'v210' picture (gradients, edges, grain; moving from frame to frame):
// frames per second for Class 100 1080i, Class 50 1080i and Class 200 1080p
// with one worker, with eight and with ten, and the time of each stage a frame (input
// conversion with the Class 50 filters, pass 1, the first pass 2, the fitting
// passes) as counters in milliseconds; pass 1 is also split into its mode
// decision (detect) and its bit estimate.
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "avc_encoder/library/AvcEncoder.h"
#include "avc_encoder/library/internal/AvcEncoderContext.h"
#include "avc_encoder/tests/AvcTestSources.h"

namespace {

using Clock = std::chrono::steady_clock;

// The batches of a frame with the time each began.
struct Stages {
  std::vector<std::pair<int, Clock::time_point>> batches;
  double conversion = 0, pass1 = 0, detect = 0, estimate = 0, pass2 = 0, fitting = 0;
  void add(Clock::time_point end) {
    bool firstPass2 = true;
    for (size_t i = 0; i < batches.size(); ++i) {
      const Clock::time_point to = i + 1 < batches.size() ? batches[i + 1].second : end;
      const double ms = std::chrono::duration<double, std::milli>(to - batches[i].second).count();
      const int kind = batches[i].first;
      if (kind <= kAvciJobFilter420) {
        conversion += ms;
      } else if (kind == kAvciJobPass2) {
        (firstPass2 ? pass2 : fitting) += ms;
        firstPass2 = false;
      } else {
        pass1 += ms;
        (kind == kAvciJobDetect ? detect : estimate) += ms;
      }
    }
    batches.clear();
  }
};

void OnBatch(void* c, int kind, int, int) {
  static_cast<Stages*>(c)->batches.emplace_back(kind, Clock::now());
}

void EncodeFrames(benchmark::State& state, uint32_t code) {
  avcuEncoderContext* e = nullptr;
  const avcuOpenParams params{uint8_t(state.range(0)), code};
  if (avcuOpenEncoder(&params, &e) != kAvcuOk) {
    state.SkipWithError("the encoder did not open");
    return;
  }
  Stages stages;
  avciSetDriverHooksForTesting(e, {&stages, OnBatch, nullptr, nullptr});
  constexpr int kSources = 8;
  std::vector<std::vector<uint8_t>> sources;
  for (int f = 0; f < kSources; ++f)
    sources.push_back(
        avctest::PackV210(avctest::MakePicture(avctest::Content::Gradients, 1920, 1080, false, 9, f)));
  std::vector<uint8_t> out(avcuCodedFrameSize(code) + 512);
  avcuStreamOutput o{out.data(), 0, 0, 0, 0};
  avcuStreamInput in{e, sources[0].data(), kAvcuPixelV210};
  avcuEncodeStream(&in, &o);  // the first frame: pass 1 and the initial QP
  stages.batches.clear();
  int64_t frames = 0;
  for (auto _ : state) {
    in.picture = sources[size_t(frames % kSources)].data();
    avcuEncodeStream(&in, &o);
    stages.add(Clock::now());
    ++frames;
  }
  state.counters["fps"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
  const double n = frames > 0 ? double(frames) : 1;
  state.counters["conversion_ms"] = stages.conversion / n;
  state.counters["pass1_ms"] = stages.pass1 / n;
  state.counters["detect_ms"] = stages.detect / n;
  state.counters["estimate_ms"] = stages.estimate / n;
  state.counters["pass2_ms"] = stages.pass2 / n;
  state.counters["fitting_ms"] = stages.fitting / n;
  state.counters["qp"] = e->frame->qp;
  avcuCloseEncoder(e);
}

void BM_Class100_1080i(benchmark::State& state) { EncodeFrames(state, 33); }
void BM_Class50_1080i(benchmark::State& state) { EncodeFrames(state, 1); }
void BM_Class200_1080p(benchmark::State& state) { EncodeFrames(state, 67); }

}  // namespace

BENCHMARK(BM_Class100_1080i)->Arg(1)->Arg(8)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Class50_1080i)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Class200_1080p)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
