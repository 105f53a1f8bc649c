// Writes the Itavel bundle's resource list from the component's resource table.
#include <cstdio>

#include "avci_decoder/component/AVCIComponentResources.h"
#include "platform/servel/ServelBundle.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT\n", argv[0]);
    return 2;
  }
  return SVWriteResourceList(*AVCIMakeComponentResources(), argv[1]) ? 0 : 1;
}
