// Writes the Ambrel bundle's resource list (an XML property list of
// {Type, ID, Data} entries) from the components' resource table.
#include <cstdio>

#include "corlen/component/CorComponentResources.h"
#include "platform/servel/ServelBundle.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT\n", argv[0]);
    return 2;
  }
  return SVWriteResourceList(*CorMakeComponentResources(), argv[1]) ? 0 : 1;
}
