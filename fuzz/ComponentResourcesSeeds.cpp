// Writes the component-resource seed corpus from the Corlen components' own
// resources (item lists and the string list), each behind its reader byte.
#include <cstdio>
#include <string>

#include "corlen/component/CorComponentResources.h"
#include "platform/tarrow/Tarrow.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::string dir = argv[1];
  auto table = CorMakeComponentResources();
  int n = 0;
  for (const SVResourceTable::Entry& entry : table->entries) {
    uint8_t pick;
    if (entry.type == kSVStringListResourceType) {
      pick = 2 * 3;
    } else if (entry.type == kTRItemListResourceType || entry.type == kTREmbeddableItemListResourceType) {
      pick = 1;
    } else {
      continue;
    }
    const std::string path = dir + "/seed" + std::to_string(n++);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return 1;
    std::fwrite(&pick, 1, 1, f);
    std::fwrite(entry.bytes.data(), 1, entry.bytes.size(), f);
    std::fclose(f);
  }
  return 0;
}
