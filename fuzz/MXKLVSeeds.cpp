// Writes the seed corpus of the MXF KLV reader target: a header partition,
// its items one by one, and a few damaged variants, all made by the writer.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "mxf/core/MXKLV.h"
#include "mxf/testing/MXSampleHeader.h"

namespace {

void save(const std::string& dir, const std::string& name, const std::vector<uint8_t>& bytes) {
  const std::string path = dir + "/" + name;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    std::perror(path.c_str());
    std::exit(1);
  }
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus directory>\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  MXF::Testing::FixedEnvironment env;
  for (uint32_t kag : {512u, 1u}) {
    MXF::Testing::SampleHeader h = MXF::Testing::buildSampleHeader(kag);
    const std::vector<uint8_t> bytes = MXF::Testing::writeToBytes(*h.partition);
    save(dir, "header_kag" + std::to_string(kag), bytes);
    if (kag != 1) continue;
    // Every item on its own, the primer pack item leading so that the local
    // sets resolve their tags.
    std::vector<std::vector<uint8_t>> items;
    for (uint64_t p = 0; p < bytes.size();) {
      const uint64_t total = MXF::MXKLV::totalSize(bytes.data() + p, bytes.size() - p);
      if (total == 0) break;
      items.emplace_back(bytes.begin() + p, bytes.begin() + p + total);
      p += total;
    }
    for (size_t i = 0; i < items.size(); ++i) {
      std::vector<uint8_t> seed = i > 1 ? items[1] : std::vector<uint8_t>();
      seed.insert(seed.end(), items[i].begin(), items[i].end());
      save(dir, "item" + std::to_string(i), seed);
    }
    // Damaged variants: cut short, and a local item running past its set.
    std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + bytes.size() / 2);
    save(dir, "header_cut", cut);
    if (items.size() > 2) {
      std::vector<uint8_t> past = items[1];
      std::vector<uint8_t> set = items[2];
      if (set.size() > 26) set[23] = 0xFF;  // the first local item's length
      past.insert(past.end(), set.begin(), set.end());
      save(dir, "item_past_end", past);
    }
  }
  return 0;
}
