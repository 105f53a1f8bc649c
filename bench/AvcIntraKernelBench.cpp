// Throughput of the AVC-Intra encoder's kernels on one 1920x1080 10-bit
// picture (8160 macroblocks of the 1088-line raster), reference members
// against the vector members: the pass 1 luma and chroma kernels, the pass 2
// transform and quantisation kernels, and whole pass 1 detection.
// Argument 0: reference members, 1: the vector members this CPU allows.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "avc_encoder/common/AvcMemory.h"
#include "avc_encoder/dsp/AvcDsp.h"
#include "avc_encoder/intra/AvcFrameContext.h"
#include "avc_encoder/intra/AvcIntraTables.h"
#include "avc_encoder/library/AvcFormatParameters.h"
#include "platform/system/system.h"

namespace {

// The raster is 1088 lines, not 1080, because macroblocks cover whole groups of 16 lines: 120
// across by 68 down gives 8160.
constexpr int kWidth = 1920, kHeight = 1088, kMacroblocks = (kWidth / 16) * (kHeight / 16);

// Each benchmark builds its table before its timed loop, so selecting the kernels costs nothing in
// the results. A nonzero argument passes the CPU's own flags.
AvcDsp TableFor(int vector) {
  AvcDsp d;
  avcDspInit(&d, vector ? sys::cpuFlags() : sys::kCpuFlagsNone);
  return d;
}

// A test picture: gradients, edges and noise, 10-bit.
uint16_t PictureSample(int plane, int x, int y, std::mt19937& rng) {
  // Luma ramps from 64 to 863 and wraps; any other plane steps between 392 and 632. Line -1 is a
  // valid input: at x = 0 the luma remainder is -2, so the base is 62.
  const int base = plane == 0 ? 64 + (x * 3 + y * 2) % 800 : 512 + ((x / 4 + y / 8) % 7 - 3) * 40;
  const int edge = ((x / 37 + y / 23) % 3 == 0) ? 150 : 0;
  // The grain runs from -16 to 16 and takes one draw per call, so the order of calls shapes the
  // picture. The upper clamp does bite: 863 + 150 + 16 = 1029 becomes 1019.
  return uint16_t(std::clamp(base + edge + int(rng() % 33) - 16, 4, 1019));
}

// Per macroblock inputs of the kernels, built once.
struct Inputs {
  // Only the first 16 bytes of each 32-byte row are filled; the rest stay zero from the resize.
  // The pitch 32 rows of pred10 are filled the same way.
  std::vector<uint8_t> luma8;                    // 16 rows of 32 bytes per macroblock
  std::vector<uint8_t> pred8;                    // 16 x 16 per macroblock
  std::vector<uint8_t> chroma8, chromaPred8;     // 2 x 16 x 8 per macroblock
  std::vector<avciEdge6Record> records;          // 4 per macroblock
  std::vector<avciSampleEdge> edges8, edges10;   // 4 per macroblock
  std::vector<avciChromaEdge> chromaEdges;       // 2 per macroblock
  std::vector<uint16_t> luma10, pred10;          // 16 x 16 (pitch 16) and pitch 32
  std::vector<uint16_t> chroma10, chromaPred10;  // 2 x 16 x 8
  avciEncodingParameters params;
};

// Built on the first call and then shared read-only. The fixed seed gives the reference and vector
// runs identical data, so their times can be compared.
const Inputs& GetInputs() {
  static const Inputs in = [] {
    Inputs i;
    std::mt19937 rng(7);
    i.luma8.resize(size_t(kMacroblocks) * 16 * 32);
    i.pred8.resize(size_t(kMacroblocks) * 256);
    i.chroma8.resize(size_t(kMacroblocks) * 256);
    i.chromaPred8.resize(size_t(kMacroblocks) * 256);
    i.records.resize(size_t(kMacroblocks) * 4);
    i.edges8.resize(size_t(kMacroblocks) * 4);
    i.edges10.resize(size_t(kMacroblocks) * 4);
    i.chromaEdges.resize(size_t(kMacroblocks) * 2);
    i.luma10.resize(size_t(kMacroblocks) * 256);
    i.pred10.resize(size_t(kMacroblocks) * 512);
    i.chroma10.resize(size_t(kMacroblocks) * 256);
    i.chromaPred10.resize(size_t(kMacroblocks) * 256);
    for (int m = 0; m < kMacroblocks; ++m) {
      // Raster position of the macroblock in samples: m = 121 is the second one of the second row,
      // so mx = 16 and my = 16.
      const int mx = 16 * (m % (kWidth / 16)), my = 16 * (m / (kWidth / 16));
      for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
          const uint16_t s = PictureSample(0, mx + x, my + y, rng);
          // The prediction is the same pattern taken one line higher with fresh grain, which
          // leaves a small but nonzero residual, as a fair prediction would. In the top row this
          // asks for line -1.
          const uint16_t p = PictureSample(0, mx + x, my + y - 1, rng);
          i.luma10[size_t(m) * 256 + 16 * y + x] = s;
          i.pred10[size_t(m) * 512 + 32 * y + x] = p;
          i.luma8[size_t(m) * 512 + 32 * y + x] = uint8_t(s >> 2);
          i.pred8[size_t(m) * 256 + 16 * y + x] = uint8_t(p >> 2);
        }
      for (int c = 0; c < 2; ++c)
        for (int y = 0; y < 16; ++y)
          for (int x = 0; x < 8; ++x) {
            // 4:2:2 halves the width only, so mx is halved and my is not. Planes 1 and 2 share one
            // pattern and differ just in their grain.
            const uint16_t s = PictureSample(1 + c, mx / 2 + x, my + y, rng);
            const uint16_t p = PictureSample(1 + c, mx / 2 + x, my + y - 1, rng);
            // The second component follows the first within a macroblock: c = 1, y = 0 starts at
            // offset 128.
            i.chroma10[size_t(m) * 256 + (16 * c + y) * 8 + x] = s;
            i.chromaPred10[size_t(m) * 256 + (16 * c + y) * 8 + x] = p;
            i.chroma8[size_t(m) * 256 + (16 * c + y) * 8 + x] = uint8_t(s >> 2);
            i.chromaPred8[size_t(m) * 256 + (16 * c + y) * 8 + x] = uint8_t(p >> 2);
          }
      for (int b = 0; b < 4; ++b) {
        avciEdge6Record& r = i.records[size_t(m) * 4 + b];
        // Records and edges are plain random values, not taken from the picture, so predictions
        // made from them do not resemble the source.
        for (uint8_t& v : r.b) v = uint8_t(rng() % 64);
        for (int k = 0; k < 40; ++k) {
          i.edges8[size_t(m) * 4 + b].e[k] = uint16_t(rng() % 256);
          i.edges10[size_t(m) * 4 + b].e[k] = uint16_t(rng() % 1024);
        }
      }
      for (int c = 0; c < 2; ++c)
        for (uint8_t& v : i.chromaEdges[size_t(m) * 2 + c].b) v = uint8_t(rng() % 256);
    }
    // The clear has to come before the format code is stored, or it would wipe it. Fields the
    // set-up call leaves alone are then zero.
    std::memset(&i.params, 0, sizeof i.params);
    i.params.formatCode = 35;
    set_enc_info_C100_C200_1080_2997p_25p(&i.params);
    return i;
  }();
  return in;
}

