// Writes the seed corpus of fuzz_basefold_plist: a bundle manifest and a
// property list with every value kind.
#include "SeedFiles.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const char* seeds[] = {
      "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>BFBundleIdentifier</key>"
      "<string>com.varnel.codexa.Vosker</string><key>BFBundleExecutable</key><string>Vosker.so</string>"
      "<key>CodexaPlugIns</key><array><dict><key>Type</key><string>decoder</string><key>CodecTypes</key>"
      "<array><string>crch</string></array></dict></array></dict></plist>",
      "<plist><array><integer>-5</integer><real>0.25</real><true/><false/><data>AAEC/xA=</data>"
      "<string>a &amp; b</string><dict/></array></plist>",
  };
  return WriteSeedFiles(argv[1], seeds);
}
