// Writes the seed corpora of the wrap readers' fuzz targets into
// DIR/fuzz_wrap_<kind>/: small streams of each essence kind and WAV files.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "mxf_wrap/testing/MWEssenceSamples.h"

using namespace MXWrap::Testing;

namespace {

// Creates missing parent directories too, so callers need no set-up. A seed already there under
// the same index is replaced.
void write(const std::filesystem::path& dir, int index, const std::vector<uint8_t>& bytes) {
  std::filesystem::create_directories(dir);
  std::ofstream out(dir / ("seed" + std::to_string(index)), std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s CORPUS_ROOT\n", argv[0]);
    return 2;
  }
  const std::filesystem::path root = argv[1];
  int i = 0;
  // The two flags give four streams, seed0 to seed3; i + 1 passes 1 to 4 as the last argument, so
  // it differs in each.
  for (bool ps : {false, true})
    for (bool every : {false, true}) {
      write(root / "fuzz_wrap_avci", i, makeAVCIntraStream(3, 600, ps, every, uint32_t(i + 1)).bytes);
      ++i;
    }
  // Numbering restarts at 0 because each kind has its own directory.
  i = 0;
  for (int gop : {1, 3, 6}) {
    write(root / "fuzz_wrap_mpeg2", i, makeMPEG2Stream(longGOPPattern(7, gop), 40, uint32_t(i + 1)).bytes);
    ++i;
  }
  // 12000 is the frame size the fuzz target gives makeSplitter, so these seeds split there into
  // two whole frames and one.
  write(root / "fuzz_wrap_dif", 0, makeDIFFrames(2, 12000).bytes);
  write(root / "fuzz_wrap_dif", 1, makeDIFFrames(1, 12000).bytes);
  write(root / "fuzz_wrap_corlen", 0,
        makeCorlenStream(makeStreamHeader(64, 32, 0, 25, 1), {64, 200, 33}).bytes);
  write(root / "fuzz_wrap_corlen", 1, makeCorlenStream(makeStreamHeader(64, 32, 2, 25, 1), {21}).bytes);
  i = 0;
  // Each shape differs from the others in its sample layout or in which flag is set.
  for (WavShape shape :
       {WavShape{2, 24, 48000, 40, false, false, false}, WavShape{8, 16, 48000, 20, true, false, false},
        WavShape{1, 32, 48000, 10, false, true, false}, WavShape{2, 16, 48000, 10, false, false, true}})
    write(root / "fuzz_wrap_wav", i++, makeWav(shape));
  return 0;
}
