// Writes the Sarnova bundle's resource list: the importer's MIME type list
// ('mime' 512).
#include <cstdio>
#include <fstream>
#include <string>

#include "platform/basefold/Basefold.h"

// Exits with 2 on a wrong argument count, 1 when no property list data comes back or the output
// stream has failed, and 0 otherwise.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT\n", argv[0]);
    return 2;
  }
  const std::string mime = "application/mxf";
  BFMutableArrayRef list = BFArrayCreateMutable(kBFAllocatorDefault, 0);
  BFMutableDictionaryRef entry = BFDictionaryCreateMutable(kBFAllocatorDefault, 3);
  BFStringRef type = BFStringCreateWithCString(kBFAllocatorDefault, "mime");
  BFNumberRef id = BFNumberCreateSInt32(kBFAllocatorDefault, 512);
  // The 15 characters go in without a terminating zero, because the length is taken from size().
  BFDataRef data =
      BFDataCreate(kBFAllocatorDefault, reinterpret_cast<const uint8_t*>(mime.data()), BFIndex(mime.size()));
  BFDictionarySetValue(entry, BFSTR("Type"), type);
  BFDictionarySetValue(entry, BFSTR("ID"), id);
  BFDictionarySetValue(entry, BFSTR("Data"), data);
  BFArrayAppendValue(list, entry);
  // The program drops its own references before the list is serialised, so the dictionary and
  // array have to hold theirs until then.
  BFRelease(type);
  BFRelease(id);
  BFRelease(data);
  BFRelease(entry);
  BFDataRef xml = BFPropertyListCreateData(kBFAllocatorDefault, list);
  BFRelease(list);
  if (xml == nullptr) return 1;
  std::ofstream out(argv[1], std::ios::binary);
  out.write(reinterpret_cast<const char*>(BFDataGetBytePtr(xml)), std::streamsize(BFDataGetLength(xml)));
  BFRelease(xml);
  return out ? 0 : 1;
}
