// Frames per second of decoding AVC-Intra pictures of the class sizes made by
// the test-side writers: Class 100 1080i (1920x1080 4:2:2 10-bit CAVLC MBAFF,
// about 500 KB a frame, a little denser than the class's 472,576-byte frames)
// and Class 50 1080i (1440x1080 4:2:0 CABAC MBAFF, about 274 KB).
//
// Decode: one frame at a time into planar 16-bit planes (the core alone, the
// picture checked against the intended one first), with 1, 2, 4, 8 and all
// pool threads (workers:0). A frame's slices are its only parallel decoding
// work (10 for Class 100, 8 for Class 50), so beyond that many threads one
// frame at a time cannot go faster; the finishing pass of the host formats
// runs in bands of lines on the pool.
// DecodeIntoFormat: one frame at a time through the output writer into the
// host's formats, as the plug-in decodes: Class 100 into '2vuy' and 'v210',
// Class 50 into '2vuy' widened 4:3 to 1920 pixels; 1 and all pool threads.
// DecodeEncoded: one frame at a time into planar planes, as Decode, of a
// Class 100 1080i frame made by the suite's encoder (the second frame coded,
// at the class's frame size) from a 'v210' picture of the given content:
// 0 the natural-looking one (gradients, moving edges, grain), 1 the zone plate,
// 2 noise in every sample, the densest the class's bit budget allows.
// DecodeEncodedIntoFormat: those frames into '2vuy' and 'v210', as
// DecodeIntoFormat.
// ScanFrame: the NAL walk alone.
// DecodeInFlight: several frames at once on all pool threads, one benchmark
// thread per frame in flight, each with its own decoder session (context,
// slice workers, output writer and destination) posting its slices to the
// shared global queue: fps is the frames of all sessions per second of wall
// time, the throughput of the whole machine. Format 0 is the planar picture.
// DecodeEncodedInFlight: the same with the encoder's frames of DecodeEncoded.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "avc_encoder/library/AvcEncoder.h"
#include "avc_encoder/tests/AvcTestSources.h"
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

// The second frame the encoder codes (its first settles the frame's QP) for
// Class 100 1080i from a picture of `content` (0 gradients, 1 zone plate, 2
// noise); empty when the encoder did not code it.
std::vector<uint8_t> EncodeClass100(avctest::Content content) {
  constexpr uint32_t kClass100_1080i = 33;
  avcuEncoderContext* e = nullptr;
  const avcuOpenParams params{0, kClass100_1080i};
  if (avcuOpenEncoder(&params, &e) != kAvcuOk) return {};
  std::vector<uint8_t> out(avcuCodedFrameSize(kClass100_1080i) + 512);
  avcuStreamOutput o{out.data(), 0, 0, 0, 0};
  bool coded = true;
  for (int f = 0; f < 2 && coded; ++f) {
    const std::vector<uint8_t> source =
        avctest::PackV210(avctest::MakePicture(content, 1920, 1080, false, 9, f));
    avcuStreamInput in{e, source.data(), kAvcuPixelV210 | kAvcuParameterSets};
    coded = avcuEncodeStream(&in, &o) == kAvcuOk && o.bytesWritten > 0;
  }
  avcuCloseEncoder(e);
  if (!coded) return {};
  out.resize(o.bytesWritten);
  return out;
}

// Each content coded once, when a benchmark first asks for it.
const std::vector<uint8_t>& EncodedPicture(int content) {
  switch (content) {
    case 0: {
      static const std::vector<uint8_t> gradients = EncodeClass100(avctest::Content::Gradients);
      return gradients;
    }
    case 1: {
      static const std::vector<uint8_t> zonePlate = EncodeClass100(avctest::Content::ZonePlate);
      return zonePlate;
    }
    default: {
      static const std::vector<uint8_t> noise = EncodeClass100(avctest::Content::Noise);
      return noise;
    }
  }
}

