// The row writers over a whole 1920x1088 4:2:2 frame of macroblocks (MBAFF
// frame pairs in decode order) from blocks in the cache, the 'v210' packing,
// and plain fills (cached and streamed) and a copy of as many bytes: whether
// the writers and the packing run at the memory's pace or at their
// instructions'.
#include <benchmark/benchmark.h>
#include <emmintrin.h>

#include <cstring>
#include <vector>

#include "avci_decoder/core/AvciDsp.h"
#include "platform/system/system.h"

namespace {

constexpr int kW = 1920, kH = 1088;
// Bytes of a 16-bit 4:2:2 frame, and of its 'v210' packing.
constexpr int64_t kFrameBytes = int64_t(kW) * kH * 4, kV210Bytes = int64_t(kW) / 6 * 16 * kH;

const avci::AvciOutputKernels& Kernels() {
  static avci::AvciDsp dsp = [] {
    avci::AvciDsp d;
    avci::InitAvciDsp(&d, sys::cpuFlags());
    return d;
  }();
  return dsp.output;
}

struct Blocks {
  alignas(64) uint16_t luma[2][256];
  alignas(64) uint16_t chroma[256];
  Blocks() {
    for (int i = 0; i < 256; ++i)
      luma[0][i] = luma[1][i] = uint16_t(64 + i * 3), chroma[i] = uint16_t(512 + i);
  }
};

// Every macroblock of the frame through a row writer, pair by pair along
// each row of pairs, from the same blocks.
void WriteFrame(avci::RowWriter w, uint8_t* pixels, int32_t rowBytes, const Blocks& b) {
  for (int py = 0; py < kH / 32; ++py)
    for (int x = 0; x < kW / 16; ++x)
      for (int i = 0; i < 2; ++i) {
        avci::MbRowOutput o;
        o.pixels = pixels;
        o.rowBytes = rowBytes;
        o.luma = b.luma[i];
        o.chroma = b.chroma;
        o.rowCount = 16;
        o.x = 16 * x;
        o.y = 16 * (2 * py + i);
        w(&o);
      }
}

// Picture rows of `bytes` each, the first on a cache line.
struct Lines {
  std::vector<uint8_t> bytes;
  uint8_t* first;
  Lines(size_t rowBytes, int rows) : bytes(rowBytes * size_t(rows) + 64) {
    first = bytes.data() + (64 - reinterpret_cast<uintptr_t>(bytes.data()) % 64) % 64;
  }
};

constexpr size_t kV210RowBytes = size_t(kW) / 6 * 16;

void Fill(benchmark::State& state) {
  std::vector<uint8_t> d(size_t(state.range(0)));
  for (auto _ : state) {
    std::memset(d.data(), int(state.iterations() & 255), d.size());
    benchmark::DoNotOptimize(d.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(Fill)->Arg(kFrameBytes)->Arg(kV210Bytes);

void FillStream(benchmark::State& state) {
  Lines d(size_t(state.range(0)), 1);
  uint8_t* p = d.first;
  for (auto _ : state) {
    const __m128i v = _mm_set1_epi8(char(state.iterations()));
    for (int64_t i = 0; i < state.range(0); i += 16) _mm_stream_si128(reinterpret_cast<__m128i*>(p + i), v);
    _mm_sfence();
    benchmark::DoNotOptimize(p);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(FillStream)->Arg(kFrameBytes)->Arg(kV210Bytes);

void Copy(benchmark::State& state) {
  std::vector<uint8_t> s(size_t(state.range(0)), 3), d(size_t(state.range(0)));
  for (auto _ : state) {
    std::memcpy(d.data(), s.data(), d.size());
    benchmark::DoNotOptimize(d.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(Copy)->Arg(kFrameBytes);

// Planar 4:2:2 16-bit.
void Planar(benchmark::State& state) {
  avci::PlanarPictureStore store;
  store.allocate(kW, kH, 2);
  Blocks b;
  const avci::RowWriter w = Kernels().writePlanar422;
  for (auto _ : state) {
    WriteFrame(w, reinterpret_cast<uint8_t*>(&store.picture), 0, b);
    benchmark::DoNotOptimize(store.planes[0].data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kFrameBytes);
}
BENCHMARK(Planar);

// A 4:2:2 writer into a picture of `bytesPerPixel` bytes a pixel; argument 1:
// then packed into 'v210' as the finishing pass does.
void Packed(benchmark::State& state, avci::RowWriter w, int bytesPerPixel) {
  const size_t rowBytes = size_t(kW) * size_t(bytesPerPixel);
  Lines picture(rowBytes, kH), packed(kV210RowBytes, kH);
  Blocks b;
  for (auto _ : state) {
    WriteFrame(w, picture.first, int32_t(rowBytes), b);
    Kernels().fenceStreams();
    if (state.range(0)) Kernels().packV210(picture.first, rowBytes, packed.first, kV210RowBytes, kW, kH);
    benchmark::DoNotOptimize(picture.first);
    benchmark::DoNotOptimize(packed.first);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(rowBytes) * kH);
}
void To2vuy(benchmark::State& state) { Packed(state, Kernels().write422To2vuyFull10, 2); }
void ToV216(benchmark::State& state) { Packed(state, Kernels().write422ToV216Full10, 4); }
BENCHMARK(To2vuy)->Arg(0);
BENCHMARK(ToV216)->Arg(0)->Arg(1);

// The packing alone, of a scratch picture that the packing itself last read.
void PackV210(benchmark::State& state) {
  const size_t rowBytes = size_t(kW) * 4;
  std::vector<uint8_t> s(rowBytes * kH, 1);
  Lines packed(kV210RowBytes, kH);
  for (auto _ : state) {
    Kernels().packV210(s.data(), rowBytes, packed.first, kV210RowBytes, kW, kH);
    benchmark::DoNotOptimize(packed.first);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(rowBytes) * kH);
}
BENCHMARK(PackV210);

// Packing rows that are in the cache: the same 32 rows again and again.
void PackV210Hot(benchmark::State& state) {
  const size_t rowBytes = size_t(kW) * 4;
  std::vector<uint8_t> s(rowBytes * 32, 1);
  Lines packed(kV210RowBytes, kH);
  for (auto _ : state) {
    for (int y = 0; y < kH; y += 32)
      Kernels().packV210(s.data(), rowBytes, packed.first + size_t(y) * kV210RowBytes, kV210RowBytes, kW, 32);
    benchmark::DoNotOptimize(packed.first);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(rowBytes) * kH);
}
BENCHMARK(PackV210Hot);

}  // namespace
BENCHMARK_MAIN();
