// Fuzz target: a bundle's component list and resource list, read from
// whatever property list the bytes hold.
#include <cstdint>
#include <vector>

#include "platform/servel/ServelBundle.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  BFDataRef bytes = BFDataCreate(kBFAllocatorDefault, data, BFIndex(size));
  BFTypeRef plist = BFPropertyListCreateWithData(kBFAllocatorDefault, bytes);
  BFRelease(bytes);
  if (plist == nullptr) return 0;
  if (BFGetTypeID(plist) == kBFDictionaryTypeID) {
    std::vector<SVBundleComponent> components;
    SVReadBundleComponents(static_cast<BFDictionaryRef>(plist), &components);
  }
  SVResourceTable table;
  SVReadResourceList(plist, &table);
  BFRelease(plist);
  return 0;
}
