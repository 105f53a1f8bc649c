// Fuzz target: the Basefold XML property-list reader (bundle manifests), and
// writing back whatever it accepted.
#include <cstdint>
#include <cstdlib>

#include "platform/basefold/Basefold.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  BFDataRef bytes = BFDataCreate(kBFAllocatorDefault, data, BFIndex(size));
  BFTypeRef plist = BFPropertyListCreateWithData(kBFAllocatorDefault, bytes);
  if (plist) {
    BFDataRef written = BFPropertyListCreateData(kBFAllocatorDefault, plist);
    BFTypeRef again = BFPropertyListCreateWithData(kBFAllocatorDefault, written);
    // What was read writes out and reads back the same.
    if (!written || !BFEqual(plist, again)) std::abort();
    BFRelease(again);
    BFRelease(written);
  }
  BFRelease(plist);
  BFRelease(bytes);
  return 0;
}
