// Writes the seed corpus of the MXF import fuzz target: small files of every
// family the MXF writer makes, and files of the importer's test builder with
// clip and GOP wrapping, variable edit units, several index segments, body
// partitions and no footer.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "mxf_import/testing/MXImportFileBuilder.h"
#include "mxf_wrap/testing/MWSampleFiles.h"

namespace {

void WriteSeed(const std::filesystem::path& dir, int index, const std::vector<uint8_t>& bytes) {
  std::ofstream out(dir / ("seed" + std::to_string(index)), std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s CORPUS_DIR\n", argv[0]);
    return 2;
  }
  using namespace MXImport::Testing;
  const std::filesystem::path dir = argv[1];
  std::filesystem::create_directories(dir);
  int index = 0;
  // Every family the writer makes, small pictures where the type allows.
  for (unsigned ft : {1u, 7u, 14u, 35u, 45u, 83u, 92u, 100u, 101u, 236u, 272u}) {
    const int frames = 2 + index % 3;
    WriteSeed(dir, index++, MXWrap::Testing::makeSampleMXF(ft, frames));
  }
  auto small = [](size_t frames) {
    BuildFile f;
    f.pictures = numberedFrames(frames, 64);
    f.sounds.push_back({});
    const std::vector<Bytes> s = numberedFrames(frames, 1920 * 6, 7);
    for (size_t i = 0; i < frames; ++i) f.sound.push_back({s[i]});
    return f;
  };
  BuildFile variable = small(4);
  variable.index = IndexKind::Variable;
  variable.segmentBreaks = {2};
  variable.partitionBreaks = {3};
  WriteSeed(dir, index++, buildFile(variable).bytes);
  BuildFile chain = small(3);
  chain.footer = false;
  chain.rip = false;
  chain.announcedFooter = 0;
  chain.index = IndexKind::Variable;
  chain.indexPlace = IndexPlace::Partitions;
  chain.partitionBreaks = {1, 2};
  WriteSeed(dir, index++, buildFile(chain).bytes);
  BuildFile clip;
  clip.pictures = numberedFrames(3, 64);
  clip.wrapping = Wrapping::Clip;
  WriteSeed(dir, index++, buildFile(clip).bytes);
  BuildFile gop;
  gop.wrapping = Wrapping::GOP;
  gop.picture.descriptorKey = 0x51;
  gop.gopFrames = {3, 2};
  gop.pictures = numberedFrames(2, 300);
  gop.index = IndexKind::Variable;
  WriteSeed(dir, index++, buildFile(gop).bytes);
  return 0;
}
