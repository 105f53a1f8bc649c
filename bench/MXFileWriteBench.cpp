// MXF writing throughput: an AVC-Intra 100 1080 file at 25 frames a second
// (file type 79) with one stereo 24-bit sound track, written to a temporary
// file. Reports bytes per second.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <vector>

#include "mxf/core/ZWFileStream.h"
#include "mxf_writer/MXFile.h"
#include "mxf_writer/MXSoundSamples.h"

namespace {

using namespace MXF;

void BM_WriteAVCIntra100(benchmark::State& state) {
  const int frames = static_cast<int>(state.range(0));
  const MXWriterTables tables = MXWriterTables::makeWriterTables();
  // The two UMIDs share their first three words and differ in the last, 1 for the material and 2
  // for the source.
  std::uint64_t n[4] = {0x060a2b3401010105ull, 0x01010f2013000000ull, 1, 1};
  const MXKey material(kMXUMID, n);
  n[3] = 2;
  const MXKey source(kMXUMID, n);
  MXMovieDesc desc(tables, 79, material);
  desc.addTrack(kTrackTimecode, kRate25);
  desc.addTrack(kTrackPicture, kRate25);
  desc.addTrack(kTrackSound, kRate25);
  // Track indexes follow the addTrack calls above: 0 timecode, 1 picture, 2 sound.
  desc.getTrack(0)->addTimecodeMedia(frames, 0, 25, 0);
  desc.getTrack(1)->addPictureMedia(source, frames, 0x100009);
  desc.getTrack(2)->addSoundMedia(source, frames, 2, 24);
  desc.setSourceUMID(source);
  std::vector<std::uint8_t> picture(desc.getPictureCoding()->frameBytes, 0x5a);
  // One frame of sound: 1920 samples of 2 channels at 3 bytes, 11520 bytes. At 25 frames a second
  // that is 48000 samples a second.
  std::vector<std::uint8_t> sound(1920 * 6, 0x11);
  const auto path = std::filesystem::temp_directory_path() / "mxf_write_bench.mxf";
  std::uint64_t bytes = 0;
  for (auto _ : state) {
    // Each iteration writes the same path again. The stream is declared before the file that uses
    // it, so it is destroyed after it.
    JW::ZWFileStream stream(path.string());
    MXFile file(stream, desc);
    file.pushHeader();
    ZWMemory blocks[2];
    blocks[0].setMemory(picture.data(), static_cast<std::int64_t>(picture.size()));
    blocks[1].setMemory(sound.data(), static_cast<std::int64_t>(sound.size()));
    // The returned sizes add up over all frames and iterations, so the total is reported later
    // without multiplying by the iteration count. The header and finalize calls are timed, but
    // their results are not added.
    for (int i = 0; i < frames; ++i) bytes += file.pushFrame(blocks, 2);
    file.finalize();
  }
  std::filesystem::remove(path);
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

BENCHMARK(BM_WriteAVCIntra100)->Arg(250)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