// One decoder session of a class into a format (0: the planar picture; else a
// destination of the host's layout, rows aligned to 64 bytes), with the CPU's
// kernels.
class Session {
 public:
  Session(bool class100, uint32_t format) : class100_(class100), format_(format) {
    const int codedWidth = class100 ? 1920 : 1440;
    avci::StartDecoderSession(*context_, codedWidth, 1080, true);
    const int chroma = context_->sps.chroma_format_idc;
    context_->outputWriter = &writer_;
    if (format == 0) {
      avci::InitOutputWriter(writer_, chroma, 1, codedWidth, 0, &context_->dsp.output);
      store_.allocate(codedWidth, 1080, chroma);
      avci::SelectPlanarOutput(writer_, &store_.picture);
    } else {
      avci::InitOutputWriter(writer_, chroma, 1, codedWidth, 0, &context_->dsp.output);
      destination_.pixelFormat = format;
      destination_.width = 1920;  // Class 50's 1440 pixels widened
      destination_.height = 1080;
      destination_.upscaler = class100 ? nullptr : avci::AnamorphicUpscale2vuy;
      destination_.rowBytes = size_t((avci::OutputRowBytes(format, destination_.width) + 63) / 64 * 64);
      pixels_.resize(destination_.rowBytes * 1080 + 64);
      destination_.baseAddress =
          pixels_.data() + (64 - reinterpret_cast<uintptr_t>(pixels_.data()) % 64) % 64;
    }
    avci::CreateSliceWorkers(set_);
  }
  ~Session() {
    avci::DestroySliceWorkers(set_);
    avci::DestroyOutputWriter(writer_);
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Decodes a frame of the class once (by default the class's test picture);
  // an error text, or null when it decoded exactly.
  const char* decode() { return decode(Picture(class100_).stream); }
  const char* decode(const std::vector<uint8_t>& stream) {
    if (format_ != 0 && !avci::SelectRowWriter(writer_, destination_, 1)) return "no writer";
    const avci::FrameDecodeReport r = avci::DecodeFrame(set_, stream.data(), stream.size(), context_.get());
    benchmark::DoNotOptimize(format_ == 0 ? static_cast<void*>(store_.planes[0].data()) : pixels_.data());
    return r.exact() ? nullptr : "decode failed";
  }
  // The planar picture's lines (the coded picture's first 1080) equal the
  // reconstruction the test writer intended.
  bool matchesPicture() const {
    const TestPicture& pic = Picture(class100_);
    for (int p = 0; p < 3; ++p) {
      const std::vector<uint16_t>& got = store_.planes[p];
      if (got.empty() || got.size() > pic.planes[p].size() ||
          !std::equal(got.begin(), got.end(), pic.planes[p].begin()))
        return false;
    }
    return true;
  }

 private:
  bool class100_;
  uint32_t format_;
  std::unique_ptr<avci::DecoderContext> context_ = std::make_unique<avci::DecoderContext>();
  avci::OutputWriter writer_;
  avci::PlanarPictureStore store_;
  avci::OutputDestination destination_;
  std::vector<uint8_t> pixels_;
  avci::SliceWorkerSet set_;
};

// Decodes the class's test picture, checked first against the intended one
// when planar, or `encoded`, a frame of the class made by the encoder.
void Run(benchmark::State& state, bool class100, uint32_t format,
         const std::vector<uint8_t>* encoded = nullptr) {
  const std::vector<uint8_t>& stream = encoded ? *encoded : Picture(class100).stream;
  {
    Session session(class100, format);
    if (format == 0 && !encoded && (session.decode() != nullptr || !session.matchesPicture())) {
      state.SkipWithError("the planar picture is not the intended one");
      return;
    }
    for (auto _ : state) {
      if (const char* error = session.decode(stream)) {
        state.SkipWithError(error);
        break;
      }
    }
  }
  state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["frame_bytes"] = benchmark::Counter(double(stream.size()), benchmark::Counter::kAvgThreads);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(stream.size()));
}

// One frame at a time on `workers` pool threads (0: all of them).
void RunOnWorkers(benchmark::State& state, bool class100, uint32_t format, int workers,
                  const std::vector<uint8_t>* encoded = nullptr) {
  dispatch::setPoolSizeForTesting(workers > 0 ? workers : sys::processorCount());
  Run(state, class100, format, encoded);
  dispatch::setPoolSizeForTesting(sys::processorCount());
}

void Decode(benchmark::State& state) { RunOnWorkers(state, state.range(0) == 100, 0, int(state.range(1))); }

BENCHMARK(Decode)
    ->ArgNames({"class", "workers"})
    ->Args({100, 1})
    ->Args({100, 2})
    ->Args({100, 4})
    ->Args({100, 8})
    ->Args({100, 0})
    ->Args({50, 1})
    ->Args({50, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void DecodeIntoFormat(benchmark::State& state) {
  RunOnWorkers(state, state.range(0) == 100, uint32_t(state.range(1)), int(state.range(2)));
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

// The encoder's frame of content range(0) into `format` on `workers` threads
// (-1: the pool as it is, for frames in flight).
void RunEncoded(benchmark::State& state, uint32_t format, int workers) {
  const std::vector<uint8_t>& stream = EncodedPicture(int(state.range(0)));
  if (stream.empty()) {
    state.SkipWithError("the encoder did not code the picture");
    return;
  }
  if (workers < 0)
    Run(state, true, format, &stream);
  else
    RunOnWorkers(state, true, format, workers, &stream);
}

void DecodeEncoded(benchmark::State& state) { RunEncoded(state, 0, int(state.range(1))); }

BENCHMARK(DecodeEncoded)
    ->ArgNames({"content", "workers"})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({2, 1})
    ->Args({0, 0})
    ->Args({2, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The encoder's frames through the output writer into the host's formats, as
// the plug-in decodes them.
void DecodeEncodedIntoFormat(benchmark::State& state) {
  RunEncoded(state, uint32_t(state.range(1)), int(state.range(2)));
}

BENCHMARK(DecodeEncodedIntoFormat)
    ->ArgNames({"content", "format", "workers"})
    ->Args({0, k2vuy, 1})
    ->Args({2, k2vuy, 1})
    ->Args({0, kV210, 1})
    ->Args({2, kV210, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The NAL walk of DecodeFrame alone (the calling thread's share of a frame):
// every NAL unit with its escape segments, with the CPU's zero-pair search.
void ScanFrame(benchmark::State& state) {
  const TestPicture& pic = Picture(state.range(0) == 100);
  avci::AvciDsp dsp;
  avci::InitAvciDsp(&dsp, sys::cpuFlags());
  avci::EscapeSegments segments;
  int64_t units = 0, escapes = 0;
  for (auto _ : state) {
    avci::NalCursor cursor{pic.stream.data(), int32_t(pic.stream.size())};
    while (const uint8_t* header = avci::FindNextNalUnit(cursor, segments, dsp.findZeroPair)) {
      benchmark::DoNotOptimize(header);
      ++units;
      escapes += int64_t(segments.size());
    }
  }
  state.counters["units"] = benchmark::Counter(double(units) / double(state.iterations()));
  state.counters["segments"] = benchmark::Counter(double(escapes) / double(state.iterations()));
  int64_t zeros = 0;
  for (uint8_t b : pic.stream) zeros += b == 0;
  state.counters["zero_bytes"] = double(zeros);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(pic.stream.size()));
}

BENCHMARK(ScanFrame)->ArgNames({"class"})->Arg(100)->Arg(50)->Unit(benchmark::kMicrosecond);

// Every benchmark thread is one frame in flight; the pool keeps all its
// threads (the rows above give them back when they end).
void DecodeInFlight(benchmark::State& state) { Run(state, state.range(0) == 100, uint32_t(state.range(1))); }

BENCHMARK(DecodeInFlight)
    ->ArgNames({"class", "format"})
    ->Args({100, 0})
    ->Args({100, k2vuy})
    ->Args({100, kV210})
    ->Args({50, k2vuy})
    ->ThreadRange(2, 4)
    ->Threads(3)
    ->Threads(6)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// More frames in flight than the pool has threads for their slices.
BENCHMARK(DecodeInFlight)
    ->ArgNames({"class", "format"})
    ->Args({100, 0})
    ->Threads(8)
    ->Threads(12)
    ->Threads(15)
    ->Threads(20)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The encoder's frames of content range(0), several at once.
void DecodeEncodedInFlight(benchmark::State& state) { RunEncoded(state, uint32_t(state.range(1)), -1); }

BENCHMARK(DecodeEncodedInFlight)
    ->ArgNames({"content", "format"})
    ->Args({0, 0})
    ->Args({2, 0})
    ->Args({0, kV210})
    ->Args({2, kV210})
    ->Threads(3)
    ->Threads(6)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
