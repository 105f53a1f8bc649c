// Writes the seed corpus of the wrap job's fuzz target: essence of each family
// as the test writers make it, a few frames each, some with WAV sound, a 4:3
// aspect ratio or a programme part.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz/WrapJobInput.h"
#include "mxf_wrap/testing/MWEssenceSamples.h"
#include "mxf_wrap/testing/MWSampleFiles.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s CORPUS_DIR\n", argv[0]);
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  std::filesystem::create_directories(dir);
  const MXF::MXWriterTables tables = MXF::MXWriterTables::makeWriterTables();
  int index = 0;
  for (size_t i = 0; i < WrapJobFuzz::kFileTypeCount; ++i) {
    const uint32_t fileType = WrapJobFuzz::kFileTypes[i];
    const MXWrap::MWFileTypeInfo type = MXWrap::describeFileType(tables, fileType);
    // Frames of a few hundred kilobytes at most keep the seeds short.
    const uint64_t frameBytes = type.coding ? type.coding->headerBytes + type.coding->frameBytes : 0;
    const int frames = frameBytes > 300000 ? 1 : 2;
    const std::vector<uint8_t> essence = MXWrap::Testing::makeEssenceForFileType(tables, fileType, frames);
    if (essence.empty() || essence.size() > 700000) continue;
    std::vector<uint8_t> wav;
    const uint8_t options = type.wrappingKind == MXF::kWrappingOPAtomClip ? 2
                            : type.row->flags & MXF::kFlagAS11Schemes     ? 4
                                                                          : 0;
    if (type.wrappingKind != MXF::kWrappingOPAtomClip) {
      MXWrap::Testing::WavShape shape;
      shape.frames = uint64_t(frames) * 2002;
      shape.bits = i % 2 ? 16 : 24;
      wav = MXWrap::Testing::makeWav(shape);
    }
    const std::vector<uint8_t> seed = WrapJobFuzz::make(uint8_t(i), 0, options, wav, essence);
    std::ofstream out(dir / ("seed" + std::to_string(index++)), std::ios::binary);
    out.write(reinterpret_cast<const char*>(seed.data()), static_cast<std::streamsize>(seed.size()));
  }
  return 0;
}
