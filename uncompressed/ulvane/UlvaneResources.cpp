// Writes the Ulvane bundle's resource list from the components' resource table.
#include <cstdio>

#include "platform/servel/ServelBundle.h"
#include "uncompressed/component/UlvComponentResources.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT\n", argv[0]);
    return 2;
  }
  return SVWriteResourceList(*UlvMakeComponentResources(), argv[1]) ? 0 : 1;
}
