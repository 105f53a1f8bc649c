// Writes the settings-record seed corpus: records in both byte orders and both
// tags, and a few damaged ones.
#include <cstdio>
#include <string>
#include <vector>

#include "corlen/component/CorCompressorSettings.h"

// Writes six numbered record files into an existing folder: default settings, changed settings,
// and four variants derived from the changed record. All variants are built from the same buffer,
// so the second write must come before them.
int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::string dir = argv[1];
  std::vector<std::vector<uint8_t>> seeds;
  CorCompressorSettings s;
  uint8_t record[kCorSettingsRecordSize];
  CorWriteSettingsRecord(s, record);
  seeds.emplace_back(record, record + 30);
  s.fieldCount = 2;
  s.fieldDetail = 14;
  s.chromaFilter = 1;
  s.gammaCode = 2;
  s.aspectHorizontal = 40;
  s.aspectVertical = 33;
  CorWriteSettingsRecord(s, record);
  seeds.emplace_back(record, record + 30);
  // The other tag differs in its fourth byte, and this record is 28 bytes long instead of 30.
  std::vector<uint8_t> cors(record, record + 28);
  cors[3] = 's';
  seeds.push_back(cors);
  // The little-endian form: every multi-byte field reversed.
  std::vector<uint8_t> le(record, record + 30);
  // Swapping the outer and then the inner pair turns bytes 1 2 3 4 into 4 3 2 1. The tag at offset
  // 0 is reversed as well.
  for (size_t at : {0, 4, 16, 20}) std::swap(le[at], le[at + 3]), std::swap(le[at + 1], le[at + 2]);
  for (size_t at : {8, 10, 12}) std::swap(le[at], le[at + 1]);
  seeds.push_back(le);
  // One byte short of the full record; the next seed ends inside the second four-byte field.
  seeds.emplace_back(record, record + 29);
  seeds.emplace_back(record, record + 5);
  for (size_t i = 0; i < seeds.size(); ++i) {
    const std::string path = dir + "/seed" + std::to_string(i);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return 1;
    std::fwrite(seeds[i].data(), 1, seeds[i].size(), f);
    std::fclose(f);
  }
  return 0;
}
