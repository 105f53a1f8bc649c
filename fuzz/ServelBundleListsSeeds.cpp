// Writes the seed corpus of fuzz_servel_bundle_lists: a manifest with its
// component list and a resource list.
#include "SeedFiles.h"

// Hands two XML property lists to WriteSeedFiles and returns its result as the exit code; any
// argument count but one folder returns 2. The first list has a dictionary at its root, which the
// fuzz target needs before it reads components; the second has an array, which goes to the
// resource reader alone.
int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const char* seeds[] = {
      "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>BFBundleIdentifier</key>"
      "<string>com.varnel.halvern.Ambrel</string><key>ServelComponents</key><array><dict>"
      "<key>Type</key><string>imco</string><key>SubType</key><string>crcn</string><key>Manufacturer</key>"
      "<string>vrnl</string><key>Name</key><string>Corlen 422</string><key>EntryPoint</key>"
      "<string>CorCompressorComponentDispatch</string></dict></array></dict></plist>",
      "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><dict><key>Type</key><string>cdci</string>"
      "<key>ID</key><integer>257</integer><key>Data</key><data>AAEC/w==</data></dict><dict><key>Type</key>"
      "<string>STR#</string><key>ID</key><integer>256</integer><key>Data</key><data>AAEDYWJj</data></dict>"
      "</array></plist>",
  };
  return WriteSeedFiles(argv[1], seeds);
}
