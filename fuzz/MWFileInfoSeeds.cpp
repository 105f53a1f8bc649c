// Writes the seed corpus of the mxf-info fuzz target: small files of several
// families written by the MXF writer.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "mxf_wrap/testing/MWSampleFiles.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s CORPUS_DIR\n", argv[0]);
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  std::filesystem::create_directories(dir);
  // Small pictures keep the seeds short: JPEG 2000, Corlen, long GOP, OP-Atom DV.
  int index = 0;
  for (unsigned ft : {100u, 272u, 83u, 92u, 101u}) {
    const auto bytes = MXWrap::Testing::makeSampleMXF(ft, 2 + index % 3);
    std::ofstream out(dir / ("seed" + std::to_string(index++)), std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  return 0;
}
