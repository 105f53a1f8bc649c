// Writes the Ambrel bundle's resource list (an XML property list of
// {Type, ID, Data} entries) from the components' resource table.
#include <cstdio>
#include <fstream>

#include "corlen/component/CorComponentResources.h"
#include "platform/basefold/Basefold.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT\n", argv[0]);
    return 2;
  }
  const std::shared_ptr<SVResourceTable> table = CorMakeComponentResources();
  BFMutableArrayRef list = BFArrayCreateMutable(kBFAllocatorDefault, 0);
  for (const SVResourceTable::Entry& e : table->entries) {
    const char type[5] = {char(e.type >> 24), char(e.type >> 16), char(e.type >> 8), char(e.type), 0};
    BFMutableDictionaryRef entry = BFDictionaryCreateMutable(kBFAllocatorDefault, 3);
    BFStringRef typeString = BFStringCreateWithCString(kBFAllocatorDefault, type);
    BFNumberRef id = BFNumberCreateSInt32(kBFAllocatorDefault, e.id);
    BFDataRef data = BFDataCreate(kBFAllocatorDefault, e.bytes.data(), BFIndex(e.bytes.size()));
    BFDictionarySetValue(entry, BFSTR("Type"), typeString);
    BFDictionarySetValue(entry, BFSTR("ID"), id);
    BFDictionarySetValue(entry, BFSTR("Data"), data);
    BFArrayAppendValue(list, entry);
    BFRelease(typeString);
    BFRelease(id);
    BFRelease(data);
    BFRelease(entry);
  }
  BFDataRef xml = BFPropertyListCreateData(kBFAllocatorDefault, list);
  BFRelease(list);
  if (xml == nullptr) return 1;
  std::ofstream out(argv[1], std::ios::binary);
  out.write(reinterpret_cast<const char*>(BFDataGetBytePtr(xml)), std::streamsize(BFDataGetLength(xml)));
  BFRelease(xml);
  return out ? 0 : 1;
}
