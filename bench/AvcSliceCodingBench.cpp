// Pass 2 slice coding throughput of the AVC-Intra encoder in macroblocks per
// second, on one thread, for a CAVLC format (Class 100 1080p) and a CABAC
// format (Class 50 1080p), on a natural-looking picture at the QP pass 1
// chooses for it. Argument 0: reference kernels, 1: the vector kernels this
// CPU allows.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "avc_encoder/testing/AvcTestEncoder.h"
#include "platform/system/system.h"

namespace {

// Gradients with edges and grain, 10-bit, in the coded planes' layout.
void FillPicture(const avciEncodingParameters& p, std::vector<uint16_t>* y, std::vector<uint16_t>* cb,
                 std::vector<uint16_t>* cr) {
  std::mt19937 rng(4);
  std::normal_distribution<double> grain(0.0, 6.0);
  const uint32_t chromaHeight = p.class50 ? p.height / 2 : p.height;
  y->resize(size_t(p.width) * p.height);
  cb->resize(size_t(p.width / 2) * chromaHeight);
  cr->resize(cb->size());
  for (uint32_t r = 0; r < p.height; ++r)
    for (uint32_t x = 0; x < p.width; ++x) {
      const double v = 300.0 + 400.0 * r / p.height + 60.0 * std::sin(x / 97.0) +
                       (((x / 173 + r / 131) % 4 == 0) ? 180.0 : 0.0) + grain(rng);
      (*y)[size_t(r) * p.width + x] = uint16_t(std::clamp(int(v), 0, 1023));
    }
  for (size_t i = 0; i < cb->size(); ++i) {
    (*cb)[i] = uint16_t(std::clamp(int(450 + grain(rng)), 0, 1023));
    (*cr)[i] = uint16_t(std::clamp(int(560 + grain(rng)), 0, 1023));
  }
}

void Pass2Slices(benchmark::State& state, uint32_t code) {
  avcenc::testing::TestEncoder enc(code, state.range(0) ? sys::cpuFlags() : sys::kCpuFlagsNone, 1);
  std::vector<uint16_t> y, cb, cr;
  FillPicture(enc.params(), &y, &cb, &cr);
  const int qp = enc.encode(y.data(), cb.data(), cr.data()).qp;  // detection, pass 1, the initial QP
  for (auto _ : state) enc.runPass2(qp);
  state.SetItemsProcessed(int64_t(state.iterations()) * enc.params().macroblockCount);
  state.counters["qp"] = qp;
}

void BM_Pass2SlicesCavlc(benchmark::State& state) { Pass2Slices(state, 35); }
void BM_Pass2SlicesCabac(benchmark::State& state) { Pass2Slices(state, 3); }

}  // namespace

BENCHMARK(BM_Pass2SlicesCavlc)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pass2SlicesCabac)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