void Report(benchmark::State& state) {
  // One iteration is one whole picture, so iterations per second are frames per second: at 4 ms
  // each, 250 fps and 2,040,000 macroblocks per second.
  state.SetItemsProcessed(int64_t(state.iterations()) * kMacroblocks);
  state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

// Walsh transforms, the eight costs of every block, the chosen prediction,
// the residual transform and quantisation.
void BM_Pass1LumaKernels(benchmark::State& state) {
  const AvcDsp d = TableFor(int(state.range(0)));
  const Inputs& in = GetInputs();
  alignas(16) uint8_t pred[256];
  alignas(16) int16_t coeffs[256];
  avciLumaWalshBlock walsh;
  // Indices into both the cost and the prediction tables; 7 is left out.
  const int modes[8] = {0, 1, 2, 3, 4, 5, 6, 8};
  for (auto _ : state) {
    int32_t total = 0;
    for (int m = 0; m < kMacroblocks; ++m) {
      const uint8_t* src = in.luma8.data() + size_t(m) * 512;
      for (int b = 0; b < 4; ++b) {
        // Blocks run left to right, then down. Block 3 has bx = by = 8: offset 264 in the source
        // at pitch 32, but 136 in the prediction at pitch 16.
        const int bx = 8 * (b & 1), by = 8 * (b >> 1);
        d.lumaWalsh8x8(&walsh, src + 32 * by + bx);
        for (int mode : modes) total += d.lumaCost[mode](&walsh, &in.records[size_t(m) * 4 + b]);
        // The mode rotates instead of following the costs, so each of the eight predictors runs
        // 4080 times a picture whatever the data.
        d.lumaPredict8[modes[(m + b) % 8]](pred + 16 * by + bx, &in.edges8[size_t(m) * 4 + b]);
      }
      // Works on the whole macroblock, so it must wait until the loop above has filled all four
      // quarters of pred.
      d.pass1_sub8x8_dct(coeffs, src, pred);
      d.pass1_quant_8x8(coeffs, 2, in.params.quant8x8[2], Y_LevelOffset_p[3]);
      benchmark::DoNotOptimize(coeffs);
    }
    benchmark::DoNotOptimize(total);
  }
  Report(state);
}

// Chroma (4:2:2): Walsh transform, four costs, prediction, residual transform
// and quantisation of AC and DC.
void BM_Pass1ChromaKernels(benchmark::State& state) {
  const AvcDsp d = TableFor(int(state.range(0)));
  const Inputs& in = GetInputs();
  avciChromaWalshBlocks walsh;
  alignas(16) uint8_t pred[256];
  alignas(16) int16_t levels[256], dc[16];
  for (auto _ : state) {
    int32_t total = 0;
    for (int m = 0; m < kMacroblocks; ++m) {
      const avciChromaEdge* e = &in.chromaEdges[size_t(m) * 2];
      d.chromaWalsh422(&walsh, in.chroma8.data() + size_t(m) * 256);
      for (int mode = 0; mode < 4; ++mode) total += d.chromaCost422[mode](&walsh, e, e + 1);
      d.chromaPredict8_422[m % 4](pred, e, e + 1);
      // This call has to fill dc, which is not initialised here, before the DC transform below
      // works on it in place.
      d.pass1_sub4x4_dct_and_quant(levels, in.chroma8.data() + size_t(m) * 256, pred, dc, 3,
                                   in.params.quant4x4[1], C_LevelOffset_p[3], 1);
      d.pass1_DCTransAndQuant422(dc, 3, in.params.quant4x4[4][0], C_LevelOffset_p[3][0]);
      benchmark::DoNotOptimize(levels);
    }
    benchmark::DoNotOptimize(total);
  }
  Report(state);
}

// Pass 2 (4:2:2): four luma blocks predicted, transformed, quantised,
// dequantised and reconstructed, then the chroma path.
void BM_Pass2TransformKernels(benchmark::State& state) {
  const AvcDsp d = TableFor(int(state.range(0)));
  const Inputs& in = GetInputs();
  alignas(16) uint16_t pred[512], chroma[256];
  alignas(16) int32_t work[256], dc[16];
  alignas(16) int16_t levels[256], dcLevels[16];
  for (auto _ : state) {
    for (int m = 0; m < kMacroblocks; ++m) {
      // Reconstruction adds into the prediction in place, so each macroblock works on a copy and
      // the shared inputs stay unchanged. The 1024-byte copy is part of the measured time.
      std::memcpy(pred, in.pred10.data() + size_t(m) * 512, sizeof pred);
      for (int b = 0; b < 4; ++b) {
        const int bx = 8 * (b & 1), by = 8 * (b >> 1);
        uint16_t* p = pred + 32 * by + bx;
        // Only a return of 0 leads to the inverse transform, so the time depends on the content.
        // The four blocks reuse work and levels, so each block must be reconstructed before the
        // next is transformed.
        if (d.pass2_sub_dct_quant_and_dequant_8x8(work, in.luma10.data() + size_t(m) * 256 + 16 * by + bx, p,
                                                  levels, 4, in.params.quant8x8[4], Y_LevelOffset_p[4]) == 0)
          d.pass2_add8x8_idct(p, work);
      }
      std::memcpy(chroma, in.chromaPred10.data() + size_t(m) * 256, sizeof chroma);
      // The order matters: this splits the residual into work and dc, the next two calls quantise
      // each part, and the last one adds both back onto the prediction.
      d.pass2_sub4x4_dct(work, in.chroma10.data() + size_t(m) * 256, chroma, dc, 1);
      d.pass2_DCTransAndQuant422(dc, dcLevels, 5, in.params.quant4x4[1][0], in.params.quant4x4[1][16],
                                 2 * C_LevelOffset_p[5][0]);
      d.pass2_quant_and_dequant_4x4(work, levels, 4, in.params.quant4x4[4], C_LevelOffset_p[4], 1);
      d.pass2_add4x4_idct(chroma, work, dc, 1);
      benchmark::DoNotOptimize(pred);
      benchmark::DoNotOptimize(chroma);
    }
  }
  Report(state);
}

// Pass 1 detection of every slice of a 1920x1088 progressive picture.
void BM_Pass1Detection(benchmark::State& state) {
  const AvcDsp d = TableFor(int(state.range(0)));
  const Inputs& in = GetInputs();
  // The kernel table and the parameters outlive both contexts, which are freed before this
  // function returns.
  avciFrameContext* frame = AllocateAFrame(&in.params, &d);
  avciSliceContext* slice = AllocateASlice(frame, &in.params);
  const avciPlanes planes = avciPlanesOf(frame->planes, kWidth, kHeight, false);
  std::mt19937 rng(9);
  // The picture is written straight into the frame's own planes, without row padding, before
  // timing starts.
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) planes.luma[size_t(y) * kWidth + x] = PictureSample(0, x, y, rng);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth / 2; ++x) {
      planes.cb[size_t(y) * (kWidth / 2) + x] = PictureSample(1, x, y, rng);
      planes.cr[size_t(y) * (kWidth / 2) + x] = PictureSample(2, x, y, rng);
    }
  for (auto _ : state) {
    // Cleared inside the loop so that each iteration starts with empty histograms and no counts
    // carry over from the previous one.
    std::memset(frame->activityHistograms, 0, sizeof frame->activityHistograms);
    // A single slice context takes the slices in turn on this thread, so the result is
    // single-threaded detection.
    for (int s = 0; s < frame->sliceCount; ++s) slice->kernels.pass1Detect(slice, s);
    benchmark::DoNotOptimize(frame->macroblocks);
  }
  Report(state);
  // The slice was allocated from the frame, so it is released first.
  avcAlignedFree(slice);
  avcAlignedFree(frame);
}

BENCHMARK(BM_Pass1LumaKernels)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pass1ChromaKernels)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pass2TransformKernels)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pass1Detection)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

// This defines main, so it has to stand outside the unnamed namespace.
BENCHMARK_MAIN();
