// Writes the seed corpus of fuzz_basefold_plist: a bundle manifest and a
// property list with every value kind.
#include <cstdio>
#include <string>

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
  int index = 0;
  for (const char* seed : seeds) {
    const std::string path = std::string(argv[1]) + "/seed-" + std::to_string(index++);
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file || std::fputs(seed, file) < 0 || std::fclose(file) != 0) return 1;
  }
  return 0;
}
